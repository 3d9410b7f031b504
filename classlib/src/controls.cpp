// What controls do the same way on every toolkit.
#include "classlib/controls.h"

#include "classlib/forms.h"
#include "toolkit.h"

namespace classlib {

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  detail::ShowBounds(*this);
}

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

}  // namespace classlib
