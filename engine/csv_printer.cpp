#include "csv_printer.h"

#include <charconv>

#include "csv_encoding.h"

namespace vestorn {
namespace {

char* PutQuotedField(char* out, std::string_view field) {
  *out++ = '"';
  for (const char c : field) {
    if (c == '"') *out++ = '"';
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

std::string_view Digits(std::uint64_t value, char (&room)[20]) {
  if (value == 0) return {};
  const auto end = std::to_chars(room, room + sizeof room, value).ptr;
  return {room, static_cast<std::size_t>(end - room)};
}

// `value` with its decimal points made commas, in `room` where it has any.
std::string_view WithDecimalComma(std::string_view value, std::string& room) {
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

}  // namespace

bool RunsAsFormula(std::string_view cell) {
  return !cell.empty() && MayStartFormula(cell.front()) && !IsDecimalNumber(cell);
}

std::vector<Column> ColumnsFor(const ConvertOptions& options) {
  const struct {
    bool asked;
    Column column;
  } optional[] = {{options.ids, Column::kPlacemark},   {options.ids, Column::kPlacemarkName},
                  {options.ids, Column::kGeometry},    {options.ids, Column::kPart},
                  {options.alt, Column::kAlt},         {options.time, Column::kWhen},
                  {options.time, Column::kBegin},      {options.time, Column::kEnd},
                  {options.folders, Column::kFolder},  {options.style, Column::kStyle},
                  {options.style, Column::kIcon},      {options.style, Column::kIconColor},
                  {options.style, Column::kIconScale}, {options.style, Column::kLabelColor},
                  {options.style, Column::kLineColor}, {options.style, Column::kLineWidth},
                  {options.style, Column::kPolyColor}};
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

HeaderFold WrittenIn(const std::string& codeset) {
  auto encoder = std::make_shared<CsvEncoder>(codeset);
  if (encoder->utf8() || !encoder->valid()) return {};
  return [encoder](std::string_view name) {
    std::string written;
    encoder->Encode(name, written);
    return written;
  };
}

CsvPrinter::CsvPrinter(std::span<const Column> columns, char separator, bool decimal_comma,
                       bool safe_cells)
    : columns_(columns.begin(), columns.end()),
      separator_(separator),
      decimal_comma_(decimal_comma),
      safe_cells_(safe_cells),
      default_columns_(std::ranges::equal(columns, kDefaultColumns) && separator == ',' &&
                       !decimal_comma && !safe_cells) {
  const auto trailing =
      std::ranges::stable_partition(columns_, [](Column c) { return !AfterAttributes(c); });
  trailing_.assign(trailing.begin(), trailing.end());
  columns_.erase(trailing.begin(), trailing.end());
  // The default table with the style columns after it takes the fast path too.
  style_tail_ = std::ranges::equal(columns_, kDefaultColumns) && separator == ',' &&
                !decimal_comma && !safe_cells && trailing_.size() == kStyleColumns;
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
  if (separator_ == ',') return vestorn::PutField(out, field);
  if (NeedsQuoting(field)) return PutQuotedField(out, field);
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
  for (const char c : cell) {
    if (c == '"') *out++ = '"';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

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

char* CsvPrinter::PutQuoted(char* out, const Row& row, std::string_view third) {
  out = vestorn::PutField(out, row.lat);
  *out++ = ',';
  out = vestorn::PutField(out, row.lon);
  *out++ = ',';
  return vestorn::PutField(out, third);
}

std::string_view CsvPrinter::Field(Column column, const Row& row, std::string_view third) {
  constexpr std::string_view kUndefined = "undefined";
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
      return row.snippet.value_or(kUndefined);
    case Column::kDescription:
      return row.description.value_or(kUndefined);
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
  }
  return {};
}

void CsvPrinter::AddFields(const Row& row, std::string_view third) {
  const std::span<const std::string_view> attributes =
      row.columns != nullptr ? row.columns->attributes : std::span<const std::string_view>();
  const auto attribute = [&](std::size_t k) {
    return k < attributes.size() ? attributes[k] : std::string_view();
  };
  std::size_t room = 2;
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
    out = PutText(out, attribute(k));
  }
  for (const Column column : trailing_) {
    *out++ = separator_;
    out = PutText(out, Field(column, row, third));
  }
  *out++ = '\r';
  *out++ = '\n';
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
    PutInPieces(k < attributes.size() ? attributes[k] : std::string_view(), /*text=*/true);
  }
  for (const Column column : trailing_) {
    PutUnit(separator_);
    PutInPieces(Field(column, row, third), /*text=*/true);
  }
  PutUnit('\r');
  PutUnit('\n');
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
      for (const char c : piece) {
        if (c == '"') *out++ = '"';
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
  *out++ = '\r';
  *out++ = '\n';
  size_ += static_cast<std::size_t>(out - begin);
}

void CsvPrinter::PrintHeader() {
  std::size_t room = 2;
  for (const Column column : columns_) room += kColumnNames[static_cast<int>(column)].size() + 1;
  for (const std::string& name : attribute_names_) room += 2 * name.size() + 4;
  for (const Column column : trailing_) room += kColumnNames[static_cast<int>(column)].size() + 1;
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
  *out++ = '\r';
  *out++ = '\n';
  size_ += static_cast<std::size_t>(out - begin);
}

}  // namespace vestorn
