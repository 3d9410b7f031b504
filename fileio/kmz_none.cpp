// A build without archive support: every archive fails to open, saying so.
#include "kmz.h"

namespace vestorn {

struct KmzReader::Impl {};

KmzReader::KmzReader(ByteReader) {}

KmzReader::~KmzReader() = default;

const std::string& KmzReader::entry() const {
  static const std::string none;
  return none;
}

ArchiveStatus KmzReader::Open() {
  return {ArchiveStatus::Code::kUnsupported, "KMZ archives are not supported in this build", {}};
}

ArchiveStatus KmzReader::Read(char*, std::size_t, std::size_t& got) {
  got = 0;
  return Open();
}

}  // namespace vestorn
