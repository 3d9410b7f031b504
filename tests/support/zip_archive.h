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

// ZIP's numbers for the compression methods written by MakeRawZip.
enum class ZipMethod : std::uint16_t { kStore = 0, kBzip2 = 12, kLzma = 14 };

// `data` compressed by libarchive's `filter` ("bzip2", "lzma"), as a whole
// stream; empty where this libarchive was built without it.
inline std::string Compressed(const std::string& data, const char* filter) {
  std::string out;
  struct archive* a = archive_write_new();
  const auto append = [](struct archive*, void* to, const void* bytes, std::size_t size) {
    static_cast<std::string*>(to)->append(static_cast<const char*>(bytes), size);
    return static_cast<la_ssize_t>(size);
  };
  bool ok = archive_write_set_format_raw(a) == ARCHIVE_OK &&
            archive_write_add_filter_by_name(a, filter) == ARCHIVE_OK &&
            archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK &&
            archive_write_open(a, &out, nullptr, append, nullptr) == ARCHIVE_OK;
  if (ok) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    ok = archive_write_header(a, entry) == ARCHIVE_OK &&
         archive_write_data(a, data.data(), data.size()) == static_cast<la_ssize_t>(data.size()) &&
         archive_write_close(a) == ARCHIVE_OK;
    archive_entry_free(entry);
  }
  archive_write_free(a);
  return ok ? out : std::string();
}

// An entry that MakeRawZip writes byte for byte.
struct RawZipEntry {
  std::string name;  // without ZIP's UTF-8 flag, unless utf8_name
  std::string data;
  ZipMethod method = ZipMethod::kStore;
  bool descriptor = false;          // sizes and check sum in a data descriptor after the data
  std::int64_t declared_size = -1;  // the size told in the headers, when not the data's
  bool utf8_name = false;           // the flag that says the name is UTF-8 (7-Zip, Python)
};

// An archive written byte for byte, with `prefix` before it (a program, for
// a self-extracting archive), its offsets counted from the archive's start.
// Empty where an entry's method is not built into this libarchive.
inline std::string MakeRawZip(const std::vector<RawZipEntry>& entries,
                              const std::string& prefix = "") {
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
  for (const RawZipEntry& e : entries) {
    std::string body = e.data;
    std::uint16_t flags = (e.descriptor ? 1u << 3 : 0u) | (e.utf8_name ? 1u << 11 : 0u);
    if (e.method == ZipMethod::kBzip2) body = Compressed(e.data, "bzip2");
    if (e.method == ZipMethod::kLzma) {
      // ZIP's LZMA: a version, the properties' size and the properties, then
      // the stream without the .lzma file's size field, ended by its marker.
      const std::string alone = Compressed(e.data, "lzma");
      if (alone.size() < 13) return {};
      body = std::string("\x09\x14\x05\x00", 4) + alone.substr(0, 5) + alone.substr(13);
      flags |= 1u << 1;
    }
    if (body.empty() && !e.data.empty()) return {};
    const std::uint32_t crc = crc32(e.data);
    const auto size =
        static_cast<std::uint32_t>(e.declared_size >= 0 ? e.declared_size : e.data.size());
    const auto packed = static_cast<std::uint32_t>(body.size());
    const auto name_size = static_cast<std::uint32_t>(e.name.size());
    const auto offset = static_cast<std::uint32_t>(zip.size());
    const auto version = static_cast<std::uint32_t>(e.method == ZipMethod::kStore ? 10 : 63);
    // Version, flags, method, no time; then check sum and sizes, which the
    // local header leaves at zero when a descriptor gives them.
    const auto common = [&](bool local) {
      std::string h;
      put(h, version, 2), put(h, flags, 2), put(h, static_cast<std::uint32_t>(e.method), 2);
      put(h, 0, 4);
      const bool later = local && e.descriptor;
      put(h, later ? 0 : crc, 4), put(h, later ? 0 : packed, 4), put(h, later ? 0 : size, 4);
      put(h, name_size, 2), put(h, 0, 2);
      return h;
    };
    put(zip, 0x04034B50, 4);
    zip += common(true) + e.name + body;
    if (e.descriptor)
      put(zip, 0x08074B50, 4), put(zip, crc, 4), put(zip, packed, 4), put(zip, size, 4);
    put(directory, 0x02014B50, 4), put(directory, version, 2);
    directory += common(false);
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
  return prefix + zip;
}

// An archive of stored entries whose names are written byte for byte, with
// no UTF-8 flag, as older Windows tools write names in their own code page.
inline std::string MakeRawNameZip(const std::vector<ZipEntry>& entries) {
  std::vector<RawZipEntry> raw;
  for (const ZipEntry& e : entries) raw.push_back({e.name, e.data});
  return MakeRawZip(raw);
}

}  // namespace vestorn::test
