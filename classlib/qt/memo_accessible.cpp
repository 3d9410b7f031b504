#include "memo_accessible.h"

#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>

#include "memo_view.h"

namespace classlib::detail {
namespace {

// The most one query of a range gives, in UTF-16 units: a screen reader
// reads a pane by lines, and the bus carries no gigabyte.
constexpr std::size_t kRangeUnits = std::size_t{1} << 20;

int Clamped(std::size_t units) {
  return static_cast<int>(std::min<std::size_t>(units, INT_MAX));
}

QString FromUtf8(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A MemoView as an editable text without children: its viewport and scroll
// bars are its own, as a line edit's are.
class MemoAccessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
 public:
  explicit MemoAccessible(MemoView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) {
      return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
  }

  // The value: the text, or the first megabyte's rows of a larger one.
  QString text(QAccessible::Text which) const override {
    if (which == QAccessible::Value) return FromUtf8(Model().ValueText());
    return QAccessibleWidget::text(which);
  }
  void setText(QAccessible::Text which, const QString& text) override {
    if (which == QAccessible::Value) replaceText(0, characterCount(), text);
  }

  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  // ---- QAccessibleTextInterface ----
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !selectionCount()) return;
    *start = Position(Model().SelectionStart());
    *end = Position(Model().SelectionEnd());
  }
  int selectionCount() const override { return Model().Caret() != Model().Anchor() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) View()->Select(Model().Caret(), Model().Caret());
  }
  void setSelection(int index, int start, int end) override {
    if (index == 0) View()->Select(Offset(start), Offset(end));
  }
  int cursorPosition() const override { return Position(Model().Caret()); }
  void setCursorPosition(int position) override {
    const std::size_t offset = Offset(position);
    View()->Select(offset, offset);
  }

  QString text(int start, int end) const override {
    const std::size_t from = Offset(start);
    std::size_t to = end < 0 ? Model().Text().size() : Offset(std::max(start, end));
    to = std::min(to, Model().OffsetAt(Model().PositionOf(from) + kRangeUnits));
    return FromUtf8(std::string_view(Model().Text()).substr(from, to - from));
  }
  int characterCount() const override { return Clamped(Model().Utf16Size()); }

  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                       int* end) const override {
    return Piece(Around(Offset(offset), type), start, end);
  }
  // The piece that ends where the one at `offset` begins.
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                           int* end) const override {
    const Span at = Around(Offset(offset), type);
    if (at.from == 0) return Piece({}, start, end);
    return Piece(Around(Model().Previous(at.from), type), start, end);
  }
  // The piece that begins where the one at `offset` ends.
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                          int* end) const override {
    const Span at = Around(Offset(offset), type);
    if (at.to >= Model().Text().size() || at.to == at.from) return Piece({}, start, end);
    return Piece(Around(at.to, type), start, end);
  }

  QRect characterRect(int offset) const override {
    const QRect box = View()->OffsetRect(Offset(offset));
    return QRect(View()->viewport()->mapToGlobal(box.topLeft()), box.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint at = View()->viewport()->mapFromGlobal(point);
    if (!View()->viewport()->rect().contains(at)) return -1;
    return Position(View()->OffsetAtPoint(at));
  }
  void scrollToSubstring(int start, int) override { View()->ScrollToOffset(Offset(start)); }
  // Plain text: no attributes anywhere.
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

  // ---- QAccessibleEditableTextInterface: edits as a user's ----
  void deleteText(int start, int end) override { replaceText(start, end, {}); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override {
    const QByteArray utf8 = text.toUtf8();
    View()->ReplaceRange(Offset(start), Offset(std::max(start, end)),
                         std::string_view(utf8.data(), static_cast<std::size_t>(utf8.size())));
  }

 private:
  // A range of bytes.
  struct Span {
    std::size_t from = 0, to = 0;
    bool found = false;
  };

  MemoView* View() const { return static_cast<MemoView*>(widget()); }
  const MemoModel& Model() const { return View()->Model(); }
  std::size_t Offset(int position) const {
    return Model().OffsetAt(static_cast<std::size_t>(std::max(position, 0)));
  }
  int Position(std::size_t offset) const { return Clamped(Model().PositionOf(offset)); }

  QString Piece(Span span, int* start, int* end) const {
    if (!span.found) {
      *start = *end = -1;
      return {};
    }
    *start = Position(span.from);
    *end = Position(span.to);
    return FromUtf8(std::string_view(Model().Text()).substr(span.from, span.to - span.from));
  }

  // The character, word, sentence or row that holds the byte at `offset`.
  // Words and sentences are looked for in its row, line break included:
  // a line is split into rows only beyond MemoModel::kMaxRowBytes.
  Span Around(std::size_t offset, QAccessible::TextBoundaryType type) const {
    const MemoModel& model = Model();
    const std::size_t size = model.Text().size();
    const std::size_t row = model.RowOf(offset);
    const std::size_t row_start = model.RowStart(row);
    const std::size_t row_end = row + 1 < model.RowCount() ? model.RowStart(row + 1) : size;
    switch (type) {
      case QAccessible::CharBoundary:
        if (offset >= size) return {};  // none after the last
        return {offset, model.Next(offset), true};
      case QAccessible::LineBoundary:
      case QAccessible::ParagraphBoundary:
        return {row_start, row_end, true};
      case QAccessible::NoBoundary:
        return {0, model.OffsetAt(kRangeUnits), true};
      case QAccessible::WordBoundary:
      case QAccessible::SentenceBoundary:
        break;
    }
    // As Qt's own text views find them: back to the start or end of an
    // item, then on to the next.
    const std::string_view bytes =
        std::string_view(model.Text()).substr(row_start, row_end - row_start);
    const QString text = FromUtf8(bytes);
    QTextBoundaryFinder finder(type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                 : QTextBoundaryFinder::Sentence,
                               text);
    finder.setPosition(Utf16Length(bytes.substr(0, offset - row_start)));
    const auto edge = [&finder] {
      return finder.boundaryReasons() &
             (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
    };
    while (!edge() && finder.toPreviousBoundary() > 0) {
    }
    const int from = static_cast<int>(std::max<qsizetype>(finder.position(), 0));
    while (finder.toNextBoundary() >= 0 && finder.position() < text.size() && !edge()) {
    }
    const int to = static_cast<int>(finder.position() < 0 ? text.size() : finder.position());
    return {row_start + ByteAtColumn(bytes, from), row_start + ByteAtColumn(bytes, to), true};
  }
};

QAccessibleInterface* MemoFactory(const QString&, QObject* object) {
  if (auto* view = dynamic_cast<MemoView*>(object)) return new MemoAccessible(view);
  return nullptr;
}

}  // namespace

void InstallMemoAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(MemoFactory);
    return true;
  }();
  (void)installed;
}

// ---- Announcing -------------------------------------------------------------------

void MemoAnnouncer::Replacing(std::size_t at, std::string_view removed,
                              std::string_view inserted) noexcept {
  if (!QAccessible::isActive()) {
    change_.reset();
    return;
  }
  try {
    // Lines added at the end of what was just added are one change.
    if (change_ && change_->end == at && removed.empty() && change_->removed.isEmpty()) {
      change_->end += inserted.size();
      if (change_->whole &&
          static_cast<std::size_t>(change_->inserted.size()) + inserted.size() <= kChangeBytes) {
        change_->inserted += FromUtf8(inserted);
      } else {
        change_->whole = false;
        change_->inserted.clear();
      }
      return;
    }
    SendChange();  // the text as it stands holds the change told
    const bool whole = removed.size() <= kChangeBytes && inserted.size() <= kChangeBytes;
    change_ = Change{Clamped(view_.Model().PositionOf(at)), whole ? FromUtf8(removed) : QString(),
                     whole ? FromUtf8(inserted) : QString(), at + inserted.size(), whole};
  } catch (...) {
    change_.reset();  // memory ran out: the change goes untold
  }
}

void MemoAnnouncer::SendChange() {
  if (!change_) return;
  const Change change = std::move(*change_);
  change_.reset();
  if (!change.whole || !QAccessible::isActive()) return;
  if (change.removed.isEmpty() && !change.inserted.isEmpty()) {
    QAccessibleTextInsertEvent event(&view_, change.position, change.inserted);
    QAccessible::updateAccessibility(&event);
  } else if (change.inserted.isEmpty() && !change.removed.isEmpty()) {
    QAccessibleTextRemoveEvent event(&view_, change.position, change.removed);
    QAccessible::updateAccessibility(&event);
  } else if (!change.removed.isEmpty()) {
    QAccessibleTextUpdateEvent event(&view_, change.position, change.removed, change.inserted);
    QAccessible::updateAccessibility(&event);
  }
}

void MemoAnnouncer::Announce() {
  SendChange();
  if (!QAccessible::isActive()) return;
  const MemoModel& model = view_.Model();
  const int caret = Clamped(model.PositionOf(model.Caret()));
  const int start = Clamped(model.PositionOf(model.SelectionStart()));
  const int end = Clamped(model.PositionOf(model.SelectionEnd()));
  if ((start != told_start_ || end != told_end_) && (start != end || told_start_ != told_end_)) {
    QAccessibleTextSelectionEvent event(&view_, start, end);
    event.setCursorPosition(caret);
    QAccessible::updateAccessibility(&event);
  }
  if (caret != told_caret_) {
    QAccessibleTextCursorEvent event(&view_, caret);
    QAccessible::updateAccessibility(&event);
  }
  told_caret_ = caret;
  told_start_ = start;
  told_end_ = end;
}

}  // namespace classlib::detail
