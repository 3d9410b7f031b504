// The table of options that kml2csv's parser and --help and the window's
// Columns menu are made from: each flag parsed as its row says and shown once
// in --help, the menu's marks read back as the options they show, and the
// decimal comma's rule kept alike on the command line and in the menu.
#include "option_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "csv_encoding.h"
#include "options.h"

namespace vestorn {
namespace {

// The parts as one string.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) joined += part;
  return joined;
}

// The values an option is tried with: its choices, those its menu items
// set, or none.
std::vector<std::optional<std::string_view>> TriedValues(const OptionSpec& row) {
  std::vector<std::optional<std::string_view>> values(row.choices.begin(), row.choices.end());
  for (const MenuItemSpec& item : row.menu) {
    if (!item.value.empty()) values.emplace_back(item.value);
    if (!item.unchecked.empty()) values.emplace_back(item.unchecked);
  }
  if (row.id == OptionId::kData || row.id == OptionId::kTable) values.emplace_back("k1,k2");
  if (values.empty()) values.emplace_back(std::nullopt);
  return values;
}

// Every option of the table: its flag in --help once, at the start of its
// line; given on the command line (with each of its choices and each value
// its menu items set, or a list of keys), it sets what the table says the options then hold, and
// what it implies; a value it does not take is a usage error naming it.
TEST(OptionTable, EveryFlagIsParsedAsItsRowSaysAndShownOnceInHelp) {
  const std::string usage = cli::Usage();
  for (const OptionSpec& row : OptionTable()) {
    SCOPED_TRACE(std::string(row.flag));
    EXPECT_EQ(&Option(row.id), &row);
    EXPECT_EQ(FindOption(row.flag), &row);
    std::string line = "\n  ";
    line += row.short_flag.empty() ? std::string("    ") : std::string(row.short_flag) + ", ";
    line += row.flag;
    line += row.argument_name;
    const std::size_t at = usage.find(line);
    ASSERT_NE(at, std::string::npos) << usage;
    EXPECT_EQ(usage.find(line, at + 1), std::string::npos);
    // Its lines say what it brings, and name what it implies.
    std::string indent(row.usage_column + 1, ' ');  // a line of its usage after the first
    indent[0] = '\n';
    std::size_t end = usage.find('\n', at + 1);
    while (usage.compare(end, indent.size(), indent) == 0) end = usage.find('\n', end + 1);
    const std::string lines = usage.substr(at, end + 1 - at);
    if (row.brings.any()) {
      EXPECT_NE(lines.find(Joined(
                    {"(implies ", Option(row.brings.option).flag, " '", row.brings.value, "')"})),
                std::string::npos)
          << lines;
    }
    for (const OptionId implied : row.implies) {
      const std::string_view flag = Option(implied).flag;
      EXPECT_TRUE(lines.find(Joined({" ", flag, " "})) != std::string::npos ||
                  lines.find(Joined({" ", flag, "\n"})) != std::string::npos)
          << lines;
    }
    if (!row.conversion()) continue;
    for (const std::optional<std::string_view> value : TriedValues(row)) {
      SCOPED_TRACE(std::string(value.value_or("")));
      std::vector<std::string> args{std::string(row.flag)};
      if (value && row.argument == OptionArgument::kOptional) {
        args[0] += '=';
        args[0] += *value;
      } else if (value) {
        args.emplace_back(*value);
      }
      args.emplace_back("a.kml");
      const cli::ParsedOptions parsed = cli::ParseOptions(args);
      ASSERT_EQ(parsed.error, "");
      const ConvertOptions& options = parsed.options.convert;
      if (row.implies.empty()) {
        EXPECT_TRUE(row.holds(options, value.value_or("")));
      }
      for (const OptionId implied : row.implies) EXPECT_TRUE(Option(implied).holds(options, {}));
      if (row.argument == OptionArgument::kRequired) {
        const cli::ParsedOptions bad = cli::ParseOptions({std::string(row.flag), "bogus", "a"});
        EXPECT_NE(bad.error.find(std::string(row.flag)), std::string::npos) << bad.error;
      }
    }
  }
  // kml2csv's own, which set no conversion's options.
  const cli::ParsedOptions own = cli::ParseOptions(
      {"-d", "out", "--jobs=2", "--encoding", "utf-8", "--list-fields", "a.kml", "b.kml"});
  ASSERT_EQ(own.error, "");
  EXPECT_EQ(own.options.directory, "out");
  EXPECT_EQ(own.options.jobs, 2u);
  EXPECT_EQ(own.options.encoding, "utf-8");
  EXPECT_TRUE(own.options.list_fields);
  EXPECT_TRUE(own.options.convert == ConvertOptions{});
}

// An option's choices, which its value is completed with, are the values
// --help names for it, each once: after the flag (" first|all", "','|';'|tab")
// or in its usage; a character set's are names this system knows.
TEST(OptionTable, ChoicesAreTheValuesHelpNames) {
  for (const OptionSpec& row : OptionTable()) {
    SCOPED_TRACE(std::string(row.flag));
    if (row.choices.empty()) continue;
    EXPECT_EQ(row.argument, OptionArgument::kRequired);
    std::vector<std::string> choices(row.choices.begin(), row.choices.end());
    std::vector<std::string> named;
    if (row.argument_name.find('|') != std::string_view::npos) {
      std::string_view names = row.argument_name.substr(1);
      for (std::size_t at = 0; at <= names.size();) {
        std::size_t bar = names.find('|', at);
        if (bar == std::string_view::npos) bar = names.size();
        std::string_view name = names.substr(at, bar - at);
        if (name.size() > 2 && name.front() == '\'' && name.back() == '\'') {
          name = name.substr(1, name.size() - 2);
        }
        named.emplace_back(name);
        at = bar + 1;
      }
      EXPECT_EQ(named, choices);
    } else {
      // Each as a word of the usage, before a space or the line's end.
      std::string usage(row.usage);
      std::ranges::replace(usage, '\n', ' ');
      for (const std::string& choice : choices) {
        EXPECT_NE(usage.find(choice + " "), std::string::npos) << choice;
      }
    }
    std::ranges::sort(choices);
    EXPECT_EQ(std::ranges::unique(choices).begin(), choices.end());
    if (row.hint == ValueHint::kCodeset) {
      for (const std::string& choice : choices) EXPECT_NE(CodesetNamed(choice), "") << choice;
    }
  }
}

// The menu shows the options set (one radio item per group, a check for a
// switch or a choice), and its marks read back give those options.
TEST(OptionTable, TheMenuShowsOptionsAndReadsThemBack) {
  std::vector<ConvertOptions> sets(1);
  for (const OptionSpec& row : OptionTable()) {
    for (const MenuItemSpec& item : row.menu) {
      ConvertOptions options;
      row.set(options, {true, item.value.empty() ? std::nullopt
                                                 : std::optional<std::string_view>(item.value)});
      sets.push_back(options);
    }
  }
  ASSERT_GT(sets.size(), 13u);
  for (const ConvertOptions& options : sets) {
    std::map<std::string_view, bool> marks;
    ShowMenu(options, [&marks](std::string_view item, bool checked) {
      EXPECT_TRUE(marks.emplace(item, checked).second) << item;
    });
    std::map<std::string_view, int> radios;  // checked items per submenu
    for (const OptionSpec& row : OptionTable()) {
      for (const MenuItemSpec& item : row.menu) {
        if (item.kind == MenuItemSpec::Kind::kRadio) radios[item.submenu] += marks.at(item.name);
      }
    }
    for (const auto& [submenu, checked] : radios) EXPECT_EQ(checked, 1) << submenu;
    ConvertOptions read;
    read.separator = '\t';  // what the marks say replaces it
    read.details = true;
    ReadMenu(read, [&marks](std::string_view item) { return marks.at(item); });
    EXPECT_TRUE(read == options);
  }
}

// The Columns menu as the window keeps it: a choice marks its item as
// AutoCheck marks it, then the options are read from the marks, the rules
// followed and the marks shown again, as ColumnsClick does.
class Menu {
 public:
  Menu() { Show(); }
  void Choose(std::string_view chosen) {
    for (const OptionSpec& row : OptionTable()) {
      for (const MenuItemSpec& item : row.menu) {
        if (item.name != chosen) continue;
        if (item.kind == MenuItemSpec::Kind::kCheck) {
          marks_[item.name] = !marks_[item.name];
          continue;
        }
        for (const MenuItemSpec& other : row.menu) marks_[other.name] = false;
        marks_[item.name] = true;
      }
    }
    ReadMenu(options, [this](std::string_view item) { return marks_.at(item); });
    FollowRules(options, chosen);
    Show();
  }
  ConvertOptions options;

 private:
  void Show() {
    ShowMenu(options, [this](std::string_view item, bool checked) { marks_[item] = checked; });
  }
  std::map<std::string_view, bool> marks_;
};

// The decimal comma's one rule, as the command line and the menu keep it: it
// brings the semicolon where the comma would stand, keeps another separator,
// and cannot stand with the comma given for it; in the menu the comma chosen
// takes the decimal comma away.
TEST(OptionTable, TheDecimalCommaRuleIsTheSameOnTheCommandLineAndInTheMenu) {
  const struct {
    const char* separator;  // given before the decimal comma; null: none
    std::string_view item;  // the separator's item, chosen first
    char separator_after;   // 0: a usage error
  } cases[] = {
      {nullptr, "SepComma1", ';'},
      {";", "SepSemicolon1", ';'},
      {"tab", "SepTab1", '\t'},
      {",", "SepComma1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    std::vector<std::string> args;
    if (c.separator) args = {"--sep", c.separator};
    args.insert(args.end(), {"--decimal-comma", "a.kml"});
    const cli::ParsedOptions parsed = cli::ParseOptions(args);
    Menu menu;
    menu.Choose(c.item);
    menu.Choose("DecimalComma1");
    EXPECT_TRUE(menu.options.decimal_comma);
    if (c.separator_after == 0) {
      EXPECT_NE(parsed.error.find("cannot be used with --sep ','"), std::string::npos)
          << parsed.error;
      // The menu: the comma chosen while the decimal comma is on takes it away.
      menu.Choose("SepComma1");
      EXPECT_FALSE(menu.options.decimal_comma);
      EXPECT_EQ(menu.options.separator, ',');
      continue;
    }
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options.convert.decimal_comma);
    EXPECT_EQ(parsed.options.convert.separator, c.separator_after);
    EXPECT_EQ(menu.options.separator, c.separator_after);
  }
}

// The plain habits give the file's own case in the menu as on the command
// line, whichever came first; the details' form follows them unless given.
TEST(OptionTable, PlainHabitsAreTheSameOnTheCommandLineAndInTheMenu) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string_view> items;  // chosen in this order
    bool text;                            // details as text
  } cases[] = {
      {{"--plain"}, {"Plain1"}, false},
      {{"--plain", "--details"}, {"Plain1", "Details1"}, true},
      {{"--details", "--plain"}, {"Details1", "Plain1"}, true},
      {{"--details=text"}, {}, true},
      {{"--plain", "--details=markup"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = c.args;
    args.emplace_back("a.kml");
    const cli::ParsedOptions parsed = cli::ParseOptions(args);
    ASSERT_EQ(parsed.error, "");
    const ConvertOptions& given = parsed.options.convert;
    EXPECT_EQ(given.details_as_text(), c.text);
    if (given.plain) {
      EXPECT_EQ(given.letter_case, LetterCase::kKeep);
      EXPECT_TRUE(given.placemark_name());
    }
    if (c.items.empty()) continue;
    Menu menu;
    for (const std::string_view item : c.items) menu.Choose(item);
    EXPECT_TRUE(menu.options == given);
  }
}

// --wkt's one rule: it cannot stand with --points all on the command line,
// and in the menu whichever of the two is chosen last takes the other away.
TEST(OptionTable, WktAndEveryPointExcludeEachOtherOnTheCommandLineAndInTheMenu) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string_view> chosen;  // in the menu, in this order
    bool wkt;
    PointRows points;
  } cases[] = {
      {{"--wkt", "--points", "all"}, {"AllPoints1", "Wkt1"}, true, PointRows::kFirst},
      {{"--points", "all", "--wkt"}, {"Wkt1", "AllPoints1"}, false, PointRows::kAll},
      {{"--wkt", "--points", "first"}, {"Wkt1"}, true, PointRows::kFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen.back());
    std::vector<std::string> args = c.args;
    args.emplace_back("a.kml");
    const cli::ParsedOptions parsed = cli::ParseOptions(args);
    if (c.points == PointRows::kFirst && c.chosen.size() == 1) {
      ASSERT_EQ(parsed.error, "");
      EXPECT_TRUE(parsed.options.convert.wkt);
    } else {
      EXPECT_NE(parsed.error.find("--wkt cannot be used with --points 'all'"), std::string::npos)
          << parsed.error;
    }
    Menu menu;
    for (const std::string_view item : c.chosen) menu.Choose(item);
    EXPECT_EQ(menu.options.wkt, c.wkt);
    EXPECT_EQ(menu.options.points, c.points);
  }
}

// Keys given to --data or --table more than once add up, each key once in
// the order given; a key must be UTF-8 text without control characters, as
// it names a column in the header, and an empty one is refused: a usage
// error that names the option.
TEST(OptionTable, KeysGivenTwiceAddUpAndMustBeText) {
  using Keys = std::vector<std::string>;
  const struct {
    std::vector<std::string> args;
    Keys data, table;
    std::string error;  // empty: none
  } cases[] = {
      {{"--data=a", "--data=b"}, {"a", "b"}, {}, ""},
      {{"--data=a,b", "--data=b,c,a", "--data=d"}, {"a", "b", "c", "d"}, {}, ""},
      {{"--data=a,a,b,a"}, {"a", "b"}, {}, ""},
      {{"--table=x", "--table=x,y"}, {}, {"x", "y"}, ""},
      {{"--data=a", "--table=a", "--data=b"}, {"a", "b"}, {"a"}, ""},
      {{"--data=a", "--all", "--data=b"}, {"a", "b"}, {}, ""},
      {{"--data=caf\xC3\xA9,\xE6\x9D\xB1\xE4\xBA\xAC a"},
       {"caf\xC3\xA9", "\xE6\x9D\xB1\xE4\xBA\xAC a"},
       {},
       ""},
      {{"--data=\xFF"}, {}, {}, "--data: keys must be UTF-8 text without control characters"},
      {{"--data=a", "--data=b\xC3"},
       {},
       {},
       "--data: keys must be UTF-8 text without control characters"},
      {{"--data=\xC0\xAF"}, {}, {}, "--data: keys must be UTF-8 text without control characters"},
      {{"--table=a\tb"}, {}, {}, "--table: keys must be UTF-8 text without control characters"},
      {{"--table=a\x7F"}, {}, {}, "--table: keys must be UTF-8 text without control characters"},
      {{"--table=\xC2\x85"}, {}, {}, "--table: keys must be UTF-8 text without control characters"},
      {{"--data=a\nb"}, {}, {}, "--data: keys must be UTF-8 text without control characters"},
      {{"--data=a,,b"}, {}, {}, "--data= needs keys separated by commas"},
      {{"--data=a", "--data="}, {}, {}, "--data= needs keys separated by commas"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.emplace_back("a.kml");
    SCOPED_TRACE(testing::PrintToString(args));
    const cli::ParsedOptions parsed = cli::ParseOptions(args);
    EXPECT_EQ(parsed.error, c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.options.convert.data_keys, c.data);
    EXPECT_EQ(parsed.options.convert.table_keys, c.table);
  }
}

}  // namespace
}  // namespace vestorn
