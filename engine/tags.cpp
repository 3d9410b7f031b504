#include "tags.h"

#include <algorithm>
#include <cstring>

#include "scan_primitives.h"

namespace vestorn {
namespace {

// " TARGETID" then any white space, then '='; the text is upper case.
constexpr std::string_view kTargetId = "TARGETID";

}  // namespace

Tag ClassifyAnyCaseTag(std::string_view content) {
  if (content.empty()) return Tag::kNone;
  if (scan::IsSpace(content[0])) {
    content.remove_prefix(scan::SkipSpace(content, 0));
    if (content.empty()) return Tag::kNone;
  }
  char head[12];
  const std::size_t n = std::min<std::size_t>(content.size(), sizeof head);
  for (std::size_t k = 0; k < n; ++k) head[k] = AsciiUpper(content[k]);
  return detail::Classify(head, content.size(), content.back());
}

void TagBuffer::Push(std::string_view units) {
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

bool HasTargetId(std::string_view content, bool any_case) {
  if (!any_case && content.find(kTargetId) == std::string_view::npos) return false;
  TagBuffer tag;
  tag.Push(content);
  return tag.has_target_id();
}

}  // namespace vestorn
