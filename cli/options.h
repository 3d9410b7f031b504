// The command line of kml2csv, parsed into a plain struct before anything runs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "convert_options.h"

namespace vestorn::cli {

struct Options {
  std::vector<std::string> inputs;  // "-" is standard input
  std::string output;               // -o; empty or "-" is standard output
  std::string directory;            // -d; empty when not given
  unsigned jobs = 0;                // -j; 0 is one per processor
  std::string encoding;             // --encoding; empty for the default
  ConvertOptions convert;           // what the rows hold: --details, --keep-case
  bool list_fields = false;         // --list-fields: the input's keys, not its rows
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // a usage error, empty when the arguments are good
};

ParsedOptions ParseOptions(const std::vector<std::string>& args);

// How many inputs are converted at once: the jobs asked for (0: one per
// processor), no more than there are inputs, nor than kJobsPerProcessor per
// processor, as every job holds a thread and its buffers.
constexpr unsigned kJobsPerProcessor = 4;
struct Workers {
  unsigned count = 1;
  unsigned ceiling = 1;       // the most this machine runs at once
  bool over_ceiling = false;  // the jobs asked for were above the ceiling
  // The threads each conversion may take, its own included: the processors
  // that the files converted side by side leave it, one at least (0: one
  // per processor, where their number is unknown and one file is converted).
  unsigned threads = 0;
};
Workers CountWorkers(unsigned requested, std::size_t inputs, unsigned processors);

// What --help prints: made from the table of options (option_table.h).
std::string Usage();
// A usage error as kml2csv says it, with where to read more.
std::string UsageError(const std::string& error);
// The usage error of an --encoding that this system does not know.
std::string UnknownCodeset(const std::string& name);
// Why a file's keys cannot each be a column, and what to do.
std::string TooManyKeys(std::size_t limit);
// The same for the shared styles the style columns keep.
std::string TooManyStyles(std::size_t limit);

}  // namespace vestorn::cli
