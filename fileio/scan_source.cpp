// Preparing and scanning a source: on the caller's thread alone, or over the
// machine's processors, where pieces of the text are read, prepared and
// scanned side by side and taken in order (scan_pieces.h).
//
// The life of a piece over several threads. The pieces pass through a ring
// of rooms, twice as many as threads and two more, which keeps memory
// bounded; the caller's thread takes them in order, the helpers do the rest.
//
//   free       The room may be filled: its last piece was taken, and every
//              task posted to the handoff while that piece's text was
//              handed on has run (a task may still read the text).
//   reading    The one thread that reads in turn reads the next piece
//              into the room (an inflated or converted text).
//   read       It waits for a thread to prepare it.
//   preparing  A thread prepares it, and scans it ahead where the caller's
//              walk allows. A text that is the file's own bytes comes here
//              from free: any thread reads its piece at its place first.
//   ready      It waits for its turn: the caller takes it (InOrder), hands
//              its text on, and frees the room.
//
// The input's end, or a fault, is a piece of its own, ready once read. A
// helper runs the tasks posted to the handoff before anything else, as the
// caller may be waiting for them; where the caller scans every piece itself
// and the helpers can read and prepare the rest, it only waits, and works
// otherwise. The ring's state is under the pool's mutex, the handoff's tasks
// under the queue's own; the work on a piece is done with neither held.
#include "scan_source.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "csv_printer.h"
#include "inflate_ahead.h"
#include "scan_pieces.h"
#include "source_lookahead.h"
#include "tags.h"  // SameLetters, HasTargetId

namespace vestorn {
namespace {

// Up to `threads` - 1 threads beside the caller's running `help`: fewer where
// the system starts no more, or the caller's alone.
void StartHelpers(std::vector<std::thread>& helpers, unsigned threads,
                  const std::function<void()>& help) {
  helpers.reserve(threads - 1);
  for (unsigned k = 1; k < threads; ++k) {
    try {
      helpers.push_back(StartBeside(help));
    } catch (const std::system_error&) {
      break;
    }
  }
}

// Who runs the tasks posted to a handoff while its queue is taken by a pool.
class TaskRunner {
 public:
  // Called with the queue's mutex held: the runner's own is taken after it.
  virtual void TasksPosted() = 0;

 protected:
  ~TaskRunner() = default;
};

}  // namespace

// The handoff's tasks, in the order posted: run here and now while no
// runner takes them, by one of the runner's threads at a time otherwise.
struct Handoff::Queue {
  void Post(std::function<void()> task) {
    {
      const std::lock_guard lock(mutex);
      if (runner != nullptr) {
        tasks.push_back(std::move(task));
        posted.fetch_add(1, std::memory_order_relaxed);
        // A thread running the tasks runs this one too before it stops.
        if (!running) runner->TasksPosted();
        return;
      }
    }
    // No thread takes tasks: the queue is empty, so this one comes in order.
    task();
  }

  void Wait(std::size_t pending) {
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return tasks.size() <= pending; });
    if (thrown) std::rethrow_exception(std::exchange(thrown, nullptr));
  }

  // Runs the tasks queued, in order, each with the mutex released, until
  // none is left; returns at once where another thread runs them. After one
  // throws the rest are dropped: what they would write would have a gap.
  void RunAll() {
    std::unique_lock lock(mutex);
    if (running) return;
    running = true;
    while (!tasks.empty()) {
      std::function<void()>& task = tasks.front();  // stays put while others are posted
      const bool run = !failed;
      std::exception_ptr threw;
      lock.unlock();
      try {
        if (run) task();
      } catch (const std::bad_alloc&) {
        threw = std::current_exception();
      }
      lock.lock();
      if (threw) {
        failed = true;
        thrown = threw;
      }
      tasks.pop_front();
      finished.fetch_add(1, std::memory_order_release);
      ran.notify_all();
    }
    running = false;
  }

  void SetRunner(TaskRunner* to) {
    const std::lock_guard lock(mutex);
    runner = to;
  }

  std::mutex mutex;                         // over what follows
  TaskRunner* runner = nullptr;             // while a pool's threads take the tasks
  std::condition_variable ran;              // a task has run
  std::deque<std::function<void()>> tasks;  // the first one may be running
  bool running = false;                     // a thread is running them
  bool failed = false;                      // a task threw: the rest are dropped
  std::exception_ptr thrown;                // what it threw, for Wait()
  // Tasks posted, and run or dropped: read without the mutex by the pool,
  // whose rooms wait for the tasks that may read them.
  std::atomic<std::uint64_t> posted{0}, finished{0};
};

Handoff::Handoff() : queue_(std::make_unique<Queue>()) {}
Handoff::~Handoff() = default;

void Handoff::Post(std::function<void()> task) {
  queue_->Post(std::move(task));
}

void Handoff::Wait(std::size_t pending) {
  queue_->Wait(pending);
}

namespace {

// Whether one long Placemark's vertices are cut into parts too.
constexpr bool kAmongVertices = true;

constexpr std::size_t kChunk = 1 << 20;  // input bytes read at a time on one thread
constexpr std::size_t kHuge = 2 << 20;   // a huge page

struct FreeBuffer {
  void operator()(char* p) const { ::operator delete(p, std::align_val_t(kHuge)); }
};
using Buffer = std::unique_ptr<char[], FreeBuffer>;

// Room for `size` bytes, uncleared, in huge pages where the system offers
// them.
Buffer NewBuffer(std::size_t size) {
  const std::size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
  auto* p = static_cast<char*>(::operator new(rounded, std::align_val_t(kHuge)));
  AdviseHugePages(p, rounded);
  return Buffer(p);
}

// All on the caller's thread, a chunk read at a time as it comes (a pipe, a
// terminal: the caller never waits on a read that may not end while rows it
// could hand on are held back); tasks posted run as they are posted.
ScanResult ScanAlone(KmlSource& source, KmlReader& reader, Engine& engine, bool count_utf16,
                     const ChunkDone& done) {
  Preparer preparer(engine.options().text_case(), count_utf16);
  const Buffer input = NewBuffer(kChunk);
  const Buffer text = NewBuffer(Preparer::MaxOutput(kChunk));
  engine.BeginScan();
  for (;;) {
    std::size_t n = 0;
    const SourceStatus read = reader.Read(input.get(), kChunk, n);
    if (!read.ok() || n == 0) {
      SourceStatus status = read;
      if (status.ok()) {
        if (const Status finished = preparer.Finish(); !finished.ok()) {
          status = scan::PreparationFault(source, finished);
        }
      }
      return scan::EndOfText(engine, std::move(status), preparer.utf16_length(),
                             reader.source_bytes(), done);
    }
    std::size_t size = 0;
    const Status prepared = preparer.Feed(std::string_view(input.get(), n), text.get(), size);
    const std::string_view chunk(text.get(), size);
    // The rows before a fault in the text leave as they would from a larger
    // file, whose earlier chunks are already out.
    engine.ScanChunk(chunk);
    if (!prepared.ok()) {
      done(chunk, reader.source_bytes());
      return {scan::PreparationFault(source, prepared), 0};
    }
    if (!done(chunk, reader.source_bytes())) return {};
  }
}

// The rooms the pieces pass through, the stage of each, and how far each
// stage has come along the turns. Under the pool's mutex; it does no work.
class Ring {
 public:
  Ring(unsigned threads, bool at_places, const Handoff::Queue& tasks)
      : rooms_(2 * std::size_t{threads} + 2), at_places_(at_places), tasks_(tasks) {}

  // Whether a thread may read the next piece in turn now, or prepare the
  // next one, read at its place first where the text is read at places.
  // `far`: beyond a few pieces ahead of the caller's turn as well.
  bool CanRead(bool far) const {
    return !at_places_ && !reading_ && !read_end_ && Free(read_turn_) && InReach(read_turn_, far);
  }
  bool CanPrepare(bool far) const {
    if (at_places_) return !read_end_ && Free(prepare_turn_) && InReach(prepare_turn_, far);
    return prepare_turn_ < read_turn_ && At(prepare_turn_).stage == Stage::kRead;
  }

  // The next piece to read, or to prepare, taken into that stage; then the
  // stage it comes to once that is done. The input's end is ready at once.
  scan::Piece& StartReading() {
    Room& room = At(read_turn_);
    room.stage = Stage::kReading;
    room.piece.turn = read_turn_++;
    reading_ = true;
    return room.piece;
  }
  void EndReading(const scan::Piece& piece) {
    reading_ = false;
    if (piece.end) read_end_ = true;
    At(piece.turn).stage = piece.end ? Stage::kReady : Stage::kRead;
  }
  scan::Piece& StartPreparing() {
    Room& room = At(prepare_turn_);
    room.piece.turn = prepare_turn_++;
    room.stage = Stage::kPreparing;
    return room.piece;
  }
  void EndPreparing(const scan::Piece& piece) {
    if (piece.end) read_end_ = true;
    At(piece.turn).stage = Stage::kReady;
  }

  // The caller's. Its turn moves on to `turn`: whether it moved.
  bool MoveCaller(std::uint64_t turn) { return std::exchange(caller_turn_, turn) != turn; }
  // Piece `turn` where it is ready; null before.
  scan::Piece* Ready(std::uint64_t turn) {
    Room& room = At(turn);
    return room.piece.turn == turn && room.stage == Stage::kReady ? &room.piece : nullptr;
  }
  void Release(const scan::Piece& piece) {
    Room& room = At(piece.turn);
    room.stage = Stage::kFree;
    // A task posted while the piece's text was handed on may still read it.
    room.tasks_before_reuse = tasks_.posted.load(std::memory_order_relaxed);
  }

 private:
  enum class Stage : unsigned char { kFree, kReading, kRead, kPreparing, kReady };
  struct Room {
    Stage stage = Stage::kFree;
    std::uint64_t tasks_before_reuse = 0;  // posted while its text was handed on
    scan::Piece piece;
  };

  Room& At(std::uint64_t turn) { return rooms_[turn % rooms_.size()]; }
  const Room& At(std::uint64_t turn) const { return rooms_[turn % rooms_.size()]; }
  bool Free(std::uint64_t turn) const {
    const Room& room = At(turn);
    return room.stage == Stage::kFree &&
           tasks_.finished.load(std::memory_order_acquire) >= room.tasks_before_reuse;
  }
  // Where the caller scans every piece, a few ahead of its turn are read, so
  // that they wait in the cache.
  bool InReach(std::uint64_t turn, bool far) const {
    return far || turn < caller_turn_ + kReachAlone;
  }

  static constexpr std::uint64_t kReachAlone = 4;

  std::vector<Room> rooms_;
  const bool at_places_;
  const Handoff::Queue& tasks_;
  std::uint64_t read_turn_ = 0;     // the next piece to read
  std::uint64_t prepare_turn_ = 0;  // the next piece to prepare
  std::uint64_t caller_turn_ = 0;   // the next piece to take
  bool reading_ = false;            // a thread reads in turn
  bool read_end_ = false;           // the input's end is read
};

// The text over several threads, the caller's one of them: the helpers'
// threads, and what each thread takes up next. The top of this file tells
// the life of a piece.
class Pool final : public TaskRunner {
 public:
  Pool(KmlSource& source, KmlReader& reader, Engine& engine, CsvPrinter* rows, bool count_utf16,
       unsigned threads, Handoff::Queue& tasks)
      : reader_(reader),
        options_(engine.options()),
        count_utf16_(count_utf16),
        in_order_(source, engine, rows, count_utf16),
        tasks_(tasks),
        ring_(threads, reader_.at_places(), tasks) {
    StartHelpers(helpers_, threads, [this] { Help(); });
    {
      const std::lock_guard lock(mutex_);
      helped_ = !helpers_.empty();
    }
    if (helped_) tasks_.SetRunner(this);
  }
  ~Pool() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    work_.notify_all();
    for (std::thread& helper : helpers_) helper.join();  // once the tasks still queued have run
    tasks_.SetRunner(nullptr);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // The caller's: every piece in its turn.
  ScanResult Scan(const ChunkDone& done) {
    for (std::uint64_t turn = 0;; ++turn) {
      scan::Piece& piece = Await(turn);
      if (std::optional<ScanResult> result = in_order_.Take(piece, done)) return *result;
      {
        const std::lock_guard lock(mutex_);
        ring_.Release(piece);
      }
      work_.notify_one();  // the room may be read into
    }
  }

  void TasksPosted() override {
    {
      const std::lock_guard lock(mutex_);
      tasks_waiting_ = true;
    }
    work_.notify_one();
  }

 private:
  // Whether the caller reads and prepares pieces while it waits: not where
  // it scans every piece itself and the helpers can do the rest.
  bool CallerWorks() const { return !helped_ || in_order_.scan_ahead(); }

  // The caller's piece `turn`, once ready; the caller reads and prepares
  // others meanwhile where it works.
  scan::Piece& Await(std::uint64_t turn) {
    std::unique_lock lock(mutex_);
    if (ring_.MoveCaller(turn)) work_.notify_one();  // a piece may be in reach
    for (;;) {
      if (scan::Piece* piece = ring_.Ready(turn)) return *piece;
      const bool works = CallerWorks();
      if (works && ring_.CanRead(works)) {
        Read(lock);
      } else if (works && ring_.CanPrepare(works)) {
        Prepare(lock);
      } else {
        awaited_ = turn;
        caller_waits_ = true;
        turn_.wait(lock);
        caller_waits_ = false;
      }
    }
  }

  // A helper's thread: the tasks first, then pieces, until the pool stops.
  void Help() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (tasks_waiting_) {
        tasks_waiting_ = false;
        lock.unlock();
        tasks_.RunAll();
        lock.lock();
        work_.notify_one();  // a room may be free again
      } else if (stopped_) {
        return;
      } else if (ring_.CanRead(CallerWorks())) {
        Read(lock);
      } else if (ring_.CanPrepare(CallerWorks())) {
        Prepare(lock);
      } else {
        work_.wait(lock);
      }
    }
  }

  // Work on a piece, with the mutex released while it runs.
  void Read(std::unique_lock<std::mutex>& lock) {
    scan::Piece& piece = ring_.StartReading();
    lock.unlock();
    Catch(piece, [&] { reader_.ReadNext(piece); });
    lock.lock();
    ring_.EndReading(piece);
    if (piece.end) {
      Readied(piece);
    } else {
      Wake();  // to prepare it
    }
  }
  void Prepare(std::unique_lock<std::mutex>& lock) {
    scan::Piece& piece = ring_.StartPreparing();
    const bool scan_ahead = in_order_.scan_ahead();
    lock.unlock();
    Catch(piece, [&] {
      if (reader_.at_places()) reader_.ReadAtPlace(piece);
      if (!piece.end) scan::PreparePiece(piece, options_, count_utf16_, scan_ahead);
    });
    lock.lock();
    ring_.EndPreparing(piece);
    Readied(piece);
  }

  // Memory that ran out on a helper's thread ends the text there; the caller
  // rethrows it in the piece's turn.
  template <typename Work>
  static void Catch(scan::Piece& piece, const Work& work) {
    try {
      work();
    } catch (const std::bad_alloc&) {
      piece.thrown = std::current_exception();
      piece.end = true;
    }
  }

  // Work to do: the caller takes it where it waits, a helper otherwise.
  void Wake() {
    if (caller_waits_ && CallerWorks()) {
      turn_.notify_one();
    } else {
      work_.notify_one();
    }
  }
  void Readied(const scan::Piece& piece) {
    if (caller_waits_ && piece.turn == awaited_) turn_.notify_one();
  }

  scan::PieceReader reader_;  // ReadNext() by one thread at a time (the ring's reading)
  const ConvertOptions& options_;
  const bool count_utf16_;
  scan::InOrder in_order_;  // the caller's
  Handoff::Queue& tasks_;
  std::vector<std::thread> helpers_;

  std::mutex mutex_;  // over what follows
  Ring ring_;
  bool helped_ = false;         // helpers started
  bool tasks_waiting_ = false;  // posted since a helper last ran them
  bool stopped_ = false;
  std::condition_variable work_;  // the helpers': a piece or a task to take, a room free
  std::condition_variable turn_;  // the caller's: its piece is ready, or work to take
  bool caller_waits_ = false;
  std::uint64_t awaited_ = 0;  // the piece it waits for
};

// What a walk that reads only where the folders stand tells: nothing kept.
class QuietSink final : public RowSink {
 public:
  void Add(const Row&) override {}
};

// A part's rows, printed as the caller's printer prints them. A Placemark
// left open or a field too long spoils the part, which the caller then
// scans again, and so do rows past a bound; what the walk tells a look
// ahead or a survey the caller's sink does not take (RowParts).
class PartRows final : public PartSink {
 public:
  PartRows(const ConvertOptions& options, std::size_t most_rows, RowParts::Spare* spare)
      : printer(options), most_rows_(most_rows), separator_(options.separator), spare_(spare) {}
  void Add(const Row& row) override {
    if (spoiled) return;
    const std::size_t at = printer.text().size();
    printer.Add(row);
    if (among_vertices) {
      // Each one numbered from 1 in the part, in its third cell.
      spoiled = row.vertex != numbers.size() + 1;
      numbers.push_back(static_cast<std::uint32_t>(ThirdCell(printer.text(), at)));
    }
    spoiled = spoiled || printer.text().size() > (among_vertices ? 4 * most_rows_ : most_rows_);
  }
  void PlacemarkNotClosed(std::uint64_t) override { spoiled = true; }
  void FieldTooLong(std::uint64_t) override { spoiled = true; }
  void WktText(std::string_view text) override {
    if (spoiled) return;
    printer.WktText(text);
    spoiled = printer.text().size() > most_rows_;
  }
  void WktEnd() override {
    if (!spoiled) printer.WktEnd();
  }
  // What the caller's sink tells of on its own, or does there (a link
  // followed), the caller's walk tells again.
  void KeyTooLong(std::uint64_t) override { spoiled = true; }
  void CommaTuples(std::uint64_t) override { spoiled = true; }
  void NeedsLookahead() override { spoiled = true; }
  void StyleAhead() override { spoiled = true; }
  void LinkMet(std::string_view, std::string_view, std::uint64_t, std::uint64_t) override {
    spoiled = true;
  }
  void Clear() override;

  CsvPrinter printer;
  // Among vertices: where each row's number stands in the text.
  std::vector<std::uint32_t> numbers;

 private:
  // Where the third cell of the line at `at` begins: after two cells,
  // quoted or not.
  std::size_t ThirdCell(std::string_view text, std::size_t at) const {
    for (int cell = 0; cell < 2; ++cell) {
      if (at < text.size() && text[at] == '"') {
        for (++at; at < text.size(); ++at) {
          if (text[at] != '"') continue;
          if (at + 1 < text.size() && text[at + 1] == '"') {
            ++at;
          } else {
            ++at;
            break;
          }
        }
      } else {
        while (at < text.size() && text[at] != separator_) ++at;
      }
      ++at;  // the separator
    }
    return at;
  }

  const std::size_t most_rows_;
  const char separator_;
  RowParts::Spare* const spare_;

 public:
  bool given_back = false;  // its room went to the spare ones
};

}  // namespace

// At most a few, as parts among vertices are taken at most a window
// ahead: one taken, a room comes back.
struct RowParts::Spare {
  static constexpr std::size_t kMost = 8;
  std::mutex mutex;
  std::vector<CsvPrinter> printers;
};

namespace {

void PartRows::Clear() {
  printer.clear();
  numbers.clear();
  spoiled = false;
  if (!given_back) return;
  const std::lock_guard lock(spare_->mutex);
  if (spare_->printers.empty()) return;
  printer = std::move(spare_->printers.back());
  spare_->printers.pop_back();
  given_back = false;
}

// Parts: a regular file's own bytes, where the caller's sink can take a
// part's reports whole (PartSinks): a walk starts afresh at a point of rest
// with a look ahead of its own over the part it scans where the options
// need one, numbering on from the Placemarks before it and in the folders
// open before it (Engine::NumberFrom, StartInFolders). The file is cut
// into parts of a few MiB, each cut where a Placemark ends near its nominal place
// (PieceReader::CutNear, from the bytes around it alone, so that the parts
// on either side find the same cut). Each thread takes the next part in
// turn and reads, prepares and scans it end to end on its own, a sub-chunk
// at a time that stays in its cache, into the part's own sink; the caller
// takes the parts in order, one hand-off each: a part that began where the
// caller's walk is at rest and ended at rest in its own walk gives the
// reports the caller's walk would, which it takes whole; any other (a cut
// inside a Placemark, a fault, a part's sink spoiled) the caller reads,
// prepares and scans again itself
// from the file. Parts are taken at most a window ahead of the caller's
// turn, which bounds memory; the caller works on parts too while its turn's
// part is not done, and the threads run the handoff's tasks between
// sub-chunks. Where the rows number the Placemarks, a first pass over each
// part counts the tags that open one, and each part numbers its own on
// from the count before it; the caller takes the part's rows only where
// that is the number its walk has come to (a Placemark tag in a comment,
// say, makes the count wrong: the parts after it are scanned again). With
// folders, that first pass is a walk over the part that reads only what
// tells where folders stand (FolderWalk): what the part does to the folders
// before it (Engine::FolderSteps), folded in order into the folders open
// where each part begins, in which its walk starts; and the Placemarks it
// opens, exactly. The caller takes a part's rows only where its walk stands
// in those same folders.
//
// An archive's text is read so too, from a window that a thread of its own
// inflates ahead (`inflated`, of the `size` the archive tells): parts, their
// cuts and their counts are taken only within a window's reach of the
// caller's turn, and the bytes before its turn are given up as it moves on.
class PartPool final : public TaskRunner {
 public:
  PartPool(KmlSource& source, KmlReader& reader, Engine& engine, PartSinks& sinks, unsigned threads,
           Handoff::Queue& tasks, std::uint64_t size, bool count_utf16,
           InflateAhead* inflated = nullptr)
      : source_(source),
        reader_(reader),
        engine_(engine),
        sinks_(sinks),
        options_(engine.options()),
        tasks_(tasks),
        inflated_(inflated),
        size_(size),
        // A part among vertices prints two or three times its bytes: half
        // the smallest parts keep the rows ahead within memory.
        part_size_(AmongVertices(engine, sinks, inflated)
                       ? kSmallestPart / 2
                       : PartSize(size_, threads, WideRows(options_))),
        parts_((size_ + part_size_ - 1) / part_size_),
        numbered_(options_.ids),
        folders_(options_.folders),
        among_vertices_(AmongVertices(engine, sinks, inflated)),
        slots_(Slots(threads)),
        reach_(inflated != nullptr ? InflatedReach(threads) : slots_.size()),
        keeps_text_(sinks.with_text()),
        count_utf16_(count_utf16),
        truth_(options_.text_case(), count_utf16),
        window_(reach_) {
    if (folders_) steps_.resize(parts_);
    if (numbered_ || folders_) {
      counts_.resize(parts_);
      counted_.resize(parts_);
      bases_.resize(parts_ + 1);
    } else {
      counted_upto_ = parts_;  // nothing to count
    }
    for (Part& part : slots_) {
      if (keeps_text_) part.text = scan::NewPageBuffer(TextRoom());
      // A folder's path on each row may take more than the Placemark.
      part.sink = sinks_.NewPart((folders_ ? part_size_ : part_size_ / 2) + kSub);
      if (options_.needs_lookahead()) {
        part.lookahead = std::make_unique<SourceLookahead>(source, options_);
      }
      part.engine =
          std::make_unique<Engine>(*part.sink, options_, part.lookahead.get(), sinks_.purpose());
    }
    StartHelpers(helpers_, threads, [this] { Help(); });
    if (!helpers_.empty()) tasks_.SetRunner(this);
  }
  ~PartPool() {
    {
      const std::lock_guard lock(mutex_);
      stopped_.store(true, std::memory_order_relaxed);
    }
    work_.notify_all();
    for (std::thread& helper : helpers_) helper.join();  // once the tasks still queued have run
    tasks_.SetRunner(nullptr);
  }
  PartPool(const PartPool&) = delete;
  PartPool& operator=(const PartPool&) = delete;

  // Parts of this size, or fewer threads: each thread takes several, so
  // that one slow part holds the others up little, and the parts' rows a
  // window ahead stay well within memory.
  static std::uint64_t PartSize(std::uint64_t size, unsigned threads, bool wide) {
    return std::clamp<std::uint64_t>(size / (16 * std::uint64_t{threads}), kSmallestPart,
                                     wide ? kSmallestPart : kLargestPart);
  }
  // Rows of many columns, or of values read ahead, take more room than a
  // part's own bytes: in parts of 2 MiB --all held 87 MiB on 1 GiB at
  // fifteen threads, in parts of 1 MiB 50 MiB, at about the same speed.
  // Whether one long Placemark's vertices may be cut among: the rows alone
  // (no text for a window's pane) of a file read at any offset.
  static bool AmongVertices(const Engine& engine, const PartSinks& sinks,
                            const InflateAhead* inflated) {
    return kAmongVertices && engine.RestartsAmongVertices() &&
           sinks.purpose() == Engine::Purpose::kRows && !sinks.with_text() && inflated == nullptr;
  }
  static bool WideRows(const ConvertOptions& options) {
    return options.needs_lookahead() || options.folders || options.details || options.data ||
           options.table || options.track_data;
  }
  // The window an inflated text is read from: every part that may be
  // taken, and the bytes around its cuts.
  static std::size_t Window(std::uint64_t size, unsigned threads) {
    return static_cast<std::size_t>(
        InflatedReach(threads) * PartSize(size, threads, /*wide=*/false) + 2 * kAround);
  }

  void TasksPosted() override {
    tasks_waiting_.store(true, std::memory_order_release);
    {
      const std::lock_guard lock(mutex_);  // a thread about to wait sees it
    }
    work_.notify_one();
    turn_.notify_one();
  }

  // The caller's: every part in its turn, then whatever follows the last.
  ScanResult Scan(const ChunkDone& done) {
    engine_.BeginScan();
    for (std::uint64_t turn = 0; turn < parts_; ++turn) {
      Part& part = Await(turn, own_);
      if (part.thrown) std::rethrow_exception(part.thrown);
      if (!own_) own_.emplace();
      Buffers& buffers = *own_;
      std::optional<ScanResult> result;
      if (part.scanned && part.among != Engine::Among::kNone && part.start == truth_.bytes_read() &&
          truth_.at_rest() && engine_.SettleAmongVertices(part.among)) {
        // Among one long Placemark's vertices, numbered on from the walk's.
        utf16_before_ += truth_.utf16_length();
        truth_ = part.preparer;
        part.sink->vertices_before = engine_.vertices_given();
        engine_.SkipAmongVertices(*part.engine);
        sinks_.Take(*part.sink);
        ++parts_ahead_;
        if (!done({}, Progress(part.end))) result = ScanResult{};
      } else if (part.scanned && part.start == truth_.bytes_read() && truth_.at_rest() &&
                 engine_.AtRestInFolders() && part.engine->AtRestInFolders() &&
                 engine_.InFolders(part.folders) &&
                 (!numbered_ || part.numbered_from == engine_.placemarks_numbered())) {
        utf16_before_ += truth_.utf16_length();
        truth_ = part.preparer;
        engine_.SkipScanned(*part.engine);
        sinks_.Take(*part.sink);
        ++parts_ahead_;
        if (!done(std::string_view(part.text.get(), part.size), Progress(part.end))) {
          result = ScanResult{};
        }
      } else if (part.scanned && part.start != truth_.bytes_read()) {
        // Parts meet where they cut each other: not where the file
        // changed under them.
        result = ScanResult{{SourceStatus::Code::kRead,
                             "the file changed while it was read",
                             0,
                             "the file changed while it was read",
                             0,
                             {}},
                            0,
                            parts_ahead_};
      } else {
        std::uint64_t end = 0;
        SourceStatus cut = Cut((turn + 1) * part_size_, buffers.raw.get(), end);
        if (cut.ok()) {
          result = Redo(end, buffers, done);
        } else {
          // The bytes before the fault are scanned first, as from one
          // thread: it stands within the bytes the cut was looked for in.
          result = Redo((turn + 1) * part_size_ + scan::PieceReader::kLookBack, buffers, done);
          if (!result) {
            result =
                scan::EndOfText(engine_, std::move(cut), 0, Progress(truth_.bytes_read()), done);
          }
        }
      }
      {
        const std::lock_guard lock(mutex_);
        part.done = false;
        // A task posted while the part's text was handed on may still read it.
        part.tasks_before_reuse = tasks_.posted.load(std::memory_order_relaxed);
        ++turn_taken_;
      }
      // The next part's cut is read from a little before its nominal start.
      if (inflated_ != nullptr) {
        inflated_->Release(std::min(truth_.bytes_read(), (turn + 1) * part_size_ - kAround));
      }
      work_.notify_one();  // a part's slot is free
      if (result) {
        result->chunks_ahead = parts_ahead_;
        return *result;
      }
    }
    // What a file grown since it was opened holds past its size, then the
    // end.
    if (!own_) own_.emplace();
    if (std::optional<ScanResult> result = Redo(UINT64_MAX, *own_, done)) {
      result->chunks_ahead = parts_ahead_;
      return *result;
    }
    SourceStatus status;
    if (const Status finished = truth_.Finish(); !finished.ok()) {
      status = scan::PreparationFault(source_, finished);
    }
    ScanResult result = scan::EndOfText(engine_, std::move(status), utf16_length(),
                                        Progress(truth_.bytes_read()), done);
    result.chunks_ahead = parts_ahead_;
    return result;
  }

 private:
  // Bytes read, prepared and scanned at a time: they stay in one
  // processor's own cache.
  static constexpr std::size_t kSub = std::size_t{1} << 18;
  static constexpr std::uint64_t kSmallestPart = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kLargestPart = std::uint64_t{2} << 20;
  static constexpr std::size_t kAround = scan::PieceReader::kBefore + scan::PieceReader::kLookBack;
  // Parts among vertices taken ahead at most: the caller, who numbers
  // their rows, sets the pace.
  static constexpr std::size_t kMostAmongAhead = 8;

  static std::size_t Slots(unsigned threads) { return 2 * std::size_t{threads} + 2; }
  // Parts taken ahead of the caller's turn in an inflated text: one
  // thread inflates more slowly than each scans, so that a few more parts
  // than threads keep them all busy, in less memory.
  static std::size_t InflatedReach(unsigned threads) {
    return std::min(Slots(threads), std::size_t{threads} + 2);
  }

  // A part's prepared text, a sub-chunk at a time: a part runs from a
  // nominal place's cut to within a look-back past the next one.
  std::size_t TextRoom() const {
    const auto most = static_cast<std::size_t>(part_size_) + scan::PieceReader::kLookBack;
    return Preparer::MaxOutput(most) + 8 * (most / kSub + 2);
  }

  // What `done` is told of the input taken at `offset` of the text: an
  // archive's bytes in proportion.
  std::uint64_t Progress(std::uint64_t offset) const {
    if (inflated_ == nullptr || size_ == 0) return offset;
    const double share = std::min(1.0, static_cast<double>(offset) / static_cast<double>(size_));
    return static_cast<std::uint64_t>(share * static_cast<double>(source_.size()));
  }

  // A part and its room: its bytes, how its preparation and walk ended, its
  // rows. `done` is under the mutex; the rest is the thread's that works on
  // it, then the caller's once done.
  struct Part {
    bool done = false;
    std::uint64_t start = 0, end = 0;  // bytes of the file
    bool scanned = false;              // from start to end, `sink` holds all its rows
    std::uint64_t numbered_from = 0;   // the Placemarks counted before it
    Engine::Folders folders;           // open where it begins, as folded
    // Cut at both ends among one long Placemark's vertices, and scanned
    // from there as far as it stayed among them.
    Engine::Among among = Engine::Among::kNone;
    Preparer preparer;
    std::unique_ptr<PartSink> sink;
    std::unique_ptr<SourceLookahead> lookahead;  // over the part alone, where the options need one
    std::unique_ptr<Engine> engine;
    std::exception_ptr thrown;             // memory that ran out on another thread
    scan::PageBuffer text;                 // its prepared text, where the caller wants it
    std::size_t size = 0;                  // of that text
    std::uint64_t tasks_before_reuse = 0;  // posted while its text was handed on
  };

  // A thread's own, made when it first takes a part: a sub-chunk of bytes
  // read, and its prepared text.
  struct Buffers {
    // A constructor of its own, not member initializers, so that the pool
    // can make one before its own class is complete.
    Buffers()
        : raw(scan::NewPageBuffer(std::max(kSub, kAround))),
          text(scan::NewPageBuffer(Preparer::MaxOutput(kSub))) {}
    scan::PageBuffer raw;
    scan::PageBuffer text;
    QuietSink quiet;
    std::unique_ptr<Engine> folder_walk;  // with folders, FolderWalk's
  };

  // The options of FolderWalk's walk (Engine::Purpose::kFolders): those
  // that change where folders and Placemarks begin and end, and the case
  // the text is prepared in. A guess where they miss a case: the caller
  // takes a part's rows only where its walk stands in the folders guessed.
  static ConvertOptions FolderWalkOptions(const ConvertOptions& options) {
    ConvertOptions walk;
    walk.letter_case = options.letter_case;
    walk.ids = options.ids;
    walk.folders = true;
    walk.overlays = options.overlays;
    walk.links = options.links;
    walk.details = options.details || options.table;
    walk.details_form = options.details_form;
    walk.plain = options.plain;
    return walk;
  }

  // Up to `size` bytes from `offset` on, fewer only at the input's end.
  SourceStatus ReadFull(std::uint64_t offset, char* data, std::size_t size,
                        std::size_t& got) const {
    got = 0;
    while (got < size) {
      std::size_t n = 0;
      const SourceStatus read = reader_.ReadAt(offset + got, data + got, size - got, n);
      if (!read.ok()) return read;
      if (n == 0) break;
      got += n;
    }
    return {};
  }

  // The cut near `nominal`, found from the bytes around it alone: 0 at the
  // start, the size at and past the end. Where no Placemark ends near it,
  // one long Placemark's vertices may be cut (`among`).
  SourceStatus Cut(std::uint64_t nominal, char* room, std::uint64_t& cut,
                   Engine::Among* among = nullptr) const {
    if (among != nullptr) *among = Engine::Among::kNone;
    if (nominal == 0 || nominal >= size_) {
      cut = std::min(nominal, size_);
      return {};
    }
    const std::uint64_t from =
        nominal - std::min<std::uint64_t>(nominal, scan::PieceReader::kBefore);
    std::size_t have = 0;
    SourceStatus read = ReadFull(from, room, kAround, have);
    if (!read.ok()) return read;
    const std::string_view bytes(room, have);
    const auto at = static_cast<std::size_t>(nominal - from);
    std::size_t near = scan::PieceReader::CutNear(bytes, at);
    if (among_vertices_ && !scan::PieceReader::EndsPlacemark(bytes, near)) {
      std::size_t vertex_cut = 0;
      const Engine::Among found = scan::PieceReader::CutAmongVertices(bytes, at, vertex_cut);
      if (found != Engine::Among::kNone) {
        near = vertex_cut;
        if (among != nullptr) *among = found;
      }
    }
    cut = from + near;
    return {};
  }

  // Part `index`, read, prepared and scanned from a fresh walk; left
  // unscanned where anything but rows came of it, for the caller to redo.
  void Work(std::uint64_t index, Part& part, Buffers& buffers) {
    part.scanned = false;
    Engine::Among starts = Engine::Among::kNone, ends = Engine::Among::kNone;
    if (!Cut(index * part_size_, buffers.raw.get(), part.start, &starts).ok() ||
        !Cut((index + 1) * part_size_, buffers.raw.get(), part.end, &ends).ok()) {
      return;
    }
    // A track's points only: a LineString's short tuples print three or
    // four times their bytes, and fifteen threads of them held 75 MiB (a
    // track's 41 MiB) for a 0.66 of one thread's time; its parts are
    // scanned again by the caller, as before.
    part.among = starts == ends && starts == Engine::Among::kTrack ? starts : Engine::Among::kNone;
    if (part.among != Engine::Among::kNone) {
      // A part among vertices holds twice the rows of its bytes or more:
      // fewer are taken ahead from now on, as the caller takes them at its
      // pace, before these rows are made.
      const std::lock_guard lock(mutex_);
      window_ = std::min({window_, helpers_.size() + 1, kMostAmongAhead});
    }
    part.preparer = Preparer(options_.text_case(), count_utf16_, part.start);
    part.size = 0;
    part.sink->Clear();
    part.sink->among_vertices = part.among != Engine::Among::kNone;
    part.numbered_from = numbered_ ? bases_[index] : 0;
    if (part.lookahead) part.lookahead->Restrict(part.start, part.end, part.numbered_from);
    part.engine->BeginScan();
    if (numbered_) part.engine->NumberFrom(part.numbered_from);
    if (part.among != Engine::Among::kNone) {
      part.engine->BeginAmongVertices(part.among);
    } else if (folders_) {
      // A walk that begins inside a NetworkLink is not one the caller's
      // walk takes.
      if (part.folders.in_link) return;
      part.engine->StartInFolders(part.folders);
    }
    for (std::uint64_t at = part.start; at < part.end;) {
      if (tasks_waiting_.load(std::memory_order_acquire)) RunTasks();
      if (stopped_.load(std::memory_order_relaxed)) return;
      std::size_t got = 0;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kSub, part.end - at));
      if (!ReadFull(at, buffers.raw.get(), want, got).ok() || got < want) return;
      std::size_t size = 0;
      char* text = keeps_text_ ? part.text.get() + part.size : buffers.text.get();
      if (!part.preparer.Feed(std::string_view(buffers.raw.get(), got), text, size).ok()) return;
      if (keeps_text_) part.size += size;
      part.engine->ScanChunk(std::string_view(text, size));
      if (part.sink->spoiled) return;
      at += got;
    }
    // The part's end is where the next value begins a tuple.
    if (part.among != Engine::Among::kNone &&
        (!part.engine->SettleAmongVertices(part.among) ||
         !part.engine->StillAmongVertices(part.among) || part.sink->spoiled)) {
      return;
    }
    part.scanned = true;
  }

  // The caller's own walk over the file from where it stands to `end` (or
  // the input's end), as on one thread: what the scan comes to where it ends
  // there; nothing while it goes on.
  std::optional<ScanResult> Redo(std::uint64_t end, Buffers& buffers, const ChunkDone& done) {
    for (std::uint64_t at = truth_.bytes_read(); at < end;) {
      if (tasks_waiting_.load(std::memory_order_acquire)) RunTasks();
      // A task that `done` posted may still read the text.
      AwaitTasks(text_posted_);
      // Past the last part nothing but this walk reads the text.
      if (inflated_ != nullptr && end == UINT64_MAX) inflated_->Release(at);
      std::size_t got = 0;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kSub, end - at));
      SourceStatus read = ReadFull(at, buffers.raw.get(), want, got);
      // The bytes before a read fault are scanned, as from one thread.
      if (!read.ok() && got == 0) {
        return scan::EndOfText(engine_, std::move(read), 0, Progress(at), done);
      }
      if (got == 0) break;
      std::size_t size = 0;
      const Status prepared =
          truth_.Feed(std::string_view(buffers.raw.get(), got), buffers.text.get(), size);
      const std::string_view text(buffers.text.get(), size);
      engine_.ScanChunk(text);
      at += got;
      if (!prepared.ok()) {
        done(text, Progress(at));
        return ScanResult{scan::PreparationFault(source_, prepared), 0, 0};
      }
      const bool go_on = done(text, Progress(at));
      text_posted_ = tasks_.posted.load(std::memory_order_relaxed);
      if (!go_on) return ScanResult{};
      if (!read.ok()) return scan::EndOfText(engine_, std::move(read), 0, Progress(at), done);
      if (got < want) break;
    }
    return std::nullopt;
  }

  // Returns once the first `posted` tasks have run, running them here where
  // no other thread does.
  void AwaitTasks(std::uint64_t posted) {
    while (tasks_.finished.load(std::memory_order_acquire) < posted) {
      RunTasks();
      if (tasks_.finished.load(std::memory_order_acquire) < posted) std::this_thread::yield();
    }
  }

  void RunTasks() {
    tasks_waiting_.store(false, std::memory_order_relaxed);
    tasks_.RunAll();
  }

  // Whether a part may be taken now: the next one, within the window, once
  // the Placemarks before it are counted where they are numbered.
  bool CanTake() const {
    return next_ < parts_ && next_ < turn_taken_ + window_ && next_ < counted_upto_ &&
           tasks_.finished.load(std::memory_order_acquire) >=
               slots_[next_ % slots_.size()].tasks_before_reuse &&
           !stopped_.load(std::memory_order_relaxed);
  }
  // The folders' steps are kept a window ahead of the caller's turn.
  bool CanCount() const {
    return (numbered_ || folders_) && next_count_ < parts_ &&
           (!folders_ || next_count_ < turn_taken_ + 2 * slots_.size()) &&
           (inflated_ == nullptr || next_count_ < turn_taken_ + reach_) &&
           !stopped_.load(std::memory_order_relaxed);
  }

  // The tags that open a Placemark in part `index`, counted from its bytes
  // alone: "<Placemark" in any letter case before a space, '>' or '/', but
  // not one with a targetId, which changes a Placemark and numbers none. A
  // guess where such a tag stands in a comment or a CDATA section. With
  // `folder_tags`, whether a tag may open or end a Folder or a NetworkLink.
  std::uint64_t CountPlacemarks(std::uint64_t index, Buffers& buffers,
                                bool* folder_tags = nullptr) const {
    static constexpr std::string_view kOpen = "<PLACEMARK";
    static constexpr std::size_t kTail = 16;  // a tag's head, carried on to the next bytes
    std::uint64_t start = 0, end = 0;
    char* raw = buffers.raw.get();
    if (!Cut(index * part_size_, raw, start).ok() ||
        !Cut((index + 1) * part_size_, raw, end).ok()) {
      return 0;
    }
    std::uint64_t count = 0;
    std::size_t carried = 0;
    for (std::uint64_t at = start;;) {
      std::size_t got = 0;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kSub - carried, end - at));
      if (!ReadFull(at, raw + carried, want, got).ok()) return count;
      at += got;
      const std::size_t size = carried + got;
      const bool last = at >= end || got < want;
      const std::size_t upto = last ? size : size - std::min(size, kTail);
      const std::string_view bytes(raw, size);
      for (std::size_t k = 0; k < upto; ++k) {
        const void* lt = std::memchr(raw + k, '<', upto - k);
        if (lt == nullptr) break;
        k = static_cast<std::size_t>(static_cast<const char*>(lt) - raw);
        if (folder_tags != nullptr && !*folder_tags) *folder_tags = FolderTag(bytes.substr(k));
        if (k + kOpen.size() >= size || !SameLetters(bytes.substr(k, kOpen.size()), kOpen)) {
          continue;
        }
        const char after = raw[k + kOpen.size()];
        if (after != ' ' && after != '\t' && after != '\r' && after != '\n' && after != '>' &&
            after != '/') {
          continue;
        }
        const std::size_t gt = bytes.find('>', k);
        const std::string_view tag = bytes.substr(k, gt == std::string_view::npos ? gt : gt - k);
        if (!HasTargetId(tag.substr(1), /*any_case=*/true)) ++count;
      }
      if (last) return count;
      carried = size - upto;
      std::memmove(raw, raw + upto, carried);
    }
  }

  // With folders, part `index` walked from a point of rest in no folders,
  // reading only where folders stand: its steps, and the Placemarks it
  // opens into `count`; nothing where it cannot be read or prepared. The
  // steps of a part that ends inside a Placemark are those as far as it
  // came: the caller scans it again, and the parts after it, where wrong.
  std::optional<Engine::FolderSteps> FolderWalk(std::uint64_t index, Buffers& buffers,
                                                std::uint64_t& count) const {
    std::uint64_t start = 0, end = 0;
    if (!Cut(index * part_size_, buffers.raw.get(), start).ok() ||
        !Cut((index + 1) * part_size_, buffers.raw.get(), end).ok()) {
      return std::nullopt;
    }
    if (!buffers.folder_walk) {
      buffers.folder_walk = std::make_unique<Engine>(buffers.quiet, FolderWalkOptions(options_),
                                                     nullptr, Engine::Purpose::kFolders);
    }
    Engine& walk = *buffers.folder_walk;
    Preparer preparer(options_.text_case(), /*count_utf16=*/false, start);
    walk.BeginScan();
    walk.KeepFolderSteps();
    for (std::uint64_t at = start; at < end;) {
      if (stopped_.load(std::memory_order_relaxed)) return std::nullopt;
      std::size_t got = 0;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kSub, end - at));
      if (!ReadFull(at, buffers.raw.get(), want, got).ok() || got < want) return std::nullopt;
      std::size_t size = 0;
      if (!preparer.Feed(std::string_view(buffers.raw.get(), got), buffers.text.get(), size).ok()) {
        return std::nullopt;
      }
      walk.ScanChunk(std::string_view(buffers.text.get(), size));
      at += got;
    }
    count = walk.placemarks_numbered();
    return walk.TakeFolderSteps();
  }

  // Whether `tag`, from its '<', may open or end a Folder or a NetworkLink.
  static bool FolderTag(std::string_view tag) {
    static constexpr std::string_view kFolder = "FOLDER", kLink = "NETWORKLINK";
    const std::size_t name = tag.size() > 1 && tag[1] == '/' ? 2 : 1;
    return SameLetters(tag.substr(name, kFolder.size()), kFolder) ||
           SameLetters(tag.substr(name, kLink.size()), kLink);
  }

  // Counts the next part's Placemarks, and with folders takes its steps,
  // the mutex released meanwhile.
  void CountNext(std::unique_lock<std::mutex>& lock, std::optional<Buffers>& buffers) {
    const std::uint64_t index = next_count_++;
    lock.unlock();
    std::uint64_t count = 0;
    std::optional<Engine::FolderSteps> steps;
    try {
      if (!buffers) buffers.emplace();
      // A part without a folder's tag leaves the folders as they are
      // (unless it names one whose name is still to come).
      bool folder_tags = false;
      count = CountPlacemarks(index, *buffers, folders_ ? &folder_tags : nullptr);
      if (folder_tags) {
        steps = FolderWalk(index, *buffers, count);
      } else if (folders_) {
        steps.emplace();
      }
    } catch (const std::bad_alloc&) {
      // A wrong count, or folders, only make the parts after it scanned again.
    }
    lock.lock();
    counts_[index] = count;
    if (folders_) steps_[index] = std::move(steps);
    counted_[index] = true;
    const std::uint64_t before = counted_upto_;
    while (counted_upto_ < parts_ && counted_[counted_upto_]) {
      bases_[counted_upto_ + 1] = bases_[counted_upto_] + counts_[counted_upto_];
      ++counted_upto_;
    }
    if (counted_upto_ != before) {
      work_.notify_one();  // a part may be taken
      turn_.notify_one();
    }
  }

  // Takes the next part and works on it, the mutex released meanwhile; with
  // folders, those open where it begins are folded from the steps before it.
  void TakeAndWork(std::unique_lock<std::mutex>& lock, std::optional<Buffers>& buffers) {
    const std::uint64_t index = next_++;
    Part& part = slots_[index % slots_.size()];
    if (folders_) {
      for (; folded_upto_ < index; ++folded_upto_) {
        std::optional<Engine::FolderSteps>& steps = steps_[folded_upto_];
        // A part that could not be walked leaves the folders as they were.
        if (steps) Engine::FoldSteps(folded_, *steps);
        steps.reset();
      }
      part.folders = folded_;
    }
    lock.unlock();
    try {
      if (!buffers) buffers.emplace();
      Work(index, part, *buffers);
    } catch (const std::bad_alloc&) {
      part.thrown = std::current_exception();
    }
    lock.lock();
    part.done = true;
    if (index == turn_taken_) turn_.notify_one();
  }

  // The caller's part `turn`, once done; it works on others meanwhile.
  Part& Await(std::uint64_t turn, std::optional<Buffers>& buffers) {
    Part& part = slots_[turn % slots_.size()];
    // The caller's buffers may be worked in: a task may still read the text
    // it handed on last.
    AwaitTasks(text_posted_);
    std::unique_lock lock(mutex_);
    for (;;) {
      if (part.done && turn < next_) return part;
      if (tasks_waiting_.load(std::memory_order_acquire)) {
        lock.unlock();
        RunTasks();
        lock.lock();
      } else if (CanTake()) {
        TakeAndWork(lock, buffers);
      } else if (CanCount()) {
        CountNext(lock, buffers);
      } else {
        turn_.wait(lock);
      }
    }
  }

  // A helper's thread: the tasks first, then parts, until the pool stops.
  void Help() {
    std::optional<Buffers> buffers;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (tasks_waiting_.load(std::memory_order_acquire)) {
        lock.unlock();
        RunTasks();
        lock.lock();
      } else if (stopped_.load(std::memory_order_relaxed)) {
        return;
      } else if (CanTake()) {
        TakeAndWork(lock, buffers);
      } else if (CanCount()) {
        CountNext(lock, buffers);
      } else {
        work_.wait(lock);
      }
    }
  }

  KmlSource& source_;
  KmlReader& reader_;
  Engine& engine_;
  PartSinks& sinks_;
  const ConvertOptions& options_;
  Handoff::Queue& tasks_;
  InflateAhead* const inflated_;  // where the text is an archive's
  const std::uint64_t size_, part_size_, parts_;
  const bool numbered_;  // the rows number the Placemarks
  const bool folders_;   // the rows carry their folders
  // One long Placemark's vertices may be cut and scanned in parts.
  const bool among_vertices_;
  std::vector<Part> slots_;  // part k in slots_[k % size]
  const std::size_t reach_;  // parts taken at most ahead of the caller's turn
  std::vector<std::thread> helpers_;
  // The caller's. Its buffers outlive the scan: a task still queued may
  // read the text it handed on last.
  std::optional<Buffers> own_;
  std::uint64_t text_posted_ = 0;  // tasks posted once the text in own_ was handed on
  const bool keeps_text_;          // each part's prepared text, for `done`
  const bool count_utf16_;
  Preparer truth_;                  // as one preparer of the whole text would stand
  std::uint64_t utf16_before_ = 0;  // counted by the preparers truth_ took over from
  std::uint64_t utf16_length() const { return utf16_before_ + truth_.utf16_length(); }
  std::uint64_t parts_ahead_ = 0;

  std::mutex mutex_;              // over what follows and the parts' `done`
  std::uint64_t next_ = 0;        // the next part to take
  std::uint64_t turn_taken_ = 0;  // parts the caller has taken
  std::size_t window_;            // parts taken ahead of the caller's turn at most
  // Where numbered: each part's Placemarks as counted, whether counted, and
  // the count before each of the first counted_upto_ parts and after them.
  std::vector<std::uint64_t> counts_;
  std::vector<bool> counted_;
  std::vector<std::uint64_t> bases_;
  std::uint64_t counted_upto_ = 0;
  std::uint64_t next_count_ = 0;  // the next part to count
  // With folders: each part's steps, once walked and until folded, and the
  // folders open where the first folded_upto_ parts end.
  std::vector<std::optional<Engine::FolderSteps>> steps_;
  Engine::Folders folded_;
  std::uint64_t folded_upto_ = 0;
  std::condition_variable work_;            // the helpers': a part or a task to take
  std::condition_variable turn_;            // the caller's: its part is done, or a task to run
  std::atomic<bool> tasks_waiting_{false};  // posted since a thread last ran them
  std::atomic<bool> stopped_{false};
};

// An archive's text in parts, inflated ahead on a thread of its own;
// nothing where that thread cannot be started.
std::optional<ScanResult> ScanInflated(KmlSource& source, KmlReader& reader, Engine& engine,
                                       const ChunkDone& done, Handoff::Queue& tasks,
                                       unsigned threads, PartSinks& parts, std::uint64_t size,
                                       bool count_utf16) {
  threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, size / (2 * kChunk) + 1));
  std::optional<InflateAhead> inflated;
  try {
    inflated.emplace(reader, PartPool::Window(size, threads));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  reader.ReadThrough(&*inflated);
  // Whatever way the scan ends: the pool's threads stop reading, then the
  // window stops inflating, then the reading reads its own bytes again.
  struct Restore {
    KmlReader& reader;
    ~Restore() { reader.ReadThrough(nullptr); }
  } restore{reader};
  struct Stop {
    InflateAhead& inflated;
    ~Stop() { inflated.Close(); }
  };
  PartPool pool(source, reader, engine, parts, threads, tasks, size, count_utf16, &*inflated);
  const Stop stop{*inflated};
  return pool.Scan(done);
}

}  // namespace

RowParts::RowParts(CsvPrinter& rows, const ConvertOptions& options, bool with_text)
    : rows_(rows), options_(options), with_text_(with_text), spare_(std::make_unique<Spare>()) {}
RowParts::~RowParts() = default;

std::unique_ptr<PartSink> RowParts::NewPart(std::size_t most_bytes) {
  return std::make_unique<PartRows>(options_, most_bytes, spare_.get());
}

void RowParts::Take(PartSink& part) {
  auto& rows = static_cast<PartRows&>(part);
  if (rows.among_vertices && !rows.numbers.empty()) {
    rows_.TakeNumbered(rows.printer, rows.numbers, rows.vertices_before);
    // Their room, larger than other parts', is kept for the next such part
    // or given back.
    CsvPrinter room(options_);
    std::swap(room, rows.printer);
    rows.given_back = true;
    const std::lock_guard lock(spare_->mutex);
    if (spare_->printers.size() < Spare::kMost) spare_->printers.push_back(std::move(room));
  } else {
    rows_.Take(rows.printer);
  }
}

ScanResult ScanSource(KmlSource& source, KmlReader& reader, Engine& engine, bool count_utf16,
                      const ChunkDone& done, Handoff* handoff, unsigned threads, CsvPrinter* rows,
                      PartSinks* parts) {
  Handoff own;
  Handoff& tasks = handoff != nullptr ? *handoff : own;
  const unsigned processors = UsableProcessors();
  threads = std::min({threads == 0 ? processors : threads, processors, kMostScanThreads});
  // A small file, or one processor, gains nothing from more threads.
  if (threads < 2 || !source.regular() || source.size() <= kChunk) {
    return ScanAlone(source, reader, engine, count_utf16, done);
  }
  // The UTF-16 length is counted in parts too, where the parts' text is wanted.
  const bool in_parts = parts != nullptr && (!count_utf16 || parts->with_text());
  if (in_parts && reader.reads_at()) {
    // As many threads as keep each at least a few parts' work.
    threads =
        static_cast<unsigned>(std::min<std::uint64_t>(threads, source.size() / (2 * kChunk) + 1));
    if (threads < 2) return ScanAlone(source, reader, engine, count_utf16, done);
    PartPool pool(source, reader, engine, *parts, threads, *tasks.queue_, source.size(),
                  count_utf16);
    return pool.Scan(done);
  }
  std::uint64_t inflated = 0;
  // A size past what deflating can shrink the archive from is not believed
  // (the parts are counted from it); the text is read as a stream then.
  constexpr std::uint64_t kMostInflation = 1032;
  if (in_parts && reader.inflated_size(inflated) && inflated > kChunk &&
      inflated / kMostInflation <= source.size()) {
    if (std::optional<ScanResult> result = ScanInflated(source, reader, engine, done, *tasks.queue_,
                                                        threads, *parts, inflated, count_utf16)) {
      return *result;
    }
  }
  Pool pool(source, reader, engine, rows, count_utf16, threads, *tasks.queue_);
  return pool.Scan(done);
}

}  // namespace vestorn
