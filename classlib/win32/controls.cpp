// Controls on Windows: a TMemo is a window of its own (memo_window.cpp), a
// TLabel a STATIC, a TButton a BUTTON.
#include <algorithm>

#include "memo_lines.h"
#include "win32_backend.h"

namespace classlib {

namespace detail {

String WindowText(HWND window) {
  String text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
  const int length = GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()),
                                    static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(length, 0)));
  return text;
}

HFONT NewFont(const TFont& font) {
  // A negative height is the character height in pixels, as designed.
  return CreateFontW(font.Height, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, font.Italic, FALSE,
                     FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, W(font.Name));
}

COLORREF ToColorRef(TColor color) {
  switch (color) {
    case clBtnFace:
      return GetSysColor(COLOR_BTNFACE);
    case clWindowText:
      return GetSysColor(COLOR_WINDOWTEXT);
    case clWindow:
      return GetSysColor(COLOR_WINDOW);
    default:
      return color & 0xFFFFFF;  // 0x00BBGGRR, as a COLORREF is
  }
}

ControlBackend::~ControlBackend() {
  if (window) DestroyWindow(window);
  if (font) DeleteObject(font);
}

namespace {

constexpr UINT_PTR kSubclassId = 1;

// A control keeps the window it was made in as the one it notifies and
// asks for colours: that window passes those on to the
// control's parent of the moment.
LRESULT CALLBACK ParkingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // A list view tells the window it was made in, wherever it is placed.
    case WM_NOTIFY:
      if (LRESULT result = 0; NotifyControl(lparam, result)) return result;
      break;
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
      if (const HWND parent = lparam ? GetParent(reinterpret_cast<HWND>(lparam)) : nullptr;
          parent && parent != window) {
        return SendMessageW(parent, message, wparam, lparam);
      }
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// Controls are made before they are placed on a form: until then they live
// in a hidden window of their own.
bool NotifyControl(LPARAM lparam, LRESULT& result) {
  auto* header = reinterpret_cast<NMHDR*>(lparam);
  if (!header || !header->hwndFrom) return false;
  auto* backend =
      reinterpret_cast<ControlBackend*>(GetWindowLongPtrW(header->hwndFrom, GWLP_USERDATA));
  return backend && backend->window == header->hwndFrom && backend->Notify(*header, result);
}

HWND Parking() {
  static const HWND parking = [] {
    WNDCLASSW parking_class{};
    parking_class.lpfnWndProc = ParkingProc;
    parking_class.hInstance = GetModuleHandleW(nullptr);
    parking_class.lpszClassName = L"TVestornParking";
    RegisterClassW(&parking_class);
    return CreateWindowExW(0, parking_class.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  }();
  return parking;
}

namespace {

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                             DWORD_PTR data) {
  auto* backend = reinterpret_cast<ControlBackend*>(data);
  switch (message) {
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, ControlProc, kSubclassId);
      backend->window = nullptr;
      break;
    default:
      if (LRESULT result = 0; backend->Message(message, wparam, lparam, result)) return result;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

HWND NewControl(const wchar_t* window_class, DWORD style, DWORD ex_style) {
  const HWND window = CreateWindowExW(ex_style, window_class, L"", WS_CHILD | style, 0, 0, 0, 0,
                                      Parking(), nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) throw EOutOfMemory();
  return window;
}

// Ties a control's window to its backend, once the backend exists.
void Attach(ControlBackend& backend) {
  SetWindowLongPtrW(backend.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&backend));
  SetWindowSubclass(backend.window, ControlProc, kSubclassId,
                    reinterpret_cast<DWORD_PTR>(&backend));
  backend.text_color = GetSysColor(COLOR_WINDOWTEXT);
}

}  // namespace

MemoText* MemoTextOf(const TMemo& memo) {
  auto& backend = static_cast<MemoWindow&>(memo.Backend());
  return backend.window ? &backend : nullptr;
}

}  // namespace detail

// ---- TControl -------------------------------------------------------------

TControl::TControl(TComponent* Owner, std::unique_ptr<detail::ControlBackend> backend)
    : TComponent(Owner), backend_(std::move(backend)) {
  detail::Attach(*backend_);
}

TControl::~TControl() {
  if (label_) label_->focus_control_ = nullptr;
}

void detail::ShowBounds(const TControl& control) {
  if (const HWND window = control.Backend().window) {
    SetWindowPos(window, nullptr, control.Left(), control.Top(), std::max(control.Width(), 0),
                 std::max(control.Height(), 0), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void TControl::SetParent(TForm* parent) {
  parent_ = parent;
  const HWND window = backend_->window;
  if (!window) return;
  ::SetParent(window, parent ? parent->Backend().window : detail::Parking());
  SetWindowPos(window, nullptr, left_, top_, std::max(width_, 0), std::max(height_, 0),
               SWP_NOZORDER | SWP_NOACTIVATE);
  if (parent) {
    if (parent_font_) SetParentFont(true);
    ShowWindow(window, visible_ ? SW_SHOW : SW_HIDE);
  }
}

// A hidden window keeps the keys: the focus moves on to the next control.
void detail::ShowVisible(const TControl& control) {
  const HWND window = control.Backend().window;
  if (!window || !control.Parent()) return;
  const bool had_focus = GetFocus() == window;
  ShowWindow(window, control.Visible() ? SW_SHOW : SW_HIDE);
  if (had_focus && !control.Visible()) {
    const HWND parent = GetParent(window);
    const HWND next = GetNextDlgTabItem(parent, window, FALSE);
    ::SetFocus(next && next != window ? next : parent);
  }
}

bool detail::HasFocus(const TControl& control) {
  const HWND window = control.Backend().window;
  return window && GetFocus() == window;
}

void detail::GiveFocus(const TControl& control) {
  if (const HWND window = control.Backend().window) ::SetFocus(window);
}

void TControl::SetFont(const TFont& font) {
  parent_font_ = false;
  font_ = font;
  if (backend_->window) {
    const HFONT old = backend_->font;
    backend_->font = detail::NewFont(font);
    backend_->text_color = detail::ToColorRef(font.Color);
    SendMessageW(backend_->window, WM_SETFONT, reinterpret_cast<WPARAM>(backend_->font), TRUE);
    if (old) DeleteObject(old);
  }
  FontChanged();
}

void detail::ShowAccessibleName(const TControl& control) {
  ControlBackend& backend = control.Backend();
  backend.accessible_name = control.AccessibleName();
  if (backend.window) {
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, backend.window, OBJID_CLIENT, CHILDID_SELF);
  }
}

// ---- TMemo ----------------------------------------------------------------

TMemo::TMemo(TComponent* Owner)
    : TControl(Owner, std::make_unique<detail::MemoWindow>()), Lines(new MemoLines(*this)) {
  SetScrollBars(TScrollStyle::ssNone);
}

void TMemo::SetScrollBars(TScrollStyle value) {
  scroll_bars_ = value;
  const HWND window = Backend().window;
  if (!window) return;
  // Long lines run on to the right in any case; without a horizontal scroll
  // bar the caret still takes the view along.
  LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE) & ~LONG_PTR{WS_HSCROLL | WS_VSCROLL};
  if (value == TScrollStyle::ssHorizontal || value == TScrollStyle::ssBoth) style |= WS_HSCROLL;
  if (value == TScrollStyle::ssVertical || value == TScrollStyle::ssBoth) style |= WS_VSCROLL;
  SetWindowLongPtrW(window, GWL_STYLE, style);
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  SendMessageW(window, WM_SIZE, 0, 0);  // the bars take the view's range
}

// ---- TLabel ---------------------------------------------------------------

TLabel::TLabel(TComponent* Owner)
    : TControl(Owner, std::make_unique<detail::ControlBackend>(
                          detail::NewControl(L"STATIC", SS_LEFT | SS_NOPREFIX, 0))) {}

// The label is sized before its text changes: a STATIC may leave part of a
// longer text unpainted otherwise.
void TLabel::SetCaption(std::u16string_view caption) {
  caption_ = Translate(caption);
  AdjustSize();
  if (const HWND window = Backend().window) SetWindowTextW(window, detail::W(caption_));
  if (focus_control_) detail::ShowAccessibleName(*focus_control_);
}

void TLabel::FontChanged() {
  AdjustSize();
}

namespace {

// How wide `caption` is in the font of `backend`'s window, and that font's
// measures.
SIZE CaptionExtent(const detail::ControlBackend& backend, const String& caption,
                   TEXTMETRICW& metrics) {
  const HDC dc = GetDC(backend.window);
  const HGDIOBJ old =
      SelectObject(dc, backend.font ? backend.font : GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  GetTextExtentPoint32W(dc, detail::W(caption), static_cast<int>(caption.size()), &size);
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(backend.window, dc);
  return size;
}

}  // namespace

void TLabel::AdjustSize() {
  if (!Backend().window) return;
  TEXTMETRICW metrics{};
  const SIZE size = CaptionExtent(Backend(), caption_, metrics);
  SetBounds(left_, top_, size.cx, metrics.tmHeight);
}

// ---- TButton --------------------------------------------------------------

bool detail::ButtonBackend::Message(UINT message, WPARAM wparam, LPARAM, LRESULT&) {
  if (message == WM_SETFOCUS) focus_before = reinterpret_cast<HWND>(wparam);
  return false;  // the BUTTON's own handling goes on
}

void detail::ButtonBackend::Clicked() {
  if (focus_before && GetFocus() == window && IsWindow(focus_before)) SetFocus(focus_before);
  Dispatch(button, [this] { button->Click(); });
}

TButton::TButton(TComponent* Owner)
    : TControl(Owner, std::make_unique<detail::ButtonBackend>(
                          detail::NewControl(L"BUTTON", BS_PUSHBUTTON, 0), this)) {}

void TButton::SetCaption(std::u16string_view caption) {
  caption_ = Translate(caption);
  if (const HWND window = Backend().window) SetWindowTextW(window, detail::W(caption_));
  AdjustSize();
}

void TButton::FontChanged() {
  AdjustSize();
}

// The caption's extent and the margins of a standard push button around it.
void TButton::AdjustSize() {
  if (!Backend().window) return;
  TEXTMETRICW metrics{};
  const SIZE size = CaptionExtent(Backend(), caption_, metrics);
  SetBounds(left_, top_, size.cx + 4 * metrics.tmAveCharWidth, metrics.tmHeight * 7 / 4);
}

}  // namespace classlib
