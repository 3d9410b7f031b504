// The bytes of a KML input, whether the input is the KML text itself or a
// KMZ archive holding it: an input that starts like a ZIP archive is read as
// one, whatever its name, and its main KML's bytes come out instead. So is
// one that can seek and ends like an archive without starting like a text
// (a self-extracting archive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kmz.h"

namespace vestorn {

// Whether an input's first bytes (kZipMagicSize of them, or all there are)
// may begin an archive: they start like one, or cannot start a text, as a
// self-extracting archive's program does not.
bool MayBeArchive(std::string_view head);

class KmlInput {
 public:
  // `seekable`, when given, reads the same bytes as `source` at any offset:
  // an archive is read through its central directory then.
  // `wanted`, when given, chooses the archive's entry read instead of its
  // main KML.
  explicit KmlInput(ByteReader source, SeekableSource seekable = {}, EntryChoice wanted = {});
  KmlInput(const KmlInput&) = delete;  // the archive reads through `this`
  KmlInput& operator=(const KmlInput&) = delete;

  // Reads the input's first bytes; an archive is opened up to its main KML.
  // A failure's message is whole but for the input's name.
  ArchiveStatus Open();
  // Whether the input is an archive, once opened.
  bool archive() const { return archive_ != nullptr; }
  // The main KML's name in the archive.
  const std::string& entry() const;
  // The main KML's size inflated, where the archive tells it.
  bool entry_size(std::uint64_t& size) const { return archive_ && archive_->entry_size(size); }

  // Up to `size` bytes of the KML text into `data`; `got` is 0 at its end. A
  // fault inside the archive is told with the main KML's name first.
  ArchiveStatus Read(char* data, std::size_t size, std::size_t& got);

  // A fault found in the KML text, told as Read() tells its own: "doc.kml:
  // WHAT" in an archive, "WHAT" otherwise.
  std::string InText(const std::string& what) const;

  // Bytes taken from the source so far: the archive's, not the inflated ones.
  std::uint64_t source_bytes() const;

 private:
  // The source's bytes, the first ones read by Open() included.
  ReadStatus ReadSource(char* data, std::size_t size, std::size_t& got);

  ByteReader source_;
  SeekableSource seekable_;
  EntryChoice wanted_;
  std::uint64_t source_bytes_ = 0;
  std::string head_;  // the first bytes, still to be handed out
  std::size_t head_used_ = 0;
  std::unique_ptr<KmzReader> archive_;
};

}  // namespace vestorn
