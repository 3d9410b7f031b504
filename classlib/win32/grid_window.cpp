// A TCsvGrid's window on Windows: a list view in report view holding no
// items of its own (owner data). It asks for each cell's text as it draws
// it (LVN_GETDISPINFO), which is read from the grid's CsvTable then, so
// that a million rows cost what the rows on screen cost. The row numbers
// are its first column. A list view selects rows: the columns a click on
// their header selects are kept here and drawn highlighted.
#include <algorithm>
#include <climits>

#include "csv_table.h"
#include "win32_backend.h"

namespace classlib {
namespace detail {
namespace {

// A column is at most this many average characters wide, until the user
// widens it.
constexpr int kCapChars = 30;

bool KeyDown(int key) {
  return GetKeyState(key) < 0;
}

}  // namespace

class GridWindow : public ControlBackend {
 public:
  explicit GridWindow(TCsvGrid& grid);
  ~GridWindow() override;

  bool Message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  bool Notify(NMHDR& header, LRESULT& result) override;

  // The table was read anew: the rows, headers and column widths follow,
  // and nothing is selected.
  void TableChanged();
  void SelectAll();
  // The selection, as TabSeparated lays it out, onto the clipboard.
  void Copy() const;

 private:
  int Rows() const { return static_cast<int>(SendMessageW(window, LVM_GETITEMCOUNT, 0, 0)); }
  void DisplayInfo(LVITEMW& item);
  LRESULT CustomDraw(NMLVCUSTOMDRAW& draw) const;
  void ColumnClick(int column);
  // Selects the rows: all, or none.
  void SelectRows(bool all);
  void ClearColumns();
  // Columns that rows read since have added.
  void Widen();
  void AddColumn(int index, const std::wstring& caption, int width);
  std::vector<int> FittedWidths() const;
  int TextWidth(const std::wstring& text) const;
  int AverageWidth() const;

  TCsvGrid& grid_;
  int columns_ = 0;                    // the table's columns shown, after the numbers
  std::vector<int> selected_columns_;  // ascending
  int column_anchor_ = -1;             // where Shift+click on a header selects from
  bool selecting_ = false;             // the item selection is the grid's own doing
  bool widen_due_ = false;
};

GridWindow::GridWindow(TCsvGrid& grid)
    : ControlBackend(
          CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0,
                          0, 0, 0, Parking(), nullptr, GetModuleHandleW(nullptr), nullptr)),
      grid_(grid) {
  if (!window) throw EOutOfMemory();
  const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER;
  SendMessageW(window, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
  AddColumn(0, L"", 0);
}

GridWindow::~GridWindow() {
  // The window's last messages must not reach a half-destroyed grid.
  if (const HWND w = window) {
    SetWindowLongPtrW(w, GWLP_USERDATA, 0);
    window = nullptr;
    DestroyWindow(w);
  }
}

void GridWindow::AddColumn(int index, const std::wstring& caption, int width) {
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  column.pszText = const_cast<wchar_t*>(caption.c_str());
  column.cx = width;
  column.iSubItem = index;
  SendMessageW(window, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&column));
}

int GridWindow::TextWidth(const std::wstring& text) const {
  return static_cast<int>(
      SendMessageW(window, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

int GridWindow::AverageWidth() const {
  return std::max(1, TextWidth(L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52);
}

// Measured in one device context: the list view's own measure takes one
// for each text.
std::vector<int> GridWindow::FittedWidths() const {
  const int average = AverageWidth();
  const HDC dc = GetDC(window);
  const HGDIOBJ old =
      SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  std::vector<int> widths = detail::FittedWidths(
      grid_.Table(),
      [dc](std::string_view text) {
        const std::wstring units = Wide(text);
        SIZE size{};
        GetTextExtentPoint32W(dc, units.c_str(), static_cast<int>(units.size()), &size);
        return static_cast<int>(size.cx);
      },
      2 * average, kCapChars * average);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return widths;
}

void GridWindow::TableChanged() {
  if (!window) return;
  SendMessageW(window, WM_SETREDRAW, FALSE, 0);
  while (columns_ > 0) SendMessageW(window, LVM_DELETECOLUMN, static_cast<WPARAM>(columns_--), 0);
  const CsvTable& table = grid_.Table();
  const std::size_t records = table.RecordCount();
  const int rows = static_cast<int>(std::min<std::size_t>(records > 0 ? records - 1 : 0, INT_MAX));
  const std::vector<int> widths = FittedWidths();
  for (std::size_t column = 0; column < widths.size(); ++column) {
    AddColumn(columns_ + 1, Wide(ShownOnOneLine(table.Field(0, column))), widths[column]);
    ++columns_;
  }
  SendMessageW(window, LVM_SETCOLUMNWIDTH, 0,
               rows > 0 ? TextWidth(std::to_wstring(rows)) + 2 * AverageWidth() : 0);
  widen_due_ = false;
  SelectRows(false);
  ClearColumns();
  SendMessageW(window, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows), 0);
  SendMessageW(window, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(window, nullptr, TRUE);
}

void GridWindow::Widen() {
  widen_due_ = false;
  const CsvTable& table = grid_.Table();
  const int columns = static_cast<int>(std::min<std::size_t>(table.ColumnCount(), INT_MAX - 1));
  if (columns <= columns_) return;
  const std::vector<int> widths = FittedWidths();
  for (; columns_ < columns; ++columns_) {
    const auto column = static_cast<std::size_t>(columns_);
    AddColumn(columns_ + 1, L"", column < widths.size() ? widths[column] : 2 * AverageWidth());
  }
}

void GridWindow::DisplayInfo(LVITEMW& item) {
  if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return;
  std::wstring text;
  if (item.iSubItem == 0) {
    text = std::to_wstring(static_cast<long long>(item.iItem) + 1);
  } else {
    const CsvTable& table = grid_.Table();
    text = Wide(ShownOnOneLine(table.Field(static_cast<std::size_t>(item.iItem) + 1,
                                           static_cast<std::size_t>(item.iSubItem) - 1)));
    // A row with more fields than there are columns: they are added once
    // the list view is done asking.
    if (static_cast<int>(std::min<std::size_t>(table.ColumnCount(), INT_MAX)) > columns_ &&
        !widen_due_) {
      widen_due_ = true;
      PostMessageW(window, kWidenGrid, 0, 0);
    }
  }
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), item.pszText);
  item.pszText[n] = L'\0';
}

LRESULT GridWindow::CustomDraw(NMLVCUSTOMDRAW& draw) const {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return selected_columns_.empty() ? CDRF_DODEFAULT : CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const bool selected =
          draw.iSubItem > 0 &&
          std::binary_search(selected_columns_.begin(), selected_columns_.end(), draw.iSubItem - 1);
      draw.clrText = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text_color;
      draw.clrTextBk = selected ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_WINDOW);
      return CDRF_NEWFONT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

void GridWindow::SelectRows(bool all) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  item.state = all ? LVIS_SELECTED : 0;
  selecting_ = true;
  SendMessageW(window, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
  selecting_ = false;
}

void GridWindow::ClearColumns() {
  if (selected_columns_.empty()) return;
  selected_columns_.clear();
  InvalidateRect(window, nullptr, TRUE);
}

void GridWindow::SelectAll() {
  ClearColumns();
  SelectRows(true);
}

// A click selects the column; with Ctrl it is added or taken away; with
// Shift the columns from the last one clicked up to it are selected.
void GridWindow::ColumnClick(int column) {
  if (column < 0 || column >= columns_) return;
  if (KeyDown(VK_SHIFT) && column_anchor_ >= 0) {
    selected_columns_.clear();
    for (int c = std::min(column_anchor_, column); c <= std::max(column_anchor_, column); ++c) {
      selected_columns_.push_back(c);
    }
  } else if (KeyDown(VK_CONTROL)) {
    const auto at = std::lower_bound(selected_columns_.begin(), selected_columns_.end(), column);
    if (at != selected_columns_.end() && *at == column) {
      selected_columns_.erase(at);
    } else {
      selected_columns_.insert(at, column);
    }
    column_anchor_ = column;
  } else {
    selected_columns_.assign(1, column);
    column_anchor_ = column;
  }
  SelectRows(false);
  InvalidateRect(window, nullptr, TRUE);
}

// Whole columns bring their headers, as do all the rows.
void GridWindow::Copy() const {
  const CsvTable& table = grid_.Table();
  const int rows = Rows();
  std::vector<RowSpan> spans;
  std::vector<std::size_t> columns;
  bool header = true;
  if (!selected_columns_.empty()) {
    columns.assign(selected_columns_.begin(), selected_columns_.end());
    if (rows > 0) spans.push_back({0, static_cast<std::size_t>(rows) - 1});
  } else {
    for (int c = 0; c < columns_; ++c) columns.push_back(static_cast<std::size_t>(c));
    const auto selected = static_cast<int>(SendMessageW(window, LVM_GETSELECTEDCOUNT, 0, 0));
    if (selected <= 0) return;
    if (selected == rows) {
      spans.push_back({0, static_cast<std::size_t>(rows) - 1});
    } else {
      header = false;
      for (auto row = static_cast<int>(
               SendMessageW(window, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
           row >= 0; row = static_cast<int>(SendMessageW(
                         window, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) {
        const auto at = static_cast<std::size_t>(row);
        if (!spans.empty() && spans.back().last + 1 == at) {
          spans.back().last = at;
        } else {
          spans.push_back({at, at});
        }
      }
    }
  }
  SetClipboardUnicode(window, Wide(TabSeparated(table, spans, columns, header, {})));
}

bool GridWindow::Message(UINT message, WPARAM, LPARAM, LRESULT& result) {
  switch (message) {
    case kReloadGrid:
      Dispatch(&grid_, [this] { grid_.Reload(); });
      result = 0;
      return true;
    case kWidenGrid:
      Dispatch(&grid_, [this] { Widen(); });
      result = 0;
      return true;
  }
  return false;
}

bool GridWindow::Notify(NMHDR& header, LRESULT& result) {
  result = 0;
  switch (header.code) {
    case LVN_GETDISPINFOW:
      Dispatch(&grid_, [&] { DisplayInfo(reinterpret_cast<NMLVDISPINFOW&>(header).item); });
      return true;
    case NM_CUSTOMDRAW:
      result = CustomDraw(reinterpret_cast<NMLVCUSTOMDRAW&>(header));
      return true;
    case LVN_ODFINDITEMW:
      // Typing a row's first letters would look through every row for it.
      result = -1;
      return true;
    case LVN_COLUMNCLICK:
      ColumnClick(reinterpret_cast<NMLISTVIEW&>(header).iSubItem - 1);
      return true;
    case LVN_ITEMCHANGED:
    case LVN_ODSTATECHANGED:
      // Rows the user selects take the place of selected columns.
      if (!selecting_) ClearColumns();
      return true;
    case LVN_KEYDOWN: {
      const WORD key = reinterpret_cast<NMLVKEYDOWN&>(header).wVKey;
      if (KeyDown(VK_CONTROL) && key == 'A') SelectAll();
      if (KeyDown(VK_CONTROL) && (key == 'C' || key == VK_INSERT)) {
        Dispatch(&grid_, [this] { Copy(); });
      }
      return true;
    }
  }
  return false;
}

namespace {

GridWindow* WindowOf(const TCsvGrid& grid) {
  auto& backend = static_cast<GridWindow&>(grid.Backend());
  return backend.window ? &backend : nullptr;
}

}  // namespace

void ShowGridTable(TCsvGrid& grid) {
  if (GridWindow* window = WindowOf(grid)) window->TableChanged();
}

void PostGridReload(TCsvGrid& grid) {
  if (GridWindow* window = WindowOf(grid)) PostMessageW(window->window, kReloadGrid, 0, 0);
}

}  // namespace detail

// ---- TCsvGrid -------------------------------------------------------------------

TCsvGrid::TCsvGrid(TComponent* Owner)
    : TControl(Owner, std::make_unique<detail::GridWindow>(*this)),
      table_(std::make_unique<detail::CsvTable>()) {}

void TCsvGrid::SelectAll() {
  if (detail::GridWindow* window = detail::WindowOf(*this)) window->SelectAll();
}

void TCsvGrid::CopyToClipboard() const {
  if (detail::GridWindow* window = detail::WindowOf(*this)) window->Copy();
}

}  // namespace classlib
