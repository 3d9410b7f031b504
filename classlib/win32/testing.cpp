// The test seams on the Win32 backend: what the controls hold and show, read
// back from the windows themselves, and input sent as window messages.
#include "classlib/testing.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "win32_backend.h"
// After windows.h: DROPFILES.
#include <shlobj.h>
// cmb13
#include <dlgs.h>
#include <oleacc.h>

namespace classlib::testing {

namespace {

HWND WindowOf(const TControl& control) {
  return control.Backend().window;
}

// A message-only window that runs posted actions from the event loop.
constexpr UINT kRunAction = WM_APP + 2;

LRESULT CALLBACK PosterProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunAction) {
    std::unique_ptr<std::function<void()>> action(reinterpret_cast<std::function<void()>*>(lparam));
    detail::Dispatch(nullptr, *action);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND Poster() {
  static const HWND poster = [] {
    WNDCLASSW poster_class{};
    poster_class.lpfnWndProc = PosterProc;
    poster_class.hInstance = GetModuleHandleW(nullptr);
    poster_class.lpszClassName = L"TVestornTestPoster";
    RegisterClassW(&poster_class);
    return CreateWindowExW(0, poster_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }();
  return poster;
}

// Text with each CR LF, lone CR or lone LF as one '\n'.
String OneBreak(const String& text) {
  String out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    out += text[i] == u'\r' ? u'\n' : text[i];
  }
  return out;
}

void AddEntries(HMENU menu, int depth, std::vector<String>& out) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = 255;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    // A separator shows as "-", followed by any text it would draw.
    const String indent(static_cast<size_t>(depth) * 2, u' ');
    const bool line = (info.fType & MFT_SEPARATOR) != 0;
    out.push_back(indent + (line ? u"-" : u"") + detail::FromW(text, wcslen(text)));
    if (info.hSubMenu) AddEntries(info.hSubMenu, depth + 1, out);
  }
}

// Runs the messages that input caused, as the event loop would.
void Pump() {
  Application->ProcessMessages();
}

struct PaintWatch {
  std::function<void()> on_paint;
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                               DWORD_PTR data) {
    auto* watch = reinterpret_cast<PaintWatch*>(data);
    if (message == WM_PAINT) watch->on_paint();
    if (message == WM_NCDESTROY) {
      RemoveWindowSubclass(window, Proc, id);
      delete watch;
    }
    return DefSubclassProc(window, message, wparam, lparam);
  }
};

// The width a Windows edit control sets its tab stops by: the average of
// the letters A-Z and a-z, rounded.
int AverageWidth(HWND window) {
  const HDC dc = GetDC(window);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return (size.cx / 26 + 1) / 2;
}

}  // namespace

void Post(std::function<void()> action) {
  PostMessageW(Poster(), kRunAction, 0,
               reinterpret_cast<LPARAM>(new std::function<void()>(std::move(action))));
}

// The WM_COMMAND that choosing the item sends to the window of its menu bar.
void PostClick(TMenuItem* item) {
  const TMenuItem* top = item;
  while (top->Parent() && !top->Backend().bar_window) top = top->Parent();
  PostMessageW(top->Backend().bar_window, WM_COMMAND, MAKEWPARAM(item->Backend().id, 0), 0);
}

// The BUTTON's own click: pressed and released, then told to its parent.
void PostClick(TButton* button) {
  PostMessageW(WindowOf(*button), BM_CLICK, 0, 0);
}

String WidgetText(const TControl& control) {
  const HWND window = WindowOf(control);
  if (!window) return {};
  return OneBreak(detail::WindowText(window));
}

Rect WidgetBounds(const TControl& control) {
  const HWND window = WindowOf(control);
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

int WidgetFontPixelSize(const TControl& control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(WindowOf(control), WM_GETFONT, 0, 0)),
             sizeof font, &font);
  return std::abs(static_cast<int>(font.lfHeight));
}

String WidgetFontFamily(const TControl& control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(WindowOf(control), WM_GETFONT, 0, 0)),
             sizeof font, &font);
  return detail::FromW(font.lfFaceName, wcslen(font.lfFaceName));
}

std::vector<String> MenuBarEntries(const TForm& form) {
  std::vector<String> out;
  if (const HMENU bar = GetMenu(form.Backend().window)) AddEntries(bar, 0, out);
  return out;
}

MenuMark ShownMark(const TMenuItem& item) {
  const TMenuItem* parent = item.Parent();
  int position = 0;
  while (parent && parent->Items(position) != &item) ++position;
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STATE;
  if (!GetMenuItemInfoW(item.Backend().shown_in, static_cast<UINT>(position), TRUE, &info) ||
      !(info.fState & MFS_CHECKED)) {
    return MenuMark::kNone;
  }
  return info.fType & MFT_RADIOCHECK ? MenuMark::kRadio : MenuMark::kCheck;
}

bool ShownEnabled(const TMenuItem& item) {
  const TMenuItem* parent = item.Parent();
  int position = 0;
  while (parent && parent->Items(position) != &item) ++position;
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STATE;
  return GetMenuItemInfoW(item.Backend().shown_in, static_cast<UINT>(position), TRUE, &info) &&
         !(info.fState & MFS_DISABLED);
}

namespace {

std::function<bool(const ShownCheckList&, std::function<void(int, bool)>)> check_list_choice;

BOOL CALLBACK FindCheckList(HWND window, LPARAM found) {
  if (IsWindowVisible(window) && GetPropW(window, detail::kCheckListProperty)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

String ListText(HWND list, int row, int column) {
  wchar_t text[1024] = {};
  ListView_GetItemText(list, row, column, text, static_cast<int>(std::size(text)));
  return detail::FromW(text, wcslen(text));
}

// Runs from the dialog's own message loop until the dialog is up.
void CALLBACK LookForCheckList(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindCheckList, reinterpret_cast<LPARAM>(&dialog));
  if (!dialog) return;
  KillTimer(nullptr, timer);
  const auto choose = std::move(check_list_choice);
  check_list_choice = nullptr;
  const HWND list = GetDlgItem(dialog, detail::kCheckListId);
  ShownCheckList shown;
  shown.title = detail::WindowText(dialog);
  const HWND header = ListView_GetHeader(list);
  const int columns = Header_GetItemCount(header);
  for (int k = 0; k < columns; ++k) {
    wchar_t text[256] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = static_cast<int>(std::size(text));
    ListView_GetColumn(list, k, &column);
    shown.headers.push_back(detail::FromW(text, wcslen(text)));
  }
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    std::vector<String> cells;
    for (int k = 0; k < columns; ++k) cells.push_back(ListText(list, i, k));
    shown.rows.push_back(std::move(cells));
    shown.checked.push_back(ListView_GetCheckState(list, i) != 0);
  }
  const bool ok = choose(shown, [dialog, list](int row, bool on) {
    if (row < 0) {
      SendMessageW(GetDlgItem(dialog, on ? detail::kCheckAllId : detail::kCheckNoneId), BM_CLICK, 0,
                   0);
    } else {
      ListView_SetCheckState(list, row, on);
    }
  });
  PostMessageW(dialog, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
}

}  // namespace

void AnswerNextCheckListOnScreen(
    std::function<bool(const ShownCheckList& shown, std::function<void(int row, bool on)> check)>
        choose) {
  check_list_choice = std::move(choose);
  SetTimer(nullptr, 0, 20, LookForCheckList);
}

// The drop a file manager makes: a DROPFILES block with the paths after it,
// each ended by a NUL and the list by one more, which the window frees.
void DropFiles(const TForm& form, const std::vector<String>& paths) {
  const HWND window = form.Backend().window;
  // Only a window that takes files is offered them.
  if (!(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) return;
  std::u16string list;
  for (const String& path : paths) list += path + u'\0';
  list += u'\0';
  const HGLOBAL memory =
      GlobalAlloc(GHND | GMEM_SHARE, sizeof(DROPFILES) + list.size() * sizeof(char16_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(),
              list.size() * sizeof(char16_t));
  GlobalUnlock(memory);
  SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

String WindowTitle(const TForm& form) {
  return detail::WindowText(form.Backend().window);
}

void WatchPaints(const TControl& control, std::function<void()> on_paint) {
  static UINT_PTR next_id = 100;
  SetWindowSubclass(WindowOf(control), PaintWatch::Proc, next_id++,
                    reinterpret_cast<DWORD_PTR>(new PaintWatch{std::move(on_paint)}));
}

double TextX(const TMemo& memo, int line, int column) {
  auto* view = dynamic_cast<detail::MemoWindow*>(&memo.Backend());
  return view ? view->ColumnX(static_cast<std::size_t>(line), column) : 0;
}

// Not read back on this backend: no rows.
PaintedRows PaintRows(const TMemo&) {
  return {};
}

long long VerticalScrollPosition(const TMemo& memo) {
  SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(WindowOf(memo), SB_VERT, &info)) return -1;
  return info.nPos;
}

double AverageCharWidth(const TControl& control) {
  return AverageWidth(WindowOf(control));
}

void PressKey(const TControl& control, Key key, bool shift, bool ctrl) {
  static const std::pair<Key, WPARAM> keys[] = {
      {Key::Enter, VK_RETURN},
      {Key::Backspace, VK_BACK},
      {Key::Delete, VK_DELETE},
      {Key::Left, VK_LEFT},
      {Key::Right, VK_RIGHT},
      {Key::Up, VK_UP},
      {Key::Down, VK_DOWN},
      {Key::Home, VK_HOME},
      {Key::End, VK_END},
      {Key::Tab, VK_TAB},
      {Key::Escape, VK_ESCAPE},
      {Key::A, 'A'},
      {Key::C, 'C'},
      {Key::V, 'V'},
      {Key::X, 'X'},
      {Key::Y, 'Y'},
      {Key::Z, 'Z'},
  };
  WPARAM virtual_key = 0;
  for (const auto& [k, v] : keys) {
    if (k == key) virtual_key = v;
  }
  // The modifiers as the control reads them, GetKeyState, for this key.
  BYTE state[256] = {}, saved[256] = {};
  GetKeyboardState(saved);
  std::copy(std::begin(saved), std::end(saved), state);
  state[VK_SHIFT] = shift ? 0x80 : 0;
  state[VK_CONTROL] = ctrl ? 0x80 : 0;
  SetKeyboardState(state);
  // The key goes through the event loop, where the dialog manager and
  // TranslateMessage see it as they see a user's.
  const HWND window = WindowOf(control);
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(virtual_key), 0)) << 16;
  PostMessageW(window, WM_KEYDOWN, virtual_key, scan | 1);
  PostMessageW(window, WM_KEYUP, virtual_key, scan | 1 | (LPARAM{3} << 30));
  Pump();
  SetKeyboardState(saved);
}

void TypeText(const TControl& control, std::u16string_view text) {
  for (const char16_t unit : text) PostMessageW(WindowOf(control), WM_CHAR, unit, 1);
  Pump();
}

// Through the window's input context, as an input method does it: the
// composing text is set, then completed into the result.
void ComposeText(const TControl& control, std::u16string_view preedit, std::u16string_view commit) {
  const HWND window = WindowOf(control);
  const HIMC context = ImmGetContext(window);
  const auto set = [context](std::u16string_view text) {
    std::wstring units(text.begin(), text.end());
    return ImmSetCompositionStringW(context, SCS_SETSTR, units.data(),
                                    static_cast<DWORD>(units.size() * sizeof(wchar_t)), nullptr, 0);
  };
  if (!commit.empty()) {
    set(commit);
    ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
  } else {
    set(preedit);
  }
  ImmReleaseContext(window, context);
  Pump();
}

namespace {

struct DialogFill {
  String path;
  std::function<void()> on_accept;
};
std::optional<DialogFill> dialog_fill;

BOOL CALLBACK FindFileDialog(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  // The file name box of the system's Open and Save dialogs is cmb13.
  if (IsWindowVisible(window) && wcscmp(name, L"#32770") == 0 && GetDlgItem(window, cmb13)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// Runs from the dialog's own modal loop, which dispatches the thread's
// timers.
void CALLBACK WatchForFileDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindFileDialog, reinterpret_cast<LPARAM>(&dialog));
  if (!dialog || !dialog_fill) return;
  KillTimer(nullptr, timer);
  const DialogFill fill = std::move(*dialog_fill);
  dialog_fill.reset();
  SetDlgItemTextW(dialog, cmb13, detail::W(fill.path));
  if (fill.on_accept) fill.on_accept();
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

}  // namespace

void FillNextFileDialog(String path, std::function<void()> on_accept) {
  dialog_fill = DialogFill{std::move(path), std::move(on_accept)};
  SetTimer(nullptr, 0, 20, WatchForFileDialog);
}

String ClipboardText() {
  String text;
  if (!OpenClipboard(nullptr)) return text;
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = detail::FromW(units, wcslen(units));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void SetClipboardText(std::u16string_view text) {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  const HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (auto* units = static_cast<char16_t*>(GlobalLock(data))) {
    std::copy(text.begin(), text.end(), units);
    units[text.size()] = u'\0';
    GlobalUnlock(data);
    SetClipboardData(CF_UNICODETEXT, data);
  }
  CloseClipboard();
}

bool HasFocus(const TControl& control) {
  return GetFocus() == WindowOf(control);
}

void SetFocus(const TControl& control) {
  SetForegroundWindow(GetAncestor(WindowOf(control), GA_ROOT));
  ::SetFocus(WindowOf(control));
}

bool WaitCursorShown() {
  return GetCursor() == LoadCursorW(nullptr, IDC_WAIT);
}

// ---- Grids: the list view asked as it asks itself when it draws ----------

namespace {

// A list view item's text; the owner-data list view asks the grid for it.
String ListViewText(HWND window, int item, int sub_item) {
  std::wstring buffer(4096, L'\0');
  LVITEMW request{};
  request.iSubItem = sub_item;
  request.pszText = buffer.data();
  request.cchTextMax = static_cast<int>(buffer.size());
  const auto length = static_cast<std::size_t>(SendMessageW(
      window, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&request)));
  return detail::FromW(buffer.c_str(), std::min(length, wcslen(buffer.c_str())));
}

HWND HeaderOf(const TCsvGrid& grid) {
  return reinterpret_cast<HWND>(SendMessageW(WindowOf(grid), LVM_GETHEADER, 0, 0));
}

}  // namespace

int GridRowCount(const TCsvGrid& grid) {
  return static_cast<int>(SendMessageW(WindowOf(grid), LVM_GETITEMCOUNT, 0, 0));
}

// The first column holds the row numbers.
int GridColumnCount(const TCsvGrid& grid) {
  return static_cast<int>(SendMessageW(HeaderOf(grid), HDM_GETITEMCOUNT, 0, 0)) - 1;
}

String GridHeaderText(const TCsvGrid& grid, int column) {
  wchar_t text[1024] = {};
  LVCOLUMNW request{};
  request.mask = LVCF_TEXT;
  request.pszText = text;
  request.cchTextMax = 1024;
  SendMessageW(WindowOf(grid), LVM_GETCOLUMNW, static_cast<WPARAM>(column + 1),
               reinterpret_cast<LPARAM>(&request));
  return detail::FromW(text, wcslen(text));
}

String GridRowNumber(const TCsvGrid& grid, int row) {
  return ListViewText(WindowOf(grid), row, 0);
}

String GridCellText(const TCsvGrid& grid, int row, int column) {
  return ListViewText(WindowOf(grid), row, column + 1);
}

int GridColumnWidth(const TCsvGrid& grid, int column) {
  return static_cast<int>(
      SendMessageW(WindowOf(grid), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column + 1), 0));
}

bool WidgetShown(const TControl& control) {
  const HWND window = WindowOf(control);
  return window && (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

// The press and release a mouse makes on the header's button, with the
// modifiers as the grid reads them (GetKeyState) held meanwhile.
void ClickGridHeader(const TCsvGrid& grid, int column, bool ctrl, bool shift) {
  const HWND header = HeaderOf(grid);
  RECT rect{};
  SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column + 1),
               reinterpret_cast<LPARAM>(&rect));
  const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  BYTE state[256] = {}, saved[256] = {};
  GetKeyboardState(saved);
  std::copy(std::begin(saved), std::end(saved), state);
  state[VK_SHIFT] = shift ? 0x80 : 0;
  state[VK_CONTROL] = ctrl ? 0x80 : 0;
  SetKeyboardState(state);
  const WPARAM keys = (ctrl ? MK_CONTROL : 0) | (shift ? MK_SHIFT : 0);
  SendMessageW(header, WM_LBUTTONDOWN, keys | MK_LBUTTON, at);
  SendMessageW(header, WM_LBUTTONUP, keys, at);
  Pump();
  SetKeyboardState(saved);
}

// ---- Accessibility ----------------------------------------------------------------

namespace {

// The object a screen reader gets for a control's window, through COM as
// it gets it; null when there is none.
IAccessible* AccessibleOf(const TControl& control, LONG part) {
  static const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  IAccessible* object = nullptr;
  if (!com || FAILED(AccessibleObjectFromWindow(WindowOf(control), static_cast<DWORD>(part),
                                                __uuidof(IAccessible),
                                                reinterpret_cast<void**>(&object)))) {
    return nullptr;
  }
  return object;
}

VARIANT Self() {
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  return self;
}

String Take(BSTR text) {
  String out = text ? detail::FromW(text, SysStringLen(text)) : String();
  SysFreeString(text);
  return out;
}

Rect Location(IAccessible* object) {
  LONG left = 0, top = 0, width = 0, height = 0;
  object->accLocation(&left, &top, &width, &height, Self());
  return {left, top, width, height};
}

struct EventWatch {
  HWND window = nullptr;
  HWINEVENTHOOK hook = nullptr;
  std::function<void(const AccessibleEvent&)> handler;
};
EventWatch event_watch;

void CALLBACK HearEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG part, LONG child, DWORD,
                        DWORD) {
  if (!event_watch.handler || window != event_watch.window || child != CHILDID_SELF) return;
  using K = AccessibleEvent::Kind;
  K kind;
  if (event == EVENT_OBJECT_NAMECHANGE && part == OBJID_CLIENT) {
    kind = K::kName;
  } else if (event == EVENT_OBJECT_VALUECHANGE && part == OBJID_CLIENT) {
    kind = K::kText;
  } else if (event == EVENT_OBJECT_LOCATIONCHANGE && part == OBJID_CARET) {
    kind = K::kCaret;
  } else {
    return;
  }
  event_watch.handler({kind, -1, -1, {}, {}});
}

}  // namespace

AccessibleObject Accessible(const TControl& control) {
  AccessibleObject out;
  IAccessible* object = AccessibleOf(control, OBJID_CLIENT);
  if (!object) return out;
  out.found = true;
  VARIANT role, state;
  VariantInit(&role);
  VariantInit(&state);
  if (SUCCEEDED(object->get_accRole(Self(), &role)) && role.vt == VT_I4) {
    out.text = role.lVal == ROLE_SYSTEM_TEXT;
  }
  if (SUCCEEDED(object->get_accState(Self(), &state)) && state.vt == VT_I4) {
    out.editable = out.text && !(state.lVal & STATE_SYSTEM_READONLY);
    out.focused = (state.lVal & STATE_SYSTEM_FOCUSED) != 0;
  }
  BSTR name = nullptr, value = nullptr;
  object->get_accName(Self(), &name);
  object->get_accValue(Self(), &value);
  out.name = Take(name);
  out.value = Take(value);
  // From the screen to the form's client area.
  const Rect screen = Location(object);
  POINT corner{screen.left, screen.top};
  ScreenToClient(GetParent(WindowOf(control)), &corner);
  out.bounds = {corner.x, corner.y, screen.width, screen.height};
  object->Release();
  return out;
}

Rect AccessibleCaret(const TControl& control) {
  IAccessible* object = AccessibleOf(control, OBJID_CARET);
  if (!object) return {};
  const Rect box = Location(object);
  object->Release();
  return box;
}

// Out of context: the hook's calls come through this thread's messages.
void WatchAccessibleEvents(const TControl& control,
                           std::function<void(const AccessibleEvent&)> handler) {
  if (handler && !event_watch.hook) {
    event_watch.hook =
        SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, HearEvent, GetCurrentProcessId(),
                        GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
  } else if (!handler && event_watch.hook) {
    UnhookWinEvent(event_watch.hook);
    event_watch.hook = nullptr;
  }
  event_watch.window = WindowOf(control);
  event_watch.handler = std::move(handler);
}

}  // namespace classlib::testing
