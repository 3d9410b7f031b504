// A pane's accessible text on Qt, as a screen reader reads it: ranges,
// characters, words and lines in UTF-16 positions, the caret and the
// selection, edits through the interface, and the changes told with their
// place and text; a large text read from its end without a whole copy.
#include "commands.h"

namespace commands_test {
namespace {

using Kind = t::AccessibleEvent::Kind;
using t::TextUnit;

// Rows, a CR LF, a word break, a character of three bytes and one of two
// UTF-16 units: positions 0-8 "lat,lon\r\n", 9-21 "Tokyo Japan\r\n", 22 東,
// 23-24 the map.
constexpr char kText[] = "lat,lon\r\nTokyo Japan\r\n\xE6\x9D\xB1\xF0\x9F\x97\xBA";
constexpr int kCount = 25;

class AccessibleTextTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    Form1->Show();
    Application->ProcessMessages();
    memo_ = Form1->Memo2;
    memo_->SetTextUtf8(kText);
    t::SetFocus(*memo_);
    Application->ProcessMessages();
  }
  void TearDown() override {
    t::WatchAccessibleEvents(*memo_, nullptr);
    CommandsTest::TearDown();
  }

  void Listen() {
    t::WatchAccessibleEvents(*memo_, [this](const t::AccessibleEvent& e) { heard_.push_back(e); });
    Application->ProcessMessages();
    heard_.clear();
  }
  // The events heard since the last call, of the kinds asked for.
  std::vector<t::AccessibleEvent> Heard(std::initializer_list<Kind> kinds) {
    Application->ProcessMessages();
    std::vector<t::AccessibleEvent> out;
    for (const auto& e : heard_) {
      if (std::find(kinds.begin(), kinds.end(), e.kind) != kinds.end()) out.push_back(e);
    }
    heard_.clear();
    return out;
  }

  TMemo* memo_ = nullptr;
  std::vector<t::AccessibleEvent> heard_;
};

TEST_F(AccessibleTextTest, TheTextIsReadInRangesOfUtf16Positions) {
  EXPECT_EQ(t::AccessibleText(*memo_).count, kCount);
  const struct {
    int from, to;
    std::u16string_view text;
  } cases[] = {
      {0, kCount, u"lat,lon\r\nTokyo Japan\r\n東🗺"},
      {9, 14, u"Tokyo"},
      {7, 9, u"\r\n"},
      {22, 25, u"東🗺"},
      {20, -1, u"\r\n東🗺"},  // to the end
      {25, 25, u""},
      {30, 40, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t::AccessibleRange(*memo_, c.from, c.to), c.text) << c.from << "-" << c.to;
  }
}

TEST_F(AccessibleTextTest, CharactersWordsAndLinesAreFoundAroundAnOffset) {
  const struct {
    int offset;
    TextUnit unit;
    int side;
    t::AccessiblePiece piece;
  } cases[] = {
      {0, TextUnit::kCharacter, 0, {u"l", 0, 1}},
      {7, TextUnit::kCharacter, 0, {u"\r\n", 7, 9}},  // a CR LF is one character
      {9, TextUnit::kCharacter, -1, {u"\r\n", 7, 9}},
      {23, TextUnit::kCharacter, 0, {u"🗺", 23, 25}},
      {24, TextUnit::kCharacter, 0, {u"🗺", 23, 25}},  // inside the pair
      {22, TextUnit::kCharacter, 1, {u"🗺", 23, 25}},
      {23, TextUnit::kCharacter, 1, {u"", -1, -1}},
      {kCount, TextUnit::kCharacter, 0, {u"", -1, -1}},
      {0, TextUnit::kCharacter, -1, {u"", -1, -1}},
      {10, TextUnit::kWord, 0, {u"Tokyo", 9, 14}},
      {14, TextUnit::kWord, 0, {u" ", 14, 15}},
      {15, TextUnit::kWord, -1, {u" ", 14, 15}},
      {9, TextUnit::kWord, 1, {u" ", 14, 15}},
      {16, TextUnit::kWord, 0, {u"Japan", 15, 20}},
      {12, TextUnit::kLine, 0, {u"Tokyo Japan\r\n", 9, 22}},
      {12, TextUnit::kLine, -1, {u"lat,lon\r\n", 0, 9}},
      {12, TextUnit::kLine, 1, {u"東🗺", 22, 25}},
      {23, TextUnit::kLine, 1, {u"", -1, -1}},
      {3, TextUnit::kLine, -1, {u"", -1, -1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t::AccessiblePieceNear(*memo_, c.offset, c.unit, c.side), c.piece)
        << "offset " << c.offset << " unit " << int(c.unit) << " side " << c.side;
  }
}

// The caret and the selection told follow the keys, and the interface sets
// them as a user would; half a character cannot be selected.
TEST_F(AccessibleTextTest, CaretAndSelectionFollowTheKeysAndTheInterface) {
  const auto state = [this] { return t::AccessibleText(*memo_); };
  t::PressKey(*memo_, t::Key::Down);
  t::PressKey(*memo_, t::Key::Right, true);
  t::PressKey(*memo_, t::Key::Right, true);
  EXPECT_EQ(state().caret, 11);
  EXPECT_EQ(state().selections, 1);
  EXPECT_EQ(state().selection_start, 9);
  EXPECT_EQ(state().selection_end, 11);

  t::AccessibleSelect(*memo_, 15, 20);
  EXPECT_EQ(state().selection_start, 15);
  EXPECT_EQ(state().selection_end, 20);
  EXPECT_EQ(state().caret, 20);
  t::TypeText(*memo_, u"Japon");
  EXPECT_EQ(memo_->TextUtf8(), "lat,lon\r\nTokyo Japon\r\n\xE6\x9D\xB1\xF0\x9F\x97\xBA");
  EXPECT_EQ(state().selections, 0);

  t::AccessibleSelect(*memo_, 23, 24);
  EXPECT_EQ(state().selections, 0) << "half of a surrogate pair";
  EXPECT_EQ(state().caret, 23);

  // Where the caret is told to be, the position at that point is the caret's.
  const t::Rect caret = t::AccessibleCaret(*memo_);
  EXPECT_EQ(t::AccessibleOffsetAt(*memo_, caret.left + 1, caret.top + caret.height / 2), 23);
  EXPECT_EQ(t::AccessibleOffsetAt(*memo_, -5000, -5000), -1);
}

// An edit through the interface is a user's: its line breaks CR LF, the
// pane modified, one step to undo.
TEST_F(AccessibleTextTest, EditsThroughTheInterfaceAreAUsers) {
  memo_->SetModified(false);
  t::AccessibleReplace(*memo_, 9, 14, u"Osaka\nKyoto");
  EXPECT_EQ(memo_->TextUtf8(), "lat,lon\r\nOsaka\r\nKyoto Japan\r\n\xE6\x9D\xB1\xF0\x9F\x97\xBA");
  EXPECT_TRUE(memo_->Modified());
  EXPECT_EQ(t::AccessibleText(*memo_).caret, 21);
  t::PressKey(*memo_, t::Key::Z, false, true);
  EXPECT_EQ(memo_->TextUtf8(), kText);
}

// Each change is told once with its place and its text, then the caret's
// move; lines added in a row are one change; a change of more than a
// megabyte is not sent as text.
TEST_F(AccessibleTextTest, ChangesAreToldWithTheirPlaceAndText) {
  Listen();
  const auto text_change = [](const t::AccessibleEvent& e) {
    return std::tuple(e.kind, e.position, e.removed, e.inserted);
  };
  using Change = std::tuple<Kind, int, String, String>;

  t::PressKey(*memo_, t::Key::Right);
  t::PressKey(*memo_, t::Key::Right);
  t::PressKey(*memo_, t::Key::Right);
  std::vector<t::AccessibleEvent> heard = Heard({Kind::kText, Kind::kCaret});
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard.back().kind, Kind::kCaret);
  EXPECT_EQ(heard.back().position, 3);

  t::TypeText(*memo_, u"東");
  heard = Heard({Kind::kText, Kind::kCaret});
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(text_change(heard[0]), (Change{Kind::kText, 3, u"", u"東"}));
  EXPECT_EQ(heard[1].kind, Kind::kCaret);
  EXPECT_EQ(heard[1].position, 4);

  t::PressKey(*memo_, t::Key::Backspace);
  heard = Heard({Kind::kText});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(text_change(heard[0]), (Change{Kind::kText, 3, u"東", u""}));

  t::PressKey(*memo_, t::Key::Home, true);
  heard = Heard({Kind::kSelection});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(std::pair(heard[0].position, heard[0].end), std::pair(0, 3));
  t::TypeText(*memo_, u"Q");
  heard = Heard({Kind::kText});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(text_change(heard[0]), (Change{Kind::kText, 0, u"lat", u"Q"}));

  memo_->SetTextUtf8("a\r\n");
  for (int i = 0; i < 1000; ++i) memo_->Lines->Add(u"35.6,139.7");
  heard = Heard({Kind::kText});
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(
      text_change(heard[0]),
      (Change{Kind::kText, 0, Utf8ToString(std::string(kText)).replace(0, 3, u"Q"), u"a\r\n"}));
  EXPECT_EQ(heard[1].position, 3);
  EXPECT_EQ(heard[1].inserted.size(), 1000 * 12u);

  memo_->SetTextUtf8(std::string(2 << 20, 'x'));
  EXPECT_TRUE(Heard({Kind::kText}).empty());
  t::PressKey(*memo_, t::Key::End, false, true);
  t::TypeText(*memo_, u"y");
  heard = Heard({Kind::kText});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(text_change(heard[0]), (Change{Kind::kText, 2 << 20, u"", u"y"}));
}

// A large text is read from its end as from its start: its length, its
// last line and its last characters, and no range longer than a megabyte.
TEST_F(AccessibleTextTest, ALargeTextIsReadInRangesAnywhere) {
  std::string rows;
  int lines = 0;
  for (; rows.size() < (24u << 20); ++lines)
    rows += "35.6," + std::to_string(lines) + ",東🗺\r\n";
  rows += "last,東";
  memo_->SetTextUtf8(rows);
  const int count = static_cast<int>(Utf8ToString(rows).size());
  EXPECT_EQ(t::AccessibleText(*memo_).count, count);
  EXPECT_EQ(t::AccessibleRange(*memo_, count - 8, count), u"\r\nlast,東");
  EXPECT_EQ(t::AccessiblePieceNear(*memo_, count - 1, TextUnit::kLine, 0),
            (t::AccessiblePiece{u"last,東", count - 6, count}));
  EXPECT_EQ(t::AccessiblePieceNear(*memo_, count - 1, TextUnit::kLine, -1).text,
            Utf8ToString("35.6," + std::to_string(lines - 1) + ",東🗺\r\n"));
  const std::size_t cut = t::AccessibleRange(*memo_, 0, count).size();
  EXPECT_LE(cut, 1u << 20);
  EXPECT_GE(cut, (1u << 20) - 1) << "a surrogate pair is not cut";
}

}  // namespace
}  // namespace commands_test
