// The conversion of whole KML texts into rows, case by case.
#include "engine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "prepare.h"
#include "printed_rows.h"

namespace vestorn {
namespace {

// The rows as printed, and where Placemarks left open began.
struct Outcome {
  // Each string is one row without its line end. Latitude stands first although KML writes
  // longitude first, then come longitude, the name or the vertex number, the snippet and the
  // description, and after these the optional columns.
  std::vector<std::string> rows;
  // Positions count from the start of the whole text, not of a chunk, so they must come out the
  // same however the text is cut.
  std::vector<std::uint64_t> unclosed;
  // Both members take part, so a cut that gives the right rows but moves a reported position fails
  // too.
  bool operator==(const Outcome&) const = default;
};

// A failed preparation is recorded and the test goes on with whatever text came back. ASSERT_TRUE
// is no choice here, as it returns without a value and does not compile in a function that returns
// one.
std::string Prepare(std::string_view kml, LetterCase letter_case = LetterCase::kUpper) {
  PreparedText prepared = PrepareSource(kml, letter_case);
  EXPECT_TRUE(prepared.status.ok()) << prepared.status.message;
  // The move has to be written out: a return moves a whole local variable by itself, but would
  // copy a member of one.
  return std::move(prepared.text);
}

// The prepared text scanned in the given pieces.
Outcome Scan(const std::vector<std::string_view>& pieces, ConvertOptions options = {}) {
  // The sink and the engine are made anew for each call, so nothing left from one cut can reach
  // the next. The sink is declared first and so outlives the engine that writes to it.
  test::PrintedRows printed(options);
  Engine engine(printed, options);
  // The order is fixed: begin, the pieces as they stand in the text, end. Only EndScan tells the
  // engine that no more text follows, and with it that a Placemark still open has to give its
  // rows, so the results are read after it.
  engine.BeginScan();
  // The pieces are views into the caller's string, which must live through the call. A piece may
  // be empty, as it is when the text is cut at its very start or end.
  for (const std::string_view piece : pieces) engine.ScanChunk(piece);
  engine.EndScan();
  return {printed.rows, printed.unclosed};
}

// Members are filled by position. The last two have defaults, so many cases give just three
// values, but one that sets options and leaves nothing open must still write {} for unclosed.
struct Case {
  // PrintCase makes the test's name from this, so two cases of one table must still differ once
  // their spaces and signs have become underscores. GoogleTest refuses duplicate names.
  const char* what;
  const char* kml;
  // The complete output in order. An empty list states that the text gives no row.
  std::vector<std::string> rows;
  std::vector<std::uint64_t> unclosed = {};  // prepared-text positions of their '<'
  ConvertOptions options = {};               // the text prepared in options.letter_case
};

// GoogleTest takes only ASCII letters, digits and underscores in a parameter's name, so any other
// character becomes an underscore: "two components" turns into two_components, and "a '<' inside"
// into a_____inside, with five of them.
std::string PrintCase(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) {
    // The cast is needed because std::isalnum is defined for the values of unsigned char and EOF,
    // while a plain char may be negative.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// No state is shared between cases. The tables below use this one fixture, and the prefix of each
// instantiation keeps cases with like names in different tables apart.
class EngineTable : public testing::TestWithParam<Case> {};

// The whole text, then the text cut in two at every place, then one unit
// at a time: a chunk's end may fall anywhere, inside a tag, a comment, a
// name or a tuple.
TEST_P(EngineTable, GivesTheRows) {
  const ConvertOptions options = GetParam().options;
  const std::string text = Prepare(GetParam().kml, options.text_case());
  const std::string_view view(text);
  const Outcome expected{GetParam().rows, GetParam().unclosed};
  test::PrintedRows whole(options);
  Engine(whole, options).ScanPlacemarks(text);
  EXPECT_EQ((Outcome{whole.rows, whole.unclosed}), expected) << GetParam().kml;
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    ASSERT_EQ(Scan({view.substr(0, cut), view.substr(cut)}, options), expected) << "cut at " << cut;
  }
  std::vector<std::string_view> units;
  for (std::size_t k = 0; k < text.size(); ++k) units.push_back(view.substr(k, 1));
  EXPECT_EQ(Scan(units, options), expected) << "one unit at a time";
}

// Where the walk over a first piece stands at rest, a fresh walk over the
// rest of the text that ends at rest too gives the rows the one walk gives
// (the pieces a pool of threads scans side by side).
TEST_P(EngineTable, AWalkAtRestGoesOnAsAFreshOne) {
  const ConvertOptions options = GetParam().options;
  const std::string text = Prepare(GetParam().kml, options.text_case());
  const std::string_view view(text);
  const Outcome expected{GetParam().rows, GetParam().unclosed};
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    test::PrintedRows first(options), second(options);
    Engine before(first, options), after(second, options);
    before.BeginScan();
    before.ScanChunk(view.substr(0, cut));
    if (!before.RestartsAtRest() || !before.AtRest()) continue;
    after.BeginScan();
    after.ScanChunk(view.substr(cut));
    if (!after.AtRest()) continue;
    before.SkipScanned(after);
    before.EndScan();
    Outcome joined{first.rows, first.unclosed};
    joined.rows.insert(joined.rows.end(), second.rows.begin(), second.rows.end());
    for (const std::uint64_t at : second.unclosed) joined.unclosed.push_back(cut + at);
    ASSERT_EQ(joined, expected) << "cut at " << cut;
  }
}

// Where walks over the pieces of a text, each from a point of rest in no
// folders, stand at rest too, the folders open after them are those their
// steps fold into (unless a piece names a folder opened before it); and a
// fresh walk over the rest of the text that starts in the folders open
// before it gives the rows the one walk gives (the parts a pool of threads
// scans side by side, with folders). Every cut, and every pair of cuts.
TEST_P(EngineTable, AWalkInFoldersGoesOnFromThePiecesSteps) {
  const ConvertOptions options = GetParam().options;
  if (!options.folders) GTEST_SKIP() << "the options hold no folders";
  const std::string text = Prepare(GetParam().kml, options.text_case());
  const std::string_view view(text);
  const Outcome expected{GetParam().rows, GetParam().unclosed};
  test::PrintedRows quiet(options);
  // The folders the one walk stands in at each cut where it is at rest.
  std::vector<std::optional<Engine::Folders>> at_rest(text.size() + 1);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    Engine walk(quiet, options);
    walk.BeginScan();
    walk.ScanChunk(view.substr(0, cut));
    if (walk.AtRestInFolders()) at_rest[cut] = walk.folders();
  }
  const auto steps = [&](std::size_t from, std::size_t to) {
    Engine walk(quiet, options, nullptr, Engine::Purpose::kFolders);
    walk.BeginScan();
    walk.KeepFolderSteps();
    walk.ScanChunk(view.substr(from, to - from));
    return std::pair(walk.AtRestInFolders(), walk.TakeFolderSteps());
  };
  std::size_t folded = 0, joined_at = 0;
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    if (!at_rest[cut]) continue;
    Engine::Folders before_cut;
    ASSERT_TRUE(Engine::FoldSteps(before_cut, steps(0, cut).second));
    ASSERT_EQ(before_cut, *at_rest[cut]) << "cut at " << cut;
    for (std::size_t next = cut + 1; next <= text.size(); ++next) {
      if (!at_rest[next]) continue;
      const auto [rests, between] = steps(cut, next);
      Engine::Folders after = before_cut;
      if (!rests || !Engine::FoldSteps(after, between)) continue;
      ASSERT_EQ(after, *at_rest[next]) << "cuts at " << cut << " and " << next;
      ++folded;
    }
    test::PrintedRows first(options), second(options);
    Engine before(first, options), rest(second, options);
    before.BeginScan();
    before.ScanChunk(view.substr(0, cut));
    rest.BeginScan();
    rest.NumberFrom(before.placemarks_numbered());
    rest.StartInFolders(before_cut);
    rest.ScanChunk(view.substr(cut));
    if (!rest.AtRestInFolders()) continue;
    before.SkipScanned(rest);
    before.EndScan();
    Outcome joined{first.rows, first.unclosed};
    joined.rows.insert(joined.rows.end(), second.rows.begin(), second.rows.end());
    for (const std::uint64_t at : second.unclosed) joined.unclosed.push_back(cut + at);
    ASSERT_EQ(joined, expected) << "cut at " << cut;
    ++joined_at;
  }
  EXPECT_GT(folded, 0u);
  EXPECT_GT(joined_at, 1u);
}

#define PT(x) "<Placemark>" x "</Placemark>\n"

// A Placemark without a line or track gives one row even if it holds nothing: PT("") prints just
// the empty columns. With `139.7` alone the latitude is missing, and the row begins with an empty
// value: ",139.7,". The first tuple settles the point. In `1,2 3,4` followed by a second
// coordinates element with `5,6`, the row is 2,1 and the rest is passed over, which is also why a
// Polygon is placed at its first vertex. A Point that comes before a LineString settles the
// Placemark in the same way, and the line gives no rows.
const Case kPoints[] = {
    {"point on the tag's line",
     "<kml>\n  <Placemark>\n    <name>A</name>\n    <Point>\n"
     "      <coordinates>139.7,35.6,0</coordinates>\n    </Point>\n  </Placemark>\n</kml>\n",
     {"35.6,139.7,A,undefined,undefined"}},
    {"point indented with tabs",
     "<Placemark>\n\t<name>A</name>\n\t<Point>\n\t\t<coordinates>139.7,35.6,0</coordinates>\n"
     "\t</Point>\n</Placemark>\n",
     {"35.6,139.7,A,undefined,undefined"}},
    {"point on the line below its tag",
     PT("<name>A</name><Point><coordinates>\n        139.7,35.6,0\n      </coordinates></Point>"),
     {"35.6,139.7,A,undefined,undefined"}},
    {"spaces beside the commas",
     PT("<name>A</name><coordinates> 139.7, 35.6 , 0 </coordinates>"),
     {"35.6,139.7,A,undefined,undefined"}},
    {"two components",
     PT("<name>A</name><coordinates>139.7,35.6</coordinates>"),
     {"35.6,139.7,A,undefined,undefined"}},
    {"several tuples: the first counts",
     PT("<coordinates>1,2,0 3,4,0</coordinates>"),
     {"2,1,,undefined,undefined"}},
    {"no name",
     PT("<Point><coordinates>139.7,35.6,0</coordinates></Point>"),
     {"35.6,139.7,,undefined,undefined"}},
    {"no coordinates", PT("<name>A</name>"), {",,A,undefined,undefined"}},
    {"empty coordinates",
     PT("<name>A</name><coordinates></coordinates>"),
     {",,A,undefined,undefined"}},
    {"neither", PT(""), {",,,undefined,undefined"}},
    {"longitude only", PT("<coordinates>139.7</coordinates>"), {",139.7,,undefined,undefined"}},
    {"lower case tags and text are upper-cased",
     "<placemark><name>Tokyo tower</name><point><coordinates>139.7,35.6</coordinates></point>"
     "</placemark>\n",
     {"35.6,139.7,TOKYO TOWER,undefined,undefined"}},
    {"nothing after the first tuple is read",
     PT("<coordinates>1,2 3,4</coordinates><coordinates>5,6</coordinates>"),
     {"2,1,,undefined,undefined"}},
    {"polygon gives its first vertex",
     PT("<Polygon><outerBoundaryIs><LinearRing><coordinates>\n 1,2,0\n 3,4,0\n 1,2,0\n"
        "</coordinates></LinearRing></outerBoundaryIs></Polygon>"),
     {"2,1,,undefined,undefined"}},
    {"point before a LineString hides it",
     PT("<MultiGeometry><Point><coordinates>1,2</coordinates></Point>"
        "<LineString><coordinates>3,4 5,6</coordinates></LineString></MultiGeometry>"),
     {"2,1,,undefined,undefined"}},
};
// The prefix leads the full name, as in Points/EngineTable.GivesTheRows/two_components, so a
// filter can pick one table or one case.
INSTANTIATE_TEST_SUITE_P(Points, EngineTable, testing::ValuesIn(kPoints), PrintCase);

const Case kNames[] = {
    {"comma is quoted",
     PT("<name>Tokyo, Japan</name><coordinates>1,2</coordinates>"),
     {"2,1,\"TOKYO, JAPAN\",undefined,undefined"}},
    {"quote is doubled",
     PT("<name>say \"hi\"</name>"),
     {",,\"SAY \"\"HI\"\"\",undefined,undefined"}},
    {"line breaks stay, quoted",
     PT("<name>two\n  lines</name>"),
     {",,\"TWO\r\n  LINES\",undefined,undefined"}},
    {"greater-than kept", PT("<name>A > B</name>"), {",,A > B,undefined,undefined"}},
    {"predefined entities in any case",
     PT("<name>Fish &amp; Chips &lt;b&gt; &quot;x&quot; &apos;y&APOS; &Amp;</name>"),
     {",,\"FISH & CHIPS <B> \"\"X\"\" 'Y' &\",undefined,undefined"}},
    {"numeric references, upper-cased",
     PT("<name>caf&#233; &#xe9;&#X41; &#x1F600;</name>"),
     {",,CAF\xC3\x89 \xC3\x89"
      "A \xF0\x9F\x98\x80,undefined,undefined"}},
    {"reference to a line feed is quoted",
     PT("<name>a&#10;b</name>"),
     {",,\"A\nB\",undefined,undefined"}},
    {"a carriage return named before a line break is that line break's",
     PT("<name>a&#13;\nb&#xd;\r\nc&#13;\rd&#13;&#13;\ne</name>"),
     {",,\"A\r\nB\r\nC\r\nD\r\r\nE\",undefined,undefined"}},
    {"a carriage return named alone stays, and so does one before a named line feed",
     PT("<name>a&#13;b&#13;&#10;c&#13; \nd&#13;</name>"),
     {",,\"A\rB\r\nC\r \r\nD\r\",undefined,undefined"}},
    {"other ampersands stay",
     PT("<name>&nbsp; &#0; &#xD800; &#x110000; &#; &#xZ; & &amp</name>"),
     {",,&NBSP; &#0; &#XD800; &#X110000; &#; &#XZ; & &AMP,undefined,undefined"}},
    {"CDATA taken as it stands",
     PT("<name><![CDATA[a <b> &amp; c]]></name>"),
     {",,A <B> &AMP; C,undefined,undefined"}},
    {"the name goes on after CDATA",
     PT("<name>x<![CDATA[y]]>z</name>"),
     {",,XYZ,undefined,undefined"}},
    {"a name inside CDATA elsewhere is not a tag",
     PT("<description><![CDATA[<name>NO</name>]]></description><name>YES</name>"),
     {",,YES,undefined,undefined"}},
    {"white space inside the name stays",
     PT("<name>\tA  B </name>"),
     {",,\tA  B ,undefined,undefined"}},
    {"quote in a coordinate",
     PT("<coordinates>1\",2</coordinates>"),
     {"2,\"1\"\"\",,undefined,undefined"}},
};
INSTANTIATE_TEST_SUITE_P(Names, EngineTable, testing::ValuesIn(kNames), PrintCase);

// An element's name must match in full, so `Placemarks` and `kml:Placemark` open nothing, while
// white space may stand on either side of the name. `<name/>` is a complete element without
// content: the `A` after it is loose text and no name, and the `1,2` after `<coordinates/>` is no
// tuple. In `<Placemark<name>` the second '<' spoils the tag, so no Placemark opens and the
// closing tag later finds nothing to close. A closing tag alone never makes a row.
const Case kTags[] = {
    {"attributes and spaces",
     "<Placemark id=\"p1\"><name >A</name><coordinates\tx=\"1\">1,2"
     "</coordinates></Placemark >\n",
     {"2,1,A,undefined,undefined"}},
    {"white space right after the bracket",
     "<\n Placemark><  name>A</name></Placemark>\n",
     {",,A,undefined,undefined"}},
    {"longer element names do not match", "<Placemarks><name>A</name></Placemarks>\n", {}},
    {"prefixed element does not match", "<kml:Placemark><name>A</name></kml:Placemark>\n", {}},
    {"self-closing name and coordinates",
     PT("<name/><name />A<coordinates/>1,2<coordinates />3,4"),
     {",,,undefined,undefined"}},
    {"closing tag with no Placemark open makes no row", "<!-- <Placemark> --></Placemark>\n", {}},
    {"last Placemark at the very end of the text",
     "<Placemark><name>END</name></Placemark>",
     {",,END,undefined,undefined"}},
    {"a '<' inside a tag spoils it", "<Placemark<name>A</name></Placemark>\n", {}},
    {"two Placemarks in file order",
     PT("<name>1</name>") PT("<name>2</name>"),
     {",,1,undefined,undefined", ",,2,undefined,undefined"}},
    {"no Placemark at all", "<kml><Document><name>x</name></Document></kml>\n", {}},
    {"empty text", "", {}},
};
INSTANTIATE_TEST_SUITE_P(Tags, EngineTable, testing::ValuesIn(kTags), PrintCase);

const Case kLineStrings[] = {
    {"one tuple per line",
     PT("<LineString><coordinates>\n1,2,0\n3,4,0\n5,6,0\n</coordinates></LineString>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined", "6,5,3,undefined,undefined"}},
    {"indented tuples",
     PT("<LineString>\n  <coordinates>\n    1,2,0\n\t\t3,4,0\n  </coordinates>\n</LineString>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined"}},
    {"all on one line",
     PT("<LineString><coordinates>1,2,0 3,4,0 5,6,0</coordinates></LineString>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined", "6,5,3,undefined,undefined"}},
    {"first on the tag's line, last before the closing tag",
     PT("<LineString><coordinates>139.1,35.1\n139.2,35.2</coordinates></LineString>"),
     {"35.1,139.1,1,undefined,undefined", "35.2,139.2,2,undefined,undefined"}},
    {"two and four components",
     PT("<LineString><coordinates>1,2 3,4,5,6</coordinates></LineString>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined"}},
    {"values joined by commas alone are tuples of three",
     PT("<LineString><coordinates>1,2,3,4,5,6,7,8,9,10,11,12</coordinates></LineString>")
         PT("<LineString><coordinates>\n 1,2,3,4,5 6,7,8,9,10,11\n</coordinates></LineString>")
             PT("<LineString><coordinates>1,2,3,,5,6,,,,,13,14</coordinates></LineString>")
                 PT("<Point><coordinates>1,2,3,4,5,6</coordinates></Point>"),
     {"2,1,1,undefined,undefined", "5,4,2,undefined,undefined", "8,7,3,undefined,undefined",
      "11,10,4,undefined,undefined", "2,1,1,undefined,undefined", "5,4,2,undefined,undefined",
      "7,6,3,undefined,undefined", "10,9,4,undefined,undefined", "2,1,1,undefined,undefined",
      "5,,2,undefined,undefined", "13,,3,undefined,undefined", "2,1,,undefined,undefined"}},
    {"values beside white space or a comment keep today's reading",
     PT("<LineString><coordinates>1, 2, 3, 4, 5, 6 7,8</coordinates></LineString>")
         PT("<LineString><coordinates>1,2,3 ,4,5,6</coordinates></LineString>")
             PT("<LineString><coordinates>1,2,3,<!-- x -->4,5,6</coordinates></LineString>") PT(
                 "<LineString><coordinates> \t,2,3,4,5 1,2\n ,3,4,5,6</coordinates></LineString>"),
     {"2,1,1,undefined,undefined", "8,7,2,undefined,undefined", "2,1,1,undefined,undefined",
      "2,1,1,undefined,undefined", "2,,1,undefined,undefined", "2,1,2,undefined,undefined",
      "3,,3,undefined,undefined"}},
    {"spaces beside commas keep a tuple whole",
     PT("<LineString><coordinates>1 , 2 , 0   3,4</coordinates></LineString>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined"}},
    {"a line break always separates",
     PT("<LineString><coordinates>1,\n2,3</coordinates></LineString>"),
     {"3,2,1,undefined,undefined"}},
    {"tuples without latitude use no number",
     PT("<LineString><coordinates>\n1\n\n2,\n3,4\n,5\n</coordinates></LineString>"),
     {"4,3,1,undefined,undefined", "5,,2,undefined,undefined"}},
    {"empty coordinates", PT("<LineString><coordinates></coordinates></LineString>"), {}},
    {"no coordinates, and no point row either", PT("<name>A</name><LineString></LineString>"), {}},
    {"an empty LineString decides nothing: a later Point gives its point row",
     PT("<name>p</name><MultiGeometry><LineString></LineString><Point><coordinates>1,2"
        "</coordinates></Point></MultiGeometry>"),
     {"2,1,P,undefined,undefined"}},
    {"nor do a LineString and a track that give no vertex row",
     PT("<LineString><coordinates>1</coordinates></LineString><gx:Track></gx:Track>"
        "<LineString><coordinates>3,4 5,6</coordinates></LineString>"),
     {"4,3,1,undefined,undefined", "6,5,2,undefined,undefined"}},
    {"an empty LineString alone still gives no row",
     PT("<name>a</name><LineString></LineString>"),
     {}},
    {"every LineString of a Placemark, numbered on",
     PT("<MultiGeometry><LineString><coordinates>1,2 3,4</coordinates></LineString>"
        "<LineString><coordinates>5,6 7,8</coordinates></LineString></MultiGeometry>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined", "6,5,3,undefined,undefined",
      "8,7,4,undefined,undefined"}},
    {"each Placemark counts from 1",
     PT("<LineString><coordinates>1,2</coordinates></LineString>")
         PT("<LineString><coordinates>3,4</coordinates></LineString>"),
     {"2,1,1,undefined,undefined", "4,3,1,undefined,undefined"}},
    {"ten and more",
     PT("<LineString><coordinates>0,1 0,2 0,3 0,4 0,5 0,6 0,7 0,8 0,9 0,10 0,11"
        "</coordinates></LineString>"),
     {"1,0,1,undefined,undefined", "2,0,2,undefined,undefined", "3,0,3,undefined,undefined",
      "4,0,4,undefined,undefined", "5,0,5,undefined,undefined", "6,0,6,undefined,undefined",
      "7,0,7,undefined,undefined", "8,0,8,undefined,undefined", "9,0,9,undefined,undefined",
      "10,0,10,undefined,undefined", "11,0,11,undefined,undefined"}},
};
INSTANTIATE_TEST_SUITE_P(LineStrings, EngineTable, testing::ValuesIn(kLineStrings), PrintCase);

// Comments are passed over whole wherever they stand, and CDATA sections are
// text wherever they stand, the finding of Placemarks included.
const Case kComments[] = {
    {"a commented-out Placemark makes no row",
     "<!-- <Placemark><name>A</name></Placemark> -->" PT("<name>B</name>"),
     {",,B,undefined,undefined"}},
    {"commented-out coordinates are not read",
     PT("<name>A</name><!-- <coordinates>1,2</coordinates> --><coordinates>3,4</coordinates>"),
     {"4,3,A,undefined,undefined"}},
    {"a comment inside a name is dropped",
     PT("<name>A<!-- x -->B</name>"),
     {",,AB,undefined,undefined"}},
    {"a closing name tag inside a comment inside a name",
     PT("<name>A<!-- </name> -->B</name>"),
     {",,AB,undefined,undefined"}},
    {"dashes before the comment's end",
     PT("<name>A<!-- x --->B<!---->C</name>"),
     {",,ABC,undefined,undefined"}},
    {"a comment between the lines of a LineString",
     PT("<LineString><coordinates>\n1,2,0\n<!-- bat: 89% -->\n3,4,0 <!-- x -->\n5,6,0\n"
        "</coordinates></LineString>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined", "6,5,3,undefined,undefined"}},
    {"a comment separates tuples like a space",
     PT("<LineString><coordinates>1,2<!--x-->3,4</coordinates></LineString>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined"}},
    {"a comment beside a comma does not separate",
     PT("<LineString><coordinates>1,<!--x-->2<!--y-->,9 3,4</coordinates></LineString>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined"}},
    {"a comment before a point's tuple",
     PT("<coordinates><!-- c -->1,2</coordinates>"),
     {"2,1,,undefined,undefined"}},
    {"an unfinished comment runs to the end of the text",
     PT("<name>A</name>") "<!-- " PT("<name>B</name>"),
     {",,A,undefined,undefined"}},
    {"a comment inside a tag spoils it",
     "<Placemark><name <!-- x -->>A</name></Placemark>\n",
     {",,,undefined,undefined"}},
    {"Placemark tags inside CDATA are text",
     PT("<description><![CDATA[<Placemark>x</Placemark>]]></description><name>A</name>"),
     {",,A,undefined,undefined"}},
    {"a closing Placemark tag inside CDATA does not cut the Placemark",
     PT("<name>A</name><description><![CDATA[</Placemark>]]></description>"
        "<coordinates>1,2</coordinates>"),
     {"2,1,A,undefined,undefined"}},
    {"a comment inside CDATA is text",
     PT("<name><![CDATA[a<!--b-->c]]]></name>"),
     {",,A<!--B-->C],undefined,undefined"}},
    {"CDATA inside a comment is the comment's",
     "<!-- <![CDATA[ -->" PT("<name>A</name>") "]]>\n",
     {",,A,undefined,undefined"}},
    {"CDATA ends coordinates",
     PT("<LineString><coordinates>1,2 3,4<![CDATA[ 5,6 ]]>7,8</coordinates></LineString>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined"}},
};
// What a comment does depends on where it stands. Inside a name it vanishes, and `A<!-- x -->B`
// reads AB. Between tuples it parts them like a space, so `1,2<!--x-->3,4` gives two rows, but
// beside a comma it parts nothing, and `1,<!--x-->2<!--y-->,9` stays one tuple. Inside a tag it
// spoils the tag: `<name <!-- x -->>` opens no name and the column is empty. A CDATA section ends
// the coordinates, so neither the `5,6` in it nor the `7,8` after it gives a row.
INSTANTIATE_TEST_SUITE_P(Comments, EngineTable, testing::ValuesIn(kComments), PrintCase);

// The Placemark's first name names its point row, wherever it stands.
const Case kFirstName[] = {
    {"a name after the coordinates names the point",
     PT("<Point><coordinates>1,2</coordinates></Point><name>LATE</name>"),
     {"2,1,LATE,undefined,undefined"}},
    {"only the first name counts", PT("<name>A</name><name>B</name>"), {",,A,undefined,undefined"}},
    {"an empty first name counts too",
     PT("<name></name><name>B</name>"),
     {",,,undefined,undefined"}},
    {"a name after a MultiGeometry whose Point came first",
     PT("<MultiGeometry><Point><coordinates>1,2</coordinates></Point><LineString><coordinates>"
        "3,4 5,6</coordinates></LineString></MultiGeometry><name>N</name>"),
     {"2,1,N,undefined,undefined"}},
    {"a LineString's name makes no row",
     PT("<LineString><coordinates>1,2</coordinates></LineString><name>N</name>"),
     {"2,1,1,undefined,undefined"}},
};
// A point's row cannot be given out as soon as its coordinates are read, because the name may
// still follow: LATE stands after the Point and is printed with it. A vertex row has a number in
// that column and needs no name, so a name after a LineString adds nothing. An empty first name is
// taken as the name all the same, and the `B` after it is not used.
INSTANTIATE_TEST_SUITE_P(FirstName, EngineTable, testing::ValuesIn(kFirstName), PrintCase);

// A Placemark with a targetId changes another feature: it is no Placemark.
const Case kChanges[] = {
    {"a change makes no row",
     "<Update><Change><Placemark targetId=\"p1\"><name>NEW</name><Point><coordinates>1,2"
     "</coordinates></Point></Placemark></Change></Update>\n",
     {}},
    {"white space around the equals sign",
     "<Placemark targetId = 'x'><coordinates>1,2</coordinates></Placemark>\n",
     {}},
    {"the shortest change, its value left out",
     "<Placemark targetId=><name>N</name><Point><coordinates>1,2</coordinates></Point>"
     "</Placemark>\n",
     {}},
    {"an id that reads targetId is no change",
     "<Placemark id=\"targetId\"><name>A</name></Placemark>\n",
     {",,A,undefined,undefined"}},
    {"a longer attribute name is no change",
     "<Placemark xtargetId=\"1\" targetIds=\"2\"><name>A</name></Placemark>\n",
     {",,A,undefined,undefined"}},
    {"a change after a Placemark",
     PT("<name>A</name>") "<Placemark targetId=\"1\"><name>B</name></Placemark>\n",
     {",,A,undefined,undefined"}},
    {"a change left open is ended without a word",
     "<Placemark targetId=\"1\"><name>B</name>" PT("<name>A</name>") "<Placemark targetId=\"2\">",
     {",,A,undefined,undefined"}},
};
// The attribute must be named targetId in full and stand outside quotes: xtargetId, targetIds and
// the value "targetId" of an id make no change, while `targetId=>` without a value does. A change
// left open is not reported either. In the last case both changes are open, the first ended by the
// next Placemark's tag and the second by the end of the text, and still the unclosed list is empty
// and the row between them is complete.
INSTANTIATE_TEST_SUITE_P(Changes, EngineTable, testing::ValuesIn(kChanges), PrintCase);

// A Placemark left open ends at the end of the text or where the next one
// opens, with the rows it would have had there; its opening tag's place is
// reported.
const Case kUnclosed[] = {
    {"open at the end of the text", "<Placemark><name>A</name>", {",,A,undefined,undefined"}, {0}},
    {"a second opening tag ends the first",
     "<Placemark><name>A</name><Placemark><name>B</name></Placemark>\n",
     {",,A,undefined,undefined", ",,B,undefined,undefined"},
     {0}},
    {"where the second opened",
     "<kml><Placemark><name>A</name></Placemark><Placemark><name>B</name>",
     {",,A,undefined,undefined", ",,B,undefined,undefined"},
     {42}},
    {"a LineString's last tuple is complete at the end",
     "<Placemark><LineString><coordinates>1,2 3,4",
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined"},
     {0}},
    {"a point cut in its coordinates",
     "<Placemark><name>A</name><coordinates>1,2",
     {"2,1,A,undefined,undefined"},
     {0}},
    {"the text ends inside a tag",
     "<Placemark><name>A</name><coordinates>1,2</coord",
     {"2,1,A,undefined,undefined"},
     {0}},
    {"the text ends after a '<'",
     "<Placemark><coordinates>1,2<",
     {"2,1,,undefined,undefined"},
     {0}},
    {"a name running to the end",
     "<Placemark><name>A &amp; B",
     {",,A & B,undefined,undefined"},
     {0}},
    {"an unfinished CDATA section runs to the end, its references as they stand",
     "<Placemark><name><![CDATA[x&amp;</Placemark>]]",
     {",,X&AMP;</PLACEMARK>]],undefined,undefined"},
     {0}},
};
// The position is that of the opening '<', counted from 0. In the third case `<kml>` takes 5
// characters, `<Placemark>` 11, the name element 14 and the closing tag 12, so the second
// Placemark opens at 42, and the first, being closed, is not listed. The text's end stands in for
// the missing closing tags: the last tuple `3,4` gets its row and `A &amp; B` is decoded. A tag
// cut off in the middle, `</coord`, adds nothing to the tuple before it. An unfinished CDATA
// section keeps even its `]]`.
INSTANTIATE_TEST_SUITE_P(Unclosed, EngineTable, testing::ValuesIn(kUnclosed), PrintCase);

// GPS tracks: each point with a latitude is a vertex, numbered on across the
// tracks and LineStrings of a Placemark.
const Case kTracks[] = {
    {"a track with times",
     PT("<name>Run</name><gx:Track>\n  <when>2010-05-28T02:02:09Z</when>\n"
        "  <when>2010-05-28T02:02:35Z</when>\n  <gx:coord>-122.207881 37.371915 156.0</gx:coord>\n"
        "  <gx:coord>-122.205712 37.373288 152.0</gx:coord>\n</gx:Track>"),
     {"37.371915,-122.207881,1,undefined,undefined",
      "37.373288,-122.205712,2,undefined,undefined"}},
    {"a track without times, values apart by tabs and line breaks",
     PT("<gx:Track><gx:coord>1 2 3</gx:coord><gx:coord>\n\t4\t5\n</gx:coord></gx:Track>"),
     {"2,1,1,undefined,undefined", "5,4,2,undefined,undefined"}},
    {"the unprefixed Track and coord",
     PT("<Track><coord>1 2</coord></Track>"),
     {"2,1,1,undefined,undefined"}},
    {"commas part values too",
     PT("<gx:Track><gx:coord>1,2,3</gx:coord><gx:coord>4, 5</gx:coord><gx:coord>,6 7</gx:coord>"
        "</gx:Track>"),
     {"2,1,1,undefined,undefined", "5,4,2,undefined,undefined", "7,6,3,undefined,undefined"}},
    {"a MultiTrack numbers on across its tracks",
     PT("<gx:MultiTrack><gx:interpolate>0</gx:interpolate><gx:Track><gx:coord>1 2 0</gx:coord>"
        "</gx:Track><gx:Track><gx:coord>3 4 0</gx:coord><gx:coord>5 6 0</gx:coord></gx:Track>"
        "</gx:MultiTrack>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined", "6,5,3,undefined,undefined"}},
    {"LineStrings and tracks of a MultiGeometry number on",
     PT("<MultiGeometry><LineString><coordinates>1,2 3,4</coordinates></LineString>"
        "<gx:Track><gx:coord>5 6 0</gx:coord></gx:Track>"
        "<LineString><coordinates>7,8</coordinates></LineString></MultiGeometry>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined", "6,5,3,undefined,undefined",
      "8,7,4,undefined,undefined"}},
    {"a Point before the track makes a point",
     PT("<name>P</name><MultiGeometry><Point><coordinates>7,8</coordinates></Point>"
        "<gx:Track><gx:coord>1 2 0</gx:coord></gx:Track></MultiGeometry>"),
     {"8,7,P,undefined,undefined"}},
    {"a point without a latitude takes no number",
     PT("<gx:Track><gx:coord>1</gx:coord><gx:coord></gx:coord><gx:coord>3 4</gx:coord>"
        "</gx:Track>"),
     {"4,3,1,undefined,undefined"}},
    {"angles and extended data are passed over",
     PT("<gx:Track><when>t</when><gx:coord>1 2 3</gx:coord><gx:angles>4 5 6</gx:angles>"
        "<ExtendedData><SchemaData><gx:SimpleArrayData name=\"hr\"><gx:value>90</gx:value>"
        "</gx:SimpleArrayData></SchemaData></ExtendedData></gx:Track>"),
     {"2,1,1,undefined,undefined"}},
    {"a comment inside a point parts its values",
     PT("<gx:Track><gx:coord>1<!-- x -->2</gx:coord></gx:Track>"),
     {"2,1,1,undefined,undefined"}},
    {"a point with attributes, a point cut by a CDATA section",
     PT("<gx:Track><gx:coord id=\"a\">1 2</gx:coord><gx:coord>3 4<![CDATA[5]]> 6</gx:coord>"
        "</gx:Track>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined"}},
    {"other prefixes and points outside a track are not read",
     PT("<name>N</name><kml:Track><kml:coord>1 2</kml:coord></kml:Track><gx:coord>3 4</gx:coord>"
        "<gx:Tracks><gx:coord>5 6</gx:coord></gx:Tracks>"),
     {",,N,undefined,undefined"}},
    {"a track left open at the end of the text",
     "<Placemark><gx:Track><gx:coord>1 2</gx:coord><gx:coord>3 4",
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined"},
     {0}},
};
// In a track's point spaces part the values, where in a coordinates element they part the tuples:
// `1 2 3` is one vertex, not three. A comma with a space is one separator, so `4, 5` has two
// values, and the leading comma of `,6 7` leaves no empty longitude. A comment parts values too,
// making 1 and 2 of `1<!-- x -->2`. A CDATA section cuts the point short: `3 4` stands and the 6
// after it is not read. Names match bare or with the gx prefix, not with others.
INSTANTIATE_TEST_SUITE_P(Tracks, EngineTable, testing::ValuesIn(kTracks), PrintCase);

// The members not named keep their defaults, so the name column is still upper-cased while the two
// texts beside it are not.
constexpr ConvertOptions kDetails{.details = true};

// Snippets and descriptions, on request: read as names are but in the file's
// own letter case (a link must survive), quoted where needed; "undefined"
// where a Placemark has none.
const Case kDetailCases[] = {
    {"both",
     PT("<name>a</name><Snippet maxLines=\"2\">short</Snippet><description>long text</description>"
        "<Point><coordinates>1,2</coordinates></Point>"),
     {"2,1,A,short,long text"},
     {},
     kDetails},
    {"neither, one, an empty one",
     PT("<name>a</name>") PT("<description>d</description>") PT("<Snippet></Snippet>"),
     {",,A,undefined,undefined", ",,,undefined,d", ",,,,undefined"},
     {},
     kDetails},
    {"HTML in a CDATA section, with commas and quotes",
     PT("<description><![CDATA[<b>Bold</b>, \"q\"]]></description>"),
     {",,,undefined,\"<b>Bold</b>, \"\"q\"\"\""},
     {},
     kDetails},
    {"references decoded",
     PT("<description>&lt;p&gt;Caf&#233; &amp; bar&lt;/p&gt;</description>"),
     {",,,undefined,<p>Caf\xC3\xA9 & bar</p>"},
     {},
     kDetails},
    {"a carriage return named before a line break is that line break's",
     PT("<Snippet>a&#13;\nb</Snippet><description>&#13;\n</description>"),
     {",,,\"a\r\nb\",\"\r\n\""},
     {},
     kDetails},
    {"line breaks and white space kept, comments dropped",
     PT("<description>  line one\n<!-- note -->line\ttwo </description>"),
     {",,,undefined,\"  line one\r\nline\ttwo \""},
     {},
     kDetails},
    {"the first of each counts; markup in it is kept as written",
     PT("<description>a<b>b</b></description><description>c</description><Snippet>s</Snippet>"
        "<Snippet>t</Snippet>"),
     {",,,s,a<b>b</b>"},
     {},
     kDetails},
    {"a description is its whole content: comments dropped, CDATA unwrapped, references decoded",
     PT("<description>lat: 45.3<br/>lng: -111.4 &amp;<!-- no --> <![CDATA[<i>&amp;</i>]]>"
        "</description><name>n</name>"),
     {",,N,undefined,lat: 45.3<br/>lng: -111.4 & <i>&amp;</i>"},
     {},
     kDetails},
    {"XHTML in a description is not foreign, and the name after it counts",
     PT("<description><div xmlns=\"http://www.w3.org/1999/xhtml\">a<br />b</div></description>"
        "<name>n</name>"),
     {",,N,undefined,\"<div xmlns=\"\"http://www.w3.org/1999/xhtml\"\">a<br />b</div>\""},
     {},
     kDetails},
    {"a '<' that opens no tag is text, and the end tag after it is found",
     PT("<description>x < 5 <<b>y</b></description><name>n</name>"),
     {",,N,undefined,x < 5 <<b>y</b>"},
     {},
     kDetails},
    {"a tag cut by the text's end is kept as written, its references too",
     "<Placemark><description>x &amp; y</b &amp;",
     {",,,undefined,x & y</b &amp;"},
     {0},
     kDetails},
    {"a description left open ends with its Placemark",
     PT("<Snippet>s<p>t") PT("<name>n</name>"),
     {",,,s<p>t,undefined", ",,N,undefined,undefined"},
     {},
     kDetails},
    {"vertex rows carry what was read before them",
     PT("<Snippet>s</Snippet><LineString><coordinates>1,2 3,4</coordinates></LineString>"
        "<description>late</description><gx:Track><gx:coord>5 6</gx:coord></gx:Track>"),
     {"2,1,1,s,undefined", "4,3,2,s,undefined", "6,5,3,s,undefined"},
     {},
     kDetails},
    {"a point's row takes them wherever they stand",
     PT("<Point><coordinates>1,2</coordinates></Point><description>after</description>"),
     {"2,1,,undefined,after"},
     {},
     kDetails},
    {"not read without the option",
     PT("<name>a</name><Snippet>s</Snippet><description>d, e</description>"),
     {",,A,undefined,undefined"}},
    {"a change to another feature gives nothing",
     "<Placemark targetId=\"x\"><description>d</description></Placemark>"
     "<Placemark><description>e</description></Placemark>",
     {",,,undefined,e"},
     {},
     kDetails},
};
// The texts are fixed at a Placemark's first vertex row. In the vertex case the track's row comes
// after the description `late` and still prints "undefined", as the two rows of the LineString do.
// A point's row is made later and takes a description from behind its coordinates. An element that
// is there but empty prints an empty value, so `<Snippet></Snippet>` gives ",,,,undefined" and not
// two words. A description ends at its own closing tag: `</b>` inside it is content, and the name
// after it is found.
INSTANTIATE_TEST_SUITE_P(Details, EngineTable, testing::ValuesIn(kDetailCases), PrintCase);

// A description or snippet never closed ends where the walk without it
// reads a tag: the options that read them add columns and change no other
// one, whichever the text, the option and the geometry after it.
const ConvertOptions kTableK{.table = true, .table_keys = {"k"}};
const ConvertOptions kAll{.details = true,
                          .ids = true,
                          .alt = true,
                          .time = true,
                          .folders = true,
                          .data = true,
                          .data_keys = {"k"},
                          .table = true,
                          .table_keys = {"k"},
                          .track_data = true,
                          .track_keys = {"k"}};
#define OPEN_BEFORE_POINT(tag) \
  PT("<name>A</name><" tag ">k: v<Point><coordinates>1,2</coordinates></Point>")
#define OPEN_BEFORE_LINE(tag) \
  PT("<name>A</name><" tag ">k: v<LineString><coordinates>1,2 3,4</coordinates></LineString>")

const Case kKeptTextCases[] = {
    {"details: an unclosed Snippet before a Point",
     OPEN_BEFORE_POINT("Snippet"),
     {"2,1,A,k: v,undefined"},
     {},
     kDetails},
    {"details: an unclosed Snippet before a LineString",
     OPEN_BEFORE_LINE("Snippet"),
     {"2,1,1,k: v,undefined", "4,3,2,k: v,undefined"},
     {},
     kDetails},
    {"details: an unclosed description before a Point",
     OPEN_BEFORE_POINT("description"),
     {"2,1,A,undefined,k: v"},
     {},
     kDetails},
    {"details: an unclosed description before a LineString",
     OPEN_BEFORE_LINE("description"),
     {"2,1,1,undefined,k: v", "4,3,2,undefined,k: v"},
     {},
     kDetails},
    {"table: an unclosed Snippet before a Point",
     OPEN_BEFORE_POINT("Snippet"),
     {"2,1,A,undefined,undefined,"},
     {},
     kTableK},
    {"table: an unclosed Snippet before a LineString",
     OPEN_BEFORE_LINE("Snippet"),
     {"2,1,1,undefined,undefined,", "4,3,2,undefined,undefined,"},
     {},
     kTableK},
    {"table: an unclosed description before a Point",
     OPEN_BEFORE_POINT("description"),
     {"2,1,A,undefined,undefined,v"},
     {},
     kTableK},
    {"table: a CDATA section opened inside a description's unfinished markup",
     PT("<name>A</name><description>k: v<![CDATA<![CDATA[w]]></description>"
        "<Point><coordinates>1,2</coordinates></Point>"),
     {"2,1,A,undefined,undefined,v"},
     {},
     kTableK},
    {"table: an unclosed description before a LineString",
     OPEN_BEFORE_LINE("description"),
     {"2,1,1,undefined,undefined,v", "4,3,2,undefined,undefined,v"},
     {},
     kTableK},
    {"all: an unclosed Snippet before a Point",
     OPEN_BEFORE_POINT("Snippet"),
     {"2,1,A,k: v,undefined,1,A,Point,,,,,,,,,"},
     {},
     kAll},
    {"all: an unclosed Snippet before a LineString",
     OPEN_BEFORE_LINE("Snippet"),
     {"2,1,1,k: v,undefined,1,A,LineString,1,,,,,,,,",
      "4,3,2,k: v,undefined,1,A,LineString,1,,,,,,,,"},
     {},
     kAll},
    {"all: an unclosed description before a Point",
     OPEN_BEFORE_POINT("description"),
     {"2,1,A,undefined,k: v,1,A,Point,,,,,,,,v,"},
     {},
     kAll},
    {"all: an unclosed description before a LineString",
     OPEN_BEFORE_LINE("description"),
     {"2,1,1,undefined,k: v,1,A,LineString,1,,,,,,,v,",
      "4,3,2,undefined,k: v,1,A,LineString,1,,,,,,,v,"},
     {},
     kAll},
    {"a description ends at a tag the rows are read from, closed or not",
     PT("<description>a<b>b</b><coordinates>1,2</coordinates>c</description><name>n</name>")
         PT("<Snippet>s<description>d</Snippet><name>m</name>"),
     {"2,1,N,undefined,a<b>b</b>", ",,M,s,d</Snippet>"},
     {},
     kDetails},
    {"a foreign element in a description hides from the rows what it hides without it",
     PT("<description><x xmlns=\"urn:x\"><y></description><name>no</name></y></x>"
        "<name>yes</name>"),
     {",,YES,undefined,\"<x xmlns=\"\"urn:x\"\"><y>\""},
     {},
     kDetails},
    {"a tag that a '<' spoils is none for the rows, and its end tag ends the description",
     PT("<description>a <b <coordinates>1,2</coordinates></description>"
        "<Point><coordinates>3,4</coordinates></Point>")
         PT("<description>a <!-- c --><b <!-- c --> &amp;> <coordinates>5,6</coordinates>"),
     {"4,3,,undefined,\"a <b <coordinates>1,2</coordinates>\"", "6,5,,undefined,a <b  &> "},
     {},
     kDetails},
};
#undef OPEN_BEFORE_POINT
#undef OPEN_BEFORE_LINE
INSTANTIATE_TEST_SUITE_P(KeptTexts, EngineTable, testing::ValuesIn(kKeptTextCases), PrintCase);

// Unlike kDetails this leaves the name column in the file's own case as well, so `Tokyo Station`
// is printed as written.
constexpr ConvertOptions kKeepCase{.details = true, .letter_case = LetterCase::kKeep};

// The file's own letter case: texts as they stand, tags in any case, and the
// coordinates upper-cased as from an upper-cased text.
const Case kKeepCases[] = {
    {"names, snippets and descriptions as written",
     PT("<name>Tokyo Station</name><Snippet>Marunouchi side</Snippet>"
        "<description>Opened in 1914</description><coordinates>139.7671,35.6812</coordinates>"),
     {"35.6812,139.7671,Tokyo Station,Marunouchi side,Opened in 1914"},
     {},
     kKeepCase},
    {"letters beyond ASCII",
     PT("<name>caf\xC3\xA9 \xC3\x89t\xC3\xA9 stra\xC3\x9F"
        "e \xCE\xB1\xCF\x89 \xD0\xB4\xD1\x8F \xC4\xB1</name>"),
     {",,caf\xC3\xA9 \xC3\x89t\xC3\xA9 stra\xC3\x9F"
      "e \xCE\xB1\xCF\x89 \xD0\xB4\xD1\x8F \xC4\xB1,undefined,undefined"},
     {},
     kKeepCase},
    {"tags in any letter case",
     "<placemark><NAME>a</NAME><DESCRIPTION>b</DESCRIPTION><snippet>c</snippet>"
     "<multigeometry><linestring><Coordinates>1,2</Coordinates></linestring><GX:TRACK>"
     "<Gx:Coord>3 4</Gx:Coord></GX:TRACK></multigeometry></PLACEMARK>"
     "<Placemark TargetId=\"x\"><name>no</name></Placemark>",
     {"2,1,1,c,b", "4,3,2,c,b"},
     {},
     kKeepCase},
    {"references decoded as they are, a CDATA section in any case",
     PT("<name>&#xe9;&AMP;&eacute;<![cdata[<i>x</i>]]></name>"),
     {",,\xC3\xA9&&eacute;<i>x</i>,undefined,undefined"},
     {},
     kKeepCase},
    {"coordinates upper-cased as the default has them, letters beyond ASCII too",
     PT("<coordinates>1e5,2.5e-3</coordinates>") PT("<coordinates>1.5\xC3\xA9,2</coordinates>"),
     {"2.5E-3,1E5,,undefined,undefined", "2,1.5\xC3\x89,,undefined,undefined"},
     {},
     kKeepCase},
};
// Coordinates are upper-cased in this mode too, so `1e5,2.5e-3` gives 2.5E-3,1E5, and an accented
// letter among them changes from C3 A9 to C3 89. As the text is not upper-cased beforehand, tags
// and attributes have to match in any case: `TargetId` still marks a change. `&eacute;` is not one
// of XML's predefined references and stays as written. Some literals are broken after an escape
// such as \x9F because the letter e that follows would be read as one more hex digit.
INSTANTIATE_TEST_SUITE_P(KeepCase, EngineTable, testing::ValuesIn(kKeepCases), PrintCase);

// The optional columns, each printed after the default five. Values that
// stand after a vertex row in its Placemark come from the look ahead, which
// the command's tests try; here the engine alone.
constexpr ConvertOptions kIds{.ids = true};
// The value is printed exactly as written, so `3e1` keeps its small e and `12.5000000000` its
// zeros. A tuple without a third value leaves the column empty.
constexpr ConvertOptions kAlt{.alt = true};
// This adds three columns, for `when`, `begin` and `end`. The first element of each kind settles
// its column even if empty: after `<when/>` the later 2012 is not used.
constexpr ConvertOptions kTime{.time = true};
// One column holds the folder names joined by " > ". It is quoted as a whole, so the comma in `In,
// ner` puts the entire path in quotes.
constexpr ConvertOptions kFolders{.folders = true};
// Each Point gives a row of its own under its Placemark's number and name. One with empty
// coordinates gives a row as well, with both places empty.
constexpr ConvertOptions kEveryPoint{.ids = true, .points = PointRows::kAll};
// Without the id columns the rule must hold as well: the ring `5,6 7,8 5,6` between two Points
// gives no row, so the Placemark has two.
constexpr ConvertOptions kEveryPointAlone{.points = PointRows::kAll};
// Vertex numbers run on from ring to ring while the last column tells the rings apart: the inner
// ring's `1,1` is vertex 4 of part 2.
constexpr ConvertOptions kVertices{.ids = true, .polygons = PolygonRows::kVertices};
// Only the outer ring counts, and it need not be closed: the corners 0,0 3,0 0,3 give 1,1. A ring
// without area falls back to the mean of its points, so 1,5 and 3,5 give longitude 2, latitude 5.
// The repeated closing point is left out of that mean: 0, 2, 4 and again 0 give 2, where counting
// the last would give 1.5. Results are written without an exponent, 1e-7 as 0.0000001.
constexpr ConvertOptions kCentroid{.polygons = PolygonRows::kCentroid};

// Folders nested some levels deep, most of them without a name: the
// innermost folder takes the first name met while it is innermost (after
// folders inside it have closed, too); one whose name is empty takes no
// later one.
std::string Folders(int n) {
  std::string tags;
  for (int k = 0; k < n; ++k) tags += "<Folder>";
  return tags;
}
std::string FoldersEnd(int n) {
  std::string tags;
  for (int k = 0; k < n; ++k) tags += "</Folder>";
  return tags;
}
const std::string kDeepFolders =
    Folders(20) + "<Folder><name>Top</name>" + Folders(15) + "<Folder><name></name>" +
    "<Folder><name>Mid &amp; co</name>" + Folders(10) + PT("<name>a</name>") + FoldersEnd(5) +
    "<name>Late</name>" + PT("<name>b</name>") + FoldersEnd(6) + "<name>Never</name>" +
    PT("<name>c</name>") + FoldersEnd(1) + "<name>Fifteenth</name>" + PT("<name>d</name>") +
    FoldersEnd(15) + PT("<name>e</name>") + FoldersEnd(1) + PT("<name>f</name>") + FoldersEnd(20) +
    PT("<name>g</name>") + "</Folder>";

// A folder named in a CDATA section and with references, a NetworkLink
// (a folder of its own), folder and Placemark tags in a comment, a name
// after a Placemark, and an end tag of no folder.
const std::string kFolderMarkup =
    std::string("<Folder><name><![CDATA[C&amp;]]>D &lt;x&gt;</name>") +
    "<!-- <Folder><name>no</name> <Placemark> -->" + PT("<name>a</name>") +
    "<NetworkLink><name>L</name></NetworkLink>" + PT("<name>b</name>") + "<Folder>" +
    PT("<name>c</name>") + "<name>after</name>" + PT("<name>d</name>") +
    "</Folder></Folder></Folder>" + PT("<name>e</name>");

// A state's outline in two Polygons around its label Point and a line,
// then a change to a feature, which makes no row whatever it holds.
const std::string kCentroidEveryPoint =
    PT("<name>ri</name><MultiGeometry><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 2,0 "
       "2,2 0,2 0,0</coordinates></LinearRing></outerBoundaryIs></Polygon><Point><coordinates>"
       "1,2,7</coordinates></Point><LineString><coordinates>6,7 8,9</coordinates></LineString>"
       "<Polygon><outerBoundaryIs><LinearRing><coordinates>4,0 4,1 5,1 5,0 4,0</coordinates>"
       "</LinearRing></outerBoundaryIs></Polygon></MultiGeometry>")
    "<Placemark targetId=\"x\"><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1"
    "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>\n";

const Case kColumnCases[] = {
    {"ids: features numbered, changes not; the geometry and the part",
     PT("<name>a</name><Point><coordinates>1,2</coordinates></Point>") "<Placemark "
                                                                       "targetId=\"x\"><name>no</"
                                                                       "name></Placemark>" PT(
                                                                           "<name>b</"
                                                                           "name><MultiGeometry><"
                                                                           "LineString><"
                                                                           "coordinates>3,4 "
                                                                           "5,6</coordinates>"
                                                                           "</"
                                                                           "LineString><LineString>"
                                                                           "<coordinates>7,8</"
                                                                           "coordinates></"
                                                                           "LineString></"
                                                                           "MultiGeometry>")
                                                                           PT("<Polygon><"
                                                                              "outerBoundaryIs><"
                                                                              "LinearRing><"
                                                                              "coordinates>9,10 "
                                                                              "11,12</coordinates>"
                                                                              "</LinearRing></"
                                                                              "outerBoundaryIs></"
                                                                              "Polygon>")
                                                                               PT("<name>d</"
                                                                                  "name><gx:Track><"
                                                                                  "gx:coord>1 "
                                                                                  "2</gx:coord></"
                                                                                  "gx:Track>"),
     {"2,1,A,undefined,undefined,1,A,Point,", "4,3,1,undefined,undefined,2,B,LineString,1",
      "6,5,2,undefined,undefined,2,B,LineString,1", "8,7,3,undefined,undefined,2,B,LineString,2",
      "10,9,,undefined,undefined,3,,Polygon,", "2,1,1,undefined,undefined,4,D,Track,1"},
     {},
     kIds},
    {"ids: the name keeps the name column's case and references",
     PT("<Point><coordinates>1,2</coordinates></Point><name>caf&#xe9; <![CDATA[&b]]></name>"),
     {"2,1,CAF\xC3\x89 &B,undefined,undefined,1,CAF\xC3\x89 &B,Point,"},
     {},
     kIds},
    {"alt: the third value as written, from every kind of tuple",
     PT("<Point><coordinates>1,2,405.01373</coordinates></Point>") PT(
         "<LineString><coordinates>1,2,3e1 4,5\n139.76710000000000,35.68120000000000,12.5000000000"
         " 6 , 7 , -8</coordinates></LineString>")
         PT("<gx:Track><gx:coord>1 2 3.5</gx:coord><gx:coord>4,5</gx:coord></gx:Track>"),
     {"2,1,,undefined,undefined,405.01373", "2,1,1,undefined,undefined,3e1",
      "5,4,2,undefined,undefined,",
      "35.68120000000000,139.76710000000000,3,undefined,undefined,"
      "12.5000000000",
      "7,6,4,undefined,undefined,-8", "2,1,1,undefined,undefined,3.5",
      "5,4,2,undefined,undefined,"},
     {},
     kAlt},
    {"time: a TimeStamp, and a TimeSpan after the point, as written; the first of each",
     PT("<TimeStamp><when>2010</when></TimeStamp><Point><coordinates>1,2</coordinates></Point>"
        "<TimeSpan><begin>2020-01-01T10:00:00+09:00</begin><end>2020-01-02</end></TimeSpan>"
        "<TimeStamp><when>2011</when></TimeStamp>")
         PT("<TimeStamp><when/></TimeStamp><TimeStamp><when>2012</when></TimeStamp>"),
     {"2,1,,undefined,undefined,2010,2020-01-01T10:00:00+09:00,2020-01-02",
      ",,,undefined,undefined,,,"},
     {},
     kTime},
    {"time: a track's <when>s are its points', after a point or a polygon too",
     PT("<Point><coordinates>1,2</coordinates></Point><gx:Track><when>TRACKWHEN</when>"
        "<gx:coord>5 6</gx:coord></gx:Track><TimeStamp><when>REAL</when></TimeStamp>")
         PT("<Polygon><outerBoundaryIs><LinearRing><coordinates>3,4 5,6 3,4</coordinates>"
            "</LinearRing></outerBoundaryIs></Polygon><gx:MultiTrack><gx:Track><when>T</when>"
            "</gx:Track></gx:MultiTrack><TimeStamp><when>OWN</when></TimeStamp>"),
     {"2,1,,undefined,undefined,REAL,,", "4,3,,undefined,undefined,OWN,,"},
     {},
     kTime},
    {"time: a viewpoint's times are the view's, before the Placemark's own or alone",
     PT("<LookAt><gx:TimeStamp><when>VIEW</when></gx:TimeStamp></LookAt><Camera><gx:TimeSpan>"
        "<begin>VB</begin><end>VE</end></gx:TimeSpan></Camera><TimeStamp><when>REAL</when>"
        "</TimeStamp><TimeSpan><begin>B</begin></TimeSpan><Point><coordinates>1,2</coordinates>"
        "</Point>")
         PT("<Point><coordinates>3,4</coordinates></Point><Camera><TimeStamp><when>V</when>"
            "</TimeStamp></Camera><lookat><gx:TimeSpan><begin>VB</begin><end>VE</end>"
            "</gx:TimeSpan></lookat><LookAt/><TimeSpan><end>E</end></TimeSpan>"),
     {"2,1,,undefined,undefined,REAL,B,", "4,3,,undefined,undefined,,,E"},
     {},
     kTime},
    {"time: a track point's row has its own time, never the Placemark's",
     PT("<TimeStamp><when>P</when></TimeStamp><gx:Track><gx:coord>1 2</gx:coord></gx:Track>"
        "<LineString><coordinates>3,4</coordinates></LineString>"),
     {"2,1,1,undefined,undefined,,,", "4,3,2,undefined,undefined,P,,"},
     {},
     kTime},
    {"folders: outermost first, in the file's case, only those holding the Placemark",
     "<Folder><name>Outer &amp; co</name><Folder><name>In, ner</name>" PT(
         "<name>a</name>") "</Folder>" PT("<name>b</name>") "</Folder>" PT("<name>c</name>"),
     {",,A,undefined,undefined,\"Outer & co > In, ner\"", ",,B,undefined,undefined,Outer & co",
      ",,C,undefined,undefined,"},
     {},
     kFolders},
    {"folders: one without a name adds nothing, wherever it stands",
     "<Folder><Folder><name>a</name><Folder><name></name>" PT(
         "<name>p</name>") "</Folder>"
                           "</Folder></Folder>",
     {",,P,undefined,undefined,a"},
     {},
     kFolders},
    {"folders: nameless levels between named ones, a name after inner folders",
     kDeepFolders.c_str(),
     {",,A,undefined,undefined,Top > Mid & co", ",,B,undefined,undefined,Top > Mid & co > Late",
      ",,C,undefined,undefined,Top", ",,D,undefined,undefined,Top > Fifteenth",
      ",,E,undefined,undefined,Top", ",,F,undefined,undefined,", ",,G,undefined,undefined,"},
     {},
     kFolders},
    {"folders: a name in CDATA and references, a NetworkLink, markup in a comment, stray ends",
     kFolderMarkup.c_str(),
     {",,A,undefined,undefined,C&amp;D <x>", ",,B,undefined,undefined,C&amp;D <x>",
      ",,C,undefined,undefined,C&amp;D <x>", ",,D,undefined,undefined,C&amp;D <x> > after",
      ",,E,undefined,undefined,"},
     {},
     kFolders},
    {"every point: each Point of a MultiGeometry, an empty one too",
     PT("<name>m</name><MultiGeometry><Point><coordinates>1,2</coordinates></Point>"
        "<Point><coordinates>3,4</coordinates></Point><Point><coordinates></coordinates></Point>"
        "</MultiGeometry>") PT("<name>s</name><Point><coordinates>5,6</coordinates></Point>"),
     {"2,1,M,undefined,undefined,1,M,Point,", "4,3,M,undefined,undefined,1,M,Point,",
      ",,M,undefined,undefined,1,M,Point,", "6,5,S,undefined,undefined,2,S,Point,"},
     {},
     kEveryPoint},
    {"every point: a Polygon after a Point gives its first vertex, its inner ring nothing",
     PT("<MultiGeometry><Point><coordinates>1,2</coordinates></Point><Polygon><outerBoundaryIs>"
        "<LinearRing><coordinates>5,6 7,8 5,6</coordinates></LinearRing></outerBoundaryIs>"
        "<innerBoundaryIs><LinearRing><coordinates>9,9 9,8 8,8</coordinates></LinearRing>"
        "</innerBoundaryIs></Polygon><Point><coordinates>3,4</coordinates></Point>"
        "</MultiGeometry>"),
     {"2,1,,undefined,undefined", "6,5,,undefined,undefined", "4,3,,undefined,undefined"},
     {},
     kEveryPointAlone},
    {"every point: each geometry after the first gives its rows, the part numbering them",
     PT("<name>st</name><MultiGeometry><Point><coordinates>1,2</coordinates></Point><Polygon>"
        "<outerBoundaryIs><LinearRing><coordinates>0,0 2,0 0,0</coordinates></LinearRing>"
        "</outerBoundaryIs></Polygon><LineString><coordinates>5,6 7,8</coordinates></LineString>"
        "<Point><coordinates>3,4</coordinates></Point></MultiGeometry>") "<Placemark "
                                                                         "targetId=\"x\"><Point><"
                                                                         "coordinates>1,2</"
                                                                         "coordinates></Point>"
                                                                         "<LineString><coordinates>"
                                                                         "5,6</coordinates></"
                                                                         "LineString></Placemark>",
     {"2,1,ST,undefined,undefined,1,ST,Point,", "0,0,1,undefined,undefined,1,ST,Polygon,1",
      "0,2,2,undefined,undefined,1,ST,Polygon,1", "0,0,3,undefined,undefined,1,ST,Polygon,1",
      "6,5,4,undefined,undefined,1,ST,LineString,2", "8,7,5,undefined,undefined,1,ST,LineString,2",
      "4,3,ST,undefined,undefined,1,ST,Point,"},
     {},
     ConvertOptions{.ids = true, .points = PointRows::kAll, .polygons = PolygonRows::kVertices}},
    {"every point: Points after a LineString and a track, a Polygon's first vertex first",
     PT("<name>m</name><MultiGeometry><LineString><coordinates>1,2 3,4</coordinates></LineString>"
        "<Point><coordinates>5,6</coordinates></Point><gx:Track><gx:coord>7 8</gx:coord>"
        "</gx:Track><Point><coordinates>9,10</coordinates></Point></MultiGeometry>")
         PT("<MultiGeometry><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 2,0 0,0"
            "</coordinates></LinearRing></outerBoundaryIs></Polygon><Point><coordinates>1,2"
            "</coordinates></Point></MultiGeometry>"),
     {"2,1,1,undefined,undefined", "4,3,2,undefined,undefined", "6,5,M,undefined,undefined",
      "8,7,3,undefined,undefined", "10,9,M,undefined,undefined", "0,0,,undefined,undefined",
      "2,1,,undefined,undefined"},
     {},
     kEveryPointAlone},
    {"first geometry only by default: a label Point hides its Polygon",
     PT("<MultiGeometry><Point><coordinates>1,2</coordinates></Point><Polygon><outerBoundaryIs>"
        "<LinearRing><coordinates>0,0 2,0 0,0</coordinates></LinearRing></outerBoundaryIs>"
        "</Polygon></MultiGeometry>"),
     {"2,1,,undefined,undefined"},
     {},
     ConvertOptions{.polygons = PolygonRows::kVertices}},
    {"first point only by default",
     PT("<MultiGeometry><Point><coordinates>1,2</coordinates></Point>"
        "<Point><coordinates>3,4</coordinates></Point></MultiGeometry>"),
     {"2,1,,undefined,undefined"}},
    {"polygon vertices: every ring's, numbered on, the ring as the part",
     PT("<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 2,0 0,0</coordinates>"
        "</LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>1,1"
        "</coordinates></LinearRing></innerBoundaryIs></Polygon>"),
     {"0,0,1,undefined,undefined,1,,Polygon,1", "0,2,2,undefined,undefined,1,,Polygon,1",
      "0,0,3,undefined,undefined,1,,Polygon,1", "1,1,4,undefined,undefined,1,,Polygon,2"},
     {},
     kVertices},
    {"polygon centroid: the outer ring's, closed or not; a ring without area, its mean",
     PT("<name>sq</name><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 2,0 2,2 0,2 0,0"
        "</coordinates></LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing>"
        "<coordinates>0.5,0.5 1.5,0.5 1.5,1.5 0.5,1.5</coordinates></LinearRing>"
        "</innerBoundaryIs></Polygon>")
         PT("<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 3,0 0,3</coordinates>"
            "</LinearRing></outerBoundaryIs></Polygon>")
             PT("<Polygon><outerBoundaryIs><LinearRing><coordinates>1,5 3,5</coordinates>"
                "</LinearRing></outerBoundaryIs></Polygon>")
                 PT("<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 2,0 4,0 0,0"
                    "</coordinates></LinearRing></outerBoundaryIs></Polygon>")
                     PT("<Polygon><outerBoundaryIs><LinearRing><coordinates>1e-7,1 1e-7,3"
                        "</coordinates></LinearRing></outerBoundaryIs></Polygon>")
                         PT("<Polygon><outerBoundaryIs><LinearRing><coordinates>13.375,52.515 "
                            "13.379,52.515 13.379,52.517 13.375,52.517 13.375,52.515"
                            "</coordinates></LinearRing></outerBoundaryIs></Polygon>"),
     {"1,1,SQ,undefined,undefined", "1,1,,undefined,undefined", "5,2,,undefined,undefined",
      "0,2,,undefined,undefined", "2,0.0000001,,undefined,undefined",
      "52.516,13.377,,undefined,undefined"},
     {},
     kCentroid},
    // Two squares of areas 4 and 1 (the second written clockwise) weigh
    // (1, 1) and (4.5, 0.5) into (1.7, 0.9); a square of side 4 less a hole
    // of side 2 at its corner, written before the outer ring, has its
    // centroid at 28/12 on each axis.
    {"polygon centroid: every Polygon of the Placemark, area-weighted, holes taken away",
     PT("<MultiGeometry><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 2,0 2,2 0,2 0,0"
        "</coordinates></LinearRing></outerBoundaryIs></Polygon><Point><coordinates>9,9"
        "</coordinates></Point><Polygon><outerBoundaryIs><LinearRing><coordinates>4,0 4,1 5,1 "
        "5,0 4,0</coordinates></LinearRing></outerBoundaryIs></Polygon></MultiGeometry>")
         PT("<Polygon><innerBoundaryIs><LinearRing><coordinates>0,0 2,0 2,2 0,2</coordinates>"
            "</LinearRing></innerBoundaryIs><outerBoundaryIs><LinearRing><coordinates>0,0 4,0 "
            "4,4 0,4 0,0</coordinates></LinearRing></outerBoundaryIs></Polygon>")
             PT("<MultiGeometry><Point><coordinates>1,2</coordinates></Point><Polygon>"
                "<outerBoundaryIs><LinearRing><coordinates>0,0 2,0 2,2</coordinates>"
                "</LinearRing></outerBoundaryIs></Polygon></MultiGeometry>")
                 PT("<MultiGeometry><Polygon><outerBoundaryIs><LinearRing><coordinates>1,5 3,5"
                    "</coordinates></LinearRing></outerBoundaryIs></Polygon><Polygon>"
                    "<outerBoundaryIs><LinearRing><coordinates>5,1</coordinates></LinearRing>"
                    "</outerBoundaryIs></Polygon></MultiGeometry>"),
     {"0.9,1.7,,undefined,undefined", "2.333333333,2.333333333,,undefined,undefined",
      "2,1,,undefined,undefined", "3.666666667,3,,undefined,undefined"},
     {},
     kCentroid},
    {"polygon centroid: a LineString still awaiting its coordinates takes a ring's as its own",
     PT("<LineString><extrude>1</extrude><Polygon><outerBoundaryIs><LinearRing><coordinates>5,0 "
        "5,1</coordinates></LinearRing></outerBoundaryIs></Polygon>"),
     {"0,5,1,undefined,undefined", "1,5,2,undefined,undefined"},
     {},
     kCentroid},
    {"polygon centroid with every point: the Points' rows, then the Polygons' one at the end",
     kCentroidEveryPoint.c_str(),
     {"2,1,RI,undefined,undefined,1,RI,Point,,7", "7,6,1,undefined,undefined,1,RI,LineString,2,",
      "9,8,2,undefined,undefined,1,RI,LineString,2,",
      "0.9,1.7,RI,undefined,undefined,1,RI,Polygon,,"},
     {},
     ConvertOptions{
         .ids = true, .alt = true, .points = PointRows::kAll, .polygons = PolygonRows::kCentroid}},
    {"a track's point without a fix gives no row",
     PT("<gx:Track><when>a</when><when>b</when><gx:coord/><gx:coord>1 2</gx:coord>"
        "</gx:Track>"),
     {"2,1,1,undefined,undefined,1,,Track,1"},
     {},
     kIds},
};
INSTANTIATE_TEST_SUITE_P(Columns, EngineTable, testing::ValuesIn(kColumnCases), PrintCase);

// An element that binds the default namespace to something other than KML
// is foreign: neither it nor anything it holds names a row or gives it
// coordinates, up to its end.
const Case kForeignCases[] = {
    {"an Atom feed's author before the Placemark's own name",
     PT("<ExtendedData><feed xmlns=\"http://www.w3.org/2005/Atom\"><author><name>John Doe</name>"
        "</author></feed></ExtendedData><name>real</name><Point><coordinates>1,2</coordinates>"
        "</Point>"),
     {"2,1,REAL,undefined,undefined"}},
    {"coordinates, a nested element of the same name, an element closed in its own tag",
     PT("<g xmlns = 'urn:x'><g><coordinates>9,9</coordinates></g><name>x</name></g>"
        "<h xmlns=\"urn:y\"/><name>a</name><Point><coordinates>1,2</coordinates></Point>"),
     {"2,1,A,undefined,undefined"}},
    {"KML's own namespaces, in any letter case, and prefixes bound, are KML's",
     PT("<Point xmlns=\"http://earth.google.com/kml/2.1\"><coordinates>1,2</coordinates></Point>"
        "<name xmlns:atom=\"http://www.w3.org/2005/Atom\">n</name>")
         PT("<name XMLNS=\"HTTP://WWW.OPENGIS.NET/KML/2.2\">m</name>"),
     {"2,1,N,undefined,undefined", ",,M,undefined,undefined"}},
    {"one left open ends with its Placemark",
     PT("<x xmlns=\"urn:x\"><name>x</name>") PT("<name>b</name>"),
     {",,,undefined,undefined", ",,B,undefined,undefined"}},
    {"outside a Placemark nothing is foreign",
     "<f xmlns=\"urn:x\">" PT("<name>a</name>") "</f>",
     {",,A,undefined,undefined"}},
};
// The end of a foreign element is found by counting elements of its own name: the inner `</g>`
// closes only the inner `<g>`, or `x` would become the name. `<h xmlns="urn:y"/>` is over with its
// own tag, so the name `a` right after it is read. Binding a prefix, as xmlns:atom does, leaves
// the default namespace alone and makes nothing foreign. A foreign element left open does not
// reach past its Placemark, and `b` in the next one is found.
INSTANTIATE_TEST_SUITE_P(Foreign, EngineTable, testing::ValuesIn(kForeignCases), PrintCase);

// A prefix bound to one of KML's namespaces, on the root or another element
// around the Placemarks, names KML's elements; any other prefix names
// foreign ones, as before.
const Case kPrefixCases[] = {
    {"kml: bound on the root, a change too",
     "<kml:kml xmlns:kml=\"http://www.opengis.net/kml/2.2\"><kml:Document>"
     "<kml:Placemark id=\"p\"><kml:name>a</kml:name><kml:Point><kml:coordinates>1,2"
     "</kml:coordinates></kml:Point></kml:Placemark><kml:Placemark><kml:name>b</kml:name>"
     "<kml:LineString><kml:coordinates>3,4 5,6</kml:coordinates></kml:LineString>"
     "</kml:Placemark><kml:Placemark targetId=\"p\"><kml:name>c</kml:name></kml:Placemark>"
     "</kml:Document></kml:kml>\n",
     {"2,1,A,undefined,undefined", "4,3,1,undefined,undefined", "6,5,2,undefined,undefined"}},
    {"any prefix, any of KML's namespaces, on an element around the Placemarks",
     "<kml xmlns=\"http://earth.google.com/kml/2.1\"><Document xmlns:atom="
     "\"http://www.w3.org/2005/Atom\" xmlns:k = 'http://earth.google.com/kml/2.0'>"
     "<k:Placemark><atom:author><atom:name>no</atom:name></atom:author><k:name>x</k:name>"
     "<k:Polygon><k:outerBoundaryIs><k:LinearRing><k:coordinates>0,0 2,0 2,2 0,2 0,0"
     "</k:coordinates></k:LinearRing></k:outerBoundaryIs></k:Polygon></k:Placemark>"
     "<Placemark><name>y</name><Point><coordinates>1,2</coordinates></Point></Placemark>"
     "</Document></kml>",
     {"1,1,X,undefined,undefined", "2,1,Y,undefined,undefined"},
     {},
     kCentroid},
    {"a prefix bound to another namespace names no element of KML's",
     "<kml xmlns:kml=\"urn:x\"><kml:Placemark><kml:name>a</kml:name><kml:Point><kml:coordinates>"
     "1,2</kml:coordinates></kml:Point></kml:Placemark></kml>",
     {}},
    {"rebound inside a Placemark, its element is foreign; outside, the prefix is no longer KML's",
     "<kml xmlns:k=\"http://www.opengis.net/kml/2.2\"><k:Placemark><k:name>a</k:name>"
     "<x xmlns:k=\"urn:x\"><k:name>no</k:name><k:Point><k:coordinates>9,9</k:coordinates>"
     "</k:Point></x><k:Point><k:coordinates>1,2</k:coordinates></k:Point></k:Placemark>"
     "<Folder xmlns:k=\"urn:y\"><k:Placemark><k:name>b</k:name></k:Placemark></Folder>"
     "<k:Placemark><k:name>c</k:name></k:Placemark></kml>",
     {"2,1,A,undefined,undefined"}},
};
INSTANTIATE_TEST_SUITE_P(Prefixes, EngineTable, testing::ValuesIn(kPrefixCases), PrintCase);

// ExtendedData and the description's pairs fill the attribute columns of
// the keys asked for, each with the first value of its key in the Placemark.
// Values that stand after a vertex row come from the look ahead, which the
// command's tests try.
const ConvertOptions kData{.data = true, .data_keys = {"a", "b", "c", "d"}};
// Each key has one column, in the order of this list. The cell `点名：` fills the second because the
// description reader has dropped its colon before the keys are compared.
const ConvertOptions kTable{.table = true, .table_keys = {"Code", "点名", "url"}};
// This makes three columns: a and b from Data, then b again from the track arrays. The two lists
// stay apart, so a `b` in one does not fill the column of the other.
const ConvertOptions kDataAndArrays{
    .data = true, .data_keys = {"a", "b"}, .track_data = true, .track_keys = {"b"}};

const ConvertOptions kDetailsAndTable{
    .details = true, .table = true, .table_keys = {"Code", "点名", "url"}};

// A description's text goes to its pairs as it is read, a chunk at a time,
// and is kept only where its column shows it: escaped markup whose
// references are decoded before the text's end, CDATA sections whose ends
// may be cut, comments, and markup kept as written.
constexpr const char* kDescriptionsInPieces =
    PT("<description>&lt;table&gt;&lt;tr&gt;&lt;td&gt;Code&lt;/td&gt;&lt;td&gt;A &amp;amp; B"
       "&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;url: &lt;a href=&quot;http://x/?a=1&amp;amp;b=2"
       "&quot;&gt;x&lt;/a&gt;</description>")
        PT("<description><![CDATA[<table><tr><td>点名</td><td>x]]y</td></tr>]]><!-- c -->"
           "<b>Code: no</b><![CDATA[</table>]]>Code=<i>7</i></description>"
           "<Point><coordinates>1,2</coordinates></Point>");

const Case kAttributeCases[] = {
    {"the description's pairs read a chunk at a time",
     kDescriptionsInPieces,
     {",,,undefined,undefined,A & B,,http://x/?a=1&b=2", "2,1,,undefined,undefined,7,x]]y,"},
     {},
     kTable},
    {"the description's pairs read a chunk at a time, the description kept for its column",
     kDescriptionsInPieces,
     {",,,undefined,\"<table><tr><td>Code</td><td>A &amp; B</td></tr></table>url: <a "
      "href=\"\"http://x/?a=1&amp;b=2\"\">x</a>\",A & B,,http://x/?a=1&b=2",
      "2,1,,undefined,<table><tr><td>点名</td><td>x]]y</td></tr><b>Code: "
      "no</b></table>Code=<i>7</i>,"
      "7,x]]y,"},
     {},
     kDetailsAndTable},
    {"Data values, SimpleData with and without a Schema, keys as written",
     PT("<ExtendedData><Data name=\"a\"><displayName>A!</displayName><value>1</value></Data>"
        "<SchemaData schemaUrl=\"#s\"><SimpleData name='b'>2</SimpleData></SchemaData>"
        "<SimpleData name=\"c\">3</SimpleData><Data name=\"A\"><value>no</value></Data>"
        "</ExtendedData><Point><coordinates>1,2</coordinates></Point>"),
     {"2,1,,undefined,undefined,1,2,3,"},
     {},
     kData},
    {"a track array's tag inside a Data leaves the Data its own key",
     PT("<Data name=\"a\"><gx:SimpleArrayData name=\"b\"><value>v</value></Data>"),
     {",,,undefined,undefined,v,,"},
     {},
     kDataAndArrays},
    {"an empty value is empty and takes nothing from the next Data; a Data without a name none",
     PT("<Data><value>no</value></Data><Data name=\"\"><value>no</value></Data>"
        "<Data name=\"a\"><value/></Data><Data name=\"b\"><value>x</value></Data>"
        "<SimpleData name=\"c\"/><SimpleData name=\"d\">y</SimpleData>"),
     {",,,undefined,undefined,,x,,y"},
     {},
     kData},
    {"references, CDATA and line breaks in values; the first value of a key counts",
     PT("<Data name=\"a\"><value>A &amp; B</value></Data><Data name=\"b\"><value><![CDATA[<i>]]>"
        "</value></Data><Data name=\"c\"><value>one\ntwo, three</value></Data>"
        "<Data name=\"a\"><value>later</value></Data>"),
     {",,,undefined,undefined,A & B,<i>,\"one\r\ntwo, three\","},
     {},
     kData},
    {"a key's reference decoded; values after the point fill its row; none left for the next",
     PT("<Point><coordinates>1,2</coordinates></Point><Data name=\"&#97;\"><value>v</value>"
        "</Data>") PT("<name>x</name>"),
     {"2,1,,undefined,undefined,v,,,", ",,X,undefined,undefined,,,,"},
     {},
     kData},
    {"vertex rows take the values before them; ExtendedData in another namespace is skipped",
     PT("<ExtendedData xmlns=\"urn:x\"><Data name=\"a\"><value>no</value></Data></ExtendedData>"
        "<Data name=\"b\"><value>yes</value></Data>"
        "<LineString><coordinates>1,2 3,4</coordinates></LineString>"),
     {"2,1,1,undefined,undefined,,yes,,", "4,3,2,undefined,undefined,,yes,,"},
     {},
     kData},
    {"the description's pairs, from a table in CDATA and from XHTML lines",
     PT("<description><![CDATA[<table><tr><td>Code</td><td>X1</td></tr>"
        "<tr><th>点名：</th><td>稚内３</td></tr></table>]]></description>")
         PT("<description>url: <a href=\"http://x/a\">http://x/a</a><br/>Code = 7</description>"),
     {",,,undefined,undefined,X1,稚内３,", ",,,undefined,undefined,7,,http://x/a"},
     {},
     kTable},
};
INSTANTIATE_TEST_SUITE_P(Attributes, EngineTable, testing::ValuesIn(kAttributeCases), PrintCase);

// A feature's values, each option's columns after the others. The engine
// alone: values that stand after a vertex row come from the look ahead
// (lookahead_test.cpp).
constexpr ConvertOptions kModes{.modes = true};
constexpr ConvertOptions kView{.view = true};
constexpr ConvertOptions kOverlays{.overlays = true};
constexpr ConvertOptions kOverlayIds{.ids = true, .overlays = true};
constexpr ConvertOptions kFeaturesInCommas{
    .modes = true, .view = true, .overlays = true, .separator = ';', .decimal_comma = true};
constexpr ConvertOptions kDetailsAndFeatures{.details = true, .modes = true, .overlays = true};

#define OV(x) "<GroundOverlay>" x "</GroundOverlay>\n"
#define BOX(n, s, e, w) \
  "<LatLonBox><north>" n "</north><south>" s "</south><east>" e "</east><west>" w "</west>"

const Case kFeatureCases[] = {
    {"modes: the geometry's altitude mode, not a viewpoint's or a Region's; the visibility",
     PT("<visibility>0</visibility><LookAt><altitudeMode>absolute</altitudeMode></LookAt>"
        "<Region><LatLonAltBox><altitudeMode>clampToSeaFloor</altitudeMode></LatLonAltBox>"
        "</Region><Point><altitudeMode>relativeToGround</altitudeMode><coordinates>1,2"
        "</coordinates></Point>"),
     {"2,1,,undefined,undefined,relativeToGround,0"},
     {},
     kModes},
    {"modes: gx:altitudeMode, the first mode counts; empty where none is written",
     PT("<Point><gx:altitudeMode>clampToSeaFloor</gx:altitudeMode><altitudeMode>absolute"
        "</altitudeMode><coordinates>1,2</coordinates></Point><visibility>1</visibility>"
        "<visibility>0</visibility>") PT("<Point><coordinates>3,4</coordinates></Point>"),
     {"2,1,,undefined,undefined,clampToSeaFloor,1", "4,3,,undefined,undefined,,"},
     {},
     kModes},
    {"modes: a line's rows, its mode written before its coordinates",
     PT("<LineString><altitudeMode>absolute</altitudeMode><coordinates>1,2 3,4</coordinates>"
        "</LineString>"),
     {"2,1,1,undefined,undefined,absolute,", "4,3,2,undefined,undefined,absolute,"},
     {},
     kModes},
    {"modes: as written, tags in any case, references decoded, CDATA as text",
     PT("<name>p</name><point><altitudemode>clamp&#84;oGround</altitudemode><coordinates>1,2"
        "</coordinates></point><Visibility><![CDATA[1]]></Visibility>"),
     {"2,1,P,undefined,undefined,clampToGround,1"},
     {},
     kModes},
    {"view: the first viewpoint's values, a LookAt's or a Camera's, not a Model's",
     PT("<LookAt><longitude>1.5</longitude><latitude>2.5</latitude><altitude>0</altitude>"
        "<heading>-16</heading><tilt>58</tilt><range>30350.4</range></LookAt><Camera>"
        "<longitude>9</longitude></Camera><Point><coordinates>1,2</coordinates></Point>")
         PT("<Model><Location><longitude>9</longitude><latitude>9</latitude></Location>"
            "<Orientation><heading>9</heading><tilt>9</tilt></Orientation></Model><Camera>"
            "<longitude>3</longitude><latitude>4</latitude><altitude>500</altitude><heading>5"
            "</heading><tilt>6</tilt><roll>7</roll></Camera>"),
     {"2,1,,undefined,undefined,LookAt,1.5,2.5,0,30350.4,-16,58",
      ",,,undefined,undefined,Camera,3,4,500,,5,6"},
     {},
     kView},
    {"overlays: a row at the box's centre, its name, box and image; a Region's box is not it",
     OV("<name>Etna &amp; co</name><Icon><href>etna.jpg?a=1&amp;b=2</href></Icon><Region>"
        "<LatLonAltBox><north>89</north></LatLonAltBox></Region>" BOX(
            "37.91904192681665", "37.46543388598137", "15.35832653742206",
            "14.60128369746704") "<rotation>-0.1556640799496235</rotation></LatLonBox>"),
     {"37.692237906,14.979805117,ETNA & CO,undefined,undefined,37.91904192681665,"
      "37.46543388598137,15.35832653742206,14.60128369746704,-0.1556640799496235,"
      "etna.jpg?a=1&b=2"},
     {},
     kOverlays},
    {"overlays: a box across the antimeridian, east of it and west; one not whole",
     OV(BOX("10", "-10", "-170", "160") "</LatLonBox>") OV(BOX(
         "1", "0", "-160", "170") "</LatLonBox>") OV(BOX(" +1 ", "0", "20", "10") "</LatLonBox>")
         OV("<LatLonBox><north>1</north><south>0</south><east>x</east><west>0</west>"
            "</LatLonBox>") OV("<LatLonBox><north>1</north></LatLonBox>"),
     {"0,175,,undefined,undefined,10,-10,-170,160,,",
      "0.5,-175,,undefined,undefined,1,0,-160,170,,", "0.5,15,,undefined,undefined, +1 ,0,20,10,,",
      ",,,undefined,undefined,1,0,x,0,,", ",,,undefined,undefined,1,,,,,"},
     {},
     kOverlays},
    {"overlays: no Placemark, numbered by none, read as one, in their own rows",
     PT("<name>a</name><coordinates>1,2</coordinates>")
         OV("<name>o</name><href>i.png</href>" BOX("3", "1", "3", "1") "</LatLonBox>")
             PT("<name>b</name><LineString><coordinates>5,6</coordinates></LineString>"),
     {"2,1,A,undefined,undefined,1,A,Point,,,,,,,",
      "2,2,O,undefined,undefined,,O,GroundOverlay,,3,"
      "1,3,1,,i.png",
      "6,5,1,undefined,undefined,2,B,LineString,1,,,,,,"},
     {},
     kOverlayIds},
    {"overlays: none without the option",
     OV("<name>o</name>" BOX("3", "1", "3", "1") "</LatLonBox>") PT("<name>a</name>"),
     {",,A,undefined,undefined"}},
    {"the feature's numbers with a decimal comma",
     OV("<LookAt><longitude>1.5</longitude><range>2.5</range></LookAt>" BOX("1.5", "0.5", "2",
                                                                            "1") "</LatLonBox>"),
     {"1;1,5;;undefined;undefined;;;LookAt;1,5;;;2,5;;;1,5;0,5;2;1;;"},
     {},
     kFeaturesInCommas},
    {"a description keeps these elements' tags as its text, read or not",
     PT("<description>a<north>1</north><href>x</href><altitudeMode>m</altitudeMode>"
        "</description><coordinates>1,2</coordinates>"),
     {"2,1,,undefined,a<north>1</north><href>x</href><altitudeMode>m</altitudeMode>,,,,,,,,"},
     {},
     kDetailsAndFeatures},
};
INSTANTIATE_TEST_SUITE_P(Features, EngineTable, testing::ValuesIn(kFeatureCases), PrintCase);

// The folders' names joined are bounded as a field is: a name that would
// take the path past Engine::kMaxFieldBytes is told as a field too long at
// its tag, and so is a nesting whose record of levels grows with it (a
// folder without a name around one whose name is empty, over and over).
class FolderSink final : public RowSink {
 public:
  void Add(const Row& row) override { folder_sizes.push_back(row.columns->folder.size()); }
  void FieldTooLong(std::uint64_t at) override { too_long.push_back(at); }
  std::vector<std::size_t> folder_sizes;
  std::vector<std::uint64_t> too_long;
};

struct Repeated {
  std::string text;
  std::size_t times = 1;
};

FolderSink ScanFolders(const std::vector<Repeated>& pieces) {
  FolderSink sink;
  Engine engine(sink, kFolders);
  engine.BeginScan();
  for (const Repeated& piece : pieces) {
    for (std::size_t k = 0; k < piece.times; ++k) engine.ScanChunk(piece.text);
  }
  engine.EndScan();
  return sink;
}

TEST(EngineFolders, ThePathIsBoundedAsAFieldIs) {
  const std::string mib(std::size_t{1} << 20, 'n');
  const std::string point = PT("<Point><coordinates>1,2</coordinates></Point>");
  const std::string first = "<Folder><name>", second = "</name><Folder><name>";

  const FolderSink fits =
      ScanFolders({{first}, {mib, 30}, {second}, {mib, 30}, {"</name>" + point}});
  EXPECT_EQ(fits.too_long, std::vector<std::uint64_t>{});
  EXPECT_EQ(fits.folder_sizes, std::vector<std::size_t>{(std::size_t{60} << 20) + 3});

  const FolderSink past =
      ScanFolders({{first}, {mib, 40}, {second}, {mib, 30}, {"</name>" + point}});
  ASSERT_FALSE(past.too_long.empty());
  EXPECT_EQ(past.too_long.front(), first.size() + (std::size_t{40} << 20) + second.size() - 6);

  const FolderSink deep =
      ScanFolders({{"<Folder><Folder><name></name>", Engine::kMaxFieldBytes / 24}, {point}});
  ASSERT_FALSE(deep.too_long.empty());
  EXPECT_GT(deep.too_long.front(), 0u);
}

// A description read for its pairs alone goes as it is read, and is bounded
// all the same as one kept whole: past Engine::kMaxFieldBytes as the file
// writes it, references undecoded, it is a field too long.
class TableSink final : public RowSink {
 public:
  void Add(const Row& row) override {
    for (const std::string_view value : row.columns->attributes) values.emplace_back(value);
  }
  void FieldTooLong(std::uint64_t at) override { too_long.push_back(at); }
  std::vector<std::string> values;
  std::vector<std::uint64_t> too_long;
};

TEST(EngineFields, ADescriptionReadForItsPairsIsBoundedAsOneKept) {
  const ConvertOptions options{.table = true, .table_keys = {"k"}};
  const auto scan = [&](std::string_view unit, std::size_t mib) {
    std::string block;
    while (block.size() < (std::size_t{1} << 20)) block += unit;
    block.resize(std::size_t{1} << 20);
    TableSink sink;
    Engine engine(sink, options);
    engine.BeginScan();
    engine.ScanChunk("<Placemark><description>k: v<br>");
    for (std::size_t k = 0; k < mib; ++k) engine.ScanChunk(block);
    engine.ScanChunk("</description></Placemark>");
    engine.EndScan();
    return sink;
  };
  const TableSink fits = scan("x", 63);
  EXPECT_EQ(fits.too_long, std::vector<std::uint64_t>{});
  EXPECT_EQ(fits.values, std::vector<std::string>{"v"});
  EXPECT_EQ(scan("x", 64).too_long, std::vector<std::uint64_t>{11});
  // 64 MiB as written, a fifth of that decoded.
  EXPECT_EQ(scan("&amp;", 64).too_long, std::vector<std::uint64_t>{11});
}

#undef PT

// The NetworkLinks a walk tells: each link's first address in its Link or
// Url, its folder path and the Placemarks before it, where the link ends.
class LinkSink final : public RowSink {
 public:
  void Add(const Row&) override {}
  void LinkMet(std::string_view href, std::string_view folder, std::uint64_t at,
               std::uint64_t placemarks) override {
    links.push_back(std::string(href) + "|" + std::string(folder) + "|" + std::to_string(at) + "|" +
                    std::to_string(placemarks));
  }
  std::vector<std::string> links;
};

TEST(EngineLinks, TellsEachNetworkLinkWhereItEnds) {
  ConvertOptions folders;
  folders.folders = true;
  ConvertOptions keep;
  keep.letter_case = LetterCase::kKeep;
  ConvertOptions none;
  none.links = false;
  const std::string p = "<Placemark><name>p</name><coordinates>1,2</coordinates></Placemark>";
  const struct {
    const char* what;
    std::string kml;
    ConvertOptions options;
    std::vector<std::string> links;  // href|folder|at|placemarks
  } cases[] = {
      {"GDAL's layers",
       "<kml><Document><NetworkLink><Link><href>layers/a.kml</href></Link></NetworkLink>"
       "<NetworkLink><Link><href>layers/b.kml</href></Link></NetworkLink></Document></kml>",
       {},
       {"LAYERS/A.KML||15|0", "LAYERS/B.KML||80|0"}},
      {"after Placemarks, in its own case, references decoded",
       p + p + "<NetworkLink><Url><href> a&amp;b.kml </href></Url></NetworkLink>",
       keep,
       {" a&b.kml ||" + std::to_string(2 * p.size()) + "|2"}},
      {"a CDATA address, the first of two",
       "<NetworkLink><Link><href><![CDATA[x.kml]]></href><href>y.kml</href></Link></NetworkLink>",
       keep,
       {"x.kml||0|0"}},
      {"an href outside Link (an Icon's), a link with none, one inside a Placemark",
       "<NetworkLink><Icon><href>i.png</href></Icon></NetworkLink>"
       "<Placemark><NetworkLink><Link><href>in.kml</href></Link></NetworkLink></Placemark>",
       keep,
       {}},
      {"with folders, under the link's name",
       "<Folder><name>F</name><NetworkLink><name>L</name><Link><href>a.kml</href></Link>"
       "</NetworkLink><NetworkLink><Link><href>b.kml</href></Link></NetworkLink></Folder>",
       folders,
       {"a.kml|F > L|22|0", "b.kml|F|94|0"}},
      {"not with --no-links",
       "<NetworkLink><Link><href>a.kml</href></Link></NetworkLink>",
       none,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = Prepare(c.kml, c.options.text_case());
    // Whole, then cut in two at every place.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      LinkSink sink;
      Engine engine(sink, c.options);
      engine.BeginScan();
      engine.ScanChunk(std::string_view(text).substr(0, cut));
      engine.ScanChunk(std::string_view(text).substr(cut));
      engine.EndScan();
      ASSERT_EQ(sink.links, c.links) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace vestorn
