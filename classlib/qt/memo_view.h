// The widget of a TMemo: a plain-text view that keeps its text as one UTF-8
// buffer with an index of where each row begins, and lays out and paints
// only the rows on screen. Opening or resizing costs the same whatever the
// text's size; editing (caret, selection, clipboard, undo, input methods) is
// its own.
#pragma once

#include <QAbstractScrollArea>
#include <QTextLayout>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit.h"

namespace classlib::detail {

class MemoView : public QAbstractScrollArea, public MemoText {
 public:
  // A line longer than this many bytes is shown in rows of at most this
  // length, so that laying out one row stays cheap.
  static constexpr std::size_t kMaxRowBytes = 4096;

  MemoView();

  // The most a view holds, in bytes; row starts are kept in 32 bits.
  static constexpr std::size_t kMaxBytes = 0xFFFFFFFFu;

  // The text, exactly; every line break as it was given (CR LF, or a lone
  // CR or LF, each shown as a break).
  const std::string& Text() const override { return text_; }
  // Program changes: they leave no undo step. Beyond kMaxBytes they throw
  // EInvalidOperation and change nothing.
  void SetText(std::string text) override;
  void Append(std::string_view piece) override;

  // Rows as shown: one per line, long lines split (see kMaxRowBytes).
  std::size_t RowCount() const { return starts_.size(); }
  // Counts every change of the text, the program's and the user's.
  std::uint64_t Revision() const override { return revision_; }
  // The x of the character at a UTF-16 column of a row, from the text's
  // left edge, in pixels.
  double ColumnX(std::size_t row, int column);
  // The tab stop distance, in pixels.
  double TabStop() const { return tab_stop_; }

  // The caret and the selection's other end, as byte offsets.
  std::size_t Caret() const { return caret_; }
  std::size_t Anchor() const { return anchor_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Edit {
    std::size_t at;
    std::string removed, inserted;
    std::size_t caret_before, anchor_before;
  };

  // Appends to `out` where the rows after `from` (a row start) begin, until
  // a line break ends at or after `until`; returns where that row begins,
  // or SIZE_MAX when the text ends first.
  std::size_t ScanRows(std::size_t from, std::size_t until, std::vector<std::uint32_t>& out);
  // Replaces text_[at, at + removed) by `inserted`, keeping the index.
  void Replace(std::size_t at, std::size_t removed, std::string_view inserted);
  void Changed();
  // A user's edit: replaces the selection by `inserted`, as one undo step.
  void EditSelection(std::string_view inserted);
  void DeleteRange(std::size_t from, std::size_t to);
  void Undo();
  void Redo();
  void Copy() const;
  void Paste();

  std::size_t RowOf(std::size_t offset) const;
  std::size_t RowStart(std::size_t row) const { return starts_[row]; }
  // Where the row's characters end, before its line break if it has one.
  std::size_t RowEnd(std::size_t row) const;
  std::size_t Previous(std::size_t offset) const;
  std::size_t Next(std::size_t offset) const;

  void MoveCaret(std::size_t offset, bool extend);
  void MoveVertically(long rows, bool extend);
  // The offset in `row` nearest to x (from the text's left edge).
  std::size_t OffsetAtX(std::size_t row, double x);
  double OffsetX(std::size_t offset);
  std::size_t OffsetAt(QPoint point);

  QString RowText(std::size_t row) const;
  std::unique_ptr<QTextLayout> LayoutRow(const QString& text) const;
  int RowHeight() const;
  int VisibleRows() const;
  void EnsureCaretVisible();
  void UpdateScrollBars();
  void FontChanged();

  std::string text_;
  std::vector<std::uint32_t> starts_{0};  // where each row begins
  std::size_t longest_row_ = 0;           // bytes, for the horizontal extent
  std::size_t caret_ = 0, anchor_ = 0;
  double wanted_x_ = -1;  // the column kept by Up and Down
  std::vector<Edit> undo_, redo_;
  QString preedit_;  // text an input method is composing at the caret
  int preedit_cursor_ = 0;
  double tab_stop_ = 0;
  double widest_seen_ = 0;  // the widest row painted so far
  bool focused_ = false;
  bool scroll_bars_due_ = false;
  std::uint64_t revision_ = 0;
};

}  // namespace classlib::detail
