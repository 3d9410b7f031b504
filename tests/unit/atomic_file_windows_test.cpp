// Files on Windows: replaced whole or not at all, by Unicode names; devices,
// read-only files and files held by another program refused before anything
// is written.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>

#include "atomic_file.h"
#include "files.h"
#include "source_file.h"

using vestorn::test::FreshFolder;
using vestorn::test::ReadBytes;
using vestorn::test::WriteBytes;

namespace vestorn {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class WindowsFileTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = FreshFolder("vestorn-winfile"); }
  void TearDown() override {
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(dir_);
  }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
};

TEST_F(WindowsFileTest, ReplacesWholeKeepingEveryByte) {
  const fs::path target = dir_ / "out.csv";
  // Line ends go through as they are: no CR CR LF.
  ASSERT_TRUE(WriteFileAtomically(Utf8(target), "a\r\nb\nc\r").ok());
  EXPECT_EQ(ReadBytes(target), "a\r\nb\nc\r");
  WriteBytes(target, "a much longer old content");
  ASSERT_TRUE(WriteFileAtomically(Utf8(target), "new").ok());
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(WindowsFileTest, UnicodeFolderAndNames) {
  const fs::path folder = dir_ / u8"日本語のフォルダ";
  fs::create_directory(folder);
  const fs::path target = folder / u8"東京駅 é.csv";
  ASSERT_TRUE(WriteFileAtomically(Utf8(target), "rows").ok());
  EXPECT_EQ(ReadBytes(target), "rows");
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(Utf8(target), bytes).ok());
  EXPECT_EQ(bytes, "rows");
}

struct NameCase {
  const char* name;
  bool reserved;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << '"' << c.name << '"';
}

class DeviceNames : public WindowsFileTest, public testing::WithParamInterface<NameCase> {};

TEST_P(DeviceNames, AreRefusedWithAnyExtension) {
  const fs::path target = dir_ / GetParam().name;
  const FileStatus status = WriteFileAtomically(Utf8(target), "x");
  if (GetParam().reserved) {
    EXPECT_EQ(status.code, FileStatus::Code::kCreate);
    EXPECT_NE(status.reason.find("reserves for a device"), std::string::npos) << status.reason;
    EXPECT_EQ(Entries(), 0u);
  } else {
    EXPECT_TRUE(status.ok()) << status.reason;
    EXPECT_EQ(ReadBytes(target), "x");
  }
}

INSTANTIATE_TEST_SUITE_P(Names, DeviceNames,
                         testing::Values(NameCase{"CON", true}, NameCase{"nul", true},
                                         NameCase{"NUL.csv", true}, NameCase{"com1.csv", true},
                                         NameCase{"LPT9", true}, NameCase{"aux.tar.gz", true},
                                         NameCase{"CON .csv", true}, NameCase{"prn.", true},
                                         NameCase{"NUL:", true}, NameCase{"con:", true},
                                         NameCase{"AUX:.csv", true}, NameCase{"CONSOLE.csv", false},
                                         NameCase{"COM10.csv", false}, NameCase{"NULL", false},
                                         NameCase{"a.nul", false}, NameCase{"lpt.csv", false}),
                         [](const testing::TestParamInfo<NameCase>& param) {
                           std::string name;
                           for (const char* p = param.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name + "_" + std::to_string(param.index);
                         });

// The temporary file's name does not grow with the target's: every name the
// target may have works, up to 255 characters, and in kanji as well (three
// bytes each where Wine keeps them on a Linux file system).
TEST_F(WindowsFileTest, LongestNamesWork) {
  std::wstring kanji;
  for (int i = 0; i < 80; ++i) kanji += L'\u6771';
  for (const std::wstring& name :
       {std::wstring(251, L'a') + L".csv", std::wstring(242, L'b') + L".csv", kanji + L".csv"}) {
    const fs::path target = dir_ / name;
    for (const char* content : {"first", "second"}) {
      const FileStatus status = WriteFileAtomically(Utf8(target), content);
      ASSERT_TRUE(status.ok()) << name.size() << " characters: " << status.reason;
      EXPECT_EQ(ReadBytes(target), content);
    }
    fs::remove(target);
  }
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(WindowsFileTest, ReadOnlyTargetIsLeftAlone) {
  const fs::path target = dir_ / "out.csv";
  WriteBytes(target, "old");
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  const FileStatus status = WriteFileAtomically(Utf8(target), "new");
  EXPECT_EQ(status.code, FileStatus::Code::kCreate);
  EXPECT_EQ(status.error, EACCES);
  EXPECT_NE(status.reason.find("read-only"), std::string::npos) << status.reason;
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(Entries(), 1u);
}

// A program holding the target open keeps it from being replaced, whatever
// it shares (an editor or a spreadsheet usually shares reading and writing):
// refused before anything is written.
TEST_F(WindowsFileTest, TargetHeldByAnotherProgramIsLeftAlone) {
  const fs::path target = dir_ / "out.csv";
  WriteBytes(target, "old");
  for (const DWORD sharing :
       {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE},
        DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
    const HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
      AtomicFile file(Utf8(target));
      const FileStatus status = file.Open();
      EXPECT_EQ(status.code, FileStatus::Code::kCreate) << "sharing " << sharing;
      EXPECT_NE(status.reason.find("in use by another program"), std::string::npos)
          << "sharing " << sharing << ": " << status.reason;
    }
    CloseHandle(held);
    EXPECT_EQ(ReadBytes(target), "old");
    EXPECT_EQ(Entries(), 1u);
  }
  ASSERT_TRUE(WriteFileAtomically(Utf8(target), "new").ok());
  EXPECT_EQ(ReadBytes(target), "new");
}

TEST_F(WindowsFileTest, MissingFolderAndFolderTargetsFail) {
  const FileStatus missing = WriteFileAtomically(Utf8(dir_ / "missing" / "out.csv"), "x");
  EXPECT_EQ(missing.code, FileStatus::Code::kCreate);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.reason, "No such file or directory");
  fs::create_directory(dir_ / "sub");
  const FileStatus folder = WriteFileAtomically(Utf8(dir_ / "sub"), "x");
  EXPECT_EQ(folder.code, FileStatus::Code::kCreate);
  EXPECT_EQ(folder.error, EISDIR);
  EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(WindowsFileTest, DiscardedFileLeavesNothing) {
  const fs::path target = dir_ / "out.csv";
  {
    AtomicFile file(Utf8(target));
    ASSERT_TRUE(file.Open().ok());
    ASSERT_TRUE(file.Write("half").ok());
    EXPECT_EQ(Entries(), 1u);  // the temporary file
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(WindowsFileTest, ReadingAFolderOrAMissingFileFails) {
  std::string bytes = "kept";
  const ReadStatus folder = ReadWholeFile(Utf8(dir_), bytes);
  EXPECT_EQ(folder.error, EISDIR);
  const ReadStatus missing = ReadWholeFile(Utf8(dir_ / "none.kml"), bytes);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(bytes, "kept");
}

// What Ctrl+C's handler does before the process ends: a temporary written
// into and never committed is gone once the process that wrote it has ended,
// however it ended. (The folder is fixed: the process that dies is this
// program run again, which makes its own fixture.)
TEST(WindowsStop, TemporariesAreRemovedBeforeTheProcessEnds) {
  const fs::path dir = fs::temp_directory_path() / "vestorn-winfile-stopped";
  fs::remove_all(dir);
  fs::create_directory(dir);
  const fs::path target = dir / "out.csv";
  WriteBytes(target, "old");
  EXPECT_EXIT(
      {
        AtomicFile file(Utf8(target));
        if (!file.Open().ok() || !file.Write(std::string(1 << 20, 'x')).ok()) ExitProcess(2);
        RemoveTemporariesForExit();
        ExitProcess(3);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vestorn
