#include "quote.h"

#include "utf8.h"

namespace vestorn::cli {
namespace {

// The length of the printable UTF-8 character at the start of `s`, or 0 for a
// control character, a C1 control or a byte that begins no well-formed one.
std::size_t PrintableLength(std::string_view s) {
  char32_t cp = 0;
  const int length = DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), cp);
  if (length <= 0 || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  return static_cast<std::size_t>(length);
}

void AppendEscape(unsigned char byte, std::string& out) {
  static constexpr char kNamed[] = "abtnvfr";  // \a (7) to \r (13)
  out += '\\';
  if (byte >= 7 && byte <= 13) {
    out += kNamed[byte - 7];
    return;
  }
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string QuoteName(std::string_view name) {
  bool plain = true;
  for (std::size_t i = 0; i < name.size() && plain;) {
    const std::size_t length = PrintableLength(name.substr(i));
    plain = length != 0;
    i += length;
  }
  if (plain) return std::string(name);

  // Runs of printable characters in '...', where a ' is written '\'', and runs
  // of other bytes in $'...'.
  std::string out;
  bool in_escape = false;
  bool open = false;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = PrintableLength(name.substr(i));
    const bool escape = length == 0;
    if (open && escape != in_escape) {
      out += '\'';
      open = false;
    }
    if (!open) {
      out += escape ? "$'" : "'";
      open = true;
      in_escape = escape;
    }
    if (escape) {
      AppendEscape(static_cast<unsigned char>(name[i]), out);
      ++i;
    } else if (name[i] == '\'') {
      out += "'\\''";
      ++i;
    } else {
      out.append(name.substr(i, length));
      i += length;
    }
  }
  if (open) out += '\'';
  return out;
}

}  // namespace vestorn::cli
