// kml2csv.exe expands the wildcards of its command line itself, as Windows
// programs do, cmd and PowerShell leaving them to the program: the command
// lines here are given to CreateProcessW as a person types them into cmd.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <set>
#include <string>

#include "files.h"

using vestorn::test::FreshFolder;
using vestorn::test::ReadBytes;
using vestorn::test::WriteBytes;

namespace {

namespace fs = std::filesystem;

struct Ran {
  DWORD exit_code = 99;
  std::string err;  // standard output and error
};

// Runs kml2csv.exe with `arguments` in the folder `cwd`.
Ran Kml2csvExe(const std::wstring& arguments, const fs::path& cwd) {
  const fs::path log = cwd / ".." / (cwd.filename().wstring() + L".log");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE out = CreateFileW(log.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  Ran run;
  if (out == INVALID_HANDLE_VALUE) return run;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = out;
  std::wstring command = L"\"" + fs::path(KML2CSV_PATH).wstring() + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  // Wine on a loaded machine now and then fails to start a process at the
  // first try.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) Sleep(1000);
    started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             cwd.wstring().c_str(), &startup, &process);
  }
  CloseHandle(out);
  if (!started) return run;
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &run.exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.err = ReadBytes(log);
  fs::remove(log);
  return run;
}

std::set<std::wstring> Entries(const fs::path& dir) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Each input holds no Placemark, so that each is named in a warning, in the
// order the inputs came (-j 1).
std::string Warnings(const std::vector<std::string>& inputs) {
  std::string said;
  for (const std::string& input : inputs)
    said += "kml2csv: " + input + ": warning: no Placemark found\n";
  return said;
}

TEST(Wildcards, ExpandInNameOrderAndAPatternMatchingNothingIsAnError) {
  const fs::path dir = FreshFolder("vestorn-wildcards");
  const fs::path data = dir / "two words";
  fs::create_directories(data);
  for (const char* name : {"b.kml", "C.kml", "ab.kml", "a.kml", "notes.txt"}) {
    WriteBytes(data / name, "<kml/>\n");
  }
  const std::string folder = data.string();
  const struct {
    const char* what;
    std::wstring arguments;  // after -j 1 -d out
    DWORD exit_code;
    std::string said;
    std::set<std::wstring> written;
  } cases[] = {
      {"in the current folder, in name order without letter case",
       L"*.kml",
       0,
       Warnings({"a.kml", "ab.kml", "b.kml", "C.kml"}),
       {L"a.csv", L"ab.csv", L"b.csv", L"C.csv"}},
      {"one character",
       L"?.kml",
       0,
       Warnings({"a.kml", "b.kml", "C.kml"}),
       {L"a.csv", L"b.csv", L"C.csv"}},
      {"in a folder named in quotes, the name as the folder holds it",
       L"\"" + data.wstring() + L"\\A*.KML\"",
       0,
       Warnings({folder + "\\a.kml", folder + "\\ab.kml"}),
       {L"a.csv", L"ab.csv"}},
      {"a pattern that matches nothing, beside a file",
       L"*.gpx b.kml",
       1,
       "kml2csv: *.gpx: no file matches this pattern\n" + Warnings({"b.kml"}),
       {L"b.csv"}},
      {"a '?' in a path Windows takes as it stands",
       L"\"\\\\?\\" + data.wstring() + L"\\b.kml\"",
       0,
       Warnings({"\\\\?\\" + folder + "\\b.kml"}),
       {L"b.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    const Ran run =
        Kml2csvExe(L"-j 1 -d \"" + (dir / "out").wstring() + L"\" " + c.arguments, data);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, c.said);
    EXPECT_EQ(Entries(dir / "out"), c.written);
  }
}

}  // namespace
