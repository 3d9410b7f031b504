// Every option of kml2csv, once: its flag and argument, its lines in --help,
// what it sets in a conversion's options, what it brings or excludes, and the
// item of the window's Columns menu that offers it. kml2csv's parser and
// --help (and so kml2csv(1)), the window's Columns menu and the rule that a
// decimal comma brings the semicolon are all made from this table. A new
// option that the window offers is a row here, an item in the window's form
// and the code that does its work. kml2csv's shell completions are made from
// it too, at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "convert_options.h"

namespace vestorn {

// What names an option in code: kml2csv reads its own options (those that
// set no conversion's) by it.
enum class OptionId : std::uint8_t {
  kOutput,
  kDirectory,
  kJobs,
  kDetails,
  kKeepCase,
  kEncoding,
  kIds,
  kAlt,
  kTime,
  kFolders,
  kModes,
  kView,
  kOverlays,
  kPoints,
  kPolygons,
  kSeparator,
  kDecimalComma,
  kSafeCells,
  kData,
  kTable,
  kTrackData,
  kWkt,
  kStyle,
  kAll,
  kListFields,
  kHelp,
  kVersion,
  kPlain,
  kNoBom,
  kEndOfLine,
  kNoLinks,
};

// How an option takes its value on the command line.
enum class OptionArgument : std::uint8_t {
  kNone,      // a switch: --details
  kOptional,  // after '=' or not at all: --data, --data=KEY,...
  kRequired,  // attached or the next argument: --sep tab, --sep=tab, -o PATH, -oPATH
};

// What a shell completes an option's value with, beside its choices.
enum class ValueHint : std::uint8_t {
  kNone,       // nothing more: a number, keys, or only the choices
  kFile,       // a file's path
  kDirectory,  // a folder's path
  kCodeset,    // a character set the system knows
};

// What an option is given: a switch on (given, or its menu item checked) or
// off (its item unchecked), or a value.
struct OptionValue {
  bool on = true;
  std::optional<std::string_view> text;  // none for a switch, and for --data alone
};

// An item of the window's Columns menu, by its name in the form.
struct MenuItemSpec {
  enum class Kind : std::uint8_t { kCheck, kRadio };
  std::string_view name;     // the component's name: "Details1"
  std::string_view caption;  // as the form gives it, in UTF-8
  Kind kind = Kind::kCheck;
  // A switch's check item turns it on and off. Another option's check item
  // sets `value` when checked and `unchecked` when not; a radio item sets
  // `value` when chosen.
  std::string_view value = {};
  std::string_view unchecked = {};
  // The submenu the item stands in, and its caption; empty: Columns itself.
  std::string_view submenu = {};
  std::string_view submenu_caption = {};
};

// Another option's value, that an option brings or excludes.
struct OptionRelation {
  OptionId option = OptionId::kHelp;
  std::string_view value;  // empty: none
  bool any() const { return !value.empty(); }
};

struct OptionSpec {
  OptionId id;
  std::string_view flag;           // its long flag: --details
  std::string_view short_flag;     // its short flag, -o; or empty
  OptionArgument argument;         // how it takes its value
  std::string_view argument_name;  // as --help shows it after the flag: " PATH", "[=KEY,...]"
  // The values it takes (an enum's in the enum's order); empty: any the
  // parser reads. A shell completes its value with these and what `hint` says.
  std::span<const std::string_view> choices = {};
  ValueHint hint = ValueHint::kNone;
  std::string_view usage;  // what it does, lines broken by '\n'
  // Lines of --help before the option's: a section's title.
  std::string_view before = {};
  // The column where its usage starts in --help, after the flag or on the
  // next line when the flag reaches it.
  std::size_t usage_column = 24;
  // A conversion's option sets what it is given; false for a value it does
  // not take. Null for kml2csv's own options, which it reads by their id.
  bool (*set)(ConvertOptions& options, const OptionValue& value) = nullptr;
  // Whether `options` hold `value`; for a switch, whether it is on.
  bool (*holds)(const ConvertOptions& options, std::string_view value) = nullptr;
  // The usage error after the flag for a value it does not take; empty:
  // "unknown value".
  std::string_view bad_value = {};
  // The usage error after the flag for a value that is not UTF-8 text or
  // holds a control character; empty: such a value is like any other.
  std::string_view bad_text = {};
  // Options given with it, as if they were given too; in the menu, checked
  // with its item.
  std::span<const OptionId> implies = {};
  // The value it brings to another option not given otherwise, and the one
  // it cannot stand with.
  OptionRelation brings = {};
  OptionRelation excludes = {};
  // Its items in the window's Columns menu; none for kml2csv's own.
  std::span<const MenuItemSpec> menu = {};

  bool conversion() const { return set != nullptr; }
};

// Every option, in the order of --help.
std::span<const OptionSpec> OptionTable();
const OptionSpec& Option(OptionId id);
// The option of a flag, long or short; null for none.
const OptionSpec* FindOption(std::string_view flag);
// How messages name an option: its short flag if it has one, as -o.
std::string_view FlagOf(OptionId id);

// Whether `text` is well-formed UTF-8 without a control character (C0, DEL
// or C1): what an option with `bad_text` takes.
bool IsPlainText(std::string_view text);

// What --help says an option does, lines broken by '\n': its usage, what it
// brings, and for an option that only implies others, those.
std::string OptionUsage(const OptionSpec& row);
// The options' lines of --help, each section's title before its first.
std::string OptionsUsage();

// The Columns menu, both ways: the options its marks ask for, read from each
// item's mark (`checked` by item name), and the marks `options` show (`mark`
// by item name). Options without an item are left as they are.
void ReadMenu(ConvertOptions& options, const std::function<bool(std::string_view item)>& checked);
void ShowMenu(const ConvertOptions& options,
              const std::function<void(std::string_view item, bool checked)>& mark);
// What the options' rules make of a menu choice, as kml2csv keeps them on
// its command line: an option chosen gives the options it implies, brings its
// value to an option that stood at the value it excludes (or, bringing none,
// takes that value away as unchecking its item does), and a value chosen
// takes away the options that exclude it.
void FollowRules(ConvertOptions& options, std::string_view chosen_item);

}  // namespace vestorn
