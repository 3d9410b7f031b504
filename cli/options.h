// The command line of kml2csv, parsed into a plain struct before anything runs.
#pragma once

#include <string>
#include <vector>

namespace vestorn::cli {

struct Options {
  std::vector<std::string> inputs;  // "-" is standard input
  std::string output;               // -o; empty or "-" is standard output
  std::string directory;            // -d; empty when not given
  unsigned jobs = 0;                // -j; 0 is one per processor
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // a usage error, empty when the arguments are good
};

ParsedOptions ParseOptions(const std::vector<std::string>& args);

extern const char kUsage[];

}  // namespace vestorn::cli
