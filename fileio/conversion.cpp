#include "conversion.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "csv_printer.h"
#include "engine.h"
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
    printer.Add(row);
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
  void PlacemarkNotClosed(std::uint64_t at) override { unclosed.push_back(at); }
  void FieldTooLong(std::uint64_t at) override {
    if (!too_long) too_long = at;
  }

  static constexpr std::size_t kFlushBytes = 1 << 20;
  CsvPrinter printer;
  std::function<bool()> flush;            // hands the printer's rows on and clears it
  bool failed = false;                    // a write failed
  std::vector<std::uint64_t> unclosed;    // positions in the prepared text
  std::optional<std::uint64_t> too_long;  // where a field too long began
};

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

FieldListing PrintListing(const FieldSurvey& survey, char separator, bool safe_cells) {
  CsvPrinter printer({}, separator, /*decimal_comma=*/false, safe_cells);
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
  return {survey.status, false, std::string(printer.text()), {}, printer.formula_cells()};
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
  const FieldSurvey survey = SurveyFields(source_, options_, kMaxKeyColumns, threads_);
  if (survey.too_many) {
    keys_ = Failed(ConversionStatus::Code::kTooManyKeys);
    return keys_;
  }
  TakeSurveyedKeys(survey, options_);
  return keys_;
}

FieldListing Conversion::ListFields() {
  FieldSurvey survey = SurveyFields(source_, options_, kMostListedFields, threads_);
  if (!survey.status.ok() || survey.too_many) return {survey.status, survey.too_many, {}, {}, 0};
  FieldListing listing = PrintListing(survey, options_.separator, options_.safe_cells);
  listing.fields = std::move(survey.fields);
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
  Handoff handoff;
  RowHandoff rows(printer, output, handoff);
  sink.flush = [&rows] { return rows.Flush(); };
  bool stopped = false;
  RowParts parts(printer, options_);
  printer.PrintHeader();
  // Rows leave with every chunk read, so that a pipeline sees them early.
  const ScanResult scanned = ScanSource(
      source_, source_.reader(), engine, count_utf16,
      [&](std::string_view text, std::uint64_t bytes_read) {
        const bool written = !sink.failed && (printer.empty() || rows.Flush());
        if (sink.too_long) return false;
        if (written && !output.Read(text, bytes_read)) stopped = true;
        return written && !stopped;
      },
      &handoff, threads_, &printer, count_utf16 || output.wants_text() ? nullptr : &parts);
  handoff.Wait();
  if (rows.failed() || sink.failed || stopped) {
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
  if (!sink.unclosed.empty()) {
    for (const std::uint64_t offset : source_.InputOffsets(sink.unclosed, letter_case)) {
      result.warnings.push_back({ConversionWarning::Code::kPlacemarkNotClosed, offset});
    }
  }
  if (engine.placemarks_opened() == 0) {
    result.warnings.push_back({ConversionWarning::Code::kNoPlacemark, 0});
  }
  if (utf16_length != nullptr) *utf16_length = scanned.utf16_length;
  result.formula_cells = printer.formula_cells();
  return result;
}

}  // namespace vestorn
