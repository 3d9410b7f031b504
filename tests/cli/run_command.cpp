/*
 * Starts a program in a forked child wired to pipes, a terminal or a file, feeds and drains it
 * from one poll loop, then reaps it and reports its output, status and peak memory. RunCommand
 * does that work for an Invocation, and RunKml2Csv builds one by putting the words of
 * Kml2CsvCommand before the caller's arguments. The Windows check and the locale choice read the
 * same command, so VESTORN_KML2CSV steers them all. A failed pipe, terminal or output file aborts
 * the test process, while a refused limit or a failed exec shows as exit code 126 or 127.
 */
#include "run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "terminal.h"

CommandResult RunCommand(const Invocation& call) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
  int terminal = -1, terminal_end = -1;
  if (call.stderr_terminal) {
    // Standard error's terminal: the controlling side is read.
    if (!vestorn::test::OpenPseudoTerminal(terminal, terminal_end)) std::abort();
    close(err[0]);
    close(err[1]);
    err[0] = terminal;
    err[1] = terminal_end;
  }
  int stdout_file = -1;
  if (!call.stdout_path.empty()) {
    stdout_file = open(call.stdout_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (stdout_file < 0) std::abort();
  }
  // Writing to a program that has closed its input must fail with EPIPE, not kill the tests. The
  // child undoes this below, since an ignored signal stays ignored across exec.
  signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(stdout_file >= 0 ? stdout_file : out[1], 1);
    dup2(err[1], 2);
    // The child must drop in[1] too, or it would hold its own input open and never read end of
    // file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (int fd : call.closed) close(fd);
    signal(SIGPIPE, SIG_DFL);
    for (const auto& [resource, value] : call.limits) {
      const rlimit limit{value, value};
      if (setrlimit(resource, &limit) != 0) _exit(126);
    }
    for (const std::string& assignment : call.env) putenv(const_cast<char*>(assignment.c_str()));
    std::vector<char*> argv;
    for (const std::string& arg : call.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (stdout_file >= 0) close(stdout_file);
  // Until the parent gives up its copies of the child's ends, the reads below cannot reach end of
  // file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (call.close_stdout_early) close(out[0]);

  CommandResult result;
  std::size_t written = 0;
  // A blocking write of more than the pipe holds could wait on a program that is itself waiting
  // for its output to be read.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  if (call.input.empty()) close(in[1]);
  bool in_open = !call.input.empty(), out_open = !call.close_stdout_early, err_open = true;
  bool watching = static_cast<bool>(call.watch);
  int status = 0;
  struct rusage usage {};
  bool ended = false;
  while (out_open || err_open || (watching && !ended)) {
    if (watching) watching = !call.watch(pid);
    if (!out_open && !err_open) {  // watching a program without output pipes
      ended = wait4(pid, &status, WNOHANG, &usage) == pid;
      if (!ended) usleep(5000);
      continue;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in_open) fds[n++] = {in[1], POLLOUT, 0};
    // The 5 ms limit brings the loop back to call.watch while the program is silent.
    if (poll(fds, n, watching ? 5 : -1) < 0) continue;
    for (nfds_t k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in[1]) {
        const ssize_t w = write(in[1], call.input.data() + written, call.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == call.input.size()) {
          close(in[1]);
          in_open = false;
        }
        continue;
      }
      char buffer[65536];
      const ssize_t r = read(fds[k].fd, buffer, sizeof buffer);
      if (r <= 0) {  // a terminal without a writer reads as an error (EIO)
        close(fds[k].fd);
        (fds[k].fd == out[0] ? out_open : err_open) = false;
      } else {
        (fds[k].fd == out[0] ? result.out : result.err).append(buffer, static_cast<std::size_t>(r));
      }
    }
  }
  // A program may close its outputs yet still read input, so it needs end of file before the wait
  // that blocks.
  if (in_open) close(in[1]);
  if (!ended) wait4(pid, &status, 0, &usage);
  result.max_rss_kib = usage.ru_maxrss;
  result.input_taken = written;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

std::vector<std::string> Kml2CsvCommand(const char* built) {
  const char* named = std::getenv("VESTORN_KML2CSV");
  if (named == nullptr || *named == '\0') return {built};
  std::vector<std::string> words;
  std::string rest = named;
  // "wine;kml2csv.exe" gives the words wine and kml2csv.exe; an empty word between two semicolons
  // is kept.
  for (std::size_t semicolon; (semicolon = rest.find(';')) != std::string::npos;) {
    words.push_back(rest.substr(0, semicolon));
    rest.erase(0, semicolon + 1);
  }
  words.push_back(rest);
  return words;
}

CommandResult RunKml2Csv(const char* built, std::vector<std::string> args, std::string input,
                         std::vector<std::string> env) {
  const std::vector<std::string> command = Kml2CsvCommand(built);
  args.insert(args.begin(), command.begin(), command.end());
  return RunCommand({std::move(args), std::move(input), std::move(env)});
}

bool TestingWindowsProgram() {
  // A wrapper comes first, so the program is the last word.
  const std::string program = Kml2CsvCommand("").back();
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

std::vector<std::string> Utf8Environment(const std::string& posix) {
  if (TestingWindowsProgram()) return {"LC_ALL=hi_IN.UTF-8"};
  return {posix};
}
