// Paths, error texts and the console on POSIX systems.
#include <cstdio>
#include <cstring>

#include "classlib/classes.h"

namespace classlib {

String ExtractFileDir(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string_view::npos) return {};
  return String(path.substr(0, slash == 0 ? 1 : slash));
}

String SysErrorMessage(int error) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling `buffer`.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return Utf8ToString(text);
}

void WriteConsoleText(std::string_view utf8, bool to_error) {
  std::FILE* stream = to_error ? stderr : stdout;
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}

std::vector<String> ProgramArguments(int argc, char** argv) {
  std::vector<String> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf8ToString(argv[i]));
  return args;
}

}  // namespace classlib
