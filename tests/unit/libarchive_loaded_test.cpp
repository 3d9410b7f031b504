// libarchive loaded when the first archive is opened: by its shared object
// name, or not at all, saying why.
#include <gtest/gtest.h>

#include <string>

#include "libarchive_api.h"

namespace vestorn {
namespace {

TEST(LibArchiveLoaded, AMissingLibraryIsNamedInTheReason) {
  LibArchive api{};
  std::string why;
  EXPECT_FALSE(LoadLibArchive("libvestorn-absent.so.1", api, why));
  EXPECT_NE(why.find("libvestorn-absent.so.1"), std::string::npos) << why;
}

TEST(LibArchiveLoaded, TheBuiltAgainstLibraryGivesWorkingFunctions) {
  std::string why;
  const LibArchive* api = GetLibArchive(why);
  ASSERT_NE(api, nullptr) << why;
  struct archive* a = api->read_new();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(api->support_zip_streamable(a), ARCHIVE_OK);
  EXPECT_EQ(api->read_free(a), ARCHIVE_OK);
}

}  // namespace
}  // namespace vestorn
