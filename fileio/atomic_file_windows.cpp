// Files replaced whole on Windows: a temporary file beside the target, put in
// its place with MoveFileExW once complete and flushed. The temporary's name
// is short and of fixed length (.vestorn-XXXXXXXX), so that any name the
// target may have works. The file is held as a
// C run-time descriptor over a Windows handle; all I/O goes through the
// handle, as the run-time's write() loses Windows' error codes.
//
// Every temporary is listed while it exists, so that a console control event
// (Ctrl+C) can remove them before the process ends: creating, moving and
// removing one happen inside a section that the event's handler waits for.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

#include "atomic_file.h"
#include "windows_text.h"

namespace vestorn {
namespace {

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

FileStatus Failure(FileStatus::Code code, DWORD error) {
  const windows::ErrorText text = windows::DescribeError(error);
  return {code, text.error, text.reason};
}

// The folder part of `path`, with its last separator, or "".
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/:");
  return slash == path.npos ? std::wstring() : path.substr(0, slash + 1);
}

// The temporaries that exist, and the section over them and over their
// creating, moving and removing. Left locked once RemoveTemporariesForExit()
// ran: the process is ending.
std::mutex& Section() {
  static std::mutex section;
  return section;
}
std::set<std::wstring>& Temporaries() {
  static std::set<std::wstring> temporaries;
  return temporaries;
}

}  // namespace

// A temporary is opened sharing its deletion, so that it can be removed here
// while the writing thread still holds it: it is gone once the process ends,
// whatever the thread was doing.
void RemoveTemporariesForExit() {
  Section().lock();
  for (const std::wstring& temp : Temporaries()) DeleteFileW(temp.c_str());
  Temporaries().clear();
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
  Discard();
}

FileStatus AtomicFile::Fail(FileStatus::Code code, int error) {
  Discard();
  status_ = Failure(code, static_cast<DWORD>(error));
  return status_;
}

FileStatus AtomicFile::Open() {
  const std::wstring target = windows::Widen(path_);
  if (windows::IsReservedName(target)) {
    Discard();
    status_ = {FileStatus::Code::kCreate, EINVAL,
               "a name Windows reserves for a device (CON, NUL, COM1...)"};
    return status_;
  }
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      Discard();
      status_ = {FileStatus::Code::kCreate, EISDIR, "Is a directory"};
      return status_;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      Discard();
      status_ = {FileStatus::Code::kCreate, EACCES, "the file is read-only"};
      return status_;
    }
    // Any program that holds the file open, whatever it shares, makes the
    // final move fail: say so now, before anything is written, by opening
    // it once without sharing.
    const HANDLE probe = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
      return Fail(FileStatus::Code::kCreate, static_cast<int>(GetLastError()));
    CloseHandle(probe);
  }

  static std::atomic<unsigned> counter{0};
  const std::wstring folder = FolderOf(target);
  dir_ = windows::Narrow(folder);
  for (int attempt = 0;; ++attempt) {
    const unsigned long long tag = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                                   GetTickCount64() ^ (counter++ * 0x9E3779B97F4A7C15ull);
    wchar_t name[24];
    swprintf(name, 24, L".vestorn-%08llx", tag & 0xFFFFFFFFull);
    const std::wstring temp = folder + name;
    const std::lock_guard section(Section());
    const HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
      return Fail(FileStatus::Code::kCreate, static_cast<int>(error));
    }
    temp_.fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (temp_.fd < 0) {
      CloseHandle(handle);
      DeleteFileW(temp.c_str());
      status_ = Failure(FileStatus::Code::kCreate, ERROR_TOO_MANY_OPEN_FILES);
      return status_;
    }
    temp_.path = windows::Narrow(temp);
    Temporaries().insert(temp);
    return status_;
  }
}

FileStatus AtomicFile::Write(std::string_view bytes) {
  if (!status_.ok()) return status_;
  while (!bytes.empty()) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(HandleOf(temp_.fd), bytes.data(), size, &written, nullptr)) {
      return Fail(FileStatus::Code::kWrite, static_cast<int>(GetLastError()));
    }
    if (written == 0) return Fail(FileStatus::Code::kWrite, ERROR_DISK_FULL);
    bytes.remove_prefix(written);
  }
  return status_;
}

FileStatus AtomicFile::Commit() {
  if (!status_.ok()) return status_;
  if (!FlushFileBuffers(HandleOf(temp_.fd)))
    return Fail(FileStatus::Code::kWrite, static_cast<int>(GetLastError()));
  _close(temp_.fd);
  temp_.fd = -1;
  const std::wstring temp = windows::Widen(temp_.path);
  DWORD error = 0;
  {
    const std::lock_guard section(Section());
    if (MoveFileExW(temp.c_str(), windows::Widen(path_).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      Temporaries().erase(temp);
      temp_.path.clear();
      return status_;
    }
    error = GetLastError();
  }
  return Fail(FileStatus::Code::kWrite, static_cast<int>(error));
}

void AtomicFile::Discard() {
  if (temp_.fd >= 0) _close(temp_.fd);
  temp_.fd = -1;
  if (!temp_.path.empty()) {
    const std::wstring temp = windows::Widen(temp_.path);
    const std::lock_guard section(Section());
    DeleteFileW(temp.c_str());
    Temporaries().erase(temp);
  }
  temp_.path.clear();
}

}  // namespace vestorn
