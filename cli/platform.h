// What the command asks of the operating system, which POSIX and Windows do
// differently: readying the process, its arguments, standard streams and
// console. Inputs are read through the file layer (source_file.h).
// platform_posix.cpp and platform_windows.cpp implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "native_path.h"

namespace vestorn::cli {

// Readies the process before it runs. POSIX, for the faults a hostile
// environment brings:
// - a closed standard descriptor is opened on the null device, so that no
//   file opened later takes its number and receives what was meant for it;
// - a write past the file-size limit or into a pipe without a reader fails
//   with an error (EFBIG, EPIPE) instead of ending the process;
// - SIGINT, SIGTERM and SIGHUP remove the temporary files first, then end the
//   process by the same signal. A signal ignored from the start stays ignored.
// Windows: binary standard streams (no CR LF translation), escape sequences
// understood by a console, and Ctrl+C, Ctrl+Break and the console closing
// remove the temporary files before the process ends as they end it.
void PrepareProcess();

// The arguments after the program's name, in UTF-8; Windows reads them as
// UTF-16 from the command line itself, whatever the code page, and expands
// the wildcards '*' and '?' in them as its programs do, its shells leaving
// that to them: each pattern stands for the paths it matches, in name order,
// and one that matches nothing stays as it is.
std::vector<std::string> Arguments(int argc, char** argv);

// Why the input named `input` cannot be a file before it is opened, or
// empty. Windows: a pattern that matched nothing.
std::string InputProblem(const std::string& input);

// Writes UTF-8 text to standard error: on a Windows console through
// WriteConsoleW, as the bytes anywhere else (on POSIX through stderr, without
// allocating: a report of running out of memory must not need any).
void WriteError(const char* text);

// True when standard error is a terminal. On Windows a console only
// (GetConsoleMode): NUL counts as a character device, not as a console.
bool ErrorIsTerminal();
// True when standard output is the terminal standard error is, where a
// progress bar would mix with the rows.
bool OutputIsErrorTerminal();
// True when standard output is a file on disk (a shell's `> file`), where
// every write is a call into the file system: rows are then written in
// batches. Not a pipe, a terminal or a device such as /dev/null.
bool OutputIsFile();
// Whether a line on standard error is to be erased should a signal end the
// process (POSIX; Windows has nothing to do).
void EraseLineOnSignal(bool erase);

// Why `path` cannot take files, in the system's words ("No such file or
// directory"); empty when it is a folder.
std::string FolderProblem(const std::string& path);

struct OutputStatus {
  enum class Code : unsigned char { kOk, kClosed, kError };
  Code code = Code::kOk;  // kClosed: the reader of the pipe has gone
  int error = 0;          // errno, for kError
  std::string reason;
};

// Writes `bytes` to standard output whole.
OutputStatus WriteStandardOutput(std::string_view bytes);

}  // namespace vestorn::cli
