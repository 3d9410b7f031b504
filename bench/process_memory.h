// The benchmark's own memory, as the system counts it, in KiB.
#pragma once

long ResidentKiB();  // now
long PeakKiB();      // the most so far
