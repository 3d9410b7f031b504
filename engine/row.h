// What the engine finds: rows of latitude, longitude and a name or a vertex
// number, handed one at a time to a sink.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "styles.h"

namespace vestorn {

// One result row. The fields are the texts as they stand in the source text
// (names with their references decoded); they stay valid only during the call
// that hands the row over.
struct Row {
  std::string_view lat;
  std::string_view lon;
  std::string_view name;     // a point row's name; empty in a vertex row
  std::uint64_t vertex = 0;  // a vertex row's number from 1; 0 in a point row
  // Known to hold no comma, double quote or line break in lat and lon, so a
  // printer need not look (false: not known).
  bool plain_coordinates = false;
  // When details are read: the Placemark's snippet and description, where it
  // has them (references decoded, as names).
  std::optional<std::string_view> snippet = {};
  std::optional<std::string_view> description = {};

  // The optional columns, where asked for; null otherwise.
  const struct RowColumns* columns = nullptr;
  // With wkt: the row's wkt cell follows in pieces (RowSink::WktText) up to
  // RowSink::WktEnd(); false: the cell is empty.
  bool wkt_follows = false;
};

// A feature's values that --modes, --view and --overlays show, as written,
// in the order of their columns: the geometry's altitude mode and the
// feature's visibility; its first viewpoint (which of LookAt and Camera it
// is, and its own values); a GroundOverlay's LatLonBox and image.
enum class FeatureValue : std::uint8_t {
  kAltitudeMode,
  kVisibility,
  kView,
  kViewLon,
  kViewLat,
  kViewAlt,
  kViewRange,
  kViewHeading,
  kViewTilt,
  kNorth,
  kSouth,
  kEast,
  kWest,
  kRotation,
  kImage,
  kCount,  // not a value: how many there are
};
inline constexpr std::size_t kFeatureValues = static_cast<std::size_t>(FeatureValue::kCount);

// The optional columns of a row (empty where it has no value): the
// Placemark's number in the file and its name, the kind of geometry the row
// comes from and the number of its line, track or ring in the Placemark (0
// for a point row), the tuple's altitude, the times and the folders that
// hold the Placemark, and the feature's values (FeatureValue).
struct RowColumns {
  std::uint64_t placemark = 0;
  std::string_view placemark_name;
  std::string_view geometry;
  std::uint64_t part = 0;
  std::string_view alt;
  std::string_view when, begin, end;
  std::string_view folder;
  std::span<const std::string> features = {};  // FeatureValue's, by their order; or none
  // The attribute columns' values: the ExtendedData keys', then the
  // description's, then the track arrays' (ConvertOptions' key lists).
  std::span<const std::string_view> attributes;
  // With the style columns: the id the Placemark's style resolved to, then
  // the style's values (StyleValue's order).
  std::array<std::string_view, 1 + kStyleValues> style = {};
};

// Where an attribute column's values come from.
enum class FieldSource : std::uint8_t {
  kData,   // ExtendedData: <Data name>'s <value>, <SimpleData name>
  kTable,  // key-value pairs of the description
  kTrack,  // a track's <gx:SimpleArrayData name>: a value per point
};

// What a Placemark's geometry is made of, as the wkt cell's type needs it
// before its first tuple: the geometries that give a tuple, their kinds
// (kWktPoint | kWktLine | kWktPolygon), and whether any tuple has an
// altitude and any lacks one.
inline constexpr std::uint8_t kWktPoint = 1, kWktLine = 2, kWktPolygon = 4;
struct WktShape {
  std::uint64_t members = 0;
  std::uint8_t kinds = 0;
  bool raised = false, flat = false;
  bool operator==(const WktShape&) const = default;
};

// The Placemark-level values that may stand anywhere in a Placemark, after
// its geometry too, as the sink learns them at its end.
struct PlacemarkValues {
  std::uint64_t placemark = 0;  // its number in the file
  std::string_view name;        // as the name column has it
  std::string_view when, begin, end;
  // The ExtendedData keys' values, then the description's (empty where the
  // Placemark has none). A sink told of them at the Placemark's end may
  // take them (swap them for other strings).
  std::span<std::string> attributes;
  WktShape shape = {};  // with wkt
  // With the style columns: its styleUrl and inline Style; null otherwise.
  const PlacemarkStyle* style = nullptr;
  std::span<const std::string> features = {};  // FeatureValue's, by their order
};

// Where rows leave the engine: a CSV printer, a test's list, a counter.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Add(const Row& row) = 0;
  // A Placemark was ended without its closing tag, at the end of the text or
  // where another one opened; `at` is the position of its opening tag's '<' in
  // the prepared text. Its rows have been added as if it had been closed.
  virtual void PlacemarkNotClosed(std::uint64_t at) { (void)at; }
  // A name, snippet, description or time opened at `at` (its tag's '<' in
  // the prepared text) grew past Engine::kMaxFieldBytes; it is dropped, and
  // the conversion should stop.
  virtual void FieldTooLong(std::uint64_t at) { (void)at; }
  // A line of the description of the Placemark whose tag stands at `at` has
  // a key longer than kLongestLineKey (description_table.h), which makes no
  // column, with the table option.
  virtual void KeyTooLong(std::uint64_t at) { (void)at; }
  // A row wants values that stand later in the text, and the engine has no
  // look ahead to find them: they are left empty.
  virtual void NeedsLookahead() {}
  // Coordinates whose tag opens at `at` (in the prepared text) hold values
  // joined by commas alone, read as tuples of three (see tuples.h): told
  // once in a text, at the first such coordinates.
  virtual void CommaTuples(std::uint64_t at) { (void)at; }
  // A Placemark ended; its values, valid during the call.
  virtual void PlacemarkEnded(const PlacemarkValues& values) { (void)values; }
  // The `k`-th <when> (from 1) of the `track`-th track (from 1) of the
  // `placemark`-th Placemark was read, with the time option.
  virtual void TrackWhen(std::uint64_t placemark, std::uint64_t track, std::uint64_t k,
                         std::string_view when) {
    (void)placemark, (void)track, (void)k, (void)when;
  }
  // An attribute key was met in the `placemark`-th Placemark: a Data or
  // SimpleData name, a key of its description, with the options that read
  // them; a track array's name once for each of its values, `on_point` when
  // the value falls on a point of its track (the k-th value on the k-th
  // point; true for the other kinds).
  virtual void FieldMet(std::uint64_t placemark, FieldSource source, std::string_view key,
                        bool on_point) {
    (void)placemark, (void)source, (void)key, (void)on_point;
  }
  // The `k`-th value (from 1) of the track array that the `column`-th name of
  // ConvertOptions::track_keys names, in the `track`-th track of the
  // `placemark`-th Placemark, with track data.
  virtual void TrackValue(std::uint64_t placemark, std::uint64_t track, std::size_t column,
                          std::uint64_t k, std::string_view value) {
    (void)placemark, (void)track, (void)column, (void)k, (void)value;
  }
  // With wkt: the next piece of the open row's wkt cell (Row::wkt_follows),
  // and the cell's and so the row's end.
  virtual void WktText(std::string_view text) { (void)text; }
  virtual void WktEnd() {}
  // With the style columns: a Style or StyleMap outside Placemarks ended,
  // one with an id; and the `placemark`-th Placemark's styleUrl was read.
  virtual void StyleDefined(const SharedStyle& style) { (void)style; }
  virtual void StyleUsed(std::uint64_t placemark, std::string_view url) {
    (void)placemark, (void)url;
  }
  // With the style columns and no look ahead, a row left before its
  // Placemark's end: its style may stand after it.
  virtual void StyleAhead() {}
  // A NetworkLink outside Placemarks, opened at `at`, ended with the address
  // `href` in its Link or Url (as written, references decoded, in the text's
  // letter case), with the links option. `folder` is the folder path its
  // Placemarks would have (its own name last), `placemarks` the Placemarks
  // numbered before it.
  virtual void LinkMet(std::string_view href, std::string_view folder, std::uint64_t at,
                       std::uint64_t placemarks) {
    (void)href, (void)folder, (void)at, (void)placemarks;
  }
};

// Values that stand later in the text than the row that needs them, found by
// a second reading ahead of the engine's (fileio's SourceLookahead).
class Lookahead {
 public:
  virtual ~Lookahead() = default;
  // The values of the `placemark`-th Placemark, valid until the next call;
  // null where the text ends before it does.
  virtual const PlacemarkValues* Placemark(std::uint64_t placemark) = 0;
  // The `k`-th <when> of the `track`-th track of the `placemark`-th
  // Placemark; empty where it has none.
  virtual std::string_view TrackWhen(std::uint64_t placemark, std::uint64_t track,
                                     std::uint64_t k) = 0;
  // The `k`-th value of the `column`-th track array (as RowSink::TrackValue
  // numbers it); empty where it has none.
  virtual std::string_view TrackValue(std::uint64_t placemark, std::uint64_t track,
                                      std::size_t column, std::uint64_t k) = 0;
};

}  // namespace vestorn
