// Reading an input a piece at a time: a file by its UTF-8 name, or standard
// input, and a scratch file that keeps what a pipe gave so that it can be
// read again. source_file_posix.cpp and source_file_windows.cpp implement it,
// and source_file_linux.cpp what POSIX has no call for: the processors a
// thread runs on, huge pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace vestorn {

struct ReadStatus {
  int error = 0;       // errno; 0 when read
  std::string reason;  // strerror(error), or words that hold it and say more
  bool ok() const { return error == 0; }
};

class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // "-" is standard input. A folder is an error (EISDIR).
  ReadStatus Open(const std::string& path);
  // An unnamed file in the system's temporary folder (ScratchFolder), for
  // reading and writing; it is gone once closed, however the process ends.
  ReadStatus OpenScratch();

  // A regular file, whose size is known and which can be read at any offset.
  bool regular() const { return regular_; }
  std::uint64_t size() const { return size_; }

  // Reads up to `size` bytes into `data`; `got` is 0 at the end. The writer
  // of a pipe closing it is its end.
  ReadStatus Read(char* data, std::size_t size, std::size_t& got);
  // The same at `offset` of a regular or scratch file, leaving the position
  // for Read() as it was.
  ReadStatus ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t& got);
  // Appends `bytes` to a scratch file.
  ReadStatus Append(std::string_view bytes);

 private:
  std::intptr_t handle_ = -1;  // a descriptor on POSIX, a HANDLE on Windows
  bool owned_ = false;         // false for standard input
  bool regular_ = false;
  std::uint64_t size_ = 0;
};

// The system's temporary folder, where OpenScratch makes its files, as named
// ($TMPDIR, else /tmp; on Windows the folder GetTempPathW names).
std::string ScratchFolder();

// Replaces `bytes` by the content of the file at `path`. A folder is an error
// (EISDIR). Throws std::bad_alloc when the file does not fit in memory.
ReadStatus ReadWholeFile(const std::string& path, std::string& bytes);

// Asks for huge pages behind a large buffer, where the system offers them:
// a fresh buffer is otherwise touched a 4 KiB page fault at a time, which can
// cost more than filling it.
void AdviseHugePages(void* data, std::size_t size);

// The processors this process may run on (`taskset` may allow fewer than the
// machine has); at least 1.
unsigned UsableProcessors();

// A thread that runs `work` beside the caller. Where the process may run on
// other processors than the caller's, it starts on one of those, and may
// then go anywhere. Linux, given two processors, starts a thread on its
// creator's, behind its creator, until the balancer moves one of them 1 to
// 3 ms later: a few percent of a conversion's time. Throws std::system_error
// as std::thread does.
std::thread StartBeside(std::function<void()> work);

}  // namespace vestorn
