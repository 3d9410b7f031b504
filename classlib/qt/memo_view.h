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

#include "memo_accessible.h"
#include "memo_model.h"
#include "toolkit.h"

namespace classlib::detail {

class MemoView : public QAbstractScrollArea, public MemoText, private MemoModel::Measure {
 public:
  MemoView();

  const MemoModel& Model() const override { return model_; }

  // The text, exactly; every line break as it was given (CR LF, or a lone
  // CR or LF, each shown as a break).
  const std::string& Text() const override { return model_.Text(); }
  // Program changes: they leave no undo step. Beyond MemoModel::kMaxBytes
  // they throw EInvalidOperation and change nothing.
  void SetText(std::string text) override;
  void TakeText(MemoModel& prepared) noexcept override;
  void Append(std::string_view piece) override;
  std::uint64_t Revision() const override { return model_.Revision(); }
  std::uint64_t UserEdits() const override { return model_.UserEdits(); }

  // The x of the character at a UTF-16 column of a row, from the text's
  // left edge, in pixels.
  double ColumnX(std::size_t row, int column);
  // The top of a row in the viewport, and the rows' pitch, in pixels.
  int RowTop(std::size_t row) const;
  int RowPitch() const { return RowHeight(); }
  // The tab stop distance, in pixels.
  double TabStop() const { return tab_stop_; }

  // For accessibility tools (memo_accessible.cpp), as a user's actions:
  // the selection from `anchor` to the caret at `caret`, and an edit that
  // replaces bytes [from, to) by `utf8` (its line breaks made CR LF), each
  // brought into view.
  void Select(std::size_t anchor, std::size_t caret);
  void ReplaceRange(std::size_t from, std::size_t to, std::string_view utf8);
  // Scrolls an offset into view, leaving the caret.
  void ScrollToOffset(std::size_t offset);
  // The box of the character at an offset, and the offset nearest to a
  // point, in the viewport's coordinates.
  QRect OffsetRect(std::size_t offset);
  std::size_t OffsetAtPoint(QPoint point);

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
  // MemoModel::Measure
  double OffsetX(std::size_t row, std::size_t offset) override;
  std::size_t OffsetAtX(std::size_t row, double x) override;
  std::size_t PageRows() override { return static_cast<std::size_t>(VisibleRows()); }

  void Changed();
  // The whole text was replaced: the view goes back to its start.
  void TextReplaced();
  void Copy() const;
  void Paste();
  void Click(QPoint point, bool extend);

  QString RowText(std::size_t row) const;
  std::unique_ptr<QTextLayout> LayoutRow(const QString& text) const;
  int RowHeight() const;
  // Where a row's first line is drawn for its baseline to be the pane's.
  QPointF RowOrigin(const QTextLayout& layout, double x, int y);
  int VisibleRows() const;
  void EnsureCaretVisible();
  // The row and x of an offset brought into view.
  void ScrollToShow(std::size_t row, int x);
  void UpdateScrollBars();
  void FontChanged();

  MemoModel model_;
  MemoAnnouncer announcer_{*this};
  double tab_stop_ = 0;
  // The largest ascent and descent of the fonts rows have been drawn in (a
  // fallback font for Japanese among them): every row sits on one baseline
  // at one pitch taken from them.
  double ascent_ = 0, descent_ = 0;
  double widest_seen_ = 0;  // the widest row painted so far
  bool focused_ = false;
  bool scroll_bars_due_ = false;
};

}  // namespace classlib::detail
