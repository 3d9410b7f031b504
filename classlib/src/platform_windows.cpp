// Files, the legacy character set and error texts on Windows.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "classlib/classes.h"

namespace classlib {

namespace {

const wchar_t* W(const String& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

struct Handle {
  HANDLE handle;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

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

// A missing folder reads as a missing file, as the file layer tells both
// (ENOENT).
String LastErrorText() {
  const DWORD code = GetLastError();
  const DWORD nearest = code == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : code;
  return SystemText(nearest);
}

}  // namespace

void TStrings::LoadFromFile(const String& file_name, const TEncoding& encoding) {
  Handle file{CreateFileW(W(file_name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) throw EFOpenError::ForFile(file_name, LastErrorText());
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.handle, buffer, sizeof buffer, &got, nullptr)) {
      throw EFOpenError::ForFile(file_name, LastErrorText());
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  std::string_view body = bytes;
  if (body.starts_with(encoding.Preamble())) body.remove_prefix(encoding.Preamble().size());
  SetText(encoding.GetString(body));
}

void TStrings::SaveToFile(const String& file_name, const TEncoding& encoding) const {
  Handle file{CreateFileW(W(file_name), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    throw EFCreateError::ForFile(file_name, LastErrorText());
  }
  const std::string bytes = std::string(encoding.Preamble()) + encoding.GetBytes(Text());
  std::string_view rest = bytes;
  while (!rest.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<size_t>(rest.size(), 1u << 30));
    if (!WriteFile(file.handle, rest.data(), size, &written, nullptr) || written == 0) {
      throw EWriteError(u"ストリームの書き込みエラーです");
    }
    rest.remove_prefix(written);
  }
}

// ---- Encodings ----------------------------------------------------------------

namespace {

// The system's ANSI code page.
class AnsiEncoding : public TEncoding {
 public:
  std::string_view Preamble() const override { return {}; }

  String GetString(std::string_view bytes) const override {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    String text(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0)),
                u'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(text.data()),
                        static_cast<int>(text.size()));
    return text;
  }

  // A character that does not map becomes '?'.
  std::string GetBytes(std::u16string_view text) const override {
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int size = static_cast<int>(text.size());
    std::string bytes(
        static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, wide, size, nullptr, 0, "?", nullptr)),
        '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, size, bytes.data(), static_cast<int>(bytes.size()), "?",
                        nullptr);
    return bytes;
  }
};

}  // namespace

const TEncoding& TEncoding::Default() {
  if (GetACP() == CP_UTF8) return UTF8();
  static const AnsiEncoding ansi;
  return ansi;
}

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

}  // namespace classlib
