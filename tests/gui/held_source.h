// A source that gives nothing until the test serves it: a FIFO on POSIX, a
// named pipe on Windows. Opening it (POSIX) or reading it (Windows) waits,
// as for a FIFO that no writer has opened, until Serve() comes, however long
// that is: a test holds the window's opening there as long as it likes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vestorn::test {

class HeldSource {
 public:
  // Made in `folder` on POSIX; Windows' pipes have a folder of their own.
  explicit HeldSource(const std::filesystem::path& folder);
  ~HeldSource();
  HeldSource(const HeldSource&) = delete;
  HeldSource& operator=(const HeldSource&) = delete;

  // The name to open.
  const std::string& path() const { return path_; }
  // Waits for a reader to open the source, hands it `bytes` and ends them
  // there; the next reader waits again.
  void Serve(std::string_view bytes);

 private:
  std::string path_;
  void* pipe_ = nullptr;  // Windows: the instance the next reader opens
};

}  // namespace vestorn::test
