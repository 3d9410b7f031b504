// Rows as CSV text: the one place where a row becomes a line. The command, the
// window's result pane and the benchmarks all print through it, so the window
// shows and saves exactly what kml2csv writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "row.h"

namespace vestorn {

// The result table's first line.
inline constexpr std::string_view kHeaderLine = "lat,lon,name,snippet,description";

// Writes UTF-8 lines into a buffer that grows to the largest batch of rows
// between two clear() calls: the header line, then one line per row of
// latitude, longitude, the name or the vertex number, and "undefined" twice.
// A field holding a comma, a double quote or a line break is quoted, its
// quotes doubled (RFC 4180); every line ends with CR LF.
class CsvPrinter final : public RowSink {
 public:
  void PrintHeader();
  void Add(const Row& row) override;

  std::string_view text() const { return {buffer_.get(), size_}; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }

 private:
  // Room for `bytes` more, and kSlack to spare for block-wide checks.
  static constexpr std::size_t kSlack = 16;
  char* Room(std::size_t bytes);
  std::string_view VertexDigits(std::uint64_t vertex);

  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  // The last vertex number printed, in decimal: the next one counts on from
  // it at constant cost on average.
  std::uint64_t vertex_ = 0;
  char digits_[20] = {};
  std::size_t digit_count_ = 0;
};

}  // namespace vestorn
