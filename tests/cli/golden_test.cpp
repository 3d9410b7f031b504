// Every golden CSV under tests/data/golden is what kml2csv writes for its KML.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files.h"
#include "run_command.h"

using vestorn::test::FreshFolder;
using vestorn::test::ReadBytes;
using vestorn::test::WriteBytes;

namespace {

namespace fs = std::filesystem;

// The folder drives this test: a CSV added to tests/data/golden is compared without an edit here,
// provided a KML with the same stem exists. The iterator does not descend, so the files in the
// options subfolder are left to OptionOutputsMatch.
TEST(Golden, OutputsMatch) {
  const fs::path root = VESTORN_SOURCE_DIR;
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(root / "tests/data/golden")) {
    // Skips what is not a golden CSV, the options subfolder included, since its name has no
    // extension.
    if (entry.path().extension() != ".csv") continue;
    const std::string stem = entry.path().stem().string();
    fs::path kml = root / "tests/data/corpus" / (stem + ".kml");
    // The corpus wins when both folders hold the stem: shapes.csv is matched with
    // examples/shapes.kml only if tests/data/corpus has no shapes.kml.
    if (!fs::exists(kml)) kml = root / "examples" / (stem + ".kml");
    // A golden file without its KML ends the whole test here, while the EXPECT checks below let
    // the remaining files still be compared.
    ASSERT_TRUE(fs::exists(kml)) << "no KML for " << entry.path();
    std::vector<std::string> args = Kml2CsvCommand(KML2CSV_PATH);
    args.push_back(kml.string());
    const CommandResult r = RunCommand({args, "", Utf8Environment("LC_ALL=C")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The whole output is compared as one string, so a changed byte order mark or line ending
    // fails just as a changed value does.
    EXPECT_EQ(r.out, ReadBytes(entry.path())) << kml;
    ++compared;
  }
  // Without this floor, a folder with no CSV files would pass with nothing compared.
  EXPECT_GE(compared, 10);
}

// Each option on real files and on the examples of docs/csv.md:
// `../golden/options/STEM.TAG.csv` is what kml2csv writes for STEM.kml with
// the options of TAG.
TEST(Golden, OptionOutputsMatch) {
  const fs::path root = VESTORN_SOURCE_DIR;
  const struct {
    const char* stem;
    const char* tag;
    std::vector<std::string> options;
  } cases[] = {
      {"libkml-kmlsamples", "ids", {"--ids"}},
      {"libkml-kmlsamples", "alt", {"--alt"}},
      {"libkml-kmlsamples", "time", {"--time"}},
      {"libkml-kmlsamples", "folders", {"--folders"}},
      {"libkml-kmlsamples", "details", {"--details"}},
      {"libkml-kmlsamples", "table", {"--table"}},
      {"libkml-kmlsamples", "polygons-vertices", {"--polygons", "vertices"}},
      {"libkml-kmlsamples", "polygons-centroid", {"--polygons", "centroid"}},
      {"libkml-polygons2d", "table", {"--table"}},
      {"togeojson-gxtrack", "time", {"--time", "--ids", "--alt"}},
      {"togeojson-multigeometry", "points-all", {"--points", "all", "--ids"}},
      {"togeojson-extended_data", "data", {"--data"}},
      {"libkml-gnis-ak-first-101", "data", {"--data"}},
      {"libkml-gnis-ak-first-101", "all", {"--all", "--decimal-comma"}},
      {"togeojson-linestring", "sep-tab", {"--sep", "tab", "--alt"}},
      {"libkml-polygons2d", "points-all", {"--points", "all"}},
      {"libkml-polygons2d", "polygons-centroid", {"--points", "all", "--polygons", "centroid"}},
      {"libkml-kmlsamples", "sep-semicolon", {"--sep", ";", "--details"}},
      {"libkml-kmlsamples", "decimal-comma", {"--decimal-comma", "--alt"}},
      {"shapes", "points-all", {"--points", "all"}},
      {"shapes", "polygons-centroid", {"--points", "all", "--polygons", "centroid"}},
      {"shapes", "polygons-vertices", {"--polygons", "vertices", "--ids"}},
      {"shapes", "decimal-comma", {"--decimal-comma", "--alt"}},
      {"attributes", "data", {"--data"}},
      {"attributes", "table", {"--table"}},
      {"attributes", "track-data", {"--track-data"}},
      {"attributes", "list-fields", {"--list-fields"}},
      {"attributes", "all", {"--all"}},
  };
  for (const auto& c : cases) {
    fs::path kml = root / "tests/data/corpus" / (std::string(c.stem) + ".kml");
    if (!fs::exists(kml)) kml = root / "examples" / (std::string(c.stem) + ".kml");
    const fs::path golden =
        root / "tests/data/golden/options" / (std::string(c.stem) + "." + c.tag + ".csv");
    std::vector<std::string> args = Kml2CsvCommand(KML2CSV_PATH);
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(kml.string());
    const CommandResult r = RunCommand({args, "", Utf8Environment("LC_ALL=C")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, ReadBytes(golden)) << golden;
  }
}

}  // namespace
