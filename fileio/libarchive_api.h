// The libarchive functions the KMZ reader calls, reached through one table.
// Where libarchive is a static library (Windows) the table holds the
// functions linked in; elsewhere the shared library is loaded the first time
// an archive is opened, so that converting a KML file never waits for it and
// the dozen libraries it brings to be loaded.
//
// libarchive_linked.cpp and libarchive_loaded.cpp are the two forms.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace vestorn {

struct LibArchive {
  decltype(&archive_read_new) read_new;
  decltype(&archive_read_free) read_free;
  decltype(&archive_read_support_format_zip_seekable) support_zip_seekable;
  decltype(&archive_read_support_format_zip_streamable) support_zip_streamable;
  decltype(&archive_read_set_seek_callback) set_seek_callback;
  decltype(&archive_read_set_read_callback) set_read_callback;
  decltype(&archive_read_set_callback_data) set_callback_data;
  decltype(&archive_read_open1) open1;
  decltype(&archive_read_next_header) next_header;
  decltype(&archive_read_data) read_data;
  decltype(&archive_error_string) error_string;
  decltype(&archive_set_error) set_error;
  decltype(&archive_entry_filetype) entry_filetype;
  decltype(&archive_entry_pathname) entry_pathname;
  decltype(&archive_entry_pathname_utf8) entry_pathname_utf8;
  decltype(&archive_entry_pathname_w) entry_pathname_w;
  decltype(&archive_entry_size) entry_size;
  decltype(&archive_entry_size_is_set) entry_size_is_set;
};

// The table, made once; null where the library cannot be had, with `why`
// set to the system's words.
const LibArchive* GetLibArchive(std::string& why);

// Fills `api` from the shared library `name`, loaded now; false with `why`
// set where it cannot be loaded or lacks a function. Where libarchive is
// linked in, `name` is not looked at.
bool LoadLibArchive(const char* name, LibArchive& api, std::string& why);

}  // namespace vestorn
