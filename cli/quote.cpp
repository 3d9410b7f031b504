#include "quote.h"

namespace vestorn::cli {
namespace {

bool Continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The length of the printable UTF-8 character at the start of `s`, or 0 for a
// control character, a C1 control or a byte that begins no well-formed one.
std::size_t PrintableLength(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length || b(1) < low || b(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!Continuation(b(i))) return 0;
  }
  if (lead == 0xC2 && b(1) < 0xA0) return 0;  // U+0080 to U+009F, the C1 controls
  return length;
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
