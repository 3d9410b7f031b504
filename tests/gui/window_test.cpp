// The main window under the offscreen platform: what it shows after start,
// the layout rule over real resizes and repaints, and the paths that end or
// survive an exception.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "Unit1.h"
#include "classlib/testing.h"
#include "startup.h"

using namespace classlib;
namespace t = classlib::testing;

namespace {

// A designed size (at 120 pixels per inch) as the window must show it at the
// screen's density, written out for each density the tests run at.
int S(int designed) {
  static constexpr struct {
    int designed, at96, at120, at144;
  } kSizes[] = {{8, 6, 8, 10},        {13, 10, 13, 16},     {17, 14, 17, 20},     {30, 24, 30, 36},
                {440, 352, 440, 528}, {556, 445, 556, 667}, {979, 783, 979, 1175}};
  const int dpi = Screen->PixelsPerInch();
  for (const auto& size : kSizes) {
    if (size.designed != designed) continue;
    if (dpi == 96) return size.at96;
    if (dpi == 120) return size.at120;
    if (dpi == 144) return size.at144;
  }
  ADD_FAILURE() << "no expected size for " << designed << " at " << dpi << " pixels per inch";
  return -1;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t::InterceptMessageBoxes([this](const t::MessageBoxRecord& box) { boxes.push_back(box); });
    Application->Initialize();
    Application->CreateForm(Form1);
    TNotifyEvent rule = Form1->OnPaint;
    Form1->OnPaint = [this, rule](TObject* sender) {
      ++paints;
      rule(sender);
    };
  }

  void TearDown() override {
    delete Form1;
    Form1 = nullptr;
    t::InterceptMessageBoxes(nullptr);
  }

  // Dispatches events until two rounds in a row paint nothing.
  void Settle() {
    int quiet = 0;
    for (int round = 0; round < 100 && quiet < 2; ++round) {
      const int before = paints;
      Application->ProcessMessages();
      quiet = paints == before ? quiet + 1 : 0;
    }
    ASSERT_EQ(quiet, 2) << "the window keeps repainting";
  }

  void ResizeTo(int width, int height) {
    Form1->SetWidth(width);
    Form1->SetHeight(height);
    Settle();
    ASSERT_EQ(Form1->Width(), width);
    ASSERT_EQ(Form1->Height(), height);
  }

  void Repaint() {
    Form1->Invalidate();
    Settle();
  }

  std::vector<t::MessageBoxRecord> boxes;
  int paints = 0;
};

TEST_F(WindowTest, PanesAreEmptyRightAfterStart) {
  Form1->Show();
  Settle();
  for (TMemo* memo : {Form1->Memo1, Form1->Memo2}) {
    EXPECT_EQ(memo->Text(), u"");
    EXPECT_EQ(memo->Lines->Count(), 0);
    EXPECT_EQ(t::WidgetText(*memo), u"") << "the designed line shows";
  }
}

TEST_F(WindowTest, ShowsItsCaptionMenuAndLabels) {
  Form1->Show();
  Settle();
  const String caption = u"vestorn ver1.01       2014.05.08";
  EXPECT_EQ(Form1->Caption(), caption);
  EXPECT_EQ(t::WindowTitle(*Form1), caption);

  // The File menu, as shown: only "File" has a letter for an accelerator;
  // the Columns menu beside it, its two choices of one as submenus; last the
  // View menu, its letter its own.
  const std::vector<String> menu = {u"&File",
                                    u"  開く",
                                    u"  保存",
                                    u"  -",
                                    u"  終了",
                                    u"&Columns",
                                    u"  説明と概要",
                                    u"  他のツール向け",
                                    u"  大文字にしない",
                                    u"  識別",
                                    u"  高度",
                                    u"  時刻",
                                    u"  フォルダ",
                                    u"  高度モードと可視性",
                                    u"  視点",
                                    u"  画像オーバーレイ",
                                    u"  拡張データ",
                                    u"  説明の表",
                                    u"  トラックのデータ",
                                    u"  スタイル",
                                    u"  項目を選ぶ…",
                                    u"  -",
                                    u"  すべての点",
                                    u"  ポリゴン",
                                    u"    最初の頂点",
                                    u"    すべての頂点",
                                    u"    重心",
                                    u"  区切り",
                                    u"    カンマ",
                                    u"    セミコロン",
                                    u"    タブ",
                                    u"    -",
                                    u"    小数点にカンマ",
                                    u"  数式にしない",
                                    u"  図形を &WKT で",
                                    u"  -",
                                    u"  &UTF-8 で保存",
                                    u"表示(&V)",
                                    u"  テキスト",
                                    u"  表"};
  EXPECT_EQ(t::MenuBarEntries(*Form1), menu);
  ASSERT_EQ(Form1->Open1->Count(), 4);
  EXPECT_EQ(Form1->Open1->Items(0), Form1->Open2);
  EXPECT_EQ(Form1->Open1->Items(1), Form1->Save1);
  EXPECT_EQ(Form1->Open1->Items(2), Form1->N1);
  EXPECT_EQ(Form1->Open1->Items(3), Form1->Exit1);
  EXPECT_TRUE(Form1->N1->IsLine());

  struct Expected {
    TLabel* label;
    String caption;
    int left, top;
  };
  for (const Expected& e :
       {Expected{Form1->Label1, u"KML", 440, 8}, Expected{Form1->Label2, u" CSV File", 8, 8}}) {
    SCOPED_TRACE(StringToUtf8(e.caption));
    EXPECT_EQ(e.label->Caption(), e.caption);
    EXPECT_EQ(t::WidgetText(*e.label), e.caption);
    EXPECT_EQ(e.label->Left(), S(e.left));
    EXPECT_EQ(e.label->Top(), S(e.top));
    const t::Rect shown = t::WidgetBounds(*e.label);
    EXPECT_EQ(shown.left, S(e.left));
    EXPECT_EQ(shown.width, e.label->Width());
  }
  // The label's size follows its caption.
  const int width = Form1->Label1->Width();
  Form1->Label1->SetCaption(u"/home/user/maps/a long path to a file.kml");
  EXPECT_GT(Form1->Label1->Width(), width);
}

// Tab stops every eight average characters, as in a Windows edit control.
TEST_F(WindowTest, TabStopsAreEightAverageCharacters) {
  Form1->Show();
  Form1->Memo2->SetText(u"\tA\r\nabc\tA\r\n\t\tA\r\n12345678\tA\r\n");
  Settle();
  const double average = t::AverageCharWidth(*Form1->Memo2);
  ASSERT_GT(average, 1);
  // Eight digits end before or after the first stop as the font has them:
  // the tab after them goes to the next stop either way.
  const double stop = 8 * average;
  const double digits = t::TextX(*Form1->Memo2, 3, 8);
  ASSERT_GT(digits, 0);
  const struct {
    int line, column;
    double stops;
  } cases[] = {{0, 1, 1}, {1, 4, 1}, {2, 2, 2}, {3, 9, static_cast<int>(digits / stop) + 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line));
    EXPECT_NEAR(t::TextX(*Form1->Memo2, c.line, c.column), stop * c.stops, 1.5);
  }
}

// Tab moves between the panes, both ways round, and types nothing; Enter
// makes a new line in the pane.
TEST_F(WindowTest, TabMovesBetweenThePanes) {
  Form1->Show();
  Settle();
  Form1->Memo1->SetText(u"ab");
  t::SetFocus(*Form1->Memo1);
  Settle();
  ASSERT_TRUE(t::HasFocus(*Form1->Memo1));
  t::PressKey(*Form1->Memo1, t::Key::Tab);
  Settle();
  EXPECT_TRUE(t::HasFocus(*Form1->Memo2));
  t::PressKey(*Form1->Memo2, t::Key::Tab);
  Settle();
  EXPECT_TRUE(t::HasFocus(*Form1->Memo1));
  t::PressKey(*Form1->Memo1, t::Key::End, false, true);
  t::PressKey(*Form1->Memo1, t::Key::Enter);
  Settle();
  EXPECT_EQ(Form1->Memo1->Text(), u"ab\r\n");
  EXPECT_EQ(Form1->Memo2->Text(), u"");
}

TEST_F(WindowTest, TakesItsDesignedSizesAndFontsAtTheScreensDensity) {
  if (const char* dpi = std::getenv("VESTORN_TEST_DPI")) {
    ASSERT_EQ(Screen->PixelsPerInch(), std::atoi(dpi)) << "the density under test did not take";
  }
  Form1->Show();
  Settle();
  EXPECT_EQ(Form1->ClientWidth(), S(979));
  EXPECT_EQ(Form1->ClientHeight(), S(556));
  EXPECT_EQ(t::WidgetFontPixelSize(*Form1->Memo1), S(17));
  for (TControl* c : {static_cast<TControl*>(Form1->Memo2), static_cast<TControl*>(Form1->Label1),
                      static_cast<TControl*>(Form1->Label2)}) {
    EXPECT_EQ(t::WidgetFontPixelSize(*c), S(13)) << StringToUtf8(c->Name());
  }
  // The panes keep their designed left edge and top; Memo1's own left too.
  EXPECT_EQ(Form1->Memo1->Left(), S(8));
  EXPECT_EQ(Form1->Memo1->Top(), S(30));
  EXPECT_EQ(Form1->Memo2->Top(), S(30));
}

struct LayoutCase {
  int w, h;
  int memo1_width, memo2_width, memo2_left;
};

TEST_F(WindowTest, LayoutRuleOnRepaint) {
  Form1->Show();
  Settle();
  // The source pane's label stays where it was designed at the first
  // layout, and then keeps that distance from the pane's left edge.
  EXPECT_EQ(Form1->Label1->Left(), S(440));
  const int label_offset = Form1->Label1->Left() - Form1->Memo2->Left();
  EXPECT_LE(std::abs(label_offset), S(8));
  const LayoutCase cases[] = {
      {1000, 700, 429, 534, 441},  // W multiple of 100: one less than 0.43 W
      {995, 600, 427, 531, 439},  {1001, 640, 430, 534, 442}, {1100, 500, 472, 591, 484},
      {1280, 720, 550, 693, 562}, {1000, 109, 429, 534, 441},  // below 110: the heights go negative
      {1000, 60, 429, 534, 441},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    ResizeTo(c.w, c.h);
    Repaint();
    EXPECT_EQ(Form1->Memo1->Width(), c.memo1_width);
    EXPECT_EQ(Form1->Memo2->Width(), c.memo2_width);
    EXPECT_EQ(Form1->Memo2->Left(), c.memo2_left);
    EXPECT_EQ(Form1->Memo1->Height(), c.h - 110);
    EXPECT_EQ(Form1->Memo2->Height(), c.h - 110);
    EXPECT_EQ(Form1->Memo1->Left(), S(8));
    EXPECT_EQ(Form1->Label1->Left(), c.memo2_left + label_offset) << "the label follows the pane";
    EXPECT_EQ(t::WidgetBounds(*Form1->Label1).left, c.memo2_left + label_offset);
    const t::Rect shown = t::WidgetBounds(*Form1->Memo2);
    EXPECT_EQ(shown.left, c.memo2_left);
    EXPECT_EQ(shown.height, std::max(0, c.h - 110));
  }
}

// Every change of size repaints the window, so the rule follows each one:
// un-maximising or dragging smaller must not leave the panes cut off.
TEST_F(WindowTest, EveryResizeReappliesTheRule) {
  Form1->Show();
  Settle();
  ResizeTo(1000, 700);
  const LayoutCase steps[] = {
      {1100, 760, 472, 591, 484},  // larger
      {950, 600, 408, 505, 420},   // smaller both ways
      {950, 500, 408, 505, 420},   // only lower
      {700, 500, 300, 363, 312},   // only narrower
  };
  for (const LayoutCase& c : steps) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const int before = paints;
    ResizeTo(c.w, c.h);
    EXPECT_GT(paints, before);
    EXPECT_EQ(Form1->Memo1->Width(), c.memo1_width);
    EXPECT_EQ(Form1->Memo2->Width(), c.memo2_width);
    EXPECT_EQ(Form1->Memo2->Left(), c.memo2_left);
    EXPECT_EQ(Form1->Memo1->Height(), c.h - 110);
    const t::Rect shown = t::WidgetBounds(*Form1->Memo2);
    EXPECT_EQ(shown.width, c.memo2_width);
    EXPECT_EQ(shown.height, c.h - 110);
  }
}

TEST_F(WindowTest, RepaintsAtAnUnchangedSizeSettleAndChangeNothing) {
  Form1->Show();
  Settle();
  EXPECT_GT(paints, 0) << "showing the window paints it";
  const t::Rect memo1 = t::WidgetBounds(*Form1->Memo1);
  const t::Rect memo2 = t::WidgetBounds(*Form1->Memo2);

  const int before = paints;
  Repaint();
  EXPECT_GT(paints, before);
  const t::Rect memo1_after = t::WidgetBounds(*Form1->Memo1);
  const t::Rect memo2_after = t::WidgetBounds(*Form1->Memo2);
  EXPECT_EQ(memo1_after.left, memo1.left);
  EXPECT_EQ(memo1_after.width, memo1.width);
  EXPECT_EQ(memo2_after.left, memo2.left);
  EXPECT_EQ(memo2_after.height, memo2.height);

  // Setting a pane to the bounds it has causes no repaint.
  const int settled = paints;
  Form1->Memo1->SetWidth(Form1->Memo1->Width());
  Form1->Memo2->SetLeft(Form1->Memo2->Left());
  Settle();
  EXPECT_EQ(paints, settled);
}

// ---- Start-up and the event loop ------------------------------------------

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t::InterceptMessageBoxes([this](const t::MessageBoxRecord& box) { boxes.push_back(box); });
  }
  void TearDown() override {
    InitProc = nullptr;
    delete Form1;
    Form1 = nullptr;
    t::InterceptMessageBoxes(nullptr);
  }
  // Runs the program; `in_loop` runs from its event loop once it is up.
  int RunProgram(std::function<void()> in_loop) {
    InitProc = [in_loop] { t::Post(in_loop); };
    return ProgramMain();
  }
  std::vector<t::MessageBoxRecord> boxes;
};

TEST_F(StartupTest, ExitEndsTheLoopWithZero) {
  bool shown = false;
  EXPECT_EQ(RunProgram([&] {
              shown = Form1->Visible();
              t::PostClick(Form1->Exit1);
            }),
            0);
  EXPECT_TRUE(shown);
  EXPECT_EQ(Form1, nullptr) << "the window outlived the program's end";
  EXPECT_TRUE(boxes.empty());
}

TEST_F(StartupTest, HandlerExceptionIsShownAndTheLoopGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::optional<String> shown;  // the box's text; none for no box
  };
  const Case cases[] = {
      {"Exception", [] { throw EFOpenError(u"ファイル x は開けません。 y "); },
       u"ファイル x は開けません。 y "},
      {"EAbort", [] { throw EAbort(); }, std::nullopt},
      {"foreign", [] { throw std::runtime_error("x"); }, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    bool loop_went_on = false;
    String caption;
    EXPECT_EQ(RunProgram([&] {
                Form1->Open2->OnClick = [&](TObject*) {
                  Form1->Label1->SetCaption(u"changed");
                  c.raise();
                };
                t::PostClick(Form1->Open2);
                t::Post([&] {
                  loop_went_on = true;
                  caption = Form1->Label1->Caption();
                  t::PostClick(Form1->Exit1);
                });
              }),
              0);
    EXPECT_TRUE(loop_went_on);
    EXPECT_EQ(caption, u"changed") << "what the handler did stays";
    if (c.shown) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, *c.shown);
      EXPECT_EQ(boxes[0].caption, Application->Title());
      EXPECT_TRUE(boxes[0].error_icon);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(Form1, nullptr);
  }
}

TEST_F(StartupTest, ExceptionEscapingStartUpIsShownAndExitsZero) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    String shown;
  };
  const Case cases[] = {
      {"Exception", [] { throw EInvalidOperation(u"起動できません"); }, u"起動できません"},
      {"int", [] { throw 42; }, u""},
      {"std::exception", [] { throw std::logic_error("lost"); }, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    InitProc = c.raise;
    EXPECT_EQ(ProgramMain(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.shown);
    EXPECT_EQ(boxes[0].caption, u"vestorn_gui_tests") << "the title is the executable's name";
    EXPECT_EQ(Form1, nullptr);
  }
}

}  // namespace
