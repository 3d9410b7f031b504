// Every search in its SSE2 form answers as its plain twin does, on random
// texts drawn mostly from the bytes the searches look for.
#include "scan_primitives.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vestorn::scan {
namespace {

#if VESTORN_SCAN_SSE2

std::string RandomText(std::mt19937& rng, std::size_t size) {
  static constexpr char kBytes[] = {' ', '\t', '\r', '\n', ',', '"', '<',    '>',
                                    '&', '1',  '.',  'A',  '-', ']', '\x80', '\xFF'};
  std::string text(size, ' ');
  for (char& c : text) {
    // A quarter of the bytes may take any value; the rest come from the list. Values from 0x80 up
    // are negative where char is signed, which could upset a comparison.
    c = rng() % 4 == 0 ? static_cast<char>(rng() % 256) : kBytes[rng() % sizeof kBytes];
  }
  return text;
}

// A text that is mostly one byte, so that hits come late or not at all.
std::string SparseText(std::mt19937& rng, std::size_t size, char fill) {
  std::string text(size, fill);
  if (size != 0 && rng() % 2 == 0) text[rng() % size] = RandomText(rng, 1)[0];
  return text;
}

TEST(ScanPrimitives, Sse2AnswersAsThePlainForm) {
  std::mt19937 rng(7);
  static constexpr char kTargets[] = {'<', '>', '&', ',', '"', ' ', '\x80'};
  for (int round = 0; round < 20000; ++round) {
    const std::size_t size = rng() % 80;
    const std::string text =
        round % 3 == 0 ? SparseText(rng, size, round % 2 ? 'X' : ' ') : RandomText(rng, size);
    const std::string_view view(text);
    const std::size_t pos = rng() % (size + 2);
    const char a = kTargets[rng() % sizeof kTargets];
    const char b = kTargets[rng() % sizeof kTargets];
    ASSERT_EQ(sse2::FindEither(view, pos, a, b), scalar::FindEither(view, pos, a, b))
        << '"' << text << "\" from " << pos;
    ASSERT_EQ(sse2::SkipSpace(view, pos), scalar::SkipSpace(view, pos))
        << '"' << text << "\" from " << pos;
    const std::string_view field = view.substr(std::min(pos, size));
    ASSERT_EQ(sse2::NeedsQuotes(field), scalar::NeedsQuotes(field)) << '"' << field << '"';
    // With the units after a '<' that may open a style.
    std::string styled = text;
    for (char& c : styled) c = c == 'A' ? 's' : c == '&' ? '!' : c == '1' ? 'S' : c;
    ASSERT_EQ(sse2::FindStyleOpening(styled, pos), scalar::FindStyleOpening(styled, pos))
        << '"' << styled << "\" from " << pos;
    if (size >= 32) {
      const char* p = text.data() + rng() % (size - 31);
      const TupleMasks s = sse2::Masks32(p), t = scalar::Masks32(p);
      ASSERT_EQ(s.commas, t.commas) << std::string_view(p, 32);
      ASSERT_EQ(s.stops, t.stops) << std::string_view(p, 32);
    }
  }
}

#endif

// The plain forms on their own, against what they promise.
TEST(ScanPrimitives, PlainFormsKeepTheirPromises) {
  EXPECT_EQ(scalar::FindEither("abc<d>", 0, '<', '>'), 3u);
  EXPECT_EQ(scalar::FindEither("abc<d>", 4, '<', '>'), 5u);
  EXPECT_EQ(scalar::FindEither("abc", 1, '<', '>'), 3u);
  EXPECT_EQ(scalar::FindEither("abc", 9, '<', '>'), 3u);
  EXPECT_EQ(scalar::SkipSpace(" \t\r\nx ", 0), 4u);
  EXPECT_EQ(scalar::FindStyleOpening("<p>a<b><Style>", 0), 7u);
  EXPECT_EQ(scalar::FindStyleOpening("<p><!-- -->", 1), 3u);
  EXPECT_EQ(scalar::FindStyleOpening("<p>< style>", 0), 3u);
  EXPECT_EQ(scalar::FindStyleOpening("<p><STYLE>", 0), 3u);
  EXPECT_EQ(scalar::FindStyleOpening("<p>x<", 0), 4u);  // what follows is in the next chunk
  EXPECT_EQ(scalar::FindStyleOpening("<p><b></p>", 0), 10u);
  EXPECT_EQ(scalar::SkipSpace("   ", 1), 3u);
  EXPECT_FALSE(scalar::NeedsQuotes("A B;C\t"));
  for (const char c : {',', '"', '\r', '\n'})
    EXPECT_TRUE(scalar::NeedsQuotes(std::string("A") + c));
  const std::string tuple = "1.5,2\"5 <\t\r\n,,xxxxxxxxxxxxxxxxxxxx";
  const TupleMasks m = scalar::Masks32(tuple.data());
  EXPECT_EQ(m.commas, (1u << 3) | (1u << 12) | (1u << 13));
  EXPECT_EQ(m.stops, (1u << 5) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11));
}

}  // namespace
}  // namespace vestorn::scan
