// How this system writes paths.
#pragma once

#include <string>

#include "save_name.h"

namespace vestorn {

// Where a path's name part begins: after the last '/' on POSIX, after the
// last '\' or '/' on Windows.
extern const PathStyle kPathStyle;

// What the file system takes `path` to name, so that two names of one file
// are told to be one: links followed (those that lead nowhere yet too) and
// the path made absolute; on Windows, without letter case, as its file
// systems compare names.
std::string PathIdentity(const std::string& path);

// Which regular file `path` names now, as the file system tells files apart:
// its device and inode on POSIX, its volume serial number and file index on
// Windows. Two names of one file give the same, whatever leads there: a link,
// a hard link, another spelling, or on Windows another drive letter for the
// same folder (subst, a mapped drive and its UNC path). Empty where no regular
// file is (a folder, a device or a pipe, which a write replaces nothing of).
// "-" is standard input, as SourceFile::Open takes it.
std::string FileIdentity(const std::string& path);

}  // namespace vestorn
