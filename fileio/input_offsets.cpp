// Where a position of the prepared or converted text stands in the input:
// the text is read again from its start, for messages.
#include <memory>
#include <string>
#include <vector>

#include "kml_source.h"
#include "prepare.h"

namespace vestorn {

// Twice through the text: first in blocks, to learn which block gives each
// wanted byte, then again with those blocks fed a byte at a time. The blocks
// are the same both times, and so is the converter's state between them.
std::vector<std::uint64_t> KmlSource::InputOffsets(const std::vector<std::uint64_t>& at,
                                                   LetterCase letter_case) {
  std::vector<std::uint64_t> offsets = at;
  SourceStatus status;
  if (std::unique_ptr<KmlReader> again = can_read_again() ? ReadAgain(status) : nullptr) {
    offsets = InputOffsetsOf(
        at,
        [&again](std::uint64_t, char* buffer, std::size_t size) {
          std::size_t got = 0;
          return again->Read(buffer, size, got).ok() ? got : 0;
        },
        letter_case);
    offsets = OffsetsBeforeConversion(offsets);
  }
  offsets.resize(at.size(), offsets.empty() ? 0 : offsets.back());
  return offsets;
}

std::vector<std::uint64_t> KmlSource::OffsetsBeforeConversion(
    const std::vector<std::uint64_t>& at) {
  if (!first_ || !first_->decoder_ || at.empty() || !can_read_again()) return at;
  constexpr std::size_t kBlock = 64 << 10;
  std::string block(kBlock, '\0');
  std::string out;
  std::vector<std::uint64_t> blocks;  // the block of each wanted byte
  {
    SourceStatus status;
    const std::unique_ptr<KmlReader> reader = ReadAgain(status);
    if (!reader) return at;
    TextDecoder decoder(first_->encoding_);
    std::uint64_t made = 0;
    for (std::uint64_t index = 0; blocks.size() < at.size(); ++index) {
      std::size_t n = 0;
      if (!reader->ReadFull(block.data(), kBlock, n).ok() || n == 0) break;
      out.clear();
      if (!decoder.Feed(std::string_view(block.data(), n), out).ok()) break;
      made += out.size();
      while (blocks.size() < at.size() && at[blocks.size()] < made) blocks.push_back(index);
    }
  }
  std::vector<std::uint64_t> found;
  SourceStatus status;
  const std::unique_ptr<KmlReader> reader = ReadAgain(status);
  if (!reader) return at;
  TextDecoder decoder(first_->encoding_);
  std::uint64_t made = 0;
  std::uint64_t offset = 0;
  for (std::uint64_t index = 0; found.size() < blocks.size(); ++index) {
    std::size_t n = 0;
    if (!reader->ReadFull(block.data(), kBlock, n).ok() || n == 0) break;
    if (index != blocks[found.size()]) {
      out.clear();
      if (!decoder.Feed(std::string_view(block.data(), n), out).ok()) break;
      made += out.size();
      offset += n;
      continue;
    }
    std::uint64_t start = offset;  // where the character being read began
    for (std::size_t i = 0; i < n; ++i) {
      out.clear();
      if (!decoder.Feed(std::string_view(block.data() + i, 1), out).ok()) break;
      ++offset;
      if (out.empty()) continue;
      made += out.size();
      while (found.size() < blocks.size() && at[found.size()] < made) found.push_back(start);
      start = offset;
    }
  }
  found.resize(at.size(), found.empty() ? 0 : found.back());
  return found;
}

}  // namespace vestorn
