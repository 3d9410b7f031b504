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
//    <pre>, ...) and at a line break. A line "K: V", "K：V" or "K = V" is
//    split at its first separator (the value may hold more). A ':' followed
//    by "//" is a URL's, and one between digits a time's or a ratio's
//    ("3:30", "1:25000"), not a separator. A line's key is a name: it holds
//    no "//", has a letter (any character beyond ASCII counts as one), and
//    does not read as prose (a handle or tag such as "RT @LATimesPhotos", a
//    sentence, a question with more after it); it is short (at most
//    kLongestLineKey characters; a longer one is told, not paired), and its
//    value is not empty ("Remarks:" alone is a heading). The lines inside
//    <pre> are preformatted (a log, a listing) and give nothing, and so does
//    a row of one cell just above a row that holds a table: it is the
//    table's caption, as a desktop GIS's pop-up titles its attributes.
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
// nests or fails to close. The text may come in pieces cut anywhere; the
// reading keeps the cell or line it is in, not the text, and tells each
// pair as it completes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vestorn {

struct DescriptionPair {
  std::string key;
  std::string value;
};

// The longest key, in characters, that a line "K: V" may have.
inline constexpr std::size_t kLongestLineKey = 200;

// Replaces `out` with the pairs of `description`, in the order they stand.
void ReadDescriptionTable(std::string_view description, std::vector<DescriptionPair>& out);

// A description read a piece at a time: any split of its text gives the
// pairs of the whole, in the order they stand. A key met again is told
// again (ReadDescriptionTable keeps its first value).
class DescriptionReader {
 public:
  // Where the pairs go.
  class Pairs {
   public:
    virtual ~Pairs() = default;
    // How much of the text of a table row's value is kept where its key is
    // `key`: all of it (npos), none (0), or none where it grows longer than
    // that. A pair whose value's text was not kept comes with an empty
    // value, not `whole`.
    virtual std::size_t WantsValue(std::string_view key) {
      (void)key;
      return std::string_view::npos;
    }
    // A pair, as it completes. The value may be taken (swapped for another
    // string) during the call.
    virtual void Pair(std::string_view key, std::string& value, bool whole) = 0;
    // A line "K: V" whose key is longer than kLongestLineKey: no pair.
    virtual void LongKey(std::string_view key) { (void)key; }
  };

  // `longest`: the longest text it will be fed, which its room never passes.
  DescriptionReader(Pairs& pairs, std::size_t longest);
  ~DescriptionReader();
  DescriptionReader(const DescriptionReader&) = delete;
  DescriptionReader& operator=(const DescriptionReader&) = delete;

  // A new text: what was read of one not ended is dropped.
  void Begin();
  // The next piece of the text.
  void Feed(std::string_view piece);
  // The text ends; the reader is ready for another.
  void End();

  class Reading;  // description_table.cpp

 private:
  std::unique_ptr<Reading> reading_;
};

}  // namespace vestorn
