#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "native_path.h"
#include "source_file.h"
#include "temp_file.h"

namespace vestorn {
namespace {

ReadStatus Failure(int error) {
  return {error, std::strerror(error)};
}

}  // namespace

SourceFile::~SourceFile() {
  if (owned_) close(static_cast<int>(handle_));
}

ReadStatus SourceFile::Open(const std::string& path) {
  int fd = STDIN_FILENO;
  if (path != "-") {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failure(errno);
    owned_ = true;
  }
  handle_ = fd;
  struct stat st;
  if (fstat(fd, &st) != 0) return Failure(errno);
  if (S_ISDIR(st.st_mode)) return Failure(EISDIR);
  regular_ = S_ISREG(st.st_mode);
  size_ = regular_ ? static_cast<std::uint64_t>(st.st_size) : 0;
  return {};
}

ReadStatus SourceFile::OpenScratch() {
  const int fd = CreateScratchFile();
  if (fd < 0) return Failure(errno);
  handle_ = fd;
  owned_ = true;
  return {};
}

ReadStatus SourceFile::Read(char* data, std::size_t size, std::size_t& got) {
  ssize_t n;
  do n = read(static_cast<int>(handle_), data, size);
  while (n < 0 && errno == EINTR);
  got = n < 0 ? 0 : static_cast<std::size_t>(n);
  return n < 0 ? Failure(errno) : ReadStatus{};
}

ReadStatus SourceFile::ReadAt(std::uint64_t offset, char* data, std::size_t size,
                              std::size_t& got) {
  ssize_t n;
  do n = pread(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  got = n < 0 ? 0 : static_cast<std::size_t>(n);
  return n < 0 ? Failure(errno) : ReadStatus{};
}

ReadStatus SourceFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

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

std::string PathIdentity(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path target = path;
  // A link is followed even where it leads to no file yet, as writing
  // through it would create that file.
  for (int links = 0; links < 40 && fs::is_symlink(target, error); ++links) {
    const fs::path to = fs::read_symlink(target, error);
    if (error) break;
    target = to.is_absolute() ? to : target.parent_path() / to;
  }
  const fs::path resolved = fs::weakly_canonical(target, error);
  return error ? path : resolved.string();
}

std::string FileIdentity(const std::string& path) {
  struct stat st;
  if ((path == "-" ? fstat(STDIN_FILENO, &st) : stat(path.c_str(), &st)) != 0 ||
      !S_ISREG(st.st_mode)) {
    return {};
  }
  return std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino);
}

const PathStyle kPathStyle = PathStyle::kPosix;

}  // namespace vestorn
