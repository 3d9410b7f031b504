// A plain walk over a whole prepared text that finds the rows the engine
// should find, written for clarity, not speed: the whole text at hand, one
// thing at a time, no state kept across pieces. The fuzz target holds the
// engine to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"
#include "references.h"
#include "row.h"

namespace vestorn::reference {

struct Outcome {
  std::vector<Row> rows;  // views into `texts`
  std::vector<std::uint64_t> unclosed;
  std::vector<std::unique_ptr<std::string>> texts;
};

class Walk {
 public:
  explicit Walk(std::string_view text, ConvertOptions options = {})
      : t_(text), details_(options.details), any_case_(options.letter_case == LetterCase::kKeep) {}

  Outcome Run() {
    while (pos_ < t_.size()) {
      if (t_[pos_] != '<') {
        ++pos_;
      } else if (IsAt("<!--")) {
        SkipComment();
      } else if (IsAt("<![CDATA[")) {
        SkipCdata();
      } else {
        ReadTag();
      }
    }
    if (open_) EndPlacemark(false);
    return std::move(out_);
  }

 private:
  // kEmptyLines: only LineStrings or tracks that gave no vertex so far.
  enum class Kind { kUndecided, kEmptyLines, kPoint, kLineString };

  // `s` is upper case; a text in its own letter case may have it in any.
  bool IsAt(std::string_view s) const {
    const std::string_view here = t_.substr(pos_, s.size());
    return (any_case_ ? Upper(here) : std::string(here)) == s;
  }
  static std::string Upper(std::string_view s) {
    std::string upper(s);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
  }
  static bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  void SkipComment() {
    const std::size_t end = t_.find("-->", pos_ + 4);
    pos_ = end == std::string_view::npos ? t_.size() : end + 3;
  }
  // The section's text.
  std::string_view SkipCdata() {
    const std::size_t end = t_.find("]]>", pos_ + 9);
    const std::size_t stop = end == std::string_view::npos ? t_.size() : end;
    const std::string_view content = t_.substr(pos_ + 9, stop - (pos_ + 9));
    pos_ = end == std::string_view::npos ? t_.size() : end + 3;
    return content;
  }

  // A tag from its '<' to its '>', comments and CDATA sections inside it
  // passed over; any of those, or a '<', spoils it.
  void ReadTag() {
    const std::size_t start = pos_;
    bool spoilt = false;
    ++pos_;
    std::string content;
    while (pos_ < t_.size() && t_[pos_] != '>') {
      if (t_[pos_] == '<') {
        spoilt = true;
        if (IsAt("<!--")) {
          SkipComment();
        } else if (IsAt("<![CDATA[")) {
          SkipCdata();
        } else {
          ++pos_;
        }
        continue;
      }
      content.push_back(t_[pos_++]);
    }
    if (pos_ == t_.size()) return;  // the text ends inside it
    ++pos_;
    if (spoilt) return;
    std::size_t k = 0;
    while (k < content.size() && Space(content[k])) ++k;
    const Binding binding = DefaultBinding(content);
    const char first = k < content.size() ? content[k] : '\0';
    const char last = content.empty() ? '\0' : content.back();
    if (any_case_) content = Upper(content);
    const std::string_view c = std::string_view(content).substr(k);
    auto is = [&](std::string_view name) {
      if (c == name) return true;
      return c.size() > name.size() && c.substr(0, name.size()) == name && Space(c[name.size()]) &&
             c.back() != '/';
    };
    // Inside a Placemark a foreign element and all it holds are passed over;
    // the Placemark's own tags end it.
    if (open_ && foreign_depth_ != 0) {
      if (!is("PLACEMARK") && !is("/PLACEMARK")) {
        if (first == '/') {
          --foreign_depth_;
        } else if (first != '?' && first != '!' && last != '/') {
          ++foreign_depth_;
        }
        return;
      }
      foreign_depth_ = 0;
    } else if (open_ && first != '/' && first != '?' && first != '!' &&
               binding == Binding::kForeign) {
      if (last != '/') foreign_depth_ = 1;
      return;
    }
    if (is("PLACEMARK")) {
      if (open_) EndPlacemark(false);
      foreign_depth_ = 0;
      open_ = true;
      change_ = HasTargetId(c);
      start_ = start;
      kind_ = Kind::kUndecided;
      name_met_ = awaiting_ = in_track_ = false;
      snippet_met_ = description_met_ = false;
      name_.clear();
      snippet_.clear();
      description_.clear();
      lon_.clear();
      lat_.clear();
      vertex_ = 0;
    } else if (!open_ || change_) {
      if (open_ && is("/PLACEMARK")) open_ = false;
    } else if (is("/PLACEMARK")) {
      EndPlacemark(true);
    } else if (is("NAME")) {
      if (!name_met_) {
        name_met_ = true;
        ReadText(name_);
      }
    } else if (is("SNIPPET") || is("DESCRIPTION")) {
      const bool snippet = is("SNIPPET");
      bool& met = snippet ? snippet_met_ : description_met_;
      if (details_ && !met && vertex_ == 0) {
        met = true;
        ReadWhole(snippet ? snippet_ : description_, snippet ? "/SNIPPET" : "/DESCRIPTION");
      }
    } else if (is("GX:TRACK") || is("TRACK")) {
      if (kind_ == Kind::kUndecided || kind_ == Kind::kEmptyLines) kind_ = Kind::kLineString;
      if (kind_ == Kind::kLineString) in_track_ = true;
    } else if (is("/LINESTRING") || is("/GX:TRACK") || is("/TRACK")) {
      if (is("/LINESTRING")) awaiting_ = false;
      if (kind_ == Kind::kLineString && vertex_ == 0) kind_ = Kind::kEmptyLines;
    } else if (is("GX:COORD") || is("COORD")) {
      if (kind_ == Kind::kLineString && in_track_) {
        // Values split at white space and commas; a comment counts as a space.
        std::vector<std::string> values;
        std::string value;
        for (const char ch : CoordinatesText() + ' ') {
          if (!Space(ch) && ch != ',') {
            value.push_back(ch);
          } else if (!value.empty()) {
            values.push_back(value);
            value.clear();
          }
        }
        if (values.size() >= 2) Emit(values[1], values[0], "", ++vertex_);
      }
    } else if (is("LINESTRING")) {
      if (kind_ == Kind::kUndecided || kind_ == Kind::kEmptyLines) kind_ = Kind::kLineString;
      if (kind_ == Kind::kLineString) awaiting_ = true;
    } else if (is("COORDINATES")) {
      if (kind_ == Kind::kUndecided || kind_ == Kind::kEmptyLines) {
        kind_ = Kind::kPoint;
        const std::vector<std::string> tuples = Tuples(CoordinatesText());
        if (!tuples.empty()) Split(tuples.front(), lon_, lat_);
      } else if (kind_ == Kind::kLineString && awaiting_) {
        awaiting_ = false;
        for (const std::string& tuple : Tuples(CoordinatesText())) {
          std::string lon, lat;
          Split(tuple, lon, lat);
          if (!lat.empty()) Emit(lat, lon, "", ++vertex_);
        }
      }
    }
  }

  // " TARGETID", white space, then '='.
  static bool HasTargetId(std::string_view c) {
    for (std::size_t p = 1; p + 8 <= c.size(); ++p) {
      if (!Space(c[p - 1]) || c.substr(p, 8) != "TARGETID") continue;
      std::size_t q = p + 8;
      while (q < c.size() && Space(c[q])) ++q;
      if (q < c.size() && c[q] == '=') return true;
    }
    return false;
  }

  // Up to the next '<' that is neither a comment nor a CDATA section:
  // comments dropped, CDATA taken as it stands, references decoded in the
  // text between them.
  void ReadText(std::string& text) {
    std::string segment;
    auto flush = [&] {
      std::size_t from = text.size();
      text += segment;
      DecodeReferences(text, from, !any_case_);
      segment.clear();
    };
    while (pos_ < t_.size()) {
      if (t_[pos_] != '<') {
        segment.push_back(t_[pos_++]);
        continue;
      }
      flush();
      if (IsAt("<!--")) {
        SkipComment();
      } else if (IsAt("<![CDATA[")) {
        text += SkipCdata();
      } else {
        return;
      }
    }
    flush();
  }

  // Whether a tag's content names the element `name` (upper case): alone, or
  // followed by white space and more that does not end in '/'.
  bool TagIs(std::string content, std::string_view name) const {
    if (any_case_) content = Upper(content);
    std::size_t k = 0;
    while (k < content.size() && Space(content[k])) ++k;
    const std::string_view c = std::string_view(content).substr(k);
    if (c == name) return true;
    return c.size() > name.size() && c.substr(0, name.size()) == name && Space(c[name.size()]) &&
           c.back() != '/';
  }

  // A description or snippet: its whole content up to its end tag `end`, or
  // up to a Placemark's tag where it is never closed (left for the walk to
  // read). Markup is kept as written, comments dropped, CDATA sections
  // unwrapped and references decoded in the text between markup; a '<'
  // before a tag's '>' shows the one before it to have been text.
  void ReadWhole(std::string& text, std::string_view end) {
    std::string segment;
    auto flush = [&] {
      std::size_t from = text.size();
      text += segment;
      DecodeReferences(text, from, false);
      segment.clear();
    };
    while (pos_ < t_.size()) {
      if (t_[pos_] != '<') {
        segment.push_back(t_[pos_++]);
        continue;
      }
      flush();
      if (IsAt("<!--")) {
        SkipComment();
        continue;
      }
      if (IsAt("<![CDATA[")) {
        text += SkipCdata();
        continue;
      }
      std::size_t q = pos_ + 1;
      while (q < t_.size() && t_[q] != '>' && t_[q] != '<') ++q;
      if (q == t_.size() || t_[q] == '<') {
        text += t_.substr(pos_, q - pos_);
        pos_ = q;
        continue;
      }
      const std::string content(t_.substr(pos_ + 1, q - pos_ - 1));
      if (TagIs(content, end)) {
        pos_ = q + 1;
        return;
      }
      if (TagIs(content, "PLACEMARK") || TagIs(content, "/PLACEMARK")) return;
      text += t_.substr(pos_, q + 1 - pos_);
      pos_ = q + 1;
    }
    flush();
  }

  // Up to the next '<' that is not a comment; a comment counts as a space.
  std::string CoordinatesText() {
    std::string text;
    while (pos_ < t_.size()) {
      if (t_[pos_] != '<') {
        text.push_back(t_[pos_++]);
      } else if (IsAt("<!--")) {
        SkipComment();
        text.push_back(' ');
      } else {
        break;
      }
    }
    return text;
  }

  // Tuples: line by line; spaces and tabs next to a comma dropped, then the
  // line split at the spaces and tabs left.
  static std::vector<std::string> Tuples(const std::string& text) {
    std::vector<std::string> tuples;
    std::string line;
    auto split_line = [&] {
      std::string squeezed;
      for (std::size_t k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (c == ' ' || c == '\t') {
          std::size_t e = k;
          while (e < line.size() && (line[e] == ' ' || line[e] == '\t')) ++e;
          const bool by_comma =
              (k > 0 && line[k - 1] == ',') || (e < line.size() && line[e] == ',');
          if (!by_comma) squeezed.push_back(' ');
          k = e - 1;
        } else {
          squeezed.push_back(c);
        }
      }
      std::string token;
      for (const char c : squeezed + ' ') {
        if (c != ' ') {
          token.push_back(c);
        } else if (!token.empty()) {
          tuples.push_back(token);
          token.clear();
        }
      }
      line.clear();
    };
    for (const char c : text) {
      if (c == '\r' || c == '\n') {
        split_line();
      } else {
        line.push_back(c);
      }
    }
    split_line();
    return tuples;
  }

  static void Split(const std::string& tuple, std::string& lon, std::string& lat) {
    const std::size_t first = tuple.find(',');
    lon = tuple.substr(0, first);
    lat.clear();
    if (first == std::string::npos) return;
    const std::size_t second = tuple.find(',', first + 1);
    lat = tuple.substr(first + 1,
                       second == std::string::npos ? std::string::npos : second - first - 1);
  }

  void Emit(const std::string& lat, const std::string& lon, const std::string& name,
            std::uint64_t vertex) {
    auto keep = [&](const std::string& s) {
      out_.texts.push_back(std::make_unique<std::string>(s));
      return std::string_view(*out_.texts.back());
    };
    // Coordinates as the default text has them: upper-cased as the
    // preparation upper-cases, letters beyond ASCII too.
    const auto coordinate = [&](std::string s) {
      if (any_case_) UpperCaseText(s, 0);
      return keep(s);
    };
    Row row{coordinate(lat), coordinate(lon), keep(name), vertex};
    if (details_ && snippet_met_) row.snippet = keep(snippet_);
    if (details_ && description_met_) row.description = keep(description_);
    out_.rows.push_back(row);
  }

  void EndPlacemark(bool closed) {
    open_ = false;
    if (change_) return;  // a change to another feature: no row, no word
    if (!closed) out_.unclosed.push_back(start_);
    if (kind_ == Kind::kUndecided || kind_ == Kind::kPoint) Emit(lat_, lon_, name_, 0);
  }

  std::string_view t_;
  const bool details_;
  const bool any_case_;
  std::size_t pos_ = 0;
  Outcome out_;

  bool open_ = false;
  bool change_ = false;
  std::size_t start_ = 0;
  Kind kind_ = Kind::kUndecided;
  bool name_met_ = false;
  bool awaiting_ = false;
  bool in_track_ = false;
  bool snippet_met_ = false;
  bool description_met_ = false;
  std::string name_, lon_, lat_, snippet_, description_;
  std::uint64_t vertex_ = 0;
  std::uint32_t foreign_depth_ = 0;
};

}  // namespace vestorn::reference
