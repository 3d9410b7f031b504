// The pieces a large file is scanned in. Where a piece is cut: two pieces
// that hold the same bytes around a cut find the same one. How the caller
// takes them in order: cut anywhere, not only where the reading cuts them,
// they hand on the text and rows of one thread, the rows printed ahead taken
// only from pieces that begin and end at rest, and a gap between two pieces
// told as a file that changed.
#include "scan_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"

namespace vestorn::scan {
namespace {

TEST(CutNear, CutsAfterAPlacemarksEndElseAfterATagElseAfterASingleByte) {
  const std::string far_end =
      std::string(PieceReader::kLookBack, 'x') + "</Placemark>";  // beyond the look-back
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t at;
    std::size_t cut;
  };
  const Case cases[] = {
      {"a Placemark's end", "<a><b></Placemark><c>", 1, 18},
      {"in any letter case", "<a><b></pLaCeMaRk><c>", 1, 18},
      {"begun before the place", "<a></Placemark><c>", 8, 15},
      {"the first of two", "</Placemark></Placemark>", 0, 12},
      {"no Placemark's end: after the first '>'", "ab<c>d<e>", 1, 5},
      {"beyond the look-back: after the first '>'", "<a>" + far_end, 0, 3},
      {"no '>': after an ASCII character but CR", "\r\r\xC3\xA9z\xC3\xA9", 0, 5},
      {"nothing of that: the window's end", "\xE6\x9D\xB1\r\xE6\x9D\xB1", 0, 7},
      {"at the end", "<a>", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PieceReader::CutNear(c.bytes, c.at), c.cut);
  }
}

// A piece read at its place holds a page before its nominal start, its
// neighbour the look-back after its nominal end: both find the same cut.
TEST(CutNear, TwoPiecesHoldingTheBytesAroundACutFindTheSameOne) {
  const std::string kml = test::ReadBytes(VESTORN_TEST_DATA "/corpus/libkml-kmlsamples.kml");
  const std::string text = kml + std::string(PieceReader::kLookBack, 'x') + "<a>" + kml;
  for (std::size_t at = 0; at < text.size(); at += 37) {
    const std::size_t cut = PieceReader::CutNear(text, at);
    ASSERT_GE(cut, std::min(at + 1, text.size()));
    const std::size_t from = at < PieceReader::kBefore ? 0 : at - PieceReader::kBefore;
    const std::string_view later = std::string_view(text).substr(from);
    const std::string_view earlier =
        std::string_view(text).substr(0, std::min(text.size(), at + PieceReader::kLookBack));
    EXPECT_EQ(PieceReader::CutNear(later, at - from) + from, cut) << at;
    EXPECT_EQ(PieceReader::CutNear(earlier, at), cut) << at;
  }
}

// What a scan hands on.
struct Delivered {
  std::string text, rows;
  std::vector<std::uint64_t> unclosed;
  SourceStatus::Code code = SourceStatus::Code::kOk;
  std::uint64_t offset = 0;  // of a fault
  std::uint64_t utf16_length = 0;
  std::uint64_t chunks_ahead = 0;
  std::uint64_t formula_cells = 0;  // the cells printed that may run as formulas
};

class PrintingSink final : public RowSink {
 public:
  explicit PrintingSink(const ConvertOptions& options) : printer(options) {}
  void Add(const Row& row) override { printer.Add(row); }
  void PlacemarkNotClosed(std::uint64_t at) override { unclosed.push_back(at); }
  CsvPrinter printer;
  std::vector<std::uint64_t> unclosed;
};

void Keep(Delivered& out, const ScanResult& result, const PrintingSink& sink) {
  out.code = result.status.code;
  out.offset = result.status.offset;
  out.utf16_length = result.utf16_length;
  out.chunks_ahead = result.chunks_ahead;
  out.rows = sink.printer.text();
  out.formula_cells = sink.printer.formula_cells();
  out.unclosed = sink.unclosed;
}

// The file on the caller's thread alone.
Delivered OneThread(const std::filesystem::path& path, const ConvertOptions& options) {
  Delivered out;
  KmlSource source;
  EXPECT_TRUE(source.Open(path.string()).ok());
  PrintingSink sink(options);
  Engine engine(sink, options);
  const ScanResult result = ScanSource(
      source, source.reader(), engine, true,
      [&](std::string_view text, std::uint64_t) {
        out.text.append(text);
        return true;
      },
      nullptr, 1);
  Keep(out, result, sink);
  return out;
}

// The file's bytes cut at `cuts` (ascending), each piece prepared on its own
// and scanned ahead, as helpers far ahead of the caller would (twice, in a
// room used before), then taken in order, and the input's end after them. `gap` moves the offset of
// piece `gap` and those after it on by one byte, as if a byte had gone from the file between two
// readings.
Delivered InPieces(const std::filesystem::path& path, const std::string& bytes,
                   const std::vector<std::size_t>& cuts, const ConvertOptions& options,
                   std::size_t gap = 0) {
  Delivered out;
  KmlSource source;
  EXPECT_TRUE(source.Open(path.string()).ok());
  PrintingSink sink(options);
  Engine engine(sink, options);
  InOrder in_order(source, engine, &sink.printer, true);
  std::vector<std::size_t> ends = cuts;
  ends.push_back(bytes.size());
  std::vector<Piece> pieces(ends.size() + 1);
  for (std::size_t k = 0, from = 0; k < ends.size(); from = ends[k++]) {
    Piece& piece = pieces[k];
    const std::size_t size = ends[k] - from;
    piece.turn = k;
    piece.raw = NewPageBuffer(size + 1);
    piece.text = NewPageBuffer(Preparer::MaxOutput(size));
    std::memcpy(piece.raw.get(), bytes.data() + from, size);
    piece.raw_size = size;
    piece.offset = from + (gap != 0 && k >= gap ? 1 : 0);
    piece.bytes_read = ends[k];
    PreparePiece(piece, options, true, true);
    PreparePiece(piece, options, true, true);
  }
  pieces.back().turn = ends.size();
  pieces.back().end = true;
  pieces.back().bytes_read = bytes.size();
  for (Piece& piece : pieces) {
    const std::optional<ScanResult> result =
        in_order.Take(piece, [&](std::string_view text, std::uint64_t) {
          out.text.append(text);
          return true;
        });
    if (result) {
      Keep(out, *result, sink);
      return out;
    }
  }
  ADD_FAILURE() << "the input's end did not end the scan";
  return out;
}

// Where each `mark` ends in `bytes`.
std::vector<std::size_t> After(const std::string& bytes, std::string_view mark) {
  std::vector<std::size_t> at;
  for (std::size_t k = bytes.find(mark); k != std::string::npos; k = bytes.find(mark, k + 1)) {
    at.push_back(k + mark.size());
  }
  return at;
}

// Cuts within a Placemark's tag and at its end, one after the other: each
// piece from a cut within a tag ends at rest, but begins where the
// caller's walk does not.
std::vector<std::size_t> Merged(const std::string& bytes) {
  std::vector<std::size_t> at = After(bytes, "<coord");
  const std::vector<std::size_t> ends = After(bytes, "</Placemark>");
  at.insert(at.end(), ends.begin(), ends.end());
  std::sort(at.begin(), at.end());
  return at;
}

TEST(InOrder, PiecesCutAnywhereGiveWhatOneThreadGives) {
  const auto dir = test::FreshFolder("vestorn-pieces");
  std::string bytes = "\xEF\xBB\xBF<kml><Document>\r\n";
  for (int k = 0; k < 12; ++k) {
    // Every other name may run as a formula.
    bytes += "<Placemark><name>" + std::string(k % 2 == 0 ? "=" : "") + "東京 " +
             std::to_string(k) +
             "</name>\r\n<description>a\rb</description><Point><coordinates>139.7," +
             std::to_string(k) + "</coordinates></Point></Placemark>\r\n";
  }
  bytes += "</Document></kml>\n";
  std::string with_nul = bytes;
  with_nul[with_nul.rfind("<Point>") + 3] = '\0';
  std::vector<std::size_t> every_byte(bytes.size() - 1);
  for (std::size_t k = 0; k < every_byte.size(); ++k) every_byte[k] = k + 1;

  ConvertOptions own_case;
  own_case.letter_case = LetterCase::kKeep;
  // How many pieces are taken as they were scanned ahead: all, none (each
  // ends within a Placemark), some but not all, or any number.
  enum class Ahead { kAll, kNone, kSome, kEither };
  struct Case {
    const char* name;
    const std::string& bytes;
    std::vector<std::size_t> cuts;
    Ahead ahead;
  };
  const Case cases[] = {
      {"at Placemarks' ends", bytes, After(bytes, "</Placemark>"), Ahead::kAll},
      {"between CR and LF", bytes, After(bytes, "</Placemark>\r"), Ahead::kSome},
      {"within a character", bytes, After(bytes, "\xE6\x9D\xB1\xE4"), Ahead::kNone},
      {"within a tag", bytes, After(bytes, "<coord"), Ahead::kNone},
      {"within a tag, then at a Placemark's end", bytes, Merged(bytes), Ahead::kSome},
      {"every byte", bytes, every_byte, Ahead::kEither},
      {"a NUL byte", with_nul, After(with_nul, "</Placemark>"), Ahead::kSome},
  };
  const auto path = dir / "pieces.kml";
  for (const ConvertOptions& options : {ConvertOptions{}, own_case}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << c.name << (options.letter_case == LetterCase::kKeep ? ", own case" : ""));
      test::WriteBytes(path, c.bytes);
      const Delivered one = OneThread(path, options);
      EXPECT_GT(std::count(one.rows.begin(), one.rows.end(), '\n'), 1);
      const Delivered pieces = InPieces(path, c.bytes, c.cuts, options);
      EXPECT_EQ(pieces.code, one.code);
      EXPECT_EQ(pieces.offset, one.offset);
      EXPECT_EQ(pieces.text, one.text);
      EXPECT_EQ(pieces.rows, one.rows);
      EXPECT_EQ(pieces.formula_cells, one.formula_cells);
      EXPECT_GT(one.formula_cells, 1u);
      EXPECT_EQ(pieces.unclosed, one.unclosed);
      EXPECT_EQ(pieces.utf16_length, one.utf16_length);
      switch (c.ahead) {
        case Ahead::kAll:
          EXPECT_EQ(pieces.chunks_ahead, c.cuts.size() + 1);
          break;
        case Ahead::kNone:
          EXPECT_EQ(pieces.chunks_ahead, 0u);
          break;
        case Ahead::kSome:
          EXPECT_GT(pieces.chunks_ahead, 0u);
          EXPECT_LT(pieces.chunks_ahead, c.cuts.size() + 1);
          break;
        case Ahead::kEither:
          break;
      }
    }
  }
}

// With the plain habits a piece is taken as scanned ahead unless a row in
// it wants the Placemark's name before it is read (a line's name after its
// coordinates): that piece alone is scanned again in its turn, and the rows
// are one thread's.
TEST(InOrder, PlainHabitsTakePiecesAheadUnlessANameComesLate) {
  const auto dir = test::FreshFolder("vestorn-plain-pieces");
  const std::string bytes =
      "<kml><Document>\n"
      "<Placemark><name>Point A</name><Point><coordinates>1,2</coordinates></Point></Placemark>\n"
      "<Placemark><name>Line B</name><LineString><coordinates>1,2 3,4</coordinates>"
      "</LineString></Placemark>\n"
      "<Placemark><LineString><coordinates>5,6 7,8</coordinates></LineString>"
      "<name>Line C</name></Placemark>\n"
      "<Placemark><name>Point D</name><Point><coordinates>9,9</coordinates></Point></Placemark>\n"
      "</Document></kml>\n";
  const auto path = dir / "plain.kml";
  test::WriteBytes(path, bytes);
  ConvertOptions options;
  options.plain = true;
  options.letter_case = LetterCase::kKeep;
  const std::vector<std::size_t> cuts = After(bytes, "</Placemark>\n");
  const Delivered one = OneThread(path, options);
  const Delivered pieces = InPieces(path, bytes, cuts, options);
  EXPECT_EQ(pieces.rows, one.rows);
  EXPECT_NE(one.rows.find("4,3,2,,,Line B\r\n"), std::string::npos) << one.rows;
  EXPECT_EQ(pieces.chunks_ahead, cuts.size());  // all but Line C's
}

TEST(InOrder, PiecesThatDoNotMeetTellAFileThatChanged) {
  const auto dir = test::FreshFolder("vestorn-pieces");
  std::string bytes = "<kml><Document>\n";
  for (int k = 0; k < 6; ++k) {
    bytes += "<Placemark><name>" + std::to_string(k) +
             "</name><Point><coordinates>1,2</coordinates></Point></Placemark>\n";
  }
  bytes += "</Document></kml>\n";
  const auto path = dir / "changed.kml";
  test::WriteBytes(path, bytes);
  const std::vector<std::size_t> cuts = After(bytes, "</Placemark>");
  const std::size_t gap = 3;  // the fourth piece
  const Delivered pieces = InPieces(path, bytes, cuts, {}, gap);
  EXPECT_EQ(pieces.code, SourceStatus::Code::kRead);
  // The pieces before it were handed on, and nothing after.
  EXPECT_EQ(pieces.text, PrepareSource(bytes.substr(0, cuts[gap - 1]), LetterCase::kUpper).text);
  EXPECT_EQ(std::count(pieces.rows.begin(), pieces.rows.end(), '\n'), gap);
}

// What a walk gives: each row's coordinates, altitude and vertex number;
// and whether it told anything that would spoil a part (tuples guessed
// from values joined by commas alone).
struct VertexRows final : RowSink {
  void Add(const Row& row) override {
    rows.push_back({std::string(row.lat), std::string(row.lon),
                    row.columns != nullptr ? std::string(row.columns->alt) : std::string(),
                    row.vertex});
  }
  void CommaTuples(std::uint64_t) override { spoiled = true; }
  struct Line {
    std::string lat, lon, alt;
    std::uint64_t vertex;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> rows;
  bool spoiled = false;
};

// Tuples apart by every kind of blank, with and without an altitude, some
// with blanks beside their commas and one without a latitude.
std::string LongLineText() {
  static constexpr std::string_view kBlanks[] = {" ", "\n", "\r\n", "\t", "  \r\n\t", " \t "};
  std::string coordinates;
  for (int k = 0; k < 24; ++k) {
    coordinates += std::to_string(k * 7 % 180) + "." + std::to_string(k) + "," +
                   (k % 5 == 3 ? " " : "") + "-" + std::to_string(k % 90) + ".5";
    if (k % 3 == 0) coordinates += (k % 4 == 0 ? " , " : ",") + std::to_string(100 + k);
    if (k == 11) coordinates += " 42";  // a tuple without a latitude
    coordinates += kBlanks[k % std::size(kBlanks)];
  }
  return coordinates;
}

std::string LongTrackText() {
  std::string track;
  for (int k = 0; k < 12; ++k)
    track += "<when>2020-01-0" + std::to_string(k % 9 + 1) + "</when>\r\n";
  for (int k = 0; k < 16; ++k) {
    track += "<gx:coord>" + std::to_string(k) + ".5 -" + std::to_string(k * 3) + ".25" +
             (k % 2 == 0 ? " " + std::to_string(k * 10) : std::string()) + "</gx:coord>" +
             (k % 3 == 0   ? "\t"
              : k % 3 == 1 ? "\n"
                           : "");
  }
  track += "<ExtendedData><SchemaData><gx:SimpleArrayData name=\"hr\">";
  for (int k = 0; k < 16; ++k) track += "<gx:value>" + std::to_string(k * 5) + "</gx:value>\n";
  track += "</gx:SimpleArrayData></SchemaData></ExtendedData>";
  return track;
}

// A long Placemark's vertices cut into parts at every place, as the threads
// cut a file: the caller's walk stands at one cut, another walk scans from
// there to a later cut among the vertices, and its rows, numbered on from
// the caller's, are taken where both walks stood among the same vertices;
// elsewhere the caller scans the part itself. Every cut gives the rows of
// one walk, and the parts are taken where nothing but vertices stands in
// them; never where values joined by commas alone were guessed as tuples,
// nor where the caller's walk stands elsewhere than the part's began.
TEST(CutAmongVertices, PartsCutAnywhereAmongVerticesGiveTheRowsOfOneWalk) {
  const std::string head =
      "<kml><Document><Placemark><name>a</name><Point><coordinates>1,2</coordinates></Point>"
      "</Placemark>\r\n<Placemark><name>long</name><description>d</description>";
  const std::string tail =
      "</Placemark><Placemark><name>b</name><Point><coordinates>3,4</coordinates></Point>"
      "</Placemark></Document></kml>\n";
  const auto line = [&](std::string_view coordinates) {
    return head + "<LineString><coordinates>\n" + std::string(coordinates) +
           "</coordinates></LineString>" + tail;
  };
  std::string comma_joined;
  for (int k = 0; k < 12; ++k) comma_joined += "1,2,3,4,5," + std::to_string(k) + " ";
  ConvertOptions alt;
  alt.alt = true;
  ConvertOptions own_case;
  own_case.letter_case = LetterCase::kKeep;
  enum class Taken { kSome, kNone };
  struct Case {
    const char* name;
    std::string text;
    ConvertOptions options = {};
    Taken taken = Taken::kSome;
  };
  const Case cases[] = {
      {"a line", line(LongLineText())},
      {"a line, altitudes", line(LongLineText()), alt},
      {"a line in its own case", line(LongLineText()), own_case},
      {"a track", head + "<gx:Track>\n" + LongTrackText() + "</gx:Track>" + tail},
      {"a track, altitudes", head + "<gx:Track>" + LongTrackText() + "</gx:Track>" + tail, alt},
      {"comments among the tuples",
       line("1,2 <!-- 3,4 5,6 --> 7,8 9,10\n<!--x-->11,12 13,14\t15,16 <!-- 17,18 -->19,20")},
      {"a comment among a track's points", head + "<gx:Track>" + LongTrackText() +
                                               "<!-- <gx:coord>9 9</gx:coord> -->" +
                                               LongTrackText() + "</gx:Track>" + tail},
      {"values joined by commas alone", line(comma_joined), {}, Taken::kNone},
      // A Point decides the Placemark: a track after it gives no rows.
      {"a track after a Point",
       head + "<MultiGeometry><Point><coordinates>5,6</coordinates></Point><gx:Track>" +
           LongTrackText() + "</gx:Track></MultiGeometry>" + tail,
       {},
       Taken::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = PrepareSource(c.text, c.options.text_case()).text;
    VertexRows whole;
    Engine(whole, c.options).ScanPlacemarks(text);
    ASSERT_GE(whole.rows.size(), 3u);
    std::size_t taken = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
      std::size_t cut = 0, end = 0;
      const Engine::Among among = PieceReader::CutAmongVertices(text, at, cut);
      if (among == Engine::Among::kNone) continue;
      for (const std::size_t step : {std::size_t{1}, std::size_t{9}, std::size_t{60}}) {
        if (PieceReader::CutAmongVertices(text, cut + step, end) != among) continue;
        SCOPED_TRACE(testing::Message() << "parts cut at " << cut << " and " << end);
        VertexRows rows, part_rows;
        Engine walk(rows, c.options), part(part_rows, c.options);
        walk.BeginScan();
        walk.ScanChunk(std::string_view(text).substr(0, cut));
        part.BeginScan();
        part.BeginAmongVertices(among);
        part.ScanChunk(std::string_view(text).substr(cut, end - cut));
        if (part.SettleAmongVertices(among) && part.StillAmongVertices(among) &&
            !part_rows.spoiled && walk.SettleAmongVertices(among)) {
          const std::uint64_t before = walk.vertices_given();
          for (VertexRows::Line row : part_rows.rows) {
            row.vertex += before;
            rows.rows.push_back(row);
          }
          walk.SkipAmongVertices(part);
          ++taken;
        } else {
          walk.ScanChunk(std::string_view(text).substr(cut, end - cut));
        }
        walk.ScanChunk(std::string_view(text).substr(end));
        walk.EndScan();
        ASSERT_EQ(rows.rows.size(), whole.rows.size());
        ASSERT_TRUE(rows.rows == whole.rows);
      }
    }
    if (c.taken == Taken::kSome) {
      EXPECT_GT(taken, 0u);
    } else {
      EXPECT_EQ(taken, 0u);
    }
  }
}

}  // namespace
}  // namespace vestorn::scan
