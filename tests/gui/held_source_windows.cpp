#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "held_source.h"

namespace vestorn::test {
namespace {

HANDLE NewInstance(const std::string& path) {
  const std::wstring name(path.begin(), path.end());  // ASCII
  const HANDLE pipe =
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                       PIPE_UNLIMITED_INSTANCES, 1 << 16, 1 << 16, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipeW failed");
  return pipe;
}

}  // namespace

HeldSource::HeldSource(const std::filesystem::path&) {
  static std::atomic<int> made{0};
  path_ = "\\\\.\\pipe\\vestorn-held-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(made++);
  pipe_ = NewInstance(path_);
}

HeldSource::~HeldSource() {
  CloseHandle(pipe_);
}

// A reader that opened the pipe already is connected; its read waits for
// the bytes.
void HeldSource::Serve(std::string_view bytes) {
  const HANDLE pipe = pipe_;
  pipe_ = NewInstance(path_);
  if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        break;  // the reader has gone
      }
      bytes.remove_prefix(written);
    }
    FlushFileBuffers(pipe);  // until the reader has taken them
  }
  CloseHandle(pipe);
}

}  // namespace vestorn::test
