// Runs a program with arguments, standard input and extra environment, and
// collects what it writes and how it ends.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct CommandResult {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;      // the signal that ended it, if one did
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // the program's peak resident memory
  // How much of the input the program took: less than all of it when it
  // closed standard input first (the writer then meets EPIPE).
  std::size_t input_taken = 0;
};

struct Invocation {
  std::vector<std::string> args = {};  // args[0] is the program
  std::string input = {};
  std::vector<std::string> env = {};  // NAME=VALUE, added to the current environment
  bool close_stdout_early = false;    // the reader of standard output goes away at once
  // Resource limits (RLIMIT_FSIZE, ...) set for the program alone.
  std::vector<std::pair<int, rlim_t>> limits = {};
  // Standard descriptors the program starts without.
  std::vector<int> closed = {};
  // When set, standard output is this file, opened for appending, not a pipe.
  std::string stdout_path = {};
  // Standard error is a terminal; what the program writes there is in `err`.
  bool stderr_terminal = false;
  // Called every few milliseconds while the program runs, until it returns true.
  std::function<bool(pid_t)> watch = {};
};

CommandResult RunCommand(const Invocation& call);

// The kml2csv to test: `built`, the program built beside the tests, unless
// VESTORN_KML2CSV names another as a ';'-separated command line (a Wine
// wrapper and kml2csv.exe, say). Its first words are put before the arguments.
std::vector<std::string> Kml2CsvCommand(const char* built);

// Runs that kml2csv with `args` after its command's words, `input` on
// standard input and `env` added to the environment.
CommandResult RunKml2Csv(const char* built, std::vector<std::string> args, std::string input,
                         std::vector<std::string> env);

// True when the program under test is a Windows program (run under Wine).
bool TestingWindowsProgram();

// The environment in which the program writes UTF-8 with its mark: `posix`
// (a locale assignment) for a POSIX program; under Wine, whose ANSI code page
// follows the locale it starts in, a locale with no ANSI code page of its own
// (Hindi), which gives code page 65001 as on a Windows set to UTF-8.
std::vector<std::string> Utf8Environment(const std::string& posix);
