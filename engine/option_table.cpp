#include "option_table.h"

#include <algorithm>

#include "utf8.h"

namespace vestorn {
namespace {

// A switch of the options, on and off.
template <bool ConvertOptions::*kField>
bool SetSwitch(ConvertOptions& options, const OptionValue& value) {
  options.*kField = value.on;
  return true;
}
template <bool ConvertOptions::*kField>
bool HoldsSwitch(const ConvertOptions& options, std::string_view) {
  return options.*kField;
}

// KEY,KEY...: added to `keys` after those given before, each key once, in
// the order given; none empty. Nothing is added when one is.
bool ParseKeys(std::string_view text, std::vector<std::string>& keys) {
  std::vector<std::string> added;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view key = text.substr(at, comma - at);
    if (key.empty()) return false;
    if (std::ranges::find(keys, key) == keys.end() &&
        std::ranges::find(added, key) == added.end()) {
      added.emplace_back(key);
    }
    at = comma + 1;
  }
  keys.insert(keys.end(), added.begin(), added.end());
  return true;
}

// An attribute option: on, with the keys given after '=' if any, after
// those of the option given before.
template <bool ConvertOptions::*kField, std::vector<std::string> ConvertOptions::*kKeys>
bool SetKeyed(ConvertOptions& options, const OptionValue& value) {
  options.*kField = value.on;
  return !value.text || ParseKeys(*value.text, options.*kKeys);
}

// The values of the options that take one of a few, which the parser reads
// and a shell completes. An enum's stand in its order.
constexpr std::string_view kPointChoices[] = {"first", "all"};
constexpr std::string_view kPolygonChoices[] = {"first", "vertices", "centroid"};
constexpr std::string_view kSeparatorChoices[] = {",", ";", "tab"};
constexpr char kSeparators[] = {',', ';', '\t'};
// The names every system knows, beside its own.
constexpr std::string_view kCodesetChoices[] = {"utf-8", "ansi"};
// --details=VALUE: the forms after the first, which is as asked. Its value
// follows '=' alone, and is not offered for completion, as a key is not.
constexpr std::string_view kDetailsChoices[] = {"markup", "text"};
constexpr std::string_view kEndOfLineChoices[] = {"crlf", "lf"};
static_assert(static_cast<std::size_t>(DetailsForm::kText) == std::size(kDetailsChoices));
static_assert(static_cast<std::size_t>(LineEnd::kLf) + 1 == std::size(kEndOfLineChoices));
static_assert(static_cast<std::size_t>(PointRows::kAll) + 1 == std::size(kPointChoices));
static_assert(static_cast<std::size_t>(PolygonRows::kCentroid) + 1 == std::size(kPolygonChoices));
static_assert(std::size(kSeparators) == std::size(kSeparatorChoices));

// The place of `text` among `choices`; their number when it is none of them.
std::size_t ChoiceAt(std::span<const std::string_view> choices, std::string_view text) {
  return static_cast<std::size_t>(std::ranges::find(choices, text) - choices.begin());
}

// The enum value of the choice `text`, from the choices in its order.
template <typename Enum>
bool ParseChoice(std::span<const std::string_view> choices, std::string_view text, Enum& value) {
  const std::size_t at = ChoiceAt(choices, text);
  if (at == choices.size()) return false;
  value = static_cast<Enum>(at);
  return true;
}

bool ParsePoints(std::string_view text, PointRows& rows) {
  return ParseChoice(kPointChoices, text, rows);
}

// The details' form after '=', if any; --details alone leaves it as asked.
bool SetDetails(ConvertOptions& options, const OptionValue& value) {
  options.details = value.on;
  if (!value.text) return true;
  const std::size_t at = ChoiceAt(kDetailsChoices, *value.text);
  if (at == std::size(kDetailsChoices)) return false;
  options.details_form = static_cast<DetailsForm>(at + 1);
  return true;
}

bool ParsePolygons(std::string_view text, PolygonRows& rows) {
  return ParseChoice(kPolygonChoices, text, rows);
}

// A tab itself is taken as well as its name.
bool ParseSeparator(std::string_view text, char& separator) {
  const std::size_t at = ChoiceAt(kSeparatorChoices, text == "\t" ? "tab" : text);
  if (at == std::size(kSeparators)) return false;
  separator = kSeparators[at];
  return true;
}

using Item = MenuItemSpec;
using K = MenuItemSpec::Kind;

constexpr Item kDetailsItem[] = {{"Details1", "説明と概要"}};
constexpr Item kKeepCaseItem[] = {{"KeepCase1", "大文字にしない"}};
constexpr Item kIdsItem[] = {{"Ids1", "識別"}};
constexpr Item kAltItem[] = {{"Alt1", "高度"}};
constexpr Item kTimeItem[] = {{"Time1", "時刻"}};
constexpr Item kFoldersItem[] = {{"Folders1", "フォルダ"}};
constexpr Item kModesItem[] = {{"Modes1", "高度モードと可視性"}};
constexpr Item kViewItem[] = {{"Viewpoint1", "視点"}};
constexpr Item kOverlaysItem[] = {{"Overlays1", "画像オーバーレイ"}};
constexpr Item kPointsItem[] = {{"AllPoints1", "すべての点", K::kCheck, "all", "first"}};
constexpr Item kPolygonsItems[] = {
    {"PolygonFirst1", "最初の頂点", K::kRadio, "first", {}, "Polygons1", "ポリゴン"},
    {"PolygonVertices1", "すべての頂点", K::kRadio, "vertices", {}, "Polygons1", "ポリゴン"},
    {"PolygonCentroid1", "重心", K::kRadio, "centroid", {}, "Polygons1", "ポリゴン"},
};
constexpr Item kSeparatorItems[] = {
    {"SepComma1", "カンマ", K::kRadio, ",", {}, "Separator1", "区切り"},
    {"SepSemicolon1", "セミコロン", K::kRadio, ";", {}, "Separator1", "区切り"},
    {"SepTab1", "タブ", K::kRadio, "tab", {}, "Separator1", "区切り"},
};
constexpr Item kDecimalCommaItem[] = {
    {"DecimalComma1", "小数点にカンマ", K::kCheck, {}, {}, "Separator1", "区切り"}};
constexpr Item kSafeCellsItem[] = {{"SafeCells1", "数式にしない"}};
constexpr Item kDataItem[] = {{"Data1", "拡張データ"}};
constexpr Item kTableItem[] = {{"Table1", "説明の表"}};
constexpr Item kTrackDataItem[] = {{"TrackData1", "トラックのデータ"}};
constexpr Item kPlainItem[] = {{"Plain1", "他のツール向け"}};
// What --plain gives as if given too.
constexpr OptionId kPlainImplies[] = {OptionId::kKeepCase};
constexpr Item kWktItem[] = {{"Wkt1", "図形を WKT で"}};
constexpr Item kStyleItem[] = {{"Style1", "スタイル"}};

constexpr OptionId kEverything[] = {
    OptionId::kDetails, OptionId::kIds,   OptionId::kAlt,   OptionId::kTime,
    OptionId::kFolders, OptionId::kData,  OptionId::kTable, OptionId::kTrackData,
    OptionId::kStyle,   OptionId::kModes, OptionId::kView,  OptionId::kOverlays,
};

// A key names a column in the header, a line of text.
constexpr std::string_view kBadKey = ": keys must be UTF-8 text without control characters";

using A = OptionArgument;
using O = ConvertOptions;

constexpr OptionSpec kOptions[] = {
    {.id = OptionId::kOutput,
     .flag = "--output",
     .short_flag = "-o",
     .argument = A::kRequired,
     .argument_name = " PATH",
     .hint = ValueHint::kFile,
     .usage = "write the CSV to PATH ('-': standard output, the default)"},
    {.id = OptionId::kDirectory,
     .flag = "--directory",
     .short_flag = "-d",
     .argument = A::kRequired,
     .argument_name = " DIR",
     .hint = ValueHint::kDirectory,
     .usage = "write each INPUT's CSV into DIR as NAME.csv"},
    {.id = OptionId::kJobs,
     .flag = "--jobs",
     .short_flag = "-j",
     .argument = A::kRequired,
     .argument_name = " N",
     .usage = "with -d, convert up to N files at once (default: processors,\n"
              "at most four per processor)"},
    {.id = OptionId::kDetails,
     .flag = "--details",
     .short_flag = {},
     .argument = A::kOptional,
     .argument_name = "[=markup|text]",
     .usage = "fill the snippet and description columns from each\n"
              "Placemark's <Snippet> and <description>: as markup, or\n"
              "(=text) as plain text: tags dropped, a line break for\n"
              "<br>, <p>, <div>, <tr> and <li>, ' | ' between table\n"
              "cells, references decoded, white space collapsed",
     .set = SetDetails,
     .holds = HoldsSwitch<&O::details>,
     .menu = kDetailsItem},
    {.id = OptionId::kKeepCase,
     .flag = "--keep-case",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "write names in the file's own letter case, not upper-cased",
     .set =
         [](O& o, const OptionValue& v) {
           o.letter_case = v.on ? LetterCase::kKeep : LetterCase::kUpper;
           return true;
         },
     .holds = [](const O& o, std::string_view) { return o.letter_case == LetterCase::kKeep; },
     .menu = kKeepCaseItem},
    {.id = OptionId::kEncoding,
     .flag = "--encoding",
     .short_flag = {},
     .argument = A::kRequired,
     .argument_name = " SET",
     .choices = kCodesetChoices,
     .hint = ValueHint::kCodeset,
     .usage = "write the CSV in SET: utf-8 (with a byte-order mark), ansi\n"
              "(the default: the locale's set; on Windows the ANSI code\n"
              "page) or any other set the system knows by that name"},
    {.id = OptionId::kIds,
     .flag = "--ids",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "placemark (its number in the file), placemark_name,\n"
              "geometry (Point, LineString, Track, Polygon) and part\n"
              "(the line, track or ring's number in the Placemark)",
     .before = "\nColumns after description, in this order whatever the order of the options:\n",
     .set = SetSwitch<&O::ids>,
     .holds = HoldsSwitch<&O::ids>,
     .menu = kIdsItem},
    {.id = OptionId::kAlt,
     .flag = "--alt",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "alt: the altitude as written",
     .set = SetSwitch<&O::alt>,
     .holds = HoldsSwitch<&O::alt>,
     .menu = kAltItem},
    {.id = OptionId::kTime,
     .flag = "--time",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "when (TimeStamp, or a track point's own), begin, end",
     .set = SetSwitch<&O::time>,
     .holds = HoldsSwitch<&O::time>,
     .menu = kTimeItem},
    {.id = OptionId::kFolders,
     .flag = "--folders",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "folder: the folders holding the Placemark, joined by ' > '",
     .set = SetSwitch<&O::folders>,
     .holds = HoldsSwitch<&O::folders>,
     .menu = kFoldersItem},
    {.id = OptionId::kModes,
     .flag = "--modes",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "altitude_mode (the geometry's altitudeMode or\n"
              "gx:altitudeMode: whether alt is above the ground or the\n"
              "sea) and visibility, as written",
     .set = SetSwitch<&O::modes>,
     .holds = HoldsSwitch<&O::modes>,
     .menu = kModesItem},
    {.id = OptionId::kView,
     .flag = "--view",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "the viewpoint: view (LookAt or Camera), view_lon,\n"
              "view_lat, view_alt, view_range, view_heading, view_tilt",
     .set = SetSwitch<&O::view>,
     .holds = HoldsSwitch<&O::view>,
     .menu = kViewItem},
    {.id = OptionId::kOverlays,
     .flag = "--overlays",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "a row per GroundOverlay at its LatLonBox's centre, with\n"
              "its name; north, south, east, west, rotation and image\n"
              "(its Icon's href)",
     .set = SetSwitch<&O::overlays>,
     .holds = HoldsSwitch<&O::overlays>,
     .menu = kOverlaysItem},
    {.id = OptionId::kPoints,
     .flag = "--points",
     .short_flag = {},
     .argument = A::kRequired,
     .argument_name = " first|all",
     .choices = kPointChoices,
     .usage = "every Point of a MultiGeometry gives a row (all)",
     .before = "Rows and dialect:\n",
     .usage_column = 33,
     .set = [](O& o, const OptionValue& v) { return v.text && ParsePoints(*v.text, o.points); },
     .holds =
         [](const O& o, std::string_view v) {
           PointRows rows{};
           return ParsePoints(v, rows) && o.points == rows;
         },
     .menu = kPointsItem},
    {.id = OptionId::kPolygons,
     .flag = "--polygons",
     .short_flag = {},
     .argument = A::kRequired,
     .argument_name = " first|vertices|centroid",
     .choices = kPolygonChoices,
     .usage = "a Polygon gives its first vertex (the default), a row\n"
              "per vertex of every ring, or its outer ring's centroid",
     .set = [](O& o, const OptionValue& v) { return v.text && ParsePolygons(*v.text, o.polygons); },
     .holds =
         [](const O& o, std::string_view v) {
           PolygonRows rows{};
           return ParsePolygons(v, rows) && o.polygons == rows;
         },
     .menu = kPolygonsItems},
    {.id = OptionId::kSeparator,
     .flag = "--sep",
     .short_flag = {},
     .argument = A::kRequired,
     .argument_name = " ','|';'|tab",
     .choices = kSeparatorChoices,
     .usage = "the field separator",
     .usage_column = 33,
     .set = [](O& o,
               const OptionValue& v) { return v.text && ParseSeparator(*v.text, o.separator); },
     .holds =
         [](const O& o, std::string_view v) {
           char separator = 0;
           return ParseSeparator(v, separator) && o.separator == separator;
         },
     .menu = kSeparatorItems},
    // A decimal comma needs another separator than the comma.
    {.id = OptionId::kDecimalComma,
     .flag = "--decimal-comma",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "lat, lon and alt with a decimal comma",
     .set = SetSwitch<&O::decimal_comma>,
     .holds = HoldsSwitch<&O::decimal_comma>,
     .brings = {OptionId::kSeparator, ";"},
     .excludes = {OptionId::kSeparator, ","},
     .menu = kDecimalCommaItem},
    {.id = OptionId::kSafeCells,
     .flag = "--safe-cells",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "write a text cell that begins with =, +, -, @, a tab or\n"
              "a CR after a ', so that spreadsheets show it rather than\n"
              "run it as a formula (numbers and coordinates unchanged)",
     .set = SetSwitch<&O::safe_cells>,
     .holds = HoldsSwitch<&O::safe_cells>,
     .menu = kSafeCellsItem},
    {.id = OptionId::kData,
     .flag = "--data",
     .short_flag = {},
     .argument = A::kOptional,
     .argument_name = "[=KEY,...]",
     .usage = "ExtendedData values: a column per <Data name> and\n"
              "<SimpleData name> of the file, in the order first met,\n"
              "or only the KEYs given",
     .before = "Attribute columns, after those above:\n",
     .set = SetKeyed<&O::data, &O::data_keys>,
     .holds = HoldsSwitch<&O::data>,
     .bad_value = "= needs keys separated by commas",
     .bad_text = kBadKey,
     .menu = kDataItem},
    {.id = OptionId::kTable,
     .flag = "--table",
     .short_flag = {},
     .argument = A::kOptional,
     .argument_name = "[=KEY,...]",
     .usage = "key-value pairs written in each description: rows of an\n"
              "HTML table, lines of 'Key: value' or 'Key = value'",
     .set = SetKeyed<&O::table, &O::table_keys>,
     .holds = HoldsSwitch<&O::table>,
     .bad_value = "= needs keys separated by commas",
     .bad_text = kBadKey,
     .menu = kTableItem},
    {.id = OptionId::kTrackData,
     .flag = "--track-data",
     .short_flag = {},
     .argument = A::kOptional,
     .argument_name = "[=KEY,...]",
     .usage = "a column per track array (<gx:SimpleArrayData name>),\n"
              "the k-th value on the track's k-th point; or only the\n"
              "arrays named",
     .set = SetKeyed<&O::track_data, &O::track_keys>,
     .holds = HoldsSwitch<&O::track_data>,
     .bad_value = "= needs keys separated by commas",
     .menu = kTrackDataItem},
    // Its row holds every Point already: every point's rows cannot stand
    // with it, and --polygons has no vertex rows to make.
    {.id = OptionId::kWkt,
     .flag = "--wkt",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "one row per Placemark instead of a row per vertex, its\n"
              "whole geometry as WKT in a last column, wkt, coordinates\n"
              "as written; lat and lon are its first point's (not with\n"
              "--points all; --polygons does not apply)",
     .set = SetSwitch<&O::wkt>,
     .holds = HoldsSwitch<&O::wkt>,
     .excludes = {OptionId::kPoints, "all"},
     .menu = kWktItem},
    {.id = OptionId::kStyle,
     .flag = "--style",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "after those: the style each Placemark is drawn with, its\n"
              "inline <Style> over the one its <styleUrl> names (a\n"
              "StyleMap's normal one): style (the id), icon,\n"
              "icon_color, icon_scale, label_color, line_color,\n"
              "line_width, poly_color, as written",
     .set = SetSwitch<&O::style>,
     .holds = HoldsSwitch<&O::style>,
     .menu = kStyleItem},
    // Its usage is the options it implies, which do its work.
    {.id = OptionId::kAll,
     .flag = "--all",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = {},
     .set = [](O&, const OptionValue&) { return true; },
     .holds = [](const O&, std::string_view) { return false; },
     .implies = kEverything},
    {.id = OptionId::kListFields,
     .flag = "--list-fields",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "instead of rows, list the input's ExtendedData keys,\n"
              "description keys and track arrays, with how many\n"
              "Placemarks (points) hold each; with --style, the\n"
              "styleUrls and how many Placemarks name each"},
    {.id = OptionId::kHelp,
     .flag = "--help",
     .short_flag = "-h",
     .argument = A::kNone,
     .argument_name = {},
     .usage = "show this help and exit",
     .before = "These columns, snippets and descriptions keep the file's own letter case. Without\n"
               "KEYs, the keys are collected by a first reading; standard input is then kept in\n"
               "a temporary file while it is read.\n"
               "\n"},
    {.id = OptionId::kVersion,
     .flag = "--version",
     .short_flag = "-V",
     .argument = A::kNone,
     .argument_name = {},
     .usage = "show the version and exit"},
    {.id = OptionId::kPlain,
     .flag = "--plain",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "the habits of GDAL, GPSBabel and spreadsheets: names in\n"
              "their own case, an empty cell for a missing snippet or\n"
              "description, details as text (unless --details=markup)\n"
              "and placemark_name on every row",
     .before = "\nHabits and output:\n",
     .set = SetSwitch<&O::plain>,
     .holds = HoldsSwitch<&O::plain>,
     .implies = kPlainImplies,
     .menu = kPlainItem},
    {.id = OptionId::kNoBom,
     .flag = "--no-bom",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "write UTF-8 without the byte-order mark",
     .set =
         [](O& o, const OptionValue& v) {
           o.byte_order_mark = !v.on;
           return true;
         },
     .holds = [](const O& o, std::string_view) { return !o.byte_order_mark; }},
    {.id = OptionId::kEndOfLine,
     .flag = "--eol",
     .short_flag = {},
     .argument = A::kRequired,
     .argument_name = " crlf|lf",
     .choices = kEndOfLineChoices,
     .usage = "end lines, and line breaks in cells, with CR LF (the\n"
              "default) or LF",
     .set =
         [](O& o, const OptionValue& v) {
           return v.text && ParseChoice(kEndOfLineChoices, *v.text, o.line_end);
         },
     .holds =
         [](const O& o, std::string_view v) {
           LineEnd end{};
           return ParseChoice(kEndOfLineChoices, v, end) && o.line_end == end;
         }},
    // Following is the default: nothing is fetched, nothing read out of the
    // file's folder.
    {.id = OptionId::kNoLinks,
     .flag = "--no-links",
     .short_flag = {},
     .argument = A::kNone,
     .argument_name = {},
     .usage = "do not follow NetworkLinks to KML in the same KMZ archive,\n"
              "or in the KML file's folder or below it",
     .set =
         [](O& o, const OptionValue& v) {
           o.links = !v.on;
           return true;
         },
     .holds = [](const O& o, std::string_view) { return !o.links; }},
};

// Each option's row stands at its id, so that Option() finds it at once.
constexpr bool AtTheirIds(std::span<const OptionSpec> options) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (static_cast<std::size_t>(options[i].id) != i) return false;
  }
  return true;
}

// The width --help's generated lines keep within.
constexpr std::size_t kUsageWidth = 80;

}  // namespace

std::string OptionUsage(const OptionSpec& row) {
  std::string text(row.usage);
  if (row.brings.any()) {
    text += " (implies ";
    text += Option(row.brings.option).flag;
    text += " '";
    text += row.brings.value;
    text += "')";
  }
  if (!row.implies.empty() && !row.usage.empty()) {
    text += "; implies";
    for (const OptionId id : row.implies) {
      text += ' ';
      text += Option(id).flag;
    }
  } else if (!row.implies.empty()) {
    std::size_t line = 0;
    for (const OptionId id : row.implies) {
      const std::string_view flag = Option(id).flag;
      if (line != 0 && row.usage_column + line + 1 + flag.size() > kUsageWidth) {
        text += '\n';
        line = 0;
      } else if (line != 0) {
        text += ' ';
        ++line;
      }
      text += flag;
      line += flag.size();
    }
  }
  return text;
}

std::span<const OptionSpec> OptionTable() {
  return kOptions;
}

const OptionSpec& Option(OptionId id) {
  return kOptions[static_cast<std::size_t>(id)];
}

const OptionSpec* FindOption(std::string_view flag) {
  for (const OptionSpec& row : kOptions) {
    if (row.flag == flag || (!row.short_flag.empty() && row.short_flag == flag)) return &row;
  }
  return nullptr;
}

std::string_view FlagOf(OptionId id) {
  const OptionSpec& row = Option(id);
  return row.short_flag.empty() ? row.flag : row.short_flag;
}

bool IsPlainText(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const int length = DecodeUtf8(p + at, text.size() - at, c);
    if (length <= 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    at += static_cast<std::size_t>(length);
  }
  return true;
}

std::string OptionsUsage() {
  std::string out;
  for (const OptionSpec& row : kOptions) {
    out += row.before;
    std::string head =
        row.short_flag.empty() ? "      " : "  " + std::string(row.short_flag) + ", ";
    head += row.flag;
    head += row.argument_name;
    const std::string usage = OptionUsage(row);
    const std::string indent(row.usage_column, ' ');
    if (head.size() < row.usage_column) {
      head.resize(row.usage_column, ' ');
    } else {
      head += '\n' + indent;
    }
    out += head;
    for (std::size_t at = 0; at <= usage.size();) {
      std::size_t end = usage.find('\n', at);
      if (end == std::string::npos) end = usage.size();
      if (at != 0) out += indent;
      out.append(usage, at, end - at);
      out += '\n';
      at = end + 1;
    }
  }
  return out;
}

void ReadMenu(ConvertOptions& options, const std::function<bool(std::string_view item)>& checked) {
  for (const OptionSpec& row : kOptions) {
    for (const MenuItemSpec& item : row.menu) {
      const bool mark = checked(item.name);
      if (item.kind == MenuItemSpec::Kind::kRadio) {
        if (mark) row.set(options, {true, item.value});
      } else if (item.value.empty()) {
        row.set(options, {mark, std::nullopt});
      } else {
        row.set(options, {true, mark ? item.value : item.unchecked});
      }
    }
  }
}

void ShowMenu(const ConvertOptions& options,
              const std::function<void(std::string_view item, bool checked)>& mark) {
  for (const OptionSpec& row : kOptions) {
    for (const MenuItemSpec& item : row.menu) mark(item.name, row.holds(options, item.value));
  }
}

void FollowRules(ConvertOptions& options, std::string_view chosen_item) {
  const OptionSpec* chosen = nullptr;
  for (const OptionSpec& row : kOptions) {
    for (const MenuItemSpec& item : row.menu) {
      if (item.name == chosen_item) chosen = &row;
    }
  }
  if (chosen == nullptr) return;
  // An option chosen gives the options it implies, as on the command line.
  if (chosen->holds(options, {})) {
    for (const OptionId implied : chosen->implies)
      Option(implied).set(options, {true, std::nullopt});
  }
  if (chosen->excludes.any() && chosen->holds(options, {}) &&
      Option(chosen->excludes.option).holds(options, chosen->excludes.value)) {
    if (chosen->brings.any()) {
      Option(chosen->brings.option).set(options, {true, chosen->brings.value});
    } else {
      // The value excluded is taken away as unchecking its item would.
      const OptionSpec& other = Option(chosen->excludes.option);
      for (const MenuItemSpec& item : other.menu) {
        if (item.value == chosen->excludes.value && !item.unchecked.empty()) {
          other.set(options, {true, item.unchecked});
        }
      }
    }
  }
  for (const OptionSpec& row : kOptions) {
    if (row.excludes.any() && row.excludes.option == chosen->id &&
        chosen->holds(options, row.excludes.value)) {
      row.set(options, {false, std::nullopt});
    }
  }
}

static_assert(AtTheirIds(std::span<const OptionSpec>(std::begin(kOptions), std::end(kOptions))));

}  // namespace vestorn
