// Reading a file on Windows, by its UTF-8 name through the wide API.
#include <windows.h>

#include <cerrno>
#include <memory>

#include "native_path.h"
#include "read_file.h"
#include "windows_text.h"

namespace vestorn {
namespace {

ReadStatus Failure(DWORD code) {
  const windows::ErrorText text = windows::DescribeError(code);
  return {text.error, text.reason};
}

}  // namespace

ReadStatus ReadFilePieces(const std::string& path, const std::function<void(std::uint64_t)>& size,
                          const std::function<void(std::string_view)>& piece) {
  // Backup semantics let a folder open, so that it can be told apart.
  const HANDLE file = CreateFileW(windows::Widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failure(GetLastError());
  // Closes the handle on every way out, a throwing callback included.
  struct Closer {
    HANDLE file;
    ~Closer() { CloseHandle(file); }
  } closer{file};

  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // No failed call stands behind this refusal, so there is no Windows code to describe and the
    // reason is spelled out.
    return {EISDIR, "Is a directory"};
  }
  // A pipe or a device, or a file whose size cannot be had, is announced as 0 and still read to
  // its end.
  LARGE_INTEGER length{};
  size(GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &length)
           ? static_cast<std::uint64_t>(length.QuadPart)
           : 0);

  const std::unique_ptr<char[]> buffer(new char[kReadPiece]);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.get(), static_cast<DWORD>(kReadPiece), &got, nullptr)) {
      // The error code is taken before the closer runs, so closing the handle cannot replace it.
      return Failure(GetLastError());
    }
    // A read that succeeds with no bytes marks the end of a file.
    if (got == 0) break;
    piece(std::string_view(buffer.get(), got));
  }
  return {};
}

const PathStyle kPathStyle = PathStyle::kWindows;

}  // namespace vestorn
