#include "csv_printer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "scan_primitives.h"

namespace vestorn {
namespace {

constexpr std::string_view kRowTail = ",undefined,undefined\r\n";

// Copies a few bytes without a call: two overlapping moves cover any length
// up to twice their width.
char* PutShort(char* out, std::string_view field) {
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

char* PutField(char* out, std::string_view field) {
  if (!scan::NeedsQuotes(field)) return PutShort(out, field);
  *out++ = '"';
  for (const char c : field) {
    if (c == '"') *out++ = '"';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

}  // namespace

char* CsvPrinter::Room(std::size_t bytes) {
  const std::size_t need = size_ + bytes + kSlack;
  if (need > capacity_) {
    const std::size_t capacity = std::max({need, 2 * capacity_, std::size_t{1} << 16});
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(buffer.get(), buffer_.get(), size_);
    buffer_ = std::move(buffer);
    capacity_ = capacity;
  }
  return buffer_.get() + size_;
}

void CsvPrinter::PrintHeader() {
  char* out = Room(kHeaderLine.size() + 2);
  out = std::copy(kHeaderLine.begin(), kHeaderLine.end(), out);
  *out++ = '\r';
  *out++ = '\n';
  size_ = static_cast<std::size_t>(out - buffer_.get());
}

std::string_view CsvPrinter::VertexDigits(std::uint64_t vertex) {
  constexpr std::size_t kSize = sizeof digits_;
  if (vertex == vertex_ + 1 && digit_count_ != 0) {
    std::size_t k = kSize;
    while (k > 0 && digits_[k - 1] == '9') digits_[--k] = '0';
    if (k > 0) {
      ++digits_[k - 1];
      digit_count_ = std::max(digit_count_, kSize - k + 1);
    }
  } else {
    char text[kSize];
    const auto [end, ec] = std::to_chars(text, text + kSize, vertex);
    (void)ec;  // 20 digits hold any 64-bit number
    digit_count_ = static_cast<std::size_t>(end - text);
    std::fill(digits_, digits_ + kSize - digit_count_, '0');
    std::copy(text, end, digits_ + kSize - digit_count_);
  }
  vertex_ = vertex;
  return {digits_ + kSize - digit_count_, digit_count_};
}

// Most rows need no quotes: the fields are copied as they are, and one look
// over the copy tells whether that was right; if not, the row is written
// again, field by field.
void CsvPrinter::Add(const Row& row) {
  const std::string_view third = row.vertex != 0 ? VertexDigits(row.vertex) : row.name;
  char* const begin =
      Room(2 * (row.lat.size() + row.lon.size() + third.size()) + 8 + kRowTail.size());
  char* out = PutShort(begin, row.lat);
  *out++ = ',';
  out = PutShort(out, row.lon);
  *out++ = ',';
  out = PutShort(out, third);
  if (!scan::IsPlainRow(begin, static_cast<std::size_t>(out - begin), 2)) {
    out = PutField(begin, row.lat);
    *out++ = ',';
    out = PutField(out, row.lon);
    *out++ = ',';
    out = PutField(out, third);
  }
  out = PutShort(out, kRowTail);
  size_ += static_cast<std::size_t>(out - begin);
}

}  // namespace vestorn
