// What every toolkit backend (qt/, win32/) provides to the toolkit-free part
// of the class library, and what that part gives the backends in return.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/forms.h"

namespace classlib::detail {

// Runs an event handler from the event loop: nothing may escape into the
// toolkit, so an exception goes to the application's handling.
template <class Fn>
void Dispatch(TObject* sender, Fn&& fn) {
  try {
    fn();
  } catch (...) {
    Application->HandleException(sender);
  }
}

// How file dialogs and message boxes reach the user. The program links the
// on-screen ones (present.cpp); the tests link classlib/testing's, which can
// answer them without showing anything.
bool PresentFileDialog(TOpenDialog& dialog);
void PresentMessageBox(const String& caption, const String& text);
bool FileDialogOnScreen(TOpenDialog& dialog);
void MessageBoxOnScreen(const String& caption, const String& text);
TModalResult PresentMessageDlg(const String& caption, const String& text, TMsgDlgType type,
                               TMsgDlgButtons buttons);
TModalResult MessageDlgOnScreen(const String& caption, const String& text, TMsgDlgType type,
                                TMsgDlgButtons buttons);

class MemoModel;

// A pane's new text is about to have its rows found (TMemo::PrepareTextUtf8,
// which every program change of the whole text goes through): nothing for
// the program; a test may make the preparation fail there, as memory that
// runs out does.
void TextPreparing(const TMemo& memo);

// The text a TMemo's control holds, exactly as set, added or edited, in
// UTF-8. Program changes leave no undo step.
class MemoText {
 public:
  virtual ~MemoText() = default;
  virtual const std::string& Text() const = 0;
  virtual void SetText(std::string text) = 0;
  // The text and rows of `prepared` (MemoModel::TakeText), shown; cannot fail.
  virtual void TakeText(MemoModel& prepared) noexcept = 0;
  virtual void Append(std::string_view piece) = 0;
  // Counts every change of the text, the program's and the user's.
  virtual std::uint64_t Revision() const = 0;
  // Counts the user's edits (undo and redo among them).
  virtual std::uint64_t UserEdits() const = 0;
};
// Null once the control's window has gone.
MemoText* MemoTextOf(const TMemo& memo);

// A control's bounds changed: its window follows (a negative size shows as
// zero).
void ShowBounds(const TControl& control);

// What screen readers are told a control is called changed
// (TControl::AccessibleName): its window takes the new name and says so.
void ShowAccessibleName(const TControl& control);

// A menu item's shown caption (DisplayCaption, or a separator line) or its
// mark (Checked, RadioItem) changed.
void ShowMenuItem(TMenuItem& item);
// `item` was added at the end of `parent`'s items.
void ShowMenuItemAdded(TMenuItem& parent, TMenuItem& item);

// The form's icon: the image resource `name`, whose data is `image`.
void SetFormIcon(TForm& form, std::string_view name, std::string_view image);
// The path of the Tab key through the form's controls, in this order.
void SetTabChain(TForm& form, const std::vector<TControl*>& chain);

// The running program's file, for the application's title.
std::string ExecutablePath();

}  // namespace classlib::detail
