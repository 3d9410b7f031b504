// The class library's own promises: the pane's exact text and its lines,
// batching, files, dialogs, menus, building a form and work on a thread of
// its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "classlib/forms.h"
#include "classlib/testing.h"
#include "classlib/threads.h"

using namespace classlib;
namespace t = classlib::testing;

namespace {

class ClassLibTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so Initialize runs many times in one process
  // and has to bear being repeated.
  void SetUp() override { Application->Initialize(); }
};

// ---- The pane's text and lines ----------------------------------------------

struct LinesCase {
  const char* name;
  std::u16string_view set;  // the text set first, exactly
  // Passed to Lines->Add one by one, in this order, after `set`.
  std::vector<std::u16string_view> added;
  std::u16string_view text;
  // What indexing Lines must give; its size is the expected Count.
  std::vector<std::u16string_view> lines;
};

// SetText on the memo keeps the text as given up to a NUL, while Lines->Add ends each row with CR
// LF and first closes an unfinished last line. So "x\r\ny" plus "z" becomes "x\r\ny\r\nz\r\n",
// three lines.
TEST_F(ClassLibTest, MemoTextIsExactlyWhatWasSetAndAdded) {
  // Only CR LF parts lines here: "a\rb\nc" counts as one line, and a row holding CR LF counts as
  // two. A final break starts no further line, so "x\r\n" is one. The NUL case passes its length,
  // since a plain literal would be cut at the NUL before reaching the memo.
  const LinesCase cases[] = {
      {"empty", u"", {}, u"", {}},
      {"header",
       u"",
       {u"lat,lon,name,snippet,description"},
       u"lat,lon,name,snippet,description\r\n",
       {u"lat,lon,name,snippet,description"}},
      {"rows", u"", {u"a", u"", u"b"}, u"a\r\n\r\nb\r\n", {u"a", u"", u"b"}},
      {"row holding CR LF",
       u"",
       {u"35.6,\r\n  139.7,A", u"next"},
       u"35.6,\r\n  139.7,A\r\nnext\r\n",
       {u"35.6,", u"  139.7,A", u"next"}},
      {"set without final break", u"x\r\ny", {u"z"}, u"x\r\ny\r\nz\r\n", {u"x", u"y", u"z"}},
      {"set with final break", u"x\r\n", {u"z"}, u"x\r\nz\r\n", {u"x", u"z"}},
      {"set ends at NUL", std::u16string_view(u"ab\0cd", 5), {}, u"ab", {u"ab"}},
      {"lone CR and LF kept", u"a\rb\nc", {}, u"a\rb\nc", {u"a\rb\nc"}},
      {"non-BMP", u"\U0001F5FA", {u"é"}, u"\U0001F5FA\r\né\r\n", {u"\U0001F5FA", u"é"}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMemo memo(nullptr);
    memo.SetText(c.set);
    for (auto line : c.added) memo.Lines->Add(line);
    EXPECT_EQ(memo.Text(), c.text);
    // The memo and its Lines are two ways to one text and must agree.
    EXPECT_EQ(memo.Lines->Text(), c.text);
    // Stops the test on a wrong count, because the loop below indexes by the expected one.
    ASSERT_EQ(memo.Lines->Count(), static_cast<int>(c.lines.size()));
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ((*memo.Lines)[int(i)], c.lines[i]);
    // Count is the first index out of range; for an empty memo that is 0.
    EXPECT_THROW((*memo.Lines)[memo.Lines->Count()], EInvalidOperation);
    memo.Clear();
    EXPECT_EQ(memo.Text(), u"");
    EXPECT_EQ(memo.Lines->Count(), 0);
  }
}

// Unlike SetText on the memo, SetText on Lines rewrites breaks: a lone CR, a lone LF and a CR LF
// pair each become one CR LF. "A\n\rB" therefore holds two breaks, and "a\r\r\nb" also two, a CR
// and then a pair. No final break is added where the input has none.
TEST_F(ClassLibTest, LinesSetTextMakesEveryLineBreakCrLf) {
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u"a\r\nb", u"a\r\nb"},     {u"a\nb\n", u"a\r\nb\r\n"},   {u"a\rb", u"a\r\nb"},
      {u"A\n\rB", u"A\r\n\r\nB"}, {u"a\r\r\nb", u"a\r\n\r\nb"}, {u"", u""},
  };
  for (const auto& [in, out] : cases) {
    TMemo memo(nullptr);
    memo.Lines->SetText(in);
    EXPECT_EQ(memo.Text(), out) << StringToUtf8(in);
  }
}

// The pane's widget keeps the text itself: what is added shows at once.
TEST_F(ClassLibTest, AddedLinesReachTheWidget) {
  TMemo memo(nullptr);
  memo.SetText(u"first\r\n");
  // The widget holds a bare LF where Text() gives CR LF.
  ASSERT_EQ(t::WidgetText(memo), u"first\n");

  constexpr int kRows = 100000;
  for (int i = 0; i < kRows; ++i) memo.Lines->Add(u"35.6,139.7,A,undefined,undefined");
  memo.Lines->AddUtf8("35.6,139.7,\xE6\x9D\xB1,undefined,undefined");
  // The first line, kRows equal rows and the one added as UTF-8. Each ends with a break, so the
  // widget holds the same number of LFs.
  EXPECT_EQ(memo.Lines->Count(), kRows + 2);
  const String shown = t::WidgetText(memo);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), u'\n'), kRows + 2);
  EXPECT_TRUE(shown.ends_with(u"A,undefined,undefined\n35.6,139.7,東,undefined,undefined\n"));
  // "first\r\n" is 7 units and each row is 32 plus its CR LF. The row with 東 is also 32, since
  // that character is one UTF-16 unit.
  EXPECT_EQ(memo.Text().size(), 7 + (kRows + 1) * (32 + 2u));
  // In UTF-8 東 takes three bytes instead of one, which makes the last row 34 bytes before its
  // break.
  EXPECT_EQ(memo.TextUtf8().size(), 7 + kRows * (32 + 2u) + 34 + 2);
}

// OnChange tells of the program's changes and the user's edits, not of the
// caret's moves.
TEST_F(ClassLibTest, OnChangeRunsForChangesOfTheText) {
  TMemo memo(nullptr);
  int changes = 0;
  memo.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &memo);
    ++changes;
  };
  const struct {
    const char* name;
    std::function<void()> step;
    bool changes;
  } steps[] = {
      {"set", [&] { memo.SetText(u"ab\r\ncd\r\n"); }, true},
      {"added", [&] { memo.Lines->Add(u"ef"); }, true},
      {"caret moved", [&] { t::PressKey(memo, t::Key::Down); }, false},
      {"selected", [&] { t::PressKey(memo, t::Key::End, true); }, false},
      {"typed", [&] { t::TypeText(memo, u"x"); }, true},
      {"undone", [&] { t::PressKey(memo, t::Key::Z, false, true); }, true},
      {"nothing to undo", [&] { t::PressKey(memo, t::Key::Z, false, true); }, false},
      {"cleared", [&] { memo.Clear(); }, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const int before = changes;
    s.step();
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    if (s.changes) {
      EXPECT_GT(changes, before);
    } else {
      EXPECT_EQ(changes, before);
    }
  }
}

// ---- Files ------------------------------------------------------------------

class FileTest : public ClassLibTest {
 protected:
  void SetUp() override {
    // This override hides the base SetUp, so the application is initialized only through this
    // call.
    ClassLibTest::SetUp();
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("classlib_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  String Path(const char* name) const { return Utf8ToString((dir_ / name).string()); }
  void Write(const char* name, std::string_view bytes) const {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a test loads it. Binary mode leaves the line breaks as given.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // Returns the raw bytes, preamble included. A file that is missing reads as an empty string, the
  // same as an empty one.
  std::string Read(const String& path) const {
    std::ostringstream out;
    out << std::ifstream(StringToUtf8(path), std::ios::binary).rdbuf();
    return out.str();
  }

  std::filesystem::path dir_;
};

TEST_F(FileTest, LoadFromFileDecodesUtf8Strictly) {
  // One bad sequence empties the whole result, with no partial text and no substitute character:
  // "ok\xC3" gives nothing, not "ok". Valid text also has its breaks made CR LF, as "a\nb" shows.
  const std::pair<std::string_view, std::u16string_view> cases[] = {
      {"a\nb", u"a\r\nb"},
      {"\xEF\xBB\xBF<kml>\r\n", u"<kml>\r\n"},  // the mark is dropped
      {"\xEF\xBB\xBF", u""},
      {"caf\xC3\xA9", u"café"},
      {"\xF0\x9F\x97\xBA", u"\U0001F5FA"},
      {"ok\xC3", u""},                      // cut short
      {"\xC0\xAF", u""},                    // overlong
      {"\xED\xA0\x80", u""},                // an encoded surrogate
      {"\xFF\xFE<\0k\0", u""},              // UTF-16 with its mark
      {std::string_view("A\0B", 3), u"A"},  // the pane ends at NUL
  };
  for (const auto& [bytes, text] : cases) {
    // PrintToString escapes the bytes, so that invalid UTF-8 stays readable in a failure message.
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    Write("in.kml", bytes);
    TMemo memo(nullptr);
    // Old text shows that loading replaces rather than appends, and that refused bytes leave the
    // pane empty instead of untouched.
    memo.SetText(u"before");
    memo.Lines->LoadFromFile(Path("in.kml"), TEncoding::UTF8());
    EXPECT_EQ(memo.Text(), text);
  }
}

TEST_F(FileTest, FileErrorsCarryThePathAndTheReason) {
  TMemo memo(nullptr);
  memo.SetText(u"kept");
  const String missing = Path("missing.kml");
  try {
    memo.Lines->LoadFromFile(missing, TEncoding::UTF8());
    // Reached only if nothing was thrown; it ends the test here.
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    // The path stands without quotes and the message ends with a space, unlike the one for a
    // failed save below.
    EXPECT_EQ(e.Message(),
              u"ファイル " + missing + u" は開けません。 " + SysErrorMessage(ENOENT) + u" ");
  }
  // A file that cannot be opened leaves the text alone, whereas one that opens but does not decode
  // empties it.
  EXPECT_EQ(memo.Text(), u"kept");

  // The folders no/such do not exist, so creating the file fails with ENOENT.
  const String no_folder = Path("no/such/folder.csv");
  try {
    memo.Lines->SaveToFile(no_folder);
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(),
              u"ファイル \"" + no_folder + u"\" を作成できません。" + SysErrorMessage(ENOENT));
  }
}

TEST_F(FileTest, SaveToFileWritesPreambleAndTextAndReplacesOldBytes) {
  TMemo memo(nullptr);
  memo.Lines->Add(u"lat,lon,name,snippet,description");
  memo.Lines->Add(u"35.6,139.7,東京,undefined,undefined");
  const String path = Path("out.csv");
  // Longer than the CSV to come, so any x left at the end would show that the file was not cut to
  // its new length.
  Write("out.csv", std::string(500, 'x'));
  memo.Lines->SaveToFile(path, TEncoding::UTF8());
  EXPECT_EQ(Read(path),
            "\xEF\xBB\xBFlat,lon,name,snippet,description\r\n35.6,139.7,\xE6\x9D\xB1\xE4\xBA\xAC,"
            "undefined,undefined\r\n");

  // With no text the file holds the preamble alone, again replacing longer contents.
  TMemo empty(nullptr);
  empty.Lines->SaveToFile(path, TEncoding::UTF8());
  EXPECT_EQ(Read(path), "\xEF\xBB\xBF");
}

// ---- Dialogs and menus ------------------------------------------------------

TEST_F(ClassLibTest, DialogSeamAnswersExecute) {
  TSaveDialog dialog(nullptr);
  dialog.SetFileName(u"route.csv");
  String offered;
  // The callback plays the user: it sees the name the program offered, picks another and returns
  // true to accept. It gets the save dialog as a TOpenDialog, so IsSaveDialog tells the kinds
  // apart.
  t::InterceptFileDialogs([&](TOpenDialog& d) {
    offered = d.FileName();
    EXPECT_TRUE(d.IsSaveDialog());
    d.SetFileName(u"/tmp/chosen.csv");
    return true;
  });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(offered, u"route.csv");
  EXPECT_EQ(dialog.FileName(), u"/tmp/chosen.csv");

  // Returning false plays a cancelled dialog. This also replaces the first callback, which holds a
  // reference to `offered`.
  t::InterceptFileDialogs([](TOpenDialog&) { return false; });
  TOpenDialog open(nullptr);
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName(), u"");
  // The callback is not tied to one dialog, so it is removed before other tests run.
  t::InterceptFileDialogs(nullptr);
}

TEST_F(ClassLibTest, MenuItemsGetTheFirstFreeLetterAsAccelerator) {
  TComponent owner(nullptr);
  TMenuItem root(&owner);
  const std::pair<std::u16string_view, std::u16string_view> items[] = {
      {u"File", u"&File"},  {u"Find", u"F&ind"},   {u"開く", u"開く"}, {u"-", u"-"},
      {u"E&xit", u"E&xit"}, {u"Extra", u"&Extra"}, {u"Fix", u"Fix"},  // no letter left
  };
  for (const auto& [caption, shown] : items) {
    auto* item = new TMenuItem(&owner);
    item->SetCaption(caption);
    root.Add(item);
  }
  // Compared once the menu is complete, since each accelerator depends on the other items.
  for (int i = 0; i < root.Count(); ++i) {
    EXPECT_EQ(root.Items(i)->DisplayCaption(), items[i].second) << i;
  }
}

// Check marks and radio items as the toolkit shows them: AutoCheck toggles a
// mark or checks a radio item before OnClick runs, a radio item clears the
// others of its GroupIndex beside it (not those of another group, nor those
// in another submenu), and without AutoCheck a click leaves the mark alone.
TEST_F(ClassLibTest, CheckAndRadioMarksFollowClicksAndGroups) {
  using M = t::MenuMark;
  TComponent owner(nullptr);
  TMenuItem root(&owner);
  const auto add = [&owner](TMenuItem& parent, bool radio, int group, bool auto_check) {
    auto* item = new TMenuItem(&owner);
    item->SetCaption(u"x");
    item->SetRadioItem(radio);
    item->GroupIndex = group;
    item->AutoCheck = auto_check;
    parent.Add(item);
    return item;
  };
  TMenuItem* check = add(root, false, 0, true);
  TMenuItem* plain = add(root, false, 0, false);
  TMenuItem* a1 = add(root, true, 1, true);
  TMenuItem* a2 = add(root, true, 1, true);
  TMenuItem* b1 = add(root, true, 2, true);
  // Holds the submenu. It is left out of `all`, so its own mark is not checked.
  TMenuItem* sub = add(root, false, 0, false);
  TMenuItem* s1 = add(*sub, true, 1, true);  // group 1 of another menu
  TMenuItem* s2 = add(*sub, true, 1, true);
  // This order is also the column order of `marks` in the steps below.
  const std::vector<TMenuItem*> all = {check, plain, a1, a2, b1, s1, s2};
  std::vector<TMenuItem*> clicked;
  for (TMenuItem* item : all)
    item->OnClick = [&clicked](TObject* s) { clicked.push_back(static_cast<TMenuItem*>(s)); };
  // Checked by the program before any click; the first step, which has no click, expects just
  // these two marks.
  s1->SetChecked(true);
  b1->SetChecked(true);
  // The steps build on each other. Clicking a1 leaves s1 marked although both have group 1,
  // because they sit in different menus; a2 then clears a1. A second click on a2 keeps its mark,
  // as a radio item does not toggle, while the second click on check removes its mark.
  const struct {
    TMenuItem* click;
    std::vector<M> marks;  // of `all`, as shown
  } steps[] = {
      {nullptr, {M::kNone, M::kNone, M::kNone, M::kNone, M::kRadio, M::kRadio, M::kNone}},
      {check, {M::kCheck, M::kNone, M::kNone, M::kNone, M::kRadio, M::kRadio, M::kNone}},
      {plain, {M::kCheck, M::kNone, M::kNone, M::kNone, M::kRadio, M::kRadio, M::kNone}},
      {a1, {M::kCheck, M::kNone, M::kRadio, M::kNone, M::kRadio, M::kRadio, M::kNone}},
      {a2, {M::kCheck, M::kNone, M::kNone, M::kRadio, M::kRadio, M::kRadio, M::kNone}},
      {a2, {M::kCheck, M::kNone, M::kNone, M::kRadio, M::kRadio, M::kRadio, M::kNone}},
      {s2, {M::kCheck, M::kNone, M::kNone, M::kRadio, M::kRadio, M::kNone, M::kRadio}},
      {check, {M::kNone, M::kNone, M::kNone, M::kRadio, M::kRadio, M::kNone, M::kRadio}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    if (steps[i].click) {
      steps[i].click->Click();
      ASSERT_FALSE(clicked.empty());
      // The handler has to run for `plain` too, whose mark the click leaves alone.
      EXPECT_EQ(clicked.back(), steps[i].click);
    }
    // `shown` is what the widget displays and `held` what the item's own properties say. Comparing
    // both with the same marks catches one changing without the other.
    std::vector<M> shown, held;
    for (TMenuItem* item : all) {
      shown.push_back(t::ShownMark(*item));
      held.push_back(!item->Checked() ? M::kNone : item->RadioItem() ? M::kRadio : M::kCheck);
    }
    EXPECT_EQ(shown, steps[i].marks);
    EXPECT_EQ(held, steps[i].marks);
  }
  // Set by the program, a check mark shows and clears without AutoCheck.
  plain->SetChecked(true);
  EXPECT_EQ(t::ShownMark(*plain), M::kCheck);
  plain->SetChecked(false);
  EXPECT_EQ(t::ShownMark(*plain), M::kNone);
}

// ---- Building forms -----------------------------------------------------------

class TProbeForm : public TForm {
 public:
  explicit TProbeForm(TComponent* Owner) : TForm(Owner) {}
  TMemo* Memo1 = nullptr;
  // The value of the global ProbeForm while OnCreate ran.
  TProbeForm* seen_by_create = nullptr;
  void FormCreate(TObject*);
};

// CreateForm fills this variable, and FormCreate reads it to learn whether it was set in time.
TProbeForm* ProbeForm = nullptr;
void TProbeForm::FormCreate(TObject*) {
  seen_by_create = ProbeForm;
  // The text "fail" lets a description make the handler throw after Memo1 has been built and
  // filled. The comparison includes the CR LF that follows each string of Lines.Strings.
  if (Memo1->Text() == u"fail\r\n") throw EInvalidOperation(u"create failed");
}

using P = TPublished<TProbeForm>;
// Ties the names used in descriptions to members, so that "object Memo1" fills the field and
// "OnCreate = FormCreate" finds the handler.
const TRegisterFormClass<TProbeForm> kProbeClass({
    "TPROBEFORM",
    {P::Field(u"Memo1", &TProbeForm::Memo1)},
    {P::Method(u"FormCreate", &TProbeForm::FormCreate)},
});

// The tests put their own description under this name before each CreateForm.
const TResourceRegistration kProbeResource("TPROBEFORM", "");

TEST_F(ClassLibTest, CreateFormPublishesTheFormFirstAndResetsItOnFailure) {
  // The second case fails in the handler, with the form already built. The later ones fail on the
  // description itself: an unknown property, an unknown handler, a class that does not fit the
  // field and an unclosed string.
  const std::pair<const char*, bool> cases[] = {
      {"object ProbeForm: TProbeForm\n OnCreate = FormCreate\n"
       " object Memo1: TMemo\n  Lines.Strings = ('ok')\n end\nend\n",
       true},
      {"object ProbeForm: TProbeForm\n OnCreate = FormCreate\n"
       " object Memo1: TMemo\n  Lines.Strings = ('fail')\n end\nend\n",
       false},
      {"object ProbeForm: TProbeForm\n Bogus = 1\nend\n", false},
      {"object ProbeForm: TProbeForm\n OnCreate = Missing\nend\n", false},
      {"object ProbeForm: TProbeForm\n object Memo1: TLabel\n end\nend\n", false},
      {"object ProbeForm: TProbeForm\n Caption = 'unterminated\nend\n", false},
  };
  for (const auto& [description, builds] : cases) {
    SCOPED_TRACE(description);
    RegisterResource("TPROBEFORM", description);
    if (builds) {
      Application->CreateForm(ProbeForm);
      ASSERT_NE(ProbeForm, nullptr);
      // Holds only if the variable was assigned before OnCreate ran.
      EXPECT_EQ(ProbeForm->seen_by_create, ProbeForm);
      EXPECT_EQ(ProbeForm->Memo1->Text(), u"ok\r\n");
      EXPECT_EQ(ProbeForm->Memo1->Owner(), ProbeForm);
      delete ProbeForm;
    } else {
      EXPECT_THROW(Application->CreateForm(ProbeForm), Exception);
    }
    // After the delete the pointer would dangle into the next case.
    ProbeForm = nullptr;
  }
  EXPECT_EQ(Application->MainForm(), nullptr) << "a destroyed form stays the main form";
}

// A malformed description is refused with a message naming its line: never
// a loop, never a foreign exception or an empty message.
TEST_F(ClassLibTest, MalformedDescriptionsAreRefusedNamingTheLine) {
  const std::string head = "object ProbeForm: TProbeForm\n";
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "object A" + std::to_string(i) + ": TMainMenu\n";
  const struct {
    std::string description;
    int line;
    const char* reason;
  } cases[] = {
      {head + " object Memo1: TMemo\n  Lines.Strings = ('a' x)\n end\nend\n", 3,
       "a string or ')' expected"},
      {head + " object Memo1: TMemo\n  Lines.Strings = ('a'", 3, "a string or ')' expected"},
      {head + " object Memo1: TMemo\n  Lines.Strings = (", 3, "a string or ')' expected"},
      {head + " Left = -\nend\n", 2, "digits expected"},
      {head + " Left = 99999999999\nend\n", 2, "number out of range"},
      {head + " Caption = 'a'#65536\nend\n", 2, "character code out of range"},
      {head + " Caption = 'caf\xE9'\nend\n", 2, "a string that is not UTF-8"},
      {head + " BorderIcons = [biSystemMenu biMinimize]\nend\n", 2, "',' expected"},
      {head + " BorderIcons = [biSystemMenu,", 2, "name expected"},
      {head + " Caption = 5\nend\n", 2, "a string expected"},
      {head + " Caption = 'x'\n", 3, "'end' expected"},
      {head + "\n\n OnCreate = 'FormCreate'\nend\n", 4, "a name expected"},
      {head + " Bogus = 1\nend\n", 2, "unknown property Bogus"},
      {head + " object Memo1: TMemo\n end\nend\nend\n", 5, "text after the last 'end'"},
      {head + " object Memo1: TLabel\n end\nend\n", 2, "field Memo1 has another class"},
      {head + " object Grid1: TCsvGrid\n  Memo = Missing\n end\nend\n", 3, "Memo names no memo"},
      {deep, 33, "objects nested too deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    RegisterResource("TPROBEFORM", c.description);
    try {
      Application->CreateForm(ProbeForm);
      ADD_FAILURE() << "built";
    } catch (const Exception& e) {
      const std::string message = StringToUtf8(e.Message());
      const std::string expected = "Form description, line " + std::to_string(c.line) + ": ";
      EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    } catch (...) {
      ADD_FAILURE() << "not an Exception";
    }
    EXPECT_EQ(ProbeForm, nullptr);
  }
}

// ---- Work on a thread of its own ----------------------------------------------

// A form shown, with a pane to press keys in and a menu bar.
class ShownFormTest : public ClassLibTest {
 protected:
  void SetUp() override {
    ClassLibTest::SetUp();
    RegisterResource("TPROBEFORM",
                     "object ProbeForm: TProbeForm\n Menu = MainMenu1\n object Memo1: TMemo\n end\n"
                     " object MainMenu1: TMainMenu\n  object File1: TMenuItem\n"
                     "   Caption = 'File'\n   object Open1: TMenuItem\n    Caption = 'Open'\n"
                     "   end\n  end\n end\nend\n");
    Application->CreateForm(ProbeForm);
    ProbeForm->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    delete ProbeForm;
    ProbeForm = nullptr;
  }
};

// A disabled menu item shows greyed and a user's click on it does nothing;
// enabled again, it is chosen as before.
TEST_F(ShownFormTest, ADisabledMenuItemCannotBeChosen) {
  auto* open = dynamic_cast<TMenuItem*>(ProbeForm->FindComponent(u"Open1"));
  ASSERT_NE(open, nullptr);
  int clicks = 0;
  open->OnClick = [&](TObject*) { ++clicks; };
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    open->SetEnabled(enabled);
    EXPECT_EQ(open->Enabled(), enabled);
    EXPECT_EQ(t::ShownEnabled(*open), enabled);
    t::PostClick(open);
    Application->ProcessMessages();
    EXPECT_EQ(clicks, enabled ? 1 : 0);
  }
}

// A button is sized to its caption; a user's click runs OnClick from the
// event loop and leaves the keyboard focus in the pane that had it.
TEST_F(ShownFormTest, AButtonClickRunsOnClickAndLeavesTheFocusWhereItWas) {
  auto* button = new TButton(ProbeForm);
  button->SetParent(ProbeForm);
  button->SetCaption(u"Stop");
  const int narrow = button->Width();
  EXPECT_GT(button->Height(), 0);
  button->SetCaption(u"Stop reading the file");
  EXPECT_GT(button->Width(), narrow);
  EXPECT_EQ(t::WidgetBounds(*button).width, button->Width());
  int clicks = 0;
  button->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, button);
    ++clicks;
  };
  t::SetFocus(*ProbeForm->Memo1);
  Application->ProcessMessages();
  ASSERT_TRUE(t::HasFocus(*ProbeForm->Memo1));
  t::PostClick(button);
  Application->ProcessMessages();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(t::HasFocus(*ProbeForm->Memo1));
}

// A latch the work waits on, opened by the main thread.
struct Latch {
  std::promise<void> opened;
  std::shared_future<void> open = opened.get_future().share();
};

// The main thread goes on dispatching events while it waits: an event
// posted during the wait runs there, on the main thread, and the work's end
// ends the wait, its result then the main thread's; what the work queued
// runs on the main thread before the wait sees the end, in the order
// queued.
TEST_F(ShownFormTest, AWaitDispatchesEventsUntilTheWorkHasFinished) {
  auto latch = std::make_shared<Latch>();
  auto result = std::make_shared<int>(0);
  std::vector<int> queued;
  const std::thread::id main_thread = std::this_thread::get_id();
  bool queued_on_main = true;
  TWorkerThread worker(
      [latch, result, &queued, &queued_on_main, main_thread](const std::atomic<bool>&) {
        latch->open.wait();
        for (int i = 1; i <= 3; ++i) {
          Queue([&queued, &queued_on_main, main_thread, i] {
            queued_on_main = queued_on_main && std::this_thread::get_id() == main_thread;
            queued.push_back(i);
          });
        }
        *result = 42;
      });
  bool posted_ran = false;
  t::Post([&] {
    posted_ran = true;
    EXPECT_FALSE(worker.Finished());  // held by the latch
    EXPECT_FALSE(WorkersEnded(std::chrono::milliseconds(0)));
    latch->opened.set_value();
  });
  EXPECT_TRUE(worker.WaitFor(*ProbeForm));
  EXPECT_TRUE(posted_ran);
  EXPECT_TRUE(worker.Finished());
  EXPECT_FALSE(worker.Terminated());
  EXPECT_EQ(*result, 42);
  EXPECT_EQ(queued, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(queued_on_main);
  // Its thread counts as ended a moment after the wait has seen the end.
  EXPECT_TRUE(WorkersEnded(std::chrono::seconds(30)));
}

// A wait ends at once when it is cancelled: by the Esc key in the form, by
// Terminate() from a handler (a Cancel button's) or by the application's
// end, while the work is still held up (in a system call, say). The work
// then finds Terminated set, and ends on its own later, holding only what it
// was given.
TEST_F(ShownFormTest, ACancelledWaitEndsAtOnceAndLeavesTheWorkToEndOnItsOwn) {
  enum class Way { kEscape, kTerminate, kApplicationEnd };
  for (const Way way : {Way::kEscape, Way::kTerminate, Way::kApplicationEnd}) {
    SCOPED_TRACE(static_cast<int>(way));
    auto latch = std::make_shared<Latch>();
    auto saw_terminated = std::make_shared<bool>(false);
    auto work_ended = std::make_shared<std::promise<void>>();
    std::future<void> ended = work_ended->get_future();
    auto worker = std::make_unique<TWorkerThread>(
        [latch, saw_terminated, work_ended](const std::atomic<bool>& terminated) {
          latch->open.wait_for(std::chrono::seconds(30));
          *saw_terminated = terminated;
          work_ended->set_value();
        });
    t::Post([&] {
      switch (way) {
        case Way::kEscape:
          t::PressKey(*ProbeForm->Memo1, t::Key::Escape);
          break;
        case Way::kTerminate:
          worker->Terminate();
          break;
        case Way::kApplicationEnd:
          Application->Terminate();
          break;
      }
    });
    EXPECT_FALSE(worker->WaitFor(*ProbeForm));
    EXPECT_TRUE(worker->Terminated());
    EXPECT_FALSE(worker->Finished());
    // A wait for terminated work does not wait.
    EXPECT_FALSE(worker->WaitFor(*ProbeForm));
    if (way == Way::kApplicationEnd) Application->Run();  // which the end asked to leave at once
    worker.reset();
    latch->opened.set_value();
    ended.wait();
    EXPECT_TRUE(*saw_terminated);
  }
}

// What escapes the work is thrown by the wait, on the main thread; OnWaiting
// runs while the work takes longer than a moment.
TEST_F(ShownFormTest, TheWaitThrowsWhatEscapedTheWorkAndTellsItIsWaiting) {
  auto latch = std::make_shared<Latch>();
  TWorkerThread worker([latch](const std::atomic<bool>&) {
    // Opened by OnWaiting; a wait that never tells it is waiting fails the
    // test below rather than hang it.
    latch->open.wait_for(std::chrono::seconds(30));
    throw EInvalidOperation(u"from the work");
  });
  int waiting = 0;
  worker.OnWaiting = [&](TObject*) {
    if (++waiting == 2) latch->opened.set_value();
  };
  try {
    worker.WaitFor(*ProbeForm);
    ADD_FAILURE() << "nothing thrown";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), u"from the work");
  }
  EXPECT_GE(waiting, 2);
}

}  // namespace
