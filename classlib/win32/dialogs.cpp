// The file dialogs, the system's common dialogs; the check-list dialog,
// built in memory.
#include <algorithm>
#include <initializer_list>
#include <vector>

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

namespace classlib {
namespace {

// A dialog template built in memory (DLGTEMPLATE, then each DLGITEMTEMPLATE
// on a DWORD boundary), in dialog units, in the system's dialog font.
class DialogTemplate {
 public:
  DialogTemplate(DWORD style, short width, short height) {
    Dword(style | DS_SETFONT);
    Dword(0);             // extended style
    words_.push_back(0);  // the item count, set by Item()
    Words({0, 0, width, height});
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard class
    words_.push_back(0);  // the title, set by the dialog
    words_.push_back(8);  // points
    Text(L"MS Shell Dlg");
  }
  void Item(const wchar_t* window_class, WORD atom, DWORD style, short x, short y, short width,
            short height, int id) {
    if (words_.size() % 2 != 0) words_.push_back(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Words({x, y, width, height});
    words_.push_back(static_cast<WORD>(id));
    if (window_class != nullptr) {
      Text(window_class);
    } else {
      Words({static_cast<short>(0xFFFF), static_cast<short>(atom)});
    }
    words_.push_back(0);  // no text: set by the dialog
    words_.push_back(0);  // no creation data
    ++words_[4];
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Dword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void Words(std::initializer_list<short> values) {
    for (const short value : values) words_.push_back(static_cast<WORD>(value));
  }
  void Text(const wchar_t* text) {
    for (; *text != 0; ++text) words_.push_back(static_cast<WORD>(*text));
    words_.push_back(0);
  }
  // A vector of WORDs keeps the DWORD alignment the template needs at its start.
  std::vector<WORD> words_;
};

constexpr WORD kButtonAtom = 0x0080;

struct CheckListState {
  const TCheckListDialog& dialog;
  std::vector<bool>& checked;
};

void CheckAll(HWND list, bool on) {
  const int count = ListView_GetItemCount(list);
  for (int i = 0; i < count; ++i) ListView_SetCheckState(list, i, on);
}

void FillCheckList(HWND window, const CheckListState& state) {
  const HWND list = GetDlgItem(window, detail::kCheckListId);
  ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  const TCheckListDialog& d = state.dialog;
  for (std::size_t k = 0; k < d.Columns.size(); ++k) {
    const String header = Translate(d.Columns[k]);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(detail::W(header));
    column.iSubItem = static_cast<int>(k);
    ListView_InsertColumn(list, static_cast<int>(k), &column);
  }
  for (std::size_t i = 0; i < d.Rows.size(); ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    const String first = d.Rows[i].empty() ? String() : d.Rows[i][0];
    item.pszText = const_cast<wchar_t*>(detail::W(first));
    const int at = ListView_InsertItem(list, &item);
    for (std::size_t k = 1; k < d.Rows[i].size(); ++k) {
      ListView_SetItemText(list, at, static_cast<int>(k),
                           const_cast<wchar_t*>(detail::W(d.Rows[i][k])));
    }
    ListView_SetCheckState(list, at, i < state.checked.size() && state.checked[i]);
  }
  for (std::size_t k = 0; k < d.Columns.size(); ++k) {
    ListView_SetColumnWidth(list, static_cast<int>(k), LVSCW_AUTOSIZE_USEHEADER);
  }
  if (!d.Rows.empty()) ListView_SetItemState(list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
}

INT_PTR CALLBACK CheckListProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(window, DWLP_USER, lparam);
      SetPropW(window, detail::kCheckListProperty, reinterpret_cast<HANDLE>(1));
      const auto& state = *reinterpret_cast<const CheckListState*>(lparam);
      SetWindowTextW(window, detail::W(Translate(state.dialog.Title)));
      SetDlgItemTextW(window, detail::kCheckAllId, detail::W(Translate(u"すべて選ぶ")));
      SetDlgItemTextW(window, detail::kCheckNoneId, detail::W(Translate(u"すべて外す")));
      SetDlgItemTextW(window, IDOK, L"OK");
      SetDlgItemTextW(window, IDCANCEL, detail::W(Translate(u"キャンセル")));
      FillCheckList(window, state);
      return TRUE;
    }
    case WM_COMMAND: {
      const HWND list = GetDlgItem(window, detail::kCheckListId);
      switch (LOWORD(wparam)) {
        case detail::kCheckAllId:
        case detail::kCheckNoneId:
          CheckAll(list, LOWORD(wparam) == detail::kCheckAllId);
          return TRUE;
        case IDOK: {
          auto& state = *reinterpret_cast<CheckListState*>(GetWindowLongPtrW(window, DWLP_USER));
          state.checked.assign(state.dialog.Rows.size(), false);
          for (std::size_t i = 0; i < state.checked.size(); ++i) {
            state.checked[i] = ListView_GetCheckState(list, static_cast<int>(i)) != 0;
          }
          EndDialog(window, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(window, IDCANCEL);
          return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      RemovePropW(window, detail::kCheckListProperty);
      return FALSE;
  }
  return FALSE;
}

}  // namespace

// A list view with a check box on each row, under the headers; two buttons
// check all or none, and OK or Cancel close it.
bool detail::CheckListDialogOnScreen(const TCheckListDialog& d, std::vector<bool>& checked) {
  DialogTemplate shape(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 320, 220);
  shape.Item(WC_LISTVIEWW, 0,
             WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL, 7, 7, 306,
             182, kCheckListId);
  shape.Item(nullptr, kButtonAtom, WS_TABSTOP | BS_PUSHBUTTON, 7, 197, 60, 16, kCheckAllId);
  shape.Item(nullptr, kButtonAtom, WS_TABSTOP | BS_PUSHBUTTON, 71, 197, 60, 16, kCheckNoneId);
  shape.Item(nullptr, kButtonAtom, WS_TABSTOP | BS_DEFPUSHBUTTON, 199, 197, 55, 16, IDOK);
  shape.Item(nullptr, kButtonAtom, WS_TABSTOP | BS_PUSHBUTTON, 258, 197, 55, 16, IDCANCEL);
  TForm* owner = Application->MainForm();
  const HWND parent = owner && owner->Visible() ? owner->Backend().window : nullptr;
  CheckListState state{d, checked};
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), shape.get(), parent, CheckListProc,
                                 reinterpret_cast<LPARAM>(&state)) == IDOK;
}

}  // namespace classlib
