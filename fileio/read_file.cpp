/*
 * Hands a file on POSIX to two callbacks, first its size and then its content through one reused
 * buffer, so a failure can still come after some pieces were delivered.
 */
#include "read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "native_path.h"

namespace vestorn {
namespace {

ReadStatus Failure(int error) {
  return {error, std::strerror(error)};
}

}  // namespace

ReadStatus ReadFilePieces(const std::string& path, const std::function<void(std::uint64_t)>& size,
                          const std::function<void(std::string_view)>& piece) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure(errno);
  // Closes the descriptor on every return, and also when a callback throws.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};

  struct stat st;
  if (fstat(fd, &st) != 0) return Failure(errno);
  if (S_ISDIR(st.st_mode)) return Failure(EISDIR);
  size(S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0);

  const std::unique_ptr<char[]> buffer(new char[kReadPiece]);
  for (;;) {
    const ssize_t n = read(fd, buffer.get(), kReadPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure(errno);
    if (n == 0) break;
    // The view points into the buffer, which the next read overwrites: a callback that needs the
    // bytes later has to copy them.
    piece(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
  return {};
}

const PathStyle kPathStyle = PathStyle::kPosix;

}  // namespace vestorn
