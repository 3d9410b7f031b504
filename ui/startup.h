#pragma once

#include <vector>

#include "classlib/system.h"

// Brings up the application, creates the main window, opens `files` in it
// (the first; a box names the others) and runs the event loop until the
// window closes. Anything escaping start-up is shown in the standard error
// box. Returns 0 on every path.
int ProgramMain(const std::vector<classlib::String>& files = {});

// The program as started from a command line: --help and --version print
// and end with 0 without a window; where no window can be shown, says why
// and ends with 1; otherwise ProgramMain with the arguments that are not
// options (all after "--") as the files to open. Any other option is a usage
// error: said on standard error, ending with 2.
int CommandLineMain(int argc, char** argv);
