// Rows become CSV lines in one place; these are its rules, row by row.
#include "csv_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vestorn {
namespace {

struct PrintCase {
  const char* what;
  Row row;
  const char* line;
};

const PrintCase kCases[] = {
    {"point row", {"35.6", "139.7", "A", 0}, "35.6,139.7,A,undefined,undefined\r\n"},
    {"empty fields stay empty", {"", "", "", 0}, ",,,undefined,undefined\r\n"},
    {"vertex number in the name column", {"2", "1", "", 7}, "2,1,7,undefined,undefined\r\n"},
    {"a vertex row's name is not printed",
     {"2", "1", "IGNORED", 3},
     "2,1,3,undefined,undefined\r\n"},
    {"comma quotes the name",
     {"1", "2", "TOKYO, JAPAN", 0},
     "1,2,\"TOKYO, JAPAN\",undefined,undefined\r\n"},
    {"quotes doubled",
     {"1", "2", "SAY \"HI\"", 0},
     "1,2,\"SAY \"\"HI\"\"\",undefined,undefined\r\n"},
    {"CR LF in the name", {"", "", "A\r\nB", 0}, ",,\"A\r\nB\",undefined,undefined\r\n"},
    {"lone LF in the name", {"", "", "A\nB", 0}, ",,\"A\nB\",undefined,undefined\r\n"},
    {"lone CR in the name", {"", "", "A\rB", 0}, ",,\"A\rB\",undefined,undefined\r\n"},
    {"quote in a coordinate", {"2", "1\"", "", 0}, "2,\"1\"\"\",,undefined,undefined\r\n"},
    {"comma in a coordinate", {"2,5", "1", "", 0}, "\"2,5\",1,,undefined,undefined\r\n"},
    {"a long name with its comma at the end",
     {"1", "2", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,", 0},
     "1,2,\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,\",undefined,undefined\r\n"},
    {"a long plain name",
     {"1", "2", "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789", 0},
     "1,2,ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789,undefined,undefined\r\n"},
    {"semicolons and tabs need no quotes",
     {"1", "2", "A;\tB", 0},
     "1,2,A;\tB,undefined,undefined\r\n"},
};

class Printing : public testing::TestWithParam<PrintCase> {};

TEST_P(Printing, GivesTheLine) {
  CsvPrinter printer;
  printer.Add(GetParam().row);
  EXPECT_EQ(printer.text(), GetParam().line);
}

// A row with details takes the column list's own path instead of the default
// table's shortcut; both quote alike.
TEST_P(Printing, TheColumnPathGivesTheSameLine) {
  Row row = GetParam().row;
  row.snippet = "undefined";
  row.description = "undefined";
  CsvPrinter printer;
  printer.Add(row);
  EXPECT_EQ(printer.text(), GetParam().line);
}

// With the style columns after the default table, its shortcut and the
// column list's path give the same line, the style's cells quoted and
// counted as any text.
TEST_P(Printing, TheStyleColumnsFollowTheSameLine) {
  ConvertOptions options;
  options.style = true;
  RowColumns columns;
  columns.style = {"s", "a,b.png", "=x", "", "q\"", "", "", "7f"};
  const std::string line = GetParam().line;
  const std::string expected =
      line.substr(0, line.size() - 2) + ",s,\"a,b.png\",=x,,\"q\"\"\",,,7f\r\n";
  for (const bool details : {false, true}) {
    Row row = GetParam().row;
    row.columns = &columns;
    if (details) row.snippet = row.description = "undefined";
    CsvPrinter printer(options);
    printer.Add(row);
    EXPECT_EQ(printer.text(), expected) << details;
    EXPECT_EQ(printer.formula_cells(), 1U + (RunsAsFormula(row.name) && row.vertex == 0))
        << details;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Printing, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PrintCase>& param) {
                           std::string name;
                           for (const char* p = param.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(CsvPrinter, HeaderThenRowsInOrder) {
  CsvPrinter printer;
  EXPECT_TRUE(printer.empty());
  printer.PrintHeader();
  printer.Add({"1", "2", "A", 0});
  printer.Add({"3", "4", "", 1});
  EXPECT_EQ(printer.text(),
            "lat,lon,name,snippet,description\r\n1,2,A,undefined,undefined\r\n"
            "3,4,1,undefined,undefined\r\n");
  printer.clear();
  EXPECT_TRUE(printer.empty());
  printer.Add({"5", "6", "", 2});
  EXPECT_EQ(printer.text(), "5,6,2,undefined,undefined\r\n");
}

TEST(CsvPrinter, ChosenColumnsInTheirOrder) {
  const Column columns[] = {Column::kDescription, Column::kName, Column::kLat};
  CsvPrinter printer(columns);
  printer.PrintHeader();
  printer.Add({"1", "2", "A, B", 0});
  Row detailed{"3", "4", "", 5};
  detailed.description = "SAY \"HI\"";
  printer.Add(detailed);
  EXPECT_EQ(printer.text(),
            "description,name,lat\r\nundefined,\"A, B\",1\r\n\"SAY \"\"HI\"\"\",5,3\r\n");
}

// The printer counts vertex numbers on in decimal; numbers that jump, go
// back or carry into a new digit must print as their plain decimal form.
TEST(CsvPrinter, VertexNumbersInDecimalWhateverTheirOrder) {
  const std::vector<std::uint64_t> numbers = {
      1, 2, 3, 9, 10, 11, 99, 100, 101, 1, 2, 999, 1000, 7, 1009, 1010, 18446744073709551615ull};
  CsvPrinter printer;
  std::string expected;
  for (const std::uint64_t n : numbers) {
    printer.Add({"0", "0", "", n});
    expected += "0,0," + std::to_string(n) + ",undefined,undefined\r\n";
  }
  EXPECT_EQ(printer.text(), expected);
}

// Past the first buffer's size the text keeps every earlier row.
TEST(CsvPrinter, GrowsWithoutLosingRows) {
  CsvPrinter printer;
  std::string expected;
  const std::string name(1000, 'N');
  for (std::uint64_t k = 1; k <= 300; ++k) {
    printer.Add({"1", "2", name, 0});
    expected += "1,2," + name + ",undefined,undefined\r\n";
  }
  EXPECT_EQ(printer.text(), expected);
}

// With a spill, a row longer than CsvPrinter::kSpillBytes leaves in pieces
// as it is printed: the pieces make the line printed whole, and none holds
// much more than kSpillBytes. Rows of any columns and separators, with long
// fields quoted or not, and a long name in the default table.
TEST(CsvPrinter, ALongRowSpillsInPiecesThatMakeTheLine) {
  const std::string plain(3 * CsvPrinter::kSpillBytes + 5, 'a');
  std::string quoted = plain;
  for (std::size_t k = 0; k < quoted.size(); k += 1000) quoted[k] = '"';
  quoted[7] = ';';
  const std::string_view values[] = {quoted, "x", plain};
  RowColumns folder;
  folder.folder = plain;
  RowColumns attributes;
  attributes.attributes = values;
  Row detailed{"1", "2", "N", 0};
  detailed.snippet = quoted;
  detailed.description = plain;
  Row vertex{"1", "2", "", 3};
  vertex.snippet = "s";
  vertex.description = quoted;
  vertex.columns = &folder;
  Row attributed{"1", "2", "N", 0};
  attributed.columns = &attributes;
  const struct {
    ConvertOptions options;
    Row row;
  } cases[] = {
      {{}, {"1", "2", plain, 0}},
      {{}, {"1", "2", quoted, 0}},
      {{.details = true}, detailed},
      {{.details = true, .folders = true, .separator = ';'}, vertex},
      {{.table = true, .table_keys = {"a", "b", "c"}}, attributed},
  };
  for (const auto& c : cases) {
    CsvPrinter whole(c.options);
    whole.Add(c.row);
    CsvPrinter printer(c.options);
    std::string pieces;
    std::size_t most = 0;
    printer.spill = [&] {
      most = std::max(most, printer.text().size());
      pieces += printer.text();
      printer.clear();
    };
    printer.Add(c.row);
    pieces += printer.text();
    EXPECT_EQ(pieces, whole.text());
    EXPECT_GT(most, 0u);
    EXPECT_LE(most, CsvPrinter::kSpillBytes + CsvPrinter::kSpillBytes / 2);
  }
}

// Attribute columns are named by their keys, quoted as fields are; a key that
// would read as an earlier column once written in the output's character set
// (here one that writes every non-ASCII character as '?') gets a number.
TEST(CsvPrinter, AttributeColumnsNamedByTheirKeysToldApartAsWritten) {
  ConvertOptions options{.data = true,
                         .data_keys = {"caf\xC3\xA9", "caf\xC3\xA8", "a,b"},
                         .table = true,
                         .table_keys = {"lat"}};
  const HeaderFold as_ascii = [](std::string_view name) {
    std::string written;
    for (std::size_t k = 0; k < name.size(); ++k) {
      if ((name[k] & 0xC0) == 0x80) continue;
      written += (name[k] & 0x80) != 0 ? '?' : name[k];
    }
    return written;
  };
  EXPECT_EQ(AttributeHeader(options),
            (std::vector<std::string>{"caf\xC3\xA9", "caf\xC3\xA8", "a,b", "lat_2"}));
  EXPECT_EQ(AttributeHeader(options, as_ascii),
            (std::vector<std::string>{"caf\xC3\xA9", "caf\xC3\xA8_2", "a,b", "lat_2"}));
  CsvPrinter printer(options);
  printer.PrintHeader();
  const std::string_view values[] = {"1", "", "x,y", "2"};
  RowColumns columns;
  columns.attributes = values;
  printer.Add({.lat = "3", .lon = "4", .name = "n", .columns = &columns});
  EXPECT_EQ(printer.text(),
            "lat,lon,name,snippet,description,caf\xC3\xA9,caf\xC3\xA8,\"a,b\",lat_2\r\n"
            "3,4,n,undefined,undefined,1,,\"x,y\",2\r\n");
}

// A cell of text as printed, plainly and with safe cells, and whether it is
// one a spreadsheet may run as a formula.
struct FormulaCase {
  const char* what;
  std::string_view cell;
  bool formula;
  std::string_view plain;  // as printed without safe cells
  std::string_view safe;   // with them
};

const FormulaCase kFormulaCases[] = {
    {"equals", "=1+2", true, "=1+2", "'=1+2"},
    {"a formula with quotes", "=HYPERLINK(\"http://x\",\"y\")", true,
     "\"=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
    {"a command", "=cmd|' /C calc'!A0", true, "=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
    {"at", "@SUM(A1)", true, "@SUM(A1)", "'@SUM(A1)"},
    {"plus", "+A1", true, "+A1", "'+A1"},
    {"minus alone", "-", true, "-", "'-"},
    {"a phone number", "+81 3 1234 5678", true, "+81 3 1234 5678", "'+81 3 1234 5678"},
    {"a number and a comma", "-1,5", true, "\"-1,5\"", "\"'-1,5\""},
    {"two signs", "--5", true, "--5", "'--5"},
    {"an exponent without digits", "-1e", true, "-1e", "'-1e"},
    {"a tab", "\tx", true, "\tx", "'\tx"},
    {"a carriage return", "\r\nline", true, "\"\r\nline\"", "\"'\r\nline\""},
    {"lines of formulas", "=A1\r\n=B2", true, "\"=A1\r\n=B2\"", "\"'=A1\r\n=B2\""},
    {"a negative number", "-122.08", false, "-122.08", "-122.08"},
    {"a signed whole number", "+3", false, "+3", "+3"},
    {"an exponent", "-1.5e3", false, "-1.5e3", "-1.5e3"},
    {"a signed exponent", "+2E-7", false, "+2E-7", "+2E-7"},
    {"a fraction alone", "-.5", false, "-.5", "-.5"},
    {"a point at the end", "-5.", false, "-5.", "-5."},
    {"empty", "", false, "", ""},
    {"an equals sign inside", "a=b", false, "a=b", "a=b"},
    {"a space first", " =1", false, " =1", " =1"},
    {"a line feed first", "\n=1", false, "\"\n=1\"", "\"\n=1\""},
    {"an apostrophe first", "'=1", false, "'=1", "'=1"},
};

class FormulaCells : public testing::TestWithParam<FormulaCase> {};

// In every column of text (the default table's name, by its fast path; the
// description; an attribute value; an attribute column's name in the
// header), a cell is counted as it may run as a formula and, with safe
// cells, written after an apostrophe inside its quotes.
TEST_P(FormulaCells, AreCountedAndMadeSafeInEveryColumnOfText) {
  const FormulaCase& c = GetParam();
  EXPECT_EQ(RunsAsFormula(c.cell), c.formula);
  const std::string cell(c.cell);
  const std::string_view values[] = {c.cell};
  RowColumns columns;
  columns.attributes = values;
  for (const bool safe : {false, true}) {
    SCOPED_TRACE(safe ? "safe cells" : "as they stand");
    const std::string printed(safe ? c.safe : c.plain);
    const std::uint64_t one = c.formula ? 1 : 0;

    CsvPrinter name({.safe_cells = safe});
    name.Add({"1", "2", c.cell, 0});
    EXPECT_EQ(name.text(), "1,2," + printed + ",undefined,undefined\r\n");
    EXPECT_EQ(name.formula_cells(), one);

    CsvPrinter description({.details = true, .safe_cells = safe});
    Row row{"1", "2", "n", 0};
    row.snippet = "s";
    row.description = c.cell;
    description.Add(row);
    EXPECT_EQ(description.text(), "1,2,n,s," + printed + "\r\n");
    EXPECT_EQ(description.formula_cells(), one);

    CsvPrinter attribute(
        {.data = true, .data_keys = {cell.empty() ? "k" : cell}, .safe_cells = safe});
    attribute.PrintHeader();
    attribute.Add({.lat = "1", .lon = "2", .name = "n", .columns = &columns});
    EXPECT_EQ(attribute.text(), "lat,lon,name,snippet,description," +
                                    (cell.empty() ? std::string("k") : printed) +
                                    "\r\n1,2,n,undefined,undefined," + printed + "\r\n");
    EXPECT_EQ(attribute.formula_cells(), 2 * one);
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, FormulaCells, testing::ValuesIn(kFormulaCases),
                         [](const testing::TestParamInfo<FormulaCase>& param) {
                           std::string name;
                           for (const char* p = param.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Coordinates and altitudes as written, and the numbers and words the
// program writes (a vertex's number, the ids), are neither counted nor
// changed, whatever they begin with; every column of text is.
TEST(CsvPrinter, OnlyTheColumnsOfTextAreLookedAtForFormulas) {
  for (const bool safe : {false, true}) {
    SCOPED_TRACE(safe ? "safe cells" : "as they stand");
    ConvertOptions options{.details = true,
                           .ids = true,
                           .alt = true,
                           .time = true,
                           .folders = true,
                           .safe_cells = safe};
    CsvPrinter printer(options);
    RowColumns more{.placemark = 7,
                    .placemark_name = "=n",
                    .geometry = "LineString",
                    .part = 2,
                    .alt = "=3",
                    .when = "-w",
                    .begin = "+b",
                    .end = "@e",
                    .folder = "=f > g",
                    .attributes = {}};
    Row vertex{"=1", "-x", "", 3};
    vertex.snippet = "\ts";
    vertex.description = "\rd";
    vertex.columns = &more;
    printer.Add(vertex);
    const std::string q = safe ? "'" : "";
    EXPECT_EQ(printer.text(), "=1,-x,3," + q + "\ts,\"" + q + "\rd\",7," + q +
                                  "=n,LineString,2,=3," + q + "-w," + q + "+b," + q + "@e," + q +
                                  "=f > g\r\n");
    EXPECT_EQ(printer.formula_cells(), 7u);
  }
}

// A tab begins a cell that the tab separator quotes: the apostrophe goes
// inside the quotes. The count goes on past the lines handed out, moves
// with the lines a printer takes and goes with those cleared.
TEST(CsvPrinter, FormulaCellsWithATabSeparatorAndAcrossPrinters) {
  CsvPrinter tabs({.separator = '\t', .safe_cells = true});
  tabs.Add({"1", "2", "\t=x", 0});
  EXPECT_EQ(tabs.text(), "1\t2\t\"'\t=x\"\tundefined\tundefined\r\n");
  EXPECT_EQ(tabs.formula_cells(), 1u);

  CsvPrinter rows, piece;
  rows.Add({"1", "2", "=a", 0});
  rows.Exchange({});
  EXPECT_EQ(rows.formula_cells(), 1u);
  piece.Add({"1", "2", "@b", 0});
  piece.Add({"1", "2", "-c", 0});
  rows.Take(piece);
  EXPECT_EQ(rows.formula_cells(), 3u);
  EXPECT_EQ(piece.formula_cells(), 0u);
  rows.clear();
  EXPECT_EQ(rows.formula_cells(), 0u);
}

// A long cell that may run as a formula, printed in pieces, is counted once
// and made safe as a short one is: the apostrophe first, inside the quotes.
TEST(CsvPrinter, ALongFormulaCellInPiecesIsCountedAndMadeSafe) {
  std::string formula(3 * CsvPrinter::kSpillBytes + 1, 'a');
  formula.front() = '=';
  std::string quoted = "-\"";
  quoted += formula;
  const std::string_view values[] = {quoted, "x"};
  RowColumns attributes;
  attributes.attributes = values;
  Row described{"=1", "2", "", 4};
  described.description = formula;
  Row attributed{"1", "2", "N", 0};
  attributed.columns = &attributes;
  const struct {
    ConvertOptions options;
    Row row;
    std::string_view cell;  // as printed, without safe cells
  } cases[] = {
      {{}, {"1", "2", formula, 0}, formula},
      {{.details = true}, described, formula},
      {{.table = true, .table_keys = {"a", "b"}}, attributed, quoted},
  };
  for (const auto& c : cases) {
    for (const bool safe : {false, true}) {
      ConvertOptions options = c.options;
      options.safe_cells = safe;
      CsvPrinter printer(options);
      std::string pieces;
      printer.spill = [&] {
        pieces += printer.text();
        printer.Exchange({});
      };
      printer.Add(c.row);
      pieces += printer.text();
      EXPECT_EQ(printer.formula_cells(), 1u);
      std::string escaped = ",";
      if (c.cell == quoted) escaped += '"';
      if (safe) escaped += '\'';
      escaped += c.cell == quoted ? "-\"\"" : "";
      escaped += formula;
      EXPECT_NE(pieces.find(escaped), std::string::npos) << safe;
      EXPECT_EQ(pieces.find(",'") != std::string::npos || pieces.find(",\"'") != std::string::npos,
                safe);
    }
  }
}

// With safe cells an attribute column's name is told apart from another as
// printed: "=k" after its apostrophe reads as a key "'=k".
TEST(CsvPrinter, SafeHeaderNamesAreToldApartAsPrinted) {
  ConvertOptions options{.data = true, .data_keys = {"'=k", "=k"}, .safe_cells = true};
  EXPECT_EQ(AttributeHeader(options), (std::vector<std::string>{"'=k", "=k_2"}));
  options.safe_cells = false;
  EXPECT_EQ(AttributeHeader(options), (std::vector<std::string>{"'=k", "=k"}));
}

// With decimal commas, an attribute's value that is a number written with
// one decimal point gets a comma, as lat and lon do, in the line printed
// whole and in pieces, with either separator; any other value stays as it
// is, and a number is never counted as a formula. Without them nothing
// changes.
TEST(CsvPrinter, DecimalCommasInAttributeNumbers) {
  const struct {
    std::string_view value;
    std::string_view semicolon;  // as printed with decimal commas and ';'
    std::string_view comma;      // with decimal commas and ','
  } cases[] = {
      {"51715.786", "51715,786", "\"51715,786\""},
      {"92.0", "92,0", "\"92,0\""},
      {"-122.08", "-122,08", "\"-122,08\""},
      {"+0.5", "+0,5", "\"+0,5\""},
      {"1.5e3", "1,5e3", "\"1,5e3\""},
      {"-2.25E-7", "-2,25E-7", "\"-2,25E-7\""},
      {"42", "42", "42"},
      {"1e5", "1e5", "1e5"},
      {".5", ".5", ".5"},
      {"5.", "5.", "5."},
      {"-.5", "-.5", "-.5"},
      {"1.2.3", "1.2.3", "1.2.3"},
      {"192.168.0.1", "192.168.0.1", "192.168.0.1"},
      {"Aug. 21 1959", "Aug. 21 1959", "Aug. 21 1959"},
      {"12.5 m", "12.5 m", "12.5 m"},
      {" 1.5", " 1.5", " 1.5"},
      {"1,5", "1,5", "\"1,5\""},
      {"v1.2", "v1.2", "v1.2"},
      {"", "", ""},
  };
  const std::string filler(CsvPrinter::kSpillBytes, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    for (const char separator : {';', ','}) {
      for (const bool decimal_comma : {true, false}) {
        const ConvertOptions options{.data = true,
                                     .data_keys = {"v"},
                                     .table = true,
                                     .table_keys = {"w"},
                                     .separator = separator,
                                     .decimal_comma = decimal_comma};
        std::string cell(decimal_comma ? (separator == ';' ? c.semicolon : c.comma) : c.value);
        if (!decimal_comma && separator == ',' && c.value.find(',') != std::string_view::npos) {
          cell.insert(0, 1, '"');
          cell.push_back('"');
        }
        const auto line = [separator](std::string_view first, std::string_view second) {
          std::string text;
          for (const std::string_view field :
               {std::string_view("1"), std::string_view("2"), std::string_view("N"),
                std::string_view("undefined"), std::string_view("undefined"), first, second}) {
            if (!text.empty()) text.push_back(separator);
            text.append(field);
          }
          return text.append("\r\n");
        };
        // Both columns, the ExtendedData's and the description's, alike.
        const std::string_view values[] = {c.value, c.value};
        RowColumns columns;
        columns.attributes = values;
        CsvPrinter printer(options);
        printer.Add({.lat = "1", .lon = "2", .name = "N", .columns = &columns});
        EXPECT_EQ(printer.text(), line(cell, cell)) << separator << decimal_comma;
        EXPECT_EQ(printer.formula_cells(), 0u);
        // In pieces, beside a value too long for one room.
        const std::string_view long_values[] = {c.value, filler};
        columns.attributes = long_values;
        CsvPrinter pieces(options);
        std::string printed;
        pieces.spill = [&] {
          printed += pieces.text();
          pieces.clear();
        };
        pieces.Add({.lat = "1", .lon = "2", .name = "N", .columns = &columns});
        printed += pieces.text();
        // Compared, not printed: the line is a megabyte long.
        EXPECT_TRUE(printed == line(cell, filler))
            << separator << decimal_comma << ": " << printed.substr(0, 64);
      }
    }
  }
}

}  // namespace
}  // namespace vestorn

namespace vestorn {
namespace {

// Where lines end with LF, every path of the printer writes what it writes
// with CR LF, each CR LF an LF: the header, a row of the default columns,
// rows of other columns and separators, a cell made safe, attribute cells,
// a listing's lines, and a long row in pieces with a CR LF cut between two
// pieces. A CR alone stays.
TEST(CsvPrinter, LinesEndWithLfWhereAskedInEveryPath) {
  std::string long_text(2 * CsvPrinter::kSpillBytes, 'a');
  long_text[CsvPrinter::kSpillBytes / 4 - 1] = '\r';
  long_text[CsvPrinter::kSpillBytes / 4] = '\n';
  const std::string_view values[] = {"k\r\nv", "=x\r\ny"};
  RowColumns attributes;
  attributes.attributes = values;
  Row detailed{"1", "2", "A\r\nB", 0};
  detailed.snippet = "s\rt";
  detailed.description = "=d\r\ne";
  Row attributed{"1", "2", "N", 0};
  attributed.columns = &attributes;
  Row long_row{"1", "2", "N", 0};
  long_row.description = long_text;
  const struct {
    ConvertOptions options;
    Row row;
  } cases[] = {
      {{}, {"1", "2", "plain", 0}},
      {{}, {"1", "2", "A\r\nB\rC", 0}},
      {{.details = true}, detailed},
      {{.details = true, .separator = '\t'}, detailed},
      {{.details = true, .safe_cells = true}, detailed},
      {{.data = true, .data_keys = {"a", "b"}, .safe_cells = true}, attributed},
      {{.details = true}, long_row},
  };
  for (const auto& c : cases) {
    std::string expected, got;
    for (const LineEnd end : {LineEnd::kCrLf, LineEnd::kLf}) {
      ConvertOptions options = c.options;
      options.line_end = end;
      CsvPrinter printer(options);
      std::string& text = end == LineEnd::kLf ? got : expected;
      printer.spill = [&] {
        text += printer.text();
        printer.clear();
      };
      printer.PrintHeader();
      printer.Add(c.row);
      const std::string_view line[] = {"x\r\ny", "z"};
      printer.AddLine(line);
      text += printer.text();
    }
    for (std::size_t at = expected.find("\r\n"); at != std::string::npos;
         at = expected.find("\r\n", at)) {
      expected.erase(at, 1);
    }
    EXPECT_EQ(got, expected) << c.row.name;
    EXPECT_NE(got.find('\n'), std::string::npos);
  }
}

// With the plain habits a snippet or description the file lacks is an empty
// cell, not "undefined"; one the file holds empty is empty either way; the
// Placemark's name follows the description.
TEST(CsvPrinter, PlainHabitsLeaveMissingDetailsEmpty) {
  RowColumns more;
  more.placemark_name = "Track";
  Row missing{"1", "2", "", 3};
  missing.columns = &more;
  Row empty = missing;
  empty.snippet = "";
  empty.description = "";
  const struct {
    bool plain;
    const Row& row;
    std::string_view line;
  } cases[] = {
      {false, missing, "1,2,3,undefined,undefined\r\n"},
      {true, missing, "1,2,3,,,Track\r\n"},
      {true, empty, "1,2,3,,,Track\r\n"},
  };
  for (const auto& c : cases) {
    CsvPrinter printer(ConvertOptions{.plain = c.plain});
    printer.Add(c.row);
    EXPECT_EQ(printer.text(), c.line) << c.plain;
  }
  CsvPrinter header(ConvertOptions{.plain = true});
  header.PrintHeader();
  EXPECT_EQ(header.text(), "lat,lon,name,snippet,description,placemark_name\r\n");
}

}  // namespace
}  // namespace vestorn
