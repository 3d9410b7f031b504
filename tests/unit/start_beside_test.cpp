// A thread started beside the caller: started away from the caller's
// processor, then free to run on any the process may.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <thread>

#include "source_file.h"

namespace vestorn {
namespace {

cpu_set_t Usable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  return set;
}

TEST(StartBeside, TheThreadWorksOnEveryProcessorTheCallerMay) {
  const cpu_set_t caller = Usable();
  if (CPU_COUNT(&caller) < 2) GTEST_SKIP() << "one processor: the thread starts where it may";
  cpu_set_t working;
  CPU_ZERO(&working);
  std::atomic<bool> ran = false;
  std::thread thread = StartBeside([&] {
    working = Usable();
    ran = true;
  });
  thread.join();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(CPU_EQUAL(&working, &caller))
      << "processors: " << CPU_COUNT(&working) << " of " << CPU_COUNT(&caller);
}

}  // namespace
}  // namespace vestorn
