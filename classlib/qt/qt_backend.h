// The class library on Qt 6 Widgets: Qt widgets behind the T classes.
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <map>

#include "toolkit.h"

namespace classlib {

inline QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

inline String FromQString(const QString& text) {
  return String(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// The QFont for a TFont at the size it already has on the screen.
QFont ToQFont(const TFont& font);
QColor ToQColor(TColor color);

namespace detail {

struct ControlBackend {
  explicit ControlBackend(QWidget* w) : widget(w) {}
  virtual ~ControlBackend() { delete widget; }  // null once its window has gone
  QPointer<QWidget> widget;
};

struct MenuItemBackend {
  ~MenuItemBackend() {
    delete menu;
    delete action;
  }
  QPointer<QAction> action;                      // the entry in its parent's menu
  QPointer<QMenu> menu;                          // the submenu, when the item has items
  std::map<int, QPointer<QActionGroup>> groups;  // its radio items', by GroupIndex
};

// The form's window: a menu bar over the client area, which holds the
// controls and whose paint events are the form's.
class ClientArea : public QWidget {
 public:
  explicit ClientArea(TForm* form);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TForm* form_;
};

struct FormBackend {
  explicit FormBackend(TForm* form);
  ~FormBackend();
  int MenuHeight(int width) const;

  TForm* form;
  QPointer<QMainWindow> window;
  ClientArea* client;
};

}  // namespace detail
}  // namespace classlib
