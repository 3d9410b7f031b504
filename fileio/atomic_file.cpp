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

}  // namespace

AtomicFile::AtomicFile(std::string path, WriteFn write)
    : path_(std::move(path)), write_(write ? write : ::write) {}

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
  bool exists = stat(path_.c_str(), &st) == 0;
  if (exists) {
    char resolved[PATH_MAX];
    if (realpath(path_.c_str(), resolved) != nullptr) path_ = resolved;
    if (!S_ISREG(st.st_mode)) {
      if (S_ISDIR(st.st_mode)) return Fail(FileStatus::Code::kCreate, EISDIR);
      fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) return Fail(FileStatus::Code::kCreate, errno);
      return status_;
    }
  }
  const std::size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string temp = dir + "." + name + ".XXXXXX";
  fd_ = mkostemp(temp.data(), O_CLOEXEC);
  if (fd_ < 0) return Fail(FileStatus::Code::kCreate, errno);
  temp_path_ = temp;
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (fchmod(fd_, mode) != 0) return Fail(FileStatus::Code::kCreate, errno);
  return status_;
}

FileStatus AtomicFile::Write(std::string_view bytes) {
  if (!status_.ok()) return status_;
  while (!bytes.empty()) {
    const ssize_t n = write_(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(FileStatus::Code::kWrite, errno);
    }
    if (n == 0) return Fail(FileStatus::Code::kWrite, ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return status_;
}

FileStatus AtomicFile::Commit() {
  if (!status_.ok()) return status_;
  if (temp_path_.empty()) {  // written in place
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return Fail(FileStatus::Code::kWrite, errno);
    return status_;
  }
  if (fsync(fd_) != 0) return Fail(FileStatus::Code::kWrite, errno);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return Fail(FileStatus::Code::kWrite, errno);
  if (rename(temp_path_.c_str(), path_.c_str()) != 0) return Fail(FileStatus::Code::kWrite, errno);
  temp_path_.clear();
  return status_;
}

void AtomicFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
}

FileStatus WriteFileAtomically(const std::string& path, std::string_view bytes,
                               AtomicFile::WriteFn write) {
  AtomicFile file(path, write);
  FileStatus status = file.Open();
  if (status.ok()) status = file.Write(bytes);
  if (status.ok()) status = file.Commit();
  return status;
}

}  // namespace vestorn
