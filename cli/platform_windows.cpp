#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform.h"
#include "temp_file.h"
#include "windows_text.h"

namespace vestorn::cli {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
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

std::vector<std::string> Arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(windows::Narrow(wide[i]));
  LocalFree(wide);
  return args;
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
