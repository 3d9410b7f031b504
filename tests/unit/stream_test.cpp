// Converting in chunks gives what converting the whole text gives, whatever
// the chunk boundaries; and the UTF-16 engine agrees with the UTF-8 one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "prepare.h"

namespace vestorn {
namespace {

template <class Char>
struct Joined final : RowSink<Char> {
  void AppendLine(std::basic_string_view<Char> line) override {
    text.append(line);
    text.push_back('\n');
  }
  std::basic_string<Char> text;
};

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
  Joined<char> sink;
  Engine<char> engine(sink);
  engine.ScanPlacemarks(prepared.text);
  outcome.rows = sink.text;
  return outcome;
}

Outcome Chunked(std::string_view bytes, std::size_t chunk) {
  Preparer preparer;
  Joined<char> sink;
  Engine<char> engine(sink);
  engine.BeginScan();
  std::string prepared;
  Status status;
  for (std::size_t at = 0; at < bytes.size() && status.ok(); at += chunk) {
    prepared.clear();
    status = preparer.Feed(bytes.substr(at, chunk), prepared);
    if (status.ok()) engine.ScanChunk(prepared);
  }
  if (status.ok()) status = preparer.Finish();
  engine.EndScan();
  if (!status.ok()) return {status.code, status.offset, {}};
  return {Status::Code::kOk, 0, sink.text};
}

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += static_cast<std::size_t>(len);
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  return out;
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
    for (const std::size_t chunk : {1, 2, 3, 7, 4096}) {
      EXPECT_EQ(Chunked(bytes, chunk), whole) << name << " in chunks of " << chunk;
    }
  }
}

TEST(Streaming, Utf16TextGivesTheSameRows) {
  for (const auto& [name, bytes] : Inputs()) {
    const PreparedText prepared = PrepareSource(bytes);
    if (!prepared.status.ok()) continue;
    const std::u16string text = ToUtf16(prepared.text);
    EXPECT_EQ(text.size(), prepared.utf16_length) << name;
    Joined<char> narrow;
    Engine<char>(narrow).ScanPlacemarks(prepared.text);
    Joined<char16_t> wide;
    Engine<char16_t>(wide).ScanPlacemarks(text);
    EXPECT_EQ(wide.text, ToUtf16(narrow.text)) << name;
  }
}

}  // namespace
}  // namespace vestorn
