// The attributes a Placemark's description holds as HTML: the key-value pairs
// of a table, or of lines reading "Key: value" or "Key = value".
//
// The description is read as Google Earth shows it: its text with the HTML
// markup as written (a CDATA section's text, or escaped markup decoded once),
// in the file's own letter case. What gives a pair:
//
//  - a table row of two cells (td or th): the first holds the key, the second
//    the value. A row of two th cells is a heading and gives nothing, nor does
//    a row of three cells or more. A row that holds a table gives nothing
//    itself; the rows of the innermost tables do.
//  - a row of one cell, and the text outside tables, read as lines: a line
//    ends at <br>, at the start or end of a block (<p>, <div>, <li>, <hN>,
//    ...) and at a line break. A line "K: V", "K：V" or "K = V" is split at its
//    first separator (the value may hold more). A ':' followed by "//" is a
//    URL's, not a separator. A line's key is short (at most kLongestLineKey
//    characters), holds no "//" and has a letter (any character beyond ASCII
//    counts as one; "12:30" is a time), and its value is not empty
//    ("Remarks:" alone is a heading).
//
// A key is its text trimmed, less one trailing ':' or '：'. A value is its text:
// tags dropped, character references and HTML's named entities decoded, runs
// of white space (and no-break spaces) collapsed to one space, the ends
// trimmed of those and of ideographic spaces. A value that holds only a link
// (white space around it aside) is the link's href. A pair with an empty key
// is skipped; a key met again keeps its first value. The contents of
// comments, <script> and <style> are not text.
//
// The reading is one pass over the text with a few flags and a table depth:
// linear in the description's length, without recursion, however the markup
// nests or fails to close.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vestorn {

struct DescriptionPair {
  std::string key;
  std::string value;
};

// The longest key, in characters, that a line "K: V" may have.
inline constexpr std::size_t kLongestLineKey = 40;

// Replaces `out` with the pairs of `description`, in the order they stand.
void ReadDescriptionTable(std::string_view description, std::vector<DescriptionPair>& out);

}  // namespace vestorn
