// Columns ▸ 項目を選ぶ…: the dialog lists the opened file's keys as
// kml2csv --list-fields lists them, and OK converts again with the keys
// checked, so that Save writes what kml2csv writes with --data=KEY,...
// --table=KEY,... --track-data=KEY,... for the same keys.
#include <algorithm>
#include <optional>

#include "commands.h"
#include "convert.h"
#include "options.h"

namespace commands_test {
namespace {

using vestorn::ConvertOptions;

// Keys of the three kinds, in an order of their own: a description table's
// key first met before the ExtendedData one, a track array that one
// Placemark's point holds and the other's does not.
const char kAttributes[] =
    "<kml><Placemark><name>Walk</name><LineString><coordinates>1,2 3,4</coordinates>"
    "</LineString><description><![CDATA[<table><tr><td>Code</td><td>W1</td></tr></table>]]>"
    "</description><ExtendedData><Data name=\"kind\"><value>walk</value></Data>"
    "</ExtendedData></Placemark>\n"
    "<Placemark><name>Ride</name><gx:Track><gx:coord>5 6</gx:coord><gx:coord/>"
    "<gx:coord>7 8</gx:coord><ExtendedData><SchemaData><gx:SimpleArrayData name=\"hr\">"
    "<gx:value>90</gx:value><gx:value>91</gx:value><gx:value>92</gx:value>"
    "</gx:SimpleArrayData><gx:SimpleArrayData name=\"cad\"><gx:value>1</gx:value>"
    "</gx:SimpleArrayData></SchemaData><Data name=\"kind\"><value>ride</value></Data>"
    "<Data name=\"note\"><value>a, \"b\"</value></Data>"
    "</ExtendedData></gx:Track></Placemark></kml>\n";

// kml2csv run in this process on `args` (its options, then the input), as
// its command line parses them; what it wrote to `output`, in the system's
// character set as Save writes, or in `codeset`.
std::string Kml2csv(std::vector<std::string> args, const fs::path& input, const fs::path& output,
                    const std::string& codeset = vestorn::OutputCodeset()) {
  args.push_back(input.string());
  const vestorn::cli::ParsedOptions parsed = vestorn::cli::ParseOptions(args);
  EXPECT_EQ(parsed.error, "");
  vestorn::cli::ConvertJob job;
  job.input = input.string();
  job.output = output.string();
  job.codeset = codeset;
  job.options = parsed.options.convert;
  job.list_fields = parsed.options.list_fields;
  const vestorn::cli::ConvertResult result = vestorn::cli::Convert(job);
  EXPECT_TRUE(result.ok) << result.error;
  return ReadBytes(output);
}

// The lines of a listing without its byte-order mark, each split at its
// commas (no key here holds one).
std::vector<std::vector<std::string>> ListingLines(std::string text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::vector<std::vector<std::string>> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    at = end + 2;
    std::vector<std::string> cells;
    for (std::size_t from = 0; from <= line.size();) {
      std::size_t comma = line.find(',', from);
      if (comma == std::string::npos) comma = line.size();
      cells.push_back(line.substr(from, comma - from));
      from = comma + 1;
    }
    lines.push_back(std::move(cells));
  }
  return lines;
}

class KeysTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    t::AnswerCheckListDialogs([this](const TCheckListDialog& dialog, std::vector<bool>& checked) {
      ++dialogs_;
      title_ = dialog.Title;
      columns_ = dialog.Columns;
      rows_ = dialog.Rows;
      shown_checked_ = checked;
      if (!choice_) return false;
      checked = *choice_;
      return true;
    });
  }
  void TearDown() override {
    t::AnswerCheckListDialogs(nullptr);
    CommandsTest::TearDown();
  }

  // 項目を選ぶ… clicked and its dialog answered: OK with `choice`, or Cancel.
  void ChooseKeys(std::optional<std::vector<bool>> choice) {
    choice_ = std::move(choice);
    t::PostClick(Form1->Keys1);
    Application->ProcessMessages();
  }
  void Choose(TMenuItem* item) {
    t::PostClick(item);
    Application->ProcessMessages();
  }
  // A mark for each key the window lists: whether it is among `keys` (no
  // key of the fixture is of two kinds).
  static std::vector<bool> Marks(const std::vector<std::string>& keys) {
    std::vector<bool> marks;
    for (const vestorn::FieldCount& field : Form1->Keys()) {
      marks.push_back(std::ranges::find(keys, field.key) != keys.end());
    }
    return marks;
  }
  std::vector<t::MenuMark> AttributeMarks() const {
    return {t::ShownMark(*Form1->Data1), t::ShownMark(*Form1->Table1),
            t::ShownMark(*Form1->TrackData1)};
  }

  int dialogs_ = 0;
  String title_;
  std::vector<String> columns_;
  std::vector<std::vector<String>> rows_;
  std::vector<bool> shown_checked_;
  std::optional<std::vector<bool>> choice_;
};

// What the dialog lists is kml2csv --list-fields' listing, line for line,
// the source as the attribute item that takes it names it; the boxes are
// checked where the attribute items take the keys.
TEST_F(KeysTest, TheDialogListsWhatListFieldsLists) {
  const fs::path root = VESTORN_SOURCE_DIR;
  for (const fs::path& input : {dir_ / "a.kml", root / "examples/attributes.kml"}) {
    SCOPED_TRACE(input.string());
    TearDown();
    SetUp();
    WriteBytes(dir_ / "a.kml", kAttributes);
    Open(input);
    std::vector<std::vector<std::string>> listed = ListingLines(
        Kml2csv({"--list-fields"}, input, dir_ / "listing.csv", vestorn::CodesetNamed("utf-8")));
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ(listed[0], (std::vector<std::string>{"source", "key", "count"}));
    listed.erase(listed.begin());
    // Nothing on, then each kind's item, then all three.
    const struct {
      std::vector<TMenuItem*> items;
      bool data, table, track;
    } steps[] = {{{}, false, false, false},
                 {{Form1->Data1}, true, false, false},
                 {{Form1->Data1, Form1->Table1}, false, true, false},
                 {{Form1->Table1, Form1->TrackData1}, false, false, true},
                 {{Form1->Data1, Form1->Table1}, true, true, true}};
    for (const auto& step : steps) {
      for (TMenuItem* item : step.items) Choose(item);
      const int before = dialogs_;
      ChooseKeys(std::nullopt);
      ASSERT_EQ(dialogs_, before + 1);
      EXPECT_EQ(title_, u"項目を選ぶ");
      EXPECT_EQ(columns_, (std::vector<String>{u"種類", u"キー", u"数"}));
      ASSERT_EQ(rows_.size(), listed.size());
      ASSERT_EQ(shown_checked_.size(), listed.size());
      for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& source = listed[i][0];
        ASSERT_TRUE(source == "data" || source == "table" || source == "track") << source;
        const TMenuItem* item = source == "data"    ? Form1->Data1
                                : source == "table" ? Form1->Table1
                                                    : Form1->TrackData1;
        EXPECT_EQ(rows_[i][0], item->Caption());
        EXPECT_EQ(rows_[i][1], U(listed[i][1]));
        EXPECT_EQ(rows_[i][2], U(listed[i][2]));
        EXPECT_EQ(shown_checked_[i], source == "data"    ? step.data
                                     : source == "table" ? step.table
                                                         : step.track);
      }
    }
  }
}

// OK with a set of keys converts again with exactly those: the rows and the
// saved bytes are kml2csv's with --data=, --table= and --track-data= naming
// the same keys, the kinds with none chosen off; the items' marks follow.
// Every key chosen is the kinds' items alone.
TEST_F(KeysTest, OkWithAChoiceSavesWhatKml2csvWritesWithThoseKeys) {
  using M = t::MenuMark;
  const struct {
    const char* name;
    std::vector<std::string> chosen;
    std::vector<std::string> args;
    std::vector<M> marks;
  } cases[] = {
      {"one data key", {"kind"}, {"--data=kind"}, {M::kCheck, M::kNone, M::kNone}},
      // Code is the table's one key: chosen, it is every key, as --table.
      {"one of each",
       {"note", "Code", "cad"},
       {"--data=note", "--table", "--track-data=cad"},
       {M::kCheck, M::kCheck, M::kCheck}},
      {"a data key and a track array",
       {"kind", "hr"},
       {"--data=kind", "--track-data=hr"},
       {M::kCheck, M::kNone, M::kCheck}},
      {"a track array", {"hr"}, {"--track-data=hr"}, {M::kNone, M::kNone, M::kCheck}},
      {"every key",
       {"Code", "kind", "note", "hr", "cad"},
       {"--data", "--table", "--track-data"},
       {M::kCheck, M::kCheck, M::kCheck}},
      {"none", {}, {}, {M::kNone, M::kNone, M::kNone}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteBytes(dir_ / "a.kml", kAttributes);
    Open(dir_ / "a.kml");
    // Start with every key on, so that "none" is a change.
    for (TMenuItem* item : {Form1->Data1, Form1->Table1, Form1->TrackData1}) Choose(item);
    ASSERT_EQ(Form1->Keys().size(), 5u);
    ChooseKeys(Marks(c.chosen));
    EXPECT_EQ(AttributeMarks(), c.marks);
    EXPECT_TRUE(boxes_.empty());
    Save(dir_ / "saved.csv");
    const std::string expected = Kml2csv(c.args, dir_ / "a.kml", dir_ / "command.csv");
    EXPECT_EQ(ReadBytes(dir_ / "saved.csv"), expected);
    EXPECT_EQ(Saved(Form1->Memo1->TextUtf8()), expected);
    // What is chosen is asked of every conversion after: the same options.
    const vestorn::cli::ParsedOptions parsed = vestorn::cli::ParseOptions(c.args);
    EXPECT_EQ(Form1->Options(), parsed.options.convert);
  }
}

// Cancel changes nothing: the panes, the options, the marks.
TEST_F(KeysTest, CancelChangesNothing) {
  WriteBytes(dir_ / "a.kml", kAttributes);
  Open(dir_ / "a.kml");
  Choose(Form1->Table1);
  const Visible before = Now();
  const ConvertOptions options = Form1->Options();
  const auto marks = AttributeMarks();
  ChooseKeys(std::nullopt);
  EXPECT_EQ(dialogs_, 1);
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(Form1->Options(), options);
  EXPECT_EQ(AttributeMarks(), marks);
  EXPECT_FALSE(Form1->Memo1->Modified());
  // OK with the boxes as shown is no change either: nothing converts again.
  Form1->Memo1->SetModified(true);
  int questions = 0;
  t::AnswerMessageDlgs([&](const t::MessageBoxRecord&) {
    ++questions;
    return TModalResult::mrCancel;
  });
  ChooseKeys(shown_checked_);
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(Form1->Options(), options);
  // A change asks about the edited rows first; Cancel there keeps it all.
  std::vector<bool> fewer = shown_checked_;
  ASSERT_TRUE(fewer[0]);  // Code, the table's one key
  fewer[0] = false;
  ChooseKeys(fewer);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(Form1->Options(), options);
  EXPECT_EQ(AttributeMarks(), marks);
  t::AnswerMessageDlgs(nullptr);
}

// The item can be chosen once a file is open, not before; a failed Open
// leaves it as it was. The keys are listed when it is chosen, so that an Open
// reads no more than it did: a file without one says so in a box.
TEST_F(KeysTest, TheItemIsEnabledOnceAFileIsOpen) {
  WriteBytes(dir_ / "keys.kml", kAttributes);
  WriteBytes(dir_ / "none.kml", kKml);
  EXPECT_FALSE(Form1->Keys1->Enabled());
  EXPECT_FALSE(t::ShownEnabled(*Form1->Keys1));
  EXPECT_TRUE(t::ShownEnabled(*Form1->Data1));
  ChooseKeys(std::vector<bool>{});
  EXPECT_EQ(dialogs_, 0);
  const struct {
    fs::path file;
    bool enabled;
  } steps[] = {{dir_ / "keys.kml", true},
               {dir_ / "none.kml", true},
               {dir_ / "keys.kml", true},
               {dir_ / "gone.kml", true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.file.string());
    Open(step.file);
    EXPECT_EQ(Form1->Keys1->Enabled(), step.enabled);
    EXPECT_EQ(t::ShownEnabled(*Form1->Keys1), step.enabled);
  }
  ASSERT_EQ(boxes_.size(), 1u);  // gone.kml's
  boxes_.clear();
  Open(dir_ / "none.kml");
  ChooseKeys(std::vector<bool>{});
  EXPECT_EQ(dialogs_, 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtInformation);
  EXPECT_EQ(boxes_[0].text,
            u"ファイル " + U((dir_ / "none.kml").string()) + u" には選べる項目がありません。");
}

// Keys chosen stay chosen through the Columns choices after: another item,
// and a kind's item turned off and on again, which takes back its keys. A
// file opened afterwards takes every key of its own.
TEST_F(KeysTest, ColumnsChoicesKeepTheChosenKeys) {
  WriteBytes(dir_ / "a.kml", kAttributes);
  WriteBytes(dir_ / "b.kml", kAttributes);
  Open(dir_ / "a.kml");
  ChooseKeys(Marks({"Code", "note", "hr"}));
  const struct {
    TMenuItem* chosen;
    std::vector<std::string> args;
  } steps[] = {
      {Form1->Ids1, {"--ids", "--table=Code", "--data=note", "--track-data=hr"}},
      {Form1->Data1, {"--ids", "--table=Code", "--track-data=hr"}},
      {Form1->Data1, {"--ids", "--table=Code", "--data=note", "--track-data=hr"}},
      {Form1->SepTab1, {"--ids", "--sep", "tab", "--table=Code", "--data=note", "--track-data=hr"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(StringToUtf8(step.chosen->Name()));
    Choose(step.chosen);
    Save(dir_ / "saved.csv");
    EXPECT_EQ(ReadBytes(dir_ / "saved.csv"), Kml2csv(step.args, dir_ / "a.kml", dir_ / "c.csv"));
  }
  Open(dir_ / "b.kml");
  Save(dir_ / "saved.csv");
  EXPECT_EQ(ReadBytes(dir_ / "saved.csv"),
            Kml2csv({"--ids", "--sep", "tab", "--data", "--table", "--track-data"}, dir_ / "b.kml",
                    dir_ / "c.csv"));
  EXPECT_TRUE(boxes_.empty());
}

// The dialog on the screen, answered as a person answers it: the list
// shows the rows and their boxes, the buttons check none and all, and OK
// takes the boxes as left.
TEST_F(KeysTest, TheDialogOnTheScreen) {
  t::AnswerCheckListDialogs(nullptr);
  WriteBytes(dir_ / "a.kml", kAttributes);
  Form1->Show();
  Open(dir_ / "a.kml");
  Choose(Form1->Data1);
  t::ShownCheckList shown;
  t::AnswerNextCheckListOnScreen(
      [&](const t::ShownCheckList& list, const std::function<void(int, bool)>& check) {
        shown = list;
        check(-1, true);
        check(-1, false);
        for (std::size_t i = 0; i < list.rows.size(); ++i) {
          if (list.rows[i][1] == u"hr") check(static_cast<int>(i), true);
        }
        return true;
      });
  t::PostClick(Form1->Keys1);
  Application->ProcessMessages();
  EXPECT_EQ(shown.title, Translate(u"項目を選ぶ"));
  EXPECT_EQ(shown.headers,
            (std::vector<String>{Translate(u"種類"), Translate(u"キー"), Translate(u"数")}));
  // The rows in the listing's order, the kinds' keys checked where Data1 takes them.
  const String data = Form1->Data1->Caption(), track = Form1->TrackData1->Caption();
  EXPECT_EQ(shown.rows, (std::vector<std::vector<String>>{{Form1->Table1->Caption(), u"Code", u"1"},
                                                          {data, u"kind", u"2"},
                                                          {track, u"hr", u"3"},
                                                          {track, u"cad", u"1"},
                                                          {data, u"note", u"1"}}));
  EXPECT_EQ(shown.checked, (std::vector<bool>{false, true, false, false, true}));
  // Only hr was left checked.
  ConvertOptions expected;
  expected.track_data = true;
  expected.track_keys = {"hr"};
  EXPECT_EQ(Form1->Options(), expected);
  EXPECT_TRUE(boxes_.empty());

  // Cancel on the screen changes nothing.
  const Visible before = Now();
  t::AnswerNextCheckListOnScreen(
      [](const t::ShownCheckList&, const std::function<void(int, bool)>& check) {
        check(-1, true);
        return false;
      });
  t::PostClick(Form1->Keys1);
  Application->ProcessMessages();
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(Form1->Options(), expected);
}

}  // namespace
}  // namespace commands_test
