// kml2csv as a user runs it: arguments, files, exit codes, messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_command.h"

namespace {

namespace fs = std::filesystem;

const std::string kSampleKml = std::string(VESTORN_SOURCE_DIR) + "/examples/sample.kml";

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

CommandResult Kml2Csv(std::vector<std::string> args, std::string input = "",
                      std::vector<std::string> env = {"LC_ALL=C"}) {
  args.insert(args.begin(), KML2CSV_PATH);
  return RunCommand({std::move(args), std::move(input), std::move(env)});
}

class Kml2CsvTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vestorn-cli-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    sample_csv_ = Read(std::string(VESTORN_SOURCE_DIR) + "/tests/data/golden/sample.csv");
    ASSERT_FALSE(sample_csv_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string sample_csv_;
};

TEST_F(Kml2CsvTest, ReadsAPathOrStandardInput) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{kSampleKml}, {"-"}, {}, {"-o", "-", "-"}}) {
    const CommandResult r = Kml2Csv(args, args.empty() || args.back() == "-" ? Read(kSampleKml) : "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, sample_csv_);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Kml2CsvTest, WritesToAFileWithMinusO) {
  const fs::path out = dir_ / "out.csv";
  Put(out, "an old and longer content that must go entirely");
  const CommandResult r = Kml2Csv({"-o", out.string(), kSampleKml});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Read(out), sample_csv_);
}

TEST_F(Kml2CsvTest, FailedInputLeavesTheOldOutputAndNoTemporary) {
  const fs::path bad = dir_ / "bad.kml";
  // The fault lies beyond the first read, after rows were made.
  Put(bad, Read(kSampleKml) + std::string(3 << 20, ' ') + "\xC3(");
  const fs::path out = dir_ / "out.csv";
  Put(out, "old");
  const CommandResult r = Kml2Csv({"-o", out.string(), bad.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kml2csv: " + bad.string() + ": not UTF-8 text (ill-formed sequence at byte offset " +
                       std::to_string(Read(kSampleKml).size() + (3 << 20)) + ")\n");
  EXPECT_EQ(Read(out), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);

  // On standard output, what was written before the fault stays written.
  const CommandResult to_stdout = Kml2Csv({bad.string()});
  EXPECT_EQ(to_stdout.exit_code, 1);
  EXPECT_EQ(to_stdout.out.rfind(sample_csv_, 0), 0u);
}

TEST_F(Kml2CsvTest, ReportsEachFailedInputAndGoesOn) {
  Put(dir_ / "nul.kml", std::string("<kml>\0</kml>", 12));
  Put(dir_ / "latin1.kml", "<name>caf\xE9</name>");
  fs::create_directory(dir_ / "a");
  fs::copy_file(kSampleKml, dir_ / "a" / "route.kml");
  fs::copy_file(kSampleKml, dir_ / "track");
  const fs::path missing = dir_ / "missing.kml";
  const fs::path out = dir_ / "out";
  fs::create_directory(out);

  for (const char* jobs : {"1", "3"}) {
    const CommandResult r =
        Kml2Csv({"-d", out.string(), "-j", jobs, (dir_ / "a" / "route.kml").string(),
                 missing.string(), (dir_ / "nul.kml").string(), (dir_ / "latin1.kml").string(),
                 (dir_ / "track").string()});
    EXPECT_EQ(r.exit_code, 1);
    for (const std::string& line :
         {"kml2csv: " + missing.string() + ": No such file or directory\n",
          "kml2csv: " + (dir_ / "nul.kml").string() + ": not text (NUL byte at byte offset 5)\n",
          "kml2csv: " + (dir_ / "latin1.kml").string() +
              ": not UTF-8 text (ill-formed sequence at byte offset 9)\n"}) {
      EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    }
    EXPECT_EQ(Read(out / "route.csv"), sample_csv_);
    EXPECT_EQ(Read(out / "track.csv"), sample_csv_);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), {}), 2) << "jobs " << jobs;
    fs::remove_all(out);
    fs::create_directory(out);
  }
}

TEST_F(Kml2CsvTest, UsageErrorsExitWithTwo) {
  const CommandResult several = Kml2Csv({kSampleKml, kSampleKml});
  EXPECT_EQ(several.exit_code, 2);
  EXPECT_NE(several.err.find("-d DIR"), std::string::npos) << several.err;
  EXPECT_EQ(several.out, "");
  EXPECT_EQ(Kml2Csv({"--frobnicate"}).exit_code, 2);
  EXPECT_EQ(Kml2Csv({"-d", dir_.string(), "-j", "0", kSampleKml}).exit_code, 2);
}

TEST_F(Kml2CsvTest, HelpAndVersion) {
  const CommandResult help = Kml2Csv({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: kml2csv", 0), 0u);
  const CommandResult version = Kml2Csv({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_NE(version.out.find("vestorn"), std::string::npos);
  EXPECT_NE(version.out.find("1.0.0.0"), std::string::npos);
}

TEST_F(Kml2CsvTest, FolderAsInputIsAnError) {
  const CommandResult r = Kml2Csv({dir_.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kml2csv: " + dir_.string() + ": Is a directory\n");
}

TEST_F(Kml2CsvTest, ClosedPipeEndsQuietly) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += "<Placemark><name>P</name></Placemark>\n";
  CommandSpec spec{{KML2CSV_PATH}, big, {"LC_ALL=C"}, true};
  const CommandResult r = RunCommand(spec);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(Kml2CsvTest, LegacyLocaleWritesItsSetWithSubstitutes) {
  const std::string kml =
      "<Placemark><name>Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC</name></Placemark>\n";
  const CommandResult r = Kml2Csv({}, kml, {"LC_ALL=en_US.ISO-8859-1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "lat,lon,name,snippet,description\r\n,,CAF\xC9 ??,undefined,undefined\r\n");
  EXPECT_EQ(Kml2Csv({}, kml, {"LC_ALL=C.UTF-8"}).out,
            "\xEF\xBB\xBFlat,lon,name,snippet,description\r\n,,CAF\xC3\x89 \xE6\x9D\xB1\xE4\xBA\xAC,"
            "undefined,undefined\r\n");
}

}  // namespace
