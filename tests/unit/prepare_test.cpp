// Bytes in, prepared source text out: mark, line breaks, strict UTF-8, case.
#include "prepare.h"

#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace vestorn {
namespace {

using namespace std::string_literals;

// The length counts UTF-16 units of the prepared text, not of the input: "A\nB" has three
// characters but gives 4, because its break grows to CR LF.
struct TextCase {
  std::string bytes;
  std::string text;
  std::uint64_t utf16_length;
};

class PrepareText : public testing::TestWithParam<TextCase> {};

TEST_P(PrepareText, GivesTheText) {
  // Without a second argument the letters are upper-cased, so the expected texts are in capitals.
  const PreparedText prepared = PrepareSource(GetParam().bytes);
  ASSERT_TRUE(prepared.status.ok()) << prepared.status.message;
  EXPECT_EQ(prepared.text, GetParam().text);
  EXPECT_EQ(prepared.utf16_length, GetParam().utf16_length);
}

// A mark alone leaves an empty text and is no error. Elsewhere it is an ordinary character of one
// unit, hence length 2 for the last case.
INSTANTIATE_TEST_SUITE_P(ByteOrderMark, PrepareText,
                         testing::Values(TextCase{"\xEF\xBB\xBF<a>", "<A>", 3},
                                         TextCase{"<a>", "<A>", 3}, TextCase{"\xEF\xBB\xBF", "", 0},
                                         TextCase{"", "", 0},
                                         // Only a leading mark is dropped.
                                         TextCase{"a\xEF\xBB\xBF", "A\xEF\xBB\xBF", 2}));

// CR LF is one break, while a CR or LF on its own is a break too. In "A\r\r\nB" the first CR
// stands alone and the second pairs with the LF, giving 1 + 2 + 2 + 1 = 6 units. LF followed by CR
// is two breaks, not a pair.
INSTANTIATE_TEST_SUITE_P(
    LineBreaks, PrepareText,
    testing::Values(TextCase{"A\r\nB", "A\r\nB", 4}, TextCase{"A\nB", "A\r\nB", 4},
                    TextCase{"A\rB", "A\r\nB", 4}, TextCase{"A\n\rB", "A\r\n\r\nB", 6},
                    TextCase{"A\r\r\nB", "A\r\n\r\nB", 6}, TextCase{"A\n\nB", "A\r\n\r\nB", 6},
                    TextCase{"A\n", "A\r\n", 3}, TextCase{"\r", "\r\n", 2},
                    TextCase{"long line of text\nand more", "LONG LINE OF TEXT\r\nAND MORE", 27}));

// A capital may take a different number of bytes, as dotless i shrinks from two to one, but it
// must remain a single UTF-16 unit. Letters whose capital form needs several letters therefore
// stay as they are.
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

// The offset counts bytes of the raw input, including a leading mark: a bad byte right after the
// three-byte mark is reported at 3, not 0.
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
  // A failure gives no partial text, even where valid bytes came before the fault, as in "ab\x80".
  EXPECT_TRUE(prepared.text.empty());
}

// The offset is that of the first byte of the faulty sequence, not of the byte that broke it: in
// "\xE3\x81z" the z at 2 is the surprise, but 0 is reported.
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

// The s suffix keeps the zero bytes in these strings; a plain literal would be cut at the first
// one when it is turned into a std::string.
INSTANTIATE_TEST_SUITE_P(Nul, PrepareFault,
                         testing::Values(FaultCase{"AB\0C"s, Status::Code::kNulByte, 2},
                                         FaultCase{"<\0k\0"s, Status::Code::kNulByte,
                                                   1},  // UTF-16 without mark
                                         // The first fault wins, whichever kind.
                                         FaultCase{"\0\x80"s, Status::Code::kNulByte, 0},
                                         FaultCase{"\x80\0"s, Status::Code::kNotUtf8, 0}));

// Long runs go a block at a time and stop where a byte needs a closer look;
// a byte at a time, every byte is looked at closely. Both must agree, in
// either letter case, wherever the breaks, controls and letters fall.
TEST(Prepare, BlocksGiveWhatOneByteAtATimeGives) {
  const std::string pieces[] = {
      "\t", "\x01", "\x0B", "\x0C", "\x1F", "\x7F", "\r", "\n", "\r\n", "\n\r", "`az{", "@AZ[",
      "\xC3\xA9", "\xE6\x9D\xB1", "\xF0\x9F\x98\x80", "  <name>",
      // One byte between two words of another script.
      "\xC3\xA9z\xE6\x9D\xB1", "\xC3\xA9 \xF0\x9F\x98\x80", "\xC3\xA9\n\xC3\xA9",
      "\xC3\xA9\r\xC3\xA9", "\xC3\xA9\x01\xC3\xA9", "\xC3\xA9\x7F\xC3\xA9", "\xC3\xA9\t\xC3\xA9"};
  for (const LetterCase letter_case : {LetterCase::kUpper, LetterCase::kKeep}) {
    for (std::size_t stride = 1; stride < 40; stride += 3) {
      std::string bytes;
      for (std::size_t k = 0; bytes.size() < 600; ++k) {
        bytes += std::string(k % stride, "abcxyzQ"[k % 7]);
        bytes += pieces[(k * stride) % std::size(pieces)];
      }
      const PreparedText whole = PrepareSource(bytes, letter_case);
      ASSERT_TRUE(whole.status.ok()) << whole.status.message;
      Preparer preparer(letter_case);
      std::string text;
      for (const char c : bytes) ASSERT_TRUE(preparer.Feed(std::string_view(&c, 1), text).ok());
      ASSERT_TRUE(preparer.Finish().ok());
      EXPECT_EQ(whole.text, text) << "stride " << stride;
      EXPECT_EQ(whole.utf16_length, preparer.utf16_length()) << "stride " << stride;
    }
  }
}

// The codec's reading against Unicode's table of well-formed byte sequences,
// row by row: every lead byte, the edges of every range after it, and every
// length of input from one byte to four.
TEST(DecodeUtf8, AnswersAsTheTableOfWellFormedSequences) {
  struct RowOfTable {
    unsigned char lead_lo, lead_hi, second_lo, second_hi;
    int length;
  };
  static constexpr RowOfTable kTable[] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  // What the table says of `avail` bytes: the length, 0 for a well-formed
  // start cut short, -1 for anything else; and the value.
  const auto expected = [](const unsigned char* b, std::size_t avail, char32_t& cp) {
    for (const RowOfTable& row : kTable) {
      if (b[0] < row.lead_lo || b[0] > row.lead_hi) continue;
      static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
      cp = b[0] & kLeadBits[row.length];
      for (int k = 1; k < row.length; ++k) {
        if (static_cast<std::size_t>(k) >= avail) return 0;
        const unsigned char lo = k == 1 ? row.second_lo : 0x80, hi = k == 1 ? row.second_hi : 0xBF;
        if (b[k] < lo || b[k] > hi) return -1;
        cp = cp << 6 | (b[k] & 0x3Fu);
      }
      return row.length;
    }
    return -1;
  };
  static constexpr unsigned char kAfter[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                             0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (const unsigned char second : kAfter) {
      for (const unsigned char third : kAfter) {
        for (const unsigned char fourth : kAfter) {
          const unsigned char b[] = {static_cast<unsigned char>(lead), second, third, fourth};
          for (std::size_t avail = 1; avail <= 4; ++avail) {
            char32_t want = 0, got = 0;
            const int length = expected(b, avail, want);
            ASSERT_EQ(DecodeUtf8(b, avail, got), length)
                << std::hex << lead << ' ' << +second << ' ' << +third << ' ' << +fourth << " of "
                << avail;
            if (length > 0) {
              ASSERT_EQ(got, want) << std::hex << lead << ' ' << +second;
            }
          }
        }
      }
    }
  }
}

TEST(UpperCaseUnit, MapsOnlyToOneUnit) {
  EXPECT_EQ(UpperCaseUnit(u'a'), u'A');
  EXPECT_EQ(UpperCaseUnit(u'Z'), u'Z');
  EXPECT_EQ(UpperCaseUnit(u'\u00E9'), u'\u00C9');
  EXPECT_EQ(UpperCaseUnit(u'\u00DF'), u'\u00DF');                // ß: its capital is two letters
  EXPECT_EQ(UpperCaseUnit(u'\u01C6'), u'\u01C4');                // dž
  EXPECT_EQ(UpperCaseUnit(char16_t{0xD801}), char16_t{0xD801});  // surrogates have no case
}

// Every '<' of the prepared text maps back to the '<' of the input, whatever
// stands before it: a byte-order mark, line breaks of each kind, characters
// of two to four bytes, letters whose capitals are longer or shorter.
TEST(InputOffsetsOf, FindsTheInputByteOfEachUnit) {
  // The third input has capitals both shorter and longer in bytes than their letters, so shifts in
  // either direction must be tracked. In the last one the second '<' is at 270007 in the input
  // and, after two line breaks have each gained a byte, at 270009 in the text.
  const std::string inputs[] = {
      "<a>",
      "\xEF\xBB\xBF<a>\n<b>\r\n<c>\r<d>\n\n<e>",
      "\xC4\xB1<\xC9\x90<\xF0\x9F\x98\x80<\xC3\x9F<x",  // dotless i, turned a, emoji, sharp s
      std::string(200000, ' ') + "<far>\n\n" + std::string(70000, 'a') + "<farther>",
  };
  for (const std::string& input : inputs) {
    const PreparedText prepared = PrepareSource(input);
    ASSERT_TRUE(prepared.status.ok());
    // Positions in the text and in the input are collected separately, both ascending. They pair
    // up because preparing neither adds nor removes a '<', and that byte never occurs inside a
    // longer UTF-8 sequence.
    std::vector<std::uint64_t> at, expected;
    for (std::size_t k = 0; k < prepared.text.size(); ++k) {
      if (prepared.text[k] == '<') at.push_back(k);
    }
    for (std::size_t k = 0; k < input.size(); ++k) {
      if (input[k] == '<') expected.push_back(k);
    }
    int reads = 0;
    const auto read = [&](std::uint64_t offset, char* buffer, std::size_t size) {
      ++reads;
      // The offset is clamped since substr throws when it starts beyond the end; a read there
      // returns 0 bytes instead.
      const std::string_view rest =
          std::string_view(input).substr(std::min<std::size_t>(offset, input.size()));
      const std::size_t n = std::min(size, rest.size());
      std::copy_n(rest.data(), n, buffer);
      return n;
    };
    // Only the first 40 bytes go into the message, as one input is over 270000 bytes long.
    EXPECT_EQ(InputOffsetsOf(at, read), expected) << input.substr(0, 40);
    EXPECT_GE(reads, 1);
  }
}

TEST(InputOffsetsOf, StopsWhereTheInputEnds) {
  const std::string input = "<a>\n<b>";
  const auto read = [&](std::uint64_t offset, char* buffer, std::size_t size) {
    // The end is tested first: with unsigned numbers, size minus a larger offset would wrap to a
    // huge count.
    const std::size_t n = offset >= input.size() ? 0 : std::min(size, input.size() - offset);
    std::copy_n(input.data() + offset, n, buffer);
    return n;
  };
  // The text is "<a>\r\n<b>", so its byte 5 comes from input byte 4. Position 99 lies beyond the
  // text and gets no entry, leaving the result shorter than the request.
  EXPECT_EQ(InputOffsetsOf({0, 5, 99}, read), (std::vector<std::uint64_t>{0, 4}));
}

// Units before a fault in the input (which the scan met before it) map back
// alike however the reads cut the input: a read that holds the fault too
// finds them as reads of a byte each do.
TEST(InputOffsetsOf, FindsTheUnitsBeforeAFaultInAnyReads) {
  const std::string before = "<a>\n<b>\xC3\xA9<c>";
  const std::string input = before + "\xC3(<d>";  // a lead byte without its follower
  const PreparedText prepared = PrepareSource(before);
  ASSERT_TRUE(prepared.status.ok());
  ASSERT_FALSE(PrepareSource(input).status.ok());
  std::vector<std::uint64_t> at;
  for (std::size_t k = 0; k < prepared.text.size(); ++k) {
    if (prepared.text[k] == '<') at.push_back(k);
  }
  const std::vector<std::uint64_t> expected = {0, 4, 9};
  for (const std::size_t most : {std::size_t{1}, std::size_t{3}, input.size()}) {
    const auto read = [&](std::uint64_t offset, char* buffer, std::size_t size) {
      const std::size_t n =
          offset >= input.size() ? 0 : std::min({size, most, input.size() - offset});
      std::copy_n(input.data() + offset, n, buffer);
      return n;
    };
    EXPECT_EQ(InputOffsetsOf(at, read), expected) << "reads of at most " << most;
  }
}

// Keeping the file's letter case changes nothing but the letters: the mark,
// the line breaks, the length and the faults are as when upper-casing.
TEST(PrepareKeepingCase, LeavesLettersAsTheyAre) {
  // The last row splits its literal before the 'a', which the hex escape would otherwise swallow
  // as another digit. Its length is 3: two units for the character beyond U+FFFF and one for the
  // letter.
  const struct {
    std::string bytes;
    std::string text;
    std::uint64_t utf16_length;
  } cases[] = {
      {"\xEF\xBB\xBF<Placemark><name>Tokyo station</name>", "<Placemark><name>Tokyo station</name>",
       37},
      {"abcxyz ABC 019 {|}~`@[ and a longer run of plain letters",
       "abcxyz ABC 019 {|}~`@[ and a longer run of plain letters", 56},
      {"caf\xC3\xA9 \xC3\x89t\xC3\xA9 \xCE\xB1\xCF\x89 \xD0\xB4\xD1\x8F \xC3\x9F \xC4\xB1",
       "caf\xC3\xA9 \xC3\x89t\xC3\xA9 \xCE\xB1\xCF\x89 \xD0\xB4\xD1\x8F \xC3\x9F \xC4\xB1", 18},
      {"line one\nline two\rline three\r\n", "line one\r\nline two\r\nline three\r\n", 32},
      {"\xF0\x90\x90\xA8"
       "a",
       "\xF0\x90\x90\xA8"
       "a",
       3},
  };
  for (const auto& c : cases) {
    const PreparedText kept = PrepareSource(c.bytes, LetterCase::kKeep);
    ASSERT_TRUE(kept.status.ok()) << kept.status.message;
    EXPECT_EQ(kept.text, c.text);
    EXPECT_EQ(kept.utf16_length, c.utf16_length) << c.text;
    // Both modes must agree on the length, even for dotless i, whose capital has fewer bytes but
    // still one unit.
    EXPECT_EQ(kept.utf16_length, PrepareSource(c.bytes).utf16_length) << c.text;
  }
  for (const std::string& bad : {"caf\xE9 ok"s, "AB\0C"s, "abc\xE3\x81"s}) {
    const PreparedText kept = PrepareSource(bad, LetterCase::kKeep);
    const PreparedText upper = PrepareSource(bad);
    EXPECT_EQ(kept.status.code, upper.status.code);
    EXPECT_EQ(kept.status.offset, upper.status.offset);
  }
}

TEST(PrepareKeepingCase, AnySplitOfTheBytesGivesTheWholeText) {
  // The growing and shrinking run of q shifts each round against the chunk size, so that cuts fall
  // at varied places, among them inside characters of two to four bytes and between CR and LF.
  std::string bytes;
  for (int i = 0; i < 40; ++i) {
    bytes += "<Placemark>\n  <name>Sta\xC3\xA7\xC3\xA3o \xE6\x9D\xB1 \xF0\x9F\x98\x80 ";
    bytes += std::string(static_cast<std::size_t>(i % 19), 'q') + "</name>\r\n</Placemark>\r";
  }
  const PreparedText whole = PrepareSource(bytes, LetterCase::kKeep);
  ASSERT_TRUE(whole.status.ok());
  // A chunk of 1 cuts every sequence and every CR LF; 4096 exceeds the roughly 2700 bytes and
  // feeds them in one go.
  for (const std::size_t chunk : {1, 2, 3, 7, 16, 17, 4096}) {
    // A preparer carries state from one chunk to the next, so each chunk size starts with a new
    // one. Feed appends to the text it is given.
    Preparer preparer(LetterCase::kKeep);
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      ASSERT_TRUE(preparer.Feed(std::string_view(bytes).substr(at, chunk), text).ok());
    }
    // Finish has no text to write to, so the break for the lone CR that ends the input must
    // already have come out of Feed.
    ASSERT_TRUE(preparer.Finish().ok());
    EXPECT_EQ(text, whole.text) << "chunks of " << chunk;
    EXPECT_EQ(preparer.utf16_length(), whole.utf16_length);
  }
}

}  // namespace
}  // namespace vestorn
