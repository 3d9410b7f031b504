#include "references.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "prepare.h"
#include "scan_primitives.h"
#include "utf8.h"

namespace vestorn {
namespace {

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

constexpr bool IsXmlChar(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The character a reference names (the text between '&' and ';'), or
// kNoCharacter where it names none that may stand in XML.
char32_t Resolve(std::string_view ref) {
  auto is = [&](std::string_view name) {
    if (ref.size() != name.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
      const char c = ref[k];
      if ((c >= 'a' && c <= 'z' ? c - 0x20 : c) != name[k]) return false;
    }
    return true;
  };
  if (is("AMP")) return '&';
  if (is("LT")) return '<';
  if (is("GT")) return '>';
  if (is("QUOT")) return '"';
  if (is("APOS")) return '\'';
  const char32_t cp = NumericReference(ref);
  return cp != kNotNumeric && IsXmlChar(cp) ? cp : kNoCharacter;
}

}  // namespace

char32_t NumericReference(std::string_view ref) {
  if (ref.size() < 2 || ref[0] != '#') return kNotNumeric;
  const bool hex = ref[1] == 'X' || ref[1] == 'x';
  std::size_t k = hex ? 2 : 1;
  if (k == ref.size()) return kNotNumeric;
  char32_t cp = 0;
  for (; k < ref.size(); ++k) {
    const char c = ref[k];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return kNotNumeric;
    }
    cp = cp * (hex ? 16 : 10) + digit;
    if (cp > 0x10FFFF) return kNotNumeric;
  }
  return cp;
}

// A reference is never shorter than what it decodes to (the shortest, "&#9;",
// gives one byte; one giving four bytes has at least five digits), so the
// text is rewritten in place, reading ahead of writing.
void DecodeReferences(std::string& text, std::size_t from, bool upper_case) {
  constexpr std::size_t kLongestReference = 32;
  std::size_t i = scan::Find(text, from, '&');
  const std::size_t n = text.size();
  if (i == n) return;
  std::size_t w = i;
  while (i < n) {
    const std::size_t j = scan::Find(text, i, '&');
    if (w != i) std::memmove(text.data() + w, text.data() + i, j - i);
    w += j - i;
    i = j;
    if (i == n) break;
    std::size_t semi = i + 1;
    const std::size_t limit = std::min(n, i + kLongestReference);
    while (semi < limit && text[semi] != ';' && text[semi] != '<' && text[semi] != '&') ++semi;
    const char32_t cp = semi < limit && text[semi] == ';'
                            ? Resolve(std::string_view(text).substr(i + 1, semi - i - 1))
                            : kNoCharacter;
    if (cp == kNoCharacter) {  // not a reference we decode: keep it as it stands
      text[w++] = '&';
      ++i;
      continue;
    }
    // A CR named right before a line break is that line break's: the text
    // has every line break as CR LF already, and one CR LF it stays.
    if (cp == '\r' && text.compare(semi + 1, 2, "\r\n") == 0) {
      i = semi + 1;
      continue;
    }
    const char32_t upper =
        upper_case && cp < 0x10000 ? UpperCaseUnit(static_cast<char16_t>(cp)) : cp;
    char bytes[4];
    const auto size = static_cast<std::size_t>(EncodeUtf8(upper, bytes) - bytes);
    std::memcpy(text.data() + w, bytes, size);
    w += size;
    i = semi + 1;
  }
  text.resize(w);
}

}  // namespace vestorn
