// The catalog the window's texts are looked up in (Translate, system.h),
// chosen once by the backend from the desktop's UI language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "classlib/system.h"

namespace classlib::detail {

// The chosen language's text for the Japanese `text`; false where the
// catalog has none.
using Catalog = bool (*)(std::u16string_view text, String& translated);
// Null: the texts as written.
void UseCatalog(Catalog catalog);

// Whether a desktop whose UI languages are `languages`, the most wanted
// first ("ja-JP", "en_US.UTF-8", "C"), is shown the English texts: the first
// of Japanese and English it names, else English where it names any other
// language; never where it names none (the C or POSIX locale).
bool WantsEnglish(const std::vector<std::string>& languages);

// A catalog file as the build writes it for Windows from the translations
// (scripts/ts-pairs.py): pairs of a Japanese text and its translation, each
// in UTF-8 and ended by a NUL. The pairs, sorted by their Japanese text for
// LookUpPair; empty for a file that is not of that form.
std::vector<std::pair<String, String>> ReadPairs(std::string_view file);
bool LookUpPair(const std::vector<std::pair<String, String>>& pairs, std::u16string_view text,
                String& translated);

// The pairs linked in as the resource TRANSLATION_EN_PAIRS (pairs_catalog.cpp),
// the Windows build's English catalog.
bool HasEnglishPairs();
bool EnglishPairsCatalog(std::u16string_view text, String& translated);

}  // namespace classlib::detail
