// kml2csv_completions DIR: writes kml2csv's completions for bash
// (DIR/kml2csv.bash), zsh (DIR/_kml2csv) and fish (DIR/kml2csv.fish), made
// from its table of options when it is built, so that an option is completed
// as soon as it is a row of the table: its flags, and its value from its
// choices and what its hint names (a file, a folder, a character set).
// Whatever is not an option's value is an INPUT: a KML or KMZ file, or a
// folder on the way to one.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "option_table.h"

namespace vestorn {
namespace {

// The parts as one string.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out += part;
  return out;
}

// `script` with each of its marks (@NAME@) replaced by the text made for it.
std::string Filled(std::string_view script,
                   std::initializer_list<std::pair<std::string_view, std::string>> marks) {
  std::string out(script);
  for (const auto& [mark, text] : marks) {
    const std::size_t at = out.find(mark);
    if (at != std::string::npos) out.replace(at, mark.size(), text);
  }
  return out;
}

// The choices as a shell's words, separated by spaces, each as `word` writes it.
template <typename Word>
std::string Words(std::span<const std::string_view> choices, Word word) {
  std::string out;
  for (const std::string_view choice : choices) {
    if (!out.empty()) out += ' ';
    out += word(choice);
  }
  return out;
}

// What an option does, on one line, as zsh and fish show it beside the flag.
std::string Description(const OptionSpec& row) {
  std::string text = OptionUsage(row);
  std::ranges::replace(text, '\n', ' ');
  return text;
}

// What --help shows after the flag, as the name of its value: "PATH", "KEY,...".
std::string_view ValueName(const OptionSpec& row) {
  std::string_view name = row.argument_name;
  while (name.starts_with(' ') || name.starts_with('[') || name.starts_with('=')) {
    name.remove_prefix(1);
  }
  if (name.ends_with(']')) name.remove_suffix(1);
  return name;
}

// Whether bash, zsh and fish all read `text` as itself, unquoted.
bool Plain(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-.,+:/@%").find(c) != std::string_view::npos;
  });
}

// `text` in a POSIX shell's single quotes, where a quote is '\''.
std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// `text` in fish's single quotes, where a backslash escapes a quote or itself.
std::string FishQuoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// `text` in fish's double quotes, where a backslash escapes '"', '$' or itself.
std::string FishDoubleQuoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// ---- bash ---------------------------------------------------------------------

constexpr std::string_view kBash =
    R"sh(# bash completion for kml2csv                              -*- shell-script -*-
# Made from kml2csv's table of options when it was built.

# Offers the words after the first that begin with the first, quoted where
# the shell would read them otherwise (as the first may be already: \;).
_kml2csv_offer()
{
    local cur=$1 word quoted
    shift
    for word; do
        quoted=$word
        [[ $word == *[!A-Za-z0-9_.,+:/@%=-]* ]] && printf -v quoted %q "$word"
        if [[ $word == "$cur"* || $quoted == "$cur"* ]]; then
            COMPREPLY+=("$quoted")
        fi
    done
}

# Offers the paths that begin with the caller's $cur: files (-f) or folders
# (-d), those that the other arguments to compgen leave.
_kml2csv_paths()
{
    compopt -o filenames 2>/dev/null
    local path
    while IFS= read -r path; do
        COMPREPLY+=("$path")
    done < <(compgen "$@" -- "$cur")
}

_kml2csv()
{
    local cur=${COMP_WORDS[COMP_CWORD]} option= takes= ended= word i
    COMPREPLY=()
    # The option whose value the word is: bash splits --NAME=VALUE into
    # --NAME, = and VALUE; an option that needs a value takes the next word.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $takes ]]; then
            takes=
        elif [[ ${COMP_WORDS[i + 1]} == = ]]; then
            if ((i + 2 >= COMP_CWORD)); then
                option=$word
                [[ $cur == = ]] && cur=
                break
            fi
            ((i += 2))
        elif [[ $word == -- ]]; then
            ended=1
            break
        else
            case $word in
                @TAKES_NEXT@) takes=$word ;;
            esac
        fi
    done
    option=${option:-$takes}

    if [[ -z $option && -z $ended && $cur == -* ]]; then
        _kml2csv_offer "$cur" \
@FLAGS@
        # A flag whose value follows '=' is left open for it.
        if [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]]; then
            compopt -o nospace 2>/dev/null
        fi
        return 0
    fi
    case $option in
        '')
            # An INPUT: a KML or KMZ file, or a folder on the way to one.
            _kml2csv_paths -d
            _kml2csv_paths -f -X '!*.[Kk][Mm][LlZz]'
            ;;
@VALUES@    esac
    return 0
}
complete -F _kml2csv kml2csv
)sh";

// The option's flags as a pattern of bash's case: -o|--output.
std::string FlagPattern(const OptionSpec& row) {
  return row.short_flag.empty() ? std::string(row.flag) : Cat({row.short_flag, "|", row.flag});
}

// `words`, separated by spaces, in lines of an indented command that each
// line but the last continues.
std::string Wrapped(const std::string& words, std::string_view indent) {
  constexpr std::size_t kWidth = 80;
  std::string out(indent);
  std::size_t line = indent.size();
  for (std::size_t at = 0; at < words.size();) {
    std::size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    if (line > indent.size() && line + 1 + (end - at) + 2 > kWidth) {
      out += Cat({" \\\n", indent});
      line = indent.size();
    } else if (line > indent.size()) {
      out += ' ';
      ++line;
    }
    out.append(words, at, end - at);
    line += end - at;
    at = end + 1;
  }
  return out;
}

std::string Bash() {
  std::string flags, takes_next, values;
  for (const OptionSpec& row : OptionTable()) {
    if (!flags.empty()) flags += ' ';
    if (!row.short_flag.empty()) flags += Cat({row.short_flag, " "});
    flags += row.flag;
    // An optional value follows '=' alone: the flag is offered with it too.
    if (row.argument == OptionArgument::kOptional) flags += Cat({" ", row.flag, "="});
    if (row.argument == OptionArgument::kRequired) {
      takes_next += Cat({takes_next.empty() ? "" : "|", FlagPattern(row)});
    }
    const std::string choices = Words(row.choices, [](std::string_view choice) {
      return Plain(choice) ? std::string(choice) : Quoted(choice);
    });
    std::string offer;
    switch (row.hint) {
      case ValueHint::kNone:
        if (!choices.empty()) offer = Cat({"_kml2csv_offer \"$cur\" ", choices});
        break;
      case ValueHint::kFile:
        offer = "_kml2csv_paths -f";
        break;
      case ValueHint::kDirectory:
        offer = "_kml2csv_paths -d";
        break;
      case ValueHint::kCodeset:
        offer =
            Cat({"local sets\n"
                 "            sets=$(iconv -l 2>/dev/null | sed 's,/*$,,')\n"
                 "            _kml2csv_offer \"$cur\" ",
                 choices, " ${sets,,}"});
        break;
    }
    // Another option's value is any text, and nothing is offered for it.
    if (offer.empty()) continue;
    values += Cat({"        ", FlagPattern(row), ")\n            ", offer, "\n            ;;\n"});
  }
  return Filled(kBash, {{"@TAKES_NEXT@", takes_next},
                        {"@FLAGS@", Wrapped(flags, "            ")},
                        {"@VALUES@", values}});
}

// ---- zsh ----------------------------------------------------------------------

constexpr std::string_view kZsh = R"sh(#compdef kml2csv
# zsh completion for kml2csv, made from kml2csv's table of options when it
# was built.

# The character sets: those named after "--", and those the system knows;
# the arguments before it are compadd's.
(( $+functions[_kml2csv_codesets] )) || _kml2csv_codesets() {
  local expl end=${@[(i)--]}
  local -a sets
  sets=("${@[end+1,-1]}" ${(L)${(f)"$(iconv -l 2>/dev/null)"}%%/#})
  _wanted codesets expl 'character set' compadd "${@[1,end-1]}" -a sets
}

_arguments -S \
@SPECS@  '*:KML or KMZ file:_files -g "*.[Kk][Mm][LlZz](-.)"'
)sh";

// `text` as _arguments reads it back: in a description in brackets or a
// value's name between colons, or (a `word`) as one of the words of an action.
std::string ZshEscaped(std::string_view text, bool word = false) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '[' || c == ']' || c == ':' || (word && !Plain({&c, 1}))) out += '\\';
    out += c;
  }
  return out;
}

std::string Zsh() {
  std::string specs;
  for (const OptionSpec& row : OptionTable()) {
    // _arguments' forms of a flag: -o+ takes its value attached or as the
    // next word, --output= after '=' or as the next word, --data=- after '='
    // alone.
    std::string_view long_form, short_form;
    switch (row.argument) {
      case OptionArgument::kNone:
        break;
      case OptionArgument::kOptional:
        long_form = "=-";
        break;
      case OptionArgument::kRequired:
        long_form = "=";
        short_form = "+";
        break;
    }
    std::string text = Cat({"[", ZshEscaped(Description(row)), "]"});
    if (row.argument != OptionArgument::kNone) {
      text += Cat({row.argument == OptionArgument::kOptional ? "::" : ":",
                   ZshEscaped(ValueName(row)), ":"});
      const std::string choices =
          Words(row.choices, [](std::string_view choice) { return ZshEscaped(choice, true); });
      switch (row.hint) {
        case ValueHint::kNone:
          text += choices.empty() ? std::string(" ") : Cat({"(", choices, ")"});
          break;
        case ValueHint::kFile:
          text += "_files";
          break;
        case ValueHint::kDirectory:
          text += "_files -/";
          break;
        case ValueHint::kCodeset:
          text += Cat({"_kml2csv_codesets -- ", choices});
          break;
      }
    }
    if (row.short_flag.empty()) {
      specs += Cat({"  ", Quoted(Cat({row.flag, long_form, text})), " \\\n"});
    } else {
      // The two spellings of one option: either is offered until one is given.
      specs +=
          Cat({"  ", Quoted(Cat({"(", row.short_flag, " ", row.flag, ")"})), "{", row.short_flag,
               short_form, ",", row.flag, long_form, "}", Quoted(text), " \\\n"});
    }
  }
  return Filled(kZsh, {{"@SPECS@", specs}});
}

// ---- fish ---------------------------------------------------------------------

constexpr std::string_view kFish =
    R"sh(# fish completion for kml2csv, made from kml2csv's table of options when it
# was built.

# An INPUT: a KML or KMZ file, or a folder on the way to one.
function __kml2csv_inputs
    set -l token (commandline -ct)
    # not an option's value after '='
    string match -q -- '-*=*' $token; and return
    complete -C"__kml2csv_no_such_command $token" | string match -rie -- '\.km[lz]$|/$'
end

# A folder, after the option's "--NAME=" if it has one.
function __kml2csv_folders
    __fish_complete_directories (commandline -ct | string replace -r -- '^--[^=]*=' '')
end

# The character sets: those named, and those the system knows.
function __kml2csv_codesets
    printf '%s\n' $argv
    iconv -l 2>/dev/null | string replace -r '/*$' '' | string lower
end

complete -c kml2csv -f -a '(__kml2csv_inputs)'
@OPTIONS@)sh";

std::string Fish() {
  std::string options;
  for (const OptionSpec& row : OptionTable()) {
    options += "complete -c kml2csv";
    if (!row.short_flag.empty()) options += Cat({" -s ", row.short_flag.substr(1)});
    options += Cat({" -l ", row.flag.substr(2)});
    const std::string choices = Words(row.choices, [](std::string_view choice) {
      return Plain(choice) ? std::string(choice) : FishQuoted(choice);
    });
    // An optional value, after '=', is any text: the flag alone is offered.
    if (row.argument == OptionArgument::kRequired) {
      switch (row.hint) {
        case ValueHint::kNone:
          options += " -x";
          if (!choices.empty()) options += Cat({" -a ", FishDoubleQuoted(choices)});
          break;
        case ValueHint::kFile:
          options += " -r -F";
          break;
        case ValueHint::kDirectory:
          options += " -x -a '(__kml2csv_folders)'";
          break;
        case ValueHint::kCodeset:
          options +=
              Cat({" -x -a ", FishDoubleQuoted(Cat({"(__kml2csv_codesets ", choices, ")"}))});
          break;
      }
    }
    options += Cat({" -d ", FishQuoted(Description(row)), "\n"});
  }
  return Filled(kFish, {{"@OPTIONS@", options}});
}

// Writes `text` to `path` through a file beside it, so that a failed run
// leaves no half-written file that the build would take as made.
bool Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path partial = path;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::fprintf(stderr, "kml2csv_completions: cannot write %s\n", partial.string().c_str());
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  if (error) {
    std::fprintf(stderr, "kml2csv_completions: %s: %s\n", path.string().c_str(),
                 error.message().c_str());
    return false;
  }
  return true;
}

}  // namespace
}  // namespace vestorn

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kml2csv_completions DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const bool ok = vestorn::Write(dir / "kml2csv.bash", vestorn::Bash()) &&
                  vestorn::Write(dir / "_kml2csv", vestorn::Zsh()) &&
                  vestorn::Write(dir / "kml2csv.fish", vestorn::Fish());
  return ok ? 0 : 1;
}
