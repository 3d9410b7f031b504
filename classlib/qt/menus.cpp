#include "qt_backend.h"

namespace classlib {

TMenuItem::TMenuItem(TComponent* Owner)
    : TComponent(Owner), backend_(std::make_unique<detail::MenuItemBackend>()) {
  backend_->action = new QAction;
  QObject::connect(backend_->action, &QAction::triggered,
                   [this] { detail::Dispatch(this, [this] { Click(); }); });
}

TMenuItem::~TMenuItem() {
  if (parent_) std::erase(parent_->items_, this);
  for (TMenuItem* item : items_) item->parent_ = nullptr;
}

void detail::ShowMenuItem(TMenuItem& item) {
  QAction* action = item.Backend().action;
  action->setSeparator(item.IsLine());
  // A separator is a plain line: a text would be drawn beside it.
  action->setText(item.IsLine() ? QString() : ToQString(item.DisplayCaption()));
}

void detail::ShowMenuItemAdded(TMenuItem& parent, TMenuItem& item) {
  MenuItemBackend& backend = parent.Backend();
  if (!backend.menu) {
    backend.menu = new QMenu;
    backend.action->setMenu(backend.menu);
  }
  backend.menu->addAction(item.Backend().action);
}

}  // namespace classlib
