// Windows only: UTF-8 and UTF-16 text, and Windows' error codes as reasons.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vestorn::windows {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

struct ErrorText {
  int error;           // the nearest errno value
  std::string reason;  // the same words as POSIX's strerror where there is one
};
// For a GetLastError() code: the errors a file operation commonly meets have
// POSIX's words, so that messages read the same on both systems; any other
// takes the system's own text.
ErrorText DescribeError(std::uint32_t code);

// True when the last component of `path` is a name Windows keeps for a
// device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$), with any
// extension: opening it would reach the device in any folder.
bool IsReservedName(std::wstring_view path);

}  // namespace vestorn::windows
