#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "source_file.h"
#include "temp_file.h"

namespace vestorn {
namespace {

// Held by a thread inside a section, and for good by a handler that removes
// the temporaries. A flag, not a mutex, as a signal handler takes it.
std::atomic_flag section_lock = ATOMIC_FLAG_INIT;

// The named temporaries, copies owned here; changed only inside a section.
constexpr std::size_t kSlots = 1024;
char* registered[kSlots];

class Section {
 public:
  Section() {
    sigset_t deadly;
    sigemptyset(&deadly);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&deadly, sig);
    pthread_sigmask(SIG_BLOCK, &deadly, &saved_);
    while (section_lock.test_and_set(std::memory_order_acquire)) sched_yield();
  }
  ~Section() {
    section_lock.clear(std::memory_order_release);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

 private:
  sigset_t saved_;
};

void Register(const std::string& path) {
  for (char*& slot : registered) {
    if (slot == nullptr) {
      slot = strdup(path.c_str());
      return;
    }
  }
  // More temporaries at once than slots: this one is not removed on a signal.
}

void Unregister(const std::string& path) {
  for (char*& slot : registered) {
    if (slot != nullptr && path == slot) {
      std::free(slot);
      slot = nullptr;
      return;
    }
  }
}

std::string ShortName(const std::string& dir) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = dir + ".vestorn-";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

std::string ProcPath(int fd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return path;
}

// An unnamed file in `dir`, or -1 where the system cannot make one or could
// not give it a name later.
int OpenUnnamed([[maybe_unused]] const std::string& dir) {
#if defined(O_TMPFILE)
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // The name is given through /proc, which must show this very file.
  struct stat via_proc, direct;
  if (stat(ProcPath(fd).c_str(), &via_proc) != 0 || fstat(fd, &direct) != 0 ||
      via_proc.st_dev != direct.st_dev || via_proc.st_ino != direct.st_ino) {
    close(fd);
    return -1;
  }
  return fd;
#else
  return -1;
#endif
}

// Links the unnamed file under a fresh short name, then moves that name over
// the target; a section, so a signal never sees the short name.
int LinkUnnamed(int fd, const std::string& dir, const std::string& target) {
  const Section section;
  const std::string proc = ProcPath(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = ShortName(dir);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (rename(name.c_str(), target.c_str()) != 0) {
      const int error = errno;
      unlink(name.c_str());
      return error;
    }
    return 0;
  }
  return EEXIST;
}

}  // namespace

int CreateTempFile(const std::string& dir, TempFile& temp) {
  temp.fd = OpenUnnamed(dir);
  if (temp.fd >= 0) return 0;
  return CreateNamedTempFile(dir, temp);
}

int CreateNamedTempFile(const std::string& dir, TempFile& temp) {
  const Section section;
  std::string name = dir + ".vestorn-XXXXXX";
  temp.fd = mkostemp(name.data(), O_CLOEXEC);
  if (temp.fd < 0) return errno;
  Register(name);
  temp.path = std::move(name);
  return 0;
}

int CommitTempFile(TempFile& temp, const std::string& dir, const std::string& target) {
  int error = fsync(temp.fd) == 0 ? 0 : errno;
  if (error == 0 && temp.path.empty()) error = LinkUnnamed(temp.fd, dir, target);
  const int fd = temp.fd;
  temp.fd = -1;
  if (close(fd) != 0 && error == 0) error = errno;
  if (temp.path.empty()) return error;

  const Section section;
  if (error == 0 && rename(temp.path.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) unlink(temp.path.c_str());
  Unregister(temp.path);
  temp.path.clear();
  return error;
}

void DiscardTempFile(TempFile& temp) {
  if (temp.fd >= 0) close(temp.fd);
  temp.fd = -1;
  if (temp.path.empty()) return;
  const Section section;
  unlink(temp.path.c_str());
  Unregister(temp.path);
  temp.path.clear();
}

std::string ScratchFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

int CreateScratchFile() {
  std::string dir = ScratchFolder();
  if (!dir.ends_with('/')) dir += '/';
    // Not needed to be linked later, so /proc need not show it.
#if defined(O_TMPFILE)
  const int unnamed = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
#endif
  TempFile temp;
  if (const int error = CreateNamedTempFile(dir, temp); error != 0) {
    errno = error;
    return -1;
  }
  const int fd = temp.fd;
  temp.fd = -1;
  DiscardTempFile(temp);  // removes the name only
  return fd;
}

void RemoveTemporariesForExit() {
  while (section_lock.test_and_set(std::memory_order_acquire)) {
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  for (const char* path : registered) {
    if (path != nullptr) unlink(path);
  }
}

}  // namespace vestorn
