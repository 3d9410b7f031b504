// The pairs a description's HTML gives: table rows, "K: V" lines, and the
// sloppy and hostile markup around them.
#include "description_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vestorn {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs are moved into std::pair so that EXPECT_EQ compares and prints plain strings, whatever
// DescriptionPair itself offers. Their order is kept, so a test checks the order of the pairs as
// well as their text.
Pairs Read(std::string_view description) {
  std::vector<DescriptionPair> out;
  ReadDescriptionTable(description, out);
  Pairs pairs;
  // The reference is not const because the strings are moved out. `out` holds moved-from strings
  // afterwards, and nothing reads them before it goes at the return.
  for (DescriptionPair& pair : out) pairs.emplace_back(std::move(pair.key), std::move(pair.value));
  return pairs;
}

// One description and the complete list of pairs it must give, in order. An empty list states that
// the text yields no pair at all.
struct TableCase {
  // Printed when a case fails, but no part of the test's name, so it may hold quotes, brackets and
  // spaces freely.
  const char* what;
  const char* description;
  Pairs pairs;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TableCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const TableCase& c, std::ostream* os) {
  *os << c.what;
}

// The fixture holds no state: Read makes a fresh vector for each case, so cases can run alone or
// in any order.
class DescriptionTable : public testing::TestWithParam<TableCase> {};

// Each INSTANTIATE below runs this body under its own prefix, as in
// Lines/DescriptionTable.GivesThePairs/3. The number is the case's place in its list, counted from
// 0, so a case put in the middle renumbers those after it.
TEST_P(DescriptionTable, GivesThePairs) {
  EXPECT_EQ(Read(GetParam().description), GetParam().pairs);
}

// Every pair as the reader tells it, a key met again too, and whether its
// value was kept whole.
struct Told final : DescriptionReader::Pairs {
  std::size_t WantsValue(std::string_view) override { return limit; }
  void Pair(std::string_view key, std::string& value, bool whole) override {
    pairs.emplace_back(key, value);
    wholes.push_back(whole);
    std::string().swap(value);  // taken: the reader goes on in another string
  }
  std::size_t limit = std::string_view::npos;
  std::vector<std::pair<std::string, std::string>> pairs;  // Pairs, but for the base's name
  std::vector<bool> wholes;
};

Pairs FirstOfEach(const Pairs& told) {
  Pairs first;
  for (const auto& pair : told) {
    if (std::ranges::none_of(first, [&](const auto& f) { return f.first == pair.first; })) {
      first.push_back(pair);
    }
  }
  return first;
}

// The text in two pieces cut at every place, then one unit at a time, by
// one reader for all: a piece may end inside a tag, a reference, a comment
// or a pair.
TEST_P(DescriptionTable, GivesThePairsInAnyPieces) {
  const std::string_view text = GetParam().description;
  Told told;
  DescriptionReader reader(told, text.size());
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    told.pairs.clear();
    reader.Feed(text.substr(0, cut));
    reader.Feed(text.substr(cut));
    reader.End();
    ASSERT_EQ(FirstOfEach(told.pairs), GetParam().pairs) << "cut at " << cut;
  }
  told.pairs.clear();
  for (std::size_t k = 0; k < text.size(); ++k) reader.Feed(text.substr(k, 1));
  reader.End();
  EXPECT_EQ(FirstOfEach(told.pairs), GetParam().pairs) << "one unit at a time";
}

// A state of libkml's polygons2d.kml, its rows shortened to three.
constexpr const char* kStatesTable = R"(<table cellpadding="1" cellspacing="1">
<tr>
<td>states.AREA:</td>
<td>    6380.614</td>
</tr>
<tr>
<td>states.STATE_NAME:</td>
<td>Hawaii</td>
</tr>
<tr>
<td>USStates.Date_Entered:</td>
<td>Aug. 21 1959</td>
</tr>
</table>)";

// A row counts by its number of cells: rows of five and three give nothing, yet the two-cell row
// after them in the same table does. The key is trimmed and loses one colon, so "a::" becomes
// "a:", and "b ：" loses first the colon, then the space before it. Cells `k` and `k:` and the line
// `k: 3` thus share the key k, and the first value, 1, stays.
INSTANTIATE_TEST_SUITE_P(
    TwoColumnRows, DescriptionTable,
    testing::Values(
        TableCase{"a GIS export's table",
                  kStatesTable,
                  {{"states.AREA", "6380.614"},
                   {"states.STATE_NAME", "Hawaii"},
                   {"USStates.Date_Entered", "Aug. 21 1959"}}},
        TableCase{"full-width colons after Japanese keys",
                  "<table><tr><td>点名：</td><td>稚内３</td></tr>"
                  "<tr><td>所在地 ：</td><td>北海道稚内市</td></tr></table>",
                  {{"点名", "稚内３"}, {"所在地", "北海道稚内市"}}},
        TableCase{"a key in th",
                  "<table><tr><th>Code</th><td>0001</td></tr></table>",
                  {{"Code", "0001"}}},
        TableCase{"a row of two th is a heading",
                  "<table><tr><th>Field</th><th>Value</th></tr>"
                  "<tr><td>Code</td><td>7</td></tr></table>",
                  {{"Code", "7"}}},
        TableCase{"rows of more than two cells give nothing",
                  "<table border=\"1\" padding=\"1\">\n"
                  "<tr><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td></tr>\n"
                  "<tr><td>a</td><td>b</td><td>c</td></tr>\n"
                  "<tr><td>d</td><td>e</td></tr></table>",
                  {{"d", "e"}}},
        TableCase{"only one trailing colon goes",
                  "<table><tr><td>a::</td><td>1</td></tr><tr><td>b ：</td><td>2</td></tr></table>",
                  {{"a:", "1"}, {"b", "2"}}},
        TableCase{"values keep their colons and equals signs",
                  "<table><tr><td>Time</td><td>12:30:05</td></tr>"
                  "<tr><td>Rule</td><td>a = b: c</td></tr></table>",
                  {{"Time", "12:30:05"}, {"Rule", "a = b: c"}}},
        TableCase{"a key and value over several lines",
                  "<table><tr><td>Full<br>name</td><td>\n  Ann\n  <i>Lee</i>\n</td></tr></table>",
                  {{"Full name", "Ann Lee"}}},
        TableCase{"an empty value is a value",
                  "<table><tr><td>Remarks</td><td></td></tr><tr><td>Note</td><td>&nbsp;</td></tr>"
                  "</table>",
                  {{"Remarks", ""}, {"Note", ""}}},
        TableCase{"an empty key is skipped",
                  "<table><tr><td> </td><td>x</td></tr><tr><td>&nbsp;</td><td>y</td></tr>"
                  "<tr><td>:</td><td>z</td></tr><tr><td><img src=a.png></td><td>w</td></tr>"
                  "<tr><td>k</td><td>v</td></tr></table>",
                  {{"k", "v"}}},
        TableCase{"a key met twice keeps its first value",
                  "<table><tr><td>k</td><td>1</td></tr><tr><td>k:</td><td>2</td></tr></table>"
                  "k: 3",
                  {{"k", "1"}}},
        TableCase{"cells outside any table are text", "<tr><td>k</td><td>v</td></tr>", {}}));

// A table inside a cell spoils the row that holds it: `Station` gives no pair, and neither does
// the `k: v` cell that follows the inner table in its row. The next row of the outer table starts
// afresh and gives b with 2. In the last case the text ends inside a cell three tables deep, so
// the end of the text has to finish the open row to give deep with 1.
INSTANTIATE_TEST_SUITE_P(
    NestedTables, DescriptionTable,
    testing::Values(
        // The layout of a desktop GIS's pop-up: a title row, then a cell
        // holding the table of attributes.
        TableCase{"the innermost table's rows",
                  "<table><tr><td>Station</td><td><table>"
                  "<tr><td>ID</td><td>7</td></tr><tr><td>Elev</td><td>12 m</td></tr>"
                  "</table></td></tr></table>",
                  {{"ID", "7"}, {"Elev", "12 m"}}},
        TableCase{"an outer row beside the nested table's stays a row",
                  "<table><tr><td><table><tr><td>a</td><td>1</td></tr></table></td></tr>"
                  "<tr><td>b</td><td>2</td></tr></table>",
                  {{"a", "1"}, {"b", "2"}}},
        TableCase{"a row spoilt by a table gives nothing after it",
                  "<table><tr><td>x</td><td><table><tr><td>a</td><td>1</td></tr></table>"
                  "tail</td><td>k: v</td></tr></table>",
                  {{"a", "1"}}},
        TableCase{"three deep, none closed",
                  "<table><tr><td><table><tr><td><table><tr><td>deep</td><td>1",
                  {{"deep", "1"}}}));

// An opening cell or row tag ends the one still open, so `<TR><TD>A<TD>1<TR>` is a finished row of
// two cells. Inside a script `</scr` is content, and the text resumes only after `</script>`. An
// attribute's quote left open swallows the rest: `b: 2` and `c: 3` are lost, while the `a: 1`
// before the tag stands.
INSTANTIATE_TEST_SUITE_P(
    SloppyMarkup, DescriptionTable,
    testing::Values(
        TableCase{"cells and rows left open, in capitals",
                  "<TABLE><TR><TD>A<TD>1<TR><TH>B<TD>2</TABLE>",
                  {{"A", "1"}, {"B", "2"}}},
        TableCase{"a table left open", "<table><tr><td>A</td><td>1", {{"A", "1"}}},
        TableCase{"cells without their row", "<table><td>A</td><td>1</td></table>", {{"A", "1"}}},
        TableCase{
            "attributes in either quote, holding '>'",
            "<table><tr><td title=\"a>b\" class='c>d'>K</td><td align=left>V</td></tr></table>",
            {{"K", "V"}}},
        TableCase{"comments, scripts and styles are no text",
                  "<!-- <table><tr><td>X</td><td>1</td></tr></table> -->"
                  "<script type=\"text/javascript\">var a = '<td>'; b: 2 </scr</script>"
                  "<STYLE>p:hover { color: red }</STYLE>Name: A",
                  {{"Name", "A"}}},
        TableCase{"a comment left open ends the text", "a: 1<br><!-- b: 2", {{"a", "1"}}},
        TableCase{"a script left open ends the text", "a: 1<script>b: 2", {{"a", "1"}}},
        TableCase{"declarations and processing instructions",
                  "<!DOCTYPE html><?xml version=\"1.0\"?><html><body>a: 1</body></html>",
                  {{"a", "1"}}},
        TableCase{"a '<' that opens no tag is text",
                  "a: x < y<br>b: 1 <2",
                  {{"a", "x < y"}, {"b", "1 <2"}}},
        TableCase{
            "an attribute's quote left open", "a: 1<br><span title=\"b: 2<br>c: 3", {{"a", "1"}}}));

INSTANTIATE_TEST_SUITE_P(
    Lines, DescriptionTable,
    testing::Values(
        TableCase{"split at the first separator only",
                  "Name: Tokyo<br>Time: 12:30:00<br>Web: http://example.com/a?b=1",
                  {{"Name", "Tokyo"}, {"Time", "12:30:00"}, {"Web", "http://example.com/a?b=1"}}},
        TableCase{"full-width colons",
                  "点名：稚内３<br>所在地：北海道稚内市<br>",
                  {{"点名", "稚内３"}, {"所在地", "北海道稚内市"}}},
        TableCase{"equals signs",
                  "depth = 12 m<br>id=7<br>幅＝3 m",
                  {{"depth", "12 m"}, {"id", "7"}, {"幅", "3 m"}}},
        TableCase{"every way a line ends",
                  "a: 1<br/>b: 2<BR>c: 3<p>d: 4</p>e: 5<div>f: 6</div><li>g: 7\nh: 8\r\ni: 9",
                  {{"a", "1"},
                   {"b", "2"},
                   {"c", "3"},
                   {"d", "4"},
                   {"e", "5"},
                   {"f", "6"},
                   {"g", "7"},
                   {"h", "8"},
                   {"i", "9"}}},
        TableCase{"inline markup stays on its line",
                  "<b>Name</b>: <span style=\"color:red\">Tokyo</span> <i>station</i>",
                  {{"Name", "Tokyo station"}}},
        TableCase{"a URL alone is no pair",
                  "http://example.com/x<br>see https://example.org/a:b<br>//host:80/",
                  {}},
        TableCase{"a key without a letter is no key (a time, a date)",
                  "12:30 arrival<br>2024-05-01 08:00<br>-1.5 = x<br>a1: 1",
                  {{"a1", "1"}}},
        TableCase{"a heading with nothing after it is no pair",
                  "Simple Tables:<br>Remarks: <br>Images:",
                  {}},
        TableCase{"a sentence is no key",
                  "Did you notice that double-clicking on the placemark does this: nothing",
                  {}},
        TableCase{"keys of open data are long",
                  "Population Density (per sq. Km. excluding Greenbelt): 2,345<br>"
                  "Elsigbach-Elsigenalp (Cable Car) Capacity: 1200",
                  {{"Population Density (per sq. Km. excluding Greenbelt)", "2,345"},
                   {"Elsigbach-Elsigenalp (Cable Car) Capacity", "1200"}}},
        TableCase{"date/time keys keep their slash",
                  "Date/Time: 2024/05/01 08:00",
                  {{"Date/Time", "2024/05/01 08:00"}}},
        TableCase{"one-column rows",
                  "<table><tr><td>Name: A</td></tr><tr><td colspan=2>Code = 7</td></tr>"
                  "<tr><td>no pair here</td></tr></table>",
                  {{"Name", "A"}, {"Code", "7"}}},
        TableCase{"a one-column row of several lines",
                  "<table><tr><td>A: 1<br>B: 2</td></tr></table>",
                  {{"A", "1"}, {"B", "2"}}},
        TableCase{"lines and tables in the order they stand",
                  "A: 1<table><tr><td>B</td><td>2</td></tr></table>C: 3",
                  {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        TableCase{"text around a table ends its line at the table",
                  "A: 1<table><tr><td>B</td><td>2</td></tr></table> more",
                  {{"A", "1"}, {"B", "2"}}}));

// What reads as prose, a log or a caption gives no pair; the names around
// it do.
INSTANTIATE_TEST_SUITE_P(
    Prose, DescriptionTable,
    testing::Values(
        TableCase{"tweets: a handle, a tag",
                  "RT @LATimesPhotos: Crews at the Sand fire http://t.co/x<br>"
                  "@latimes: thanks<br>#SandFire: evacuations lifted<br>"
                  "E-mail: desk@example.org<br>Lot #: 12",
                  {{"E-mail", "desk@example.org"}, {"Lot #", "12"}}},
        TableCase{"a clock time or a ratio is no separator",
                  "I spoke with him on Weds morning at 3:30, when the crews had left<br>"
                  "Scale 1:25000<br>Opening hours: 9:00-17:00<br>Depart 10:45 = on time",
                  {{"Opening hours", "9:00-17:00"}, {"Depart 10:45", "on time"}}},
        TableCase{"a sentence is no key, a long name is",
                  "I spoke with him on Weds morning at 3: he left<br>"
                  "Here is what the chief told reporters on Monday: more<br>"
                  "Did you notice that double-clicking on the placemark does this: nothing<br>"
                  "Number of beds: 12<br>Date of Last Inspection by the City: 2024<br>"
                  "STATE NAME OF THE COUNTY OF ORIGIN: Alaska<br>"
                  "Nombre (en espa&ntilde;ol, como lo escribe la ciudad): Juan",
                  {{"Number of beds", "12"},
                   {"Date of Last Inspection by the City", "2024"},
                   {"STATE NAME OF THE COUNTY OF ORIGIN", "Alaska"},
                   {"Nombre (en español, como lo escribe la ciudad)", "Juan"}}},
        TableCase{"a form's question is a key; a question with more after it is prose",
                  "Is the site accessible by car in winter?: Yes<br>"
                  "Any questions? Call us: 555-0100",
                  {{"Is the site accessible by car in winter?", "Yes"}}},
        TableCase{"the lines of a <pre> are a log's",
                  "Flight: LH 400<PRE class=log>A 91 15: climb\nB 92 16 = level\n"
                  "<b>Gate</b>: 3</PRE>Pilot: Ann<pre>C: 1<pre>D: 2</pre>E: 3</pre>F: 4",
                  {{"Flight", "LH 400"}, {"Pilot", "Ann"}, {"F", "4"}}},
        TableCase{"a <pre> left open runs to the end", "a: 1<pre>b: 2<br>c: 3", {{"a", "1"}}},
        TableCase{"a <pre> in a row of one cell, and a table in a <pre>",
                  "<table><tr><td>A: 1<pre>K: v</pre>B: 2</td></tr></table>"
                  "<pre><table><tr><td>C</td><td>3</td></tr><tr><td>D: 4</td></tr></table></pre>",
                  {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        // ArcGIS's pop-up: a title row, then a row whose cell holds the
        // attributes' table.
        TableCase{"a row of one cell above a table is its caption",
                  "<table><tr style=\"text-align:center;font-weight:bold\"><td>The Greenhouse: "
                  "Cafe</td></tr><tr><td><table><tr><td>FID</td><td>0</td></tr>"
                  "<tr><td>NAME</td><td>The Greenhouse</td></tr></table></td></tr></table>",
                  {{"FID", "0"}, {"NAME", "The Greenhouse"}}},
        TableCase{"a row of one cell that no table follows gives its lines in order",
                  "<table><tr><td>A: 1</td></tr><tr><td>B</td><td>2</td></tr>"
                  "<tr><td>C: 3</td></tr></table>D: 4<table><tr><td>E: 5</td></tr>",
                  {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}}}));

// The href replaces the text only where one link makes up the whole value. White space around it
// does not matter, but `see ` beside it or a second link does, even one with the same href: the
// image's link and the text's link both point to u, and the value is `Site`. References in an href
// are decoded, so `&amp;` arrives as `&`.
INSTANTIATE_TEST_SUITE_P(
    Links, DescriptionTable,
    testing::Values(
        TableCase{"a cell holding only a link gives its href",
                  "<table><tr><td>Web</td><td> <A HREF=\"http://x.org/?a=1&amp;b=2\">site</A> "
                  "</td></tr></table>",
                  {{"Web", "http://x.org/?a=1&b=2"}}},
        TableCase{"a link with text beside it gives the text",
                  "<table><tr><td>Web</td><td>see <a href=\"u\">site</a></td></tr></table>",
                  {{"Web", "see site"}}},
        TableCase{"two links give their text",
                  "<table><tr><td>Web</td><td><a href=u>one</a> <a href=v>two</a></td></tr>"
                  "</table>",
                  {{"Web", "one two"}}},
        TableCase{"an image's link beside a text's link",
                  "<table><tr><td>Web</td><td><a href=u><img src=i.png></a> <a href=u>Site</a>"
                  "</td></tr></table>",
                  {{"Web", "Site"}}},
        TableCase{"an anchor without href is text",
                  "<table><tr><td>Top</td><td><a name=top>here</a></td></tr></table>",
                  {{"Top", "here"}}},
        TableCase{"a link around an image",
                  "<table><tr><td>Photo</td><td><a href='p.jpg'><img src='t.jpg'></a></td></tr>"
                  "</table>",
                  {{"Photo", "p.jpg"}}},
        TableCase{"a line's value holding only a link",
                  "Map: <a href='http://m.example/'>open</a><br>Photo: <a href=p.jpg>img</a><br>"
                  "Note: <a href=n>a</a> b",
                  {{"Map", "http://m.example/"}, {"Photo", "p.jpg"}, {"Note", "a b"}}},
        TableCase{"a link in the key leaves the value its text",
                  "<a href=k>Key</a>: value",
                  {{"Key", "value"}}},
        TableCase{"a link left open runs to its cell's end",
                  "<table><tr><td>Web</td><td><a href=u>site</td></tr></table>",
                  {{"Web", "u"}}}));

// Tags are recognised before references are decoded, which is why `&lt;td&gt;x` ends up as `<td>x`
// in the value and opens no cell. A reference to no valid character stays as written: 1114112 is
// one past Unicode's last code point, and D800 is a surrogate. U+00A0 collapses like a space,
// while U+3000 is trimmed at the ends and kept inside.
INSTANTIATE_TEST_SUITE_P(
    TextOfValues, DescriptionTable,
    testing::Values(
        TableCase{"XML's references and HTML's entities",
                  "a: &amp; &lt;b&gt; &quot;q&quot; &#12354;&#x3042;&#X3042; &eacute;&copy;&euro;"
                  "&mdash;&AMP;",
                  {{"a", "& <b> \"q\" あああ é©€—&"}}},
        TableCase{"what is no reference stays",
                  "a: &unknown; & b &#0; &#xD800; &#1114112; &amp &#; &;",
                  {{"a", "&unknown; & b &#0; &#xD800; &#1114112; &amp &#; &;"}}},
        TableCase{"an escaped tag is text, not markup", "a: &lt;td&gt;x", {{"a", "<td>x"}}},
        TableCase{"no-break spaces collapse and trim",
                  "a:&nbsp;x&nbsp;&nbsp; y \xC2\xA0<br>b&nbsp;: 2",
                  {{"a", "x y"}, {"b", "2"}}},
        TableCase{"ideographic spaces trim at the ends only",
                  "<table><tr><td>　名　称　</td><td>　東京　駅　</td></tr></table>",
                  {{"名　称", "東京　駅"}}},
        TableCase{"runs of white space collapse",
                  "<table><tr><td>k</td><td>\t a \n\n b   c \r\n</td></tr></table>",
                  {{"k", "a b c"}}},
        // A line is split as it shows: an escaped separator is one.
        TableCase{
            "references in keys", "Caf&eacute;&#58; 1<br>x&#x3D;y", {{"Café", "1"}, {"x", "y"}}}));

// Past a few pairs, keys met again are found another way than one by one.
TEST(DescriptionTableKeys, ManyPairsKeepTheFirstOfEachKey) {
  std::string description;
  for (int k = 0; k < 50; ++k) description += "key" + std::to_string(k) + ": first<br>";
  // The second pass runs backwards, so a repeated key stands at a different distance from its
  // first each time: key49 is one line later, key0 ninety-nine.
  for (int k = 49; k >= 0; --k) description += "key" + std::to_string(k) + ": again<br>";
  const Pairs pairs = Read(description);
  // This must stop the test, since the loop below indexes up to 49 and would read past the end of
  // a shorter vector.
  ASSERT_EQ(pairs.size(), 50u);
  for (int k = 0; k < 50; ++k) {
    // Pairs come in the order their keys were first met. Sorted keys would fail here, with key10
    // before key2.
    EXPECT_EQ(pairs[k].first, "key" + std::to_string(k));
    EXPECT_EQ(pairs[k].second, "first");
  }
}

// A table row's value is kept as far as its key asks for its text (the
// text of a link, whose href is the value): a longer one, and one not asked
// for, comes empty and not whole, with its key all the same; a line's value
// is kept whatever its length (the line is read whole).
TEST(DescriptionTableKeys, AValueIsKeptAsFarAsItsKeyAsks) {
  const std::string description =
      "<table><tr><td>short</td><td>abc</td></tr><tr><td>long</td><td>abcd<br>e</td></tr>"
      "<tr><th>h</th><td>a&amp;b</td></tr><tr><td>link</td><td><a href='uvwxyz'>x</a></td></tr>"
      "</table>line: abcdefgh";
  struct Case {
    std::size_t limit;
    Pairs pairs;
    std::vector<bool> wholes;
  };
  const Case cases[] = {
      {std::string_view::npos,
       {{"short", "abc"},
        {"long", "abcd e"},
        {"h", "a&b"},
        {"link", "uvwxyz"},
        {"line", "abcdefgh"}},
       {true, true, true, true, true}},
      {3,
       {{"short", "abc"}, {"long", ""}, {"h", "a&b"}, {"link", "uvwxyz"}, {"line", "abcdefgh"}},
       {true, false, true, true, true}},
      {0,
       {{"short", ""}, {"long", ""}, {"h", ""}, {"link", ""}, {"line", "abcdefgh"}},
       {false, false, false, false, true}},
  };
  for (const Case& c : cases) {
    Told told;
    told.limit = c.limit;
    DescriptionReader reader(told, description.size());
    reader.Feed(description);
    reader.End();
    EXPECT_EQ(told.pairs, c.pairs) << "limit " << c.limit;
    EXPECT_EQ(told.wholes, c.wholes) << "limit " << c.limit;
  }
}

// A line's key may be up to kLongestLineKey characters (not bytes) long; a
// longer one gives no pair and is told, each time it is met.
TEST(DescriptionTableKeys, ALongKeyIsToldNotDropped) {
  struct LongKeys final : DescriptionReader::Pairs {
    void Pair(std::string_view key, std::string&, bool) override { pairs.emplace_back(key); }
    void LongKey(std::string_view key) override { told.emplace_back(key); }
    std::vector<std::string> pairs, told;
  };
  const auto repeat = [](std::string_view unit, std::size_t times) {
    std::string text;
    for (std::size_t k = 0; k < times; ++k) text += unit;
    return text;
  };
  const struct {
    std::string key;
    bool fits;
  } cases[] = {
      {"Population Density (per sq. Km. excluding Greenbelt)", true},
      {repeat("Abcdefghij", kLongestLineKey / 10), true},
      {repeat("Abcdefghij", kLongestLineKey / 10) + "k", false},
      {repeat("一", kLongestLineKey), true},
      {repeat("一", kLongestLineKey + 1), false},
      {repeat("Word ", kLongestLineKey / 5) + "End", false},
  };
  for (const auto& c : cases) {
    LongKeys keys;
    DescriptionReader reader(keys, 1 << 16);
    const std::string description = c.key + ": 1<br>" + c.key + ": 2<br>Next: 3";
    reader.Feed(description);
    reader.End();
    const std::vector<std::string> both = {c.key, c.key, "Next"};
    const std::vector<std::string> next = {"Next"};
    const std::vector<std::string> none;
    const std::vector<std::string> twice = {c.key, c.key};
    EXPECT_EQ(keys.pairs, c.fits ? both : next) << c.key;
    EXPECT_EQ(keys.told, c.fits ? none : twice) << c.key;
  }
  EXPECT_GE(kLongestLineKey, 200u);
}

// The second call leaves nothing of the first, so a caller can reuse one vector without clearing
// it.
TEST(DescriptionTableKeys, TheVectorIsReplaced) {
  std::vector<DescriptionPair> out;
  ReadDescriptionTable("a: 1", out);
  ReadDescriptionTable("b: 2", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, "b");
}

// Inputs that a reader with a step per open table, a search back, or a
// rescan per tag would take minutes or its stack over; these end in a blink.
TEST(DescriptionTableHostile, DeepNestingIsNoRecursion) {
  constexpr int kDepth = 100'000;
  std::string description;
  for (int k = 0; k < kDepth; ++k) description += "<table><tr><td>";
  // Only this innermost row gives a pair, since each cell around it holds a table. The `after: 2`
  // added last checks that lines are read again once as many tables have closed as opened.
  description += "<table><tr><td>deep</td><td>1</td></tr></table>";
  for (int k = 0; k < kDepth; ++k) description += "</td></tr></table>";
  description += "after: 2";
  EXPECT_EQ(Read(description), (Pairs{{"deep", "1"}, {"after", "2"}}));
}

TEST(DescriptionTableHostile, MegabytesOfMarkupEndInLinearTime) {
  // This is 10,485,760 bytes for each text. No clock is read: a reader of quadratic cost would
  // show as a test that hardly ends, not as a failed expectation.
  constexpr std::size_t kSize = 10 << 20;
  // Whole units are appended until kSize is reached, so the text can pass it by less than one
  // unit. The reserve covers that, and the string is not reallocated while it grows.
  auto repeat = [&](std::string_view unit) {
    std::string text;
    text.reserve(kSize + unit.size());
    while (text.size() < kSize) text += unit;
    return text;
  };
  struct Hostile {
    std::string description;
    // Comparing the count keeps a failure's message short, where comparing the pairs could print a
    // value of megabytes.
    std::size_t pairs;
  };
  // Repeated `a:` has no line break, so it is one line split at its first colon: one pair with a
  // huge value. Open links stay within their cell and leave a row of two, while repeated `<td>`
  // makes far more than two cells and gives nothing.
  const Hostile cases[] = {
      {repeat("<table>"), 0},
      {repeat("</table></tr></td>"), 0},
      {"<table><tr><td>k</td><td>" + repeat("<a href=x>") + "</td></tr></table>", 1},
      {"<table><tr><td>k</td><td>" + repeat("<td>") + "</td></tr></table>", 0},
      {repeat("&&#&#x&a"), 0},
      {repeat("<!-"), 0},
      {"<!--" + repeat("-- >"), 0},
      {"<script>" + repeat("</scrip"), 0},
      {"<a title=\"" + repeat("<td>'"), 0},
      {repeat("<br>"), 0},
      {repeat("a:"), 1},
      {repeat("x"), 0},
      {"k: " + repeat("<a href=u>v</a>"), 1},
  };
  for (const Hostile& c : cases) {
    // The message is cut to 40 bytes, or a failure would write ten megabytes to the log.
    EXPECT_EQ(Read(c.description).size(), c.pairs) << c.description.substr(0, 40);
  }
  // Many keys, each new: the check for a key met before must not look at
  // every earlier one.
  std::string many;
  // The `k` after the number is needed, since a key without a letter is refused. The first 100,000
  // keys take 1,288,890 bytes of the 2,097,152 aimed at, so the bound checked below is passed with
  // room to spare.
  for (int k = 0; many.size() < kSize / 5; ++k) many += std::to_string(k) + "k: v<br>";
  const Pairs pairs = Read(many);
  EXPECT_GT(pairs.size(), 100'000u);
  EXPECT_EQ(pairs.back().second, "v");
}

}  // namespace
}  // namespace vestorn
