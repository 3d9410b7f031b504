// KMZ archives: a ZIP archive whose main KML is chosen as Google Earth
// chooses it. A source that can seek (a file, or standard input kept on
// disk, as KmlSource keeps an archive) is read through the archive's central
// directory, which names the entries whatever their local headers say; any
// other source is read as a stream, its local headers in the order they
// come. The main KML is inflated a piece at a time, so that memory stays
// bounded whatever it inflates to.
//
// kmz_libarchive.cpp reads archives with libarchive; kmz_none.cpp stands in
// for it in a build without archive support, where every archive fails to
// open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "source_file.h"

namespace vestorn {

// A source of bytes: fills `data` with up to `size` bytes and sets `got`, 0
// at the end.
using ByteReader = std::function<ReadStatus(char* data, std::size_t size, std::size_t& got)>;

// A source of bytes that can be read at any offset, and whose size is known
// once asked for (a kept pipe is read to its end then).
struct SeekableSource {
  std::function<ReadStatus(std::uint64_t offset, char* data, std::size_t size, std::size_t& got)>
      read_at;
  std::function<ReadStatus(std::uint64_t& size)> size;

  explicit operator bool() const { return read_at && size; }
};

// How a ZIP archive begins: the signature of a local file header, or, in an
// empty archive, of the end-of-central-directory record that is all it holds.
inline constexpr std::string_view kZipMagic{"PK\x03\x04", 4};
inline constexpr std::string_view kEmptyZipMagic{"PK\x05\x06", 4};
// The marker of a single-segment archive, some writers' first bytes.
inline constexpr std::string_view kSegmentedZipMagic{"PK00PK\x03\x04", 8};
inline constexpr std::size_t kZipMagicSize = 8;  // the longest of them

// Whether the first bytes of an input are those of a ZIP archive.
inline bool IsZipStart(std::string_view head) {
  return head.starts_with(kZipMagic) || head.starts_with(kEmptyZipMagic) ||
         head.starts_with(kSegmentedZipMagic);
}

// Whether a source that does not start like a ZIP archive ends like one:
// an end-of-central-directory record near its end, with the directory where
// it says. A self-extracting archive is a program with the archive after it.
ReadStatus EndsLikeZip(const SeekableSource& source, bool& zip);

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

// Chooses an entry of an archive by its name's own bytes.
using EntryChoice = std::function<bool(std::string_view name)>;

class KmzReader {
 public:
  // Reads the archive as a stream; the first ".kml" entry is its main KML.
  explicit KmzReader(ByteReader source);
  // Reads the archive through its central directory: the main KML is the
  // first ".kml" entry at the archive's root, else the first one anywhere.
  // An archive without its directory is read as a stream, and told as cut
  // short once its main KML is read.
  explicit KmzReader(SeekableSource source);
  // Reads the first entry that `wanted` chooses instead of the main KML, in
  // the directory's order (kNoKml where none is).
  KmzReader(SeekableSource source, EntryChoice wanted);
  ~KmzReader();
  KmzReader(const KmzReader&) = delete;
  KmzReader& operator=(const KmzReader&) = delete;

  // Reads the archive up to its main KML's data.
  ArchiveStatus Open();
  // The main KML's name in the archive, once opened.
  const std::string& entry() const;
  // The main KML's size inflated, where the archive tells it: false where
  // it does not (an entry streamed with its sizes after its data).
  bool entry_size(std::uint64_t& size) const;
  // Inflates up to `size` bytes of the main KML into `data`; `got` is 0 at
  // its end.
  ArchiveStatus Read(char* data, std::size_t size, std::size_t& got);
  // Bytes taken from the source so far, for a reader made with a
  // SeekableSource.
  std::uint64_t source_bytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vestorn
