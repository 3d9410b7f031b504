// The conversion engine: walks a prepared source text (see prepare.h), cuts
// out each Placemark, reads its name and coordinates and hands result rows to
// a sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "row.h"

namespace vestorn {

// The state of one conversion. One object converts one source text at a time;
// use one object per thread.
template <class Char>
class BasicEngine {
 public:
  using View = std::basic_string_view<Char>;
  using Text = std::basic_string<Char>;

  explicit BasicEngine(RowSink& sink) : sink_(sink) {}

  // Converts a whole source text.
  void ScanPlacemarks(View source);

  // The same, a chunk at a time: any split of the text into chunks gives the
  // rows of the whole text. BeginScan() starts a text, EndScan() ends it.
  void BeginScan();
  void ScanChunk(View chunk);
  void EndScan();

  // Reads one Placemark, given the text between its opening and closing tag.
  void ReadPlacemark(View placemark);

  // The characters of the Placemark open at the current position, where they
  // had to be kept across chunks; empty between Placemarks.
  Text PlacemarkText;
  // Units of the source text examined so far.
  std::uint64_t ScanPosition = 0;
  // Units of the source text, known once the scan has ended.
  std::uint64_t SourceLength = 0;

 private:
  enum class Tag : std::uint8_t {
    kNone,
    kPlacemark,
    kPlacemarkEnd,
    kName,
    kLineString,
    kCoordinates
  };
  // The scanner's tag when a chunk ends inside it.
  struct TagBuffer {
    bool open = false;
    bool spoilt = false;        // holds a '<': matches nothing
    std::uint8_t len = 0;       // units in head
    Char head[12] = {};         // the content's first units, white space after '<' dropped
    Char last = 0;              // the content's last unit
    std::uint64_t content = 0;  // units of content
    std::uint64_t size = 0;     // units from '<' through the last one pushed
    std::uint64_t start = 0;    // source position of the '<'
  };

  // A tag of the reader's (name, LineString, coordinates) as the scanner met
  // it, by its position in the Placemark's text.
  struct NotedTag {
    Tag tag;
    std::uint64_t start;  // the '<'
    std::uint64_t end;    // after the '>'
  };
  // Where the reader takes its tags from: the noted ones while they last,
  // then, unless they were all there were, the text itself.
  struct ReaderTags {
    const NotedTag* next = nullptr;
    const NotedTag* last = nullptr;
    bool complete = false;      // the noted tags are all the reader would find
    std::size_t walk_from = 0;  // else: where walking the text must begin
  };

  static Tag ClassifyTag(View content);
  static bool IsReaderTag(Tag tag) {
    return tag == Tag::kName || tag == Tag::kLineString || tag == Tag::kCoordinates;
  }
  static void PushTag(TagBuffer& tag, View units);
  static Tag CloseTag(TagBuffer& tag);

  void StartNoting(std::uint64_t placemark_start);
  void NoteTag(View chunk, std::size_t lt, std::size_t gt, bool spoilt, Tag tag);
  void NoteCutTag(const TagBuffer& cut, std::uint64_t end, Tag tag);
  void NoteReaderTag(Tag tag, std::uint64_t start, std::uint64_t end);
  void StopNoting(std::uint64_t at);
  std::size_t FindCdataClose(View chunk, std::size_t from);

  void Read(View placemark, ReaderTags tags);
  std::size_t NextReaderTag(View text, std::size_t pos, Tag& tag) const;
  std::size_t NextTag(View text, std::size_t pos, Tag& tag, ReaderTags& tags) const;
  std::size_t ReadName(View text, std::size_t pos);
  void ReadLineString(View placemark, std::size_t pos, ReaderTags& tags);
  std::size_t ReadLineCoordinates(View placemark, std::size_t pos);

  RowSink& sink_;
  TagBuffer tag_;  // the scanner's tag, kept across chunks
  bool in_placemark_ = false;

  // The reader's tags of the open Placemark, noted while the scanner's view
  // of its tags is the reader's: up to a CDATA section that cannot be passed
  // over within the chunk, or a '<' inside a tag (which may open one).
  std::vector<NotedTag> noted_;
  bool noting_ = false;
  std::uint64_t placemark_start_ = 0;  // source position of the Placemark's text
  std::uint64_t walk_from_ = 0;        // where noting stopped, in the Placemark's text
  std::uint64_t cdata_end_ = 0;        // source position after the CDATA section passed over
  // The last search for "]]>" in the chunk: from `cdata_from_`, found at
  // `cdata_close_` (the chunk's size when none), so that no unit is searched twice.
  std::size_t cdata_from_ = 0;
  std::size_t cdata_close_ = 0;
  bool cdata_searched_ = false;
  Text name_;                   // the Placemark's name, decoded
  std::uint64_t vertex_ = 0;    // the next LineString vertex's number
};

extern template class BasicEngine<char>;
using Engine = BasicEngine<char>;

}  // namespace vestorn
