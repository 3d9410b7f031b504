// Converting one KML input into one CSV output, streamed: memory stays bounded
// by the largest Placemark plus fixed buffers, whatever the file's size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert_options.h"

namespace vestorn::cli {

struct ConvertResult {
  bool ok = true;
  bool broken_pipe = false;           // standard output was closed by its reader
  std::string error;                  // "PATH: WHAT", when not ok
  std::vector<std::string> warnings;  // "PATH: warning: WHAT", whether ok or not
};

struct ConvertJob {
  std::string input;         // "-" is standard input
  std::string output;        // "" or "-" is standard output
  std::string codeset;       // the CSV's character set
  ConvertOptions options;    // what the rows hold
  bool list_fields = false;  // the input's attribute keys instead of its rows
  // Called now and then with the bytes read and the input's size (0 when
  // unknown); may be empty.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // The threads that read, prepare and scan the text and write the rows, the
  // converting one's included (0: one per processor): fewer when files are
  // converted side by side.
  unsigned threads = 0;
};

ConvertResult Convert(const ConvertJob& job);

}  // namespace vestorn::cli
