// Converting in chunks gives what converting the whole text gives, whatever
// the chunk boundaries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "csv_printer.h"
#include "engine.h"
#include "prepare.h"

namespace vestorn {
namespace {

// Runs the same bytes through the converter in one call and again cut into chunks, and demands
// equal results. Both ways end in an Outcome: on success it holds the printed rows, on a fault the
// code and offset with the rows left empty, so a faulty input is compared by where it fails.
// Inputs supplies handmade edge cases and the KML fixtures on disk.
struct Outcome {
  Status::Code code = Status::Code::kOk;
  std::uint64_t offset = 0;
  std::string rows;
  bool operator==(const Outcome&) const = default;
};

Outcome Whole(std::string_view bytes) {
  const PreparedText prepared = PrepareSource(bytes);
  Outcome outcome{prepared.status.code, prepared.status.offset, {}};
  if (!prepared.status.ok()) return outcome;
  CsvPrinter sink;
  Engine engine(sink);
  engine.ScanPlacemarks(prepared.text);
  outcome.rows = sink.text();
  return outcome;
}

Outcome Chunked(std::string_view bytes, std::size_t chunk) {
  Preparer preparer;
  CsvPrinter sink;
  Engine engine(sink);
  engine.BeginScan();
  std::string prepared;
  Status status;
  for (std::size_t at = 0; at < bytes.size() && status.ok(); at += chunk) {
    prepared.clear();
    status = preparer.Feed(bytes.substr(at, chunk), prepared);
    if (status.ok()) engine.ScanChunk(prepared);
  }
  // Bytes such as F0 9F 98 may still grow into a character, so only the end of input can show that
  // they were cut.
  if (status.ok()) status = preparer.Finish();
  engine.EndScan();
  // Rows printed from chunks before the fault are dropped, since Whole scans nothing when
  // preparing fails.
  if (!status.ok()) return {status.code, status.offset, {}};
  return {Status::Code::kOk, 0, std::string(sink.text())};
}

std::vector<std::pair<std::string, std::string>> Inputs() {
  std::vector<std::pair<std::string, std::string>> inputs = {
      {"mark, breaks and wide characters",
       "\xEF\xBB\xBF<kml>\r\n<Placemark id=\"a\">\r<name>caf\xC3\xA9 \xF0\x9F\x98\x80 &amp; "
       "&#x1F600;</name>\n<coordinates>\n 139.7, 35.6\n</coordinates></Placemark>"
       "<Placemark><name><![CDATA[x<y>]]>, \"q\"</name><LineString><coordinates>1,2 3,4\r\n"
       "5,6</coordinates></LineString><LineString><coordinates>7,8</coordinates></LineString>"
       "</Placemark >"},
      {"fault far in", std::string(5000, ' ') + "<Placemark><name>A</name></Placemark>\xC3("},
      {"nul far in", "<Placemark></Placemark>" + std::string(3000, 'x') + std::string(1, '\0')},
      {"cut at the end", "<Placemark></Placemark>\xF0\x9F\x98"},
      {"open at the end", "<Placemark><name>A</name></Placemark><Placemark><name>B"},
  };
  const std::filesystem::path data = VESTORN_TEST_DATA;
  // The search goes into subfolders, so fixtures in other encodings come too; if one is a fault,
  // both ways must report the same one.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
    if (entry.path().extension() != ".kml") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    inputs.emplace_back(entry.path().filename().string(), bytes.str());
  }
  return inputs;
}

TEST(Streaming, EqualsTheWholeTextForEveryChunkSize) {
  for (const auto& [name, bytes] : Inputs()) {
    const Outcome whole = Whole(bytes);
    // The small sizes cut inside tags, line breaks and characters; 4096 takes a short input in one
    // piece.
    for (const std::size_t chunk : {1, 2, 3, 7, 4096}) {
      EXPECT_EQ(Chunked(bytes, chunk), whole) << name << " in chunks of " << chunk;
    }
  }
}

}  // namespace
}  // namespace vestorn
