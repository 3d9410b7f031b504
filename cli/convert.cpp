#include "convert.h"

#include <new>
#include <optional>

#include "atomic_file.h"
#include "conversion.h"
#include "csv_encoding.h"
#include "description_table.h"
#include "option_table.h"
#include "options.h"
#include "platform.h"
#include "quote.h"

namespace vestorn::cli {
namespace {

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

// The writing side of the rows: UTF-8 rows leave as printed, after the
// byte-order mark unless asked otherwise; another character set is encoded
// on the way out. Rows handed on in small pieces are gathered into writes of
// at least `batch` bytes, each worth its call; Finish() writes the rest. The
// progress is told as the text is read.
class RowWriter final : public RowOutput {
 public:
  RowWriter(Output& output, CsvEncoder& encoder, ConvertResult& result, std::size_t batch,
            const ConvertJob& job, std::uint64_t total)
      : output_(output),
        encoder_(encoder),
        result_(result),
        batch_(batch),
        job_(job),
        total_(total) {}

  bool Write(std::string_view bytes) override {
    if (failed_) return false;
    if (preamble_due_ && job_.options.byte_order_mark &&
        !output_.Write(encoder_.Preamble(), result_)) {
      failed_ = true;
      return false;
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
    return !failed_;
  }
  bool Read(std::string_view, std::uint64_t bytes_read) override {
    if (job_.progress) job_.progress(bytes_read, total_);
    return true;
  }
  bool wants_text() const override { return false; }
  // Writes the rows gathered and not yet written.
  void Finish() {
    if (failed_ || gathered_.empty()) return;
    if (!output_.Write(gathered_, result_)) failed_ = true;
    gathered_.clear();
  }
  bool failed() const { return failed_; }

 private:
  Output& output_;
  CsvEncoder& encoder_;
  ConvertResult& result_;
  const std::size_t batch_;
  const ConvertJob& job_;
  const std::uint64_t total_;
  std::string gathered_;  // rows handed on, not yet written
  std::string encoded_;
  bool preamble_due_ = true;
  bool failed_ = false;
};

// The warning of cells that a spreadsheet may run as formulas, unless they
// were written safe.
void WarnOfFormulas(ConvertResult& result, const std::string& name, std::uint64_t cells,
                    const ConvertOptions& options) {
  if (cells == 0 || options.safe_cells) return;
  result.warnings.push_back(name + ": warning: " + std::to_string(cells) +
                            (cells == 1 ? " cell begins" : " cells begin") +
                            " with =, +, -, @, a tab or a CR, which spreadsheets may run as " +
                            (cells == 1 ? "a formula; " : "formulas; ") +
                            std::string(Option(OptionId::kSafeCells).flag) + " writes " +
                            (cells == 1 ? "it" : "them") + " with a leading '");
}

// A description's key too long to be a column, told for the first
// Placemark that holds one.
void WarnOfLongKey(ConvertResult& result, const std::string& name, const KmlSource& source,
                   const ConversionWarning& warning) {
  result.warnings.push_back(
      name + ": " +
      source.InText("warning: a description of the Placemark at byte offset " +
                    std::to_string(warning.offset) + " has a key longer than " +
                    std::to_string(kLongestLineKey) +
                    " characters, which is no column (told once for the input)"));
}

ConvertResult Fail(const std::string& name, const std::string& what) {
  return {false, false, name + ": " + what, {}};
}

std::string InputName(const ConvertJob& job) {
  return job.input == "-" ? "(standard input)" : QuoteName(job.input);
}

// The rows a file's conversion writes at a time, at least.
constexpr std::size_t kWriteBatch = 256 << 10;

ConvertResult ConvertUnguarded(const ConvertJob& job) {
  const std::string name = InputName(job);

  CsvEncoder encoder(job.codeset);
  Conversion conversion({.options = job.options,
                         .codeset = job.codeset,
                         .threads = job.threads,
                         .list_fields = job.list_fields});
  // The input's first bytes tell a KMZ archive, which is opened up to its
  // main KML before any output is made.
  if (const SourceStatus opened = conversion.Open(job.input); !opened.ok()) {
    return Fail(name, opened.message);
  }
  const KmlSource& source = conversion.source();
  if (!encoder.valid()) return Fail(name, "cannot write the character set " + job.codeset);

  // Keys left to the file are collected by a first reading. A fault in the
  // text is told by the conversion, after the rows before it.
  FieldListing listing;
  if (job.list_fields) {
    listing = conversion.ListFields();
    if (!listing.status.ok()) return Fail(name, listing.status.message);
    if (listing.too_many) {
      return Fail(name, source.InText("more than " + std::to_string(kMostListedFields) + " keys"));
    }
  } else if (const ConversionStatus::Code code = conversion.CollectKeys().code;
             code == ConversionStatus::Code::kTooManyKeys) {
    return Fail(name, source.InText(TooManyKeys(kMaxKeyColumns)));
  } else if (code == ConversionStatus::Code::kTooManyStyles) {
    return Fail(name, source.InText(TooManyStyles(kMaxStyles)));
  }

  ConvertResult result;
  Output output(job.output);
  if (!output.Open(result, job.output)) return result;
  if (job.list_fields) {
    std::string encoded;
    if (!encoder.utf8()) encoder.Encode(listing.text, encoded);
    if ((!job.options.byte_order_mark || output.Write(encoder.Preamble(), result)) &&
        output.Write(encoder.utf8() ? listing.text : encoded, result)) {
      for (const ConversionWarning& warning : listing.warnings) {
        WarnOfLongKey(result, name, source, warning);
      }
      WarnOfFormulas(result, name, listing.formula_cells, job.options);
      output.Commit(result);
    }
    return result;
  }

  // Rows from a file to a file are gathered; any other rows leave as they
  // come, so that a pipeline sees them early, and a device takes them
  // without a cost per call that gathering would save.
  RowWriter writer(output, encoder, result, source.regular() && output.to_file() ? kWriteBatch : 0,
                   job, source.size());
  const ConversionResult converted = conversion.Run(writer);
  writer.Finish();
  if (writer.failed()) return result;
  const ConversionStatus& status = converted.status;
  switch (status.code) {
    case ConversionStatus::Code::kOk:
      break;
    case ConversionStatus::Code::kFieldTooLong: {
      const std::string what =
          "a name, snippet, description, time or value longer than 64 MiB begins at byte offset " +
          std::to_string(status.offset);
      return Fail(name, status.linked.empty() ? source.InText(what) : status.linked + ": " + what);
    }
    case ConversionStatus::Code::kSource:
      return Fail(name, status.source.message);
    case ConversionStatus::Code::kChanged:
      return Fail(name, "the file changed while it was read");
    case ConversionStatus::Code::kTooManyKeys:    // told above
    case ConversionStatus::Code::kTooManyStyles:  // told above
    case ConversionStatus::Code::kTextTooLarge:   // only in memory
    case ConversionStatus::Code::kStopped:        // by a write, which the result tells
      return result;
  }
  for (const ConversionWarning& warning : converted.warnings) {
    switch (warning.code) {
      case ConversionWarning::Code::kPlacemarkNotClosed: {
        const std::string what = "warning: a Placemark opened at byte offset " +
                                 std::to_string(warning.offset) + " is not closed";
        result.warnings.push_back(
            name + ": " +
            (warning.linked.empty() ? source.InText(what) : warning.linked + ": " + what));
        break;
      }
      case ConversionWarning::Code::kNoPlacemark:
        // A CSV file or a GPX file opened by mistake gives the header alone: say so.
        result.warnings.push_back(name + ": warning: no Placemark found");
        break;
      case ConversionWarning::Code::kKeyTooLong:
        WarnOfLongKey(result, name, source, warning);
        break;
      case ConversionWarning::Code::kCommaTuples:
        // Read as Google Earth and GDAL read them, which is a guess.
        result.warnings.push_back(
            name + ": " +
            source.InText("warning: the coordinates at byte offset " +
                          std::to_string(warning.offset) +
                          " join their values by commas alone; read as lon,lat,alt tuples"));
        break;
      case ConversionWarning::Code::kLinksNotFollowed:
        // Nothing is fetched, and nothing out of the file's folder read.
        result.warnings.push_back(
            name + ": warning: " + std::to_string(warning.count) +
            (warning.count == 1 ? " NetworkLink was" : " NetworkLinks were") +
            " not followed, the first to \"" + warning.address +
            "\" (only KML in the same archive, or in the file's folder or below it, is read)");
        break;
    }
  }
  WarnOfFormulas(result, name, converted.formula_cells, job.options);
  if (const std::uint64_t cells = converted.long_cells; cells != 0) {
    // Written whole all the same: GIS programs read them.
    result.warnings.push_back(name + ": warning: " + std::to_string(cells) +
                              (cells == 1 ? " wkt cell is" : " wkt cells are") +
                              " longer than the 32,767 characters a spreadsheet cell holds");
  }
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
