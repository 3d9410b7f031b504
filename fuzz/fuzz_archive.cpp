// Fuzz target over the ways into a KML text: KMZ archives read by
// libarchive, through their central directory (a file, or any source that
// can seek) or as a stream, the main KML chosen in them, and the text read
// from either in the encoding it declares. The input's first byte chooses:
//
//  - its own bytes as the input, whatever they are: the file read through
//    KmlSource, and again (ReadAgain), gives the same text, entry and fault
//    each time and in any pieces (an archive that fails partway may give
//    less of its text before the fault, never other text); so do the bytes
//    as a source that can seek and as a stream, each delivering pieces of
//    sizes drawn from the input; the file and the source that seeks tell the
//    same archive and entry; the text read to its end is the KML's bytes
//    (KmlInput's) decoded whole in the encoding their first bytes tell, and a
//    text read to its end took each byte of its file once;
//  - or a KML text (the rest of the input) put into an archive, in one of
//    several layouts (deflated, stored, with a data descriptor, compressed
//    by bzip2 or LZMA, after a program, among other entries, nested): the
//    entry chosen is the one Google Earth chooses, its bytes are the KML's,
//    and the archive's reading gives the plain file's: its encoding, text,
//    fault and offset (the message naming the entry), its rows and where its
//    Placemarks were left open, with the look ahead's readings too.
//
// No reading takes more than kMostText bytes of text, so that an archive
// that inflates without end costs bounded time; libFuzzer's limits bound
// memory and time. A broken invariant aborts with a message on standard
// error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"
#include "input_file.h"
#include "kml_input.h"
#include "kml_source.h"
#include "piece_sizes.h"
#include "printed_rows.h"
#include "scan_source.h"
#include "source_lookahead.h"

// zip_archive.h tells a failure of libarchive's writer as a test does.
#define ADD_FAILURE() vestorn::fuzz::WriterFailure()
namespace vestorn::fuzz {
struct WriterFailure {
  template <class T>
  WriterFailure& operator<<(const T&) {
    return *this;
  }
};
}  // namespace vestorn::fuzz
#include "zip_archive.h"
#undef ADD_FAILURE

namespace {

using vestorn::ArchiveStatus;
using vestorn::KmlInput;
using vestorn::KmlSource;
using vestorn::ReadStatus;
using vestorn::SourceStatus;
using vestorn::fuzz::PieceSizes;
using vestorn::test::PrintedRows;

constexpr std::size_t kMostText = 4 << 20;

void Check(bool ok, const char* what) {
  if (!ok) vestorn::fuzz::Fail("fuzz_archive", what);
}

// What one reading gave: the text or bytes up to the end, the first fault
// (or the opening's), the entry.
struct Reading {
  int code = 0;  // a SourceStatus::Code
  std::uint64_t offset = 0;
  std::string message;
  std::string text;
  std::string entry;
  bool archive = false;
  bool opened = false;  // the opening did not fail
};

void Take(Reading& out, const SourceStatus& status) {
  out.code = static_cast<int>(status.code);
  out.offset = status.offset;
  out.message = status.message;
}
// An archive's fault as a source tells it (KmlSource's FromArchive).
void Take(Reading& out, const ArchiveStatus& status) {
  using A = ArchiveStatus::Code;
  using S = SourceStatus::Code;
  const S code = status.code == A::kRead          ? S::kRead
                 : status.code == A::kNoKml       ? S::kNoKml
                 : status.code == A::kUnreadable  ? S::kUnreadable
                 : status.code == A::kUnsupported ? S::kUnsupported
                                                  : S::kOk;
  out.code = static_cast<int>(code);
  out.message = status.message;
}

// Reads on in pieces of `sizes`, up to kMostText bytes.
template <class Source>
void ReadOn(Source& source, Reading& out, PieceSizes& sizes) {
  std::vector<char> piece(4096);
  while (out.text.size() < kMostText) {
    const std::size_t want = sizes.Next();
    std::size_t got = 0;
    const auto status = source.Read(piece.data(), want, got);
    Check(got <= want, "a reading gave more than was asked for");
    out.text.append(piece.data(), got);
    if (!status.ok()) {
      Take(out, status);
      return;
    }
    if (got == 0) return;
  }
}

Reading ReadFile(const std::string& path, std::uint64_t salt, bool again) {
  KmlSource source;
  Reading out;
  const SourceStatus opened = source.Open(path);
  out.archive = source.archive();
  out.entry = source.entry();
  if (!opened.ok()) {
    Take(out, opened);
    return out;
  }
  out.opened = true;
  PieceSizes sizes(path, salt);
  if (!again) {
    ReadOn(source.reader(), out, sizes);
    // A text read to its end took every byte of its file once.
    if (!out.archive && out.code == 0) {
      Check(source.reader().source_bytes() == std::filesystem::file_size(path),
            "a text read to its end took other than its file's bytes");
    }
    return out;
  }
  SourceStatus status;
  const std::unique_ptr<vestorn::KmlReader> reader = source.ReadAgain(status);
  Check(reader != nullptr && status.ok(), "a file that opened does not open again");
  ReadOn(*reader, out, sizes);
  return out;
}

// The bytes in memory, delivered in pieces of sizes drawn from them.
struct Memory {
  Memory(std::string_view input, std::uint64_t salt) : bytes(input), sizes(input, salt) {}
  ReadStatus ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
    got = 0;
    if (offset >= bytes.size()) return {};
    got = std::min({size, sizes.Next(), bytes.size() - static_cast<std::size_t>(offset)});
    std::memcpy(data, bytes.data() + offset, got);
    return {};
  }
  std::string_view bytes;
  PieceSizes sizes;
  std::uint64_t at = 0;  // of the stream
};

// The KML's bytes out of memory, through the central directory or as a stream.
Reading ReadMemory(std::string_view bytes, bool seekable, std::uint64_t salt) {
  Memory memory(bytes, salt);
  vestorn::ByteReader stream = [&memory](char* data, std::size_t size, std::size_t& got) {
    const ReadStatus read = memory.ReadAt(memory.at, data, size, got);
    memory.at += got;
    return read;
  };
  vestorn::SeekableSource seek;
  if (seekable) {
    seek.read_at = [&memory](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
      return memory.ReadAt(offset, data, size, got);
    };
    seek.size = [&memory](std::uint64_t& size) {
      size = memory.bytes.size();
      return ReadStatus{};
    };
  }
  KmlInput input(stream, seek);
  Reading out;
  const ArchiveStatus opened = input.Open();
  out.archive = input.archive();
  out.entry = input.entry();
  if (!opened.ok()) {
    Take(out, opened);
    return out;
  }
  out.opened = true;
  PieceSizes sizes(bytes, salt + 1);
  ReadOn(input, out, sizes);
  return out;
}

// The text of a KML's bytes decoded whole, as a reading of them gives it.
Reading Decoded(const Reading& bytes) {
  Reading out;
  out.archive = bytes.archive;
  out.entry = bytes.entry;
  out.opened = bytes.opened;
  const vestorn::TextEncoding encoding =
      vestorn::TellEncoding(std::string_view(bytes.text).substr(0, vestorn::kEncodingProbe));
  if (encoding.form == vestorn::TextEncoding::Form::kUtf8) {
    out.text = bytes.text;
    return out;
  }
  vestorn::TextDecoder decoder(encoding);
  if (!decoder.valid()) {
    out.code = static_cast<int>(SourceStatus::Code::kUnknownEncoding);
    return out;
  }
  vestorn::DecodeStatus status = decoder.Feed(bytes.text, out.text);
  if (status.ok()) status = decoder.Finish();
  if (!status.ok()) {
    out.code = static_cast<int>(status.code == vestorn::DecodeStatus::Code::kNulByte
                                    ? SourceStatus::Code::kNulByte
                                    : SourceStatus::Code::kNotInEncoding);
    out.offset = status.offset;
  }
  return out;
}

// An archive that fails partway, as libarchive tells it.
bool Cut(const Reading& r) {
  return r.archive && (r.code == static_cast<int>(SourceStatus::Code::kUnreadable) ||
                       r.code == static_cast<int>(SourceStatus::Code::kRead));
}

// A fault of the text itself, told where the bytes that show it were read.
bool TextFault(const Reading& r) {
  return r.code == static_cast<int>(SourceStatus::Code::kNulByte) ||
         r.code == static_cast<int>(SourceStatus::Code::kNotInEncoding);
}

// Two readings of the same bytes agree: the same outcome and text, but where
// an archive fails partway. libarchive hands on what it inflated before the
// fault by the size of the reads asked for, so one text may stop short of
// the other; and where the other read on to a fault of its text first (a NUL
// byte, say) the cut one stopped before that fault's bytes. Either way the
// shorter text is where the longer begins.
bool Agree(const Reading& a, const Reading& b) {
  if (a.archive != b.archive || a.entry != b.entry) return false;
  if (Cut(a) || Cut(b)) {
    const Reading& cut = Cut(a) ? a : b;
    const Reading& other = Cut(a) ? b : a;
    if (Cut(other) ? other.code != cut.code || other.message != cut.message : !TextFault(other)) {
      return false;
    }
    const Reading& shorter = a.text.size() < b.text.size() ? a : b;
    const Reading& longer = a.text.size() < b.text.size() ? b : a;
    return (Cut(shorter) || shorter.text == longer.text) && longer.text.starts_with(shorter.text);
  }
  return a.code == b.code && a.offset == b.offset && a.message == b.message &&
         a.opened == b.opened && a.text == b.text;
}

bool SameText(const Reading& a, const Reading& b) {
  return a.code == b.code && a.offset == b.offset && a.text == b.text;
}

// Any bytes as the input.
void CheckAnyInput(std::string_view bytes) {
  const vestorn::fuzz::InputFile file("archive-input", bytes);
  const std::string path = file.path();
  const Reading first = ReadFile(path, 1, false);
  Check(Agree(ReadFile(path, 2, false), first),
        "a file read in other pieces gives another reading");
  if (first.opened) {
    Check(Agree(ReadFile(path, 3, true), first), "a file read again reads otherwise");
  }
  const Reading seek = ReadMemory(bytes, true, 4);
  Check(Agree(ReadMemory(bytes, true, 5), seek),
        "a source that seeks, in other pieces, reads apart");
  Check(seek.archive == first.archive && seek.entry == first.entry,
        "a file and a source that seeks tell another archive or entry");
  const Reading stream = ReadMemory(bytes, false, 6);
  Check(Agree(ReadMemory(bytes, false, 7), stream), "a stream in other pieces reads apart");
  if (seek.text.size() >= kMostText || first.text.size() >= kMostText) return;
  // The file's text is its KML's bytes, decoded whole where they read to
  // their end; a fault of the archive is told as the bytes' source tells it.
  if (seek.code == 0) {
    Check(SameText(first, Decoded(seek)), "a file's text is not its KML's bytes decoded");
  } else if (seek.text.size() >= vestorn::kEncodingProbe &&
             vestorn::TellEncoding(std::string_view(seek.text).substr(0, vestorn::kEncodingProbe))
                     .form == vestorn::TextEncoding::Form::kUtf8) {
    // (Only a text that holds its first kEncodingProbe bytes tells its
    // encoding for certain: cut before, "\xFE" alone reads as UTF-8, where
    // the file's reading may have had the FE FF of UTF-16.)
    Reading text = seek;
    text.opened = first.opened;
    Check(Agree(first, text), "a file's archive fails apart from its bytes' source");
  }
}

// The rows of a reading of `path` with `options`, through ScanSource and,
// where asked, the look ahead, and where Placemarks were left open in the
// KML text.
struct Scan {
  int code = 0;
  std::uint64_t offset = 0;
  std::string message;
  std::vector<std::string> rows;
  std::vector<std::uint64_t> unclosed;
};

Scan ScanFile(const std::string& path, const vestorn::ConvertOptions& options) {
  Scan out;
  KmlSource source;
  const bool look_ahead = options.needs_lookahead();
  const SourceStatus opened = source.Open(path, look_ahead);
  if (!opened.ok()) {
    out.code = static_cast<int>(opened.code);
    out.message = opened.message;
    return out;
  }
  PrintedRows sink(options);
  std::optional<vestorn::SourceLookahead> lookahead;
  if (look_ahead) lookahead.emplace(source, options);
  vestorn::Engine engine(sink, options, lookahead ? &*lookahead : nullptr);
  std::uint64_t text_bytes = 0;
  const vestorn::ScanResult scanned = vestorn::ScanSource(
      source, source.reader(), engine, false,
      [&text_bytes](std::string_view text, std::uint64_t) {
        text_bytes += text.size();
        return text_bytes < kMostText;
      },
      nullptr, 1);
  out.code = static_cast<int>(scanned.status.code);
  out.offset = scanned.status.offset;
  out.message = scanned.status.message;
  out.rows = std::move(sink.rows);
  out.unclosed = source.InputOffsets(sink.unclosed, options.text_case());
  return out;
}

// A KML text in an archive of the layout `layout` chooses, its entry named as
// `naming` chooses.
struct Packed {
  std::string archive;
  std::string entry;             // the one chosen through the central directory
  std::string stream_entry;      // and as a stream
  std::string stream_text;       // that one's bytes
  bool seekable_only = false;    // a program before it: a stream reads no archive
  bool stream_may_fail = false;  // stored with a data descriptor: no stream reads it
};

using vestorn::test::RawZipEntry;
using vestorn::test::ZipEntry;
using vestorn::test::ZipMethod;

// Entries made one at a time: braced lists of them leave GCC warning of
// temporaries it cannot see filled.
RawZipEntry Raw(std::string name, std::string data, ZipMethod method = ZipMethod::kStore,
                bool descriptor = false) {
  RawZipEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.method = method;
  entry.descriptor = descriptor;
  return entry;
}
ZipEntry Written(std::string name, std::string data, bool directory = false) {
  ZipEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.directory = directory;
  return entry;
}

Packed Pack(unsigned layout, unsigned naming, const std::string& kml) {
  using vestorn::test::MakeRawZip;
  using vestorn::test::MakeZip;
  static const char* const kNames[] = {
      "doc.kml", "Doc.KML", "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF.kml", "a b.kml", "x.kml"};
  const std::string name = kNames[naming % std::size(kNames)];
  const std::string other = "<kml><Placemark><name>other</name></Placemark></kml>";
  Packed p{{}, name, name, kml};
  // libarchive's writer takes names in ASCII alone here, where the locale
  // is C; names beyond it are written byte for byte, without the UTF-8 flag.
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const auto zip = [&](std::vector<ZipEntry> entries, vestorn::test::ZipOptions options) {
    if (ascii) return MakeZip(entries, options);
    std::vector<RawZipEntry> raw;
    for (ZipEntry& e : entries) {
      if (!e.directory) raw.push_back(Raw(std::move(e.name), std::move(e.data)));
    }
    return MakeRawZip(raw);
  };
  switch (layout % 10) {
    case 0:
      p.archive = zip({Written(name, kml)}, {});
      break;
    case 1:
      p.archive = zip({Written(name, kml)}, {.store = true});
      break;
    case 2:
      p.archive = zip({Written(name, kml)}, {.fast = true});
      break;
    case 3:
      p.archive = MakeRawZip({Raw(name, kml, ZipMethod::kStore, true)});
      p.stream_may_fail = true;
      break;
    case 4:
      p.archive = MakeRawZip({Raw(name, kml, ZipMethod::kBzip2)});
      break;
    case 5:
      p.archive = MakeRawZip({Raw(name, kml, ZipMethod::kLzma)});
      break;
    case 6:
      p.archive = MakeRawZip({Raw(name, kml)}, std::string("MZ\x90\0\3\0\0\0program", 15));
      p.seekable_only = true;
      break;
    case 7:
      // A nested KML first: the directory's choice is the one at the root,
      // the stream's the first it meets.
      p.archive = MakeRawZip(
          {Raw("images/a.png", "\x89PNG\r\n"), Raw("sub/other.kml", other), Raw(name, kml)});
      p.stream_entry = "sub/other.kml";
      p.stream_text = other;
      break;
    case 8:
      // Only nested KML files: the first.
      p.archive = MakeRawZip({Raw("files/" + name, kml), Raw("more/" + name, other)});
      p.entry = p.stream_entry = "files/" + name;
      break;
    default:
      // Other files before it, and a directory named like a KML.
      p.archive =
          zip({Written("a.txt", "text"), Written("dir.kml", "", true), Written(name, kml)}, {});
      break;
  }
  return p;
}

// A KML text put into an archive.
void CheckPacked(unsigned layout, unsigned naming, std::string_view text) {
  const std::string kml(text);
  const Packed packed = Pack(layout, naming, kml);
  if (packed.archive.empty()) return;  // a method this libarchive lacks

  const Reading seek = ReadMemory(packed.archive, true, 1);
  Check(seek.archive && seek.code == 0, "an archive through its directory did not read");
  Check(seek.entry == packed.entry, "another entry chosen through the directory");
  Check(seek.text == kml, "the entry's bytes read through the directory are not the KML's");
  if (!packed.seekable_only) {
    const Reading stream = ReadMemory(packed.archive, false, 2);
    Check(stream.archive, "an archive read as a stream is no archive");
    if (!(packed.stream_may_fail &&
          stream.code == static_cast<int>(ArchiveStatus::Code::kUnreadable))) {
      Check(stream.code == 0, "an archive read as a stream failed");
      Check(stream.entry == packed.stream_entry, "another entry chosen in the stream");
      Check(stream.text == packed.stream_text,
            "the entry's bytes read as a stream are not the KML's");
    }
  }

  // The archive's file reads as the plain file does, the message naming
  // the entry.
  const vestorn::fuzz::InputFile plain_file("archive-plain.kml", kml);
  const vestorn::fuzz::InputFile archive_file("archive-doc.kmz", packed.archive);
  const std::string plain_path = plain_file.path(), archive_path = archive_file.path();
  const Reading plain = ReadFile(plain_path, 3, false);
  if (plain.archive) return;  // the KML itself looks like an archive
  const Reading archived = ReadFile(archive_path, 4, false);
  Check(archived.archive && archived.entry == packed.entry, "the archive's file read otherwise");
  Check(SameText(archived, plain), "an archive's text or fault is not the plain file's");
  Check(archived.message == (plain.message.empty() ? "" : packed.entry + ": " + plain.message),
        "an archive's fault is not told as the plain file's, after the entry's name");
  Check(Agree(ReadFile(archive_path, 5, true), archived),
        "an archive read again gives another reading");

  // Its rows, with and without the look ahead, and where Placemarks were
  // left open, as offsets in the KML text.
  const vestorn::ConvertOptions option_sets[] = {
      {}, {.ids = true, .time = true, .folders = true, .table = true, .table_keys = {"a"}}};
  for (const vestorn::ConvertOptions& options : option_sets) {
    const Scan from_plain = ScanFile(plain_path, options);
    const Scan from_archive = ScanFile(archive_path, options);
    Check(from_archive.code == from_plain.code && from_archive.offset == from_plain.offset,
          "an archive's conversion fails apart from the plain file's");
    Check(from_archive.message ==
              (from_plain.message.empty() ? "" : packed.entry + ": " + from_plain.message),
          "an archive's conversion tells its fault otherwise");
    Check(from_archive.rows == from_plain.rows, "an archive's rows are not the plain file's");
    Check(from_archive.unclosed == from_plain.unclosed,
          "Placemarks left open in an archive are told at other offsets");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  if (bytes[0] % 2 == 0 || rest.size() < 2) {
    CheckAnyInput(rest);
  } else {
    CheckPacked(bytes[0] / 2u, static_cast<unsigned char>(rest[0]), rest.substr(1));
  }
  return 0;
}
