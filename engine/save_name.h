// The name a CSV file is offered under for a KML file.
#pragma once

#include <string>
#include <string_view>

namespace vestorn {

// Where a path's name part begins: after the last '/' on POSIX, after the last
// '\' or '/' on Windows.
enum class PathStyle { kPosix, kWindows };

// The name part of `path` with the extension ".csv": a last full stop that is
// not the name's first character and what follows it are replaced, otherwise
// ".csv" is appended. route.kml gives route.csv, track. gives track.csv, .kml
// gives .kml.csv, "" gives .csv.
template <class Char>
std::basic_string<Char> ProposedCsvName(std::basic_string_view<Char> path,
                                        PathStyle style = PathStyle::kPosix);

extern template std::string ProposedCsvName(std::string_view, PathStyle);
extern template std::u16string ProposedCsvName(std::u16string_view, PathStyle);

}  // namespace vestorn
