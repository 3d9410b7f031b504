/*
 * Builds exceptions for file opening, file creation and exhausted memory with fixed Japanese
 * messages; path and reason fill the placeholders in that order.
 */
#include "classlib/system.h"

namespace classlib {

EFOpenError EFOpenError::ForFile(std::u16string_view path, std::u16string_view reason) {
  return EFOpenError(Format(u"ファイル %s は開けません。 %s ", {path, reason}));
}

EFCreateError EFCreateError::ForFile(std::u16string_view path, std::u16string_view reason) {
  return EFCreateError(Format(u"ファイル \"%s\" を作成できません。%s", {path, reason}));
}

EOutOfMemory::EOutOfMemory() : Exception(u"メモリが不足しています") {}

}  // namespace classlib
