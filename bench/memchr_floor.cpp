// The machine's floor for a scan of a file: the file split into as many
// contiguous parts as threads, each thread reading its part with pread()
// into a buffer of its own and finding every '<' in it with memchr(). No
// conversion can be faster than this on the same processors; bench/compare
// times kml2csv against it.
//
//   vestorn_memchr_floor FILE [THREADS]
//
// THREADS defaults to the processors the process may run on. Prints the
// count of '<' (so that the work cannot be left out).
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kRead = 1 << 20;  // bytes read at a time

std::uint64_t CountPart(int fd, std::uint64_t from, std::uint64_t to) {
  std::vector<char> buffer(kRead);
  std::uint64_t count = 0;
  for (std::uint64_t at = from; at < to;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kRead, to - at));
    const ssize_t got = pread(fd, buffer.data(), want, static_cast<off_t>(at));
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      std::perror("pread");
      std::exit(1);
    }
    const char* p = buffer.data();
    const char* end = p + got;
    while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)))) !=
           nullptr) {
      ++count;
      ++p;
    }
    at += static_cast<std::uint64_t>(got);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: vestorn_memchr_floor FILE [THREADS]\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned threads = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  if (argc == 3) threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  if (threads == 0) threads = 1;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::vector<std::uint64_t> counts(threads);
  std::vector<std::thread> workers;
  for (unsigned k = 0; k < threads; ++k) {
    workers.emplace_back(
        [&, k] { counts[k] = CountPart(fd, size * k / threads, size * (k + 1) / threads); });
  }
  std::uint64_t total = 0;
  for (unsigned k = 0; k < threads; ++k) {
    workers[k].join();
    total += counts[k];
  }
  std::printf("%llu\n", static_cast<unsigned long long>(total));
  close(fd);
  return 0;
}
