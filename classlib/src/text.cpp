// The text helpers that need no toolkit (the form description parser uses
// them too, where it is fuzzed without one).
#include "classlib/system.h"
#include "utf8.h"

namespace classlib {

// Decodes UTF-8; an ill-formed sequence becomes U+FFFD, or fails the whole
// decoding when `strict`.
bool DecodeUtf8(std::string_view utf8, String& out, bool strict) {
  out.clear();
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const int length = vestorn::DecodeUtf8(p + i, utf8.size() - i, cp);
    if (length <= 0) {
      if (strict) {
        out.clear();
        return false;
      }
      out += u'\uFFFD';
      ++i;
      continue;
    }
    i += static_cast<size_t>(length);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return true;
}

std::string StringToUtf8(std::u16string_view text) {
  std::string out(text.size() * 3, '\0');  // a unit gives at most three bytes
  char* w = out.data();
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    w = vestorn::EncodeUtf8(cp, w);
  }
  out.resize(static_cast<size_t>(w - out.data()));
  return out;
}

String Format(std::u16string_view format, std::initializer_list<std::u16string_view> args) {
  // The template in the user's language, whose order of words may ask for
  // the arguments in another order ("%2$s").
  const String shown = Translate(format);
  String out;
  auto arg = args.begin();
  for (size_t i = 0; i < shown.size(); ++i) {
    const bool placed = shown[i] == u'%' && i + 3 < shown.size() && shown[i + 1] >= u'1' &&
                        shown[i + 1] <= u'9' && shown[i + 2] == u'$' && shown[i + 3] == u's';
    if (placed && static_cast<size_t>(shown[i + 1] - u'1') < args.size()) {
      out += args.begin()[shown[i + 1] - u'1'];
      i += 3;
    } else if (shown[i] == u'%' && i + 1 < shown.size() && shown[i + 1] == u's' &&
               arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += shown[i];
    }
  }
  return out;
}

}  // namespace classlib
