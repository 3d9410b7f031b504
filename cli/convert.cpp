#include "convert.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "atomic_file.h"
#include "csv_encoding.h"
#include "csv_printer.h"
#include "engine.h"
#include "kml_source.h"
#include "platform.h"
#include "prepare.h"
#include "quote.h"

namespace vestorn::cli {
namespace {

// Rows go to the printer; where Placemarks were left open is kept for the
// warnings.
class CommandSink final : public RowSink {
 public:
  // A row longer than that leaves in pieces as it is printed.
  CommandSink(const ConvertOptions& options, const HeaderFold& fold) : printer(options, fold) {
    printer.spill = [this] { Flush(); };
  }
  // Rows also leave within a chunk once they fill kFlushBytes, so that memory
  // is bounded in bytes, not in rows: a long description repeats on every
  // vertex row of its LineString. After a failed write they are dropped.
  void Add(const Row& row) override {
    printer.Add(row);
    if (printer.text().size() >= kFlushBytes) Flush();
  }
  void Flush() {
    if (!failed && !flush()) failed = true;
    printer.clear();
  }
  void PlacemarkNotClosed(std::uint64_t at) override { unclosed.push_back(at); }
  void FieldTooLong(std::uint64_t at) override {
    if (!too_long) too_long = at;
  }

  static constexpr std::size_t kFlushBytes = 1 << 20;
  CsvPrinter printer;
  std::function<bool()> flush;            // writes out and clears the printer's rows
  bool failed = false;                    // a write failed; the result says why
  std::vector<std::uint64_t> unclosed;    // positions in the prepared text
  std::optional<std::uint64_t> too_long;  // where a field too long began
};

// One warning per Placemark left open, at its byte offset in the input.
void WarnUnclosed(const std::vector<std::uint64_t>& unclosed, KmlSource& source,
                  LetterCase letter_case, const std::string& name, ConvertResult& result) {
  if (unclosed.empty()) return;
  for (const std::uint64_t offset : source.InputOffsets(unclosed, letter_case)) {
    result.warnings.push_back(name + ": " +
                              source.InText("warning: a Placemark opened at byte offset " +
                                            std::to_string(offset) + " is not closed"));
  }
}

// Standard output, or a file replaced only once it is complete.
class Output {
 public:
  explicit Output(const std::string& path) {
    if (!path.empty() && path != "-") file_.emplace(path);
  }
  const std::string& name() const { return name_; }
  bool to_file() const { return file_ || OutputIsFile(); }

  bool Open(ConvertResult& result, const std::string& path) {
    name_ = file_ ? QuoteName(path) : "(standard output)";
    if (!file_) return true;
    return Check(file_->Open(), result);
  }
  bool Write(std::string_view bytes, ConvertResult& result) {
    if (file_) return Check(file_->Write(bytes), result);
    const OutputStatus status = WriteStandardOutput(bytes);
    if (status.code == OutputStatus::Code::kClosed) {
      result.ok = false;
      result.broken_pipe = true;
      return false;
    }
    if (status.code == OutputStatus::Code::kError) {
      return Check({FileStatus::Code::kWrite, status.error, status.reason}, result);
    }
    return true;
  }
  bool Commit(ConvertResult& result) { return !file_ || Check(file_->Commit(), result); }

 private:
  bool Check(const FileStatus& status, ConvertResult& result) {
    if (status.ok()) return true;
    result.ok = false;
    result.error = name_ + ": " + status.reason;
    return false;
  }

  std::optional<AtomicFile> file_;
  std::string name_;
};

// Printed rows leave through the handoff: written on the thread that
// prepares the text while the next rows are printed, in at most kSlots
// buffers, which keeps memory bounded. The buffer written out last is the
// next one printed into, still in the cache (on one thread, always the
// same two). Rows handed on in small pieces are gathered on the writing side
// into writes of at least `batch` bytes, each worth its call; Finish()
// writes the rest. The output, the encoder and the result are the writing
// side's until the handoff has been waited for.
class RowWriter {
 public:
  RowWriter(CsvPrinter& printer, Output& output, CsvEncoder& encoder, ConvertResult& result,
            Handoff& handoff, std::size_t batch)
      : printer_(printer),
        output_(output),
        encoder_(encoder),
        result_(result),
        handoff_(handoff),
        batch_(batch) {}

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
      Write(slots_[k].text());
      const std::lock_guard lock(mutex_);
      free_.push_back(k);
    });
    return !failed_;
  }
  // Writes the rows gathered and not yet written.
  void Finish() {
    handoff_.Post([this] {
      if (failed_ || gathered_.empty()) return;
      if (!output_.Write(gathered_, result_)) failed_ = true;
      gathered_.clear();
    });
  }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kSlots = 4;

  // UTF-8 rows leave as printed, after the byte-order mark; another
  // character set is encoded on the way out.
  void Write(std::string_view bytes) {
    if (failed_) return;
    if (preamble_due_ && !output_.Write(encoder_.Preamble(), result_)) {
      failed_ = true;
      return;
    }
    preamble_due_ = false;
    if (!encoder_.utf8()) {
      encoder_.Encode(bytes, encoded_);
      bytes = encoded_;
    }
    if (gathered_.size() + bytes.size() < batch_) {
      gathered_.append(bytes);
    } else {
      if (!gathered_.empty()) {
        gathered_.append(bytes);
        bytes = gathered_;
      }
      if (!output_.Write(bytes, result_)) failed_ = true;
      gathered_.clear();
    }
    encoded_.clear();
  }

  CsvPrinter& printer_;
  Output& output_;
  CsvEncoder& encoder_;
  ConvertResult& result_;
  Handoff& handoff_;
  CsvPrinter::Lines slots_[kSlots];
  std::mutex mutex_;                           // over free_
  std::vector<std::size_t> free_{3, 2, 1, 0};  // slots written out, the last one on top
  const std::size_t batch_;
  std::string gathered_;  // rows handed on, not yet written
  std::string encoded_;
  bool preamble_due_ = true;
  std::atomic<bool> failed_{false};
};

ConvertResult Fail(const std::string& name, const std::string& what) {
  return {false, false, name + ": " + what, {}};
}

std::string InputName(const ConvertJob& job) {
  return job.input == "-" ? "(standard input)" : QuoteName(job.input);
}

// The rows a file's conversion writes at a time, at least.
constexpr std::size_t kWriteBatch = 256 << 10;

// The keys a listing of fields holds at most, so that memory stays bounded
// whatever the file.
constexpr std::size_t kMostListedFields = 100000;

// The attribute keys of the input, one CSV line each: where the values come
// from, the key, and how many Placemarks (points, for a track array) hold it.
std::string ListFields(const FieldSurvey& survey, char separator) {
  CsvPrinter printer({}, separator);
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
  return std::string(printer.text());
}

ConvertResult ConvertUnguarded(const ConvertJob& job) {
  const std::string name = InputName(job);

  CsvEncoder encoder(job.codeset);
  ConvertOptions options = job.options;
  if (job.list_fields) {
    options.data = options.table = options.track_data = true;
    options.data_keys.clear();
    options.table_keys.clear();
    options.track_keys.clear();
  }
  // The input's first bytes tell a KMZ archive, which is opened up to its
  // main KML before any output is made.
  KmlSource source;
  const bool look_ahead = options.needs_lookahead();
  if (const SourceStatus opened = source.Open(job.input, look_ahead); !opened.ok()) {
    return Fail(name, opened.message);
  }
  if (!encoder.valid()) return Fail(name, "cannot write the character set " + job.codeset);
  const std::uint64_t total = source.size();

  // Keys left to the file are collected by a first reading. A fault in the
  // text is told by the conversion, after the rows before it.
  std::string listing;
  if (options.needs_survey()) {
    const FieldSurvey survey = SurveyFields(
        source, options, job.list_fields ? kMostListedFields : kMaxKeyColumns, job.threads);
    if (job.list_fields && !survey.status.ok()) return Fail(name, survey.status.message);
    if (survey.too_many) {
      return Fail(name,
                  source.InText(job.list_fields
                                    ? "more than " + std::to_string(kMostListedFields) + " keys"
                                    : "more than " + std::to_string(kMaxKeyColumns) +
                                          " keys, each a column: choose some with --data=KEY,... "
                                          "or --table=KEY,... (--list-fields lists them)"));
    }
    if (job.list_fields) listing = ListFields(survey, options.separator);
    TakeSurveyedKeys(survey, options);
  }

  ConvertResult result;
  Output output(job.output);
  if (!output.Open(result, job.output)) return result;
  if (job.list_fields) {
    std::string encoded;
    if (!encoder.utf8()) encoder.Encode(listing, encoded);
    if (output.Write(encoder.Preamble(), result) &&
        output.Write(encoder.utf8() ? listing : encoded, result)) {
      output.Commit(result);
    }
    return result;
  }

  // Header names that would read the same once written in the character set
  // are told apart.
  CommandSink sink(options, WrittenIn(job.codeset));
  CsvPrinter& printer = sink.printer;
  std::optional<SourceLookahead> lookahead;
  if (look_ahead) lookahead.emplace(source, options);
  Engine engine(sink, options, lookahead ? &*lookahead : nullptr);
  Handoff handoff;
  // Rows from a file to a file are gathered; any other rows leave as they
  // come, so that a pipeline sees them early, and a device takes them
  // without a cost per call that gathering would save.
  RowWriter writer(printer, output, encoder, result, handoff,
                   source.regular() && output.to_file() ? kWriteBatch : 0);
  sink.flush = [&writer] { return writer.Flush(); };
  printer.PrintHeader();
  const ScanResult scanned = ScanSource(
      source, source.reader(), engine, /*count_utf16=*/false,
      [&](std::string_view, std::uint64_t bytes_read) {
        // Rows leave with every chunk read, so that a pipeline sees them early.
        const bool written = !sink.failed && (printer.empty() || writer.Flush());
        if (sink.too_long) return false;
        if (written && job.progress) job.progress(bytes_read, total);
        return written;
      },
      &handoff, job.threads, &printer);
  writer.Finish();
  handoff.Wait();
  if (writer.failed()) return result;
  if (sink.too_long) {
    const std::uint64_t offset = source.InputOffsets({*sink.too_long}, options.text_case()).front();
    return Fail(name,
                source.InText("a name, snippet, description, time or value longer than 64 MiB "
                              "begins at byte offset " +
                              std::to_string(offset)));
  }
  if (!scanned.status.ok()) return Fail(name, scanned.status.message);
  WarnUnclosed(sink.unclosed, source, options.text_case(), name, result);
  // A CSV file or a GPX file opened by mistake gives the header alone: say so.
  if (engine.placemarks_opened() == 0)
    result.warnings.push_back(name + ": warning: no Placemark found");
  if (encoder.replaced() != 0) {
    result.warnings.push_back(output.name() + ": warning: " + std::to_string(encoder.replaced()) +
                              " characters not in " + DescribeCodeset(job.codeset) +
                              " were written as \"?\"");
  }
  output.Commit(result);
  return result;
}

}  // namespace

ConvertResult Convert(const ConvertJob& job) {
  try {
    return ConvertUnguarded(job);
  } catch (const std::bad_alloc&) {
    // Whatever held the memory is freed by now, the temporary removed.
    return Fail(InputName(job), "out of memory");
  }
}

}  // namespace vestorn::cli
