// The benchmark's own memory, as the system counts it, in KiB.
#pragma once

long ResidentKiB();  // now
long PeakKiB();      // the most so far
// The heap's blocks in use now: unlike the resident memory, it falls when
// memory is freed, so that the difference between two moments is what was
// allocated in between and kept.
long AllocatedKiB();
