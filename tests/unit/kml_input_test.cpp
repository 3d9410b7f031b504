// Inputs read as KML text or out of a KMZ archive: which entry is the main
// KML, what a fault says, and that any split of the source's reads gives the
// same text.
#include "kml_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#if defined(VESTORN_KMZ)
#include "zip_archive.h"
#endif

namespace vestorn {
namespace {

const std::string kKml = "<kml><Placemark><name>A</name></Placemark></kml>\n";

// A source that hands out `bytes` at most `piece` at a time, failing with
// `error` once `fail_at` bytes are out.
ByteReader Source(const std::string& bytes, std::size_t piece, std::size_t fail_at = SIZE_MAX,
                  int error = EIO) {
  auto at = std::make_shared<std::size_t>(0);
  return [=](char* data, std::size_t size, std::size_t& got) {
    got = 0;
    if (*at >= fail_at) return ReadStatus{error, std::strerror(error)};
    got = std::min({size, piece, bytes.size() - *at, fail_at - *at});
    std::memcpy(data, bytes.data() + *at, got);
    *at += got;
    return ReadStatus{};
  };
}

struct Outcome {
  ArchiveStatus::Code code = ArchiveStatus::Code::kOk;
  std::string message;
  std::string entry;
  std::string text;  // what was read before the end or the fault
};

Outcome ReadAll(ByteReader source, std::size_t read_size = 1 << 16, SeekableSource seekable = {}) {
  KmlInput input(std::move(source), std::move(seekable));
  Outcome outcome;
  ArchiveStatus status = input.Open();
  std::vector<char> buffer(read_size);
  while (status.ok()) {
    std::size_t got = 0;
    status = input.Read(buffer.data(), buffer.size(), got);
    if (got == 0) break;
    outcome.text.append(buffer.data(), got);
  }
  outcome.code = status.code;
  outcome.message = status.message;
  outcome.entry = input.entry();
  return outcome;
}

#if defined(VESTORN_KMZ)

// `bytes` read at any offset, `piece` bytes at most at a time, as a file
// or a kept pipe is.
SeekableSource Seekable(const std::string& bytes, std::size_t piece) {
  return {[=](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
            got = offset < bytes.size() ? std::min({size, piece, bytes.size() - offset}) : 0;
            std::memcpy(data, bytes.data() + offset, got);
            return ReadStatus{};
          },
          [=](std::uint64_t& size) {
            size = bytes.size();
            return ReadStatus{};
          }};
}

using test::MakeZip;
using test::ZipEntry;
using test::ZipOptions;

TEST(KmlInput, TakesTheFirstEntryEndingInKml) {
  const std::string other = "<kml>other</kml>";
  const struct {
    const char* what;
    std::vector<ZipEntry> entries;
    ZipOptions options;
    std::string entry;  // the main KML's name
  } cases[] = {
      {"alone", {{"doc.kml", kKml}}, {}, "doc.kml"},
      {"stored", {{"doc.kml", kKml}}, {.store = true}, "doc.kml"},
      {"after other files and a folder",
       {{"files/", "", true}, {"files/icon.png", "\x89PNG\r\n"}, {"files/doc.kml", kKml}},
       {},
       "files/doc.kml"},
      {"before a second KML", {{"doc.kml", kKml}, {"other.kml", other}}, {}, "doc.kml"},
      {"any name, any letter case", {{"Trip.KML", kKml}, {"doc.kml", other}}, {}, "Trip.KML"},
      {"not a name that merely holds .kml", {{"doc.kml.txt", other}, {"b.kml", kKml}}, {}, "b.kml"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = ReadAll(Source(MakeZip(c.entries, c.options), SIZE_MAX));
    EXPECT_EQ(outcome.code, ArchiveStatus::Code::kOk) << c.what << ": " << outcome.message;
    EXPECT_EQ(outcome.entry, c.entry) << c.what;
    EXPECT_EQ(outcome.text, kKml) << c.what;
  }
}

// Names without the UTF-8 flag are in whatever code page their writer used:
// the main KML is found whatever they decode to, and a name is given as UTF-8
// when it is that, otherwise with its other bytes escaped.
TEST(KmlInput, NamesInAnotherCodePage) {
  const std::string shift_jis = "\x95\xB6\x8F\x91";  // 文書 in Shift-JIS
  const std::string cp437 = "\x84";                  // ä in the DOS code page
  const struct {
    const char* what;
    std::vector<ZipEntry> entries;
    std::string entry;
  } cases[] = {
      {"Shift-JIS", {{shift_jis + ".kml", kKml}}, "\\x95\\xB6\\x8F\\x91.kml"},
      {"Shift-JIS folder and file",
       {{shift_jis + "/" + shift_jis + ".png", "\x89PNG"}, {shift_jis + "/doc.kml", kKml}},
       "\\x95\\xB6\\x8F\\x91/doc.kml"},
      {"DOS code page", {{"k" + cp437 + "rte.kml", kKml}}, "k\\x84rte.kml"},
      {"UTF-8 without its flag",
       {{"\xE6\x96\x87\xE6\x9B\xB8.kml", kKml}},
       "\xE6\x96\x87\xE6\x9B\xB8.kml"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = ReadAll(Source(test::MakeRawNameZip(c.entries), SIZE_MAX));
    EXPECT_EQ(outcome.code, ArchiveStatus::Code::kOk) << c.what << ": " << outcome.message;
    EXPECT_EQ(outcome.entry, c.entry) << c.what;
    EXPECT_EQ(outcome.text, kKml) << c.what;
  }
}

// Names with the UTF-8 flag, as 7-Zip and Python write names outside ASCII,
// are read as they are whatever the process's locale (this one's is "C", as
// the window's is: libarchive dropped such names there), as a stream and
// through the directory.
TEST(KmlInput, NamesMarkedUtf8InAnyLocale) {
  using test::RawZipEntry;
  const std::string quake = "\xE9\x9C\x87\xE5\xBA\xA6";             // 震度
  const std::string data = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";  // データ
  const struct {
    const char* what;
    std::vector<RawZipEntry> entries;
    std::string entry;
  } cases[] = {
      {"at the root", {{.name = quake + ".kml", .data = kKml, .utf8_name = true}}, quake + ".kml"},
      {"in a folder",
       {{.name = data + "/" + quake + ".png", .data = "\x89PNG", .utf8_name = true},
        {.name = data + "/doc.kml", .data = kKml, .utf8_name = true}},
       data + "/doc.kml"},
  };
  for (const auto& c : cases) {
    const std::string bytes = test::MakeRawZip(c.entries);
    for (const bool seekable : {false, true}) {
      const Outcome outcome =
          seekable ? ReadAll(Source(bytes, SIZE_MAX), 1 << 16, Seekable(bytes, SIZE_MAX))
                   : ReadAll(Source(bytes, SIZE_MAX));
      EXPECT_EQ(outcome.code, ArchiveStatus::Code::kOk)
          << c.what << (seekable ? ", seekable: " : ": ") << outcome.message;
      EXPECT_EQ(outcome.entry, c.entry) << c.what;
      EXPECT_EQ(outcome.text, kKml) << c.what;
    }
  }
}

// The same bytes read as a stream, and at any offset as from a file.
Outcome ReadSeekable(const std::string& bytes, std::size_t piece = SIZE_MAX) {
  return ReadAll(Source(bytes, piece), 1 << 16, Seekable(bytes, piece));
}

// Through the central directory: entries whose sizes follow their data,
// bytes before the archive, and the main KML chosen as Google Earth chooses
// it. (bzip2 and LZMA only where libarchive was built with them.)
TEST(KmlInput, ArchivesThatCanSeekAreReadThroughTheirDirectory) {
  using test::MakeRawZip;
  using test::RawZipEntry;
  using test::ZipMethod;
  const std::string other = "<kml>other</kml>";
  const std::string picture(3000, '\x89');
  const std::string program = std::string("MZ\x90\0\3\0\0\0", 8) + std::string(5000, '\xCC');
  const struct {
    const char* what;
    std::string bytes;
    std::string entry;  // the main KML's name
  } cases[] = {
      {"bzip2, sizes after the data",
       MakeRawZip({{"photo.jpg", picture, ZipMethod::kBzip2, true},
                   {"doc.kml", kKml, ZipMethod::kBzip2, true}}),
       "doc.kml"},
      {"LZMA, sizes after the data",
       MakeRawZip({{"photo.jpg", picture, ZipMethod::kLzma, true},
                   {"doc.kml", kKml, ZipMethod::kLzma, true}}),
       "doc.kml"},
      {"stored, sizes after the data",
       MakeRawZip({{"photo.jpg", picture, ZipMethod::kStore, true},
                   {"doc.kml", kKml, ZipMethod::kStore, true}}),
       "doc.kml"},
      {"a self-extracting archive", program + MakeZip({{"doc.kml", kKml}}), "doc.kml"},
      {"a self-extracting archive, stored", MakeRawZip({{"doc.kml", kKml}}, program), "doc.kml"},
      {"a single-segment marker", "PK00" + MakeZip({{"doc.kml", kKml}}), "doc.kml"},
      {"a root KML after one in a folder", MakeZip({{"files/old.kml", other}, {"doc.kml", kKml}}),
       "doc.kml"},
      {"the first root KML, any letter case",
       MakeZip({{"a/x.kml", other}, {"Doc.KML", kKml}, {"z.kml", other}}), "Doc.KML"},
      {"no root KML: the first one anywhere",
       MakeZip({{"readme.txt", other}, {"a/x.kml", kKml}, {"b/y.kml", other}}), "a/x.kml"},
  };
  for (const auto& c : cases) {
    if (c.bytes.empty()) continue;  // a method this libarchive does not write
    // Pieces shorter than a record's signature, too.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, SIZE_MAX}) {
      const Outcome outcome = ReadSeekable(c.bytes, piece);
      EXPECT_EQ(outcome.code, ArchiveStatus::Code::kOk) << c.what << ": " << outcome.message;
      EXPECT_EQ(outcome.entry, c.entry) << c.what;
      EXPECT_TRUE(outcome.text == kKml) << c.what;
    }
  }
}

// Messages a person can act on, read as a stream and through the directory.
TEST(KmlInput, FaultsSayWhatIsWrongWithTheArchive) {
  std::string letters;
  for (unsigned x = 1; letters.size() < 5000; x = x * 1103515245u + 12345u) {
    letters.push_back(static_cast<char>('a' + (x >> 16) % 26));
  }
  const std::string kml = "<kml>" + letters + "</kml>";
  const std::string zip = MakeZip({{"doc.kml", kml}});
  const std::size_t directory_at = zip.rfind(std::string_view("PK\x01\x02", 4));
  const std::string cut = "doc.kml: cannot read the archive (the archive is cut short)";
  const std::string text = "PK\x03\x04 is how this text starts, and it goes on like any text";
  const std::string not_zip =
      "cannot read the archive (not a ZIP archive, although it starts like one)";
  const struct {
    const char* what;
    std::string bytes;
    std::string streamed, seeking;  // the messages, "": read whole
  } cases[] = {
      {"deflated, cut in the data", zip.substr(0, zip.size() / 2), cut, cut},
      {"cut in the central directory", zip.substr(0, directory_at + 20), "", cut},
      {"cut in the end of the central directory", zip.substr(0, zip.size() - 3), "", cut},
      {"text after a local header's magic", text, not_zip, not_zip},
      {"a size told wrong",
       test::MakeRawZip({{"doc.kml", kKml, test::ZipMethod::kStore, false,
                          static_cast<std::int64_t>(kKml.size() + 1)}}),
       "doc.kml: cannot read the archive (ZIP uncompressed data is wrong size (read 49, expected "
       "50))",
       "doc.kml: cannot read the archive (ZIP uncompressed data is wrong size (read 49, expected "
       "50))"},
  };
  for (const auto& c : cases) {
    const Outcome streamed = ReadAll(Source(c.bytes, 7));
    EXPECT_EQ(streamed.message, c.streamed) << c.what << ", read as a stream";
    EXPECT_EQ(streamed.code,
              c.streamed.empty() ? ArchiveStatus::Code::kOk : ArchiveStatus::Code::kUnreadable)
        << c.what;
    const Outcome seeking = ReadSeekable(c.bytes, 7);
    EXPECT_EQ(seeking.message, c.seeking) << c.what << ", read through the directory";
    EXPECT_EQ(seeking.code, ArchiveStatus::Code::kUnreadable) << c.what;
  }
}

TEST(KmlInput, TextThatIsNoArchivePassesAsItIs) {
  for (const std::string& text :
       {std::string(), std::string("P"), std::string("PK"), std::string("PK\x03", 3),
        std::string("PK\x05", 3), std::string("PK\x05\x07", 4), std::string("PK\x03\x05<name>"),
        std::string("PK\x01\x02 a central header first"), kKml}) {
    for (const Outcome& outcome : {ReadAll(Source(text, 1)), ReadSeekable(text, 1)}) {
      EXPECT_EQ(outcome.code, ArchiveStatus::Code::kOk) << outcome.message;
      EXPECT_EQ(outcome.entry, "");
      EXPECT_EQ(outcome.text, text);
    }
  }
}

TEST(KmlInput, AnySplitOfTheReadsGivesTheSameText) {
  const std::string big = test::ReadBytes(VESTORN_TEST_DATA "/corpus/libkml-kmlsamples.kml");
  ASSERT_FALSE(big.empty());
  // LZMA's decoder takes its header from one block of the source, however
  // small the pieces it came in.
  for (const std::string& bytes :
       {big, MakeZip({{"doc.kml", big}}), MakeZip({{"doc.kml", big}}, {.store = true}),
        test::MakeRawZip({{"doc.kml", big, test::ZipMethod::kLzma}}),
        test::MakeRawZip({{"doc.kml", big, test::ZipMethod::kBzip2}})}) {
    if (bytes.empty()) continue;  // a method this libarchive does not write
    for (const std::size_t piece : {1, 2, 3, 7, 4096}) {
      for (const std::size_t read_size : {1, 5, 1 << 20}) {
        const Outcome outcome = ReadAll(Source(bytes, piece), read_size);
        EXPECT_EQ(outcome.code, ArchiveStatus::Code::kOk) << outcome.message;
        EXPECT_TRUE(outcome.text == big) << "pieces of " << piece << ", reads of " << read_size;
      }
    }
  }
}

TEST(KmlInput, FaultsNameTheEntryAndTheReason) {
  // Letters that do not deflate much, so that the data is long enough to cut.
  std::string letters;
  for (unsigned x = 1; letters.size() < 5000; x = x * 1103515245u + 12345u) {
    letters.push_back(static_cast<char>('a' + (x >> 16) % 26));
  }
  const std::string zip = MakeZip({{"doc.kml", "<kml>" + letters + "</kml>"}});
  const std::size_t data_at = zip.size() / 3;  // past the local header, inside the data
  std::string corrupt = zip;
  corrupt[data_at] = static_cast<char>(corrupt[data_at] ^ 0x55);
  const struct {
    const char* what;
    std::string bytes;
    ArchiveStatus::Code code;
    std::string message_start;
  } cases[] = {
      {"no KML", MakeZip({{"readme.txt", "hello"}, {"kml/", "", true}}),
       ArchiveStatus::Code::kNoKml, "no KML file in the archive"},
      {"empty: the end of the central directory alone", MakeZip({}), ArchiveStatus::Code::kNoKml,
       "no KML file in the archive"},
      {"nothing after the empty archive's magic", std::string(kEmptyZipMagic),
       ArchiveStatus::Code::kNoKml, "no KML file in the archive"},
      {"nothing after the magic", std::string(kZipMagic), ArchiveStatus::Code::kUnreadable,
       "cannot read the archive ("},
      {"cut in the entry's data", zip.substr(0, data_at), ArchiveStatus::Code::kUnreadable,
       "doc.kml: cannot read the archive ("},
      {"damaged data", corrupt, ArchiveStatus::Code::kUnreadable,
       "doc.kml: cannot read the archive ("},
      {"encrypted", MakeZip({{"doc.kml", kKml}}, {.encrypt = true}),
       ArchiveStatus::Code::kUnreadable, "doc.kml: cannot read the archive ("},
  };
  for (const auto& c : cases) {
    const Outcome outcome = ReadAll(Source(c.bytes, SIZE_MAX));
    EXPECT_EQ(outcome.code, c.code) << c.what << ": " << outcome.message;
    EXPECT_EQ(outcome.message.rfind(c.message_start, 0), 0u) << c.what << ": " << outcome.message;
    // The library's reason is told, not an empty pair of brackets.
    EXPECT_EQ(outcome.message.find("()"), std::string::npos) << c.what;
  }
}

TEST(KmlInput, TheSourcesFaultIsToldAsItIs) {
  const std::string zip = MakeZip({{"doc.kml", kKml + std::string(100000, ' ')}});
  for (const std::string& bytes : {zip, kKml}) {
    for (const std::size_t fail_at : {std::size_t{2}, std::size_t{40}, bytes.size() / 2}) {
      const Outcome outcome = ReadAll(Source(bytes, 16, fail_at));
      EXPECT_EQ(outcome.code, ArchiveStatus::Code::kRead) << fail_at;
      EXPECT_EQ(outcome.message, std::strerror(EIO)) << fail_at;
    }
  }
}

#else

TEST(KmlInput, ArchivesAreRefusedWhereNotBuiltIn) {
  for (const std::string_view magic : {kZipMagic, kEmptyZipMagic}) {
    const Outcome outcome = ReadAll(Source(std::string(magic) + "rest", 1));
    EXPECT_EQ(outcome.code, ArchiveStatus::Code::kUnsupported);
    EXPECT_EQ(outcome.message, "KMZ archives are not supported in this build");
  }
  EXPECT_EQ(ReadAll(Source(kKml, 1)).text, kKml);
}

#endif

}  // namespace
}  // namespace vestorn
