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

// The busy blocks of every heap of the process.
long AllocatedKiB() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  unsigned long long bytes = 0;
  for (DWORD i = 0; i < count && i < 256; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return static_cast<long>(bytes / 1024);
}
