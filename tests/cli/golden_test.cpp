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

TEST(Golden, OutputsMatch) {
  const fs::path root = VESTORN_SOURCE_DIR;
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(root / "tests/data/golden")) {
    if (entry.path().extension() != ".csv") continue;
    const std::string stem = entry.path().stem().string();
    fs::path kml = root / "tests/data/corpus" / (stem + ".kml");
    if (!fs::exists(kml)) kml = root / "examples" / (stem + ".kml");
    ASSERT_TRUE(fs::exists(kml)) << "no KML for " << entry.path();
    std::vector<std::string> args = Kml2CsvCommand(KML2CSV_PATH);
    args.push_back(kml.string());
    const CommandResult r = RunCommand({args, "", Utf8Environment("LC_ALL=C")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, ReadBytes(entry.path())) << kml;
    ++compared;
  }
  EXPECT_GE(compared, 10);
}

}  // namespace
