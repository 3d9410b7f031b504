// The conversion engine: one walk over a prepared source text (see
// prepare.h), chunk by chunk, that hands a row to its sink for each point
// Placemark and for each vertex of a LineString or a track.
//
// The walk looks for a fixed set of elements in the text and does not parse
// XML. Its whole state is the State below: where it stands in the markup,
// what the open Placemark is so far, its name and its first tuple. No text is
// gathered to be walked again, so memory stays a fixed size plus the
// Placemark's name (and the values of one tuple), whatever the size of a
// Placemark or of the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "convert_options.h"
#include "prepare.h"
#include "row.h"
#include "tags.h"
#include "tuples.h"

namespace vestorn {

class Engine {
 public:
  explicit Engine(RowSink& sink, ConvertOptions options = {}) : sink_(sink), options_(options) {}

  const ConvertOptions& options() const { return options_; }

  // Converts a whole source text.
  void ScanPlacemarks(std::string_view source);

  // The same, a chunk at a time: any split of the text into chunks gives the
  // rows of the whole text. BeginScan() starts a text, EndScan() ends it.
  void BeginScan();
  void ScanChunk(std::string_view chunk);
  void EndScan();

 private:
  // Where the walk stands in the markup.
  enum class Where : std::uint8_t {
    kText,     // between markup
    kMarkup,   // after a '<', while "!--" or "![CDATA[" may still follow
    kTag,      // inside a tag, up to its '>'
    kComment,  // inside "<!--" ... "-->"
    kCdata,    // inside "<![CDATA[" ... "]]>"
  };
  // Where the text between markup goes.
  enum class Field : std::uint8_t {
    kNone,
    kName,
    kSnippet,
    kDescription,
    kCoordinates,
    kCoord,  // a track's point
  };
  static bool IsText(Field field) {
    return field == Field::kName || field == Field::kSnippet || field == Field::kDescription;
  }
  // What the open Placemark is so far.
  enum class Kind : std::uint8_t {
    kNone,        // no Placemark open
    kUndecided,   // neither coordinates nor a LineString met yet
    kPoint,       // its first coordinates met: one point row at its end
    kLineString,  // a LineString or a track met first: a row per vertex
    kChange,      // a change to another feature (targetId): no row
  };

  // What the open Placemark is so far; a fresh one when a Placemark opens.
  struct Placemark {
    Kind kind = Kind::kNone;
    std::uint64_t start = 0;            // the Placemark tag's '<'
    bool awaiting_coordinates = false;  // a LineString tag met, its coordinates not yet
    bool in_track = false;              // a track tag met: its points are vertices
    bool name_met = false;              // its first name tag was met
    // With details: whether its first snippet and description tags were met.
    bool snippet_met = false;
    bool description_met = false;
    std::uint64_t vertex = 0;  // the last vertex number given
  };
  // Its texts, kept apart so that their room is kept from one to the next.
  struct PlacemarkTexts {
    std::string name, snippet, description;
    std::string point_lon, point_lat;  // the point's first tuple
    void clear() {
      for (std::string* text : {&name, &snippet, &description, &point_lon, &point_lat}) {
        text->clear();
      }
    }
  };

  struct State {
    // Where the walk stands in the markup.
    Where where = Where::kText;
    bool in_tag = false;             // the comment or CDATA section opened inside a tag
    std::uint8_t markup_units = 0;   // units after the '<' that match "!--" or "![CDATA["
    std::uint8_t markup_may_be = 0;  // kMayBeComment | kMayBeCdata
    std::uint8_t close_units = 0;    // units of "-->" or "]]>" met so far
    TagBuffer tag;
    std::uint64_t tag_start = 0;  // the tag's '<'

    // Where the text between markup goes, and how far it is decoded.
    Field field = Field::kNone;
    std::size_t text_undecoded = 0;  // where the text field's text not yet decoded begins
    TupleReader tuples;
    CoordReader coord;

    Placemark placemark;
    PlacemarkTexts texts;
  };
  static constexpr std::uint8_t kMayBeComment = 1;
  static constexpr std::uint8_t kMayBeCdata = 2;

  // The steps of the walk.
  std::size_t ScanText(std::string_view chunk, std::size_t i);
  std::size_t ScanMarkup(std::string_view chunk, std::size_t i);
  std::size_t ScanTag(std::string_view chunk, std::size_t i);
  std::size_t ScanComment(std::string_view chunk, std::size_t i);
  std::size_t ScanCdata(std::string_view chunk, std::size_t i);
  std::size_t ScanToSectionEnd(std::string_view chunk, std::size_t i, char mark, std::string* text);
  void OpenMarkup(std::uint64_t at);
  void MarkupIsTag();
  void TagRead(Tag tag, bool target_id);
  void EndField();

  // What a tag does to the Placemark.
  void ReadPlacemark(Tag tag, bool target_id);
  void ReadLineString();
  std::size_t ReadLineCoordinates(std::string_view chunk, std::size_t i);
  bool TakeTuple(std::string_view lon, std::string_view lat, bool plain);
  void EndCoordinates();
  void ReadText(Tag tag);
  void EndCoord();
  void AddVertex(std::string_view lon, std::string_view lat, bool plain);
  void AddRow(Row row);
  std::string& TextField();
  void EndTextPiece();
  void EndText();
  void EndPlacemark(bool closed);

  RowSink& sink_;
  const ConvertOptions options_;
  std::string lon_upper_, lat_upper_;  // coordinates upper-cased, for a text in any case
  State state_;
  std::uint64_t base_ = 0;  // position of the chunk's first unit in the text
};

}  // namespace vestorn
