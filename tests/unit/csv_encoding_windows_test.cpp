// The CSV file's bytes on Windows: the ANSI code page, with no look-alikes;
// UTF-8 (65001) with its mark. ISO-2022-JP read by a decoder of Windows' own,
// with what the shared fixtures cannot hold: the sets iconv lacks or reads
// otherwise, and escape sequences no set has.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "csv_encoding.h"
#include "text_decoder.h"

namespace vestorn {
namespace {

struct PageCase {
  const char* code_page;
  std::string utf8;      // the rows' text
  std::string expected;  // the whole file
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << "code page " << c.code_page;
}

class CodePage : public testing::TestWithParam<PageCase> {};

TEST_P(CodePage, GivesTheExpectedBytes) {
  const PageCase& c = GetParam();
  EXPECT_EQ(EncodeCsv(c.utf8, c.code_page), c.expected);
}

const std::string kRows = "lat,lon,name,snippet,description\r\n1,2,CAF\xC3\x89,undefined\r\n";
// U+00E9 é, U+0101 ā, U+2212 minus, U+301C wave dash, U+1F600 an emoji,
// U+6771 東, U+FF71 halfwidth katakana a, U+20AC euro sign.
const std::string kE = "\xC3\xA9", kAMacron = "\xC4\x81", kMinus = "\xE2\x88\x92",
                  kWaveDash = "\xE3\x80\x9C", kEmoji = "\xF0\x9F\x98\x80", kEast = "\xE6\x9D\xB1",
                  kHalfA = "\xEF\xBD\xB1", kEuro = "\xE2\x82\xAC";

INSTANTIATE_TEST_SUITE_P(
    Pages, CodePage,
    testing::Values(
        // UTF-8: the mark, then every character as it is; the mark alone for no text.
        PageCase{"65001", kRows + kEmoji + kEast, "\xEF\xBB\xBF" + kRows + kEmoji + kEast},
        PageCase{"65001", "", "\xEF\xBB\xBF"},
        // 1252: no mark; é and € are in the page, ā is not (no best fit to
        // a), an emoji is one '?', not one per UTF-16 unit.
        PageCase{"1252", kRows, "lat,lon,name,snippet,description\r\n1,2,CAF\xC9,undefined\r\n"},
        PageCase{"1252", kE + kEuro + kAMacron + kEmoji + kMinus + "x", "\xE9\x80???x"},
        PageCase{"1252", "", ""},
        // The flag of England: a black flag and six language tags, each a
        // character the page lacks.
        PageCase{"1252",
                 "a\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5"
                 "\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF"
                 "b",
                 "a???????b"},
        // 932: two-byte characters kept, halfwidth katakana one byte; é,
        // U+301C and U+2212 have no mapping in Windows' page.
        PageCase{"932", kEast + kHalfA + kE + kWaveDash + kMinus + kEmoji + "a",
                 "\x93\x8C\xB1????a"}));

TEST(CodePage, EncodingInPiecesEqualsTheWhole) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "1,2," + kEast + kEmoji + kE + "\r\n";
  CsvEncoder encoder("932");
  ASSERT_TRUE(encoder.valid());
  std::string out;
  // Pieces cut between lines, as rows always are.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at + 100) == std::string::npos
                                ? text.size()
                                : text.find('\n', at + 100) + 1;
    encoder.Encode(std::string_view(text).substr(at, end - at), out);
    at = end;
  }
  EXPECT_EQ(out, EncodeCsv(text, "932"));
  EXPECT_EQ(out.size(), 50u * std::string("1,2,\x93\x8C??\r\n").size());
}

TEST(CodePage, UnknownPagesAreRefused) {
  for (const char* name : {"12345", "UTF-8", "", "1252x"}) {
    EXPECT_FALSE(CsvEncoder(name).valid()) << name;
  }
  EXPECT_TRUE(CsvEncoder(OutputCodeset()).valid()) << OutputCodeset();
}

// Each case, cut in two pieces at every place, gives the same text or the
// same fault at the same offset.
TEST(Iso2022Jp, ReadsEachSetAndRefusesUnknownEscapes) {
  const struct {
    const char* what;
    std::string bytes;
    std::string utf8;  // the text, when it is well-formed
    bool ok;
    std::uint64_t bad;  // else the fault's offset
  } cases[] = {
      {"half-width katakana", "a\x1B(I\x31\x5F\x1B(B-", "a\xEF\xBD\xB1\xEF\xBE\x9F-", true, 0},
      {"JIS X 0201 Roman", "\x1B(J\\~-\x1B(B\\~", "\xC2\xA5\xE2\x80\xBE-\\~", true, 0},
      {"JIS X 0208 of 1978", "\x1B$@El\x1B(B", kEast, true, 0},
      {"control characters amid pairs", "\x1B$BEl\r\nEl\x1B(B", kEast + "\r\n" + kEast, true, 0},
      {"ending in JIS X 0208", "\x1B$BEl", kEast, true, 0},
      {"JIS X 0212, not in ISO-2022-JP", "a\x1B$(D\x30\x21", "", false, 1},
      {"an escape of no set", "ab\x1BNc", "", false, 2},
      {"katakana out of its range", "\x1B(I\x31\x60", "", false, 4},
      {"a pair not in JIS X 0208 after others", "\x1B$BElEl\x29\x21", "", false, 7},
      {"a byte above 0x7F in ASCII", "a\x1B$BEl\x1B(B\x80", "", false, 9},
  };
  const TextEncoding jis{TextEncoding::Form::kOther, "ISO-2022-JP", false, false};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      TextDecoder decoder(jis);
      ASSERT_TRUE(decoder.valid());
      std::string text;
      DecodeStatus status = decoder.Feed(std::string_view(c.bytes).substr(0, cut), text);
      if (status.ok()) status = decoder.Feed(std::string_view(c.bytes).substr(cut), text);
      if (status.ok()) status = decoder.Finish();
      EXPECT_EQ(status.ok(), c.ok) << "cut at " << cut;
      if (c.ok) {
        EXPECT_EQ(text, c.utf8) << "cut at " << cut;
      } else {
        EXPECT_EQ(status.code, DecodeStatus::Code::kIllFormed) << "cut at " << cut;
        EXPECT_EQ(status.offset, c.bad) << "cut at " << cut;
      }
    }
  }
}

}  // namespace
}  // namespace vestorn
