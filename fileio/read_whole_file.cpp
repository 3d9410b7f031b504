// Reading a whole file is reading its pieces into one string, on every
// system.
#include <memory>

#include "source_file.h"

namespace vestorn {

ReadStatus ReadWholeFile(const std::string& path, std::string& bytes) {
  SourceFile file;
  if (ReadStatus opened = file.Open(path); !opened.ok()) return opened;
  std::string content;
  content.reserve(static_cast<std::size_t>(file.size()));
  constexpr std::size_t kPiece = 1 << 20;
  const std::unique_ptr<char[]> piece(new char[kPiece]);
  for (;;) {
    std::size_t got = 0;
    if (ReadStatus read = file.Read(piece.get(), kPiece, got); !read.ok()) return read;
    if (got == 0) break;
    content.append(piece.get(), got);
  }
  bytes = std::move(content);
  return {};
}

}  // namespace vestorn
