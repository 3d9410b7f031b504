// The View menu: the result pane's rows as text (at start) or as a table in
// the same place; the table's copy is what kml2csv writes with tabs, it
// follows the text and the Columns menu, and Save writes the text whichever
// view shows. And the result pane's label, which an edit leaves as it was.
#include "commands.h"
#include "convert.h"

namespace commands_test {
namespace {

using Item = TMenuItem* TForm1::*;
using vestorn::ConvertOptions;

class ViewTest : public CommandsTest {
 protected:
  void Choose(TMenuItem* item) {
    t::PostClick(item);
    Settle();
  }
  static void Settle() {
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  }
  // Ctrl+A, Ctrl+C in the table: what it puts on the clipboard, in UTF-8.
  static std::string CopiedAll() {
    t::SetClipboardText(u"");
    t::PressKey(*Form1->Grid1, t::Key::A, false, true);
    t::PressKey(*Form1->Grid1, t::Key::C, false, true);
    Settle();
    return StringToUtf8(t::ClipboardText());
  }
};

TEST_F(ViewTest, TheTextShowsAtStartAndTheTableTakesItsPlaceWhenChosen) {
  using M = t::MenuMark;
  Form1->Show();
  Settle();
  EXPECT_EQ(t::ShownMark(*Form1->ViewText1), M::kRadio);
  EXPECT_EQ(t::ShownMark(*Form1->ViewTable1), M::kNone);
  EXPECT_TRUE(t::WidgetShown(*Form1->Memo1));
  EXPECT_FALSE(t::WidgetShown(*Form1->Grid1));
  const struct {
    TMenuItem* chosen;
    bool table;
  } steps[] = {{Form1->ViewTable1, true}, {Form1->ViewTable1, true}, {Form1->ViewText1, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.table ? "table" : "text");
    Choose(step.chosen);
    EXPECT_EQ(t::ShownMark(*Form1->ViewTable1), step.table ? M::kRadio : M::kNone);
    EXPECT_EQ(t::ShownMark(*Form1->ViewText1), step.table ? M::kNone : M::kRadio);
    EXPECT_EQ(t::WidgetShown(*Form1->Grid1), step.table);
    EXPECT_EQ(t::WidgetShown(*Form1->Memo1), !step.table);
    EXPECT_EQ(Form1->Grid1->Focused(), step.table);
    EXPECT_EQ(Form1->Memo1->Focused(), !step.table);
    const t::Rect memo = t::WidgetBounds(*Form1->Memo1), grid = t::WidgetBounds(*Form1->Grid1);
    EXPECT_EQ(std::tie(grid.left, grid.top, grid.width, grid.height),
              std::tie(memo.left, memo.top, memo.width, memo.height));
  }
}

// What kml2csv writes for `input` with `options` in UTF-8, without its mark.
std::string Kml2csvText(const fs::path& input, const fs::path& output,
                        const ConvertOptions& options) {
  vestorn::cli::ConvertJob job;
  job.input = input.string();
  job.output = output.string();
  job.codeset = vestorn::CodesetNamed("utf-8");
  job.options = options;
  const vestorn::cli::ConvertResult result = vestorn::cli::Convert(job);
  EXPECT_TRUE(result.ok) << result.error;
  const std::string bytes = ReadBytes(output);
  return bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
}

// Whatever the separator the rows were converted with, Ctrl+A, Ctrl+C in
// the table copies what kml2csv writes with tabs, descriptions of several
// lines, quotes and separators among them.
TEST_F(ViewTest, TheTablesCopyIsWhatKml2csvWritesWithTabs) {
  const struct {
    const char* name;
    std::vector<Item> items;
    std::function<void(ConvertOptions&)> options;
  } cases[] = {
      {"commas", {}, [](ConvertOptions&) {}},
      {"semicolons", {&TForm1::SepSemicolon1}, [](ConvertOptions&) {}},
      {"decimal commas",
       {&TForm1::DecimalComma1},
       [](ConvertOptions& o) { o.decimal_comma = true; }},
      {"tabs", {&TForm1::SepTab1}, [](ConvertOptions&) {}},
  };
  const std::vector<GoldenInput> inputs = GoldenInputs();
  ASSERT_GE(inputs.size(), 10u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    for (Item item : {&TForm1::Details1, &TForm1::Ids1}) Choose(Form1->*item);
    for (Item item : c.items) Choose(Form1->*item);
    Choose(Form1->ViewTable1);
    ConvertOptions options;
    options.details = options.ids = true;
    options.separator = '\t';
    c.options(options);
    std::size_t compared = 0;
    for (const GoldenInput& input : inputs) {
      SCOPED_TRACE(input.kml.string());
      Open(input.kml);
      boxes_.clear();  // a file without Placemarks
      Settle();
      // A header alone has no cell to select.
      if (Form1->Grid1->RowCount() == 0) continue;
      EXPECT_EQ(CopiedAll(), Kml2csvText(input.kml, dir_ / "command.csv", options));
      ++compared;
    }
    EXPECT_GE(compared, inputs.size() - 2);
  }
}

// The table shows the text as it is: after an edit there, and after the
// Columns menu converts again with another separator while it shows. Save
// writes the pane's text whichever view shows.
TEST_F(ViewTest, TheTableFollowsTheTextAndSaveWritesTheText) {
  WriteBytes(dir_ / "in.kml", kKml);
  Open(dir_ / "in.kml");
  Choose(Form1->ViewTable1);
  ASSERT_EQ(Form1->Grid1->Cells(2, 1), u"TOKYO, JAPAN");
  ASSERT_EQ(t::GridCellText(*Form1->Grid1, 0, 2), u"TOKYO, JAPAN");

  Choose(Form1->ViewText1);
  t::PressKey(*Form1->Memo1, t::Key::Down);
  t::TypeText(*Form1->Memo1, u"9");
  Choose(Form1->ViewTable1);
  EXPECT_EQ(t::GridCellText(*Form1->Grid1, 0, 0), u"935.6");

  Save(dir_ / "out.csv");
  EXPECT_EQ(ReadBytes(dir_ / "out.csv"), Saved(Form1->Memo1->TextUtf8()));
  EXPECT_NE(ReadBytes(dir_ / "out.csv").find("935.6,139.7"), std::string::npos);

  // Converted again, the rows are read with their new separator.
  t::AnswerMessageDlgs([](const t::MessageBoxRecord&) { return TModalResult::mrNo; });
  Choose(Form1->SepSemicolon1);
  ASSERT_EQ(Form1->Memo1->Lines->Count(), 4);
  ASSERT_EQ((*Form1->Memo1->Lines)[1], u"35.6;139.7;TOKYO, JAPAN;undefined;undefined");
  EXPECT_EQ(t::GridColumnCount(*Form1->Grid1), 5);
  EXPECT_EQ(t::GridCellText(*Form1->Grid1, 0, 0), u"35.6");
  EXPECT_EQ(t::GridCellText(*Form1->Grid1, 1, 2), u"1");
  EXPECT_TRUE(t::WidgetShown(*Form1->Grid1));
}

// The result pane's label is the window's own, edit or none: " CSV File"
// until a Save names the file (the lost-work question tells of edits).
TEST_F(ViewTest, AnEditLeavesTheLabelAsItWas) {
  WriteBytes(dir_ / "in.kml", kKml);
  const String saved = U((dir_ / "out.csv").string());
  const struct {
    const char* name;
    std::function<void()> step;
    String label;
  } steps[] = {
      {"opened", [&] { Open(dir_ / "in.kml"); }, u" CSV File"},
      {"caret moved", [] { t::PressKey(*Form1->Memo1, t::Key::Down); }, u" CSV File"},
      {"typed", [] { t::TypeText(*Form1->Memo1, u"z"); }, u" CSV File"},
      {"typed again", [] { t::TypeText(*Form1->Memo1, u"z"); }, u" CSV File"},
      {"saved", [&] { Save(dir_ / "out.csv"); }, saved},
      {"deleted", [] { t::PressKey(*Form1->Memo1, t::Key::Backspace); }, saved},
      {"opened again", [&] { Open(dir_ / "in.kml"); }, u" CSV File"},
  };
  t::AnswerMessageDlgs([](const t::MessageBoxRecord&) { return TModalResult::mrNo; });
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.step();
    Settle();
    EXPECT_EQ(Form1->Label2->Caption(), s.label);
    EXPECT_EQ(t::WidgetText(*Form1->Label2), s.label);
  }
}

}  // namespace
}  // namespace commands_test
