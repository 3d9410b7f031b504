// kml2csv as a user runs it: arguments, files, exit codes, messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

const std::string kSampleKml = std::string(VESTORN_SOURCE_DIR) + "/examples/sample.kml";

CommandResult Kml2Csv(std::vector<std::string> args, std::string input = "",
                      std::vector<std::string> env = Utf8Environment("LC_ALL=C")) {
  return RunKml2Csv(KML2CSV_PATH, std::move(args), std::move(input), std::move(env));
}

class Kml2CsvTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshFolder("vestorn-cli");
    sample_csv_ = ReadBytes(std::string(VESTORN_SOURCE_DIR) + "/tests/data/golden/sample.csv");
    ASSERT_FALSE(sample_csv_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string sample_csv_;
};

TEST_F(Kml2CsvTest, ReadsAPathOrStandardInput) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{kSampleKml}, {"-"}, {}, {"-o", "-", "-"}}) {
    const CommandResult r =
        Kml2Csv(args, args.empty() || args.back() == "-" ? ReadBytes(kSampleKml) : "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, sample_csv_);
    EXPECT_EQ(r.err, "");
  }
}

// A Placemark left open is ended and its rows written; each one gets a
// warning naming its opening tag's byte offset in the file, and the
// conversion still succeeds.
TEST_F(Kml2CsvTest, WarnsOfPlacemarksLeftOpen) {
  const std::string kml =
      "\xEF\xBB\xBF<kml>\n<Placemark><name>a</name>\n<Placemark><name>b</name></Placemark>\n"
      "<Placemark><name>c</name>\n";
  const fs::path in = dir_ / "open.kml";
  WriteBytes(in, kml);
  const CommandResult r = Kml2Csv({in.string()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "\xEF\xBB\xBFlat,lon,name,snippet,description\r\n,,A,undefined,undefined\r\n"
            ",,B,undefined,undefined\r\n,,C,undefined,undefined\r\n");
  const std::string file = "kml2csv: " + in.string();
  EXPECT_EQ(r.err, file + ": warning: a Placemark opened at byte offset 9 is not closed\n" + file +
                       ": warning: a Placemark opened at byte offset 73 is not closed\n");

  const CommandResult closed = Kml2Csv({kSampleKml});
  EXPECT_EQ(closed.err, "");
}

// A description's key too long to be a column is told once for the input,
// at the first Placemark that has one, with the rows and with the listing;
// a key at the bound is a column, and without --table nothing is told.
TEST_F(Kml2CsvTest, WarnsOnceOfADescriptionKeyTooLong) {
  const std::string fits(200, 'K');
  const std::string too_long = std::string(200, 'L') + "x";
  const std::string kml = "<kml>\n<Placemark><name>a</name><description>" + fits +
                          ": 1</description></Placemark>\n<Placemark><name>b</name><description>" +
                          too_long + ": 2<br>Near: 3</description></Placemark>\n" +
                          "<Placemark><description>" + too_long + ": 4</description>" +
                          "</Placemark>\n<Placemark><name>d</name>\n";
  const std::size_t second = kml.find("<Placemark><name>b");
  const std::size_t open = kml.rfind("<Placemark>");
  const fs::path in = dir_ / "long.kml";
  WriteBytes(in, kml);
  const std::string file = "kml2csv: " + in.string();
  const std::string told = file + ": warning: a description of the Placemark at byte offset " +
                           std::to_string(second) +
                           " has a key longer than 200 characters, which is no column (told "
                           "once for the input)\n";
  const std::string unclosed = file + ": warning: a Placemark opened at byte offset " +
                               std::to_string(open) + " is not closed\n";
  const struct {
    std::vector<std::string> options;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--table"},
       "lat,lon,name,snippet,description," + fits +
           ",Near\r\n,,A,undefined,undefined,1,\r\n"
           ",,B,undefined,undefined,,3\r\n,,,undefined,undefined,,\r\n,,D,undefined,undefined,,"
           "\r\n",
       told + unclosed},
      {{"--list-fields"}, "source,key,count\r\ntable," + fits + ",1\r\ntable,Near,1\r\n", told},
      {{},
       "lat,lon,name,snippet,description\r\n,,A,undefined,undefined\r\n"
       ",,B,undefined,undefined\r\n,,,undefined,undefined\r\n,,D,undefined,undefined\r\n",
       unclosed},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(in.string());
    const CommandResult r = Kml2Csv(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "\xEF\xBB\xBF" + c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Coordinates that join more than three values by commas alone are read as
// tuples of three, a guess told once per input at the first such
// coordinates' byte: a real file that writes a line so, and two such lines
// after one read as it always was.
TEST_F(Kml2CsvTest, WarnsOnceOfCoordinatesJoinedByCommas) {
  const std::string line =
      "<Placemark><LineString><coordinates>1,2,3,4,5,6</coordinates></LineString></Placemark>\n";
  WriteBytes(dir_ / "joined.kml",
             "<kml>\n<Placemark><LineString><coordinates>1,2 3,4"
             "</coordinates></LineString></Placemark>\n" +
                 line + line + "</kml>\n");
  const struct {
    fs::path kml;
    std::size_t vertices;
  } cases[] = {
      {fs::path(VESTORN_SOURCE_DIR) / "tests/data/corpus/libkml-badcoords.kml", 4},
      {dir_ / "joined.kml", 6},
  };
  for (const auto& c : cases) {
    const CommandResult r = Kml2Csv({c.kml.string()});
    EXPECT_EQ(r.exit_code, 0) << c.kml;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + c.vertices) << r.out;
    // The first <coordinates> holding a run of four values or more.
    const std::string bytes = ReadBytes(c.kml);
    std::size_t at = bytes.find("<coordinates>");
    for (; at != std::string::npos; at = bytes.find("<coordinates>", at + 1)) {
      std::istringstream text(bytes.substr(at + 13, bytes.find('<', at + 1) - at - 13));
      std::string tuple;
      bool joined = false;
      while (text >> tuple) joined = joined || std::count(tuple.begin(), tuple.end(), ',') >= 3;
      if (joined) break;
    }
    ASSERT_NE(at, std::string::npos) << c.kml;
    EXPECT_EQ(r.err, "kml2csv: " + c.kml.string() + ": warning: the coordinates at byte offset " +
                         std::to_string(at) +
                         " join their values by commas alone; read as lon,lat,alt tuples\n");
  }
}

// A file that holds no Placemark (a CSV saved earlier, a GPX file) gives the
// header as before, and a word; a change to a feature is a Placemark tag.
TEST_F(Kml2CsvTest, WarnsOfAFileWithoutPlacemarks) {
  const struct {
    const char* bytes;
    bool warned;
  } cases[] = {
      {"lat,lon,name,snippet,description\r\n1,2,A,undefined,undefined\r\n", true},
      {"<gpx><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt></gpx>\n", true},
      {"", true},
      {"<kml><Placemark targetId=\"x\"></Placemark></kml>", false},
  };
  for (const auto& c : cases) {
    WriteBytes(dir_ / "in.csv", c.bytes);
    const CommandResult r = Kml2Csv({(dir_ / "in.csv").string()});
    EXPECT_EQ(r.exit_code, 0) << c.bytes;
    EXPECT_EQ(r.out, "\xEF\xBB\xBFlat,lon,name,snippet,description\r\n") << c.bytes;
    EXPECT_EQ(r.err, c.warned ? "kml2csv: " + (dir_ / "in.csv").string() +
                                    ": warning: no Placemark found\n"
                              : "")
        << c.bytes;
  }
}

// Cells of text that a spreadsheet may run as formulas are written as they
// stand and told once for each input that has them, with their count: not
// plain numbers (a name "-122.08", a time "-0500"), nor the coordinates and
// altitudes as written; with --safe-cells they are written after a "'", and
// nothing is told.
TEST_F(Kml2CsvTest, WarnsOnceForEachInputOfCellsThatMayRunAsFormulas) {
  const std::string kml =
      "<kml><Folder><name>-f</name>\n"
      "<Placemark><name>=1+2</name><description>@x</description>"
      "<TimeStamp><when>-0500</when></TimeStamp>"
      "<ExtendedData><Data name=\"=k\"><value>+a</value></Data></ExtendedData>"
      "<Point><coordinates>=2,-1.5,+3</coordinates></Point></Placemark>\n"
      "<Placemark><name>-122.08</name><Point><coordinates>1,2</coordinates></Point></Placemark>\n"
      "</Folder></kml>\n";
  WriteBytes(dir_ / "cells.kml", kml);
  const struct {
    std::vector<std::string> options;
    int cells;           // told; 0: nothing
    const char* marked;  // in the CSV: a cell as written
  } cases[] = {
      {{}, 1, "-1.5,=2,=1+2,undefined,undefined\r\n2,1,-122.08,"},  // the name
      {{"--details"}, 2, ",=1+2,undefined,@x\r\n"},                 // and the description
      {{"--data"}, 3, "description,=k\r\n"},                        // the key and the value
      // Then the Placemark's name again and the folder on both rows; no style.
      {{"--all"}, 7, ",-0500,,,-f,,,,,,,,,,,,,,,,+a,,,,,,,,\r\n"},
      {{"--safe-cells"}, 0, "-1.5,=2,'=1+2,undefined,undefined\r\n"},
      {{"--details", "--safe-cells", "--sep", ";"}, 0, ";'=1+2;undefined;'@x\r\n"},
      {{"--all", "--safe-cells"},
       0,
       ",'@x,1,'=1+2,Point,,+3,-0500,,,'-f,,,,,,,,,,,,,,,,'+a,,,,,,,,\r\n"},
      {{"--list-fields"}, 1, "data,=k,1\r\n"},
      {{"--list-fields", "--safe-cells"}, 0, "data,'=k,1\r\n"},
  };
  const fs::path out = dir_ / "out";
  fs::create_directory(out);
  for (const auto& c : cases) {
    std::string name;
    for (const std::string& option : c.options) name += option + " ";
    SCOPED_TRACE(name);
    // Beside an input without such cells, and on standard input.
    std::vector<std::string> args = c.options;
    args.insert(args.end(),
                {"-d", out.string(), "-j", "2", (dir_ / "cells.kml").string(), kSampleKml});
    const CommandResult r = Kml2Csv(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string told =
        c.cells == 0 ? ""
        : c.cells == 1
            ? ": warning: 1 cell begins with =, +, -, @, a tab or a CR, which spreadsheets may "
              "run as a formula; --safe-cells writes it with a leading '\n"
            : ": warning: " + std::to_string(c.cells) +
                  " cells begin with =, +, -, @, a tab or a CR, which spreadsheets may run as "
                  "formulas; --safe-cells writes them with a leading '\n";
    EXPECT_EQ(r.err, told.empty() ? "" : "kml2csv: " + (dir_ / "cells.kml").string() + told);
    const std::string written = ReadBytes(out / "cells.csv");
    EXPECT_NE(written.find(c.marked), std::string::npos) << written;

    std::vector<std::string> piped = c.options;
    piped.push_back("-");
    const CommandResult from_pipe = Kml2Csv(piped, kml);
    EXPECT_EQ(from_pipe.out, written);
    EXPECT_EQ(from_pipe.err, told.empty() ? "" : "kml2csv: (standard input)" + told);
  }
}

TEST_F(Kml2CsvTest, WritesToAFileWithMinusO) {
  const fs::path out = dir_ / "out.csv";
  WriteBytes(out, "an old and longer content that must go entirely");
  const CommandResult r = Kml2Csv({"-o", out.string(), kSampleKml});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadBytes(out), sample_csv_);
}

// A target that is also standard input, open for reading only (/dev/null, a
// file given with '<'), is written as any other: `-o /dev/null < /dev/null`
// said "Bad file descriptor".
TEST_F(Kml2CsvTest, TargetOpenAsStandardInputIsWritten) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "a POSIX shell's redirection";
  const fs::path out = dir_ / "out.csv";
  WriteBytes(out, "old");
  for (const std::string& target : {std::string("/dev/null"), out.string()}) {
    const CommandResult r = RunCommand({{"/bin/sh", "-c", "exec \"$0\" -o \"$1\" \"$2\" < \"$1\"",
                                         KML2CSV_PATH, target, kSampleKml},
                                        "",
                                        Utf8Environment("LC_ALL=C")});
    EXPECT_EQ(r.exit_code, 0) << target << ": " << r.err;
  }
  EXPECT_EQ(ReadBytes(out), sample_csv_);
}

// An output that is an input, under whatever name, is refused before
// anything is written, naming the input; the inputs stay as they were and
// the others are converted. Each once replaced the KML by its CSV (kml2csv.exe
// refused but blamed "another program").
TEST_F(Kml2CsvTest, AnOutputThatIsAnInputIsRefused) {
  const std::string kml = ReadBytes(kSampleKml);
  const std::string d = dir_.string() + "/";  // -d with its separator, to name outputs alike
  const std::string s = d + "s.kml";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string from_file;  // standard input is this file, when not empty
    std::vector<std::string> said;
    std::vector<std::string> written;  // outputs converted from other inputs
  } cases[] = {
      {"the same name", {"-o", s, s}, "", {s + ": would overwrite itself"}, {}},
      {"another spelling",
       {"-o", d + "in/../s.kml", s},
       "",
       {s + ": would overwrite itself, as " + d + "in/../s.kml is the same file"},
       {}},
      {"a link",
       {"-o", d + "link.csv", s},
       "",
       {s + ": would overwrite itself, as " + d + "link.csv is the same file"},
       {}},
      {"a hard link",
       {"-o", d + "hard.csv", s},
       "",
       {s + ": would overwrite itself, as " + d + "hard.csv is the same file"},
       {}},
      {"standard input",
       {"-o", s},
       s,
       {"(standard input): would overwrite itself, as " + s + " is the same file"},
       {}},
      {"its own name inside DIR",
       {"-d", d + "in/", d + "in/x.csv", s},
       "",
       {d + "in/x.csv: would overwrite itself"},
       {d + "in/s.csv"}},
      {"another input inside DIR",
       {"-d", d + "in/", d + "in/x.kml", d + "in/x.csv"},
       "",
       {d + "in/x.kml: would overwrite " + d + "in/x.csv, which is the input " + d + "in/x.csv",
        d + "in/x.csv: would overwrite itself"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wine gives a file on standard input a handle whose information cannot
    // be read (GetFileInformationByHandle: ERROR_INVALID_HANDLE), and
    // kml2csv.exe cannot read it at all there.
    if (!c.from_file.empty() && TestingWindowsProgram()) continue;
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "in");
    WriteBytes(s, kml);
    fs::create_symlink("s.kml", dir_ / "link.csv");
    fs::create_hard_link(s, dir_ / "hard.csv");
    WriteBytes(dir_ / "in" / "x.csv", kml);
    WriteBytes(dir_ / "in" / "x.kml", kml);
    CommandResult r;
    if (c.from_file.empty()) {
      r = Kml2Csv(c.args);
    } else {
      std::vector<std::string> args = {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" < \"$f\"", "sh",
                                       c.from_file};
      for (const std::string& word : Kml2CsvCommand(KML2CSV_PATH)) args.push_back(word);
      args.insert(args.end(), c.args.begin(), c.args.end());
      r = RunCommand({args, "", Utf8Environment("LC_ALL=C")});
    }
    EXPECT_EQ(r.exit_code, 1);
    std::string said;
    for (const std::string& line : c.said) said += "kml2csv: " + line + "\n";
    EXPECT_EQ(r.err, said);
    EXPECT_EQ(r.out, "");
    for (const fs::path& input : {dir_ / "s.kml", dir_ / "in" / "x.csv", dir_ / "in" / "x.kml"}) {
      EXPECT_EQ(ReadBytes(input), kml) << input;
    }
    for (const std::string& output : c.written) {
      EXPECT_EQ(ReadBytes(output), sample_csv_) << output;
    }
    // s.kml, link.csv, hard.csv, in, in/x.csv, in/x.kml: no temporary left.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir_), {}),
              static_cast<std::ptrdiff_t>(6 + c.written.size()));
  }
}

TEST_F(Kml2CsvTest, FailedInputLeavesTheOldOutputAndNoTemporary) {
  const fs::path bad = dir_ / "bad.kml";
  // The fault lies beyond the first read, after rows were made.
  WriteBytes(bad, ReadBytes(kSampleKml) + std::string(3 << 20, ' ') + "\xC3(");
  const fs::path out = dir_ / "out.csv";
  WriteBytes(out, "old");
  const CommandResult r = Kml2Csv({"-o", out.string(), bad.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kml2csv: " + bad.string() +
                       ": not UTF-8 text (ill-formed sequence at byte offset " +
                       std::to_string(ReadBytes(kSampleKml).size() + (3 << 20)) + ")\n");
  EXPECT_EQ(ReadBytes(out), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);

  // On standard output, what was written before the fault stays written.
  const CommandResult to_stdout = Kml2Csv({bad.string()});
  EXPECT_EQ(to_stdout.exit_code, 1);
  EXPECT_EQ(to_stdout.out.rfind(sample_csv_, 0), 0u);
}

TEST_F(Kml2CsvTest, ReportsEachFailedInputAndGoesOn) {
  WriteBytes(dir_ / "nulbyte.kml", std::string("<kml>\0</kml>", 12));
  WriteBytes(dir_ / "latin1.kml", "<name>caf\xE9</name>");
  fs::create_directory(dir_ / "a");
  fs::copy_file(kSampleKml, dir_ / "a" / "route.kml");
  fs::copy_file(kSampleKml, dir_ / "track");
  const fs::path missing = dir_ / "missing.kml";
  const fs::path out = dir_ / "out";
  fs::create_directory(out);

  for (const char* jobs : {"1", "3"}) {
    const CommandResult r =
        Kml2Csv({"-d", out.string(), "-j", jobs, (dir_ / "a" / "route.kml").string(),
                 missing.string(), (dir_ / "nulbyte.kml").string(), (dir_ / "latin1.kml").string(),
                 (dir_ / "track").string()});
    EXPECT_EQ(r.exit_code, 1);
    for (const std::string& line :
         {"kml2csv: " + missing.string() + ": No such file or directory\n",
          "kml2csv: " + (dir_ / "nulbyte.kml").string() +
              ": not text (NUL byte at byte offset 5)\n",
          "kml2csv: " + (dir_ / "latin1.kml").string() +
              ": not UTF-8 text (ill-formed sequence at byte offset 9)\n"}) {
      EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadBytes(out / "route.csv"), sample_csv_);
    EXPECT_EQ(ReadBytes(out / "track.csv"), sample_csv_);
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
  // Then, as GNU tools have it, the copyright and the licence that LICENSE
  // states (its first line is the licence's name), and the warranty.
  std::istringstream license(ReadBytes(std::string(VESTORN_SOURCE_DIR) + "/LICENSE"));
  std::string licence_name, copyright;
  std::getline(license, licence_name);
  while (std::getline(license, copyright) && copyright.rfind("Copyright ", 0) != 0) {
  }
  ASSERT_TRUE(licence_name.ends_with(" License")) << licence_name;
  licence_name.resize(licence_name.size() - std::string(" License").size());
  std::vector<std::string> lines;
  std::istringstream out(version.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << version.out;
  EXPECT_EQ(lines[0].rfind("kml2csv (vestorn) ", 0), 0u);
  EXPECT_EQ(lines[1], copyright);
  EXPECT_EQ(lines[2],
            "License " + licence_name + ": <https://spdx.org/licenses/" + licence_name + ".html>.");
  EXPECT_EQ(lines[4], "There is NO WARRANTY, to the extent permitted by law.");
}

TEST_F(Kml2CsvTest, FolderAsInputIsAnError) {
  const CommandResult r = Kml2Csv({dir_.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kml2csv: " + dir_.string() + ": Is a directory\n");
}

TEST_F(Kml2CsvTest, ClosedPipeEndsQuietly) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += "<Placemark><name>P</name></Placemark>\n";
  Invocation call{Kml2CsvCommand(KML2CSV_PATH), big, Utf8Environment("LC_ALL=C"), true};
  const CommandResult r = RunCommand(call);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(Kml2CsvTest, LegacyLocaleWritesItsSetWithSubstitutes) {
  const std::string kml =
      "<Placemark><name>Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC</name></Placemark>\n";
  const CommandResult r = Kml2Csv({}, kml, {"LC_ALL=en_US.ISO-8859-1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "lat,lon,name,snippet,description\r\n,,CAF\xC9 ??,undefined,undefined\r\n");
  EXPECT_EQ(
      Kml2Csv({}, kml, Utf8Environment("LC_ALL=C.UTF-8")).out,
      "\xEF\xBB\xBFlat,lon,name,snippet,description\r\n,,CAF\xC3\x89 \xE6\x9D\xB1\xE4\xBA\xAC,"
      "undefined,undefined\r\n");
}

// --encoding chooses the CSV's set whatever the locale; each output that
// lost characters to '?' says how many, once.
TEST_F(Kml2CsvTest, EncodingOptionAndTheCountOfSubstitutes) {
  const std::string kml =
      "<Placemark><name>Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC</name></Placemark>\n"
      "<Placemark><name>\xF0\x9F\x98\x80</name></Placemark>\n";
  const std::string header = "lat,lon,name,snippet,description\r\n";
  const CommandResult latin = Kml2Csv({"--encoding", "ISO-8859-1"}, kml);
  EXPECT_EQ(latin.exit_code, 0) << latin.err;
  EXPECT_EQ(latin.out, header + ",,CAF\xC9 ??,undefined,undefined\r\n,,?,undefined,undefined\r\n");
  EXPECT_EQ(latin.err, std::string("kml2csv: (standard output): warning: 3 characters not in ") +
                           (TestingWindowsProgram() ? "code page 28591" : "ISO-8859-1") +
                           " were written as \"?\"\n");

  const fs::path out = dir_ / "out.csv";
  const CommandResult utf8 =
      Kml2Csv({"--encoding=utf-8", "-o", out.string()}, kml, {"LC_ALL=en_US.ISO-8859-1"});
  EXPECT_EQ(utf8.exit_code, 0) << utf8.err;
  EXPECT_EQ(utf8.err, "");
  EXPECT_EQ(ReadBytes(out), "\xEF\xBB\xBF" + header +
                                ",,CAF\xC3\x89 \xE6\x9D\xB1\xE4\xBA\xAC,undefined,undefined\r\n"
                                ",,\xF0\x9F\x98\x80,undefined,undefined\r\n");

  const CommandResult unknown = Kml2Csv({"--encoding", "no-such-set"}, kml);
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err.rfind("kml2csv: --encoding: this system knows no character set "
                              "'no-such-set'\n",
                              0),
            0u)
      << unknown.err;
}

// A -d folder that is missing or is a file is said once, before any input.
TEST_F(Kml2CsvTest, MissingOutputFolderIsSaidOnce) {
  const fs::path file = dir_ / "file";
  WriteBytes(file, "");
  for (const auto& [folder, reason] :
       {std::pair{dir_ / "missing", "No such file or directory"}, {file, "Not a directory"}}) {
    const CommandResult r = Kml2Csv({"-d", folder.string(), kSampleKml, kSampleKml + "x"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // One line; Windows words a file where a folder should be its own way.
    const std::string said = "kml2csv: " + folder.string() + ": ";
    EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (!TestingWindowsProgram() || folder != file) {
      EXPECT_EQ(r.err, said + reason + "\n");
    }
  }
}

// A Placemark left open in a Shift_JIS file is told at its offset in the
// file, not in the text as converted.
TEST_F(Kml2CsvTest, PlacemarkLeftOpenInAnotherEncodingAtItsOffsetInTheFile) {
  std::string kml = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<kml>";
  for (int i = 0; i < 40000; ++i) kml += "<Placemark><name>\x93\x8C\x8B\x9E</name></Placemark>\n";
  const std::size_t open_at = kml.size();
  kml += "<Placemark><name>\x93\x8C</name>\n";
  const fs::path in = dir_ / "sjis.kml";
  WriteBytes(in, kml);
  const CommandResult r = Kml2Csv({in.string()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "kml2csv: " + in.string() + ": warning: a Placemark opened at byte offset " +
                       std::to_string(open_at) + " is not closed\n");
  EXPECT_NE(r.out.find("\r\n,,\xE6\x9D\xB1\xE4\xBA\xAC,undefined"), std::string::npos);
}

// --details and --keep-case, apart and together, for one input or for each
// of several with -d and -j; a Placemark left open is told at its offset in
// the file whatever the case (dotless i and sharp s take other lengths when
// upper-cased).
TEST_F(Kml2CsvTest, DetailsAndKeepCaseForEveryInput) {
  const std::string kml =
      "<kml><Placemark><name>Tokyo \xC4\xB1 Stra\xC3\x9F"
      "e</name><Snippet>Marunouchi</Snippet>"
      "<description><![CDATA[<b>Opened</b>, 1914]]></description>"
      "<Point><coordinates>139.7671,35.6812</coordinates></Point></Placemark>\n"
      "<Placemark><description>Caf&#233; line\none</description>"
      "<gx:Track><gx:coord>1 2 3</gx:coord></gx:Track>\n";
  const std::size_t open_at = kml.find("<Placemark><description>");
  const std::string header = "\xEF\xBB\xBFlat,lon,name,snippet,description\r\n";
  const struct {
    std::vector<std::string> options;
    std::string rows;
  } cases[] = {
      {{},
       "35.6812,139.7671,TOKYO I STRA\xC3\x9F"
       "E,undefined,undefined\r\n2,1,1,undefined,undefined\r\n"},
      {{"--details"},
       "35.6812,139.7671,TOKYO I STRA\xC3\x9F"
       "E,Marunouchi,\"<b>Opened</b>, 1914\"\r\n"
       "2,1,1,undefined,\"Caf\xC3\xA9 line\r\none\"\r\n"},
      {{"--keep-case"},
       "35.6812,139.7671,Tokyo \xC4\xB1 Stra\xC3\x9F"
       "e,undefined,undefined\r\n"
       "2,1,1,undefined,undefined\r\n"},
      {{"--keep-case", "--details"},
       "35.6812,139.7671,Tokyo \xC4\xB1 Stra\xC3\x9F"
       "e,Marunouchi,\"<b>Opened</b>, 1914\"\r\n"
       "2,1,1,undefined,\"Caf\xC3\xA9 line\r\none\"\r\n"},
  };
  WriteBytes(dir_ / "a.kml", kml);
  WriteBytes(dir_ / "b.kml", kml);
  const fs::path out = dir_ / "out";
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back((dir_ / "a.kml").string());
    const CommandResult one = Kml2Csv(args);
    EXPECT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(one.out, header + c.rows);
    EXPECT_EQ(one.err, "kml2csv: " + (dir_ / "a.kml").string() +
                           ": warning: a Placemark opened at byte offset " +
                           std::to_string(open_at) + " is not closed\n");

    fs::remove_all(out);
    fs::create_directory(out);
    args.insert(args.begin(), {"-d", out.string(), "-j", "2"});
    args.push_back((dir_ / "b.kml").string());
    const CommandResult each = Kml2Csv(args);
    EXPECT_EQ(each.exit_code, 0) << each.err;
    EXPECT_EQ(ReadBytes(out / "a.csv"), header + c.rows);
    EXPECT_EQ(ReadBytes(out / "b.csv"), header + c.rows);
  }
}

// A snippet or description never closed ends at the geometry after it: the
// options that read them add their columns and leave the default's as they
// are, with or without the values that stand after the geometry (the time,
// read ahead), from a file and from a pipe.
TEST_F(Kml2CsvTest, AnUnclosedTextLeavesTheRowsTheirGeometry) {
  std::string kml = "<kml>";
  for (const char* text : {"Snippet", "description"}) {
    for (const char* geometry : {"<Point><coordinates>1,2</coordinates></Point>",
                                 "<LineString><coordinates>1,2 3,4</coordinates></LineString>"}) {
      kml += std::string("<Placemark><name>A</name><") + text + ">k: v" + geometry +
             "<TimeStamp><when>t</when></TimeStamp></Placemark>\n";
    }
  }
  kml += "</kml>\n";
  WriteBytes(dir_ / "open.kml", kml);
  const auto lines = [](const std::string& csv) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> fields(1);
      for (const char c : line) {
        if (c == ',') {
          fields.emplace_back();
        } else {
          fields.back() += c;
        }
      }
      rows.push_back(fields);
    }
    return rows;
  };
  const CommandResult plain = Kml2Csv({(dir_ / "open.kml").string()});
  const auto expected = lines(plain.out);
  ASSERT_EQ(expected.size(), 7U) << plain.out;
  // Rows 1 and 2-3 hold a snippet, 4 and 5-6 a description.
  for (const char* option : {"--details", "--table", "--all"}) {
    for (const CommandResult& r :
         {Kml2Csv({option, (dir_ / "open.kml").string()}), Kml2Csv({option}, kml)}) {
      EXPECT_EQ(r.exit_code, 0) << option << ": " << r.err;
      const auto rows = lines(r.out);
      ASSERT_EQ(rows.size(), expected.size()) << option << ":\n" << r.out;
      for (std::size_t k = 1; k < rows.size(); ++k) {
        const std::vector<std::string>& row = rows[k];
        ASSERT_GE(row.size(), 5U) << option << ": " << k;
        EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 3),
                  std::vector<std::string>(expected[k].begin(), expected[k].begin() + 3))
            << option << ": row " << k;
        const bool snippet = k <= 3;
        const bool details = std::string(option) != "--table";
        EXPECT_EQ(row[3], snippet && details ? "k: v" : "undefined") << option << ": row " << k;
        EXPECT_EQ(row[4], !snippet && details ? "k: v" : "undefined") << option << ": row " << k;
        if (std::string(option) != "--details") {
          // With --all, before the style columns.
          const std::size_t style_columns = std::string(option) == "--all" ? 8 : 0;
          EXPECT_EQ(row[row.size() - 1 - style_columns], snippet ? "" : "v")
              << option << ": the pair, row " << k;
        }
        if (std::string(option) == "--all") {
          EXPECT_EQ(row[10], "t") << "when, row " << k;
        }
      }
    }
  }
}

// Placemark-level values that stand after the geometry (Google's location
// history writes its TimeSpan after the line, names can follow it) fill every
// row, from a file and from a pipe alike; a track's times pair with its
// points in order, a point without a fix keeping its place.
TEST_F(Kml2CsvTest, ValuesAfterTheGeometryFillEveryRow) {
  const std::string kml =
      "<kml><Folder><name>Trips</name><Placemark><LineString><coordinates>1,2 3,4"
      "</coordinates></LineString><TimeSpan><begin>2015-01-01T00:00:00Z</begin>"
      "<end>2015-01-01T01:00:00Z</end></TimeSpan><name>Walk</name></Placemark>\n"
      "<Placemark><name>Run</name><gx:Track><when>2010-05-28T02:02:09Z</when><when>x</when>"
      "<when>2010-05-28T02:02:44Z</when><gx:coord>5 6 7</gx:coord><gx:coord/>"
      "<gx:coord>8 9 10</gx:coord></gx:Track></Placemark></Folder></kml>\n";
  const std::string expected =
      "\xEF\xBB\xBFlat,lon,name,snippet,description,placemark,placemark_name,geometry,part,alt,"
      "when,begin,end,folder\r\n"
      "2,1,1,undefined,undefined,1,WALK,LineString,1,,,2015-01-01T00:00:00Z,"
      "2015-01-01T01:00:00Z,Trips\r\n"
      "4,3,2,undefined,undefined,1,WALK,LineString,1,,,2015-01-01T00:00:00Z,"
      "2015-01-01T01:00:00Z,Trips\r\n"
      "6,5,1,undefined,undefined,2,RUN,Track,1,7,2010-05-28T02:02:09Z,,,Trips\r\n"
      "9,8,2,undefined,undefined,2,RUN,Track,1,10,2010-05-28T02:02:44Z,,,Trips\r\n";
  WriteBytes(dir_ / "a.kml", kml);
  const std::vector<std::string> options = {"--folders", "--time", "--alt", "--ids"};
  std::vector<std::string> from_file = options;
  from_file.push_back((dir_ / "a.kml").string());
  for (const CommandResult& r : {Kml2Csv(from_file), Kml2Csv(options, kml)}) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
}

// The times are the Placemark's own wherever they stand, from a file and
// from a pipe: not a track's, which are its points', nor a viewpoint's (the
// time of the imagery Google Earth showed); a track point's is its own or
// none.
TEST_F(Kml2CsvTest, TimesAreThePlacemarksOwn) {
  const struct {
    const char* what;
    const char* kml;
    const char* rows;
  } cases[] = {
      {"a track after the point",
       "<kml><Placemark><Point><coordinates>1,2</coordinates></Point><gx:Track><when>TRACKWHEN"
       "</when></gx:Track><TimeStamp><when>REAL</when></TimeStamp></Placemark></kml>",
       "2,1,,undefined,undefined,REAL,,\r\n"},
      {"viewpoints before the Placemark's own",
       "<kml><Placemark><LookAt><gx:TimeStamp><when>VIEW</when></gx:TimeStamp></LookAt>"
       "<Camera><gx:TimeSpan><begin>VB</begin><end>VE</end></gx:TimeSpan></Camera><TimeStamp>"
       "<when>REAL</when></TimeStamp><Point><coordinates>1,2</coordinates></Point></Placemark>"
       "</kml>",
       "2,1,,undefined,undefined,REAL,,\r\n"},
      {"a viewpoint before the line, the Placemark's own after it",
       "<kml><Placemark><Camera><gx:TimeSpan><begin>VB</begin><end>VE</end></gx:TimeSpan>"
       "</Camera><LineString><coordinates>1,2 3,4</coordinates></LineString><TimeSpan><begin>B"
       "</begin><end>E</end></TimeSpan></Placemark></kml>",
       "2,1,1,undefined,undefined,,B,E\r\n4,3,2,undefined,undefined,,B,E\r\n"},
      {"a track point without a time of its own",
       "<kml><Placemark><TimeStamp><when>REAL</when></TimeStamp><gx:Track><when>T1</when>"
       "<gx:coord>1 2</gx:coord><gx:coord>3 4</gx:coord></gx:Track></Placemark></kml>",
       "2,1,1,undefined,undefined,T1,,\r\n4,3,2,undefined,undefined,,,\r\n"},
  };
  const std::string header = "\xEF\xBB\xBFlat,lon,name,snippet,description,when,begin,end\r\n";
  for (const auto& c : cases) {
    WriteBytes(dir_ / "t.kml", c.kml);
    for (const CommandResult& r :
         {Kml2Csv({"--time", (dir_ / "t.kml").string()}), Kml2Csv({"--time"}, c.kml)}) {
      EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
      EXPECT_EQ(r.out, header + c.rows) << c.what;
    }
  }
}

// The attribute columns: ExtendedData after the geometry, the description's
// pairs and a track's arrays fill every row of their Placemark, from a file
// and from a pipe, which is kept so that it can be read again. An array
// shorter than the track leaves its last points empty, a longer one gives its
// extra values to no row; a point without a fix keeps its place.
TEST_F(Kml2CsvTest, AttributeColumnsFromAFileAndAPipe) {
  const std::string kml =
      "<kml><Placemark><name>Walk</name><LineString><coordinates>1,2 3,4</coordinates>"
      "</LineString><description><![CDATA[<table><tr><td>Code</td><td>W1</td></tr></table>]]>"
      "</description><ExtendedData><Data name=\"kind\"><value>walk</value></Data>"
      "</ExtendedData></Placemark>\n"
      "<Placemark><name>Ride</name><gx:Track><gx:coord>5 6</gx:coord><gx:coord/>"
      "<gx:coord>7 8</gx:coord><ExtendedData><SchemaData><gx:SimpleArrayData name=\"hr\">"
      "<gx:value>90</gx:value><gx:value>91</gx:value><gx:value>92</gx:value><gx:value>93"
      "</gx:value></gx:SimpleArrayData><gx:SimpleArrayData name=\"cad\"><gx:value>1</gx:value>"
      "</gx:SimpleArrayData></SchemaData><Data name=\"kind\"><value>ride</value></Data>"
      "</ExtendedData></gx:Track></Placemark></kml>\n";
  const std::string expected =
      "\xEF\xBB\xBFlat,lon,name,snippet,description,kind,Code,hr,cad\r\n"
      "2,1,1,undefined,undefined,walk,W1,,\r\n"
      "4,3,2,undefined,undefined,walk,W1,,\r\n"
      "6,5,1,undefined,undefined,ride,,90,1\r\n"
      "8,7,2,undefined,undefined,ride,,92,\r\n";
  WriteBytes(dir_ / "a.kml", kml);
  const std::vector<std::string> options = {"--track-data", "--table", "--data"};
  std::vector<std::string> from_file = options;
  from_file.push_back((dir_ / "a.kml").string());
  for (const CommandResult& r : {Kml2Csv(from_file), Kml2Csv(options, kml)}) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
  // Keys given need no first reading, and keep their order.
  const CommandResult chosen = Kml2Csv({"--data=nothing,kind"}, kml);
  EXPECT_EQ(chosen.exit_code, 0) << chosen.err;
  EXPECT_EQ(chosen.out,
            "\xEF\xBB\xBFlat,lon,name,snippet,description,nothing,kind\r\n"
            "2,1,1,undefined,undefined,,walk\r\n4,3,2,undefined,undefined,,walk\r\n"
            "6,5,1,undefined,undefined,,ride\r\n8,7,2,undefined,undefined,,ride\r\n");
  // So do track arrays named, an array the file lacks an empty column.
  const CommandResult arrays = Kml2Csv({"--track-data=cad,none"}, kml);
  EXPECT_EQ(arrays.exit_code, 0) << arrays.err;
  EXPECT_EQ(arrays.out,
            "\xEF\xBB\xBFlat,lon,name,snippet,description,cad,none\r\n"
            "2,1,1,undefined,undefined,,\r\n4,3,2,undefined,undefined,,\r\n"
            "6,5,1,undefined,undefined,1,\r\n8,7,2,undefined,undefined,,\r\n");
  EXPECT_EQ(Kml2Csv({"--track-data=hr,,cad"}, kml).exit_code, 2);
  // The listing: where each key comes from, and how many Placemarks (points)
  // hold it; hr's fourth value falls on no point.
  const CommandResult listed = Kml2Csv({"--list-fields"}, kml);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "\xEF\xBB\xBFsource,key,count\r\ntable,Code,1\r\ndata,kind,2\r\ntrack,hr,3\r\n"
            "track,cad,1\r\n");
}

// --list-fields counts the points of a track that hold a value of an array:
// the k-th value on the k-th point, a point without a fix a point all the
// same, in each track of a multi-track. A key whose values fall on no point
// is listed with none.
TEST_F(Kml2CsvTest, ListFieldsCountsTheTrackPointsThatHoldAValue) {
  const auto track = [](int points, int values) {
    std::string kml = "<gx:Track>";
    for (int k = 0; k < points; ++k) kml += k == 1 ? "<gx:coord/>" : "<gx:coord>1 2</gx:coord>";
    kml += "<ExtendedData><SchemaData><gx:SimpleArrayData name=\"hr\">";
    for (int k = 0; k < values; ++k) kml += "<gx:value>" + std::to_string(90 + k) + "</gx:value>";
    return kml + "</gx:SimpleArrayData></SchemaData></ExtendedData></gx:Track>";
  };
  const struct {
    const char* what;
    std::string tracks;
    int count;
  } cases[] = {
      {"more values than points", track(3, 4), 3},
      {"as many", track(3, 3), 3},
      {"fewer", track(3, 2), 2},
      {"no point", track(0, 2), 0},
      {"a multi-track", "<gx:MultiTrack>" + track(2, 3) + track(1, 1) + "</gx:MultiTrack>", 3},
  };
  for (const auto& c : cases) {
    const std::string kml = "<kml><Placemark>" + c.tracks + "</Placemark></kml>\n";
    const CommandResult listed = Kml2Csv({"--list-fields"}, kml);
    EXPECT_EQ(listed.exit_code, 0) << c.what << ": " << listed.err;
    EXPECT_EQ(listed.out,
              "\xEF\xBB\xBFsource,key,count\r\ntrack,hr," + std::to_string(c.count) + "\r\n")
        << c.what;
  }
}

// A <Data> without a value holds its key all the same: --list-fields counts
// it and --data makes its column, empty, while a value met later in the
// Placemark is still its first.
TEST_F(Kml2CsvTest, ADataWithoutAValueHoldsItsKey) {
  const struct {
    const char* what;
    const char* data;
    const char* row;  // with --data
  } cases[] = {
      {"a value", "<Data name=\"No\"><value>7</value></Data>", "7"},
      {"an empty value", "<Data name=\"No\"><value></value></Data>", ""},
      {"a value closed in its tag", "<Data name=\"No\"><value/></Data>", ""},
      {"no value", "<Data name=\"No\"></Data>", ""},
      {"a display name only", "<Data name=\"No\"><displayName>N</displayName></Data>", ""},
      {"a Data closed in its tag", "<Data name=\"No\"/>", ""},
      {"closed in its tag, a space before", "<Data name=\"No\" />", ""},
      {"no value, then one", "<Data name=\"No\"/><Data name=\"No\"><value>8</value></Data>", "8"},
  };
  for (const auto& c : cases) {
    const std::string kml = std::string("<kml><Placemark><ExtendedData>") + c.data +
                            "</ExtendedData></Placemark><Placemark><ExtendedData>" + c.data +
                            "</ExtendedData></Placemark></kml>\n";
    const CommandResult listed = Kml2Csv({"--list-fields"}, kml);
    EXPECT_EQ(listed.exit_code, 0) << c.what << ": " << listed.err;
    EXPECT_EQ(listed.out, "\xEF\xBB\xBFsource,key,count\r\ndata,No,2\r\n") << c.what;
    const CommandResult rows = Kml2Csv({"--data"}, kml);
    EXPECT_EQ(rows.exit_code, 0) << c.what << ": " << rows.err;
    const std::string row = std::string(",,,undefined,undefined,") + c.row + "\r\n";
    EXPECT_EQ(rows.out, "\xEF\xBB\xBFlat,lon,name,snippet,description,No\r\n" + row + row)
        << c.what;
  }
}

// A key that reads as a column already in the header is told apart, a Data
// without a name makes none; --all asks for every column.
TEST_F(Kml2CsvTest, KeysThatReadAsAnotherColumnAreToldApart) {
  const std::string kml =
      "<Placemark><name>p</name><description>name: d<br/>kind: t</description>"
      "<Data name=\"name\"><value>x</value></Data><Data name=\"kind\"><value>k</value></Data>"
      "<Data name=\"name_2\"><value>y</value></Data><Data><value>unnamed</value></Data>"
      "<Data name=\"\"><value>unnamed</value></Data></Placemark>\n";
  const CommandResult r = Kml2Csv({"--data", "--table"}, kml);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "\xEF\xBB\xBFlat,lon,name,snippet,description,name_2,kind,name_2_2,name_3,kind_2\r\n"
            ",,P,undefined,undefined,x,k,y,d,t\r\n");
  const CommandResult all = Kml2Csv({"--all"}, kml);
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.out.substr(0, all.out.find('\r')),
            "\xEF\xBB\xBFlat,lon,name,snippet,description,placemark,placemark_name,geometry,part,"
            "alt,when,begin,end,folder,altitude_mode,visibility,view,view_lon,view_lat,view_alt,"
            "view_range,view_heading,view_tilt,north,south,east,west,rotation,image,name_2,kind,"
            "name_2_2,name_3,kind_2,style,icon,icon_color,icon_scale,label_color,line_color,"
            "line_width,poly_color");
}

// Keys are columns only up to a bound, as a hostile file may hold millions;
// beyond it the command says how to choose, and lists them when asked.
TEST_F(Kml2CsvTest, TooManyKeysAreAnErrorThatSaysWhatToDo) {
  std::string kml = "<Placemark>";
  for (int k = 0; k <= 1000; ++k) {
    kml += "<Data name=\"k" + std::to_string(k) + "\"><value>v</value></Data>";
  }
  kml += "</Placemark>\n";
  const CommandResult r = Kml2Csv({"--data"}, kml);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("more than 1000 keys"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--data=KEY"), std::string::npos) << r.err;
  const CommandResult chosen = Kml2Csv({"--data=k1000"}, kml);
  EXPECT_EQ(chosen.exit_code, 0) << chosen.err;
  EXPECT_EQ(chosen.out,
            "\xEF\xBB\xBFlat,lon,name,snippet,description,k1000\r\n"
            ",,,undefined,undefined,v\r\n");
  const CommandResult listed = Kml2Csv({"--list-fields"}, kml);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1002);
  EXPECT_EQ(Kml2Csv({"--data=a,,b"}, kml).exit_code, 2);
}

// With --decimal-comma, a number in an attribute column of each kind gets its
// comma as lat does; other values stay as they are.
TEST_F(Kml2CsvTest, DecimalCommaInEveryKindOfAttributeColumn) {
  const std::string kml =
      "<Placemark><description>AREA: 51715.786<br>Unit: 12.5 m</description>"
      "<ExtendedData><Data name=\"pop\"><value>-0.25</value></Data>"
      "<Data name=\"ip\"><value>10.0.0.1</value></Data></ExtendedData>"
      "<gx:Track><gx:coord>1.5 2.5</gx:coord><gx:coord>3 4</gx:coord><ExtendedData><SchemaData>"
      "<gx:SimpleArrayData name=\"power\"><gx:value>92.0</gx:value><gx:value>93</gx:value>"
      "</gx:SimpleArrayData></SchemaData></ExtendedData></gx:Track></Placemark>\n";
  const struct {
    std::vector<std::string> options;
    std::string out;
  } cases[] = {
      {{"--decimal-comma", "--data", "--table", "--track-data"},
       "lat;lon;name;snippet;description;pop;ip;AREA;Unit;power\r\n"
       "2,5;1,5;1;undefined;undefined;-0,25;10.0.0.1;51715,786;12.5 m;92,0\r\n"
       "4;3;2;undefined;undefined;-0,25;10.0.0.1;51715,786;12.5 m;93\r\n"},
      {{"--data", "--table", "--track-data"},
       "lat,lon,name,snippet,description,pop,ip,AREA,Unit,power\r\n"
       "2.5,1.5,1,undefined,undefined,-0.25,10.0.0.1,51715.786,12.5 m,92.0\r\n"
       "4,3,2,undefined,undefined,-0.25,10.0.0.1,51715.786,12.5 m,93\r\n"},
  };
  for (const auto& c : cases) {
    const CommandResult r = Kml2Csv(c.options, kml);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "\xEF\xBB\xBF" + c.out);
  }
}

TEST_F(Kml2CsvTest, DialectOptions) {
  const std::string kml =
      "<Placemark><name>a;b</name><Point><coordinates>1.5,2.25,3.75</coordinates></Point>"
      "</Placemark>\n";
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    std::vector<std::string> options;
    std::string out;
  } cases[] = {
      {{"--sep", ";"},
       "lat;lon;name;snippet;description\r\n2.25;1.5;\"A;B\";undefined;undefined\r\n"},
      {{"--sep=tab", "--alt"},
       "lat\tlon\tname\tsnippet\tdescription\talt\r\n2.25\t1.5\tA;B\tundefined\tundefined\t3."
       "75\r\n"},
      {{"--decimal-comma", "--alt"},
       "lat;lon;name;snippet;description;alt\r\n2,25;1,5;\"A;B\";undefined;undefined;3,75\r\n"},
  };
  for (const auto& c : cases) {
    const CommandResult r = Kml2Csv(c.options, kml);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, mark + c.out) << c.options[0];
  }
}

// What scripts ask of the output: no byte-order mark and lines ended by LF,
// each alone and together, on standard output, with -o and with -d, for rows
// and for a listing; each gives the default's bytes, the mark dropped and
// every CR LF (a cell's line break among them) an LF.
TEST_F(Kml2CsvTest, OutputForScriptsOnEveryPath) {
  const std::string kml =
      "<kml><Placemark><name>a</name><description>one\ntwo</description>"
      "<ExtendedData><Data name=\"k\"><value>v</value></Data></ExtendedData>"
      "<Point><coordinates>1,2</coordinates></Point></Placemark></kml>\n";
  WriteBytes(dir_ / "a.kml", kml);
  const std::string mark = "\xEF\xBB\xBF";
  const auto as_asked = [&](std::string bytes, bool bom, bool lf) {
    if (!bom && bytes.starts_with(mark)) bytes.erase(0, mark.size());
    for (std::size_t at = bytes.find("\r\n"); lf && at != std::string::npos;
         at = bytes.find("\r\n", at)) {
      bytes.erase(at, 1);
    }
    return bytes;
  };
  const std::vector<std::vector<std::string>> option_sets = {{"--details", "--data"},
                                                             {"--list-fields"}};
  for (const std::vector<std::string>& set : option_sets) {
    std::vector<std::string> args = set;
    args.push_back((dir_ / "a.kml").string());
    const CommandResult plain = Kml2Csv(args);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    ASSERT_TRUE(plain.out.starts_with(mark));
    ASSERT_NE(plain.out.find("\r\n"), std::string::npos);
    for (const auto& [bom, lf] : {std::pair{false, false}, {true, true}, {false, true}}) {
      SCOPED_TRACE(set[0] + (bom ? "" : " --no-bom") + (lf ? " --eol lf" : ""));
      std::vector<std::string> asked = set;
      if (!bom) asked.emplace_back("--no-bom");
      if (lf) asked.insert(asked.end(), {"--eol", "lf"});
      const std::string expected = as_asked(plain.out, bom, lf);
      std::vector<std::string> to_stdout = asked;
      to_stdout.push_back((dir_ / "a.kml").string());
      const CommandResult out = Kml2Csv(to_stdout);
      EXPECT_EQ(out.exit_code, 0) << out.err;
      EXPECT_EQ(out.out, expected);
      std::vector<std::string> to_file = asked;
      to_file.insert(to_file.end(), {"-o", (dir_ / "o.csv").string(), (dir_ / "a.kml").string()});
      EXPECT_EQ(Kml2Csv(to_file).exit_code, 0);
      EXPECT_EQ(ReadBytes(dir_ / "o.csv"), expected);
      const fs::path folder = dir_ / "d";
      fs::remove_all(folder);
      fs::create_directory(folder);
      std::vector<std::string> to_folder = asked;
      to_folder.insert(to_folder.end(), {"-d", folder.string(), (dir_ / "a.kml").string()});
      EXPECT_EQ(Kml2Csv(to_folder).exit_code, 0);
      EXPECT_EQ(ReadBytes(folder / "a.csv"), expected);
    }
  }
  const CommandResult bad = Kml2Csv({"--eol", "cr", (dir_ / "a.kml").string()});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("--eol"), std::string::npos) << bad.err;
}

// The habits of other tools: names in their own case, empty cells where a
// Placemark has no snippet or description, the Placemark's name on each
// vertex row (its name after the line's coordinates, read ahead), and with
// details their text; --details=markup keeps the markup, --details=text alone
// gives the text with the default's other cells.
TEST_F(Kml2CsvTest, PlainHabitsAndDetailsAsText) {
  const std::string kml =
      "<kml><Placemark><name>Caf&#233; North</name>"
      "<description><![CDATA[<p>Open <b>daily</b></p><table><tr><td>Fee</td><td>2 &amp; 3"
      "</td></tr></table>]]></description>"
      "<Point><coordinates>1,2</coordinates></Point></Placemark>\n"
      "<Placemark><LineString><coordinates>3,4 5,6</coordinates></LineString>"
      "<name>Track A</name></Placemark></kml>\n";
  WriteBytes(dir_ / "a.kml", kml);
  // A CDATA section's markup as written, its reference undecoded.
  const std::string markup =
      "<p>Open <b>daily</b></p><table><tr><td>Fee</td><td>2 &amp; 3</td></tr></table>";
  const std::string text = "\"Open daily\r\nFee | 2 & 3\"";
  const struct {
    std::vector<std::string> options;
    std::string csv;
  } cases[] = {
      {{"--plain"},
       "lat,lon,name,snippet,description,placemark_name\r\n"
       "2,1,Caf\xC3\xA9 North,,,Caf\xC3\xA9 North\r\n4,3,1,,,Track A\r\n6,5,2,,,Track A\r\n"},
      {{"--plain", "--details"},
       "lat,lon,name,snippet,description,placemark_name\r\n"
       "2,1,Caf\xC3\xA9 North,," +
           text + ",Caf\xC3\xA9 North\r\n4,3,1,,,Track A\r\n6,5,2,,,Track A\r\n"},
      {{"--plain", "--details=markup"},
       "lat,lon,name,snippet,description,placemark_name\r\n"
       "2,1,Caf\xC3\xA9 North,," +
           markup + ",Caf\xC3\xA9 North\r\n4,3,1,,,Track A\r\n6,5,2,,,Track A\r\n"},
      {{"--details=text"},
       "lat,lon,name,snippet,description\r\n"
       "2,1,CAF\xC3\x89 NORTH,undefined," +
           text +
           "\r\n4,3,1,undefined,undefined\r\n"
           "6,5,2,undefined,undefined\r\n"},
      {{"--details=markup"},
       "lat,lon,name,snippet,description\r\n"
       "2,1,CAF\xC3\x89 NORTH,undefined," +
           markup +
           "\r\n4,3,1,undefined,undefined\r\n"
           "6,5,2,undefined,undefined\r\n"},
      {{"--plain", "--ids"},
       "lat,lon,name,snippet,description,placemark,placemark_name,geometry,part\r\n"
       "2,1,Caf\xC3\xA9 North,,,1,Caf\xC3\xA9 North,Point,\r\n"
       "4,3,1,,,2,Track A,LineString,1\r\n6,5,2,,,2,Track A,LineString,1\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back((dir_ / "a.kml").string());
    const CommandResult r = Kml2Csv(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "\xEF\xBB\xBF" + c.csv) << c.options.back();
  }
  // --details alone is the markup, byte for byte.
  const CommandResult details = Kml2Csv({"--details", (dir_ / "a.kml").string()});
  const CommandResult markup_asked = Kml2Csv({"--details=markup", (dir_ / "a.kml").string()});
  EXPECT_EQ(details.out, markup_asked.out);
  const CommandResult bad = Kml2Csv({"--details=html", (dir_ / "a.kml").string()});
  EXPECT_EQ(bad.exit_code, 2);
}

// Every row carries its details as text, whenever they were read: with
// every point, a description read after a point's row has left is the next
// row's, as text too.
TEST_F(Kml2CsvTest, DetailsAsTextOnEveryRowThatCarriesThem) {
  WriteBytes(dir_ / "a.kml",
             "<kml><Placemark><name>M</name><MultiGeometry>"
             "<Point><coordinates>1,2</coordinates></Point>"
             "<description>&lt;b&gt;late&lt;/b&gt;</description>"
             "<Point><coordinates>3,4</coordinates></Point></MultiGeometry></Placemark></kml>\n");
  const CommandResult markup = Kml2Csv({"--details", "--points", "all", (dir_ / "a.kml").string()});
  const CommandResult text =
      Kml2Csv({"--details=text", "--points", "all", (dir_ / "a.kml").string()});
  EXPECT_EQ(markup.out.substr(markup.out.rfind("\r\n4,3")), "\r\n4,3,M,undefined,<b>late</b>\r\n");
  EXPECT_EQ(text.out.substr(text.out.rfind("\r\n4,3")), "\r\n4,3,M,undefined,late\r\n");
}

// The cells of a CSV text, line by line (RFC 4180).
std::vector<std::vector<std::string>> CsvCells(std::string_view csv) {
  std::vector<std::vector<std::string>> lines(1);
  std::string cell;
  bool quoted = false;
  for (std::size_t k = 0; k < csv.size(); ++k) {
    const char c = csv[k];
    if (quoted) {
      if (c == '"' && k + 1 < csv.size() && csv[k + 1] == '"') {
        cell += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      lines.back().push_back(std::move(cell));
      cell.clear();
    } else if (c == '\r' && k + 1 < csv.size() && csv[k + 1] == '\n') {
      lines.back().push_back(std::move(cell));
      cell.clear();
      lines.emplace_back();
      ++k;
    } else {
      cell += c;
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// On every file of the corpus, --details=text leaves no tag in a snippet or
// description cell, where --details leaves some; every other cell is the
// same.
TEST_F(Kml2CsvTest, DetailsAsTextLeaveNoTagOnTheCorpus) {
  const auto has_tag = [](std::string_view cell) {
    for (std::size_t at = cell.find('<'); at != std::string_view::npos;
         at = cell.find('<', at + 1)) {
      const char next = at + 1 < cell.size() ? cell[at + 1] : ' ';
      if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' ||
          next == '!') {
        if (cell.find('>', at) != std::string_view::npos) return true;
      }
    }
    return false;
  };
  std::size_t tags_in_markup = 0, files = 0;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(std::string(VESTORN_SOURCE_DIR) + "/tests/data/corpus")) {
    if (entry.path().extension() != ".kml") continue;
    SCOPED_TRACE(entry.path().string());
    ++files;
    const CommandResult markup = Kml2Csv({"--details", entry.path().string()});
    const CommandResult text = Kml2Csv({"--details=text", entry.path().string()});
    ASSERT_EQ(text.exit_code, markup.exit_code) << text.err;
    const auto markup_lines = CsvCells(markup.out);
    const auto text_lines = CsvCells(text.out);
    ASSERT_EQ(text_lines.size(), markup_lines.size());
    for (std::size_t i = 0; i < text_lines.size(); ++i) {
      ASSERT_EQ(text_lines[i].size(), 5u);
      ASSERT_EQ(markup_lines[i].size(), 5u);
      for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(text_lines[i][k], markup_lines[i][k]);
      for (std::size_t k = 3; k < 5; ++k) {
        EXPECT_FALSE(has_tag(text_lines[i][k])) << text_lines[i][k];
        tags_in_markup += has_tag(markup_lines[i][k]);
      }
    }
  }
  EXPECT_GE(files, 10u);
  EXPECT_GT(tags_in_markup, 0u);
}

}  // namespace
