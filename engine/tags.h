// Telling the engine's tags. A tag is the text from a '<' to the next '>';
// it is one of the engine's when its content, less white space right after
// the '<', reads exactly an element name, or the name, a white space and more
// that does not end in '/' (attributes, not self-closing). A tag holding a
// '<' (or a comment or CDATA section) matches nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "scan_primitives.h"

namespace vestorn {

enum class Tag : std::uint8_t {
  kNone,
  kPlacemark,
  kPlacemarkEnd,
  kName,
  kLineString,
  kCoordinates,
  kTrack,  // gx:Track, or Track
  kCoord,  // gx:coord, or coord: one point of a track
  kSnippet,
  kDescription,
  // What the mends and the optional columns read.
  kLineStringEnd,
  kTrackEnd,
  kCoordEmpty,  // <gx:coord/>: a track point without coordinates
  kPoint,
  kPolygon,
  kLinearRing,
  kOuterBoundary,  // outerBoundaryIs: the Polygon's ring that bounds it
  kInnerBoundary,  // innerBoundaryIs: a ring that bounds a hole
  kFolder,
  kFolderEnd,
  kWhen,
  kWhenEmpty,  // <when/>
  kBegin,
  kEnd,
  kView,     // LookAt or Camera: a viewpoint, whose times are the view's
  kViewEnd,  // its end
  // What the attribute columns and whole descriptions read.
  kSnippetEnd,
  kDescriptionEnd,
  kData,  // <Data name="...">, of ExtendedData
  kDataEnd,
  kDataEmpty,        // <Data name="..."/>
  kValue,            // its <value>
  kValueEmpty,       // <value/>
  kSimpleData,       // <SimpleData name="...">, of SchemaData
  kSimpleDataEmpty,  // <SimpleData name="..."/>
  kArrayData,        // <gx:SimpleArrayData name="...">: a track's values, one per point
  kArrayValue,       // its <gx:value>
  kArrayValueEmpty,  // <gx:value/>
  // What the feature's values read (FeatureValue), told by
  // ClassifyFeatureTag() only: to the walk over the others, and so to a
  // description, they are none of its tags.
  kAltitudeMode,  // altitudeMode, or gx:altitudeMode
  kVisibility,
  kLongitude,  // of a viewpoint
  kLatitude,
  kAltitude,
  kRange,
  kHeading,
  kTilt,
  kRegion,  // a Region, whose LatLonAltBox has an altitudeMode of its own
  kRegionEnd,
  kGroundOverlay,
  kGroundOverlayEnd,
  kLatLonBox,  // a GroundOverlay's
  kLatLonBoxEnd,
  kNorth,
  kSouth,
  kEast,
  kWest,
  kRotation,
  // What following links reads: a NetworkLink and its Link (or Url); the
  // address in it is the kHref below, which an IconStyle holds too.
  kNetworkLink,
  kNetworkLinkEnd,
  kLink,  // Link, or Url
  kLinkEnd,
  // What the style columns read: shared and inline styles, from kStyle on.
  kStyle,  // <Style>, <Style id="...">
  kStyleEnd,
  kStyleMap,
  kStyleMapEnd,
  kPair,  // a StyleMap's Pair: its key and styleUrl or Style
  kPairEnd,
  kKey,
  kStyleUrl,
  kIconStyle,
  kIconStyleEnd,
  kLabelStyle,
  kLabelStyleEnd,
  kLineStyle,
  kLineStyleEnd,
  kPolyStyle,
  kPolyStyleEnd,
  kHref,
  kColor,
  kScale,
  kWidth,
  kCount,  // not a tag: how many there are
};

// Whether a tag is one that only the style columns read.
constexpr bool IsStyleTag(Tag tag) {
  return tag >= Tag::kStyle && tag < Tag::kCount;
}
// What following links reads: kHref is one of the styles' too.
constexpr bool IsLinkTag(Tag tag) {
  return (tag >= Tag::kNetworkLink && tag < Tag::kStyle) || tag == Tag::kHref;
}

// The longest of the names told, and one unit after it.
inline constexpr std::size_t kTagHead = 20;

// The tag whose content (between '<' and '>') is `content`, which holds no '<'.
// The text is upper case; ClassifyAnyCaseTag() takes a text in any case.
inline Tag ClassifyTag(std::string_view content);
Tag ClassifyAnyCaseTag(std::string_view content);
// The tag of a feature's values (Tag::kAltitudeMode on) that `content` is,
// in a text in any case or in upper case; kNone for any other. They are
// told apart from the others only where an option reads them, so that the
// common tags are told as fast without them.
Tag ClassifyFeatureTag(std::string_view content, bool any_case);

// How a start tag binds the default namespace: not at all, to a KML
// namespace, or to another one, which makes it a foreign element: neither it
// nor anything it holds is KML's. Only the first kBindingScope units of a
// tag's content are looked at.
enum class Binding : std::uint8_t { kNone, kKml, kForeign };
inline constexpr std::size_t kBindingScope = 1024;
Binding DefaultBinding(std::string_view content);

// Whether `uri` is one of KML's namespaces, in any letter case.
bool IsKmlNamespace(std::string_view uri);

// Calls `bound(prefix, uri)` for each attribute xmlns:PREFIX (in any letter
// case) among the first kBindingScope units of a tag's content, the uri as
// written between its quotes.
void ForEachPrefixBinding(std::string_view content,
                          const std::function<void(std::string_view, std::string_view)>& bound);

// The value of the attribute `name` (in exactly that letter case) in a
// tag's content, as written between its quotes, references not decoded;
// empty where the first kBindingScope units do not hold it.
std::string_view AttributeValue(std::string_view content, std::string_view name);

// A tag whose content comes in pieces (cut by a chunk's end, or walked unit
// by unit): it keeps just what telling it needs.
class TagBuffer {
 public:
  // `keep_scope`: keep the content's first units for scope().
  explicit TagBuffer(bool keep_scope = true) : keep_scope_(keep_scope) {}
  void Reset() { *this = TagBuffer(); }
  // Content units, which hold no '<' or '>'.
  void Push(std::string_view units);
  // A '<' inside the tag: it can match nothing now.
  void Spoil() { spoilt_ = true; }
  Tag Close() const;
  // The tag of a feature's values it is (ClassifyFeatureTag), or kNone.
  Tag CloseFeature() const;
  // Whether an attribute TARGETID stands in the content pushed so far.
  bool has_target_id() const { return target_id_ == kTargetIdFound; }
  bool spoilt() const { return spoilt_; }
  // The content's first kBindingScope units as pushed, and its last unit.
  std::string_view scope() const { return scope_; }
  char last() const { return last_; }
  // Units of content after the leading white space.
  std::uint64_t length() const { return content_; }

 private:
  static constexpr std::uint8_t kHead = kTagHead;
  // The content's units are upper-cased as they are kept, so that a tag in
  // any letter case is told.
  static constexpr std::uint8_t kTargetIdFound = 0xFF;

  bool spoilt_ = false;
  std::uint8_t len_ = 0;        // units in head_
  char head_[kHead] = {};       // the content's first units, white space before them dropped
  char last_ = 0;               // the content's last unit
  std::uint64_t content_ = 0;   // units of content after the leading white space
  std::uint8_t target_id_ = 0;  // how much of " TARGETID=" has been matched
  bool after_space_ = false;    // the last unit pushed was white space
  bool keep_scope_;
  std::string scope_;
};

// Whether a Placemark tag's content names an attribute TARGETID (a change to
// an existing feature, not a Placemark of its own), in upper case or, with
// `any_case`, in any letter case.
bool HasTargetId(std::string_view content, bool any_case = false);

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Whether `a` and `b` are the same but for the letter case of ASCII letters.
bool SameLetters(std::string_view a, std::string_view b);

namespace detail {

// Whether `head` begins with `name`, compared a word at a time where the
// name allows: no call, whatever the name's length.
template <std::size_t N>
bool StartsWith(const char* head, const char (&name)[N]) {
  constexpr std::size_t n = N - 1;
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, head + k, 8);
    std::memcpy(&b, name + k, 8);
    if (a != b) return false;
  }
  for (; k < n; ++k) {
    if (head[k] != name[k]) return false;
  }
  return true;
}

template <std::size_t N>
bool IsTagOf(const char (&name)[N], const char* head, std::uint64_t length, char last) {
  constexpr std::size_t n = N - 1;
  if (length < n || !StartsWith(head, name)) return false;
  return length == n || (scan::IsSpace(head[n]) && last != '/');
}

// The element `name` closed in its own tag: <name/>, <name />, <name a="b"/>.
template <std::size_t N>
bool IsEmptyTagOf(const char (&name)[N], const char* head, std::uint64_t length, char last) {
  constexpr std::size_t n = N - 1;
  if (length <= n || last != '/' || !StartsWith(head, name)) return false;
  return head[n] == '/' || scan::IsSpace(head[n]);
}

// `head` holds at least the first min(length, kTagHead) units: the name and
// the unit after it. Most tags are none of
// ours, and are known as such by a unit or two.
inline Tag Classify(const char* head, std::uint64_t length, char last) {
  switch (head[0]) {
    case 'P':
      if (IsTagOf("PLACEMARK", head, length, last)) return Tag::kPlacemark;
      if (IsTagOf("POINT", head, length, last)) return Tag::kPoint;
      if (IsTagOf("POLYGON", head, length, last)) return Tag::kPolygon;
      if (IsTagOf("POLYSTYLE", head, length, last)) return Tag::kPolyStyle;
      return IsTagOf("PAIR", head, length, last) ? Tag::kPair : Tag::kNone;
    case '/':
      if (length < 2) return Tag::kNone;
      switch (head[1]) {
        case 'P':
          if (IsTagOf("/PLACEMARK", head, length, last)) return Tag::kPlacemarkEnd;
          if (IsTagOf("/POLYSTYLE", head, length, last)) return Tag::kPolyStyleEnd;
          return IsTagOf("/PAIR", head, length, last) ? Tag::kPairEnd : Tag::kNone;
        case 'D':
          if (IsTagOf("/DESCRIPTION", head, length, last)) return Tag::kDescriptionEnd;
          return IsTagOf("/DATA", head, length, last) ? Tag::kDataEnd : Tag::kNone;
        case 'S':
          if (IsTagOf("/SNIPPET", head, length, last)) return Tag::kSnippetEnd;
          if (IsTagOf("/STYLE", head, length, last)) return Tag::kStyleEnd;
          return IsTagOf("/STYLEMAP", head, length, last) ? Tag::kStyleMapEnd : Tag::kNone;
        case 'L':
          if (IsTagOf("/LINESTRING", head, length, last)) return Tag::kLineStringEnd;
          if (IsTagOf("/LINK", head, length, last)) return Tag::kLinkEnd;
          if (IsTagOf("/LOOKAT", head, length, last)) return Tag::kViewEnd;
          if (IsTagOf("/LABELSTYLE", head, length, last)) return Tag::kLabelStyleEnd;
          return IsTagOf("/LINESTYLE", head, length, last) ? Tag::kLineStyleEnd : Tag::kNone;
        case 'I':
          return IsTagOf("/ICONSTYLE", head, length, last) ? Tag::kIconStyleEnd : Tag::kNone;
        case 'C':
          return IsTagOf("/CAMERA", head, length, last) ? Tag::kViewEnd : Tag::kNone;
        case 'G':
          return IsTagOf("/GX:TRACK", head, length, last) ? Tag::kTrackEnd : Tag::kNone;
        case 'T':
          return IsTagOf("/TRACK", head, length, last) ? Tag::kTrackEnd : Tag::kNone;
        case 'F':
          return IsTagOf("/FOLDER", head, length, last) ? Tag::kFolderEnd : Tag::kNone;
        case 'N':
          return IsTagOf("/NETWORKLINK", head, length, last) ? Tag::kNetworkLinkEnd : Tag::kNone;
        case 'U':
          return IsTagOf("/URL", head, length, last) ? Tag::kLinkEnd : Tag::kNone;
        default:
          return Tag::kNone;
      }
    case 'N':
      if (IsTagOf("NAME", head, length, last)) return Tag::kName;
      return IsTagOf("NETWORKLINK", head, length, last) ? Tag::kNetworkLink : Tag::kNone;
    case 'L':
      if (IsTagOf("LINESTRING", head, length, last)) return Tag::kLineString;
      if (IsTagOf("LINEARRING", head, length, last)) return Tag::kLinearRing;
      if (IsTagOf("LINK", head, length, last)) return Tag::kLink;
      if (IsTagOf("LOOKAT", head, length, last)) return Tag::kView;
      if (IsTagOf("LABELSTYLE", head, length, last)) return Tag::kLabelStyle;
      return IsTagOf("LINESTYLE", head, length, last) ? Tag::kLineStyle : Tag::kNone;
    case 'C':
      if (IsTagOf("COORDINATES", head, length, last)) return Tag::kCoordinates;
      if (IsTagOf("COORD", head, length, last)) return Tag::kCoord;
      if (IsEmptyTagOf("COORD", head, length, last)) return Tag::kCoordEmpty;
      if (IsTagOf("CAMERA", head, length, last)) return Tag::kView;
      return IsTagOf("COLOR", head, length, last) ? Tag::kColor : Tag::kNone;
    case 'G':
      if (IsTagOf("GX:TRACK", head, length, last)) return Tag::kTrack;
      if (IsTagOf("GX:COORD", head, length, last)) return Tag::kCoord;
      if (IsEmptyTagOf("GX:COORD", head, length, last)) return Tag::kCoordEmpty;
      if (IsTagOf("GX:SIMPLEARRAYDATA", head, length, last)) return Tag::kArrayData;
      if (IsTagOf("GX:VALUE", head, length, last)) return Tag::kArrayValue;
      return IsEmptyTagOf("GX:VALUE", head, length, last) ? Tag::kArrayValueEmpty : Tag::kNone;
    case 'T':
      return IsTagOf("TRACK", head, length, last) ? Tag::kTrack : Tag::kNone;
    case 'F':
      return IsTagOf("FOLDER", head, length, last) ? Tag::kFolder : Tag::kNone;
    case 'O':
      return IsTagOf("OUTERBOUNDARYIS", head, length, last) ? Tag::kOuterBoundary : Tag::kNone;
    case 'I':
      if (IsTagOf("INNERBOUNDARYIS", head, length, last)) return Tag::kInnerBoundary;
      return IsTagOf("ICONSTYLE", head, length, last) ? Tag::kIconStyle : Tag::kNone;
    case 'W':
      if (IsTagOf("WHEN", head, length, last)) return Tag::kWhen;
      if (IsEmptyTagOf("WHEN", head, length, last)) return Tag::kWhenEmpty;
      return IsTagOf("WIDTH", head, length, last) ? Tag::kWidth : Tag::kNone;
    case 'B':
      return IsTagOf("BEGIN", head, length, last) ? Tag::kBegin : Tag::kNone;
    case 'E':
      return IsTagOf("END", head, length, last) ? Tag::kEnd : Tag::kNone;
    case 'S':
      if (IsTagOf("SNIPPET", head, length, last)) return Tag::kSnippet;
      if (IsTagOf("SIMPLEDATA", head, length, last)) return Tag::kSimpleData;
      if (IsEmptyTagOf("SIMPLEDATA", head, length, last)) return Tag::kSimpleDataEmpty;
      if (IsTagOf("STYLE", head, length, last)) return Tag::kStyle;
      if (IsTagOf("STYLEURL", head, length, last)) return Tag::kStyleUrl;
      if (IsTagOf("STYLEMAP", head, length, last)) return Tag::kStyleMap;
      return IsTagOf("SCALE", head, length, last) ? Tag::kScale : Tag::kNone;
    case 'D':
      if (IsTagOf("DESCRIPTION", head, length, last)) return Tag::kDescription;
      if (IsTagOf("DATA", head, length, last)) return Tag::kData;
      return IsEmptyTagOf("DATA", head, length, last) ? Tag::kDataEmpty : Tag::kNone;
    case 'U':
      return IsTagOf("URL", head, length, last) ? Tag::kLink : Tag::kNone;
    case 'V':
      if (IsTagOf("VALUE", head, length, last)) return Tag::kValue;
      return IsEmptyTagOf("VALUE", head, length, last) ? Tag::kValueEmpty : Tag::kNone;
    case 'K':
      return IsTagOf("KEY", head, length, last) ? Tag::kKey : Tag::kNone;
    case 'H':
      return IsTagOf("HREF", head, length, last) ? Tag::kHref : Tag::kNone;
    default:
      return Tag::kNone;
  }
}

}  // namespace detail

inline Tag ClassifyTag(std::string_view content) {
  if (content.empty()) return Tag::kNone;
  if (scan::IsSpace(content[0])) {
    content.remove_prefix(scan::SkipSpace(content, 0));
    if (content.empty()) return Tag::kNone;
  }
  return detail::Classify(content.data(), content.size(), content.back());
}

}  // namespace vestorn
