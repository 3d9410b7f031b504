// kml2csv's completions as each shell runs them on a Tab: a flag from its
// first letters, every flag of the table of options (so a new option is
// covered), an option's value from its choices, as a file, a folder or a
// character set the program takes, and an INPUT from the KML and KMZ files
// and the folders. Each shell found when the build was set up is tested.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "csv_encoding.h"
#include "files.h"
#include "option_table.h"
#include "run_command.h"

namespace {

namespace fs = std::filesystem;
using Words = std::set<std::string>;
using vestorn::OptionArgument;
using vestorn::OptionSpec;
using vestorn::OptionTable;
using vestorn::ValueHint;

const fs::path kCompletions = VESTORN_COMPLETIONS;

// The folder the lines are typed in, and what is in it.
const Words kEntries = {"a.kml", "B.KMZ", "-dash.kml", "notes.txt", "sub"};
const Words kInputs = {"a.kml", "B.KMZ", "-dash.kml", "sub"};
const Words kFolders = {"sub"};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The words bash makes of a line for a completion function: split at
// spaces, and at '=' as COMP_WORDBREAKS has it (--sep=tab: --sep, =, tab).
std::vector<std::string> BashWords(const std::string& line) {
  std::vector<std::string> words{""};
  for (const char c : line) {
    if (c == ' ') {
      words.emplace_back();
    } else if (c == '=') {
      if (!words.back().empty()) words.emplace_back();
      words.back() = "=";
      words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  // "--sep=" ends in the word "=" itself, which the cursor follows.
  if (words.back().empty() && words.size() > 1 && words[words.size() - 2] == "=") words.pop_back();
  return words;
}

class Completion : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const fs::path root = vestorn::test::FreshFolder("vestorn-completion");
    dir_ = root / "typed-here";
    home_ = root / "home";
    fs::create_directories(dir_ / "sub");
    fs::create_directories(home_);
    for (const std::string& entry : kEntries) {
      if (entry != "sub") vestorn::test::WriteBytes(dir_ / entry, "");
    }
  }

  // What the shell offers for `line`, typed in the folder: each word as
  // the line would hold it once chosen, read back as the shell reads it,
  // without the '/' that ends a folder's or the "--NAME=" before a value.
  Words Offers(const std::string& line) {
    const std::string& shell = GetParam();
    Invocation call{.env = {"LC_ALL=C.UTF-8"}};
    std::vector<std::string>& args = call.args;
    if (shell == "bash") {
      args.insert(args.end(), {VESTORN_BASH, "--norc", "--noprofile", "-c",
                               R"(cd "$1" && source "$2" || exit 1
                      shift 2
                      COMP_WORDS=("$@") COMP_CWORD=$(($# - 1))
                      _kml2csv || exit
                      for reply in "${COMPREPLY[@]}"; do
                          eval "word=$reply"
                          printf '%s\n' "$word"
                      done)",
                               "bash", dir_.string(), (kCompletions / "kml2csv.bash").string()});
      for (const std::string& word : BashWords(line)) args.push_back(word);
    } else if (shell == "zsh") {
      args.insert(args.end(), {VESTORN_ZSH, "-f", VESTORN_SOURCE_DIR "/tests/cli/complete.zsh",
                               kCompletions.string(), dir_.string(), line});
    } else {
      args.insert(args.end(), {VESTORN_FISH, "--no-config", "-c",
                               "cd $argv[1]; and source $argv[2]; and complete -C $argv[3]",
                               dir_.string(), (kCompletions / "kml2csv.fish").string(), line});
      for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        call.env.push_back(std::string(name) + "=" + home_.string());
      }
    }
    const CommandResult result = RunCommand(call);
    EXPECT_EQ(result.exit_code, 0) << line << "\n" << result.err;
    const std::string last = line.substr(line.rfind(' ') + 1);
    const std::size_t eq = last.find('=');
    Words words;
    for (std::string word : Lines(result.out)) {
      word = word.substr(0, word.find('\t'));  // fish's description
      if (eq != std::string::npos && word.starts_with(last.substr(0, eq + 1))) {
        word.erase(0, eq + 1);
      }
      if (word.size() > 1 && word.ends_with('/')) word.pop_back();
      words.insert(word);
    }
    return words;
  }

  fs::path dir_, home_;
};

std::string Listed(const Words& words) {
  std::string text;
  for (const std::string& word : words) text += " " + word;
  return text;
}

// A flag from its first letters, then its value; the value of an option that
// takes any text is not taken for an INPUT; an INPUT is a KML or KMZ file or
// a folder, wherever it stands, and after "--" even when it begins with '-'.
TEST_P(Completion, FlagsValuesAndInputs) {
  const struct {
    std::string line;
    Words offers;
  } cases[] = {
      {"kml2csv --pol", {"--polygons"}},
      {"kml2csv --polygons ", {"first", "vertices", "centroid"}},
      {"kml2csv --polygons=", {"first", "vertices", "centroid"}},
      {"kml2csv --polygons=ve", {"vertices"}},
      {"kml2csv --sep ", {",", ";", "tab"}},
      {"kml2csv --sep \\;", {";"}},
      {"kml2csv --jobs ", {}},
      {"kml2csv --data=", {}},
      {"kml2csv ", kInputs},
      {"kml2csv s", {"sub"}},
      {"kml2csv --details --data ", kInputs},
      {"kml2csv -o out.csv a.kml ", kInputs},
      {"kml2csv --sep=tab ", kInputs},
      {"kml2csv -- -", {"-dash.kml"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Listed(Offers(c.line)), Listed(c.offers)) << c.line;
  }
}

// Every flag of the table, long and short, is offered after '-', and every
// long one after "--" with nothing but flags.
TEST_P(Completion, EveryFlagOfTheTable) {
  const Words dash = Offers("kml2csv -");
  const Words dashes = Offers("kml2csv --");
  for (const OptionSpec& row : OptionTable()) {
    const std::string flag(row.flag);
    EXPECT_TRUE(dash.contains(flag)) << flag << " in" << Listed(dash);
    EXPECT_TRUE(dashes.contains(flag)) << flag << " in" << Listed(dashes);
    if (!row.short_flag.empty()) {
      EXPECT_TRUE(dash.contains(std::string(row.short_flag))) << row.short_flag;
    }
  }
  for (const std::string& word : dashes) EXPECT_TRUE(word.starts_with("--")) << word;
}

// Each option that takes a value, by each of its flags, after a space or
// (the long one) '=': its choices, the files, the folders, or character sets
// that kml2csv takes, the table's choices first among them; or nothing.
TEST_P(Completion, EveryOptionsValue) {
  for (const OptionSpec& row : OptionTable()) {
    if (row.argument != OptionArgument::kRequired) continue;
    std::vector<std::string> lines{"kml2csv " + std::string(row.flag) + " ",
                                   "kml2csv " + std::string(row.flag) + "="};
    if (!row.short_flag.empty()) lines.push_back("kml2csv " + std::string(row.short_flag) + " ");
    const Words choices(row.choices.begin(), row.choices.end());
    for (const std::string& line : lines) {
      const Words offers = Offers(line);
      switch (row.hint) {
        case ValueHint::kNone:
          EXPECT_EQ(Listed(offers), Listed(choices)) << line;
          break;
        case ValueHint::kFile:
          EXPECT_EQ(Listed(offers), Listed(kEntries)) << line;
          break;
        case ValueHint::kDirectory:
          EXPECT_EQ(Listed(offers), Listed(kFolders)) << line;
          break;
        case ValueHint::kCodeset:
          EXPECT_TRUE(std::ranges::includes(offers, choices)) << line << ":" << Listed(offers);
          EXPECT_GT(offers.size(), choices.size()) << line << ": the system's sets";
          for (const std::string& name : offers) {
            EXPECT_NE(vestorn::CodesetNamed(name), "") << line << name;
          }
          break;
      }
    }
  }
}

// The shells found: bash always, zsh and fish where installed.
std::vector<std::string> Shells() {
  std::vector<std::string> shells{"bash"};
  if (!std::string_view(VESTORN_ZSH).empty()) shells.emplace_back("zsh");
  if (!std::string_view(VESTORN_FISH).empty()) shells.emplace_back("fish");
  return shells;
}

INSTANTIATE_TEST_SUITE_P(Shells, Completion, testing::ValuesIn(Shells()),
                         [](const testing::TestParamInfo<std::string>& shell) {
                           return shell.param;
                         });

}  // namespace
