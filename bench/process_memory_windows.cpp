/*
 * Each query takes a fresh snapshot of the process counters and scales bytes to KiB.
 */
#include <windows.h>
// After windows.h.
#include <psapi.h>

#include "process_memory.h"

namespace {

PROCESS_MEMORY_COUNTERS Counters() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters;
}

}  // namespace

long ResidentKiB() {
  // Divide before the cast: long has 32 bits here, too few for 3 GiB in bytes.
  return static_cast<long>(Counters().WorkingSetSize / 1024);
}

long PeakKiB() {
  return static_cast<long>(Counters().PeakWorkingSetSize / 1024);
}
