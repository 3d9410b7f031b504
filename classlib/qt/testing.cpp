#include "classlib/testing.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
// Qt's own, to set accessibility on as a screen reader's arrival does.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include "grid_view.h"
#include "memo_view.h"
#include "qt_backend.h"

namespace classlib::testing {

// Queued on the application object, so the action runs from the event loop, never inside this
// call, and goes through the same Dispatch as a menu click, here with no sender.
void Post(std::function<void()> action) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [action = std::move(action)] { detail::Dispatch(nullptr, action); }, Qt::QueuedConnection);
}

void PostClick(TMenuItem* item) {
  // The queued call holds the action weakly and the item not at all: if the item is destroyed
  // first, the click is dropped.
  QPointer<QAction> action = item->Backend().action;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [action] {
        if (action) action->trigger();
      },
      Qt::QueuedConnection);
}

void PostClick(TButton* button) {
  QPointer<QWidget> widget = button->Backend().widget;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [widget] {
        if (auto* push = qobject_cast<QAbstractButton*>(widget.data())) push->click();
      },
      Qt::QueuedConnection);
}

String WidgetText(const TControl& control) {
  QWidget* w = control.Backend().widget;
  // MemoView has no Q_OBJECT macro, so qobject_cast can't find it.
  if (auto* view = dynamic_cast<detail::MemoView*>(w)) {
    // Every CR LF, lone CR or lone LF is one break.
    String text = Utf8ToString(view->Text()), out;
    for (size_t i = 0; i < text.size(); ++i) {
      // The CR of a pair is skipped and its LF makes the break: "a\r\nb\rc" comes out as
      // "a\nb\nc".
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
      out += text[i] == u'\r' ? u'\n' : text[i];
    }
    return out;
  }
  if (auto* label = qobject_cast<QLabel*>(w)) return FromQString(label->text());
  return {};
}

Rect WidgetBounds(const TControl& control) {
  const QRect r = control.Backend().widget->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

int WidgetFontPixelSize(const TControl& control) {
  // Qt gives -1 here for a font whose size was set in points.
  return control.Backend().widget->font().pixelSize();
}

String WidgetFontFamily(const TControl& control) {
  return FromQString(control.Backend().widget->font().family());
}

namespace {

// Lists entries depth first, each submenu right after the entry that opens it and two spaces
// deeper, so a separator in a first-level submenu reads "  -".
void AddEntries(const QList<QAction*>& actions, int depth, std::vector<String>& out) {
  for (QAction* action : actions) {
    const String indent(static_cast<size_t>(depth) * 2, u' ');
    // A separator shows as "-", followed by any text it would draw.
    out.push_back(indent + (action->isSeparator() ? u"-" : u"") + FromQString(action->text()));
    if (action->menu()) AddEntries(action->menu()->actions(), depth + 1, out);
  }
}

}  // namespace

std::vector<String> MenuBarEntries(const TForm& form) {
  std::vector<String> out;
  if (QWidget* bar = form.Backend().window->menuWidget()) AddEntries(bar->actions(), 0, out);
  return out;
}

MenuMark ShownMark(const TMenuItem& item) {
  const QAction* action = item.Backend().action;
  if (!action->isChecked()) return MenuMark::kNone;
  const QActionGroup* group = action->actionGroup();
  // ShowMenuItem puts radio items in an exclusive group of their parent's, and Qt's
  // ExclusiveOptional policy counts as exclusive. A checked item without such a group shows a
  // plain check mark.
  return group && group->isExclusive() ? MenuMark::kRadio : MenuMark::kCheck;
}

bool ShownEnabled(const TMenuItem& item) {
  return item.Backend().action->isEnabled();
}

void DropFiles(const TForm& form, const std::vector<String>& paths) {
  // The events only point to this object; it can live on the stack because sendEvent returns after
  // they have been handled.
  QMimeData data;
  QList<QUrl> urls;
  for (const String& path : paths) urls.push_back(QUrl::fromLocalFile(ToQString(path)));
  data.setUrls(urls);
  QWidget* window = form.Backend().window;
  const QPointF at(window->width() / 2.0, window->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  if (!enter.isAccepted()) return;  // refused, as the toolkit would
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
}

String WindowTitle(const TForm& form) {
  return FromQString(form.Backend().window->windowTitle());
}

namespace {

// Calls back on a paint event before the watched widget handles it, then lets the event through,
// so watching doesn't change what is drawn.
class PaintWatch : public QObject {
 public:
  PaintWatch(std::function<void()> on_paint, QObject* parent)
      : QObject(parent), on_paint_(std::move(on_paint)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) on_paint_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_paint_;
};

}  // namespace

void WatchPaints(const TControl& control, std::function<void()> on_paint) {
  QWidget* w = control.Backend().widget;
  // Owned by the widget, so the filter and its callback go when the widget does.
  auto* watch = new PaintWatch(std::move(on_paint), w);
  w->installEventFilter(watch);
  // A scroll area's contents are painted by its viewport, a separate widget with paint events of
  // its own, so both are watched.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
    area->viewport()->installEventFilter(watch);
}

double TextX(const TMemo& memo, int line, int column) {
  auto* view = dynamic_cast<detail::MemoView*>(memo.Backend().widget.data());
  return view ? view->ColumnX(static_cast<size_t>(line), column) : 0;
}

PaintedRows PaintRows(const TMemo& memo) {
  PaintedRows out;
  auto* view = dynamic_cast<detail::MemoView*>(memo.Backend().widget.data());
  if (!view) return out;
  // Painting may find taller fonts and lay the rows out again: paint until
  // the pitch holds.
  QImage image;
  // No real pitch is -1, so at least one picture is taken. If the first paint raises the pitch
  // from 16 to 19, a second is taken at 19 and the loop ends; four passes are the limit.
  int pitch = -1;
  for (int i = 0; i < 4 && pitch != view->RowPitch(); ++i) {
    pitch = view->RowPitch();
    image = view->viewport()->grab().toImage();
    // Lets the scroll bar update queued by painting run before the next picture.
    Application->ProcessMessages();
  }
  const double ratio = image.devicePixelRatio();
  out.width = view->viewport()->width();
  out.height = view->viewport()->height();
  out.ink.resize(static_cast<std::size_t>(out.width) * out.height);
  const QRgb background = view->viewport()->palette().color(QPalette::Base).rgb();
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // The picture is in device pixels and the result in logical ones: at a ratio of 2, point
      // (10, 5) samples pixel (20, 10).
      const QRgb pixel = image.pixel(int(x * ratio), int(y * ratio));
      // Ink is whatever differs from the background colour, selection and caret included; the mask
      // leaves alpha out of the comparison.
      out.ink[static_cast<std::size_t>(y) * out.width + x] =
          (pixel & 0xFFFFFF) != (background & 0xFFFFFF);
    }
  }
  // Walks the same rows as paintEvent, from the scroll bar's value down, so the last rectangle may
  // reach below the viewport.
  for (std::size_t row = static_cast<std::size_t>(view->verticalScrollBar()->value());
       row < view->Model().RowCount() && view->RowTop(row) < out.height; ++row) {
    out.rows.push_back({0, view->RowTop(row), out.width, view->RowPitch()});
  }
  return out;
}

long long VerticalScrollPosition(const TMemo& memo) {
  auto* view = dynamic_cast<detail::MemoView*>(memo.Backend().widget.data());
  // In rows, as the memo's bar counts them; -1 means the control has no memo view.
  return view ? view->verticalScrollBar()->value() : -1;
}

double AverageCharWidth(const TControl& control) {
  return QFontMetricsF(control.Backend().widget->font()).averageCharWidth();
}

namespace {

QWidget* WidgetOf(const TControl& control) {
  return control.Backend().widget;
}

void SendKey(QWidget* w, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QCoreApplication::sendEvent(w, &release);
}

}  // namespace

void PressKey(const TControl& control, Key key, bool shift, bool ctrl) {
  static const std::pair<Key, int> keys[] = {
      {Key::Enter, Qt::Key_Return},  {Key::Backspace, Qt::Key_Backspace},
      {Key::Delete, Qt::Key_Delete}, {Key::Left, Qt::Key_Left},
      {Key::Right, Qt::Key_Right},   {Key::Up, Qt::Key_Up},
      {Key::Down, Qt::Key_Down},     {Key::Home, Qt::Key_Home},
      {Key::End, Qt::Key_End},       {Key::Tab, Qt::Key_Tab},
      {Key::Escape, Qt::Key_Escape}, {Key::A, Qt::Key_A},
      {Key::C, Qt::Key_C},           {Key::V, Qt::Key_V},
      {Key::X, Qt::Key_X},           {Key::Y, Qt::Key_Y},
      {Key::Z, Qt::Key_Z},
  };
  int qt_key = 0;
  for (const auto& [k, q] : keys) {
    if (k == key) qt_key = q;
  }
  Qt::KeyboardModifiers modifiers;
  if (shift) modifiers |= Qt::ShiftModifier;
  if (ctrl) modifiers |= Qt::ControlModifier;
  QString text;
  if (key == Key::Enter) text = QStringLiteral("\r");
  if (key == Key::Tab) text = QStringLiteral("\t");
  if (key == Key::Escape) text = QStringLiteral("\x1b");
  if (key >= Key::A && !ctrl) {
    text = QChar(u'a' + (qt_key - Qt::Key_A));
    if (shift) text = text.toUpper();
  }
  SendKey(WidgetOf(control), qt_key, modifiers, text);
}

void TypeText(const TControl& control, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // A character beyond U+FFFF comes as one key press of two units.
    const size_t units = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() ? 2 : 1;
    // Key code 0 matches no editing key, so a memo takes the character from the event's text.
    SendKey(WidgetOf(control), 0, Qt::NoModifier, ToQString(text.substr(i, units)));
    // The loop's own step covers one unit; this skips the second of a pair.
    i += units - 1;
  }
}

void ComposeText(const TControl& control, std::u16string_view preedit, std::u16string_view commit) {
  // No attributes are passed, so a memo puts the caret at the end of the composition.
  QInputMethodEvent event(ToQString(preedit), {});
  event.setCommitString(ToQString(commit));
  QCoreApplication::sendEvent(WidgetOf(control), &event);
}

void FillNextFileDialog(String path, std::function<void()> on_accept) {
  // Looked for from the event loop until the dialog is up.
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, path = std::move(path), on_accept = std::move(on_accept)] {
                     auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                     // This is the object name of the name field in Qt's own dialog; a native
                     // dialog has no such child and would never be filled.
                     auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
                     if (!name || !dialog->isVisible()) return;
                     // Stopped before the callback, which could run the event loop and let the
                     // timer fire again.
                     timer->stop();
                     timer->deleteLater();
                     name->setText(ToQString(path));
                     if (on_accept) on_accept();
                     // Called by name because accept is protected in QFileDialog, and queued so
                     // that the dialog closes after this handler has returned.
                     QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                   });
  timer->start(20);
}

void AnswerNextCheckListOnScreen(
    std::function<bool(const ShownCheckList& shown, std::function<void(int row, bool on)> check)>
        choose) {
  // Looked for from the event loop until the dialog is up.
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, choose = std::move(choose)] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->objectName() != "checkListDialog" || !dialog->isVisible()) return;
    auto* list = dialog->findChild<QTreeWidget*>("checkList");
    if (!list) return;
    timer->stop();
    timer->deleteLater();
    ShownCheckList shown;
    shown.title = FromQString(dialog->windowTitle());
    for (int k = 0; k < list->columnCount(); ++k) {
      shown.headers.push_back(FromQString(list->headerItem()->text(k)));
    }
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list->topLevelItem(i);
      std::vector<String> cells;
      for (int k = 0; k < list->columnCount(); ++k) cells.push_back(FromQString(item->text(k)));
      shown.rows.push_back(std::move(cells));
      shown.checked.push_back(item->checkState(0) == Qt::Checked);
    }
    const bool ok = choose(shown, [dialog, list](int row, bool on) {
      if (row < 0) {
        dialog->findChild<QPushButton*>(on ? "checkAll" : "checkNone")->click();
      } else {
        list->topLevelItem(row)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
      }
    });
    if (ok) {
      QMetaObject::invokeMethod(dialog->findChild<QPushButton*>("ok"), "click",
                                Qt::QueuedConnection);
    } else {
      QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    }
  });
  timer->start(20);
}

String ClipboardText() {
  return FromQString(QGuiApplication::clipboard()->text());
}

void SetClipboardText(std::u16string_view text) {
  QGuiApplication::clipboard()->setText(ToQString(text));
}

bool HasFocus(const TControl& control) {
  return WidgetOf(control)->hasFocus();
}

void SetFocus(const TControl& control) {
  // A widget has keyboard focus only in the active window. Activation may take effect later, so
  // HasFocus can still be false right after this call.
  WidgetOf(control)->activateWindow();
  WidgetOf(control)->setFocus(Qt::OtherFocusReason);
}

bool WaitCursorShown() {
  const QCursor* cursor = QApplication::overrideCursor();
  // Qt returns null when no override cursor is set.
  return cursor && cursor->shape() == Qt::WaitCursor;
}

namespace {

detail::GridView& ViewOf(const TCsvGrid& grid) {
  return *static_cast<detail::GridView*>(grid.Backend().widget.data());
}

String Shown(const QVariant& value) {
  return FromQString(value.toString());
}

}  // namespace

int GridRowCount(const TCsvGrid& grid) {
  return ViewOf(grid).model()->rowCount();
}

int GridColumnCount(const TCsvGrid& grid) {
  return ViewOf(grid).model()->columnCount();
}

String GridHeaderText(const TCsvGrid& grid, int column) {
  return Shown(ViewOf(grid).model()->headerData(column, Qt::Horizontal, Qt::DisplayRole));
}

String GridRowNumber(const TCsvGrid& grid, int row) {
  return Shown(ViewOf(grid).model()->headerData(row, Qt::Vertical, Qt::DisplayRole));
}

String GridCellText(const TCsvGrid& grid, int row, int column) {
  const QAbstractItemModel* model = ViewOf(grid).model();
  return Shown(model->data(model->index(row, column), Qt::DisplayRole));
}

int GridColumnWidth(const TCsvGrid& grid, int column) {
  return ViewOf(grid).columnWidth(column);
}

bool WidgetShown(const TControl& control) {
  const QWidget* w = control.Backend().widget;
  return w && !w->isHidden();
}

void ClickGridHeader(const TCsvGrid& grid, int column, bool ctrl, bool shift) {
  QHeaderView* header = ViewOf(grid).horizontalHeader();
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                  header->height() / 2);
  Qt::KeyboardModifiers modifiers;
  if (ctrl) modifiers |= Qt::ControlModifier;
  if (shift) modifiers |= Qt::ShiftModifier;
  // The view takes a header click's Ctrl and Shift from the keyboard's
  // state, which the keys a user holds set: a key that does nothing,
  // pressed with them, sets it so.
  SendKey(header, Qt::Key_F35, modifiers, {});
  const QPointF global = header->viewport()->mapToGlobal(QPointF(at));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                    modifiers);
  QCoreApplication::sendEvent(header->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                      modifiers);
  QCoreApplication::sendEvent(header->viewport(), &release);
}

// ---- Accessibility ----------------------------------------------------------------

namespace {

QAccessibleInterface* InterfaceOf(const TControl& control) {
  return QAccessible::queryAccessibleInterface(control.Backend().widget.data());
}

QAccessibleTextInterface* TextOf(const TControl& control) {
  QAccessibleInterface* object = InterfaceOf(control);
  return object ? object->textInterface() : nullptr;
}

Rect ToRect(const QRect& r) {
  return {r.x(), r.y(), r.width(), r.height()};
}

struct EventWatch {
  QPointer<QObject> object;
  std::function<void(const AccessibleEvent&)> handler;
  QAccessible::UpdateHandler previous = nullptr;
};
EventWatch event_watch;

void HearEvent(QAccessibleEvent* event) {
  if (!event_watch.handler || event->object() != event_watch.object) return;
  using K = AccessibleEvent::Kind;
  AccessibleEvent heard{K::kName, -1, -1, {}, {}};
  switch (event->type()) {
    case QAccessible::NameChanged:
      break;
    case QAccessible::TextInserted: {
      const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
      heard = {K::kText, e->changePosition(), -1, {}, FromQString(e->textInserted())};
      break;
    }
    case QAccessible::TextRemoved: {
      const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
      heard = {K::kText, e->changePosition(), -1, FromQString(e->textRemoved()), {}};
      break;
    }
    case QAccessible::TextUpdated: {
      const auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
      heard = {K::kText, e->changePosition(), -1, FromQString(e->textRemoved()),
               FromQString(e->textInserted())};
      break;
    }
    case QAccessible::TextCaretMoved:
      heard = {
          K::kCaret, static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition(), -1, {}, {}};
      break;
    case QAccessible::TextSelectionChanged: {
      const auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
      heard = {K::kSelection, e->selectionStart(), e->selectionEnd(), {}, {}};
      break;
    }
    default:
      return;
  }
  event_watch.handler(heard);
}

}  // namespace

AccessibleObject Accessible(const TControl& control) {
  AccessibleObject out;
  QAccessibleInterface* object = InterfaceOf(control);
  if (!object || !object->isValid()) return out;
  out.found = true;
  const QAccessible::State state = object->state();
  out.text = object->role() == QAccessible::EditableText;
  out.editable = state.editable && !state.readOnly && object->editableTextInterface();
  out.focused = state.focused;
  out.name = FromQString(object->text(QAccessible::Name));
  out.value = FromQString(object->text(QAccessible::Value));
  const QRect box = object->rect();
  QWidget* client = control.Backend().widget->parentWidget();
  out.bounds = ToRect(client ? QRect(client->mapFromGlobal(box.topLeft()), box.size()) : box);
  return out;
}

Rect AccessibleCaret(const TControl& control) {
  QAccessibleTextInterface* text = TextOf(control);
  return text ? ToRect(text->characterRect(text->cursorPosition())) : Rect{};
}

// Qt sends nothing until a tool is there: the platform's accessibility is
// made active, as a screen reader's arrival makes it.
void WatchAccessibleEvents(const TControl& control,
                           std::function<void(const AccessibleEvent&)> handler) {
  QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
  if (handler && !event_watch.handler) {
    event_watch.previous = QAccessible::installUpdateHandler(HearEvent);
    if (platform) platform->setActive(true);
  } else if (!handler && event_watch.handler) {
    QAccessible::installUpdateHandler(event_watch.previous);
    if (platform) platform->setActive(false);
  }
  event_watch.object = control.Backend().widget.data();
  event_watch.handler = std::move(handler);
}

AccessibleTextState AccessibleText(const TControl& control) {
  AccessibleTextState out;
  QAccessibleTextInterface* text = TextOf(control);
  if (!text) return out;
  out.count = text->characterCount();
  out.caret = text->cursorPosition();
  out.selections = text->selectionCount();
  text->selection(0, &out.selection_start, &out.selection_end);
  return out;
}

String AccessibleRange(const TControl& control, int from, int to) {
  QAccessibleTextInterface* text = TextOf(control);
  return text ? FromQString(text->text(from, to)) : String();
}

AccessiblePiece AccessiblePieceNear(const TControl& control, int offset, TextUnit unit, int side) {
  AccessiblePiece out;
  QAccessibleTextInterface* text = TextOf(control);
  if (!text) return out;
  const QAccessible::TextBoundaryType type = unit == TextUnit::kCharacter
                                                 ? QAccessible::CharBoundary
                                             : unit == TextUnit::kWord ? QAccessible::WordBoundary
                                                                       : QAccessible::LineBoundary;
  const QString piece = side < 0   ? text->textBeforeOffset(offset, type, &out.start, &out.end)
                        : side > 0 ? text->textAfterOffset(offset, type, &out.start, &out.end)
                                   : text->textAtOffset(offset, type, &out.start, &out.end);
  out.text = FromQString(piece);
  return out;
}

void AccessibleSelect(const TControl& control, int from, int to) {
  if (QAccessibleTextInterface* text = TextOf(control)) text->setSelection(0, from, to);
}

void AccessibleReplace(const TControl& control, int from, int to, std::u16string_view text) {
  QAccessibleInterface* object = InterfaceOf(control);
  if (QAccessibleEditableTextInterface* edit = object ? object->editableTextInterface() : nullptr) {
    edit->replaceText(from, to, ToQString(text));
  }
}

int AccessibleOffsetAt(const TControl& control, int x, int y) {
  QAccessibleTextInterface* text = TextOf(control);
  return text ? text->offsetAtPoint(QPoint(x, y)) : -1;
}

}  // namespace classlib::testing
