#include "memo_view.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <limits>

#include "classlib/system.h"

namespace classlib::detail {
namespace {

constexpr int kMargin = 2;  // pixels between the frame and the text
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// UTF-16 code units of well-formed UTF-8 bytes.
int Utf16Length(std::string_view bytes) {
  int units = 0;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!IsContinuation(c)) units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The byte offset in `bytes` of a UTF-16 column.
std::size_t ByteAtColumn(std::string_view bytes, int column) {
  std::size_t i = 0;
  for (int units = 0; i < bytes.size() && units < column;) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    units += b >= 0xF0 ? 2 : 1;
    ++i;
    while (i < bytes.size() && IsContinuation(bytes[i])) ++i;
  }
  return i;
}

// Pasted text: every line break CR LF, nothing from a NUL on.
std::string PaneText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  std::string out;
  out.reserve(static_cast<std::size_t>(utf8.size()));
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '\0') break;
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

MemoView::MemoView() {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  FontChanged();
}

// ---- The text and its rows ------------------------------------------------

namespace {

void CheckRoom(std::size_t bytes) {
  if (bytes > MemoView::kMaxBytes) throw EInvalidOperation(u"テキストがメモの容量を超えています");
}

}  // namespace

void MemoView::SetText(std::string text) {
  CheckRoom(text.size());
  text_ = std::move(text);
  starts_.assign(1, 0);
  longest_row_ = 0;
  ScanRows(0, kNone, starts_);
  caret_ = anchor_ = 0;
  wanted_x_ = -1;
  widest_seen_ = 0;
  undo_.clear();
  redo_.clear();
  ++revision_;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  Changed();
}

void MemoView::Append(std::string_view piece) {
  CheckRoom(text_.size() + piece.size());
  Replace(text_.size(), 0, piece);
  undo_.clear();
  redo_.clear();
}

std::size_t MemoView::ScanRows(std::size_t from, std::size_t until,
                               std::vector<std::uint32_t>& out) {
  const char* t = text_.data();
  const std::size_t n = text_.size();
  std::size_t row_start = from;
  std::size_t p = from;
  while (p < n) {
    // Most bytes are neither a break nor due for a split: skip them quickly.
    const std::size_t limit = std::min(n, row_start + kMaxRowBytes);
    while (p < limit && t[p] != '\n' && t[p] != '\r') ++p;
    if (p == n) break;
    const char c = t[p];
    if (c == '\n' || c == '\r') {
      const std::size_t next = p + 1 + (c == '\r' && p + 1 < n && t[p + 1] == '\n' ? 1 : 0);
      longest_row_ = std::max(longest_row_, p - row_start);
      out.push_back(static_cast<std::uint32_t>(next));
      if (next >= until) return next;
      row_start = p = next;
      continue;
    }
    // A row this long ends at the next character boundary.
    while (p < n && IsContinuation(t[p])) ++p;
    if (p == n || t[p] == '\n' || t[p] == '\r') continue;
    longest_row_ = std::max(longest_row_, p - row_start);
    out.push_back(static_cast<std::uint32_t>(p));
    row_start = p;
  }
  longest_row_ = std::max(longest_row_, n - row_start);
  return kNone;
}

void MemoView::Replace(std::size_t at, std::size_t removed, std::string_view inserted) {
  // Rows are found again from the start of the line holding the byte before
  // the edit (a CR there may pair with a LF now) until the first line break
  // after the edit; the rows after that only move.
  std::size_t row = at > 0 ? RowOf(at - 1) : 0;
  while (row > 0 && text_[starts_[row] - 1] != '\n' && text_[starts_[row] - 1] != '\r') --row;
  const std::size_t from = starts_[row];

  text_.replace(at, removed, inserted);
  std::vector<std::uint32_t> fresh;
  const std::size_t resync = ScanRows(from, at + inserted.size() + 1, fresh);

  auto tail = starts_.end();
  if (resync != kNone) {
    const std::size_t old_resync = resync - inserted.size() + removed;
    tail = std::upper_bound(starts_.begin(), starts_.end(), old_resync);
    for (auto it = tail; it != starts_.end(); ++it) {
      *it = static_cast<std::uint32_t>(*it - removed + inserted.size());
    }
  }
  const auto kept = starts_.begin() + static_cast<std::ptrdiff_t>(row) + 1;
  const auto at_kept = starts_.erase(kept, tail);
  starts_.insert(at_kept, fresh.begin(), fresh.end());
  ++revision_;
  Changed();
}

void MemoView::Changed() {
  // Scroll bars are set once the program lets the event loop run: adding a
  // million lines sets them once.
  if (!scroll_bars_due_) {
    scroll_bars_due_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          scroll_bars_due_ = false;
          UpdateScrollBars();
        },
        Qt::QueuedConnection);
  }
  viewport()->update();
}

std::size_t MemoView::RowOf(std::size_t offset) const {
  return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                  starts_.begin()) -
         1;
}

std::size_t MemoView::RowEnd(std::size_t row) const {
  if (row + 1 >= starts_.size()) return text_.size();
  std::size_t end = starts_[row + 1];
  if (text_[end - 1] == '\n') {
    --end;
    if (end > starts_[row] && text_[end - 1] == '\r') --end;
  } else if (text_[end - 1] == '\r') {
    --end;
  }
  return end;
}

std::size_t MemoView::Previous(std::size_t offset) const {
  if (offset == 0) return 0;
  std::size_t q = offset - 1;
  if (text_[q] == '\n' && q > 0 && text_[q - 1] == '\r') return q - 1;
  while (q > 0 && IsContinuation(text_[q])) --q;
  return q;
}

std::size_t MemoView::Next(std::size_t offset) const {
  if (offset >= text_.size()) return text_.size();
  if (text_[offset] == '\r' && offset + 1 < text_.size() && text_[offset + 1] == '\n') {
    return offset + 2;
  }
  std::size_t q = offset + 1;
  while (q < text_.size() && IsContinuation(text_[q])) ++q;
  return q;
}

// ---- Laying out and painting ------------------------------------------------

std::unique_ptr<QTextLayout> MemoView::LayoutRow(const QString& text) const {
  auto layout = std::make_unique<QTextLayout>(text, font(), viewport());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
  option.setTabStopDistance(tab_stop_);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  layout->beginLayout();
  QTextLine line = layout->createLine();
  if (line.isValid()) {
    line.setLineWidth(1e6);
    line.setPosition(QPointF(0, 0));
  }
  layout->endLayout();
  return layout;
}

QString MemoView::RowText(std::size_t row) const {
  const std::size_t start = starts_[row];
  return QString::fromUtf8(text_.data() + start, static_cast<qsizetype>(RowEnd(row) - start));
}

double MemoView::ColumnX(std::size_t row, int column) {
  if (row >= starts_.size()) return 0;
  const auto layout = LayoutRow(RowText(row));
  return layout->lineCount() ? layout->lineAt(0).cursorToX(column) : 0;
}

double MemoView::OffsetX(std::size_t offset) {
  const std::size_t row = RowOf(offset);
  const int column =
      Utf16Length(std::string_view(text_).substr(starts_[row], offset - starts_[row]));
  return ColumnX(row, column);
}

std::size_t MemoView::OffsetAtX(std::size_t row, double x) {
  const std::size_t start = starts_[row];
  const std::string_view bytes = std::string_view(text_).substr(start, RowEnd(row) - start);
  const auto layout = LayoutRow(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
  const int column = layout->lineCount() ? layout->lineAt(0).xToCursor(x) : 0;
  return start + ByteAtColumn(bytes, column);
}

std::size_t MemoView::OffsetAt(QPoint point) {
  const long row = verticalScrollBar()->value() + (point.y() - kMargin) / RowHeight();
  const std::size_t clamped =
      static_cast<std::size_t>(std::clamp<long>(row, 0, static_cast<long>(starts_.size()) - 1));
  return OffsetAtX(clamped, point.x() - kMargin + horizontalScrollBar()->value());
}

int MemoView::RowHeight() const {
  return std::max(1, fontMetrics().lineSpacing());
}

int MemoView::VisibleRows() const {
  return std::max(1, (viewport()->height() - kMargin) / RowHeight());
}

void MemoView::UpdateScrollBars() {
  const int rows = static_cast<int>(std::min<std::size_t>(starts_.size(), INT_MAX));
  verticalScrollBar()->setRange(0, std::max(0, rows - VisibleRows()));
  verticalScrollBar()->setPageStep(VisibleRows());
  verticalScrollBar()->setSingleStep(1);
  // The widest row is known only once painted; the longest in bytes gives a
  // first measure.
  const double estimate = static_cast<double>(longest_row_) * fontMetrics().averageCharWidth();
  const double width = std::max(widest_seen_, estimate) + 2 * kMargin;
  const int room = viewport()->width();
  horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::min(width, 1e9)) - room));
  horizontalScrollBar()->setPageStep(std::max(1, room));
  horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
}

void MemoView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int height = RowHeight();
  const double x = kMargin - horizontalScrollBar()->value();
  const std::size_t lo = std::min(caret_, anchor_), hi = std::max(caret_, anchor_);
  const std::size_t caret_row = RowOf(caret_);
  QTextCharFormat selected;
  selected.setBackground(palette().brush(QPalette::Highlight));
  selected.setForeground(palette().brush(QPalette::HighlightedText));
  QTextCharFormat composing;
  composing.setFontUnderline(true);

  const double widest_before = widest_seen_;
  int y = kMargin;
  for (std::size_t row = static_cast<std::size_t>(verticalScrollBar()->value());
       row < starts_.size() && y < viewport()->height(); ++row, y += height) {
    const std::size_t start = starts_[row], end = RowEnd(row);
    QString shown = RowText(row);
    QList<QTextLayout::FormatRange> formats;
    const auto column = [&](std::size_t offset) {
      return Utf16Length(std::string_view(text_).substr(start, offset - start));
    };
    if (lo < end && hi > start) {
      const int from = column(std::max(lo, start));
      formats.push_back({from, column(std::min(hi, end)) - from, selected});
    }
    int caret_column = row == caret_row ? column(std::min(caret_, end)) : -1;
    if (caret_column >= 0 && !preedit_.isEmpty()) {
      shown.insert(caret_column, preedit_);
      formats.push_back({caret_column, int(preedit_.size()), composing});
      caret_column += preedit_cursor_;
    }
    const auto layout = LayoutRow(shown);
    layout->draw(&painter, QPointF(x, y), formats);
    if (layout->lineCount()) {
      widest_seen_ = std::max(widest_seen_, layout->lineAt(0).naturalTextWidth());
    }
    if (focused_ && caret_column >= 0) layout->drawCursor(&painter, QPointF(x, y), caret_column);
  }
  if (widest_seen_ > widest_before) Changed();
}

void MemoView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void MemoView::scrollContentsBy(int, int) {
  viewport()->update();
}

void MemoView::EnsureCaretVisible() {
  UpdateScrollBars();
  const int row = static_cast<int>(std::min<std::size_t>(RowOf(caret_), INT_MAX));
  QScrollBar* v = verticalScrollBar();
  if (row < v->value()) v->setValue(row);
  if (row >= v->value() + VisibleRows()) v->setValue(row - VisibleRows() + 1);
  const int x = static_cast<int>(OffsetX(caret_));
  QScrollBar* h = horizontalScrollBar();
  const int room = std::max(1, viewport()->width() - 2 * kMargin);
  if (x > h->maximum() + room) h->setMaximum(x - room + 1);
  if (x < h->value()) h->setValue(x);
  if (x >= h->value() + room) h->setValue(x - room + 1);
}

void MemoView::FontChanged() {
  // Tab stops every eight average characters, as in a Windows edit control.
  tab_stop_ = 8 * QFontMetricsF(font()).averageCharWidth();
  widest_seen_ = 0;
  UpdateScrollBars();
  viewport()->update();
}

void MemoView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) FontChanged();
}

void MemoView::focusInEvent(QFocusEvent* event) {
  focused_ = true;
  viewport()->update();
  QAbstractScrollArea::focusInEvent(event);
}

void MemoView::focusOutEvent(QFocusEvent* event) {
  focused_ = false;
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(event);
}

// ---- Editing ----------------------------------------------------------------

void MemoView::MoveCaret(std::size_t offset, bool extend) {
  caret_ = offset;
  if (!extend) anchor_ = caret_;
  wanted_x_ = -1;
  EnsureCaretVisible();
  viewport()->update();
}

void MemoView::MoveVertically(long rows, bool extend) {
  if (wanted_x_ < 0) wanted_x_ = OffsetX(caret_);
  const long last = static_cast<long>(starts_.size()) - 1;
  const long row = std::clamp(static_cast<long>(RowOf(caret_)) + rows, 0L, last);
  const double x = wanted_x_;
  caret_ = OffsetAtX(static_cast<std::size_t>(row), x);
  if (!extend) anchor_ = caret_;
  EnsureCaretVisible();
  wanted_x_ = x;
  viewport()->update();
}

void MemoView::EditSelection(std::string_view inserted) {
  const std::size_t lo = std::min(caret_, anchor_), hi = std::max(caret_, anchor_);
  if (lo == hi && inserted.empty()) return;
  if (text_.size() - (hi - lo) + inserted.size() > kMaxBytes) return;  // the pane is full
  Edit edit{lo, text_.substr(lo, hi - lo), std::string(inserted), caret_, anchor_};
  Replace(lo, hi - lo, inserted);
  caret_ = anchor_ = lo + inserted.size();
  undo_.push_back(std::move(edit));
  redo_.clear();
  wanted_x_ = -1;
  EnsureCaretVisible();
}

void MemoView::DeleteRange(std::size_t from, std::size_t to) {
  // Undoing it puts the caret back where it was, with nothing selected.
  const std::size_t caret = caret_, anchor = anchor_, steps = undo_.size();
  anchor_ = from;
  caret_ = to;
  EditSelection({});
  if (undo_.size() > steps) {
    undo_.back().caret_before = caret;
    undo_.back().anchor_before = anchor;
  }
}

void MemoView::Undo() {
  if (undo_.empty()) return;
  Edit edit = std::move(undo_.back());
  undo_.pop_back();
  Replace(edit.at, edit.inserted.size(), edit.removed);
  caret_ = edit.caret_before;
  anchor_ = edit.anchor_before;
  redo_.push_back(std::move(edit));
  wanted_x_ = -1;
  EnsureCaretVisible();
}

void MemoView::Redo() {
  if (redo_.empty()) return;
  Edit edit = std::move(redo_.back());
  redo_.pop_back();
  Replace(edit.at, edit.removed.size(), edit.inserted);
  caret_ = anchor_ = edit.at + edit.inserted.size();
  undo_.push_back(std::move(edit));
  wanted_x_ = -1;
  EnsureCaretVisible();
}

void MemoView::Copy() const {
  const std::size_t lo = std::min(caret_, anchor_), hi = std::max(caret_, anchor_);
  if (lo == hi) return;
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(text_.data() + lo, static_cast<qsizetype>(hi - lo)));
}

void MemoView::Paste() {
  EditSelection(PaneText(QGuiApplication::clipboard()->text()));
}

void MemoView::keyPressEvent(QKeyEvent* event) {
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool control = event->modifiers() & Qt::ControlModifier;
  const std::size_t lo = std::min(caret_, anchor_), hi = std::max(caret_, anchor_);
  if (event->matches(QKeySequence::Undo)) {
    Undo();
  } else if (event->matches(QKeySequence::Redo)) {
    Redo();
  } else if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Cut)) {
    Copy();
    EditSelection({});
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (event->matches(QKeySequence::SelectAll)) {
    anchor_ = 0;
    caret_ = text_.size();
    EnsureCaretVisible();
  } else {
    switch (event->key()) {
      case Qt::Key_Left:
        MoveCaret(lo != hi && !shift ? lo
                  : control          ? RowStart(RowOf(caret_))
                                     : Previous(caret_),
                  shift);
        break;
      case Qt::Key_Right:
        MoveCaret(lo != hi && !shift ? hi : control ? RowEnd(RowOf(caret_)) : Next(caret_), shift);
        break;
      case Qt::Key_Up:
        MoveVertically(-1, shift);
        break;
      case Qt::Key_Down:
        MoveVertically(1, shift);
        break;
      case Qt::Key_PageUp:
        MoveVertically(-VisibleRows(), shift);
        break;
      case Qt::Key_PageDown:
        MoveVertically(VisibleRows(), shift);
        break;
      case Qt::Key_Home:
        MoveCaret(control ? 0 : RowStart(RowOf(caret_)), shift);
        break;
      case Qt::Key_End:
        MoveCaret(control ? text_.size() : RowEnd(RowOf(caret_)), shift);
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        EditSelection("\r\n");
        break;
      case Qt::Key_Backspace:
        if (lo != hi) {
          EditSelection({});
        } else if (caret_ > 0) {
          DeleteRange(Previous(caret_), caret_);
        }
        break;
      case Qt::Key_Delete:
        if (lo != hi) {
          EditSelection({});
        } else if (caret_ < text_.size()) {
          DeleteRange(caret_, Next(caret_));
        }
        break;
      default: {
        // Text without control characters, typed without Ctrl or Alt; Tab
        // is left to move the focus.
        const QString typed = event->text();
        const bool printable =
            !typed.isEmpty() && std::none_of(typed.begin(), typed.end(), [](QChar c) {
              return c.unicode() < 0x20 || c.unicode() == 0x7F;
            });
        if (!printable || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
          event->ignore();
          return;
        }
        EditSelection(typed.toStdString());
      }
    }
  }
  event->accept();
  viewport()->update();
}

void MemoView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  MoveCaret(OffsetAt(event->position().toPoint()),
            event->modifiers() & Qt::ShiftModifier ? true : false);
}

void MemoView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
  MoveCaret(OffsetAt(event->position().toPoint()), true);
}

void MemoView::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty()) EditSelection(event->commitString().toStdString());
  preedit_ = event->preeditString();
  preedit_cursor_ = static_cast<int>(preedit_.size());
  for (const QInputMethodEvent::Attribute& a : event->attributes()) {
    if (a.type == QInputMethodEvent::Cursor) preedit_cursor_ = a.start;
  }
  event->accept();
  viewport()->update();
}

QVariant MemoView::inputMethodQuery(Qt::InputMethodQuery query) const {
  const std::size_t row = RowOf(caret_);
  const std::size_t start = starts_[row];
  const auto column = [&](std::size_t offset) {
    return Utf16Length(std::string_view(text_).substr(start, offset - start));
  };
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImHints:
      return int(Qt::ImhMultiLine);
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition:
      return column(caret_);
    case Qt::ImAnchorPosition:
      return column(std::clamp(anchor_, start, RowEnd(row)));
    case Qt::ImSurroundingText:
      return RowText(row);
    case Qt::ImCurrentSelection: {
      const std::size_t lo = std::min(caret_, anchor_), hi = std::max(caret_, anchor_);
      return QString::fromUtf8(text_.data() + lo, static_cast<qsizetype>(hi - lo));
    }
    case Qt::ImCursorRectangle: {
      auto* self = const_cast<MemoView*>(this);
      const int x = static_cast<int>(self->OffsetX(caret_)) + kMargin -
                    horizontalScrollBar()->value() + viewport()->x();
      const long y = (static_cast<long>(row) - verticalScrollBar()->value()) * RowHeight() +
                     kMargin + viewport()->y();
      return QRect(x, static_cast<int>(y), 1, RowHeight());
    }
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

}  // namespace classlib::detail
