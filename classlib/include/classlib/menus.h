// The menu bar and its items.
#pragma once

#include <memory>
#include <vector>

#include "classlib/classes.h"

namespace classlib {

namespace detail {
struct MenuItemBackend;
}

// A menu entry. The caption "-" makes a separator line. Items without an
// "&" of their own get an accelerator letter: the first ASCII letter or digit
// of the caption that no earlier item at the same level has taken. An item
// with items of its own opens them as a submenu.
//
// An item may carry a check mark (Checked). A radio item shows a dot
// instead, and checking it clears the other radio items beside it with the
// same GroupIndex. With AutoCheck a click checks the item (a radio item) or
// toggles its mark (any other) before OnClick runs.
class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* Owner);
  ~TMenuItem() override;

  const String& Caption() const { return caption_; }
  void SetCaption(std::u16string_view caption);
  bool IsLine() const { return caption_ == u"-"; }
  // The caption as the menu shows it, with the accelerator mark.
  String DisplayCaption() const;

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  TMenuItem* Parent() const { return parent_; }
  void Add(TMenuItem* item);

  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  bool RadioItem() const { return radio_item_; }
  void SetRadioItem(bool radio_item);
  int GroupIndex = 0;
  bool AutoCheck = false;
  // A disabled item shows greyed, and a click does nothing.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  TNotifyEvent OnClick;
  // Checks the item as AutoCheck asks, then runs OnClick; an exception goes
  // to the caller. Nothing for a disabled item.
  void Click();

  detail::MenuItemBackend& Backend() const { return *backend_; }

 private:
  void RethinkHotkeys();

  String caption_;
  String display_caption_;
  bool checked_ = false;
  bool radio_item_ = false;
  bool enabled_ = true;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
  std::unique_ptr<detail::MenuItemBackend> backend_;
};

// A form's menu bar; its top-level items are the children of Items.
class TMainMenu : public TComponent {
 public:
  explicit TMainMenu(TComponent* Owner);
  TMenuItem* const Items;
};

}  // namespace classlib
