// An input written to a file of the process's own in the temporary folder,
// for the targets that read it as the programs read a file; removed once
// done with, so that only an input that crashed leaves its file behind.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace vestorn::fuzz {

class InputFile {
 public:
  // `name` tells the target and the file apart: "archive-doc.kmz".
  InputFile(std::string_view name, std::string_view bytes)
      : path_(std::filesystem::temp_directory_path() /
              ("vestorn-fuzz-" + std::to_string(getpid()) + "-" + std::string(name))) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out.good()) {
      std::fprintf(stderr, "cannot write %s\n", path_.string().c_str());
      std::abort();
    }
  }
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::string path() const { return path_.string(); }

 private:
  const std::filesystem::path path_;
};

}  // namespace vestorn::fuzz
