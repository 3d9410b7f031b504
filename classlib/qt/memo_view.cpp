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
#include <cmath>

#include "classlib/system.h"
#include "qt_backend.h"

namespace classlib::detail {
namespace {

constexpr int kMargin = 2;  // pixels between the frame and the text

}  // namespace

MemoView::MemoView() {
  InstallMemoAccessibility();
  model_.Watch(&announcer_);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  FontChanged();
}

// ---- The text -------------------------------------------------------------

void MemoView::SetText(std::string text) {
  model_.SetText(std::move(text));
  TextReplaced();
}

void MemoView::TakeText(MemoModel& prepared) noexcept {
  model_.TakeText(prepared);
  TextReplaced();
}

void MemoView::TextReplaced() {
  // The width only grows while painting, so the old text's widest row would otherwise keep the
  // horizontal range too long.
  widest_seen_ = 0;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  Changed();
}

void MemoView::Append(std::string_view piece) {
  model_.Append(piece);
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
          announcer_.Announce();
        },
        Qt::QueuedConnection);
  }
  viewport()->update();
  TextMayHaveChanged();
}

// ---- Laying out and painting ------------------------------------------------

std::unique_ptr<QTextLayout> MemoView::LayoutRow(const QString& text) const {
  // Measured against the viewport, the device it is painted on, so that positions from cursorToX
  // agree with the pixels drawn.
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
    // Wrapping is off, so the width is merely ample room. Left alignment matters with it: text
    // aligned right would sit near the far end of a million pixels.
    line.setLineWidth(1e6);
    line.setPosition(QPointF(0, 0));
  }
  layout->endLayout();
  return layout;
}

QString MemoView::RowText(std::size_t row) const {
  const std::string_view bytes = model_.RowBytes(row);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

double MemoView::ColumnX(std::size_t row, int column) {
  // A row past the end measures as 0 instead of being looked up in the model.
  if (row >= model_.RowCount()) return 0;
  const auto layout = LayoutRow(RowText(row));
  return layout->lineCount() ? layout->lineAt(0).cursorToX(column) : 0;
}

double MemoView::OffsetX(std::size_t row, std::size_t offset) {
  // Model offsets count UTF-8 bytes, while Qt's cursor positions count UTF-16 units, so the offset
  // is turned into a column first.
  return ColumnX(row, model_.RowColumn(row, offset));
}

std::size_t MemoView::OffsetAtX(std::size_t row, double x) {
  const std::string_view bytes = model_.RowBytes(row);
  const auto layout = LayoutRow(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
  const int column = layout->lineCount() ? layout->lineAt(0).xToCursor(x) : 0;
  // The way back from column to bytes: after a leading "é" the column is 1 but the byte offset is
  // 2, so the column can't simply be added to the row's start.
  return model_.RowStart(row) + ByteAtColumn(bytes, column);
}

void MemoView::Click(QPoint point, bool extend) {
  const long row = verticalScrollBar()->value() + (point.y() - kMargin) / RowHeight();
  model_.Click(static_cast<std::size_t>(std::max(0L, row)),
               point.x() - kMargin + horizontalScrollBar()->value(), extend, *this);
  EnsureCaretVisible();
  viewport()->update();
  announcer_.Announce();
}

int MemoView::RowHeight() const {
  const double fonts = std::ceil(ascent_ + descent_ + QFontMetricsF(font()).leading());
  // The lower bound of 1 keeps the divisions in Click and VisibleRows from dividing by zero.
  return std::max({1, fontMetrics().lineSpacing(), static_cast<int>(fonts)});
}

int MemoView::RowTop(std::size_t row) const {
  // Subtracted as signed numbers, so a row scrolled off above gets a negative top rather than a
  // huge one.
  return kMargin +
         static_cast<int>(static_cast<long>(row) - verticalScrollBar()->value()) * RowHeight();
}

QPointF MemoView::RowOrigin(const QTextLayout& layout, double x, int y) {
  if (!layout.lineCount()) return QPointF(x, y);
  const QTextLine line = layout.lineAt(0);
  if (line.ascent() > ascent_ || line.descent() > descent_) {
    // A font with a taller ascent or a deeper descent (a fallback) is used:
    // the pitch grows once, for every row.
    ascent_ = std::max(ascent_, line.ascent());
    descent_ = std::max(descent_, line.descent());
    Changed();
  }
  // Shifts the row down by what its own ascent lacks: a line with ascent 12 in a pane whose ascent
  // is 15 starts 3 pixels lower, and both baselines meet.
  return QPointF(x, y + ascent_ - line.ascent());
}

int MemoView::VisibleRows() const {
  // Counts rows that fit whole: a height of 100 at a pitch of 16 gives 98 / 16 = 6. A viewport
  // lower than one row still counts as one, so paging and scrolling can move.
  return std::max(1, (viewport()->height() - kMargin) / RowHeight());
}

void MemoView::UpdateScrollBars() {
  const int rows = static_cast<int>(std::min<std::size_t>(model_.RowCount(), INT_MAX));
  // The last position still shows a full page: 100 rows with 6 visible give a maximum of 94, which
  // shows rows 94 to 99.
  verticalScrollBar()->setRange(0, std::max(0, rows - VisibleRows()));
  verticalScrollBar()->setPageStep(VisibleRows());
  verticalScrollBar()->setSingleStep(1);
  // The widest row is known only once painted; the longest in bytes gives a
  // first measure.
  const double estimate =
      static_cast<double>(model_.LongestRow()) * fontMetrics().averageCharWidth();
  const double width = std::max(widest_seen_, estimate) + 2 * kMargin;
  const int room = viewport()->width();
  // The width is capped before the cast because a double beyond int's range can't be converted. A
  // text 804 pixels wide in a viewport of 300 scrolls up to 504.
  horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::min(width, 1e9)) - room));
  horizontalScrollBar()->setPageStep(std::max(1, room));
  horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
}

void MemoView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  // Taken once, so the rows of this pass stay evenly spaced even if RowOrigin meets a taller font
  // midway; the repaint it asks for uses the new pitch.
  const int height = RowHeight();
  const double x = kMargin - horizontalScrollBar()->value();
  const std::size_t lo = model_.SelectionStart(), hi = model_.SelectionEnd();
  const std::size_t caret = model_.Caret(), caret_row = model_.CaretRow();
  const QString preedit = ToQString(model_.Preedit());
  QTextCharFormat selected;
  selected.setBackground(palette().brush(QPalette::Highlight));
  selected.setForeground(palette().brush(QPalette::HighlightedText));
  QTextCharFormat composing;
  composing.setFontUnderline(true);

  const double widest_before = widest_seen_;
  int y = kMargin;
  for (std::size_t row = static_cast<std::size_t>(verticalScrollBar()->value());
       row < model_.RowCount() && y < viewport()->height(); ++row, y += height) {
    const std::size_t start = model_.RowStart(row), end = model_.RowEnd(row);
    QString shown = RowText(row);
    QList<QTextLayout::FormatRange> formats;
    const auto column = [&](std::size_t offset) { return model_.RowColumn(row, offset); };
    // The selection is clipped to the row: offsets 5 to 20 over a row spanning 10 to 15 highlight
    // just 10 to 15.
    if (lo < end && hi > start) {
      const int from = column(std::max(lo, start));
      formats.push_back({from, column(std::min(hi, end)) - from, selected});
    }
    int caret_column = row == caret_row ? column(std::clamp(caret, start, end)) : -1;
    if (caret_column >= 0 && !preedit.isEmpty()) {
      // The composition goes into the painted string alone, not into the model's text. The caret
      // then moves by the cursor within it: column 4 with a composition cursor of 2 is drawn at 6.
      shown.insert(caret_column, preedit);
      formats.push_back({caret_column, int(preedit.size()), composing});
      caret_column += model_.PreeditCursor();
    }
    const auto layout = LayoutRow(shown);
    const QPointF origin = RowOrigin(*layout, x, y);
    layout->draw(&painter, origin, formats);
    if (layout->lineCount()) {
      widest_seen_ = std::max(widest_seen_, layout->lineAt(0).naturalTextWidth());
    }
    if (focused_ && caret_column >= 0) layout->drawCursor(&painter, origin, caret_column);
  }
  // Changed() schedules another paint, so it is called only when a wider row turned up; called on
  // each pass, it would repaint without end.
  if (widest_seen_ > widest_before) Changed();
}

void MemoView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void MemoView::scrollContentsBy(int, int) {
  // The deltas are ignored: vertical ones are in rows, not pixels, and paintEvent reads the bars'
  // values afresh.
  viewport()->update();
}

void MemoView::EnsureCaretVisible() {
  const std::size_t caret_row = model_.CaretRow();
  ScrollToShow(caret_row, static_cast<int>(OffsetX(caret_row, model_.Caret())));
}

void MemoView::ScrollToShow(std::size_t shown_row, int x) {
  UpdateScrollBars();
  const int row = static_cast<int>(std::min<std::size_t>(shown_row, INT_MAX));
  QScrollBar* v = verticalScrollBar();
  if (row < v->value()) v->setValue(row);
  if (row >= v->value() + VisibleRows()) v->setValue(row - VisibleRows() + 1);
  QScrollBar* h = horizontalScrollBar();
  const int room = std::max(1, viewport()->width() - 2 * kMargin);
  if (x > h->maximum() + room) h->setMaximum(x - room + 1);
  if (x < h->value()) h->setValue(x);
  if (x >= h->value() + room) h->setValue(x - room + 1);
}

void MemoView::ScrollToOffset(std::size_t offset) {
  const std::size_t row = model_.RowOf(std::min(offset, model_.Text().size()));
  ScrollToShow(row, static_cast<int>(OffsetX(row, offset)));
}

QRect MemoView::OffsetRect(std::size_t offset) {
  offset = std::min(offset, model_.Text().size());
  const std::size_t row = model_.RowOf(offset);
  const double left = OffsetX(row, offset);
  const std::size_t next = model_.Next(offset);
  const double right = next <= model_.RowEnd(row) && next > offset
                           ? OffsetX(row, next)
                           : left + QFontMetricsF(font()).averageCharWidth();
  const int x = kMargin - horizontalScrollBar()->value() + static_cast<int>(left);
  return QRect(x, RowTop(row), std::max(1, static_cast<int>(right - left)), RowHeight());
}

std::size_t MemoView::OffsetAtPoint(QPoint point) {
  const long row = verticalScrollBar()->value() + (point.y() - kMargin) / RowHeight();
  const std::size_t shown =
      std::min(static_cast<std::size_t>(std::max(0L, row)), model_.RowCount() - 1);
  return OffsetAtX(shown, point.x() - kMargin + horizontalScrollBar()->value());
}

void MemoView::FontChanged() {
  // Tab stops every eight average characters, as in a Windows edit control.
  const QFontMetricsF metrics(font());
  tab_stop_ = 8 * metrics.averageCharWidth();
  // Starts again from the new font alone; maxima gathered from fallback fonts under the old one
  // would keep the pitch too large.
  ascent_ = metrics.ascent();
  descent_ = metrics.descent();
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

void MemoView::Select(std::size_t anchor, std::size_t caret) {
  model_.MoveCaret(anchor, false);
  model_.MoveCaret(caret, true);
  EnsureCaretVisible();
  viewport()->update();
  announcer_.Announce();
}

void MemoView::ReplaceRange(std::size_t from, std::size_t to, std::string_view utf8) {
  model_.MoveCaret(from, false);
  model_.MoveCaret(to, true);
  model_.EditSelection(PaneText(utf8));
  EnsureCaretVisible();
  Changed();
  announcer_.Announce();
}

void MemoView::Copy() const {
  const std::string_view selection = model_.Selection();
  // With nothing selected, the clipboard keeps what it holds.
  if (selection.empty()) return;
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(selection.data(), static_cast<qsizetype>(selection.size())));
}

void MemoView::Paste() {
  const QByteArray utf8 = QGuiApplication::clipboard()->text().toUtf8();
  model_.EditSelection(PaneText(std::string_view(utf8.data(), std::size_t(utf8.size()))));
}

namespace {

// Letters are mapped for their use with Ctrl. A plain letter is typed only because keyPressEvent
// inserts the event's text when the model answers kIgnored.
MemoModel::Key ModelKey(int key) {
  using K = MemoModel::Key;
  switch (key) {
    case Qt::Key_Left:
      return K::kLeft;
    case Qt::Key_Right:
      return K::kRight;
    case Qt::Key_Up:
      return K::kUp;
    case Qt::Key_Down:
      return K::kDown;
    case Qt::Key_PageUp:
      return K::kPageUp;
    case Qt::Key_PageDown:
      return K::kPageDown;
    case Qt::Key_Home:
      return K::kHome;
    case Qt::Key_End:
      return K::kEnd;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return K::kEnter;
    case Qt::Key_Backspace:
      return K::kBackspace;
    case Qt::Key_Delete:
      return K::kDelete;
    case Qt::Key_Insert:
      return K::kInsert;
    case Qt::Key_A:
      return K::kA;
    case Qt::Key_C:
      return K::kC;
    case Qt::Key_V:
      return K::kV;
    case Qt::Key_X:
      return K::kX;
    case Qt::Key_Y:
      return K::kY;
    case Qt::Key_Z:
      return K::kZ;
    default:
      return K::kOther;
  }
}

}  // namespace

void MemoView::keyPressEvent(QKeyEvent* event) {
  // The keys are the model's own, not the platform's key sequences: Ctrl+Y
  // redoes under X11 too, where Qt binds only Ctrl+Shift+Z.
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool control = event->modifiers() & Qt::ControlModifier;
  switch (model_.PressKey(ModelKey(event->key()), shift, control, *this)) {
    case MemoModel::KeyResult::kDone:
      break;
    case MemoModel::KeyResult::kCopy:
      Copy();
      break;
    case MemoModel::KeyResult::kCut:
      Copy();
      model_.EditSelection({});
      break;
    case MemoModel::KeyResult::kPaste:
      Paste();
      break;
    case MemoModel::KeyResult::kIgnored: {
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
      model_.EditSelection(typed.toStdString());
    }
  }
  event->accept();
  EnsureCaretVisible();
  Changed();
  announcer_.Announce();
}

void MemoView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  Click(event->position().toPoint(), event->modifiers() & Qt::ShiftModifier ? true : false);
}

void MemoView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
  // Moving with the button held extends the selection, and scrolls when the pointer leaves the
  // viewport, through EnsureCaretVisible.
  Click(event->position().toPoint(), true);
}

void MemoView::inputMethodEvent(QInputMethodEvent* event) {
  const QByteArray commit = event->commitString().toUtf8();
  model_.Commit(std::string_view(commit.data(), std::size_t(commit.size())));
  const QString preedit = event->preeditString();
  int cursor = static_cast<int>(preedit.size());
  for (const QInputMethodEvent::Attribute& a : event->attributes()) {
    if (a.type == QInputMethodEvent::Cursor) cursor = a.start;
  }
  model_.Compose(FromQString(preedit), cursor);
  event->accept();
  if (!commit.isEmpty()) EnsureCaretVisible();
  Changed();
  announcer_.Announce();
}

QVariant MemoView::inputMethodQuery(Qt::InputMethodQuery query) const {
  const std::size_t row = model_.CaretRow();
  // The input method is told of the caret's row alone as surrounding text, so positions are
  // columns of that row.
  const auto column = [&](std::size_t offset) { return model_.RowColumn(row, offset); };
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImHints:
      return int(Qt::ImhMultiLine);
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition:
      return column(model_.Caret());
    case Qt::ImAnchorPosition:
      return column(model_.Anchor());
    case Qt::ImSurroundingText:
      return RowText(row);
    case Qt::ImCurrentSelection: {
      const std::string_view selection = model_.Selection();
      return QString::fromUtf8(selection.data(), static_cast<qsizetype>(selection.size()));
    }
    case Qt::ImCursorRectangle: {
      // OffsetX is non-const because Measure declares it so; it changes no member here.
      auto* self = const_cast<MemoView*>(this);
      const int x = static_cast<int>(self->OffsetX(row, model_.Caret())) + kMargin -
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
