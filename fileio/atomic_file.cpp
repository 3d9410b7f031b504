#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vestorn {
namespace {

mode_t CurrentUmask() {
  // Read once: umask() can only be read by setting it.
  static const mode_t mask = [] {
    const mode_t m = umask(022);
    umask(m);
    return m;
  }();
  return mask;
}

// Follows the symbolic links of a `path` that does not exist to the path the
// last link names, where the file is to be created. Returns 0 or an errno.
int FollowDanglingLinks(std::string& path) {
  constexpr int kMaxLinks = 40;  // as the kernel's own limit
  for (int links = 0;; ++links) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    if (links == kMaxLinks) return ELOOP;
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) == sizeof target) return ENAMETOOLONG;
    const std::string_view link(target, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (link.starts_with('/') || slash == std::string::npos) {
      path = link;
    } else {
      path = path.substr(0, slash + 1).append(link);
    }
  }
}

// The standard descriptor (0, 1 or 2) open on the file `st` describes, or -1.
int StandardDescriptorOf(const struct stat& st) {
  for (int fd = 1; fd <= 3; ++fd) {  // 1 and 2 first: those are written
    struct stat open_file;
    const int standard = fd % 3;
    // One open for reading only (standard input from /dev/null) cannot be
    // written through.
    const int flags = fcntl(standard, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(standard, &open_file) == 0 &&
        open_file.st_dev == st.st_dev && open_file.st_ino == st.st_ino) {
      return standard;
    }
  }
  return -1;
}

// Gives the new file the replaced file's owner and group, or its group alone,
// as far as the user may; otherwise the new file stays the user's own.
void KeepOwner(int fd, const struct stat& replaced) {
  if (replaced.st_uid == geteuid() && replaced.st_gid == getegid()) return;
  if (fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    [[maybe_unused]] const int ignored = fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  }
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
  Discard();
}

FileStatus AtomicFile::Fail(FileStatus::Code code, int error) {
  Discard();
  status_ = {code, error, std::strerror(error)};
  return status_;
}

FileStatus AtomicFile::Open() {
  CurrentUmask();
  struct stat st;
  const bool exists = stat(path_.c_str(), &st) == 0;
  if (!exists) {
    if (errno != ENOENT) return Fail(FileStatus::Code::kCreate, errno);  // ELOOP among others
    if (const int error = FollowDanglingLinks(path_)) return Fail(FileStatus::Code::kCreate, error);
  } else {
    if (S_ISDIR(st.st_mode)) return Fail(FileStatus::Code::kCreate, EISDIR);
    // Replacing the file under an open descriptor would lose what others
    // wrote to it (`>> log`): write through the descriptor instead.
    if (const int standard = StandardDescriptorOf(st); standard >= 0) {
      in_place_ = fcntl(standard, F_DUPFD_CLOEXEC, 3);
      if (in_place_ < 0) return Fail(FileStatus::Code::kCreate, errno);
      return status_;
    }
    if (!S_ISREG(st.st_mode)) {
      in_place_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (in_place_ < 0) return Fail(FileStatus::Code::kCreate, errno);
      return status_;
    }
    char resolved[PATH_MAX];
    if (realpath(path_.c_str(), resolved) != nullptr) path_ = resolved;
  }
  const std::size_t slash = path_.rfind('/');
  dir_ = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  if (const int error = CreateTempFile(dir_, temp_)) return Fail(FileStatus::Code::kCreate, error);
  if (exists) KeepOwner(temp_.fd, st);
  // After the owner: changing it clears the set-user-ID and set-group-ID bits.
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (fchmod(temp_.fd, mode) != 0) return Fail(FileStatus::Code::kCreate, errno);
  return status_;
}

FileStatus AtomicFile::Write(std::string_view bytes) {
  if (!status_.ok()) return status_;
  const int fd = in_place_ >= 0 ? in_place_ : temp_.fd;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(FileStatus::Code::kWrite, errno);
    }
    if (n == 0) return Fail(FileStatus::Code::kWrite, ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
#if defined(__linux__)
  // Commit() flushes the whole file: its disk writes start now, a few MiB at
  // a time, while the rest is converted, rather than all at the end.
  constexpr std::uint64_t kFlushAhead = 8 << 20;
  if (in_place_ < 0 && written_ - flushing_ >= kFlushAhead) {
    sync_file_range(fd, static_cast<off_t>(flushing_), static_cast<off_t>(written_ - flushing_),
                    SYNC_FILE_RANGE_WRITE);
    flushing_ = written_;
  }
#endif
  return status_;
}

FileStatus AtomicFile::Commit() {
  if (!status_.ok()) return status_;
  if (in_place_ >= 0) {
    const int fd = in_place_;
    in_place_ = -1;
    if (close(fd) != 0) return Fail(FileStatus::Code::kWrite, errno);
    return status_;
  }
  if (const int error = CommitTempFile(temp_, dir_, path_)) {
    return Fail(FileStatus::Code::kWrite, error);
  }
  return status_;
}

void AtomicFile::Discard() {
  if (in_place_ >= 0) close(in_place_);
  in_place_ = -1;
  DiscardTempFile(temp_);
}

}  // namespace vestorn
