// KMZ archives read with libarchive: through the central directory with its
// seekable ZIP reader where the source can seek, otherwise with its streaming
// reader, which takes the local file headers in the order they come.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "archive_names.h"
#include "kmz.h"
#include "libarchive_api.h"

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

bool AtRoot(std::string_view name) {
  return name.find('/') == std::string_view::npos;
}

std::uint32_t Le(const unsigned char* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// How much of a local file header tells whether one is there at all.
constexpr std::size_t kLocalHeaderStart = 10;

// Whether `start` (an input's first bytes, from a ZIP magic on) can be a
// local file header: no compression method is numbered above 255, so text
// after the magic is told apart from an archive cut short.
bool LocalHeaderPlausible(std::string_view start) {
  if (!start.starts_with(kZipMagic) || start.size() < kLocalHeaderStart) return true;
  return start[9] == '\0';
}

// libarchive's words on one line: a few of its messages end in a newline.
std::string OneLine(std::string said) {
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) {
    said.pop_back();
  }
  std::replace_if(
      said.begin(), said.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return said;
}

// What libarchive says when the data it needs is not there.
bool SaysCutShort(std::string_view said) {
  return said.starts_with("Truncated") || said == "ZIP decompression failed (-5)";
}

}  // namespace

ReadStatus EndsLikeZip(const SeekableSource& source, bool& zip) {
  zip = false;
  std::uint64_t size = 0;
  if (ReadStatus read = source.size(size); !read.ok()) return read;
  // The end record (22 bytes) and a comment, searched as libarchive searches.
  constexpr std::uint64_t kTail = 16 << 10;
  constexpr std::size_t kEnd = 22;
  const std::uint64_t tail_at = size - std::min(size, kTail);
  std::string tail(static_cast<std::size_t>(size - tail_at), '\0');
  for (std::size_t have = 0; have < tail.size();) {
    std::size_t got = 0;
    if (ReadStatus read =
            source.read_at(tail_at + have, tail.data() + have, tail.size() - have, got);
        !read.ok()) {
      return read;
    }
    if (got == 0) return {};
    have += got;
  }
  const std::size_t at = tail.rfind(kEmptyZipMagic);
  if (at == std::string::npos || tail.size() - at < kEnd) return {};
  const auto* end = reinterpret_cast<const unsigned char*>(tail.data() + at);
  const std::uint32_t entries = Le(end + 10, 2);
  const std::uint32_t directory_size = Le(end + 12, 4);
  const std::uint64_t end_at = tail_at + at;
  if (Le(end + 4, 2) != 0 || Le(end + 6, 2) != 0 || entries == 0 || directory_size > end_at) {
    return {};
  }
  // The directory's first signature, which may come in several reads.
  char first[4];
  std::size_t have = 0;
  while (have < sizeof first) {
    std::size_t got = 0;
    if (ReadStatus read =
            source.read_at(end_at - directory_size + have, first + have, sizeof first - have, got);
        !read.ok()) {
      return read;
    }
    if (got == 0) return {};
    have += got;
  }
  zip = std::memcmp(first, "PK\x01\x02", 4) == 0;
  return {};
}

struct KmzReader::Impl {
  explicit Impl(ByteReader reader) : source(std::move(reader)) {}
  explicit Impl(SeekableSource reader, EntryChoice choice = {})
      : seekable(std::move(reader)), wanted(std::move(choice)) {}
  ~Impl() { Close(); }

  void Close() {
    if (archive != nullptr) lib->read_free(archive);
    archive = nullptr;
  }

  // A whole block of the source, or what is left of it: the decoders take
  // their headers from one block, whatever pieces a pipe delivers.
  ReadStatus ReadBlock(std::size_t& got) {
    got = 0;
    while (got < kSourceBuffer) {
      std::size_t n = 0;
      char* data = buffer.get() + got;
      const ReadStatus read = seekable ? seekable.read_at(position, data, kSourceBuffer - got, n)
                                       : source(data, kSourceBuffer - got, n);
      if (!read.ok()) return read;
      if (n == 0) {
        ended = true;
        break;
      }
      if (start.size() < kLocalHeaderStart && position == start.size()) {
        start.append(data, std::min(n, kLocalHeaderStart - start.size()));
      }
      position += n;
      got += n;
    }
    source_bytes += got;
    return {};
  }

  // libarchive's read callback: the next block of the source.
  static la_ssize_t ReadSource(struct archive* a, void* client, const void** buffer) {
    Impl& impl = *static_cast<Impl*>(client);
    std::size_t got = 0;
    const ReadStatus read = impl.ReadBlock(got);
    if (!read.ok()) {
      impl.source_failure = read;
      impl.lib->set_error(a, read.error, "%s", read.reason.c_str());
      return -1;
    }
    *buffer = impl.buffer.get();
    return static_cast<la_ssize_t>(got);
  }

  // libarchive's seek callback, for a source that can seek.
  static la_int64_t SeekSource(struct archive*, void* client, la_int64_t offset, int whence) {
    Impl& impl = *static_cast<Impl*>(client);
    const auto base = static_cast<la_int64_t>(whence == SEEK_SET   ? 0
                                              : whence == SEEK_CUR ? impl.position
                                                                   : impl.size);
    if (offset < -base || base + offset > static_cast<la_int64_t>(impl.size)) return ARCHIVE_FATAL;
    impl.position = static_cast<std::uint64_t>(base + offset);
    impl.ended = false;
    return static_cast<la_int64_t>(impl.position);
  }

  // A new reading of the archive from its start: through its central
  // directory, or as a stream.
  bool Start(bool through_directory) {
    Close();
    position = 0;
    ended = false;
    archive = lib->read_new();
    if (archive == nullptr) throw std::bad_alloc();
    if (through_directory) {
      lib->support_zip_seekable(archive);
      lib->set_seek_callback(archive, &Impl::SeekSource);
    } else {
      lib->support_zip_streamable(archive);
    }
    lib->set_read_callback(archive, &Impl::ReadSource);
    lib->set_callback_data(archive, this);
    return lib->open1(archive) == ARCHIVE_OK;
  }

  ArchiveStatus Failure() const {
    if (!source_failure.ok()) {
      return {ArchiveStatus::Code::kRead, source_failure.reason, source_failure.reason,
              source_failure.error};
    }
    const char* said = lib->error_string(archive);
    std::string reason = OneLine(said != nullptr ? said : "unknown fault");
    if (!LocalHeaderPlausible(start)) {
      reason = "not a ZIP archive, although it starts like one";
    } else if (directory_missing || (ended && SaysCutShort(reason))) {
      reason = "the archive is cut short";
    }
    return {ArchiveStatus::Code::kUnreadable, "cannot read the archive (" + reason + ")", reason};
  }

  // The next regular file's name in the archive; null at its end, with
  // `status` set on a fault.
  const char* NextFile(ArchiveStatus& status) {
    for (;;) {
      struct archive_entry* header = nullptr;
      const int r = lib->next_header(archive, &header);
      if (r == ARCHIVE_EOF) return nullptr;
      if (r < ARCHIVE_WARN) {
        status = Failure();
        return nullptr;
      }
      if (lib->entry_filetype(header) != AE_IFREG) continue;
      size_told = lib->entry_size_is_set(header) != 0 && lib->entry_size(header) >= 0;
      told_size = size_told ? static_cast<std::uint64_t>(lib->entry_size(header)) : 0;
      // The name's own bytes where the library keeps them; the choice of
      // entry needs only its ASCII suffix, whatever the rest decodes to.
      return EntryName(*lib, header, name_scratch);
    }
  }

  // The first ".kml" entry, the one the stream meets first.
  ArchiveStatus OpenStream() {
    if (!Start(false)) return Failure();
    ArchiveStatus status;
    while (const char* name = NextFile(status)) {
      // Any other entry is passed over; libarchive inflates what it must
      // to find the next header, into its own fixed buffers.
      if (wanted ? wanted(name) : IsKmlName(name)) {
        entry = ShownName(name);
        return {};
      }
    }
    if (!status.ok()) return status;
    return {ArchiveStatus::Code::kNoKml, "no KML file in the archive", {}};
  }

  // The first ".kml" entry at the root in the directory's order, else the
  // first one anywhere, which takes a second reading to go back to. The
  // entries come in the order of their local headers, the directory's own
  // in any archive that a tool wrote.
  ArchiveStatus OpenThroughDirectory() {
    if (ReadStatus read = seekable.size(size); !read.ok()) {
      return {ArchiveStatus::Code::kRead, read.reason, read.reason, read.error};
    }
    if (!Start(true)) {
      if (!source_failure.ok()) return Failure();
      // No directory at the end: the archive was cut short, or is no
      // archive at all. Its entry is found as a stream, to be named.
      directory_missing = true;
      return OpenStream();
    }
    ArchiveStatus status;
    std::size_t index = 0;
    std::optional<std::size_t> nested;
    for (; const char* name = NextFile(status); ++index) {
      if (wanted) {
        if (!wanted(name)) continue;
        entry = ShownName(name);
        return {};
      }
      if (!IsKmlName(name)) continue;
      if (AtRoot(name)) {
        entry = ShownName(name);
        return {};
      }
      if (!nested) nested = index;
    }
    if (!status.ok()) return status;
    if (!nested) return {ArchiveStatus::Code::kNoKml, "no KML file in the archive", {}};
    if (!Start(true)) return Failure();
    for (index = 0; const char* name = NextFile(status); ++index) {
      if (index == *nested) {
        entry = ShownName(name);
        return {};
      }
    }
    return status.ok() ? Failure() : status;
  }

  ByteReader source;
  SeekableSource seekable;
  EntryChoice wanted;          // the entry read, where not the main KML
  std::uint64_t size = 0;      // of a seekable source
  std::uint64_t position = 0;  // of the next read in the source
  std::uint64_t source_bytes = 0;
  bool ended = false;              // the source's end was read
  bool directory_missing = false;  // a seekable source without a directory at its end
  std::string start;               // the source's first bytes
  std::unique_ptr<char[]> buffer{new char[kSourceBuffer]};
  ReadStatus source_failure;
  const LibArchive* lib = nullptr;  // set by Open()
  struct archive* archive = nullptr;
  std::string entry;
  bool size_told = false;       // the last entry's header told its size inflated:
  std::uint64_t told_size = 0;  // this one
  std::string name_scratch;     // for EntryName
};

KmzReader::KmzReader(ByteReader source) : impl_(std::make_unique<Impl>(std::move(source))) {}

KmzReader::KmzReader(SeekableSource source) : impl_(std::make_unique<Impl>(std::move(source))) {}

KmzReader::KmzReader(SeekableSource source, EntryChoice wanted)
    : impl_(std::make_unique<Impl>(std::move(source), std::move(wanted))) {}

KmzReader::~KmzReader() = default;

const std::string& KmzReader::entry() const {
  return impl_->entry;
}

bool KmzReader::entry_size(std::uint64_t& size) const {
  size = impl_->told_size;
  return impl_->size_told;
}

std::uint64_t KmzReader::source_bytes() const {
  return impl_->source_bytes;
}

ArchiveStatus KmzReader::Open() {
  std::string why;
  impl_->lib = GetLibArchive(why);
  if (impl_->lib == nullptr) {
    return {ArchiveStatus::Code::kUnsupported, "KMZ archives cannot be read here (" + why + ")",
            why};
  }
  // Every header is read here, before the main KML is.
  const ArchiveNamesAsTheyAre names;
  return impl_->seekable ? impl_->OpenThroughDirectory() : impl_->OpenStream();
}

ArchiveStatus KmzReader::Read(char* data, std::size_t size, std::size_t& got) {
  got = 0;
  const la_ssize_t n = impl_->lib->read_data(impl_->archive, data, size);
  if (n < 0) return impl_->Failure();
  // A KML read whole from an archive whose directory is missing: the rest
  // of the archive was cut off.
  if (n == 0 && impl_->directory_missing) return impl_->Failure();
  got = static_cast<std::size_t>(n);
  return {};
}

}  // namespace vestorn
