#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "temp_file.h"

namespace vestorn::cli {
namespace {

// The type a signal handler may read while ordinary code writes it.
volatile sig_atomic_t erase_line = 0;

void OnDeadlySignal(int sig) {
  vestorn::RemoveTemporariesForExit();
  if (erase_line != 0) {
    static const char kErase[] = "\r\033[K";
    // write may be called in a signal handler, stdio may not. The - 1 leaves out the string's
    // closing zero.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kErase, sizeof kErase - 1);
  }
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
  // Upwards, so that the numbers below fd are already taken when open picks one.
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
  // Each of the three blocks the others while the handler runs, so a second signal can't interrupt
  // the removal.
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

// The shell has expanded the patterns, and a name may hold any character.
std::string InputProblem(const std::string&) {
  return {};
}

void WriteError(const char* text) {
  std::fputs(text, stderr);
}

bool ErrorIsTerminal() {
  return isatty(STDERR_FILENO);
}

bool OutputIsErrorTerminal() {
  struct stat out, error;
  // For a terminal, st_rdev identifies the device itself, so equal values mean the same one.
  return isatty(STDOUT_FILENO) && isatty(STDERR_FILENO) && fstat(STDOUT_FILENO, &out) == 0 &&
         fstat(STDERR_FILENO, &error) == 0 && out.st_rdev == error.st_rdev;
}

bool OutputIsFile() {
  struct stat out;
  return fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode);
}

void EraseLineOnSignal(bool erase) {
  erase_line = erase ? 1 : 0;
}

std::string FolderProblem(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a folder passes.
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  return {};
}

OutputStatus WriteStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno == EPIPE) return {OutputStatus::Code::kClosed, EPIPE, {}};
      // Braces evaluate from left to right, so errno is stored before strerror runs.
      return {OutputStatus::Code::kError, errno, std::strerror(errno)};
    }
    // A write may take just part of the bytes; the loop sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace vestorn::cli
