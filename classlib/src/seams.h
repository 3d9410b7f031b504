// Where tests take over dialogs and message boxes (see classlib/testing.h).
#pragma once

#include <functional>

#include "classlib/testing.h"

namespace classlib::detail {

inline std::function<void(const testing::MessageBoxRecord&)>& MessageBoxSeam() {
  static std::function<void(const testing::MessageBoxRecord&)> seam;
  return seam;
}

inline std::function<bool(TOpenDialog&)>& FileDialogSeam() {
  static std::function<bool(TOpenDialog&)> seam;
  return seam;
}

}  // namespace classlib::detail
