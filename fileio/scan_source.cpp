// Preparing and scanning a source: on the caller's thread alone, or over the
// machine's processors, where pieces of the text are read, prepared and
// scanned side by side and taken in order.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "csv_printer.h"
#include "scan_source.h"
#include "tags.h"  // SameLetters

namespace vestorn {

struct Handoff::Queue {
  std::mutex mutex;                         // over what follows, and over the pool's state
  std::condition_variable* wake = nullptr;  // the pool's, while its threads take tasks
  std::condition_variable ran;              // a task has run
  std::deque<std::function<void()>> tasks;  // the first one may be running
  bool running = false;                     // a thread is running them
  bool failed = false;                      // a task threw: the rest are dropped
  std::exception_ptr thrown;                // what it threw, for Wait()
  std::uint64_t posted = 0, finished = 0;   // tasks posted, and run or dropped
};

Handoff::Handoff() : queue_(std::make_unique<Queue>()) {}
Handoff::~Handoff() = default;

void Handoff::Post(std::function<void()> task) {
  {
    const std::lock_guard lock(queue_->mutex);
    if (queue_->wake != nullptr) {
      queue_->tasks.push_back(std::move(task));
      ++queue_->posted;
      queue_->wake->notify_one();
      return;
    }
  }
  // No thread takes tasks: the queue is empty, so this one comes in order.
  task();
}

void Handoff::Wait(std::size_t pending) {
  std::unique_lock lock(queue_->mutex);
  queue_->ran.wait(lock, [&] { return queue_->tasks.size() <= pending; });
  if (queue_->thrown) std::rethrow_exception(std::exchange(queue_->thrown, nullptr));
}

namespace {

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

// Room for `size` bytes, uncleared, at the start of a page: a file's pages
// are copied into it whole, much faster than across pages.
constexpr std::size_t kPage = 4096;
struct FreePages {
  void operator()(char* p) const { ::operator delete(p, std::align_val_t(kPage)); }
};
using PageBuffer = std::unique_ptr<char[], FreePages>;
PageBuffer NewPageBuffer(std::size_t size) {
  return PageBuffer(static_cast<char*>(::operator new(size, std::align_val_t(kPage))));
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

bool InText(const SourceStatus& status) {
  return status.code == SourceStatus::Code::kNotUtf8 ||
         status.code == SourceStatus::Code::kNulByte ||
         status.code == SourceStatus::Code::kNotInEncoding;
}

// How a text ends: the status, rows of a fault in the text left as a larger
// file's would be, its last `done`.
ScanResult End(Engine& engine, SourceStatus status, std::uint64_t utf16_length,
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
          status = PreparationFault(source, finished);
        }
      }
      return End(engine, std::move(status), preparer.utf16_length(), reader.source_bytes(), done);
    }
    std::size_t size = 0;
    const Status prepared = preparer.Feed(std::string_view(input.get(), n), text.get(), size);
    const std::string_view chunk(text.get(), size);
    // The rows before a fault in the text leave as they would from a larger
    // file, whose earlier chunks are already out.
    engine.ScanChunk(chunk);
    if (!prepared.ok()) {
      done(chunk, reader.source_bytes());
      return {PreparationFault(source, prepared), 0};
    }
    if (!done(chunk, reader.source_bytes())) return {};
  }
}

// A piece's rows, printed as the caller's printer prints them, where the
// piece is scanned ahead of its turn. Anything else the walk reports spoils
// the piece, which is then scanned again in its turn; so do rows past a
// bound, which keeps memory bounded whatever the piece repeats on its rows.
class PieceSink final : public RowSink {
 public:
  explicit PieceSink(const ConvertOptions& options) : printer(options) {}
  void Add(const Row& row) override {
    if (spoiled) return;
    printer.Add(row);
    spoiled = printer.text().size() > kMostRows;
  }
  void PlacemarkNotClosed(std::uint64_t) override { spoiled = true; }
  void FieldTooLong(std::uint64_t) override { spoiled = true; }
  void PlacemarkEnded(const PlacemarkValues&) override { spoiled = true; }
  void TrackWhen(std::uint64_t, std::uint64_t, std::uint64_t, std::string_view) override {
    spoiled = true;
  }
  void FieldMet(std::uint64_t, FieldSource, std::string_view, bool) override { spoiled = true; }
  void TrackValue(std::uint64_t, std::uint64_t, std::size_t, std::uint64_t,
                  std::string_view) override {
    spoiled = true;
  }

  static constexpr std::size_t kMostRows = 1 << 20;
  CsvPrinter printer;
  bool spoiled = false;
};

// The text over several threads, the caller's one of them. A text that is
// the file's own bytes is read by any thread a piece at a time, at the
// piece's place, each piece cut where a Placemark ends near its nominal
// start and end (CutNear): its neighbours find the same cuts in the same
// bytes. Any other text (inflated, converted) is read in turn, one thread at
// a time, each piece cut in the same way within its last look-back, the
// rest carried to the next.
// Any thread then prepares a piece from a preparer of its own and, where the
// rows allow it, scans it from a fresh walk of its own, printing its rows.
//
// The caller takes the pieces in order. A piece prepared from a point where
// the one before left nothing pending is prepared as one preparer of the
// whole text would have prepared it, and a piece scanned from a point of
// rest to a point of rest gives the rows the caller's walk would give
// (Engine::AtRest); any other piece is prepared and scanned again in its
// turn, so that every split gives the same text and rows. The ring of
// pieces, twice as many as threads and two more, keeps memory bounded. The
// threads other than the caller also run the tasks posted to the handoff,
// before anything else, as the caller may be waiting for them.
class Pool {
 public:
  Pool(KmlSource& source, KmlReader& reader, Engine& engine, CsvPrinter* rows, bool count_utf16,
       unsigned threads, Handoff::Queue& tasks)
      : source_(source),
        reader_(reader),
        engine_(engine),
        rows_(rows != nullptr && engine.RestartsAtRest() ? rows : nullptr),
        at_places_(reader.reads_at()),
        letter_case_(engine.options().text_case()),
        count_utf16_(count_utf16),
        tasks_(tasks),
        pieces_(2 * std::size_t{threads} + 2),
        truth_(letter_case_, count_utf16) {
    helpers_.reserve(threads - 1);
    for (unsigned k = 1; k < threads; ++k) {
      try {
        helpers_.push_back(StartBeside([this] { Help(); }));
      } catch (const std::system_error&) {
        break;  // fewer threads, or the caller's alone
      }
    }
    const std::lock_guard lock(tasks_.mutex);
    helped_ = !helpers_.empty();
    if (helped_) tasks_.wake = &work_;
  }
  ~Pool() {
    {
      const std::lock_guard lock(tasks_.mutex);
      stopped_ = true;
    }
    work_.notify_all();
    for (std::thread& helper : helpers_) helper.join();  // once the tasks still queued have run
    const std::lock_guard lock(tasks_.mutex);
    tasks_.wake = nullptr;
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  ScanResult Scan(const ChunkDone& done) {
    engine_.BeginScan();
    for (std::uint64_t turn = 0;; ++turn) {
      Piece& piece = Await(turn);
      if (piece.thrown) std::rethrow_exception(piece.thrown);
      if (piece.end) {
        SourceStatus status = piece.status;
        if (status.ok()) {
          if (const Status finished = truth_.Finish(); !finished.ok()) {
            status = PreparationFault(source_, finished);
          }
        }
        ScanResult result = End(engine_, std::move(status), utf16_length_, piece.bytes_read, done);
        result.chunks_ahead = chunks_ahead_;
        return result;
      }
      const std::string_view raw(piece.raw.get() + piece.raw_at, piece.raw_size);
      if (piece.offset != truth_.bytes_read()) {
        // Pieces read at their places meet where they cut each other: not
        // where the file changed under them.
        return {{SourceStatus::Code::kRead,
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
        if (rows_ != nullptr) ahead_.store(engine_.AtRest(), std::memory_order_relaxed);
      }
      if (!prepared.ok()) {
        done(text, piece.bytes_read);
        return {PreparationFault(source_, prepared), 0, chunks_ahead_};
      }
      const bool go_on = done(text, piece.bytes_read);
      Release(piece);
      if (!go_on) return {};
    }
  }

 private:
  struct Piece {
    enum class Stage : unsigned char { kFree, kReading, kRead, kPreparing, kReady };
    Stage stage = Stage::kFree;
    std::uint64_t turn = 0;
    PageBuffer raw, text;                  // made when first read into
    std::size_t raw_at = 0, raw_size = 0;  // the piece's bytes in `raw`
    std::size_t size = 0;                  // of its prepared text
    std::uint64_t offset = 0;              // of raw[0] in the KML text as read
    std::uint64_t bytes_read = 0;          // input bytes taken through this piece
    bool end = false;                      // no bytes: the input's end, or `status` a fault
    SourceStatus status;
    Preparer preparer;  // after this piece, from a point of rest before it
    Status prepared;
    std::unique_ptr<PieceSink> sink;
    std::unique_ptr<Engine> engine;  // scanned the piece from a fresh walk
    bool scanned = false;
    std::uint64_t tasks_before_reuse = 0;  // posted while its text was handed on
    std::exception_ptr thrown;             // memory that ran out on another thread
  };

  Piece& At(std::uint64_t turn) { return pieces_[turn % pieces_.size()]; }

  bool Free(const Piece& piece) const {
    return piece.stage == Piece::Stage::kFree && tasks_.finished >= piece.tasks_before_reuse;
  }
  // How far ahead of the caller's turn pieces are read: where the caller
  // scans every piece, a few, so that they wait in the cache.
  bool InReach(std::uint64_t turn) const {
    return CallerWorks() || turn < caller_turn_ + kReachAlone;
  }
  bool CanRead() {
    return !at_places_ && !reading_ && !read_end_ && Free(At(read_turn_)) && InReach(read_turn_);
  }
  // The next piece waits to be prepared (not the input's end), or to be read
  // at its place and prepared.
  bool CanPrepare() {
    if (at_places_) return !read_end_ && Free(At(prepare_turn_)) && InReach(prepare_turn_);
    return prepare_turn_ < read_turn_ && At(prepare_turn_).stage == Piece::Stage::kRead;
  }

  // The caller's piece `turn`, once prepared; it prepares others meanwhile.
  Piece& Await(std::uint64_t turn) {
    std::unique_lock lock(tasks_.mutex);
    if (caller_turn_ != turn) {
      caller_turn_ = turn;
      work_.notify_one();  // a piece may be in reach
    }
    for (;;) {
      Piece& piece = At(turn);
      if (piece.turn == turn && piece.stage == Piece::Stage::kReady) return piece;
      if (CallerWorks() && CanRead()) {
        Read(lock);
      } else if (CallerWorks() && CanPrepare()) {
        Prepare(lock);
      } else {
        awaited_ = turn;
        caller_waits_ = true;
        turn_.wait(lock);
        caller_waits_ = false;
      }
    }
  }

  // Whether the caller reads and prepares pieces while it waits: not where
  // it scans every piece itself and the helpers can do the rest.
  bool CallerWorks() const {
    return !helped_ || (rows_ != nullptr && ahead_.load(std::memory_order_relaxed));
  }

  // Work to do: the caller takes it where it waits, a helper otherwise.
  void Wake() {
    if (caller_waits_ && CallerWorks()) {
      turn_.notify_one();
    } else {
      work_.notify_one();
    }
  }

  void Release(Piece& piece) {
    {
      const std::lock_guard lock(tasks_.mutex);
      piece.stage = Piece::Stage::kFree;
      // A task posted while the piece's text was handed on may still read it.
      piece.tasks_before_reuse = tasks_.posted;
    }
    work_.notify_one();  // the room may be read into
  }

  void Help() {
    std::unique_lock lock(tasks_.mutex);
    for (;;) {
      if (!tasks_.tasks.empty() && !tasks_.running) {
        RunTasks(lock);
      } else if (stopped_) {
        return;
      } else if (CanRead()) {
        Read(lock);
      } else if (CanPrepare()) {
        Prepare(lock);
      } else {
        work_.wait(lock);
      }
    }
  }

  // The tasks queued, in order, each with the lock released. After one
  // throws the rest are dropped: what they would write would have a gap.
  void RunTasks(std::unique_lock<std::mutex>& lock) {
    tasks_.running = true;
    while (!tasks_.tasks.empty()) {
      std::function<void()>& task = tasks_.tasks.front();
      std::exception_ptr thrown;
      lock.unlock();
      try {
        if (!tasks_.failed) task();
      } catch (const std::bad_alloc&) {
        thrown = std::current_exception();
      }
      lock.lock();
      if (thrown) {
        tasks_.failed = true;
        tasks_.thrown = thrown;
      }
      tasks_.tasks.pop_front();
      ++tasks_.finished;
      tasks_.ran.notify_all();
    }
    tasks_.running = false;
    work_.notify_one();  // a room may be free again
  }

  // Reads the next piece: what the last one left after its cut, then the
  // input up to a piece's size. The input's end, or a fault, comes as a
  // piece of its own after the bytes before it.
  void Read(std::unique_lock<std::mutex>& lock) {
    Piece& piece = At(read_turn_);
    piece.stage = Piece::Stage::kReading;
    piece.turn = read_turn_++;
    reading_ = true;
    lock.unlock();
    try {
      Fill(piece);
    } catch (const std::bad_alloc&) {
      piece.thrown = std::current_exception();
      piece.end = true;
    }
    lock.lock();
    reading_ = false;
    if (piece.end) read_end_ = true;
    // Nothing to prepare in the end.
    piece.stage = piece.end ? Piece::Stage::kReady : Piece::Stage::kRead;
    if (piece.end) {
      Readied(piece);
    } else {
      Wake();  // to prepare it
    }
  }

  // A piece about to be read into: nothing known of it yet, its room made
  // when first used.
  static void Clear(Piece& piece) {
    piece.end = false;
    piece.status = {};
    piece.scanned = false;
    if (!piece.raw) {
      piece.raw = NewPageBuffer(kPlaced);
      piece.text = NewPageBuffer(Preparer::MaxOutput(kPlaced));
    }
  }

  void Fill(Piece& piece) {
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
    if (size == 0) return Fill(piece);  // the end at once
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

  // Reads piece `turn` at its place: from its nominal start, a Placemark's
  // end before it included, to a look-back past its nominal end, and cuts it
  // at both as its neighbours do. A piece that starts at the input's end is
  // the end; so is one whose reading failed.
  void ReadAtPlace(Piece& piece) {
    Clear(piece);
    const std::uint64_t nominal = piece.turn * kPiece;
    const std::uint64_t from = nominal < kBefore ? 0 : nominal - kBefore;
    const std::size_t want = static_cast<std::size_t>(nominal + kPiece + kLookBack - from);
    std::size_t have = 0;
    while (have < want) {
      std::size_t got = 0;
      const SourceStatus read =
          reader_.ReadAt(from + have, piece.raw.get() + have, want - have, got);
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

  // The cut at or after `at` in `bytes`, found in the look-back after it
  // alone so that two pieces that hold those bytes find the same one: the
  // end of the first Placemark to end there, where the walk is likely at
  // rest; else after the first '>' or other ASCII character but CR, where
  // the preparation is at rest; else where the look-back or the input ends.
  static std::size_t CutNear(std::string_view bytes, std::size_t at) {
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

  // Prepares the next piece read and, where pieces are scanned ahead, scans
  // it.
  void Prepare(std::unique_lock<std::mutex>& lock) {
    Piece& piece = At(prepare_turn_);
    piece.turn = prepare_turn_++;
    piece.stage = Piece::Stage::kPreparing;
    const bool ahead = rows_ != nullptr && ahead_.load(std::memory_order_relaxed);
    lock.unlock();
    try {
      if (at_places_) ReadAtPlace(piece);
      if (piece.end) {
        lock.lock();
        read_end_ = true;
        piece.stage = Piece::Stage::kReady;
        Readied(piece);
        return;
      }
      piece.preparer = Preparer(letter_case_, count_utf16_, piece.offset);
      piece.prepared =
          piece.preparer.Feed(std::string_view(piece.raw.get() + piece.raw_at, piece.raw_size),
                              piece.text.get(), piece.size);
      piece.scanned = false;
      if (ahead && piece.prepared.ok()) {
        if (!piece.engine) {
          piece.sink = std::make_unique<PieceSink>(engine_.options());
          piece.engine = std::make_unique<Engine>(*piece.sink, engine_.options());
        }
        piece.sink->printer.clear();
        piece.sink->spoiled = false;
        piece.engine->BeginScan();
        piece.engine->ScanChunk(std::string_view(piece.text.get(), piece.size));
        piece.scanned = !piece.sink->spoiled;
      }
    } catch (const std::bad_alloc&) {
      piece.thrown = std::current_exception();
      piece.end = true;
    }
    lock.lock();
    if (piece.end) read_end_ = true;
    piece.stage = Piece::Stage::kReady;
    Readied(piece);
  }

  void Readied(const Piece& piece) {
    if (caller_waits_ && piece.turn == awaited_) turn_.notify_one();
  }

  // Input bytes a piece holds at most: small enough that the piece, its
  // prepared text and its rows stay in one processor's own cache while it is
  // prepared and scanned, which matters most when other programs share the
  // larger one (1.1 to 1.2 times as fast as twice this on two processors).
  static constexpr std::size_t kPiece = 1 << 17;
  static constexpr std::uint64_t kReachAlone = 4;
  // A Placemark's end stands within a few tags of a cut, or the piece is one
  // long Placemark: then a '>' will do. A piece read at its place holds the
  // end of a Placemark just before its nominal start, and the look-back
  // after its end, where it is cut.
  static constexpr std::size_t kLookBack = std::size_t{1} << 14;
  static constexpr std::size_t kBefore = kPage;  // from the page before: "</placemark>" fits
  static constexpr std::size_t kPlaced = kBefore + kPiece + kLookBack;

  KmlSource& source_;
  KmlReader& reader_;       // read by one thread at a time (reading_)
  Engine& engine_;          // the caller's
  CsvPrinter* const rows_;  // where pieces scanned ahead print; null: none are
  const bool at_places_;    // pieces are read at their places, not in turn
  const LetterCase letter_case_;
  const bool count_utf16_;
  Handoff::Queue& tasks_;  // its mutex is over the pool's state too
  std::vector<Piece> pieces_;
  std::condition_variable work_;  // the helpers': a piece or a task to take, a room free
  std::condition_variable turn_;  // the caller's: its piece is ready, or work to take
  bool caller_waits_ = false;
  std::uint64_t awaited_ = 0;      // the piece it waits for
  std::uint64_t caller_turn_ = 0;  // the piece it takes next
  // Over the state of a piece's stage: the reading thread's.
  std::string carry_;  // the bytes after the last piece's cut
  std::uint64_t text_offset_ = 0;
  bool ended_ = false;
  SourceStatus ended_status_;
  // The pool's state, under the mutex.
  std::uint64_t read_turn_ = 0;     // the next piece to read
  std::uint64_t prepare_turn_ = 0;  // the next piece to prepare
  bool reading_ = false;
  bool read_end_ = false;
  bool stopped_ = false;
  bool helped_ = false;            // helpers started
  std::atomic<bool> ahead_{true};  // pieces are scanned ahead of their turn
  // The caller's.
  Preparer truth_;  // as one preparer of the whole text would stand
  std::uint64_t utf16_length_ = 0;
  std::uint64_t chunks_ahead_ = 0;
  std::vector<std::thread> helpers_;
};

}  // namespace

ScanResult ScanSource(KmlSource& source, KmlReader& reader, Engine& engine, bool count_utf16,
                      const ChunkDone& done, Handoff* handoff, unsigned threads, CsvPrinter* rows) {
  Handoff own;
  Handoff& tasks = handoff != nullptr ? *handoff : own;
  const unsigned processors = UsableProcessors();
  threads = std::min({threads == 0 ? processors : threads, processors, kMostScanThreads});
  // A small file, or one processor, gains nothing from more threads.
  if (threads < 2 || !source.regular() || source.size() <= kChunk) {
    return ScanAlone(source, reader, engine, count_utf16, done);
  }
  Pool pool(source, reader, engine, rows, count_utf16, threads, *tasks.queue_);
  return pool.Scan(done);
}

}  // namespace vestorn
