// The file dialogs, and a dialog of rows to check.
#pragma once

#include <vector>

#include "classlib/classes.h"

namespace classlib {

// Nothing is set unless the program sets it: no filter, default extension,
// title, folder or file name. The dialog starts in the folder of FileName
// when it names one, else in InitialDir, else in the working folder. The
// open dialog accepts a name of a file that does not exist; the save dialog
// replaces an existing file without asking unless OverwritePrompt is set.
class TOpenDialog : public TComponent {
 public:
  using TComponent::TComponent;

  // Shows the modal dialog. True when the user confirmed a file; FileName is
  // then its full path.
  bool Execute();

  const String& FileName() const { return file_name_; }
  void SetFileName(std::u16string_view value) { file_name_ = value; }
  String Filter, DefaultExt, Title, InitialDir;
  // A save dialog asks, with the system's own question, before a chosen
  // file that exists is replaced.
  bool OverwritePrompt = false;

  virtual bool IsSaveDialog() const { return false; }

 private:
  String file_name_;
};

class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;
  bool IsSaveDialog() const override { return true; }
};

// A modal dialog of rows under column headers, each row with a check box:
// the user checks the rows wanted (all or none at once with two buttons)
// and confirms with OK. Title and Columns are written in Japanese and shown
// in the user's language, as captions are; the cells are shown as given.
class TCheckListDialog : public TComponent {
 public:
  using TComponent::TComponent;

  // Shows the dialog with each row's box as Checked has it (unchecked past
  // its end). True on OK: Checked then holds a mark for every row, as the
  // user left it; false on Cancel, with Checked as it was.
  bool Execute();

  String Title;
  std::vector<String> Columns;            // the headers
  std::vector<std::vector<String>> Rows;  // each row's cells, one per header
  std::vector<bool> Checked;
};

}  // namespace classlib
