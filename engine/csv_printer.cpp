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

void CsvPrinter::AddWithDetails(const Row& row, std::string_view third) {
  constexpr std::string_view kUndefined = "undefined";
  const std::string_view snippet = row.snippet.value_or(kUndefined);
  const std::string_view description = row.description.value_or(kUndefined);
  char* const begin = Room(
      2 * (row.lat.size() + row.lon.size() + third.size() + snippet.size() + description.size()) +
      16);
  char* out = PutQuoted(begin, row, third);
  *out++ = ',';
  out = PutField(out, snippet);
  *out++ = ',';
  out = PutField(out, description);
  *out++ = '\r';
  *out++ = '\n';
  size_ += static_cast<std::size_t>(out - begin);
}

void CsvPrinter::PrintHeader() {
  char* out = Room(kHeaderLine.size() + 2);
  out = std::copy(kHeaderLine.begin(), kHeaderLine.end(), out);
  *out++ = '\r';
  *out++ = '\n';
  size_ = static_cast<std::size_t>(out - buffer_.get());
}

}  // namespace vestorn
