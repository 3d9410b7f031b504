// ZIP archives made in the tests with libarchive's writer, as KMZ inputs.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vestorn::test {

struct ZipEntry {
  std::string name;
  std::string data;
  bool directory = false;
};

struct ZipOptions {
  bool store = false;    // entries stored as they are, not deflated
  bool encrypt = false;  // entries encrypted with the traditional ZIP cipher
  bool fast = false;     // the quickest deflation, for large entries
};

inline std::string MakeZip(const std::vector<ZipEntry>& entries, ZipOptions options = {}) {
  std::string zip;
  struct archive* a = archive_write_new();
  auto check = [&](int r) {
    if (r != ARCHIVE_OK) {
      ADD_FAILURE() << "libarchive: " << archive_error_string(a);
      std::abort();
    }
  };
  check(archive_write_set_format_zip(a));
  check(archive_write_set_bytes_in_last_block(a, 1));
  if (options.store) check(archive_write_set_options(a, "zip:compression=store"));
  if (options.fast) check(archive_write_set_options(a, "zip:compression-level=1"));
  if (options.encrypt) {
    check(archive_write_set_options(a, "zip:encryption=zipcrypt"));
    check(archive_write_set_passphrase(a, "secret"));
  }
  const auto append = [](struct archive*, void* out, const void* data, std::size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
  };
  check(archive_write_open(a, &zip, nullptr, append, nullptr));
  for (const ZipEntry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, e.directory ? 0755 : 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    check(archive_write_header(a, entry));
    for (std::size_t at = 0; at < e.data.size(); at += 1 << 20) {
      const std::string_view piece = std::string_view(e.data).substr(at, 1 << 20);
      if (archive_write_data(a, piece.data(), piece.size()) !=
          static_cast<la_ssize_t>(piece.size())) {
        check(ARCHIVE_FATAL);
      }
    }
    archive_entry_free(entry);
  }
  check(archive_write_close(a));
  archive_write_free(a);
  return zip;
}

}  // namespace vestorn::test
