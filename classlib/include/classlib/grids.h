// Grids: a pane's CSV rows as a table.
#pragma once

#include <memory>

#include "classlib/controls.h"

namespace classlib {

namespace detail {
class CsvTable;
}

// A read-only table of the CSV rows a TMemo holds: the first record gives
// the column headers, each further record a row, numbered from 1, and each
// field a cell. A field in double quotes may hold the separator, doubled
// quotes and line breaks; a line break in a cell shows as a mark, the cell
// on one line. Columns are as wide as their header and first rows, up to a
// cap.
//
// Only where each record begins is kept; cells are read from the pane's
// text as they come into view, so that a grid over a million rows opens and
// scrolls at the cost of the rows on screen. A visible grid follows its
// pane: what the user or the program changes there shows here once the
// event loop runs; a hidden one reads the pane again when it is shown.
//
// Ctrl+A selects every cell and a click on a column's header the column
// (with Ctrl, one more; with Shift, those up to it). Ctrl+C copies the
// selection as lines of tab-separated fields ending in CR LF, as
// spreadsheets paste them, with the headers first when whole columns are
// selected. Nothing is edited here: edits are the pane's.
class TCsvGrid : public TControl {
 public:
  explicit TCsvGrid(TComponent* Owner);
  ~TCsvGrid() override;

  // The pane whose text the grid shows; null shows nothing.
  TMemo* Memo() const { return memo_; }
  void SetMemo(TMemo* memo);
  // The character between fields: ',', ';' or '\t'.
  char Separator() const { return separator_; }
  void SetSeparator(char separator);

  // What the grid shows: the rows under the header, the columns, and a
  // cell's text as the pane holds it (row 0 is the header, the rows count
  // from 1; empty outside them).
  int RowCount() const;
  int ColCount() const;
  String Cells(int col, int row) const;

  // Reads the pane again, where its text changed since, as the event loop
  // does for a visible grid.
  void Reload();

  void SelectAll();
  void CopyToClipboard() const;

  detail::CsvTable& Table() const { return *table_; }

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  void VisibleChanged() override;

 private:
  void Watch();
  void Unwatch();
  void TextChanged();

  TMemo* memo_ = nullptr;
  char separator_ = ',';
  std::unique_ptr<detail::CsvTable> table_;
  bool reload_due_ = false;
};

}  // namespace classlib
