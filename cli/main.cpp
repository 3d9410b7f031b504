// kml2csv: the conversion engine on the command line.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "convert.h"
#include "csv_encoding.h"
#include "options.h"
#include "platform.h"
#include "quote.h"
#include "save_name.h"
#include "source_file.h"

namespace vestorn::cli {
namespace {

// What --version prints, as GNU tools do: the program and its version, then
// the copyright and the licence as LICENSE states them.
constexpr char kVersion[] =
    "kml2csv (vestorn) " VESTORN_VERSION "\n" VESTORN_COPYRIGHT
    "\n"
    "License " VESTORN_LICENSE ": <https://spdx.org/licenses/" VESTORN_LICENSE
    ".html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr std::uint64_t kProgressFrom = 64ull << 20;  // inputs larger than this show a bar

// Standard error is shared by the threads and the progress bar: a message
// takes the bar off its line first.
std::mutex stderr_mutex;
bool bar_on_screen = false;  // guarded by stderr_mutex

void EraseBarLocked() {
  if (bar_on_screen) std::fputs("\r\033[K", stderr);
  bar_on_screen = false;
  EraseLineOnSignal(false);
}

// Prints "kml2csv: " and the parts as one line, without allocating: a report
// of running out of memory must not need any.
void Report(std::initializer_list<const char*> parts) {
  const std::lock_guard<std::mutex> lock(stderr_mutex);
  EraseBarLocked();
  WriteError("kml2csv: ");
  for (const char* part : parts) WriteError(part);
  WriteError("\n");
  std::fflush(stderr);
}

// A one-line progress bar on standard error, redrawn at most ten times a second.
class ProgressBar {
 public:
  void Update(std::uint64_t done, std::uint64_t total) {
    const auto now = Clock::now();
    if (!started_) start_ = now;
    if (started_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    started_ = true;
    constexpr int kWidth = 30;
    const int filled =
        static_cast<int>(kWidth * static_cast<double>(done) / static_cast<double>(total));
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double mib = 1024.0 * 1024.0;
    const std::lock_guard<std::mutex> lock(stderr_mutex);
    // Before the bar is drawn, so that a signal that comes once it shows
    // finds it to erase.
    EraseLineOnSignal(true);
    std::fprintf(stderr, "\r[%-*.*s] %.0f / %.0f MiB  %.0f MiB/s", kWidth, filled,
                 "##############################", static_cast<double>(done) / mib,
                 static_cast<double>(total) / mib,
                 seconds > 0 ? static_cast<double>(done) / mib / seconds : 0.0);
    std::fflush(stderr);
    bar_on_screen = true;
  }
  ~ProgressBar() {
    const std::lock_guard<std::mutex> lock(stderr_mutex);
    EraseBarLocked();
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool started_ = false;
  Clock::time_point start_, last_;
};

// The name an input goes by in messages.
std::string InputName(const std::string& input) {
  return input == "-" ? "(standard input)" : QuoteName(input);
}

// The file each input names (FileIdentity), and the inputs by those files,
// each with the index of its first mention.
struct InputFiles {
  std::vector<std::string> of_input;
  std::map<std::string, std::size_t> first;
};
InputFiles FindInputFiles(const std::vector<std::string>& inputs) {
  InputFiles files;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    files.of_input.push_back(FileIdentity(inputs[i]));
    if (!files.of_input.back().empty()) files.first.emplace(files.of_input.back(), i);
  }
  return files;
}

// Says so when the output of input `i` is an input file, under whatever name:
// itself (`-o s.kml s.kml`, a link or a hard link to it, an input inside DIR
// named as its own output), or another input, which would be read after it
// was replaced or be replaced by another's rows. The CSV would take the
// place of the KML.
bool OutputIsAnInput(const Options& options, std::size_t i, const std::string& output,
                     const InputFiles& inputs) {
  if (output.empty() || output == "-" || inputs.first.empty()) return false;
  const auto found = inputs.first.find(FileIdentity(output));
  if (found == inputs.first.end()) return false;
  const std::string& input = options.inputs[i];
  if (found->first == inputs.of_input[i]) {
    const std::string as = output == input ? "" : ", as " + QuoteName(output) + " is the same file";
    Report({InputName(input).c_str(), ": would overwrite itself", as.c_str()});
  } else {
    Report({InputName(input).c_str(), ": would overwrite ", QuoteName(output).c_str(),
            ", which is the input ", InputName(options.inputs[found->second]).c_str()});
  }
  return true;
}

// Every input's output is known before anything is converted; an input whose
// output another one already takes, or whose output is an input, fails at
// once, so that no output is written twice, no input is replaced and no
// result depends on which job ends last.
std::vector<ConvertJob> PlanJobs(const Options& options, const std::string& codeset, bool& failed) {
  std::vector<ConvertJob> jobs;
  std::map<std::string, std::size_t> taken;  // output's identity, index of the input writing it
  const InputFiles input_files = FindInputFiles(options.inputs);
  std::string dir = options.directory;
  const bool windows = kPathStyle == PathStyle::kWindows;
  if (!dir.empty() && !dir.ends_with('/') && !(windows && dir.ends_with('\\'))) {
    dir += windows ? '\\' : '/';
  }
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string& input = options.inputs[i];
    ConvertJob job{.input = input,
                   .output = options.output,
                   .codeset = codeset,
                   .options = options.convert,
                   .list_fields = options.list_fields,
                   .progress = {}};
    if (const std::string problem = InputProblem(input); !problem.empty()) {
      Report({QuoteName(input).c_str(), ": ", problem.c_str()});
      failed = true;
      continue;
    }
    if (!dir.empty()) job.output = dir + ProposedCsvName<char>(input, kPathStyle);
    // (An output refused here is not one that a later input would overwrite.)
    if (OutputIsAnInput(options, i, job.output, input_files)) {
      failed = true;
      continue;
    }
    if (!dir.empty()) {
      const auto [first, fresh] = taken.emplace(PathIdentity(job.output), i);
      if (!fresh) {
        Report({QuoteName(input).c_str(), ": would overwrite ", QuoteName(job.output).c_str(),
                ", written from ", QuoteName(options.inputs[first->second]).c_str()});
        failed = true;
        continue;
      }
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

int Run(const Options& options, const std::string& codeset) {
  // A folder that cannot take the outputs is said once, before any input.
  if (!options.directory.empty()) {
    if (const std::string problem = FolderProblem(options.directory); !problem.empty()) {
      Report({QuoteName(options.directory).c_str(), ": ", problem.c_str()});
      return 1;
    }
  }
  std::atomic<bool> failed{false};
  bool planned_failed = false;
  std::vector<ConvertJob> jobs = PlanJobs(options, codeset, planned_failed);
  failed = planned_failed;

  // The processors this process may run on (taskset), not the machine's.
  const Workers workers = CountWorkers(options.jobs, jobs.size(), UsableProcessors());
  if (workers.over_ceiling) {
    const std::string asked = std::to_string(options.jobs);
    const std::string ceiling = std::to_string(workers.ceiling);
    Report({"-j ", asked.c_str(), " is more than this machine runs at once; converting up to ",
            ceiling.c_str(), " files at a time"});
  }
  for (ConvertJob& job : jobs) job.threads = workers.threads;
  const bool show_progress = workers.count == 1 && ErrorIsTerminal() && !OutputIsErrorTerminal();

  std::atomic<std::size_t> next{0};
  std::atomic<bool> broken_pipe{false};
  auto work = [&] {
    for (std::size_t i = next++; i < jobs.size() && !broken_pipe; i = next++) {
      ConvertJob& job = jobs[i];
      ProgressBar bar;
      if (show_progress) {
        job.progress = [&bar](std::uint64_t done, std::uint64_t total) {
          if (total > kProgressFrom) bar.Update(done, total);
        };
      }
      ConvertResult result;
      try {
        result = Convert(job);
      } catch (const std::bad_alloc&) {  // even the message did not fit
        result = {false, false, {}, {}};
        Report({"out of memory"});
      }
      for (const std::string& warning : result.warnings) Report({warning.c_str()});
      if (result.broken_pipe) {
        broken_pipe = true;
      } else if (!result.ok) {
        failed = true;
        if (!result.error.empty()) Report({result.error.c_str()});
      }
    }
  };
  // A thread that cannot start leaves its share to the others.
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < workers.count; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  work();
  for (std::thread& thread : pool) thread.join();

  // A reader that closed the pipe wanted no more: end quietly.
  if (broken_pipe) return 0;
  return failed ? 1 : 0;
}

// Writes `text` to standard output; a failure is said, except that of a
// reader that went away.
int PrintText(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  if (errno == EPIPE) return 0;
  Report({"write error: ", std::strerror(errno)});
  return 1;
}

}  // namespace
}  // namespace vestorn::cli

int main(int argc, char** argv) {
  using namespace vestorn::cli;
  PrepareProcess();
  std::setlocale(LC_ALL, "");

  try {
    const ParsedOptions parsed = ParseOptions(Arguments(argc, argv));
    if (!parsed.error.empty()) {
      WriteError(UsageError(parsed.error).c_str());
      return 2;
    }
    if (parsed.options.help) return PrintText(Usage().c_str());
    if (parsed.options.version) return PrintText(kVersion);
    std::string codeset = vestorn::OutputCodeset();
    if (!parsed.options.encoding.empty()) {
      codeset = vestorn::CodesetNamed(parsed.options.encoding);
      if (codeset.empty()) {
        WriteError(UsageError(UnknownCodeset(parsed.options.encoding)).c_str());
        return 2;
      }
    }
    return Run(parsed.options, codeset);
  } catch (const std::bad_alloc&) {
    Report({"out of memory"});
    return 1;
  }
}
