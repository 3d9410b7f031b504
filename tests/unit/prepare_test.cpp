// Bytes in, prepared source text out: mark, line breaks, strict UTF-8, case.
#include "prepare.h"

#include <gtest/gtest.h>

#include <string>

namespace vestorn {
namespace {

using namespace std::string_literals;

struct TextCase {
  std::string bytes;
  std::string text;
  std::uint64_t utf16_length;
};

class PrepareText : public testing::TestWithParam<TextCase> {};

TEST_P(PrepareText, GivesTheText) {
  const PreparedText prepared = PrepareSource(GetParam().bytes);
  ASSERT_TRUE(prepared.status.ok()) << prepared.status.message;
  EXPECT_EQ(prepared.text, GetParam().text);
  EXPECT_EQ(prepared.utf16_length, GetParam().utf16_length);
}

INSTANTIATE_TEST_SUITE_P(ByteOrderMark, PrepareText,
                         testing::Values(TextCase{"\xEF\xBB\xBF<a>", "<A>", 3},
                                         TextCase{"<a>", "<A>", 3}, TextCase{"\xEF\xBB\xBF", "", 0},
                                         TextCase{"", "", 0},
                                         // Only a leading mark is dropped.
                                         TextCase{"a\xEF\xBB\xBF", "A\xEF\xBB\xBF", 2}));

INSTANTIATE_TEST_SUITE_P(
    LineBreaks, PrepareText,
    testing::Values(TextCase{"A\r\nB", "A\r\nB", 4}, TextCase{"A\nB", "A\r\nB", 4},
                    TextCase{"A\rB", "A\r\nB", 4}, TextCase{"A\n\rB", "A\r\n\r\nB", 6},
                    TextCase{"A\r\r\nB", "A\r\n\r\nB", 6}, TextCase{"A\n\nB", "A\r\n\r\nB", 6},
                    TextCase{"A\n", "A\r\n", 3}, TextCase{"\r", "\r\n", 2},
                    TextCase{"long line of text\nand more", "LONG LINE OF TEXT\r\nAND MORE", 27}));

INSTANTIATE_TEST_SUITE_P(
    UpperCase, PrepareText,
    testing::Values(
        TextCase{"abcxyz ABC 019 {|}~`@[", "ABCXYZ ABC 019 {|}~`@[", 22},
        TextCase{"\xC3\xA9\xC3\xA0\xC3\xBF", "\xC3\x89\xC3\x80\xC5\xB8", 3},  // é à ÿ
        TextCase{"\xCE\xB1\xCF\x89", "\xCE\x91\xCE\xA9", 2},                  // α ω
        TextCase{"\xD0\xB4\xD1\x8F", "\xD0\x94\xD0\xAF", 2},                  // д я
        TextCase{"\xEF\xBD\x81", "\xEF\xBC\xA1", 1},                          // full-width a
        TextCase{"\xC4\xB1", "I", 1},                                         // dotless i
        TextCase{"\xC3\x9F \xEF\xAC\x81 \xC5\x89", "\xC3\x9F \xEF\xAC\x81 \xC5\x89", 5},  // ß ﬁ ŉ
        TextCase{"\xF0\x90\x90\xA8", "\xF0\x90\x90\xA8", 2},  // beyond U+FFFF: unchanged, 2 units
        TextCase{"\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC", 2}));  // no case

struct FaultCase {
  std::string bytes;
  Status::Code code;
  std::uint64_t offset;
};

class PrepareFault : public testing::TestWithParam<FaultCase> {};

TEST_P(PrepareFault, ReportsTheFirstFault) {
  const PreparedText prepared = PrepareSource(GetParam().bytes);
  EXPECT_EQ(prepared.status.code, GetParam().code);
  EXPECT_EQ(prepared.status.offset, GetParam().offset);
  EXPECT_NE(prepared.status.message.find("offset " + std::to_string(GetParam().offset)),
            std::string::npos)
      << prepared.status.message;
  EXPECT_TRUE(prepared.text.empty());
}

INSTANTIATE_TEST_SUITE_P(
    NotUtf8, PrepareFault,
    testing::Values(FaultCase{"ab\x80", Status::Code::kNotUtf8, 2},         // stray continuation
                    FaultCase{"\xC0\x80", Status::Code::kNotUtf8, 0},       // overlong NUL
                    FaultCase{"a\xE0\x80\xAF", Status::Code::kNotUtf8, 1},  // overlong '/'
                    FaultCase{"\xF0\x80\x80\xAF", Status::Code::kNotUtf8, 0},
                    FaultCase{"ok\xED\xA0\x80", Status::Code::kNotUtf8, 2},    // surrogate
                    FaultCase{"\xF4\x90\x80\x80", Status::Code::kNotUtf8, 0},  // > U+10FFFF
                    FaultCase{"\xF5\x80\x80\x80", Status::Code::kNotUtf8, 0},
                    FaultCase{"abc\xE3\x81", Status::Code::kNotUtf8, 3},      // cut at the end
                    FaultCase{"\xE3\x81z", Status::Code::kNotUtf8, 0},        // cut short
                    FaultCase{"\xFF\xFE<\0k\0"s, Status::Code::kNotUtf8, 0},  // UTF-16 mark
                    FaultCase{"caf\xE9 ok", Status::Code::kNotUtf8, 3},       // Latin-1
                    FaultCase{"\xEF\xBB\xBF\x80", Status::Code::kNotUtf8, 3}));

INSTANTIATE_TEST_SUITE_P(Nul, PrepareFault,
                         testing::Values(FaultCase{"AB\0C"s, Status::Code::kNulByte, 2},
                                         FaultCase{"<\0k\0"s, Status::Code::kNulByte,
                                                   1},  // UTF-16 without mark
                                         // The first fault wins, whichever kind.
                                         FaultCase{"\0\x80"s, Status::Code::kNulByte, 0},
                                         FaultCase{"\x80\0"s, Status::Code::kNotUtf8, 0}));

TEST(UpperCaseUnit, MapsOnlyToOneUnit) {
  EXPECT_EQ(UpperCaseUnit(u'a'), u'A');
  EXPECT_EQ(UpperCaseUnit(u'Z'), u'Z');
  EXPECT_EQ(UpperCaseUnit(u'\u00E9'), u'\u00C9');
  EXPECT_EQ(UpperCaseUnit(u'\u00DF'), u'\u00DF');                // ß: its capital is two letters
  EXPECT_EQ(UpperCaseUnit(u'\u01C6'), u'\u01C4');                // dž
  EXPECT_EQ(UpperCaseUnit(char16_t{0xD801}), char16_t{0xD801});  // surrogates have no case
}

}  // namespace
}  // namespace vestorn
