// File names in messages, each on one line and harmless to a terminal.
#pragma once

#include <string>
#include <string_view>

namespace vestorn::cli {

// `name` as it is when it is printable UTF-8. Otherwise the name quoted for a
// POSIX shell, as GNU tools print such names: printable runs in single quotes
// and every other byte in a $'...' escape, as in 'bad'$'\n''name.kml'.
std::string QuoteName(std::string_view name);

}  // namespace vestorn::cli
