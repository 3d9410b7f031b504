#include "startup.h"

// The program takes no arguments.
int main() {
  return ProgramMain();
}
