// Reading inputs on Windows, by their UTF-8 names through the wide API.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "native_path.h"
#include "source_file.h"
#include "windows_text.h"

namespace vestorn {
namespace {

ReadStatus Failure(DWORD code) {
  const windows::ErrorText text = windows::DescribeError(code);
  return {text.error, text.reason};
}

// handle_ is an integer so that the header needs no Windows types; this turns it back.
HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Windows counts the bytes of one transfer in 32 bits. A size of 4 GiB would be cast to 0 and look
// like the end, so it is cut to 1 GiB; callers get less than they asked for and go on from there.
DWORD Piece(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
}

}  // namespace

SourceFile::~SourceFile() {
  if (owned_) CloseHandle(AsHandle(handle_));
}

ReadStatus SourceFile::Open(const std::string& path) {
  // This handle belongs to the process, so owned_ stays false and the destructor leaves it open.
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (path != "-") {
    // Backup semantics let a folder open, so that it can be told apart.
    handle =
        CreateFileW(windows::Widen(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Failure(GetLastError());
    owned_ = true;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  // Only standard input can fail here, as a process may have none; a file's handle was checked
  // above.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Failure(ERROR_INVALID_HANDLE);
  // A pipe or a console is a good input too, but keeps regular_ false and a size of 0.
  if (GetFileType(handle) != FILE_TYPE_DISK) return {};
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return Failure(GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {EISDIR, "Is a directory"};
  regular_ = true;
  // Widened before the shift, which would otherwise exceed 32 bits: a high part of 1 and a low
  // part of 0 make 4 GiB.
  size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return {};
}

std::string ScratchFolder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD size = GetTempPathW(MAX_PATH + 1, folder);
  if (size == 0 || size > MAX_PATH) return {};
  if (size > 3 && folder[size - 1] == L'\\') --size;  // the root "C:\" keeps its own
  return windows::Narrow({folder, size});
}

ReadStatus SourceFile::OpenScratch() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"vst", 0, name) == 0) {
    return Failure(GetLastError());
  }
  // GetTempFileNameW made the file; it is opened again to be deleted on close.
  const HANDLE handle =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Saved first, as deleting the file may replace the last error. The deletion is needed because
    // no handle was opened that would remove the file on closing.
    const DWORD error = GetLastError();
    DeleteFileW(name);
    return Failure(error);
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  owned_ = true;
  return {};
}

ReadStatus SourceFile::Read(char* data, std::size_t size, std::size_t& got) {
  DWORD n = 0;
  got = 0;
  if (!ReadFile(AsHandle(handle_), data, Piece(size), &n, nullptr)) {
    const DWORD error = GetLastError();
    // The writer has closed the pipe: success with `got` at 0, as at the end of a file.
    if (error == ERROR_BROKEN_PIPE) return {};
    return Failure(error);
  }
  got = n;
  return {};
}

ReadStatus SourceFile::ReadAt(std::uint64_t offset, char* data, std::size_t size,
                              std::size_t& got) {
  // The offset travels in two 32-bit halves. The handles were opened without FILE_FLAG_OVERLAPPED,
  // so the read is over when the call returns and this structure may live on the stack.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const HANDLE handle = AsHandle(handle_);
  LARGE_INTEGER position{};
  LARGE_INTEGER zero{};
  // A read at an offset moves a synchronous handle's position: put it back.
  SetFilePointerEx(handle, zero, &position, FILE_CURRENT);
  DWORD n = 0;
  const bool read = ReadFile(handle, data, Piece(size), &n, &at);
  // Taken before the position is restored, since that call may change the last error.
  const DWORD error = read ? 0 : GetLastError();
  SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  got = n;
  // With an explicit offset, a read at or past the end fails with this code instead of succeeding
  // with 0 bytes; both are reported as the end.
  if (read || error == ERROR_HANDLE_EOF) return {};
  return Failure(error);
}

ReadStatus SourceFile::Append(std::string_view bytes) {
  // This offset means the end wherever the position stands, so the same structure serves each turn
  // of the loop.
  OVERLAPPED end{};
  end.Offset = 0xFFFFFFFF;  // at the end of the file
  end.OffsetHigh = 0xFFFFFFFF;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), bytes.data(), Piece(bytes.size()), &written, &end)) {
      return Failure(GetLastError());
    }
    bytes.remove_prefix(written);
  }
  return {};
}

void AdviseHugePages(void*, std::size_t) {}

// The mask has one bit for each processor allowed: 0b1011 gives 3. A failed call or an empty mask
// gives 1.
unsigned UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  return 1;
}

// Windows readies a new thread on an idle processor, its ideal one first.
std::thread StartBeside(std::function<void()> work) {
  return std::thread(std::move(work));
}

// The result is for comparing, not for showing: a.txt and A.TXT in one folder both end in A.TXT. A
// path that cannot be resolved is still upper-cased, so its spellings in either case stay equal.
std::string PathIdentity(const std::string& path) {
  std::error_code error;
  std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::path(windows::Widen(path)), error);
  std::wstring name = error ? windows::Widen(path) : resolved.wstring();
  CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return windows::Narrow(name);
}

// The C run-time's stat() gives a file its drive's number as its device, and
// std::filesystem::equivalent() takes two names on two drive letters to be
// two files before it looks at their handles: Y:\a.kml, where Y: is a subst
// of Z:\, and Z:\a.kml. The handle's volume and index tell.
std::string FileIdentity(const std::string& path) {
  // No access asked: the file's identity is read even while another program
  // holds it open without sharing.
  const HANDLE handle =
      path == "-" ? GetStdHandle(STD_INPUT_HANDLE)
                  : CreateFileW(windows::Widen(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileType(handle) == FILE_TYPE_DISK &&
                     GetFileInformationByHandle(handle, &info) &&
                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (path != "-") CloseHandle(handle);
  if (!known) return {};
  const std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return std::to_string(info.dwVolumeSerialNumber) + ':' + std::to_string(index);
}

const PathStyle kPathStyle = PathStyle::kWindows;

}  // namespace vestorn
