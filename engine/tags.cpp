#include "tags.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>

#include "scan_primitives.h"

namespace vestorn {
namespace {

// " TARGETID" then any white space, then '='; the text is upper case.
constexpr std::string_view kTargetId = "TARGETID";

using detail::IsTagOf;

// The tags of a feature's values, from the content's first units upper-cased.
Tag ClassifyFeature(const char* head, std::uint64_t length, char last) {
  switch (head[0]) {
    case '/':
      if (length < 2) return Tag::kNone;
      switch (head[1]) {
        case 'L':
          return IsTagOf("/LATLONBOX", head, length, last) ? Tag::kLatLonBoxEnd : Tag::kNone;
        case 'G':
          return IsTagOf("/GROUNDOVERLAY", head, length, last) ? Tag::kGroundOverlayEnd
                                                               : Tag::kNone;
        case 'R':
          return IsTagOf("/REGION", head, length, last) ? Tag::kRegionEnd : Tag::kNone;
        default:
          return Tag::kNone;
      }
    case 'A':
      if (IsTagOf("ALTITUDEMODE", head, length, last)) return Tag::kAltitudeMode;
      return IsTagOf("ALTITUDE", head, length, last) ? Tag::kAltitude : Tag::kNone;
    case 'G':
      if (IsTagOf("GX:ALTITUDEMODE", head, length, last)) return Tag::kAltitudeMode;
      return IsTagOf("GROUNDOVERLAY", head, length, last) ? Tag::kGroundOverlay : Tag::kNone;
    case 'V':
      return IsTagOf("VISIBILITY", head, length, last) ? Tag::kVisibility : Tag::kNone;
    case 'L':
      if (IsTagOf("LONGITUDE", head, length, last)) return Tag::kLongitude;
      if (IsTagOf("LATITUDE", head, length, last)) return Tag::kLatitude;
      return IsTagOf("LATLONBOX", head, length, last) ? Tag::kLatLonBox : Tag::kNone;
    case 'R':
      if (IsTagOf("RANGE", head, length, last)) return Tag::kRange;
      if (IsTagOf("ROTATION", head, length, last)) return Tag::kRotation;
      return IsTagOf("REGION", head, length, last) ? Tag::kRegion : Tag::kNone;
    case 'H':  // an overlay's HREF is one of the common tags (ClassifyTag)
      return IsTagOf("HEADING", head, length, last) ? Tag::kHeading : Tag::kNone;
    case 'T':
      return IsTagOf("TILT", head, length, last) ? Tag::kTilt : Tag::kNone;
    case 'N':
      return IsTagOf("NORTH", head, length, last) ? Tag::kNorth : Tag::kNone;
    case 'S':
      return IsTagOf("SOUTH", head, length, last) ? Tag::kSouth : Tag::kNone;
    case 'E':
      return IsTagOf("EAST", head, length, last) ? Tag::kEast : Tag::kNone;
    case 'W':
      return IsTagOf("WEST", head, length, last) ? Tag::kWest : Tag::kNone;
    default:
      return Tag::kNone;
  }
}

}  // namespace

Tag ClassifyAnyCaseTag(std::string_view content) {
  if (content.empty()) return Tag::kNone;
  if (scan::IsSpace(content[0])) {
    content.remove_prefix(scan::SkipSpace(content, 0));
    if (content.empty()) return Tag::kNone;
  }
  char head[kTagHead];
  const std::size_t n = std::min<std::size_t>(content.size(), sizeof head);
  for (std::size_t k = 0; k < n; ++k) head[k] = AsciiUpper(content[k]);
  return detail::Classify(head, content.size(), content.back());
}

Tag ClassifyFeatureTag(std::string_view content, bool any_case) {
  if (content.empty()) return Tag::kNone;
  if (scan::IsSpace(content[0])) {
    content.remove_prefix(scan::SkipSpace(content, 0));
    if (content.empty()) return Tag::kNone;
  }
  char head[kTagHead];
  const std::size_t n = std::min<std::size_t>(content.size(), sizeof head);
  for (std::size_t k = 0; k < n; ++k) head[k] = any_case ? AsciiUpper(content[k]) : content[k];
  return ClassifyFeature(head, content.size(), content.back());
}

void TagBuffer::Push(std::string_view units) {
  if (keep_scope_ && scope_.size() < kBindingScope) {
    scope_.append(units.substr(0, kBindingScope - scope_.size()));
  }
  for (const char unit : units) {
    const char c = AsciiUpper(unit);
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
  for (std::size_t k = 0; k < take && len_ + k < kHead; ++k) head_[len_ + k] = AsciiUpper(units[k]);
  len_ = static_cast<std::uint8_t>(len_ + take);
  content_ += units.size();
  last_ = units.back();
}

Tag TagBuffer::Close() const {
  if (spoilt_ || content_ == 0) return Tag::kNone;
  return detail::Classify(head_, content_, last_);
}

Tag TagBuffer::CloseFeature() const {
  if (spoilt_ || content_ == 0) return Tag::kNone;
  return ClassifyFeature(head_, content_, last_);
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (AsciiUpper(a[k]) != AsciiUpper(b[k])) return false;
  }
  return true;
}

namespace {

// The value of the first attribute `name` that stands after white space,
// white space, '=', white space and quotes around it; `same` compares names.
template <class Same>
std::optional<std::string_view> FindAttribute(std::string_view content, std::string_view name,
                                              Same same) {
  content = content.substr(0, kBindingScope);
  for (std::size_t at = 1; at + name.size() <= content.size(); ++at) {
    if (!scan::IsSpace(content[at - 1]) || !same(content.substr(at, name.size()), name)) {
      continue;
    }
    std::size_t k = scan::SkipSpace(content, at + name.size());
    if (k == content.size() || content[k] != '=') continue;
    k = scan::SkipSpace(content, k + 1);
    if (k == content.size() || (content[k] != '"' && content[k] != '\'')) continue;
    const std::size_t end = content.find(content[k], k + 1);
    return content.substr(k + 1,
                          end == std::string_view::npos ? std::string_view::npos : end - k - 1);
  }
  return std::nullopt;
}

}  // namespace

bool IsKmlNamespace(std::string_view uri) {
  constexpr std::string_view kKml[] = {
      "http://www.opengis.net/kml/2.2", "http://earth.google.com/kml/2.0",
      "http://earth.google.com/kml/2.1", "http://earth.google.com/kml/2.2"};
  return std::any_of(std::begin(kKml), std::end(kKml),
                     [uri](std::string_view kml) { return SameLetters(uri, kml); });
}

// An attribute XMLNS in any letter case.
Binding DefaultBinding(std::string_view content) {
  const std::optional<std::string_view> value = FindAttribute(content, "XMLNS", SameLetters);
  if (!value) return Binding::kNone;
  return IsKmlNamespace(*value) ? Binding::kKml : Binding::kForeign;
}

void ForEachPrefixBinding(std::string_view content,
                          const std::function<void(std::string_view, std::string_view)>& bound) {
  constexpr std::string_view kXmlns = "XMLNS:";
  content = content.substr(0, kBindingScope);
  for (std::size_t at = 1; at + kXmlns.size() < content.size(); ++at) {
    if (AsciiUpper(content[at]) != 'X' || !scan::IsSpace(content[at - 1]) ||
        !SameLetters(content.substr(at, kXmlns.size()), kXmlns)) {
      continue;
    }
    const std::size_t name = at + kXmlns.size();
    std::size_t k = name;
    while (k < content.size() && content[k] != '=' && !scan::IsSpace(content[k])) ++k;
    const std::string_view prefix = content.substr(name, k - name);
    k = scan::SkipSpace(content, k);
    if (prefix.empty() || k == content.size() || content[k] != '=') continue;
    k = scan::SkipSpace(content, k + 1);
    if (k == content.size() || (content[k] != '"' && content[k] != '\'')) continue;
    const std::size_t end = content.find(content[k], k + 1);
    if (end == std::string_view::npos) return;
    bound(prefix, content.substr(k + 1, end - k - 1));
    at = end;
  }
}

std::string_view AttributeValue(std::string_view content, std::string_view name) {
  return FindAttribute(content, name, std::equal_to<>()).value_or(std::string_view());
}

bool HasTargetId(std::string_view content, bool any_case) {
  // "PLACEMARK TARGETID=" at the shortest: most Placemark tags are shorter,
  // or hold an id alone.
  constexpr std::size_t kShortest = std::string_view("PLACEMARK ").size() + kTargetId.size() + 1;
  if (content.size() < kShortest) return false;
  // Its first letter, which PLACEMARK has not, is looked for first.
  if (!any_case && (scan::Find(content, 0, 'T') == content.size() ||
                    content.find(kTargetId) == std::string_view::npos)) {
    return false;
  }
  if (any_case) {
    bool named = false;
    for (std::size_t at = 0; !named && at + kTargetId.size() <= content.size(); ++at) {
      named = AsciiUpper(content[at]) == 'T' &&
              SameLetters(content.substr(at, kTargetId.size()), kTargetId);
    }
    if (!named) return false;
  }
  TagBuffer tag(/*keep_scope=*/false);
  tag.Push(content);
  return tag.has_target_id();
}

}  // namespace vestorn
