// The fixture of the Open and Save command tests: the window created
// afresh, its dialogs answered and its message boxes recorded through the
// seams, and a temporary folder for the files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Unit1.h"
#include "classlib/testing.h"
#include "csv_encoding.h"
#include "files.h"

namespace commands_test {

using namespace classlib;
namespace t = classlib::testing;
namespace fs = std::filesystem;

using vestorn::test::FreshFolder;
using vestorn::test::ReadBytes;
using vestorn::test::WriteBytes;

inline const char kKml[] =
    "<kml>\n<Placemark id=\"a\"><name>Tokyo, Japan</name>\n"
    "<Point><coordinates>139.7,35.6,0</coordinates></Point></Placemark>\n"
    "<Placemark><LineString><coordinates>1,2 3,4</coordinates></LineString></Placemark>\n</kml>\n";

inline String U(const std::string& utf8) {
  return Utf8ToString(utf8);
}

// What Open and Save may change, to tell that a command changed nothing.
struct Visible {
  String memo1, memo2, label1, label2, source_file_name;
  std::int64_t source_length;
  bool operator==(const Visible&) const = default;
};

// The inputs that have a golden CSV (tests/data/golden): each KML file, from
// the corpus or the examples, with its golden file.
struct GoldenInput {
  fs::path kml, csv;
};
inline std::vector<GoldenInput> GoldenInputs() {
  const fs::path root = VESTORN_SOURCE_DIR;
  std::vector<GoldenInput> inputs;
  for (const auto& entry : fs::directory_iterator(root / "tests/data/golden")) {
    if (entry.path().extension() != ".csv") continue;  // options/ holds those of each option
    const std::string stem = entry.path().stem().string();
    fs::path kml = root / "tests/data/corpus" / (stem + ".kml");
    if (!fs::exists(kml)) kml = root / "examples" / (stem + ".kml");
    inputs.push_back({kml, entry.path()});
  }
  return inputs;
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_ALL, "C.UTF-8");
    dir_ = FreshFolder("vestorn-gui");
    t::InterceptMessageBoxes([this](const t::MessageBoxRecord& box) { boxes_.push_back(box); });
    t::InterceptFileDialogs([this](TOpenDialog& dialog) {
      offered_.push_back(dialog.FileName());
      folders_.push_back(dialog.InitialDir);
      overwrite_prompts_.push_back(dialog.IsSaveDialog() && dialog.OverwritePrompt);
      if (!answer_) return false;
      dialog.SetFileName(U(*answer_));
      return true;
    });
    SourceFileName.clear();
    SourceLength = 0;
    Application->Initialize();
    Application->CreateForm(Form1);
  }

  void TearDown() override {
    delete Form1;
    Form1 = nullptr;
    t::InterceptFileDialogs(nullptr);
    t::InterceptMessageBoxes(nullptr);
    t::AnswerMessageDlgs(nullptr);
    t::WatchTextPreparations(nullptr);
    std::setlocale(LC_ALL, "C.UTF-8");
    fs::remove_all(dir_);
  }

  // A user's click on a menu item, the dialog answered with `path` (or
  // cancelled), and the events it causes run.
  void Click(TMenuItem* item, std::optional<std::string> path) {
    answer_ = std::move(path);
    t::PostClick(item);
    Application->ProcessMessages();
  }
  void Open(const fs::path& path) { Click(Form1->Open2, path.string()); }

  // Dispatches events until `done`, or for 30 s at most (a failure then,
  // not a hang): for what comes by a timer, as the progress of an opening.
  static bool DispatchUntil(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < give_up) {
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  void Save(const fs::path& path) { Click(Form1->Save1, path.string()); }

  Visible Now() const {
    return {Form1->Memo1->Text(),     Form1->Memo2->Text(), Form1->Label1->Caption(),
            Form1->Label2->Caption(), SourceFileName,       SourceLength};
  }

  // The bytes Save writes for a pane holding `utf8`: in the system's
  // character set (the locale's; Windows' ANSI code page).
  static std::string Saved(std::string_view utf8) {
    return vestorn::EncodeCsv(utf8, vestorn::OutputCodeset());
  }

  // The box that says an opened file holds no Placemark, alone, then forgotten.
  void ExpectNoRowsBox(const fs::path& file) {
    ASSERT_EQ(boxes_.size(), 1u) << file;
    EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtInformation);
    EXPECT_EQ(boxes_[0].text, u"ファイル " + U(file.string()) + u" に Placemark がありません。");
    boxes_.clear();
  }

  // What the box after Save says of `cells` cells that a spreadsheet may
  // run as formulas.
  static String FormulaCellsText(std::uint64_t cells) {
    return U(std::to_string(cells)) +
           u" 個のセルが =、+、-、@、タブまたは CR で始まり、表計算ソフトで数式として実行される"
           u"ことがあります。先頭に ' を付けて書き込むには「数式にしない」を選んでください。";
  }

  // The byte of the first <coordinates> whose text joins more than three
  // values by commas alone, where `kml` has one: the one kml2csv warns of.
  static std::optional<std::size_t> CommaTuplesAt(const std::string& kml) {
    for (std::size_t at = kml.find("<coordinates>"); at != std::string::npos;
         at = kml.find("<coordinates>", at + 1)) {
      const std::size_t begin = at + 13;
      std::istringstream text(kml.substr(begin, kml.find('<', begin) - begin));
      std::string tuple;
      while (text >> tuple) {
        if (std::count(tuple.begin(), tuple.end(), ',') >= 3) return at;
      }
    }
    return std::nullopt;
  }

  // Opens a golden input (taking the box that says it holds no Placemark,
  // where it holds none, and the one that says its coordinates join their
  // values by commas alone, where they do) and saves its rows as `saved`, with no other box
  // than the one that tells `formula_cells` cells that may run as formulas,
  // where there are any.
  void OpenAndSave(const GoldenInput& input, const fs::path& saved,
                   std::uint64_t formula_cells = 0) {
    Open(input.kml);
    if (ReadBytes(input.kml).find("<Placemark") == std::string::npos) ExpectNoRowsBox(input.kml);
    if (const std::optional<std::size_t> at = CommaTuplesAt(ReadBytes(input.kml))) {
      ASSERT_EQ(boxes_.size(), 1u) << input.kml;
      EXPECT_EQ(boxes_[0].text, u"ファイル " + U(input.kml.string()) + u" の " +
                                    U(std::to_string(*at + 1)) +
                                    u" バイト目の座標は値をカンマだけで区切っているため、"
                                    u"経度,緯度,高度の組として 3 つずつ読みました。");
      boxes_.clear();
    }
    Save(saved);
    if (formula_cells != 0) {
      ASSERT_FALSE(boxes_.empty()) << "no box of " << formula_cells << " formula cells";
      EXPECT_EQ(boxes_[0].type, TMsgDlgType::mtInformation);
      EXPECT_EQ(boxes_[0].text, FormulaCellsText(formula_cells));
      boxes_.erase(boxes_.begin());
    }
    ASSERT_TRUE(boxes_.empty()) << StringToUtf8(boxes_[0].text);
  }

  fs::path dir_;
  std::optional<std::string> answer_;
  std::vector<String> offered_;
  std::vector<bool> overwrite_prompts_;  // each dialog: a save dialog asking before replacing
  std::vector<String> folders_;          // the folder each dialog was to start in
  std::vector<t::MessageBoxRecord> boxes_;
};

}  // namespace commands_test
