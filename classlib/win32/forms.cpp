// Forms, the application's message loop, the screen and the wait cursor on
// the Win32 API.
#include <algorithm>
#include <tuple>

#include "win32_backend.h"

namespace classlib {

namespace {

// Runs forms as top-level Win32 windows and pumps the thread's messages to them. Initialize
// registers the window class and must come before the first form, whose FormBackend then creates a
// window and keeps its own address in it. From there WindowProc leads each message back to that
// backend, and Handle turns it into painting, menu clicks, file drops, closing or a change of
// density. Run loops until Terminate clears its flag, which the main form's closing does too. The
// count of waiting objects is shared by the form's cursor handling and TWaitCursor.
const wchar_t kFormClass[] = L"TVestornForm";
bool initialized = false;
int waiting = 0;  // TWaitCursor objects alive

HCURSOR WaitOrArrow() {
  return LoadCursorW(nullptr, waiting > 0 ? IDC_WAIT : IDC_ARROW);
}

// The density of the monitor `window` is on (or the primary one's): with
// per-monitor awareness, the system scales nothing itself.
int DpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time because older Windows lacks the function, and linking to it directly
  // would keep the program from starting there. The static keeps the answer, even a null one, so
  // the lookup happens once.
  static const auto get_dpi_for_window = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (window && get_dpi_for_window) return static_cast<int>(get_dpi_for_window(window));
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // The result later serves as a divisor when sizes are scaled, so a failed query must not give
  // zero; 96 is Windows' density at 100 %.
  return dpi > 0 ? dpi : 96;
}

void BecomeDpiAware() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  const auto set_context = reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2; the manifest asks the same.
  if (set_context && set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;
  // Reached when the newer function is missing or refuses: the process is then aware of one
  // system-wide density only.
  SetProcessDPIAware();
}

// A window's outer size for a client size, at its density.
SIZE OuterSize(HWND window, int client_width, int client_height) {
  // The client area is put at the origin, so the adjusted rectangle gets a negative left and top;
  // only the differences below mean anything. The menu is counted as a single row, which
  // SetClientSize corrects.
  RECT rect{0, 0, client_width, client_height};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                     GetMenu(window) != nullptr,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  return {rect.right - rect.left, rect.bottom - rect.top};
}

RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

void Resize(HWND window, int width, int height) {
  SetWindowPos(window, nullptr, 0, 0, std::max(1, width), std::max(1, height),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// ---- The form's window ----------------------------------------------------

namespace detail {

FormBackend::FormBackend(TForm* f) : form(f), dpi(Screen->PixelsPerInch()) {
  // The last argument, this, comes back in WM_NCCREATE as lpCreateParams. Windows sends messages
  // before this call returns, while the window member is still null; WindowProc relies on that to
  // leave them to the system.
  window = CreateWindowExW(0, kFormClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                           GetModuleHandleW(nullptr), this);
  if (!window) throw EOutOfMemory();
}

FormBackend::~FormBackend() {
  // The window takes its menu bar, its controls and their menus with it.
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  // Destroying sends further messages. With the user data cleared first, WindowProc finds no
  // backend and gives them to DefWindowProcW, so none reaches a form that is being taken down.
  DestroyWindow(window);
  if (font) DeleteObject(font);
  if (background) DeleteObject(background);
}

LRESULT CALLBACK FormBackend::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<FormBackend*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<FormBackend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // No backend is stored before WM_NCCREATE or once the destructor has begun, and its window
  // member is null until creation has finished. Handle therefore runs only for a complete backend.
  if (!self || !self->window) return DefWindowProcW(window, message, wparam, lparam);
  return self->Handle(message, wparam, lparam);
}

LRESULT FormBackend::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      form->Paint();
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT rect;
      GetClientRect(window, &rect);
      // Until SetColor has made a brush, the system's button-face brush serves. That one belongs
      // to the system, so it is never stored in background, which the destructor deletes.
      FillRect(reinterpret_cast<HDC>(wparam), &rect,
               background ? background : GetSysColorBrush(COLOR_BTNFACE));
      // Nonzero tells Windows that the background is already erased.
      return 1;
    }
    case WM_CTLCOLORSTATIC: {
      const auto dc = reinterpret_cast<HDC>(wparam);
      const HWND control = reinterpret_cast<HWND>(lparam);
      // Attach stored the backend in the control's user data. A window without one keeps the
      // device context's text colour. Controls made in the parking window reach this case through
      // ParkingProc, which forwards the message to their present parent.
      if (auto* backend =
              reinterpret_cast<ControlBackend*>(GetWindowLongPtrW(control, GWLP_USERDATA))) {
        SetTextColor(dc, backend->text_color);
      }
      // Labels stand on the form's colour.
      SetBkMode(dc, TRANSPARENT);
      // Windows paints the control's background with the returned brush but doesn't take it over;
      // the backend still owns it.
      return reinterpret_cast<LRESULT>(background ? background : GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_COMMAND:
      // A control's notification carries its window in lparam, and an accelerator has 1 in the
      // high word; both are ignored here.
      if (lparam == 0 && HIWORD(wparam) == 0) {  // a menu item
        if (TMenuItem* item = MenuItemById(LOWORD(wparam))) {
          Dispatch(item, [item] { item->Click(); });
        }
        return 0;
      }
      return 0;
    case WM_DROPFILES: {
      const auto drop = reinterpret_cast<HDROP>(wparam);
      // The index 0xFFFFFFFF asks for the number of files instead of a name.
      std::vector<String> files(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0));
      for (UINT i = 0; i < files.size(); ++i) {
        // The length query leaves out the terminator, but the copy writes one. A path of 8
        // characters gets a buffer of 9 and is cut back to the 8 reported as copied.
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        files[i] = FromW(path.data(), path.size());
      }
      // Frees the system's drop data before the handler runs, which is possible because files
      // holds copies of the paths.
      DragFinish(drop);
      if (form->OnDropFiles() && !files.empty()) {
        Dispatch(form, [this, &files] { form->OnDropFiles()(form, files); });
      }
      return 0;
    }
    case WM_SETCURSOR:
      if (waiting > 0) {
        SetCursor(WaitOrArrow());
        // TRUE ends the processing, so the class's arrow isn't set again. Child windows that use
        // the default handling ask their parent first, so the wait cursor holds over them too.
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // Closing hides the form; the main form's closing ends the program.
      if (!form->CloseQuery()) return 0;
      ShowWindow(window, SW_HIDE);
      if (Application->MainForm() == form) Application->Terminate();
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      // The contents are scaled before the window takes the suggested rectangle, so the repaint
      // that follows the resize already sees the new fonts and density.
      SetDpi(HIWORD(wparam));
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Moving to a monitor of another density scales the controls and the fonts
// as loading the form at that density would have.
void FormBackend::SetDpi(int new_dpi) {
  const int old_dpi = dpi;
  dpi = new_dpi;
  // Nothing to scale, and repeated rounding in MulDiv is avoided.
  if (old_dpi == new_dpi) return;
  TFont scaled = form->Font();
  // MulDiv rounds to the nearest whole number and keeps the sign: a height of -12 going from 96 to
  // 144 becomes -18.
  scaled.Height = MulDiv(scaled.Height, new_dpi, old_dpi);
  // This also renews the font of the controls that follow the form's, so the loop below scales
  // only fonts that controls set for themselves. Doing both would scale a font twice.
  form->SetFont(scaled);
  for (int i = 0; i < form->ComponentCount(); ++i) {
    auto* control = dynamic_cast<TControl*>(form->Components(i));
    // A component can be owned by the form without being a control, or be a control that isn't
    // placed on it; neither is scaled.
    if (!control || control->Parent() != form) continue;
    if (!control->ParentFont()) {
      TFont own = control->Font();
      own.Height = MulDiv(own.Height, new_dpi, old_dpi);
      control->SetFont(own);
    }
    control->SetBounds(
        MulDiv(control->Left(), new_dpi, old_dpi), MulDiv(control->Top(), new_dpi, old_dpi),
        MulDiv(control->Width(), new_dpi, old_dpi), MulDiv(control->Height(), new_dpi, old_dpi));
  }
}

void SetFormIcon(TForm& form, std::string_view name, std::string_view) {
  // The executable's own icon resource of that name (shared: the system
  // keeps it), its image of each size: the caption's small one as drawn at
  // that size, not the large one shrunk.
  FormBackend& backend = form.Backend();
  const String resource = Utf8ToString(name);
  for (const auto& [kind, width, height] : {std::tuple{ICON_SMALL, SM_CXSMICON, SM_CYSMICON},
                                            std::tuple{ICON_BIG, SM_CXICON, SM_CYICON}}) {
    const HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), W(resource),
                                                     IMAGE_ICON, GetSystemMetrics(width),
                                                     GetSystemMetrics(height), LR_SHARED));
    if (!icon) return;
    SendMessageW(backend.window, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon));
  }
}

void SetTabChain(TForm&, const std::vector<TControl*>& chain) {
  // The Tab key follows the controls' order among their siblings.
  HWND after = HWND_TOP;
  for (TControl* control : chain) {
    const HWND window = control->Backend().window;
    if (!window) continue;
    // Places the window directly behind the previous one among its siblings, the first one on top.
    // A chain of A, B, C thus ends up in that order, and a control whose window has gone is
    // skipped without breaking it.
    SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = window;
  }
}

void MessageBoxOnScreen(const String& caption, const String& text) {
  // An owner is disabled while the box is open, which makes the box modal to it. Without a visible
  // main form the box stands alone.
  const HWND owner = Application->MainForm() && Application->MainForm()->Visible()
                         ? Application->MainForm()->Backend().window
                         : nullptr;
  MessageBoxW(owner, W(text), W(caption), MB_OK | MB_ICONERROR);
}

}  // namespace detail

String WindowSystemProblem() {
  return {};
}

namespace detail {

TModalResult MessageDlgOnScreen(const String& caption, const String& text, TMsgDlgType type,
                                TMsgDlgButtons buttons) {
  const HWND owner = Application->MainForm() && Application->MainForm()->Visible()
                         ? Application->MainForm()->Backend().window
                         : nullptr;
  // Any value other than mbYesNoCancel gives a lone OK button.
  UINT flags = buttons == TMsgDlgButtons::mbYesNoCancel ? MB_YESNOCANCEL : MB_OK;
  flags |= type == TMsgDlgType::mtError         ? MB_ICONERROR
           : type == TMsgDlgType::mtInformation ? MB_ICONINFORMATION
                                                : MB_ICONQUESTION;
  switch (MessageBoxW(owner, W(text), W(caption), flags)) {
    case IDYES:
      return TModalResult::mrYes;
    case IDNO:
      return TModalResult::mrNo;
    case IDOK:
      return TModalResult::mrOk;
    // Covers the Cancel button, Esc in a box that has one, and a box that couldn't be shown (0),
    // so a failure never counts as consent.
    default:
      return TModalResult::mrCancel;
  }
}

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "vestorn";
    // A path that doesn't fit is cut off and the buffer's full size is returned, so only a smaller
    // length proves it complete. Otherwise the buffer doubles, from 260 to 520 and so on.
    if (length < path.size()) return StringToUtf8(FromW(path.c_str(), length));
    path.resize(path.size() * 2);
  }
}

}  // namespace detail

// ---- TForm --------------------------------------------------------------------

namespace {

std::unique_ptr<detail::FormBackend> NewFormBackend(TForm* form) {
  // The window class exists only after Initialize; without this check the window's creation would
  // fail and be reported as lack of memory.
  if (!initialized) {
    throw EInvalidOperation(u"Application->Initialize() must come before the first form");
  }
  return std::make_unique<detail::FormBackend>(form);
}

}  // namespace

TForm::TForm(TComponent* Owner) : TComponent(Owner), backend_(NewFormBackend(this)) {}

TForm::~TForm() {
  // Controls first: their windows live inside the form's.
  DestroyComponents();
  backend_.reset();
  // The owner may be null or another component; the cast then gives null and nobody is told.
  if (auto* app = dynamic_cast<TApplication*>(Owner())) app->FormDestroyed(this);
}

void TForm::SetCaption(std::u16string_view caption) {
  caption_ = caption;
  SetWindowTextW(backend_->window, detail::W(caption_));
}

// Width and Height measure the outer window with its frame, caption and menu bar; ClientWidth and
// ClientHeight give the area inside.
int TForm::Width() const {
  const RECT rect = WindowRect(backend_->window);
  return rect.right - rect.left;
}
int TForm::Height() const {
  const RECT rect = WindowRect(backend_->window);
  return rect.bottom - rect.top;
}
void TForm::SetWidth(int value) {
  Resize(backend_->window, value, Height());
}
void TForm::SetHeight(int value) {
  Resize(backend_->window, Width(), value);
}

int TForm::ClientWidth() const {
  RECT rect{};
  GetClientRect(backend_->window, &rect);
  // A client rectangle starts at 0, 0, so its right edge is the width.
  return rect.right;
}
int TForm::ClientHeight() const {
  RECT rect{};
  GetClientRect(backend_->window, &rect);
  return rect.bottom;
}

void TForm::SetClientSize(int width, int height) {
  const SIZE outer = OuterSize(backend_->window, width, height);
  Resize(backend_->window, outer.cx, outer.cy);
  // A menu bar too long for the width wraps onto more rows: make up for them.
  const int missing = height - ClientHeight();
  // If 400 was asked for and a second menu row leaves 380, missing is 20 and the window grows by
  // that much. The row count is known only after the first resize has fixed the width.
  if (missing > 0) Resize(backend_->window, outer.cx, outer.cy + missing);
}

void TForm::SetFont(const TFont& font) {
  font_ = font;
  if (backend_->font) DeleteObject(backend_->font);
  backend_->font = detail::NewFont(font);
  SendMessageW(backend_->window, WM_SETFONT, reinterpret_cast<WPARAM>(backend_->font), FALSE);
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* control = dynamic_cast<TControl*>(Components(i));
    // A control that was given its own font has ParentFont off (TControl::SetFont clears it) and
    // is left alone.
    if (control && control->Parent() == this && control->ParentFont()) control->SetParentFont(true);
  }
}

void TForm::SetColor(TColor color) {
  color_ = color;
  if (backend_->background) DeleteObject(backend_->background);
  backend_->background = CreateSolidBrush(detail::ToColorRef(color));
  // TRUE has the background erased as well, which is what brings the new brush into use.
  InvalidateRect(backend_->window, nullptr, TRUE);
}

void TForm::SetMenu(TMainMenu* menu) {
  menu_ = menu;
  // Windows doesn't destroy a menu bar that is replaced, so the old one is fetched here, before it
  // is detached, and destroyed below.
  const HMENU old = GetMenu(backend_->window);
  ::SetMenu(backend_->window, nullptr);
  if (old) {
    // Keep the submenus, which their items own: take them out, then destroy
    // the bar alone.
    while (GetMenuItemCount(old) > 0) RemoveMenu(old, 0, MF_BYPOSITION);
    DestroyMenu(old);
  }
  backend_->bar = nullptr;
  if (!menu) return;
  backend_->bar = CreateMenu();
  for (int i = 0; i < menu->Items->Count(); ++i) {
    TMenuItem* item = menu->Items->Items(i);
    detail::MenuItemBackend& b = item->Backend();
    // Set before ShowMenuItem, which puts the caption and marks on the entry; the entry itself is
    // appended with an empty text.
    b.shown_in = backend_->bar;
    b.bar_window = backend_->window;
    if (b.submenu) {
      // With MF_POPUP the third argument is the submenu's handle; a plain entry passes its id
      // instead, which WM_COMMAND later brings back for MenuItemById.
      AppendMenuW(backend_->bar, MF_POPUP, reinterpret_cast<UINT_PTR>(b.submenu), L"");
      b.attached = true;
    } else {
      AppendMenuW(backend_->bar, MF_STRING, b.id, L"");
    }
    detail::ShowMenuItem(*item);
  }
  ::SetMenu(backend_->window, backend_->bar);
}

void TForm::SetOnDropFiles(TDropFilesEvent handler) {
  on_drop_files_ = std::move(handler);
  // An empty handler turns dropping off, so the window accepts files only while someone takes
  // them.
  DragAcceptFiles(backend_->window, on_drop_files_ ? TRUE : FALSE);
}

void TForm::Show() {
  ShowWindow(backend_->window, SW_SHOW);
  // Paints at once instead of when the message loop next runs idle.
  UpdateWindow(backend_->window);
}
void TForm::Close() {
  // Sent, not posted: the close query and the hiding are over when Close returns, and they take
  // the same path as the user's close button.
  SendMessageW(backend_->window, WM_CLOSE, 0, 0);
}
bool TForm::Visible() const {
  return IsWindowVisible(backend_->window) != FALSE;
}
void TForm::Invalidate() {
  InvalidateRect(backend_->window, nullptr, TRUE);
}

// ---- TApplication -------------------------------------------------------------

struct TApplication::Toolkit {
  std::string program;
};

TApplication::TApplication() : TComponent(nullptr), toolkit_(std::make_unique<Toolkit>()) {
  toolkit_->program = detail::ExecutablePath();
  String name = Utf8ToString(toolkit_->program);
  name = name.substr(name.find_last_of(u"\\/:") + 1);  // npos + 1 is 0
  // Only the last extension goes: notes.v2.exe gives notes.v2. A name without a dot is kept whole,
  // as rfind then gives npos.
  title_ = name.substr(0, name.rfind(u'.'));
}

TApplication::~TApplication() {
  // Done here and not left to the base class, because a form's destructor casts its owner to
  // TApplication, which works only while this destructor's body runs.
  DestroyForms();
}

void TApplication::DestroyForms() {
  // The references are reset while the forms still exist, and the list is emptied before
  // DestroyComponents deletes them.
  for (Created& c : created_) c.reset_reference();
  created_.clear();
  DestroyComponents();
  main_form_ = nullptr;
}

void TApplication::Initialize() {
  if (!initialized) {
    // Comes before any window is made, since a process's density awareness has to be settled by
    // then.
    BecomeDpiAware();
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW form_class{};
    form_class.cbSize = sizeof form_class;
    // Every change of size repaints the whole client area, shrinking too, so
    // that OnPaint (and the layout it applies) follows each resize.
    form_class.style = CS_HREDRAW | CS_VREDRAW;
    form_class.lpfnWndProc = detail::FormBackend::WindowProc;
    form_class.hInstance = GetModuleHandleW(nullptr);
    form_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form_class.lpszClassName = kFormClass;
    RegisterClassExW(&form_class);
    initialized = true;
  }
  // Runs on every call, unlike the setup above, which happens once.
  if (InitProc) InitProc();
}

void TApplication::Run() {
  if (!main_form_) return;
  main_form_->Show();
  // A Terminate that came before Run is honoured: the loop is then never entered.
  running_ = !quit_requested_;
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (running_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    // The dialog manager moves the focus with Tab between the panes.
    const HWND form = main_form_ ? main_form_->Backend().window : nullptr;
    // True means the message has been dealt with, and dispatching it again would handle it twice.
    // The form is looked up anew on each turn, as a handler may have destroyed it.
    if (form && IsDialogMessageW(form, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  running_ = false;
  // Cleared so that a later Run isn't ended by this request.
  quit_requested_ = false;
}

void TApplication::Terminate() {
  quit_requested_ = true;
  running_ = false;
  // GetMessageW would otherwise sleep until some other message arrived, without looking at
  // running_. A null window means the calling thread's queue, so this wakes Run only when called
  // on its thread.
  PostMessageW(nullptr, WM_NULL, 0, 0);  // wakes GetMessage
}

void TApplication::ProcessMessages() {
  MSG message;
  // Takes what is waiting and returns without blocking. Handlers run inside this call, so the
  // caller's state may change under it; a Terminate among them ends Run only once control is back
  // there.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) break;
    const HWND form = main_form_ ? main_form_->Backend().window : nullptr;
    if (form && IsDialogMessageW(form, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// ---- Screen and cursor --------------------------------------------------------

int TScreen::PixelsPerInch() const {
  return DpiOf(nullptr);
}

TWaitCursor::TWaitCursor() {
  // A count, not a flag, so that waits can nest: with two objects alive, the end of the inner one
  // leaves 1 and the wait cursor stays.
  ++waiting;
  SetCursor(WaitOrArrow());
}

// The windows are repainted before the cursor comes back: the wait lasts
// until the user sees what the work changed.
TWaitCursor::~TWaitCursor() {
  if (TForm* form = Application->MainForm()) {
    // RDW_UPDATENOW paints before the call returns, child windows included; a mere invalidation
    // would wait for the message loop, after the cursor had changed.
    RedrawWindow(form->Backend().window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  --waiting;
  SetCursor(WaitOrArrow());
}

}  // namespace classlib
