// The Open and Save commands on Windows: Save writes the bytes kml2csv.exe
// writes for the same file on the same system, in its ANSI code page.
#include <windows.h>
// After windows.h.
#include <process.h>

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

TEST_F(CommandsTest, SavedFileEqualsKml2csvExesOutput) {
  const std::wstring exe = Kml2csvExe();
  ASSERT_TRUE(fs::exists(exe));
  const std::vector<GoldenInput> inputs = GoldenInputs();
  ASSERT_GE(inputs.size(), 10u);
  for (const GoldenInput& input : inputs) {
    SCOPED_TRACE(input.kml.string());
    Open(input.kml);
    Save(dir_ / "saved.csv");
    ASSERT_TRUE(boxes_.empty()) << StringToUtf8(boxes_[0].text);
    const std::wstring out = Quoted(dir_ / "command.csv"), in = Quoted(input.kml);
    ASSERT_EQ(
        _wspawnl(_P_WAIT, exe.c_str(), L"kml2csv.exe", L"-o", out.c_str(), in.c_str(), nullptr), 0);
    EXPECT_EQ(ReadBytes(dir_ / "saved.csv"), ReadBytes(dir_ / "command.csv"));
  }
}

}  // namespace
}  // namespace commands_test
