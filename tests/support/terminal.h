// A pseudo-terminal for a program under test (POSIX): the test reads the
// controlling side, the program is given the terminal.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace vestorn::test {

// Opens a pseudo-terminal, raw so that what the program writes arrives as
// written (no LF made CR LF). Neither side becomes the caller's controlling
// terminal, and neither is left open in a program started later.
inline bool OpenPseudoTerminal(int& controller, int& terminal) {
  controller = posix_openpt(O_RDWR | O_NOCTTY);
  terminal = -1;
  if (controller < 0 || fcntl(controller, F_SETFD, FD_CLOEXEC) != 0 || grantpt(controller) != 0 ||
      unlockpt(controller) != 0) {
    return false;
  }
  const char* name = ptsname(controller);
  if (name == nullptr) return false;
  terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return false;
  termios mode;
  if (tcgetattr(terminal, &mode) != 0) return false;
  cfmakeraw(&mode);
  return tcsetattr(terminal, TCSANOW, &mode) == 0;
}

}  // namespace vestorn::test
