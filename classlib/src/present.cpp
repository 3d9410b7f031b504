// The program's dialogs and message boxes: always on the screen.
#include "toolkit.h"

namespace classlib::detail {

bool PresentFileDialog(TOpenDialog& dialog) {
  return FileDialogOnScreen(dialog);
}

void PresentMessageBox(const String& caption, const String& text) {
  MessageBoxOnScreen(caption, text);
}

}  // namespace classlib::detail
