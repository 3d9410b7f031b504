// A sink that keeps each row as the CSV printer prints it, without its CR LF,
// and where the Placemarks left open began: what the engine's tests and the
// fuzz target compare.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "csv_printer.h"

namespace vestorn::test {

class PrintedRows final : public RowSink {
 public:
  // The columns and dialect of `options`; the default table's otherwise.
  explicit PrintedRows(const ConvertOptions& options = {}) : printer_(options) {}

  void Add(const Row& row) override {
    printer_.clear();
    printer_.Add(row);
    if (!row.wkt_follows) Keep();
  }
  // A row whose wkt cell follows is kept once the cell has ended.
  void WktText(std::string_view text) override { printer_.WktText(text); }
  void WktEnd() override {
    printer_.WktEnd();
    Keep();
  }
  void PlacemarkNotClosed(std::uint64_t at) override { unclosed.push_back(at); }
  void NeedsLookahead() override { wanted_ahead = true; }
  bool operator==(const PrintedRows& other) const {
    return rows == other.rows && unclosed == other.unclosed;
  }

  std::vector<std::string> rows;
  std::vector<std::uint64_t> unclosed;
  bool wanted_ahead = false;  // a row wanted values a look ahead finds, without one

 private:
  void Keep() {
    const std::string_view line = printer_.text();
    rows.emplace_back(line.substr(0, line.size() - 2));
  }

  CsvPrinter printer_;
};

}  // namespace vestorn::test
