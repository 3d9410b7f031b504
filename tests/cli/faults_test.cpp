// kml2csv in a hostile environment: file-size limits, signals, closed
// descriptors, little memory, odd targets and names. Nothing is lost, and
// every failure is said in one line.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files.h"
#include "run_command.h"
#include "terminal.h"

using vestorn::test::FreshFolder;
using vestorn::test::Placemarks;
using vestorn::test::ReadBytes;
using vestorn::test::WriteBytes;

namespace {

namespace fs = std::filesystem;

const std::string kSampleKml = std::string(VESTORN_SOURCE_DIR) + "/examples/sample.kml";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;  // reserves more address space than any small limit
#else
constexpr bool kAddressSanitizer = false;
#endif

CommandResult Kml2Csv(std::vector<std::string> args, Invocation call = {}) {
  args.insert(args.begin(), KML2CSV_PATH);
  call.args = std::move(args);
  call.env.push_back("LC_ALL=C");
  return RunCommand(call);
}

// Equal bytes; on a difference, where it begins rather than both whole texts.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size()
         << " were expected, differing from byte " << at << ": \"" << actual.substr(at, 60) << "\"";
}

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

class FaultsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshFolder("vestorn-faults");
    sample_csv_ = ReadBytes(std::string(VESTORN_SOURCE_DIR) + "/tests/data/golden/sample.csv");
    ASSERT_FALSE(sample_csv_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes `kml` as `name` in the test's folder and gives its CSV, as a run
  // without any fault writes it.
  std::string Input(const std::string& name, const std::string& kml) {
    WriteBytes(dir_ / name, kml);
    const CommandResult r = Kml2Csv({(dir_ / name).string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  fs::path dir_;
  std::string sample_csv_;
};

// A write beyond the file-size limit fails like any other write: said in one
// line, the temporary removed, the old file kept, the other inputs converted.
TEST_F(FaultsTest, FileSizeLimitFailsOneInputAndTheBatchGoesOn) {
  const std::string big_csv = Input("big.kml", Placemarks(20000));
  ASSERT_GT(big_csv.size(), 256u << 10);
  fs::copy_file(kSampleKml, dir_ / "small.kml");
  const fs::path out = dir_ / "out";
  for (const char* jobs : {"1", "2"}) {
    fs::remove_all(out);
    fs::create_directory(out);
    WriteBytes(out / "big.csv", "old");
    const CommandResult r = Kml2Csv({"-d", out.string(), "-j", jobs, (dir_ / "big.kml").string(),
                                     (dir_ / "small.kml").string()},
                                    {.limits = {{RLIMIT_FSIZE, 256 << 10}}});
    EXPECT_EQ(r.exit_code, 1) << "jobs " << jobs << ", signal " << r.signal;
    EXPECT_EQ(r.err, "kml2csv: " + (out / "big.csv").string() + ": " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(ReadBytes(out / "big.csv"), "old");
    EXPECT_EQ(ReadBytes(out / "small.csv"), sample_csv_);
    EXPECT_EQ(Entries(out), (std::set<std::string>{"big.csv", "small.csv"}));
  }
}

// Standard input kept for a second reading (--data, --ids) goes to a file in
// the temporary folder: a failure there names the folder and says why,
// rather than blame standard input ("(standard input): No such file or
// directory" for TMPDIR=/nonexistent).
TEST_F(FaultsTest, AStandardInputThatCannotBeKeptNamesTheTemporaryFolder) {
  const std::string kml = Placemarks(20000);
  WriteBytes(dir_ / "file", "");
  const struct {
    const char* what;
    std::string tmpdir;
    const char* option;
    std::vector<std::pair<int, rlim_t>> limits;
    std::string why;
  } cases[] = {
      {"a folder that is not there", "/nonexistent", "--data", {}, "No such file or directory"},
      {"a file", (dir_ / "file").string(), "--ids", {}, "Not a directory"},
      {"a folder that takes no more",
       dir_.string(),
       "--ids",
       {{RLIMIT_FSIZE, 64 << 10}},
       std::strerror(EFBIG)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandResult r =
        Kml2Csv({c.option}, {.input = kml, .env = {"TMPDIR=" + c.tmpdir}, .limits = c.limits});
    EXPECT_EQ(r.exit_code, 1) << "signal " << r.signal;
    EXPECT_EQ(r.err, "kml2csv: (standard input): cannot be kept in the temporary folder " +
                         c.tmpdir + " (" + c.why + ")\n");
  }
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"file"});
}

// Whether process `pid` has a regular file open in `dir`'s file system, other
// than `except`, that has been written to: its output, under way.
bool WritingOutput(pid_t pid, const fs::path& dir, ino_t except) {
  struct stat folder;
  if (stat(dir.c_str(), &folder) != 0) return false;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fds, error)) {
    struct stat st;
    if (stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == folder.st_dev &&
        st.st_ino != except && st.st_size > 0) {
      return true;
    }
  }
  return false;
}

// Writes `bytes` into the FIFO at `path` once a reader opens it, then holds it
// open until `go_on`, writes `then` and closes it; gives up when the reader
// goes or `go_on` comes before a reader.
void Feed(const fs::path& path, const std::string& bytes, const std::atomic<bool>& go_on,
          const std::string& then = "") {
  int fd = -1;
  while (fd < 0 && !go_on) {
    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO: no reader yet
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (fd < 0) return;
  fcntl(fd, F_SETFL, 0);
  auto put = [fd](const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = write(fd, text.data() + at, text.size() - at);
      if (n <= 0) return;  // EPIPE: the reader is gone
      at += static_cast<std::size_t>(n);
    }
  };
  put(bytes);
  while (!go_on) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  put(then);
  close(fd);
}

struct SignalCase {
  int signal;
  bool directory;  // -d DIR with two inputs in flight, rather than -o PATH
};

class Interrupted : public FaultsTest, public testing::WithParamInterface<SignalCase> {};

// The inputs are FIFOs fed the first part of a large file and then kept
// waiting, so the signal comes while the outputs are half-written.
TEST_P(Interrupted, LeavesNoTemporaryAndDiesByTheSignal) {
  const SignalCase c = GetParam();
  const std::vector<std::string> names =
      c.directory ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"a"};
  const fs::path out = dir_ / "out";
  fs::create_directory(out);
  if (c.signal == SIGKILL) {
    // Nothing can be removed on SIGKILL: only an unnamed temporary leaves nothing.
    const int probe = open(out.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) GTEST_SKIP() << "this file system makes no unnamed files";
    close(probe);
  }
  std::vector<std::string> args = {"-o", (out / "a.csv").string()};
  if (c.directory) args = {"-d", out.string(), "-j", "2"};
  for (const std::string& name : names) {
    ASSERT_EQ(mkfifo((dir_ / (name + ".kml")).c_str(), 0600), 0);
    args.push_back((dir_ / (name + ".kml")).string());
    WriteBytes(out / (name + ".csv"), "old content of " + name);
  }
  struct stat old_target;
  ASSERT_EQ(stat((out / "a.csv").c_str(), &old_target), 0);

  signal(SIGPIPE, SIG_IGN);
  const std::string part = Placemarks(40000);  // more than a chunk, so rows are written
  std::atomic<bool> ended{false};
  std::vector<std::thread> feeders;
  for (const std::string& name : names) {
    feeders.emplace_back([&, name] { Feed(dir_ / (name + ".kml"), part, ended); });
  }
  Invocation call;
  call.watch = [&](pid_t pid) {
    if (!WritingOutput(pid, out, old_target.st_ino)) return false;
    kill(pid, c.signal);
    return true;
  };
  const CommandResult r = Kml2Csv(args, call);
  ended = true;
  for (std::thread& feeder : feeders) feeder.join();

  EXPECT_EQ(r.signal, c.signal) << "exit " << r.exit_code << ": " << r.err;
  EXPECT_EQ(r.err, "");
  std::set<std::string> left;
  for (const std::string& name : names) {
    EXPECT_EQ(ReadBytes(out / (name + ".csv")), "old content of " + name);
    left.insert(name + ".csv");
  }
  EXPECT_EQ(Entries(out), left);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Values(SignalCase{SIGINT, false}, SignalCase{SIGTERM, false},
                                         SignalCase{SIGHUP, false}, SignalCase{SIGINT, true},
                                         SignalCase{SIGTERM, true}, SignalCase{SIGHUP, true},
                                         SignalCase{SIGKILL, false}, SignalCase{SIGKILL, true}));

// Without a thread to spare, files larger than a chunk are read on the
// converting thread and the jobs share the one thread there is.
TEST_F(FaultsTest, ConvertsWithoutThreads) {
  if (kAddressSanitizer) GTEST_SKIP() << "address limits do not apply under AddressSanitizer";
  const std::string csv = Input("a.kml", Placemarks(40000));
  fs::copy_file(dir_ / "a.kml", dir_ / "b.kml");
  const fs::path out = dir_ / "out";
  fs::create_directory(out);
  // Every new thread's stack is as large as the main one's limit, which the
  // address space cannot hold.
  const CommandResult r =
      Kml2Csv({"-d", out.string(), "-j", "2", (dir_ / "a.kml").string(), (dir_ / "b.kml").string()},
              {.limits = {{RLIMIT_STACK, 1ull << 30}, {RLIMIT_AS, 256ull << 20}}});
  EXPECT_EQ(r.exit_code, 0) << "signal " << r.signal << ": " << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(SameBytes(ReadBytes(out / "a.csv"), csv));
  EXPECT_TRUE(SameBytes(ReadBytes(out / "b.csv"), csv));
}

TEST_F(FaultsTest, OutOfMemoryFailsOneInputAndTheBatchGoesOn) {
  if (kAddressSanitizer) GTEST_SKIP() << "address limits do not apply under AddressSanitizer";
  // One Placemark whose name alone is larger than the memory allowed.
  WriteBytes(dir_ / "huge.kml", "<Placemark><name>" + std::string(160 << 20, 'x') +
                                    "</name><Point><coordinates>1,2</coordinates></Point>"
                                    "</Placemark>");
  fs::copy_file(kSampleKml, dir_ / "small.kml");
  const fs::path out = dir_ / "out";
  fs::create_directory(out);
  const CommandResult r = Kml2Csv(
      {"-d", out.string(), "-j", "1", (dir_ / "huge.kml").string(), (dir_ / "small.kml").string()},
      {.limits = {{RLIMIT_AS, 128ull << 20}}});
  EXPECT_EQ(r.exit_code, 1) << "signal " << r.signal;
  EXPECT_EQ(r.err, "kml2csv: " + (dir_ / "huge.kml").string() + ": out of memory\n");
  EXPECT_EQ(ReadBytes(out / "small.csv"), sample_csv_);
  EXPECT_EQ(Entries(out), std::set<std::string>{"small.csv"});
}

// Inputs of the same name from different folders would write one output:
// the first is converted, every later one fails before anything is written.
TEST_F(FaultsTest, TwoInputsForOneOutputFailTheSecond) {
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  const std::string a_csv = Input("a/route.kml", ReadBytes(kSampleKml));
  Input("b/route.kml", Placemarks(3));
  const fs::path a = dir_ / "a" / "route.kml", b = dir_ / "b" / "route.kml";
  const fs::path out = dir_ / "out";
  for (const char* jobs : {"1", "2", "8"}) {
    fs::remove_all(out);
    fs::create_directory(out);
    const CommandResult r =
        Kml2Csv({"-d", out.string(), "-j", jobs, a.string(), b.string(), kSampleKml, a.string()});
    EXPECT_EQ(r.exit_code, 1) << "jobs " << jobs;
    EXPECT_EQ(r.err, "kml2csv: " + b.string() + ": would overwrite " +
                         (out / "route.csv").string() + ", written from " + a.string() +
                         "\nkml2csv: " + a.string() + ": would overwrite " +
                         (out / "route.csv").string() + ", written from " + a.string() + "\n");
    EXPECT_EQ(ReadBytes(out / "route.csv"), a_csv);
    EXPECT_EQ(ReadBytes(out / "sample.csv"), sample_csv_);
    EXPECT_EQ(Entries(out), (std::set<std::string>{"route.csv", "sample.csv"}));
  }
}

// Targets that are not a plain file name: what a shell's `>` would do with
// them is what the command does.
struct TargetCase {
  std::string name;
  std::function<void(const fs::path& dir)> prepare;
  std::string target;      // under the test's folder, unless it starts with '/'
  bool stdout_to_log;      // standard output is appended to dir/log
  std::string error;       // the message after "kml2csv: TARGET: ", or empty
  std::string written;     // under the test's folder: the file that gets the CSV
  std::string log_before;  // dir/log's content before the CSV, when written there
};

class OddTargets : public FaultsTest, public testing::WithParamInterface<TargetCase> {};

TEST_P(OddTargets, AreWrittenAsTheShellWould) {
  const TargetCase& c = GetParam();
  WriteBytes(dir_ / "log", "earlier lines\n");
  if (c.prepare) c.prepare(dir_);
  const std::string target = c.target.starts_with('/') ? c.target : (dir_ / c.target).string();
  Invocation call;
  if (c.stdout_to_log) call.stdout_path = (dir_ / "log").string();
  const CommandResult r = Kml2Csv({"-o", target, kSampleKml}, call);
  if (!c.error.empty()) {
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "kml2csv: " + target + ": " + c.error + "\n");
    EXPECT_EQ(ReadBytes(dir_ / "log"), "earlier lines\n");
    return;
  }
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadBytes(dir_ / c.written), c.log_before + sample_csv_);
  if (c.written != "log") {
    EXPECT_EQ(ReadBytes(dir_ / "log"), "earlier lines\n");
  }
  // No temporary left, whatever its name.
  for (const std::string& entry : Entries(dir_)) EXPECT_FALSE(entry.starts_with('.')) << entry;
}

void Link(const fs::path& dir, const std::string& from, const std::string& to) {
  fs::create_symlink(to, dir / from);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OddTargets,
    testing::Values(TargetCase{"DanglingLink",
                               [](const fs::path& d) { Link(d, "link.csv", "new.csv"); },
                               "link.csv", false, "", "new.csv", ""},
                    TargetCase{"DanglingLinkIntoAFolder",
                               [](const fs::path& d) {
                                 fs::create_directory(d / "sub");
                                 Link(d, "link.csv", "sub/new.csv");
                               },
                               "link.csv", false, "", "sub/new.csv", ""},
                    TargetCase{"DanglingChain",
                               [](const fs::path& d) {
                                 fs::create_directory(d / "sub");
                                 Link(d, "link.csv", "sub/middle.csv");
                                 Link(d / "sub", "middle.csv", "../new.csv");
                               },
                               "link.csv", false, "", "new.csv", ""},
                    TargetCase{"LinkToAFile",
                               [](const fs::path& d) {
                                 WriteBytes(d / "real.csv", "old");
                                 Link(d, "link.csv", "real.csv");
                               },
                               "link.csv", false, "", "real.csv", ""},
                    TargetCase{"LoopOfLinks",
                               [](const fs::path& d) {
                                 Link(d, "one.csv", "two.csv");
                                 Link(d, "two.csv", "one.csv");
                               },
                               "one.csv", false, std::strerror(ELOOP), "", ""},
                    TargetCase{"DevStdoutAppendedToALog", nullptr, "/dev/stdout", true, "", "log",
                               "earlier lines\n"},
                    TargetCase{"ProcFdAppendedToALog", nullptr, "/proc/self/fd/1", true, "", "log",
                               "earlier lines\n"},
                    TargetCase{"TheLogItself", nullptr, "log", true, "", "log", "earlier lines\n"},
                    TargetCase{"NameOf248Bytes", nullptr, std::string(244, 'n') + ".csv", false, "",
                               std::string(244, 'n') + ".csv", ""},
                    TargetCase{"NameOf255Bytes", nullptr, std::string(251, 'n') + ".csv", false, "",
                               std::string(251, 'n') + ".csv", ""}),
    [](const testing::TestParamInfo<TargetCase>& param) { return param.param.name; });

// Started without some standard descriptors, the command never lets a file it
// opens take their numbers: no message lands in a CSV file. The inputs are
// FIFOs, so that the failing input comes while the good one's output is open.
TEST_F(FaultsTest, ClosedStandardDescriptorsNeverReceiveFiles) {
  signal(SIGPIPE, SIG_IGN);
  const std::string first = Placemarks(20000), rest = Placemarks(100);
  const std::string good_csv = Input("whole.kml", first + rest);
  const fs::path good = dir_ / "good.kml", bad = dir_ / "bad.kml", out = dir_ / "out";
  ASSERT_EQ(mkfifo(good.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(bad.c_str(), 0600), 0);
  for (const std::vector<int>& closed : {std::vector<int>{2}, {0, 2}, {0, 1, 2}}) {
    fs::remove_all(out);
    fs::create_directory(out);
    std::atomic<bool> rest_may_come{false}, ended{false};
    std::thread good_feeder([&] { Feed(good, first, rest_may_come, rest); });
    std::thread bad_feeder;
    Invocation call{.closed = closed};
    call.watch = [&](pid_t pid) {
      if (!WritingOutput(pid, out, 0)) return false;
      // The good output is open: now the bad input fails, then the good one ends.
      bad_feeder = std::thread([&] {
        const int fd = open(bad.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
          [[maybe_unused]] const ssize_t n = write(fd, "\xFF", 1);
          close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rest_may_come = true;
      });
      return true;
    };
    const CommandResult r =
        Kml2Csv({"-d", out.string(), "-j", "2", good.string(), bad.string()}, call);
    ended = rest_may_come = true;
    if (bad_feeder.joinable()) bad_feeder.join();
    good_feeder.join();
    EXPECT_EQ(r.exit_code, 1) << closed.size() << " closed, signal " << r.signal;
    EXPECT_TRUE(SameBytes(ReadBytes(out / "good.csv"), good_csv)) << closed.size() << " closed";
    EXPECT_EQ(Entries(out), std::set<std::string>{"good.csv"});
  }
}

TEST_F(FaultsTest, OddNamesTakeOneQuotedLine) {
  // DIR stands for the test's folder.
  for (const auto& [name, quoted] : std::vector<std::pair<std::string, std::string>>{
           {"bad\nname.kml", "'DIR/bad'$'\\n''name.kml'"},
           {"esc\033[2J.kml", "'DIR/esc'$'\\033''[2J.kml'"},
           {"latin1-caf\xE9.kml", "'DIR/latin1-caf'$'\\351''.kml'"},
           {"caf\xC3\xA9 & it's.kml", "DIR/caf\xC3\xA9 & it's.kml"}}) {
    const std::string path = (dir_ / name).string();
    std::string shown = quoted;
    shown.replace(shown.find("DIR"), 3, dir_.string());
    const CommandResult r = Kml2Csv({"-d", dir_.string(), path});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "kml2csv: " + shown + ": " + std::strerror(ENOENT) + "\n");
  }
}

// An error on a large file, with the progress bar on the terminal: the bar
// goes before the message, which starts its own line.
TEST_F(FaultsTest, ProgressBarIsErasedBeforeAMessage) {
  std::string kml = Placemarks(1000);
  std::string big;
  big.reserve((70u << 20) + kml.size());
  while (big.size() < (70u << 20)) big += kml;
  WriteBytes(dir_ / "big.kml", big + "\xFF");
  Invocation call;
  call.stderr_terminal = true;
  const CommandResult r =
      Kml2Csv({"-o", (dir_ / "out.csv").string(), (dir_ / "big.kml").string()}, call);
  EXPECT_EQ(r.exit_code, 1);
  const std::string message = "kml2csv: " + (dir_ / "big.kml").string() +
                              ": not UTF-8 text (ill-formed sequence at byte offset " +
                              std::to_string(big.size()) + ")\n";
  const std::size_t at = r.err.find(message);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_NE(r.err.find("MiB/s"), std::string::npos) << "no bar was shown";
  const std::string erase = "\r\033[K";
  EXPECT_TRUE(at >= erase.size() && r.err.compare(at - erase.size(), erase.size(), erase) == 0)
      << r.err;
  EXPECT_EQ(at + message.size(), r.err.size());
}

// Where kml2csv's standard output goes while its standard error is a
// terminal.
enum class Output { kPipe, kSameTerminal, kOtherTerminal };
// What the reader of standard output does once the progress bar shows.
enum class OnceTheBarShows { kReadsOn, kGoesAway, kInterrupts };

struct TerminalRun {
  std::string screen;  // what standard error's terminal received
  std::string out;     // standard output, where it is not that terminal
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
};

const std::string kBarErased = "\r\033[K";

// Runs kml2csv with standard error on a terminal and standard output as
// `output` says. Once the bar shows, standard output is no longer read, so
// that the program is still at work for `then`: the reader goes away as
// `head` does, or the program is interrupted as by Ctrl+C.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, Output output,
                          OnceTheBarShows then) {
  TerminalRun run;
  int screen = -1, screen_end = -1, out = -1, out_end = -1;
  if (!vestorn::test::OpenPseudoTerminal(screen, screen_end)) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return run;
  }
  if (output == Output::kOtherTerminal && !vestorn::test::OpenPseudoTerminal(out, out_end)) {
    ADD_FAILURE() << "no second pseudo-terminal: " << std::strerror(errno);
    return run;
  }
  int fds[2];
  if (output == Output::kPipe) {
    if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    out = fds[0];
    out_end = fds[1];
  }
  signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(output == Output::kSameTerminal ? screen_end : out_end, 1);
    dup2(screen_end, 2);
    signal(SIGPIPE, SIG_DFL);
    putenv(const_cast<char*>("LC_ALL=C"));
    std::vector<char*> argv = {const_cast<char*>(KML2CSV_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(screen_end);
  if (out_end >= 0) close(out_end);
  // A terminal without a writer reads as an error (EIO).
  const auto take = [](int& fd, std::string& into) {
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) return into.append(buffer, static_cast<std::size_t>(n)), true;
    close(fd);
    fd = -1;
    return false;
  };
  const std::string bar = "MiB/s";
  bool bar_seen = false, acted = false;
  std::size_t lines = 0;
  while (screen >= 0) {
    // As `head -3` does, the reader takes three lines at least; once it has
    // acted it takes no more, so that the program is still at work then.
    if (bar_seen && lines >= 3 && !acted) {
      acted = true;
      if (then == OnceTheBarShows::kGoesAway) close(std::exchange(out, -1));
      if (then == OnceTheBarShows::kInterrupts) kill(pid, SIGINT);
    }
    pollfd polled[2] = {{screen, POLLIN, 0}, {out, POLLIN, 0}};
    const bool reading_out = out >= 0 && (!acted || then == OnceTheBarShows::kReadsOn);
    if (poll(polled, reading_out ? 2 : 1, -1) < 0) continue;
    if (reading_out && polled[1].revents != 0) {
      const std::size_t had = run.out.size();
      if (take(out, run.out)) lines += std::count(run.out.begin() + had, run.out.end(), '\n');
    }
    const std::size_t had = run.screen.size();
    if (polled[0].revents != 0 && take(screen, run.screen) && !bar_seen) {
      bar_seen = run.screen.find(bar, had - std::min(had, bar.size())) != std::string::npos;
    }
  }
  while (out >= 0 && take(out, run.out)) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

// An input large enough for the bar: 70 MiB of Placemarks, whose rows far
// outgrow a pipe's buffer.
fs::path WriteBigKml(const fs::path& dir) {
  const std::string kml = Placemarks(1000);
  std::string big;
  big.reserve((70u << 20) + kml.size());
  while (big.size() < (70u << 20)) big += kml;
  WriteBytes(dir / "big.kml", big);
  return dir / "big.kml";
}

// However the run ends, the bar's last drawing is followed by its erasure,
// and nothing after it: at the end of the input, when the reader of
// standard output goes away (`kml2csv big.kml | head -3`), and on Ctrl+C.
TEST_F(FaultsTest, TheProgressBarIsErasedOnEveryWayOut) {
  const fs::path big = WriteBigKml(dir_);
  const struct {
    const char* what;
    OnceTheBarShows then;
    int exit_code, signal;
  } cases[] = {
      {"the input's end", OnceTheBarShows::kReadsOn, 0, 0},
      {"the reader gone", OnceTheBarShows::kGoesAway, 0, 0},
      {"SIGINT", OnceTheBarShows::kInterrupts, -1, SIGINT},
  };
  for (const auto& c : cases) {
    const TerminalRun r = RunOnTerminal({big.string()}, Output::kPipe, c.then);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(r.signal, c.signal) << c.what;
    const std::size_t drawn = r.screen.rfind("MiB/s");
    ASSERT_NE(drawn, std::string::npos) << c.what << ": no bar was shown";
    EXPECT_TRUE(r.screen.ends_with(kBarErased))
        << c.what << ": \"" << r.screen.substr(drawn) << "\"";
    EXPECT_LT(drawn, r.screen.size() - kBarErased.size()) << c.what;
    EXPECT_EQ(r.out.rfind("\xEF\xBB\xBFlat,lon,name", 0), 0u) << c.what;
  }
}

// Rows and a bar on one terminal would mix: there, no bar is drawn at all; on
// a terminal of its own, or with the rows in a pipe, it is.
TEST_F(FaultsTest, NoProgressBarWhereTheRowsGoToTheSameTerminal) {
  const fs::path big = WriteBigKml(dir_);
  const struct {
    const char* what;
    Output output;
    bool bar;
  } cases[] = {
      {"a pipe", Output::kPipe, true},
      {"another terminal", Output::kOtherTerminal, true},
      {"the same terminal", Output::kSameTerminal, false},
  };
  for (const auto& c : cases) {
    const TerminalRun r = RunOnTerminal({big.string()}, c.output, OnceTheBarShows::kReadsOn);
    EXPECT_EQ(r.exit_code, 0) << c.what;
    const std::string& rows = c.output == Output::kSameTerminal ? r.screen : r.out;
    EXPECT_NE(rows.find(",POINT 999,"), std::string::npos) << c.what;
    EXPECT_EQ(r.screen.find("MiB/s") != std::string::npos, c.bar) << c.what;
    EXPECT_EQ(r.screen.find('\033') != std::string::npos, c.bar) << c.what;
  }
}

TEST_F(FaultsTest, JobsAboveTheCeilingAreSaidAndClamped) {
  fs::copy_file(kSampleKml, dir_ / "a.kml");
  fs::copy_file(kSampleKml, dir_ / "b.kml");
  const fs::path out = dir_ / "out";
  const std::vector<std::string> inputs = {(dir_ / "a.kml").string(), (dir_ / "b.kml").string()};
  for (const char* jobs : {"3", "1000000"}) {
    fs::remove_all(out);
    fs::create_directory(out);
    const CommandResult r = Kml2Csv({"-d", out.string(), "-j", jobs, inputs[0], inputs[1]});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (std::string(jobs) == "3") {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find("-j 1000000 is more than"), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadBytes(out / "a.csv"), sample_csv_);
    EXPECT_EQ(ReadBytes(out / "b.csv"), sample_csv_);
  }
}

TEST_F(FaultsTest, HelpAndVersionOnAFullDeviceSayWhy) {
  for (const char* option : {"--help", "--version"}) {
    const CommandResult r = Kml2Csv({option}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(r.exit_code, 1) << option;
    EXPECT_EQ(r.err, std::string("kml2csv: write error: ") + std::strerror(ENOSPC) + "\n");
  }
}

TEST_F(FaultsTest, ReplacedFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file to another user";
  const fs::path target = dir_ / "theirs.csv";
  WriteBytes(target, "old");
  ASSERT_EQ(chown(target.c_str(), 4242, 4343), 0);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const CommandResult r = Kml2Csv({"-o", target.string(), kSampleKml});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4242u);
  EXPECT_EQ(st.st_gid, 4343u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(target), sample_csv_);
}

// On standard output the rows before an encoding fault are written, then the
// fault is said, whatever the file's size and wherever the fault lies.
TEST_F(FaultsTest, RowsBeforeAFaultReachAPipelineAtAnySize) {
  for (const std::size_t count : {3u, 5000u, 40000u}) {  // within the first chunk, or later
    const std::string before = Placemarks(count);
    const std::string clean_csv = Input("clean.kml", before);
    for (const std::string& fault : {std::string("\xC3("), std::string(1, '\0')}) {
      WriteBytes(dir_ / "bad.kml", before + fault + Placemarks(10));
      const CommandResult r = Kml2Csv({(dir_ / "bad.kml").string()});
      EXPECT_EQ(r.exit_code, 1) << count;
      EXPECT_TRUE(SameBytes(r.out, clean_csv)) << count << " Placemarks before the fault";
      EXPECT_NE(r.err.find("byte offset " + std::to_string(before.size())), std::string::npos)
          << r.err;
    }
  }
}

// A long description repeats on every vertex row of its LineString: memory
// is bounded by the rows' bytes, not their number (a 100 KB description on
// 5,000 vertices once took 809 MB).
TEST_F(FaultsTest, DetailsOnManyVerticesCostBoundedMemory) {
  std::string kml = "<Placemark><description>" + std::string(100000, 'd') +
                    "</description><LineString><coordinates>";
  for (int k = 0; k < 5000; ++k) kml += "1,2 ";
  kml += "</coordinates></LineString></Placemark>\n";
  WriteBytes(dir_ / "long.kml", kml);
  const CommandResult r =
      Kml2Csv({"--details", "-o", (dir_ / "out.csv").string(), (dir_ / "long.kml").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The mark and the header; "2,1,N,undefined,DESCRIPTION\r\n" for N up to 5,000.
  const std::uintmax_t digits = 9 * 1 + 90 * 2 + 900 * 3 + 4001 * 4;
  EXPECT_EQ(fs::file_size(dir_ / "out.csv"), 3 + 34 + 5000 * (4 + 11 + 100000 + 2) + digits);
  if (!kAddressSanitizer) {
    EXPECT_LT(r.max_rss_kib, 64 * 1024);
  }
}

// Two outputs that the file system takes to be one file are one output: a
// link already in DIR leads x.csv to y.csv, whose rows would be lost.
TEST_F(FaultsTest, OutputsThroughALinkAreOneOutput) {
  const fs::path out = dir_ / "dl";
  fs::create_directories(out);
  fs::create_symlink("y.csv", out / "x.csv");
  const fs::path x = dir_ / "x.kml", y = dir_ / "y.kml";
  fs::copy_file(kSampleKml, x);
  fs::copy_file(kSampleKml, y);
  const CommandResult r = Kml2Csv({"-d", out.string(), x.string(), y.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kml2csv: " + y.string() + ": would overwrite " + (out / "y.csv").string() +
                       ", written from " + x.string() + "\n");
  EXPECT_EQ(ReadBytes(out / "y.csv"), sample_csv_);
}

// A field longer than 64 MiB is a fault of the file, told at the offset of
// its tag, not a reason to fill the memory (a name inflating to 512 MB took
// 1.06 GB).
TEST_F(FaultsTest, AFieldPastSixtyFourMebibytesIsAFault) {
  const std::string before = "<kml><Placemark><Point><coordinates>1,2</coordinates></Point>";
  WriteBytes(dir_ / "huge.kml",
             before + "<name>" + std::string((64 << 20) + 1, 'n') + "</name></Placemark></kml>\n");
  const CommandResult r = Kml2Csv({(dir_ / "huge.kml").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kml2csv: " + (dir_ / "huge.kml").string() +
                       ": a name, snippet, description, time or value longer than 64 MiB begins at "
                       "byte offset " +
                       std::to_string(before.size()) + "\n");
  if (!kAddressSanitizer) {
    EXPECT_LT(r.max_rss_kib, 128 * 1024);
  }
}

}  // namespace
