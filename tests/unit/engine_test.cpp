// The conversion of whole KML texts into rows, case by case.
#include "engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prepare.h"
#include "printed_rows.h"

namespace vestorn {
namespace {

using Lines = test::PrintedRows;

std::vector<std::string> Convert(std::string_view kml) {
  const PreparedText prepared = PrepareSource(kml);
  EXPECT_TRUE(prepared.status.ok()) << prepared.status.message;
  Lines lines;
  Engine engine(lines);
  engine.ScanPlacemarks(prepared.text);
  return lines.rows;
}

struct Case {
  const char* what;
  const char* kml;
  std::vector<std::string> rows;
};

std::string PrintCase(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

class EngineTable : public testing::TestWithParam<Case> {};

TEST_P(EngineTable, GivesTheRows) {
  EXPECT_EQ(Convert(GetParam().kml), GetParam().rows) << GetParam().kml;
}

#define PT(x) "<Placemark>" x "</Placemark>\n"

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
    {"the walk ends at the coordinates: a later name is not read",
     PT("<coordinates>1,2</coordinates><name>LATE</name>"),
     {"2,1,,undefined,undefined"}},
    {"several names are joined", PT("<name>A</name><name>B</name>"), {",,AB,undefined,undefined"}},
    {"polygon gives its first vertex",
     PT("<Polygon><outerBoundaryIs><LinearRing><coordinates>\n 1,2,0\n 3,4,0\n 1,2,0\n"
        "</coordinates></LinearRing></outerBoundaryIs></Polygon>"),
     {"2,1,,undefined,undefined"}},
    {"point before a LineString hides it",
     PT("<MultiGeometry><Point><coordinates>1,2</coordinates></Point>"
        "<LineString><coordinates>3,4 5,6</coordinates></LineString></MultiGeometry>"),
     {"2,1,,undefined,undefined"}},
};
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
    {"unclosed Placemark makes no row", "<Placemark><name>A</name>", {}},
    {"a second opening tag starts over",
     "<Placemark><name>A</name><Placemark><name>B</name>"
     "</Placemark>\n",
     {",,B,undefined,undefined"}},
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
    {"a later Point's coordinates are taken",
     PT("<MultiGeometry><LineString></LineString><Point><coordinates>1,2</coordinates></Point>"
        "</MultiGeometry>"),
     {"2,1,1,undefined,undefined"}},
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

#undef PT

TEST(Engine, CountsTheTextItScanned) {
  Lines lines;
  Engine engine(lines);
  engine.ScanPlacemarks("<Placemark></Placemark>\r\n");
  EXPECT_EQ(engine.SourceLength, 25u);
  EXPECT_TRUE(engine.PlacemarkText.empty());
}

}  // namespace
}  // namespace vestorn
