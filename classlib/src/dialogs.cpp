/*
 * Shows the toolkit's file chooser for open and save dialogs: title, folder, filter and earlier
 * name go in, and the chosen path replaces the stored file name. Cancelling returns false and
 * keeps the earlier name.
 */
#include <QApplication>
#include <QFileDialog>

#include "backend.h"
#include "seams.h"

namespace classlib {

bool TOpenDialog::Execute() {
  // A seam, when set, stands in for the whole dialog.
  if (auto& seam = detail::FileDialogSeam()) return seam(*this);

  QFileDialog dialog(QApplication::activeWindow(), ToQString(Title), ToQString(InitialDir),
                     ToQString(Filter));
  if (IsSaveDialog()) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  }
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!DefaultExt.empty()) dialog.setDefaultSuffix(ToQString(DefaultExt));
  if (!file_name_.empty()) dialog.selectFile(ToQString(file_name_));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  file_name_ = FromQString(dialog.selectedFiles().first());
  return true;
}

}  // namespace classlib
