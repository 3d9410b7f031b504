// Reading a whole file on Windows, by its UTF-8 name through the wide API.
#include <windows.h>

#include <cerrno>

#include "read_file.h"
#include "windows_text.h"

namespace vestorn {

ReadStatus ReadWholeFile(const std::string& path, std::string& bytes) {
  // Backup semantics let a folder open, so that it can be told apart.
  const HANDLE file = CreateFileW(windows::Widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const windows::ErrorText text = windows::DescribeError(GetLastError());
    return {text.error, text.reason};
  }
  struct Closer {
    HANDLE file;
    ~Closer() { CloseHandle(file); }
  } closer{file};

  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return {EISDIR, "Is a directory"};
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);

  std::string content;
  // The size is a hint: the file may grow or shrink while it is read.
  content.resize(static_cast<std::size_t>(size.QuadPart) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size() - used, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file, content.data() + used, want, &got, nullptr)) {
      const windows::ErrorText text = windows::DescribeError(GetLastError());
      return {text.error, text.reason};
    }
    if (got == 0) break;
    used += got;
  }
  content.resize(used);
  bytes = std::move(content);
  return {};
}

}  // namespace vestorn
