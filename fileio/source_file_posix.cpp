#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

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
  // A failure from here on leaves an opened file in handle_, for the destructor to close.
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
  // Also 0 on failure, so only the status tells an error from the end.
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
    // A write may take fewer bytes than offered; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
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
    // A relative link counts from its own folder: /a/b leading to c becomes /a/c.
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
