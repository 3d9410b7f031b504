// What a TCsvGrid shows, whatever draws it: a pane's text read as CSV. Only
// where each record begins is kept, found with the pane's own rows; a
// record's fields are read from the text when they are asked for, and the
// few records last read are kept, so that a grid over a million rows costs
// an index and the rows in view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace classlib::detail {

class MemoModel;

class CsvTable {
 public:
  // Records read for the grid's first column widths.
  static constexpr std::size_t kSampleRecords = 200;

  // Finds where the records of `model`'s text begin: at the start of a line
  // that is not inside a quoted field. A field is quoted when it begins
  // with a double quote; in it a doubled quote stands for one, and the
  // separator and line breaks are its own; after its closing quote the
  // rest up to the separator is taken as it stands, as is a quote inside an
  // unquoted field. The empty line after the text's last line break (and
  // an empty text) makes no record. Reads the text's quotes and the
  // model's rows, not its fields.
  void Index(const MemoModel& model, char separator);
  void Clear();
  // Whether the index is that of `model`'s text as it is now, with
  // `separator`.
  bool IsIndexOf(const MemoModel* model, char separator) const;

  std::size_t RecordCount() const { return starts_.size(); }
  std::size_t RecordStart(std::size_t record) const { return starts_[record]; }
  // The header's fields, or more where a record read since had more: the
  // columns a grid shows.
  std::size_t ColumnCount() const { return columns_; }

  // The fields of a record, quotes taken off, line breaks as they stand;
  // none outside the records or once the text has changed since Index.
  std::vector<std::string> Fields(std::size_t record) const;
  // One field; empty where the record has none.
  std::string Field(std::size_t record, std::size_t column) const;
  // How many records were read into fields so far (a record read again
  // from the ones kept does not count).
  std::uint64_t RecordsRead() const { return records_read_; }

 private:
  const std::vector<std::string>& Read(std::size_t record) const;

  const MemoModel* model_ = nullptr;
  std::uint64_t revision_ = 0;
  char separator_ = ',';
  std::vector<std::uint32_t> starts_;
  mutable std::size_t columns_ = 0;
  // The records last read, each in the slot of its number's remainder.
  struct Kept {
    std::size_t record = SIZE_MAX;
    std::vector<std::string> fields;
  };
  mutable std::array<Kept, 256> kept_;
  mutable std::uint64_t records_read_ = 0;
};

// A field as a cell shows it on one line: each line break (CR LF, CR or LF)
// as the mark U+23CE.
std::string ShownOnOneLine(std::string_view field);

// The width of each column: the widest of its header and of its cells in
// the first kSampleRecords records, as `measure` (the text as a cell shows
// it) gives it, plus `padding`, at most `cap`.
std::vector<int> FittedWidths(const CsvTable& table,
                              const std::function<int(std::string_view)>& measure, int padding,
                              int cap);

// Data rows (the records after the header, from 0), inclusive.
struct RowSpan {
  std::size_t first, last;
};

// Cells as spreadsheets paste them: a line for each row of `rows`
// (ascending, apart), the fields of `columns` (ascending) between tabs,
// each line ending in CR LF; with `header`, the columns' headers first. A
// cell that `selected` leaves out stays empty. A field that holds a tab, a
// double quote or a line break is put in double quotes, its quotes doubled.
std::string TabSeparated(const CsvTable& table, const std::vector<RowSpan>& rows,
                         const std::vector<std::size_t>& columns, bool header,
                         const std::function<bool(std::size_t row, std::size_t column)>& selected);

}  // namespace classlib::detail
