#include "tags.h"

#include <algorithm>
#include <cstring>

#include "scan_primitives.h"

namespace vestorn {
namespace {

template <std::size_t N>
bool IsTagOf(const char (&name)[N], const char* head, std::uint64_t length, char last) {
  constexpr std::size_t n = N - 1;
  if (length < n || std::memcmp(head, name, n) != 0) return false;
  return length == n || (scan::IsSpace(head[n]) && last != '/');
}

// `head` holds at least the first min(length, 12) units; no name is longer
// than 11, so it holds the name and the unit after it. Most tags are none of ours, and
// are known as such by a unit or two.
Tag Classify(const char* head, std::uint64_t length, char last) {
  if (length == 0) return Tag::kNone;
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
      return IsTagOf("COORDINATES", head, length, last) ? Tag::kCoordinates : Tag::kNone;
    default:
      return Tag::kNone;
  }
}

// " TARGETID" then any white space, then '='; the text is upper case.
constexpr std::string_view kTargetId = "TARGETID";

}  // namespace

Tag ClassifyTag(std::string_view content) {
  if (content.empty()) return Tag::kNone;
  if (scan::IsSpace(content[0])) {
    content.remove_prefix(scan::SkipSpace(content, 0));
    if (content.empty()) return Tag::kNone;
  }
  return Classify(content.data(), content.size(), content.back());
}

void TagBuffer::Push(std::string_view units) {
  for (const char c : units) {
    // Matching " TARGETID =" as the units come; the name has no white space
    // in it, so a failed match starts over at the next white space.
    if (target_id_ == kTargetId.size()) {
      if (c == '=') {
        target_id_ = kTargetIdFound;
      } else if (!scan::IsSpace(c)) {
        target_id_ = 0;
      }
    } else if (target_id_ != kTargetIdFound) {
      if (target_id_ != 0 || after_space_) {
        target_id_ = c == kTargetId[target_id_] ? static_cast<std::uint8_t>(target_id_ + 1) : 0;
      }
    }
    after_space_ = scan::IsSpace(c);
  }
  if (content_ == 0) units.remove_prefix(scan::SkipSpace(units, 0));
  if (units.empty()) return;
  const std::size_t take = std::min<std::size_t>(units.size(), kHead - len_);
  std::copy_n(units.data(), take, head_ + len_);
  len_ = static_cast<std::uint8_t>(len_ + take);
  content_ += units.size();
  last_ = units.back();
}

Tag TagBuffer::Close() const {
  if (spoilt_) return Tag::kNone;
  return Classify(head_, content_, last_);
}

bool HasTargetId(std::string_view content) {
  if (content.find(kTargetId) == std::string_view::npos) return false;
  TagBuffer tag;
  tag.Push(content);
  return tag.has_target_id();
}

}  // namespace vestorn
