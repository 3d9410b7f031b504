#include "classlib/testing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMenuBar>
#include <QTextBlock>

#include "backend.h"

// Linked into tests and benchmarks in place of the program's present.cpp.
namespace classlib {
namespace {

std::function<void(const testing::MessageBoxRecord&)> message_box_handler;
std::function<bool(TOpenDialog&)> file_dialog_handler;

}  // namespace

bool detail::PresentFileDialog(TOpenDialog& dialog) {
  if (file_dialog_handler) return file_dialog_handler(dialog);
  return FileDialogOnScreen(dialog);
}

void detail::PresentMessageBox(const String& caption, const String& text) {
  if (message_box_handler) return message_box_handler({caption, text, true});
  MessageBoxOnScreen(caption, text);
}

namespace testing {

void InterceptMessageBoxes(std::function<void(const MessageBoxRecord&)> handler) {
  message_box_handler = std::move(handler);
}

void InterceptFileDialogs(std::function<bool(TOpenDialog&)> handler) {
  file_dialog_handler = std::move(handler);
}

void Post(std::function<void()> action) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [action = std::move(action)] { Dispatch(nullptr, action); },
      Qt::QueuedConnection);
}

void PostClick(TMenuItem* item) {
  QPointer<QAction> action = item->Backend().action;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [action] {
        if (action) action->trigger();
      },
      Qt::QueuedConnection);
}

String WidgetText(const TControl& control) {
  QWidget* w = control.Backend().widget;
  if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) return FromQString(edit->toPlainText());
  if (auto* label = qobject_cast<QLabel*>(w)) return FromQString(label->text());
  return {};
}

Rect WidgetBounds(const TControl& control) {
  const QRect r = control.Backend().widget->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

int WidgetFontPixelSize(const TControl& control) {
  return control.Backend().widget->font().pixelSize();
}

String WidgetFontFamily(const TControl& control) {
  return FromQString(control.Backend().widget->font().family());
}

namespace {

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

String WindowTitle(const TForm& form) {
  return FromQString(form.Backend().window->windowTitle());
}

namespace {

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
  auto* watch = new PaintWatch(std::move(on_paint), w);
  w->installEventFilter(watch);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
    area->viewport()->installEventFilter(watch);
}

double TextX(const TMemo& memo, int line, int column) {
  Application->ProcessMessages();
  auto* edit = static_cast<QPlainTextEdit*>(memo.Backend().widget.data());
  QTextCursor cursor(edit->document()->findBlockByNumber(line));
  cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
  return edit->cursorRect(cursor).left() -
         edit->cursorRect(QTextCursor(edit->document()->findBlockByNumber(line))).left();
}

double AverageCharWidth(const TControl& control) {
  return QFontMetricsF(control.Backend().widget->font()).averageCharWidth();
}

bool WaitCursorShown() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor && cursor->shape() == Qt::WaitCursor;
}

}  // namespace testing
}  // namespace classlib
