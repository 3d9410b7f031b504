// What a TCsvGrid does the same way on every toolkit: which pane it shows,
// and reading that pane again when it changed.
#include "classlib/grids.h"

#include <climits>

#include "csv_table.h"
#include "memo_model.h"
#include "toolkit.h"

namespace classlib {

TCsvGrid::~TCsvGrid() {
  Unwatch();
}

void TCsvGrid::SetMemo(TMemo* memo) {
  if (memo == memo_) return;
  Unwatch();
  if (memo_) memo_->RemoveFreeNotification(this);
  memo_ = memo;
  if (memo_) memo_->FreeNotification(this);
  Watch();
  Reload();
}

void TCsvGrid::SetSeparator(char separator) {
  if (separator == separator_) return;
  separator_ = separator;
  TextChanged();
}

void TCsvGrid::Notification(TComponent* component, TOperation operation) {
  TControl::Notification(component, operation);
  if (operation != TOperation::opRemove || component != memo_) return;
  // The pane's window, and the text the table reads, are gone already.
  memo_ = nullptr;
  table_->Clear();
  detail::ShowGridTable(*this);
}

void TCsvGrid::Watch() {
  if (detail::MemoText* text = memo_ ? detail::MemoTextOf(*memo_) : nullptr) {
    text->Watch(this, [this] { TextChanged(); });
  }
}

void TCsvGrid::Unwatch() {
  if (detail::MemoText* text = memo_ ? detail::MemoTextOf(*memo_) : nullptr) text->Unwatch(this);
}

// Changes come in runs (a million lines added, a key held down): the table
// is read again once, when the event loop comes round, and only while it
// shows.
void TCsvGrid::TextChanged() {
  if (!Visible() || reload_due_) return;
  reload_due_ = true;
  detail::PostGridReload(*this);
}

void TCsvGrid::VisibleChanged() {
  if (Visible()) Reload();
}

void TCsvGrid::Reload() {
  reload_due_ = false;
  const detail::MemoText* text = memo_ ? detail::MemoTextOf(*memo_) : nullptr;
  const detail::MemoModel* model = text ? &text->Model() : nullptr;
  if (table_->IsIndexOf(model, separator_)) return;
  if (model) {
    table_->Index(*model, separator_);
  } else {
    table_->Clear();
  }
  detail::ShowGridTable(*this);
}

int TCsvGrid::RowCount() const {
  const std::size_t records = table_->RecordCount();
  return static_cast<int>(std::min<std::size_t>(records > 0 ? records - 1 : 0, INT_MAX));
}

int TCsvGrid::ColCount() const {
  return static_cast<int>(std::min<std::size_t>(table_->ColumnCount(), INT_MAX));
}

String TCsvGrid::Cells(int col, int row) const {
  if (col < 0 || row < 0) return {};
  return Utf8ToString(table_->Field(static_cast<std::size_t>(row), static_cast<std::size_t>(col)));
}

}  // namespace classlib
