// What controls do the same way on every toolkit.
#include "classlib/controls.h"

#include "classlib/forms.h"

namespace classlib {

void TControl::SetParentFont(bool value) {
  if (value && parent_) SetFont(parent_->Font());
  parent_font_ = value;
}

void TControl::SetTabOrder(int value) {
  tab_order_ = value;
  if (parent_) parent_->UpdateTabOrder();
}

}  // namespace classlib
