// The name a CSV is offered under: the KML file's name with ".csv".
#include "save_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vestorn {
namespace {

// The same path is judged under both styles, as a backslash separates folders only in the Windows
// one.
struct NameCase {
  std::string path;
  std::string posix;    // offered with PathStyle::kPosix
  std::string windows;  // offered with PathStyle::kWindows
};

// GoogleTest finds this by the argument's type and uses it to show the parameter by its path.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << '"' << c.path << '"';
}

class ProposedName : public testing::TestWithParam<NameCase> {};

TEST_P(ProposedName, TakesTheNamePartAndItsExtension) {
  const NameCase& c = GetParam();
  EXPECT_EQ(ProposedCsvName<char>(c.path, PathStyle::kPosix), c.posix);
  EXPECT_EQ(ProposedCsvName<char>(c.path, PathStyle::kWindows), c.windows);
  // Widening char by char is right only for ASCII, so the paths in the table must stay within it.
  const std::u16string wide(c.path.begin(), c.path.end());
  const std::u16string windows(c.windows.begin(), c.windows.end());
  EXPECT_EQ(ProposedCsvName<char16_t>(wide, PathStyle::kWindows), windows);
}

// A leading dot starts no extension, so ".kml" becomes ".kml.csv". Under POSIX, "dir.d\track" is a
// single name whose last dot precedes the d, which gives "dir.csv".
INSTANTIATE_TEST_SUITE_P(
    Cases, ProposedName,
    testing::Values(NameCase{"route.kml", "route.csv", "route.csv"},
                    NameCase{"a.b.kml", "a.b.csv", "a.b.csv"},
                    NameCase{"track", "track.csv", "track.csv"},
                    NameCase{"track.", "track.csv", "track.csv"},
                    NameCase{".kml", ".kml.csv", ".kml.csv"}, NameCase{"", ".csv", ".csv"},
                    NameCase{"data/a/route.kml", "route.csv", "route.csv"},
                    NameCase{"C:\\data\\route.kml", "C:\\data\\route.csv", "route.csv"},
                    NameCase{"C:\\data/sub\\x.y.kml", "sub\\x.y.csv", "x.y.csv"},
                    NameCase{"dir.d\\track", "dir.csv", "track.csv"},
                    NameCase{"C:\\data\\.kml", "C:\\data\\.csv", ".kml.csv"}));

}  // namespace
}  // namespace vestorn
