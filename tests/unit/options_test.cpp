// The command line becomes options, or a usage error.
#include "options.h"

#include <gtest/gtest.h>

namespace vestorn::cli {
namespace {

// The arguments come without a program name, so the first element is already an option or an
// input. error_part is a fragment to look for in the message, which leaves the rest of the wording
// free to change.
struct ArgsCase {
  std::vector<std::string> args;
  std::string error_part;  // empty: no error expected
};

class ParseArgs : public testing::TestWithParam<ArgsCase> {};

TEST_P(ParseArgs, AcceptsOrRejects) {
  const ParsedOptions parsed = ParseOptions(GetParam().args);
  // The empty case needs its own branch: searching for an empty string succeeds at position 0 in
  // any message, so the find below would pass even when the parser had reported an error.
  if (GetParam().error_part.empty()) {
    EXPECT_EQ(parsed.error, "");
  } else {
    EXPECT_NE(parsed.error.find(GetParam().error_part), std::string::npos) << parsed.error;
  }
}

// No argument at all is accepted, yet "-d out" without an input is an error. Two inputs need -d,
// and so does -j even with a single input. An empty value counts as missing for -o and -d, whether
// it stands as its own argument or after "--output=".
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
                    ArgsCase{{"-d", "out", "-"}, "standard input"},
                    ArgsCase{{"-o", "", "a.kml"}, "-o needs a path"},
                    ArgsCase{{"--output=", "a.kml"}, "-o needs a path"},
                    ArgsCase{{"-d", "", "a.kml"}, "-d needs a folder"}));

TEST(ParseArgs, FillsTheOptions) {
  const ParsedOptions parsed = ParseOptions({"-d", "out", "--jobs", "4", "a.kml", "b.kml"});
  // Asserted rather than expected, since the option values mean nothing once parsing has failed.
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.directory, "out");
  EXPECT_EQ(parsed.options.jobs, 4u);
  EXPECT_EQ(parsed.options.inputs, (std::vector<std::string>{"a.kml", "b.kml"}));
  // With no arguments the input list is not left empty but holds "-", the same name a user can
  // give explicitly.
  EXPECT_EQ(ParseOptions({}).options.inputs, std::vector<std::string>{"-"});
  // Two inputs without -d are an error in the table above, but the help flag must be set all the
  // same, even when it comes last.
  EXPECT_TRUE(ParseOptions({"a", "b", "--help"}).options.help);
}

TEST(ParseArgs, DetailsAndKeepCaseApartOrTogether) {
  const struct {
    std::vector<std::string> args;
    bool details, keep_case;
  } cases[] = {
      {{"a.kml"}, false, false},
      {{"--details", "a.kml"}, true, false},
      {{"a.kml", "--keep-case"}, false, true},
      {{"-d", "out", "--keep-case", "-j", "2", "a.kml", "--details", "b.kml"}, true, true},
      {{"--", "--details"}, false, false},  // an input of that name
  };
  // Each row has at least one argument, which the messages rely on when they print c.args[0]; an
  // empty row would read past the vector.
  for (const auto& c : cases) {
    const ParsedOptions parsed = ParseOptions(c.args);
    ASSERT_EQ(parsed.error, "") << c.args[0];
    EXPECT_EQ(parsed.options.convert.details, c.details) << c.args[0];
    // Two truth values are compared, so a row with keep_case false also demands that the letter
    // case is something other than kKeep.
    EXPECT_EQ(parsed.options.convert.letter_case == vestorn::LetterCase::kKeep, c.keep_case)
        << c.args[0];
  }
  // A plain switch takes no value, and a shortened option name is not completed to the full one.
  EXPECT_NE(ParseOptions({"--details=yes", "a.kml"}).error, "");
  EXPECT_NE(ParseOptions({"--keep", "a.kml"}).error, "");
}

struct WorkersCase {
  unsigned requested;  // -j, 0 when not given
  std::size_t inputs;
  unsigned processors;  // 0: the system could not tell
  unsigned count;
  bool over_ceiling;
};

class CountWorkersCases : public testing::TestWithParam<WorkersCase> {};

TEST_P(CountWorkersCases, ClampToInputsAndCeiling) {
  const WorkersCase& c = GetParam();
  const Workers workers = CountWorkers(c.requested, c.inputs, c.processors);
  EXPECT_EQ(workers.count, c.count);
  EXPECT_EQ(workers.over_ceiling, c.over_ceiling);
  // Unknown processors count as one here, so the ceiling is never zero.
  EXPECT_EQ(workers.ceiling, kJobsPerProcessor * std::max(c.processors, 1u));
}

// The rows fix four jobs per processor: 17 asked on 4 processors gives 16. The ceiling is judged
// before the inputs cut the number down: for 10000 jobs, 3 inputs and 2 processors the ceiling is
// 8, the request is flagged, and the count then falls to 3. With no inputs there is still one
// worker.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountWorkersCases,
    testing::Values(WorkersCase{0, 10, 4, 4, false},     // one per processor
                    WorkersCase{0, 2, 4, 2, false},      // no more than the inputs
                    WorkersCase{3, 10, 4, 3, false},     // as asked
                    WorkersCase{16, 100, 4, 16, false},  // at the ceiling
                    WorkersCase{17, 100, 4, 16, true},   // above it
                    WorkersCase{10000, 1000, 2, 8, true},
                    WorkersCase{10000, 3, 2, 3, true},  // said, though the inputs are fewer
                    WorkersCase{0, 5, 0, 1, false},     // processors unknown
                    WorkersCase{9, 5, 0, 4, true}, WorkersCase{2, 0, 4, 1, false}));

// A conversion's threads (reading, preparing, scanning, writing): the
// processors that the files converted side by side leave it.
TEST(CountWorkers, EachFileTakesTheProcessorsTheOthersLeave) {
  struct Case {
    unsigned requested;
    std::size_t inputs;
    unsigned processors;
    unsigned threads;
  };
  for (const Case& c : {Case{0, 1, 2, 2},      // one input: one worker, every processor
                        Case{1, 10, 2, 2},     // -j 1
                        Case{0, 10, 2, 1},     // a worker per processor
                        Case{2, 10, 4, 2},     // two workers, four processors
                        Case{3, 10, 4, 1},     // three workers leave one each
                        Case{3, 10, 15, 5},    // and five of fifteen
                        Case{0, 1, 1, 1},      // one processor
                        Case{0, 1, 0, 0},      // processors unknown, one worker: as many as found
                        Case{2, 10, 0, 1}}) {  // unknown, and two workers
    SCOPED_TRACE(testing::Message() << c.requested << " jobs, " << c.inputs << " inputs, "
                                    << c.processors << " processors");
    EXPECT_EQ(CountWorkers(c.requested, c.inputs, c.processors).threads, c.threads);
  }
}

TEST(ParseArgs, ColumnAndDialectOptions) {
  // Values are given both as a following argument and after an equals sign, so both spellings are
  // covered in one parse.
  const ParsedOptions all = ParseOptions({"--folders", "--ids", "--time", "--alt", "--points",
                                          "all", "--polygons=centroid", "--decimal-comma", "a"});
  ASSERT_EQ(all.error, "");
  const ConvertOptions& o = all.options.convert;
  EXPECT_TRUE(o.ids && o.alt && o.time && o.folders && o.decimal_comma);
  EXPECT_EQ(o.points, PointRows::kAll);
  EXPECT_EQ(o.polygons, PolygonRows::kCentroid);
  EXPECT_EQ(o.separator, ';');  // implied by the decimal comma
  EXPECT_EQ(ParseOptions({"--sep", "tab", "a"}).options.convert.separator, '\t');
  // An explicit separator wins over the semicolon that the decimal comma implies, although it
  // comes later on the line.
  EXPECT_EQ(ParseOptions({"--decimal-comma", "--sep=tab", "a"}).options.convert.separator, '\t');
  // The first list spells out its type because the element type cannot be deduced from bare nested
  // braces. A comma cannot serve as decimal mark and separator at once, which is why the first row
  // fails. Every row needs two arguments, as the message prints bad[1].
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--decimal-comma", "--sep", ",", "a"},
        {"--sep", "|", "a"},
        {"--points", "some", "a"},
        {"--polygons", "a"},
        {"--polygons=area", "a"}}) {
    EXPECT_NE(ParseOptions(bad).error, "") << bad[0] << " " << bad[1];
  }
}

}  // namespace
}  // namespace vestorn::cli
