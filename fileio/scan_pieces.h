// The pieces that ScanSource cuts a large file's text into, to read, prepare
// and scan them on several threads: what a piece holds, how it is read and
// prepared, and how the caller takes the pieces in order so that any split
// gives the text and rows of one thread. scan_source.cpp hands the pieces to
// its threads and tells the life of a piece; only it and its tests include
// this.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "csv_printer.h"
#include "engine.h"
#include "kml_source.h"
#include "prepare.h"
#include "scan_source.h"

namespace vestorn::scan {

// Room for `size` bytes, uncleared, at the start of a page: a file's pages
// are copied into it whole, much faster than across pages.
inline constexpr std::size_t kPage = 4096;
struct FreePages {
  void operator()(char* p) const { ::operator delete(p, std::align_val_t(kPage)); }
};
using PageBuffer = std::unique_ptr<char[], FreePages>;
inline PageBuffer NewPageBuffer(std::size_t size) {
  return PageBuffer(static_cast<char*>(::operator new(size, std::align_val_t(kPage))));
}

// A piece's rows, printed as the caller's printer prints them, where the
// piece is scanned ahead of its turn. Anything else the walk reports spoils
// the piece, which is then scanned again in its turn; so do rows past a
// bound, which keeps memory bounded whatever the piece repeats on its rows.
class PieceSink final : public RowSink {
 public:
  explicit PieceSink(const ConvertOptions& options)
      : printer(options), name_ahead_only_(options.name_ahead_only()) {}
  void Add(const Row& row) override {
    if (spoiled) return;
    printer.Add(row);
    spoiled = printer.text().size() > kMostRows;
  }
  void PlacemarkNotClosed(std::uint64_t) override { spoiled = true; }
  void FieldTooLong(std::uint64_t) override { spoiled = true; }
  void KeyTooLong(std::uint64_t) override { spoiled = true; }
  void CommaTuples(std::uint64_t) override { spoiled = true; }
  // A Placemark's values are for a look ahead, which the name alone needs
  // only where a row tells so.
  void PlacemarkEnded(const PlacemarkValues&) override { spoiled = spoiled || !name_ahead_only_; }
  void NeedsLookahead() override { spoiled = true; }
  void TrackWhen(std::uint64_t, std::uint64_t, std::uint64_t, std::string_view) override {
    spoiled = true;
  }
  void FieldMet(std::uint64_t, FieldSource, std::string_view, bool) override { spoiled = true; }
  void StyleAhead() override { spoiled = true; }
  void TrackValue(std::uint64_t, std::uint64_t, std::size_t, std::uint64_t,
                  std::string_view) override {
    spoiled = true;
  }
  // The linked text is converted by the caller's engine.
  void LinkMet(std::string_view, std::string_view, std::uint64_t, std::uint64_t) override {
    spoiled = true;
  }

  static constexpr std::size_t kMostRows = 1 << 20;
  CsvPrinter printer;
  bool spoiled = false;

 private:
  bool name_ahead_only_;
};

// A piece of the text, and its room: the bytes read, their prepared text,
// and their rows where it was scanned ahead. One thread at a time fills it.
struct Piece {
  std::uint64_t turn = 0;                // its place among the pieces, from 0
  PageBuffer raw, text;                  // made when first read into
  std::size_t raw_at = 0, raw_size = 0;  // the piece's bytes in `raw`
  std::size_t size = 0;                  // of its prepared text
  std::uint64_t offset = 0;              // of its first byte in the KML text as read
  std::uint64_t bytes_read = 0;          // input bytes taken through this piece
  bool end = false;                      // no bytes: the input's end, or `status` a fault
  SourceStatus status;
  Preparer preparer;  // after this piece, from a point of rest before it
  Status prepared;
  std::unique_ptr<PieceSink> sink;
  std::unique_ptr<Engine> engine;  // scanned the piece from a fresh walk
  bool scanned = false;            // ahead, and `sink` holds all its rows
  std::exception_ptr thrown;       // memory that ran out on another thread
};

// Reads the pieces of a text. A text that is the file's own bytes is read by
// any thread a piece at a time, at the piece's place, each piece cut where a
// Placemark ends near its nominal start and end (CutNear): its neighbours
// find the same cuts in the same bytes. Any other text (inflated,
// converted) is read in turn, one thread at a time, each piece cut in the
// same way within its last look-back, the rest carried to the next.
class PieceReader {
 public:
  explicit PieceReader(KmlReader& reader) : reader_(reader), at_places_(reader.reads_at()) {}

  bool at_places() const { return at_places_; }
  // The next piece in turn, `piece.turn` set: what the last one left after
  // its cut, then the input up to a piece's size. The input's end, or a
  // fault, comes as a piece of its own after the bytes before it. One thread
  // at a time.
  void ReadNext(Piece& piece);
  // Piece `piece.turn` at its place: from its nominal start, a Placemark's
  // end before it included, to a look-back past its nominal end, cut at both
  // as its neighbours cut it. A piece that starts at the input's end is the
  // end; so is one whose reading failed. Any thread, beside others.
  void ReadAtPlace(Piece& piece) const;

  // The cut at or after `at` in `bytes`, found in the look-back after it
  // alone so that two pieces that hold those bytes find the same one: the
  // end of the first Placemark to end there, where the walk is likely at
  // rest; else after the first '>' or other ASCII character but CR, where
  // the preparation is at rest; else where the look-back or the input ends.
  static std::size_t CutNear(std::string_view bytes, std::size_t at);

  // Where one long Placemark's vertices may be cut instead, where no
  // Placemark ends near `at`: found in the look-back after it alone, as
  // CutNear() finds its cut. After a track's point, time or array value
  // ("</gx:coord>", "</when>", "</gx:value>" in any letter case), between
  // its elements; else at a value
  // (a digit, a sign or a point) after blanks after a value, where a tuple
  // of a LineString's coordinates begins. kNone where neither stands there.
  static Engine::Among CutAmongVertices(std::string_view bytes, std::size_t at, std::size_t& cut);
  // Whether `cut` in `bytes` is where a Placemark ends.
  static bool EndsPlacemark(std::string_view bytes, std::size_t cut);

  // Input bytes a piece holds at most: small enough that the piece, its
  // prepared text and its rows stay in one processor's own cache while it is
  // prepared and scanned, which matters most when other programs share the
  // larger one (1.1 to 1.2 times as fast as twice this on two processors).
  static constexpr std::size_t kPiece = 1 << 17;
  // A Placemark's end stands within a few tags of a cut, or the piece is one
  // long Placemark: then a '>' will do. A piece read at its place holds the
  // end of a Placemark just before its nominal start, and the look-back
  // after its end, where it is cut.
  static constexpr std::size_t kLookBack = std::size_t{1} << 14;
  static constexpr std::size_t kBefore = kPage;  // from the page before: "</placemark>" fits
  static constexpr std::size_t kPlaced = kBefore + kPiece + kLookBack;

 private:
  // A piece about to be read into: nothing known of it yet, its room made
  // when first used.
  static void Clear(Piece& piece);

  KmlReader& reader_;
  const bool at_places_;
  // The reading in turn's.
  std::string carry_;  // the bytes after the last piece's cut
  std::uint64_t text_offset_ = 0;
  bool ended_ = false;
  SourceStatus ended_status_;
};

// Prepares a piece read from a preparer of its own in the letter case of
// `options`, as from a point of rest; and, with `scan_ahead`, scans it from
// a fresh walk of its own with `options`, printing its rows.
void PreparePiece(Piece& piece, const ConvertOptions& options, bool count_utf16, bool scan_ahead);

// The caller's side: takes the pieces in order into its engine and hands
// each one's text on. A piece prepared from a point where the one before
// left nothing pending is prepared as one preparer of the whole text would
// have prepared it, and a piece scanned from a point of rest to a point of
// rest gives the rows the caller's walk would give (Engine::AtRest), which
// are then taken into `rows`; any other piece is prepared and scanned again
// here, so that every split gives the same text and rows.
class InOrder {
 public:
  // From `engine`'s BeginScan() on. Pieces are scanned ahead only where
  // `rows` is the printer the engine's sink prints into and the options
  // allow it (Engine::RestartsAtRest).
  InOrder(KmlSource& source, Engine& engine, CsvPrinter* rows, bool count_utf16);

  // Whether pieces are to be scanned ahead of their turn now: while the
  // caller's walk comes to rest where they meet. Read on any thread.
  bool scan_ahead() const { return scan_ahead_.load(std::memory_order_relaxed); }

  // Takes the next piece and hands its text to `done`: what the scan comes
  // to where it ends with this piece (the input's end, a fault, or `done`
  // asking to stop); nothing while it goes on.
  std::optional<ScanResult> Take(Piece& piece, const ChunkDone& done);

 private:
  KmlSource& source_;
  Engine& engine_;
  CsvPrinter* const rows_;  // where pieces scanned ahead print; null: none are
  std::atomic<bool> scan_ahead_;
  Preparer truth_;  // as one preparer of the whole text would stand
  std::uint64_t utf16_length_ = 0;
  std::uint64_t chunks_ahead_ = 0;
};

// A fault that the preparation found, as the source's status.
SourceStatus PreparationFault(const KmlSource& source, const Status& prepared);

// How a text ends: the status, rows of a fault in the text left as a larger
// file's would be, its last `done`.
ScanResult EndOfText(Engine& engine, SourceStatus status, std::uint64_t utf16_length,
                     std::uint64_t bytes_read, const ChunkDone& done);

}  // namespace vestorn::scan
