#include "classlib/testing.h"

#include <QApplication>
#include <QMenuBar>

#include "backend.h"
#include "seams.h"

namespace classlib::testing {

void InterceptMessageBoxes(std::function<void(const MessageBoxRecord&)> handler) {
  detail::MessageBoxSeam() = std::move(handler);
}

void InterceptFileDialogs(std::function<bool(TOpenDialog&)> handler) {
  detail::FileDialogSeam() = std::move(handler);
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
    out.push_back(indent + (action->isSeparator() ? u"-" : FromQString(action->text())));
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

}  // namespace classlib::testing
