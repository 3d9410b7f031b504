// The one conversion both programs run: its rows written as they are printed
// or held whole with the text, and what it tells besides them as values.
#include "conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "csv_encoding.h"
#include "csv_printer.h"
#include "engine.h"
#include "files.h"
#include "prepare.h"
#if defined(VESTORN_KMZ)
#include "zip_archive.h"
#endif

namespace vestorn {
namespace {

const std::string kKml = test::ReadBytes(VESTORN_TEST_DATA "/corpus/libkml-kmlsamples.kml");

// Rows gathered as they are written, one call at a time; a write refused, or
// the reading stopped, after so many calls.
class Gathered final : public RowOutput {
 public:
  bool Write(std::string_view bytes) override {
    if (busy_.exchange(true)) overlapped = true;
    rows.append(bytes);
    ++writes;
    busy_ = false;
    return writes != refuse_at;
  }
  bool Read(std::string_view chunk, std::uint64_t bytes_read) override {
    text.append(chunk);
    if (bytes_read < last_read) backwards = true;
    last_read = bytes_read;
    return ++reads != stop_at;
  }

  std::string rows, text;
  int writes = 0, reads = 0;
  int refuse_at = -1, stop_at = -1;
  std::uint64_t last_read = 0;
  bool overlapped = false, backwards = false;

 private:
  std::atomic<bool> busy_{false};
};

// The rows of `kml` as the engine gives them on the whole prepared text.
std::string EngineRows(std::string_view kml, const ConvertOptions& options) {
  const PreparedText prepared = PrepareSource(kml, options.text_case());
  CsvPrinter printer(options);
  printer.PrintHeader();
  Engine(printer, options).ScanPlacemarks(prepared.text);
  return std::string(printer.text());
}

std::string Many(std::string_view kml, std::size_t size) {
  std::string many = "<kml><Document>\n";
  while (many.size() < size) many += kml;
  return many + "</Document></kml>\n";
}

using Code = ConversionStatus::Code;
using Warning = ConversionWarning::Code;

// Every way a conversion ends, for a file of one piece and one of many read
// over several threads: the rows the engine gives, written in order and one
// call at a time, the same held whole with the text; a fault after the rows
// before it; the Placemarks left open at their bytes in the file; a file
// without a Placemark; keys past the header's room, before any row.
TEST(Conversion, EndsAndWarningsAreValues) {
  const auto dir = test::FreshFolder("vestorn-conversion");
  const std::string open = "<Placemark><name>open</name><Point><coordinates>1,2</coordinates>\n";
  std::string keys = "<kml><Placemark><ExtendedData>";
  for (std::size_t k = 0; k <= kMaxKeyColumns; ++k) {
    keys += "<Data name=\"k" + std::to_string(k) + "\"><value>v</value></Data>";
  }
  keys += "</ExtendedData></Placemark></kml>";
  ConvertOptions data;
  data.data = true;
  ConvertOptions ids;
  ids.ids = true;
  // Values joined by commas alone, told once at the first such coordinates,
  // among the Placemarks left open; and in a text scanned on several threads.
  const std::string commas =
      "<Placemark><LineString><coordinates>1,2,3,4,5,6</coordinates></LineString></Placemark>\n";
  const std::string joined = "\xEF\xBB\xBF<kml>\r\n" + open + commas + commas + open;
  std::string many_joined = "<kml>";
  while (many_joined.size() < (3u << 20)) many_joined += commas;
  const struct {
    const char* name;
    std::string kml;
    ConvertOptions options = {};
    Code code = Code::kOk;
    std::vector<ConversionWarning> warnings = {};
    SourceStatus::Code source = SourceStatus::Code::kOk;
  } cases[] = {
      {"samples", kKml},
      {"many samples, numbered", Many(kKml, 3 << 20), ids},
      {"a fault after rows", kKml + "\xC3(", {}, Code::kSource, {}, SourceStatus::Code::kNotUtf8},
      {"left open",
       "\xEF\xBB\xBF<kml>\r\n" + open + open,
       {},
       Code::kOk,
       {{Warning::kPlacemarkNotClosed, 10}, {Warning::kPlacemarkNotClosed, 76}}},
      {"many, the last left open",
       Many(kKml, 3 << 20) + open,
       {},
       Code::kOk,
       {{Warning::kPlacemarkNotClosed, Many(kKml, 3 << 20).size()}}},
      {"no Placemark", "<gpx><trk></trk></gpx>", {}, Code::kOk, {{Warning::kNoPlacemark, 0}}},
      {"values joined by commas",
       joined,
       {},
       Code::kOk,
       {{Warning::kPlacemarkNotClosed, joined.find("<Placemark>")},
        {Warning::kCommaTuples, joined.find("<coordinates>1,2,3")},
        {Warning::kPlacemarkNotClosed, joined.rfind("<Placemark>")}}},
      {"many values joined by commas",
       many_joined,
       {},
       Code::kOk,
       {{Warning::kCommaTuples, many_joined.find("<coordinates>")}}},
      {"too many keys", keys, data, Code::kTooManyKeys},
  };
  const auto path = dir / "a.kml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(path, c.kml);
    Gathered gathered;
    Conversion run({.options = c.options, .codeset = CodesetNamed("utf-8")});
    ASSERT_TRUE(run.Open(path.string()).ok());
    const ConversionResult result = run.Run(gathered);
    EXPECT_EQ(result.status.code, c.code);
    EXPECT_EQ(result.status.source.code, c.source);
    ASSERT_EQ(result.warnings.size(), c.warnings.size());
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_EQ(result.warnings[i].code, c.warnings[i].code) << i;
      EXPECT_EQ(result.warnings[i].offset, c.warnings[i].offset) << i;
    }
    EXPECT_FALSE(gathered.overlapped);
    EXPECT_FALSE(gathered.backwards);
    if (c.code == Code::kTooManyKeys) {
      EXPECT_EQ(gathered.writes, 0);
      continue;
    }
    // The rows before a fault are written all the same.
    const std::string kml = c.source == SourceStatus::Code::kOk ? c.kml : kKml;
    EXPECT_TRUE(gathered.rows == EngineRows(kml, c.options));
    EXPECT_TRUE(gathered.text == PrepareSource(kml, c.options.text_case()).text);

    Conversion whole_run({.options = c.options, .codeset = CodesetNamed("utf-8")});
    ASSERT_TRUE(whole_run.Open(path.string()).ok());
    const WholeConversion whole = whole_run.RunWhole(0);
    EXPECT_EQ(whole.result.status.code, c.code);
    EXPECT_EQ(whole.result.warnings.size(), c.warnings.size());
    EXPECT_TRUE(whole.rows == gathered.rows);
    EXPECT_TRUE(whole.text == gathered.text);
    if (c.code == Code::kOk) {
      EXPECT_EQ(whole.utf16_length, PrepareSource(kml, c.options.text_case()).utf16_length);
    }
  }
}

// The cells that may run as formulas are counted once each, whether the
// text is one piece or many scanned ahead on other threads, written whole
// or held in memory: the description on every vertex row with details,
// the Placemark's name again with ids, a key once in the header; a
// listing's keys as its cells.
TEST(Conversion, CountsTheFormulaCellsOnceWhateverThePieces) {
  const auto dir = test::FreshFolder("vestorn-conversion");
  const auto path = dir / "a.kml";
  const std::string placemark =
      "<Placemark><name>=n</name><description>-d</description>"
      "<LineString><coordinates>-1,2 -3,4</coordinates></LineString></Placemark>\n"
      "<Placemark><name>-5</name><Point><coordinates>=1,2</coordinates></Point></Placemark>\n";
  // Now and then a Placemark longer than a piece, which the pieces scanned
  // ahead do not end at rest in: their rows are not taken, but scanned
  // again in turn.
  std::string block;
  for (int k = 0; k < 2000; ++k) block += placemark;
  block += "<Placemark><name>long</name><description>" + std::string(300 << 10, 'x') +
           "</description></Placemark>\n";
  const std::string kml = Many(
      "<Placemark><ExtendedData><Data name=\"@k\"><value>1</value></Data></ExtendedData>"
      "</Placemark>\n" +
          block,
      4 << 20);
  test::WriteBytes(path, kml);
  std::uint64_t pairs = 0, keys = 0;
  for (std::size_t at = kml.find(placemark); at != std::string::npos;
       at = kml.find(placemark, at + 1)) {
    ++pairs;
  }
  for (std::size_t at = kml.find("@k"); at != std::string::npos; at = kml.find("@k", at + 1)) {
    ++keys;
  }
  ASSERT_GT(pairs, 10000u);
  const struct {
    const char* name;
    ConvertOptions options;
    std::uint64_t cells;
  } cases[] = {
      // A vertex row's name is its number; "-5" is a number.
      {"names", {}, 0},
      {"details", {.details = true}, 2 * pairs},
      {"ids", {.ids = true}, 2 * pairs},
      {"details and the key", {.details = true, .data = true}, 2 * pairs + 1},
      {"safe", {.details = true, .safe_cells = true}, 2 * pairs},
  };
  for (const auto& c : cases) {
    for (const unsigned threads : {1u, 0u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
      Gathered gathered;
      Conversion run({.options = c.options, .codeset = CodesetNamed("utf-8"), .threads = threads});
      ASSERT_TRUE(run.Open(path.string()).ok());
      EXPECT_EQ(run.Run(gathered).formula_cells, c.cells);
      Conversion whole(
          {.options = c.options, .codeset = CodesetNamed("utf-8"), .threads = threads});
      ASSERT_TRUE(whole.Open(path.string()).ok());
      EXPECT_EQ(whole.RunWhole(0).result.formula_cells, c.cells);
    }
  }
  Conversion listing({.options = {}, .codeset = CodesetNamed("utf-8"), .list_fields = true});
  ASSERT_TRUE(listing.Open(path.string()).ok());
  const FieldListing listed = listing.ListFields();
  EXPECT_EQ(listed.text, "source,key,count\r\ndata,@k," + std::to_string(keys) + "\r\n");
  EXPECT_EQ(listed.formula_cells, 1u);
}

// An output that refuses rows, or asks the reading to stop, stops the
// conversion: nothing more is written, the file is not read to its end, and
// no warning is told (of the Placemark left open there).
TEST(Conversion, AnOutputStopsIt) {
  const auto dir = test::FreshFolder("vestorn-conversion");
  const auto path = dir / "many.kml";
  test::WriteBytes(path, Many(kKml, 3 << 20) + "<Placemark>");
  for (const bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "a write refused" : "the reading stopped");
    Gathered gathered;
    (refuse ? gathered.refuse_at : gathered.stop_at) = 2;
    Conversion conversion({.options = {}, .codeset = CodesetNamed("utf-8")});
    ASSERT_TRUE(conversion.Open(path.string()).ok());
    const ConversionResult result = conversion.Run(gathered);
    EXPECT_EQ(result.status.code, Code::kStopped);
    EXPECT_TRUE(result.warnings.empty());
    // A write refused is seen by the reading once the rows handed on before
    // it are out, a few chunks later at most; the file has many more.
    EXPECT_LE(gathered.writes, refuse ? 2 : 3);
    EXPECT_LE(gathered.reads, refuse ? 8 : 2);
  }
}

// A conversion held whole tells its progress as it reads: the input's bytes
// taken so far, never backwards, until the whole file is taken; a progress that
// answers false stops it there, as the window's Cancel does, with no rows
// and no text of the rest. So it does while it reads a text that a
// NetworkLink leads to, chunk by chunk too.
TEST(Conversion, HeldWholeItTellsItsProgressAndStopsWhenTold) {
  const auto dir = test::FreshFolder("vestorn-conversion");
  // Many parts of a MiB or two, scanned on several threads each whole.
  const std::string kml = Many(kKml, 8 << 20) + "<Placemark>";
  test::WriteBytes(dir / "many.kml", kml);
  const std::string linking =
      "<kml><NetworkLink><Link><href>many.kml</href></Link></NetworkLink></kml>";
  test::WriteBytes(dir / "linking.kml", linking);
  const struct {
    const char* file;
    std::string text;  // its own, held whole
  } cases[] = {{"many.kml", kml}, {"linking.kml", linking}};
  for (const auto& c : cases) {
    std::size_t all_rows = 0;
    for (const int stop_at : {-1, 2}) {
      SCOPED_TRACE(testing::Message() << c.file << ", " << stop_at);
      std::vector<std::uint64_t> told;
      Conversion conversion({.options = {}, .codeset = CodesetNamed("utf-8")});
      ASSERT_TRUE(conversion.Open((dir / c.file).string()).ok());
      const WholeConversion whole = conversion.RunWhole(0, [&](std::uint64_t bytes_read) {
        told.push_back(bytes_read);
        return static_cast<int>(told.size()) != stop_at;
      });
      ASSERT_FALSE(told.empty());
      EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
      if (stop_at < 0) {
        EXPECT_EQ(whole.result.status.code, Code::kOk);
        EXPECT_GE(told.size(), 3u);  // a chunk at a time, not once at the end
        EXPECT_GE(told.back(), c.text.size());
        EXPECT_TRUE(whole.text == PrepareSource(c.text).text);
        all_rows = whole.rows.size();
        EXPECT_GT(all_rows, kml.size() / 10);
      } else {
        EXPECT_EQ(whole.result.status.code, Code::kStopped);
        EXPECT_EQ(told.size(), 2u);
        EXPECT_TRUE(whole.result.warnings.empty());
        EXPECT_LT(whole.text.size(), kml.size() / 2);
        EXPECT_LT(whole.rows.size(), all_rows / 2);
      }
    }
  }
}

// An output that writes over the file after the first chunk, in place, as
// an editor or a program that logs into it may, while the rest is read.
class Rewriting final : public RowOutput {
 public:
  Rewriting(const std::filesystem::path& path, const std::string& bytes)
      : path_(path), bytes_(bytes) {}
  bool Write(std::string_view) override { return true; }
  bool Read(std::string_view, std::uint64_t) override {
    if (++reads_ != 1) return true;
    const auto written = std::filesystem::last_write_time(path_);
    test::WriteBytes(path_, bytes_);
    // A clock as coarse as some file systems' gives it the old time: a
    // later one tells it all the same.
    std::filesystem::last_write_time(path_, written + std::chrono::seconds(1));
    return true;
  }

 private:
  std::filesystem::path path_;
  std::string bytes_;
  int reads_ = 0;
};

// A file written over while it is converted fails the conversion: the
// pieces read before and after, the keys and the values read ahead would be
// of two files, and the window's two panes with them. Shorter or of the same
// size, on one thread or many, with a first reading for the keys or one
// reading ahead.
TEST(Conversion, AFileWrittenOverWhileReadFails) {
  const auto dir = test::FreshFolder("vestorn-conversion");
  const auto path = dir / "a.kml";
  const std::string old_kml = Many(
      "<Placemark><name>Old</name><ExtendedData><Data name=\"a\"><value>1</value></Data>"
      "</ExtendedData><Point><coordinates>1,2</coordinates></Point></Placemark>\n",
      1 << 20);
  const std::string new_kml = Many(
      "<Placemark><name>New</name><ExtendedData><Data name=\"b\"><value>2</value></Data>"
      "</ExtendedData><Point><coordinates>3,4</coordinates></Point></Placemark>\n",
      1 << 20);
  ASSERT_EQ(old_kml.size(), new_kml.size());
  ConvertOptions ids;
  ids.ids = true;
  ConvertOptions data;
  data.data = true;
  for (const std::string& written : {new_kml, new_kml.substr(0, new_kml.size() / 2)}) {
    for (const unsigned threads : {1u, 0u}) {
      for (const ConvertOptions& options : {ConvertOptions{}, ids, data}) {
        SCOPED_TRACE(testing::Message()
                     << written.size() << " bytes written, " << threads << " threads, ids "
                     << options.ids << ", data " << options.data);
        test::WriteBytes(path, old_kml);
        Conversion conversion(
            {.options = options, .codeset = CodesetNamed("utf-8"), .threads = threads});
        ASSERT_TRUE(conversion.Open(path.string()).ok());
        Rewriting output(path, written);
        EXPECT_EQ(conversion.Run(output).status.code, Code::kChanged);
      }
    }
  }
}

#if defined(VESTORN_KMZ)
// The text of an archive held whole stops at its limit: a ZIP bomb cannot
// fill the memory. A file's text has none.
TEST(Conversion, AnArchivesTextHeldWholeStopsAtItsLimit) {
  const auto dir = test::FreshFolder("vestorn-conversion");
  const std::string kml = Many(kKml, 1 << 20);
  test::WriteBytes(dir / "a.kmz", test::MakeZip({{"doc.kml", kml}}));
  test::WriteBytes(dir / "a.kml", kml);
  const std::size_t text = PrepareSource(kml).text.size();
  const struct {
    const char* file;
    std::size_t limit;
    Code code;
  } cases[] = {
      {"a.kmz", text, Code::kOk},
      {"a.kmz", text - 1, Code::kTextTooLarge},
      {"a.kml", 1, Code::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << ", " << c.limit);
    Conversion conversion({.options = {}, .codeset = CodesetNamed("utf-8")});
    ASSERT_TRUE(conversion.Open((dir / c.file).string()).ok());
    const WholeConversion whole = conversion.RunWhole(c.limit);
    EXPECT_EQ(whole.result.status.code, c.code);
    EXPECT_LE(whole.text.size(), c.code == Code::kOk ? text : c.limit);
  }
}
#endif

}  // namespace
}  // namespace vestorn
