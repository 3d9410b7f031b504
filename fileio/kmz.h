// KMZ archives: a ZIP archive whose main KML is its first entry ending in
// ".kml". The archive is read as a stream from any source of bytes, so that
// standard input works, and the main KML is inflated a piece at a time, so
// that memory stays bounded whatever it inflates to.
//
// kmz_libarchive.cpp reads archives with libarchive; kmz_none.cpp stands in
// for it in a build without archive support, where every archive fails to
// open.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "source_file.h"

namespace vestorn {

// A source of bytes: fills `data` with up to `size` bytes and sets `got`, 0
// at the end.
using ByteReader = std::function<ReadStatus(char* data, std::size_t size, std::size_t& got)>;

// How a ZIP archive begins: the signature of a local file header, or, in an
// empty archive, of the end-of-central-directory record that is all it holds.
inline constexpr std::string_view kZipMagic{"PK\x03\x04", 4};
inline constexpr std::string_view kEmptyZipMagic{"PK\x05\x06", 4};
inline constexpr std::size_t kZipMagicSize = 4;

// Whether the first bytes of an input are those of a ZIP archive.
inline bool IsZipStart(std::string_view head) {
  return head.starts_with(kZipMagic) || head.starts_with(kEmptyZipMagic);
}

struct ArchiveStatus {
  enum class Code : unsigned char {
    kOk,
    kRead,         // the source failed; `reason` is its own
    kNoKml,        // no entry ending in ".kml"
    kUnreadable,   // damaged, encrypted or of a kind not read: the library's reason
    kUnsupported,  // this build reads no archives
  };
  Code code = Code::kOk;
  std::string message;  // English, without the file's name
  std::string reason;   // kRead, kUnreadable: the source's or the library's own words
  int error = 0;        // kRead: the source's errno value

  bool ok() const { return code == Code::kOk; }
};

class KmzReader {
 public:
  explicit KmzReader(ByteReader source);
  ~KmzReader();
  KmzReader(const KmzReader&) = delete;
  KmzReader& operator=(const KmzReader&) = delete;

  // Reads the archive up to its main KML's data.
  ArchiveStatus Open();
  // The main KML's name in the archive, once opened.
  const std::string& entry() const;
  // Inflates up to `size` bytes of the main KML into `data`; `got` is 0 at
  // its end.
  ArchiveStatus Read(char* data, std::size_t size, std::size_t& got);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vestorn
