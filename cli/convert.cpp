#include "convert.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "atomic_file.h"
#include "csv_encoding.h"
#include "csv_printer.h"
#include "engine.h"
#include "kml_input.h"
#include "platform.h"
#include "prepare.h"
#include "quote.h"

namespace vestorn::cli {
namespace {

constexpr std::size_t kChunk = 1 << 20;  // bytes read at a time
constexpr std::size_t kChunksAhead = 3;  // prepared chunks waiting to be scanned, at most
constexpr std::size_t kHuge = 2 << 20;   // a huge page

struct FreeBuffer {
  void operator()(char* p) const { ::operator delete(p, std::align_val_t(kHuge)); }
};
using Buffer = std::unique_ptr<char[], FreeBuffer>;

// Room for `size` bytes, uncleared, in huge pages where the system offers
// them: first touching a buffer 4 KiB at a time costs a page fault each,
// which can take longer than filling the page.
Buffer NewBuffer(std::size_t size) {
  const std::size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
  auto* p = static_cast<char*>(::operator new(rounded, std::align_val_t(kHuge)));
  AdviseHugePages(p, rounded);
  return Buffer(p);
}

// Rows go to the printer; where Placemarks were left open is kept for the
// warnings.
class CommandSink final : public RowSink {
 public:
  void Add(const Row& row) override { printer.Add(row); }
  void PlacemarkNotClosed(std::uint64_t at) override { unclosed.push_back(at); }
  CsvPrinter printer;
  std::vector<std::uint64_t> unclosed;  // positions in the prepared text
};

// One warning per Placemark left open, at its byte offset in the input's KML
// text. The offsets are found by reading the file again (inflating an
// archive's KML again), so standard input from a pipe gives the offsets in
// the text as prepared instead.
void WarnUnclosed(const std::vector<std::uint64_t>& unclosed, InputFile& file,
                  const KmlInput& input, LetterCase letter_case, const std::string& name,
                  ConvertResult& result) {
  if (unclosed.empty()) return;
  std::vector<std::uint64_t> offsets = unclosed;
  if (file.regular() && !input.archive()) {
    offsets = InputOffsetsOf(
        unclosed,
        [&file](std::uint64_t offset, char* buffer, std::size_t size) {
          return file.ReadAt(offset, buffer, size);
        },
        letter_case);
  } else if (file.regular()) {
    // The KML is read again from its start, a piece after the other, as
    // InputOffsetsOf asks for it.
    std::uint64_t archive_offset = 0;
    KmlInput again([&](char* data, std::size_t size, std::size_t& got) {
      got = file.ReadAt(archive_offset, data, size);
      archive_offset += got;
      return ReadStatus{};
    });
    if (again.Open().ok()) {
      offsets = InputOffsetsOf(
          unclosed,
          [&again](std::uint64_t, char* buffer, std::size_t size) {
            std::size_t got = 0;
            return again.Read(buffer, size, got).ok() ? got : 0;
          },
          letter_case);
    }
  }
  offsets.resize(unclosed.size(), offsets.empty() ? 0 : offsets.back());
  for (const std::uint64_t offset : offsets) {
    result.warnings.push_back(name + ": " +
                              input.InText("warning: a Placemark opened at byte offset " +
                                           std::to_string(offset) + " is not closed"));
  }
}

// The KML text read and prepared a chunk at a time; the chunks come in order,
// the last one saying how the input ended. For a file larger than a chunk a
// second thread reads and prepares while the caller scans what was prepared
// before, with a ring of kChunksAhead chunks between the two to keep memory
// bounded. Other inputs (a pipe, a terminal) are read on the caller's thread,
// which never waits on a read that may not end; so is a file when the system
// cannot start a thread.
class PreparedChunks {
 public:
  struct Chunk {
    enum class End { kNone, kInput, kReadError, kBadText, kNoMemory };
    Buffer text = NewBuffer(Preparer::MaxOutput(kChunk));
    std::size_t size = 0;
    std::uint64_t bytes_read = 0;  // input bytes consumed through this chunk
    End end = End::kNone;
    std::string message;  // for kReadError and kBadText
  };

  PreparedChunks(KmlInput& input, LetterCase letter_case, bool second_thread)
      : input_file_(input), preparer_(letter_case) {
    if (!second_thread) return;
    try {
      thread_ = std::thread([this] { Produce(); });
    } catch (const std::system_error&) {
      // Read on the caller's thread instead.
    }
  }
  ~PreparedChunks() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    room_.notify_one();
    thread_.join();
  }
  PreparedChunks(const PreparedChunks&) = delete;
  PreparedChunks& operator=(const PreparedChunks&) = delete;

  // The next chunk, once ready; Release() hands its room back.
  const Chunk& Next() {
    if (!thread_.joinable()) {
      chunks_[0].end = Fill(chunks_[0]);
      return chunks_[0];
    }
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return produced_ > consumed_; });
    return chunks_[consumed_ % kChunksAhead];
  }
  void Release() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      ++consumed_;
    }
    room_.notify_one();
  }

 private:
  // Room for the next chunk, or null once the caller has stopped.
  Chunk* Room() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return stopped_ || produced_ - consumed_ < kChunksAhead; });
    return stopped_ ? nullptr : &chunks_[produced_ % kChunksAhead];
  }
  void Publish() {
    {
      const std::lock_guard lock(mutex_);
      ++produced_;
    }
    ready_.notify_one();
  }

  void Produce() {
    for (;;) {
      Chunk* chunk = Room();
      if (chunk == nullptr) return;
      try {
        chunk->end = Fill(*chunk);
      } catch (const std::bad_alloc&) {
        chunk->end = Chunk::End::kNoMemory;
      }
      Publish();
      if (chunk->end != Chunk::End::kNone) return;
    }
  }

  Chunk::End Fill(Chunk& chunk) {
    char* input = input_.get();
    chunk.size = 0;
    std::size_t n = 0;
    const ArchiveStatus read = input_file_.Read(input, kChunk, n);
    if (!read.ok()) {
      chunk.message = read.message;
      return Chunk::End::kReadError;
    }
    const Status status =
        n == 0 ? preparer_.Finish()
               : preparer_.Feed(std::string_view(input, n), chunk.text.get(), chunk.size);
    chunk.bytes_read = input_file_.source_bytes();
    if (!status.ok()) {
      chunk.message = input_file_.InText(status.message);
      return Chunk::End::kBadText;
    }
    return n == 0 ? Chunk::End::kInput : Chunk::End::kNone;
  }

  KmlInput& input_file_;  // the reading thread's only, once the chunks are made
  Preparer preparer_;     // the reading thread's only
  Buffer input_ = NewBuffer(kChunk);
  Chunk chunks_[kChunksAhead];
  std::mutex mutex_;
  std::condition_variable ready_;  // a chunk was published
  std::condition_variable room_;   // a chunk was released, or the caller stopped
  std::size_t produced_ = 0;
  std::size_t consumed_ = 0;
  bool stopped_ = false;
  std::thread thread_;
};

// Standard output, or a file replaced only once it is complete.
class Output {
 public:
  explicit Output(const std::string& path) {
    if (!path.empty() && path != "-") file_.emplace(path);
  }
  const std::string& name() const { return name_; }

  bool Open(ConvertResult& result, const std::string& path) {
    name_ = file_ ? QuoteName(path) : "(standard output)";
    if (!file_) return true;
    return Check(file_->Open(), result);
  }
  bool Write(std::string_view bytes, ConvertResult& result) {
    if (file_) return Check(file_->Write(bytes), result);
    const OutputStatus status = WriteStandardOutput(bytes);
    if (status.code == OutputStatus::Code::kClosed) {
      result.ok = false;
      result.broken_pipe = true;
      return false;
    }
    if (status.code == OutputStatus::Code::kError) {
      return Check({FileStatus::Code::kWrite, status.error, status.reason}, result);
    }
    return true;
  }
  bool Commit(ConvertResult& result) { return !file_ || Check(file_->Commit(), result); }

 private:
  bool Check(const FileStatus& status, ConvertResult& result) {
    if (status.ok()) return true;
    result.ok = false;
    result.error = name_ + ": " + status.reason;
    return false;
  }

  std::optional<AtomicFile> file_;
  std::string name_;
};

ConvertResult Fail(const std::string& name, const std::string& what) {
  return {false, false, name + ": " + what, {}};
}

std::string InputName(const ConvertJob& job) {
  return job.input == "-" ? "(standard input)" : QuoteName(job.input);
}

ConvertResult ConvertUnguarded(const ConvertJob& job) {
  const std::string name = InputName(job);

  InputFile file;
  const ReadStatus opened = file.Open(job.input);
  if (!opened.ok()) return Fail(name, opened.reason);
  const std::uint64_t total = file.size();

  CsvEncoder encoder(job.codeset);
  if (!encoder.valid()) return Fail(name, "cannot write the character set " + job.codeset);

  // The input's first bytes tell a KMZ archive, which is opened up to its
  // main KML before any output is made.
  KmlInput input([&file](char* data, std::size_t size, std::size_t& got) {
    return file.Read(data, size, got);
  });
  if (const ArchiveStatus archive = input.Open(); !archive.ok()) {
    return Fail(name, archive.message);
  }

  ConvertResult result;
  Output output(job.output);
  if (!output.Open(result, job.output)) return result;

  // UTF-8 rows leave as the printer holds them, after the byte-order mark;
  // another character set is encoded on the way out.
  CommandSink sink;
  CsvPrinter& printer = sink.printer;
  const LetterCase letter_case = job.keep_case ? LetterCase::kKeep : LetterCase::kUpper;
  Engine engine(sink, {.details = job.details, .letter_case = letter_case});
  std::string encoded;
  bool preamble_due = true;
  auto flush = [&] {
    if (preamble_due && !output.Write(encoder.Preamble(), result)) return false;
    preamble_due = false;
    std::string_view bytes = printer.text();
    if (!encoder.utf8()) {
      encoder.Encode(bytes, encoded);
      bytes = encoded;
    }
    const bool written = output.Write(bytes, result);
    printer.clear();
    encoded.clear();
    return written;
  };

  printer.PrintHeader();
  engine.BeginScan();
  PreparedChunks chunks(input, letter_case, file.regular() && total > kChunk);
  for (;;) {
    const PreparedChunks::Chunk& chunk = chunks.Next();
    switch (chunk.end) {
      case PreparedChunks::Chunk::End::kReadError:
        return Fail(name, chunk.message);
      case PreparedChunks::Chunk::End::kBadText:
        // The rows before the fault leave as they would from a larger file,
        // whose earlier chunks are already out.
        engine.ScanChunk(std::string_view(chunk.text.get(), chunk.size));
        if (!flush()) return result;
        return Fail(name, chunk.message);
      case PreparedChunks::Chunk::End::kNoMemory:
        return Fail(name, "out of memory");
      case PreparedChunks::Chunk::End::kInput:
        engine.EndScan();
        WarnUnclosed(sink.unclosed, file, input, letter_case, name, result);
        if (!flush()) return result;
        output.Commit(result);
        return result;
      case PreparedChunks::Chunk::End::kNone:
        break;
    }
    engine.ScanChunk(std::string_view(chunk.text.get(), chunk.size));
    const std::uint64_t bytes_read = chunk.bytes_read;
    chunks.Release();
    // Rows leave with every chunk read, so that a pipeline sees them early.
    if (!printer.empty() && !flush()) return result;
    if (job.progress) job.progress(bytes_read, total);
  }
}

}  // namespace

ConvertResult Convert(const ConvertJob& job) {
  try {
    return ConvertUnguarded(job);
  } catch (const std::bad_alloc&) {
    // Whatever held the memory is freed by now, the temporary removed.
    return Fail(InputName(job), "out of memory");
  }
}

}  // namespace vestorn::cli
