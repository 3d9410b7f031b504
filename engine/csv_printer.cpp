#include "csv_printer.h"

#include <charconv>

#include "csv_encoding.h"

namespace vestorn {
namespace {

// Writes at most 2 * size + 2 bytes, which the caller must already have room for: a"b, three
// bytes, becomes "a""b", six.
char* PutQuotedField(char* out, std::string_view field) {
  *out++ = '"';
  for (const char c : field) {
    if (c == '"') *out++ = '"';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

// The same, each CR LF in it an LF: where lines end with LF.
char* PutQuotedFieldLf(char* out, std::string_view field) {
  *out++ = '"';
  for (std::size_t k = 0; k < field.size(); ++k) {
    const char c = field[k];
    if (c == '"') *out++ = '"';
    if (c == '\r' && k + 1 < field.size() && field[k + 1] == '\n') continue;
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

// The default separator's fields, with the SIMD search.
char* PutField(char* out, std::string_view field) {
  if (scan::NeedsQuotes(field)) return PutQuotedField(out, field);
  if (!field.empty()) std::memcpy(out, field.data(), field.size());  // an empty view may be null
  return out + field.size();
}

// Zero stands for no number and gives an empty field. Twenty characters hold the largest 64-bit
// value, 18446744073709551615, so to_chars cannot run out of space. The result points into `room`
// and lasts until that is written again.
std::string_view Digits(std::uint64_t value, char (&room)[20]) {
  if (value == 0) return {};
  const auto end = std::to_chars(room, room + sizeof room, value).ptr;
  return {room, static_cast<std::size_t>(end - room)};
}

// `value` with its decimal points made commas, in `room` where it has any.
std::string_view WithDecimalComma(std::string_view value, std::string& room) {
  // Without a point the view of the caller's text is returned and `room` stays untouched; "12.5"
  // is copied there and comes back as "12,5".
  if (value.find('.') == std::string_view::npos) return value;
  room.assign(value);
  std::replace(room.begin(), room.end(), '.', ',');
  return room;
}

// [+-]digits[.digits][e[+-]digits], a digit at least before the exponent.
bool IsDecimalNumber(std::string_view text) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

// [+-]digits.digits[e[+-]digits]: a number written with one decimal point,
// which a spreadsheet set to decimal commas reads as a number only once the
// point is a comma.
bool IsPointDecimal(std::string_view text) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || point == 0 || point + 1 == text.size()) return false;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return digit(text[point - 1]) && digit(text[point + 1]) && IsDecimalNumber(text);
}

}  // namespace

bool RunsAsFormula(std::string_view cell) {
  return !cell.empty() && MayStartFormula(cell.front()) && !IsDecimalNumber(cell);
}

std::vector<Column> ColumnsFor(const ConvertOptions& options) {
  const struct {
    bool asked;
    Column column;
  } optional[] = {{options.ids, Column::kPlacemark},
                  {options.placemark_name(), Column::kPlacemarkName},
                  {options.ids, Column::kGeometry},
                  {options.ids, Column::kPart},
                  {options.alt, Column::kAlt},
                  {options.time, Column::kWhen},
                  {options.time, Column::kBegin},
                  {options.time, Column::kEnd},
                  {options.folders, Column::kFolder},
                  {options.modes, Column::kAltitudeMode},
                  {options.modes, Column::kVisibility},
                  {options.view, Column::kView},
                  {options.view, Column::kViewLon},
                  {options.view, Column::kViewLat},
                  {options.view, Column::kViewAlt},
                  {options.view, Column::kViewRange},
                  {options.view, Column::kViewHeading},
                  {options.view, Column::kViewTilt},
                  {options.overlays, Column::kNorth},
                  {options.overlays, Column::kSouth},
                  {options.overlays, Column::kEast},
                  {options.overlays, Column::kWest},
                  {options.overlays, Column::kRotation},
                  {options.overlays, Column::kImage},
                  {options.style, Column::kStyle},
                  {options.style, Column::kIcon},
                  {options.style, Column::kIconColor},
                  {options.style, Column::kIconScale},
                  {options.style, Column::kLabelColor},
                  {options.style, Column::kLineColor},
                  {options.style, Column::kLineWidth},
                  {options.style, Column::kPolyColor},
                  {options.wkt, Column::kWkt}};
  std::vector<Column> columns;
  for (const Column column : kDefaultColumns) columns.push_back(column);
  for (const auto& entry : optional) {
    if (entry.asked) columns.push_back(entry.column);
  }
  return columns;
}

std::vector<std::string> AttributeHeader(const ConvertOptions& options, const HeaderFold& fold) {
  const auto folded = [&fold](std::string_view name) {
    return fold ? fold(name) : std::string(name);
  };
  // As printed: a name that may run as a formula after its apostrophe.
  const auto printed = [&](const std::string& name) {
    return folded(options.safe_cells && RunsAsFormula(name) ? "'" + name : name);
  };
  std::vector<std::string> taken;  // as printed
  for (const Column column : ColumnsFor(options)) {
    taken.push_back(folded(kColumnNames[static_cast<int>(column)]));
  }
  std::vector<std::string> names;
  const auto add = [&](const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
      std::string name = key;
      for (int n = 2; std::ranges::find(taken, printed(name)) != taken.end(); ++n) {
        name = key + "_" + std::to_string(n);
      }
      taken.push_back(printed(name));
      names.push_back(std::move(name));
    }
  };
  if (options.data) add(options.data_keys);
  if (options.table) add(options.table_keys);
  if (options.track_data) add(options.track_keys);
  return names;
}

// Two names that differ in UTF-8 can look alike once encoded: in code page 1252 "Ж" and "Я" are
// both written "?", so the second has to become "Я_2". UTF-8 and unknown sets need no fold and get
// an empty one.
HeaderFold WrittenIn(const std::string& codeset) {
  // Shared because CsvEncoder cannot be copied while the returned fold can; its copies use the
  // same encoder.
  auto encoder = std::make_shared<CsvEncoder>(codeset);
  if (encoder->utf8() || !encoder->valid()) return {};
  return [encoder](std::string_view name) {
    std::string written;
    encoder->Encode(name, written);
    return written;
  };
}

CsvPrinter::CsvPrinter(std::span<const Column> columns, char separator, bool decimal_comma,
                       bool safe_cells, LineEnd line_end)
    : columns_(columns.begin(), columns.end()),
      lf_(line_end == LineEnd::kLf),
      separator_(separator),
      decimal_comma_(decimal_comma),
      safe_cells_(safe_cells),
      default_columns_(std::ranges::equal(columns, kDefaultColumns) && separator == ',' &&
                       !decimal_comma && !safe_cells && !lf_) {
  // The wkt cell is printed apart, after the attribute columns and those
  // after them, so that its text can come as it is read.
  wkt_ = !columns_.empty() && columns_.back() == Column::kWkt;
  if (wkt_) columns_.pop_back();
  const auto trailing = std::stable_partition(columns_.begin(), columns_.end(),
                                              [](Column c) { return !AfterAttributes(c); });
  trailing_.assign(trailing, columns_.end());
  columns_.erase(trailing, columns_.end());
  // The default table with the style columns after it takes the fast path too.
  style_tail_ = std::ranges::equal(columns_, kDefaultColumns) && separator == ',' &&
                !decimal_comma && !safe_cells && !lf_ && !wkt_ && trailing_.size() == kStyleColumns;
  for (std::size_t k = 0; style_tail_ && k < kStyleColumns; ++k) {
    style_tail_ = trailing_[k] == static_cast<Column>(static_cast<int>(Column::kStyle) + k);
  }
  default_columns_ = default_columns_ || style_tail_;
}

char* CsvPrinter::PutStyleTail(char* out, const Row& row) {
  for (const std::string_view cell : row.columns->style) {
    *out++ = ',';
    out = PutText(out, cell);
  }
  return out;
}

// A field holding the separator, a double quote or a line break is quoted.
char* CsvPrinter::PutField(char* out, std::string_view field) const {
  if (separator_ == ',' && !lf_) return vestorn::PutField(out, field);
  if (NeedsQuoting(field)) return lf_ ? PutQuotedFieldLf(out, field) : PutQuotedField(out, field);
  if (!field.empty()) std::memcpy(out, field.data(), field.size());
  return out + field.size();
}

bool CsvPrinter::NeedsQuoting(std::string_view field) const {
  if (separator_ == ',') return scan::NeedsQuotes(field);
  return std::ranges::any_of(
      field, [this](char c) { return c == separator_ || c == '"' || c == '\r' || c == '\n'; });
}

char* CsvPrinter::PutText(char* out, std::string_view cell) {
  if (cell.empty() || !MayStartFormula(cell.front()) || !RunsAsFormula(cell)) {
    return PutField(out, cell);
  }
  ++formula_cells_;
  if (!safe_cells_) return PutField(out, cell);
  const bool quoted = NeedsQuoting(cell);
  if (quoted) *out++ = '"';
  *out++ = '\'';
  if (!quoted) {
    std::memcpy(out, cell.data(), cell.size());
    return out + cell.size();
  }
  for (std::size_t k = 0; k < cell.size(); ++k) {
    const char c = cell[k];
    if (c == '"') *out++ = '"';
    if (lf_ && c == '\r' && k + 1 < cell.size() && cell[k + 1] == '\n') continue;
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

// A number that the decimal comma rewrites is no formula, though "-1,5"
// would read as one.
char* CsvPrinter::PutAttribute(char* out, std::string_view value) {
  if (decimal_comma_ && IsPointDecimal(value)) {
    return PutField(out, WithDecimalComma(value, attribute_comma_));
  }
  return PutText(out, value);
}

// Moves the text to a new buffer, so pointers into the old one are dead afterwards. Capacity at
// least doubles, from a minimum of 64 KiB: with 65000 of 65536 bytes used, asking for 1000 more
// gives 131072.
char* CsvPrinter::Grow(std::size_t bytes) {
  const std::size_t need = size_ + bytes;
  const std::size_t capacity = std::max({need, 2 * capacity_, std::size_t{1} << 16});
  auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(buffer.get(), buffer_.get(), size_);
  buffer_ = std::move(buffer);
  capacity_ = capacity;
  return buffer_.get() + size_;
}

void CsvPrinter::Take(CsvPrinter& other) {
  formula_cells_ += other.formula_cells_;
  other.formula_cells_ = 0;
  long_cells_ += other.long_cells_;
  other.long_cells_ = 0;
  if (size_ == 0) {
    std::swap(buffer_, other.buffer_);
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
    return;
  }
  const std::string_view lines = other.text();
  if (!lines.empty()) std::memcpy(Room(lines.size()), lines.data(), lines.size());
  size_ += lines.size();
  other.clear();
}

void CsvPrinter::TakeNumbered(CsvPrinter& other, std::span<const std::uint32_t> numbers,
                              std::uint64_t before) {
  formula_cells_ += other.formula_cells_;
  long_cells_ += other.long_cells_;
  const std::string_view lines = other.text();
  const std::uint64_t last = before + numbers.size();
  std::size_t widest = 1;
  for (std::uint64_t v = last; v >= 10; v /= 10) ++widest;
  char* const begin = Room(lines.size() + widest * numbers.size());
  char* out = begin;
  std::size_t from = 0;
  std::uint64_t k = 0;
  std::size_t own_width = 1, own_next = 10;  // the digits of k in `other`'s text
  for (const std::uint32_t at : numbers) {
    if (++k == own_next) {
      ++own_width;
      own_next *= 10;
    }
    std::memcpy(out, lines.data() + from, at - from);
    out += at - from;
    out = std::to_chars(out, begin + lines.size() + widest * numbers.size(), before + k).ptr;
    from = at + own_width;
  }
  std::memcpy(out, lines.data() + from, lines.size() - from);
  out += lines.size() - from;
  size_ += static_cast<std::size_t>(out - begin);
  other.clear();
}

// Writes three fields with fixed commas but no line end, and leaves size_ alone; both are up to
// the caller.
char* CsvPrinter::PutQuoted(char* out, const Row& row, std::string_view third) {
  out = vestorn::PutField(out, row.lat);
  *out++ = ',';
  out = vestorn::PutField(out, row.lon);
  *out++ = ',';
  return vestorn::PutField(out, third);
}

std::string_view CsvPrinter::Field(Column column, const Row& row, std::string_view third) {
  static constexpr RowColumns kNone;
  const RowColumns& more = row.columns != nullptr ? *row.columns : kNone;
  switch (column) {
    case Column::kLat:
      return decimal_comma_ ? WithDecimalComma(row.lat, lat_comma_) : row.lat;
    case Column::kLon:
      return decimal_comma_ ? WithDecimalComma(row.lon, lon_comma_) : row.lon;
    case Column::kName:
      return third;
    case Column::kSnippet:
      return row.snippet.value_or(missing_);
    case Column::kDescription:
      return row.description.value_or(missing_);
    case Column::kPlacemark:
      return Digits(more.placemark, placemark_digits_);
    case Column::kPlacemarkName:
      return more.placemark_name;
    case Column::kGeometry:
      return more.geometry;
    case Column::kPart:
      return Digits(more.part, part_digits_);
    case Column::kAlt:
      return decimal_comma_ ? WithDecimalComma(more.alt, alt_comma_) : more.alt;
    case Column::kWhen:
      return more.when;
    case Column::kBegin:
      return more.begin;
    case Column::kEnd:
      return more.end;
    case Column::kFolder:
      return more.folder;
    case Column::kWkt:  // printed apart
      return {};
    case Column::kStyle:
    case Column::kIcon:
    case Column::kIconColor:
    case Column::kIconScale:
    case Column::kLabelColor:
    case Column::kLineColor:
    case Column::kLineWidth:
    case Column::kPolyColor:
      return more
          .style[static_cast<std::size_t>(column) - static_cast<std::size_t>(Column::kStyle)];
    case Column::kAltitudeMode:
    case Column::kVisibility:
    case Column::kView:
    case Column::kViewLon:
    case Column::kViewLat:
    case Column::kViewAlt:
    case Column::kViewRange:
    case Column::kViewHeading:
    case Column::kViewTilt:
    case Column::kNorth:
    case Column::kSouth:
    case Column::kEast:
    case Column::kWest:
    case Column::kRotation:
    case Column::kImage:
      return FeatureField(column, more);
  }
  return {};
}

// The feature's values stand in their columns' order; its numbers (the
// viewpoint's and the box's) take a decimal comma as lat, lon and alt do.
std::string_view CsvPrinter::FeatureField(Column column, const RowColumns& more) {
  static_assert(static_cast<int>(Column::kImage) - static_cast<int>(Column::kAltitudeMode) + 1 ==
                kFeatureValues);
  const auto k =
      static_cast<std::size_t>(static_cast<int>(column) - static_cast<int>(Column::kAltitudeMode));
  const std::string_view value = k < more.features.size() ? more.features[k] : std::string_view();
  const bool number = column >= Column::kViewLon && column <= Column::kRotation;
  return decimal_comma_ && number ? WithDecimalComma(value, feature_comma_[k]) : value;
}

void CsvPrinter::AddFields(const Row& row, std::string_view third) {
  const std::span<const std::string_view> attributes =
      row.columns != nullptr ? row.columns->attributes : std::span<const std::string_view>();
  const auto attribute = [&](std::size_t k) {
    return k < attributes.size() ? attributes[k] : std::string_view();
  };
  std::size_t room = wkt_ ? 4 : 2;
  for (const Column column : columns_) room += 2 * Field(column, row, third).size() + 4;
  for (std::size_t k = 0; k < attribute_names_.size(); ++k) room += 2 * attribute(k).size() + 4;
  for (const Column column : trailing_) room += 2 * Field(column, row, third).size() + 4;
  if (spill && room > kSpillBytes) return AddFieldsInPieces(row, third);
  char* const begin = Room(room);
  char* out = begin;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i != 0) *out++ = separator_;
    // A vertex row's number in the name column never begins as a formula.
    const std::string_view field = Field(columns_[i], row, third);
    out = kColumnHolds[static_cast<int>(columns_[i])] == ColumnHolds::kText ? PutText(out, field)
                                                                            : PutField(out, field);
  }
  for (std::size_t k = 0; k < attribute_names_.size(); ++k) {
    *out++ = separator_;
    out = PutAttribute(out, attribute(k));
  }
  for (const Column column : trailing_) {
    *out++ = separator_;
    out = PutText(out, Field(column, row, third));
  }
  if (wkt_) {
    *out++ = separator_;
    if (row.wkt_follows) {
      *out++ = '"';
      size_ += static_cast<std::size_t>(out - begin);
      wkt_characters_ = 0;
      return;
    }
  }
  out = PutLineEnd(out);
  size_ += static_cast<std::size_t>(out - begin);
}

// The same line, its fields written a piece at a time into room of a
// bounded size, which `spill` empties as it fills.
void CsvPrinter::AddFieldsInPieces(const Row& row, std::string_view third) {
  const std::span<const std::string_view> attributes =
      row.columns != nullptr ? row.columns->attributes : std::span<const std::string_view>();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i != 0) PutUnit(separator_);
    PutInPieces(Field(columns_[i], row, third),
                kColumnHolds[static_cast<int>(columns_[i])] == ColumnHolds::kText);
  }
  for (std::size_t k = 0; k < attribute_names_.size(); ++k) {
    PutUnit(separator_);
    const std::string_view value = k < attributes.size() ? attributes[k] : std::string_view();
    if (decimal_comma_ && IsPointDecimal(value)) {
      PutInPieces(WithDecimalComma(value, attribute_comma_), /*text=*/false);
    } else {
      PutInPieces(value, /*text=*/true);
    }
  }
  for (const Column column : trailing_) {
    PutUnit(separator_);
    PutInPieces(Field(column, row, third), /*text=*/true);
  }
  if (wkt_) {
    PutUnit(separator_);
    if (row.wkt_follows) {
      PutUnit('"');
      wkt_characters_ = 0;
      return;
    }
  }
  if (!lf_) PutUnit('\r');
  PutUnit('\n');
}

// Its quotes doubled, though coordinates seldom hold one; the lines printed
// go to `spill` as they fill its size, so that a cell as long as a file
// takes no more.
void CsvPrinter::WktText(std::string_view text) {
  char* const begin = Room(2 * text.size());
  char* out = begin;
  for (const char c : text) {
    if (c == '"') *out++ = '"';
    *out++ = c;
    wkt_characters_ += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }
  size_ += static_cast<std::size_t>(out - begin);
  if (spill && size_ >= kSpillBytes) spill();
}

void CsvPrinter::WktEnd() {
  if (wkt_characters_ > kMostCellCharacters) ++long_cells_;
  char* const begin = Room(3);
  char* out = begin;
  *out++ = '"';
  out = PutLineEnd(out);
  size_ += static_cast<std::size_t>(out - begin);
}

void CsvPrinter::PutInPieces(std::string_view field, bool text) {
  constexpr std::size_t kPiece = kSpillBytes / 4;
  const bool formula = text && RunsAsFormula(field);
  if (formula) ++formula_cells_;
  const bool quoted = NeedsQuoting(field);
  if (quoted) PutUnit('"');
  if (formula && safe_cells_) PutUnit('\'');
  for (std::size_t at = 0; at < field.size(); at += kPiece) {
    const std::string_view piece = field.substr(at, kPiece);
    char* const begin = Room(2 * piece.size());
    char* out = begin;
    if (quoted) {
      for (std::size_t k = 0; k < piece.size(); ++k) {
        const char c = piece[k];
        if (c == '"') *out++ = '"';
        // A CR LF cut between pieces is seen whole in the field.
        if (lf_ && c == '\r' && at + k + 1 < field.size() && field[at + k + 1] == '\n') continue;
        *out++ = c;
      }
    } else {
      out = std::copy(piece.begin(), piece.end(), out);
    }
    size_ += static_cast<std::size_t>(out - begin);
    if (size_ >= kSpillBytes) spill();
  }
  if (quoted) PutUnit('"');
}

void CsvPrinter::AddLine(std::span<const std::string_view> fields) {
  std::size_t room = 2;
  for (const std::string_view field : fields) room += 2 * field.size() + 4;
  char* const begin = Room(room);
  char* out = begin;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) *out++ = separator_;
    out = PutText(out, fields[i]);
  }
  out = PutLineEnd(out);
  size_ += static_cast<std::size_t>(out - begin);
}

void CsvPrinter::PrintHeader() {
  std::size_t room = 2;
  for (const Column column : columns_) room += kColumnNames[static_cast<int>(column)].size() + 1;
  for (const std::string& name : attribute_names_) room += 2 * name.size() + 4;
  for (const Column column : trailing_) room += kColumnNames[static_cast<int>(column)].size() + 1;
  room += 4;  // wkt
  char* const begin = Room(room);
  char* out = begin;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i != 0) *out++ = separator_;
    const std::string_view name = kColumnNames[static_cast<int>(columns_[i])];
    out = std::copy(name.begin(), name.end(), out);
  }
  for (const std::string& name : attribute_names_) {
    *out++ = separator_;
    out = PutText(out, name);
  }
  for (const Column column : trailing_) {
    *out++ = separator_;
    const std::string_view name = kColumnNames[static_cast<int>(column)];
    out = std::copy(name.begin(), name.end(), out);
  }
  if (wkt_) {
    *out++ = separator_;
    out = std::ranges::copy(kColumnNames[static_cast<int>(Column::kWkt)], out).out;
  }
  out = PutLineEnd(out);
  size_ += static_cast<std::size_t>(out - begin);
}

}  // namespace vestorn
