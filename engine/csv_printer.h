// Rows as CSV text: the one place where a row becomes a line. The command, the
// window's result pane and the benchmarks all print through it, so the window
// shows and saves exactly what kml2csv writes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert_options.h"
#include "row.h"
#include "scan_primitives.h"

namespace vestorn {

// What a column's cells hold: the file's text, which a spreadsheet may take
// as a formula (RunsAsFormula), or else coordinates and altitudes as written
// and the numbers and words the program writes, which are never looked at.
enum class ColumnHolds : std::uint8_t { kText, kOther };

// The result table's columns, each with its name in the header and what it
// holds, in their order: one list, so that no column lacks its name. A new
// column is a line here, the row's field it takes (CsvPrinter::Field) and the
// option that asks for it (ColumnsFor).
#define VESTORN_COLUMNS(COLUMN)                                                       \
  COLUMN(kLat, "lat", kOther)                                                         \
  COLUMN(kLon, "lon", kOther)                                                         \
  COLUMN(kName, "name", kText)               /* the name, or a vertex row's number */ \
  COLUMN(kSnippet, "snippet", kText)         /* "undefined" where the row has none */ \
  COLUMN(kDescription, "description", kText) /* "undefined" where the row has none */ \
  COLUMN(kPlacemark, "placemark", kOther)                                             \
  COLUMN(kPlacemarkName, "placemark_name", kText)                                     \
  COLUMN(kGeometry, "geometry", kOther)                                               \
  COLUMN(kPart, "part", kOther)                                                       \
  COLUMN(kAlt, "alt", kOther)                                                         \
  COLUMN(kWhen, "when", kText)                                                        \
  COLUMN(kBegin, "begin", kText)                                                      \
  COLUMN(kEnd, "end", kText)                                                          \
  COLUMN(kFolder, "folder", kText)                                                    \
  COLUMN(kAltitudeMode, "altitude_mode", kText) /* FeatureValue's, in their order */  \
  COLUMN(kVisibility, "visibility", kText)                                            \
  COLUMN(kView, "view", kOther)                                                       \
  COLUMN(kViewLon, "view_lon", kOther)                                                \
  COLUMN(kViewLat, "view_lat", kOther)                                                \
  COLUMN(kViewAlt, "view_alt", kOther)                                                \
  COLUMN(kViewRange, "view_range", kOther)                                            \
  COLUMN(kViewHeading, "view_heading", kOther)                                        \
  COLUMN(kViewTilt, "view_tilt", kOther)                                              \
  COLUMN(kNorth, "north", kOther)                                                     \
  COLUMN(kSouth, "south", kOther)                                                     \
  COLUMN(kEast, "east", kOther)                                                       \
  COLUMN(kWest, "west", kOther)                                                       \
  COLUMN(kRotation, "rotation", kOther)                                               \
  COLUMN(kImage, "image", kText)                                                      \
  COLUMN(kStyle, "style", kText)                                                      \
  COLUMN(kIcon, "icon", kText)                                                        \
  COLUMN(kIconColor, "icon_color", kText)                                             \
  COLUMN(kIconScale, "icon_scale", kText)                                             \
  COLUMN(kLabelColor, "label_color", kText)                                           \
  COLUMN(kLineColor, "line_color", kText)                                             \
  COLUMN(kLineWidth, "line_width", kText)                                             \
  COLUMN(kPolyColor, "poly_color", kText)                                             \
  COLUMN(kWkt, "wkt", kOther) /* the last of a line, after the attribute columns */

enum class Column : std::uint8_t {
#define VESTORN_COLUMN_ID(id, name, holds) id,
  VESTORN_COLUMNS(VESTORN_COLUMN_ID)
#undef VESTORN_COLUMN_ID
};
inline constexpr std::string_view kColumnNames[] = {
#define VESTORN_COLUMN_NAME(id, name, holds) name,
    VESTORN_COLUMNS(VESTORN_COLUMN_NAME)
#undef VESTORN_COLUMN_NAME
};
inline constexpr ColumnHolds kColumnHolds[] = {
#define VESTORN_COLUMN_HOLDS(id, name, holds) ColumnHolds::holds,
    VESTORN_COLUMNS(VESTORN_COLUMN_HOLDS)
#undef VESTORN_COLUMN_HOLDS
};

// The style columns stand after the attribute columns.
constexpr bool AfterAttributes(Column column) {
  return column >= Column::kStyle && column <= Column::kPolyColor;
}

// Whether a spreadsheet may run a cell of this text as a formula: it begins
// with '=', '+', '-', '@', a tab or a carriage return, and is not wholly a
// decimal number such as -122.08, +3 or -1.5e3, which a spreadsheet reads as
// the number (CWE-1236).
inline bool MayStartFormula(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}
bool RunsAsFormula(std::string_view cell);

// The columns of every table unless asked otherwise.
inline constexpr Column kDefaultColumns[] = {Column::kLat, Column::kLon, Column::kName,
                                             Column::kSnippet, Column::kDescription};

// The default columns, then those the options ask for, always in the same
// order whatever the order of the options.
std::vector<Column> ColumnsFor(const ConvertOptions& options);

// How a header name is written out (its encoding, say), to tell names that
// would read the same; null: as it is.
using HeaderFold = std::function<std::string(std::string_view)>;

// The attribute columns' names after those of ColumnsFor(): the options'
// ExtendedData keys, description keys and track arrays, as written. A name
// that reads as one before it (as printed: after its apostrophe with safe
// cells) gets "_2", "_3", ... .
std::vector<std::string> AttributeHeader(const ConvertOptions& options,
                                         const HeaderFold& fold = {});
// Names as written in the character set `codeset` (CsvEncoder's), for
// AttributeHeader(); null for UTF-8, which writes every name as it is.
HeaderFold WrittenIn(const std::string& codeset);

// Writes UTF-8 lines into a buffer that grows to the largest batch of rows
// between two clear() calls: the header line of the column names, then one
// line per row of its fields in the columns' order.
// A field holding a comma, a double quote or a line break is quoted, its
// quotes doubled (RFC 4180); every line ends with CR LF, or with LF where
// asked (a CR LF in a cell then is an LF too). The cells of text
// (ColumnHolds::kText, the attribute values and names) that a spreadsheet
// may run as formulas are counted, and with safe cells written after an
// apostrophe, which a spreadsheet takes as the mark of a text (inside the
// quotes where the cell needs them).
class CsvPrinter final : public RowSink {
 public:
  explicit CsvPrinter(std::span<const Column> columns = kDefaultColumns, char separator = ',',
                      bool decimal_comma = false, bool safe_cells = false,
                      LineEnd line_end = LineEnd::kCrLf);
  // The columns and the dialect the options ask for; `fold` as for
  // AttributeHeader().
  explicit CsvPrinter(const ConvertOptions& options, const HeaderFold& fold = {})
      : CsvPrinter(ColumnsFor(options), options.separator, options.decimal_comma,
                   options.safe_cells, options.line_end) {
    attribute_names_ = AttributeHeader(options, fold);
    if (options.plain) missing_ = {};
    default_columns_ = default_columns_ && attribute_names_.empty() && !options.plain;
    style_tail_ = style_tail_ && attribute_names_.empty() && !options.plain;
  }

  void PrintHeader();
  void Add(const Row& row) override;
  // A row's wkt cell, which it leaves open (Row::wkt_follows), a piece at a
  // time, and its end; always quoted, as it holds commas.
  void WktText(std::string_view text) override;
  void WktEnd() override;
  // A line of other fields, each a cell of text, quoted as the rows' are.
  void AddLine(std::span<const std::string_view> fields);

  // Takes the lines `other` printed, with the same columns and dialect, as
  // printed here after those already printed, and empties it; into an empty
  // printer they move without a copy.
  void Take(CsvPrinter& other);
  // The same, where the lines are vertex rows numbered from 1 whose numbers
  // stand at `numbers` in `other`'s text, in order: they are printed here
  // numbered on from `before`.
  void TakeNumbered(CsvPrinter& other, std::span<const std::uint32_t> numbers,
                    std::uint64_t before);

  std::string_view text() const { return {buffer_.get(), size_}; }
  bool empty() const { return size_ == 0; }
  // Forgets the lines printed, and their cells counted.
  void clear() {
    size_ = 0;
    formula_cells_ = 0;
    long_cells_ = 0;
  }

  // The cells printed that a spreadsheet may run as formulas
  // (RunsAsFormula), with those of the printers taken, since the printer was
  // made or cleared; lines handed out by Exchange() stay counted.
  std::uint64_t formula_cells() const { return formula_cells_; }
  // The same for the cells longer than a spreadsheet holds in one
  // (kMostCellCharacters), written whole.
  std::uint64_t long_cells() const { return long_cells_; }
  static constexpr std::uint64_t kMostCellCharacters = 32767;

  // Where given, a row longer than kSpillBytes is printed a piece at a time,
  // and whenever the lines printed fill kSpillBytes within it they go to
  // `spill`, which writes them out (Exchange()) or clear()s them: memory
  // stays bounded whatever the length of a field.
  std::function<void()> spill;
  static constexpr std::size_t kSpillBytes = std::size_t{1} << 20;

  // Printed lines and the room they are in.
  struct Lines {
    std::unique_ptr<char[]> buffer;
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::string_view text() const { return {buffer.get(), size}; }
  };
  // Hands out the lines printed since clear() and prints on in `room`'s
  // buffer, emptied: the lines can be written out while more are printed.
  Lines Exchange(Lines room) {
    Lines out{std::move(buffer_), size_, capacity_};
    buffer_ = std::move(room.buffer);
    capacity_ = buffer_ ? room.capacity : 0;
    size_ = 0;
    return out;
  }

 private:
  // The default table's line after the name, for a row without details.
  static constexpr std::string_view kRowTail = ",undefined,undefined\r\n";
  // Room for `bytes` more.
  char* Room(std::size_t bytes) {
    return size_ + bytes <= capacity_ ? buffer_.get() + size_ : Grow(bytes);
  }
  char* Grow(std::size_t bytes);
  std::string_view VertexDigits(std::uint64_t vertex);
  char* PutQuoted(char* out, const Row& row, std::string_view third);
  std::string_view Field(Column column, const Row& row, std::string_view third);
  std::string_view FeatureField(Column column, const RowColumns& more);
  char* PutField(char* out, std::string_view field) const;
  bool NeedsQuoting(std::string_view field) const;
  // A cell of text: counted, and made safe where asked, when it may run as a
  // formula. A field's room, 2 * size + 4, holds it with its separator.
  char* PutText(char* out, std::string_view cell);
  // An attribute's value: a cell of text, but with decimal commas a number
  // written with a decimal point gets a comma instead, as lat and lon do.
  char* PutAttribute(char* out, std::string_view value);
  void CountText(std::string_view cell) {
    if (!cell.empty() && MayStartFormula(cell.front()) && RunsAsFormula(cell)) ++formula_cells_;
  }
  void AddFields(const Row& row, std::string_view third);
  void AddFieldsInPieces(const Row& row, std::string_view third);
  // A field a piece at a time; a cell of text as PutText() puts it.
  void PutInPieces(std::string_view field, bool text);
  void PutUnit(char c) {
    *Room(1) = c;
    ++size_;
  }

  // Copies a few bytes without a call: two overlapping moves cover any
  // length up to twice their width.
  static char* PutShort(char* out, std::string_view field) {
    const std::size_t n = field.size();
    const char* s = field.data();
    if (n < 8) {
      for (std::size_t k = 0; k < n; ++k) out[k] = s[k];
    } else if (n <= 16) {
      std::memcpy(out, s, 8);
      std::memcpy(out + n - 8, s + n - 8, 8);
    } else if (n <= 32) {
      std::memcpy(out, s, 16);
      std::memcpy(out + n - 16, s + n - 16, 16);
    } else {
      std::memcpy(out, s, n);
    }
    return out + n;
  }

  // A line's end: LF alone where asked, which a cell's line breaks are then.
  char* PutLineEnd(char* out) const {
    if (!lf_) *out++ = '\r';
    *out++ = '\n';
    return out;
  }

  std::vector<Column> columns_;
  std::vector<std::string> attribute_names_;  // the attribute columns', after columns_
  std::string_view missing_ = "undefined";    // a snippet or description not in the file
  bool lf_ = false;
  std::vector<Column> trailing_;  // the columns after them (AfterAttributes)
  char separator_;
  bool decimal_comma_;
  bool safe_cells_;
  bool default_columns_;     // the default table's rows take the fast path
  bool style_tail_ = false;  // with the style columns after it (of rows that carry them)
  static constexpr std::size_t kStyleColumns = 1 + kStyleValues;
  char* PutStyleTail(char* out, const Row& row);
  bool wkt_ = false;                  // a wkt cell ends each line, after the attribute columns
  std::uint64_t wkt_characters_ = 0;  // in the open wkt cell
  std::uint64_t formula_cells_ = 0;
  std::uint64_t long_cells_ = 0;
  // Room for the fields a row's numbers and decimal commas give.
  char placemark_digits_[20] = {}, part_digits_[20] = {};
  std::string lat_comma_, lon_comma_, alt_comma_, attribute_comma_;
  std::array<std::string, kFeatureValues> feature_comma_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  // The last vertex number printed, in decimal: the next one counts on from
  // it at constant cost on average.
  std::uint64_t vertex_ = 0;
  char digits_[20] = {};
  std::size_t digit_count_ = 0;
};

// In the default table most rows need no quotes, and their fields are copied
// as they are; a vertex number never does.
inline void CsvPrinter::Add(const Row& row) {
  const std::string_view third = row.vertex != 0 ? VertexDigits(row.vertex) : row.name;
  std::size_t style_bytes = 0;
  if (style_tail_) {
    if (row.columns == nullptr) return AddFields(row, third);
    for (const std::string_view cell : row.columns->style) style_bytes += cell.size();
  }
  if (!default_columns_ || row.snippet || row.description ||
      row.lat.size() + row.lon.size() + third.size() + style_bytes > kSpillBytes) {
    return AddFields(row, third);
  }
  if (row.vertex == 0) CountText(third);
  char* const begin = Room(2 * (row.lat.size() + row.lon.size() + third.size()) + 8 +
                           kRowTail.size() + 2 * style_bytes + 4 * kStyleColumns);
  char* out;
  if ((!row.plain_coordinates && (scan::NeedsQuotes(row.lat) || scan::NeedsQuotes(row.lon))) ||
      (row.vertex == 0 && scan::NeedsQuotes(third))) {
    out = PutQuoted(begin, row, third);
  } else {
    out = PutShort(begin, row.lat);
    *out++ = ',';
    out = PutShort(out, row.lon);
    *out++ = ',';
    out = PutShort(out, third);
  }
  if (style_tail_) {
    out = PutShort(out, kRowTail.substr(0, kRowTail.size() - 2));
    out = PutStyleTail(out, row);
    *out++ = '\r';
    *out++ = '\n';
  } else {
    out = PutShort(out, kRowTail);
  }
  size_ += static_cast<std::size_t>(out - begin);
}

inline std::string_view CsvPrinter::VertexDigits(std::uint64_t vertex) {
  constexpr std::size_t kSize = sizeof digits_;
  if (vertex == vertex_ + 1 && digits_[kSize - 1] != '9' && digit_count_ != 0) {
    ++digits_[kSize - 1];
    vertex_ = vertex;
    return {digits_ + kSize - digit_count_, digit_count_};
  }
  char text[kSize];
  char* end = text + kSize;
  char* p = end;
  for (std::uint64_t v = vertex; p == end || v != 0; v /= 10)
    *--p = static_cast<char>('0' + v % 10);
  digit_count_ = static_cast<std::size_t>(end - p);
  std::copy(p, end, digits_ + kSize - digit_count_);
  vertex_ = vertex;
  return {digits_ + kSize - digit_count_, digit_count_};
}

}  // namespace vestorn
