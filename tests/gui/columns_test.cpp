// The Columns menu and the ways in besides 開く: each menu choice converts
// the opened file again as kml2csv would with the same option, and Save then
// writes kml2csv's bytes; files given on the command line or dropped onto
// the window open as a chosen one does.
#include <fstream>
#include <functional>
#include <new>
#include <set>

#include "commands.h"
#include "convert.h"
#include "csv_printer.h"
#include "engine.h"
#include "option_table.h"
#include "options.h"
#include "prepare.h"

namespace commands_test {
namespace {

using Item = TMenuItem* TForm1::*;
using vestorn::ConvertOptions;

// What kml2csv writes for `input` with `options` in `codeset`: its own
// conversion, run in this process so that both backends compare alike; and
// the count of cells that may run as formulas its warning tells, if any.
std::string Kml2csvBytes(const fs::path& input, const fs::path& output,
                         const ConvertOptions& options, const std::string& codeset,
                         std::uint64_t* formula_cells = nullptr) {
  vestorn::cli::ConvertJob job;
  job.input = input.string();
  job.output = output.string();
  job.codeset = codeset;
  job.options = options;
  const vestorn::cli::ConvertResult result = vestorn::cli::Convert(job);
  EXPECT_TRUE(result.ok) << result.error;
  if (formula_cells != nullptr) {
    *formula_cells = 0;
    const std::string said = ": warning: ";
    for (const std::string& warning : result.warnings) {
      if (warning.find("spreadsheets may run") == std::string::npos) continue;
      *formula_cells = std::stoull(warning.substr(warning.find(said) + said.size()));
    }
  }
  return ReadBytes(output);
}

class ColumnsTest : public CommandsTest {
 protected:
  void Choose(const std::vector<Item>& items) {
    for (Item item : items) {
      t::PostClick(Form1->*item);
      Application->ProcessMessages();
    }
  }
};

// Each option set, chosen in the menu, gives the rows and the saved bytes
// kml2csv gives for every golden input, and the box after Save tells the
// cells that may run as formulas that kml2csv warns of; nothing chosen is
// the window as it always was. The attribute columns are among them, so that
// they stay equal once the engine fills them; so is each item of the table
// of options alone, as kml2csv parses its flag.
TEST_F(ColumnsTest, SavedFileEqualsKml2csvForEachOptionSet) {
  using F = TForm1;
  struct Case {
    std::string name;
    std::vector<Item> items;
    std::function<void(ConvertOptions&)> options;
    bool utf8 = false;
    std::string_view table_item = {};  // an item chosen by its name in the table of options
  };
  std::vector<Case> cases = {
      {"nothing chosen", {}, [](ConvertOptions&) {}},
      {"details", {&F::Details1}, [](ConvertOptions& o) { o.details = true; }},
      {"keep case",
       {&F::KeepCase1},
       [](ConvertOptions& o) { o.letter_case = vestorn::LetterCase::kKeep; }},
      {"ids, alt, time, folders",
       {&F::Ids1, &F::Alt1, &F::Time1, &F::Folders1},
       [](ConvertOptions& o) { o.ids = o.alt = o.time = o.folders = true; }},
      {"modes, viewpoints, overlays",
       {&F::Modes1, &F::Viewpoint1, &F::Overlays1},
       [](ConvertOptions& o) { o.modes = o.view = o.overlays = true; }},
      {"data, table, track data",
       {&F::Data1, &F::Table1, &F::TrackData1},
       [](ConvertOptions& o) { o.data = o.table = o.track_data = true; }},
      {"every point, every vertex",
       {&F::AllPoints1, &F::PolygonVertices1},
       [](ConvertOptions& o) {
         o.points = vestorn::PointRows::kAll;
         o.polygons = vestorn::PolygonRows::kVertices;
       }},
      {"centroids, tabs",
       {&F::PolygonCentroid1, &F::SepTab1},
       [](ConvertOptions& o) {
         o.polygons = vestorn::PolygonRows::kCentroid;
         o.separator = '\t';
       }},
      // As with kml2csv, a decimal comma brings the semicolon.
      {"decimal comma",
       {&F::DecimalComma1},
       [](ConvertOptions& o) {
         o.decimal_comma = true;
         o.separator = ';';
       }},
      {"semicolons, in UTF-8",
       {&F::SepSemicolon1, &F::Utf8Save1},
       [](ConvertOptions& o) { o.separator = ';'; },
       true},
      {"details, safe cells",
       {&F::Details1, &F::SafeCells1},
       [](ConvertOptions& o) { o.details = o.safe_cells = true; }},
      // The style columns after the attribute columns, every vertex's too.
      {"style, data, every vertex",
       {&F::Style1, &F::Data1, &F::PolygonVertices1},
       [](ConvertOptions& o) {
         o.style = o.data = true;
         o.polygons = vestorn::PolygonRows::kVertices;
       }},
      {"everything",
       {&F::Details1, &F::KeepCase1, &F::Ids1, &F::Alt1, &F::Time1, &F::Folders1, &F::Data1,
        &F::Table1, &F::TrackData1, &F::AllPoints1, &F::PolygonCentroid1, &F::SepTab1,
        &F::DecimalComma1, &F::SafeCells1, &F::Style1, &F::Modes1, &F::Viewpoint1, &F::Overlays1},
       [](ConvertOptions& o) {
         o.details = o.ids = o.alt = o.time = o.folders = o.style = true;
         o.modes = o.view = o.overlays = true;
         o.data = o.table = o.track_data = o.decimal_comma = o.safe_cells = true;
         o.letter_case = vestorn::LetterCase::kKeep;
         o.points = vestorn::PointRows::kAll;
         o.polygons = vestorn::PolygonRows::kCentroid;
         o.separator = '\t';
       }},
      // The plain habits bring the file's own case, as --plain does, and
      // details as text.
      {"plain habits",
       {&F::Plain1},
       [](ConvertOptions& o) {
         o.plain = true;
         o.letter_case = vestorn::LetterCase::kKeep;
       }},
      {"plain habits, details, every point and vertex, tabs",
       {&F::Details1, &F::Plain1, &F::AllPoints1, &F::PolygonVertices1, &F::SepTab1},
       [](ConvertOptions& o) {
         o.plain = o.details = true;
         o.letter_case = vestorn::LetterCase::kKeep;
         o.points = vestorn::PointRows::kAll;
         o.polygons = vestorn::PolygonRows::kVertices;
         o.separator = '\t';
       }},
      {"plain habits, everything",
       {&F::Details1, &F::Plain1, &F::Ids1, &F::Alt1, &F::Time1, &F::Folders1, &F::Data1,
        &F::Table1, &F::TrackData1, &F::AllPoints1, &F::PolygonCentroid1, &F::DecimalComma1,
        &F::SafeCells1},
       [](ConvertOptions& o) {
         o.details = o.plain = o.ids = o.alt = o.time = o.folders = true;
         o.data = o.table = o.track_data = o.decimal_comma = o.safe_cells = true;
         o.letter_case = vestorn::LetterCase::kKeep;
         o.points = vestorn::PointRows::kAll;
         o.polygons = vestorn::PolygonRows::kCentroid;
         o.separator = ';';
       }},
      // The wkt cell ends each line, after the attribute columns; a decimal
      // comma leaves its points.
      {"wkt, ids, alt, data, decimal comma",
       {&F::Wkt1, &F::Ids1, &F::Alt1, &F::Data1, &F::DecimalComma1},
       [](ConvertOptions& o) {
         o.wkt = o.ids = o.alt = o.data = o.decimal_comma = true;
         o.separator = ';';
       }},
  };
  // Each item alone, checked or chosen from the start: the options kml2csv
  // parses from its flag (with the value the item sets).
  for (const vestorn::OptionSpec& option : vestorn::OptionTable()) {
    for (const vestorn::MenuItemSpec& item : option.menu) {
      std::vector<std::string> args{std::string(option.flag)};
      if (option.argument == vestorn::OptionArgument::kOptional && !item.value.empty()) {
        args[0].append("=").append(item.value);
      } else if (!item.value.empty()) {
        args.emplace_back(item.value);
      }
      args.emplace_back("a.kml");
      const vestorn::cli::ParsedOptions parsed = vestorn::cli::ParseOptions(args);
      ASSERT_EQ(parsed.error, "") << item.name;
      cases.push_back({"the table's " + std::string(item.name) + " alone",
                       {},
                       [convert = parsed.options.convert](ConvertOptions& o) { o = convert; },
                       false,
                       item.name});
    }
  }
  const std::vector<GoldenInput> inputs = GoldenInputs();
  ASSERT_GE(inputs.size(), 10u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Chosen with a file open, so that each choice converts it again.
    Open(inputs[0].kml);
    Choose(c.items);
    if (!c.table_item.empty()) {
      auto* item = dynamic_cast<TMenuItem*>(Form1->FindComponent(U(std::string(c.table_item))));
      ASSERT_NE(item, nullptr);
      t::PostClick(item);
      Application->ProcessMessages();
    }
    boxes_.clear();  // the first input's, if it has no Placemark
    ConvertOptions options;
    c.options(options);
    const std::string codeset = c.utf8 ? vestorn::CodesetNamed("utf-8") : vestorn::OutputCodeset();
    for (const GoldenInput& input : inputs) {
      SCOPED_TRACE(input.kml.string());
      std::uint64_t formula_cells = 0;
      const std::string expected =
          Kml2csvBytes(input.kml, dir_ / "command.csv", options, codeset, &formula_cells);
      ASSERT_NO_FATAL_FAILURE(OpenAndSave(input, dir_ / "saved.csv", formula_cells));
      EXPECT_EQ(ReadBytes(dir_ / "saved.csv"), expected);
      // The golden files are in UTF-8, as the window writes them where that is
      // the system's set.
      if (c.items.empty() && c.table_item.empty() && vestorn::CsvEncoder(codeset).utf8()) {
        EXPECT_EQ(expected, ReadBytes(input.csv));
      }
    }
  }
}

// The Columns menu's items are the table of options': each option's items
// stand in the form under the names the table gives, with its captions,
// kinds and submenus, and choosing them converts again; every item of the
// menu but its lines, its submenus, 項目を選ぶ… and UTF-8 で保存 is one of
// them.
TEST_F(ColumnsTest, TheMenuItemsAreThoseOfTheTableOfOptions) {
  std::set<String> named;
  for (const vestorn::OptionSpec& option : vestorn::OptionTable()) {
    for (const vestorn::MenuItemSpec& menu_item : option.menu) {
      SCOPED_TRACE(std::string(menu_item.name));
      auto* item = dynamic_cast<TMenuItem*>(Form1->FindComponent(U(std::string(menu_item.name))));
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->Caption(), U(std::string(menu_item.caption)));
      EXPECT_EQ(item->RadioItem(), menu_item.kind == vestorn::MenuItemSpec::Kind::kRadio);
      EXPECT_TRUE(item->AutoCheck);
      EXPECT_TRUE(static_cast<bool>(item->OnClick));
      const TMenuItem* parent = item->Parent();
      ASSERT_NE(parent, nullptr);
      if (menu_item.submenu.empty()) {
        EXPECT_EQ(parent, Form1->Columns1);
      } else {
        EXPECT_EQ(parent->Name(), U(std::string(menu_item.submenu)));
        EXPECT_EQ(parent->Caption(), U(std::string(menu_item.submenu_caption)));
        EXPECT_EQ(parent->Parent(), Form1->Columns1);
      }
      named.insert(item->Name());
    }
  }
  std::vector<const TMenuItem*> items{Form1->Columns1};
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (int k = 0; k < items[i]->Count(); ++k) {
      const TMenuItem* item = items[i]->Items(k);
      if (item->Count() != 0) {
        items.push_back(item);
      } else if (!item->IsLine() && item != Form1->Utf8Save1 && item != Form1->Keys1) {
        EXPECT_EQ(named.count(item->Name()), 1u) << StringToUtf8(item->Name());
      }
    }
  }
}

// The menu's marks: check marks, and radio dots of which one per group is
// set; a decimal comma and the comma separator exclude each other. Before
// any file is open a choice converts nothing and asks nothing.
TEST_F(ColumnsTest, MarksFollowTheChoices) {
  using M = t::MenuMark;
  const auto marks = [] {
    std::vector<M> out;
    for (TMenuItem* item :
         {Form1->Details1, Form1->PolygonFirst1, Form1->PolygonVertices1, Form1->PolygonCentroid1,
          Form1->SepComma1, Form1->SepSemicolon1, Form1->SepTab1, Form1->DecimalComma1}) {
      out.push_back(t::ShownMark(*item));
    }
    return out;
  };
  const struct {
    Item chosen;
    std::vector<M> marks;  // Details1, the polygons' three, the separators' three, DecimalComma1
  } steps[] = {
      {nullptr, {M::kNone, M::kRadio, M::kNone, M::kNone, M::kRadio, M::kNone, M::kNone, M::kNone}},
      {&TForm1::Details1,
       {M::kCheck, M::kRadio, M::kNone, M::kNone, M::kRadio, M::kNone, M::kNone, M::kNone}},
      {&TForm1::PolygonCentroid1,
       {M::kCheck, M::kNone, M::kNone, M::kRadio, M::kRadio, M::kNone, M::kNone, M::kNone}},
      // A radio item chosen again stays chosen.
      {&TForm1::PolygonCentroid1,
       {M::kCheck, M::kNone, M::kNone, M::kRadio, M::kRadio, M::kNone, M::kNone, M::kNone}},
      {&TForm1::DecimalComma1,
       {M::kCheck, M::kNone, M::kNone, M::kRadio, M::kNone, M::kRadio, M::kNone, M::kCheck}},
      {&TForm1::SepTab1,
       {M::kCheck, M::kNone, M::kNone, M::kRadio, M::kNone, M::kNone, M::kRadio, M::kCheck}},
      {&TForm1::SepComma1,
       {M::kCheck, M::kNone, M::kNone, M::kRadio, M::kRadio, M::kNone, M::kNone, M::kNone}},
      {&TForm1::Details1,
       {M::kNone, M::kNone, M::kNone, M::kRadio, M::kRadio, M::kNone, M::kNone, M::kNone}},
  };
  int questions = 0;
  t::AnswerMessageDlgs([&](const t::MessageBoxRecord&) {
    ++questions;
    return TModalResult::mrCancel;
  });
  const Visible before = Now();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    if (steps[i].chosen) Choose({steps[i].chosen});
    EXPECT_EQ(marks(), steps[i].marks);
  }
  EXPECT_EQ(Form1->Options().polygons, vestorn::PolygonRows::kCentroid);
  EXPECT_EQ(Form1->Options().separator, ',');
  EXPECT_FALSE(Form1->Options().decimal_comma);
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(questions, 0);
  EXPECT_TRUE(boxes_.empty());
  t::AnswerMessageDlgs(nullptr);
}

// A choice converts the opened file again from the file; rows edited since
// the last conversion are not dropped without the question: Yes saves them
// first, No drops them, Cancel keeps the pane and the marks as they were.
TEST_F(ColumnsTest, AChoiceConvertsAgainAndAsksFirstWhenTheRowsWereEdited) {
  const struct {
    const char* name;
    bool edited;
    TModalResult answer;
    bool converted, saved;
  } cases[] = {
      {"not edited", false, TModalResult::mrCancel, true, false},
      {"edited, Yes", true, TModalResult::mrYes, true, true},
      {"edited, No", true, TModalResult::mrNo, true, false},
      {"edited, Cancel", true, TModalResult::mrCancel, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Form1->Show();
    WriteBytes(dir_ / "a.kml", kKml);
    Open(dir_ / "a.kml");
    // The file changes on disk: a new conversion reads it again.
    WriteBytes(dir_ / "a.kml", std::string(kKml) + "<Placemark><name>New</name></Placemark>\n");
    if (c.edited) {
      t::SetFocus(*Form1->Memo1);
      t::PressKey(*Form1->Memo1, t::Key::End, false, true);
      t::TypeText(*Form1->Memo1, u"9,9,TYPED");
    }
    const Visible before = Now();
    int questions = 0;
    t::AnswerMessageDlgs([&](const t::MessageBoxRecord& box) {
      ++questions;
      EXPECT_EQ(box.text, u"変更を保存しますか?");
      return c.answer;
    });
    answer_ = (dir_ / "edited.csv").string();
    t::PostClick(Form1->Ids1);
    Application->ProcessMessages();
    t::AnswerMessageDlgs(nullptr);

    EXPECT_EQ(questions, c.edited ? 1 : 0);
    EXPECT_EQ(fs::exists(dir_ / "edited.csv"), c.saved);
    if (c.saved) {
      EXPECT_EQ(ReadBytes(dir_ / "edited.csv"), Saved(StringToUtf8(before.memo1)));
    }
    EXPECT_EQ(Form1->Options().ids, c.converted);
    EXPECT_EQ(t::ShownMark(*Form1->Ids1), c.converted ? t::MenuMark::kCheck : t::MenuMark::kNone);
    if (!c.converted) {
      EXPECT_EQ(Now(), before);
      continue;
    }
    ConvertOptions options;
    options.ids = true;
    const std::string rows =
        Kml2csvBytes(dir_ / "a.kml", dir_ / "command.csv", options, vestorn::OutputCodeset());
    EXPECT_EQ(Saved(Form1->Memo1->TextUtf8()), rows);
    EXPECT_NE(rows.find("NEW"), std::string::npos);
    // The source pane is of the same reading: the file as it is now.
    EXPECT_EQ(Form1->Memo2->TextUtf8(),
              vestorn::PrepareSource(ReadBytes(dir_ / "a.kml"), options.text_case()).text);
    EXPECT_FALSE(Form1->Memo1->Modified());
    EXPECT_EQ(Form1->Label2->Caption(), u" CSV File");
    EXPECT_EQ(SourceFileName, before.source_file_name);
  }
}

// A wkt cell longer than a spreadsheet's cell holds is saved whole, and the
// box after Save counts those cells as kml2csv's warning does: one at the
// limit is not counted.
TEST_F(ColumnsTest, LongWktCellsAreToldAfterSaveAsKml2csvTellsThem) {
  const auto line = [](std::size_t cell) {
    // "LINESTRING (1 2, ..., 1 2)" of `cell` characters, and a last value
    // of more digits to reach it.
    const std::string head = "LINESTRING (", tail = ")";
    const std::size_t repeats = (cell - head.size() - tail.size() - 3) / 5 - 1;
    std::string coordinates;
    for (std::size_t k = 0; k < repeats; ++k) coordinates += "1,2 ";
    const std::size_t zeros = cell - head.size() - 5 * repeats - 2 - tail.size() - 1;
    coordinates.append("1").append(zeros, '0').append(",2");
    std::string placemark = "<Placemark><LineString><coordinates>";
    placemark.append(coordinates).append("</coordinates></LineString></Placemark>");
    return placemark;
  };
  const std::uint64_t most = vestorn::CsvPrinter::kMostCellCharacters;
  WriteBytes(dir_ / "long.kml", "<kml><Document>" + line(most) + line(most + 1) + line(3 * most) +
                                    "</Document></kml>");
  ConvertOptions options;
  options.wkt = true;
  vestorn::cli::ConvertJob job;
  job.input = (dir_ / "long.kml").string();
  job.output = (dir_ / "command.csv").string();
  job.codeset = vestorn::OutputCodeset();
  job.options = options;
  const vestorn::cli::ConvertResult result = vestorn::cli::Convert(job);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(result.warnings[0].find(": warning: 2 wkt cells are longer"), std::string::npos)
      << result.warnings[0];
  Open(dir_ / "long.kml");
  Choose({&TForm1::Wkt1});
  Save(dir_ / "saved.csv");
  EXPECT_EQ(ReadBytes(dir_ / "saved.csv"), ReadBytes(dir_ / "command.csv"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtInformation);
  EXPECT_EQ(boxes_[0].text,
            u"2 個の wkt のセルが、表計算ソフトの 1 つのセルに入る 32,767 文字を"
            u"超えています。そのまま書き込みました。");
  // The rows shown hold each cell whole.
  const std::string saved = ReadBytes(dir_ / "saved.csv");
  EXPECT_NE(saved.find("\"LINESTRING (1 2, "), std::string::npos);
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 4);
}

// A conversion that fails (the file gone) shows why and changes nothing:
// the panes, and the mark, stay as they were.
TEST_F(ColumnsTest, AFailedConversionKeepsThePanesAndTheMarks) {
  WriteBytes(dir_ / "a.kml", kKml);
  Open(dir_ / "a.kml");
  fs::remove(dir_ / "a.kml");
  const Visible before = Now();
  Choose({&TForm1::Time1});
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtError);
  EXPECT_NE(boxes_[0].text.find(U((dir_ / "a.kml").string())), String::npos);
  EXPECT_EQ(Now(), before);
  EXPECT_FALSE(Form1->Options().time);
  EXPECT_EQ(t::ShownMark(*Form1->Time1), t::MenuMark::kNone);
}

// A name a little over the engine's 64 MiB fails an Open, and a conversion
// again once the opened file has grown to hold it, as it fails kml2csv: a
// box that names the byte kml2csv names (in the file, before the mark and
// the CR LF breaks that the prepared text lacks), and nothing changed, the
// marks neither.
TEST_F(ColumnsTest, AFieldOver64MiBFailsAsInKml2csvAndChangesNothing) {
  const std::string head = "\xEF\xBB\xBF<kml>\r\n<Placemark><name>";
  const std::uint64_t name_at = head.size() - std::string_view("<name>").size();
  const auto write_long = [&](const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << head;
    const std::string block(1 << 20, 'a');
    for (std::size_t i = 0; i < vestorn::Engine::kMaxFieldBytes / block.size(); ++i) out << block;
    out << "aaaa</name><Point><coordinates>1,2</coordinates></Point></Placemark>\r\n</kml>\r\n";
  };
  write_long(dir_ / "long.kml");
  vestorn::cli::ConvertJob job;
  job.input = (dir_ / "long.kml").string();
  job.output = (dir_ / "long.csv").string();
  job.codeset = vestorn::CodesetNamed("utf-8");
  const vestorn::cli::ConvertResult kml2csv = vestorn::cli::Convert(job);
  ASSERT_FALSE(kml2csv.ok);
  const std::string at = "begins at byte offset " + std::to_string(name_at);
  ASSERT_TRUE(kml2csv.error.ends_with(at)) << kml2csv.error;
  const String message = u" には 64 MiB を超える名前、概要、説明、時刻または値があります（" +
                         U(std::to_string(name_at + 1)) + u" バイト目から）。";

  WriteBytes(dir_ / "a.kml", kKml);
  WriteBytes(dir_ / "grows.kml", kKml);
  Open(dir_ / "a.kml");
  const Visible before = Now();
  Open(dir_ / "long.kml");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtError);
  EXPECT_EQ(boxes_[0].text, u"ファイル " + U((dir_ / "long.kml").string()) + message);
  EXPECT_EQ(Now(), before);

  boxes_.clear();
  Open(dir_ / "grows.kml");
  const Visible grown_before = Now();
  write_long(dir_ / "grows.kml");
  Choose({&TForm1::Details1});
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"ファイル " + U((dir_ / "grows.kml").string()) + message);
  EXPECT_EQ(Now(), grown_before);
  EXPECT_FALSE(Form1->Options().details);
  EXPECT_EQ(t::ShownMark(*Form1->Details1), t::MenuMark::kNone);
}

// A conversion that fails after the source pane's text is ready, while the
// rows pane's is made (memory that runs out as its rows are found, or rows
// past the pane's 4 GiB), changes nothing: the source pane neither.
TEST_F(ColumnsTest, AConversionFailingAtTheSecondPaneChangesNothing) {
  const struct {
    const char* name;
    Item chosen;  // null: 開く
    std::function<void()> fail;
    String box;
  } cases[] = {
      {"open, memory", nullptr, [] { throw std::bad_alloc(); },
       u"テキストがメモの容量を超えています"},
      {"open, 4 GiB", nullptr, [] { throw EInvalidOperation(u"4 GiB"); }, u"4 GiB"},
      {"details, memory", &TForm1::Details1, [] { throw std::bad_alloc(); },
       u"テキストがメモの容量を超えています"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteBytes(dir_ / "a.kml", kKml);
    WriteBytes(dir_ / "b.kml",
               "<Placemark><name>B</name><Point><coordinates>5,6</coordinates></Point>"
               "<description>d</description></Placemark>");
    Open(dir_ / "a.kml");
    boxes_.clear();  // the case before's
    const Visible before = Now();
    std::vector<const TMemo*> prepared;
    t::WatchTextPreparations([&](const TMemo& memo) {
      prepared.push_back(&memo);
      if (&memo == Form1->Memo1) c.fail();
    });
    if (c.chosen) {
      Choose({c.chosen});
    } else {
      Open(dir_ / "b.kml");
    }
    t::WatchTextPreparations(nullptr);
    EXPECT_EQ(prepared, (std::vector<const TMemo*>{Form1->Memo2, Form1->Memo1}));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtError);
    EXPECT_EQ(boxes_[0].text, c.box);
    EXPECT_EQ(Now(), before);
    EXPECT_FALSE(Form1->Options().details);
  }
}

// A file given on the command line or dropped onto the window opens as one
// chosen in 開く's dialog: the same panes and labels, the same dialog folder
// afterwards, the same question first; of several, the first, and a box
// names the others.
TEST_F(ColumnsTest, FilesFromTheCommandLineAndDropsOpenAsChosenOnes) {
  fs::create_directories(dir_ / "sub");
  WriteBytes(dir_ / "sub/a.kml", kKml);
  WriteBytes(dir_ / "b.kml", "<Placemark><name>B</name></Placemark>");
  Open(dir_ / "sub/a.kml");
  const Visible chosen = Now();
  const String a = U((dir_ / "sub/a.kml").string()), b = U((dir_ / "b.kml").string());

  enum class Way { kCommandLine, kDrop };
  for (const Way way : {Way::kCommandLine, Way::kDrop}) {
    SCOPED_TRACE(way == Way::kDrop ? "drop" : "command line");
    TearDown();
    SetUp();
    fs::create_directories(dir_ / "sub");
    WriteBytes(dir_ / "sub/a.kml", kKml);
    WriteBytes(dir_ / "b.kml", "<Placemark><name>B</name></Placemark>");
    Form1->Show();
    const auto open = [&](const std::vector<String>& paths) {
      if (way == Way::kDrop) {
        t::DropFiles(*Form1, paths);
      } else {
        t::Post([&paths] { Form1->OpenFiles(paths); });
      }
      Application->ProcessMessages();
    };
    open({a});
    EXPECT_EQ(Now(), chosen);
    EXPECT_TRUE(boxes_.empty()) << StringToUtf8(boxes_[0].text);
    Click(Form1->Open2, std::nullopt);
    EXPECT_EQ(folders_.back(), U((dir_ / "sub").string()));

    // Edited rows: the question first; Cancel keeps them.
    t::SetFocus(*Form1->Memo1);
    t::TypeText(*Form1->Memo1, u"TYPED");
    const Visible edited = Now();
    int questions = 0;
    t::AnswerMessageDlgs([&](const t::MessageBoxRecord&) {
      ++questions;
      return TModalResult::mrCancel;
    });
    open({b});
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(Now(), edited);
    t::AnswerMessageDlgs([](const t::MessageBoxRecord&) { return TModalResult::mrNo; });

    // Several: the first opens, a box names the others.
    boxes_.clear();
    open({b, a, U((dir_ / "missing.kml").string())});
    t::AnswerMessageDlgs(nullptr);
    EXPECT_EQ(SourceFileName, b);
    // The question about the edited rows, answered No, then the word.
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text, u"変更を保存しますか?");
    EXPECT_EQ(boxes_[1].type, TMsgDlgType::mtInformation);
    EXPECT_NE(boxes_[1].text.find(a), String::npos);
    EXPECT_NE(boxes_[1].text.find(U((dir_ / "missing.kml").string())), String::npos);
    EXPECT_EQ(boxes_[1].text.find(b), String::npos);

    // A file that cannot be opened: the error box of 開く, nothing changed.
    boxes_.clear();
    const Visible opened = Now();
    open({U((dir_ / "missing.kml").string())});
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtError);
    EXPECT_EQ(Now(), opened);
    boxes_.clear();
  }
}

// A description's key too long to be a column: the window's rows are
// kml2csv's, and a box names the first Placemark that has one, at its byte,
// as kml2csv's warning does; a file without one gets no box.
TEST_F(ColumnsTest, OpenTellsADescriptionKeyTooLongAsKml2csvWarns) {
  const std::string key(201, 'K');
  const std::string kml =
      "<kml>\n<Placemark><description>Short: 1</description></Placemark>\n"
      "<Placemark><description>" +
      key + ": 2</description></Placemark>\n</kml>\n";
  const std::size_t second = kml.find("<Placemark>", 10);
  Choose({&TForm1::Table1});
  const struct {
    const char* name;
    std::string kml;
    bool told;
  } cases[] = {{"too long", kml, true}, {"short", kKml, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "long.kml";
    WriteBytes(path, c.kml);
    boxes_.clear();
    Open(path);
    ConvertOptions options;
    options.table = true;
    EXPECT_EQ(Saved(Form1->Memo1->TextUtf8()),
              Kml2csvBytes(path, dir_ / "command.csv", options, vestorn::OutputCodeset()));
    if (!c.told) {
      EXPECT_TRUE(boxes_.empty());
      continue;
    }
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtInformation);
    EXPECT_EQ(boxes_[0].text, u"ファイル " + U(path.string()) + u" の " +
                                  U(std::to_string(second + 1)) +
                                  u" バイト目で始まる Placemark の説明に 200 "
                                  u"文字より長いキーがあり、列にしていません。");
  }
}

}  // namespace
}  // namespace commands_test
