// The file dialogs: the system's common dialogs.
#include <algorithm>

#include "win32_backend.h"

namespace classlib {

// The dialog starts in the folder of FileName when it names one, otherwise
// in InitialDir, otherwise in the working folder; never in a folder that an
// earlier dialog happened to show (what the system would remember).
bool detail::FileDialogOnScreen(TOpenDialog& d) {
  String file(32768, u'\0');  // the longest path the wide API takes
  const String offered = d.FileName().substr(0, file.size() - 1);
  std::copy(offered.begin(), offered.end(), file.begin());
  String folder = d.InitialDir;
  if (folder.empty()) {
    folder.resize(GetCurrentDirectoryW(0, nullptr));
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()),
                                       reinterpret_cast<wchar_t*>(folder.data())));
  }
  // "Text|*.txt|All|*.*": pairs of a name and its patterns.
  String filter = d.Filter;
  std::replace(filter.begin(), filter.end(), u'|', u'\0');
  filter += String(2, u'\0');
  String extension = d.DefaultExt;
  if (extension.starts_with(u'.')) extension.erase(0, 1);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  TForm* owner = Application->MainForm();
  dialog.hwndOwner = owner && owner->Visible() ? owner->Backend().window : nullptr;
  dialog.lpstrFilter = d.Filter.empty() ? nullptr : W(filter);
  dialog.lpstrFile = reinterpret_cast<wchar_t*>(file.data());
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = W(folder);
  dialog.lpstrTitle = d.Title.empty() ? nullptr : W(d.Title);
  dialog.lpstrDefExt = extension.empty() ? nullptr : W(extension);
  // The read-only box hidden, the dialog resizable; a name need not exist,
  // and an existing file is replaced without a question unless asked for.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  if (d.IsSaveDialog() && d.OverwritePrompt) dialog.Flags |= OFN_OVERWRITEPROMPT;
  const BOOL confirmed = d.IsSaveDialog() ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (!confirmed) return false;
  d.SetFileName(file.substr(0, file.find(u'\0')));
  return true;
}

}  // namespace classlib
