#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "held_source.h"

namespace vestorn::test {

HeldSource::HeldSource(const std::filesystem::path& folder)
    : path_((folder / "held.kml").string()) {
  if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error(std::strerror(errno));
}

HeldSource::~HeldSource() {
  unlink(path_.c_str());
}

void HeldSource::Serve(std::string_view bytes) {
  // Opening for writing waits for the reader's open, as the reader's waits
  // for this one.
  const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::strerror(errno));
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the reader has gone
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  close(fd);
}

}  // namespace vestorn::test
