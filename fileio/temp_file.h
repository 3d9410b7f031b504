// Temporary files beside a target, and their removal when a signal ends the
// process.
//
// A temporary is unnamed where the system offers it (it vanishes with the
// process, whatever ends it) and gets a short name only for the instant it is
// moved over the target. Elsewhere it is a named file from the start. Either
// name is short and of a fixed length, so any name the target may have works.
//
// Creating, moving and removing a named temporary happen inside a section
// during which the calling thread holds off SIGINT, SIGTERM and SIGHUP and no
// other thread is inside one. RemoveTemporariesForExit(), called from such a
// signal's handler, waits for the section in progress and removes every named
// temporary, so that none is left and none is removed twice.
#pragma once

#include <string>

namespace vestorn {

struct TempFile {
  int fd = -1;
  std::string path;  // empty while unnamed
};

// Opens a temporary for writing in `dir` ("" is the current folder, otherwise
// ending in '/'). Returns 0, or the errno of the failure.
int CreateTempFile(const std::string& dir, TempFile& temp);

// As CreateTempFile, but always a named file (what CreateTempFile falls back
// to where the system cannot make an unnamed one).
int CreateNamedTempFile(const std::string& dir, TempFile& temp);

// Flushes and closes the temporary and puts it in place of `target`, a path
// in the same folder. Returns 0, or the errno of the failure; on failure the
// temporary is gone and the target as it was.
int CommitTempFile(TempFile& temp, const std::string& dir, const std::string& target);

// Closes and removes the temporary.
void DiscardTempFile(TempFile& temp);

// Opens an unnamed file for reading and writing in the temporary folder
// (ScratchFolder: $TMPDIR, else /tmp), for data kept only while the process runs. Where the
// system cannot make an unnamed file, a named one is made and its name
// removed at once, inside a section. Returns the descriptor, or -1 with
// errno set.
int CreateScratchFile();

// For a signal handler: waits for a section in progress, then removes every
// named temporary. Sections stay closed afterwards: the process is to end.
// On Windows (atomic_file_windows.cpp) the same, for a console control
// handler.
void RemoveTemporariesForExit();

}  // namespace vestorn
