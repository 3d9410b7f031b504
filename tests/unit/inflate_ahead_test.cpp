// An archive's text inflated ahead into a window that threads read at
// offsets: the bytes as the archive inflates to, whatever the window's size
// and the readings' sizes; a fault after the bytes before it; bytes given up
// and a window closed are faults, never other bytes. And a KMZ scanned in
// parts from it gives the rows of its text on one thread.
#include "inflate_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "csv_printer.h"
#include "engine.h"
#include "files.h"
#include "prepare.h"
#include "scan_source.h"
#include "source_file.h"  // UsableProcessors
#include "source_lookahead.h"

#if defined(VESTORN_KMZ)
#include "zip_archive.h"

namespace vestorn {
namespace {

const std::string kSamples = test::ReadBytes(VESTORN_TEST_DATA "/corpus/libkml-kmlsamples.kml");

// The samples again and again, each numbered, so that a byte read from the
// wrong place shows.
std::string Numbered(std::size_t size) {
  std::string text = "<kml><Document>\n";
  for (int k = 0; text.size() < size; ++k) {
    text += "<Placemark><name>n" + std::to_string(k) +
            "</name><Point><coordinates>1,2</coordinates></Point></Placemark>\n" + kSamples;
  }
  return text + "</Document></kml>\n";
}

// Every byte from the window, read in turn `step` bytes at a time with the
// bytes before each reading given up; the status the text ended with.
std::string ReadInTurn(const InflateAhead& window, InflateAhead* giving_up, std::size_t step,
                       SourceStatus& ended) {
  std::string bytes;
  std::vector<char> room(step);
  for (;;) {
    if (giving_up != nullptr) giving_up->Release(bytes.size());
    std::size_t got = 0;
    ended = window.ReadAt(bytes.size(), room.data(), step, got);
    if (!ended.ok() || got == 0) return bytes;
    bytes.append(room.data(), got);
  }
}

class InflateAheadTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = test::FreshFolder("vestorn-inflate-ahead"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    test::WriteBytes(dir_ / name, bytes);
    return (dir_ / name).string();
  }

  std::filesystem::path dir_;
};

TEST_F(InflateAheadTest, ReadingsOfAnySizeGetTheTextAsInflatedThroughAnyWindow) {
  const std::string kml = Numbered(3 << 20);
  const std::string path = Write("a.kmz", test::MakeZip({{"doc.kml", kml}}));
  const struct {
    std::size_t window, step;
  } cases[] = {
      {1 << 20, 1 << 18},     // the window wraps within no reading
      {(1 << 16) + 7, 1000},  // a reading now and then across its end
      {4 << 20, 3 << 20},     // the whole text at once, more than asked for
      {100'000, 150'000},     // readings larger than the window
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window << " bytes, " << c.step << " at a time");
    KmlSource source;
    ASSERT_TRUE(source.Open(path).ok());
    InflateAhead window(source.reader(), c.window);
    SourceStatus ended;
    EXPECT_TRUE(ReadInTurn(window, &window, c.step, ended) == kml);
    EXPECT_TRUE(ended.ok()) << ended.message;
  }
}

TEST_F(InflateAheadTest, ThreadsReadingTheSameWindowGetTheSameBytes) {
  const std::string kml = Numbered(2 << 20);
  const std::string path = Write("a.kmz", test::MakeZip({{"doc.kml", kml}}));
  KmlSource source;
  ASSERT_TRUE(source.Open(path).ok());
  // Nothing is given up: the window holds the whole text, and room to see
  // its end.
  InflateAhead window(source.reader(), kml.size() + 1);
  std::vector<std::string> read(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < read.size(); ++t) {
    threads.emplace_back([&, t] {
      SourceStatus ended;
      read[t] = ReadInTurn(window, nullptr, 4096 * (t + 1) + t, ended);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& bytes : read) EXPECT_TRUE(bytes == kml);
}

TEST_F(InflateAheadTest, AFaultComesAfterTheBytesBeforeItAsTheReadingTellsIt) {
  const std::string kml = Numbered(3 << 20);
  const std::string zip = test::MakeZip({{"doc.kml", kml}});
  // Cut inside the entry's data: the directory is gone too.
  const std::string path = Write("cut.kmz", zip.substr(0, zip.size() / 2));
  KmlSource one;
  ASSERT_TRUE(one.Open(path).ok());
  std::string alone;
  SourceStatus alone_ended;
  for (std::vector<char> room(1 << 18);;) {
    std::size_t got = 0;
    alone_ended = one.reader().Read(room.data(), room.size(), got);
    if (!alone_ended.ok() || got == 0) break;
    alone.append(room.data(), got);
  }
  ASSERT_FALSE(alone_ended.ok());
  KmlSource source;
  ASSERT_TRUE(source.Open(path).ok());
  InflateAhead window(source.reader(), 1 << 20);
  SourceStatus ended;
  const std::string bytes = ReadInTurn(window, &window, 1 << 16, ended);
  EXPECT_GT(bytes.size(), kml.size() / 4);
  EXPECT_TRUE(kml.starts_with(bytes));
  EXPECT_EQ(ended.code, alone_ended.code);
  EXPECT_EQ(ended.message, alone_ended.message);
  // Asked again there, it tells the same.
  char room[16];
  std::size_t got = 1;
  EXPECT_EQ(window.ReadAt(bytes.size(), room, sizeof room, got).code, alone_ended.code);
  EXPECT_EQ(got, 0u);
}

TEST_F(InflateAheadTest, BytesGivenUpAndAWindowClosedAreFaults) {
  const std::string kml = Numbered(2 << 20);
  const std::string path = Write("a.kmz", test::MakeZip({{"doc.kml", kml}}));
  KmlSource source;
  ASSERT_TRUE(source.Open(path).ok());
  InflateAhead window(source.reader(), 1 << 16);
  char room[4096];
  std::size_t got = 0;
  ASSERT_TRUE(window.ReadAt(5000, room, sizeof room, got).ok());
  EXPECT_EQ(std::string(room, got), kml.substr(5000, got));
  window.Release(5000);
  EXPECT_EQ(window.ReadAt(4999, room, sizeof room, got).code, SourceStatus::Code::kRead);
  EXPECT_EQ(got, 0u);
  // A reading past a full window waits; closing the window ends it.
  std::thread past([&] {
    std::size_t none = 1;
    char beyond[16];
    EXPECT_EQ(window.ReadAt(1 << 20, beyond, sizeof beyond, none).code, SourceStatus::Code::kRead);
    EXPECT_EQ(none, 0u);
  });
  window.Close();
  past.join();
  EXPECT_EQ(window.ReadAt(5000, room, sizeof room, got).code, SourceStatus::Code::kRead);
}

// The caller's sink, which prints the rows into the printer the parts' rows
// are taken into.
class PrintingSink final : public RowSink {
 public:
  explicit PrintingSink(const ConvertOptions& options) : printer(options) {}
  void Add(const Row& row) override { printer.Add(row); }
  void WktText(std::string_view text) override { printer.WktText(text); }
  void WktEnd() override { printer.WktEnd(); }
  CsvPrinter printer;
};

// What a scan hands on: the rows, and with the text wanted, the text and its
// UTF-16 length.
struct Scanned {
  std::string rows, text;
  std::uint64_t utf16_length = 0;
  bool operator==(const Scanned&) const = default;
};

// `path`'s text scanned in parts over several threads, or on the caller's
// alone; how many parts were taken whole.
Scanned Scan(const std::string& path, const ConvertOptions& options, unsigned threads,
             bool with_text, std::uint64_t& parts_taken) {
  KmlSource source;
  EXPECT_TRUE(source.Open(path).ok());
  PrintingSink sink(options);
  std::optional<SourceLookahead> lookahead;
  if (options.needs_lookahead()) lookahead.emplace(source, options);
  Engine engine(sink, options, lookahead ? &*lookahead : nullptr);
  RowParts parts(sink.printer, options, with_text);
  Scanned scanned;
  const ScanResult result = ScanSource(
      source, source.reader(), engine, with_text,
      [&](std::string_view text, std::uint64_t) {
        scanned.text.append(text);
        return true;
      },
      nullptr, threads, &sink.printer, &parts);
  EXPECT_TRUE(result.status.ok()) << result.status.message;
  parts_taken = result.chunks_ahead;
  // Without it, a part taken whole hands on no text.
  if (!with_text) scanned.text.clear();
  scanned.rows = sink.printer.text();
  scanned.utf16_length = result.utf16_length;
  return scanned;
}

// With the text wanted as well (the window's), the parts hand on their text
// and count its UTF-16 length: "\xC3\xA9" is one unit, "\xF0\x9F\x98\x80" two.
TEST_F(InflateAheadTest, FilesAndArchivesInPartsGiveTheRowsAndTextOfOneThread) {
  const std::string kml = Numbered(6 << 20) +
                          "<Placemark><name>\xC3\xA9\xF0\x9F\x98\x80</name><Point><coordinates>1,2"
                          "</coordinates></Point></Placemark>";
  const std::string kmz = Write("a.kmz", test::MakeZip({{"doc.kml", kml}}, {.fast = true}));
  const std::string plain = Write("a.kml", kml);
  const struct {
    const char* name;
    ConvertOptions options;
  } cases[] = {
      {"default", {}},          {"ids", {.ids = true}}, {"details", {.details = true}},
      {"data", {.data = true}}, {"wkt", {.wkt = true}}, {"style", {.style = true}},
  };
  for (const auto& c : cases) {
    for (const bool with_text : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (with_text ? ", with the text" : ""));
      std::uint64_t alone_parts = 0, parts = 0, plain_parts = 0;
      const Scanned alone = Scan(kmz, c.options, 1, with_text, alone_parts);
      EXPECT_EQ(alone_parts, 0u);
      EXPECT_TRUE(Scan(plain, c.options, 1, with_text, plain_parts) == alone);
      EXPECT_TRUE(Scan(plain, c.options, 4, with_text, plain_parts) == alone);
      EXPECT_TRUE(Scan(kmz, c.options, 4, with_text, parts) == alone);
      if (with_text) {
        const PreparedText prepared = PrepareSource(kml, c.options.text_case());
        EXPECT_TRUE(alone.text == prepared.text);
        EXPECT_EQ(alone.utf16_length, prepared.utf16_length);
      }
      // The parts were taken, not scanned again on one walk, where there are
      // processors to take them.
      if (UsableProcessors() >= 2) {
        EXPECT_GT(parts, 0u);
        EXPECT_GT(plain_parts, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace vestorn
#endif
