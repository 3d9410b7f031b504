#include "conversion.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "csv_printer.h"
#include "engine.h"
#include "linked_texts.h"
#include "prepare.h"
#include "scan_source.h"
#include "source_file.h"
#include "source_lookahead.h"

namespace vestorn {
namespace {

// Rows go to the printer; where Placemarks were left open, and where a field
// too long began, are kept for the result.
class ConversionSink final : public RowSink {
 public:
  // A row longer than the printer's spill size leaves in pieces as it is
  // printed.
  ConversionSink(const ConvertOptions& options, const HeaderFold& fold) : printer(options, fold) {
    printer.spill = [this] { Flush(); };
  }
  // Rows also leave within a chunk once they fill kFlushBytes, so that memory
  // is bounded in bytes, not in rows: a long description repeats on every
  // vertex row of its LineString. After a failed write they are dropped.
  void Add(const Row& row) override {
    if (placemark_offset != 0) return AddShifted(row, placemark_offset, {});
    printer.Add(row);
    if (printer.text().size() >= kFlushBytes) Flush();
  }
  // A row of a text that a link leads to, or after one: numbered after the
  // Placemarks before it, under the link's folders.
  void AddShifted(const Row& row, std::uint64_t offset, std::string_view folder) {
    if (row.columns == nullptr || (offset == 0 && folder.empty())) {
      printer.Add(row);
    } else {
      RowColumns columns = *row.columns;
      if (columns.placemark != 0) columns.placemark += offset;
      if (!folder.empty()) {
        folder_scratch_.assign(folder);
        if (!columns.folder.empty()) folder_scratch_.append(" > ").append(columns.folder);
        columns.folder = folder_scratch_;
      }
      Row shifted = row;
      shifted.columns = &columns;
      printer.Add(shifted);
    }
    if (printer.text().size() >= kFlushBytes) Flush();
  }
  // Hands the rows on; Exchange() empties the printer and keeps the count of
  // their cells.
  void Flush() {
    if (failed || !flush()) {
      failed = true;
      printer.clear();
    }
  }
  // The printer hands a long cell's lines on as they fill (spill).
  void WktText(std::string_view text) override { printer.WktText(text); }
  void WktEnd() override {
    printer.WktEnd();
    if (printer.text().size() >= kFlushBytes) Flush();
  }
  void PlacemarkNotClosed(std::uint64_t at) override { unclosed.push_back(at); }
  void FieldTooLong(std::uint64_t at) override {
    if (!too_long) too_long = at;
  }
  void KeyTooLong(std::uint64_t at) override {
    if (!long_key) long_key = at;
  }
  void CommaTuples(std::uint64_t at) override {
    if (!comma_tuples) comma_tuples = at;
  }
  void LinkMet(std::string_view href, std::string_view folder, std::uint64_t,
               std::uint64_t placemarks) override {
    if (link) placemark_offset += link(href, folder, placemarks + placemark_offset);
  }

  static constexpr std::size_t kFlushBytes = 1 << 20;
  CsvPrinter printer;
  std::function<bool()> flush;                // hands the printer's rows on and clears it
  bool failed = false;                        // a write failed
  std::vector<std::uint64_t> unclosed;        // positions in the prepared text
  std::optional<std::uint64_t> too_long;      // where a field too long began
  std::optional<std::uint64_t> long_key;      // the first Placemark with a key too long
  std::optional<std::uint64_t> comma_tuples;  // where values joined by commas were first read
  // Converts what a link leads to, its Placemarks numbered after `before`;
  // returns how many it opened.
  std::function<std::uint64_t(std::string_view href, std::string_view folder, std::uint64_t before)>
      link;
  std::uint64_t placemark_offset = 0;  // Placemarks of linked texts before the next row

 private:
  std::string folder_scratch_;
};

// The rows of a text that a link leads to go to the input's printer, where
// the link stands.
class LinkedSink final : public RowSink {
 public:
  LinkedSink(ConversionSink& top, std::uint64_t before, std::string folder)
      : offset(before), top_(top), folder_(std::move(folder)) {}
  void Add(const Row& row) override { top_.AddShifted(row, offset, folder_); }
  void PlacemarkNotClosed(std::uint64_t at) override { unclosed.push_back(at); }
  void FieldTooLong(std::uint64_t at) override {
    if (!too_long) too_long = at;
  }
  void LinkMet(std::string_view href, std::string_view folder, std::uint64_t,
               std::uint64_t placemarks) override {
    offset += link(href, folder, placemarks + offset);
  }

  std::uint64_t offset;  // what the text's own Placemark numbers are shifted by
  std::vector<std::uint64_t> unclosed;
  std::optional<std::uint64_t> too_long;
  std::function<std::uint64_t(std::string_view, std::string_view, std::uint64_t)> link;

 private:
  ConversionSink& top_;
  const std::string folder_;
};

// Follows the links of the input and of the texts they lead to, each text
// converted where its link stands by an engine of its own, on this thread,
// into the input's printer.
class LinkFollower {
 public:
  LinkFollower(const ConvertOptions& options, ConversionSink& top, LinkedTexts& texts)
      : options_(options), top_(top), texts_(texts) {}

  // The text that `href`, standing in `from`, leads to; its folders after
  // `folder` (the link's) and its Placemarks numbered after `before`.
  // Returns the Placemarks it and the texts it links to opened.
  std::uint64_t Follow(const LinkedTexts::Place& from, std::string_view href,
                       std::string_view folder, std::uint64_t before);

  std::optional<ConversionStatus> fault;  // the first, which stops the conversion
  // Called as each chunk of a linked text is scanned, as for the input's
  // own: false stops the conversion.
  std::function<bool()> chunk_done;
  bool stopped = false;
  std::vector<ConversionWarning> warnings;
  std::uint64_t placemarks = 0;  // opened in linked texts

 private:
  const ConvertOptions& options_;
  ConversionSink& top_;
  LinkedTexts& texts_;
};

std::uint64_t LinkFollower::Follow(const LinkedTexts::Place& from, std::string_view href,
                                   std::string_view folder, std::uint64_t before) {
  if (fault || stopped || top_.failed) return 0;
  KmlSource text;
  LinkedTexts::Place place;
  std::string name;
  SourceStatus status;
  switch (texts_.Open(from, href, text, place, name, status)) {
    case LinkedTexts::Opened::kOpened:
      break;
    case LinkedTexts::Opened::kFault:
      fault.emplace();
      fault->code = ConversionStatus::Code::kSource;
      fault->source = std::move(status);
      fault->linked = name;
      return 0;
    case LinkedTexts::Opened::kRead:
    case LinkedTexts::Opened::kNotFollowed:
      return 0;
  }
  LinkedSink sink(top_, before, options_.folders ? std::string(folder) : std::string());
  std::optional<SourceLookahead> lookahead;
  if (options_.needs_lookahead()) lookahead.emplace(text, options_);
  Engine engine(sink, options_, lookahead ? &*lookahead : nullptr);
  std::uint64_t linked = 0;
  sink.link = [&](std::string_view next, std::string_view next_folder, std::uint64_t at) {
    const std::uint64_t opened = Follow(place, next, next_folder, at);
    linked += opened;
    return opened;
  };
  const ScanResult scanned = ScanSource(
      text, text.reader(), engine, /*count_utf16=*/false,
      [&](std::string_view, std::uint64_t) {
        if (top_.failed || sink.too_long || fault || stopped) return false;
        stopped = chunk_done && !chunk_done();
        return !stopped;
      },
      nullptr, /*threads=*/1);
  if (fault || stopped || top_.failed) return 0;
  const LetterCase letter_case = options_.text_case();
  if (sink.too_long) {
    fault.emplace();
    fault->code = ConversionStatus::Code::kFieldTooLong;
    fault->offset = text.InputOffsets({*sink.too_long}, letter_case).front();
    fault->linked = name;
    return 0;
  }
  if (!scanned.status.ok()) {
    fault.emplace();
    fault->code = ConversionStatus::Code::kSource;
    fault->source = scanned.status;
    fault->linked = name;
    fault->source.message = LinkedTexts::InText(text, place, name, fault->source.message);
    return 0;
  }
  for (const std::uint64_t offset : text.InputOffsets(sink.unclosed, letter_case)) {
    warnings.push_back({ConversionWarning::Code::kPlacemarkNotClosed, offset, name, 0, {}});
  }
  placemarks += engine.placemarks_opened();
  return engine.placemarks_opened() + linked;
}

// Printed rows leave through the handoff: written on the thread that
// prepares the text while the next rows are printed, in at most kSlots
// buffers, which keeps memory bounded. The buffer written out last is the
// next one printed into, still in the cache (on one thread, always the
// same two). The output is the writing side's until the handoff has been
// waited for.
class RowHandoff {
 public:
  RowHandoff(CsvPrinter& printer, RowOutput& output, Handoff& handoff)
      : printer_(printer), output_(output), handoff_(handoff) {}

  // Hands the rows printed so far on; false once a write has failed.
  bool Flush() {
    if (failed_) return false;
    handoff_.Wait(kSlots - 1);  // a slot's rows are out
    std::size_t k;
    {
      const std::lock_guard lock(mutex_);
      k = free_.back();
      free_.pop_back();
    }
    slots_[k] = printer_.Exchange(std::move(slots_[k]));
    handoff_.Post([this, k] {
      if (!failed_ && !output_.Write(slots_[k].text())) failed_ = true;
      const std::lock_guard lock(mutex_);
      free_.push_back(k);
    });
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kSlots = 4;

  CsvPrinter& printer_;
  RowOutput& output_;
  Handoff& handoff_;
  CsvPrinter::Lines slots_[kSlots];
  std::mutex mutex_;                           // over free_
  std::vector<std::size_t> free_{3, 2, 1, 0};  // slots written out, the last one on top
  std::atomic<bool> failed_{false};
};

ConversionStatus Failed(ConversionStatus::Code code) {
  ConversionStatus status;
  status.code = code;
  return status;
}

// The options of a listing: every key of every kind.
ConvertOptions ListingOptions(ConvertOptions options) {
  options.data = options.table = options.track_data = true;
  options.data_keys.clear();
  options.table_keys.clear();
  options.track_keys.clear();
  return options;
}

FieldListing PrintListing(const FieldSurvey& survey, char separator, bool safe_cells,
                          LineEnd line_end) {
  CsvPrinter printer({}, separator, /*decimal_comma=*/false, safe_cells, line_end);
  const std::string_view header[] = {"source", "key", "count"};
  printer.AddLine(header);
  for (const FieldCount& field : survey.fields) {
    const std::string count = std::to_string(field.count);
    const std::string_view line[] = {field.source == FieldSource::kData    ? "data"
                                     : field.source == FieldSource::kTable ? "table"
                                                                           : "track",
                                     field.key, count};
    printer.AddLine(line);
  }
  for (const StyleCount& used : survey.style_urls) {
    const std::string count = std::to_string(used.count);
    const std::string_view line[] = {"style", used.url, count};
    printer.AddLine(line);
  }
  return {survey.status, false, std::string(printer.text()), {}, printer.formula_cells(), {}};
}

// The rows and the text, gathered whole, the progress told.
class WholeOutput final : public RowOutput {
 public:
  WholeOutput(WholeConversion& whole, std::size_t limit,
              const std::function<bool(std::uint64_t)>& progress)
      : whole_(whole), limit_(limit), progress_(progress) {}
  bool Write(std::string_view rows) override {
    whole_.rows.append(rows);
    return true;
  }
  bool Read(std::string_view text, std::uint64_t bytes_read) override {
    if (text.size() > limit_ - whole_.text.size()) {
      too_large = true;
      return false;
    }
    whole_.text.append(text);
    return !progress_ || progress_(bytes_read);
  }
  bool too_large = false;

 private:
  WholeConversion& whole_;
  const std::size_t limit_;
  const std::function<bool(std::uint64_t)>& progress_;
};

}  // namespace

Conversion::Conversion(const ConversionSettings& settings)
    : options_(settings.list_fields ? ListingOptions(settings.options) : settings.options),
      codeset_(settings.codeset),
      threads_(settings.threads) {}

Conversion::~Conversion() = default;

SourceStatus Conversion::Open(const std::string& path) {
  // Placemark-level values read ahead need the input again; so do the keys,
  // which the look-ahead options all read.
  SourceStatus status = source_.Open(path, options_.needs_lookahead());
  // A styleUrl may name the archive's main KML before its '#'.
  if (status.ok()) options_.style_document = source_.entry();
  if (status.ok() && source_.regular()) {
    path_ = path;
    opened_ = StampOf(path);
  }
  return status;
}

std::optional<Conversion::Stamp> Conversion::StampOf(const std::string& path) {
  const std::filesystem::path name(std::u8string(path.begin(), path.end()));
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(name, error);
  if (error) return std::nullopt;
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(name, error);
  if (error) return std::nullopt;
  return Stamp{size, static_cast<std::int64_t>(written.time_since_epoch().count())};
}

ConversionStatus Conversion::CollectKeys() {
  if (keys_collected_) return keys_;
  keys_collected_ = true;
  if (!options_.needs_survey()) return keys_;
  const FieldSurvey survey = SurveyFields(source_, options_, kMaxKeyColumns, threads_, &path_);
  if (survey.too_many) {
    keys_ = Failed(ConversionStatus::Code::kTooManyKeys);
    return keys_;
  }
  if (survey.too_many_styles) {
    keys_ = Failed(ConversionStatus::Code::kTooManyStyles);
    return keys_;
  }
  TakeSurveyedKeys(survey, options_);
  return keys_;
}

FieldListing Conversion::ListFields() {
  FieldSurvey survey = SurveyFields(source_, options_, kMostListedFields, threads_, &path_);
  survey.too_many = survey.too_many || survey.too_many_styles || survey.too_many_urls;
  if (!survey.status.ok() || survey.too_many) {
    return {survey.status, survey.too_many, {}, {}, 0, {}};
  }
  FieldListing listing =
      PrintListing(survey, options_.separator, options_.safe_cells, options_.line_end);
  listing.fields = std::move(survey.fields);
  if (survey.long_key) {
    const std::uint64_t offset =
        source_.InputOffsets({*survey.long_key}, options_.text_case()).front();
    listing.warnings.push_back({ConversionWarning::Code::kKeyTooLong, offset});
  }
  return listing;
}

ConversionResult Conversion::Run(RowOutput& output) {
  return Convert(output, /*count_utf16=*/false, nullptr);
}

// Into room asked for once, for a file: only the prepared text and the rows
// are ever whole in memory.
WholeConversion Conversion::RunWhole(std::size_t most_archive_text,
                                     const std::function<bool(std::uint64_t)>& progress) {
  WholeConversion whole;
  if (!source_.archive()) {
    whole.text.reserve(Preparer::MaxOutput(source_.size()));
    AdviseHugePages(whole.text.data(), whole.text.capacity());
  }
  WholeOutput output(
      whole, source_.archive() ? most_archive_text : std::numeric_limits<std::size_t>::max(),
      progress);
  whole.result = Convert(output, /*count_utf16=*/true, &whole.utf16_length);
  if (output.too_large) whole.result.status = Failed(ConversionStatus::Code::kTextTooLarge);
  return whole;
}

ConversionResult Conversion::Convert(RowOutput& output, bool count_utf16,
                                     std::uint64_t* utf16_length) {
  ConversionResult result;
  if (const ConversionStatus keys = CollectKeys(); !keys.ok()) {
    result.status = keys;
    return result;
  }
  ConversionSink sink(options_, WrittenIn(codeset_));
  CsvPrinter& printer = sink.printer;
  std::optional<SourceLookahead> lookahead;
  if (options_.needs_lookahead()) lookahead.emplace(source_, options_);
  Engine engine(sink, options_, lookahead ? &*lookahead : nullptr);
  LinkedTexts texts(source_, path_);
  LinkFollower links(options_, sink, texts);
  sink.link = [&](std::string_view href, std::string_view folder, std::uint64_t before) {
    return links.Follow(texts.input_place(), href, folder, before);
  };
  Handoff handoff;
  RowHandoff rows(printer, output, handoff);
  sink.flush = [&rows] { return rows.Flush(); };
  bool stopped = false;
  // A linked text's rows leave with its chunks too, and the window's Stop
  // is heard while one is read.
  std::uint64_t bytes_read_so_far = 0;
  links.chunk_done = [&] {
    const bool written = !sink.failed && (printer.empty() || rows.Flush());
    if (written && !output.Read({}, bytes_read_so_far)) stopped = true;
    return written && !stopped;
  };
  RowParts parts(printer, options_, count_utf16 || output.wants_text());
  printer.PrintHeader();
  // Rows leave with every chunk read, so that a pipeline sees them early.
  const ScanResult scanned = ScanSource(
      source_, source_.reader(), engine, count_utf16,
      [&](std::string_view text, std::uint64_t bytes_read) {
        bytes_read_so_far = bytes_read;
        const bool written = !sink.failed && (printer.empty() || rows.Flush());
        if (sink.too_long || links.fault || links.stopped) return false;
        if (written && !output.Read(text, bytes_read)) stopped = true;
        return written && !stopped;
      },
      &handoff, threads_, &printer, &parts);
  handoff.Wait();
  if (rows.failed() || sink.failed || stopped || links.stopped) {
    result.status = Failed(ConversionStatus::Code::kStopped);
    return result;
  }
  // A file written while it was read, in place, gives a text of neither
  // version, and readings of the keys and the look-ahead of either: the
  // window's two panes would not be of one file.
  if (opened_ && StampOf(path_) != opened_) {
    result.status = Failed(ConversionStatus::Code::kChanged);
    return result;
  }
  const LetterCase letter_case = options_.text_case();
  if (links.fault && !sink.too_long) {
    result.status = *links.fault;
    return result;
  }
  if (sink.too_long) {
    // Told at its byte in the file: the text is read again to find it.
    result.status = Failed(ConversionStatus::Code::kFieldTooLong);
    result.status.offset = source_.InputOffsets({*sink.too_long}, letter_case).front();
    return result;
  }
  if (!scanned.status.ok()) {
    result.status.code = ConversionStatus::Code::kSource;
    result.status.source = scanned.status;
    return result;
  }
  // In the text's order: a key too long stands before the Placemarks left
  // open after it.
  std::vector<std::uint64_t> positions = sink.unclosed;
  const auto long_key_at =
      sink.long_key ? std::lower_bound(positions.begin(), positions.end(), *sink.long_key)
                    : positions.end();
  const std::size_t long_key_index = static_cast<std::size_t>(long_key_at - positions.begin());
  if (sink.long_key) positions.insert(long_key_at, *sink.long_key);
  if (!positions.empty()) {
    const std::vector<std::uint64_t> offsets = source_.InputOffsets(positions, letter_case);
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      const bool long_key = sink.long_key && k == long_key_index;
      result.warnings.push_back({long_key ? ConversionWarning::Code::kKeyTooLong
                                          : ConversionWarning::Code::kPlacemarkNotClosed,
                                 offsets[k]});
    }
  }
  if (sink.comma_tuples) {
    // Among the Placemarks left open, in the text's order.
    const ConversionWarning comma{ConversionWarning::Code::kCommaTuples,
                                  source_.InputOffsets({*sink.comma_tuples}, letter_case).front()};
    const auto after =
        std::find_if(result.warnings.begin(), result.warnings.end(),
                     [&](const ConversionWarning& w) { return w.offset > comma.offset; });
    result.warnings.insert(after, comma);
  }
  for (ConversionWarning& warning : links.warnings) result.warnings.push_back(std::move(warning));
  if (engine.placemarks_opened() == 0 && links.placemarks == 0) {
    result.warnings.push_back({ConversionWarning::Code::kNoPlacemark, 0});
  }
  if (texts.not_followed() != 0) {
    result.warnings.push_back({ConversionWarning::Code::kLinksNotFollowed,
                               0,
                               {},
                               texts.not_followed(),
                               texts.first_not_followed()});
  }
  if (utf16_length != nullptr) *utf16_length = scanned.utf16_length;
  result.formula_cells = printer.formula_cells();
  result.long_cells = printer.long_cells();
  return result;
}

}  // namespace vestorn
