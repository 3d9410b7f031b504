// Reading a whole file into memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vestorn {

struct ReadStatus {
  int error = 0;       // errno; 0 when read
  std::string reason;  // strerror(error)
  bool ok() const { return error == 0; }
};

// Replaces `bytes` by the content of the file at `path`. A folder is an error
// (EISDIR). Throws std::bad_alloc when the file does not fit in memory.
ReadStatus ReadWholeFile(const std::string& path, std::string& bytes);

// Reads the file at `path` a piece at a time, so that the whole of it is
// never in memory at once: `size` is called first with the file's size when
// opened (0 for what is not a regular file; a hint, as the file may change),
// then `piece` with each piece as it is read, of at most kReadPiece bytes. A
// folder is an error (EISDIR).
inline constexpr std::size_t kReadPiece = 1 << 20;
ReadStatus ReadFilePieces(const std::string& path, const std::function<void(std::uint64_t)>& size,
                          const std::function<void(std::string_view)>& piece);

}  // namespace vestorn
