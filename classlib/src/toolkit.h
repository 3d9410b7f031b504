// What every toolkit backend (qt/, win32/) provides to the toolkit-free part
// of the class library, and what that part gives the backends in return.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classlib/forms.h"
#include "classlib/threads.h"

namespace classlib {

struct TWorkerThread::State {
  std::atomic<bool> terminated{false};
  std::exception_ptr error;  // what escaped the work, written before its end is queued
  // Main thread only: the work's end, queued after what the work queued,
  // has run; and what ends a wait in progress.
  bool finished = false;
  std::function<void()> wake;
};

}  // namespace classlib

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
// A check-list dialog shown with the rows' boxes as `checked` has them (one
// per row); on OK true, with `checked` as the user left them.
bool PresentCheckListDialog(const TCheckListDialog& dialog, std::vector<bool>& checked);
bool CheckListDialogOnScreen(const TCheckListDialog& dialog, std::vector<bool>& checked);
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
  // The text with its rows, caret and history.
  virtual const MemoModel& Model() const = 0;
  virtual const std::string& Text() const = 0;
  virtual void SetText(std::string text) = 0;
  // The text and rows of `prepared` (MemoModel::TakeText), shown; cannot fail.
  virtual void TakeText(MemoModel& prepared) noexcept = 0;
  virtual void Append(std::string_view piece) = 0;
  // Counts every change of the text, the program's and the user's.
  virtual std::uint64_t Revision() const = 0;
  // Counts the user's edits (undo and redo among them).
  virtual std::uint64_t UserEdits() const = 0;

  // `on_change` runs after each change of the text, the program's and the
  // user's, and after input that may have made one (Revision tells), until
  // Unwatch with the same `watcher`. A grid that shows the text follows it.
  void Watch(const void* watcher, std::function<void()> on_change) {
    Unwatch(watcher);
    watchers_.emplace_back(watcher, std::move(on_change));
  }
  void Unwatch(const void* watcher) {
    std::erase_if(watchers_, [watcher](const auto& w) { return w.first == watcher; });
  }

 protected:
  // The backends call it after anything that may have changed the text,
  // also where the change cannot fail (TakeText): a watcher's failure, for
  // want of memory, leaves it be.
  void TextMayHaveChanged() noexcept {
    for (std::size_t i = 0; i < watchers_.size(); ++i) {
      try {
        watchers_[i].second();
      } catch (...) {
      }
    }
  }

 private:
  std::vector<std::pair<const void*, std::function<void()>>> watchers_;
};
// Null once the control's window has gone.
MemoText* MemoTextOf(const TMemo& memo);

// A control's bounds changed: its window follows (a negative size shows as
// zero).
void ShowBounds(const TControl& control);
// A control's Visible changed: its window shows or hides, where it is on a
// form. A hidden control that had the focus passes it on.
void ShowVisible(const TControl& control);
bool HasFocus(const TControl& control);
void GiveFocus(const TControl& control);

// A grid's table was read anew (or emptied): its window shows the rows, the
// headers and the fitted column widths, and lets go of its selection.
void ShowGridTable(TCsvGrid& grid);
// Runs grid.Reload() from the event loop, unless the grid has gone by then.
void PostGridReload(TCsvGrid& grid);

// What screen readers are told a control is called changed
// (TControl::AccessibleName): its window takes the new name and says so.
void ShowAccessibleName(const TControl& control);

// A menu item's shown caption (DisplayCaption, or a separator line), its
// mark (Checked, RadioItem) or whether it is enabled changed.
void ShowMenuItem(TMenuItem& item);
// `item` was added at the end of `parent`'s items.
void ShowMenuItemAdded(TMenuItem& parent, TMenuItem& item);

// The form's icon: the image resource `name`, whose data is `image`.
void SetFormIcon(TForm& form, std::string_view name, std::string_view image);
// The path of the Tab key through the form's controls, in this order.
void SetTabChain(TForm& form, const std::vector<TControl*>& chain);

// A wait for work on another thread (TWorkerThread::WaitFor), which the
// backends run: while it lives, TApplication::Terminate ends it (EndWaits).
class WaitScope {
 public:
  explicit WaitScope(TWorkerThread& worker);
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  TWorkerThread& worker_;
};
// Terminates the work of every wait in progress: the application is ending.
void EndWaits();
// What a wait returns once it is over: false when the work was terminated;
// otherwise what escaped the work is thrown, or true.
bool WaitOutcome(const TWorkerThread& worker, const TWorkerThread::State& state);

// The running program's file, for the application's title.
std::string ExecutablePath();

}  // namespace classlib::detail
