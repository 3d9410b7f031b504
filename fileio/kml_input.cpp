#include "kml_input.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vestorn {

namespace {

// Whether `head` may begin a KML text: a mark, a space, a tag, or UTF-16's
// or UTF-32's zero bytes. Any other input may be a program with an archive
// after it.
bool MayStartText(std::string_view head) {
  if (head.empty()) return true;
  // Only the first byte counts: '<' or the 0xEF of a UTF-8 mark passes, a letter such as 'M' does
  // not.
  return std::string_view("<\t\n\r \xEF\xFE\xFF", 8).find(head[0]) != std::string_view::npos ||
         head[0] == '\0';
}

}  // namespace

bool MayBeArchive(std::string_view head) {
  return IsZipStart(head) || !MayStartText(head);
}

KmlInput::KmlInput(ByteReader source, SeekableSource seekable, EntryChoice wanted)
    : source_(std::move(source)), seekable_(std::move(seekable)), wanted_(std::move(wanted)) {}

std::uint64_t KmlInput::source_bytes() const {
  // A seekable archive's reads bypass ReadSource(), so source_bytes_ would stay at the few bytes
  // Open() took.
  return archive_ && seekable_ ? archive_->source_bytes() : source_bytes_;
}

const std::string& KmlInput::entry() const {
  static const std::string none;
  return archive_ ? archive_->entry() : none;
}

ArchiveStatus KmlInput::Open() {
  // The magic may come in several reads from a pipe.
  head_.resize(kZipMagicSize);
  std::size_t have = 0;
  while (have < head_.size()) {
    std::size_t got = 0;
    const ReadStatus read = source_(head_.data() + have, head_.size() - have, got);
    if (!read.ok()) return {ArchiveStatus::Code::kRead, read.reason, read.reason, read.error};
    if (got == 0) break;
    have += got;
  }
  head_.resize(have);
  source_bytes_ = have;
  if (seekable_) {
    bool zip = IsZipStart(head_);
    if (!zip && !MayStartText(head_)) {
      if (const ReadStatus read = EndsLikeZip(seekable_, zip); !read.ok()) {
        return {ArchiveStatus::Code::kRead, read.reason, read.reason, read.error};
      }
    }
    if (!zip) return {};
    archive_ = wanted_ ? std::make_unique<KmzReader>(seekable_, wanted_)
                       : std::make_unique<KmzReader>(seekable_);
    return archive_->Open();
  }
  if (!IsZipStart(head_)) return {};
  archive_ = std::make_unique<KmzReader>([this](char* data, std::size_t size, std::size_t& got) {
    return ReadSource(data, size, got);
  });
  return archive_->Open();
}

ArchiveStatus KmlInput::Read(char* data, std::size_t size, std::size_t& got) {
  if (!archive_) {
    const ReadStatus read = ReadSource(data, size, got);
    if (!read.ok()) return {ArchiveStatus::Code::kRead, read.reason, read.reason, read.error};
    return {};
  }
  ArchiveStatus status = archive_->Read(data, size, got);
  if (status.code == ArchiveStatus::Code::kUnreadable) status.message = InText(status.message);
  return status;
}

std::string KmlInput::InText(const std::string& what) const {
  return archive_ ? archive_->entry() + ": " + what : what;
}

ReadStatus KmlInput::ReadSource(char* data, std::size_t size, std::size_t& got) {
  if (head_used_ < head_.size()) {
    // May give less than `size` even when more follows; only a `got` of 0 means the end.
    got = std::min(size, head_.size() - head_used_);
    std::memcpy(data, head_.data() + head_used_, got);
    head_used_ += got;
    return {};
  }
  // Zeroed first, so that a failing source that leaves `got` alone adds nothing to the count.
  got = 0;
  const ReadStatus read = source_(data, size, got);
  source_bytes_ += got;
  return read;
}

}  // namespace vestorn
