#include "csv_printer.h"

namespace vestorn {
namespace {

char* PutField(char* out, std::string_view field) {
  if (!scan::NeedsQuotes(field)) {
    std::memcpy(out, field.data(), field.size());
    return out + field.size();
  }
  *out++ = '"';
  for (const char c : field) {
    if (c == '"') *out++ = '"';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

}  // namespace

CsvPrinter::CsvPrinter(std::span<const Column> columns)
    : columns_(columns.begin(), columns.end()),
      default_columns_(std::ranges::equal(columns, kDefaultColumns)) {}

char* CsvPrinter::Grow(std::size_t bytes) {
  const std::size_t need = size_ + bytes;
  const std::size_t capacity = std::max({need, 2 * capacity_, std::size_t{1} << 16});
  auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ != 0) std::memcpy(buffer.get(), buffer_.get(), size_);
  buffer_ = std::move(buffer);
  capacity_ = capacity;
  return buffer_.get() + size_;
}

char* CsvPrinter::PutQuoted(char* out, const Row& row, std::string_view third) {
  out = PutField(out, row.lat);
  *out++ = ',';
  out = PutField(out, row.lon);
  *out++ = ',';
  return PutField(out, third);
}

std::string_view CsvPrinter::Field(Column column, const Row& row, std::string_view third) {
  constexpr std::string_view kUndefined = "undefined";
  switch (column) {
    case Column::kLat:
      return row.lat;
    case Column::kLon:
      return row.lon;
    case Column::kName:
      return third;
    case Column::kSnippet:
      return row.snippet.value_or(kUndefined);
    case Column::kDescription:
      return row.description.value_or(kUndefined);
  }
  return {};
}

void CsvPrinter::AddFields(const Row& row, std::string_view third) {
  std::size_t room = 2;
  for (const Column column : columns_) room += 2 * Field(column, row, third).size() + 3;
  char* const begin = Room(room);
  char* out = begin;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i != 0) *out++ = ',';
    out = PutField(out, Field(columns_[i], row, third));
  }
  *out++ = '\r';
  *out++ = '\n';
  size_ += static_cast<std::size_t>(out - begin);
}

void CsvPrinter::PrintHeader() {
  std::size_t room = 2;
  for (const Column column : columns_) room += kColumnNames[static_cast<int>(column)].size() + 1;
  char* const begin = Room(room);
  char* out = begin;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i != 0) *out++ = ',';
    const std::string_view name = kColumnNames[static_cast<int>(columns_[i])];
    out = std::copy(name.begin(), name.end(), out);
  }
  *out++ = '\r';
  *out++ = '\n';
  size_ += static_cast<std::size_t>(out - begin);
}

}  // namespace vestorn
