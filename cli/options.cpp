#include "options.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "option_table.h"

namespace vestorn::cli {

namespace {

std::string Flag(OptionId id) {
  return std::string(FlagOf(id));
}
// "-d DIR": an option and its argument, as messages name them.
std::string WithArgument(OptionId id) {
  return Flag(id) + std::string(Option(id).argument_name);
}

bool ParseJobs(std::string_view text, unsigned& jobs) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, jobs);
  return ec == std::errc() && ptr == end && jobs > 0;
}

}  // namespace

std::string Usage() {
  return "Usage: kml2csv [OPTIONS] [INPUT]\n"
         "  or:  kml2csv " +
         WithArgument(OptionId::kDirectory) +
         " [OPTIONS] INPUT...\n"
         "Convert the Placemarks of a KML file into CSV rows: lat,lon,name,snippet,description.\n"
         "INPUT is a path; '-' or no INPUT reads standard input. A KMZ archive (a ZIP file)\n"
         "is read as its first entry ending in .kml at its root, else anywhere, whatever\n"
         "INPUT's name.\n"
         "\n" +
         OptionsUsage() +
         "\n"
         "The CSV is written in the locale's character set (UTF-8 with a byte-order mark\n"
         "unless --no-bom), every line ended by CR LF unless --eol lf; characters the set\n"
         "lacks are written as '?', with a warning. A KML text is read in the encoding its\n"
         "XML declaration or byte-order mark names, UTF-8 by default. Exit status: 0 all\n"
         "converted, 1 an input failed, 2 usage error.\n";
}

std::string UsageError(const std::string& error) {
  return "kml2csv: " + error + "\nTry 'kml2csv " + std::string(Option(OptionId::kHelp).flag) +
         "' for more information.\n";
}

std::string UnknownCodeset(const std::string& name) {
  return Flag(OptionId::kEncoding) + ": this system knows no character set '" + name + "'";
}

std::string TooManyStyles(std::size_t limit) {
  return "more than " + std::to_string(limit) +
         " shared styles for the style columns: convert it without " + Flag(OptionId::kStyle);
}

std::string TooManyKeys(std::size_t limit) {
  return "more than " + std::to_string(limit) + " keys, each a column: choose some with " +
         Flag(OptionId::kData) + "=KEY,... or " + Flag(OptionId::kTable) + "=KEY,... (" +
         Flag(OptionId::kListFields) + " lists them)";
}

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  std::vector<bool> given(OptionTable().size());
  const auto was_given = [&given](OptionId id) { return given[static_cast<std::size_t>(id)]; };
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
    // -X or --NAME, with a value given in the same argument: -oVALUE,
    // --NAME=VALUE.
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (arg[1] != '-') {
      name = name.substr(0, 2);
      if (arg.size() > 2) value = std::string_view(arg).substr(2);
    } else if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
      name = name.substr(0, eq);
      value = std::string_view(arg).substr(eq + 1);
    }
    const OptionSpec* row = FindOption(name);
    if (row == nullptr || (value && row->argument == OptionArgument::kNone)) {
      return fail("unknown option '" + arg + "'");
    }
    if (!value && row->argument == OptionArgument::kRequired) {
      if (i + 1 == args.size()) return fail("option '" + arg + "' needs a value");
      value = args[++i];
    }
    given[static_cast<std::size_t>(row->id)] = true;
    if (value && !row->bad_text.empty() && !IsPlainText(*value)) {
      return fail(std::string(row->flag) + std::string(row->bad_text));
    }
    if (row->conversion()) {
      if (!row->set(o.convert, {true, value})) {
        const std::string flag(row->flag);
        return fail(row->bad_value.empty()
                        ? "unknown value '" + std::string(*value) + "' for " + flag + " (see " +
                              std::string(Option(OptionId::kHelp).flag) + ")"
                        : flag + std::string(row->bad_value));
      }
      for (const OptionId implied : row->implies) {
        Option(implied).set(o.convert, {true, std::nullopt});
        given[static_cast<std::size_t>(implied)] = true;
      }
      continue;
    }
    switch (row->id) {
      case OptionId::kOutput:
        if (value->empty()) return fail(Flag(row->id) + " needs a path ('-' is standard output)");
        o.output = *value;
        break;
      case OptionId::kDirectory:
        if (value->empty()) return fail(Flag(row->id) + " needs a folder");
        o.directory = *value;
        break;
      case OptionId::kJobs:
        if (!ParseJobs(*value, o.jobs)) {
          return fail(Flag(row->id) + " needs a whole number above 0, not '" + std::string(*value) +
                      "'");
        }
        break;
      case OptionId::kEncoding:
        if (value->empty()) {
          std::string names;
          for (const std::string_view choice : row->choices) {
            names += names.empty() ? "" : ", ";
            names += choice;
          }
          return fail(Flag(row->id) + " needs a character set (" + names + ")");
        }
        o.encoding = *value;
        break;
      case OptionId::kListFields:
        o.list_fields = true;
        break;
      case OptionId::kHelp:
        o.help = true;
        break;
      case OptionId::kVersion:
        o.version = true;
        break;
      default:  // a conversion's, set above
        break;
    }
  }

  if (o.help || o.version) return parsed;
  // What an option brings to another not given, and the value it cannot
  // stand with: the decimal comma and the separator.
  for (const OptionSpec& row : OptionTable()) {
    if (!was_given(row.id)) continue;
    if (const OptionRelation& excluded = row.excludes; excluded.any()) {
      const OptionSpec& other = Option(excluded.option);
      if (was_given(other.id) && other.holds(o.convert, excluded.value)) {
        return fail(std::string(row.flag) + " cannot be used with " + std::string(other.flag) +
                    " '" + std::string(excluded.value) + "'");
      }
    }
    if (const OptionRelation& brought = row.brings; brought.any() && !was_given(brought.option)) {
      Option(brought.option).set(o.convert, {true, brought.value});
    }
  }
  const std::string output = Flag(OptionId::kOutput),
                    directory = WithArgument(OptionId::kDirectory);
  if (was_given(OptionId::kOutput) && !o.directory.empty()) {
    return fail(output + " and " + Flag(OptionId::kDirectory) + " cannot be used together");
  }
  if (was_given(OptionId::kJobs) && o.directory.empty()) {
    return fail(Flag(OptionId::kJobs) + " works only with " + directory);
  }
  if (o.directory.empty()) {
    if (o.inputs.size() > 1) {
      return fail("several inputs need " + directory + " to write each one's CSV into DIR");
    }
    if (o.inputs.empty()) o.inputs.push_back("-");
  } else {
    if (o.inputs.empty()) return fail(directory + " needs at least one INPUT");
    for (const std::string& input : o.inputs) {
      if (input == "-") return fail("standard input has no name to write into DIR; use " + output);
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
