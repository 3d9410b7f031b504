// The text view's model, whatever draws it: rows, the caret, editing, undo
// and an input method's text, driven by keys as both backends pass them on.
#include "memo_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using classlib::detail::MemoModel;
using Key = MemoModel::Key;

namespace {

// One pixel per byte: enough to tell columns apart.
class ByteMeasure : public MemoModel::Measure {
 public:
  explicit ByteMeasure(const MemoModel& model) : model_(model) {}
  double OffsetX(std::size_t row, std::size_t offset) override {
    return static_cast<double>(offset - model_.RowStart(row));
  }
  std::size_t OffsetAtX(std::size_t row, double x) override {
    const std::size_t start = model_.RowStart(row);
    std::size_t at = std::min(start + static_cast<std::size_t>(x), model_.RowEnd(row));
    while (at > start && (static_cast<unsigned char>(model_.Text()[at]) & 0xC0) == 0x80) --at;
    return at;
  }
  std::size_t PageRows() override { return 3; }

 private:
  const MemoModel& model_;
};

std::vector<std::size_t> Starts(const MemoModel& model) {
  std::vector<std::size_t> starts;
  for (std::size_t row = 0; row < model.RowCount(); ++row) starts.push_back(model.RowStart(row));
  return starts;
}

// Every row within its bounds: a row ends at a line break or at a character
// boundary no further than kMaxRowBytes on; every line break ends a row.
void ExpectRowsHold(const MemoModel& model) {
  const std::string& text = model.Text();
  std::vector<std::size_t> breaks_after;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      breaks_after.push_back(i + 1);
    }
  }
  std::size_t next_break = 0;
  ASSERT_EQ(model.RowStart(0), 0u);
  for (std::size_t row = 1; row < model.RowCount(); ++row) {
    const std::size_t start = model.RowStart(row), previous = model.RowStart(row - 1);
    ASSERT_GT(start, previous);
    while (next_break < breaks_after.size() && breaks_after[next_break] < start) {
      FAIL() << "a line break at " << breaks_after[next_break] << " ends no row";
    }
    if (next_break < breaks_after.size() && breaks_after[next_break] == start) {
      ++next_break;
      continue;
    }
    // A split: inside a line, at a character boundary, not before a break.
    EXPECT_LE(start - previous, MemoModel::kMaxRowBytes) << "row " << row;
    EXPECT_NE(static_cast<unsigned char>(text[start]) & 0xC0, 0x80u) << "row " << row;
    EXPECT_TRUE(text[start] != '\r' && text[start] != '\n') << "row " << row;
    EXPECT_TRUE(text[start - 1] != '\r' && text[start - 1] != '\n') << "row " << row;
  }
  EXPECT_EQ(next_break, breaks_after.size()) << "line breaks after the last row start";
  EXPECT_LE(text.size() - model.RowStart(model.RowCount() - 1), MemoModel::kMaxRowBytes);
}

TEST(MemoModelTest, RowsAreLinesSplitAtTheRowLength) {
  const std::string x4096(4096, 'x');
  const struct {
    const char* name;
    std::string text;
    std::vector<std::size_t> starts;
  } cases[] = {
      {"empty", "", {0}},
      {"CR LF, lone CR, lone LF, final break", "a\r\nb\rc\nd\r\n", {0, 3, 5, 7, 10}},
      {"a break right after a full row splits nothing more", x4096 + "\r\ny", {0, 4098}},
      {"a long line in rows", x4096 + x4096 + "z", {0, 4096, 8192}},
      {"a character ending the row length ends the row", std::string(4093, 'x') + "東y", {0, 4096}},
      {"a line of 3-byte characters in whole ones",
       [] {
         std::string text;
         for (int k = 0; k < 2000; ++k) text += "東";
         return text;
       }(),
       {0, 4095}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoModel model;
    model.SetText(c.text);
    EXPECT_EQ(Starts(model), c.starts);
    ExpectRowsHold(model);
  }
}

// A character of 2, 3 or 4 bytes that the row length cuts starts the next
// row, before a line break too: no row is longer than the row length.
TEST(MemoModelTest, ACharacterTheRowLengthCutsStartsTheNextRow) {
  for (const std::string character : {"é", "東", "𝄞"}) {
    for (std::size_t before = 1; before < character.size(); ++before) {
      const std::size_t start = MemoModel::kMaxRowBytes - before;
      for (const std::string after : {"y", "", "\r\nz"}) {
        SCOPED_TRACE(testing::Message() << character.size() << " bytes, " << before
                                        << " of them in the row, then [" << after << "]");
        MemoModel model;
        model.SetText(std::string(start, 'x') + character + after);
        ASSERT_GE(model.RowCount(), 2u);
        EXPECT_EQ(model.RowStart(1), start);
        EXPECT_EQ(model.RowBytes(1).substr(0, character.size()), character);
        ExpectRowsHold(model);
      }
    }
  }
}

// Bytes that are no UTF-8 at all still make rows of the row length: a row
// never ends before it begins.
TEST(MemoModelTest, ContinuationBytesAloneAreCutAtTheRowLength) {
  MemoModel model;
  model.SetText(std::string(5000, '\x80'));
  EXPECT_EQ(Starts(model), (std::vector<std::size_t>{0, 4096}));
}

// A keystroke in a long line rescans the row it is in, not the line: the
// rows after it only move (a row grown past the row length gives a short
// one).
TEST(MemoModelTest, AnEditInALongLineMovesTheLaterRows) {
  MemoModel model;
  model.SetText(std::string(5 * 4096, 'x'));
  ByteMeasure measure(model);
  model.MoveCaret(10, false);
  model.EditSelection("y");
  EXPECT_EQ(Starts(model), (std::vector<std::size_t>{0, 4096, 4097, 8193, 12289, 16385}));
  model.Backspace();
  model.Backspace();
  EXPECT_EQ(Starts(model), (std::vector<std::size_t>{0, 4094, 4095, 8191, 12287, 16383}));
  ExpectRowsHold(model);
}

// A text whose rows were found off to the side and then taken over stands
// as if set: its rows, the caret at its start, no undo; the count of the
// user's edits goes on (a pane's Modified() compares it) and the revision
// moves (the UTF-16 copy is made again).
TEST(MemoModelTest, ATakenTextIsAsIfSet) {
  const std::string text = std::string(5000, 'x') + "\r\ny\rz\n";
  MemoModel set;
  set.SetText(text);
  MemoModel model;
  model.SetText("abc");
  model.MoveCaret(2, false);
  model.EditSelection("Q");
  const std::uint64_t edits = model.UserEdits();
  const std::uint64_t revision = model.Revision();
  MemoModel prepared;
  prepared.SetText(text);
  model.TakeText(prepared);
  EXPECT_EQ(model.Text(), text);
  EXPECT_EQ(Starts(model), Starts(set));
  EXPECT_EQ(model.LongestRow(), set.LongestRow());
  EXPECT_EQ(model.Caret(), 0u);
  EXPECT_EQ(model.Anchor(), 0u);
  EXPECT_FALSE(model.CanUndo());
  EXPECT_EQ(model.HistoryBytes(), 0u);
  EXPECT_EQ(model.UserEdits(), edits);
  EXPECT_GT(model.Revision(), revision);
  ExpectRowsHold(model);
}

// Random edits, program appends, undo and redo keep every row within its
// bounds and every line break at a row's end.
TEST(MemoModelTest, RowsHoldThroughRandomEdits) {
  std::mt19937 random(23);
  const std::string pieces[] = {"a", "東", "\r\n", "\r", "\n", std::string(3000, 'q'), "", "é\r"};
  MemoModel model;
  model.SetText(std::string(9000, 'x') + "\r\n" + std::string(5000, 'y'));
  for (int step = 0; step < 2000; ++step) {
    const std::size_t size = model.Text().size();
    std::size_t a = random() % (size + 1), b = random() % (size + 1);
    // Offsets at character boundaries, as a caret's are.
    while (a > 0 && (static_cast<unsigned char>(model.Text()[a % size]) & 0xC0) == 0x80) --a;
    while (b > 0 && (static_cast<unsigned char>(model.Text()[b % size]) & 0xC0) == 0x80) --b;
    switch (random() % 6) {
      case 0:
        model.Undo();
        break;
      case 1:
        model.Redo();
        break;
      case 2:
        model.Append(pieces[random() % std::size(pieces)]);
        break;
      default:
        model.MoveCaret(a, false);
        model.MoveCaret(b % (b > 0 && b == size ? size + 1 : size + 1), true);
        model.EditSelection(pieces[random() % std::size(pieces)]);
    }
    ExpectRowsHold(model);
    if (HasFatalFailure() || HasFailure()) {
      FAIL() << "after step " << step;
    }
  }
}

struct KeyCase {
  const char* name;
  std::string start;
  // Keys, each a key with "S" (Shift) and "C" (Ctrl) before it, or text.
  std::vector<std::string> steps;
  std::string text;
  std::size_t caret_row = SIZE_MAX;  // checked when set
};

Key KeyNamed(std::string_view name) {
  static const std::pair<const char*, Key> keys[] = {
      {"Left", Key::kLeft},    {"Right", Key::kRight},   {"Up", Key::kUp},
      {"Down", Key::kDown},    {"PageUp", Key::kPageUp}, {"PageDown", Key::kPageDown},
      {"Home", Key::kHome},    {"End", Key::kEnd},       {"Enter", Key::kEnter},
      {"BS", Key::kBackspace}, {"Del", Key::kDelete},    {"A", Key::kA},
      {"C", Key::kC},          {"V", Key::kV},           {"X", Key::kX},
      {"Y", Key::kY},          {"Z", Key::kZ},
  };
  for (const auto& [n, k] : keys) {
    if (name == n) return k;
  }
  ADD_FAILURE() << "no key " << name;
  return Key::kOther;
}

TEST(MemoModelTest, KeysGiveTheExpectedText) {
  const std::string split_line = std::string(4096, 'x') + std::string(100, 'y');
  const KeyCase cases[] = {
      {"Enter is CR LF", "ab", {"key:CEnd", "key:Enter", "c"}, "ab\r\nc"},
      {"Backspace and Delete take CR LF as one",
       "a\r\nb\r\nc",
       {"key:CEnd", "key:Left", "key:BS", "key:CHome", "key:Right", "key:Del"},
       "abc"},
      {"undo a key at a time, Ctrl+Y redoes",
       "ab",
       {"key:CEnd", "c", "d", "key:CZ", "key:CZ", "key:CY"},
       "abc"},
      {"Ctrl+Shift+Z redoes too", "ab", {"key:CEnd", "c", "key:CZ", "key:CSZ"}, "abc"},
      {"Up and Down keep the column",
       "abcd\r\nx\r\nabcd",
       {"key:CHome", "key:Right", "key:Right", "key:Right", "key:Down", "key:Down", "Z"},
       "abcd\r\nx\r\nabcZd"},
      {"End on a split row stays on that row", split_line, {"key:CHome", "key:End"}, split_line, 0},
      {"End on a split row, then typing, lands at the caret",
       split_line,
       {"key:CHome", "key:End", "!"},
       std::string(4096, 'x') + "!" + std::string(100, 'y')},
      {"Down from the end of a split row",
       split_line + "\r\nz",
       {"key:CHome", "key:End", "key:Down"},
       split_line + "\r\nz",
       1},
      {"Home after End on a split row goes to that row's start",
       split_line,
       {"key:CHome", "key:End", "key:Home", "^"},
       "^" + split_line},
      {"deleting between a lone CR and a lone LF: typing lands where the caret shows",
       "a\rX\nb",
       {"key:CHome", "key:Right", "key:Right", "key:Del", "Y"},
       "aY\r\nb",
       0},
      {"Backspace between a lone CR and a lone LF",
       "a\rX\nb",
       {"key:CHome", "key:Down", "key:End", "key:BS", "Y"},
       "aY\r\nb",
       0},
      {"select all and type", "a\r\nb", {"key:CA", "z"}, "z"},
      {"Shift extends, typing replaces",
       "hello",
       {"key:CHome", "key:SRight", "key:SRight", "J"},
       "Jllo"},
      {"an input method's line break is CR LF", "a", {"key:CEnd", "ime:x\ny\rz"}, "ax\r\ny\r\nz"},
      {"Page Down moves a page",
       "0\r\n1\r\n2\r\n3\r\n4",
       {"key:CHome", "key:PageDown", "!"},
       "0\r\n1\r\n2\r\n!3\r\n4"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoModel model;
    ByteMeasure measure(model);
    model.SetText(c.start);
    for (const std::string& step : c.steps) {
      if (step.starts_with("key:")) {
        std::string_view name = std::string_view(step).substr(4);
        bool ctrl = false, shift = false;
        if (name.size() > 1 && name[0] == 'C' && name != "C") ctrl = true, name.remove_prefix(1);
        if (name.size() > 1 && name[0] == 'S') shift = true, name.remove_prefix(1);
        EXPECT_NE(model.PressKey(KeyNamed(name), shift, ctrl, measure),
                  MemoModel::KeyResult::kIgnored)
            << step;
      } else if (step.starts_with("ime:")) {
        model.Commit(std::string_view(step).substr(4));
      } else {
        model.EditSelection(step);
      }
    }
    EXPECT_EQ(model.Text(), c.text);
    if (c.caret_row != SIZE_MAX) {
      EXPECT_EQ(model.CaretRow(), c.caret_row);
    }
    ExpectRowsHold(model);
  }
}

TEST(MemoModelTest, ClipboardKeysAreLeftToTheView) {
  MemoModel model;
  ByteMeasure measure(model);
  model.SetText("abc");
  using R = MemoModel::KeyResult;
  EXPECT_EQ(model.PressKey(Key::kC, false, true, measure), R::kCopy);
  EXPECT_EQ(model.PressKey(Key::kX, false, true, measure), R::kCut);
  EXPECT_EQ(model.PressKey(Key::kV, false, true, measure), R::kPaste);
  EXPECT_EQ(model.PressKey(Key::kV, false, false, measure), R::kIgnored);  // typed as text
  EXPECT_EQ(model.Text(), "abc");
}

TEST(MemoModelTest, ComposingChangesNoTextUntilCommitted) {
  MemoModel model;
  model.SetText("東京");
  model.MoveCaret(model.Text().size(), false);
  model.Compose(u"にほん", 2);
  EXPECT_EQ(model.Text(), "東京");
  EXPECT_EQ(model.Preedit(), u"にほん");
  EXPECT_EQ(model.PreeditCursor(), 2);
  model.Commit("日本");
  model.Compose(u"", 0);
  EXPECT_EQ(model.Text(), "東京日本");
  model.Undo();
  EXPECT_EQ(model.Text(), "東京");
}

// Undo keeps at most the larger of 64 MiB and the text's size, oldest steps
// dropped first; what it keeps still undoes.
TEST(MemoModelTest, UndoHistoryStaysWithinItsBudget) {
  MemoModel model;
  ByteMeasure measure(model);
  const std::string text(24 << 20, 'a');
  model.SetText(text);
  std::string clipboard;
  for (int round = 0; round < 5; ++round) {
    model.PressKey(Key::kA, false, true, measure);
    clipboard = std::string(model.Selection());
    model.EditSelection({});         // Ctrl+X
    model.EditSelection(clipboard);  // Ctrl+V
    EXPECT_LE(model.HistoryBytes(), MemoModel::kMinHistoryBytes) << "round " << round;
  }
  // The newest steps undo: the paste, then the cut.
  model.Undo();
  EXPECT_EQ(model.Text(), "");
  model.Undo();
  EXPECT_EQ(model.Text().size(), text.size());
  while (model.CanUndo()) model.Undo();
  EXPECT_EQ(model.Text().size(), text.size());

  // A text larger than the floor keeps at least one step of its size.
  MemoModel big;
  big.SetText(std::string(MemoModel::kMinHistoryBytes + 1, 'b'));
  big.SelectAll();
  big.EditSelection("c");
  EXPECT_TRUE(big.CanUndo());
  big.Undo();
  EXPECT_EQ(big.Text().size(), MemoModel::kMinHistoryBytes + 1);
}

// ---- What accessibility tools are told -------------------------------------

// The UTF-16 position of every byte offset, counted from the start.
std::vector<std::size_t> Positions(const std::string& text) {
  std::vector<std::size_t> positions(text.size() + 1, 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    positions[i + 1] = positions[i] + ((b & 0xC0) == 0x80 ? 0 : b >= 0xF0 ? 2 : 1);
  }
  return positions;
}

// A mixture of one- to four-byte characters and line breaks.
std::string Mixed(std::mt19937& random, std::size_t bytes) {
  static const char* const pieces[] = {"a",    "bc", "\xC3\xA9", "\xE6\x9D\xB1", "\xF0\x9F\x97\xBA",
                                       "\r\n", "\r", "\n"};
  std::string out;
  while (out.size() < bytes) out += pieces[random() % std::size(pieces)];
  return out;
}

// Positions and offsets convert both ways as a count from the start gives
// them, through every kind of change, with the checkpoints in use across
// them: edits before, inside and after the part found, inserts of many
// steps, undo, redo, appends and new texts.
TEST(MemoModelTest, Utf16PositionsFollowEveryChange) {
  std::mt19937 random(7);
  MemoModel model;
  model.SetText(Mixed(random, 6 * MemoModel::kPositionStep));
  int checked = 0;
  for (int step = 0; step < 150; ++step) {
    const std::string& text = model.Text();
    const std::vector<std::size_t> positions = Positions(text);
    ASSERT_EQ(model.Utf16Size(), positions.back()) << "step " << step;
    for (int probe = 0; probe < 12; ++probe) {
      std::size_t at = random() % (text.size() + 1);
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
      ASSERT_EQ(model.PositionOf(at), positions[at]) << "step " << step << " offset " << at;
      ASSERT_EQ(model.OffsetAt(positions[at]), at) << "step " << step << " offset " << at;
      // Between a surrogate pair's units: the character's start.
      if (at < text.size() && static_cast<unsigned char>(text[at]) >= 0xF0) {
        ASSERT_EQ(model.OffsetAt(positions[at] + 1), at) << "step " << step;
      }
      ++checked;
    }
    EXPECT_EQ(model.OffsetAt(positions.back() + 3), text.size());

    const std::size_t size = text.size();
    std::size_t a = random() % (size + 1), b = random() % (size + 1);
    while (a > 0 && a < size && (static_cast<unsigned char>(text[a]) & 0xC0) == 0x80) --a;
    while (b > 0 && b < size && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) --b;
    switch (random() % 8) {
      case 0:
        model.Undo();
        break;
      case 1:
        model.Redo();
        break;
      case 2:
        model.Append(Mixed(random, 1 + random() % 100));
        break;
      case 3:
        model.MoveCaret(a, false);
        model.EditSelection(Mixed(random, 3 * MemoModel::kPositionStep));
        break;
      case 4:
        if (step % 40 == 4) model.SetText(Mixed(random, 5 * MemoModel::kPositionStep));
        break;
      default:
        model.MoveCaret(a, false);
        model.MoveCaret(std::min(b, a + 3 * MemoModel::kPositionStep), true);
        model.EditSelection(Mixed(random, random() % 20));
    }
  }
  EXPECT_EQ(checked, 150 * 12);
}

// The value is read whole: a text up to kValueBytes is given as it is, a
// longer one as its first rows that fit, each row whole.
TEST(MemoModelTest, TheValueIsTheTextOrItsFirstRowsThatFit) {
  std::string rows;
  for (int i = 0; rows.size() <= 2 * MemoModel::kValueBytes; ++i) {
    rows += "35.6," + std::to_string(i) + ",\xE6\x9D\xB1\r\n";
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"small", "lat,lon\r\n1,2\r\n"},
      {"at the limit", std::string(MemoModel::kValueBytes, 'x')},
      {"rows beyond it", rows},
      {"one line beyond it", std::string(MemoModel::kValueBytes + 5000, 'y')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoModel model;
    model.SetText(c.text);
    const std::string_view value = model.ValueText();
    EXPECT_EQ(value, std::string_view(c.text).substr(0, value.size()));
    if (c.text.size() <= MemoModel::kValueBytes) {
      EXPECT_EQ(value.size(), c.text.size());
      continue;
    }
    EXPECT_LE(value.size(), MemoModel::kValueBytes);
    EXPECT_GT(value.size(), MemoModel::kValueBytes - MemoModel::kMaxRowBytes - 2);
    EXPECT_EQ(model.RowStart(model.RowOf(value.size())), value.size()) << "ends a row";
  }
}

// A watcher hears of each change before it is made: the bytes it replaces,
// as they still stand, and what replaces them.
TEST(MemoModelTest, AWatcherIsToldOfEachChangeBeforeItIsMade) {
  struct Heard : MemoModel::Watcher {
    const MemoModel* model = nullptr;
    std::string before;  // the text as it stood when told
    std::size_t at = 0;
    std::string removed, inserted;
    int told = 0;
    void Replacing(std::size_t a, std::string_view r, std::string_view i) noexcept override {
      before = model->Text();
      at = a;
      removed = r;
      inserted = i;
      ++told;
    }
  };
  const struct {
    const char* name;
    std::function<void(MemoModel&)> change;
  } cases[] = {
      {"set", [](MemoModel& m) { m.SetText("new\r\ntext"); }},
      {"typed", [](MemoModel& m) { m.MoveCaret(2, false), m.EditSelection("\xE6\x9D\xB1"); }},
      {"selection replaced",
       [](MemoModel& m) { m.MoveCaret(1, false), m.MoveCaret(6, true), m.EditSelection("Z"); }},
      {"backspace over CR LF", [](MemoModel& m) { m.MoveCaret(5, false), m.Backspace(); }},
      {"appended", [](MemoModel& m) { m.Append("3,4\r\n"); }},
      {"taken",
       [](MemoModel& m) {
         MemoModel prepared;
         prepared.SetText("taken");
         m.TakeText(prepared);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoModel model;
    model.SetText("lat\r\n1,2\r\n");
    Heard heard;
    heard.model = &model;
    model.Watch(&heard);
    c.change(model);
    ASSERT_EQ(heard.told, 1);
    EXPECT_EQ(heard.before.substr(heard.at, heard.removed.size()), heard.removed);
    std::string after = heard.before;
    after.replace(heard.at, heard.removed.size(), heard.inserted);
    EXPECT_EQ(model.Text(), after);
    // Undo tells the change back.
    if (model.CanUndo()) {
      model.Undo();
      EXPECT_EQ(heard.told, 2);
      std::string undone = after;
      undone.replace(heard.at, heard.removed.size(), heard.inserted);
      EXPECT_EQ(model.Text(), undone);
      EXPECT_EQ(undone, "lat\r\n1,2\r\n");
    }
  }
}

}  // namespace
