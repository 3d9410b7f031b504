// ZIP archives made in the tests with libarchive's writer, as KMZ inputs.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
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

// An archive of stored entries whose names are written byte for byte, with
// no UTF-8 flag, as older Windows tools write names in their own code page.
inline std::string MakeRawNameZip(const std::vector<ZipEntry>& entries) {
  const auto crc32 = [](const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : data) {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  const auto put = [](std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  };
  std::string zip, directory;
  for (const ZipEntry& e : entries) {
    const auto size = static_cast<std::uint32_t>(e.data.size());
    const auto name_size = static_cast<std::uint32_t>(e.name.size());
    const auto offset = static_cast<std::uint32_t>(zip.size());
    // Version 10, no flags, stored, no time: the same in both headers.
    std::string common;
    put(common, 10, 2), put(common, 0, 2), put(common, 0, 2), put(common, 0, 4);
    put(common, crc32(e.data), 4), put(common, size, 4), put(common, size, 4);
    put(common, name_size, 2), put(common, 0, 2);
    put(zip, 0x04034B50, 4);
    zip += common + e.name + e.data;
    put(directory, 0x02014B50, 4), put(directory, 10, 2);
    directory += common;
    put(directory, 0, 2), put(directory, 0, 2), put(directory, 0, 2), put(directory, 0, 4);
    put(directory, offset, 4);
    directory += e.name;
  }
  const auto count = static_cast<std::uint32_t>(entries.size());
  const auto directory_at = static_cast<std::uint32_t>(zip.size());
  zip += directory;
  put(zip, 0x06054B50, 4), put(zip, 0, 2), put(zip, 0, 2), put(zip, count, 2), put(zip, count, 2);
  put(zip, static_cast<std::uint32_t>(directory.size()), 4), put(zip, directory_at, 4);
  put(zip, 0, 2);
  return zip;
}

}  // namespace vestorn::test
