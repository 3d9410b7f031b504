// Ctrl+C on kml2csv.exe while it writes a file: its console control handler
// removes the temporary before the process ends, and the old file stays. The
// event is a real one, sent through the console to kml2csv.exe as a person's
// Ctrl+C is, while it is halfway through its standard input.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "files.h"

using vestorn::test::FreshFolder;
using vestorn::test::Placemarks;
using vestorn::test::ReadBytes;
using vestorn::test::WriteBytes;

namespace {

namespace fs = std::filesystem;

std::set<std::wstring> Entries(const fs::path& dir) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Whether a file other than `target` in `dir` has been written to: the
// temporary, under way.
bool WritingTemporary(const fs::path& dir, const fs::path& target) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    if (entry.path() != target && entry.file_size(error) > 0) return true;
  }
  return false;
}

// Ctrl+C reaches this process too, as it reaches every process of the
// console: taken here, and counted, instead of ending the test.
std::atomic<int> events_here{0};
BOOL WINAPI CountEvent(DWORD event) {
  if (event == CTRL_C_EVENT) ++events_here;
  return TRUE;
}

TEST(ConsoleControl, CtrlCRemovesTheTemporaryAndKeepsTheOldFile) {
  // A console of the test's own, so that the event reaches only this process
  // and kml2csv.exe (under ctest there is none, or one shared with others).
  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << GetLastError();
  ASSERT_TRUE(SetConsoleCtrlHandler(CountEvent, TRUE));

  const fs::path dir = FreshFolder("vestorn-ctrl-c");
  const fs::path target = dir / "out.csv";
  WriteBytes(target, "old");

  // Its standard input a pipe fed the first part of a large file and then
  // held open, so that Ctrl+C comes while the output is half-written.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE input_read = nullptr;
  HANDLE input_write = nullptr;
  ASSERT_TRUE(CreatePipe(&input_read, &input_write, &inherited, 0));
  SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input_read;
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  std::wstring command =
      L"\"" + fs::path(KML2CSV_PATH).wstring() + L"\" -o \"" + target.wstring() + L"\" -";
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process))
      << GetLastError();
  CloseHandle(input_read);
  CloseHandle(nul);

  std::thread feeder([input_write] {
    const std::string part = Placemarks(40000);  // more than a chunk, so rows are written
    DWORD written = 0;
    for (std::size_t at = 0; at < part.size(); at += written) {
      if (!WriteFile(input_write, part.data() + at, static_cast<DWORD>(part.size() - at), &written,
                     nullptr)) {
        return;  // kml2csv.exe has ended
      }
    }
  });
  bool writing = false;
  for (int i = 0; i < 2000 && !writing; ++i) {
    writing = WritingTemporary(dir, target);
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(writing) << "kml2csv.exe wrote no temporary";
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_TIMEOUT) << "kml2csv.exe ended early";

  EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
  const DWORD ended = WaitForSingleObject(process.hProcess, 20000);
  if (ended != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  WaitForSingleObject(process.hProcess, INFINITE);
  feeder.join();  // its writing failed once kml2csv.exe had gone, if not done before
  CloseHandle(input_write);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(ended, WAIT_OBJECT_0) << "Ctrl+C did not end kml2csv.exe";
  for (int i = 0; i < 500 && events_here == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(events_here, 1) << "the console sent no Ctrl+C";

  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(Entries(dir), (std::set<std::wstring>{L"out.csv"}));
  SetConsoleCtrlHandler(CountEvent, FALSE);
  fs::remove_all(dir);
}

}  // namespace
