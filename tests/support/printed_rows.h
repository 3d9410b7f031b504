// A sink that keeps each row as the CSV printer prints it, without its CR LF.
#pragma once

#include <string>
#include <vector>

#include "csv_printer.h"

namespace vestorn::test {

class PrintedRows final : public RowSink {
 public:
  void Add(const Row& row) override {
    printer_.clear();
    printer_.Add(row);
    const std::string_view line = printer_.text();
    rows.emplace_back(line.substr(0, line.size() - 2));
  }
  std::vector<std::string> rows;

 private:
  CsvPrinter printer_;
};

}  // namespace vestorn::test
