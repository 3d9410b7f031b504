// Menu items: captions, their accelerator letters, and clicks.
#include <cctype>

#include "toolkit.h"

namespace classlib {

void TMenuItem::SetCaption(std::u16string_view caption) {
  caption_ = Translate(caption);
  if (parent_) {
    parent_->RethinkHotkeys();
  } else {
    display_caption_ = caption_;
    detail::ShowMenuItem(*this);
  }
}

String TMenuItem::DisplayCaption() const {
  return display_caption_;
}

void TMenuItem::Add(TMenuItem* item) {
  item->parent_ = this;
  items_.push_back(item);
  detail::ShowMenuItemAdded(*this, *item);
  RethinkHotkeys();
}

void TMenuItem::SetChecked(bool checked) {
  checked_ = checked;
  // Checking a radio item clears the others of its group beside it.
  if (checked && radio_item_ && parent_) {
    for (TMenuItem* item : parent_->items_) {
      if (item != this && item->radio_item_ && item->GroupIndex == GroupIndex && item->checked_) {
        // Set directly, so unchecking a sibling does not run SetChecked again.
        item->checked_ = false;
        detail::ShowMenuItem(*item);
      }
    }
  }
  detail::ShowMenuItem(*this);
}

void TMenuItem::SetRadioItem(bool radio_item) {
  radio_item_ = radio_item;
  detail::ShowMenuItem(*this);
}

void TMenuItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  detail::ShowMenuItem(*this);
}

void TMenuItem::Click() {
  if (!enabled_) return;
  if (AutoCheck) SetChecked(radio_item_ || !checked_);
  if (OnClick) OnClick(this);
}

// Letters marked by hand are collected from all items first, so they win over automatic ones: with
// "Save" and "&Send", S is taken and the first becomes "S&ave".
void TMenuItem::RethinkHotkeys() {
  std::u16string taken;
  for (TMenuItem* item : items_) {
    const String& caption = item->caption_;
    if (const size_t amp = caption.find(u'&'); amp != String::npos && amp + 1 < caption.size()) {
      // toupper is defined only for unsigned char values and EOF, so other characters are entered
      // as 0, which matches no letter.
      taken += static_cast<char16_t>(std::toupper(caption[amp + 1] < 0x80 ? caption[amp + 1] : 0));
    }
  }
  for (TMenuItem* item : items_) {
    String shown = item->caption_;
    if (!item->IsLine() && shown.find(u'&') == String::npos) {
      for (size_t i = 0; i < shown.size(); ++i) {
        const char16_t c = shown[i];
        if (c >= 0x80 || !std::isalnum(c)) continue;
        const auto key = static_cast<char16_t>(std::toupper(c));
        if (taken.find(key) != String::npos) continue;
        taken += key;
        shown.insert(i, 1, u'&');
        break;
      }
    }
    item->display_caption_ = shown;
    detail::ShowMenuItem(*item);
  }
}

TMainMenu::TMainMenu(TComponent* Owner) : TComponent(Owner), Items(new TMenuItem(this)) {}

}  // namespace classlib
