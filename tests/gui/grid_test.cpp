// The grid over a pane's CSV text, as its widget shows it: cells of tricky
// CSV in each dialect, following the pane's changes, selecting and copying
// as spreadsheets paste, and fitted column widths.
#include <gtest/gtest.h>

#include <memory>

#include "classlib/forms.h"
#include "classlib/testing.h"

using namespace classlib;
namespace t = classlib::testing;

namespace {

const String kMark = u"\u23CE";  // how a cell shows a line break

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    memo = std::make_unique<TMemo>(nullptr);
    grid = std::make_unique<TCsvGrid>(nullptr);
    grid->SetBounds(0, 0, 600, 300);
    grid->SetMemo(memo.get());
  }
  void TearDown() override {
    grid.reset();
    memo.reset();
  }

  // Runs the event loop until what is posted has run.
  static void Settle() {
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  }

  // The headers, then each row's cells, as the widget shows them.
  static std::vector<std::vector<String>> Shown(const TCsvGrid& grid) {
    std::vector<std::vector<String>> shown(1);
    const int columns = t::GridColumnCount(grid);
    for (int c = 0; c < columns; ++c) shown[0].push_back(t::GridHeaderText(grid, c));
    for (int r = 0; r < t::GridRowCount(grid); ++r) {
      auto& row = shown.emplace_back();
      for (int c = 0; c < columns; ++c) row.push_back(t::GridCellText(grid, r, c));
    }
    return shown;
  }

  std::unique_ptr<TMemo> memo;
  std::unique_ptr<TCsvGrid> grid;
};

struct ShownCase {
  const char* name;
  std::u16string_view text;
  char separator;
  std::vector<std::vector<String>> shown;  // the headers, then the rows
};

TEST_F(GridTest, ShowsTheRecordsOfEachDialectAsCells) {
  const ShownCase cases[] = {
      {"commas and quotes",
       u"lat,lon,name\r\n35.6,139.7,\"Imperial Palace, East\"\r\n1,2,\"say \"\"hi\"\"\"\r\n",
       ',',
       {{u"lat", u"lon", u"name"},
        {u"35.6", u"139.7", u"Imperial Palace, East"},
        {u"1", u"2", u"say \"hi\""}}},
      {"a cell of three lines on one",
       u"name,description\r\nA,\"one\r\ntwo\nthree\"\r\nB,x\r\n",
       ',',
       {{u"name", u"description"},
        {u"A", u"one" + kMark + u"two" + kMark + u"three"},
        {u"B", u"x"}}},
      {"semicolons",
       u"lat;lon;name\r\n35,6;139,7;\"a;b\"\r\n",
       ';',
       {{u"lat", u"lon", u"name"}, {u"35,6", u"139,7", u"a;b"}}},
      {"tabs",
       u"lat\tlon\tname\r\n35.6\t139.7\t\"x\ty, z\"\r\n",
       '\t',
       {{u"lat", u"lon", u"name"}, {u"35.6", u"139.7", u"x\ty, z"}}},
      {"a short row", u"a,b,c\r\n1\r\n", ',', {{u"a", u"b", u"c"}, {u"1", u"", u""}}},
      {"a header of two lines",
       u"\"a\r\nb\",c\r\n1,2\r\n",
       ',',
       {{u"a" + kMark + u"b", u"c"}, {u"1", u"2"}}},
      {"Japanese",
       u"名前,説明\r\n東京,\"駅,\r\n北口\"\r\n",
       ',',
       {{u"名前", u"説明"}, {u"東京", u"駅," + kMark + u"北口"}}},
      {"the header alone", u"lat,lon\r\n", ',', {{u"lat", u"lon"}}},
      {"nothing", u"", ',', {{}}},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.name);
    grid->SetSeparator(c.separator);
    memo->SetText(c.text);
    Settle();
    EXPECT_EQ(Shown(*grid), c.shown);
    EXPECT_EQ(grid->RowCount(), static_cast<int>(c.shown.size()) - 1);
    for (int r = 0; r < t::GridRowCount(*grid); ++r) {
      EXPECT_EQ(t::GridRowNumber(*grid, r), Utf8ToString(std::to_string(r + 1)));
    }
  }
  // The cell as the pane holds it, its line breaks kept.
  memo->SetText(u"h\r\n\"one\r\ntwo\"\r\n");
  grid->SetSeparator(',');
  Settle();
  EXPECT_EQ(grid->Cells(0, 1), u"one\r\ntwo");
  EXPECT_EQ(grid->Cells(0, 0), u"h");
}

// A row with more fields than the header brings more columns: at once
// among the first rows (which the widths are fitted to), once it has come
// into view further down.
TEST_F(GridTest, ARowLongerThanTheHeaderAddsColumns) {
  memo->SetText(u"a,b\r\n1,2,3\r\n");
  Settle();
  EXPECT_EQ(t::GridColumnCount(*grid), 3);
  EXPECT_EQ(t::GridCellText(*grid, 0, 2), u"3");

  String text = u"a,b\r\n";
  for (int i = 0; i < 300; ++i) text += u"1,2\r\n";
  memo->SetText(text + u"1,2,3,4\r\n");
  Settle();
  ASSERT_EQ(t::GridColumnCount(*grid), 2);
  t::GridCellText(*grid, 300, 0);  // as painting asks
  Settle();
  ASSERT_EQ(t::GridColumnCount(*grid), 4);
  EXPECT_EQ(t::GridCellText(*grid, 300, 3), u"4");
  EXPECT_EQ(t::GridCellText(*grid, 0, 3), u"");
  EXPECT_EQ(t::GridHeaderText(*grid, 3), u"");
  EXPECT_GT(t::GridColumnWidth(*grid, 3), 0);
}

// The grid follows the pane: the program's changes, the user's typing and
// another separator show once the event loop runs; a hidden grid reads the
// pane when it is shown again.
TEST_F(GridTest, FollowsThePanesText) {
  memo->SetText(u"lat,lon\r\n35.6,139.7\r\n");
  Settle();
  ASSERT_EQ(t::GridCellText(*grid, 0, 1), u"139.7");

  memo->Lines->Add(u"1,2");
  memo->Lines->Add(u"3,4");
  Settle();
  EXPECT_EQ(t::GridRowCount(*grid), 3);
  EXPECT_EQ(t::GridCellText(*grid, 2, 0), u"3");

  // The caret starts at the text's start: "zz" goes before "lat".
  t::TypeText(*memo, u"zz");
  Settle();
  EXPECT_EQ(t::GridHeaderText(*grid, 0), u"zzlat");
  t::PressKey(*memo, t::Key::End, false, true);
  t::TypeText(*memo, u"5,\"6");
  t::PressKey(*memo, t::Key::Enter);
  t::TypeText(*memo, u"7\"");
  Settle();
  EXPECT_EQ(t::GridRowCount(*grid), 4);
  EXPECT_EQ(t::GridCellText(*grid, 3, 1), u"6" + kMark + u"7");

  grid->SetSeparator(';');
  Settle();
  EXPECT_EQ(t::GridColumnCount(*grid), 1);
  EXPECT_EQ(t::GridHeaderText(*grid, 0), u"zzlat,lon");

  grid->SetVisible(false);
  memo->SetText(u"x;y\r\n");
  Settle();
  EXPECT_EQ(grid->ColCount(), 1) << "read while hidden";
  grid->SetVisible(true);
  EXPECT_EQ(t::GridColumnCount(*grid), 2);
  EXPECT_EQ(t::GridHeaderText(*grid, 1), u"y");
}

// Between a change and the reading that follows it, the widget may paint:
// it reads nothing of the old rows from the new text.
TEST_F(GridTest, ACellAskedBeforeTheGridFollowsReadsNothingStale) {
  memo->SetText(u"h,i\r\n" + String(300, u'a') + u",b\r\nc,d\r\n");
  Settle();
  ASSERT_EQ(t::GridRowCount(*grid), 2);
  memo->SetText(u"h\r\n");
  EXPECT_EQ(t::GridCellText(*grid, 1, 1), u"");
  Settle();
  EXPECT_EQ(t::GridRowCount(*grid), 0);
}

TEST_F(GridTest, APaneDestroyedFirstLeavesTheGridEmpty) {
  memo->SetText(u"a,b\r\n1,2\r\n");
  Settle();
  ASSERT_EQ(t::GridRowCount(*grid), 1);
  memo.reset();
  EXPECT_EQ(grid->Memo(), nullptr);
  EXPECT_EQ(t::GridRowCount(*grid), 0);
  EXPECT_EQ(t::GridColumnCount(*grid), 0);
  Settle();
}

struct CopyCase {
  const char* name;
  std::function<void(TCsvGrid&)> select;
  String clipboard;
};

// What Ctrl+C puts on the clipboard after Ctrl+A or clicks on headers: the
// cells between tabs, a line each ending in CR LF, the headers with whole
// columns, and a cell with a tab, a quote or a line break quoted.
TEST_F(GridTest, CopiesTheSelectionAsTabSeparatedLines) {
  memo->SetText(
      u"name,desc,n\r\nA,\"x\ty\",1\r\nB,\"two\r\nlines\",2\r\nC,\"say "
      u"\"\"hi\"\"\",3\r\n東京,駅,4\r\n");
  Settle();
  const CopyCase cases[] = {
      {"Ctrl+A", [](TCsvGrid& g) { t::PressKey(g, t::Key::A, false, true); },
       u"name\tdesc\tn\r\nA\t\"x\ty\"\t1\r\nB\t\"two\r\nlines\"\t2\r\nC\t\"say \"\"hi\"\"\"\t3\r\n"
       u"東京\t駅\t4\r\n"},
      {"a column's header", [](TCsvGrid& g) { t::ClickGridHeader(g, 2); },
       u"n\r\n1\r\n2\r\n3\r\n4\r\n"},
      {"two headers, the second with Ctrl",
       [](TCsvGrid& g) {
         t::ClickGridHeader(g, 0);
         t::ClickGridHeader(g, 2, true);
       },
       u"name\tn\r\nA\t1\r\nB\t2\r\nC\t3\r\n東京\t4\r\n"},
      {"three headers by Shift",
       [](TCsvGrid& g) {
         t::ClickGridHeader(g, 0);
         t::ClickGridHeader(g, 2, false, true);
       },
       u"name\tdesc\tn\r\nA\t\"x\ty\"\t1\r\nB\t\"two\r\nlines\"\t2\r\nC\t\"say \"\"hi\"\"\"\t3\r\n"
       u"東京\t駅\t4\r\n"},
      {"SelectAll", [](TCsvGrid& g) { g.SelectAll(); },
       u"name\tdesc\tn\r\nA\t\"x\ty\"\t1\r\nB\t\"two\r\nlines\"\t2\r\nC\t\"say \"\"hi\"\"\"\t3\r\n"
       u"東京\t駅\t4\r\n"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    t::SetClipboardText(u"before");
    c.select(*grid);
    Settle();
    t::PressKey(*grid, t::Key::C, false, true);
    Settle();
    EXPECT_EQ(t::ClipboardText(), c.clipboard);
  }
  // The pane's text is what it was: the grid edits nothing.
  t::PressKey(*grid, t::Key::Delete);
  t::TypeText(*grid, u"x");
  Settle();
  EXPECT_EQ(memo->Text().substr(0, 12), u"name,desc,n\r");
  EXPECT_FALSE(memo->Modified());
}

// A column is as wide as its header or widest cell among the first rows, up
// to a cap that long descriptions reach.
TEST_F(GridTest, ColumnWidthsFitTheirContentUpToACap) {
  memo->SetText(u"n,a wider header,description,more\r\n1,x," + String(400, u'd') + u"," +
                String(300, u'm') + u"\r\n22,y,z,w\r\n");
  Settle();
  const int n = t::GridColumnWidth(*grid, 0), header = t::GridColumnWidth(*grid, 1),
            description = t::GridColumnWidth(*grid, 2), more = t::GridColumnWidth(*grid, 3);
  const double average = t::AverageCharWidth(*grid);
  EXPECT_GE(n, 2 * average);
  EXPECT_LT(n, 8 * average);
  EXPECT_GT(header, 14 * average * 0.8) << "the header's text";
  EXPECT_EQ(description, more) << "both at the cap";
  EXPECT_LT(description, 100 * average);
  EXPECT_GT(description, header);
}

}  // namespace
