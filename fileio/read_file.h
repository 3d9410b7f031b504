// Reading a whole file into memory.
#pragma once

#include <string>

namespace vestorn {

struct ReadStatus {
  int error = 0;       // errno; 0 when read
  std::string reason;  // strerror(error)
  bool ok() const { return error == 0; }
};

// Replaces `bytes` by the content of the file at `path`. A folder is an error
// (EISDIR). Throws std::bad_alloc when the file does not fit in memory.
ReadStatus ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace vestorn
