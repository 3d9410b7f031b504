#include "convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "atomic_file.h"
#include "csv_encoding.h"
#include "engine.h"
#include "prepare.h"

namespace vestorn::cli {
namespace {

constexpr std::size_t kChunk = 1 << 20;  // bytes read at a time

// Rows as CSV text: each line followed by CR LF.
class CsvTextSink final : public RowSink<char> {
 public:
  void AppendLine(std::string_view line) override {
    text.append(line);
    text.append("\r\n");
  }
  std::string text;
};

// Standard output, or a file replaced only once it is complete.
class Output {
 public:
  explicit Output(const std::string& path) {
    if (!path.empty() && path != "-") file_.emplace(path);
  }
  const std::string& name() const { return name_; }

  bool Open(ConvertResult& result, const std::string& path) {
    name_ = file_ ? path : "(standard output)";
    if (!file_) return true;
    return Check(file_->Open(), result);
  }
  bool Write(std::string_view bytes, ConvertResult& result) {
    if (file_) return Check(file_->Write(bytes), result);
    while (!bytes.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (errno == EPIPE) {
          result.ok = false;
          result.broken_pipe = true;
          return false;
        }
        return Check({FileStatus::Code::kWrite, errno, std::strerror(errno)}, result);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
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
  return {false, false, name + ": " + what};
}

}  // namespace

ConvertResult Convert(const ConvertJob& job) {
  const bool from_stdin = job.input == "-";
  const std::string name = from_stdin ? "(standard input)" : job.input;

  int fd = STDIN_FILENO;
  if (!from_stdin) {
    fd = open(job.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(name, std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd != STDIN_FILENO) close(fd);
    }
  } closer{fd};

  struct stat st;
  if (fstat(fd, &st) != 0) return Fail(name, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Fail(name, std::strerror(EISDIR));
  const std::uint64_t total = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;

  CsvEncoder encoder(job.codeset);
  if (!encoder.valid()) return Fail(name, "cannot write the character set " + job.codeset);

  ConvertResult result;
  Output output(job.output);
  if (!output.Open(result, job.output)) return result;

  CsvTextSink sink;
  Engine<char> engine(sink);
  Preparer preparer;
  std::string encoded(encoder.Preamble());
  auto flush = [&] {
    std::string_view bytes = sink.text;
    if (!encoder.utf8()) {
      encoder.Encode(sink.text, encoded);
      bytes = encoded;
    } else if (!encoded.empty()) {
      encoded.append(sink.text);
      bytes = encoded;
    }
    const bool written = output.Write(bytes, result);
    sink.text.clear();
    encoded.clear();
    return written;
  };

  sink.AppendLine(kHeaderLine);
  engine.BeginScan();
  const auto input = std::make_unique<char[]>(kChunk);
  const auto prepared = std::make_unique<char[]>(Preparer::MaxOutput(kChunk));
  for (;;) {
    const ssize_t n = read(fd, input.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(name, std::strerror(errno));
    if (n == 0) break;
    std::size_t size = 0;
    const Status status = preparer.Feed(std::string_view(input.get(), static_cast<std::size_t>(n)),
                                        prepared.get(), size);
    if (!status.ok()) return Fail(name, status.message);
    engine.ScanChunk(std::string_view(prepared.get(), size));
    // Rows leave with every chunk read, so that a pipeline sees them early.
    if (!sink.text.empty() && !flush()) return result;
    if (job.progress) job.progress(preparer.bytes_read(), total);
  }
  if (const Status status = preparer.Finish(); !status.ok()) return Fail(name, status.message);
  engine.EndScan();
  if (!flush()) return result;
  output.Commit(result);
  return result;
}

}  // namespace vestorn::cli
