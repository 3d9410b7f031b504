#include "archive_names.h"
#include "windows_text.h"

namespace vestorn {

ArchiveNamesAsTheyAre::ArchiveNamesAsTheyAre() = default;

ArchiveNamesAsTheyAre::~ArchiveNamesAsTheyAre() = default;

// A name marked UTF-8 is kept in UTF-16, from which libarchive makes its
// other forms through the locale's code page: in the "C" locale neither
// comes out (its UTF-8 form too is made through the code page).
const char* EntryName(const LibArchive& lib, struct archive_entry* entry, std::string& scratch) {
  if (const char* name = lib.entry_pathname(entry); name != nullptr) return name;
  if (const wchar_t* wide = lib.entry_pathname_w(entry); wide != nullptr) {
    scratch = windows::Narrow(wide);
    return scratch.c_str();
  }
  const char* name = lib.entry_pathname_utf8(entry);
  return name != nullptr ? name : "";
}

}  // namespace vestorn
