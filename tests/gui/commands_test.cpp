// The Open and Save commands, driven through the dialog and message-box seams
// on every platform. Every file lives in a temporary folder.
#include "commands.h"

#include <thread>

#include "classlib/threads.h"
#include "convert.h"
#include "held_source.h"
#if defined(VESTORN_KMZ)
#include "zip_archive.h"
#endif

namespace commands_test {
namespace {

TEST_F(CommandsTest, OpenShowsTheSourceAndItsRows) {
  WriteBytes(dir_ / "a.kml", kKml);
  Open(dir_ / "a.kml");
  ASSERT_TRUE(boxes_.empty());
  EXPECT_EQ(Form1->Label1->Caption(), U((dir_ / "a.kml").string()));
  EXPECT_EQ(SourceFileName, U((dir_ / "a.kml").string()));
  EXPECT_EQ(Form1->Memo2->Text(),
            u"<KML>\r\n<PLACEMARK ID=\"A\"><NAME>TOKYO, JAPAN</NAME>\r\n"
            u"<POINT><COORDINATES>139.7,35.6,0</COORDINATES></POINT></PLACEMARK>\r\n"
            u"<PLACEMARK><LINESTRING><COORDINATES>1,2 3,4</COORDINATES></LINESTRING>"
            u"</PLACEMARK>\r\n</KML>\r\n");
  EXPECT_EQ(SourceLength, static_cast<std::int64_t>(Form1->Memo2->Text().size()));
  EXPECT_EQ(Form1->Memo1->Text(),
            u"lat,lon,name,snippet,description\r\n"
            u"35.6,139.7,\"TOKYO, JAPAN\",undefined,undefined\r\n"
            u"2,1,1,undefined,undefined\r\n4,3,2,undefined,undefined\r\n");
}

TEST_F(CommandsTest, CancelledDialogsChangeNothing) {
  WriteBytes(dir_ / "a.kml", kKml);
  Open(dir_ / "a.kml");
  const Visible before = Now();
  Click(Form1->Open2, std::nullopt);
  Click(Form1->Save1, std::nullopt);
  EXPECT_EQ(Now(), before);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

// A text in another encoding shows converted, with the rows of its UTF-8 form.
TEST_F(CommandsTest, OpenShowsATextInItsDeclaredEncodingConverted) {
  const std::string fixtures = std::string(VESTORN_SOURCE_DIR) + "/tests/data/encodings/";
  for (const std::string name : {"shift_jis", "utf-16le"}) {
    Open(fixtures + name + ".utf8.kml");
    const String rows = Form1->Memo1->Text();
    Open(fixtures + name + ".kml");
    ASSERT_TRUE(boxes_.empty()) << name;
    EXPECT_EQ(Form1->Memo1->Text(), rows) << name;
    EXPECT_NE(Form1->Memo2->Text().find(u"<NAME>東京駅</NAME>"), String::npos) << name;
  }
}

TEST_F(CommandsTest, FailedOpenShowsWhyAndChangesNothing) {
  WriteBytes(dir_ / "good.kml", kKml);
  WriteBytes(dir_ / "latin1.kml", "<name>caf\xE9</name>");
  WriteBytes(dir_ / "nul-byte.kml", std::string("<kml>\0</kml>", 12));
  WriteBytes(dir_ / "utf16.kml", std::string("\xFF\xFE<\0k\0\x00\xDC", 8));
  WriteBytes(dir_ / "unknown.kml", "<?xml version=\"1.0\" encoding=\"x-none\"?><kml/>");
  fs::create_directory(dir_ / "folder.kml");
  const std::string d = (dir_ / "").string();  // with its separator
  const struct {
    const char* file;
    std::string message;
  } cases[] = {
      {"missing.kml", "ファイル " + d + "missing.kml は開けません。 "},
      {"folder.kml", "ファイル " + d + "folder.kml は開けません。 "},
      {"latin1.kml",
       "ファイル " + d + "latin1.kml は UTF-8 のテキストではありません（10 バイト目）。"},
      {"utf16.kml",
       "ファイル " + d + "utf16.kml は UTF-16LE のテキストとして正しくありません（7 バイト目）。"},
      {"unknown.kml", "ファイル " + d + "unknown.kml の文字コード x-none は読めません。"},
      {"nul-byte.kml",
       "ファイル " + d + "nul-byte.kml はテキストではありません（6 バイト目が NUL です）。"},
  };
  Open(dir_ / "good.kml");
  const Visible before = Now();
  for (const auto& c : cases) {
    boxes_.clear();
    Open(dir_ / c.file);
    ASSERT_EQ(boxes_.size(), 1u) << c.file;
    EXPECT_TRUE(boxes_[0].error_icon);
    EXPECT_EQ(StringToUtf8(boxes_[0].text).rfind(c.message, 0), 0u) << StringToUtf8(boxes_[0].text);
    EXPECT_EQ(Now(), before) << c.file;
  }
}

TEST_F(CommandsTest, MarkAndLineBreaksGiveTheSameSourceText) {
  const std::string lf = "<Placemark>\n<name>A</name>\n</Placemark>\n";
  const std::string variants[] = {lf, "<Placemark>\r\n<name>A</name>\r\n</Placemark>\r\n",
                                  "<Placemark>\r<name>A</name>\r</Placemark>\r",
                                  "\xEF\xBB\xBF" + lf};
  std::optional<Visible> first;
  for (const std::string& bytes : variants) {
    WriteBytes(dir_ / "a.kml", bytes);
    Open(dir_ / "a.kml");
    ASSERT_TRUE(boxes_.empty());
    if (!first) first = Now();
    EXPECT_EQ(Now(), *first);
  }
  EXPECT_EQ(first->source_length, 43);
  EXPECT_EQ(first->memo1, u"lat,lon,name,snippet,description\r\n,,A,undefined,undefined\r\n");
}

// A file too short to tell an archive is shown as text, every byte of it
// (which bytes start an archive is the file layer's rule, tested there).
TEST_F(CommandsTest, ShortFilesAreShownAsText) {
  const struct {
    std::string bytes;
    const char16_t* source;
  } cases[] = {
      {"", u""},
      {"\xEF\xBB\xBF", u""},
      {"PK", u"PK"},
      {"p\nk", u"P\r\nK"},
  };
  for (const auto& c : cases) {
    WriteBytes(dir_ / "a.kml", c.bytes);
    Open(dir_ / "a.kml");
    ExpectNoRowsBox(dir_ / "a.kml");
    EXPECT_EQ(Form1->Memo2->Text(), c.source) << c.bytes;
    EXPECT_EQ(SourceLength, static_cast<std::int64_t>(std::u16string_view(c.source).size()));
    EXPECT_EQ(Form1->Memo1->Text(), u"lat,lon,name,snippet,description\r\n") << c.bytes;
  }
}

TEST_F(CommandsTest, SourceLengthCountsUtf16Units) {
  WriteBytes(dir_ / "a.kml", "a\xF0\x9F\x98\x80\xC3\xA9");  // a, U+1F600, é
  Open(dir_ / "a.kml");
  EXPECT_EQ(SourceLength, 4);
  EXPECT_EQ(Form1->Memo2->Text(), u"A\U0001F600\u00C9");
}

// A file cut short, its last Placemarks not closed: the rows are shown as
// kml2csv writes them, then a box names each such Placemark's byte, the one
// kml2csv warns of (counted from 1, as the window's boxes count bytes: in
// the file, before its mark, CR LF breaks and encoding are undone); a file
// whose Placemarks all close gets no box.
TEST_F(CommandsTest, OpenTellsThePlacemarksLeftOpenAtTheirBytes) {
  const std::string open = "<Placemark><name>a</name>\n";
  std::string eleven = "<kml>";
  for (int i = 0; i < 11; ++i) eleven += open;
  const struct {
    const char* name;
    std::string kml;
    std::vector<std::size_t> unclosed;  // where each begins
    const char16_t* tail;               // after the offsets
  } cases[] = {
      {"one",
       "<kml><Placemark><name>a</name><Point><coordinates>1,2</coordinates></Point>\n",
       {5},
       u" バイト目で始まる Placemark が閉じていません。"},
      {"two, with a mark and CR LF",
       "\xEF\xBB\xBF<kml>\r\n" + open + "<Placemark><name>b</name></Placemark>\r\n" + open,
       {10, 75},
       u" バイト目で始まる Placemark が閉じていません。"},
      {"Shift_JIS",
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<kml><name>\x93\x8C\x8B\x9E</name>" + open,
       {65},
       u" バイト目で始まる Placemark が閉じていません。"},
      {"eleven",
       eleven,
       {5, 31, 57, 83, 109, 135, 161, 187, 213, 239},
       u" バイト目で始まる Placemark が閉じていません（ほか 1 個）。"},
      {"closed", kKml, {}, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t at : c.unclosed) {
      ASSERT_EQ(c.kml.compare(at, 10, "<Placemark"), 0) << at;
    }
    const fs::path path = dir_ / "cut.kml";
    WriteBytes(path, c.kml);
    boxes_.clear();
    Open(path);
    EXPECT_EQ(SourceFileName, U(path.string()));
    // kml2csv, run here, warns of the same bytes and writes the same rows.
    vestorn::cli::ConvertJob job;
    job.input = path.string();
    job.output = (dir_ / "cut.csv").string();
    job.codeset = vestorn::OutputCodeset();
    const vestorn::cli::ConvertResult kml2csv = vestorn::cli::Convert(job);
    ASSERT_TRUE(kml2csv.ok) << kml2csv.error;
    EXPECT_EQ(ReadBytes(dir_ / "cut.csv"), Saved(Form1->Memo1->TextUtf8()));
    ASSERT_GE(kml2csv.warnings.size(), std::min<std::size_t>(c.unclosed.size(), 10));
    String numbers;
    for (std::size_t i = 0; i < c.unclosed.size(); ++i) {
      EXPECT_NE(kml2csv.warnings[i].find("a Placemark opened at byte offset " +
                                         std::to_string(c.unclosed[i]) + " is not closed"),
                std::string::npos)
          << kml2csv.warnings[i];
      if (i == 10) break;
      numbers += (i == 0 ? u"" : u"、") + U(std::to_string(c.unclosed[i] + 1));
    }
    if (c.unclosed.empty()) {
      EXPECT_TRUE(kml2csv.warnings.empty());
      EXPECT_TRUE(boxes_.empty()) << StringToUtf8(boxes_[0].text);
      continue;
    }
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtInformation);
    EXPECT_EQ(boxes_[0].buttons, TMsgDlgButtons::mbOK);
    EXPECT_EQ(boxes_[0].text, u"ファイル " + U(path.string()) + u" の " + numbers + c.tail);
  }
}

// A file of 100,000 Placemarks (about 25 MB), chosen in the system's own
// Open dialog as a person chooses it: every row and every source line is
// there, and the labels name the file.
TEST_F(CommandsTest, ABigFileOpensThroughTheSystemsDialog) {
  constexpr int kPlacemarks = 100000;
  std::string kml = "<kml><Document>\n";
  for (int i = 0; i < kPlacemarks; ++i) {
    kml += "<Placemark><name>Point " + std::to_string(i) +
           "</name><description>A place of the generated file, with some words.</description>"
           "<Point><coordinates>139." +
           std::to_string(i) + ",35.5,12.5</coordinates></Point></Placemark>\n";
  }
  kml += "</Document></kml>\n";
  const fs::path path = dir_ / "big.kml";
  WriteBytes(path, kml);
  t::InterceptFileDialogs(nullptr);
  bool accepted = false;
  t::FillNextFileDialog(U(path.string()), [&] { accepted = true; });
  Form1->Show();
  t::PostClick(Form1->Open2);
  Application->ProcessMessages();
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Form1->Label1->Caption(), U(path.string()));
  ASSERT_EQ(Form1->Memo1->Lines->Count(), kPlacemarks + 1);
  EXPECT_EQ((*Form1->Memo1->Lines)[kPlacemarks], u"35.5,139.99999,POINT 99999,undefined,undefined");
  EXPECT_EQ(Form1->Memo2->Lines->Count(), kPlacemarks + 2);
}

TEST_F(CommandsTest, SecondOpenReplacesBothPanes) {
  WriteBytes(dir_ / "a.kml", kKml);
  WriteBytes(dir_ / "b.kml", "<Placemark><name>B</name></Placemark>");
  Open(dir_ / "a.kml");
  Open(dir_ / "b.kml");
  EXPECT_EQ(Form1->Memo2->Text(), u"<PLACEMARK><NAME>B</NAME></PLACEMARK>");
  EXPECT_EQ(Form1->Memo1->Text(),
            u"lat,lon,name,snippet,description\r\n,,B,undefined,undefined\r\n");
  EXPECT_EQ(Form1->Label1->Caption(), U((dir_ / "b.kml").string()));
}

// Every path that writes a file gives the same bytes for a text outside the
// system's character set (the locale's ISO-8859-1 here; Windows' ANSI code
// page): the window's Save, the class library's SaveToFile and the CSV
// encoder that kml2csv writes through. A look-alike never stands in for a
// character the set lacks: the capital a with macron is a '?', not an 'A'.
TEST_F(CommandsTest, EveryWriterGivesTheSameBytesForTextOutsideTheCharacterSet) {
  WriteBytes(dir_ / "a.kml",
             "<Placemark><name>Caf\xC3\xA9 \xC4\x81 \xE6\x9D\xB1</name></Placemark>\n");
  Open(dir_ / "a.kml");
  std::setlocale(LC_ALL, "en_US.ISO-8859-1");  // POSIX only; Windows keeps its code page
  Save(dir_ / "window.csv");
  Form1->Memo1->Lines->SaveToFile(U((dir_ / "lines.csv").string()));
  const std::string saved = ReadBytes(dir_ / "window.csv");
  EXPECT_EQ(saved, Saved(Form1->Memo1->TextUtf8()));
  EXPECT_EQ(ReadBytes(dir_ / "lines.csv"), saved);
  const std::string codeset = vestorn::OutputCodeset();
  if (codeset != "UTF-8" && codeset != "65001") {
    EXPECT_EQ(saved.find("CAF\xC9 A"), std::string::npos) << saved;
    EXPECT_NE(saved.find(" ? "), std::string::npos) << saved;
    // Told as kml2csv warns of it: the macron and the kanji (the e with
    // acute is in both sets that are met here, ISO-8859-1 and code page 1252).
    const String set = codeset == "1252" ? u"コードページ 1252" : U(codeset);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtInformation);
    EXPECT_EQ(boxes_[0].text.rfind(set + u" にない 2 文字を", 0), 0u)
        << StringToUtf8(boxes_[0].text);
    boxes_.clear();
  }
  ASSERT_TRUE(boxes_.empty());
  // In UTF-8 every character is written, after the byte-order mark.
  t::PostClick(Form1->Utf8Save1);
  Application->ProcessMessages();
  Save(dir_ / "utf8.csv");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(ReadBytes(dir_ / "utf8.csv"), "\xEF\xBB\xBF" + std::string(Form1->Memo1->TextUtf8()));
}

// After a Save, the box tells the cells that a spreadsheet may run as
// formulas, as kml2csv warns of them, for the rows as converted with the
// menu's options; with 数式にしない they are saved after a "'" and nothing
// is told. Characters the set lacks are told in the same box.
TEST_F(CommandsTest, SaveTellsTheCellsThatMayRunAsFormulas) {
  using F = TForm1;
  const std::string formulas =
      "<Placemark><name>=1+2</name><description>@x</description>"
      "<Point><coordinates>=2,-1.5</coordinates></Point></Placemark>\n"
      "<Placemark><name>-122.08</name></Placemark>\n";
  const struct {
    const char* name;
    std::string kml;
    std::vector<TMenuItem * F::*> items;  // chosen after the Open
    bool latin1;                          // saved in ISO-8859-1 where the system allows
    std::uint64_t cells;
    const char* saved;  // a line of the saved file
  } cases[] = {
      {"a name", formulas, {}, false, 1, "-1.5,=2,=1+2,undefined,undefined\r\n"},
      {"and a description", formulas, {&F::Details1}, false, 2, ",=1+2,undefined,@x\r\n"},
      {"safe", formulas, {&F::Details1, &F::SafeCells1}, false, 0, ",'=1+2,undefined,'@x\r\n"},
      {"numbers and coordinates",
       "<Placemark><name>+3</name><Point><coordinates>@1,=2</coordinates></Point></Placemark>",
       {},
       false,
       0,
       "=2,@1,+3,undefined,undefined\r\n"},
      {"and characters outside the set",
       "<Placemark><name>=\xC4\x81</name></Placemark>",
       {},
       true,
       1,
       ",,="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    boxes_.clear();  // the case before's
    WriteBytes(dir_ / "a.kml", c.kml);
    Open(dir_ / "a.kml");
    for (TMenuItem* F::*item : c.items) {
      t::PostClick(Form1->*item);
      Application->ProcessMessages();
    }
    if (c.latin1) std::setlocale(LC_ALL, "en_US.ISO-8859-1");  // POSIX only
    ASSERT_TRUE(boxes_.empty()) << StringToUtf8(boxes_[0].text);
    Save(dir_ / "a.csv");
    EXPECT_NE(ReadBytes(dir_ / "a.csv").find(c.saved), std::string::npos)
        << ReadBytes(dir_ / "a.csv");
    String told;
    const std::string codeset = vestorn::OutputCodeset();
    if (c.latin1 && codeset != "UTF-8" && codeset != "65001") {
      told = (codeset == "1252" ? u"コードページ 1252" : U(codeset)) +
             u" にない 1 文字を \"?\" として書き込みました。すべての文字を残すには"
             u"「UTF-8 で保存」を選んでください。";
    }
    if (c.cells != 0) told += (told.empty() ? u"" : u"\n\n") + FormulaCellsText(c.cells);
    if (told.empty()) {
      EXPECT_TRUE(boxes_.empty()) << StringToUtf8(boxes_[0].text);
      continue;
    }
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtInformation);
    EXPECT_EQ(boxes_[0].text, told);
  }
}

TEST_F(CommandsTest, SaveOffersTheOpenedNameWithCsv) {
  const struct {
    const char* opened;
    const char16_t* offered;
  } cases[] = {{"route.kml", u"route.csv"},
               {"a.b.kml", u"a.b.csv"},
               {"track", u"track.csv"},
               {"track.", u"track.csv"},
               {".kml", u".kml.csv"}};
  for (const auto& c : cases) {
    WriteBytes(dir_ / c.opened, kKml);
    Open(dir_ / c.opened);
    offered_.clear();
    Click(Form1->Save1, std::nullopt);
    ASSERT_EQ(offered_.size(), 1u);
    EXPECT_EQ(offered_[0], c.offered) << c.opened;
  }
}

// Both dialogs start where the file last opened lies: d1/a.kml, then
// d2/b.kml, must not offer to save b.csv into d1. A failed Open changes
// nothing, the folders neither.
TEST_F(CommandsTest, DialogsStartInTheFolderOfTheFileLastOpened) {
  fs::create_directories(dir_ / "d1");
  fs::create_directories(dir_ / "d2");
  WriteBytes(dir_ / "d1" / "a.kml", kKml);
  WriteBytes(dir_ / "d2" / "b.kml", kKml);
  const String d1 = U((dir_ / "d1").string()), d2 = U((dir_ / "d2").string());
  const struct {
    std::optional<fs::path> open;  // an Open first, of this file
    String open_folder, save_folder, save_name;
  } steps[] = {
      {std::nullopt, u"", u"", u".csv"},  // nothing opened yet: the working folder
      {dir_ / "d1" / "a.kml", u"", d1, u"a.csv"},
      {dir_ / "d2" / "b.kml", d1, d2, u"b.csv"},
      {dir_ / "d1" / "missing.kml", d2, d2, u"b.csv"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.open ? step.open->string() : "no Open");
    if (step.open) {
      folders_.clear();
      Open(*step.open);
      ASSERT_EQ(folders_.size(), 1u);
      EXPECT_EQ(folders_[0], step.open_folder);
    }
    folders_.clear();
    offered_.clear();
    Click(Form1->Save1, std::nullopt);
    ASSERT_EQ(folders_.size(), 1u);
    EXPECT_EQ(folders_[0], step.save_folder);
    EXPECT_EQ(offered_[0], step.save_name);
  }
}

TEST_F(CommandsTest, SaveBeforeAnyOpen) {
  Click(Form1->Save1, std::nullopt);
  ASSERT_EQ(offered_.size(), 1u);
  EXPECT_EQ(offered_[0], u".csv");
  Save(dir_ / "empty.csv");
  EXPECT_EQ(ReadBytes(dir_ / "empty.csv"), Saved(""));
  EXPECT_EQ(Form1->Label2->Caption(), U((dir_ / "empty.csv").string()));
}

TEST_F(CommandsTest, TypedTextIsSavedUnchanged) {
  Form1->Memo1->SetText(u"not, \"a\" row\r\nwhat\r\nI typed");
  Save(dir_ / "typed.csv");
  EXPECT_EQ(ReadBytes(dir_ / "typed.csv"), Saved("not, \"a\" row\r\nwhat\r\nI typed"));
}

// Rows typed by the user, with Enter and an input method, are saved as the
// pane holds them, CR LF included.
TEST_F(CommandsTest, KeystrokesInTheResultPaneAreSaved) {
  WriteBytes(dir_ / "a.kml", kKml);
  Open(dir_ / "a.kml");
  t::PressKey(*Form1->Memo1, t::Key::End, false, true);
  t::TypeText(*Form1->Memo1, u"1,2,");
  t::ComposeText(*Form1->Memo1, u"", u"東京");
  t::TypeText(*Form1->Memo1, u",undefined,undefined");
  t::PressKey(*Form1->Memo1, t::Key::Enter);
  Save(dir_ / "typed.csv");
  // A code page without the kanji writes them as '?', and a box says so.
  if (!vestorn::CsvEncoder(vestorn::OutputCodeset()).utf8()) {
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtInformation);
    EXPECT_NE(boxes_[0].text.find(u" 2 文字"), String::npos) << StringToUtf8(boxes_[0].text);
    boxes_.clear();
  }
  ASSERT_TRUE(boxes_.empty());
  EXPECT_EQ(ReadBytes(dir_ / "typed.csv"),
            Saved("lat,lon,name,snippet,description\r\n"
                  "35.6,139.7,\"TOKYO, JAPAN\",undefined,undefined\r\n"
                  "2,1,1,undefined,undefined\r\n4,3,2,undefined,undefined\r\n"
                  "1,2,\xE6\x9D\xB1\xE4\xBA\xAC,undefined,undefined\r\n"));
}

TEST_F(CommandsTest, SaveIntoAMissingFolderFails) {
  const String before = Form1->Label2->Caption();
  Save(dir_ / "missing" / "out.csv");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(
      StringToUtf8(boxes_[0].text)
          .rfind("ファイル \"" + (dir_ / "missing" / "out.csv").string() + "\" を作成できません。",
                 0),
      0u);
  EXPECT_EQ(Form1->Label2->Caption(), before);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

#if defined(VESTORN_KMZ)

using vestorn::test::MakeZip;

// A KMZ archive, known by its first bytes whatever its name, shows its main
// KML as the KML file itself would be shown; Save offers the archive's name.
TEST_F(CommandsTest, OpenTakesTheMainKmlOfAKmzArchive) {
  WriteBytes(dir_ / "a.kml", kKml);
  Open(dir_ / "a.kml");
  ASSERT_TRUE(boxes_.empty());
  const Visible from_kml = Now();
  ASSERT_EQ(from_kml.memo1,
            u"lat,lon,name,snippet,description\r\n"
            u"35.6,139.7,\"TOKYO, JAPAN\",undefined,undefined\r\n"
            u"2,1,1,undefined,undefined\r\n4,3,2,undefined,undefined\r\n");

  const std::string other = "<Placemark><name>not me</name></Placemark>";
  const struct {
    const char* file;
    std::string bytes;
    const char16_t* offered;
  } cases[] = {
      {"trip.kmz", MakeZip({{"doc.kml", kKml}}), u"trip.csv"},
      {"stored.kmz", MakeZip({{"doc.kml", kKml}}, {.store = true}), u"stored.csv"},
      {"export.kmz",
       MakeZip({{"files/", "", true},
                {"files/icon.png", "\x89PNG\r\n"},
                {"files/other.kml", other},
                {"Doc.KML", kKml}}),
       u"export.csv"},
      {"named.kml", MakeZip({{"doc.kml", kKml}}), u"named.csv"},
      {"no-extension", MakeZip({{"doc.kml", kKml}}), u"no-extension.csv"},
  };
  for (const auto& c : cases) {
    const fs::path kmz = dir_ / c.file;
    WriteBytes(kmz, c.bytes);
    Open(kmz);
    ASSERT_TRUE(boxes_.empty()) << c.file << ": " << StringToUtf8(boxes_[0].text);
    EXPECT_EQ(Form1->Memo2->Text(), from_kml.memo2) << c.file;
    EXPECT_EQ(Form1->Memo1->Text(), from_kml.memo1) << c.file;
    EXPECT_EQ(SourceLength, from_kml.source_length) << c.file;
    EXPECT_EQ(Form1->Label1->Caption(), U(kmz.string())) << c.file;
    EXPECT_EQ(SourceFileName, U(kmz.string())) << c.file;
    offered_.clear();
    Click(Form1->Save1, std::nullopt);
    ASSERT_EQ(offered_.size(), 1u);
    EXPECT_EQ(offered_[0], c.offered) << c.file;
  }
}

// A KMZ archive of several KML files, as ogr2ogr and QGIS write one, shows
// the rows of all its layers, as kml2csv writes them; what its links leave
// unread, or a Placemark a linked text leaves open, is told in a box, as
// kml2csv warns of it.
TEST_F(CommandsTest, OpenFollowsTheLinksOfAnArchiveAsKml2csvDoes) {
  const auto linking = [](const std::string& href) {
    return "<kml><Document><NetworkLink><Link><href>" + href +
           "</href></Link></NetworkLink></Document></kml>";
  };
  const std::string layered =
      ReadBytes(fs::path(VESTORN_SOURCE_DIR) / "tests" / "data" / "links" / "layered.kmz");
  const struct {
    const char* file;
    std::string bytes;
    std::u16string box;  // after "ファイル PATH "; empty for none
  } cases[] = {
      {"layered.kmz", layered, u""},
      {"remote.kmz", MakeZip({{"doc.kml", linking("http://example.com/a.kml") + kKml}}),
       u"の NetworkLink 1 個をたどりませんでした（最初のリンク先 HTTP://EXAMPLE.COM/A.KML）。"
       u"同じアーカイブの中か、ファイルと同じフォルダ以下にある KML だけを読みます。"},
      {"open.kmz",
       MakeZip(
           {{"doc.kml", linking("layers/open.kml")},
            {"layers/open.kml", "<kml><Placemark><name>a</name><coordinates>1,2</coordinates>"}}),
       u"の layers/open.kml の 6 バイト目で始まる Placemark が閉じていません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path kmz = dir_ / c.file;
    WriteBytes(kmz, c.bytes);
    boxes_.clear();
    Open(kmz);
    vestorn::cli::ConvertJob job;
    job.input = kmz.string();
    job.output = (dir_ / "layers.csv").string();
    job.codeset = vestorn::OutputCodeset();
    const vestorn::cli::ConvertResult kml2csv = vestorn::cli::Convert(job);
    ASSERT_TRUE(kml2csv.ok) << kml2csv.error;
    EXPECT_EQ(ReadBytes(dir_ / "layers.csv"), Saved(Form1->Memo1->TextUtf8()));
    const String rows = Form1->Memo1->Text();
    EXPECT_GT(std::count(rows.begin(), rows.end(), u'\n'), 1);
    if (c.box.empty()) {
      EXPECT_TRUE(kml2csv.warnings.empty());
      EXPECT_TRUE(boxes_.empty()) << StringToUtf8(boxes_[0].text);
      continue;
    }
    EXPECT_EQ(kml2csv.warnings.size(), 1u);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtInformation);
    EXPECT_EQ(boxes_[0].text, u"ファイル " + U(kmz.string()) + u" " + c.box);
  }
}

// Entry names outside ASCII with the UTF-8 flag, as 7-Zip and Python write
// them, are read whatever the locale: the window never sets one, and in the
// "C" locale libarchive dropped such names ("...の中に KML ファイルがありません。").
TEST_F(CommandsTest, OpenReadsKmzEntryNamesMarkedUtf8InTheCLocale) {
  std::setlocale(LC_ALL, "C");
  WriteBytes(dir_ / "a.kml", kKml);
  Open(dir_ / "a.kml");
  const Visible from_kml = Now();
  const std::string quake = "\xE9\x9C\x87\xE5\xBA\xA6";             // 震度
  const std::string data = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";  // データ
  for (const std::string& name : {quake + ".kml", data + "/doc.kml"}) {
    WriteBytes(dir_ / "quake.kmz",
               vestorn::test::MakeRawZip({{.name = name, .data = kKml, .utf8_name = true}}));
    Open(dir_ / "quake.kmz");
    ASSERT_TRUE(boxes_.empty()) << name << ": " << StringToUtf8(boxes_[0].text);
    EXPECT_EQ(Form1->Memo1->Text(), from_kml.memo1) << name;
    EXPECT_EQ(Form1->Memo2->Text(), from_kml.memo2) << name;
  }
}

TEST_F(CommandsTest, FailedKmzOpenShowsWhyAndChangesNothing) {
  std::string damaged = MakeZip({{"doc.kml", kKml}}, {.store = true});
  damaged[damaged.size() / 3] = '\xFF';  // inside the stored KML: its check sum fails
  const std::string stored =
      MakeZip({{"doc.kml", std::string(kKml) + std::string(5000, ' ')}}, {.store = true});
  const std::string d = (dir_ / "").string();  // with its separator
  const struct {
    const char* file;
    std::string bytes;
    std::string message;  // how the box's text starts
  } cases[] = {
      {"images.kmz", MakeZip({{"icon.png", "\x89PNG"}, {"kml/", "", true}}),
       "ファイル " + d + "images.kmz の中に KML ファイルがありません。"},
      {"empty.kmz", MakeZip({}), "ファイル " + d + "empty.kmz の中に KML ファイルがありません。"},
      {"latin1.kmz", MakeZip({{"a/b.kml", "<name>caf\xE9</name>"}}),
       "ファイル " + d +
           "latin1.kmz の a/b.kml は UTF-8 のテキストではありません（10 バイト目）。"},
      // (Not "nul.kmz": Windows reads that name as its null device.)
      {"nul-byte.kmz", MakeZip({{"doc.kml", std::string("<kml>\0", 6)}}),
       "ファイル " + d +
           "nul-byte.kmz の doc.kml はテキストではありません（6 バイト目が NUL です）。"},
      {"damaged.kmz", damaged, "ファイル " + d + "damaged.kmz の doc.kml を読めません（"},
      {"cut.kmz", stored.substr(0, stored.size() / 2),
       "ファイル " + d + "cut.kmz の doc.kml を読めません（"},
      {"locked.kmz", MakeZip({{"doc.kml", kKml}}, {.encrypt = true}),
       "ファイル " + d + "locked.kmz の doc.kml を読めません（"},
  };
  WriteBytes(dir_ / "good.kmz", MakeZip({{"doc.kml", kKml}}));
  Open(dir_ / "good.kmz");
  ASSERT_TRUE(boxes_.empty());
  const Visible before = Now();
  for (const auto& c : cases) {
    boxes_.clear();
    WriteBytes(dir_ / c.file, c.bytes);
    Open(dir_ / c.file);
    ASSERT_EQ(boxes_.size(), 1u) << c.file;
    EXPECT_TRUE(boxes_[0].error_icon);
    const std::string text = StringToUtf8(boxes_[0].text);
    EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
    EXPECT_EQ(text.find("（）"), std::string::npos) << text;  // the library's reason is told
    EXPECT_EQ(Now(), before) << c.file;
    offered_.clear();
    Click(Form1->Save1, std::nullopt);
    ASSERT_EQ(offered_.size(), 1u);
    EXPECT_EQ(offered_[0], u"good.csv") << c.file;
  }
}

#else

// A build without archive support says so for any archive, an empty one
// (the end-of-central-directory record alone) included.
TEST_F(CommandsTest, KmzArchivesAreRefusedWhereNotBuiltIn) {
  WriteBytes(dir_ / "good.kml", kKml);
  Open(dir_ / "good.kml");
  const Visible before = Now();
  const std::string d = (dir_ / "").string();  // with its separator
  for (const std::string& bytes : {std::string("PK\x03\x04\x14\0\0\0", 8),
                                   std::string("PK\x05\x06") + std::string(18, '\0')}) {
    boxes_.clear();
    WriteBytes(dir_ / "trip.kmz", bytes);
    Open(dir_ / "trip.kmz");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(StringToUtf8(boxes_[0].text),
              "ファイル " + d + "trip.kmz は KMZ 書庫です。この版は KMZ 書庫を読めません。");
    EXPECT_EQ(Now(), before);
  }
}

#endif

// ---- An opening that takes its time ------------------------------------------

using vestorn::test::HeldSource;

// An opening held up by its source (a FIFO that no writer has opened, a pipe
// that no one writes to) leaves the window answering: an event posted
// meanwhile is handled, the items that would start another conversion are
// greyed and Save is not, and after a moment the bytes read so far show
// beside a button that stops it. Esc, the button or closing the window stops
// it at once, and the panes, the labels, the file name, the marks and the
// options are as they were, whether it was an Open or a Columns choice. The
// reading left behind ends once its source gives it bytes, and changes
// nothing.
TEST_F(CommandsTest, AnOpeningHeldByItsSourceLeavesTheWindowAnsweringAndStops) {
  enum class Start { kOpen, kColumns };
  enum class Stop { kEscape, kButton, kClose };
  const struct {
    const char* name;
    Start start;
    Stop stop;
  } cases[] = {
      {"Open, Esc", Start::kOpen, Stop::kEscape},
      {"Open, the button", Start::kOpen, Stop::kButton},
      {"Open, the close box", Start::kOpen, Stop::kClose},
      {"Columns, Esc", Start::kColumns, Stop::kEscape},
      {"Columns, the button", Start::kColumns, Stop::kButton},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Form1->Show();
    HeldSource held(dir_);
    if (c.start == Start::kColumns) {
      // Opened once, served as a file is: a Columns choice reads it again.
      std::thread server([&] { held.Serve(kKml); });
      Open(held.path());
      server.join();
      ASSERT_EQ(SourceFileName, U(held.path()));
    } else {
      WriteBytes(dir_ / "a.kml", kKml);
      Open(dir_ / "a.kml");
    }
    ASSERT_TRUE(boxes_.empty()) << StringToUtf8(boxes_[0].text);
    const Visible before = Now();
    const vestorn::ConvertOptions options = Form1->Options();
    bool handled = false;
    answer_ = held.path();
    t::PostClick(c.start == Start::kOpen ? Form1->Open2 : Form1->Details1);
    t::Post([&] {
      handled = true;
      EXPECT_FALSE(t::ShownEnabled(*Form1->Open2));
      EXPECT_FALSE(t::ShownEnabled(*Form1->Details1));
      EXPECT_TRUE(t::ShownEnabled(*Form1->Save1));
      EXPECT_EQ(Now(), before);
      ASSERT_TRUE(DispatchUntil([] { return Form1->Cancel1 != nullptr; }));
      EXPECT_EQ(t::WidgetText(*Form1->Progress1), u"読み込み中 0.0 MiB");
      switch (c.stop) {
        case Stop::kEscape:
          t::PressKey(*Form1->Memo1, t::Key::Escape);
          break;
        case Stop::kButton:
          t::PostClick(Form1->Cancel1);
          break;
        case Stop::kClose:
          Form1->Close();
          break;
      }
    });
    Application->ProcessMessages();
    EXPECT_TRUE(handled);
    EXPECT_TRUE(boxes_.empty()) << StringToUtf8(boxes_[0].text);  // a stop says nothing
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(Form1->Options(), options);
    EXPECT_FALSE(Form1->Details1->Checked());
    EXPECT_EQ(t::ShownMark(*Form1->Details1), t::MenuMark::kNone);
    EXPECT_TRUE(t::ShownEnabled(*Form1->Open2));
    EXPECT_TRUE(t::ShownEnabled(*Form1->Details1));
    EXPECT_EQ(Form1->Progress1, nullptr);
    EXPECT_EQ(Form1->Cancel1, nullptr);
    EXPECT_EQ(Form1->Visible(), c.stop != Stop::kClose);
    if (c.stop == Stop::kClose) Application->Run();  // which the close asked to leave at once
    // Bytes at last for the reading left behind: it ends, and changes nothing.
    held.Serve("<Placemark><name>late</name></Placemark>");
    EXPECT_TRUE(WorkersEnded(std::chrono::seconds(30)));
    Application->ProcessMessages();
    EXPECT_EQ(Now(), before);
  }
}

// An opening that waits for its source goes on once the source gives its
// bytes, and both panes show what one reading of them gives (a pipe is read
// once): what the file of those bytes shows.
TEST_F(CommandsTest, AnOpeningHeldByItsSourceShowsItOnceServed) {
  WriteBytes(dir_ / "a.kml", kKml);
  Open(dir_ / "a.kml");
  const Visible from_file = Now();
  WriteBytes(dir_ / "b.kml", "<Placemark><name>B</name></Placemark>");
  Open(dir_ / "b.kml");
  HeldSource held(dir_);
  answer_ = held.path();
  t::PostClick(Form1->Open2);
  t::Post([&] {
    EXPECT_EQ(SourceFileName, U((dir_ / "b.kml").string()));
    held.Serve(kKml);
  });
  Application->ProcessMessages();
  ASSERT_TRUE(boxes_.empty()) << StringToUtf8(boxes_[0].text);
  EXPECT_EQ(Form1->Memo1->Text(), from_file.memo1);
  EXPECT_EQ(Form1->Memo2->Text(), from_file.memo2);
  EXPECT_EQ(SourceLength, from_file.source_length);
  EXPECT_EQ(SourceFileName, U(held.path()));
  EXPECT_EQ(Form1->Label1->Caption(), U(held.path()));
}

// Rows edited while a file opens are not dropped without the question, asked
// once the new rows are ready: Cancel keeps them (the opening goes), No shows
// the file. Rows edited before, let go when 開く asked, are not asked about
// again unless edited once more.
TEST_F(CommandsTest, RowsEditedWhileAFileOpensAreAskedAboutBeforeTheyGo) {
  const struct {
    const char* name;
    bool edited_before, edited_during;
    TModalResult answer;
    int questions;
    bool shown;  // the new file
  } cases[] = {
      {"edited while opening, Cancel", false, true, TModalResult::mrCancel, 1, false},
      {"edited while opening, No", false, true, TModalResult::mrNo, 1, true},
      {"edited before, No", true, false, TModalResult::mrNo, 1, true},
      {"edited before and while opening, No", true, true, TModalResult::mrNo, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Form1->Show();
    WriteBytes(dir_ / "a.kml", kKml);
    Open(dir_ / "a.kml");
    HeldSource held(dir_);
    int questions = 0;
    t::AnswerMessageDlgs([&](const t::MessageBoxRecord& box) {
      ++questions;
      EXPECT_EQ(box.text, u"変更を保存しますか?");
      return c.answer;
    });
    const auto type = [] {
      t::SetFocus(*Form1->Memo1);
      t::PressKey(*Form1->Memo1, t::Key::End, false, true);
      t::TypeText(*Form1->Memo1, u"9,9,TYPED");
    };
    if (c.edited_before) type();
    boxes_.clear();
    String edited;
    answer_ = held.path();
    t::PostClick(Form1->Open2);
    t::Post([&] {
      if (c.edited_during) type();
      edited = Form1->Memo1->Text();
      held.Serve("<Placemark><name>B</name></Placemark>");
    });
    Application->ProcessMessages();
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(boxes_.size(), static_cast<std::size_t>(c.questions));  // no other box
    if (c.shown) {
      EXPECT_EQ(SourceFileName, U(held.path()));
      EXPECT_EQ(Form1->Memo1->Text(),
                u"lat,lon,name,snippet,description\r\n,,B,undefined,undefined\r\n");
      EXPECT_FALSE(Form1->Memo1->Modified());
    } else {
      EXPECT_EQ(SourceFileName, U((dir_ / "a.kml").string()));
      EXPECT_EQ(Form1->Memo1->Text(), edited);
      EXPECT_TRUE(Form1->Memo1->Modified());
    }
    t::AnswerMessageDlgs(nullptr);
  }
}

// ---- No lost work -------------------------------------------------------------

// A file that gives no rows (a CSV saved earlier, a GPX file) says so; the
// panes show it as any file.
TEST_F(CommandsTest, AFileWithoutRowsSaysSo) {
  WriteBytes(dir_ / "track.gpx", "<gpx><trk><trkpt lat=\"1\" lon=\"2\"/></trk></gpx>\n");
  Open(dir_ / "track.gpx");
  ExpectNoRowsBox(dir_ / "track.gpx");
  EXPECT_EQ(SourceFileName, U((dir_ / "track.gpx").string()));
  EXPECT_EQ(Form1->Memo1->Text(), u"lat,lon,name,snippet,description\r\n");
  WriteBytes(dir_ / "a.kml", kKml);
  Open(dir_ / "a.kml");
  EXPECT_TRUE(boxes_.empty());
}

// Save asks before it replaces a file (the dialog's own question), and never
// replaces the opened file, however it is named: the error box says so and
// the file stays as it was.
TEST_F(CommandsTest, SaveAsksBeforeReplacingAndRefusesTheOpenedFile) {
  WriteBytes(dir_ / "a.kml", kKml);
  Open(dir_ / "a.kml");
  Save(dir_ / "a.csv");
  ASSERT_EQ(overwrite_prompts_.size(), 2u);
  EXPECT_FALSE(overwrite_prompts_[0]) << "the open dialog";
  EXPECT_TRUE(overwrite_prompts_[1]) << "the save dialog";

  const std::string csv = "lat,lon,name\r\n1,2,edited by hand\r\n";
  WriteBytes(dir_ / "old.csv", csv);
  fs::create_directory(dir_ / "sub");
  const fs::path spellings[] = {dir_ / "old.csv", dir_ / "sub" / ".." / "old.csv",
                                dir_ / "." / "old.csv"};
  for (const fs::path& spelling : spellings) {
    SCOPED_TRACE(spelling.string());
    boxes_.clear();
    Open(dir_ / "old.csv");
    ExpectNoRowsBox(dir_ / "old.csv");
    const Visible before = Now();
    Save(spelling);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].error_icon);
    EXPECT_EQ(boxes_[0].text, u"ファイル \"" + U(spelling.string()) +
                                  u"\" は開いているファイルです。別の名前で保存してください。");
    EXPECT_EQ(ReadBytes(dir_ / "old.csv"), csv);
    EXPECT_EQ(Now(), before);
  }
}

// Open puts the result pane's label back: the rows are not those saved.
TEST_F(CommandsTest, OpenResetsTheResultLabel) {
  WriteBytes(dir_ / "a.kml", kKml);
  WriteBytes(dir_ / "b.kml", kKml);
  Open(dir_ / "a.kml");
  Save(dir_ / "a.csv");
  EXPECT_EQ(Form1->Label2->Caption(), U((dir_ / "a.csv").string()));
  Open(dir_ / "b.kml");
  EXPECT_EQ(Form1->Label2->Caption(), u" CSV File");
  EXPECT_EQ(t::WidgetText(*Form1->Label2), u" CSV File");
}

// Rows typed into the result pane are not dropped without a question by
// Open, by Exit or by the close box: Yes saves first (and goes on only once
// saved), No goes on, Cancel stays.
TEST_F(CommandsTest, EditedRowsAreNotDroppedWithoutAQuestion) {
  enum class Action { kOpen, kExit, kCloseBox };
  const struct {
    const char* name;
    Action action;
    TModalResult answer;
    std::optional<std::string> save_as;  // the save dialog's answer, after Yes
    bool goes_on, saved;
  } cases[] = {
      {"Open, Yes", Action::kOpen, TModalResult::mrYes, "saved.csv", true, true},
      {"Open, Yes, save cancelled", Action::kOpen, TModalResult::mrYes, std::nullopt, false, false},
      {"Open, No", Action::kOpen, TModalResult::mrNo, std::nullopt, true, false},
      {"Open, Cancel", Action::kOpen, TModalResult::mrCancel, std::nullopt, false, false},
      {"Exit, Yes", Action::kExit, TModalResult::mrYes, "saved.csv", true, true},
      {"Exit, No", Action::kExit, TModalResult::mrNo, std::nullopt, true, false},
      {"Exit, Cancel", Action::kExit, TModalResult::mrCancel, std::nullopt, false, false},
      {"close box, Yes", Action::kCloseBox, TModalResult::mrYes, "saved.csv", true, true},
      {"close box, No", Action::kCloseBox, TModalResult::mrNo, std::nullopt, true, false},
      {"close box, Cancel", Action::kCloseBox, TModalResult::mrCancel, std::nullopt, false, false},
  };
  WriteBytes(dir_ / "a.kml", kKml);
  WriteBytes(dir_ / "b.kml", "<Placemark><name>B</name></Placemark>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteBytes(dir_ / "a.kml", kKml);
    WriteBytes(dir_ / "b.kml", "<Placemark><name>B</name></Placemark>");
    Form1->Show();
    Open(dir_ / "a.kml");
    int questions = 0;
    t::AnswerMessageDlgs([&](const t::MessageBoxRecord& box) {
      ++questions;
      EXPECT_EQ(box.text, u"変更を保存しますか?");
      EXPECT_EQ(box.type, TMsgDlgType::mtConfirmation);
      EXPECT_EQ(box.buttons, TMsgDlgButtons::mbYesNoCancel);
      return c.answer;
    });
    // Unedited rows go without a question.
    Click(Form1->Open2, std::nullopt);
    EXPECT_EQ(questions, 0);
    // The open dialog chooses b.kml, the save dialog after Yes answers as
    // the case says.
    t::InterceptFileDialogs([&](TOpenDialog& dialog) {
      const std::optional<fs::path> chosen = !dialog.IsSaveDialog() ? std::optional(dir_ / "b.kml")
                                             : c.save_as ? std::optional(dir_ / *c.save_as)
                                                         : std::nullopt;
      if (chosen) dialog.SetFileName(U(chosen->string()));
      return chosen.has_value();
    });

    t::SetFocus(*Form1->Memo1);
    t::PressKey(*Form1->Memo1, t::Key::End, false, true);
    t::TypeText(*Form1->Memo1, u"9,9,TYPED");
    const String edited = Form1->Memo1->Text();
    boxes_.clear();
    switch (c.action) {
      case Action::kOpen:
        t::PostClick(Form1->Open2);
        Application->ProcessMessages();
        break;
      case Action::kExit:
        t::PostClick(Form1->Exit1);
        Application->ProcessMessages();
        break;
      case Action::kCloseBox:
        Form1->Close();
        Application->ProcessMessages();
        break;
    }
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(fs::exists(dir_ / "saved.csv"), c.saved);
    if (c.saved) {
      EXPECT_EQ(ReadBytes(dir_ / "saved.csv"), Saved(StringToUtf8(edited)));
    }
    if (c.action == Action::kOpen) {
      EXPECT_EQ(SourceFileName == U((dir_ / "b.kml").string()), c.goes_on);
      EXPECT_EQ(Form1->Memo1->Text() == edited, !c.goes_on);
    } else {
      EXPECT_EQ(Form1->Visible(), !c.goes_on);
      // The program's loop ends at once: the close asked for it.
      if (c.goes_on) Application->Run();
    }
    t::AnswerMessageDlgs(nullptr);
  }
}

}  // namespace
}  // namespace commands_test
