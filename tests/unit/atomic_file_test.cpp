// Files are replaced whole or not at all.
#include "atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "file_size_limit.h"
#include "files.h"

using vestorn::test::FileSizeLimit;
using vestorn::test::FreshFolder;
using vestorn::test::ReadBytes;
using vestorn::test::WriteBytes;

namespace vestorn {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own and removes it afterwards with whatever is left inside. The
// tests count that folder's entries as well as reading the target, so a temporary file left behind
// shows up as one entry too many.
class AtomicFileTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = FreshFolder("vestorn-atomic"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Counts files, links and subfolders directly in the folder, without descending; the empty
  // braces make the end iterator.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
};

TEST_F(AtomicFileTest, CreatesANewFileWithTheUsualPermissions) {
  const fs::path target = dir_ / "out.csv";
  ASSERT_TRUE(WriteFileAtomically(target, "abc").ok());
  EXPECT_EQ(ReadBytes(target), "abc");
  // The mask can only be read by setting it, so it is set and at once put back. A mask of 022
  // makes the expected mode 0644.
  const mode_t mask = umask(022);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, ReplacesAnOldFileWholeAndKeepsItsPermissions) {
  const fs::path target = dir_ / "out.csv";
  // Longer than the new content, so an overwrite that kept the old tail would be noticed.
  WriteBytes(target, "a much longer old content");
  // Under the common mask 022 a new file would get 0644, so 0640 shows that the mode came from the
  // old file.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(target, "new").ok());
  EXPECT_EQ(ReadBytes(target), "new");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
  const fs::path target = dir_ / "out.csv";
  WriteBytes(target, "old");
  FileStatus status;
  {
    const FileSizeLimit limit(4);  // the first bytes go, then the write fails
    status = WriteFileAtomically(target, "new content");
  }
  EXPECT_EQ(status.code, FileStatus::Code::kWrite);
  // The 11 bytes of the new content exceed the limit of 4, which POSIX reports as EFBIG.
  EXPECT_EQ(status.error, EFBIG);
  EXPECT_FALSE(status.reason.empty());
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, DiscardedFileLeavesNothing) {
  const fs::path target = dir_ / "out.csv";
  {
    AtomicFile file(target);
    ASSERT_TRUE(file.Open().ok());
    ASSERT_TRUE(file.Write("half").ok());
  }  // never committed
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(AtomicFileTest, MissingFolderCannotBeCreated) {
  const FileStatus status = WriteFileAtomically(dir_ / "missing" / "out.csv", "x");
  EXPECT_EQ(status.code, FileStatus::Code::kCreate);
  EXPECT_EQ(status.error, ENOENT);
}

TEST_F(AtomicFileTest, FolderWithoutWritePermissionCannotBeWritten) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  const fs::path target = dir_ / "out.csv";
  WriteBytes(target, "old");
  // The folder can still be listed and searched, but no entry can be created in it; the old file's
  // own mode is unchanged.
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  const FileStatus status = WriteFileAtomically(target, "new");
  // Restored before the checks, so that TearDown can delete the folder's contents whatever they
  // find.
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(status.code, FileStatus::Code::kCreate);
  EXPECT_EQ(status.error, EACCES);
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, FolderAsTargetCannotBeCreated) {
  fs::create_directory(dir_ / "sub");
  EXPECT_EQ(WriteFileAtomically(dir_ / "sub", "x").code, FileStatus::Code::kCreate);
  EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
}

TEST_F(AtomicFileTest, SymbolicLinkIsFollowed) {
  const fs::path target = dir_ / "real.csv";
  WriteBytes(target, "old");
  fs::create_symlink("real.csv", dir_ / "link.csv");
  ASSERT_TRUE(WriteFileAtomically(dir_ / "link.csv", "new").ok());
  // Renaming a temporary over the link's own name would have left a regular file here.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
  EXPECT_EQ(ReadBytes(target), "new");
}

TEST_F(AtomicFileTest, FifoIsWrittenInPlace) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing normally waits for a reader, so reading needs its own thread.
  std::thread reader([&] { received = ReadBytes(fifo); });
  const FileStatus status = WriteFileAtomically(fifo, "through the pipe");
  // Only after the join may this thread look at the received text.
  reader.join();
  EXPECT_TRUE(status.ok()) << status.reason;
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Entries(), 1u);
}

}  // namespace
}  // namespace vestorn
