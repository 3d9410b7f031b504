// kml2csv on texts made of several KML files: NetworkLinks to entries of the
// same KMZ archive, or to files in a KML file's folder, give the rows of the
// one KML that holds their Placemarks where the links stand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "files.h"
#include "run_command.h"

#if defined(VESTORN_KMZ)
#include "zip_archive.h"

using vestorn::test::FreshFolder;
using vestorn::test::MakeZip;
using vestorn::test::ReadBytes;
using vestorn::test::WriteBytes;

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(VESTORN_SOURCE_DIR) / "tests" / "data" / "links";

CommandResult Kml2Csv(std::vector<std::string> args) {
  return RunKml2Csv(KML2CSV_PATH, std::move(args), "", Utf8Environment("LC_ALL=C"));
}

std::string Kml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>" +
         body + "</Document></kml>\n";
}

std::string Point(const std::string& name, const std::string& lon, const std::string& lat) {
  return "<Placemark><name>" + name + "</name><Point><coordinates>" + lon + "," + lat +
         ",0</coordinates></Point></Placemark>";
}

// As GDAL writes it, or with a name and the Url of KML 2.0.
std::string Link(const std::string& href, const std::string& name = "",
                 const char* element = "Link") {
  return "<NetworkLink>" + (name.empty() ? "" : "<name>" + name + "</name>") + "<" + element +
         ">\n  <href> " + href + " </href>\n</" + element + "></NetworkLink>";
}

std::string Folder(const std::string& name, const std::string& body) {
  return "<Folder><name>" + name + "</name>" + body + "</Folder>";
}

const std::string kOffice = Point("My office", "-122.087461", "37.422069");

class LinksTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = FreshFolder("vestorn-links"); }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // kml2csv's output for `kml`, the linked Placemarks written in place.
  std::string Flat(const std::string& kml, const std::vector<std::string>& args) {
    WriteBytes(dir_ / "flat.kml", kml);
    std::vector<std::string> all = args;
    all.push_back((dir_ / "flat.kml").string());
    const CommandResult r = Kml2Csv(all);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  fs::path dir_;
};

// An archive that ogr2ogr -f LIBKML wrote, one layer a file: its rows are
// those of the KML it was written from, in any columns but the folders
// (its layers are Documents), and its keys are the KML's.
TEST_F(LinksTest, AnArchiveOfLayersGivesTheRowsOfItsKml) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--ids"},
                                               {"--details", "--alt", "--time"},
                                               {"--keep-case", "--ids", "--data", "--table"},
                                               {"--list-fields"}}) {
    std::vector<std::string> kml = args, kmz = args;
    kml.push_back((kData / "layered.kml").string());
    kmz.push_back((kData / "layered.kmz").string());
    const CommandResult flat = Kml2Csv(kml);
    const CommandResult layered = Kml2Csv(kmz);
    ASSERT_EQ(flat.exit_code, 0) << flat.err;
    EXPECT_EQ(layered.exit_code, 0) << layered.err;
    EXPECT_EQ(layered.err, "");
    EXPECT_GT(std::count(flat.out.begin(), flat.out.end(), '\n'), 2);
    EXPECT_EQ(layered.out, flat.out) << testing::PrintToString(args);
  }
}

// Each case: an archive's entries, or files in a folder (".kmz" files made
// of `entries` of their own), the input among them, and the KML whose rows
// the input gives; a warning where some links are not followed.
TEST_F(LinksTest, LinkedPlacemarksStandWhereTheLinkStands) {
  struct File {
    std::string path;
    std::string data;
    std::vector<vestorn::test::ZipEntry> entries = {};  // a KMZ file's
  };
  const struct {
    const char* name;
    std::vector<vestorn::test::ZipEntry> archive;  // the input is input.kmz, else files
    std::vector<File> files;
    std::string input;  // among files
    std::vector<std::string> args;
    std::string flat;
    std::string warning;  // after "kml2csv: INPUT: "; empty for none
  } cases[] = {
      {"an archive's doc.kml links to kml/hi.kml",
       {{"doc.kml", Kml(Link("kml/hi.kml"))}, {"kml/hi.kml", Kml(kOffice)}},
       {},
       {},
       {},
       Kml(kOffice),
       {}},
      {"in document order, numbered on, Url as Link",
       {{"doc.kml", Kml(Point("a", "1", "2") + Link("one.kml") + Point("c", "5", "6") +
                        Link("sub/two.kml", "", "Url"))},
        {"one.kml", Kml(Point("b", "3", "4"))},
        {"sub/two.kml", Kml(Point("d", "7", "8") + Link("../one.kml") + Link("three.kml"))},
        {"sub/three.kml", Kml(Point("e", "9", "10"))}},
       {},
       {},
       {"--ids"},
       Kml(Point("a", "1", "2") + Point("b", "3", "4") + Point("c", "5", "6") +
           Point("d", "7", "8") + Point("e", "9", "10")),
       {}},
      {"a loop ends: each entry once",
       {{"doc.kml", Kml(Point("a", "1", "2") + Link("b.kml") + Link("doc.kml"))},
        {"b.kml", Kml(Point("b", "3", "4") + Link("b.kml") + Link("./doc.kml") + Link("c.kml"))},
        {"c.kml", Kml(Link("b.kml") + Point("c", "5", "6"))}},
       {},
       {},
       {},
       Kml(Point("a", "1", "2") + Point("b", "3", "4") + Point("c", "5", "6")),
       {}},
      {"folders: the link's name stands for a folder",
       {{"doc.kml", Kml(Folder("top", Link("layer.kml", "Layer") + Point("after", "1", "2")) +
                        Link("plain.kml"))},
        {"layer.kml", Kml(Point("x", "3", "4") + Folder("inner", Point("y", "5", "6")))},
        {"plain.kml", Kml(Point("z", "7", "8"))}},
       {},
       {},
       {"--folders"},
       Kml(Folder("top",
                  Folder("Layer", Point("x", "3", "4") + Folder("inner", Point("y", "5", "6"))) +
                      Point("after", "1", "2")) +
           Point("z", "7", "8")),
       {}},
      {"addresses are never fetched, counted once",
       {{"doc.kml", Kml(Link("http://example.com/a.kml") + kOffice +
                        Link("https://example.com/b.kml") + Link("ftp://example.com/c.kml"))}},
       {},
       {},
       {},
       Kml(kOffice),
       "warning: 3 NetworkLinks were not followed, the first to \"HTTP://EXAMPLE.COM/A.KML\""},
      {"an entry out of the archive or missing",
       {{"doc.kml",
         Kml(Link("../outside.kml") + Link("missing.kml") + Link("/doc.kml") + kOffice)}},
       {},
       {},
       {"--keep-case"},
       Kml(kOffice),
       "warning: 3 NetworkLinks were not followed, the first to \"../outside.kml\""},
      {"no links followed with --no-links",
       {{"doc.kml", Kml(Point("a", "1", "2") + Link("kml/hi.kml"))}, {"kml/hi.kml", Kml(kOffice)}},
       {},
       {},
       {"--no-links"},
       Kml(Point("a", "1", "2")),
       {}},
      {"a file links below its folder, to KML and KMZ",
       {},
       {{"in/doc.kml", Kml(Link("a.kml") + Link("sub/b.kmz") + Link("Sub/C.KML"))},
        {"in/a.kml", Kml(Point("a", "1", "2"))},
        {"in/sub/b.kmz",
         {},
         {{"doc.kml", Kml(Link("layers/l.kml"))}, {"layers/l.kml", Kml(Point("b", "3", "4"))}}},
        {"in/sub/c.kml", Kml(Point("c", "5", "6") + Link("../a.kml"))}},
       "in/doc.kml",
       {},
       Kml(Point("a", "1", "2") + Point("b", "3", "4") + Point("c", "5", "6")),
       "warning: 1 NetworkLink was not followed, the first to \"../A.KML\""},
      {"a file's links out of its folder are refused",
       {},
       {{"in/doc.kml",
         Kml(Link("../out.kml") + kOffice + Link("sub/../../out.kml") +
             Link((fs::temp_directory_path() / "out.kml").generic_string()) + Link("notes.txt"))},
        {"out.kml", Kml(Point("out", "1", "2"))},
        {"in/notes.txt", Kml(Point("text", "3", "4"))}},
       "in/doc.kml",
       {"--keep-case"},
       Kml(kOffice),
       "warning: 4 NetworkLinks were not followed, the first to \"../out.kml\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path case_dir = dir_ / "case";
    fs::remove_all(case_dir);
    fs::create_directories(case_dir);
    fs::path input = case_dir / "input.kmz";
    if (!c.archive.empty()) WriteBytes(input, MakeZip(c.archive));
    for (const File& file : c.files) {
      fs::create_directories((case_dir / file.path).parent_path());
      WriteBytes(case_dir / file.path, file.entries.empty() ? file.data : MakeZip(file.entries));
    }
    if (!c.input.empty()) input = case_dir / c.input;
    std::vector<std::string> args = c.args;
    args.push_back(input.string());
    const CommandResult r = Kml2Csv(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, Flat(c.flat, c.args));
    EXPECT_EQ(r.err, c.warning.empty() ? ""
                                       : "kml2csv: " + input.string() + ": " + c.warning +
                                             " (only KML in the same archive, or in the "
                                             "file's folder or below it, is read)\n");
  }
}

// Links nest at most 16 deep: a chain of entries, each linking to the
// next, gives the rows of the first 16, and the link past them is told.
TEST_F(LinksTest, AChainOfLinksEndsAtItsBound) {
  std::vector<vestorn::test::ZipEntry> entries;
  std::string flat;
  for (int i = 0; i <= 20; ++i) {
    const std::string number = std::to_string(i);
    const std::string point = Point("p" + number, number, "1");
    std::string name = "doc.kml";
    if (i != 0) name = number + ".kml";
    entries.push_back({name, Kml(point + Link(std::to_string(i + 1) + ".kml"))});
    if (i <= 16) flat += point;
  }
  WriteBytes(dir_ / "chain.kmz", MakeZip(entries));
  const CommandResult r = Kml2Csv({(dir_ / "chain.kmz").string()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Flat(Kml(flat), {}));
  EXPECT_NE(r.err.find("1 NetworkLink was not followed, the first to \"17.KML\""),
            std::string::npos)
      << r.err;
}

// A link that leads out of the folder through a symbolic link is refused
// as the path it resolves to.
TEST_F(LinksTest, ASymbolicLinkOutOfTheFolderIsRefused) {
  // Wine shows a POSIX symbolic link as the file it leads to.
  if (TestingWindowsProgram()) GTEST_SKIP() << "symbolic links are POSIX ones here";
  WriteBytes(dir_ / "out.kml", Kml(Point("out", "1", "2")));
  fs::create_directories(dir_ / "in");
  std::error_code error;
  fs::create_symlink(dir_ / "out.kml", dir_ / "in" / "near.kml", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  fs::create_symlink(dir_ / "in" / "a.kml", dir_ / "in" / "inside.kml", error);
  ASSERT_FALSE(error);
  WriteBytes(dir_ / "in" / "a.kml", Kml(kOffice));
  WriteBytes(dir_ / "in" / "doc.kml", Kml(Link("near.kml") + Link("inside.kml")));
  const CommandResult r = Kml2Csv({(dir_ / "in" / "doc.kml").string()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Flat(Kml(kOffice), {}));
  EXPECT_NE(r.err.find("1 NetworkLink was not followed, the first to \"NEAR.KML\""),
            std::string::npos)
      << r.err;
}

// Faults in a linked text name it, at its own byte offsets.
TEST_F(LinksTest, FaultsInALinkedTextNameIt) {
  const std::string open = "<Placemark><name>open</name><coordinates>1,2</coordinates>";
  const struct {
    const char* name;
    std::string entry;
    int exit_code;
    std::string said;  // after "kml2csv: INPUT: "
  } cases[] = {
      {"not UTF-8", Kml(kOffice) + "caf\xE9", 1,
       "layers/bad.kml: not UTF-8 text (ill-formed sequence at byte offset " +
           std::to_string(Kml(kOffice).size() + 3) + ")\n"},
      {"left open", "<kml>" + open, 0,
       "layers/bad.kml: warning: a Placemark opened at byte offset 5 is not closed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir_ / "faulty.kmz";
    WriteBytes(input,
               MakeZip({{"doc.kml", Kml(Link("layers/bad.kml"))}, {"layers/bad.kml", c.entry}}));
    const CommandResult r = Kml2Csv({input.string()});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, "kml2csv: " + input.string() + ": " + c.said);
  }
}

}  // namespace

#endif
