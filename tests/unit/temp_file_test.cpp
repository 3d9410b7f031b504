// Temporaries beside a target: named or not, they end in place of the target
// or vanish, and a deadly signal removes the named ones before the process
// dies by it.
#include "temp_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "files.h"
#include "platform.h"

using vestorn::test::FreshFolder;
using vestorn::test::ReadBytes;
using vestorn::test::WriteBytes;

namespace vestorn {
namespace {

namespace fs = std::filesystem;

// Exercises temporaries in a fresh folder for each test, judging them by what the folder lists
// afterwards. The same tests run over both creating functions, through a commit, a discard and a
// missing folder. The signal tests fork a child that makes its own temporaries and dies, while the
// parent waits and then looks at the shared folder.
class TempFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshFolder("vestorn-temp");
    slash_dir_ = dir_.string() + "/";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }

  fs::path dir_;
  std::string slash_dir_;
};

using Create = int (*)(const std::string&, TempFile&);

struct CreateCase {
  const char* name;
  Create create;
};

class EitherKind : public TempFileTest, public testing::WithParamInterface<CreateCase> {};

TEST_P(EitherKind, CommitReplacesTheTargetWhateverItsNameLength) {
  // 255 bytes is the usual limit for a file name on Linux, so a temporary named by adding to the
  // target's name would not fit there.
  for (const std::size_t length : {1u, 200u, 255u}) {
    const fs::path target = dir_ / std::string(length, 't');
    WriteBytes(target, "old");
    TempFile temp;
    ASSERT_EQ(GetParam().create(slash_dir_, temp), 0);
    ASSERT_EQ(write(temp.fd, "new", 3), 3);
    ASSERT_EQ(CommitTempFile(temp, slash_dir_, target.string()), 0);
    EXPECT_EQ(temp.fd, -1);
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(Entries(), std::set<std::string>{target.filename()});
    // The next length expects to find its own target alone in the folder.
    fs::remove(target);
  }
}

TEST_P(EitherKind, DiscardLeavesNothing) {
  WriteBytes(dir_ / "target", "old");
  TempFile temp;
  ASSERT_EQ(GetParam().create(slash_dir_, temp), 0);
  ASSERT_EQ(write(temp.fd, "half", 4), 4);
  DiscardTempFile(temp);
  EXPECT_EQ(temp.fd, -1);
  EXPECT_EQ(ReadBytes(dir_ / "target"), "old");
  EXPECT_EQ(Entries(), std::set<std::string>{"target"});
}

TEST_P(EitherKind, MissingFolderIsAnError) {
  TempFile temp;
  // The error number is the return value, and the descriptor must stay at -1 so that nobody closes
  // a file that was not opened.
  EXPECT_EQ(GetParam().create(slash_dir_ + "missing/", temp), ENOENT);
  EXPECT_EQ(temp.fd, -1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EitherKind,
                         testing::Values(CreateCase{"Any", CreateTempFile},
                                         CreateCase{"Named", CreateNamedTempFile}),
                         [](const testing::TestParamInfo<CreateCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(TempFileTest, UnnamedWhereTheSystemOffersIt) {
  // O_TMPFILE makes a file with no directory entry, which is gone once closed, so the probe leaves
  // nothing behind.
  const int probe = open(dir_.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "this file system makes no unnamed files";
  close(probe);
  TempFile temp;
  ASSERT_EQ(CreateTempFile(slash_dir_, temp), 0);
  EXPECT_EQ(temp.path, "");
  EXPECT_TRUE(Entries().empty());
  DiscardTempFile(temp);
}

class DeadlySignal : public TempFileTest, public testing::WithParamInterface<int> {};

// A child process readied as the command is holds a named temporary when the
// signal comes.
TEST_P(DeadlySignal, RemovesNamedTemporariesThenEndsTheProcessByIt) {
  const int sig = GetParam();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves by a signal or _exit, so it does not return into the test framework or run
  // TearDown on the parent's folder. Each exit code from 3 to 6 marks the kind of step that
  // failed.
  if (pid == 0) {
    cli::PrepareProcess();
    TempFile first, second;
    if (CreateNamedTempFile(slash_dir_, first) != 0) _exit(3);
    if (CreateNamedTempFile(slash_dir_, second) != 0) _exit(3);
    if (write(first.fd, "half", 4) != 4) _exit(4);
    // Both must be listed by name here; otherwise the empty folder seen by the parent would prove
    // nothing.
    if (std::distance(fs::directory_iterator(dir_), {}) != 2) _exit(5);
    kill(getpid(), sig);
    _exit(6);  // the signal did not end the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  // WTERMSIG has a meaning only after a death by signal; 0 stands in otherwise and matches none of
  // the signals tested.
  EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, sig);
  EXPECT_TRUE(Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, DeadlySignal, testing::Values(SIGINT, SIGTERM, SIGHUP));

}  // namespace
}  // namespace vestorn
