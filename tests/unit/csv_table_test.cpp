// The table a grid shows, whatever draws it: records and fields read from a
// pane's text, the index that finds a record without reading the others,
// cells on one line, fitted widths and the tab-separated copy.
#include "csv_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memo_model.h"

using classlib::detail::CsvTable;
using classlib::detail::MemoModel;
using classlib::detail::RowSpan;
using Records = std::vector<std::vector<std::string>>;

namespace {

Records AllRecords(const CsvTable& table) {
  Records records;
  for (std::size_t r = 0; r < table.RecordCount(); ++r) records.push_back(table.Fields(r));
  return records;
}

struct TableCase {
  const char* name;
  std::string text;
  char separator;
  Records records;
};

TEST(CsvTableTest, ReadsRecordsAndFieldsAsTheTextHoldsThem) {
  const std::string long_field(5000, 'y');  // the pane splits such a line into rows
  const TableCase cases[] = {
      {"plain",
       "lat,lon,name\r\n35.6,139.7,A\r\n",
       ',',
       {{"lat", "lon", "name"}, {"35.6", "139.7", "A"}}},
      {"separator in quotes", "h\r\na,\"b,c\",d\r\n", ',', {{"h"}, {"a", "b,c", "d"}}},
      {"doubled quotes", "h\r\n\"say \"\"hi\"\"\",x\r\n", ',', {{"h"}, {"say \"hi\"", "x"}}},
      {"CR LF in quotes",
       "h1,h2\r\n\"one\r\ntwo\",3\r\n4,5\r\n",
       ',',
       {{"h1", "h2"}, {"one\r\ntwo", "3"}, {"4", "5"}}},
      {"LF and CR in quotes", "h\r\n\"a\nb\rc\"\r\nz\r\n", ',', {{"h"}, {"a\nb\rc"}, {"z"}}},
      {"doubled quote before a break in quotes",
       "h\r\n\"x\"\"\r\ny\",z\r\n",
       ',',
       {{"h"}, {"x\"\r\ny", "z"}}},
      {"semicolons, decimal commas",
       "lat;lon\r\n35,6;139,7\r\n\"a;b\";c\r\n",
       ';',
       {{"lat", "lon"}, {"35,6", "139,7"}, {"a;b", "c"}}},
      {"tabs", "a\tb\r\n\"x\ty\"\tz,w\r\n", '\t', {{"a", "b"}, {"x\ty", "z,w"}}},
      {"ragged rows",
       "a,b,c\r\n1\r\n1,2,3,4\r\n",
       ',',
       {{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}}},
      {"empty fields",
       "a,b,c\r\n,,\r\nx,,\r\n",
       ',',
       {{"a", "b", "c"}, {"", "", ""}, {"x", "", ""}}},
      // A quote inside an unquoted field is a character: the next line is a
      // record of its own.
      {"quote inside a field",
       "h,i\r\n5\" disk,x\r\nnext,y\r\n",
       ',',
       {{"h", "i"}, {"5\" disk", "x"}, {"next", "y"}}},
      {"text after the closing quote", "h\r\n\"a\"b\"c,d\r\n", ',', {{"h"}, {"ab\"c", "d"}}},
      {"blank line", "h\r\n\r\nx\r\n", ',', {{"h"}, {""}, {"x"}}},
      {"no final break", "h\r\nx", ',', {{"h"}, {"x"}}},
      {"lone CR and LF breaks", "h\rx\ny\r", ',', {{"h"}, {"x"}, {"y"}}},
      {"empty text", "", ',', {}},
      {"header alone", "lat,lon\r\n", ',', {{"lat", "lon"}}},
      {"unclosed quote takes the rest",
       "h\r\n\"open\r\nrest,x\r\n",
       ',',
       {{"h"}, {"open\r\nrest,x"}}},
      {"long line split into rows",
       "h\r\n" + long_field + ",\"a\r\nb\"\r\nlast\r\n",
       ',',
       {{"h"}, {long_field, "a\r\nb"}, {"last"}}},
      {"non-ASCII",
       "名前,説明\r\n東京,\"駅,\r\n北口\"\r\n",
       ',',
       {{"名前", "説明"}, {"東京", "駅,\r\n北口"}}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoModel model;
    model.SetText(c.text);
    CsvTable table;
    table.Index(model, c.separator);
    EXPECT_TRUE(table.IsIndexOf(&model, c.separator));
    EXPECT_EQ(AllRecords(table), c.records);
    std::size_t widest = 0;
    for (const auto& record : c.records) widest = std::max(widest, record.size());
    EXPECT_EQ(table.ColumnCount(), widest) << "once every record was read";
    EXPECT_EQ(table.Field(table.RecordCount(), 0), "");
    EXPECT_EQ(table.Field(0, 99), "");
  }
}

// The columns are the header's until a longer row has been read.
TEST(CsvTableTest, ColumnsGrowWithARaggedRowOnceItIsRead) {
  MemoModel model;
  model.SetText("a,b\r\n1,2\r\n1,2,3,4,5\r\n");
  CsvTable table;
  table.Index(model, ',');
  EXPECT_EQ(table.ColumnCount(), 2u);
  table.Fields(1);
  EXPECT_EQ(table.ColumnCount(), 2u);
  table.Fields(2);
  EXPECT_EQ(table.ColumnCount(), 5u);
}

// After a change of the text the index is stale: nothing is read from it
// (its offsets may lie beyond the text) until it is made again.
TEST(CsvTableTest, AChangedTextIsNotReadThroughTheOldIndex) {
  MemoModel model;
  model.SetText("h\r\nlong row,with,fields\r\nmore\r\n");
  CsvTable table;
  table.Index(model, ',');
  model.SetText("h\r\n");
  EXPECT_FALSE(table.IsIndexOf(&model, ','));
  EXPECT_EQ(table.Fields(2), std::vector<std::string>{});
  table.Index(model, ',');
  EXPECT_EQ(table.RecordCount(), 1u);
  EXPECT_FALSE(table.IsIndexOf(&model, ';'));
  EXPECT_FALSE(table.IsIndexOf(nullptr, ','));

  // An edit, as a user makes it, is a change too.
  model.SetText("h\r\nx,y\r\n");
  table.Index(model, ',');
  model.MoveCaret(4, false);
  model.EditSelection("zz");
  EXPECT_FALSE(table.IsIndexOf(&model, ','));
  table.Index(model, ',');
  EXPECT_EQ(table.Fields(1), (std::vector<std::string>{"xzz", "y"}));
}

// A million rows: the index holds where each record starts, and the last
// cell is read from its own record alone.
TEST(CsvTableTest, TheIndexFindsTheLastOfAMillionRecordsWithoutReadingTheOthers) {
  constexpr std::size_t kRows = 1000000;
  std::string text = "lat,lon,name,description\r\n";
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < kRows; ++i) {
    starts.push_back(text.size());
    const std::string n = std::to_string(i);
    // Every tenth row has a quoted description of two lines.
    text +=
        "35." + n + ",139.7,NAME " + n + (i % 10 == 0 ? ",\"line\r\n" + n + "\"\r\n" : ",x\r\n");
  }
  MemoModel model;
  model.SetText(text);
  CsvTable table;
  table.Index(model, ',');
  ASSERT_EQ(table.RecordCount(), kRows + 1);
  EXPECT_EQ(table.RecordsRead(), 1u) << "the header, for the columns";
  for (const std::size_t row : {std::size_t{0}, std::size_t{1}, kRows / 2, kRows - 10, kRows - 1}) {
    EXPECT_EQ(table.RecordStart(row + 1), starts[row]) << row;
  }
  EXPECT_EQ(table.Field(kRows, 2), "NAME 999999");
  EXPECT_EQ(table.Field(kRows - 9, 3), "line\r\n999990");
  EXPECT_EQ(table.RecordsRead(), 3u);
  EXPECT_EQ(table.Field(kRows, 0), "35.999999");
  EXPECT_EQ(table.RecordsRead(), 3u) << "a record read is kept";
}

TEST(CsvTableTest, ACellShowsItsLineBreaksAsAMark) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "plain"},
      {"a\r\nb",
       "a\xE2\x8F\x8E"
       "b"},
      {"a\nb\rc",
       "a\xE2\x8F\x8E"
       "b\xE2\x8F\x8E"
       "c"},
      {"\r\n\r\n", "\xE2\x8F\x8E\xE2\x8F\x8E"},
      {"\n\r", "\xE2\x8F\x8E\xE2\x8F\x8E"},
      {"", ""},
  };
  for (const auto& [field, shown] : cases) {
    EXPECT_EQ(classlib::detail::ShownOnOneLine(field), shown) << field;
  }
}

// One unit per byte: the width is the longest text, header or cell, within
// the first rows, plus the padding, within the cap.
TEST(CsvTableTest, WidthsFitTheHeaderAndFirstRowsWithinTheCap) {
  std::string text = "lat,a long header,description,\r\n35.6812,x,short,\r\n";
  text += "1,y,\"" + std::string(50, 'd') + "\",\r\n";
  for (std::size_t i = 0; i < CsvTable::kSampleRecords; ++i) text += "1,y,z,\r\n";
  text += "1234567890123,y,z,\r\n";  // beyond the rows measured
  MemoModel model;
  model.SetText(text);
  CsvTable table;
  table.Index(model, ',');
  const auto measure = [](std::string_view s) { return static_cast<int>(s.size()); };
  EXPECT_EQ(classlib::detail::FittedWidths(table, measure, 2, 20),
            (std::vector<int>{7 + 2, 13 + 2, 20, 2}));
  EXPECT_LT(table.RecordsRead(), CsvTable::kSampleRecords + 3);
}

struct CopyCase {
  const char* name;
  std::vector<RowSpan> rows;
  std::vector<std::size_t> columns;
  bool header;
  bool skip_middle;  // leave out the cell of row 1, column 1
  std::string text;
};

TEST(CsvTableTest, CopiesCellsAsTabSeparatedLines) {
  MemoModel model;
  model.SetText(
      "name,desc,n\r\nA,\"x\ty\",1\r\nB,\"two\r\nlines\",2\r\nC,\"say \"\"hi\"\"\",3\r\nD\r\n");
  CsvTable table;
  table.Index(model, ',');
  const CopyCase cases[] = {
      {"everything",
       {{0, 3}},
       {0, 1, 2},
       true,
       false,
       "name\tdesc\tn\r\nA\t\"x\ty\"\t1\r\nB\t\"two\r\nlines\"\t2\r\nC\t\"say "
       "\"\"hi\"\"\"\t3\r\nD\t\t\r\n"},
      {"a column", {{0, 3}}, {2}, true, false, "n\r\n1\r\n2\r\n3\r\n\r\n"},
      {"rows apart, columns apart", {{0, 0}, {2, 2}}, {0, 2}, false, false, "A\t1\r\nC\t3\r\n"},
      {"a cell left out", {{0, 1}}, {0, 1}, false, true, "A\t\"x\ty\"\r\nB\t\r\n"},
      {"rows beyond the table", {{3, 9}}, {0}, false, false, "D\r\n"},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::function<bool(std::size_t, std::size_t)> selected;
    if (c.skip_middle) selected = [](std::size_t r, std::size_t col) { return r != 1 || col != 1; };
    EXPECT_EQ(classlib::detail::TabSeparated(table, c.rows, c.columns, c.header, selected), c.text);
  }
}

}  // namespace
