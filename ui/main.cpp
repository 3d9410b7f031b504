/*
 * Hands the raw arguments to CommandLineMain and returns its exit code.
 */
#include "startup.h"

int main(int argc, char** argv) {
  return CommandLineMain(argc, argv);
}
