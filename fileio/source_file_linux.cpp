// The processors and the memory pages, as Linux alone offers them: the rest
// of source_file.h is POSIX (source_file_posix.cpp).
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "source_file.h"

namespace vestorn {

// Only the whole huge pages inside the buffer are asked for.
void AdviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = 2 << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::thread StartBeside(std::function<void()> work) {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  const int here = sched_getcpu();
  if (sched_getaffinity(0, sizeof usable, &usable) != 0 || CPU_COUNT(&usable) < 2 || here < 0 ||
      here >= CPU_SETSIZE || !CPU_ISSET(here, &usable)) {
    return std::thread(std::move(work));
  }
  // The thread waits until it has been moved off this processor, then lets
  // itself run anywhere it could.
  auto moved = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([work = std::move(work), moved, usable] {
    moved->wait(false);
    sched_setaffinity(0, sizeof usable, &usable);
    work();
  });
  cpu_set_t others = usable;
  CPU_CLR(here, &others);
  pthread_setaffinity_np(thread.native_handle(), sizeof others, &others);
  moved->store(true);
  moved->notify_one();
  return thread;
}

}  // namespace vestorn
