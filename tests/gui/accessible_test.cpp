// The window's panes as a screen reader finds them, through the platform's
// accessibility interface (Qt's on Linux, MSAA's under Wine): texts named by
// the labels over them, whose value is their text, whose caret is where the
// text is typed, and which say when they change.
#include <algorithm>

#include "commands.h"

namespace commands_test {
namespace {

using Kind = t::AccessibleEvent::Kind;

class AccessibleTest : public CommandsTest {
 protected:
  // Shown, as a screen reader finds it: a hidden window has no place.
  void SetUp() override {
    CommandsTest::SetUp();
    Form1->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    t::WatchAccessibleEvents(*Form1->Memo1, nullptr);
    CommandsTest::TearDown();
  }

  // The events of `memo` from now on.
  void Listen(const TMemo& memo) {
    heard_.clear();
    t::WatchAccessibleEvents(memo, [this](const t::AccessibleEvent& e) { heard_.push_back(e); });
  }
  int Heard(Kind kind) const {
    return static_cast<int>(
        std::count_if(heard_.begin(), heard_.end(),
                      [kind](const t::AccessibleEvent& e) { return e.kind == kind; }));
  }

  std::vector<t::AccessibleEvent> heard_;
};

// Each pane is an editable text named by the label over it, its value its
// text, where the window shows it; a name follows its label's caption as
// Open and Save change it.
TEST_F(AccessibleTest, PanesAreEditableTextsNamedByTheirLabels) {
  WriteBytes(dir_ / "tokyo.kml", kKml);
  const struct {
    const char* step;
    std::function<void()> action;
    String rows_name, source_name;
  } steps[] = {
      {"at start", [] {}, u"CSV File", u"KML"},
      {"opened", [&] { Open(dir_ / "tokyo.kml"); }, u"CSV File", U((dir_ / "tokyo.kml").string())},
      {"saved", [&] { Save(dir_ / "rows.csv"); }, U((dir_ / "rows.csv").string()),
       U((dir_ / "tokyo.kml").string())},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.action();
    const struct {
      const TMemo* memo;
      String name;
    } panes[] = {{Form1->Memo1, step.rows_name}, {Form1->Memo2, step.source_name}};
    for (const auto& pane : panes) {
      SCOPED_TRACE(StringToUtf8(pane.memo->Name()));
      const t::AccessibleObject seen = t::Accessible(*pane.memo);
      ASSERT_TRUE(seen.found);
      EXPECT_TRUE(seen.text);
      EXPECT_TRUE(seen.editable);
      EXPECT_EQ(seen.name, pane.name);
      EXPECT_EQ(seen.value, pane.memo->Text());
      const t::Rect shown = t::WidgetBounds(*pane.memo), told = seen.bounds;
      // The text's box lies within the pane's frame.
      EXPECT_GE(told.left, shown.left);
      EXPECT_GE(told.top, shown.top);
      EXPECT_LE(told.left + told.width, shown.left + shown.width);
      EXPECT_LE(told.top + told.height, shown.top + shown.height);
      EXPECT_GT(told.width, shown.width - 50);
      EXPECT_GT(told.height, shown.height - 50);
    }
  }
  EXPECT_NE(Form1->Memo1->Text().find(u"TOKYO, JAPAN"), String::npos);
}

// A label names one control at a time; the link ends with either, and the
// name follows the caption, each change told.
TEST_F(AccessibleTest, ALabelNamesItsControlUntilEitherGoes) {
  TMemo& memo = *Form1->Memo2;
  Listen(memo);
  auto* label = new TLabel(Form1);
  label->SetParent(Form1);
  label->SetCaption(u"  Source  ");
  label->SetFocusControl(&memo);
  Application->ProcessMessages();
  EXPECT_EQ(t::Accessible(memo).name, u"Source");
  EXPECT_EQ(Form1->Label1->FocusControl(), nullptr) << "the new label took the pane";
  EXPECT_GE(Heard(Kind::kName), 1);

  heard_.clear();
  label->SetCaption(u"Other");
  Application->ProcessMessages();
  EXPECT_EQ(t::Accessible(memo).name, u"Other");
  EXPECT_GE(Heard(Kind::kName), 1);

  delete label;
  Application->ProcessMessages();
  EXPECT_EQ(t::Accessible(memo).name, u"");
  EXPECT_EQ(memo.AccessibleName(), u"");

  // The control going first leaves the label naming nothing.
  auto* pane = new TMemo(Form1);
  pane->SetParent(Form1);
  Form1->Label1->SetFocusControl(pane);
  EXPECT_EQ(pane->AccessibleName(), u"KML");
  delete pane;
  EXPECT_EQ(Form1->Label1->FocusControl(), nullptr);
  Form1->Label1->SetCaption(u"still here");
}

// An edit shows in the value and is told, as the program's new text is.
TEST_F(AccessibleTest, ChangesShowInTheValueAndAreTold) {
  TMemo& memo = *Form1->Memo1;
  t::SetFocus(memo);
  Listen(memo);
  memo.SetTextUtf8("lat,lon\r\n35.6,139.7\r\n");
  Application->ProcessMessages();
  EXPECT_EQ(t::Accessible(memo).value, u"lat,lon\r\n35.6,139.7\r\n");
  EXPECT_GE(Heard(Kind::kText), 1) << "the program's text";

  heard_.clear();
  t::PressKey(memo, t::Key::Down);
  t::PressKey(memo, t::Key::End);
  t::TypeText(memo, u"zz");
  Application->ProcessMessages();
  EXPECT_EQ(t::Accessible(memo).value, u"lat,lon\r\n35.6,139.7zz\r\n");
  EXPECT_GE(Heard(Kind::kText), 1) << "the typed text";
  EXPECT_TRUE(memo.Modified());

  heard_.clear();
  t::PressKey(memo, t::Key::Z, false, true);
  Application->ProcessMessages();
  EXPECT_EQ(t::Accessible(memo).value, u"lat,lon\r\n35.6,139.7z\r\n");
  EXPECT_GE(Heard(Kind::kText), 1) << "the undone text";
}

// The focused pane says so, the other not.
TEST_F(AccessibleTest, TheFocusedPaneIsTheFocusedText) {
  for (TMemo* focused : {Form1->Memo1, Form1->Memo2}) {
    SCOPED_TRACE(StringToUtf8(focused->Name()));
    t::SetFocus(*focused);
    Application->ProcessMessages();
    ASSERT_TRUE(t::HasFocus(*focused));
    TMemo* other = focused == Form1->Memo1 ? Form1->Memo2 : Form1->Memo1;
    EXPECT_TRUE(t::Accessible(*focused).focused);
    EXPECT_FALSE(t::Accessible(*other).focused);
  }
}

// The caret told is where the pane draws it: it moves by the text's own
// widths along a row and by a row's pitch between rows.
TEST_F(AccessibleTest, TheCaretToldIsWhereTheTextIsTyped) {
  TMemo& memo = *Form1->Memo2;
  memo.SetTextUtf8("<kml>\r\n<name>W</name>\r\n");
  t::SetFocus(memo);
  Application->ProcessMessages();
  const t::Rect start = t::AccessibleCaret(memo);
  ASSERT_GT(start.height, 0);
  t::PressKey(memo, t::Key::Right);
  t::PressKey(memo, t::Key::Right);
  t::PressKey(memo, t::Key::Right);
  const t::Rect along = t::AccessibleCaret(memo);
  EXPECT_NEAR(along.left - start.left, t::TextX(memo, 0, 3) - t::TextX(memo, 0, 0), 1.0);
  EXPECT_EQ(along.top, start.top);
  t::PressKey(memo, t::Key::Down);
  t::PressKey(memo, t::Key::End);
  const t::Rect below = t::AccessibleCaret(memo);
  EXPECT_EQ(below.top - start.top, start.height);
  EXPECT_NEAR(below.left - start.left, t::TextX(memo, 1, 14) - t::TextX(memo, 1, 0), 1.0);
}

// A text too large to read whole is given as its first rows that fit in a
// megabyte, each whole; the name stays.
TEST_F(AccessibleTest, ALargeTextsValueIsItsFirstRows) {
  std::string rows;
  for (int i = 0; rows.size() < (3u << 20); ++i) rows += "35.6," + std::to_string(i) + ",東\r\n";
  Form1->Memo1->SetTextUtf8(rows);
  const t::AccessibleObject seen = t::Accessible(*Form1->Memo1);
  const std::string value = StringToUtf8(seen.value);
  EXPECT_LE(value.size(), 1u << 20);
  EXPECT_GT(value.size(), (1u << 20) - 100);
  EXPECT_EQ(rows.compare(0, value.size(), value), 0);
  EXPECT_TRUE(value.ends_with("\r\n"));
  EXPECT_EQ(seen.name, u"CSV File");
}

}  // namespace
}  // namespace commands_test
