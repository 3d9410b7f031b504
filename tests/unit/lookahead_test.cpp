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

namespace vestorn {
namespace {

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
};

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
  const std::string text = PrepareSource(c.kml, c.options.text_case()).text;
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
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

std::string CaseName(const testing::TestParamInfo<Case>& param) {
  std::string name = param.param.what;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Lookahead, LookaheadTable, testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace vestorn
