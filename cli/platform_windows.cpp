#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "platform.h"
#include "temp_file.h"
#include "windows_text.h"

namespace vestorn::cli {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Where the last part of `path` begins: after its last '\\' or '/', or after
// a drive's colon ("C:*.kml").
std::size_t NameStart(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash != path.npos) return slash + 1;
  return path.size() >= 2 && path[1] == L':' ? 2 : 0;
}

// Whether the last part of `path` holds a wildcard. (A '?' before it is
// no wildcard: "\\?\C:\..." is a path that Windows takes as it stands.)
bool IsPattern(std::wstring_view path) {
  return path.find_first_of(L"*?", NameStart(path)) != path.npos;
}

std::wstring Upper(std::wstring text) {
  CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Whether `name` matches `pattern`, both in capitals: '*' any run of
// characters, '?' any one. The long name decides, not the short one that
// FindFirstFileW matches too ("*.kml" would take "TRIPKM~1.KML" for
// "trip.kmlbak"); "*.*" is every name, with or without a full stop.
bool Matches(std::wstring_view name, std::wstring_view pattern) {
  if (pattern == L"*.*") return true;
  std::size_t n = 0, p = 0;
  std::size_t star = pattern.npos, resume = 0;  // the last '*' met, and where it was tried
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = n;
    } else if (star != pattern.npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

// The paths `pattern` matches, in name order, each its folder as written and
// the name as the folder holds it; none when it matches nothing.
std::vector<std::wstring> Expand(const std::wstring& pattern) {
  const std::size_t name_at = NameStart(pattern);
  const std::wstring folder = pattern.substr(0, name_at);
  const std::wstring wanted = Upper(pattern.substr(name_at));
  std::vector<std::pair<std::wstring, std::wstring>> found;  // the name in capitals, the name
  WIN32_FIND_DATAW entry;
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return {};
  do {
    const std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring upper = Upper(std::wstring(name));
    if (Matches(upper, wanted)) found.emplace_back(std::move(upper), name);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(found.begin(), found.end());
  std::vector<std::wstring> paths;
  for (const auto& [upper, name] : found) paths.push_back(folder + name);
  return paths;
}

// Ctrl+C, Ctrl+Break or the console closing: the temporaries go first, then
// the default handler ends the process as these events end it.
BOOL WINAPI OnConsoleControl(DWORD) {
  vestorn::RemoveTemporariesForExit();
  return FALSE;
}

}  // namespace

void PrepareProcess() {
  // The C run-time's streams too: --help and the progress bar go through them.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  if (IsConsole(error) && GetConsoleMode(error, &mode)) {
    SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  // (A process started with Ctrl+C ignored is not called for it.)
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// Neither cmd nor PowerShell expands wildcards: Windows programs do, as the
// C run-time's wildcard expansion (setargv) does it, which this follows. An
// argument whose last part holds '*' or '?', quoted or not, stands for the
// paths it matches, files and folders, each its folder as written and the
// name as the folder holds it, in name order (without letter case). One
// that matches nothing stays as it is: no Windows file name holds '*' or
// '?', so as an input it is said to match nothing (InputProblem). Wildcards
// before the last part are not expanded; nor is an option ("--data=a*").
std::vector<std::string> Arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) {
    const std::wstring arg = wide[i];
    if (!arg.starts_with(L'-') && IsPattern(arg)) {
      const std::vector<std::wstring> paths = Expand(arg);
      for (const std::wstring& path : paths) args.push_back(windows::Narrow(path));
      if (!paths.empty()) continue;
    }
    args.push_back(windows::Narrow(arg));
  }
  LocalFree(wide);
  return args;
}

std::string InputProblem(const std::string& input) {
  if (input != "-" && IsPattern(windows::Widen(input))) return "no file matches this pattern";
  return {};
}

void WriteError(const char* message) {
  std::string_view text(message);
  std::fflush(stderr);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  if (IsConsole(error)) {
    // In pieces on the stack: a report of running out of memory must not
    // need any. A piece ends before a UTF-8 sequence's continuation bytes.
    while (!text.empty()) {
      std::size_t size = std::min<std::size_t>(text.size(), 1024);
      while (size < text.size() && size > 0 &&
             (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
        --size;
      }
      if (size == 0) size = std::min<std::size_t>(text.size(), 1024);
      wchar_t wide[1024];
      const int units =
          MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(size), wide, 1024);
      DWORD written;
      WriteConsoleW(error, wide, static_cast<DWORD>(units), &written, nullptr);
      text.remove_prefix(size);
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

bool ErrorIsTerminal() {
  return IsConsole(GetStdHandle(STD_ERROR_HANDLE));
}

// A process has one console: both streams on it share it.
bool OutputIsErrorTerminal() {
  return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)) && ErrorIsTerminal();
}

bool OutputIsFile() {
  return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_DISK;
}

void EraseLineOnSignal(bool) {}

std::string FolderProblem(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(windows::Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return windows::DescribeError(GetLastError()).reason;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return windows::DescribeError(ERROR_DIRECTORY).reason;
  }
  return {};
}

OutputStatus WriteStandardOutput(std::string_view bytes) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(out, bytes.data(), size, &written, nullptr)) {
      const DWORD error = GetLastError();
      // How Windows says that the reader of a pipe has gone (Wine says
      // ERROR_PIPE_NOT_CONNECTED).
      if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
          error == ERROR_PIPE_NOT_CONNECTED) {
        return {OutputStatus::Code::kClosed, EPIPE, {}};
      }
      const windows::ErrorText text = windows::DescribeError(error);
      return {OutputStatus::Code::kError, text.error, text.reason};
    }
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace vestorn::cli
