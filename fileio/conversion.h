// One conversion of a KML input into CSV rows, the one that kml2csv and the
// window both run: the input opened and kept for further readings where the
// options need them, the keys left to the file collected by a first reading,
// the header written, the engine run over the text as it is read, and what
// the reading found besides the rows handed back as values. The callers
// differ only in where the rows go and in how they word what was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert_options.h"
#include "field_survey.h"
#include "kml_source.h"

namespace vestorn {

// Why a conversion did not give its rows whole.
struct ConversionStatus {
  enum class Code : std::uint8_t {
    kOk,
    kSource,        // the text has a fault, or reading it failed: `source` says which
    kTooManyKeys,   // more keys than kMaxKeyColumns, each a column (CollectKeys)
    kFieldTooLong,  // a name, snippet, description, time or value longer than
                    // Engine::kMaxFieldBytes begins at `offset`
    kTextTooLarge,  // an archive's text inflates past the limit RunWhole() was given
    kChanged,       // the file changed on disk while it was read: the readings (the keys,
                    // the look-ahead, the text and its rows) would not be of one file
    kStopped,       // the output refused rows, or asked to stop
    // More shared styles than kMaxStyles, or than kMaxStyleBytes of them,
    // for the style columns (CollectKeys).
    kTooManyStyles,
  };
  Code code = Code::kOk;
  SourceStatus source;       // kSource
  std::uint64_t offset = 0;  // kFieldTooLong: the byte offset in the input's KML text
  // kFieldTooLong or kSource in a text that a NetworkLink leads to: its
  // name, as "layers/a.kml" (the offset is in it); empty for the input's own
  // text. A kSource fault's message names such a text itself.
  std::string linked;
  bool ok() const { return code == Code::kOk; }
};

// What a conversion that ended well tells beside its rows.
struct ConversionWarning {
  enum class Code : std::uint8_t {
    kPlacemarkNotClosed,  // ended by the text's end; its rows are written
    kNoPlacemark,         // not one Placemark tag: a CSV or GPX file opened by mistake
    kKeyTooLong,          // a description's line has a key longer than kLongestLineKey, which
                          // makes no column: told once, for the first Placemark that has one
    kCommaTuples,         // coordinates of values joined by commas alone, read as tuples of three
    kLinksNotFollowed,  // NetworkLinks to an address, or out of reach: `count`, the first `address`
  };
  ConversionWarning(Code what = Code::kNoPlacemark, std::uint64_t at = 0, std::string in = {},
                    std::uint64_t links = 0, std::string first = {})
      : code(what), offset(at), linked(std::move(in)), count(links), address(std::move(first)) {}
  Code code = Code::kNoPlacemark;
  // kPlacemarkNotClosed, kKeyTooLong: the Placemark tag's byte offset in the
  // input's KML text; kCommaTuples: the first such coordinates' tag's.
  std::uint64_t offset = 0;
  std::string linked;  // kPlacemarkNotClosed in a linked text: its name (ConversionStatus)
  std::uint64_t count = 0;
  std::string address;  // as written, in the text's letter case
};

struct ConversionResult {
  ConversionStatus status;
  std::vector<ConversionWarning> warnings;  // when the status is kOk, in the text's order
  // The cells written that a spreadsheet may run as formulas (RunsAsFormula
  // in csv_printer.h): as they stand, or after an apostrophe with safe cells.
  std::uint64_t formula_cells = 0;
  // The cells written whole that are longer than a spreadsheet holds in one
  // (CsvPrinter::kMostCellCharacters): a long geometry's wkt.
  std::uint64_t long_cells = 0;
};

// Where a conversion's rows go.
class RowOutput {
 public:
  virtual ~RowOutput() = default;
  // Rows as printed, the header's line first, in order and one call at a
  // time, on a thread that runs beside the reading where the conversion has
  // one: what this touches is that thread's until Run() returns. False when
  // they could not be written: the conversion stops.
  virtual bool Write(std::string_view rows) = 0;
  // A chunk of the prepared text was read and scanned, with `bytes_read`
  // bytes of the input taken so far; on the caller's thread. False stops the
  // conversion. An empty `text`: a chunk of a text that a NetworkLink leads
  // to, which is not the input's own.
  virtual bool Read(std::string_view text, std::uint64_t bytes_read) {
    (void)text;
    (void)bytes_read;
    return true;
  }
  // False where Read() needs no text: a large file's parts are then scanned
  // on several threads each end to end, and the text of a part scanned so
  // comes empty.
  virtual bool wants_text() const { return true; }
};

// A conversion held whole in memory, as the window shows it.
struct WholeConversion {
  ConversionResult result;
  std::string text;                // the prepared text
  std::string rows;                // the header and the rows
  std::uint64_t utf16_length = 0;  // the prepared text's length in UTF-16 code units
};

// The input's keys, one CSV line each: where the values come from, the key,
// and how many Placemarks (points, for a track array) hold it.
struct FieldListing {
  SourceStatus status;    // a fault in the text, met by the reading
  bool too_many = false;  // more than kMostListedFields: nothing listed
  std::string text;
  std::vector<FieldCount> fields;           // the same keys, in the order first met
  std::uint64_t formula_cells = 0;          // keys as ConversionResult counts its cells
  std::vector<ConversionWarning> warnings;  // kKeyTooLong
};

// The keys a listing holds at most, so that memory stays bounded whatever
// the file.
inline constexpr std::size_t kMostListedFields = 100000;

struct ConversionSettings {
  ConvertOptions options;  // what the rows hold
  // The character set the rows are written in: header names that would read
  // the same once written in it are told apart.
  std::string codeset;
  // The threads that read, prepare and scan the text and write the rows, the
  // caller's included (0: one per processor).
  unsigned threads = 0;
  // The input's keys (ListFields) instead of its rows.
  bool list_fields = false;
};

class Conversion {
 public:
  explicit Conversion(const ConversionSettings& settings);
  ~Conversion();
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Opens `path` ("-" is standard input): a KML file, or the main KML of a
  // KMZ archive, told by its first bytes.
  SourceStatus Open(const std::string& path);
  // The input as opened, for the callers' words: its size, its entry.
  const KmlSource& source() const { return source_; }

  // Collects the keys that the options leave to the file, by a first reading:
  // kTooManyKeys when there are more than the header can hold. A fault in
  // the text is left to Run(), which tells it after the rows before it. Run()
  // collects them itself when this was not called.
  ConversionStatus CollectKeys();
  // The keys of the input, every kind of them whatever the options, with
  // `list_fields`.
  FieldListing ListFields();

  // Writes the header and the rows into `output` as the text is read.
  ConversionResult Run(RowOutput& output);
  // The same into memory, with the prepared text; an archive whose text
  // inflates past `most_archive_text` bytes (a ZIP bomb) stops at that point
  // with kTextTooLarge. `progress`, where given, is told the input's bytes
  // taken so far as each chunk is read, on the caller's thread, as
  // RowOutput::Read() is; false from it stops the conversion (kStopped).
  WholeConversion RunWhole(std::size_t most_archive_text,
                           const std::function<bool(std::uint64_t bytes_read)>& progress = {});

 private:
  ConversionResult Convert(RowOutput& output, bool count_utf16, std::uint64_t* utf16_length);

  // What tells a file changed: its size and when it was last written.
  struct Stamp {
    std::uint64_t size = 0;
    std::int64_t written = 0;
    bool operator==(const Stamp&) const = default;
  };
  static std::optional<Stamp> StampOf(const std::string& path);

  ConvertOptions options_;
  std::string codeset_;
  unsigned threads_;
  bool keys_collected_ = false;
  ConversionStatus keys_;
  KmlSource source_;
  std::string path_;
  std::optional<Stamp> opened_;  // a regular file's, when it was opened
};

}  // namespace vestorn
