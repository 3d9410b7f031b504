// Telling the engine's tags. A tag is the text from a '<' to the next '>';
// it is one of the engine's when its content, less white space right after
// the '<', reads exactly an element name, or the name, a white space and more
// that does not end in '/' (attributes, not self-closing). A tag holding a
// '<' (or a comment or CDATA section) matches nothing.
#pragma once

#include <cstdint>
#include <cstring>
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
};

// The tag whose content (between '<' and '>') is `content`, which holds no '<'.
// The text is upper case; ClassifyAnyCaseTag() takes a text in any case.
inline Tag ClassifyTag(std::string_view content);
Tag ClassifyAnyCaseTag(std::string_view content);

// A tag whose content comes in pieces (cut by a chunk's end, or walked unit
// by unit): it keeps just what telling it needs.
class TagBuffer {
 public:
  void Reset() { *this = TagBuffer(); }
  // Content units, which hold no '<' or '>'.
  void Push(std::string_view units);
  // A '<' inside the tag: it can match nothing now.
  void Spoil() { spoilt_ = true; }
  Tag Close() const;
  // Whether an attribute TARGETID stands in the content pushed so far.
  bool has_target_id() const { return target_id_ == kTargetIdFound; }

 private:
  static constexpr std::uint8_t kHead = 12;  // longer than any name we tell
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
};

// Whether a Placemark tag's content names an attribute TARGETID (a change to
// an existing feature, not a Placemark of its own), in upper case or, with
// `any_case`, in any letter case.
bool HasTargetId(std::string_view content, bool any_case = false);

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

namespace detail {

template <std::size_t N>
bool IsTagOf(const char (&name)[N], const char* head, std::uint64_t length, char last) {
  constexpr std::size_t n = N - 1;
  if (length < n || std::memcmp(head, name, n) != 0) return false;
  return length == n || (scan::IsSpace(head[n]) && last != '/');
}

// `head` holds at least the first min(length, 12) units; no name is longer
// than 11, so it holds the name and the unit after it. Most tags are none of
// ours, and are known as such by a unit or two.
inline Tag Classify(const char* head, std::uint64_t length, char last) {
  switch (head[0]) {
    case 'P':
      return IsTagOf("PLACEMARK", head, length, last) ? Tag::kPlacemark : Tag::kNone;
    case '/':
      return IsTagOf("/PLACEMARK", head, length, last) ? Tag::kPlacemarkEnd : Tag::kNone;
    case 'N':
      return IsTagOf("NAME", head, length, last) ? Tag::kName : Tag::kNone;
    case 'L':
      return IsTagOf("LINESTRING", head, length, last) ? Tag::kLineString : Tag::kNone;
    case 'C':
      if (IsTagOf("COORDINATES", head, length, last)) return Tag::kCoordinates;
      return IsTagOf("COORD", head, length, last) ? Tag::kCoord : Tag::kNone;
    case 'G':
      if (IsTagOf("GX:TRACK", head, length, last)) return Tag::kTrack;
      return IsTagOf("GX:COORD", head, length, last) ? Tag::kCoord : Tag::kNone;
    case 'T':
      return IsTagOf("TRACK", head, length, last) ? Tag::kTrack : Tag::kNone;
    case 'S':
      return IsTagOf("SNIPPET", head, length, last) ? Tag::kSnippet : Tag::kNone;
    case 'D':
      return IsTagOf("DESCRIPTION", head, length, last) ? Tag::kDescription : Tag::kNone;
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
