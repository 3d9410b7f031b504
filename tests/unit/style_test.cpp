// The style columns: what each row's Placemark is drawn with, resolved from
// its inline Style and the shared Style or StyleMap its styleUrl names,
// wherever in the file they stand; the styles used, listed; a file of more
// shared styles than the conversion keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "csv_encoding.h"
#include "csv_printer.h"
#include "engine.h"
#include "field_survey.h"
#include "files.h"
#include "kml_source.h"
#include "prepare.h"
#if defined(VESTORN_KMZ)
#include "zip_archive.h"
#endif

namespace vestorn {
namespace {

class Gathered final : public RowOutput {
 public:
  bool Write(std::string_view bytes) override {
    rows.append(bytes);
    return true;
  }
  std::string rows;
};

ConvertOptions StyleOptions() {
  ConvertOptions options;
  options.style = true;
  return options;
}

// Each row's name and style columns: "NAME:style,icon,...,poly_color".
std::vector<std::string> NamesAndStyles(std::string_view csv) {
  std::vector<std::string> rows;
  std::size_t at = csv.find("\r\n") + 2;  // after the header
  while (at < csv.size()) {
    const std::size_t end = csv.find("\r\n", at);
    std::vector<std::string> cells(1);
    for (const char c : csv.substr(at, end - at)) {
      if (c == ',') {
        cells.emplace_back();
      } else {
        cells.back() += c;
      }
    }
    std::string row = cells.size() > 2 ? cells[2] + ":" : "?:";
    for (std::size_t k = 5; k < cells.size(); ++k) row += (k == 5 ? "" : ",") + cells[k];
    rows.push_back(row);
    at = end + 2;
  }
  return rows;
}

std::string Doc(std::string_view body) {
  return "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>" + std::string(body) +
         "</Document></kml>\n";
}

constexpr std::string_view kPin =
    "<Style id=\"pin\"><IconStyle><color>ff00ff00</color><scale>1.2</scale>"
    "<Icon><href>pin.png</href></Icon></IconStyle><LabelStyle><color>ff0000ff</color>"
    "</LabelStyle><BalloonStyle><color>ffffffff</color></BalloonStyle></Style>";
constexpr std::string_view kPinHighlight =
    "<Style id=\"pin-hi\"><IconStyle><color>ffffffff</color><scale>2</scale></IconStyle>"
    "</Style>";
constexpr std::string_view kRoad =
    "<Style id=\"road\"><LineStyle><color>ff336699</color><width>3</width></LineStyle>"
    "<PolyStyle><color>80aabbcc</color></PolyStyle></Style>";
std::string Point(std::string_view name, std::string_view inside) {
  return "<Placemark><name>" + std::string(name) + "</name>" + std::string(inside) +
         "<Point><coordinates>1,2</coordinates></Point></Placemark>";
}

// What each way of giving a style gives on the rows, in a file of one piece.
TEST(StyleColumns, ResolveAsAViewerDraws) {
  const std::string pin_shared = "pin,pin.png,ff00ff00,1.2,ff0000ff,,,";
  const std::string map =
      "<StyleMap id=\"m\"><Pair><key>highlight</key><styleUrl>#pin-hi</styleUrl></Pair>"
      "<Pair><key>normal</key><styleUrl>#pin</styleUrl></Pair></StyleMap>";
  const struct {
    const char* name;
    std::string kml;
    std::vector<std::string> rows;
  } cases[] = {
      {"shared",
       Doc(std::string(kPin) + Point("a", "<styleUrl>#pin</styleUrl>")),
       {"A:" + pin_shared}},
      {"inline only, after the geometry",
       Doc("<Placemark><name>a</name><Point><coordinates>1,2</coordinates></Point>"
           "<Style id=\"own\"><IconStyle><scale>3</scale></IconStyle></Style></Placemark>"),
       {"A:own,,,3,,,,"}},
      {"inline over shared: its values first, the shared style's beside them",
       Doc(std::string(kPin) + Point("a",
                                     "<Style><IconStyle><scale>3</scale></IconStyle>"
                                     "<PolyStyle><color>7f123456</color></PolyStyle></Style>"
                                     "<styleUrl>#pin</styleUrl>")),
       {"A:pin,pin.png,ff00ff00,3,ff0000ff,,,7f123456"}},
      {"a StyleMap through its normal Pair, not its highlight",
       Doc(std::string(kPin) + std::string(kPinHighlight) + map +
           Point("a", "<styleUrl>#m</styleUrl>")),
       {"A:m,pin.png,ff00ff00,1.2,ff0000ff,,,"}},
      {"a StyleMap's inline normal Style",
       Doc("<StyleMap id=\"m\"><Pair><key>normal</key><Style><LineStyle><width>6</width>"
           "</LineStyle></Style></Pair><Pair><key>highlight</key><Style><LineStyle>"
           "<width>9</width></LineStyle></Style></Pair></StyleMap>" +
           Point("a", "<styleUrl>#m</styleUrl>")),
       {"A:m,,,,,,6,"}},
      {"styles after the Placemarks that name them",
       Doc(Point("a", "<styleUrl>#m</styleUrl>") + map + std::string(kPinHighlight) +
           std::string(kPin)),
       {"A:m,pin.png,ff00ff00,1.2,ff0000ff,,,"}},
      {"a line's styleUrl after its vertices",
       Doc("<Placemark><name>l</name><LineString><coordinates>1,2 3,4</coordinates>"
           "</LineString><styleUrl>#road</styleUrl></Placemark>" +
           std::string(kRoad)),
       {"1:road,,,,,ff336699,3,80aabbcc", "2:road,,,,,ff336699,3,80aabbcc"}},
      {"a missing id, and none",
       Doc(std::string(kPin) + Point("a", "<styleUrl>#nowhere</styleUrl>") + Point("b", "")),
       {"A:,,,,,,,", "B:,,,,,,,"}},
      {"another file's style is not this one's",
       Doc(std::string(kPin) + Point("a", "<styleUrl>other.kml#pin</styleUrl>")),
       {"A:,,,,,,,"}},
      {"white space around values, references decoded",
       Doc("<Style id=\"s\"><IconStyle><Icon><href>\n  a.png?x=1&amp;y=2\n</href></Icon>"
           "</IconStyle></Style>" +
           Point("a", "<styleUrl> #s </styleUrl>")),
       {"A:s,a.png?x=1&y=2,,,,,,"}},
      {"a Placemark's own StyleMap",
       Doc(std::string(kPin) +
           Point("a",
                 "<StyleMap><Pair><key>normal</key><styleUrl>#pin</styleUrl></Pair>"
                 "</StyleMap>")),
       {"A:" + pin_shared}},
      {"the first definition of an id",
       Doc(std::string(kPin) + Point("a", "<styleUrl>#pin</styleUrl>") +
           "<Style id=\"pin\"><IconStyle><scale>9</scale></IconStyle></Style>"),
       {"A:" + pin_shared}},
      // As the walk reads any of its tags there, with details or not.
      {"a Style in a description's markup ends it",
       Doc(std::string(kPin) +
           "<Placemark><name>a</name><description><p><Style><IconStyle><scale>7</scale>"
           "</IconStyle></Style></p></description><styleUrl>#pin</styleUrl><Point>"
           "<coordinates>1,2</coordinates></Point></Placemark>"),
       {"A:pin,pin.png,ff00ff00,7,ff0000ff,,,"}},
  };
  const auto dir = test::FreshFolder("vestorn-style");
  const auto path = dir / "a.kml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(path, c.kml);
    for (const bool ids : {false, true}) {
      ConvertOptions options = StyleOptions();
      options.ids = ids;
      options.details = !ids;
      Gathered gathered;
      Conversion run({.options = options, .codeset = CodesetNamed("utf-8")});
      ASSERT_TRUE(run.Open(path.string()).ok());
      ASSERT_TRUE(run.Run(gathered).status.ok());
      std::vector<std::string> rows = NamesAndStyles(gathered.rows);
      if (ids) {
        // The four columns of --ids stand between: the style columns are last.
        for (std::string& row : rows) {
          const std::size_t colon = row.find(':');
          std::size_t at = colon + 1;
          for (int k = 0; k < 4; ++k) at = row.find(',', at) + 1;
          row.erase(colon + 1, at - colon - 1);
        }
      }
      EXPECT_EQ(rows, c.rows) << gathered.rows;
    }
  }
}

// A file of many chunks, scanned in pieces side by side, gives the rows of
// one walk in order: a line whose styleUrl follows its vertices has its
// piece scanned again in order, with the look ahead.
TEST(StyleColumns, PiecesScannedSideBySideGiveTheRowsInOrder) {
  std::string body = std::string(kRoad) + std::string(kPin);
  for (int k = 0; body.size() < (std::size_t{12} << 20); ++k) {
    body += k % 7 == 0 ? "<Placemark><name>l</name><LineString><coordinates>1,2 3,4 5,6"
                         "</coordinates></LineString><styleUrl>#road</styleUrl></Placemark>\n"
                       : Point("p", k % 2 ? "<styleUrl>#pin</styleUrl>" : "") + "\n";
  }
  const auto dir = test::FreshFolder("vestorn-style-pieces");
  const auto path = dir / "a.kml";
  test::WriteBytes(path, Doc(body));
  std::string rows[2];
  for (const unsigned threads : {1u, 8u}) {
    Gathered gathered;
    Conversion run(
        {.options = StyleOptions(), .codeset = CodesetNamed("utf-8"), .threads = threads});
    ASSERT_TRUE(run.Open(path.string()).ok());
    ASSERT_TRUE(run.Run(gathered).status.ok());
    rows[threads == 1 ? 0 : 1] = std::move(gathered.rows);
  }
  EXPECT_TRUE(rows[0] == rows[1]);
  const std::vector<std::string> lines = NamesAndStyles(rows[1]);
  const std::size_t roads = static_cast<std::size_t>(
      std::count(lines.begin(), lines.end(), "1:road,,,,,ff336699,3,80aabbcc"));
  EXPECT_GT(roads, 1000U);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "3:road,,,,,ff336699,3,80aabbcc"),
            static_cast<std::ptrdiff_t>(roads));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "1:,,,,,,,,"), 0);
}

// Collects the shared styles as a first reading does.
class Styles final : public RowSink {
 public:
  void Add(const Row&) override {}
  void StyleDefined(const SharedStyle& style) override { styles.push_back(style); }
  std::vector<SharedStyle> styles;
};

// Any split of the text into chunks gives the styles and the rows of the
// whole: tags, ids and values cut anywhere; a walk that skims to the styles
// finds those that a whole walk does.
TEST(StyleColumns, AnySplitGivesTheRowsOfTheWhole) {
  const std::string kml = test::ReadBytes(VESTORN_TEST_DATA "/styles.kml");
  ConvertOptions options = StyleOptions();
  options.ids = true;
  const PreparedText prepared = PrepareSource(kml, options.text_case());
  const std::string_view text = prepared.text;
  const auto rows = [&](std::size_t piece, Engine::Purpose purpose) {
    Styles styles;
    Engine survey(styles, options, nullptr, purpose);
    CsvPrinter printer(options);
    survey.BeginScan();
    for (std::size_t at = 0; at < text.size(); at += piece)
      survey.ScanChunk(text.substr(at, piece));
    survey.EndScan();
    ConvertOptions with = options;
    with.styles = styles.styles;
    Engine engine(printer, with);
    engine.BeginScan();
    for (std::size_t at = 0; at < text.size(); at += piece)
      engine.ScanChunk(text.substr(at, piece));
    engine.EndScan();
    return std::make_pair(styles.styles, std::string(printer.text()));
  };
  const auto whole = rows(text.size(), Engine::Purpose::kValues);
  // Those outside Placemarks and the two inline ones with an id.
  ASSERT_EQ(whole.first.size(), 7U);
  EXPECT_NE(whole.second.find("pin.png?a=1&b=2"), std::string::npos) << whole.second;
  for (std::size_t piece = 1; piece < 64; ++piece) {
    SCOPED_TRACE(piece);
    for (const Engine::Purpose purpose : {Engine::Purpose::kValues, Engine::Purpose::kStyles}) {
      const auto split = rows(piece, purpose);
      EXPECT_TRUE(split.first == whole.first);
      EXPECT_EQ(split.second, whole.second);
    }
  }
}

// A file large enough to be skimmed in parts on several threads finds the
// styles a walk of the whole text finds: none of those inside comments and
// CDATA sections, which the parts' cuts fall in, and every one a cut falls
// in; line breaks as the prepared text has them.
TEST(StyleColumns, ASkimInPartsFindsTheStylesOfTheWhole) {
  // What a comment or a section holds, wherever a cut falls in it.
  std::string hidden;
  while (hidden.size() < 60000) hidden += "<Style id=\"h\"></Style>" + std::string(100, '-') + " ";
  std::string kml = "<kml><Document>\n";
  for (int k = 0; kml.size() < (std::size_t{24} << 20); ++k) {
    const std::string n = std::to_string(k);
    kml += "<Style id=\"s" + n + "\"><IconStyle><scale>" + n + "</scale></IconStyle>" +
           "<LabelStyle><color>ff" + (k % 2 ? "\n" : "\r") + n + "</color></LabelStyle>" +
           std::string(k % 5000, ' ') + "</Style>\n";
    kml += k % 2 == 0
               ? "<!-- " + hidden + " -->\n"
               : "<Placemark><description><![CDATA[" + hidden + "]]></description></Placemark>\r";
  }
  kml += "</Document></kml>\n";
  const auto dir = test::FreshFolder("vestorn-style-skim");
  const auto path = dir / "big.kml";
  test::WriteBytes(path, kml);
  const ConvertOptions options = StyleOptions();
  KmlSource source;
  ASSERT_TRUE(source.Open(path.string()).ok());
  const FieldSurvey survey = SurveyFields(source, options, kMaxKeyColumns, 8);
  ASSERT_TRUE(survey.status.ok()) << survey.status.message;
  Styles whole;
  Engine(whole, options, nullptr, Engine::Purpose::kValues)
      .ScanPlacemarks(PrepareSource(kml, options.text_case()).text);
  ASSERT_GT(whole.styles.size(), 300U);
  EXPECT_EQ(survey.styles.size(), whole.styles.size());
  EXPECT_TRUE(survey.styles == whole.styles);
}

// The styleUrls used, counted by Placemark, after the keys.
TEST(StyleColumns, TheListingCountsTheStylesUsed) {
  const auto dir = test::FreshFolder("vestorn-style-list");
  const auto path = dir / "a.kml";
  test::WriteBytes(path, Doc(std::string(kPin) + Point("a", "<styleUrl>#pin</styleUrl>") +
                             Point("b", "<styleUrl>#nowhere</styleUrl>") +
                             Point("c", "<styleUrl>#pin</styleUrl>") + Point("d", "")));
  for (const bool style : {false, true}) {
    ConvertOptions options;
    options.style = style;
    Conversion run({.options = options, .codeset = CodesetNamed("utf-8"), .list_fields = true});
    ASSERT_TRUE(run.Open(path.string()).ok());
    const FieldListing listing = run.ListFields();
    ASSERT_TRUE(listing.status.ok());
    EXPECT_EQ(listing.text, style ? "source,key,count\r\nstyle,#pin,2\r\nstyle,#nowhere,1\r\n"
                                  : "source,key,count\r\n");
  }
}

// More shared styles than the conversion keeps fail before any row; as many
// convert.
TEST(StyleColumns, MoreSharedStylesThanTheLimitFail) {
  const auto dir = test::FreshFolder("vestorn-style-limit");
  const auto path = dir / "a.kml";
  for (const std::size_t count : {kMaxStyles, kMaxStyles + 1}) {
    SCOPED_TRACE(count);
    std::string kml = "<kml><Document>";
    for (std::size_t k = 0; k < count; ++k) {
      kml += "<Style id=\"s" + std::to_string(k) + "\"></Style>";
    }
    kml += Point("a", "<styleUrl>#s0</styleUrl>") + "</Document></kml>";
    test::WriteBytes(path, kml);
    Gathered gathered;
    Conversion run({.options = StyleOptions(), .codeset = CodesetNamed("utf-8")});
    ASSERT_TRUE(run.Open(path.string()).ok());
    const ConversionResult result = run.Run(gathered);
    if (count > kMaxStyles) {
      EXPECT_EQ(result.status.code, ConversionStatus::Code::kTooManyStyles);
      EXPECT_EQ(gathered.rows, "");
    } else {
      ASSERT_TRUE(result.status.ok());
      EXPECT_EQ(NamesAndStyles(gathered.rows), std::vector<std::string>{"A:s0,,,,,,,"});
    }
  }
}

#if defined(VESTORN_KMZ)
// In an archive, a styleUrl may name the main KML before its '#'.
TEST(StyleColumns, AnArchiveNamesItsOwnFile) {
  const auto dir = test::FreshFolder("vestorn-style-kmz");
  const auto path = dir / "a.kmz";
  test::WriteBytes(
      path, test::MakeZip({{"doc.kml",
                            Doc(std::string(kPin) + Point("a", "<styleUrl>doc.kml#pin</styleUrl>") +
                                Point("b", "<styleUrl>other.kml#pin</styleUrl>"))}}));
  Gathered gathered;
  Conversion run({.options = StyleOptions(), .codeset = CodesetNamed("utf-8")});
  ASSERT_TRUE(run.Open(path.string()).ok());
  ASSERT_TRUE(run.Run(gathered).status.ok());
  EXPECT_EQ(NamesAndStyles(gathered.rows),
            (std::vector<std::string>{"A:pin,pin.png,ff00ff00,1.2,ff0000ff,,,", "B:,,,,,,,"}));
}
#endif

}  // namespace
}  // namespace vestorn
