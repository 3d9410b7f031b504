// Fuzz target over the preparation and the engine. For any input bytes:
//
//  - the streaming preparer, fed in chunks of sizes drawn from the input,
//    gives the whole-input result: the same text, UTF-16 length and failure
//    (code and byte offset); the bytes before a failure's offset prepare
//    without fault, and the text streamed before it is a prefix of theirs;
//  - the prepared text is well-formed UTF-8 without NUL, every CR is followed
//    by LF and every LF preceded by CR, and no ASCII letter is lower case;
//  - the engine fed the prepared chunks as they come gives the rows (and the
//    Placemarks left open) of the whole text, and so does a second chunking
//    with other sizes, and a third whose pieces are scanned by fresh walks
//    wherever the walk before them stands at rest;
//  - those are the rows of a plain reference walk over the whole text
//    (reference_walk.h);
//  - every row is a CSV record of five fields ending "undefined,undefined"
//    whose latitude and longitude hold no white space, comma or '<';
//  - the text prepared in its own letter case fails as the upper-cased one
//    does, with the same UTF-16 length; the engine reading snippets and
//    descriptions from it meets all of the above (streamed, re-chunked, the
//    reference walk), and reading them from the upper-cased text changes no
//    row's first three fields, whatever markup they hold;
//  - the optional and attribute columns, and other option sets (every point,
//    polygon vertices, centroids, details with the description's pairs), on
//    the text prepared in their letter case, give the rows of the reference
//    walk in any chunks, each a record of as many fields as the header; with
//    details as well, they give the same rows but for the snippet and the
//    description;
//  - the command's --table (its keys left to the file), --time and
//    --folders, alone and together with --ids, read with a look ahead that
//    knows the whole text: an option that only adds columns leaves the
//    first five as the default has them; the rows are the same in any
//    chunks and the reference walk's looking ahead; the keys met are the
//    reference walk's; every row of a Placemark carries its values; and
//    kml2csv's reading of the input as a file (its survey, its readings
//    ahead, ScanSource) gives the same keys and rows.
//
// A broken invariant aborts with a message on standard error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "csv_printer.h"
#include "engine.h"
#include "field_survey.h"
#include "input_file.h"
#include "kml_input.h"
#include "kml_source.h"
#include "piece_sizes.h"
#include "prepare.h"
#include "printed_rows.h"
#include "reference_walk.h"
#include "scan_source.h"
#include "source_lookahead.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_engine: invariant broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

using vestorn::test::PrintedRows;

// Chunk sizes as the decoder and archive targets cut their inputs.
using ChunkSizes = vestorn::fuzz::PieceSizes;

bool SameStatus(const vestorn::Status& a, const vestorn::Status& b) {
  return a.code == b.code && a.offset == b.offset && a.message == b.message;
}

// Decodes prepared text, which must be well-formed UTF-8, to UTF-16.
std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    int len;
    char32_t cp, min;
    if (b < 0x80) {
      len = 1, cp = b, min = 0;
    } else if (b >= 0xC0 && b < 0xE0) {
      len = 2, cp = b & 0x1Fu, min = 0x80;
    } else if (b >= 0xE0 && b < 0xF0) {
      len = 3, cp = b & 0x0Fu, min = 0x800;
    } else if (b >= 0xF0 && b < 0xF5) {
      len = 4, cp = b & 0x07u, min = 0x10000;
    } else {
      Fail("prepared text: a byte that starts no UTF-8 sequence");
    }
    Check(utf8.size() - i >= static_cast<std::size_t>(len), "prepared text: cut sequence");
    for (int k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      Check((c & 0xC0u) == 0x80u, "prepared text: bad continuation byte");
      cp = (cp << 6) | (c & 0x3Fu);
    }
    Check(cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF),
          "prepared text: overlong form, surrogate or value beyond U+10FFFF");
    Check(cp != 0, "prepared text: NUL");
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
    i += static_cast<std::size_t>(len);
  }
  return out;
}

void CheckPreparedShape(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r')
      Check(i + 1 < text.size() && text[i + 1] == '\n', "prepared text: CR without LF");
    if (c == '\n') Check(i > 0 && text[i - 1] == '\r', "prepared text: LF without CR");
    Check(c < 'a' || c > 'z', "prepared text: lower-case ASCII letter");
  }
}

// Splits one row into its CSV fields; false when it is no well-formed record
// (a field holding a comma, quote or line break must be quoted).
bool SplitRecord(std::string_view row, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t i = 0;
  for (;;) {
    std::string field;
    if (i < row.size() && row[i] == '"') {
      for (++i;; ++i) {
        if (i == row.size()) return false;
        if (row[i] == '"') {
          if (i + 1 == row.size() || row[i + 1] != '"') break;
          ++i;
        }
        field.push_back(row[i]);
      }
      ++i;  // the closing quote
      if (i < row.size() && row[i] != ',') return false;
    } else {
      for (; i < row.size() && row[i] != ','; ++i) {
        if (row[i] == '"' || row[i] == '\r' || row[i] == '\n') return false;
        field.push_back(row[i]);
      }
    }
    fields.push_back(std::move(field));
    if (i == row.size()) return true;
    ++i;  // the comma
  }
}

void CheckRows(const std::vector<std::string>& rows, bool details, std::size_t width = 5) {
  std::vector<std::string> fields;
  for (const std::string& row : rows) {
    Check(SplitRecord(row, fields), "row: not a well-formed CSV record");
    Check(fields.size() == width, "row: not as many fields as columns");
    Check(details || (fields[3] == "undefined" && fields[4] == "undefined"),
          "row: last fields not 'undefined'");
    for (int k = 0; k < 2; ++k) {
      Check(fields[k].find_first_of(" \t\r\n,<") == std::string::npos,
            "row: white space, comma or '<' in a coordinate");
    }
  }
}

struct Outcome {
  vestorn::Status status;
  std::string text;
  std::uint64_t utf16_length = 0;
  PrintedRows found;
};

// Prepares `data` in chunks and scans each prepared chunk as it comes.
Outcome Stream(std::string_view data, std::uint64_t salt, vestorn::ConvertOptions options = {}) {
  Outcome out;
  PrintedRows sink;
  vestorn::Engine engine(sink, options);
  vestorn::Preparer preparer(options.letter_case);
  ChunkSizes sizes(data, salt);
  std::vector<char> buffer;
  engine.BeginScan();
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t n = std::min(sizes.Next(), data.size() - at);
    buffer.resize(vestorn::Preparer::MaxOutput(n));
    std::size_t written = 0;
    out.status = preparer.Feed(data.substr(at, n), buffer.data(), written);
    Check(written <= vestorn::Preparer::MaxOutput(n), "preparer wrote beyond MaxOutput");
    if (!out.status.ok()) {
      // The output before the fault is the prepared text of the bytes before it.
      out.text.append(buffer.data(), written);
      Check(out.text ==
                vestorn::PrepareSource(data.substr(0, static_cast<std::size_t>(out.status.offset)))
                    .text,
            "a failed Feed's output is not the text before the fault");
      // A failed preparer stays failed, with the same status.
      std::size_t again = 0;
      Check(SameStatus(preparer.Feed("x", buffer.data(), again), out.status) && again == 0,
            "preparer did not stay failed");
      Check(SameStatus(preparer.Finish(), out.status), "Finish after a failure changed it");
      return out;
    }
    const std::string_view piece(buffer.data(), written);
    out.text.append(piece);
    engine.ScanChunk(piece);
    at += n;
  }
  out.status = preparer.Finish();
  if (!out.status.ok()) return out;
  engine.EndScan();
  out.utf16_length = preparer.utf16_length();
  Check(preparer.bytes_read() == data.size(), "bytes_read is not the input's size");
  out.found = std::move(sink);
  return out;
}

// The engine over text split at sizes of its own, independent of the
// preparation's chunks. `side_by_side` scans them as a conversion's threads
// do: where the walk stands at rest before a piece, a fresh walk scans it,
// and where that one ends at rest too without a Placemark left open, its
// rows stand for the piece's.
PrintedRows ScanInChunks(std::string_view text, std::uint64_t salt,
                         const vestorn::ConvertOptions& options = {}, bool side_by_side = false,
                         vestorn::Lookahead* lookahead = nullptr) {
  PrintedRows sink(options);
  vestorn::Engine engine(sink, options, lookahead);
  ChunkSizes sizes(text, salt);
  engine.BeginScan();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = std::min(sizes.Next(), text.size() - at);
    const std::string_view piece = text.substr(at, n);
    at += n;
    if (side_by_side && engine.RestartsAtRest() && engine.AtRest()) {
      PrintedRows ahead(options);
      vestorn::Engine fresh(ahead, options);
      fresh.BeginScan();
      fresh.ScanChunk(piece);
      if (fresh.AtRest() && ahead.unclosed.empty() && !ahead.wanted_ahead) {
        engine.SkipScanned(fresh);
        sink.rows.insert(sink.rows.end(), ahead.rows.begin(), ahead.rows.end());
        continue;
      }
    }
    engine.ScanChunk(piece);
  }
  engine.EndScan();
  return sink;
}

// The rows' fields but the snippet and the description.
std::vector<std::vector<std::string>> WithoutDetails(const std::vector<std::string>& rows) {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> fields;
  for (const std::string& row : rows) {
    Check(SplitRecord(row, fields) && fields.size() >= 5, "row: not a well-formed CSV record");
    fields.erase(fields.begin() + 3, fields.begin() + 5);
    out.push_back(fields);
  }
  return out;
}

// With details as well as `options`, the rows `rows` of `options` on `data`
// are the same but for their snippet and description.
void DetailsChangeNoOtherColumn(std::string_view data, vestorn::ConvertOptions options,
                                const PrintedRows& rows) {
  options.details = true;
  const vestorn::PreparedText text = vestorn::PrepareSource(data, options.text_case());
  PrintedRows detailed(options);
  vestorn::Engine(detailed, options).ScanPlacemarks(text.text);
  Check(WithoutDetails(detailed.rows) == WithoutDetails(rows.rows) &&
            detailed.unclosed.size() == rows.unclosed.size(),
        "reading details changed another column");
}

PrintedRows ReferenceRows(std::string_view text, vestorn::ConvertOptions options = {},
                          bool look_ahead = false) {
  vestorn::reference::Outcome outcome = vestorn::reference::Walk(text, options, look_ahead).Run();
  PrintedRows sink(options);
  for (const vestorn::Row& row : outcome.rows) sink.Add(row);
  sink.unclosed = outcome.unclosed;
  return sink;
}

// What a look ahead finds, known from a first reading of the whole text by
// an engine of the same options: each Placemark's values at its end, its
// tracks' times and arrays' values by place; and the description keys met,
// in the order first met, as a survey of the file collects them.
class KnownAhead final : public vestorn::RowSink, public vestorn::Lookahead {
 public:
  KnownAhead(std::string_view text, const vestorn::ConvertOptions& options) {
    vestorn::Engine(*this, options).ScanPlacemarks(text);
  }

  void Add(const vestorn::Row&) override {}
  void PlacemarkEnded(const vestorn::PlacemarkValues& values) override {
    ended_[values.placemark] = {std::string(values.name),
                                std::string(values.when),
                                std::string(values.begin),
                                std::string(values.end),
                                {values.attributes.begin(), values.attributes.end()},
                                values.shape,
                                {values.features.begin(), values.features.end()}};
  }
  void TrackWhen(std::uint64_t placemark, std::uint64_t track, std::uint64_t k,
                 std::string_view when) override {
    whens_[{placemark, track, k, 0}] = when;
  }
  void TrackValue(std::uint64_t placemark, std::uint64_t track, std::size_t column, std::uint64_t k,
                  std::string_view value) override {
    whens_[{placemark, track, k, column + 1}] = value;
  }
  void FieldMet(std::uint64_t, vestorn::FieldSource source, std::string_view key, bool) override {
    if (source != vestorn::FieldSource::kTable) return;
    if (std::find(table_keys.begin(), table_keys.end(), key) == table_keys.end()) {
      table_keys.emplace_back(key);
    }
  }

  const vestorn::PlacemarkValues* Placemark(std::uint64_t placemark) override {
    const auto found = ended_.find(placemark);
    if (found == ended_.end()) return nullptr;
    Ended& e = found->second;
    current_ = {placemark, e.name, e.when, e.begin, e.end, e.attributes, e.shape};
    current_.features = e.features;
    return &current_;
  }
  std::string_view TrackWhen(std::uint64_t placemark, std::uint64_t track,
                             std::uint64_t k) override {
    const auto found = whens_.find({placemark, track, k, 0});
    return found != whens_.end() ? std::string_view(found->second) : std::string_view();
  }
  std::string_view TrackValue(std::uint64_t placemark, std::uint64_t track, std::size_t column,
                              std::uint64_t k) override {
    const auto found = whens_.find({placemark, track, k, column + 1});
    return found != whens_.end() ? std::string_view(found->second) : std::string_view();
  }

  std::vector<std::string> table_keys;

 private:
  struct Ended {
    std::string name, when, begin, end;
    std::vector<std::string> attributes;
    vestorn::WktShape shape;
    std::vector<std::string> features;
  };
  std::map<std::uint64_t, Ended> ended_;
  // By Placemark, track, place, and 0 for times or the array's column from 1.
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::size_t>, std::string>
      whens_;
  vestorn::PlacemarkValues current_;
};

// The rows of the file at `path` as kml2csv reads it with `options`: keys
// left to the file collected by a first reading (SurveyFields), the values
// after a row from readings ahead (SourceLookahead), the text read,
// prepared and scanned by ScanSource; `keys` the description keys surveyed.
PrintedRows CommandRows(const std::string& path, vestorn::ConvertOptions options,
                        std::vector<std::string>& keys) {
  vestorn::KmlSource source;
  Check(source.Open(path, options.needs_lookahead()).ok(), "the input's file does not open");
  if (options.needs_survey()) {
    const vestorn::FieldSurvey survey = vestorn::SurveyFields(source, options);
    Check(survey.status.ok() && !survey.too_many, "the survey of the input's file failed");
    vestorn::TakeSurveyedKeys(survey, options);
    keys = options.table_keys;
  }
  PrintedRows sink(options);
  std::optional<vestorn::SourceLookahead> lookahead;
  if (options.needs_lookahead()) lookahead.emplace(source, options);
  vestorn::Engine engine(sink, options, lookahead ? &*lookahead : nullptr);
  const vestorn::ScanResult scanned = vestorn::ScanSource(
      source, source.reader(), engine, false, [](std::string_view, std::uint64_t) { return true; },
      nullptr, 1);
  Check(scanned.status.ok(), "the input's file failed to convert");
  return sink;
}

// The command's --table (its keys left to the file), --time and --folders,
// on the text prepared in its own case: an option that only adds columns
// leaves a row's first five as `defaults` has them, whatever markup the
// descriptions it reads hold; the rows, read with a look ahead that knows
// the whole text, are the same in any chunks and the reference walk's
// looking ahead; where `path` is given, kml2csv's reading of the file gives
// them too, and its survey the keys of the reference walk.
PrintedRows CheckCommandOptions(std::string_view text, const PrintedRows& defaults,
                                vestorn::ConvertOptions options, std::uint64_t salt,
                                const std::string& path) {
  const vestorn::ConvertOptions asked = options;
  if (options.table_from_file()) {
    KnownAhead survey(text, options);
    Check(survey.table_keys == vestorn::reference::Walk(text, options).Run().table_keys,
          "the description keys met differ from the reference walk's");
    if (survey.table_keys.size() > vestorn::kMaxKeyColumns) return PrintedRows(options);
    options.table_keys = survey.table_keys;
  }
  KnownAhead ahead(text, options);
  PrintedRows rows(options);
  vestorn::Engine(rows, options, &ahead).ScanPlacemarks(text);
  PrintedRows firsts;
  vestorn::Engine(firsts, options, &ahead).ScanPlacemarks(text);
  Check(firsts.rows == defaults.rows && firsts.unclosed.size() == defaults.unclosed.size(),
        "an option that only adds columns changed the first five");
  Check(ScanInChunks(text, salt, options, false, &ahead) == rows,
        "rows read with a look ahead differ in chunks");
  Check(ReferenceRows(text, options, true) == rows,
        "rows read with a look ahead differ from the reference walk's");
  CheckRows(rows.rows, true,
            vestorn::ColumnsFor(options).size() + vestorn::AttributeHeader(options).size());
  if (!path.empty()) {
    std::vector<std::string> surveyed = options.table_keys;
    Check(CommandRows(path, asked, surveyed) == rows,
          "kml2csv's reading of the file gives other rows than the text's");
    Check(surveyed == options.table_keys, "kml2csv's survey found other description keys");
  }
  return rows;
}

// With a look ahead, every row of a Placemark carries its values: the same
// name, begin, end, folder and attributes, and the same time but where a
// track's point has its own.
void CheckPlacemarkValues(const PrintedRows& rows, const vestorn::ConvertOptions& options) {
  const std::vector<vestorn::Column> columns = vestorn::ColumnsFor(options);
  const auto at = [&](vestorn::Column column) {
    return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), column) -
                                    columns.begin());
  };
  const std::size_t placemark = at(vestorn::Column::kPlacemark);
  const std::size_t geometry = at(vestorn::Column::kGeometry);
  const std::size_t when = at(vestorn::Column::kWhen);
  Check(placemark < columns.size() && geometry < columns.size() && when < columns.size(),
        "the columns lack the Placemark's number, geometry or time");
  std::vector<std::string> fields, first, first_timed;
  for (const std::string& row : rows.rows) {
    Check(SplitRecord(row, fields), "row: not a well-formed CSV record");
    if (first.empty() || first[placemark] != fields[placemark]) {
      first = fields;
      first_timed.clear();
    }
    const bool track = fields[geometry] == "Track";
    if (!track && first_timed.empty()) first_timed = fields;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const bool placemark_value =
          k >= columns.size() || columns[k] == vestorn::Column::kPlacemarkName ||
          columns[k] == vestorn::Column::kBegin || columns[k] == vestorn::Column::kEnd ||
          columns[k] == vestorn::Column::kFolder ||
          (columns[k] >= vestorn::Column::kAltitudeMode && columns[k] <= vestorn::Column::kImage);
      Check(!placemark_value || fields[k] == first[k],
            "rows of one Placemark carry other Placemark values");
    }
    Check(track || fields[when] == first_timed[when], "rows of one Placemark carry other times");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);

  const vestorn::PreparedText whole = vestorn::PrepareSource(data);
  const Outcome streamed = Stream(data, 1);

  Check(SameStatus(whole.status, streamed.status), "streamed and whole preparation fail apart");
  if (!whole.status.ok()) {
    Check(whole.text.empty(), "a failed preparation left text");
    Check(whole.status.offset < size, "failure offset beyond the input");
    // The fault is the first one: the bytes before it prepare without fault,
    // and what streaming produced before it is a prefix of their text.
    const vestorn::PreparedText before =
        vestorn::PrepareSource(data.substr(0, static_cast<std::size_t>(whole.status.offset)));
    Check(before.status.ok(), "the bytes before a failure's offset do not prepare");
    Check(std::string_view(before.text).starts_with(streamed.text),
          "text streamed before a failure is not a prefix of the text before it");
    return 0;
  }

  Check(whole.text == streamed.text, "streamed and whole prepared text differ");
  Check(whole.utf16_length == streamed.utf16_length, "streamed and whole UTF-16 length differ");
  CheckPreparedShape(whole.text);
  const std::u16string utf16 = ToUtf16(whole.text);
  Check(utf16.size() == whole.utf16_length, "utf16_length is not the text's UTF-16 length");

  PrintedRows sink;
  vestorn::Engine engine(sink);
  engine.ScanPlacemarks(whole.text);
  Check(streamed.found == sink, "rows of the streamed text differ from the whole text's");
  Check(ScanInChunks(whole.text, 2) == sink, "rows of a re-chunked text differ");
  Check(ScanInChunks(whole.text, 8, {}, true) == sink,
        "rows of pieces scanned side by side differ");
  Check(ReferenceRows(whole.text) == sink, "rows differ from the reference walk's");

  CheckRows(sink.rows, false);

  // Snippets and descriptions change no row's first three fields, whatever
  // markup they hold: the walk reads it as the default does.
  PrintedRows detailed;
  vestorn::Engine(detailed, {.details = true}).ScanPlacemarks(whole.text);
  Check(detailed.rows.size() == sink.rows.size() && detailed.unclosed == sink.unclosed,
        "reading details changed the rows");
  std::vector<std::string> plain_fields, detailed_fields;
  for (std::size_t k = 0; k < sink.rows.size(); ++k) {
    Check(SplitRecord(sink.rows[k], plain_fields) && SplitRecord(detailed.rows[k], detailed_fields),
          "row: not a well-formed CSV record");
    plain_fields.resize(3);
    detailed_fields.resize(3);
    Check(plain_fields == detailed_fields, "reading details changed a row's first fields");
  }
  CheckRows(detailed.rows, true);

  // The file's own letter case, with details.
  const vestorn::ConvertOptions kept{.details = true, .letter_case = vestorn::LetterCase::kKeep};
  const vestorn::PreparedText whole_kept = vestorn::PrepareSource(data, kept.letter_case);
  Check(SameStatus(whole_kept.status, whole.status), "keeping the case changed the outcome");
  Check(whole_kept.utf16_length == whole.utf16_length, "keeping the case changed the length");
  const Outcome streamed_kept = Stream(data, 3, kept);
  Check(streamed_kept.text == whole_kept.text, "streamed and whole text in its case differ");
  PrintedRows kept_rows;
  vestorn::Engine(kept_rows, kept).ScanPlacemarks(whole_kept.text);
  Check(streamed_kept.found == kept_rows, "rows of the streamed text in its case differ");
  Check(ScanInChunks(whole_kept.text, 4, kept) == kept_rows,
        "rows of a re-chunked text in its case differ");
  Check(ScanInChunks(whole_kept.text, 9, kept, true) == kept_rows,
        "rows of pieces of the text in its case scanned side by side differ");
  Check(ReferenceRows(whole_kept.text, kept) == kept_rows,
        "rows of the text in its case differ from the reference walk's");
  CheckRows(kept_rows.rows, true);

  // The optional columns read the text in its own case and upper-case names
  // themselves: the first five columns stay the default's, in any chunks,
  // and every column is the reference walk's.
  const vestorn::ConvertOptions columns{.ids = true, .alt = true, .time = true, .folders = true};
  const vestorn::PreparedText whole_columns = vestorn::PrepareSource(data, columns.text_case());
  PrintedRows column_rows;
  vestorn::Engine(column_rows, columns).ScanPlacemarks(whole_columns.text);
  // (Where Placemarks were left open is a position in each prepared text,
  // whose lengths differ where upper-casing changes a character's.)
  Check(column_rows.rows == sink.rows && column_rows.unclosed.size() == sink.unclosed.size(),
        "the optional columns changed the first five");
  PrintedRows every_column(columns);
  vestorn::Engine(every_column, columns).ScanPlacemarks(whole_columns.text);
  Check(ScanInChunks(whole_columns.text, 5, columns) == every_column,
        "rows with the optional columns differ in chunks");
  Check(ReferenceRows(whole_columns.text, columns) == every_column,
        "rows with the optional columns differ from the reference walk's");
  DetailsChangeNoOtherColumn(data, columns, every_column);

  // So do the attribute columns, whatever keys the text holds; the
  // description read for its pairs changes no row.
  const vestorn::ConvertOptions attributes{.data = true,
                                           .data_keys = {"a", "A", "b"},
                                           .table = true,
                                           .table_keys = {"a", "k"},
                                           .track_data = true,
                                           .track_keys = {"a"}};
  PrintedRows attribute_rows;
  vestorn::Engine(attribute_rows, attributes).ScanPlacemarks(whole_columns.text);
  Check(attribute_rows.rows == sink.rows && attribute_rows.unclosed.size() == sink.unclosed.size(),
        "the attribute columns changed the first five");
  PrintedRows every_attribute(attributes);
  vestorn::Engine(every_attribute, attributes).ScanPlacemarks(whole_columns.text);
  Check(ScanInChunks(whole_columns.text, 6, attributes) == every_attribute,
        "rows with the attribute columns differ in chunks");
  Check(ReferenceRows(whole_columns.text, attributes) == every_attribute,
        "rows with the attribute columns differ from the reference walk's");
  DetailsChangeNoOtherColumn(data, attributes, every_attribute);

  // Other option sets, each on the text prepared in its own letter case:
  // the rows of every point and polygon vertex, centroids, and details with
  // the description's pairs (a key listed twice keeps its first column).
  const vestorn::ConvertOptions others[] = {
      {.ids = true,
       .alt = true,
       .points = vestorn::PointRows::kAll,
       .polygons = vestorn::PolygonRows::kVertices},
      {.points = vestorn::PointRows::kAll, .polygons = vestorn::PolygonRows::kCentroid},
      {.points = vestorn::PointRows::kAll},
      {.ids = true, .time = true, .polygons = vestorn::PolygonRows::kCentroid},
      {.details = true,
       .letter_case = vestorn::LetterCase::kKeep,
       .ids = true,
       .data = true,
       .data_keys = {"b", "a", "b"},
       .table = true,
       .table_keys = {"k", "a", "K"}},
      // The plain habits, whose pieces are scanned side by side unless a
      // row wants a name not yet read.
      {.letter_case = vestorn::LetterCase::kKeep, .plain = true},
      {.details = true,
       .letter_case = vestorn::LetterCase::kKeep,
       .details_form = vestorn::DetailsForm::kMarkup,
       .plain = true},
  };
  std::uint64_t salt = 7;
  for (const vestorn::ConvertOptions& options : others) {
    const vestorn::PreparedText prepared = vestorn::PrepareSource(data, options.text_case());
    PrintedRows rows(options);
    vestorn::Engine(rows, options).ScanPlacemarks(prepared.text);
    Check(ScanInChunks(prepared.text, salt++, options) == rows,
          "rows of another option set differ in chunks");
    Check(ScanInChunks(prepared.text, salt++, options, true) == rows,
          "rows of another option set differ in pieces scanned side by side");
    Check(ReferenceRows(prepared.text, options) == rows,
          "rows of another option set differ from the reference walk's");
    CheckRows(rows.rows, true,
              vestorn::ColumnsFor(options).size() + vestorn::AttributeHeader(options).size());
    if (!options.details) DetailsChangeNoOtherColumn(data, options, rows);
  }

  // The command's --table, --time and --folders alone, and with --ids
  // together; those together as kml2csv reads them too, through the file,
  // where the input is a UTF-8 text, as the preparation took it.
  const bool as_file = !vestorn::MayBeArchive(data.substr(0, vestorn::kZipMagicSize)) &&
                       vestorn::TellEncoding(data.substr(0, vestorn::kEncodingProbe)).form ==
                           vestorn::TextEncoding::Form::kUtf8;
  std::optional<vestorn::fuzz::InputFile> file;
  if (as_file) file.emplace("engine-input.kml", data);
  const std::string path = file ? file->path() : std::string();
  const std::string_view text = whole_columns.text;
  CheckCommandOptions(text, sink, {.time = true}, 11, "");
  CheckCommandOptions(text, sink, {.folders = true}, 12, "");
  CheckCommandOptions(text, sink, {.table = true}, 13, "");
  const vestorn::ConvertOptions together{.ids = true, .time = true, .folders = true, .table = true};
  const PrintedRows all = CheckCommandOptions(text, sink, together, 14, path);
  if (!all.rows.empty()) CheckPlacemarkValues(all, together);

  // With wkt, a row per Placemark whose cell streams as its tuples come: the
  // same in any chunks, and as kml2csv reads the file.
  const vestorn::ConvertOptions wkt{.ids = true, .alt = true, .wkt = true};
  KnownAhead wkt_ahead(text, wkt);
  PrintedRows wkt_rows(wkt);
  vestorn::Engine(wkt_rows, wkt, &wkt_ahead).ScanPlacemarks(text);
  Check(ScanInChunks(text, 15, wkt, false, &wkt_ahead) == wkt_rows, "wkt rows differ in chunks");
  CheckRows(wkt_rows.rows, true,
            vestorn::ColumnsFor(wkt).size() + vestorn::AttributeHeader(wkt).size());
  if (!path.empty()) {
    std::vector<std::string> keys;
    Check(CommandRows(path, wkt, keys) == wkt_rows,
          "kml2csv's reading of the file gives other wkt rows than the text's");
  }
  // A feature's altitude mode, visibility and viewpoint only add columns,
  // each a Placemark's value on all its rows, read with a look ahead; the
  // overlays' rows are rows of their own, the others are --ids' rows.
  const vestorn::ConvertOptions features{.ids = true, .time = true, .modes = true, .view = true};
  KnownAhead known(text, features);
  PrintedRows feature_firsts;
  vestorn::Engine(feature_firsts, features, &known).ScanPlacemarks(text);
  Check(feature_firsts.rows == sink.rows && feature_firsts.unclosed.size() == sink.unclosed.size(),
        "a feature's values changed the first five");
  PrintedRows feature_rows(features);
  vestorn::Engine(feature_rows, features, &known).ScanPlacemarks(text);
  Check(ScanInChunks(text, 15, features, false, &known) == feature_rows,
        "rows with a feature's values differ in chunks");
  CheckRows(feature_rows.rows, true, vestorn::ColumnsFor(features).size());
  if (!feature_rows.rows.empty()) CheckPlacemarkValues(feature_rows, features);
  const vestorn::ConvertOptions ids{.ids = true};
  const vestorn::ConvertOptions overlays{.ids = true, .overlays = true};
  PrintedRows id_rows(ids), overlay_rows(overlays);
  vestorn::Engine(id_rows, ids).ScanPlacemarks(text);
  vestorn::Engine(overlay_rows, overlays).ScanPlacemarks(text);
  Check(ScanInChunks(text, 16, overlays, true) == overlay_rows,
        "rows with overlays differ in pieces scanned side by side");
  CheckRows(overlay_rows.rows, true, vestorn::ColumnsFor(overlays).size());
  std::vector<std::vector<std::string>> placemark_fields, id_fields;
  std::vector<std::string> fields;
  for (const std::string& row : overlay_rows.rows) {
    Check(SplitRecord(row, fields), "row: not a well-formed CSV record");
    if (fields[7] == "GroundOverlay") continue;  // the geometry column
    fields.resize(vestorn::ColumnsFor(ids).size());
    placemark_fields.push_back(fields);
  }
  for (const std::string& row : id_rows.rows) {
    Check(SplitRecord(row, fields), "row: not a well-formed CSV record");
    id_fields.push_back(fields);
  }
  Check(overlay_rows.unclosed == id_rows.unclosed, "overlays changed the Placemarks left open");
  Check(placemark_fields == id_fields, "overlays changed the Placemarks' rows");
  return 0;
}
