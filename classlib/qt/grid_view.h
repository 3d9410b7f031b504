// The widget of a TCsvGrid: a table view over a model that reads each cell
// from the grid's CsvTable when the view asks for it, so that the view
// costs the rows on screen whatever the table's size.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include "classlib/grids.h"

namespace classlib::detail {

class GridModel : public QAbstractTableModel {
 public:
  GridModel(const TCsvGrid& grid, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The table was read anew.
  void Reset();
  // Takes on the columns that rows read since have added (a row with more
  // fields than the header); false when there were none.
  bool Widen();

 private:
  const TCsvGrid& grid_;
  // What the view was told: the table's counts when it was last reset or
  // widened.
  int rows_ = 0, columns_ = 0;
  mutable bool widen_due_ = false;
};

class GridView : public QTableView {
 public:
  explicit GridView(const TCsvGrid& grid);

  GridModel& Model() const { return *model_; }
  // The table was read anew: the rows, headers and column widths follow.
  void TableChanged();
  // Columns that rows read since have added are shown, fitted.
  void Widen();
  // The selection, as TabSeparated lays it out, onto the clipboard.
  void Copy() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Typing a row's first letters would look through every row for it.
  void keyboardSearch(const QString&) override {}

 private:
  std::vector<int> FittedWidths() const;
  void FontChanged();

  const TCsvGrid& grid_;
  GridModel* model_;
};

}  // namespace classlib::detail
