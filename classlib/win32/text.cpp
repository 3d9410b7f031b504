#include "win32_backend.h"

namespace classlib {

String Utf8ToString(std::string_view utf8) {
  // The system's decoder: an ill-formed sequence becomes U+FFFD.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  String text(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)),
              u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, reinterpret_cast<wchar_t*>(text.data()),
                      static_cast<int>(text.size()));
  return text;
}

}  // namespace classlib
