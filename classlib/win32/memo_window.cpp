// A TMemo's window on Windows: painting, scrolling, keys, mouse, clipboard
// and the input method over the toolkit-free model. Only the rows in view
// are turned into UTF-16 and drawn.
#include <algorithm>
#include <climits>

#include "win32_backend.h"
// After windows.h, which it needs.
#include <imm.h>

namespace classlib::detail {
namespace {

// Window messages arrive at MemoProc, which finds the view in the window's user data and hands
// them to Handle. Handle turns them into calls on model_, which holds the text, caret and
// selection, and AfterInput then scrolls the caret into view and asks for a repaint. The view
// itself keeps a scroll position, top_row_ in rows and x_scroll_ in pixels, and measures taken
// from the font. Key and click calls pass the view along to the model. FontChanged has to run
// before other work, because row_height_ is used as a divisor.
constexpr int kMargin = 2;  // pixels between the frame and the text
const wchar_t kMemoClass[] = L"TVestornMemo";

std::string Narrow(const wchar_t* units, std::size_t length) {
  return StringToUtf8(FromW(units, length));
}

// The user data has to hold a ControlBackend pointer, because the cast back does no adjusting.
// While it is zero, as it is once the destructor has cleared it, the dynamic_cast gives null and
// the message gets the default handling.
LRESULT CALLBACK MemoProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* backend = reinterpret_cast<ControlBackend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (auto* memo = dynamic_cast<MemoWindow*>(backend)) return memo->Handle(message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

// The class is registered once, by the first call's static initialiser. If that fails, the name is
// still returned, so CreateWindowExW gives no window and the constructor throws.
const wchar_t* MemoClass() {
  static const bool registered = [] {
    WNDCLASSEXW memo_class{};
    memo_class.cbSize = sizeof memo_class;
    memo_class.style = CS_DBLCLKS;
    memo_class.lpfnWndProc = MemoProc;
    memo_class.hInstance = GetModuleHandleW(nullptr);
    memo_class.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    memo_class.lpszClassName = kMemoClass;
    return RegisterClassExW(&memo_class) != 0;
  }();
  (void)registered;
  return kMemoClass;
}

// Letters are compared as virtual key codes, which equal the capital letters, so Shift and Caps
// Lock make no difference. Keys without a counterpart become kOther and still go to the model.
MemoModel::Key ModelKey(WPARAM key) {
  using K = MemoModel::Key;
  switch (key) {
    case VK_LEFT:
      return K::kLeft;
    case VK_RIGHT:
      return K::kRight;
    case VK_UP:
      return K::kUp;
    case VK_DOWN:
      return K::kDown;
    case VK_PRIOR:
      return K::kPageUp;
    case VK_NEXT:
      return K::kPageDown;
    case VK_HOME:
      return K::kHome;
    case VK_END:
      return K::kEnd;
    case VK_RETURN:
      return K::kEnter;
    case VK_BACK:
      return K::kBackspace;
    case VK_DELETE:
      return K::kDelete;
    case VK_INSERT:
      return K::kInsert;
    case 'A':
      return K::kA;
    case 'C':
      return K::kC;
    case 'V':
      return K::kV;
    case 'X':
      return K::kX;
    case 'Y':
      return K::kY;
    case 'Z':
      return K::kZ;
    default:
      return K::kOther;
  }
}

// The device context of a window with its font selected, for measuring.
class FontDc {
 public:
  // With no font set, this falls back to the same stock font as Paint, so measured positions agree
  // with what is drawn.
  FontDc(HWND window, HFONT font) : window_(window), dc_(GetDC(window)) {
    old_ = SelectObject(dc_, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  }
  ~FontDc() {
    // The old font goes back before the context is released, so that the view's font is not left
    // selected in it.
    SelectObject(dc_, old_);
    ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace

MemoWindow::MemoWindow()
    : ControlBackend(CreateWindowExW(WS_EX_CLIENTEDGE, MemoClass(), L"", WS_CHILD | WS_TABSTOP, 0,
                                     0, 0, 0, Parking(), nullptr, GetModuleHandleW(nullptr),
                                     nullptr)) {
  if (!window) throw EOutOfMemory();
  FontChanged();
}

MemoWindow::~MemoWindow() {
  DisconnectAccessible();
  // The window's last messages must not reach a half-destroyed view.
  if (const HWND w = window) {
    SetWindowLongPtrW(w, GWLP_USERDATA, 0);
    DestroyWindow(w);
  }
}

// ---- The text -----------------------------------------------------------------

void MemoWindow::SetText(std::string text) {
  model_.SetText(std::move(text));
  TextReplaced();
}

void MemoWindow::TakeText(MemoModel& prepared) noexcept {
  model_.TakeText(prepared);
  TextReplaced();
}

void MemoWindow::TextReplaced() {
  top_row_ = 0;
  x_scroll_ = 0;
  widest_seen_ = 0;
  flush_due_ = false;
  UpdateScrollBars();
  PlaceCaret();
  if (window) InvalidateRect(window, nullptr, TRUE);
  TextMayHaveChanged();
  TellTextChanged();
}

// The model changes at once; only the bars and the repaint wait. While flush_due_ is set no
// further message is posted, so a hundred appends between two runs of the event loop cost one
// repaint.
void MemoWindow::Append(std::string_view piece) {
  model_.Append(piece);
  // Lines added in a row reach the screen once, when the event loop runs.
  if (!flush_due_ && window) {
    flush_due_ = true;
    PostMessageW(window, kFlushMemo, 0, 0);
  }
}

void MemoWindow::Flush() {
  if (!flush_due_) return;
  flush_due_ = false;
  UpdateScrollBars();
  if (window) InvalidateRect(window, nullptr, TRUE);
  TextMayHaveChanged();
  TellTextChanged();
}

void MemoWindow::TellTextChanged() {
  if (!window || told_revision_ == model_.Revision()) return;
  told_revision_ = model_.Revision();
  NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
}

// ---- Measuring ------------------------------------------------------------------

void MemoWindow::FontChanged() {
  if (!window) return;
  FontDc dc(window, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.get(), &metrics);
  // At least one pixel, since VisibleRows and Click divide by it.
  row_height_ = std::max(1, static_cast<int>(metrics.tmHeight));
  // Tab stops every eight average characters, the average taken as an edit
  // control takes it: over A-Z and a-z, rounded.
  SIZE size{};
  GetTextExtentPoint32W(dc.get(), L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52,
                        &size);
  // Dividing the width of the 52 letters by 26 gives twice the average, and adding one before
  // halving rounds it. A width of 390 gives 15, then 16 / 2 = 8, and so a tab stop of 64 pixels.
  average_width_ = std::max(1, static_cast<int>((size.cx / 26 + 1) / 2));
  tab_stop_ = 8 * average_width_;
  // The widest row was measured in the old font and says nothing about the new one.
  widest_seen_ = 0;
  UpdateScrollBars();
  InvalidateRect(window, nullptr, TRUE);
}

std::wstring MemoWindow::RowText(std::size_t row) const {
  return Wide(model_.RowBytes(row));
}

// Measures the first units of a row. A tab's width depends on where it starts, so callers pass the
// row from its beginning and subtract or compare results, instead of measuring a piece on its own.
int MemoWindow::Extent(HDC dc, const std::wstring& text, std::size_t units) const {
  if (units == 0) return 0;
  const DWORD size = GetTabbedTextExtentW(dc, text.c_str(), static_cast<int>(units), 1,
                                          const_cast<int*>(&tab_stop_));
  return LOWORD(size);
}

// The result counts from the start of the row's text, without the margin or the horizontal scroll;
// callers add those. The column counts UTF-16 units, and one past the end is measured at the end.
// A row past the last gives 0.
double MemoWindow::ColumnX(std::size_t row, int column) {
  if (row >= model_.RowCount() || !window) return 0;
  const std::wstring text = RowText(row);
  FontDc dc(window, font);
  return Extent(dc.get(), text,
                std::min<std::size_t>(static_cast<std::size_t>(column), text.size()));
}

double MemoWindow::OffsetX(std::size_t row, std::size_t offset) {
  return ColumnX(row, model_.RowColumn(row, offset));
}

// The inverse of OffsetX: x is in the same coordinates, without margin or scroll, and the result
// is a byte offset in the whole text. An x at or left of zero, or an empty row, gives the row's
// start.
std::size_t MemoWindow::OffsetAtX(std::size_t row, double x) {
  const std::string_view bytes = model_.RowBytes(row);
  const std::size_t start = model_.RowStart(row);
  if (!window || x <= 0 || bytes.empty()) return start;
  const std::wstring text = Wide(bytes);
  FontDc dc(window, font);
  // The last column whose x is at most `x`, found by halves; then the
  // nearer of it and the next.
  std::size_t lo = 0, hi = text.size();
  // The extent at lo is at most x throughout, which holds at the start because x is above zero.
  // The middle is rounded up so that lo = mid moves on: with lo 3 and hi 4, mid is 4, where
  // rounding down would repeat 3 for ever.
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (Extent(dc.get(), text, mid) <= x) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  std::size_t column = lo;
  if (column < text.size()) {
    std::size_t next = column + 1;
    if (next < text.size() && IS_LOW_SURROGATE(text[next])) ++next;
    const int left = Extent(dc.get(), text, column), right = Extent(dc.get(), text, next);
    // A tie stays on the left. With edges at 40 and 48, x = 44 keeps the column and x = 45 takes
    // the next.
    if (x - left > right - x) column = next;
  }
  // The search moves by single units and can stop between the halves of a surrogate pair. Stepping
  // back keeps the caret from splitting a character.
  if (column > 0 && column < text.size() && IS_LOW_SURROGATE(text[column])) --column;
  return start + ByteAtColumn(bytes, static_cast<int>(column));
}

// Counts whole rows only, leaving out one cut off at the bottom: a client height of 100 with rows
// of 16 gives 98 / 16 = 6. The answer is at least 1, even for a window too small for a row, so
// paging still moves.
std::size_t MemoWindow::VisibleRows() const {
  RECT client{};
  if (window) GetClientRect(window, &client);
  return static_cast<std::size_t>(
      std::max(1, static_cast<int>(client.bottom - kMargin) / row_height_));
}

// ---- Scrolling ------------------------------------------------------------------

void MemoWindow::UpdateScrollBars() {
  if (!window) return;
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  RECT client{};
  GetClientRect(window, &client);
  const std::size_t rows = model_.RowCount(), page = VisibleRows();
  // The last page stays full: 100 rows with a page of 30 allow a top row of at most 70. The test
  // comes before the subtraction because the counts are unsigned and would wrap for a short text.
  top_row_ = std::min(top_row_, rows > page ? rows - page : 0);
  // The widest row is known only once painted; the longest in bytes gives a
  // first measure.
  const long long estimate = static_cast<long long>(model_.LongestRow()) * average_width_;
  // The cap at half of INT_MAX leaves room to add the margins without overflow.
  const int width = static_cast<int>(std::min<long long>(
                        std::max<long long>(widest_seen_, estimate), INT_MAX / 2)) +
                    2 * kMargin;
  const int room = std::max(1, static_cast<int>(client.right));
  x_scroll_ = std::clamp(x_scroll_, 0, std::max(0, width - room));
  // A bar is set only where the style has one: setting it would add it.
  if (style & WS_VSCROLL) {
    // The range is inclusive, so 100 rows run from 0 to 99, and the model must report at least one
    // row because rows - 1 is unsigned. SIF_DISABLENOSCROLL greys an unneeded bar instead of
    // hiding it, so the client area keeps its size as text comes and goes.
    SCROLLINFO info{sizeof info,
                    SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL,
                    0,
                    static_cast<int>(std::min<std::size_t>(rows - 1, INT_MAX - 1)),
                    static_cast<UINT>(page),
                    static_cast<int>(std::min<std::size_t>(top_row_, INT_MAX)),
                    0};
    SetScrollInfo(window, SB_VERT, &info, TRUE);
  }
  if (style & WS_HSCROLL) {
    SCROLLINFO info{sizeof info,
                    SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL,
                    0,
                    width - 1,
                    static_cast<UINT>(room),
                    x_scroll_,
                    0};
    SetScrollInfo(window, SB_HORZ, &info, TRUE);
  }
}

// The row may lie past the end and is cut back here, so callers need not know the last page. An
// unchanged position returns early and causes no repaint. The caret does not pull the view back:
// it keeps its place in the text and may leave the window.
void MemoWindow::ScrollTo(std::size_t top_row, int x) {
  const std::size_t rows = model_.RowCount(), page = VisibleRows();
  top_row = std::min(top_row, rows > page ? rows - page : 0);
  if (top_row == top_row_ && x == x_scroll_) return;
  top_row_ = top_row;
  x_scroll_ = std::max(0, x);
  UpdateScrollBars();
  PlaceCaret();
  InvalidateRect(window, nullptr, TRUE);
}

void MemoWindow::EnsureCaretVisible() {
  const std::size_t row = model_.CaretRow(), page = VisibleRows();
  std::size_t top = top_row_;
  if (row < top) top = row;
  // Moves no further than needed. With a page of 10 and top row 0, a caret in row 12 makes the top
  // 12 - 10 + 1 = 3, so rows 3 to 12 show.
  if (row >= top + page) top = row - page + 1;
  const int x = static_cast<int>(OffsetX(row, model_.Caret()));
  RECT client{};
  GetClientRect(window, &client);
  const int room = std::max(1, static_cast<int>(client.right) - 2 * kMargin);
  int left = x_scroll_;
  if (x < left) left = x;
  if (x >= left + room) left = x - room + 1;
  // UpdateScrollBars limits x_scroll_ by the known width, so the caret's position has to count
  // first. With x = 500 and a client width of 300, left becomes 500 - 296 + 1 = 205; the width is
  // then 501 + 4 = 505, which allows exactly 205. Without this line the scroll could be pulled
  // back and the caret left out of view.
  widest_seen_ = std::max(widest_seen_, x + 1);
  top_row_ = top;
  x_scroll_ = left;
  UpdateScrollBars();
  PlaceCaret();
}

RECT MemoWindow::CaretBox() {
  const std::size_t row = model_.CaretRow();
  const int x = static_cast<int>(OffsetX(row, model_.Caret())) + kMargin - x_scroll_;
  const long long y =
      (static_cast<long long>(row) - static_cast<long long>(top_row_)) * row_height_ + kMargin;
  const int shown_y = static_cast<int>(std::clamp<long long>(y, -row_height_, 30000));
  return {x, shown_y, x + std::max(1, GetSystemMetrics(SM_CXBORDER)), shown_y + row_height_};
}

void MemoWindow::PlaceCaret() {
  if (!window || !focused_) return;
  const RECT box = CaretBox();
  const int x = box.left, shown_y = box.top;
  SetCaretPos(x, shown_y);
  // The input method's own window, where one shows, follows the caret.
  if (const HIMC context = ImmGetContext(window)) {
    COMPOSITIONFORM form{};
    form.dwStyle = CFS_POINT;
    form.ptCurrentPos = {x, shown_y};
    ImmSetCompositionWindow(context, &form);
    ImmReleaseContext(window, context);
  }
}

// After a user's input: the caret in view and the window repainted.
void MemoWindow::AfterInput() {
  EnsureCaretVisible();
  InvalidateRect(window, nullptr, TRUE);
  TextMayHaveChanged();
  TellTextChanged();
}

// ---- Painting ---------------------------------------------------------------------

void MemoWindow::Paint(HDC dc, const RECT& area) {
  // The background is filled here because WM_ERASEBKGND erases nothing.
  FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
  const HGDIOBJ old_font =
      SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  RECT client{};
  GetClientRect(window, &client);
  const std::size_t lo = model_.SelectionStart(), hi = model_.SelectionEnd();
  const std::size_t caret_row = model_.CaretRow();
  const std::wstring preedit(model_.Preedit().begin(), model_.Preedit().end());
  const int x = kMargin - x_scroll_;
  int y = kMargin;
  for (std::size_t row = top_row_; row < model_.RowCount() && y < client.bottom;
       ++row, y += row_height_) {
    // A row outside the area to repaint is skipped before its text is converted; y still advances
    // in the loop's own step.
    if (y + row_height_ <= area.top || y >= area.bottom) continue;
    const std::size_t start = model_.RowStart(row), end = model_.RowEnd(row);
    std::wstring shown = RowText(row);
    const auto column = [&](std::size_t offset) {
      return static_cast<std::size_t>(model_.RowColumn(row, offset));
    };
    std::size_t sel_from = 0, sel_to = 0;
    // A selection that merely touches the row's edge does not count. Both cuts then stay 0, the
    // first two pieces are empty and the third draws the whole row.
    if (lo < end && hi > start) {
      sel_from = column(std::max(lo, start));
      sel_to = column(std::min(hi, end));
    }
    std::size_t pre_from = 0, pre_to = 0;
    if (row == caret_row && !preedit.empty()) {
      pre_from = column(model_.Caret());
      pre_to = pre_from + preedit.size();
      shown.insert(pre_from, preedit);
      // The composing text is only in the drawn copy, so a selection starting at or after the
      // caret moves right by its length. With the caret at column 3, two composing units turn a
      // selection of 3 to 6 into 5 to 8.
      if (sel_from >= pre_from) sel_from += preedit.size(), sel_to += preedit.size();
    }
    // The row in up to three pieces: before, in and after the selection,
    // each from the row's own tab origin.
    const std::size_t cuts[] = {0, sel_from, sel_to, shown.size()};
    for (int piece = 0; piece < 3; ++piece) {
      const std::size_t from = cuts[piece], to = std::max(cuts[piece], cuts[piece + 1]);
      if (from >= to) continue;
      const bool selected = piece == 1;
      const int left = x + Extent(dc, shown, from);
      if (selected) {
        const RECT band{left, y, x + Extent(dc, shown, to), y + row_height_};
        FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
      }
      SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text_color);
      TabbedTextOutW(dc, left, y, shown.c_str() + from, static_cast<int>(to - from), 1, &tab_stop_,
                     x);
    }
    if (pre_to > pre_from) {
      // The composing text is underlined.
      const int left = x + Extent(dc, shown, pre_from), right = x + Extent(dc, shown, pre_to);
      const RECT line{left, y + row_height_ - 1, right, y + row_height_};
      const HBRUSH brush = CreateSolidBrush(text_color);
      FillRect(dc, &line, brush);
      DeleteObject(brush);
    }
    // The horizontal bar learns of wider rows as they are painted.
    const int width = Extent(dc, shown, shown.size()) + 2 * kMargin;
    if (width > widest_seen_) {
      widest_seen_ = width;
      // Posted, so the bars change after this paint has ended. The 1 tells Handle to update the
      // bars alone, leaving a pending flush as it is. Since only a wider row posts, repainting the
      // same rows does not go on posting.
      PostMessageW(window, kFlushMemo, 1, 0);
    }
  }
  SelectObject(dc, old_font);
}

// ---- Input ----------------------------------------------------------------------

void MemoWindow::Copy() const {
  const std::string_view selection = model_.Selection();
  if (!selection.empty()) SetClipboardUnicode(window, Wide(selection));
}

void MemoWindow::Paste() {
  if (!OpenClipboard(window)) return;
  std::string text;
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
      // The length is bounded by the block's size, in case another program left out the closing
      // NUL. The text is copied before the unlock, as the pointer is not valid after it.
      text = Narrow(units, wcsnlen(units, GlobalSize(data) / sizeof(wchar_t)));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  model_.EditSelection(PaneText(text));
}

void MemoWindow::Key(WPARAM key) {
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  switch (model_.PressKey(ModelKey(key), shift, ctrl, *this)) {
    case MemoModel::KeyResult::kIgnored:
      // Returning here also skips AfterInput, so a key the model ignores does not scroll the view
      // back to the caret.
      return;  // typed text comes as WM_CHAR
    case MemoModel::KeyResult::kDone:
      break;
    case MemoModel::KeyResult::kCopy:
      Copy();
      break;
    case MemoModel::KeyResult::kCut:
      // The copy comes first, because the edit after it replaces the selection with nothing.
      Copy();
      model_.EditSelection({});
      break;
    case MemoModel::KeyResult::kPaste:
      Paste();
      break;
  }
  AfterInput();
}

void MemoWindow::Char(wchar_t unit, bool from_input_method) {
  // A CR LF an input method commits comes as two characters: one break.
  if (from_input_method && unit == L'\n' && after_ime_cr_) {
    after_ime_cr_ = false;
    return;
  }
  after_ime_cr_ = from_input_method && unit == L'\r';
  if (IS_HIGH_SURROGATE(unit)) {
    high_surrogate_ = unit;
    return;
  }
  // A character outside the basic plane arrives in two messages: D83D is kept and returns above,
  // then DE00 completes the pair and both go in as one edit. A kept half followed by anything else
  // is dropped, and the new unit goes in alone from units + 1.
  wchar_t units[2] = {high_surrogate_, unit};
  const bool pair = high_surrogate_ && IS_LOW_SURROGATE(unit);
  high_surrogate_ = 0;
  if (from_input_method) {
    // A line break committed is CR LF, as Enter makes.
    model_.Commit(pair ? Narrow(units, 2) : Narrow(units + 1, 1));
  } else {
    // Control characters (Enter, Tab, Ctrl+letters) are keys, not text.
    if (unit < 0x20 || unit == 0x7F) return;
    model_.EditSelection(pair ? Narrow(units, 2) : Narrow(units + 1, 1));
  }
  AfterInput();
}

void MemoWindow::Composition(LPARAM what) {
  const HIMC context = ImmGetContext(window);
  if (!context) return;
  const auto read = [context](DWORD kind) {
    // The first call, without a buffer, returns the size in bytes; the second fills it. Errors
    // come back negative and are read as an empty string.
    const LONG bytes = ImmGetCompositionStringW(context, kind, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(std::max<LONG>(bytes, 0)) / sizeof(wchar_t), L'\0');
    if (bytes > 0) ImmGetCompositionStringW(context, kind, text.data(), static_cast<DWORD>(bytes));
    return text;
  };
  // One message can carry both a result and the start of the next composition. The result is
  // committed first, so the new composing text stands after it.
  if (what & GCS_RESULTSTR) {
    const std::wstring result = read(GCS_RESULTSTR);
    model_.Commit(Narrow(result.c_str(), result.size()));
  }
  if (what & GCS_COMPSTR) {
    const std::wstring composing = read(GCS_COMPSTR);
    int cursor = static_cast<int>(composing.size());
    if (what & GCS_CURSORPOS) {
      cursor = LOWORD(ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0));
    }
    model_.Compose(FromW(composing.c_str(), composing.size()), cursor);
  } else if (what & GCS_RESULTSTR) {
    // A result with no new composing text ends the composition, so the old composing text must go
    // or it would be drawn beside the committed text.
    model_.Compose({}, 0);
  }
  ImmReleaseContext(window, context);
  AfterInput();
}

void MemoWindow::Click(LPARAM where, bool extend) {
  // Read as signed, since a drag with the mouse captured can leave the window to the left or
  // above.
  const int px = static_cast<short>(LOWORD(where)), py = static_cast<short>(HIWORD(where));
  // Division rounds toward zero, so a point just above the text would still count as the top row;
  // the last term takes one off. With top row 10, rows of 16 and py = -5, -7 / 16 is 0 and the
  // result is row 9. AfterInput then scrolls there, which is how dragging upward scrolls.
  const long long row =
      static_cast<long long>(top_row_) + (py - kMargin) / row_height_ - (py < kMargin ? 1 : 0);
  model_.Click(static_cast<std::size_t>(std::max(0LL, row)), px - kMargin + x_scroll_, extend,
               *this);
  AfterInput();
}

// ---- Messages -------------------------------------------------------------------

LRESULT MemoWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      Paint(dc, paint.rcPaint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // painted with the rows
    case WM_SIZE:
      UpdateScrollBars();
      PlaceCaret();
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_SETFONT:
      font = reinterpret_cast<HFONT>(wparam);
      FontChanged();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font);
    // Screen readers ask the text of every window: only what fits the
    // buffer is made into UTF-16.
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(model_.Utf16Size());
    case WM_GETTEXT: {
      if (wparam == 0) return 0;
      const std::size_t end = model_.OffsetAt(wparam - 1);
      const String text = Utf8ToString(std::string_view(model_.Text()).substr(0, end));
      auto* to = reinterpret_cast<wchar_t*>(lparam);
      std::copy(text.begin(), text.end(), to);
      to[text.size()] = L'\0';
      return static_cast<LRESULT>(text.size());
    }
    case WM_GETOBJECT: {
      const auto part = static_cast<LONG>(static_cast<DWORD>(lparam));
      if (part == OBJID_CLIENT || part == OBJID_CARET) {
        // Anything but a reference to the object: the system's own.
        if (const LRESULT object = AccessibleObject(wparam, part); object > 0) return object;
      }
      break;
    }
    case WM_GETDLGCODE: {
      // Every key is the pane's but Tab and Escape, which the dialog manager
      // keeps: Tab moves to the other pane, Escape closes nothing.
      const auto* msg = reinterpret_cast<const MSG*>(lparam);
      const bool dialog_key = msg && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) &&
                              (msg->wParam == VK_TAB || msg->wParam == VK_ESCAPE);
      return DLGC_WANTCHARS | DLGC_WANTARROWS | (dialog_key ? 0 : DLGC_WANTALLKEYS);
    }
    case WM_SETFOCUS:
      focused_ = true;
      CreateCaret(window, nullptr, std::max(1, GetSystemMetrics(SM_CXBORDER)), row_height_);
      PlaceCaret();
      ShowCaret(window);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      focused_ = false;
      DestroyCaret();
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE || wparam == VK_TAB) return 0;
      Key(wparam);
      return 0;
    case WM_CHAR:
      Char(static_cast<wchar_t>(wparam), false);
      return 0;
    case WM_IME_CHAR:
      Char(static_cast<wchar_t>(wparam), true);
      return 0;
    case WM_IME_SETCONTEXT:
      // The composing text is drawn in the pane, not in the system's window.
      return DefWindowProcW(window, message, wparam,
                            lparam & ~static_cast<LPARAM>(ISC_SHOWUICOMPOSITIONWINDOW));
    case WM_IME_STARTCOMPOSITION:
      PlaceCaret();
      return 0;
    case WM_IME_COMPOSITION:
      Composition(lparam);
      return 0;
    case WM_IME_ENDCOMPOSITION:
      model_.Compose({}, 0);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(window);
      SetCapture(window);
      Click(lparam, (wparam & MK_SHIFT) != 0);
      return 0;
    case WM_MOUSEMOVE:
      if ((wparam & MK_LBUTTON) && GetCapture() == window) Click(lparam, true);
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == window) ReleaseCapture();
      return 0;
    case WM_MOUSEWHEEL: {
      const int notches = GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
      const long long top = static_cast<long long>(top_row_) - 3LL * notches;
      ScrollTo(static_cast<std::size_t>(std::max(0LL, top)), x_scroll_);
      return 0;
    }
    case WM_VSCROLL: {
      SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
      GetScrollInfo(window, SB_VERT, &info);
      const long long page = static_cast<long long>(VisibleRows());
      long long top = static_cast<long long>(top_row_);
      switch (LOWORD(wparam)) {
        case SB_LINEUP:
          top -= 1;
          break;
        case SB_LINEDOWN:
          top += 1;
          break;
        case SB_PAGEUP:
          top -= page;
          break;
        case SB_PAGEDOWN:
          top += page;
          break;
        case SB_TOP:
          top = 0;
          break;
        case SB_BOTTOM:
          top = static_cast<long long>(model_.RowCount());
          break;
        // The 32-bit track position: the message's own is 16 bits.
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          top = info.nTrackPos;
          break;
        default:
          return 0;
      }
      ScrollTo(static_cast<std::size_t>(std::max(0LL, top)), x_scroll_);
      return 0;
    }
    case WM_HSCROLL: {
      SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
      GetScrollInfo(window, SB_HORZ, &info);
      RECT client{};
      GetClientRect(window, &client);
      int x = x_scroll_;
      switch (LOWORD(wparam)) {
        case SB_LINELEFT:
          x -= average_width_;
          break;
        case SB_LINERIGHT:
          x += average_width_;
          break;
        case SB_PAGELEFT:
          x -= client.right;
          break;
        case SB_PAGERIGHT:
          x += client.right;
          break;
        case SB_LEFT:
          x = 0;
          break;
        case SB_RIGHT:
          x = info.nMax;
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          x = info.nTrackPos;
          break;
        default:
          return 0;
      }
      ScrollTo(top_row_,
               std::clamp(x, 0, std::max(0, info.nMax - static_cast<int>(info.nPage) + 1)));
      return 0;
    }
    case kFlushMemo:
      if (wparam == 1) {
        UpdateScrollBars();  // a wider row was painted
      } else {
        Flush();
      }
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace classlib::detail
