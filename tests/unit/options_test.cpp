// The command line becomes options, or a usage error.
#include "options.h"

#include <gtest/gtest.h>

namespace vestorn::cli {
namespace {

struct ArgsCase {
  std::vector<std::string> args;
  std::string error_part;  // empty: no error expected
};

class ParseArgs : public testing::TestWithParam<ArgsCase> {};

TEST_P(ParseArgs, AcceptsOrRejects) {
  const ParsedOptions parsed = ParseOptions(GetParam().args);
  if (GetParam().error_part.empty()) {
    EXPECT_EQ(parsed.error, "");
  } else {
    EXPECT_NE(parsed.error.find(GetParam().error_part), std::string::npos) << parsed.error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArgs,
    testing::Values(ArgsCase{{}, ""}, ArgsCase{{"a.kml"}, ""}, ArgsCase{{"-"}, ""},
                    ArgsCase{{"-o", "x.csv", "a.kml"}, ""}, ArgsCase{{"-ox.csv", "a.kml"}, ""},
                    ArgsCase{{"--output=x.csv", "a.kml"}, ""},
                    ArgsCase{{"-d", "out", "-j", "3", "a.kml", "b.kml"}, ""},
                    ArgsCase{{"--", "-weird.kml"}, ""}, ArgsCase{{"a.kml", "b.kml"}, "-d"},
                    ArgsCase{{"-x"}, "unknown option"}, ArgsCase{{"-o"}, "needs a value"},
                    ArgsCase{{"-d", "out"}, "INPUT"},
                    ArgsCase{{"-d", "out", "-j", "0", "a.kml"}, "-j"},
                    ArgsCase{{"-d", "out", "-j", "two", "a.kml"}, "-j"},
                    ArgsCase{{"-j", "2", "a.kml"}, "-d"},
                    ArgsCase{{"-o", "x", "-d", "out", "a.kml"}, "together"},
                    ArgsCase{{"-d", "out", "-"}, "standard input"}));

TEST(ParseArgs, FillsTheOptions) {
  const ParsedOptions parsed = ParseOptions({"-d", "out", "--jobs", "4", "a.kml", "b.kml"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.directory, "out");
  EXPECT_EQ(parsed.options.jobs, 4u);
  EXPECT_EQ(parsed.options.inputs, (std::vector<std::string>{"a.kml", "b.kml"}));
  EXPECT_EQ(ParseOptions({}).options.inputs, std::vector<std::string>{"-"});
  EXPECT_TRUE(ParseOptions({"a", "b", "--help"}).options.help);
}

}  // namespace
}  // namespace vestorn::cli
