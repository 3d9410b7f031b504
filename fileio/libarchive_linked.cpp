// libarchive linked into the program: the table holds its functions.
#include "libarchive_api.h"

namespace vestorn {

namespace {

const LibArchive kLinked{
    &archive_read_new,
    &archive_read_free,
    &archive_read_support_format_zip_seekable,
    &archive_read_support_format_zip_streamable,
    &archive_read_set_seek_callback,
    &archive_read_set_read_callback,
    &archive_read_set_callback_data,
    &archive_read_open1,
    &archive_read_next_header,
    &archive_read_data,
    &archive_error_string,
    &archive_set_error,
    &archive_entry_filetype,
    &archive_entry_pathname,
    &archive_entry_pathname_utf8,
    &archive_entry_pathname_w,
    &archive_entry_size,
    &archive_entry_size_is_set,
};

}  // namespace

bool LoadLibArchive(const char*, LibArchive& api, std::string&) {
  api = kLinked;
  return true;
}

const LibArchive* GetLibArchive(std::string&) {
  return &kLinked;
}

}  // namespace vestorn
