// Reading a regular file for the preparation: read() a megabyte at a time
// into a buffer that is then prepared, against preparing straight from a
// mapping of the file, which saves the kernel's copy but takes a page fault
// per few pages. The file is in the page cache, as after a first run.
//
//   build/bin/vestorn_read_bench [--benchmark_filter=REGEX]
//
// The file layer reads, whichever wins here: a mapping ends the process with
// SIGBUS when another program cuts the file short. See bench/RESULTS.md.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "prepare.h"

namespace {

constexpr std::size_t kFileBytes = 128u << 20;
constexpr std::size_t kChunk = 1u << 20;  // the command's read size

// A file of point Placemarks, removed at exit.
class TextFile {
 public:
  TextFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : "/tmp") + "/vestorn-read-bench.XXXXXX";
    fd_ = mkstemp(path_.data());
    const std::string placemark =
        "  <Placemark><name>Lighthouse Zürich</name><description>path along the ridge"
        "</description><Point><coordinates>8.5417,47.3769,0</coordinates></Point>"
        "</Placemark>\n";
    std::string block;
    while (block.size() < kChunk) block += placemark;
    for (std::size_t at = 0; at < kFileBytes; at += block.size()) {
      if (write(fd_, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
        std::abort();
    }
    size_ = static_cast<std::size_t>(lseek(fd_, 0, SEEK_END));
  }
  ~TextFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  std::size_t size() const { return size_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

const TextFile& File() {
  static const TextFile file;
  return file;
}

void BM_ReadThenPrepare(benchmark::State& state) {
  const TextFile& file = File();
  const auto input = std::make_unique<char[]>(kChunk);
  const auto out = std::make_unique<char[]>(vestorn::Preparer::MaxOutput(kChunk));
  for (auto _ : state) {
    vestorn::Preparer preparer(vestorn::LetterCase::kUpper, false);
    for (std::size_t at = 0; at < file.size(); at += kChunk) {
      const ssize_t n = pread(file.fd(), input.get(), kChunk, static_cast<off_t>(at));
      if (n <= 0) std::abort();
      std::size_t written = 0;
      benchmark::DoNotOptimize(preparer.Feed(
          std::string_view(input.get(), static_cast<std::size_t>(n)), out.get(), written));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * File().size()));
}
BENCHMARK(BM_ReadThenPrepare)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapAndPrepare(benchmark::State& state) {
  const TextFile& file = File();
  const auto out = std::make_unique<char[]>(vestorn::Preparer::MaxOutput(kChunk));
  for (auto _ : state) {
    void* map = mmap(nullptr, file.size(), PROT_READ, MAP_PRIVATE, file.fd(), 0);
    if (map == MAP_FAILED) std::abort();
    madvise(map, file.size(), MADV_SEQUENTIAL);
    const std::string_view bytes(static_cast<const char*>(map), file.size());
    vestorn::Preparer preparer(vestorn::LetterCase::kUpper, false);
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
      std::size_t written = 0;
      benchmark::DoNotOptimize(preparer.Feed(bytes.substr(at, kChunk), out.get(), written));
    }
    munmap(map, file.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * File().size()));
}
BENCHMARK(BM_MapAndPrepare)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
