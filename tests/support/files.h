// Small file helpers for the tests: whole files in and out, and a fresh
// temporary folder per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

// A folder of its own for the running test, emptied first.
inline std::filesystem::path FreshFolder(const std::string& prefix) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(getpid()) + "-" +
                                                test->test_suite_name() + "-" + test->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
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
