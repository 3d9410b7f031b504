#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "qt_backend.h"

namespace classlib {

// The dialog starts in the folder of FileName when it names one, otherwise
// in InitialDir, otherwise in the working folder; never in a folder that an
// earlier dialog of the run happened to show.
bool detail::FileDialogOnScreen(TOpenDialog& d) {
  const QFileInfo offered(ToQString(d.FileName()));
  QString folder = ToQString(d.InitialDir);
  if (d.FileName().find(u'/') != String::npos) folder = offered.absolutePath();
  if (folder.isEmpty()) folder = QDir::currentPath();
  QFileDialog dialog(QApplication::activeWindow(), ToQString(d.Title), folder, ToQString(d.Filter));
  if (d.IsSaveDialog()) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !d.OverwritePrompt);
  }
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!d.DefaultExt.empty()) dialog.setDefaultSuffix(ToQString(d.DefaultExt));
  if (!d.FileName().empty()) dialog.selectFile(offered.fileName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  d.SetFileName(FromQString(dialog.selectedFiles().first()));
  return true;
}

}  // namespace classlib
