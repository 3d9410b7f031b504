#include "grid_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMetaObject>
#include <algorithm>
#include <climits>

#include "csv_table.h"
#include "qt_backend.h"

namespace classlib {
namespace detail {
namespace {

// A column is at most this many average characters wide, until the user
// widens it.
constexpr int kCapChars = 30;

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int Clamped(std::size_t count) {
  return static_cast<int>(std::min<std::size_t>(count, INT_MAX));
}

}  // namespace

// ---- The model --------------------------------------------------------------

GridModel::GridModel(const TCsvGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid) {}

int GridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const CsvTable& table = grid_.Table();
  const std::string field = table.Field(static_cast<std::size_t>(index.row()) + 1,
                                        static_cast<std::size_t>(index.column()));
  // A row with more fields than the view has columns: they are added once
  // the view is done asking.
  if (Clamped(table.ColumnCount()) > columns_ && !widen_due_) {
    widen_due_ = true;
    QMetaObject::invokeMethod(
        parent(), [view = static_cast<GridView*>(parent())] { view->Widen(); },
        Qt::QueuedConnection);
  }
  // The tip shows a cell of several lines as it is.
  return FromUtf8(role == Qt::ToolTipRole ? field : ShownOnOneLine(field));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (orientation == Qt::Vertical) return QString::number(qlonglong{section} + 1);
  return FromUtf8(ShownOnOneLine(grid_.Table().Field(0, static_cast<std::size_t>(section))));
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void GridModel::Reset() {
  beginResetModel();
  const std::size_t records = grid_.Table().RecordCount();
  rows_ = Clamped(records > 0 ? records - 1 : 0);
  columns_ = Clamped(grid_.Table().ColumnCount());
  widen_due_ = false;
  endResetModel();
}

bool GridModel::Widen() {
  widen_due_ = false;
  const int columns = Clamped(grid_.Table().ColumnCount());
  if (columns <= columns_) return false;
  beginInsertColumns({}, columns_, columns - 1);
  columns_ = columns;
  endInsertColumns();
  return true;
}

// ---- The view ---------------------------------------------------------------

GridView::GridView(const TCsvGrid& grid) : grid_(grid), model_(new GridModel(grid, this)) {
  setModel(model_);
  setEditTriggers(NoEditTriggers);
  setSelectionMode(ExtendedSelection);
  setSelectionBehavior(SelectItems);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setHorizontalScrollMode(ScrollPerPixel);
  // Tab moves on to the next control, as from the panes.
  setTabKeyNavigation(false);
  // Every row one line high, so that no row's height is ever measured.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(false);
  FontChanged();
}

std::vector<int> GridView::FittedWidths() const {
  const QFontMetrics metrics(font());
  const int average = std::max(1, metrics.averageCharWidth());
  return detail::FittedWidths(
      grid_.Table(),
      [&metrics](std::string_view text) { return metrics.horizontalAdvance(FromUtf8(text)); },
      2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + average,
      kCapChars * average);
}

// The widths first: the rows they read may have more fields than the header.
void GridView::TableChanged() {
  const std::vector<int> widths = FittedWidths();
  model_->Reset();
  for (std::size_t column = 0; column < widths.size(); ++column) {
    setColumnWidth(static_cast<int>(column), widths[column]);
  }
}

void GridView::Widen() {
  const int before = model_->columnCount();
  if (!model_->Widen()) return;
  const std::vector<int> widths = FittedWidths();
  for (int column = before; column < model_->columnCount(); ++column) {
    if (static_cast<std::size_t>(column) < widths.size()) {
      setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
    }
  }
}

void GridView::FontChanged() {
  const int height = fontMetrics().height() + 4;
  verticalHeader()->setMinimumSectionSize(std::min(verticalHeader()->minimumSectionSize(), height));
  verticalHeader()->setDefaultSectionSize(height);
}

void GridView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange) FontChanged();
}

// The rows of the selection's ranges and their columns; a cell of those
// that no range holds stays empty. Whole columns bring their headers.
void GridView::Copy() const {
  const QItemSelection selection = selectionModel()->selection();
  if (selection.isEmpty()) return;
  std::vector<RowSpan> rows;
  std::vector<std::size_t> columns;
  bool whole_columns = false;
  for (const QItemSelectionRange& range : selection) {
    rows.push_back(
        {static_cast<std::size_t>(range.top()), static_cast<std::size_t>(range.bottom())});
    for (int column = range.left(); column <= range.right(); ++column) {
      columns.push_back(static_cast<std::size_t>(column));
    }
    whole_columns = whole_columns || (range.top() == 0 && range.bottom() == model_->rowCount() - 1);
  }
  std::sort(rows.begin(), rows.end(), [](RowSpan a, RowSpan b) { return a.first < b.first; });
  std::vector<RowSpan> merged;
  for (const RowSpan& span : rows) {
    if (!merged.empty() && span.first <= merged.back().last + 1) {
      merged.back().last = std::max(merged.back().last, span.last);
    } else {
      merged.push_back(span);
    }
  }
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  std::function<bool(std::size_t, std::size_t)> selected;
  if (selection.size() > 1) {
    selected = [&selection](std::size_t row, std::size_t column) {
      return std::any_of(selection.begin(), selection.end(), [&](const QItemSelectionRange& r) {
        return static_cast<std::size_t>(r.top()) <= row &&
               row <= static_cast<std::size_t>(r.bottom()) &&
               static_cast<std::size_t>(r.left()) <= column &&
               column <= static_cast<std::size_t>(r.right());
      });
    };
  }
  const std::string text = TabSeparated(grid_.Table(), merged, columns, whole_columns, selected);
  QGuiApplication::clipboard()->setText(FromUtf8(text));
}

void GridView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

namespace {

GridView* ViewOf(const TCsvGrid& grid) {
  return static_cast<GridView*>(grid.Backend().widget.data());
}

}  // namespace

void ShowGridTable(TCsvGrid& grid) {
  if (GridView* view = ViewOf(grid)) view->TableChanged();
}

void PostGridReload(TCsvGrid& grid) {
  if (GridView* view = ViewOf(grid)) {
    QMetaObject::invokeMethod(
        view, [&grid] { Dispatch(&grid, [&grid] { grid.Reload(); }); }, Qt::QueuedConnection);
  }
}

}  // namespace detail

// ---- TCsvGrid -------------------------------------------------------------------

TCsvGrid::TCsvGrid(TComponent* Owner)
    : TControl(Owner, std::make_unique<detail::ControlBackend>(new detail::GridView(*this))),
      table_(std::make_unique<detail::CsvTable>()) {}

void TCsvGrid::SelectAll() {
  if (detail::GridView* view = detail::ViewOf(*this)) view->selectAll();
}

void TCsvGrid::CopyToClipboard() const {
  if (detail::GridView* view = detail::ViewOf(*this)) view->Copy();
}

}  // namespace classlib
