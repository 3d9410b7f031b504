// How this system writes paths.
#pragma once

#include "save_name.h"

namespace vestorn {

// Where a path's name part begins: after the last '/' on POSIX, after the
// last '\' or '/' on Windows.
extern const PathStyle kPathStyle;

}  // namespace vestorn
