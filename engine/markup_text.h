// A snippet's or description's markup as the text a reader sees: what
// --details=text writes.
#pragma once

#include <string>

namespace vestorn {

// Rewrites the HTML markup of `text` as plain text, in place and in one
// pass: tags are dropped, a <br> is a line break, and so is the start or
// end of a block (p, div, tr, li, a heading, a list, a table); a table cell
// after another on its line begins with " | "; the content of a comment, a
// script or a style is dropped, a CDATA section's kept as text; character
// references (numeric, the five of XML and a few common named ones) are
// decoded; runs of white space (a no-break space among them) are one space,
// none at the start or end of a line; line breaks are CR LF, as the rest of
// the text's. A '<' that begins no tag, as in "a < b", stays.
void MarkupToText(std::string& text);

}  // namespace vestorn
