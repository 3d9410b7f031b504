// The conversion engine: one walk over a prepared source text (see
// prepare.h), chunk by chunk, that hands a row to its sink for each point
// Placemark and for each vertex of a LineString or a track; with wkt, one
// row per Placemark, whose last cell follows in pieces as its tuples come.
//
// The walk looks for a fixed set of elements in the text and does not parse
// XML. Its whole state is the State below: where it stands in the markup,
// what the open Placemark is so far, its name and its first tuple. No text is
// gathered to be walked again, so memory stays a fixed size plus the
// Placemark's name (and the values of one tuple), whatever the size of a
// Placemark or of the text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert_options.h"
#include "description_table.h"
#include "prepare.h"
#include "row.h"
#include "tags.h"
#include "tuples.h"

namespace vestorn {

class Engine {
 public:
  // What the sink takes: rows, or only the Placemarks' values, track times
  // and keys (a look ahead's or a survey's reading), for which the texts
  // that only rows show are read but not kept; or only the styles with an
  // id (StyleDefined), for which the walk skims from one '<' that may open
  // one to the next, reading nothing else; or only where the folders stand
  // (folders(), TakeFolderSteps()) and the Placemarks that open, for which
  // the walk reads the tags that tell where folders and Placemarks begin and
  // end alone.
  enum class Purpose : std::uint8_t { kRows, kValues, kStyles, kFolders };

  // `lookahead`, where given, tells the Placemark-level values that stand
  // after a row that needs them (ConvertOptions::needs_lookahead()).
  // The attribute columns are those of the options' key lists.
  explicit Engine(RowSink& sink, ConvertOptions options = {}, Lookahead* lookahead = nullptr,
                  Purpose purpose = Purpose::kRows);
  // Its description reader tells the pairs to it where it stands.
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const ConvertOptions& options() const { return options_; }

  // The longest text a field may hold; a longer one is a fault of the file
  // (RowSink::FieldTooLong), not a reason to fill the memory.
  static constexpr std::size_t kMaxFieldBytes = std::size_t{64} << 20;
  // The longest value of a description's table row kept where the look
  // ahead reads the same text: the rows take a longer one from there, so
  // that it is held once.
  static constexpr std::size_t kLongValueBytes = std::size_t{1} << 20;

  // Converts a whole source text.
  void ScanPlacemarks(std::string_view source);

  // The same, a chunk at a time: any split of the text into chunks gives the
  // rows of the whole text. BeginScan() starts a text, EndScan() ends it.
  void BeginScan();
  void ScanChunk(std::string_view chunk);
  void EndScan();

  // Placemarks opened in the text scanned last, changes to features included.
  std::uint64_t placemarks_opened() const { return placemarks_opened_; }

  // Pieces of one text scanned side by side, each by an engine of its own
  // from BeginScan(). Where the walk stands between Placemarks with nothing
  // carried over (AtRest) and the options' rows count nothing from before
  // (RestartsAtRest: no Placemark numbers, folders or look ahead), the rows
  // of the text that follows are those a fresh walk gives of it.
  bool AtRest() const;
  bool RestartsAtRest() const;
  // With any options, where the walk stands at rest in folders
  // (AtRestInFolders), so do the rows of a fresh walk with a look ahead of
  // its own over the text that follows (values after a row are read where
  // the row is), that numbers its Placemarks on from those before it
  // (NumberFrom) and stands in the folders open before it (StartInFolders).
  // From BeginScan() on, numbers the Placemarks that follow on from
  // `before`, as after that many in the text before them.
  void NumberFrom(std::uint64_t before);
  // The Placemarks numbered so far, NumberFrom()'s included.
  std::uint64_t placemarks_numbered() const { return state_.placemarks; }
  // Takes the piece that `ahead` scanned, from a point of rest here to one
  // of its own, as scanned here: its rows stand for the ones this walk
  // would have given, and the folders it left open are open here.
  void SkipScanned(const Engine& ahead);

  // Folders open in a row that are alike, as one entry: those whose name
  // is still to come, those whose name was empty (or dropped, too long),
  // and one with a name, which stands in the path from `path_size` on.
  struct FolderRun {
    enum class Name : std::uint8_t { kToCome, kEmpty, kGiven };
    std::uint64_t count = 1;
    std::uint32_t path_size = 0;  // kGiven: the path's size before its name
    Name name = Name::kToCome;
    bool operator==(const FolderRun&) const = default;
  };
  // The folders open where a walk stands, outermost first, and their names
  // joined, as the next Placemark's path.
  struct Folders {
    std::vector<FolderRun> runs;
    std::string path;
    bool in_link = false;  // the innermost is a NetworkLink, still open
    bool operator==(const Folders&) const = default;
  };
  // What a piece of text does to the folders open before it, as a walk over
  // the piece alone reads it from a point of rest: where none of the
  // piece's own folders is open, the folders it closes ('/') and the names
  // it meets ('n', once for names in a row), and the end of a NetworkLink
  // opened before it ('l', where it opens none before), in order; then the
  // folders it leaves open, and whether it opens a NetworkLink.
  struct FolderSteps {
    std::string outer;
    Folders left_open;
    bool link_met = false;
  };
  // With folders, from BeginScan() on, the walk keeps the steps of the text
  // it scans, which TakeFolderSteps() then gives, its folders taken away.
  void KeepFolderSteps() { keep_steps_ = true; }
  FolderSteps TakeFolderSteps();
  // The folders open after a piece, from `folders`, those before it, and
  // the piece's steps; false where the piece names a folder before it that
  // takes the name, whose text the steps do not keep: the folders are then
  // those but for that name.
  static bool FoldSteps(Folders& folders, const FolderSteps& steps);
  // From BeginScan() on, the walk stands in `folders`, as after a text that
  // left them open; folders() are those it stands in.
  void StartInFolders(const Folders& folders);
  Folders folders() const { return {state_.folders, state_.folder_path, state_.link.open}; }
  bool InFolders(const Folders& folders) const {
    return state_.folders == folders.runs && state_.folder_path == folders.path;
  }
  // AtRest(), but in any folders.
  bool AtRestInFolders() const;
  // One long LineString's or track's vertices scanned in pieces too: where
  // a vertex row holds its tuple and number alone (RestartsAmongVertices),
  // a walk started among them (BeginAmongVertices) gives the rows of the
  // text that follows, numbered from 1, that a walk standing there would
  // give numbered on from its own, as long as it stays among them.
  enum class Among : std::uint8_t {
    kNone,
    kCoordinates,  // inside a LineString's coordinates, where a tuple begins
    kTrack,        // inside a track, between its elements
  };
  bool RestartsAmongVertices() const;
  // Whether the walk stands `among` a Placemark's vertices as a walk begun
  // there would, but for what that one does not read: the Placemark's
  // values and numbers. Inside coordinates, where the caller knows that the
  // next unit is a value after a blank, a tuple that it completes is given
  // here first, as the value would give it.
  bool SettleAmongVertices(Among among);
  // From BeginScan(): the walk stands `among` the vertices of a Placemark
  // of which it knows nothing else, none of them given yet.
  void BeginAmongVertices(Among among);
  // Whether the walk begun so still stands as it began, but for the
  // vertices it gave: it met nothing that changed anything else.
  bool StillAmongVertices(Among among) const;
  // The vertices of the open Placemark given so far.
  std::uint64_t vertices_given() const { return state_.placemark.vertex; }
  // Takes the piece that `ahead` scanned from BeginAmongVertices() to where
  // it is StillAmongVertices(), from where this walk is settled among the
  // same vertices: its rows, numbered on from vertices_given(), stand for
  // the ones this walk would have given.
  void SkipAmongVertices(const Engine& ahead);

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
    kFolderName,
    kHref,   // a NetworkLink's address
    kWhen,   // the Placemark's TimeStamp
    kBegin,  // its TimeSpan
    kEnd,
    kTrackWhen,   // a track point's time
    kDataValue,   // a Data's value, a SimpleData
    kArrayValue,  // a value of a track's array
    kStyleText,   // a style's value, key or styleUrl (StyleRead::text_to)
    kFeature,     // a FeatureValue: State::feature
    kCoordinates,
    kCoord,  // a track's point
  };
  static bool IsText(Field field) { return field >= Field::kName && field <= Field::kFeature; }
  // A description or snippet is its whole content: markup in it is kept as
  // written, up to its end tag or a tag that the walk reads.
  static bool KeepsMarkup(Field field) {
    static_assert(static_cast<int>(Field::kDescription) == static_cast<int>(Field::kSnippet) + 1);
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(field) -
                                     static_cast<std::uint8_t>(Field::kSnippet)) < 2;
  }
  // What the open Placemark is so far.
  enum class Kind : std::uint8_t {
    kNone,        // no Placemark open
    kUndecided,   // neither coordinates nor a LineString met yet
    kEmptyLines,  // only LineStrings or tracks that gave no vertex: undecided, but no row
    kPoint,       // its first coordinates met: one point row at its end
    kLineString,  // a LineString or a track met first: a row per vertex
    kChange,      // a change to another feature (targetId): no row
    kOverlay,     // a GroundOverlay, with overlays: one row at its end
  };
  // The geometry element the walk is in, for the geometry column.
  enum class Geometry : std::uint8_t { kNone, kPoint, kLineString, kTrack, kPolygon, kOverlay };
  static std::string_view GeometryName(Geometry geometry);

  // What the open Placemark is so far; a fresh one when a Placemark opens.
  struct Placemark {
    Kind kind = Kind::kNone;
    std::uint64_t start = 0;            // the Placemark tag's '<'
    std::uint64_t number = 0;           // its number among the file's Placemarks
    bool awaiting_coordinates = false;  // a LineString tag met, its coordinates not yet
    bool in_track = false;              // a track tag met: its points are vertices
    bool name_met = false;              // its first name tag was met
    // With details: whether its first snippet and description tags were met.
    bool snippet_met = false;
    bool description_met = false;
    bool table_met = false;  // with the description's pairs: its first description was met
    bool table_due = false;  // the description being read gives them
    // The description being read is kept whole, for its column; a value is
    // left to the look ahead.
    bool description_kept = false;
    // With details as text: its snippet and description are text by now.
    bool snippet_as_text = false, description_as_text = false;
    bool values_ahead = false;
    bool when_met = false, begin_met = false, end_met = false;
    bool view_met = false, in_first_view = false;     // a LookAt or Camera; inside the first
    bool region_open = false, box_open = false;       // inside a Region, a LatLonBox
    std::uint64_t vertex = 0;                         // the last vertex number given
    std::uint32_t foreign_depth = 0;                  // elements open inside a foreign one
    Geometry geometry = Geometry::kNone;              // the element the walk is in
    Geometry point_geometry = Geometry::kNone;        // where the point row's tuple came from
    std::uint16_t features_met = 0;                   // the FeatureValues met, a bit each
    std::uint64_t part = 0;                           // lines, tracks and rings met
    std::uint64_t track = 0;                          // tracks met
    std::uint64_t track_whens = 0, track_coords = 0;  // in the last track
    bool track_open = false;                          // inside a track element
    bool view_open = false;                           // inside a LookAt or Camera
    bool point_due = false;    // with every point: a Point's coordinates await their row
    bool point_given = false;  // with every point: its point rows have left
    // With every point, a geometry after the first (a Point, a Polygon's
    // first vertex) whose first coordinates give a point row of their own.
    bool point_awaited = false;
    bool centroid_open = false;      // the coordinates being read are a ring of the centroid
    bool centroid_due = false;       // its Polygons give one row at their centroid, at its end
    bool inner_ring = false;         // the ring being read bounds a hole
    bool data_open = false;          // inside a <Data>: its <value> is the key's
    bool data_valued = false;        // that <Data> has had its <value>
    bool array_open = false;         // inside a track's array: its <gx:value>s are the points'
    std::uint64_t array_values = 0;  // values of the array met so far
    const PlacemarkValues* ahead = nullptr;  // its values, once looked ahead for
    bool looked_ahead = false;
    // With wkt: the kind of the geometry whose coordinates come next (0:
    // none), whether its next tuple opens it or a ring of it, and the shape
    // met so far. Once its row has left, the cell's type as the whole
    // Placemark's shape tells it, the members written and the parentheses
    // open.
    std::uint8_t wkt_kind = 0;
    bool wkt_member_due = false, wkt_ring_due = false;
    WktShape wkt_shape = {};
    bool wkt_open = false;
    bool wkt_multi = false, wkt_collection = false, wkt_z = false;
    std::uint64_t wkt_members = 0;
    std::uint8_t wkt_depth = 0;
    bool style_url_met = false;  // with the style columns: its first styleUrl was met
    bool operator==(const Placemark&) const = default;
  };
  // The open Placemark of a walk begun among its vertices.
  static Placemark AmongPlacemark(Among among);
  bool AmongWhere(Among among) const;
  // Its texts, kept apart so that their room is kept from one to the next.
  struct PlacemarkTexts {
    std::string name, snippet, description;
    std::string point_lon, point_lat, point_alt;  // the point's first tuple
    std::string when, begin, end, track_when;
    std::string key, value;  // the attribute being read
    std::string array_key;   // the track array being read: a Data's key stays its own
    std::array<std::string, kFeatureValues> features;
    // The values of the ExtendedData keys, then of the description's: those
    // of the options' lists, the first of each, and which were met.
    std::vector<std::string> attributes;
    std::vector<std::uint32_t> attributes_met;  // their places, to clear them
    std::vector<bool> attribute_met;
    PlacemarkStyle style;    // with the style columns
    std::string style_text;  // a style's value being read
    // `all`: the optional columns' too.
    void clear(bool all) {
      for (std::string* text : {&name, &snippet, &description, &point_lon, &point_lat}) {
        text->clear();
      }
      if (!all) return;
      for (std::string* text : {&point_alt, &when, &begin, &end, &track_when}) {
        text->clear();
      }
      for (std::string& text : features) text.clear();
      for (const std::uint32_t met : attributes_met) {
        attributes[met].clear();
        attribute_met[met] = false;
      }
      attributes_met.clear();
      style.clear();
    }
  };
  // The centroid of a Placemark's Polygons together: their outer rings'
  // area less their holes', by the plane formula in degrees. Each ring's
  // sums are taken from its first vertex, as the products of whole degrees
  // would cancel to a few digits of the answer, and moved to the
  // Placemark's first vertex as the ring ends; so a vertex is added and
  // forgotten, whatever the size of the rings.
  struct Centroid {
    bool started = false;
    double x0 = 0, y0 = 0;             // the Placemark's first vertex
    double area2 = 0, mx = 0, my = 0;  // twice the area, and three times its moments
    double sum_x = 0, sum_y = 0;       // the outer rings' vertices, for rings without area
    std::uint64_t vertices = 0;
    // The ring being read.
    std::uint64_t count = 0;
    double rx = 0, ry = 0;                            // its first vertex
    double x = 0, y = 0;                              // its last, from its first
    double ring_area2 = 0, ring_cx = 0, ring_cy = 0;  // its sums, from its first vertex
    double ring_sum_x = 0, ring_sum_y = 0;
    void Add(double next_x, double next_y);
    void EndRing(bool inner);
    bool Finish(std::string& lon, std::string& lat) const;
  };
  // Degrees the program computes, as text.
  static void PutDegrees(double value, std::string& out);
  // The NetworkLink the walk is in, outside Placemarks: its first address,
  // told to the sink at its end.
  struct NetworkLink {
    bool open = false;
    bool in_link = false;  // inside its Link or Url
    bool href_met = false;
    std::uint64_t start = 0;  // its tag's '<'
  };

  // A Style or StyleMap being read: outside Placemarks one of the file's
  // shared styles, inside one the Placemark's own. A StyleMap keeps its
  // normal Pair's styleUrl or inline Style.
  struct StyleRead {
    enum class In : std::uint8_t { kNone, kStyle, kMap };
    enum class Sub : std::uint8_t { kNone, kIcon, kLabel, kLine, kPoly };
    In in = In::kNone;
    Sub sub = Sub::kNone;            // the IconStyle, LabelStyle, ... being read
    bool pair_open = false;          // inside a StyleMap's Pair
    bool pair_style = false;         // inside the Pair's inline Style
    std::string* text_to = nullptr;  // where the text being read goes
    SharedStyle style;
    std::string key, url;  // the Pair's
    StyleCells pair_cells;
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

    // Where the text between markup goes, and how far it is decoded and,
    // for a name in a text in its own case, upper-cased.
    Field field = Field::kNone;
    std::size_t text_undecoded = 0;  // where the text field's text not yet decoded begins
    std::size_t text_uncased = 0;
    std::uint64_t field_start = 0;  // the text field's tag's '<'
    // A description's or snippet's text that no column keeps goes as it is
    // read (PassText), to the description's pairs where they are read: how
    // much of it went, and how much shorter decoding its references before
    // the next markup made it. `field_fed`: what the pairs' reader has of
    // what is left.
    std::uint64_t field_dropped = 0;
    std::size_t field_decoded_early = 0;
    std::size_t field_fed = 0;
    TupleReader tuples;
    CoordReader coord;

    std::uint64_t placemarks = 0;  // Placemarks opened that are features
    // With folders: those open, outermost first, and their names joined,
    // as the next Placemark's. However deep they nest, the runs and the
    // path together are no larger than a field (FolderBytes).
    std::vector<FolderRun> folders;
    std::string folder_path;
    // A kept markup in a description or snippet: it is being added to the
    // text from its '<', at this size of the text.
    bool keeping_markup = false;
    std::size_t markup_kept_at = 0;
    std::size_t array_column = 0;  // the track column of the array being read, or kNoColumn
    NetworkLink link;
    std::string href;
    FeatureValue feature = {};  // the feature's value being read
    Placemark placemark;
    PlacemarkTexts texts;
    StyleRead style;
    Centroid centroid;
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
  std::size_t OpenSection(std::string_view chunk, std::size_t lt);
  void EnterSection(bool comment);
  void MarkupIsTag();
  void DropKeptMarkup();
  void ResetState();
  void TagRead(Tag tag, bool target_id, std::string_view content);
  bool KeepMarkup(Tag tag, bool foreign, std::string_view content);
  bool KeepTagEnd(Tag tag, bool foreign);
  void KeepUnits(std::string_view units);
  bool EndsKeptText(Tag kept, Tag tag, bool foreign) const;
  bool PassForeign(Tag tag, std::string_view content, char last);
  [[gnu::noinline, gnu::cold]] Tag PrefixedTag(Tag tag, std::string_view content);
  void ReadPrefixes(std::string_view content);
  bool RebindsKmlPrefix(std::string_view content) const;
  Tag ClassifyPrefixed(std::string_view content, std::uint64_t length, char last) const;
  void EndField();

  // What a tag does to the Placemark, and outside one to the folders.
  void ReadPlacemark(Tag tag, bool target_id, std::string_view content);
  void OpenPlacemark(bool target_id);
  void OpenOverlay();
  void ReadFeature(Tag tag);
  void ReadFeatureValue(Tag tag);
  void AddOverlay();
  void ReadOtherTag(Tag tag, std::string_view content);
  bool EveryGeometry() const { return options_.points == PointRows::kAll; }
  void AwaitPoint();
  void ReadAttribute(Tag tag, std::string_view content);
  void TakeAttribute(FieldSource source, std::string_view key, std::string_view value,
                     std::string* own = nullptr);
  void HoldsKey(std::string_view key);
  void TakeArrayValue(std::string_view value);
  void PassText(bool ended);
  void DecodeEarly(std::string& text);
  void ReadFolder(Tag tag);
  void ReadLink(Tag tag);
  void OpenFolderName();
  void EndFolderName();
  void DropFolderName();
  std::size_t FolderBytes() const;
  bool PushFolderRun(FolderRun run);
  static void CloseFolder(std::vector<FolderRun>& runs, std::string& path);
  void ReadLineString();
  void ReadCoordinates();
  void ReadTime(Tag tag);
  void EndLine();
  std::size_t ReadLineCoordinates(std::string_view chunk, std::size_t i);
  bool TakeTuple(std::string_view lon, std::string_view lat, std::string_view alt, bool plain);
  void EndCoordinates();
  void ReadText(Tag tag);
  void EndCoord();
  void AddVertex(std::string_view lon, std::string_view lat, std::string_view alt, bool plain);
  void WktGeometry(std::uint8_t kind);
  bool TakeWktTuple(std::string_view lon, std::string_view lat, std::string_view alt, bool plain);
  void OpenWktRow(std::string_view lon, std::string_view lat, std::string_view alt, bool plain);
  void AddPoint(bool early);
  void AddRow(Row row, bool early, Geometry geometry, std::uint64_t part, std::string_view alt,
              std::optional<std::string_view> point_when = std::nullopt);
  const PlacemarkValues* Ahead();
  void OpenTextField(Field field);
  std::string& TextField();
  bool FieldFits(std::string& text, std::size_t adding);
  void EndTextPiece();
  void EndText();
  void EndPlacemark(bool closed);
  void ReadStyle(Tag tag, std::string_view content);
  void OpenStyleText(std::string& to);
  void EndStyleText();
  void EndStyle();
  const SharedStyle* FindStyle(std::string_view url) const;
  void ResolveStyle(const PlacemarkStyle& own, RowColumns& more) const;

  RowSink& sink_;
  const ConvertOptions options_;
  const bool any_case_;         // the text keeps its own letter case: tags in any case
  const bool upper_names_;      // names are upper-cased here, not by the preparation
  const bool columns_on_;       // rows carry the optional columns
  const bool values_only_;      // Purpose::kValues, kStyles or kFolders
  const bool skim_;             // Purpose::kStyles
  const bool details_as_text_;  // ConvertOptions::details_as_text()
  const bool name_ahead_only_;  // ConvertOptions::name_ahead_only()
  const bool feature_tags_;     // a feature's values are read: their tags are told
  bool Skimming() const {
    return skim_ && state_.field == Field::kNone && state_.style.in == StyleRead::In::kNone;
  }
  // The tags this conversion reads: the others are passed by as markup.
  std::array<bool, static_cast<std::size_t>(Tag::kCount)> wants_{};
  bool Wants(Tag tag) const { return wants_[static_cast<std::size_t>(tag)]; }
  Lookahead* const lookahead_;
  RowColumns columns_;                 // the last row's
  std::string lon_upper_, lat_upper_;  // coordinates upper-cased, for a text in any case
  std::string wkt_piece_;              // the wkt cell's next piece
  // The attribute columns by key: the ExtendedData's and the description's
  // to their place in PlacemarkTexts::attributes, the track arrays' to their
  // number among track_keys.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>()(key);
    }
  };
  using ColumnsByKey = std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>>;
  static constexpr std::size_t kNoColumn = ~std::size_t{0};
  ColumnsByKey data_columns_, table_columns_, track_columns_;
  std::size_t attribute_count_ = 0;                // the ExtendedData's and the description's
  std::vector<std::string_view> attribute_views_;  // the last row's, then the track arrays'
  ColumnsByKey styles_by_id_;                      // the options' shared styles
  // The description's pairs, read as its text comes.
  class TablePairs final : public DescriptionReader::Pairs {
   public:
    explicit TablePairs(Engine& engine) : engine_(engine) {}
    std::size_t WantsValue(std::string_view key) override;
    void Pair(std::string_view key, std::string& value, bool whole) override;
    void LongKey(std::string_view key) override;

   private:
    Engine& engine_;
  };
  TablePairs table_pairs_{*this};
  DescriptionReader table_reader_{table_pairs_, kMaxFieldBytes};
  State state_;
  std::uint64_t base_ = 0;  // position of the chunk's first unit in the text
  std::uint64_t placemarks_opened_ = 0;
  bool comma_tuples_told_ = false;  // RowSink::CommaTuples in this text
  // The prefixes bound to a KML namespace (xmlns:kml="..."), as written:
  // their elements are KML's. Bound on the root or another element around
  // the Placemarks, they stay bound to the text's end.
  std::vector<std::string> kml_prefixes_;
  std::uint64_t numbered_from_ = 0;  // NumberFrom()'s
  bool keep_steps_ = false;          // KeepFolderSteps()
  std::string outer_steps_;          // FolderSteps::outer, so far
  bool link_met_ = false;            // FolderSteps::link_met, so far
};

}  // namespace vestorn
