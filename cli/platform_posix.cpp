#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "temp_file.h"

namespace vestorn::cli {
namespace {

ReadStatus Failure(int error) {
  return {error, std::strerror(error)};
}

void OnDeadlySignal(int sig) {
  vestorn::RemoveTemporariesForExit();
  // Die by the signal itself, so that the caller sees how the run ended: set
  // the default action, and let the signal through once it is pending.
  signal(sig, SIG_DFL);
  raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  _exit(128 + sig);  // not reached
}

}  // namespace

void PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free number, which is this one.
      if (open("/dev/null", O_RDWR) < 0) _exit(1);
    }
  }

  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  struct sigaction action = {};
  action.sa_handler = OnDeadlySignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before;
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void WriteError(const char* text) {
  std::fputs(text, stderr);
}

bool ErrorIsTerminal() {
  return isatty(STDERR_FILENO);
}

OutputStatus WriteStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno == EPIPE) return {OutputStatus::Code::kClosed, EPIPE, {}};
      return {OutputStatus::Code::kError, errno, std::strerror(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

InputFile::~InputFile() {
  if (owned_) close(static_cast<int>(handle_));
}

ReadStatus InputFile::Open(const std::string& path) {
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

std::size_t InputFile::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
  ssize_t n;
  do n = pread(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

ReadStatus InputFile::Read(char* data, std::size_t size, std::size_t& got) {
  ssize_t n;
  do n = read(static_cast<int>(handle_), data, size);
  while (n < 0 && errno == EINTR);
  if (n < 0) return Failure(errno);
  got = static_cast<std::size_t>(n);
  return {};
}

void AdviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(MADV_HUGEPAGE)
  madvise(data, size, MADV_HUGEPAGE);
#endif
}

}  // namespace vestorn::cli
