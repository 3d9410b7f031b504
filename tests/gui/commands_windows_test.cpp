// The Open and Save commands on Windows: Save writes the bytes kml2csv.exe
// writes for the same file on the same system, in its ANSI code page.
#include <windows.h>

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
