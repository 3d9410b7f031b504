// The English catalog of the Windows build: the translations as pairs
// (ReadPairs), linked in as the resource TRANSLATION_EN_PAIRS.
#include "classlib/forms.h"
#include "translation.h"

namespace classlib::detail {

namespace {
const std::vector<std::pair<String, String>>& EnglishPairs() {
  static const std::vector<std::pair<String, String>> pairs =
      ReadPairs(FindResource("TRANSLATION_EN_PAIRS").value_or(""));
  return pairs;
}
}  // namespace

bool HasEnglishPairs() {
  return !EnglishPairs().empty();
}

bool EnglishPairsCatalog(std::u16string_view text, String& translated) {
  return LookUpPair(EnglishPairs(), text, translated);
}

}  // namespace classlib::detail
