// Paths and error texts on POSIX systems.
#include <cstring>

#include "classlib/classes.h"

namespace classlib {

String ExtractFileDir(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string_view::npos) return {};
  return String(path.substr(0, slash == 0 ? 1 : slash));
}

String SysErrorMessage(int error) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling `buffer`.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return Utf8ToString(text);
}

}  // namespace classlib
