// Linked into tests and benchmarks in place of the program's present.cpp:
// dialogs and message boxes that a test can answer.
#include "classlib/testing.h"

#include "toolkit.h"

namespace classlib {
namespace {

std::function<void(const testing::MessageBoxRecord&)> message_box_handler;
std::function<bool(TOpenDialog&)> file_dialog_handler;
std::function<TModalResult(const testing::MessageBoxRecord&)> question_handler;
std::function<void(const TMemo&)> preparation_handler;
std::function<bool(const TCheckListDialog&, std::vector<bool>&)> check_list_handler;

}  // namespace

bool detail::PresentFileDialog(TOpenDialog& dialog) {
  if (file_dialog_handler) return file_dialog_handler(dialog);
  return FileDialogOnScreen(dialog);
}

bool detail::PresentCheckListDialog(const TCheckListDialog& dialog, std::vector<bool>& checked) {
  if (check_list_handler) return check_list_handler(dialog, checked);
  return CheckListDialogOnScreen(dialog, checked);
}

void detail::PresentMessageBox(const String& caption, const String& text) {
  // The third field is what PresentMessageDlg sets for mtError, so a plain message box is recorded
  // as an error.
  if (message_box_handler) return message_box_handler({caption, text, true});
  MessageBoxOnScreen(caption, text);
}

void detail::TextPreparing(const TMemo& memo) {
  if (preparation_handler) preparation_handler(memo);
}

TModalResult detail::PresentMessageDlg(const String& caption, const String& text, TMsgDlgType type,
                                       TMsgDlgButtons buttons) {
  // Either handler alone keeps the dialog off the screen.
  if (!message_box_handler && !question_handler) {
    return MessageDlgOnScreen(caption, text, type, buttons);
  }
  const testing::MessageBoxRecord record{caption, text, type == TMsgDlgType::mtError, type,
                                         buttons};
  // With both installed, this one sees the record first and the question handler then gives the
  // answer.
  if (message_box_handler) message_box_handler(record);
  if (question_handler) return question_handler(record);
  // With no question handler, a dialog with only OK returns mrOk and other button sets return
  // mrCancel, so an unanswered question counts as declined.
  return buttons == TMsgDlgButtons::mbOK ? TModalResult::mrOk : TModalResult::mrCancel;
}

namespace testing {

void AnswerMessageDlgs(std::function<TModalResult(const MessageBoxRecord&)> handler) {
  question_handler = std::move(handler);
}

void InterceptMessageBoxes(std::function<void(const MessageBoxRecord&)> handler) {
  message_box_handler = std::move(handler);
}

void InterceptFileDialogs(std::function<bool(TOpenDialog&)> handler) {
  file_dialog_handler = std::move(handler);
}

void AnswerCheckListDialogs(
    std::function<bool(const TCheckListDialog&, std::vector<bool>&)> handler) {
  check_list_handler = std::move(handler);
}

void WatchTextPreparations(std::function<void(const TMemo&)> handler) {
  preparation_handler = std::move(handler);
}

}  // namespace testing
}  // namespace classlib
