// kml2csv on KMZ archives: the same rows as for the KML inside, from a path or
// standard input, and faults that name the archive and the entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files.h"
#include "run_command.h"

#if defined(VESTORN_KMZ)
#include "zip_archive.h"

using vestorn::test::FreshFolder;
using vestorn::test::MakeRawNameZip;
using vestorn::test::MakeRawZip;
using vestorn::test::MakeZip;
using vestorn::test::ReadBytes;
using vestorn::test::WriteBytes;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

namespace {

namespace fs = std::filesystem;

const std::string kCorpusKml =
    std::string(VESTORN_SOURCE_DIR) + "/tests/data/corpus/libkml-kmlsamples.kml";

CommandResult Kml2Csv(std::vector<std::string> args, std::string input = "") {
  return RunKml2Csv(KML2CSV_PATH, std::move(args), std::move(input), Utf8Environment("LC_ALL=C"));
}

class KmzTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshFolder("vestorn-kmz");
    kml_ = ReadBytes(kCorpusKml);
    const CommandResult plain = Kml2Csv({kCorpusKml});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    csv_ = plain.out;
    ASSERT_GT(std::count(csv_.begin(), csv_.end(), '\n'), 10);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path dir_;
  std::string kml_;
  std::string csv_;  // kml2csv's output for the KML itself
};

TEST_F(KmzTest, GivesTheRowsOfItsMainKml) {
  const std::string kmz = MakeZip({{"files/icon.png", "\x89PNG\r\n\x1A\n"},
                                   {"doc.kml", kml_},
                                   {"other.kml", "<Placemark><name>not me</name></Placemark>"}});
  // Known by its first bytes, whatever its name.
  for (const char* name : {"trip.kmz", "trip.kml", "trip"}) {
    WriteBytes(dir_ / name, kmz);
    const CommandResult r = Kml2Csv({(dir_ / name).string()});
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    EXPECT_TRUE(r.out == csv_) << name;
  }
  const CommandResult piped = Kml2Csv({"-"}, kmz);
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_TRUE(piped.out == csv_);

  const fs::path out = dir_ / "out";
  fs::create_directory(out);
  const CommandResult to_dir = Kml2Csv({"-d", out.string(), (dir_ / "trip.kmz").string()});
  EXPECT_EQ(to_dir.exit_code, 0) << to_dir.err;
  EXPECT_TRUE(ReadBytes(out / "trip.csv") == csv_);
}

// Entry names outside ASCII with the UTF-8 flag, as 7-Zip and Python write
// them, are read in any locale: this suite runs kml2csv in the "C" locale
// (where libarchive dropped them: "no KML file in the archive"), and a fault
// names the entry in UTF-8.
TEST_F(KmzTest, EntryNamesMarkedUtf8AreReadInAnyLocale) {
  const std::string quake = "\xE9\x9C\x87\xE5\xBA\xA6";             // 震度
  const std::string data = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";  // データ
  for (const std::string& name : {quake + ".kml", data + "/doc.kml"}) {
    const std::string kmz = MakeRawZip({{.name = name, .data = kml_, .utf8_name = true}});
    WriteBytes(dir_ / "quake.kmz", kmz);
    const CommandResult file = Kml2Csv({(dir_ / "quake.kmz").string()});
    EXPECT_EQ(file.exit_code, 0) << name << ": " << file.err;
    EXPECT_TRUE(file.out == csv_) << name;
    const CommandResult piped = Kml2Csv({"-"}, kmz);
    EXPECT_EQ(piped.exit_code, 0) << name << ": " << piped.err;
    EXPECT_TRUE(piped.out == csv_) << name;
  }
  WriteBytes(
      dir_ / "nul-byte.kmz",
      MakeRawZip({{.name = quake + ".kml", .data = std::string("<kml>\0", 6), .utf8_name = true}}));
  const CommandResult fault = Kml2Csv({(dir_ / "nul-byte.kmz").string()});
  EXPECT_EQ(fault.exit_code, 1);
  EXPECT_EQ(fault.err, "kml2csv: " + (dir_ / "nul-byte.kmz").string() + ": " + quake +
                           ".kml: not text (NUL byte at byte offset 5)\n");
}

TEST_F(KmzTest, FaultsNameTheArchiveAndTheEntry) {
  const std::string kmz = MakeZip({{"doc.kml", kml_}});
  std::string damaged = kmz;
  const std::size_t data_at = kmz.size() / 2;
  damaged[data_at] = static_cast<char>(damaged[data_at] ^ 0x55);
  const struct {
    const char* file;
    std::string bytes;
    std::string error_start;  // after "kml2csv: PATH: "
  } cases[] = {
      {"latin1.kmz", MakeZip({{"doc.kml", kml_.substr(0, 1000) + "caf\xE9"}}),
       "doc.kml: not UTF-8 text (ill-formed sequence at byte offset 1003)\n"},
      // (Not "nul.kmz": Windows reads that name as its null device.)
      {"nul-byte.kmz", MakeZip({{"a/b.kml", std::string("<kml>\0", 6)}}),
       "a/b.kml: not text (NUL byte at byte offset 5)\n"},
      {"sjis.kmz", MakeRawNameZip({{"\x95\xB6\x8F\x91.kml", std::string("<kml>\0", 6)}}),
       "\\x95\\xB6\\x8F\\x91.kml: not text (NUL byte at byte offset 5)\n"},
      {"images.kmz", MakeZip({{"icon.png", "\x89PNG"}}), "no KML file in the archive\n"},
      {"empty.kmz", MakeZip({}), "no KML file in the archive\n"},
      {"damaged.kmz", damaged, "doc.kml: cannot read the archive ("},
      {"cut.kmz", kmz.substr(0, data_at), "doc.kml: cannot read the archive ("},
      {"locked.kmz", MakeZip({{"doc.kml", kml_}}, {.encrypt = true}),
       "doc.kml: cannot read the archive ("},
      // Whole but for its central directory's end: read as a stream, it
      // would pass for whole.
      {"cut-directory.kmz", kmz.substr(0, kmz.size() - 10),
       "doc.kml: cannot read the archive (the archive is cut short)\n"},
      {"text.kmz", "PK\x03\x04 and then text, no archive at all",
       "cannot read the archive (not a ZIP archive, although it starts like one)\n"},
      // (libarchive ends this message with a line break.)
      {"wrong-size.kmz",
       MakeRawZip({{"doc.kml", kml_, vestorn::test::ZipMethod::kStore, false,
                    static_cast<std::int64_t>(kml_.size() + 1)}}),
       "doc.kml: cannot read the archive (ZIP uncompressed data is wrong size (read " +
           std::to_string(kml_.size()) + ", expected " + std::to_string(kml_.size() + 1) + "))\n"},
  };
  for (const auto& c : cases) {
    const fs::path path = dir_ / c.file;
    WriteBytes(path, c.bytes);
    const fs::path out = dir_ / "out.csv";
    WriteBytes(out, "old");
    const CommandResult r = Kml2Csv({"-o", out.string(), path.string()});
    EXPECT_EQ(r.exit_code, 1) << c.file;
    EXPECT_EQ(r.err.rfind("kml2csv: " + path.string() + ": " + c.error_start, 0), 0u)
        << c.file << ": " << r.err;
    EXPECT_EQ(ReadBytes(out), "old") << c.file;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A file and standard input, kept for a second reading (--ids looks ahead) or
// not, are read through the archive's central directory.
TEST_F(KmzTest, ArchivesThatCanSeekAreReadThroughTheirDirectory) {
  using vestorn::test::ZipMethod;
  const CommandResult plain_ids = Kml2Csv({"--ids", kCorpusKml});
  ASSERT_EQ(plain_ids.exit_code, 0) << plain_ids.err;
  const std::string other = "<kml><Placemark><name>not me</name></Placemark></kml>";
  const std::string photo(20000, '\xD8');
  // The Windows build's libarchive inflates deflate alone (Debian has zlib
  // only for mingw-w64).
  const bool deflate_only = TestingWindowsProgram();
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"bzip2, sizes after the data",
       deflate_only ? ""
                    : MakeRawZip({{"photo.jpg", photo, ZipMethod::kBzip2, true},
                                  {"doc.kml", kml_, ZipMethod::kBzip2, true}})},
      {"LZMA, sizes after the data", deflate_only
                                         ? ""
                                         : MakeRawZip({{"photo.jpg", photo, ZipMethod::kLzma, true},
                                                       {"doc.kml", kml_, ZipMethod::kLzma, true}})},
      {"self-extracting", std::string("MZ\x90\0", 4) + photo + MakeZip({{"doc.kml", kml_}})},
      {"a root KML after one in a folder", MakeZip({{"files/old.kml", other}, {"doc.kml", kml_}})},
  };
  for (const auto& c : cases) {
    if (c.bytes.empty()) continue;  // a method this libarchive does not write or read
    const fs::path path = dir_ / "trip.kmz";
    WriteBytes(path, c.bytes);
    const CommandResult file = Kml2Csv({path.string()});
    EXPECT_EQ(file.exit_code, 0) << c.what << ": " << file.err;
    EXPECT_TRUE(file.out == csv_) << c.what;
    const CommandResult kept = Kml2Csv({"--ids", "-"}, c.bytes);
    EXPECT_EQ(kept.exit_code, 0) << c.what << ": " << kept.err;
    EXPECT_TRUE(kept.out == plain_ids.out) << c.what;
    const CommandResult piped = Kml2Csv({"-"}, c.bytes);
    EXPECT_EQ(piped.exit_code, 0) << c.what << ": " << piped.err;
    EXPECT_TRUE(piped.out == csv_) << c.what;
  }
}

// The same archive from a file and from a pipe: the same rows, the same
// message and the same exit status, whether the archive is whole or not.
TEST_F(KmzTest, APipeEndsAsTheFileEnds) {
  const std::string kmz = MakeZip({{"doc.kml", kml_}});
  const std::size_t directory_at = kmz.rfind(std::string_view("PK\x01\x02", 4));
  ASSERT_NE(directory_at, std::string::npos);
  const struct {
    const char* what;
    std::string bytes;
    int exit_code;
  } cases[] = {
      {"a root KML after one in a folder",
       MakeZip({{"files/old.kml", "<kml><Placemark><name>not me</name></Placemark></kml>"},
                {"doc.kml", kml_}}),
       0},
      {"cut inside its central directory", kmz.substr(0, directory_at + 20), 1},
      {"cut inside the directory's end", kmz.substr(0, kmz.size() - 10), 1},
  };
  const fs::path path = dir_ / "trip.kmz";
  for (const auto& c : cases) {
    WriteBytes(path, c.bytes);
    const CommandResult file = Kml2Csv({path.string()});
    const CommandResult piped = Kml2Csv({"-"}, c.bytes);
    EXPECT_EQ(file.exit_code, c.exit_code) << c.what << ": " << file.err;
    EXPECT_EQ(piped.exit_code, c.exit_code) << c.what << ": " << piped.err;
    EXPECT_TRUE(file.out == csv_) << c.what;
    EXPECT_TRUE(piped.out == file.out) << c.what;
    std::string said = file.err;
    if (said.starts_with("kml2csv: " + path.string())) {
      said.replace(9, path.string().size(), "(standard input)");
    }
    EXPECT_EQ(piped.err, said) << c.what;
  }
}

// An archive cut short in a pipe says so.
TEST_F(KmzTest, AnArchiveCutShortInAPipeSaysSo) {
  const std::string kmz = MakeZip({{"doc.kml", kml_}});
  const CommandResult r = Kml2Csv({"-"}, kmz.substr(0, kmz.size() / 2));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.ends_with(": doc.kml: cannot read the archive (the archive is cut short)\n"))
      << r.err;
}

// Standard input is read to its end after the archive's KML, so that the
// program writing into the pipe (curl, cat) is not cut off: several MiB of
// photos after the KML, far more than a pipe holds.
TEST_F(KmzTest, APipeIsReadToItsEndPastTheKml) {
  const std::string photo(3 << 20, '\xD8');
  const std::string kmz = MakeZip(
      {{"doc.kml", kml_}, {"photos/1.jpg", photo}, {"photos/2.jpg", photo}}, {.store = true});
  ASSERT_GT(kmz.size(), std::size_t{6} << 20);
  const CommandResult ids = Kml2Csv({"--ids", kCorpusKml});
  ASSERT_EQ(ids.exit_code, 0) << ids.err;
  // Streamed, and kept for a second reading.
  for (const auto& [args, csv] : {std::pair{std::vector<std::string>{"-"}, csv_},
                                  std::pair{std::vector<std::string>{"--ids", "-"}, ids.out}}) {
    const CommandResult r = Kml2Csv(args, kmz);
    EXPECT_EQ(r.exit_code, 0) << args.size() << ": " << r.err;
    EXPECT_TRUE(r.out == csv) << args.size();
    EXPECT_EQ(r.input_taken, kmz.size()) << args.size() << ": the writer met a closed pipe";
  }
}

// A main KML in another encoding gives the rows of its UTF-8 form, from a
// file and from a pipe.
TEST_F(KmzTest, AnEntryInAnotherEncodingGivesTheRowsOfItsUtf8Form) {
  const std::string fixtures = std::string(VESTORN_SOURCE_DIR) + "/tests/data/encodings/";
  const CommandResult utf8 = Kml2Csv({fixtures + "shift_jis.utf8.kml"});
  ASSERT_EQ(utf8.exit_code, 0) << utf8.err;
  ASSERT_NE(utf8.out.find(",\xE6\x9D\xB1\xE4\xBA\xAC"), std::string::npos);  // 東京
  const std::string sjis = ReadBytes(fixtures + "shift_jis.kml");
  ASSERT_EQ(sjis.find("\xE6\x9D\xB1"), std::string::npos);  // in code page 932, not UTF-8
  const std::string kmz = MakeZip({{"doc.kml", sjis}, {"photo.jpg", "JPEG"}});
  WriteBytes(dir_ / "sjis.kmz", kmz);
  const CommandResult file = Kml2Csv({(dir_ / "sjis.kmz").string()});
  const CommandResult piped = Kml2Csv({"-"}, kmz);
  for (const CommandResult* r : {&file, &piped}) {
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_EQ(r->err, "");
    EXPECT_TRUE(r->out == utf8.out) << r->out;
  }
}

TEST_F(KmzTest, APlacemarkLeftOpenIsToldAtItsOffsetInTheKml) {
  const std::string kml = std::string(3 << 20, ' ') + "<kml>\n<Placemark><name>a</name>\n" +
                          "<Placemark><name>b</name></Placemark></kml>";
  const std::size_t at = kml.find("<Placemark>");
  WriteBytes(dir_ / "open.kmz", MakeZip({{"doc.kml", kml}}));
  const CommandResult r = Kml2Csv({(dir_ / "open.kmz").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "kml2csv: " + (dir_ / "open.kmz").string() +
                       ": doc.kml: warning: a Placemark opened at byte offset " +
                       std::to_string(at) + " is not closed\n");
}

TEST_F(KmzTest, AnArchiveThatInflatesFarCostsNoMemory) {
  // 64 MiB of text deflated into some 300 KiB: read as a stream, it never
  // needs more than the command's fixed buffers.
  constexpr std::size_t kInflated = std::size_t{64} << 20;
  {
    // Gone before the command runs, whose peak counts what it was forked with.
    const std::string kml = "<kml>" + std::string(kInflated, ' ') +
                            "<Placemark><name>far</name><coordinates>1,2</coordinates></Placemark>";
    WriteBytes(dir_ / "bomb.kmz", MakeZip({{"doc.kml", kml}}, {.fast = true}));
  }
  const CommandResult r = Kml2Csv({(dir_ / "bomb.kmz").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "\xEF\xBB\xBFlat,lon,name,snippet,description\r\n2,1,FAR,undefined,undefined\r\n");
  // Under AddressSanitizer the freed text stays quarantined in this process,
  // and the child's peak counts the pages it was forked with.
  if (!kAddressSanitizer) {
    EXPECT_LT(r.max_rss_kib * 1024, static_cast<long>(kInflated / 2));
  }
}

}  // namespace

#endif
