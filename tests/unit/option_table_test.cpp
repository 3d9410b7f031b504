// The table of options that kml2csv's parser and --help and the window's
// Columns menu are made from: each flag parsed as its row says and shown once
// in --help, the menu's marks read back as the options they show, and the
// decimal comma's rule kept alike on the command line and in the menu.
#include "option_table.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace vestorn {
namespace {

// The parts as one string.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) joined += part;
  return joined;
}

// The values an option is tried with: those its menu items set, or none.
std::vector<std::optional<std::string_view>> TriedValues(const OptionSpec& spec) {
  std::vector<std::optional<std::string_view>> values;
  for (const MenuItemSpec& item : spec.menu) {
    if (!item.value.empty()) values.emplace_back(item.value);
    if (!item.unchecked.empty()) values.emplace_back(item.unchecked);
  }
  if (spec.id == OptionId::kData || spec.id == OptionId::kTable) values.emplace_back("k1,k2");
  if (values.empty()) values.emplace_back(std::nullopt);
  return values;
}

// Every option of the table: its flag in --help once, at the start of its
// line; given on the command line (with each value its menu items set, or a
// list of keys), it sets what the table says the options then hold, and
// what it implies; a value it does not take is a usage error naming it.
TEST(OptionTable, EveryFlagIsParsedAsItsRowSaysAndShownOnceInHelp) {
  const std::string usage = cli::Usage();
  for (const OptionSpec& spec : OptionTable()) {
    SCOPED_TRACE(std::string(spec.flag));
    EXPECT_EQ(&Option(spec.id), &spec);
    EXPECT_EQ(FindOption(spec.flag), &spec);
    std::string line = "\n  ";
    line += spec.short_flag.empty() ? std::string("    ") : std::string(spec.short_flag) + ", ";
    line += spec.flag;
    line += spec.argument_name;
    const std::size_t at = usage.find(line);
    ASSERT_NE(at, std::string::npos) << usage;
    EXPECT_EQ(usage.find(line, at + 1), std::string::npos);
    // Its lines say what it brings, and name what it implies.
    std::string indent(spec.usage_column + 1, ' ');  // a line of its usage after the first
    indent[0] = '\n';
    std::size_t end = usage.find('\n', at + 1);
    while (usage.compare(end, indent.size(), indent) == 0) end = usage.find('\n', end + 1);
    const std::string lines = usage.substr(at, end + 1 - at);
    if (spec.brings.any()) {
      EXPECT_NE(lines.find(Joined(
                    {"(implies ", Option(spec.brings.option).flag, " '", spec.brings.value, "')"})),
                std::string::npos)
          << lines;
    }
    for (const OptionId implied : spec.implies) {
      const std::string_view flag = Option(implied).flag;
      EXPECT_TRUE(lines.find(Joined({" ", flag, " "})) != std::string::npos ||
                  lines.find(Joined({" ", flag, "\n"})) != std::string::npos)
          << lines;
    }
    if (!spec.conversion()) continue;
    for (const std::optional<std::string_view> value : TriedValues(spec)) {
      SCOPED_TRACE(std::string(value.value_or("")));
      std::vector<std::string> args{std::string(spec.flag)};
      if (value && spec.argument == OptionArgument::kOptional) {
        args[0] += '=';
        args[0] += *value;
      } else if (value) {
        args.emplace_back(*value);
      }
      args.emplace_back("a.kml");
      const cli::ParsedOptions parsed = cli::ParseOptions(args);
      ASSERT_EQ(parsed.error, "");
      const ConvertOptions& options = parsed.options.convert;
      if (spec.implies.empty()) {
        EXPECT_TRUE(spec.holds(options, value.value_or("")));
      }
      for (const OptionId implied : spec.implies) EXPECT_TRUE(Option(implied).holds(options, {}));
      if (spec.argument == OptionArgument::kRequired) {
        const cli::ParsedOptions bad = cli::ParseOptions({std::string(spec.flag), "bogus", "a"});
        EXPECT_NE(bad.error.find(std::string(spec.flag)), std::string::npos) << bad.error;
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

// The menu shows the options set (one radio item per group, a check for a
// switch or a choice), and its marks read back give those options.
TEST(OptionTable, TheMenuShowsOptionsAndReadsThemBack) {
  std::vector<ConvertOptions> sets(1);
  for (const OptionSpec& spec : OptionTable()) {
    for (const MenuItemSpec& item : spec.menu) {
      ConvertOptions options;
      spec.set(options, {true, item.value.empty() ? std::nullopt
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
    for (const OptionSpec& spec : OptionTable()) {
      for (const MenuItemSpec& item : spec.menu) {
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
    for (const OptionSpec& spec : OptionTable()) {
      for (const MenuItemSpec& item : spec.menu) {
        if (item.name != chosen) continue;
        if (item.kind == MenuItemSpec::Kind::kCheck) {
          marks_[item.name] = !marks_[item.name];
          continue;
        }
        for (const MenuItemSpec& other : spec.menu) marks_[other.name] = false;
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

}  // namespace
}  // namespace vestorn
