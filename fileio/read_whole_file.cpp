// Reading a whole file is reading its pieces into one string, on every
// system.
#include "read_file.h"

namespace vestorn {

ReadStatus ReadWholeFile(const std::string& path, std::string& bytes) {
  std::string content;
  const ReadStatus status = ReadFilePieces(
      path, [&](std::uint64_t size) { content.reserve(static_cast<std::size_t>(size)); },
      [&](std::string_view piece) { content.append(piece); });
  if (status.ok()) bytes = std::move(content);
  return status;
}

}  // namespace vestorn
