#include "options.h"

#include <algorithm>
#include <charconv>

namespace vestorn::cli {

const char kUsage[] =
    "Usage: kml2csv [OPTIONS] [INPUT]\n"
    "  or:  kml2csv -d DIR [OPTIONS] INPUT...\n"
    "Convert the Placemarks of a KML file into CSV rows: lat,lon,name,snippet,description.\n"
    "INPUT is a path; '-' or no INPUT reads standard input. A KMZ archive (a ZIP file)\n"
    "is read as its first entry ending in .kml at its root, else anywhere, whatever\n"
    "INPUT's name.\n"
    "\n"
    "  -o, --output PATH     write the CSV to PATH ('-': standard output, the default)\n"
    "  -d, --directory DIR   write each INPUT's CSV into DIR as NAME.csv\n"
    "  -j, --jobs N          with -d, convert up to N files at once (default: processors,\n"
    "                        at most four per processor)\n"
    "      --details         fill the snippet and description columns from each\n"
    "                        Placemark's <Snippet> and <description>\n"
    "      --keep-case       write names in the file's own letter case, not upper-cased\n"
    "      --encoding SET    write the CSV in SET: utf-8 (with a byte-order mark), ansi\n"
    "                        (the default: the locale's set; on Windows the ANSI code\n"
    "                        page) or any other set the system knows by that name\n"
    "\n"
    "Columns after description, in this order whatever the order of the options:\n"
    "      --ids             placemark (its number in the file), placemark_name,\n"
    "                        geometry (Point, LineString, Track, Polygon) and part\n"
    "                        (the line, track or ring's number in the Placemark)\n"
    "      --alt             alt: the altitude as written\n"
    "      --time            when (TimeStamp, or a track point's own), begin, end\n"
    "      --folders         folder: the folders holding the Placemark, joined by ' > '\n"
    "Rows and dialect:\n"
    "      --points first|all         every Point of a MultiGeometry gives a row (all)\n"
    "      --polygons first|vertices|centroid\n"
    "                        a Polygon gives its first vertex (the default), a row\n"
    "                        per vertex of every ring, or its outer ring's centroid\n"
    "      --sep ','|';'|tab          the field separator\n"
    "      --decimal-comma   lat, lon and alt with a decimal comma (implies --sep ';')\n"
    "Attribute columns, after those above:\n"
    "      --data[=KEY,...]  ExtendedData values: a column per <Data name> and\n"
    "                        <SimpleData name> of the file, in the order first met,\n"
    "                        or only the KEYs given\n"
    "      --table[=KEY,...] key-value pairs written in each description: rows of an\n"
    "                        HTML table, lines of 'Key: value' or 'Key = value'\n"
    "      --track-data      a column per track array (<gx:SimpleArrayData name>),\n"
    "                        the k-th value on the track's k-th point\n"
    "      --all             --details --ids --alt --time --folders --data --table\n"
    "                        --track-data\n"
    "      --list-fields     instead of rows, list the input's ExtendedData keys,\n"
    "                        description keys and track arrays, with how many\n"
    "                        Placemarks (points) hold each\n"
    "These columns, snippets and descriptions keep the file's own letter case. Without\n"
    "KEYs, the keys are collected by a first reading; standard input is then kept in\n"
    "a temporary file while it is read.\n"
    "\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "The CSV is written in the locale's character set (UTF-8 with a byte-order mark),\n"
    "every line ended by CR LF; characters the set lacks are written as '?', with a\n"
    "warning. A KML text is read in the encoding its XML declaration or byte-order\n"
    "mark names, UTF-8 by default. Exit status: 0 all converted, 1 an input failed,\n"
    "2 usage error.\n";

namespace {

bool ParseJobs(const std::string& text, unsigned& jobs) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, jobs);
  return ec == std::errc() && ptr == end && jobs > 0;
}

// The values of --points, --polygons and --sep.
bool ParseChoice(const std::string& name, const std::string& value, ConvertOptions& o) {
  if (name == "--points") {
    if (value != "first" && value != "all") return false;
    o.points = value == "all" ? PointRows::kAll : PointRows::kFirst;
  } else if (name == "--polygons") {
    if (value == "first") {
      o.polygons = PolygonRows::kFirst;
    } else if (value == "vertices") {
      o.polygons = PolygonRows::kVertices;
    } else if (value == "centroid") {
      o.polygons = PolygonRows::kCentroid;
    } else {
      return false;
    }
  } else {
    if (value == "tab" || value == "\t") {
      o.separator = '\t';
    } else if (value == "," || value == ";") {
      o.separator = value[0];
    } else {
      return false;
    }
  }
  return true;
}

// KEY,KEY...: each key once, in the order given; none empty.
bool ParseKeys(std::string_view text, std::vector<std::string>& keys) {
  keys.clear();
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view key = text.substr(at, comma - at);
    if (key.empty()) return false;
    if (std::ranges::find(keys, key) == keys.end()) keys.emplace_back(key);
    at = comma + 1;
  }
  return !keys.empty();
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  bool saw_output = false;
  bool saw_jobs = false;
  bool saw_sep = false;
  bool options_end = false;
  auto fail = [&](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "--details") {
      o.convert.details = true;
      continue;
    }
    if (arg == "--keep-case") {
      o.convert.letter_case = LetterCase::kKeep;
      continue;
    }
    if (bool* flag = arg == "--ids"             ? &o.convert.ids
                     : arg == "--alt"           ? &o.convert.alt
                     : arg == "--time"          ? &o.convert.time
                     : arg == "--folders"       ? &o.convert.folders
                     : arg == "--decimal-comma" ? &o.convert.decimal_comma
                                                : nullptr) {
      *flag = true;
      continue;
    }
    if (arg == "--track-data" || arg == "--list-fields" || arg == "--all") {
      ConvertOptions& c = o.convert;
      if (arg == "--all") {
        c.details = c.ids = c.alt = c.time = c.folders = c.data = c.table = c.track_data = true;
      } else if (arg == "--track-data") {
        c.track_data = true;
      } else {
        o.list_fields = true;
      }
      continue;
    }
    if (const bool data = arg.starts_with("--data"); data || arg.starts_with("--table")) {
      const std::size_t length = data ? 6 : 7;
      if (arg.size() == length || arg[length] == '=') {
        (data ? o.convert.data : o.convert.table) = true;
        if (arg.size() == length) continue;
        std::vector<std::string>& keys = data ? o.convert.data_keys : o.convert.table_keys;
        if (!ParseKeys(arg.substr(length + 1), keys)) {
          return fail(arg.substr(0, length) + "= needs keys separated by commas");
        }
        continue;
      }
    }
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      continue;
    }
    if (arg == "-V" || arg == "--version") {
      o.version = true;
      continue;
    }

    // Options with a value: -oVALUE, -o VALUE, --output=VALUE, --output VALUE.
    std::string name = arg;
    std::string value;
    bool has_value = false;
    if (arg.size() > 2 && arg[1] != '-') {
      name = arg.substr(0, 2);
      value = arg.substr(2);
      has_value = true;
    } else if (const std::size_t eq = arg.find('='); arg[1] == '-' && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    if (name == "--output") name = "-o";
    if (name == "--directory") name = "-d";
    if (name == "--jobs") name = "-j";
    const bool choice = name == "--points" || name == "--polygons" || name == "--sep";
    if (name != "-o" && name != "-d" && name != "-j" && name != "--encoding" && !choice) {
      return fail("unknown option '" + arg + "'");
    }
    if (!has_value) {
      if (i + 1 == args.size()) return fail("option '" + arg + "' needs a value");
      value = args[++i];
    }
    if (choice) {
      if (!ParseChoice(name, value, o.convert)) {
        return fail("unknown value '" + value + "' for " + name + " (see --help)");
      }
      saw_sep = saw_sep || name == "--sep";
    } else if (name == "-o") {
      if (value.empty()) return fail("-o needs a path ('-' is standard output)");
      o.output = value;
      saw_output = true;
    } else if (name == "-d") {
      if (value.empty()) return fail("-d needs a folder");
      o.directory = value;
    } else if (name == "--encoding") {
      if (value.empty()) return fail("--encoding needs a character set (utf-8, ansi)");
      o.encoding = value;
    } else {
      if (!ParseJobs(value, o.jobs))
        return fail("-j needs a whole number above 0, not '" + value + "'");
      saw_jobs = true;
    }
  }

  if (o.help || o.version) return parsed;
  if (o.convert.decimal_comma) {
    if (saw_sep && o.convert.separator == ',') {
      return fail("--decimal-comma cannot be used with --sep ','");
    }
    if (!saw_sep) o.convert.separator = ';';
  }
  if (saw_output && !o.directory.empty()) return fail("-o and -d cannot be used together");
  if (saw_jobs && o.directory.empty()) return fail("-j works only with -d DIR");
  if (o.directory.empty()) {
    if (o.inputs.size() > 1) {
      return fail("several inputs need -d DIR to write each one's CSV into DIR");
    }
    if (o.inputs.empty()) o.inputs.push_back("-");
  } else {
    if (o.inputs.empty()) return fail("-d DIR needs at least one INPUT");
    for (const std::string& input : o.inputs) {
      if (input == "-") return fail("standard input has no name to write into DIR; use -o");
    }
  }
  return parsed;
}

Workers CountWorkers(unsigned requested, std::size_t inputs, unsigned processors) {
  Workers workers;
  workers.ceiling = kJobsPerProcessor * std::max(processors, 1u);
  workers.over_ceiling = requested > workers.ceiling;
  std::size_t count = requested != 0 ? requested : std::max(processors, 1u);
  count = std::min({count, std::size_t{workers.ceiling}, std::max(inputs, std::size_t{1})});
  workers.count = static_cast<unsigned>(count);
  workers.threads =
      processors != 0 ? std::max(1u, processors / workers.count) : (count == 1 ? 0u : 1u);
  return workers;
}

}  // namespace vestorn::cli
