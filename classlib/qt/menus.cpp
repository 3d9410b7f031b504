#include "qt_backend.h"

namespace classlib {

TMenuItem::TMenuItem(TComponent* Owner)
    : TComponent(Owner), backend_(std::make_unique<detail::MenuItemBackend>()) {
  backend_->action = new QAction;
  QObject::connect(backend_->action, &QAction::triggered, [this] {
    detail::Dispatch(this, [this] { Click(); });
    // Qt toggled a checkable action on its own: the item's mark is the one shown.
    detail::ShowMenuItem(*this);
  });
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
  action->setCheckable(item.Checked() || item.AutoCheck || item.RadioItem());
  action->setEnabled(item.Enabled());
  // A radio item is drawn with a dot as a member of an exclusive group, one
  // for each GroupIndex among its parent's items.
  QActionGroup* group = nullptr;
  if (item.RadioItem() && item.Parent()) {
    QPointer<QActionGroup>& shared = item.Parent()->Backend().groups[item.GroupIndex];
    if (!shared) {
      shared = new QActionGroup(item.Parent()->Backend().action);
      shared->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    }
    group = shared;
  }
  if (action->actionGroup() != group) action->setActionGroup(group);
  action->setChecked(item.Checked());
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
