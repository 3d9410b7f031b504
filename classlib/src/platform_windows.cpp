// Paths and error texts on Windows.
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cerrno>
#include <cstring>

#include "classlib/classes.h"

namespace classlib {

namespace {

// The system's text for a Windows error code.
String SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  String reason(reinterpret_cast<const char16_t*>(text), length);
  LocalFree(text);
  while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r')) reason.pop_back();
  return reason;
}

// The errno values the file layer reports and Windows' codes for them;
// a file fault reads the same whichever layer meets it.
const struct {
  int errno_value;
  DWORD code;
} kCodes[] = {{ENOENT, ERROR_FILE_NOT_FOUND},   {EACCES, ERROR_ACCESS_DENIED},
              {EISDIR, ERROR_ACCESS_DENIED},    {EBUSY, ERROR_SHARING_VIOLATION},
              {ENOSPC, ERROR_DISK_FULL},        {EROFS, ERROR_WRITE_PROTECT},
              {EINVAL, ERROR_INVALID_NAME},     {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
              {ENOMEM, ERROR_NOT_ENOUGH_MEMORY}};

}  // namespace

String ExtractFileDir(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"\\/:");
  if (slash == std::u16string_view::npos) return {};
  // "C:\name" and "\name" keep their root's separator; "C:name" its drive.
  const bool root = slash == 0 || (slash == 2 && path[1] == u':') || path[slash] == u':';
  return String(path.substr(0, root ? slash + 1 : slash));
}

// An errno value as the file layer reports it: where Windows has a code for
// it, the system's text in the user's language.
String SysErrorMessage(int error) {
  for (const auto& entry : kCodes) {
    if (entry.errno_value == error) return SystemText(entry.code);
  }
  return Utf8ToString(std::strerror(error));
}

}  // namespace classlib

namespace classlib {

// A window program has no console of its own: it writes to the one it was
// started from, or to the file or pipe its standard handles are.
void WriteConsoleText(std::string_view utf8, bool to_error) {
  const DWORD which = to_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  HANDLE handle = GetStdHandle(which);
  if (!handle || handle == INVALID_HANDLE_VALUE) {
    AttachConsole(ATTACH_PARENT_PROCESS);
    handle = GetStdHandle(which);
  }
  if (!handle || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(handle, &mode)) {
    const String text = Utf8ToString(utf8);
    WriteConsoleW(handle, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
  } else {
    WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  }
}

std::vector<String> ProgramArguments(int, char**) {
  std::vector<String> args;
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) {
      args.emplace_back(reinterpret_cast<const char16_t*>(wide[i]), wcslen(wide[i]));
    }
    LocalFree(wide);
  }
  return args;
}

}  // namespace classlib
