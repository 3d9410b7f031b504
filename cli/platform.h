// What the command asks of the operating system before it runs.
#pragma once

namespace vestorn::cli {

// Readies the process for the faults a hostile environment brings:
// - a closed standard descriptor is opened on the null device, so that no
//   file opened later takes its number and receives what was meant for it;
// - a write past the file-size limit or into a pipe without a reader fails
//   with an error (EFBIG, EPIPE) instead of ending the process;
// - SIGINT, SIGTERM and SIGHUP remove the temporary files first, then end the
//   process by the same signal. A signal ignored from the start stays ignored.
void PrepareProcess();

}  // namespace vestorn::cli
