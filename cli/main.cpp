// kml2csv: the conversion engine on the command line.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert.h"
#include "csv_encoding.h"
#include "options.h"
#include "save_name.h"

namespace vestorn::cli {
namespace {

constexpr std::uint64_t kProgressFrom = 64ull << 20;  // inputs larger than this show a bar

std::mutex stderr_mutex;

void Report(const std::string& line) {
  const std::lock_guard<std::mutex> lock(stderr_mutex);
  std::fputs(("kml2csv: " + line + "\n").c_str(), stderr);
}

// A one-line progress bar on standard error, redrawn at most ten times a second.
class ProgressBar {
 public:
  void Update(std::uint64_t done, std::uint64_t total) {
    const auto now = Clock::now();
    if (!shown_) start_ = now;
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    constexpr int kWidth = 30;
    const int filled =
        static_cast<int>(kWidth * static_cast<double>(done) / static_cast<double>(total));
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double mib = 1024.0 * 1024.0;
    std::fprintf(stderr, "\r[%-*.*s] %.0f / %.0f MiB  %.0f MiB/s", kWidth, filled,
                 "##############################", static_cast<double>(done) / mib,
                 static_cast<double>(total) / mib,
                 seconds > 0 ? static_cast<double>(done) / mib / seconds : 0.0);
    std::fflush(stderr);
  }
  ~ProgressBar() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool shown_ = false;
  Clock::time_point start_, last_;
};

int Run(const Options& options) {
  const std::string codeset = OutputCodeset();
  std::vector<ConvertJob> jobs;
  for (const std::string& input : options.inputs) {
    ConvertJob job{input, options.output, codeset, {}};
    if (!options.directory.empty()) {
      job.output = options.directory + "/" + ProposedCsvName<char>(input);
    }
    jobs.push_back(std::move(job));
  }

  unsigned threads = options.jobs ? options.jobs : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  if (threads > jobs.size()) threads = static_cast<unsigned>(jobs.size());
  const bool show_progress = threads == 1 && isatty(STDERR_FILENO);

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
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
      const ConvertResult result = Convert(job);
      for (const std::string& warning : result.warnings) Report(warning);
      if (result.broken_pipe) {
        broken_pipe = true;
      } else if (!result.ok) {
        failed = true;
        Report(result.error);
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();

  // A reader that closed the pipe wanted no more: end quietly.
  if (broken_pipe) return 0;
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace vestorn::cli

int main(int argc, char** argv) {
  using namespace vestorn::cli;
  std::setlocale(LC_ALL, "");
  std::signal(SIGPIPE, SIG_IGN);

  const ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "kml2csv: %s\nTry 'kml2csv --help' for more information.\n",
                 parsed.error.c_str());
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (parsed.options.version) {
    std::fputs("kml2csv (vestorn) " VESTORN_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return Run(parsed.options);
}
