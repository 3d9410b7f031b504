// The Open and Save commands on Windows: Save writes the bytes kml2csv.exe
// writes for the same file on the same system, in its ANSI code page.
#include <windows.h>

#include <cwctype>

#include "commands.h"

namespace commands_test {
namespace {

// kml2csv.exe, built beside the test program.
std::wstring Kml2csvExe() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"kml2csv.exe";
}

std::wstring Quoted(const fs::path& path) {
  return L"\"" + path.wstring() + L"\"";
}

// Runs COMMAND to its end, its standard output and error into OUTPUT if
// given, and gives its exit code, or a failure that says why the process did
// not start. Wine on a loaded machine now and then fails to start a process
// at the first try, so a start is tried three times; the program's own exit
// code is never retried.
::testing::AssertionResult RunToEnd(const std::wstring& exe, std::wstring command, DWORD& code,
                                    HANDLE output = nullptr) {
  DWORD error = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) Sleep(1000);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (output) {
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdOutput = output;
      startup.hStdError = output;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, output != nullptr, 0,
                        nullptr, nullptr, &startup, &process)) {
      error = GetLastError();
      continue;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "CreateProcessW failed three times, last error " << error;
}

TEST_F(CommandsTest, SavedFileEqualsKml2csvExesOutput) {
  const std::wstring exe = Kml2csvExe();
  ASSERT_TRUE(fs::exists(exe));
  const std::vector<GoldenInput> inputs = GoldenInputs();
  ASSERT_GE(inputs.size(), 10u);
  for (const GoldenInput& input : inputs) {
    SCOPED_TRACE(input.kml.string());
    ASSERT_NO_FATAL_FAILURE(OpenAndSave(input, dir_ / "saved.csv"));
    DWORD code = 99;
    ASSERT_TRUE(RunToEnd(
        exe, L"kml2csv.exe -o " + Quoted(dir_ / "command.csv") + L" " + Quoted(input.kml), code));
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(ReadBytes(dir_ / "saved.csv"), ReadBytes(dir_ / "command.csv"));
  }
}

// Another drive letter for the drive `dir` is on, as `subst Y: C:\` gives
// one: DefineDosDeviceW on Windows; under Wine, whose DefineDosDeviceW says
// it made a drive that no file opens through, a link in the prefix's
// dosdevices folder to the drive's own, made by a Unix program (start
// /unix). Gone with it.
class SecondDrive {
 public:
  explicit SecondDrive(const fs::path& dir) {
    const DWORD drives = GetLogicalDrives();
    for (wchar_t letter = L'Y'; letter > L'D' && letter_ == 0; --letter) {
      if ((drives & (1u << (letter - L'A'))) == 0) letter_ = letter;
    }
    if (letter_ == 0) return;
    const std::wstring root = dir.root_name().wstring();  // "C:"
    if (DefineDosDeviceW(0, Name().c_str(), (root + L"\\").c_str())) {
      if (fs::exists(On(dir))) {
        defined_ = true;
        return;
      }
      DefineDosDeviceW(DDD_REMOVE_DEFINITION, Name().c_str(), nullptr);
    }
    wchar_t prefix[MAX_PATH];
    const DWORD size = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    if (size == 0 || size >= MAX_PATH) return;
    link_ = std::wstring(prefix, size) + L"/dosdevices/" + Lower(Name());
    DWORD code = 99;
    made_ =
        RunToEnd(Start(), L"start /wait /unix /bin/ln -s " + Lower(root) + L" " + link_, code) &&
        code == 0;
    // start does not wait for a Unix program to end.
    for (int i = 0; made_ && i < 200 && !visible_; ++i) {
      visible_ = fs::exists(On(dir));
      if (!visible_) Sleep(50);
    }
  }
  ~SecondDrive() {
    if (defined_) DefineDosDeviceW(DDD_REMOVE_DEFINITION, Name().c_str(), nullptr);
    DWORD code;
    if (made_) RunToEnd(Start(), L"start /wait /unix /bin/rm " + link_, code);
  }
  // `path` through this drive.
  fs::path On(const fs::path& path) const {
    return fs::path(Name() + L"\\") / path.relative_path();
  }
  bool made() const { return defined_ || visible_; }

 private:
  std::wstring Name() const { return {letter_, L':'}; }
  static std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
  }
  static std::wstring Start() {
    wchar_t system[MAX_PATH];
    const UINT size = GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system, size) + L"\\start.exe";
  }

  wchar_t letter_ = 0;
  bool defined_ = false;  // by DefineDosDeviceW
  bool made_ = false;     // as a link in Wine's prefix
  bool visible_ = false;  // that link, seen as a drive
  std::wstring link_;
};

// The opened file is never replaced through another drive letter for its
// folder (a subst, a mapped drive, a Wine drive): its name differs, its
// volume and file index do not.
TEST_F(CommandsTest, SaveRefusesTheOpenedFileThroughAnotherDrive) {
  const SecondDrive drive(dir_);
  ASSERT_TRUE(drive.made());
  const fs::path other = drive.On(dir_ / "a.kml");
  ASSERT_TRUE(fs::exists(drive.On(dir_))) << other.string();
  WriteBytes(dir_ / "a.kml", kKml);
  Open(dir_ / "a.kml");
  const Visible before = Now();
  Save(other);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].error_icon);
  EXPECT_EQ(boxes_[0].text, u"ファイル \"" + U(other.string()) +
                                u"\" は開いているファイルです。別の名前で保存してください。");
  EXPECT_EQ(ReadBytes(dir_ / "a.kml"), kKml);
  EXPECT_EQ(Now(), before);
}

// vestorn.exe --help and --version print where its standard output goes and
// end with 0, showing no window; an unknown option is a usage error, 2.
TEST(CommandLineTest, HelpAndVersionPrint) {
  const std::wstring exe = Kml2csvExe().substr(0, Kml2csvExe().size() - 11) + L"vestorn.exe";
  const fs::path out = fs::temp_directory_path() / "vestorn-command-line.txt";
  const struct {
    const wchar_t* arg;
    DWORD exit_code;
    std::string out_start;
  } cases[] = {
      {L"--help", 0, "Usage: vestorn [--help | --version]\n"},
      {L"--version", 0, "vestorn " VESTORN_VERSION "\n"},
      {L"--bogus a.kml", 2, "vestorn: unknown option '--bogus'\n"},
  };
  for (const auto& c : cases) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE file = CreateFileW(out.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD code = 99;
    ASSERT_TRUE(RunToEnd(exe, L"\"" + exe + L"\" " + c.arg, code, file));
    CloseHandle(file);
    EXPECT_EQ(code, c.exit_code) << c.arg;
    EXPECT_EQ(ReadBytes(out).substr(0, c.out_start.size()), c.out_start);
  }
  fs::remove(out);
}

}  // namespace
}  // namespace commands_test
