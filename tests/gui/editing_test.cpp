// Editing in a pane as a user does it, through the toolkit's own key and
// input-method events: each case starts from a text, takes its steps and
// must leave the expected text (and clipboard).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "classlib/forms.h"
#include "classlib/testing.h"

using namespace classlib;
namespace t = classlib::testing;
using t::Key;

namespace {

// One user action. The kind decides which fields count: kType and kClipboard read text, kKey reads
// key, shift and ctrl, and kCompose reads text and commit. The helpers below fill the fields by
// position, so their order here must match.
struct Step {
  enum Kind { kType, kKey, kCompose, kClipboard } kind;
  String text = {};  // typed, composed or put on the clipboard
  // Read for kKey steps alone; in other steps it is a filler.
  Key key = Key::Enter;
  bool shift = false, ctrl = false;
  String commit = {};  // what an input method commits
};

Step Type(std::u16string_view text) {
  return {Step::kType, String(text)};
}
Step Press(Key key) {
  return {Step::kKey, {}, key};
}
Step Shift(Key key) {
  return {Step::kKey, {}, key, true};
}
Step Ctrl(Key key) {
  return {Step::kKey, {}, key, false, true};
}
// Enter and the two false values only fill the places before commit. An empty commit leaves the
// composition open; an empty preedit with a commit ends it with that text.
Step Compose(std::u16string_view preedit, std::u16string_view commit) {
  return {Step::kCompose, String(preedit), Key::Enter, false, false, String(commit)};
}
Step Clipboard(std::u16string_view text) {
  return {Step::kClipboard, String(text)};
}

// A case without a clipboard value leaves the clipboard unchecked. The clipboard is not reset
// between cases, so one that pastes puts its own text there first.
struct EditCase {
  const char* name;
  String start;
  std::vector<Step> steps;
  String text;
  std::optional<String> clipboard = std::nullopt;
};

class EditingTest : public ::testing::Test {
 protected:
  // Runs before each test body, so Initialize has been called by the time a test makes its memo.
  void SetUp() override { Application->Initialize(); }
};

TEST_F(EditingTest, KeystrokesGiveTheExpectedText) {
  // In the Home-after-End case, End stops within the first shown row, so Home comes back to offset
  // 0 and the "^" lands before the whole text.
  const String long_line(10000, u'x');  // longer than a row is shown
  // A case with a start text first sets the caret or selects all, so none relies on where SetText
  // leaves the caret. In the undo case "abcd" goes back to "abc", then "ab"; the third undo finds
  // nothing, as the start text is no undo step, and one redo gives "abc". In the lone CR and LF
  // case, deleting X joins the two into one break; the caret may not stay inside it, so Y goes
  // before it: "aY\r\nb".
  const EditCase cases[] = {
      {"typing", u"", {Type(u"abc")}, u"abc"},
      {"typing beyond ASCII", u"", {Type(u"é東\U0001F5FA")}, u"é東\U0001F5FA"},
      {"Enter is CR LF", u"", {Type(u"a"), Press(Key::Enter), Type(u"b")}, u"a\r\nb"},
      {"Enter at the end", u"a", {Ctrl(Key::End), Press(Key::Enter)}, u"a\r\n"},
      {"Backspace across CR LF",
       u"a\r\nb",
       {Ctrl(Key::End), Press(Key::Left), Press(Key::Backspace)},
       u"ab"},
      {"Delete across CR LF",
       u"a\r\nb",
       {Ctrl(Key::Home), Press(Key::Right), Press(Key::Delete)},
       u"ab"},
      {"caret steps over CR LF as one",
       u"a\r\nb",
       {Ctrl(Key::Home), Press(Key::Right), Press(Key::Right), Type(u"x")},
       u"a\r\nxb"},
      {"Backspace of whole characters",
       u"日本\U0001F5FA",
       {Ctrl(Key::End), Press(Key::Backspace), Press(Key::Backspace)},
       u"日"},
      {"a lone CR or LF is kept, and is one break",
       u"a\rb\nc",
       {Ctrl(Key::End), Type(u"d"), Press(Key::Left), Press(Key::Left), Press(Key::Backspace)},
       u"a\rbcd"},
      {"selection and copy",
       u"hello world",
       {Ctrl(Key::Home), Shift(Key::Right), Shift(Key::Right), Shift(Key::Right), Shift(Key::Right),
        Shift(Key::Right), Ctrl(Key::C)},
       u"hello world",
       u"hello"},
      {"cut",
       u"hello world",
       {Ctrl(Key::Home), Shift(Key::End), Ctrl(Key::X)},
       u"",
       u"hello world"},
      {"copy across lines keeps CR LF",
       u"ab\r\ncd",
       {Ctrl(Key::Home), Press(Key::Right), Shift(Key::Down), Ctrl(Key::C)},
       u"ab\r\ncd",
       u"b\r\nc"},
      {"typing replaces the selection",
       u"ab\r\ncd",
       {Ctrl(Key::Home), Press(Key::Right), Shift(Key::Down), Type(u"X")},
       u"aXd"},
      {"paste makes line breaks CR LF",
       u"ab",
       {Clipboard(u"x\ny\rz"), Ctrl(Key::End), Ctrl(Key::V)},
       u"abx\r\ny\r\nz"},
      {"select all and delete", u"a\r\nb\r\n", {Ctrl(Key::A), Press(Key::Delete)}, u""},
      {"undo a key at a time, then redo",
       u"ab",
       {Ctrl(Key::End), Type(u"cd"), Ctrl(Key::Z), Ctrl(Key::Z), Ctrl(Key::Z), Ctrl(Key::Y)},
       u"abc"},
      {"undo a Backspace across CR LF",
       u"a\r\nb",
       {Ctrl(Key::End), Press(Key::Left), Press(Key::Backspace), Ctrl(Key::Z), Type(u"x")},
       u"a\r\nxb"},
      {"undo a paste over a selection",
       u"abc",
       {Clipboard(u"Z"), Ctrl(Key::A), Ctrl(Key::V), Ctrl(Key::Z)},
       u"abc"},
      {"Up and Down keep the column",
       u"abcd\r\nx\r\nabcd",
       {Ctrl(Key::Home), Press(Key::Right), Press(Key::Right), Press(Key::Right), Press(Key::Down),
        Press(Key::Down), Type(u"Z")},
       u"abcd\r\nx\r\nabcZd"},
      {"Home and End of a line",
       u"abc\r\ndef\r\nghi",
       {Ctrl(Key::Home), Press(Key::Down), Press(Key::End), Type(u"!"), Press(Key::Home),
        Type(u"^")},
       u"abc\r\n^def!\r\nghi"},
      {"Tab is not typed", u"ab", {Ctrl(Key::End), Press(Key::Tab)}, u"ab"},
      {"an input method composes, then commits",
       u"東京",
       {Ctrl(Key::End), Compose(u"に", u""), Compose(u"にほん", u""), Compose(u"", u"日本")},
       u"東京日本"},
      {"a commit replaces the selection",
       u"abc",
       {Ctrl(Key::A), Compose(u"かん", u""), Compose(u"", u"漢字")},
       u"漢字"},
      {"composing alone changes nothing", u"abc", {Ctrl(Key::End), Compose(u"に", u"")}, u"abc"},
      {"Home after End on a split row goes to that row's start",
       long_line,
       {Ctrl(Key::Home), Press(Key::End), Press(Key::Home), Type(u"^")},
       u"^" + long_line},
      {"deleting between a lone CR and a lone LF, then typing at the caret",
       u"a\rX\nb",
       {Ctrl(Key::Home), Press(Key::Right), Press(Key::Right), Press(Key::Delete), Type(u"Y")},
       u"aY\r\nb"},
      {"a line break an input method commits is CR LF",
       u"a",
       {Ctrl(Key::End), Compose(u"", u"x\ny")},
       u"ax\r\ny"},
      {"Ctrl+Shift+Z redoes as Ctrl+Y does",
       u"ab",
       {Ctrl(Key::End), Type(u"c"), Ctrl(Key::Z), {Step::kKey, {}, Key::Z, true, true}},
       u"abc"},
      {"a long line shown in rows is still one line",
       long_line,
       {Ctrl(Key::End), Type(u"y"), Press(Key::Enter), Type(u"z")},
       long_line + u"y\r\nz"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new memo for each case keeps the undo history, selection and any open composition of one
    // case out of the next.
    TMemo memo(nullptr);
    memo.SetText(c.start);
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::kType:
          t::TypeText(memo, step.text);
          break;
        case Step::kKey:
          t::PressKey(memo, step.key, step.shift, step.ctrl);
          break;
        case Step::kCompose:
          t::ComposeText(memo, step.text, step.commit);
          break;
        case Step::kClipboard:
          t::SetClipboardText(step.text);
          break;
      }
    }
    EXPECT_EQ(memo.Text(), c.text);
    // The UTF-8 text is read separately and must agree with the UTF-16 text after the same edits.
    EXPECT_EQ(memo.TextUtf8(), StringToUtf8(c.text));
    if (c.clipboard) {
      EXPECT_EQ(t::ClipboardText(), *c.clipboard);
    }
  }
}

// The lines the program reads back follow the user's edits.
TEST_F(EditingTest, LinesFollowTheEdits) {
  TMemo memo(nullptr);
  memo.Lines->Add(u"lat,lon,name,snippet,description");
  memo.Lines->Add(u"1,2,A,undefined,undefined");
  // Each Add ends its line with CR LF, so Ctrl+End lands on an empty third line and the typing
  // starts a row of its own.
  t::PressKey(memo, Key::End, false, true);
  t::TypeText(memo, u"3,4,B");
  t::PressKey(memo, Key::Enter);
  // Enter leaves an empty rest after the last break, which is not counted: 3 lines, not 4.
  EXPECT_EQ(memo.Lines->Count(), 3);
  EXPECT_EQ((*memo.Lines)[2], u"3,4,B");
  // Add must continue after the break the user typed, neither joining "3,4,B" nor leaving a blank
  // line between.
  memo.Lines->Add(u"after");
  EXPECT_EQ(memo.Text(),
            u"lat,lon,name,snippet,description\r\n1,2,A,undefined,undefined\r\n3,4,B\r\nafter\r\n");
}

}  // namespace

// The vertical scroll bar follows the caret through more rows than a 16-bit
// position holds, both ways.
TEST_F(EditingTest, TheScrollBarFollowsTheCaretPastSixteenBits) {
  TMemo memo(nullptr);
  memo.SetScrollBars(TScrollStyle::ssBoth);
  // A height of 200 shows far fewer rows than the text has, so the caret cannot reach the end
  // without scrolling.
  memo.SetBounds(0, 0, 300, 200);
  std::string text;
  // Above 65,535, the largest unsigned 16-bit value. A position cut to 16 bits would read at most
  // that, well short of the 99,950 that the check below demands.
  const int rows = 100000;
  for (int i = 0; i < rows; ++i) text += "row " + std::to_string(i) + "\r\n";
  memo.SetTextUtf8(std::move(text));
  // Setting the text must leave the view at the top.
  EXPECT_EQ(t::VerticalScrollPosition(memo), 0);
  t::PressKey(memo, Key::End, false, true);
  // The last row (empty, after the final break) is in view.
  EXPECT_GT(t::VerticalScrollPosition(memo), rows - 50);
  // The position counts rows. The 50 rows of slack below allow for it naming the top row in view
  // rather than the caret's row.
  EXPECT_LE(t::VerticalScrollPosition(memo), rows);
  // Up leaves the empty row after the final break for "row 99999", and End goes behind its last
  // digit, so the "!" shows that the caret is really on that row and the count stays the same.
  t::PressKey(memo, Key::Up);
  t::PressKey(memo, Key::End);
  t::TypeText(memo, u"!");
  EXPECT_EQ(memo.Lines->Count(), rows);
  EXPECT_EQ((*memo.Lines)[rows - 1], u"row 99999!");
  // The way back: the bar must return to exactly 0 from a position beyond 16 bits.
  t::PressKey(memo, Key::Home, false, true);
  EXPECT_EQ(t::VerticalScrollPosition(memo), 0);
}
