// The Open and Save commands where POSIX systems have their own say: the
// locale's character set, permission bits, a file size limit, a pipe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "commands.h"
#include "file_size_limit.h"
#if defined(VESTORN_KMZ)
#include "zip_archive.h"
#endif

namespace commands_test {
namespace {

using vestorn::test::FileSizeLimit;

// ReadBytes can be compared directly with the UTF-8 golden files because SetUp puts the process in
// the C.UTF-8 locale.
TEST_F(CommandsTest, SavedFileEqualsTheCommandsOutput) {
  const std::vector<GoldenInput> inputs = GoldenInputs();
  ASSERT_GE(inputs.size(), 10u);
  for (const GoldenInput& input : inputs) {
    ASSERT_NO_FATAL_FAILURE(OpenAndSave(input, dir_ / "out.csv"));
    EXPECT_EQ(ReadBytes(dir_ / "out.csv"), ReadBytes(input.csv)) << input.kml;
  }
}

TEST_F(CommandsTest, LegacyLocaleWritesSubstitutesAndThePaneKeepsTheCharacters) {
  WriteBytes(dir_ / "a.kml", "<Placemark><name>Caf\xC3\xA9 \xE6\x9D\xB1</name></Placemark>\n");
  Open(dir_ / "a.kml");
  // The locale changes only after Open, so it affects just the encoding at Save: é exists in
  // ISO-8859-1 and becomes the byte C9, while 東 does not and becomes a question mark. TearDown
  // sets C.UTF-8 again.
  ASSERT_NE(std::setlocale(LC_ALL, "en_US.ISO-8859-1"), nullptr) << "run scripts/setup";
  Save(dir_ / "out.csv");
  EXPECT_EQ(ReadBytes(dir_ / "out.csv"),
            "lat,lon,name,snippet,description\r\n,,CAF\xC9 ?,undefined,undefined\r\n");
  EXPECT_NE(Form1->Memo1->Text().find(u"CAF\u00C9 \u6771"), String::npos);
}

TEST_F(CommandsTest, SaveKeepsPermissionBitsAndReplacesTheWholeFile) {
  WriteBytes(dir_ / "out.csv", std::string(10000, 'x'));
  ASSERT_EQ(chmod((dir_ / "out.csv").c_str(), 0640), 0);
  // No file was opened, so the rows pane is empty and Save writes just the three-byte mark; any x
  // left from the 10000 would show in the comparison.
  Save(dir_ / "out.csv");
  EXPECT_EQ(ReadBytes(dir_ / "out.csv"), "\xEF\xBB\xBF");
  struct stat st;
  ASSERT_EQ(stat((dir_ / "out.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(CommandsTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
  WriteBytes(dir_ / "a.kml", kKml);
  Open(dir_ / "a.kml");
  WriteBytes(dir_ / "out.csv", "old content");
  const String before = Form1->Label2->Caption();
  {
    const FileSizeLimit limit(5);  // a few bytes go, then the write fails
    Save(dir_ / "out.csv");
  }
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(StringToUtf8(boxes_[0].text).find((dir_ / "out.csv").string()), std::string::npos);
  EXPECT_EQ(ReadBytes(dir_ / "out.csv"), "old content");
  // A temporary file left in the folder would make this three.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);  // a.kml, out.csv
  EXPECT_EQ(Form1->Label2->Caption(), before);
}

#if defined(VESTORN_KMZ)

using vestorn::test::MakeZip;

// A pipe hands its bytes out as they are written, so the archive's first
// bytes may come apart.
TEST_F(CommandsTest, AKmzArchiveFromAPipeMayComeInPieces) {
  WriteBytes(dir_ / "a.kml", kKml);
  Open(dir_ / "a.kml");
  const Visible from_kml = Now();

  const fs::path fifo = dir_ / "pipe.kmz";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const std::string kmz = MakeZip({{"doc.kml", kKml}});
  // Opening a pipe blocks until its other end is opened too, so the writer needs its own thread
  // while Open reads on this one. The pieces double, 1, 2, 4 and so on, which splits the archive's
  // first four bytes over three writes; the last piece is cut to what remains.
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    for (std::size_t at = 0, n = 1; fd >= 0 && at < kmz.size(); at += n, n *= 2) {
      n = std::min(n, kmz.size() - at);
      if (write(fd, kmz.data() + at, n) != static_cast<ssize_t>(n)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Closing the write end is what gives the reader its end of file.
    if (fd >= 0) close(fd);
  });
  Open(fifo);
  // Join comes before the assertions, since a failed ASSERT returns at once and destroying a
  // joinable thread ends the process.
  writer.join();
  ASSERT_TRUE(boxes_.empty()) << StringToUtf8(boxes_[0].text);
  EXPECT_EQ(Form1->Memo2->Text(), from_kml.memo2);
  EXPECT_EQ(Form1->Memo1->Text(), from_kml.memo1);
  EXPECT_EQ(Form1->Label1->Caption(), U(fifo.string()));
}

#endif

}  // namespace
}  // namespace commands_test
