// Writing a file so that nothing is lost: the bytes go to a temporary file in
// the target's folder, which is renamed over the target only once it is
// complete and flushed. Any failure leaves an existing target untouched and
// no temporary file behind.
//
// A symbolic link is followed and its target replaced; the replaced file's
// permission bits are kept. A target that exists and is not a regular file
// (a FIFO, a device) is written in place.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vestorn {

struct FileStatus {
  enum class Code : unsigned char {
    kOk,
    kCreate,  // the file could not be created
    kWrite,   // writing, flushing or renaming failed
  };
  Code code = Code::kOk;
  int error = 0;       // errno
  std::string reason;  // strerror(error)

  bool ok() const { return code == Code::kOk; }
};

class AtomicFile {
 public:
  // The write(2) the file uses; tests put a failing one in its place.
  using WriteFn = ssize_t (*)(int fd, const void* data, std::size_t size);

  explicit AtomicFile(std::string path, WriteFn write = nullptr);
  ~AtomicFile();  // discards the file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  FileStatus Open();
  FileStatus Write(std::string_view bytes);
  // Flushes and puts the file in place of the target.
  FileStatus Commit();
  // Removes the temporary file; the target stays as it was.
  void Discard();

 private:
  FileStatus Fail(FileStatus::Code code, int error);

  std::string path_;       // the target, links resolved
  std::string temp_path_;  // empty when writing in place
  WriteFn write_;
  int fd_ = -1;
  FileStatus status_;
};

// Writes `bytes` as the whole content of `path` through an AtomicFile.
FileStatus WriteFileAtomically(const std::string& path, std::string_view bytes,
                               AtomicFile::WriteFn write = nullptr);

}  // namespace vestorn
