#include <locale.h>

#include <clocale>

#include "archive_names.h"

namespace vestorn {
namespace {

// A locale whose character set is UTF-8, made once; 0 where the system has none.
locale_t Utf8Locale() {
  static const locale_t made = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (const locale_t locale = newlocale(LC_CTYPE_MASK, name, locale_t{});
          locale != locale_t{}) {
        return locale;
      }
    }
    return locale_t{};
  }();
  return made;
}

}  // namespace

// libarchive asks nl_langinfo(CODESET) for the locale's character set, which
// answers for the thread's own locale.
ArchiveNamesAsTheyAre::ArchiveNamesAsTheyAre() {
  if (const locale_t utf8 = Utf8Locale(); utf8 != locale_t{}) saved_ = uselocale(utf8);
}

ArchiveNamesAsTheyAre::~ArchiveNamesAsTheyAre() {
  if (saved_ != nullptr) uselocale(static_cast<locale_t>(saved_));
}

const char* EntryName(const LibArchive& lib, struct archive_entry* entry, std::string&) {
  const char* name = lib.entry_pathname(entry);
  if (name == nullptr) name = lib.entry_pathname_utf8(entry);
  return name != nullptr ? name : "";
}

}  // namespace vestorn
