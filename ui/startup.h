#pragma once

// Brings up the application, creates the main window and runs the event loop
// until the window closes. Anything escaping start-up is shown in the
// standard error box. Returns 0 on every path.
int ProgramMain();

// The program as started from a command line: --help and --version print
// and end with 0 without a window; where no window can be shown, says why
// and ends with 1; otherwise ProgramMain. Other arguments are ignored.
int CommandLineMain(int argc, char** argv);
