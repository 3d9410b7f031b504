// The character references of a name: `&amp; &lt; &gt; &quot; &apos;` (in any
// letter case) and numeric ones (`&#233;`, `&#xE9;`) naming a character that
// may stand in XML. Anything else after a '&' stays as it stands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vestorn {

// Decodes the references in `text` from `from` on, in place; a decoded
// character is upper-cased as the source text is, unless the text keeps its
// letter case (`upper` false).
void DecodeReferences(std::string& text, std::size_t from, bool upper = true);

// The code point a numeric reference names ("#233", "#xE9": the text between
// '&' and ';'), or kNotNumeric where it is no number or lies past U+10FFFF.
inline constexpr char32_t kNotNumeric = 0xFFFFFFFF;
char32_t NumericReference(std::string_view ref);

}  // namespace vestorn
