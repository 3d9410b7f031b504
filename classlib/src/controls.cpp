// What controls do the same way on every toolkit.
#include "classlib/controls.h"

#include "classlib/forms.h"
#include "toolkit.h"

namespace classlib {

void TControl::SetBounds(int left, int top, int width, int height) {
  // Unchanged bounds stop here, so ShowBounds runs only for a real change.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  detail::ShowBounds(*this);
}

// Turning it on copies the parent's font at once. The flag is stored last, so the requested value
// stands whatever SetFont does.
void TControl::SetParentFont(bool value) {
  if (value && parent_) SetFont(parent_->Font());
  parent_font_ = value;
}

void TControl::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  detail::ShowVisible(*this);
  VisibleChanged();
}

bool TControl::Focused() const {
  return detail::HasFocus(*this);
}

void TControl::SetFocus() {
  detail::GiveFocus(*this);
}

void TControl::SetTabOrder(int value) {
  tab_order_ = value;
  if (parent_) parent_->UpdateTabOrder();
}

String TControl::AccessibleName() const {
  if (!label_) return {};
  const String& caption = label_->Caption();
  const std::size_t first = caption.find_first_not_of(u' ');
  if (first == String::npos) return {};
  return caption.substr(first, caption.find_last_not_of(u' ') + 1 - first);
}

TLabel::~TLabel() {
  SetFocusControl(nullptr);
}

void TLabel::SetFocusControl(TControl* control) {
  if (control == focus_control_) return;
  if (TControl* old = focus_control_) {
    focus_control_ = nullptr;
    old->label_ = nullptr;
    detail::ShowAccessibleName(*old);
  }
  if (control) {
    if (control->label_) control->label_->focus_control_ = nullptr;
    control->label_ = this;
    focus_control_ = control;
    detail::ShowAccessibleName(*control);
  }
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

}  // namespace classlib
