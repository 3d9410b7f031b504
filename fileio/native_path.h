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

}  // namespace vestorn
