// Entry names out of libarchive, whatever the process's locale. libarchive
// converts a name that an archive marks as UTF-8 (7-Zip and Python mark every
// name outside ASCII) into the character set of the reading thread's locale,
// and drops a name that does not fit: in the "C" locale, which the window
// never leaves and kml2csv may be run in, every name outside ASCII.
// archive_names_posix.cpp and archive_names_windows.cpp implement it.
#pragma once

#include <string>

#include "libarchive_api.h"

namespace vestorn {

// While one lives, the archives opened on this thread keep names marked
// UTF-8. POSIX: the thread is in a UTF-8 locale, where such a name needs no
// conversion (names without the mark are taken byte for byte in any locale).
// Windows: nothing to do, as libarchive keeps such a name in UTF-16 there.
class ArchiveNamesAsTheyAre {
 public:
  ArchiveNamesAsTheyAre();
  ~ArchiveNamesAsTheyAre();
  ArchiveNamesAsTheyAre(const ArchiveNamesAsTheyAre&) = delete;
  ArchiveNamesAsTheyAre& operator=(const ArchiveNamesAsTheyAre&) = delete;

 private:
  void* saved_ = nullptr;  // POSIX: the thread's locale before
};

// An entry's name: its bytes as the library keeps them, else its UTF-8 form
// (on Windows from its UTF-16 form, which no locale can lose); "" when the
// library has none. Valid until the entry or `scratch` changes.
const char* EntryName(const LibArchive& lib, struct archive_entry* entry, std::string& scratch);

}  // namespace vestorn
