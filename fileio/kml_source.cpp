#include "kml_source.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "scan_source.h"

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
    const std::function<ReadStatus(std::uint64_t&)>& input_size)
    : input_(
          [this](char* data, std::size_t size, std::size_t& got) {
            const ReadStatus read = read_at_(offset_, data, size, got);
            offset_ += got;
            return read;
          },
          input_size ? SeekableSource{read_at, input_size} : SeekableSource{}),
      read_at_(read_at) {}

bool KmlReader::reads_at() const {
  return !decoder_ && !input_.archive();
}

SourceStatus KmlReader::ReadAt(std::uint64_t offset, char* data, std::size_t size,
                               std::size_t& got) const {
  got = 0;
  const ReadStatus read = read_at_(offset, data, size, got);
  return read.ok() ? SourceStatus{} : FromRead(SourceStatus::Code::kRead, read);
}

SourceStatus KmlReader::ReadInput(char* data, std::size_t size, std::size_t& got) {
  return FromArchive(input_.Read(data, size, got));
}

SourceStatus KmlReader::Start() {
  // Enough to see a mark, or a declaration to its end.
  head_.resize(kEncodingProbe);
  std::size_t have = 0;
  while (have < head_.size()) {
    std::size_t got = 0;
    if (SourceStatus read = ReadInput(head_.data() + have, head_.size() - have, got); !read.ok()) {
      return read;
    }
    if (got == 0) break;
    have += got;
    const std::string_view seen(head_.data(), have);
    if (seen.find("?>") != std::string_view::npos) break;
    if (have >= 5 && seen.substr(0, 5) != "<?xml") break;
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

std::unique_ptr<KmlReader> KmlSource::NewReader() {
  Input* input = input_.get();
  std::function<ReadStatus(std::uint64_t&)> input_size;
  if (input->file.regular() || input->keeping) {
    input_size = [input](std::uint64_t& bytes) { return input->Size(bytes); };
  }
  return std::unique_ptr<KmlReader>(
      new KmlReader([input](std::uint64_t offset, char* data, std::size_t size,
                            std::size_t& got) { return input->ReadAt(offset, data, size, got); },
                    input_size));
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

// ---- Looking ahead ---------------------------------------------------------------

// One further reading: its own reader, preparer and engine, scanned a piece
// at a time when asked, keeping what its engine tells of Placemarks and
// track times for as long as they may be asked for.
class SourceLookahead::Scout final : public RowSink {
 public:
  struct Values {
    std::uint64_t placemark;
    std::string name, when, begin, end;
    std::vector<std::string> attributes;
  };
  // A track point's time, or its value in one array.
  struct When {
    std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> key;  // placemark, track, k
    std::string when;
  };
  // What a scout keeps: the Placemarks' values, the track points' times, or
  // the values of one track array (`column`).
  enum class Keeps : std::uint8_t { kPlacemarks, kWhens, kArray };

  Scout(KmlSource& source, const ConvertOptions& options, Keeps keeps, std::size_t column = 0)
      : keeps_(keeps),
        column_(column),
        preparer_(options.text_case(), false),
        engine_(*this, options) {
    SourceStatus status;
    reader_ = source.ReadAgain(status);
    ended_ = reader_ == nullptr;
    engine_.BeginScan();
  }

  // Scans one more piece; false once the text has ended or failed.
  bool Step() {
    if (ended_) return false;
    std::size_t got = 0;
    if (!reader_->Read(input_.get(), kPiece, got).ok()) {
      ended_ = true;
      return false;
    }
    std::size_t written = 0;
    if (got == 0 || !preparer_.Feed({input_.get(), got}, text_.get(), written).ok()) {
      engine_.ScanChunk({text_.get(), written});
      engine_.EndScan();
      ended_ = true;
      return true;
    }
    engine_.ScanChunk({text_.get(), written});
    return true;
  }

  void Add(const Row&) override {}
  void PlacemarkEnded(const PlacemarkValues& values) override {
    if (keeps_ != Keeps::kPlacemarks) return;
    placemarks.push_back(
        {values.placemark, std::string(values.name), std::string(values.when),
         std::string(values.begin), std::string(values.end),
         std::vector<std::string>(values.attributes.begin(), values.attributes.end())});
  }
  void TrackWhen(std::uint64_t placemark, std::uint64_t track, std::uint64_t k,
                 std::string_view when) override {
    if (keeps_ == Keeps::kWhens) whens.push_back({{placemark, track, k}, std::string(when)});
  }
  void TrackValue(std::uint64_t placemark, std::uint64_t track, std::size_t column, std::uint64_t k,
                  std::string_view value) override {
    if (keeps_ == Keeps::kArray && column == column_) {
      whens.push_back({{placemark, track, k}, std::string(value)});
    }
  }

  std::deque<Values> placemarks;
  std::deque<When> whens;

 private:
  static constexpr std::size_t kPiece = 64 << 10;
  const Keeps keeps_;
  const std::size_t column_;
  std::unique_ptr<KmlReader> reader_;
  Preparer preparer_;
  Engine engine_;
  bool ended_ = false;
  std::unique_ptr<char[]> input_{new char[kPiece]};
  std::unique_ptr<char[]> text_{new char[Preparer::MaxOutput(kPiece)]};
};

SourceLookahead::SourceLookahead(KmlSource& source, const ConvertOptions& options)
    : source_(source), options_(options) {}

SourceLookahead::~SourceLookahead() = default;

namespace {

// What `scout` keeps in `found` for `key`, in key order: earlier entries are
// dropped, as nothing asks for them again, and the scout reads on until an
// entry at or past `key` comes or its text ends. Null where none has `key`.
template <class Entry, class Key, class KeyOf>
const Entry* Seek(SourceLookahead::Scout& scout, std::deque<Entry>& found, const Key& key,
                  KeyOf key_of) {
  for (;;) {
    while (!found.empty() && key_of(found.front()) < key) found.pop_front();
    if (!found.empty() || !scout.Step()) break;
  }
  return !found.empty() && key_of(found.front()) == key ? &found.front() : nullptr;
}

}  // namespace

const PlacemarkValues* SourceLookahead::Placemark(std::uint64_t placemark) {
  if (!placemarks_) {
    placemarks_ = std::make_unique<Scout>(source_, options_, Scout::Keeps::kPlacemarks);
  }
  const Scout::Values* values = Seek(*placemarks_, placemarks_->placemarks, placemark,
                                     [](const Scout::Values& v) { return v.placemark; });
  if (values == nullptr) return nullptr;
  current_ = {values->placemark, values->name, values->when,
              values->begin,     values->end,  values->attributes};
  return &current_;
}

namespace {

std::string_view SeekWhen(SourceLookahead::Scout& scout,
                          std::deque<SourceLookahead::Scout::When>& found, std::uint64_t placemark,
                          std::uint64_t track, std::uint64_t k) {
  const SourceLookahead::Scout::When* when =
      Seek(scout, found, std::make_tuple(placemark, track, k),
           [](const SourceLookahead::Scout::When& w) { return w.key; });
  return when != nullptr ? std::string_view(when->when) : std::string_view();
}

}  // namespace

std::string_view SourceLookahead::TrackWhen(std::uint64_t placemark, std::uint64_t track,
                                            std::uint64_t k) {
  if (!whens_) whens_ = std::make_unique<Scout>(source_, options_, Scout::Keeps::kWhens);
  return SeekWhen(*whens_, whens_->whens, placemark, track, k);
}

// One reading per array: a track's arrays follow one another after its
// points, and each is read in step with the rows.
std::string_view SourceLookahead::TrackValue(std::uint64_t placemark, std::uint64_t track,
                                             std::size_t column, std::uint64_t k) {
  if (arrays_.size() <= column) arrays_.resize(column + 1);
  std::unique_ptr<Scout>& scout = arrays_[column];
  if (!scout) scout = std::make_unique<Scout>(source_, options_, Scout::Keeps::kArray, column);
  return SeekWhen(*scout, scout->whens, placemark, track, k);
}

namespace {

// Keys as they are met; each Placemark counted once per key, and for a track
// array each point that holds a value.
class FieldCounter final : public RowSink {
 public:
  explicit FieldCounter(std::size_t limit) : limit_(limit) {}
  void Add(const Row&) override {}
  void FieldMet(std::uint64_t placemark, FieldSource source, std::string_view key,
                bool on_point) override {
    lookup_.assign(1, static_cast<char>(source));
    lookup_.append(key);
    auto [at, added] = index_.try_emplace(lookup_, fields.size());
    if (added) {
      if (fields.size() == limit_) {
        index_.erase(at);
        too_many = true;
        return;
      }
      fields.push_back({source, std::string(key), 0});
      last_.push_back(0);
    }
    const std::size_t k = at->second;
    if (source == FieldSource::kTrack ? on_point : last_[k] != placemark) ++fields[k].count;
    last_[k] = placemark;
  }

  std::vector<FieldCount> fields;
  bool too_many = false;

 private:
  const std::size_t limit_;
  std::string lookup_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::uint64_t> last_;  // the last Placemark that held each
};

}  // namespace

FieldSurvey SurveyFields(KmlSource& source, const ConvertOptions& options, std::size_t limit,
                         unsigned threads) {
  FieldSurvey survey;
  const std::unique_ptr<KmlReader> reader = source.ReadAgain(survey.status);
  if (!reader) return survey;
  // Every key of the kinds left to the file is met, and none makes a column.
  ConvertOptions collect = options;
  collect.data = options.data_from_file();
  collect.table = options.table_from_file();
  collect.track_data = options.track_from_file();
  collect.data_keys.clear();
  collect.table_keys.clear();
  collect.track_keys.clear();
  FieldCounter counter(limit);
  Engine engine(counter, collect);
  survey.status = ScanSource(
                      source, *reader, engine, /*count_utf16=*/false,
                      [&counter](std::string_view, std::uint64_t) { return !counter.too_many; },
                      nullptr, threads)
                      .status;
  survey.fields = std::move(counter.fields);
  survey.too_many = counter.too_many;
  return survey;
}

void TakeSurveyedKeys(const FieldSurvey& survey, ConvertOptions& options) {
  const bool data = options.data_from_file();
  const bool table = options.table_from_file();
  const bool track = options.track_from_file();
  for (const FieldCount& field : survey.fields) {
    switch (field.source) {
      case FieldSource::kData:
        if (data) options.data_keys.push_back(field.key);
        break;
      case FieldSource::kTable:
        if (table) options.table_keys.push_back(field.key);
        break;
      case FieldSource::kTrack:
        if (track) options.track_keys.push_back(field.key);
        break;
    }
  }
}

// Twice through the text: first in blocks, to learn which block gives each
// wanted byte, then again with those blocks fed a byte at a time. The blocks
// are the same both times, and so is the converter's state between them.
std::vector<std::uint64_t> KmlSource::InputOffsets(const std::vector<std::uint64_t>& at,
                                                   LetterCase letter_case) {
  std::vector<std::uint64_t> offsets = at;
  SourceStatus status;
  if (std::unique_ptr<KmlReader> again = can_read_again() ? ReadAgain(status) : nullptr) {
    offsets = InputOffsetsOf(
        at,
        [&again](std::uint64_t, char* buffer, std::size_t size) {
          std::size_t got = 0;
          return again->Read(buffer, size, got).ok() ? got : 0;
        },
        letter_case);
    offsets = OffsetsBeforeConversion(offsets);
  }
  offsets.resize(at.size(), offsets.empty() ? 0 : offsets.back());
  return offsets;
}

std::vector<std::uint64_t> KmlSource::OffsetsBeforeConversion(
    const std::vector<std::uint64_t>& at) {
  if (!first_ || !first_->decoder_ || at.empty() || !can_read_again()) return at;
  constexpr std::size_t kBlock = 64 << 10;
  std::string block(kBlock, '\0');
  std::string out;
  std::vector<std::uint64_t> blocks;  // the block of each wanted byte
  {
    SourceStatus status;
    const std::unique_ptr<KmlReader> reader = ReadAgain(status);
    if (!reader) return at;
    TextDecoder decoder(first_->encoding_);
    std::uint64_t made = 0;
    for (std::uint64_t index = 0; blocks.size() < at.size(); ++index) {
      std::size_t n = 0;
      if (!reader->ReadFull(block.data(), kBlock, n).ok() || n == 0) break;
      out.clear();
      if (!decoder.Feed(std::string_view(block.data(), n), out).ok()) break;
      made += out.size();
      while (blocks.size() < at.size() && at[blocks.size()] < made) blocks.push_back(index);
    }
  }
  std::vector<std::uint64_t> found;
  SourceStatus status;
  const std::unique_ptr<KmlReader> reader = ReadAgain(status);
  if (!reader) return at;
  TextDecoder decoder(first_->encoding_);
  std::uint64_t made = 0;
  std::uint64_t offset = 0;
  for (std::uint64_t index = 0; found.size() < blocks.size(); ++index) {
    std::size_t n = 0;
    if (!reader->ReadFull(block.data(), kBlock, n).ok() || n == 0) break;
    if (index != blocks[found.size()]) {
      out.clear();
      if (!decoder.Feed(std::string_view(block.data(), n), out).ok()) break;
      made += out.size();
      offset += n;
      continue;
    }
    std::uint64_t start = offset;  // where the character being read began
    for (std::size_t i = 0; i < n; ++i) {
      out.clear();
      if (!decoder.Feed(std::string_view(block.data() + i, 1), out).ok()) break;
      ++offset;
      if (out.empty()) continue;
      made += out.size();
      while (found.size() < blocks.size() && at[found.size()] < made) found.push_back(start);
      start = offset;
    }
  }
  found.resize(at.size(), found.empty() ? 0 : found.back());
  return found;
}

}  // namespace vestorn
