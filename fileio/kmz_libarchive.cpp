// KMZ archives read with libarchive, whose ZIP reader works on a stream: the
// local file headers in the order they come, no central directory needed, so
// that a pipe can be read as well as a file.
#include <archive.h>
#include <archive_entry.h>

#include <cerrno>

#include "kmz.h"

namespace vestorn {
namespace {

constexpr std::size_t kSourceBuffer = 64 << 10;

bool IsKmlName(std::string_view name) {
  constexpr std::string_view kSuffix = ".kml";
  if (name.size() < kSuffix.size()) return false;
  name.remove_prefix(name.size() - kSuffix.size());
  for (std::size_t i = 0; i < kSuffix.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

// The length of the well-formed UTF-8 sequence at the start of `s`, 0 if
// there is none.
std::size_t Utf8SequenceLength(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t least = 0;
  char32_t cp = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, least = 0x80, cp = lead & 0x1Fu;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, least = 0x800, cp = lead & 0x0Fu;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, least = 0x10000, cp = lead & 0x07u;
  else
    return 0;
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(i) & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// An entry's name to show: names without ZIP's UTF-8 flag are in whatever
// code page their writer used, so one that is not UTF-8 is given with the
// bytes outside ASCII escaped rather than guessed at.
std::string ShownName(std::string_view raw) {
  std::string valid;
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t length = Utf8SequenceLength(raw.substr(at));
    if (length == 0) break;
    valid.append(raw.substr(at, length));
    at += length;
  }
  if (valid.size() == raw.size()) return valid;
  std::string shown;
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      shown.push_back(c);
    } else {
      shown += "\\x";
      shown.push_back(kHex[byte >> 4]);
      shown.push_back(kHex[byte & 0xF]);
    }
  }
  return shown;
}

}  // namespace

struct KmzReader::Impl {
  explicit Impl(ByteReader reader) : source(std::move(reader)) {}
  ~Impl() {
    if (archive != nullptr) archive_read_free(archive);
  }

  // libarchive's read callback: the next bytes of the source.
  static la_ssize_t ReadSource(struct archive* a, void* client, const void** buffer) {
    Impl& impl = *static_cast<Impl*>(client);
    std::size_t got = 0;
    const ReadStatus read = impl.source(impl.buffer.get(), kSourceBuffer, got);
    if (!read.ok()) {
      impl.source_failure = read;
      archive_set_error(a, read.error, "%s", read.reason.c_str());
      return -1;
    }
    *buffer = impl.buffer.get();
    return static_cast<la_ssize_t>(got);
  }

  ArchiveStatus Failure() const {
    if (!source_failure.ok()) {
      return {ArchiveStatus::Code::kRead, source_failure.reason, source_failure.reason,
              source_failure.error};
    }
    const char* said = archive_error_string(archive);
    const std::string reason = said != nullptr ? said : "unknown fault";
    return {ArchiveStatus::Code::kUnreadable, "cannot read the archive (" + reason + ")", reason};
  }

  ByteReader source;
  std::unique_ptr<char[]> buffer{new char[kSourceBuffer]};
  ReadStatus source_failure;
  struct archive* archive = nullptr;
  std::string entry;
};

KmzReader::KmzReader(ByteReader source) : impl_(std::make_unique<Impl>(std::move(source))) {}

KmzReader::~KmzReader() = default;

const std::string& KmzReader::entry() const {
  return impl_->entry;
}

ArchiveStatus KmzReader::Open() {
  Impl& impl = *impl_;
  impl.archive = archive_read_new();
  if (impl.archive == nullptr) throw std::bad_alloc();
  archive_read_support_format_zip_streamable(impl.archive);
  if (archive_read_open(impl.archive, &impl, nullptr, &Impl::ReadSource, nullptr) != ARCHIVE_OK) {
    return impl.Failure();
  }
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(impl.archive, &entry);
    if (r == ARCHIVE_EOF) return {ArchiveStatus::Code::kNoKml, "no KML file in the archive", {}};
    if (r < ARCHIVE_WARN) return impl.Failure();
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    // The name's own bytes where the library keeps them; the choice of
    // entry needs only its ASCII suffix, whatever the rest decodes to.
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) name = archive_entry_pathname_utf8(entry);
    if (name != nullptr && IsKmlName(name)) {
      impl.entry = ShownName(name);
      return {};
    }
    // Any other entry is passed over; libarchive inflates what it must to
    // find the next header, into its own fixed buffers.
  }
}

ArchiveStatus KmzReader::Read(char* data, std::size_t size, std::size_t& got) {
  got = 0;
  const la_ssize_t n = archive_read_data(impl_->archive, data, size);
  if (n < 0) return impl_->Failure();
  got = static_cast<std::size_t>(n);
  return {};
}

}  // namespace vestorn
