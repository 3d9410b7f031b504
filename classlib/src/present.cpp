// The program's dialogs and message boxes: always on the screen.
#include "toolkit.h"

namespace classlib::detail {

bool PresentFileDialog(TOpenDialog& dialog) {
  return FileDialogOnScreen(dialog);
}

bool PresentCheckListDialog(const TCheckListDialog& dialog, std::vector<bool>& checked) {
  return CheckListDialogOnScreen(dialog, checked);
}

void PresentMessageBox(const String& caption, const String& text) {
  MessageBoxOnScreen(caption, text);
}

void TextPreparing(const TMemo&) {}

TModalResult PresentMessageDlg(const String& caption, const String& text, TMsgDlgType type,
                               TMsgDlgButtons buttons) {
  return MessageDlgOnScreen(caption, text, type, buttons);
}

}  // namespace classlib::detail
