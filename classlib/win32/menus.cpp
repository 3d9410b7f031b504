// Menus on Windows menus: each item a menu entry with a command identifier.
#include <map>

#include "win32_backend.h"

namespace classlib {

namespace detail {
namespace {

std::map<UINT, TMenuItem*>& Items() {
  static std::map<UINT, TMenuItem*> items;
  return items;
}

// Above the dialog manager's IDOK, IDCANCEL and the like.
UINT next_id = 100;

int PositionOf(const TMenuItem& item) {
  const TMenuItem* parent = item.Parent();
  for (int i = 0; parent && i < parent->Count(); ++i) {
    if (parent->Items(i) == &item) return i;
  }
  return -1;
}

}  // namespace

TMenuItem* MenuItemById(UINT id) {
  const auto it = Items().find(id);
  return it == Items().end() ? nullptr : it->second;
}

MenuItemBackend::~MenuItemBackend() {
  // An attached submenu goes with the menu it is in.
  if (submenu && !attached) DestroyMenu(submenu);
}

void ShowMenuItem(TMenuItem& item) {
  MenuItemBackend& b = item.Backend();
  const int position = PositionOf(item);
  if (!b.shown_in || position < 0) return;
  // A separator is a plain line: a text would be drawn beside it.
  const String text = item.IsLine() ? String() : item.DisplayCaption();
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_STATE;
  info.fType = item.IsLine() ? MFT_SEPARATOR : MFT_STRING;
  // A radio item's mark is a dot.
  if (item.RadioItem()) info.fType |= MFT_RADIOCHECK;
  info.fState = (item.Checked() ? MFS_CHECKED : MFS_UNCHECKED) |
                (item.Enabled() ? MFS_ENABLED : MFS_DISABLED);
  info.dwTypeData = const_cast<wchar_t*>(W(text));
  SetMenuItemInfoW(b.shown_in, static_cast<UINT>(position), TRUE, &info);
  if (b.bar_window) DrawMenuBar(b.bar_window);
}

void ShowMenuItemAdded(TMenuItem& parent, TMenuItem& item) {
  MenuItemBackend& p = parent.Backend();
  if (!p.submenu) {
    p.submenu = CreatePopupMenu();
    const int position = PositionOf(parent);
    if (p.shown_in && position >= 0) {
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_SUBMENU;
      info.hSubMenu = p.submenu;
      SetMenuItemInfoW(p.shown_in, static_cast<UINT>(position), TRUE, &info);
      p.attached = true;
    }
  }
  MenuItemBackend& b = item.Backend();
  if (b.submenu) {
    AppendMenuW(p.submenu, MF_POPUP, reinterpret_cast<UINT_PTR>(b.submenu), L"");
    b.attached = true;
  } else {
    AppendMenuW(p.submenu, MF_STRING, b.id, L"");
  }
  b.shown_in = p.submenu;
  b.bar_window = nullptr;
}

}  // namespace detail

TMenuItem::TMenuItem(TComponent* Owner)
    : TComponent(Owner), backend_(std::make_unique<detail::MenuItemBackend>()) {
  backend_->id = detail::next_id++;
  detail::Items()[backend_->id] = this;
}

TMenuItem::~TMenuItem() {
  detail::Items().erase(backend_->id);
  if (parent_) std::erase(parent_->items_, this);
  for (TMenuItem* item : items_) item->parent_ = nullptr;
}

}  // namespace classlib
