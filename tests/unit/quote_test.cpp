// File names in messages: printable UTF-8 as it is, anything else quoted for
// a shell so that one name takes one line and reaches a terminal harmlessly.
#include "quote.h"

#include <gtest/gtest.h>

namespace vestorn::cli {
namespace {

struct QuoteCase {
  std::string name;
  std::string shown;
};

class QuoteNameCases : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteNameCases, ShowsTheName) {
  EXPECT_EQ(QuoteName(GetParam().name), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Ordinary, QuoteNameCases,
    testing::Values(QuoteCase{"route.kml", "route.kml"}, QuoteCase{"a b/it's.kml", "a b/it's.kml"},
                    QuoteCase{"caf\xC3\xA9.kml", "caf\xC3\xA9.kml"},
                    QuoteCase{"\xE6\x9D\xB1\xE4\xBA\xAC.kml", "\xE6\x9D\xB1\xE4\xBA\xAC.kml"},
                    QuoteCase{"\xF0\x9F\x97\xBA.kml", "\xF0\x9F\x97\xBA.kml"}, QuoteCase{"", ""}));

INSTANTIATE_TEST_SUITE_P(
    Quoted, QuoteNameCases,
    testing::Values(QuoteCase{"bad\nname.kml", "'bad'$'\\n''name.kml'"},
                    QuoteCase{"\ttab", "$'\\t''tab'"}, QuoteCase{"end\r", "'end'$'\\r'"},
                    QuoteCase{"two\n\nlines", "'two'$'\\n\\n''lines'"},
                    QuoteCase{"esc\033[2J", "'esc'$'\\033''[2J'"},
                    QuoteCase{"del\x7F", "'del'$'\\177'"}, QuoteCase{"it's\n", "'it'\\''s'$'\\n'"},
                    QuoteCase{"caf\xE9.kml", "'caf'$'\\351''.kml'"},   // Latin-1, not UTF-8
                    QuoteCase{"csi\xC2\x9B", "'csi'$'\\302\\233'"},    // a C1 control
                    QuoteCase{"over\xC0\xAF", "'over'$'\\300\\257'"},  // overlong
                    QuoteCase{"surrogate\xED\xA0\x80", "'surrogate'$'\\355\\240\\200'"},
                    QuoteCase{"cut\xE6\x9D", "'cut'$'\\346\\235'"},  // sequence cut short
                    QuoteCase{"beyond\xF4\x90\x80\x80", "'beyond'$'\\364\\220\\200\\200'"}));

}  // namespace
}  // namespace vestorn::cli
