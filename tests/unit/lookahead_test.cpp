// Values that stand after the rows that need them come from further readings
// of the same file, whatever the chunks the engine's own reading is cut into:
// every case is converted whole and cut in two at every position.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "engine.h"
#include "files.h"
#include "kml_source.h"
#include "prepare.h"
#include "printed_rows.h"
#include "source_lookahead.h"

namespace vestorn {
namespace {

// One document to convert. `rows` holds the full output in order, and `options` decides which
// columns those rows have, so a change to one needs the other changed too.
struct Case {
  const char* what;
  const char* kml;
  ConvertOptions options;
  std::vector<std::string> rows;
};

const Case kCases[] = {
    {"a TimeSpan and a name after the line, a TimeStamp after the point",
     "<kml><Placemark><LineString><coordinates>1,2 3,4</coordinates></LineString><TimeSpan>"
     "<begin>b</begin><end>e</end></TimeSpan><name>late</name></Placemark><Placemark><name>p"
     "</name><Point><coordinates>5,6</coordinates></Point><TimeStamp><when>w</when></TimeStamp>"
     "</Placemark></kml>",
     {.ids = true, .time = true},
     {"2,1,1,undefined,undefined,1,LATE,LineString,1,,b,e",
      "4,3,2,undefined,undefined,1,LATE,LineString,1,,b,e",
      "6,5,P,undefined,undefined,2,P,Point,,w,,"}},
    {"a track's times before its points and its array after them, a point without a fix",
     "<kml><Placemark><gx:Track><when>t1</when><when>t2</when><when>t3</when><gx:coord>1 2"
     "</gx:coord><gx:coord/><gx:coord>3 4</gx:coord><ExtendedData><SchemaData>"
     "<gx:SimpleArrayData name=\"hr\"><gx:value>90</gx:value><gx:value>95</gx:value><gx:value>99"
     "</gx:value></gx:SimpleArrayData></SchemaData></ExtendedData></gx:Track><name>run</name>"
     "</Placemark></kml>",
     {.ids = true, .time = true, .track_data = true, .track_keys = {"hr"}},
     {"2,1,1,undefined,undefined,1,RUN,Track,1,t1,,,90",
      "4,3,2,undefined,undefined,1,RUN,Track,1,t3,,,99"}},
    {"the Placemark's own times after the line, not its viewpoint's before them",
     "<kml><Placemark><LineString><coordinates>1,2 3,4</coordinates></LineString><LookAt>"
     "<gx:TimeStamp><when>view</when></gx:TimeStamp></LookAt><Camera><gx:TimeSpan><begin>vb"
     "</begin><end>ve</end></gx:TimeSpan></Camera><TimeStamp><when>own</when></TimeStamp>"
     "<TimeSpan><end>e</end></TimeSpan></Placemark><Placemark><LineString><coordinates>5,6"
     "</coordinates></LineString><LookAt><gx:TimeStamp><when>view</when></gx:TimeStamp>"
     "</LookAt></Placemark></kml>",
     {.time = true},
     {"2,1,1,undefined,undefined,own,,e", "4,3,2,undefined,undefined,own,,e",
      "6,5,1,undefined,undefined,,,"}},
    {"a track point without a time of its own has none, whatever the Placemark's",
     "<kml><Placemark><gx:Track><when>t1</when><gx:coord>1 2</gx:coord><gx:coord>3 4</gx:coord>"
     "</gx:Track><TimeStamp><when>own</when></TimeStamp><LineString><coordinates>5,6"
     "</coordinates></LineString></Placemark></kml>",
     {.ids = true, .time = true},
     {"2,1,1,undefined,undefined,1,,Track,1,t1,,", "4,3,2,undefined,undefined,1,,Track,1,,,",
      "6,5,3,undefined,undefined,1,,LineString,2,own,,"}},
    {"ExtendedData and the description's pairs after the line",
     "<kml><Placemark><LineString><coordinates>1,2 3,4</coordinates></LineString><description>"
     "Key: val</description><ExtendedData><Data name=\"k\"><value>v</value></Data>"
     "</ExtendedData></Placemark></kml>",
     {.data = true, .data_keys = {"k"}, .table = true, .table_keys = {"Key"}},
     {"2,1,1,undefined,undefined,v,val", "4,3,2,undefined,undefined,v,val"}},
    // With wkt, the cell's type and its Z come from the whole Placemark, its
    // name from after it: the row leaves at the first tuple.
    {"with wkt, mixed geometries, an altitude missing, the name after them",
     "<kml><Placemark><MultiGeometry><Point><coordinates>1,2,3</coordinates></Point><LineString>"
     "<coordinates>3,4 5,6,7</coordinates></LineString></MultiGeometry><name>late</name>"
     "</Placemark><Placemark><MultiGeometry><Point><coordinates>1,2</coordinates></Point><Point>"
     "<coordinates>3,4</coordinates></Point></MultiGeometry></Placemark></kml>",
     {.wkt = true},
     {"2,1,LATE,undefined,undefined,\"GEOMETRYCOLLECTION (POINT (1 2), LINESTRING (3 4, 5 6))\"",
      "2,1,,undefined,undefined,\"MULTIPOINT ((1 2), (3 4))\""}},
    {"with wkt, a Polygon's inner rings and tracks, the data after them",
     "<kml><Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0,1 4,0,1 4,4,1 0,0,1"
     "</coordinates></LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>"
     "1,1,1 2,1,1 1,1,1</coordinates></LinearRing></innerBoundaryIs></Polygon><ExtendedData>"
     "<Data name=\"k\"><value>v</value></Data></ExtendedData></Placemark><Placemark>"
     "<gx:MultiTrack><gx:Track><gx:coord>1 2 3</gx:coord><gx:coord>4 5 6</gx:coord></gx:Track>"
     "<gx:Track><gx:coord>7 8 9</gx:coord></gx:Track></gx:MultiTrack><name>t</name>"
     "</Placemark><Placemark><name>none</name></Placemark></kml>",
     {.ids = true, .alt = true, .data = true, .data_keys = {"k"}, .wkt = true},
     {"0,0,,undefined,undefined,1,,Polygon,,1,v,"
      "\"POLYGON Z ((0 0 1, 4 0 1, 4 4 1, 0 0 1), (1 1 1, 2 1 1, 1 1 1))\"",
      "2,1,T,undefined,undefined,2,T,Track,,3,,\"MULTILINESTRING Z ((1 2 3, 4 5 6), (7 8 9))\"",
      ",,NONE,undefined,undefined,3,NONE,Point,,,,"}},
    {"with wkt, a quote in a coordinate is doubled, a decimal comma leaves the cell's points",
     "<kml><Placemark><LineString><coordinates>1.5,2\"5 3.5,4.5</coordinates></LineString>"
     "</Placemark></kml>",
     {.separator = ';', .decimal_comma = true, .wkt = true},
     {"\"2\"\"5\";1,5;;undefined;undefined;\"LINESTRING (1.5 2\"\"5, 3.5 4.5)\""}},
    {"with wkt, a track's points after a Point inside it are not the Point's",
     "<kml><Placemark><gx:Track><Point><coordinates>1,2</coordinates></Point><gx:coord>3 4"
     "</gx:coord></gx:Track></Placemark></kml>",
     {.wkt = true},
     {"2,1,,undefined,undefined,\"POINT (1 2)\""}},
    {"the altitude mode after the coordinates, the visibility and the viewpoint after the line",
     "<kml><Placemark><LineString><coordinates>1,2 3,4</coordinates><altitudeMode>absolute"
     "</altitudeMode></LineString><visibility>0</visibility><LookAt><longitude>5</longitude>"
     "<range>9</range><altitudeMode>clampToGround</altitudeMode></LookAt></Placemark><Placemark>"
     "<LineString><coordinates>7,8</coordinates></LineString></Placemark></kml>",
     {.modes = true, .view = true},
     {"2,1,1,undefined,undefined,absolute,0,LookAt,5,,,9,,",
      "4,3,2,undefined,undefined,absolute,0,LookAt,5,,,9,,", "8,7,1,undefined,undefined,,,,,,,,,"}},
    {"an overlay between Placemarks takes no Placemark's values, nor they its",
     "<kml><Placemark><LineString><coordinates>1,2</coordinates></LineString><name>a</name>"
     "<visibility>1</visibility></Placemark><GroundOverlay><name>o</name><visibility>0"
     "</visibility><LatLonBox><north>1</north><south>1</south><east>1</east><west>1</west>"
     "</LatLonBox></GroundOverlay><Placemark><LineString><coordinates>3,4</coordinates>"
     "</LineString><name>b</name></Placemark></kml>",
     {.ids = true, .modes = true, .overlays = true},
     {"2,1,1,undefined,undefined,1,A,LineString,1,,1,,,,,,",
      "1,1,O,undefined,undefined,,O,GroundOverlay,,,0,1,1,1,1,,",
      "4,3,1,undefined,undefined,2,B,LineString,1,,,,,,,,"}},
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the struct
// as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.what;
}

class LookaheadTable : public testing::TestWithParam<Case> {};

TEST_P(LookaheadTable, GivesTheRowsAtEveryCut) {
  const Case& c = GetParam();
  const auto path = test::FreshFolder("lookahead") / "in.kml";
  test::WriteBytes(path, c.kml);
  KmlSource source;
  ASSERT_TRUE(source.Open(path.string()).ok());
  // The cuts are made in the prepared text, which is what the engine scans, while the lookahead
  // reads through the source opened on the file.
  const std::string text = PrepareSource(c.kml, c.options.text_case()).text;
  // Both ends count: at 0 the first chunk is empty and at `text.size()` the second is, so the text
  // also goes through in one piece.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    // Lookahead, rows and engine are new for each cut, so nothing carries over from the last one;
    // only the opened source is shared.
    SourceLookahead lookahead(source, c.options);
    test::PrintedRows rows(c.options);
    Engine engine(rows, c.options, &lookahead);
    engine.BeginScan();
    engine.ScanChunk(std::string_view(text).substr(0, cut));
    engine.ScanChunk(std::string_view(text).substr(cut));
    engine.EndScan();
    ASSERT_EQ(rows.rows, c.rows) << "cut at " << cut;
  }
}

// GoogleTest takes only letters, digits and underscores in a test name, so `a track's` becomes
// `a_track_s`. Names must stay unique after this replacement.
std::string CaseName(const testing::TestParamInfo<Case>& param) {
  std::string name = param.param.what;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Lookahead, LookaheadTable, testing::ValuesIn(kCases), CaseName);

// A description's value longer than the engine keeps where a look ahead
// reads the same text is held by the look ahead alone: the point's row at
// its Placemark's end, and the line's rows, take it from there, as they take
// the values that stand after them.
TEST(LookaheadLongValues, ComeFromTheLookAhead) {
  std::string value;
  for (int k = 0; value.size() <= Engine::kLongValueBytes; ++k) {
    value += "word" + std::to_string(k) + ' ';
  }
  value.pop_back();
  const std::string table = "<description><![CDATA[<table><tr><td>Long</td><td>" + value +
                            "</td></tr><tr><td>Short</td><td>s</td></tr></table>]]></description>";
  const std::string kml = "<kml><Placemark><name>p</name>" + table +
                          "<Point><coordinates>1,2</coordinates></Point></Placemark><Placemark>" +
                          table + "<LineString><coordinates>3,4 5,6</coordinates></LineString>" +
                          "<name>late</name></Placemark></kml>";
  const ConvertOptions options{.ids = true, .table = true, .table_keys = {"Long", "Short"}};
  const std::vector<std::string> expected = {
      "2,1,P,undefined,undefined,1,P,Point,," + value + ",s",
      "4,3,1,undefined,undefined,2,LATE,LineString,1," + value + ",s",
      "6,5,2,undefined,undefined,2,LATE,LineString,1," + value + ",s"};
  const auto path = test::FreshFolder("lookahead-long") / "in.kml";
  test::WriteBytes(path, kml);
  KmlSource source;
  ASSERT_TRUE(source.Open(path.string()).ok());
  const std::string text = PrepareSource(kml, options.text_case()).text;
  for (const std::size_t cut : {std::size_t{0}, text.size() / 4, text.size() / 2, text.size()}) {
    SourceLookahead lookahead(source, options);
    test::PrintedRows rows(options);
    Engine engine(rows, options, &lookahead);
    engine.BeginScan();
    engine.ScanChunk(std::string_view(text).substr(0, cut));
    engine.ScanChunk(std::string_view(text).substr(cut));
    engine.EndScan();
    ASSERT_EQ(rows.rows, expected) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace vestorn
