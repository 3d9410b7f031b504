// Scanning a source's KML text with an engine: on the caller's thread, or
// over the machine's processors, with a handoff for the work the scanning
// thread passes on. Only the conversion that drives the engine over a file,
// and its tests and benchmarks, include this; scan_source.cpp implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "engine.h"
#include "kml_source.h"

namespace vestorn {

class CsvPrinter;
class PartSinks;

struct ScanResult {
  SourceStatus status;
  std::uint64_t utf16_length = 0;  // with `count_utf16`, once the text ended
  std::uint64_t chunks_ahead = 0;  // chunks whose rows were printed side by side
};

// What is done with each prepared chunk once the engine has scanned it:
// `text` is the chunk's prepared text, `bytes_read` the input bytes taken so
// far. Returns false to stop reading. A task it posts to the handoff may
// still read `text`: the chunk's room is filled again only once that task has
// run.
using ChunkDone = std::function<bool(std::string_view text, std::uint64_t bytes_read)>;

// Work the scanning thread hands on, such as writing out rows that are
// printed: done in the order posted, one at a time, on a thread of
// ScanSource's other than the caller's while it has some (so that it runs
// beside the scan), here and now otherwise. Every task posted has run by
// the time ScanSource returns.
class Handoff {
 public:
  Handoff();
  ~Handoff();
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

  void Post(std::function<void()> task);
  // Returns once at most `pending` tasks are still to run or running, and
  // rethrows what a task threw (memory that ran out).
  void Wait(std::size_t pending = 0);

  struct Queue;  // scan_source.cpp

 private:
  friend ScanResult ScanSource(KmlSource&, KmlReader&, Engine&, bool, const ChunkDone&, Handoff*,
                               unsigned, CsvPrinter*, PartSinks*);
  std::unique_ptr<Queue> queue_;
};

// The sink of a part of the text that an engine of its own scans from a
// point of rest, its reports kept until the caller's sink takes them.
class PartSink : public RowSink {
 public:
  // Forgets what it kept, for the next part.
  virtual void Clear() = 0;
  // What it was told cannot stand for what the caller's walk would tell:
  // the part is then scanned again on the caller's thread.
  bool spoiled = false;
  // Scanned from among one long Placemark's vertices: its vertex rows,
  // numbered from 1, are numbered on from `vertices_before` when taken.
  bool among_vertices = false;
  std::uint64_t vertices_before = 0;
};

// A caller's sink that can take a part's reports whole, in order (the rows,
// a survey of keys), so that ScanSource can scan a file in parts on several
// threads.
class PartSinks {
 public:
  // A part's own sink; `most_bytes` bounds what it keeps.
  virtual std::unique_ptr<PartSink> NewPart(std::size_t most_bytes) = 0;
  // Takes the reports of a part that NewPart() made, on the caller's
  // thread, as the caller's walk would have given them.
  virtual void Take(PartSink& part) = 0;
  // What the parts' engines are for.
  virtual Engine::Purpose purpose() const { return Engine::Purpose::kRows; }
  // Whether the caller wants the text too: each part's prepared text is
  // then kept and handed on whole, and its UTF-16 length counted in it.
  virtual bool with_text() const { return false; }

 protected:
  ~PartSinks() = default;
};

// The rows of each part, printed as `rows` prints them and taken into it:
// `rows` is the printer the caller's engine's sink prints each row into as
// it comes, and that sink takes nothing but rows, Placemarks left open and
// fields too long.
class RowParts final : public PartSinks {
 public:
  // `with_text`: the caller wants the text too (PartSinks::with_text).
  RowParts(CsvPrinter& rows, const ConvertOptions& options, bool with_text = false);
  ~RowParts();
  std::unique_ptr<PartSink> NewPart(std::size_t most_bytes) override;
  void Take(PartSink& part) override;
  bool with_text() const override { return with_text_; }

  // The rooms of parts among one long Placemark's vertices, which hold more
  // rows than others: a few kept for the next such parts, the rest given
  // back (scan_source.cpp).
  struct Spare;

 private:
  CsvPrinter& rows_;
  const ConvertOptions& options_;
  const bool with_text_;
  std::unique_ptr<Spare> spare_;
};

// The most threads ScanSource takes, however many processors there are:
// more would hold more memory than they win.
inline constexpr unsigned kMostScanThreads = 16;

// Reads `reader` to its end, prepares it a chunk at a time in the engine's
// letter case and scans each chunk with `engine`, from BeginScan() to
// EndScan(), handing each chunk on to `done` in order; `count_utf16` counts
// the text's UTF-16 code units, which only the window needs.
//
// A regular file larger than a chunk is read, prepared and scanned on up to
// `threads` threads, the caller's included (0: one per usable processor,
// at most kMostScanThreads), which also run the tasks posted to `handoff`;
// 1 keeps it all on the caller's thread (when files are converted side by
// side), and so does a machine of one processor. Chunks are scanned side by
// side only where `rows` is the printer that the engine's sink prints each
// row into as it comes, and the options allow it (Engine::RestartsAtRest):
// their rows are then printed alike and taken into `rows` in order, so that
// it holds a chunk's rows when `done` has it; a chunk where the walk reports
// anything else to its sink is scanned again by `engine`.
// Otherwise the caller's thread scans every chunk while the others read and
// prepare the next ones. Any split gives the same text and rows.
//
// With `parts` the caller wants the engine's reports alone, not the text
// (nor its UTF-16 length), unless `parts` says it wants them (with_text()):
// then a file's own bytes, or an archive's text inflated ahead on a thread of
// its own, are cut into parts of a few MiB that each thread reads, prepares
// and scans end to end on its own into a sink of `parts`, with a look ahead
// over the part alone where the options need one, and in the folders open
// before it; `done` has an empty text for a part scanned so, or the part's
// text where it is wanted (the chunks the caller scans itself come with
// theirs). The threads then follow the file's
// size, a small file taking fewer.
//
// On a fault in the text the rows before it are scanned and handed on, then
// the fault is returned; a read fault returns at once. `done` is called once
// more with an empty text at the end.
ScanResult ScanSource(KmlSource& source, KmlReader& reader, Engine& engine, bool count_utf16,
                      const ChunkDone& done, Handoff* handoff = nullptr, unsigned threads = 0,
                      CsvPrinter* rows = nullptr, PartSinks* parts = nullptr);

}  // namespace vestorn
