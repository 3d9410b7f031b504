// Writing a file so that nothing is lost: the bytes go to a temporary file in
// the target's folder (temp_file.h), which takes the target's place only once
// it is complete and flushed. Any failure leaves an existing target untouched
// and no temporary file behind.
//
// A symbolic link is followed and its target replaced, or created when the
// link dangles; a loop of links is an error. The replaced file's permission
// bits are kept, and its owner and group where the user may set them. A
// target that exists and is not a regular file (a FIFO, a device), or is the
// file of one of the process's standard descriptors, is written in place
// (through that descriptor).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "temp_file.h"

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
  explicit AtomicFile(std::string path);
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

  std::string path_;            // the target, links followed
  std::string dir_;             // the target's folder, "" or ending in '/'
  TempFile temp_;               // the file written, unless in place
  int in_place_ = -1;           // the descriptor written when in place
  std::uint64_t written_ = 0;   // bytes written so far
  std::uint64_t flushing_ = 0;  // of those, the ones whose disk writes have started
  FileStatus status_;
};

// Writes `bytes` as the whole content of `path` through an AtomicFile.
inline FileStatus WriteFileAtomically(const std::string& path, std::string_view bytes) {
  AtomicFile file(path);
  FileStatus status = file.Open();
  if (status.ok()) status = file.Write(bytes);
  if (status.ok()) status = file.Commit();
  return status;
}

}  // namespace vestorn
