#include <QString>

#include "classlib/system.h"

namespace classlib {

String Utf8ToString(std::string_view utf8) {
  // Qt's decoder is vectorised; a whole source file goes through here.
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  return String(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

}  // namespace classlib
