// A build without archive support: every archive fails to open, saying so.
#include "kmz.h"

namespace vestorn {

struct KmzReader::Impl {};

KmzReader::KmzReader(ByteReader) {}

KmzReader::KmzReader(SeekableSource) {}

KmzReader::KmzReader(SeekableSource, EntryChoice) {}

KmzReader::~KmzReader() = default;

const std::string& KmzReader::entry() const {
  static const std::string none;
  return none;
}

bool KmzReader::entry_size(std::uint64_t& size) const {
  size = 0;
  return false;
}

std::uint64_t KmzReader::source_bytes() const {
  return 0;
}

// Only an input that starts like an archive is refused: one that merely
// ends like one is read as the text it may be.
ReadStatus EndsLikeZip(const SeekableSource&, bool& zip) {
  zip = false;
  return {};
}

ArchiveStatus KmzReader::Open() {
  return {ArchiveStatus::Code::kUnsupported, "KMZ archives are not supported in this build", {}};
}

ArchiveStatus KmzReader::Read(char*, std::size_t, std::size_t& got) {
  got = 0;
  return Open();
}

}  // namespace vestorn
