// The character references of a name: `&amp; &lt; &gt; &quot; &apos;` (in any
// letter case) and numeric ones (`&#233;`, `&#xE9;`) naming a character that
// may stand in XML. Anything else after a '&' stays as it stands.
#pragma once

#include <cstddef>
#include <string>

namespace vestorn {

// Decodes the references in `text` from `from` on, in place; a decoded
// character is upper-cased as the source text is, unless the text keeps its
// letter case (`upper` false).
void DecodeReferences(std::string& text, std::size_t from, bool upper = true);

}  // namespace vestorn
