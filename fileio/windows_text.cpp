/*
 * Converts text between UTF-8 and UTF-16, turns Windows error codes into an errno value with a
 * reason, and tells from a path's text alone whether it names a device. Both conversions ask the
 * system twice, first for the length and then for the text. DescribeError uses Narrow for messages
 * that come from the system, and nothing here keeps state between calls.
 */
#include "windows_text.h"

#include <windows.h>

#include <cerrno>

namespace vestorn::windows {

std::wstring Widen(std::string_view utf8) {
  std::wstring out;
  // The system call rejects a length of zero, so empty text is answered without it.
  if (utf8.empty()) return out;
  const int size = static_cast<int>(utf8.size());
  // With no output buffer the call only returns the number of UTF-16 units needed. As the input
  // length is explicit, no terminator is counted: the two bytes C3 A9 give a size of 1.
  out.resize(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), static_cast<int>(out.size()));
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  std::string out;
  if (utf16.empty()) return out;
  const int size = static_cast<int>(utf16.size());
  out.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr)));
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), static_cast<int>(out.size()),
                      nullptr, nullptr);
  return out;
}

ErrorText DescribeError(std::uint32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return {ENOENT, "No such file or directory"};
    case ERROR_ACCESS_DENIED:
      return {EACCES, "Permission denied"};
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return {EBUSY, "the file is in use by another program"};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {ENOSPC, "No space left on device"};
    case ERROR_WRITE_PROTECT:
      return {EROFS, "Read-only file system"};
    case ERROR_FILENAME_EXCED_RANGE:
      return {ENAMETOOLONG, "File name too long"};
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return {EINVAL, "not a valid file name"};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return {ENOMEM, "Cannot allocate memory"};
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call store a pointer to its own buffer in `text`,
  // hence the cast; LocalFree releases it once copied. IGNORE_INSERTS leaves placeholders such as
  // %1 as they are, since no arguments are passed.
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason(text, length);
  LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                             reason.back() == L' ' || reason.back() == L'.')) {
    reason.pop_back();
  }
  // A code for which the system has no message gives length 0, so the number itself becomes the
  // reason.
  if (reason.empty()) return {EIO, "Windows error " + std::to_string(code)};
  return {EIO, Narrow(reason)};
}

bool IsReservedName(std::wstring_view path) {
  // The last part of the path, after a drive's colon ("C:NUL") as well.
  std::size_t start = path.find_last_of(L"\\/");
  start = start == path.npos ? 0 : start + 1;
  // Only a path without separators can still have a drive in front: "C:NUL" has start 0 and moves
  // to 2, leaving "NUL".
  if (start == 0 && path.size() >= 2 && path[1] == L':') start = 2;
  std::wstring_view name = path.substr(start);
  // The device's name is what stands before the first full stop or colon,
  // less trailing spaces: "nul.txt", "CON .csv", "NUL:" and "AUX:.csv" are
  // devices too.
  name = name.substr(0, name.find_first_of(L".:"));
  while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
  std::wstring upper(name);
  for (wchar_t& c : upper) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  if (upper == L"CON" || upper == L"PRN" || upper == L"AUX" || upper == L"NUL" ||
      upper == L"CONIN$" || upper == L"CONOUT$") {
    return true;
  }
  // The length must be exactly four, so "COM1" is reserved but "COM10" and "COM" are not.
  if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT"))) {
    const wchar_t digit = upper[3];
    // COM0 and LPT0 too, and the superscript digits Windows also accepts.
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
  }
  return false;
}

}  // namespace vestorn::windows
