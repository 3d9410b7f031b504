// The window's texts in the user's language: the texts are written in
// Japanese, the original's language, and looked up in the catalog of the
// language chosen.
#include "translation.h"

#include <algorithm>
#include <cctype>

namespace classlib {

namespace {
detail::Catalog chosen_catalog = nullptr;

bool NamesLanguage(std::string_view name, std::string_view language) {
  return name.size() >= 2 && std::tolower(static_cast<unsigned char>(name[0])) == language[0] &&
         std::tolower(static_cast<unsigned char>(name[1])) == language[1] &&
         (name.size() == 2 || name[2] == '-' || name[2] == '_' || name[2] == '.' || name[2] == '@');
}
}  // namespace

String Translate(std::u16string_view text) {
  String translated;
  if (chosen_catalog != nullptr && !text.empty() && chosen_catalog(text, translated)) {
    return translated;
  }
  return String(text);
}

namespace detail {

void UseCatalog(Catalog catalog) {
  chosen_catalog = catalog;
}

bool WantsEnglish(const std::vector<std::string>& languages) {
  bool other = false;
  for (const std::string& name : languages) {
    if (NamesLanguage(name, "ja")) return false;
    if (NamesLanguage(name, "en")) return true;
    const std::string_view base = std::string_view(name).substr(0, name.find_first_of(".@"));
    if (name.empty() || base == "C" || base == "POSIX") continue;
    other = true;
  }
  return other;
}

std::vector<std::pair<String, String>> ReadPairs(std::string_view file) {
  std::vector<std::pair<String, String>> pairs;
  std::vector<String> texts;
  while (!file.empty()) {
    const size_t end = file.find('\0');
    String text;
    if (end == std::string_view::npos || !DecodeUtf8(file.substr(0, end), text, true)) return {};
    texts.push_back(std::move(text));
    file.remove_prefix(end + 1);
  }
  if (texts.size() % 2 != 0) return {};
  for (size_t i = 0; i < texts.size(); i += 2) {
    pairs.emplace_back(std::move(texts[i]), std::move(texts[i + 1]));
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

bool LookUpPair(const std::vector<std::pair<String, String>>& pairs, std::u16string_view text,
                String& translated) {
  const auto found = std::lower_bound(pairs.begin(), pairs.end(), text,
                                      [](const std::pair<String, String>& pair,
                                         std::u16string_view key) { return pair.first < key; });
  if (found == pairs.end() || found->first != text) return false;
  translated = found->second;
  return true;
}

}  // namespace detail
}  // namespace classlib
