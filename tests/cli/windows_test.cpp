// kml2csv.exe under Wine, where Windows differs: Unicode names, the ANSI code
// page, names Windows keeps for devices, and paths with backslashes. Run by
// scripts/test with VESTORN_KML2CSV naming the Wine wrapper and the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files.h"
#include "run_command.h"

using vestorn::test::FreshFolder;
using vestorn::test::ReadBytes;
using vestorn::test::WriteBytes;

namespace {

namespace fs = std::filesystem;

const std::string kSampleKml = std::string(VESTORN_SOURCE_DIR) + "/examples/sample.kml";

CommandResult Kml2Csv(std::vector<std::string> args, std::string input = "",
                      std::vector<std::string> env = Utf8Environment("LC_ALL=C")) {
  return RunKml2Csv(KML2CSV_PATH, std::move(args), std::move(input), std::move(env));
}

// The path as Windows spells it: Wine's drive Z: is the root folder.
std::string WindowsPath(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

class WindowsProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestingWindowsProgram())
        << "set VESTORN_KML2CSV to the Wine wrapper and kml2csv.exe (see scripts/test)";
    dir_ = FreshFolder("vestorn-windows");
    sample_csv_ = ReadBytes(std::string(VESTORN_SOURCE_DIR) + "/tests/data/golden/sample.csv");
    ASSERT_FALSE(sample_csv_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string sample_csv_;
};

TEST_F(WindowsProgramTest, JapaneseNamesWork) {
  const fs::path folder = dir_ / "日本語のフォルダ";
  fs::create_directory(folder);
  fs::copy_file(kSampleKml, folder / "東京駅.kml");

  const CommandResult into_folder =
      Kml2Csv({"-d", folder.string(), (folder / "東京駅.kml").string()});
  EXPECT_EQ(into_folder.exit_code, 0) << into_folder.err;
  EXPECT_EQ(ReadBytes(folder / "東京駅.csv"), sample_csv_);

  const CommandResult to_file =
      Kml2Csv({"-o", (folder / "結果.csv").string(), (folder / "東京駅.kml").string()});
  EXPECT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(ReadBytes(folder / "結果.csv"), sample_csv_);

  // Messages give the name as it was typed, in UTF-8.
  const fs::path missing = folder / "存在しない.kml";
  const CommandResult failed = Kml2Csv({missing.string()});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.err, "kml2csv: " + missing.string() + ": No such file or directory\n");
}

// Windows' file systems compare names without letter case: A.csv and a.csv
// are one output, and the second input would overwrite the first's rows.
TEST_F(WindowsProgramTest, NamesDifferingInCaseAreOneOutput) {
  fs::create_directories(dir_ / "one");
  fs::create_directories(dir_ / "two");
  fs::create_directories(dir_ / "out");
  fs::copy_file(kSampleKml, dir_ / "one" / "A.kml");
  WriteBytes(dir_ / "two" / "a.kml", "<Placemark><name>other</name></Placemark>\n");
  const std::string first = (dir_ / "one" / "A.kml").string();
  const std::string second = (dir_ / "two" / "a.kml").string();
  const CommandResult r = Kml2Csv({"-d", (dir_ / "out").string(), first, second});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(second + ": would overwrite "), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(dir_ / "out" / "A.csv"), sample_csv_);
}

TEST_F(WindowsProgramTest, BackslashesSeparateFolders) {
  fs::create_directory(dir_ / "data");
  fs::copy_file(kSampleKml, dir_ / "data" / "route.kml");
  fs::create_directory(dir_ / "out");
  const CommandResult r =
      Kml2Csv({"-d", WindowsPath(dir_ / "out"), WindowsPath(dir_ / "data" / "route.kml")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir_ / "out" / "route.csv"), sample_csv_);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), {}), 1);
}

struct PageCase {
  const char* locale;  // the locale Wine starts in, which sets the ANSI code page
  const char* code_page;
  std::string mark;  // what the file begins with
  std::string name;  // the CSV's name field
  int replaced;      // characters written as '?'
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.code_page;
}

class AnsiCodePage : public WindowsProgramTest, public testing::WithParamInterface<PageCase> {};

TEST_P(AnsiCodePage, WritesThePageWithOneSubstitutePerCharacter) {
  // café, 東京, ā, U+301C wave dash, U+2212 minus, an emoji, halfwidth katakana a
  const std::string kml =
      "<Placemark><name>Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xC4\x81\xE3\x80\x9C\xE2\x88\x92"
      "\xF0\x9F\x98\x80\xEF\xBD\xB1</name></Placemark>\n";
  const CommandResult r = Kml2Csv({}, kml, {std::string("LC_ALL=") + GetParam().locale});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, GetParam().mark + "lat,lon,name,snippet,description\r\n,," + GetParam().name +
                       ",undefined,undefined\r\n");
  // Said, and counted exactly.
  EXPECT_EQ(r.err, GetParam().replaced == 0
                       ? ""
                       : "kml2csv: (standard output): warning: " +
                             std::to_string(GetParam().replaced) + " characters not in code page " +
                             GetParam().code_page + " were written as \"?\"\n");
}

// In the ANSI code page by default, with the names intact in UTF-8 when asked.
TEST_F(WindowsProgramTest, EncodingUtf8KeepsJapaneseNames) {
  const std::string kml =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
      "<Placemark><name>\x93\x8C\x8B\x9E\x89\x77</name></Placemark>\n"
      "<Placemark><name>\x87\x40 \xFB\xFC</name></Placemark>\n";
  const std::string header = "lat,lon,name,snippet,description\r\n";
  const std::vector<std::string> western = {"LC_ALL=en_US.UTF-8"};
  const CommandResult ansi = Kml2Csv({}, kml, western);
  EXPECT_EQ(ansi.exit_code, 0) << ansi.err;
  EXPECT_EQ(ansi.out, header + ",,???,undefined,undefined\r\n,,? ?,undefined,undefined\r\n");
  EXPECT_EQ(ansi.err,
            "kml2csv: (standard output): warning: 5 characters not in code page 1252 were "
            "written as \"?\"\n");
  // 東京駅, ① and 髙 (IBM's kanji) from Windows' own page 932.
  const CommandResult utf8 = Kml2Csv({"--encoding", "utf-8"}, kml, western);
  EXPECT_EQ(utf8.exit_code, 0) << utf8.err;
  EXPECT_EQ(utf8.err, "");
  EXPECT_EQ(utf8.out, "\xEF\xBB\xBF" + header +
                          ",,\xE6\x9D\xB1\xE4\xBA\xAC\xE9\xA7\x85,undefined,undefined\r\n"
                          ",,\xE2\x91\xA0 \xE9\xAB\x99,undefined,undefined\r\n");
}

// Output for scripts on Windows: the byte-order mark left out and lines
// ended by LF reach standard output and a file as written, an LF never made
// a CR LF on the way.
TEST_F(WindowsProgramTest, OutputForScriptsKeepsItsLineEnds) {
  const std::string kml =
      "<Placemark><name>a</name><description>one\ntwo</description>"
      "<Point><coordinates>1,2</coordinates></Point></Placemark>\n";
  const std::string csv = "lat,lon,name,snippet,description\n2,1,A,undefined,\"one\ntwo\"\n";
  const std::vector<std::string> args = {"--encoding", "utf-8", "--details",
                                         "--no-bom",   "--eol", "lf"};
  const CommandResult out = Kml2Csv(args, kml);
  EXPECT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(out.out, csv);
  std::vector<std::string> to_file = args;
  to_file.insert(to_file.end(), {"-o", (dir_ / "o.csv").string()});
  const CommandResult file = Kml2Csv(to_file, kml);
  EXPECT_EQ(file.exit_code, 0) << file.err;
  EXPECT_EQ(ReadBytes(dir_ / "o.csv"), csv);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, AnsiCodePage,
    testing::Values(
        // Western: É kept; the rest has no place in the page.
        PageCase{"en_US.UTF-8", "1252", "", "CAF\xC9 ?? ?????", 7},
        // Japanese: 東京 and the halfwidth katakana kept; É, and U+301C and
        // U+2212, which Windows' page 932 does not map, are not.
        PageCase{"ja_JP.UTF-8", "932", "", "CAF? \x93\x8C\x8B\x9E ????\xB1", 5},
        // UTF-8: the mark and every character, upper-cased.
        PageCase{"hi_IN.UTF-8", "65001", "\xEF\xBB\xBF",
                 "CAF\xC3\x89 \xE6\x9D\xB1\xE4\xBA\xAC \xC4\x80\xE3\x80\x9C\xE2\x88\x92"
                 "\xF0\x9F\x98\x80\xEF\xBD\xB1",
                 0}),
    [](const testing::TestParamInfo<PageCase>& param) {
      return std::string("CodePage") + param.param.code_page;
    });

// Another drive letter for Wine's Z:, the root folder, as a subst or a
// mapped drive gives Windows one: Wine keeps its drives as links in the
// prefix's dosdevices folder (the wrapper's prefix, see scripts/wine-run).
class SecondDrive {
 public:
  SecondDrive() {
    const char* prefix = std::getenv("WINEPREFIX");
    const fs::path devices =
        fs::path(prefix != nullptr && *prefix != '\0'
                     ? prefix
                     : std::string(VESTORN_SOURCE_DIR) + "/build-windows/wine") /
        "dosdevices";
    for (char letter = 'y'; letter > 'd' && link_.empty(); --letter) {
      const fs::path link = devices / (std::string(1, letter) + ":");
      std::error_code taken;
      fs::create_symlink("/", link, taken);
      if (taken) continue;
      link_ = link;
      letter_ = static_cast<char>(letter - 'a' + 'A');
    }
  }
  ~SecondDrive() {
    std::error_code ignored;
    if (!link_.empty()) fs::remove(link_, ignored);
  }
  bool made() const { return !link_.empty(); }
  // `path` on this drive.
  std::string Path(const fs::path& path) const { return letter_ + WindowsPath(path).substr(1); }

 private:
  fs::path link_;
  char letter_ = '?';
};

// Another drive letter for the same folder names the same file: its volume
// and file index tell, not its name (kml2csv.exe blamed "another program").
TEST_F(WindowsProgramTest, AnOutputThatIsTheInputThroughAnotherDriveIsRefused) {
  const SecondDrive drive;
  ASSERT_TRUE(drive.made());
  const std::string kml = ReadBytes(kSampleKml);
  WriteBytes(dir_ / "s.kml", kml);
  WriteBytes(dir_ / "x.csv", kml);
  const std::string s = WindowsPath(dir_ / "s.kml"), x = WindowsPath(dir_ / "x.csv");
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"-o", drive.Path(dir_ / "s.kml"), s},
       s + ": would overwrite itself, as " + drive.Path(dir_ / "s.kml") + " is the same file"},
      {{"-d", drive.Path(dir_), x},
       x + ": would overwrite itself, as " + drive.Path(dir_ / "x.csv") + " is the same file"},
  };
  for (const auto& c : cases) {
    const CommandResult r = Kml2Csv(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "kml2csv: " + c.said + "\n");
  }
  EXPECT_EQ(ReadBytes(dir_ / "s.kml"), kml);
  EXPECT_EQ(ReadBytes(dir_ / "x.csv"), kml);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);
}

TEST_F(WindowsProgramTest, DeviceNamesAreRefused) {
  for (const char* name : {"NUL", "con.csv", "COM1.txt", "lpt2.csv.bak", "AUX"}) {
    const fs::path target = dir_ / name;
    const CommandResult r = Kml2Csv({"-o", target.string(), kSampleKml});
    EXPECT_EQ(r.exit_code, 1) << name;
    EXPECT_EQ(r.err, "kml2csv: " + target.string() +
                         ": a name Windows reserves for a device (CON, NUL, COM1...)\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 0);
}

}  // namespace
