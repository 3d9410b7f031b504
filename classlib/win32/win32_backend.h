// The class library on the Win32 API: standard Windows controls behind the T
// classes.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>

#include <string>

#include "toolkit.h"

namespace classlib::detail {

// UTF-16 both ways: wchar_t is 16 bits wide on Windows.
inline const wchar_t* W(const String& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline String FromW(const wchar_t* text, size_t length) {
  return String(reinterpret_cast<const char16_t*>(text), length);
}
String WindowText(HWND window);

// Posted to a memo's EDIT control: show the lines added since.
inline constexpr UINT kFlushMemo = WM_APP + 1;

HFONT NewFont(const TFont& font);
COLORREF ToColorRef(TColor color);

struct ControlBackend {
  explicit ControlBackend(HWND w) : window(w) {}
  virtual ~ControlBackend();
  HWND window;  // null once the form's window has gone
  HFONT font = nullptr;
  COLORREF text_color = 0;
};

// A memo's EDIT control and its text in UTF-8, read back from the control
// only after the user has changed it. Lines added in a row reach the control
// in one go, once the event loop runs.
class EditText : public ControlBackend, public MemoText {
 public:
  explicit EditText(HWND window);
  const std::string& Text() const override;
  void SetText(std::string text) override;
  void Append(std::string_view piece) override;
  std::uint64_t Revision() const override { return revision_; }

  void UserChanged();  // EN_CHANGE
  void Flush();        // the text added since into the control

 private:
  void Show();
  mutable std::string text_;
  mutable bool control_newer_ = false;  // the user changed the control's text
  bool pending_ = false;                // text added but not shown yet
  bool showing_ = false;                // our own change, not the user's
  std::uint64_t revision_ = 0;
};

struct MenuItemBackend {
  UINT id = 0;                // WM_COMMAND's identifier
  HMENU submenu = nullptr;    // when the item has items
  HMENU shown_in = nullptr;   // the menu (or menu bar) the item is in
  HWND bar_window = nullptr;  // the window whose menu bar it is in
  bool attached = false;      // the submenu belongs to a menu, which destroys it
  ~MenuItemBackend();
};
TMenuItem* MenuItemById(UINT id);

struct FormBackend {
  explicit FormBackend(TForm* form);
  ~FormBackend();
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void SetDpi(int dpi);

  TForm* form;
  HWND window = nullptr;
  HMENU bar = nullptr;
  HFONT font = nullptr;
  HBRUSH background = nullptr;
  int dpi;
};

}  // namespace classlib::detail
