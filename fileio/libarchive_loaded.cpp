// libarchive as a shared library, loaded when the first archive is opened.
// It stays loaded: archives may be opened again, on any thread.
#include <dlfcn.h>

#include "libarchive_api.h"

namespace vestorn {
namespace {

template <class F>
bool Find(void* library, const char* symbol, F& function, std::string& why) {
  void* found = dlsym(library, symbol);
  if (found == nullptr) {
    why = std::string("no ") + symbol + " in the library";
    return false;
  }
  function = reinterpret_cast<F>(found);
  return true;
}

}  // namespace

bool LoadLibArchive(const char* name, LibArchive& api, std::string& why) {
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* said = dlerror();
    why = said != nullptr ? said : std::string(name) + " cannot be loaded";
    return false;
  }
  if (Find(library, "archive_read_new", api.read_new, why) &&
      Find(library, "archive_read_free", api.read_free, why) &&
      Find(library, "archive_read_support_format_zip_seekable", api.support_zip_seekable, why) &&
      Find(library, "archive_read_support_format_zip_streamable", api.support_zip_streamable,
           why) &&
      Find(library, "archive_read_set_seek_callback", api.set_seek_callback, why) &&
      Find(library, "archive_read_set_read_callback", api.set_read_callback, why) &&
      Find(library, "archive_read_set_callback_data", api.set_callback_data, why) &&
      Find(library, "archive_read_open1", api.open1, why) &&
      Find(library, "archive_read_next_header", api.next_header, why) &&
      Find(library, "archive_read_data", api.read_data, why) &&
      Find(library, "archive_error_string", api.error_string, why) &&
      Find(library, "archive_set_error", api.set_error, why) &&
      Find(library, "archive_entry_filetype", api.entry_filetype, why) &&
      Find(library, "archive_entry_pathname", api.entry_pathname, why) &&
      Find(library, "archive_entry_pathname_utf8", api.entry_pathname_utf8, why) &&
      Find(library, "archive_entry_pathname_w", api.entry_pathname_w, why) &&
      Find(library, "archive_entry_size", api.entry_size, why) &&
      Find(library, "archive_entry_size_is_set", api.entry_size_is_set, why)) {
    return true;
  }
  dlclose(library);
  return false;
}

const LibArchive* GetLibArchive(std::string& why) {
  static LibArchive api;
  static std::string failure;
  static const bool loaded = LoadLibArchive(VESTORN_LIBARCHIVE_SONAME, api, failure);
  if (!loaded) {
    why = failure;
    return nullptr;
  }
  return &api;
}

}  // namespace vestorn
