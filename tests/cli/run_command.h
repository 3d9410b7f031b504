// Runs a program with arguments, standard input and extra environment, and
// collects what it writes and how it ends.
#pragma once

#include <string>
#include <vector>

struct CommandResult {
  int exit_code = -1;  // -1 when ended by a signal
  std::string out;
  std::string err;
};

struct Invocation {
  std::vector<std::string> args;  // args[0] is the program
  std::string input;
  std::vector<std::string> env;   // NAME=VALUE, added to the current environment
  bool close_stdout_early = false;  // the reader of standard output goes away at once
};

CommandResult RunCommand(const Invocation& call);
