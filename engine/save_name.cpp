/*
 * Derives the offered name from the path's characters alone, in narrow or UTF-16 strings, without
 * touching the file system.
 */
#include "save_name.h"

namespace vestorn {

template <class Char>
std::basic_string<Char> ProposedCsvName(std::basic_string_view<Char> path, PathStyle style) {
  const Char separators[] = {Char('/'), Char('\\')};
  // With length 1 the view leaves out the backslash, so on POSIX it stays in the name.
  const std::size_t slash = path.find_last_of(
      std::basic_string_view<Char>(separators, style == PathStyle::kWindows ? 2 : 1));
  std::basic_string<Char> name(slash == path.npos ? path : path.substr(slash + 1));
  const std::size_t dot = name.rfind(Char('.'));
  // Just the last extension goes: a.b.kml gives a.b.csv.
  if (dot != name.npos && dot != 0) name.resize(dot);
  for (const char c : std::string_view(".csv")) name.push_back(static_cast<Char>(c));
  return name;
}

template std::string ProposedCsvName(std::string_view, PathStyle);
template std::u16string ProposedCsvName(std::u16string_view, PathStyle);

}  // namespace vestorn
