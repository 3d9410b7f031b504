#include "scan_pieces.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tags.h"  // SameLetters

namespace vestorn::scan {
namespace {

bool InText(const SourceStatus& status) {
  return status.code == SourceStatus::Code::kNotUtf8 ||
         status.code == SourceStatus::Code::kNulByte ||
         status.code == SourceStatus::Code::kNotInEncoding;
}

}  // namespace

void PieceReader::Clear(Piece& piece) {
  piece.end = false;
  piece.status = {};
  piece.scanned = false;
  if (!piece.raw) {
    piece.raw = NewPageBuffer(kPlaced);
    piece.text = NewPageBuffer(Preparer::MaxOutput(kPlaced));
  }
}

void PieceReader::ReadNext(Piece& piece) {
  Clear(piece);
  if (ended_) {
    piece.end = true;
    piece.status = ended_status_;
    piece.bytes_read = reader_.source_bytes();
    return;
  }
  char* raw = piece.raw.get();
  std::memcpy(raw, carry_.data(), carry_.size());
  std::size_t size = carry_.size();
  carry_.clear();
  while (size < kPiece) {
    std::size_t n = 0;
    const SourceStatus read = reader_.Read(raw + size, kPiece - size, n);
    if (!read.ok() || n == 0) {
      ended_ = true;
      ended_status_ = read;
      break;
    }
    size += n;
  }
  if (size == 0) return ReadNext(piece);  // the end at once
  if (!ended_) {
    const std::size_t cut = CutNear(std::string_view(raw, size), size - kLookBack);
    carry_.assign(raw + cut, size - cut);
    size = cut;
  }
  piece.raw_at = 0;
  piece.raw_size = size;
  piece.offset = text_offset_;
  text_offset_ += size;
  piece.bytes_read = reader_.source_bytes();
}

void PieceReader::ReadAtPlace(Piece& piece) const {
  Clear(piece);
  const std::uint64_t nominal = piece.turn * kPiece;
  const std::uint64_t from = nominal < kBefore ? 0 : nominal - kBefore;
  const std::size_t want = static_cast<std::size_t>(nominal + kPiece + kLookBack - from);
  std::size_t have = 0;
  while (have < want) {
    std::size_t got = 0;
    const SourceStatus read = reader_.ReadAt(from + have, piece.raw.get() + have, want - have, got);
    if (!read.ok()) {
      piece.end = true;
      piece.status = read;
      piece.bytes_read = from + have;
      return;
    }
    if (got == 0) break;
    have += got;
  }
  const std::string_view bytes(piece.raw.get(), have);
  const std::size_t start = piece.turn == 0 ? 0 : CutNear(bytes, nominal - from);
  piece.bytes_read = from + have;
  if (start >= have) {
    piece.end = true;
    return;
  }
  const std::size_t end = CutNear(bytes, nominal + kPiece - from);
  piece.raw_at = start;
  piece.raw_size = end - start;
  piece.offset = from + start;
  piece.bytes_read = from + end;
}

std::size_t PieceReader::CutNear(std::string_view bytes, std::size_t at) {
  // In any letter case, as the bytes stand before their preparation.
  static constexpr std::string_view kEnd = "</PLACEMARK>";
  if (at >= bytes.size()) return bytes.size();
  const std::string_view window = bytes.substr(0, std::min(bytes.size(), at + kLookBack));
  std::size_t gt = window.size() + 1;
  for (std::size_t k = at; k < window.size(); ++k) {
    const void* found = std::memchr(window.data() + k, '>', window.size() - k);
    if (found == nullptr) break;
    k = static_cast<std::size_t>(static_cast<const char*>(found) - window.data());
    if (gt > window.size()) gt = k + 1;
    if (k + 1 >= kEnd.size() &&
        SameLetters(window.substr(k + 1 - kEnd.size(), kEnd.size()), kEnd)) {
      return k + 1;
    }
  }
  if (gt <= window.size()) return gt;
  for (std::size_t k = at; k < window.size(); ++k) {
    const auto c = static_cast<unsigned char>(window[k]);
    if (c < 0x80 && c != '\r') return k + 1;
  }
  return window.size();
}

bool PieceReader::EndsPlacemark(std::string_view bytes, std::size_t cut) {
  static constexpr std::string_view kEnd = "</PLACEMARK>";
  return cut >= kEnd.size() && cut <= bytes.size() &&
         SameLetters(bytes.substr(cut - kEnd.size(), kEnd.size()), kEnd);
}

Engine::Among PieceReader::CutAmongVertices(std::string_view bytes, std::size_t at,
                                            std::size_t& cut) {
  static constexpr std::string_view kEnds[] = {"</GX:COORD>", "</WHEN>", "</GX:VALUE>"};
  if (at >= bytes.size()) return Engine::Among::kNone;
  const std::string_view window = bytes.substr(0, std::min(bytes.size(), at + kLookBack));
  for (std::size_t k = at; k < window.size(); ++k) {
    const void* found = std::memchr(window.data() + k, '>', window.size() - k);
    if (found == nullptr) break;
    k = static_cast<std::size_t>(static_cast<const char*>(found) - window.data());
    for (const std::string_view end : kEnds) {
      if (k + 1 >= end.size() && SameLetters(window.substr(k + 1 - end.size(), end.size()), end)) {
        cut = k + 1;
        return Engine::Among::kTrack;
      }
    }
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  const auto digit = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
  for (std::size_t k = std::max<std::size_t>(at, 1); k < window.size(); ++k) {
    const char c = window[k];
    if (!(digit(c) || c == '-' || c == '+') || !blank(window[k - 1])) continue;
    std::size_t j = k - 1;
    while (j > 0 && blank(window[j])) --j;
    if (!blank(window[j]) && digit(window[j])) {
      cut = k;
      return Engine::Among::kCoordinates;
    }
  }
  return Engine::Among::kNone;
}

void PreparePiece(Piece& piece, const ConvertOptions& options, bool count_utf16, bool scan_ahead) {
  piece.preparer = Preparer(options.text_case(), count_utf16, piece.offset);
  piece.prepared =
      piece.preparer.Feed(std::string_view(piece.raw.get() + piece.raw_at, piece.raw_size),
                          piece.text.get(), piece.size);
  piece.scanned = false;
  if (scan_ahead && piece.prepared.ok()) {
    if (!piece.engine) {
      piece.sink = std::make_unique<PieceSink>(options);
      piece.engine = std::make_unique<Engine>(*piece.sink, options);
    }
    piece.sink->printer.clear();
    piece.sink->spoiled = false;
    piece.engine->BeginScan();
    piece.engine->ScanChunk(std::string_view(piece.text.get(), piece.size));
    piece.scanned = !piece.sink->spoiled;
  }
}

InOrder::InOrder(KmlSource& source, Engine& engine, CsvPrinter* rows, bool count_utf16)
    : source_(source),
      engine_(engine),
      rows_(rows != nullptr && engine.RestartsAtRest() ? rows : nullptr),
      scan_ahead_(rows_ != nullptr),
      truth_(engine.options().text_case(), count_utf16) {
  engine_.BeginScan();
}

std::optional<ScanResult> InOrder::Take(Piece& piece, const ChunkDone& done) {
  if (piece.thrown) std::rethrow_exception(piece.thrown);
  if (piece.end) {
    SourceStatus status = piece.status;
    if (status.ok()) {
      if (const Status finished = truth_.Finish(); !finished.ok()) {
        status = PreparationFault(source_, finished);
      }
    }
    ScanResult result =
        EndOfText(engine_, std::move(status), utf16_length_, piece.bytes_read, done);
    result.chunks_ahead = chunks_ahead_;
    return result;
  }
  const std::string_view raw(piece.raw.get() + piece.raw_at, piece.raw_size);
  if (piece.offset != truth_.bytes_read()) {
    // Pieces read at their places meet where they cut each other: not
    // where the file changed under them.
    return ScanResult{{SourceStatus::Code::kRead,
                       "the file changed while it was read",
                       0,
                       "the file changed while it was read",
                       0,
                       {}},
                      0,
                      chunks_ahead_};
  }
  Status prepared = piece.prepared;
  bool scanned = piece.scanned;
  if (truth_.at_rest()) {
    truth_ = piece.preparer;
    utf16_length_ += piece.preparer.utf16_length();
  } else {
    // The piece before left a sequence or a CR pending: prepared on from there.
    const std::uint64_t before = truth_.utf16_length();
    prepared = truth_.Feed(raw, piece.text.get(), piece.size);
    utf16_length_ += truth_.utf16_length() - before;
    scanned = false;
  }
  const std::string_view text(piece.text.get(), piece.size);
  if (scanned && engine_.AtRest() && piece.engine->AtRest()) {
    engine_.SkipScanned(*piece.engine);
    rows_->Take(piece.sink->printer);
    ++chunks_ahead_;
  } else {
    engine_.ScanChunk(text);
    // Pieces are scanned ahead again once this walk comes to rest.
    if (rows_ != nullptr) scan_ahead_.store(engine_.AtRest(), std::memory_order_relaxed);
  }
  if (!prepared.ok()) {
    done(text, piece.bytes_read);
    return ScanResult{PreparationFault(source_, prepared), 0, chunks_ahead_};
  }
  if (!done(text, piece.bytes_read)) return ScanResult{};
  return std::nullopt;
}

SourceStatus PreparationFault(const KmlSource& source, const Status& prepared) {
  return {prepared.code == Status::Code::kNulByte ? SourceStatus::Code::kNulByte
                                                  : SourceStatus::Code::kNotUtf8,
          source.InText(prepared.message),
          0,
          {},
          prepared.offset,
          {}};
}

ScanResult EndOfText(Engine& engine, SourceStatus status, std::uint64_t utf16_length,
                     std::uint64_t bytes_read, const ChunkDone& done) {
  ScanResult result{std::move(status), 0, 0};
  if (!result.status.ok() && !InText(result.status)) return result;
  if (result.status.ok()) {
    engine.EndScan();
    result.utf16_length = utf16_length;
  }
  done({}, bytes_read);
  return result;
}

}  // namespace vestorn::scan
