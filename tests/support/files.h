// Small file helpers for the tests: whole files in and out, and a fresh
// temporary folder per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace vestorn::test {

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Removes the folders FreshFolder() made for a test when the test ends,
// whether or not the test removes them itself.
class FolderSweeper : public ::testing::EmptyTestEventListener {
 public:
  static void Sweep(const std::filesystem::path& dir) {
    // The listeners own it once appended.
    static FolderSweeper* const sweeper = [] {
      auto* made = new FolderSweeper;
      ::testing::UnitTest::GetInstance()->listeners().Append(made);
      return made;
    }();
    sweeper->dirs_.push_back(dir);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (const std::filesystem::path& dir : dirs_) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
    dirs_.clear();
  }

 private:
  std::vector<std::filesystem::path> dirs_;
};

// A folder of its own for the running test, emptied first and removed when
// the test ends.
inline std::filesystem::path FreshFolder(const std::string& prefix) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // A parameterized test's names hold '/': one folder all the same.
  std::string name =
      prefix + "-" + std::to_string(getpid()) + "-" + test->test_suite_name() + "-" + test->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  FolderSweeper::Sweep(dir);
  return dir;
}

// `count` point Placemarks, each with a name of its own.
inline std::string Placemarks(std::size_t count) {
  std::string kml;
  for (std::size_t i = 0; i < count; ++i) {
    kml += "<Placemark><name>Point " + std::to_string(i) + "</name><Point><coordinates>" +
           std::to_string(i % 180) + ".5," + std::to_string(i % 90) +
           ".25,0</coordinates></Point></Placemark>\n";
  }
  return kml;
}

}  // namespace vestorn::test
