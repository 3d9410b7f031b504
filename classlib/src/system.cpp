#include "classlib/system.h"

#include <QString>
#include <cstring>

namespace classlib {

String Utf8ToString(std::string_view utf8) {
  // Qt's decoder is vectorised; a whole source file goes through here.
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  return String(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

EFOpenError EFOpenError::ForFile(std::u16string_view path, std::u16string_view reason) {
  return EFOpenError(Format(u"ファイル %s は開けません。 %s ", {path, reason}));
}

EFCreateError EFCreateError::ForFile(std::u16string_view path, std::u16string_view reason) {
  return EFCreateError(Format(u"ファイル \"%s\" を作成できません。%s", {path, reason}));
}

EOutOfMemory::EOutOfMemory() : Exception(u"メモリが不足しています") {}

String SysErrorMessage(int error) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling `buffer`.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return Utf8ToString(text);
}

}  // namespace classlib
