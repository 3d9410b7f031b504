// Seams for tests: answer dialogs and message boxes without showing them,
// drive the event loop, and look at what the toolkit shows. Only tests and
// benchmarks link this (vestorn_classlib_testing); the program does not.
#pragma once

#include <functional>
#include <vector>

#include "classlib/forms.h"

namespace classlib::testing {

struct MessageBoxRecord {
  String caption;
  String text;
  bool error_icon = false;
  TMsgDlgType type = TMsgDlgType::mtError;
  TMsgDlgButtons buttons = TMsgDlgButtons::mbOK;
};

// While set, message boxes go to `handler` instead of the screen.
void InterceptMessageBoxes(std::function<void(const MessageBoxRecord&)> handler);
// While set, Application->MessageDlg boxes (also seen by the handler above)
// are answered by `handler`; with only the handler above, a question is
// answered Cancel.
void AnswerMessageDlgs(std::function<TModalResult(const MessageBoxRecord&)> handler);
// While set, Execute() asks `handler`, which may set FileName; its answer is
// Execute's.
void InterceptFileDialogs(std::function<bool(TOpenDialog&)> handler);
// While set, TCheckListDialog::Execute() asks `handler` instead of the user,
// with the rows' marks as the dialog would show them (one per row), which it
// may change: true is OK, the marks as it left them; false is Cancel.
void AnswerCheckListDialogs(
    std::function<bool(const TCheckListDialog&, std::vector<bool>&)> handler);
// The next check-list dialog that shows on the screen is answered as a
// person answers it: `choose` runs while it shows, then OK (or Cancel, when
// `choose` returns false) is pressed. `choose` gets what the dialog's list
// shows: each row's cells and its box, and sets a row's box through
// `check`, or every box (row -1) through the dialog's all and none buttons.
struct ShownCheckList {
  String title;
  std::vector<String> headers;
  std::vector<std::vector<String>> rows;
  std::vector<bool> checked;
};
void AnswerNextCheckListOnScreen(
    std::function<bool(const ShownCheckList& shown, std::function<void(int row, bool on)> check)>
        choose);
// Whether the toolkit shows a menu item as one that can be chosen.
bool ShownEnabled(const TMenuItem& item);
// While set, `handler` runs whenever a pane's new text is prepared
// (TMemo::PrepareTextUtf8, which SetText and SetTextUtf8 go through too),
// before its rows are found; what it throws fails the preparation there, as
// memory that runs out does.
void WatchTextPreparations(std::function<void(const TMemo&)> handler);
// The next file dialog that shows (the system's own, when none of the above
// is set) is answered as a person answers it: `path` typed as its file name,
// then its default button pressed. `on_accept` runs just before the press.
void FillNextFileDialog(String path, std::function<void()> on_accept = {});

// Runs `action` from the event loop, after the events already waiting.
void Post(std::function<void()> action);
// A user's click: dispatched by the event loop, so that an exception goes to
// the application's handling, not to the caller.
void PostClick(TMenuItem* item);
void PostClick(TButton* button);

// What the widgets hold and show.
String WidgetText(const TControl& control);  // a pane's paragraphs joined by '\n'
struct Rect {
  int left, top, width, height;
};
Rect WidgetBounds(const TControl& control);
int WidgetFontPixelSize(const TControl& control);
String WidgetFontFamily(const TControl& control);
// The menu bar as shown: one entry per item, depth-first, each prefixed by
// two spaces per level; a separator shows as "-" and any text it carries.
std::vector<String> MenuBarEntries(const TForm& form);
String WindowTitle(const TForm& form);
// The mark the toolkit shows beside a menu item: none, a check, or a radio
// item's dot.
enum class MenuMark { kNone, kCheck, kRadio };
MenuMark ShownMark(const TMenuItem& item);
// A user's drop of files onto the form, sent to its window as the toolkit's
// own drop event.
void DropFiles(const TForm& form, const std::vector<String>& paths);
// Calls `on_paint` whenever the control's widget is about to paint itself.
void WatchPaints(const TControl& control, std::function<void()> on_paint);
// Where the character at a 0-based line and column of a pane starts, in
// pixels from the left of the pane's text; and the average character width
// of the pane's font.
double TextX(const TMemo& memo, int line, int column);
double AverageCharWidth(const TControl& control);
// A pane's text area as painted: for each pixel, whether it differs from the
// background (ink), and the box of each row in view, top row first.
struct PaintedRows {
  int width = 0, height = 0;
  std::vector<bool> ink;  // row-major
  std::vector<Rect> rows;
  bool Ink(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x]; }
};
PaintedRows PaintRows(const TMemo& memo);
// The position of a pane's vertical scroll bar, as the toolkit holds it: the
// first row in view.
long long VerticalScrollPosition(const TMemo& memo);
// A user's input to a control, sent to its widget as the toolkit's own
// events: a key (with Shift and Ctrl as asked), text typed a character at a
// time, and an input method's composing text with what it commits.
enum class Key {
  Enter,
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  Tab,
  Escape,
  A,  // the letters last
  C,
  V,
  X,
  Y,
  Z
};
void PressKey(const TControl& control, Key key, bool shift = false, bool ctrl = false);
void TypeText(const TControl& control, std::u16string_view text);
void ComposeText(const TControl& control, std::u16string_view preedit, std::u16string_view commit);
String ClipboardText();
void SetClipboardText(std::u16string_view text);
bool HasFocus(const TControl& control);
void SetFocus(const TControl& control);
// Whether the wait cursor is showing.
bool WaitCursorShown();

// What a grid's widget shows, asked of the toolkit as it asks when it
// paints: its rows and columns, a column header's text, a row's number in
// the row header, a cell's text (rows from 0 under the header), a
// column's width in pixels, and whether it is shown on its form.
int GridRowCount(const TCsvGrid& grid);
int GridColumnCount(const TCsvGrid& grid);
String GridHeaderText(const TCsvGrid& grid, int column);
String GridRowNumber(const TCsvGrid& grid, int row);
String GridCellText(const TCsvGrid& grid, int row, int column);
int GridColumnWidth(const TCsvGrid& grid, int column);
bool WidgetShown(const TControl& control);
// A user's click on a column's header, with Ctrl or Shift held as asked.
void ClickGridHeader(const TCsvGrid& grid, int column, bool ctrl = false, bool shift = false);

// ---- A control as screen readers find it ----
// Read through the platform's accessibility interface: the QAccessible
// interface of the control's widget; on Windows the IAccessible that
// AccessibleObjectFromWindow gets for the control's window.
struct AccessibleObject {
  bool found = false;
  bool text = false;      // a text's role: Qt's EditableText, Windows' ROLE_SYSTEM_TEXT
  bool editable = false;  // Qt: editable, with the editable text interface; Windows: not read-only
  bool focused = false;
  String name, value;
  Rect bounds;  // in its form's client area
};
AccessibleObject Accessible(const TControl& control);
// Where the caret is, as screen readers are told: the box of the character
// at the caret (Qt's text interface), or of the caret object (Windows'
// OBJID_CARET); its left edge is the caret's. In screen coordinates.
Rect AccessibleCaret(const TControl& control);
// While `handler` is set, what `control` tells accessibility tools (on Qt,
// as to a tool that listens).
struct AccessibleEvent {
  enum class Kind { kName, kText, kCaret, kSelection };
  Kind kind;
  // Qt only: a text change's UTF-16 position and texts; the caret's
  // position; a selection's start and end.
  int position = -1, end = -1;
  String removed, inserted;
};
void WatchAccessibleEvents(const TControl& control,
                           std::function<void(const AccessibleEvent&)> handler);

// ---- Qt only: a pane's accessible text, in UTF-16 positions ----
struct AccessibleTextState {
  int count = -1, caret = -1, selections = -1, selection_start = -1, selection_end = -1;
};
AccessibleTextState AccessibleText(const TControl& control);
String AccessibleRange(const TControl& control, int from, int to);
// The character, word or line before, at or after `offset` (`side` -1, 0
// or 1), with its range; none gives -1, -1.
enum class TextUnit { kCharacter, kWord, kLine };
struct AccessiblePiece {
  String text;
  int start = -1, end = -1;
  bool operator==(const AccessiblePiece&) const = default;
};
AccessiblePiece AccessiblePieceNear(const TControl& control, int offset, TextUnit unit, int side);
// As a screen reader's user does it through the interface.
void AccessibleSelect(const TControl& control, int from, int to);
void AccessibleReplace(const TControl& control, int from, int to, std::u16string_view text);
// The position nearest to a point in screen coordinates; -1 outside.
int AccessibleOffsetAt(const TControl& control, int x, int y);

}  // namespace classlib::testing
