// The file dialogs.
#pragma once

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

}  // namespace classlib
