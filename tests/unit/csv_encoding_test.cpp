// The CSV file's bytes: UTF-8 with its mark, or a legacy set with substitutes.
#include "csv_encoding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "text_decoder.h"

namespace vestorn {
namespace {

const std::string kText =
    "lat,lon,name,snippet,description\r\n1,2,CAF\xC3\x89 \xE6\x9D\xB1 \xF0\x9F\x98\x80,"
    "undefined,undefined\r\n";

TEST(CsvEncoding, Utf8GetsTheMarkAndEveryCharacter) {
  EXPECT_EQ(EncodeCsv(kText, "UTF-8"), "\xEF\xBB\xBF" + kText);
  EXPECT_EQ(EncodeCsv("", "UTF-8"), "\xEF\xBB\xBF");
}

TEST(CsvEncoding, LegacySetGetsNoMarkAndSubstitutes) {
  EXPECT_EQ(EncodeCsv(kText, "ISO-8859-1"),
            "lat,lon,name,snippet,description\r\n1,2,CAF\xC9 ? ?,undefined,undefined\r\n");
  EXPECT_EQ(EncodeCsv("", "ISO-8859-1"), "");
  // A set with multi-byte characters keeps what it can represent.
  EXPECT_EQ(EncodeCsv("\xE6\x9D\xB1\xC3\xA9", "SHIFT_JIS"), "\x93\x8C?");
}

// The language tags U+E0000 to U+E007F (a flag's letters) are characters as
// any other: one '?' each where the set lacks them, kept where it has them.
TEST(CsvEncoding, LanguageTagsAreCharactersAsAnyOther) {
  // The flag of England: a black flag, then the tags of "gbeng" and the end tag.
  const std::string flag =
      "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE"
      "\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF";
  const struct {
    std::string text, codeset, bytes;
    std::uint64_t replaced;
  } cases[] = {
      {"a" + flag + "b", "ISO-8859-1", "a???????b", 7},
      {"\xF3\xA0\x80\x81\xC3\xA9\xF3\xA0\x80\x81", "ISO-8859-1", "?\xE9?", 2},
      {"\xE6\x9D\xB1\xF3\xA0\x81\xBF", "SHIFT_JIS", "\x93\x8C?", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codeset + ", " + std::to_string(c.replaced) + " replaced");
    CsvEncoder encoder(c.codeset);
    std::string out;
    encoder.Encode(c.text, out);
    EXPECT_EQ(out, c.bytes);
    EXPECT_EQ(encoder.replaced(), c.replaced);
  }
  CsvEncoder whole("GB18030");
  std::string out, back;
  whole.Encode(flag, out);
  EXPECT_EQ(whole.replaced(), 0u);
  ASSERT_TRUE(DecodeCodeset(out, "GB18030", back));
  EXPECT_EQ(back, flag);
}

TEST(CsvEncoding, EncodingInPiecesEqualsTheWhole) {
  CsvEncoder encoder("ISO-8859-1");
  std::string out;
  for (std::size_t at = 0; at < kText.size(); at += 40) {
    // Cut only between characters, as rows always are.
    std::size_t end = std::min(kText.size(), at + 40);
    while (end < kText.size() && (static_cast<unsigned char>(kText[end]) & 0xC0) == 0x80) ++end;
    encoder.Encode(std::string_view(kText).substr(at, end - at), out);
    at = end - 40;
  }
  EXPECT_EQ(out, EncodeCsv(kText, "ISO-8859-1"));
}

class LocaleCodeset : public testing::Test {
 protected:
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(LocaleCodeset, CLocaleCountsAsUtf8) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  EXPECT_EQ(OutputCodeset(), "UTF-8");
}

TEST_F(LocaleCodeset, LegacyLocaleGivesItsSet) {
  // Installed by scripts/setup.
  ASSERT_NE(std::setlocale(LC_ALL, "en_US.ISO-8859-1"), nullptr)
      << "the en_US.ISO-8859-1 locale is missing: run scripts/setup";
  EXPECT_EQ(OutputCodeset(), "ISO-8859-1");
}

}  // namespace
}  // namespace vestorn
