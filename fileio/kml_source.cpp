#include "kml_source.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace vestorn {
namespace {

SourceStatus FromArchive(const ArchiveStatus& status) {
  using A = ArchiveStatus::Code;
  using S = SourceStatus::Code;
  SourceStatus out;
  switch (status.code) {
    case A::kOk:
      return out;
    case A::kRead:
      out.code = S::kRead;
      break;
    case A::kNoKml:
      out.code = S::kNoKml;
      break;
    case A::kUnreadable:
      out.code = S::kUnreadable;
      break;
    case A::kUnsupported:
      out.code = S::kUnsupported;
      break;
  }
  out.message = status.message;
  out.error = status.error;
  out.reason = status.reason;
  return out;
}

SourceStatus FromRead(SourceStatus::Code code, const ReadStatus& read) {
  return {code, read.reason, read.error, read.reason, 0, {}};
}

// A failure of the scratch file that keeps a pipe, told with its folder: the
// input itself is not at fault ($TMPDIR names no folder, the folder is full).
ReadStatus KeepingFailure(const ReadStatus& failure) {
  return {failure.error, "cannot be kept in the temporary folder " + ScratchFolder() + " (" +
                             failure.reason + ")"};
}

}  // namespace

// The input's bytes, for any number of readings. A regular file is read at
// each reading's offset; standard input, when kept, is read once into the
// scratch file, and a reading ahead of what was kept takes the next bytes
// from the pipe.
struct KmlSource::Input {
  SourceFile file;
  SourceFile kept;
  bool keeping = false;
  std::string head;  // a pipe's first bytes, not kept: handed out again first
  std::mutex mutex;  // over what follows
  std::uint64_t kept_size = 0;
  bool ended = false;

  ReadStatus ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
    if (file.regular()) return file.ReadAt(offset, data, size, got);
    if (!keeping) {
      if (offset >= head.size()) return file.Read(data, size, got);
      got = std::min<std::uint64_t>(size, head.size() - offset);
      std::memcpy(data, head.data() + offset, got);
      return {};
    }
    const std::lock_guard lock(mutex);
    if (offset < kept_size) {
      return kept.ReadAt(offset, data, std::min<std::uint64_t>(size, kept_size - offset), got);
    }
    got = 0;
    if (ended) return {};
    if (ReadStatus read = file.Read(data, size, got); !read.ok()) return read;
    if (got == 0) {
      ended = true;
      return {};
    }
    if (ReadStatus write = kept.Append({data, got}); !write.ok()) return KeepingFailure(write);
    kept_size += got;
    return {};
  }

  // A pipe's first bytes, enough to tell an archive; a pipe may bring them in
  // several reads.
  ReadStatus ReadHead() {
    head.resize(kZipMagicSize);
    std::size_t have = 0;
    while (have < head.size()) {
      std::size_t got = 0;
      if (ReadStatus read = file.Read(head.data() + have, head.size() - have, got); !read.ok()) {
        return read;
      }
      if (got == 0) break;
      have += got;
    }
    head.resize(have);
    return {};
  }

  // From here on what the pipe gives is kept, its first bytes included.
  ReadStatus Keep() {
    if (ReadStatus scratch = kept.OpenScratch(); !scratch.ok()) return KeepingFailure(scratch);
    if (ReadStatus write = kept.Append(head); !write.ok()) return KeepingFailure(write);
    kept_size = head.size();
    head.clear();
    keeping = true;
    return {};
  }

  // A kept pipe is read to its end first.
  ReadStatus Size(std::uint64_t& size) {
    if (keeping) {
      char rest[16 << 10];
      for (std::size_t got = 1; got != 0;) {
        std::uint64_t end;
        {
          const std::lock_guard lock(mutex);
          end = kept_size;
        }
        if (ReadStatus read = ReadAt(end, rest, sizeof rest, got); !read.ok()) return read;
      }
    }
    size = keeping ? kept_size : file.size();
    return {};
  }
};

KmlReader::KmlReader(
    const std::function<ReadStatus(std::uint64_t, char*, std::size_t, std::size_t&)>& read_at,
    const std::function<ReadStatus(std::uint64_t&)>& input_size, const EntryChoice& wanted)
    : input_(
          [this](char* data, std::size_t size, std::size_t& got) {
            const ReadStatus read = read_at_(offset_, data, size, got);
            offset_ += got;
            return read;
          },
          input_size ? SeekableSource{read_at, input_size} : SeekableSource{}, wanted),
      read_at_(read_at) {}

bool KmlReader::reads_at() const {
  return !decoder_ && (!input_.archive() || through_ != nullptr);
}

bool KmlReader::inflated_size(std::uint64_t& size) const {
  return !decoder_ && input_.entry_size(size);
}

SourceStatus KmlReader::ReadAt(std::uint64_t offset, char* data, std::size_t size,
                               std::size_t& got) const {
  if (through_ != nullptr) return through_->ReadAt(offset, data, size, got);
  got = 0;
  const ReadStatus read = read_at_(offset, data, size, got);
  return read.ok() ? SourceStatus{} : FromRead(SourceStatus::Code::kRead, read);
}

SourceStatus KmlReader::ReadInput(char* data, std::size_t size, std::size_t& got) {
  return FromArchive(input_.Read(data, size, got));
}

SourceStatus KmlReader::Start() {
  // The encoding is told from the first kEncodingProbe bytes, or the whole
  // text where it is shorter, however the reads deliver them: so that every
  // reading of the same bytes tells the same, an archive's that fails within
  // them included.
  head_.resize(kEncodingProbe);
  std::size_t have = 0;
  while (have < head_.size()) {
    std::size_t got = 0;
    if (SourceStatus read = ReadInput(head_.data() + have, head_.size() - have, got); !read.ok()) {
      return read;
    }
    if (got == 0) break;
    have += got;
  }
  head_.resize(have);
  encoding_ = TellEncoding(head_);
  if (encoding_.form == TextEncoding::Form::kUtf8) return {};
  decoder_ = std::make_unique<TextDecoder>(encoding_);
  if (!decoder_->valid()) {
    SourceStatus status{SourceStatus::Code::kUnknownEncoding,
                        input_.InText("the encoding " + encoding_.name + " is not known here"),
                        0,
                        {},
                        0,
                        encoding_.name};
    return status;
  }
  return {};
}

SourceStatus KmlReader::ReadBytes(char* data, std::size_t size, std::size_t& got) {
  if (head_used_ < head_.size()) {
    got = std::min(size, head_.size() - head_used_);
    std::memcpy(data, head_.data() + head_used_, got);
    head_used_ += got;
    return {};
  }
  return ReadInput(data, size, got);
}

SourceStatus KmlReader::ReadFull(char* data, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    std::size_t n = 0;
    if (SourceStatus read = ReadBytes(data + got, size - got, n); !read.ok()) return read;
    if (n == 0) break;
    got += n;
  }
  return {};
}

SourceStatus KmlReader::Fault(const DecodeStatus& status) const {
  if (status.code == DecodeStatus::Code::kNulByte) {
    const Status nul = Status::NulByte(status.offset);
    return {SourceStatus::Code::kNulByte, input_.InText(nul.message), 0, {}, status.offset, {}};
  }
  return {SourceStatus::Code::kNotInEncoding,
          input_.InText("not valid " + encoding_.name + " at byte offset " +
                        std::to_string(status.offset)),
          0,
          {},
          status.offset,
          encoding_.name};
}

SourceStatus KmlReader::Read(char* data, std::size_t size, std::size_t& got) {
  if (!decoder_) return ReadBytes(data, size, got);
  return Decoded(data, size, got);
}

// A piece of the text converted at a time: a third of what is asked for, as
// a byte may give three.
SourceStatus KmlReader::Decoded(char* data, std::size_t size, std::size_t& got) {
  got = 0;
  while (decoded_used_ == decoded_.size()) {
    if (!fault_.ok() || ended_) return fault_;
    decoded_.clear();
    decoded_used_ = 0;
    raw_.resize(std::max<std::size_t>(1, size / 3));
    std::size_t n = 0;
    if (SourceStatus read = ReadBytes(raw_.data(), raw_.size(), n); !read.ok()) return read;
    const DecodeStatus decoded =
        n == 0 ? decoder_->Finish() : decoder_->Feed(std::string_view(raw_.data(), n), decoded_);
    ended_ = n == 0;
    if (!decoded.ok()) fault_ = Fault(decoded);
  }
  got = std::min(size, decoded_.size() - decoded_used_);
  std::memcpy(data, decoded_.data() + decoded_used_, got);
  decoded_used_ += got;
  return {};
}

KmlSource::KmlSource() : input_(std::make_unique<Input>()) {}
KmlSource::~KmlSource() = default;

SourceStatus KmlSource::Open(const std::string& path, bool keep_input) {
  if (ReadStatus opened = input_->file.Open(path); !opened.ok()) {
    return FromRead(SourceStatus::Code::kOpen, opened);
  }
  if (!input_->file.regular()) {
    if (ReadStatus read = input_->ReadHead(); !read.ok()) {
      return FromRead(SourceStatus::Code::kRead, read);
    }
    // An archive is read through its central directory, at its end, as from
    // a file; reading the pipe to its end for it also leaves its writer
    // never cut off. A text is kept only when asked.
    if (keep_input || MayBeArchive(input_->head)) {
      if (ReadStatus scratch = input_->Keep(); !scratch.ok()) {
        return FromRead(SourceStatus::Code::kOpen, scratch);
      }
    }
  }
  first_ = NewReader();
  if (SourceStatus status = FromArchive(first_->input_.Open()); !status.ok()) return status;
  return first_->Start();
}

SourceStatus KmlSource::OpenEntry(const KmlSource& archive, EntryChoice wanted) {
  input_ = archive.input_;
  wanted_ = std::move(wanted);
  first_ = NewReader();
  if (SourceStatus status = FromArchive(first_->input_.Open()); !status.ok()) return status;
  return first_->Start();
}

std::unique_ptr<KmlReader> KmlSource::NewReader() {
  Input* input = input_.get();
  std::function<ReadStatus(std::uint64_t&)> input_size;
  if (input->file.regular() || input->keeping) {
    input_size = [input](std::uint64_t& bytes) { return input->Size(bytes); };
  }
  return std::unique_ptr<KmlReader>(
      new KmlReader([input](std::uint64_t offset, char* data, std::size_t size,
                            std::size_t& got) { return input->ReadAt(offset, data, size, got); },
                    input_size, wanted_));
}

bool KmlSource::regular() const {
  return input_->file.regular();
}

std::uint64_t KmlSource::size() const {
  return input_->file.size();
}

bool KmlSource::archive() const {
  return first_ && first_->input_.archive();
}

const std::string& KmlSource::entry() const {
  static const std::string none;
  return first_ ? first_->input_.entry() : none;
}

std::string KmlSource::InText(const std::string& what) const {
  return first_ ? first_->input_.InText(what) : what;
}

bool KmlSource::can_read_again() const {
  return input_->file.regular() || input_->keeping;
}

std::unique_ptr<KmlReader> KmlSource::ReadAgain(SourceStatus& status) {
  if (!can_read_again()) {
    status = {SourceStatus::Code::kRead, "the input cannot be read again", 0, {}, 0, {}};
    return nullptr;
  }
  std::unique_ptr<KmlReader> reader = NewReader();
  status = FromArchive(reader->input_.Open());
  if (status.ok()) status = reader->Start();
  if (!status.ok()) return nullptr;
  return reader;
}

}  // namespace vestorn
