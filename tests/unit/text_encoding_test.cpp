// Texts in the encoding they declare: the same Placemarks in each encoding
// give the rows of their UTF-8 form, however the bytes are cut into pieces,
// and a fault is found at its offset in the file as it is, not as converted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv_encoding.h"
#include "engine.h"
#include "files.h"
#include "kml_source.h"
#include "prepare.h"
#include "printed_rows.h"
#include "scan_source.h"

namespace vestorn {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Checks the reading of KML in other encodings against its UTF-8 form at several depths.
// TellEncoding picks the encoding from the first bytes, TextDecoder converts pieces, KmlSource
// joins the two behind a reader, and ScanSource turns the text into rows. The fixture tests run
// once for each name in kEncoded and compare rows, text and offsets. Later tests build their own
// bytes to check faults by code, offset and message, and one large file.
const std::string kFixtures = VESTORN_TEST_DATA "/encodings/";

// Each NAME.kml in tests/data/encodings holds the Placemarks of NAME.utf8.kml.
const char* const kEncoded[] = {
    "shift_jis",    "euc-jp",       "iso-2022-jp",  "gb2312",       "gbk",
    "big5",         "euc-kr",       "iso-8859-1",   "iso-8859-2",   "iso-8859-3",
    "iso-8859-4",   "iso-8859-5",   "iso-8859-6",   "iso-8859-7",   "iso-8859-8",
    "iso-8859-9",   "iso-8859-13",  "iso-8859-15",  "windows-1250", "windows-1251",
    "windows-1252", "windows-1253", "windows-1254", "windows-1255", "windows-1256",
    "windows-1257", "windows-1258", "utf-16le",     "utf-16be",     "utf-16le-nomark",
    "utf-32le",     "utf-32be",     "euc-jp-0212",
};

// Goes straight from bytes to PrepareSource without KmlSource, so the expected rows do not depend
// on the decoding under test. The check is an EXPECT because an ASSERT cannot be used in a
// function that returns a value; after a fault the scan still runs.
std::vector<std::string> RowsOfUtf8(const std::string& utf8) {
  const PreparedText prepared = PrepareSource(utf8);
  EXPECT_TRUE(prepared.status.ok()) << prepared.status.message;
  test::PrintedRows rows;
  Engine engine(rows);
  engine.ScanPlacemarks(prepared.text);
  return rows.rows;
}

// The rows of the file at `path` through the pipeline both programs use.
std::vector<std::string> RowsOfFile(const fs::path& path, SourceStatus& status) {
  KmlSource source;
  test::PrintedRows rows;
  status = source.Open(path.string());
  if (!status.ok()) return {};
  Engine engine(rows);
  // The callback returns true to keep the scan going to the end or to a fault; the false before it
  // turns off the count of UTF-16 units.
  status = ScanSource(source, source.reader(), engine, false, [](std::string_view, std::uint64_t) {
             return true;
           }).status;
  // Returned after a fault too, so a caller must look at the status before trusting the rows to be
  // complete.
  return rows.rows;
}

// The UTF-8 text of `reader`, asked for `piece` bytes at a time.
std::string ReadText(KmlReader& reader, std::size_t piece, SourceStatus& status) {
  std::string text;
  std::string buffer(piece, '\0');
  for (;;) {
    std::size_t got = 0;
    status = reader.Read(buffer.data(), buffer.size(), got);
    // A read of no bytes with a good status is the end of the text. On a fault the text gathered
    // so far is returned, and only the status tells the two apart.
    if (!status.ok() || got == 0) return text;
    text.append(buffer, 0, got);
  }
}

class Encoded : public testing::TestWithParam<const char*> {};

TEST_P(Encoded, GivesTheRowsOfItsUtf8Form) {
  const std::string name = GetParam();
  const std::vector<std::string> expected =
      RowsOfUtf8(test::ReadBytes(kFixtures + name + ".utf8.kml"));
  // Without this, two empty lists would compare equal and the test would pass on a fixture that
  // gave nothing.
  ASSERT_GE(expected.size(), 2u);
  SourceStatus status;
  EXPECT_EQ(RowsOfFile(kFixtures + name + ".kml", status), expected);
  EXPECT_TRUE(status.ok()) << status.message;
}

// Every cut of the bytes into two pieces gives the text of the whole, a
// double-byte character, an escape sequence and a surrogate pair cut
// included; so do pieces of one byte.
TEST_P(Encoded, AnyCutGivesTheSameText) {
  const std::string bytes = test::ReadBytes(kFixtures + std::string(GetParam()) + ".kml");
  const TextEncoding encoding = TellEncoding(bytes.substr(0, kEncodingProbe));
  // A fixture taken for UTF-8 would mean that its mark or declaration was missed.
  ASSERT_NE(encoding.form, TextEncoding::Form::kUtf8);
  std::string whole;
  {
    TextDecoder decoder(encoding);
    ASSERT_TRUE(decoder.valid()) << encoding.name;
    ASSERT_TRUE(decoder.Feed(bytes, whole).ok());
    ASSERT_TRUE(decoder.Finish().ok());
  }
  // Both ends are included, so an empty first piece and an empty second piece are tried as well.
  // Every cut gets a new decoder, because a decoder carries unfinished bytes from one Feed to the
  // next: with 93 8C cut in the middle, the first call must hold 93 back until 8C comes. Feed
  // appends to the text, so two calls build the whole.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    TextDecoder decoder(encoding);
    std::string text;
    ASSERT_TRUE(decoder.Feed(std::string_view(bytes).substr(0, cut), text).ok()) << cut;
    ASSERT_TRUE(decoder.Feed(std::string_view(bytes).substr(cut), text).ok()) << cut;
    // Finish fails if bytes of an unfinished character are still held.
    ASSERT_TRUE(decoder.Finish().ok()) << cut;
    ASSERT_EQ(text, whole) << "cut at " << cut;
  }
  TextDecoder decoder(encoding);
  std::string text;
  for (const char byte : bytes) ASSERT_TRUE(decoder.Feed(std::string_view(&byte, 1), text).ok());
  EXPECT_EQ(text, whole);
}

// Through the reader, asked for pieces of any size.
TEST_P(Encoded, ReadInAnyPiecesGivesTheSameText) {
  KmlSource source;
  ASSERT_TRUE(source.Open(kFixtures + std::string(GetParam()) + ".kml").ok());
  SourceStatus status;
  const std::string whole = ReadText(source.reader(), 1 << 16, status);
  ASSERT_TRUE(status.ok()) << status.message;
  // Pieces of 1 and 2 bytes are smaller than a three-byte UTF-8 character, so the reader has to
  // hand one out over several reads. Each size starts again from the beginning through ReadAgain.
  for (const std::size_t piece : {1, 2, 4, 7, 13}) {
    const auto again = source.ReadAgain(status);
    ASSERT_TRUE(again) << status.message;
    EXPECT_EQ(ReadText(*again, piece, status), whole) << piece;
    EXPECT_TRUE(status.ok()) << status.message;
  }
}

// The offsets of "<Placemark" in the file as it is, from their offsets in
// the text as converted.
TEST_P(Encoded, OffsetsBeforeConversionFindThePlacemarks) {
  const std::string name = GetParam();
  const std::string bytes = test::ReadBytes(kFixtures + name + ".kml");
  const TextEncoding encoding = TellEncoding(bytes.substr(0, kEncodingProbe));
  // "<Placemark" as the file writes it.
  std::string tag;
  {
    std::string ascii = "<Placemark";
    for (const char c : ascii) {
      // ASCII takes two bytes in UTF-16, four in UTF-32 and one in the other encodings here.
      const std::size_t width = encoding.form == TextEncoding::Form::kUtf16LE ||
                                        encoding.form == TextEncoding::Form::kUtf16BE
                                    ? 2
                                : encoding.form == TextEncoding::Form::kUtf32LE ||
                                        encoding.form == TextEncoding::Form::kUtf32BE
                                    ? 4
                                    : 1;
      std::string unit(width, '\0');
      const bool little = encoding.form == TextEncoding::Form::kUtf16LE ||
                          encoding.form == TextEncoding::Form::kUtf32LE;
      // The character goes in the lowest byte of its unit and the rest stay zero: "<" is 3C 00 in
      // UTF-16LE, 00 3C in UTF-16BE and 00 00 00 3C in UTF-32BE.
      unit[little ? 0 : width - 1] = c;
      tag += unit;
    }
  }
  std::vector<std::uint64_t> expected;
  for (std::size_t at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at + 1)) {
    expected.push_back(at);
  }
  // A second tag has other text before it, so its offset depends on how that text was converted.
  ASSERT_GE(expected.size(), 2u);

  KmlSource source;
  ASSERT_TRUE(source.Open(kFixtures + name + ".kml").ok());
  SourceStatus status;
  const std::string text = ReadText(source.reader(), 4096, status);
  std::vector<std::uint64_t> converted;
  for (std::size_t at = text.find("<Placemark"); at != std::string::npos;
       at = text.find("<Placemark", at + 1)) {
    converted.push_back(at);
  }
  // The converted offsets go in ascending order, and the answers must come back in the same order.
  // In Shift_JIS, a tag after ASCII and five characters of two bytes each stands five bytes later
  // in the UTF-8 text, where each takes three.
  EXPECT_EQ(source.OffsetsBeforeConversion(converted), expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Encoded, testing::ValuesIn(kEncoded),
                         [](const testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           for (char& c : name) {
                             // Test names may hold only letters, digits and underscores, so
                             // "utf-16le" becomes "utf_16le".
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(TellEncoding, AsAnXmlParserTellsIt) {
  using F = TextEncoding::Form;
  // The heads with NUL bytes need the s suffix, or the string would end at the first NUL. The
  // cases fix an order of precedence: a mark wins over the declaration, and FF FE 00 00 is
  // UTF-32LE although it begins with the UTF-16LE mark. The mark field stays false for the UTF-8
  // mark. A declared name is kept as written, except that utf8 becomes UTF-8.
  const struct {
    std::string head;
    F form;
    std::string name;
    bool mark;
    bool mismatch;
  } cases[] = {
      {"<kml>", F::kUtf8, "UTF-8", false, false},
      {"", F::kUtf8, "UTF-8", false, false},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='Shift_JIS'?>", F::kUtf8, "UTF-8", false, false},
      {"\xFF\xFE<\0"s, F::kUtf16LE, "UTF-16LE", true, false},
      {"\xFE\xFF\0<"s, F::kUtf16BE, "UTF-16BE", true, false},
      {"\xFF\xFE\0\0<\0\0\0"s, F::kUtf32LE, "UTF-32LE", true, false},
      {"\0\0\xFE\xFF"s, F::kUtf32BE, "UTF-32BE", true, false},
      {"<\0?\0x\0"s, F::kUtf16LE, "UTF-16LE", false, false},
      {"\0<\0?\0x"s, F::kUtf16BE, "UTF-16BE", false, false},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", F::kUtf8, "UTF-8", false, false},
      {"<?xml version=\"1.0\" encoding=\"utf8\"?>", F::kUtf8, "UTF-8", false, false},
      {"<?xml version=\"1.0\" encoding = 'Shift_JIS' ?>", F::kOther, "Shift_JIS", false, false},
      {"<?xml version=\"1.0\"\n  encoding=\"windows-1252\"?><kml/>", F::kOther, "windows-1252",
       false, false},
      // A name outside the declaration, or a declaration cut short, is no name.
      {"<?xml version=\"1.0\"?><a encoding=\"Shift_JIS\"/>", F::kUtf8, "UTF-8", false, false},
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS", F::kUtf8, "UTF-8", false, false},
      {"<?xmlx encoding=\"Shift_JIS\"?>", F::kUtf8, "UTF-8", false, false},
      // One byte a character calling itself UTF-16.
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", F::kOther, "UTF-16", false, true},
  };
  for (const auto& c : cases) {
    const TextEncoding told = TellEncoding(c.head);
    EXPECT_EQ(told.form, c.form) << c.head;
    EXPECT_EQ(told.name, c.name) << c.head;
    EXPECT_EQ(told.mark, c.mark) << c.head;
    EXPECT_EQ(told.mismatch, c.mismatch) << c.head;
  }
}

// 43 bytes with the line end. It must be defined before kManyEast, which is built from it during
// static initialization in the order of definition.
const std::string kSjisHead = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n";
const std::string kEast = "\x93\x8C";  // 東 in Shift_JIS, three bytes in UTF-8
// More than a chunk of text before the fault, so that its offset in the file
// and in the converted text differ by a third of a megabyte.
const std::string kManyEast = [] {
  // 46 bytes of ASCII and 400000 characters of two bytes make 800046 bytes in the file, against
  // 1200046 in UTF-8.
  std::string text = kSjisHead + "<a>";
  for (int i = 0; i < 400000; ++i) text += kEast;
  return text;
}();

const std::string kJisHead = "<?xml version='1.0' encoding='ISO-2022-JP'?><a>";
const std::string kEucHead = "<?xml version='1.0' encoding='EUC-JP'?>";
const std::string kKrHead = "<?xml version='1.0' encoding='EUC-KR'?>";

// EUC-JP's three-byte characters read alike on every system, as eucJP-ms
// reads them: JIS X 0212, the IBM extensions in its last rows, its rows for
// private use, and two symbols in their full-width forms. Between ASCII and
// a two-byte character, and in pieces of one byte.
TEST(EucJp, ThreeByteCharactersAsEucJpMsReadsThem) {
  const struct {
    const char* what;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"JIS X 0212's first kanji", "\x8F\xB0\xA1", "\xE4\xB8\x82"},    // U+4E02
      {"JIS X 0212's last kanji", "\x8F\xED\xE3", "\xE9\xBE\xA5"},     // U+9FA5
      {"a breve", "\x8F\xA2\xAF", "\xCB\x98"},                         // U+02D8
      {"an accented letter", "\x8F\xAB\xB1", "\xC3\xA9"},              // U+00E9
      {"the first IBM extension", "\x8F\xF3\xF3", "\xE2\x85\xB0"},     // U+2170
      {"an IBM compatibility kanji", "\x8F\xF4\xC5", "\xEF\xA4\xA9"},  // U+F929
      {"the last IBM extension", "\x8F\xF4\xFE", "\xE9\xBB\x91"},      // U+9ED1
      {"the tilde", "\x8F\xA2\xB7", "\xEF\xBD\x9E"},                   // U+FF5E
      {"the broken bar", "\x8F\xA2\xC3", "\xEF\xBF\xA4"},              // U+FFE4
      {"the first for private use", "\x8F\xF5\xA1", "\xEE\x8E\xAC"},   // U+E3AC
      {"the last for private use", "\x8F\xFE\xFE", "\xEE\x9D\x97"},    // U+E757
  };
  const TextEncoding encoding = TellEncoding(kEucHead);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = "a" + c.bytes + "\xC5\xEC" + c.bytes + "b";  // 東 between
    const std::string expected = "a" + c.utf8 + "\xE6\x9D\xB1" + c.utf8 + "b";
    std::string whole;
    TextDecoder decoder(encoding);
    ASSERT_TRUE(decoder.valid());
    EXPECT_TRUE(decoder.Feed(bytes, whole).ok());
    EXPECT_TRUE(decoder.Finish().ok());
    EXPECT_EQ(whole, expected);
    std::string bytewise;
    TextDecoder one_at_a_time(encoding);
    for (const char byte : bytes) {
      EXPECT_TRUE(one_at_a_time.Feed(std::string_view(&byte, 1), bytewise).ok());
    }
    EXPECT_TRUE(one_at_a_time.Finish().ok());
    EXPECT_EQ(bytewise, expected);
  }
}

// ISO-2022-JP reads alike on every system: each set its escape sequences
// choose (ASCII, JIS X 0201 Roman and half-width katakana, JIS X 0208 of 1978
// and of 1983 with its rows for private use), in pieces of one byte as well
// as whole. No escape sequence is text: one the encoding does not have is a
// fault at its ESC.
TEST(Iso2022Jp, EachSetReadsAlikeOnEverySystem) {
  const struct {
    const char* what;
    std::string bytes;
    std::string utf8;  // empty: a fault at `fault`
    std::size_t fault = 0;
  } cases[] = {
      {"half-width katakana", "x\x1B(I1\x1B(Bz", "x\xEF\xBD\xB1z"},           // U+FF71
      {"the last half-width katakana", "\x1B(I_\x1B(B", "\xEF\xBE\x9F"},      // U+FF9F
      {"JIS X 0201 Roman", "\x1B(J\\~z\x1B(B\\", "\xC2\xA5\xE2\x80\xBEz\\"},  // U+00A5 U+203E
      {"JIS X 0208", "\x1B$BEl5~\x1B(B", "\xE6\x9D\xB1\xE4\xBA\xAC"},         // 東京
      {"JIS X 0208 of 1978", "\x1B$@El\x1B(B", "\xE6\x9D\xB1"},
      {"a line end between kanji", "\x1B$BEl\r\n5~\x1B(B", "\xE6\x9D\xB1\r\n\xE4\xBA\xAC"},
      {"the wave dash, as JIS maps it", "\x1B$B\x21\x41\x1B(B", "\xE3\x80\x9C"},  // U+301C
      {"the first for private use", "\x1B$B\x75\x21\x1B(B", "\xEE\x80\x80"},      // U+E000
      {"the last for private use", "\x1B$B\x7E\x7E\x1B(B", "\xEE\x8E\xAB"},       // U+E3AB
      {"NEC's row 13, not of JIS X 0208", "\x1B$BEl\x2D\x21\x1B(B", "", 5},
      {"JIS X 0212, of ISO-2022-JP-1", "ab\x1B$(D\x30\x21\x1B(B", "", 2},
      {"JIS X 0208 named the long way", "\x1B$(B\x45\x6C\x1B(B", "", 0},
      {"ISO-8859-1's upper half, of ISO-2022-JP-2", "a\x1B.A\x1BNi", "", 1},
      {"a set no one has", "\x1B(Xa", "", 0},
      {"ESC before text", "z\x1Bz", "", 1},
      {"a katakana byte beyond the set", "\x1B(I`\x1B(B", "", 3},
  };
  // By its name and its aliases, which glibc's own ISO-2022-JP knows too.
  for (const char* name : {"ISO-2022-JP", "csISO2022JP", "iso2022jp"}) {
    const TextEncoding encoding{TextEncoding::Form::kOther, name};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      std::string whole;
      TextDecoder decoder(encoding);
      ASSERT_TRUE(decoder.valid());
      DecodeStatus status = decoder.Feed(c.bytes, whole);
      if (status.ok()) status = decoder.Finish();
      std::string bytewise;
      TextDecoder one_at_a_time(encoding);
      DecodeStatus bytewise_status;
      for (const char byte : c.bytes) {
        if (bytewise_status.ok()) bytewise_status = one_at_a_time.Feed({&byte, 1}, bytewise);
      }
      if (bytewise_status.ok()) bytewise_status = one_at_a_time.Finish();
      if (c.utf8.empty()) {
        EXPECT_EQ(status.code, DecodeStatus::Code::kIllFormed);
        EXPECT_EQ(status.offset, c.fault);
        EXPECT_EQ(bytewise_status.code, DecodeStatus::Code::kIllFormed);
        EXPECT_EQ(bytewise_status.offset, c.fault);
      } else {
        EXPECT_TRUE(status.ok()) << status.offset;
        EXPECT_EQ(whole, c.utf8);
        EXPECT_TRUE(bytewise_status.ok()) << bytewise_status.offset;
        EXPECT_EQ(bytewise, c.utf8);
      }
    }
  }
}

// A fault in a stateful set is found at one place however the bytes are cut,
// though its characters need not start at a byte, and where the text before
// it reads without fault: UTF-7 packs the bits of UTF-16 units into base64
// after a '+', so that "+vencod" holds a high surrogate that no low one
// follows, and a '+' before a byte above 0x7F opens a sequence it spoils.
TEST(StatefulSet, FaultIsFoundAtOnePlaceInAnyPieces) {
  const struct {
    std::string bytes;
    std::uint64_t offset;
  } cases[] = {
      {"<a>+vencoding-</a>", 9},
      {"<a>+\xAB</a>", 3},
  };
  const TextEncoding encoding{TextEncoding::Form::kOther, "UTF-7"};
  // Windows' page of UTF-7 cannot be read strictly, so it is not read at all.
  if (!TextDecoder(encoding).valid()) GTEST_SKIP() << "UTF-7 is not read here";
  const auto decode = [&](std::string_view bytes, std::size_t cut, std::string& text) {
    TextDecoder decoder(encoding);
    DecodeStatus status = decoder.Feed(bytes.substr(0, cut), text);
    if (status.ok()) status = decoder.Feed(bytes.substr(cut), text);
    return status.ok() ? decoder.Finish() : status;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string whole;
    const DecodeStatus status = decode(c.bytes, c.bytes.size(), whole);
    EXPECT_EQ(status.code, DecodeStatus::Code::kIllFormed);
    EXPECT_EQ(status.offset, c.offset);
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      std::string text;
      EXPECT_EQ(decode(c.bytes, cut, text).offset, c.offset) << "cut at " << cut;
    }
    std::string before;
    EXPECT_TRUE(decode(std::string_view(c.bytes).substr(0, c.offset), 0, before).ok());
    EXPECT_EQ(before, whole);
    TextDecoder decoder(encoding);
    std::string text;
    DecodeStatus bytewise;
    for (const char byte : c.bytes) {
      if (bytewise.ok()) bytewise = decoder.Feed({&byte, 1}, text);
    }
    EXPECT_EQ(bytewise.offset, c.offset);
  }
}

TEST(EncodedFaults, AreFoundAtTheirOffsetInTheFile) {
  using C = SourceStatus::Code;
  const struct {
    const char* what;
    std::string bytes;
    C code;
    std::uint64_t offset;
    std::string message;  // the message ends so
  } cases[] = {
      {"a trail byte out of range", kSjisHead + "<a>" + kEast + "\x81\x20</a>", C::kNotInEncoding,
       kSjisHead.size() + 5, "not valid Shift_JIS at byte offset 48"},
      {"a lead byte at the end", kSjisHead + "<a>" + kEast + "\x93", C::kNotInEncoding,
       kSjisHead.size() + 5, "not valid Shift_JIS at byte offset 48"},
      {"after a megabyte", kManyEast + "\xFF</a>", C::kNotInEncoding, kManyEast.size(),
       "not valid Shift_JIS at byte offset " + std::to_string(kManyEast.size())},
      {"a NUL byte", kSjisHead + "<a>" + kEast + "\0</a>"s, C::kNulByte, kSjisHead.size() + 5,
       "not text (NUL byte at byte offset 48)"},
      {"EUC-JP", "<?xml version='1.0' encoding='EUC-JP'?><a>\xC5\xEC\xA4\x20", C::kNotInEncoding,
       44, "not valid EUC-JP at byte offset 44"},
      {"EUC-JP: 0x8F before a byte below 0xA1", kEucHead + "<a>\xC5\xEC\x8F\x41</a>",
       C::kNotInEncoding, kEucHead.size() + 5, "not valid EUC-JP at byte offset 44"},
      {"EUC-JP: three bytes that are no JIS X 0212 character",
       kEucHead + "<a>\x8F\xB0\xA1\x8F\xA1\xA1</a>", C::kNotInEncoding, kEucHead.size() + 6,
       "not valid EUC-JP at byte offset 45"},
      {"EUC-JP: a first byte before 0x8F", kEucHead + "<a>\xC5\x8F\xB0\xA1</a>", C::kNotInEncoding,
       kEucHead.size() + 3, "not valid EUC-JP at byte offset 42"},
      {"EUC-JP: three bytes cut by the end", kEucHead + "<a>\x8F\xB0\xA1\x8F\xB0",
       C::kNotInEncoding, kEucHead.size() + 6, "not valid EUC-JP at byte offset 45"},
      {"ISO-2022-JP: a pair broken by a line end", kJisHead + "\x1B$BE\nl\x1B(B</a>",
       C::kNotInEncoding, kJisHead.size() + 3, "not valid ISO-2022-JP at byte offset 50"},
      {"ISO-2022-JP: a pair not in JIS X 0208", kJisHead + "\x1B$BEl\x29\x21\x1B(B</a>",
       C::kNotInEncoding, kJisHead.size() + 5, "not valid ISO-2022-JP at byte offset 52"},
      {"ISO-2022-JP: a byte above 0x7F", kJisHead + "\x1B$BEl\xC5\xEC\x1B(B</a>", C::kNotInEncoding,
       kJisHead.size() + 5, "not valid ISO-2022-JP at byte offset 52"},
      {"ISO-2022-JP: half a pair at the end", kJisHead + "\x1B$BEl5", C::kNotInEncoding,
       kJisHead.size() + 5, "not valid ISO-2022-JP at byte offset 52"},
      {"ISO-2022-JP: an escape cut by the end", kJisHead + "\x1B$", C::kNotInEncoding,
       kJisHead.size(), "not valid ISO-2022-JP at byte offset 47"},
      {"ISO-2022-JP: an escape sequence it does not have", kJisHead + "<b>\x1B$(DA\x1B(B</b>",
       C::kNotInEncoding, kJisHead.size() + 3, "not valid ISO-2022-JP at byte offset 50"},
      // glibc's CP949 tells this pair's fault only after it.
      {"EUC-KR: a pair not in the set", kKrHead + "<a>:\xA2\xE8</a>", C::kNotInEncoding,
       kKrHead.size() + 4, "not valid EUC-KR at byte offset 43"},
      {"a lone low surrogate", "\xFF\xFE<\0a\0\x00\xDC"s, C::kNotInEncoding, 6,
       "not valid UTF-16LE at byte offset 6"},
      {"a high surrogate without its pair", "\xFE\xFF\0<\xD8\x3D\0a"s, C::kNotInEncoding, 4,
       "not valid UTF-16BE at byte offset 4"},
      {"an odd byte at the end", "\xFF\xFE<\0a\0b"s, C::kNotInEncoding, 6,
       "not valid UTF-16LE at byte offset 6"},
      {"a NUL character in UTF-16", "\xFF\xFE<\0a\0\0\0"s, C::kNulByte, 6,
       "not text (NUL byte at byte offset 6)"},
      {"beyond U+10FFFF", "\0\0\xFE\xFF\0\0\0<\0\x11\0\0"s, C::kNotInEncoding, 8,
       "not valid UTF-32BE at byte offset 8"},
      {"UTF-16 named on one byte a character", "<?xml version='1.0' encoding='UTF-16'?><a/>",
       C::kNotInEncoding, 0, "not valid UTF-16 at byte offset 0"},
      {"an encoding not known", "<?xml version='1.0' encoding='x-no-such-set'?><a/>",
       C::kUnknownEncoding, 0, "the encoding x-no-such-set is not known here"},
      // No encoding's name: iconv would drop what it cannot read, or read
      // its own ISO-2022-JP.
      {"a name with iconv's //IGNORE",
       "<?xml version='1.0' encoding='Shift_JIS//IGNORE'?><a>\x81\x20</a>", C::kUnknownEncoding, 0,
       "the encoding Shift_JIS//IGNORE is not known here"},
      {"a name with a character no name holds",
       "<?xml version=\"1.0\" encoding=\"ISO-2022-JP'\"?><a>\x1B(I1</a>", C::kUnknownEncoding, 0,
       "the encoding ISO-2022-JP' is not known here"},
  };
  const fs::path dir = test::FreshFolder("vestorn-encoded-faults");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBytes(dir / "a.kml", c.bytes);
    SourceStatus status;
    RowsOfFile(dir / "a.kml", status);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.offset, c.offset);
    EXPECT_EQ(status.message, c.message);
  }
  fs::remove_all(dir);
}

// A Shift_JIS file of several megabytes, read on two threads, with Windows'
// characters in it, gives the rows of its UTF-8 form; so does its Placemark
// left open, at its offset in the file.
TEST(EncodedFile, LargeShiftJisGivesTheRowsOfItsUtf8Form) {
  // The declaration names Shift_JIS while the string is still UTF-8; it comes true once the text
  // is encoded below.
  std::string utf8 = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<kml><Document>\n";
  for (int i = 0; i < 30000; ++i) {
    utf8 += "<Placemark><name>\xE6\x9D\xB1\xE4\xBA\xAC\xE9\xA7\x85 \xE2\x91\xA0\xE7\x95\xAA " +
            std::to_string(i) +
            " \xEF\xBD\xB6\xEF\xBE\x80</name><description>\xE9\xAB\x99\xE5\xB3\xB6\xE5\xB1\x8B"
            "\xEF\xBD\x9E</description><Point><coordinates>139." +
            std::to_string(i) + ",35.5</coordinates></Point></Placemark>\n";
  }
  utf8 += "</Document></kml>\n";
  // Code page 932 has the Windows additions that this text uses; an empty name would mean that the
  // system has no such converter.
  const std::string codeset = CodesetNamed("cp932");
  ASSERT_FALSE(codeset.empty());
  CsvEncoder encoder(codeset);
  std::string sjis;
  encoder.Encode(utf8, sjis);
  // A character written as "?" would make the rows differ through the encoder rather than through
  // the reading under test.
  ASSERT_EQ(encoder.replaced(), 0u);
  // More than 3145728 bytes, so that the file is far larger than one read.
  ASSERT_GT(sjis.size(), std::size_t{3} << 20);

  const fs::path dir = test::FreshFolder("vestorn-large-sjis");
  test::WriteBytes(dir / "a.kml", sjis);
  SourceStatus status;
  const std::vector<std::string> rows = RowsOfFile(dir / "a.kml", status);
  EXPECT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(rows.size(), 30000u);
  // A plain truth test, so that a mismatch does not print the long lists of rows.
  EXPECT_TRUE(rows == RowsOfUtf8(utf8));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vestorn
