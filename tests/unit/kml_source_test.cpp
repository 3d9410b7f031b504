// The one way in: a source read again from its start gives the bytes of its
// first reading, for a file, an archive and standard input kept while it is
// read, and a pipe that is read twice costs disk, not memory.
#include "kml_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "csv_printer.h"
#include "field_survey.h"
#include "files.h"
#include "scan_source.h"
#include "source_lookahead.h"
#if defined(VESTORN_KMZ)
#include "zip_archive.h"
#endif
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vestorn {
namespace {

// The rest of `reader`'s KML text, read `piece` bytes at a time.
std::string ReadRest(KmlReader& reader, std::size_t piece = 4096) {
  std::string text;
  std::string buffer(piece, '\0');
  for (;;) {
    std::size_t got = 0;
    const SourceStatus status = reader.Read(buffer.data(), buffer.size(), got);
    EXPECT_TRUE(status.ok()) << status.message;
    if (!status.ok() || got == 0) return text;
    text.append(buffer, 0, got);
  }
}

const std::string kKml = test::ReadBytes(VESTORN_TEST_DATA "/corpus/libkml-kmlsamples.kml");

// The inputs a source is made from, by name; each gives kKml.
struct Input {
  const char* name;
  bool archive;
  std::string bytes;
};

std::vector<Input> Inputs() {
  std::vector<Input> inputs = {{"text", false, kKml}};
#if defined(VESTORN_KMZ)
  inputs.push_back({"archive", true, test::MakeZip({{"doc.kml", kKml}, {"photo.jpg", "JPEG"}})});
#endif
  return inputs;
}

TEST(KmlSource, AFileReadAgainGivesTheSameBytesAtAnyInterleaving) {
  const auto dir = test::FreshFolder("vestorn-source");
  for (const Input& input : Inputs()) {
    SCOPED_TRACE(input.name);
    const auto path = dir / input.name;
    test::WriteBytes(path, input.bytes);
    KmlSource source;
    ASSERT_TRUE(source.Open(path.string()).ok());
    EXPECT_EQ(source.archive(), input.archive);
    ASSERT_TRUE(source.can_read_again());

    // A second reading started halfway through the first, and a third after.
    std::string first(kKml.size() / 2, '\0');
    std::size_t got = 0;
    for (std::size_t at = 0; at < first.size(); at += got) {
      ASSERT_TRUE(source.reader().Read(first.data() + at, first.size() - at, got).ok());
      ASSERT_NE(got, 0u);
    }
    SourceStatus status;
    const auto second = source.ReadAgain(status);
    ASSERT_TRUE(second) << status.message;
    EXPECT_EQ(ReadRest(*second, 1000), kKml);
    first += ReadRest(source.reader());
    EXPECT_EQ(first, kKml);
    const auto third = source.ReadAgain(status);
    ASSERT_TRUE(third) << status.message;
    EXPECT_EQ(ReadRest(*third, 1 << 20), kKml);
  }
}

#if !defined(_WIN32)

// Runs `body` with standard input reading a pipe that another thread fills
// with `bytes`, in pieces of `piece` bytes.
template <typename Body>
void WithPipedInput(const std::string& bytes, std::size_t piece, Body body) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int saved = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t n = std::min(piece, bytes.size() - at);
      if (write(fds[1], bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
    }
    close(fds[1]);
  });
  body();
  writer.join();
  dup2(saved, STDIN_FILENO);
  close(saved);
}

TEST(KmlSource, StandardInputKeptWhileReadIsReadAgainToo) {
  for (const Input& input : Inputs()) {
    SCOPED_TRACE(input.name);
    WithPipedInput(input.bytes, 777, [&] {
      KmlSource source;
      ASSERT_TRUE(source.Open("-", /*keep_input=*/true).ok());
      EXPECT_EQ(source.archive(), input.archive);
      ASSERT_TRUE(source.can_read_again());
      SourceStatus status;
      // Read again before the first reading took anything: the second
      // reading pulls the pipe and keeps it for the first.
      const auto again = source.ReadAgain(status);
      ASSERT_TRUE(again) << status.message;
      EXPECT_EQ(ReadRest(*again, 3000), kKml);
      EXPECT_EQ(ReadRest(source.reader(), 500), kKml);
    });
  }
}

TEST(KmlSource, StandardInputNotKeptCannotBeReadAgain) {
  WithPipedInput(kKml, 4096, [&] {
    KmlSource source;
    ASSERT_TRUE(source.Open("-").ok());
    EXPECT_FALSE(source.can_read_again());
    SourceStatus status;
    EXPECT_FALSE(source.ReadAgain(status));
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(ReadRest(source.reader()), kKml);
  });
}

#if defined(VESTORN_KMZ)
// How a source ended: the main KML's name, its text up to the end or a
// fault, and the fault.
struct Ending {
  std::string entry, text;
  SourceStatus status;
};

Ending ReadToEnd(const std::string& path) {
  Ending out;
  KmlSource source;
  out.status = source.Open(path);
  if (!out.status.ok()) return out;
  out.entry = source.entry();
  std::string buffer(4096, '\0');
  for (std::size_t got = 1; got != 0 && out.status.ok();) {
    out.status = source.reader().Read(buffer.data(), buffer.size(), got);
    out.text.append(buffer, 0, got);
  }
  return out;
}

// An archive from standard input, not asked to be kept, ends as the same
// archive from a file, whatever pieces the pipe brings it in: it is kept
// while it is read, and read through its central directory.
TEST(KmlSource, AnArchiveFromAPipeEndsAsFromAFile) {
  const auto dir = test::FreshFolder("vestorn-source");
  const std::string kmz = test::MakeZip({{"doc.kml", kKml}});
  const std::size_t directory_at = kmz.rfind(std::string_view("PK\x01\x02", 4));
  ASSERT_NE(directory_at, std::string::npos);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a root KML after one in a folder",
       test::MakeZip({{"files/old.kml", "<kml><name>not me</name></kml>"}, {"doc.kml", kKml}})},
      {"cut inside its central directory", kmz.substr(0, directory_at + 20)},
      {"self-extracting", std::string("MZ\x90\0", 4) + std::string(5000, 'x') + kmz},
  };
  for (const auto& c : cases) {
    const auto path = dir / "trip.kmz";
    test::WriteBytes(path, c.bytes);
    const Ending file = ReadToEnd(path.string());
    EXPECT_EQ(file.entry, "doc.kml") << c.name;
    for (const std::size_t piece : {std::size_t{3}, std::size_t{64} << 10}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      WithPipedInput(c.bytes, piece, [&] {
        const Ending piped = ReadToEnd("-");
        EXPECT_EQ(piped.entry, file.entry);
        EXPECT_TRUE(piped.text == file.text);
        EXPECT_EQ(piped.status.code, file.status.code);
        EXPECT_EQ(piped.status.message, file.status.message);
      });
    }
  }
}
#endif
#endif  // !_WIN32

// What ScanSource hands on for a file: the prepared text, the rows as they
// leave through a handoff, where Placemarks were left open, and how the
// text ended.
struct Scanned {
  std::string text, rows;
  std::vector<std::uint64_t> unclosed;
  SourceStatus::Code code = SourceStatus::Code::kOk;
  std::uint64_t offset = 0;  // of a fault
  std::uint64_t utf16_length = 0;
  std::uint64_t placemarks = 0;
  std::uint64_t chunks_ahead = 0;
};

// The rows printed, and where Placemarks were left open.
class PrintingSink final : public RowSink {
 public:
  explicit PrintingSink(const ConvertOptions& options) : printer(options) {}
  void Add(const Row& row) override { printer.Add(row); }
  void PlacemarkNotClosed(std::uint64_t at) override { unclosed.push_back(at); }
  CsvPrinter printer;
  std::vector<std::uint64_t> unclosed;
};

// `threads` as ScanSource takes them; `side_by_side` hands it the printer;
// without `keep_text` only the rows are wanted, not the text or its length.
Scanned ScanFile(const std::filesystem::path& path, unsigned threads, bool side_by_side = false,
                 const ConvertOptions& options = {}, bool keep_text = true) {
  Scanned out;
  KmlSource source;
  const SourceStatus opened = source.Open(path.string());
  EXPECT_TRUE(opened.ok()) << opened.message;
  if (!opened.ok()) return out;
  PrintingSink sink(options);
  CsvPrinter& printer = sink.printer;
  std::optional<SourceLookahead> lookahead;
  if (options.needs_lookahead()) lookahead.emplace(source, options);
  Engine engine(sink, options, lookahead ? &*lookahead : nullptr);
  Handoff handoff;
  // Two buffers in turn, as the window takes them, so that a task run late
  // or out of order shows in the rows; the chunk's text is read by the task,
  // after `done` has returned.
  CsvPrinter::Lines ring[2];
  std::size_t posted = 0;
  RowParts parts(printer, options);
  printer.PrintHeader();
  const ScanResult result = ScanSource(
      source, source.reader(), engine, /*count_utf16=*/keep_text,
      [&](std::string_view text, std::uint64_t) {
        handoff.Wait(1);
        CsvPrinter::Lines& slot = ring[posted++ % 2];
        slot = printer.Exchange(std::move(slot));
        handoff.Post([&out, &slot, text] {
          out.text.append(text);
          out.rows.append(slot.text());
        });
        return true;
      },
      &handoff, threads, side_by_side ? &printer : nullptr, keep_text ? nullptr : &parts);
  handoff.Wait();
  out.unclosed = sink.unclosed;
  out.code = result.status.code;
  out.offset = result.status.offset;
  out.utf16_length = result.utf16_length;
  out.placemarks = engine.placemarks_opened();
  out.chunks_ahead = result.chunks_ahead;
  return out;
}

// A text of `size` bytes at least: `head`, then `placemark` again and again.
std::string Repeated(std::string_view head, std::string_view placemark, std::size_t size) {
  std::string text(head);
  while (text.size() < size) text += placemark;
  return text + "</Document></kml>\n";
}

// Files of many pieces, read, prepared and scanned over several threads,
// with the rows of pieces scanned side by side where that is asked for: the
// same text, rows, Placemarks left open, UTF-16 length and ending as on the
// caller's thread alone, whatever falls where a piece is cut: line breaks
// and characters of several bytes, the ends of Placemarks inside comments,
// CDATA sections and descriptions, a line longer than a piece, a Placemark
// left open, a fault near the end, before which the rows leave all the
// same.
TEST(ScanSource, ThreadsGiveWhatOneThreadGives) {
  const auto dir = test::FreshFolder("vestorn-scan");
  constexpr std::size_t kSize = std::size_t{5} << 20;
  std::string many;
  while (many.size() < kSize) many += kKml;
  const std::string head = "\xEF\xBB\xBF<kml><Document>\r";
  std::string line = "<Placemark><name>line</name><LineString><coordinates>";
  for (int k = 0; line.size() < (std::size_t{3} << 20); ++k) {
    line += std::to_string(k % 180) + ".5," + std::to_string(k % 90) + ".25 ";
  }
  line += "</coordinates></LineString></Placemark>";
  ConvertOptions details;
  details.details = true;
  ConvertOptions own_case;
  own_case.letter_case = LetterCase::kKeep;
  ConvertOptions ids;
  ids.ids = true;
  ConvertOptions after_geometry;  // values that stand after the rows that need them
  after_geometry.time = true;
  after_geometry.data = true;
  after_geometry.data_keys = {"k"};
  // Each Placemark's own, so that a value read ahead for another shows.
  std::string dated = head;
  for (int k = 0; dated.size() < kSize; ++k) {
    dated +=
        "<Placemark><name>f</name><LineString><coordinates>1,2 3,4</coordinates>"
        "</LineString><TimeStamp><when>2020-01-" +
        std::to_string(10 + k % 18) + "</when></TimeStamp><ExtendedData><Data name=\"k\"><value>v" +
        std::to_string(k) + "</value></Data></ExtendedData></Placemark>\n";
  }
  dated += "</Document></kml>\n";
  // Folders of many Placemarks each, which the parts' cuts fall inside:
  // nested, named in CDATA and with references, one named after its first
  // Placemarks (which parts after it cannot know), folder and Placemark
  // tags in a comment, NetworkLinks (folders of their own) with an address
  // and without.
  ConvertOptions folders;
  folders.folders = true;
  ConvertOptions folders_ids = folders;
  folders_ids.ids = true;
  const std::string point =
      "<Placemark><name>p</name><Point><coordinates>1,2</coordinates></Point></Placemark>\n";
  std::string foldered = head + "<Folder><name>All</name>";
  for (int k = 0; foldered.size() < kSize; ++k) {
    foldered += "<Folder><name><![CDATA[F&" + std::to_string(k) + "]]> &amp; co</name>";
    for (int j = 0; j < 2000; ++j) {
      if (j == 500) foldered += "<Folder>";
      if (j == 600) foldered += "<name>late " + std::to_string(k) + "</name>";
      if (j == 1000) foldered += "</Folder><!-- <Folder><name>no</name><Placemark> -->";
      if (j == 1200) {
        foldered += k % 5 == 0 ? "<NetworkLink><name>link</name><Link><href>x.kml</href></Link>"
                               : "<NetworkLink><name>link</name>";
      }
      if (j == 1300) foldered += "</NetworkLink>";
      foldered += point;
    }
    foldered += "</Folder>";
  }
  foldered += "</Folder></Document></kml>\n";
  // One Placemark longer than the parts: a LineString's tuples apart by
  // every kind of blank, with altitudes and without; a track's times and
  // points; values joined by commas alone, which are not cut; comments
  // among the tuples.
  static constexpr std::string_view kBlanks[] = {" ", "\n", "\r\n", "\t", " \r\n\t"};
  std::string long_line = head + "<Placemark><name>l</name><LineString><coordinates>";
  std::string commas = long_line, commented = long_line;
  std::string long_track = head + "<Placemark><name>t</name><gx:Track>\n";
  for (int k = 0; long_line.size() < kSize; ++k) {
    long_line += std::to_string(k % 180) + "." + std::to_string(k % 97) + "," +
                 std::to_string(k % 90) + (k % 3 == 0 ? ",1" + std::to_string(k % 1000) : "") +
                 std::string(kBlanks[k % std::size(kBlanks)]);
    commas += "1,2,3,4,5," + std::to_string(k) + " ";
    commented += std::to_string(k % 180) + ".125,-1" + std::to_string(k % 89) + ".25" +
                 (k % 5000 == 0 ? " <!-- 9,9 --> " : " ");
  }
  for (int k = 0; long_track.size() < kSize / 2; ++k) {
    long_track += "<when>2020-01-" + std::to_string(10 + k % 18) + "</when>\r\n";
  }
  for (int k = 0; long_track.size() < kSize; ++k) {
    long_track += "<gx:coord>" + std::to_string(k % 180) + ".5 " + std::to_string(k % 90) +
                  (k % 2 == 0 ? " 7" : "") + "</gx:coord>" +
                  std::string(kBlanks[k % std::size(kBlanks)]);
  }
  const std::string line_end = "</coordinates></LineString></Placemark></Document></kml>\n";
  long_line += line_end;
  commas += line_end;
  commented += line_end;
  long_track += "<ExtendedData><SchemaData><gx:SimpleArrayData name=\"hr\">";
  for (int k = 0; long_track.size() < kSize * 3 / 2; ++k) {
    long_track += "<gx:value>" + std::to_string(k % 200) + "</gx:value>\n";
  }
  long_track +=
      "</gx:SimpleArrayData></SchemaData></ExtendedData></gx:Track></Placemark>"
      "</Document></kml>\n";
  ConvertOptions alt;
  alt.alt = true;
  struct Case {
    const char* name;
    std::string bytes;
    SourceStatus::Code code = SourceStatus::Code::kOk;
    ConvertOptions options = {};
    // Whether chunks are scanned side by side, where that is asked for: some,
    // none, or either, as the cuts fall; or some only where the rows alone
    // are wanted, in parts that each read ahead on their own; or some in
    // parts, where pieces side by side take either as the caller's walk
    // comes to rest (a Placemark's end in the last piece).
    enum class Ahead { kSome, kNone, kEither, kInPartsAlone, kInParts } ahead = Ahead::kSome;
  };
  const Case cases[] = {
      {"samples", many},
      {"nul byte", many + std::string(1, '\0') + kKml, SourceStatus::Code::kNulByte},
      {"not UTF-8", many + "\xC3(" + kKml, SourceStatus::Code::kNotUtf8},
      {"cut short at the end", many + "\xE6\x9D", SourceStatus::Code::kNotUtf8},
      {"CR and LF alone, names of several bytes",
       Repeated(head,
                "<Placemark>\r<name>東京\n駅 \xF0\x9F\x97\xBC</name>\r\r\n"
                "<Point><coordinates>139.7,35.6</coordinates></Point></Placemark>\r",
                kSize)},
      {"ends of Placemarks in comments and CDATA",
       Repeated(head,
                "<Placemark><name>a</name><Point><coordinates>1,2</coordinates></Point>"
                "</Placemark><!-- </Placemark><Placemark><name>b</name><Point><coordinates>"
                "3,4</coordinates></Point></Placemark>"
                "-->",
                kSize),
       SourceStatus::Code::kOk,
       {},
       Case::Ahead::kEither},
      {"ends of Placemarks in descriptions",
       Repeated(head,
                "<Placemark><name>c</name><description><![CDATA[</Placemark>]]>"
                "<b></Placemark></b></description>"
                "<Point><coordinates>5,6</coordinates></Point></Placemark>",
                kSize),
       SourceStatus::Code::kOk, details},
      {"a line longer than a piece", Repeated(head, line + many, 2 * kSize)},
      {"in its own case", many, SourceStatus::Code::kOk, own_case},
      {"Placemarks left open",
       Repeated(head, "<Placemark><name>d</name><Point><coordinates>7,8</coordinates></Point>\n",
                kSize),
       SourceStatus::Code::kOk,
       {},
       Case::Ahead::kNone},
      {"numbered Placemarks", many, SourceStatus::Code::kOk, ids, Case::Ahead::kInPartsAlone},
      // Counted ahead wrongly, the parts after are scanned again.
      {"numbered, Placemark tags in comments and changes",
       Repeated(head,
                "<Placemark><name>g</name><Point><coordinates>1,2</coordinates></Point>"
                "</Placemark><!-- <Placemark> --><Update><Change><placemark targetId=\"g\">"
                "<name>h</name></placemark></Change></Update>\n",
                kSize) +
           "<![CDATA[<Placemark>]]>" + many,
       SourceStatus::Code::kOk, ids, Case::Ahead::kEither},
      {"values after the geometry, read ahead", dated, SourceStatus::Code::kOk, after_geometry,
       Case::Ahead::kInPartsAlone},
      {"folders across the parts", foldered, SourceStatus::Code::kOk, folders,
       Case::Ahead::kInPartsAlone},
      {"folders across the parts, numbered", foldered, SourceStatus::Code::kOk, folders_ids,
       Case::Ahead::kInPartsAlone},
      {"a folder around parts that hold no folder's tag",
       Repeated(head + "<Folder><name>around</name>", point, kSize), SourceStatus::Code::kOk,
       folders_ids, Case::Ahead::kInPartsAlone},
      // A line's parts among its tuples are the caller's to scan; a track's
      // are scanned ahead.
      {"one long line", long_line, SourceStatus::Code::kOk, {}, Case::Ahead::kEither},
      {"one long line, altitudes", long_line, SourceStatus::Code::kOk, alt, Case::Ahead::kEither},
      {"one long track", long_track, SourceStatus::Code::kOk, {}, Case::Ahead::kInParts},
      {"one long track, altitudes", long_track, SourceStatus::Code::kOk, alt,
       Case::Ahead::kInParts},
      {"one long line of values joined by commas alone",
       commas,
       SourceStatus::Code::kOk,
       {},
       Case::Ahead::kEither},
      {"one long line with comments", commented, SourceStatus::Code::kOk, {}, Case::Ahead::kEither},
      {"one long line, numbered", long_line, SourceStatus::Code::kOk, ids, Case::Ahead::kEither},
      // Converted as it is read, so read in turn.
      {"in Latin-1",
       Repeated("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<kml><Document>",
                "<Placemark><name>caf\xE9</name><Point><coordinates>9,10</coordinates></Point>"
                "</Placemark>\n",
                kSize)},
  };
  const auto path = dir / "many.kml";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(path, c.bytes);
    const Scanned one = ScanFile(path, 1, true, c.options);
    EXPECT_EQ(one.code, c.code);
    EXPECT_GT(std::count(one.rows.begin(), one.rows.end(), '\n'), 1000);
    EXPECT_EQ(one.chunks_ahead, 0u);
    // The whole text's walk has no look ahead.
    if (c.code == SourceStatus::Code::kOk && !c.bytes.starts_with("<?xml") &&
        !c.options.needs_lookahead()) {
      const PreparedText prepared = PrepareSource(c.bytes, c.options.text_case());
      EXPECT_TRUE(one.text == prepared.text);
      EXPECT_EQ(one.utf16_length, prepared.utf16_length);
      PrintingSink whole(c.options);
      whole.printer.PrintHeader();
      Engine(whole, c.options).ScanPlacemarks(prepared.text);
      EXPECT_TRUE(one.rows == whole.printer.text());
      EXPECT_EQ(one.unclosed, whole.unclosed);
    }
    for (const unsigned threads : {2u, 3u, 0u}) {
      for (const bool side_by_side : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << threads << " threads" << (side_by_side ? ", side by side" : ""));
        const Scanned many_threads = ScanFile(path, threads, side_by_side, c.options);
        EXPECT_EQ(many_threads.code, one.code);
        EXPECT_EQ(many_threads.offset, one.offset);
        EXPECT_EQ(many_threads.text.size(), one.text.size());
        EXPECT_TRUE(many_threads.text == one.text);
        EXPECT_EQ(many_threads.rows.size(), one.rows.size());
        EXPECT_TRUE(many_threads.rows == one.rows);
        EXPECT_EQ(many_threads.unclosed, one.unclosed);
        EXPECT_EQ(many_threads.utf16_length, one.utf16_length);
        EXPECT_EQ(many_threads.placemarks, one.placemarks);
        if (!side_by_side || c.ahead == Case::Ahead::kNone ||
            c.ahead == Case::Ahead::kInPartsAlone || UsableProcessors() < 2) {
          EXPECT_EQ(many_threads.chunks_ahead, 0u);
        } else if (c.ahead == Case::Ahead::kSome) {
          EXPECT_GT(many_threads.chunks_ahead, 0u);
        }
      }
      // The rows alone: a file's own bytes are cut into parts that each
      // thread scans end to end, the parts cut inside a Placemark, or
      // holding a fault, scanned again on the caller's thread.
      SCOPED_TRACE(testing::Message() << threads << " threads, the rows alone");
      const Scanned rows_alone = ScanFile(path, threads, true, c.options, /*keep_text=*/false);
      EXPECT_EQ(rows_alone.code, one.code);
      EXPECT_EQ(rows_alone.offset, one.offset);
      EXPECT_EQ(rows_alone.rows.size(), one.rows.size());
      EXPECT_TRUE(rows_alone.rows == one.rows);
      EXPECT_EQ(rows_alone.unclosed, one.unclosed);
      EXPECT_EQ(rows_alone.placemarks, one.placemarks);
      if (c.ahead == Case::Ahead::kNone || UsableProcessors() < 2) {
        EXPECT_EQ(rows_alone.chunks_ahead, 0u);
      } else if (c.ahead == Case::Ahead::kSome || c.ahead == Case::Ahead::kInPartsAlone ||
                 c.ahead == Case::Ahead::kInParts) {
        EXPECT_GT(rows_alone.chunks_ahead, 0u);
      }
    }
  }
}

// The keys of a file of many parts, surveyed over several threads, each part
// counted on its own: the keys, in the order first met, and their counts as
// on one thread, whatever falls where a part is cut: a key met twice in one
// Placemark, a Placemark longer than a part, keys first met late, track
// arrays; and the survey stops alike where there are too many keys.
TEST(SurveyFields, PartsCountWhatOneThreadCounts) {
  const auto dir = test::FreshFolder("vestorn-survey");
  constexpr std::size_t kSize = std::size_t{5} << 20;
  std::string kml = "<kml><Document>\n";
  for (int k = 0; kml.size() < kSize; ++k) {
    const std::string n = std::to_string(k);
    kml += "<Placemark><name>p" + n + "</name><description><![CDATA[<table><tr><td>T" +
           std::to_string(k % 5) + "</td><td>x</td></tr></table>]]></description>" +
           "<ExtendedData><Data name=\"k" + std::to_string(k % 7) + "\"><value>" + n +
           "</value></Data><Data name=\"k0\"><value>again</value></Data>" +
           (k % 1000 == 999 ? "<Data name=\"late" + n + "\"><value>1</value></Data>" : "") +
           "</ExtendedData><Point><coordinates>1,2</coordinates></Point></Placemark>\n";
    if (k == 2000) {
      kml +=
          "<Placemark><name>long</name><ExtendedData><Data name=\"long\"><value>1</value>"
          "</Data></ExtendedData><LineString><coordinates>";
      while (kml.size() < (std::size_t{3} << 20)) kml += "1.5,2.25 ";
      kml += "</coordinates></LineString></Placemark>\n";
    }
    // Shared styles among the Placemarks, an id defined again, and the
    // styleUrls that name them, for the style columns.
    if (k % 700 == 0) {
      kml += "<Style id=\"s" + std::to_string(k % 2100) + "\"><LineStyle><width>" + n +
             "</width></LineStyle></Style>\n";
    }
    if (k % 3 == 0)
      kml += "<Placemark><styleUrl>#s" + std::to_string(k / 700 % 3 * 700) +
             "</styleUrl></Placemark>\n";
    if (k % 500 == 0) {
      kml +=
          "<Placemark><gx:Track><when>2020-01-01</when><gx:coord>1 2 3</gx:coord>"
          "<ExtendedData><SchemaData><gx:SimpleArrayData name=\"hr\"><gx:value>7</gx:value>"
          "</gx:SimpleArrayData></SchemaData></ExtendedData></gx:Track></Placemark>\n";
    }
  }
  kml += "</Document></kml>\n";
  const auto path = dir / "keys.kml";
  test::WriteBytes(path, kml);
  ConvertOptions all;
  all.data = all.table = all.track_data = true;
  all.ids = all.folders = true;
  ConvertOptions styled = all;
  styled.style = true;
  const struct {
    const char* name;
    std::size_t limit;
    bool too_many;
    ConvertOptions options;
  } cases[] = {{"every key", 1000, false, all},
               {"too many keys", 9, true, all},
               {"every key and the styles", 1000, false, styled}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KmlSource one_source;
    ASSERT_TRUE(one_source.Open(path.string(), true).ok());
    const FieldSurvey one = SurveyFields(one_source, c.options, c.limit, 1);
    EXPECT_EQ(one.too_many, c.too_many);
    if (!c.too_many) {
      EXPECT_GT(one.fields.size(), 15u);
    }
    if (c.options.style) {
      EXPECT_EQ(one.styles.size(), 3u);  // s0 defined again: its first definition counts
      EXPECT_EQ(one.style_urls.size(), 3u);
    }
    for (const unsigned threads : {2u, 3u, 0u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      KmlSource source;
      ASSERT_TRUE(source.Open(path.string(), true).ok());
      const FieldSurvey many = SurveyFields(source, c.options, c.limit, threads);
      EXPECT_EQ(many.status.code, one.status.code);
      EXPECT_EQ(many.too_many, one.too_many);
      if (c.too_many) continue;  // the counts are of the text read until then
      ASSERT_EQ(many.fields.size(), one.fields.size());
      for (std::size_t k = 0; k < one.fields.size(); ++k) {
        EXPECT_EQ(many.fields[k].source, one.fields[k].source) << k;
        EXPECT_EQ(many.fields[k].key, one.fields[k].key) << k;
        EXPECT_EQ(many.fields[k].count, one.fields[k].count) << one.fields[k].key;
      }
      EXPECT_EQ(many.styles, one.styles);
      ASSERT_EQ(many.style_urls.size(), one.style_urls.size());
      for (std::size_t k = 0; k < one.style_urls.size(); ++k) {
        EXPECT_EQ(many.style_urls[k].url, one.style_urls[k].url) << k;
        EXPECT_EQ(many.style_urls[k].count, one.style_urls[k].count) << one.style_urls[k].url;
      }
      EXPECT_EQ(many.too_many_styles, one.too_many_styles);
      EXPECT_EQ(many.too_many_urls, one.too_many_urls);
    }
  }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// A line "NAME: N kB" of /proc/self/status, in kilobytes; -1 where missing.
long StatusKib(std::string_view name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name)) return std::strtol(line.c_str() + name.size(), nullptr, 10);
  }
  return -1;
}

// A child process reads 1 GiB from a pipe, then reads it again, and reports
// whether both readings agreed and its peak memory grew by less than 64 MiB
// (what it shares with the test process, however large, is not its own).
TEST(KmlSource, AGibibytePipeReadTwiceStaysSmall) {
  constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fds[2];
    if (pipe(fds) != 0) _exit(3);
    const pid_t writer = fork();
    if (writer == 0) {
      close(fds[0]);
      std::string block(1 << 20, 'x');
      for (std::size_t i = 0; i < block.size(); i += 64) block[i] = '\n';
      for (std::uint64_t at = 0; at < kSize; at += block.size()) {
        block[0] = static_cast<char>('a' + (at >> 20) % 26);  // each block its own
        if (write(fds[1], block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
          _exit(1);
        }
      }
      _exit(0);
    }
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long start_kib = StatusKib("VmRSS:");
    KmlSource source;
    if (!source.Open("-", true).ok()) _exit(4);
    auto digest = [](KmlReader& reader, std::uint64_t& size) {
      std::uint64_t hash = 1469598103934665603ull;
      std::string buffer(1 << 20, '\0');
      size = 0;
      for (std::size_t got = 1; got != 0;) {
        if (!reader.Read(buffer.data(), buffer.size(), got).ok()) return std::uint64_t{0};
        // A byte in every 4 KiB of the input, wherever the pieces fall.
        for (std::size_t i = (4096 - size % 4096) % 4096; i < got; i += 4096) {
          hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
        }
        size += got;
      }
      return hash;
    };
    std::uint64_t first_size = 0, second_size = 0;
    const std::uint64_t first = digest(source.reader(), first_size);
    SourceStatus status;
    const auto again = source.ReadAgain(status);
    if (!again) _exit(5);
    const std::uint64_t second = digest(*again, second_size);
    if (first == 0 || first != second || first_size != kSize || second_size != kSize) _exit(6);
    int writer_status = 0;
    waitpid(writer, &writer_status, 0);
    const long peak_kib = StatusKib("VmHWM:");
    _exit(start_kib >= 0 && peak_kib - start_kib < 64 * 1024 ? 0 : 7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "6: the readings differ; 7: more than 64 MiB";
}
#endif

}  // namespace
}  // namespace vestorn
