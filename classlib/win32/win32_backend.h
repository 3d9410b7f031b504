// The class library on the Win32 API: standard Windows controls behind the T
// classes.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <functional>
#include <string>

#include "memo_model.h"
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
// UTF-8 as the system's wide characters.
std::wstring Wide(std::string_view utf8);
// Puts `units` on the clipboard as Unicode text, for `owner`; nothing where
// the clipboard cannot be had.
void SetClipboardUnicode(HWND owner, std::wstring_view units);
// The hidden window controls live in until they are placed on a form.
HWND Parking();

// Posted to a memo's window: show the lines added since.
inline constexpr UINT kFlushMemo = WM_APP + 1;
// Posted to a grid's window: read the pane again; show the columns that
// rows read since have added.
inline constexpr UINT kReloadGrid = WM_APP + 3;
inline constexpr UINT kWidenGrid = WM_APP + 4;

// The check-list dialog: its list view's and its buttons' identifiers, and
// the property that marks its window (which the test seam finds it by).
inline constexpr int kCheckListId = 1000;
inline constexpr int kCheckAllId = 1001;
inline constexpr int kCheckNoneId = 1002;
inline constexpr wchar_t kCheckListProperty[] = L"vestornCheckList";

HFONT NewFont(const TFont& font);
COLORREF ToColorRef(TColor color);

struct ControlBackend {
  explicit ControlBackend(HWND w) : window(w) {}
  virtual ~ControlBackend();
  // A message to the control's window, before its own procedure: true when
  // handled, with `result` as its answer.
  virtual bool Message(UINT, WPARAM, LPARAM, LRESULT&) { return false; }
  // A notification (WM_NOTIFY) the control's window sends.
  virtual bool Notify(NMHDR&, LRESULT&) { return false; }
  HWND window;  // null once the form's window has gone
  HFONT font = nullptr;
  COLORREF text_color = 0;
  String accessible_name;  // TControl::AccessibleName, for the window's accessible object
};
// Passes a WM_NOTIFY to the backend of the control that sent it: true when
// handled, with `result` as its answer.
bool NotifyControl(LPARAM lparam, LRESULT& result);

class MemoAccessible;

// A push button's BUTTON: once clicked, the focus goes back to the window
// that had it before the click.
struct ButtonBackend : ControlBackend {
  ButtonBackend(HWND w, TButton* b) : ControlBackend(w), button(b) {}
  bool Message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void Clicked();
  TButton* button;
  HWND focus_before = nullptr;
};

// A memo's window: a class of its own over the toolkit-free model, which
// paints only the rows in view, so that a large text opens, scrolls and
// edits at the cost of one screen.
class MemoWindow : public ControlBackend, public MemoText, private MemoModel::Measure {
 public:
  MemoWindow();
  ~MemoWindow() override;

  const std::string& Text() const override { return model_.Text(); }
  void SetText(std::string text) override;
  void TakeText(MemoModel& prepared) noexcept override;
  void Append(std::string_view piece) override;
  std::uint64_t Revision() const override { return model_.Revision(); }
  std::uint64_t UserEdits() const override { return model_.UserEdits(); }

  const MemoModel& Model() const override { return model_; }
  // The x of the character at a UTF-16 column of a row, from the text's
  // left edge, in pixels.
  double ColumnX(std::size_t row, int column);
  // The first row in view.
  std::size_t TopRow() const { return top_row_; }
  // Shows what was added since; run from the event loop once lines were
  // added in a row.
  void Flush();
  // The caret's box in client coordinates, shown or not.
  RECT CaretBox();

  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  // MemoModel::Measure
  double OffsetX(std::size_t row, std::size_t offset) override;
  std::size_t OffsetAtX(std::size_t row, double x) override;
  std::size_t PageRows() override { return VisibleRows(); }

  void FontChanged();
  // The whole text was replaced: the view goes back to its start.
  void TextReplaced();
  std::size_t VisibleRows() const;
  int RowHeight() const { return row_height_; }
  void Paint(HDC dc, const RECT& area);
  // The x of a UTF-16 prefix of a row's text, tabs expanded.
  int Extent(HDC dc, const std::wstring& text, std::size_t units) const;
  std::wstring RowText(std::size_t row) const;
  void UpdateScrollBars();
  void ScrollTo(std::size_t top_row, int x);
  void EnsureCaretVisible();
  void PlaceCaret();
  void AfterInput();
  void Key(WPARAM key);
  void Char(wchar_t unit, bool from_input_method);
  void Composition(LPARAM what);
  void Click(LPARAM where, bool extend);
  void Copy() const;
  void Paste();
  // Screen readers (memo_accessible.cpp): the answer to WM_GETOBJECT for
  // the client or the caret, each one object kept while the window lives;
  // and the news that the text changed since they were last told.
  LRESULT AccessibleObject(WPARAM wparam, LONG part);
  void DisconnectAccessible() noexcept;
  void TellTextChanged();

  MemoModel model_;
  std::size_t top_row_ = 0;
  int x_scroll_ = 0;  // pixels
  int row_height_ = 16;
  int tab_stop_ = 64;
  int average_width_ = 8;
  int widest_seen_ = 0;  // the widest row painted so far
  bool focused_ = false;
  bool flush_due_ = false;
  wchar_t high_surrogate_ = 0;
  bool after_ime_cr_ = false;  // a CR LF the input method sends as two characters
  MemoAccessible* accessible_client_ = nullptr;
  MemoAccessible* accessible_caret_ = nullptr;
  std::uint64_t told_revision_ = 0;  // the text's revision screen readers were told of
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
  // The Esc key pressed in the form, as the dialog manager tells it (IDCANCEL).
  std::function<void()> escape;
};

// The message-only window that runs queued calls on the main thread; made
// by TApplication::Initialize.
void StartQueue();
// While a wait for work on another thread is in progress, the pointer shows
// the "working in the background" form over the forms.
void ShowWorking(bool working);

}  // namespace classlib::detail
