// A plain walk over a whole prepared text that finds the rows the engine
// should find, written for clarity, not speed: the whole text at hand, one
// thing at a time, no state kept across pieces. The fuzz target holds the
// engine to it.
//
// With the optional and attribute columns it gives the rows of the engine
// alone, without a look ahead: a row that leaves before its Placemark's end
// (a vertex row, a point row with every point) carries the Placemark's
// values read before it, a point row at the end carries them all, and a
// track's rows carry no time (their points' own, which the look ahead
// pairs) nor array values.
//
// With `look_ahead`, it gives the rows of the engine with a look ahead that
// knows the whole text (as the command's readings ahead do): a row that
// leaves before its Placemark's end carries the values the Placemark has at
// its end, a track's row the time at its place in the track, or none. It
// finds those by a first walk of its own.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "description_table.h"
#include "engine.h"
#include "references.h"
#include "row.h"

namespace vestorn::reference {

struct Outcome {
  std::vector<Row> rows;  // views into `texts` and `columns`
  std::vector<std::uint64_t> unclosed;
  // The keys of the descriptions' pairs, in the order first met, each once
  // (with the table option).
  std::vector<std::string> table_keys;
  // Each Placemark's values at its end, by its number (with options that
  // look ahead), and its tracks' times by Placemark, track and place.
  struct Ended {
    std::string name, when, begin, end;
    std::vector<std::string> attributes;
  };
  std::map<std::uint64_t, Ended> ended;
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, std::string> track_whens;
  std::vector<std::unique_ptr<std::string>> texts;
  std::vector<std::unique_ptr<RowColumns>> columns;
  std::vector<std::unique_ptr<std::vector<std::string_view>>> attributes;
};

class Walk {
 public:
  // `text` prepared in options.text_case().
  explicit Walk(std::string_view text, ConvertOptions options = {}, bool look_ahead = false)
      : t_(text),
        o_(std::move(options)),
        look_ahead_(look_ahead && o_.needs_lookahead()),
        details_(o_.details),
        any_case_(o_.text_case() == LetterCase::kKeep),
        upper_names_(o_.letter_case == LetterCase::kUpper),
        columns_(o_.own_case_columns() || o_.points == PointRows::kAll) {
    const std::size_t data = o_.data ? o_.data_keys.size() : 0;
    const std::size_t table = o_.table ? o_.table_keys.size() : 0;
    attributes_.resize(data + table);
    attribute_met_.resize(data + table);
  }

  Outcome Run() {
    if (look_ahead_) {
      Outcome first = Walk(t_, o_).Run();
      ended_ = std::move(first.ended);
      track_whens_ = std::move(first.track_whens);
    }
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
    if (!open_ && !TagIs(content, "PLACEMARK")) ReadPrefixes(content);
    content = Stripped(content);
    std::size_t k = 0;
    while (k < content.size() && Space(content[k])) ++k;
    const Passing passing = PassesForeign(content);
    const std::string raw = content;  // attributes in the text's own case
    if (any_case_) content = Upper(content);
    const std::string_view c = std::string_view(content).substr(k);
    auto is = [&](std::string_view name) {
      if (c == name) return true;
      return c.size() > name.size() && c.substr(0, name.size()) == name && Space(c[name.size()]) &&
             c.back() != '/';
    };
    // The element closed in its own tag: <name/>, <name />, <name a="b"/>.
    auto is_empty = [&](std::string_view name) {
      return c.size() > name.size() && c.back() == '/' && c.substr(0, name.size()) == name &&
             (c[name.size()] == '/' || Space(c[name.size()]));
    };
    foreign_depth_ = passing.depth;
    if (passing.foreign) return;
    const bool every = o_.points == PointRows::kAll;
    if (is("PLACEMARK")) {
      if (open_) EndPlacemark(false);
      OpenPlacemark(start, HasTargetId(c));
    } else if (!open_) {
      if (o_.folders) ReadFolderTag(is("FOLDER"), is("/FOLDER"), is("NAME"));
    } else if (change_) {
      if (is("/PLACEMARK")) open_ = false;
    } else if (is("/PLACEMARK")) {
      EndPlacemark(true);
    } else if (is("NAME")) {
      if (!name_met_) {
        name_met_ = true;
        ReadText(name_, /*name=*/true);
      }
    } else if (is("SNIPPET")) {
      if (details_ && !snippet_met_ && vertex_ == 0) {
        snippet_met_ = true;
        ReadWhole(snippet_, "/SNIPPET");
      }
    } else if (is("DESCRIPTION")) {
      // Read for its column before the first vertex row, and for its pairs
      // wherever the first one stands.
      const bool column = details_ && !description_met_ && vertex_ == 0;
      const bool pairs = o_.table && !table_met_;
      if (column || pairs) {
        description_met_ = description_met_ || column;
        table_met_ = table_met_ || pairs;
        std::string text;
        ReadWhole(text, "/DESCRIPTION");
        if (column) description_ = text;
        if (pairs) {
          std::vector<DescriptionPair> read;
          ReadDescriptionTable(text, read);
          for (const DescriptionPair& pair : read) {
            KeyMet(pair.key);
            Take(/*table=*/true, pair.key, pair.value);
          }
        }
      }
    } else if (is("GX:TRACK") || is("TRACK")) {
      geometry_ = Geometry::kTrack;
      ++part_;
      ++track_;
      track_whens_met_ = track_coords_ = 0;
      track_open_ = true;
      if (kind_ == Kind::kUndecided || kind_ == Kind::kEmptyLines ||
          (every && kind_ == Kind::kPoint)) {
        kind_ = Kind::kLineString;
      }
      if (kind_ == Kind::kLineString) in_track_ = true;
    } else if (is("/LINESTRING") || is("/GX:TRACK") || is("/TRACK")) {
      if (is("/LINESTRING")) awaiting_ = false;
      if (!is("/LINESTRING")) track_open_ = false;
      geometry_ = Geometry::kNone;
      if (kind_ == Kind::kLineString && vertex_ == 0) kind_ = Kind::kEmptyLines;
    } else if (is_empty("GX:COORD") || is_empty("COORD")) {
      if (kind_ == Kind::kLineString && in_track_) ++track_coords_;  // a place without a fix
    } else if (is("GX:COORD") || is("COORD")) {
      if (kind_ == Kind::kLineString && in_track_) {
        ++track_coords_;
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
        if (values.size() >= 2) {
          EmitVertex(values[1], values[0], values.size() > 2 ? values[2] : "", Geometry::kTrack,
                     /*track_point=*/true);
        }
      }
    } else if (is("LINESTRING")) {
      geometry_ = Geometry::kLineString;
      ++part_;
      if (kind_ == Kind::kUndecided || kind_ == Kind::kEmptyLines ||
          (every && kind_ == Kind::kPoint)) {
        kind_ = Kind::kLineString;
      }
      if (kind_ == Kind::kLineString) awaiting_ = true;
    } else if (is("POINT")) {
      geometry_ = Geometry::kPoint;
      if (every) AwaitPoint();
    } else if (is("POLYGON")) {
      geometry_ = Geometry::kPolygon;
      inner_ = false;
      if (o_.polygons == PolygonRows::kVertices &&
          (kind_ == Kind::kUndecided || kind_ == Kind::kEmptyLines ||
           (every && kind_ == Kind::kPoint))) {
        kind_ = Kind::kLineString;
      } else if (o_.polygons == PolygonRows::kFirst && every) {
        AwaitPoint();
      }
    } else if (is("OUTERBOUNDARYIS") || is("INNERBOUNDARYIS")) {
      inner_ = is("INNERBOUNDARYIS");
    } else if (is("LINEARRING")) {
      // A ring of a Polygon is a part; with its vertices, a line of its own.
      if (geometry_ == Geometry::kPolygon) {
        ++part_;
        if (o_.polygons == PolygonRows::kVertices && kind_ == Kind::kLineString) awaiting_ = true;
      }
    } else if (is("COORDINATES")) {
      ReadCoordinates();
    } else if (is("LOOKAT") || is("CAMERA") || is("/LOOKAT") || is("/CAMERA")) {
      view_open_ = !is("/LOOKAT") && !is("/CAMERA");
    } else if (is("WHEN") || is_empty("WHEN") || is("BEGIN") || is("END")) {
      // A track's <when> is its point's and a viewpoint's times the view's,
      // not the Placemark's; elsewhere the first of each counts.
      const bool when = is("WHEN") || is_empty("WHEN");
      if (!o_.time || view_open_) return;
      if (when && track_open_) {
        if (in_track_ && kind_ == Kind::kLineString) {
          std::string& track_when = out_.track_whens[{number_, track_, ++track_whens_met_}];
          if (is("WHEN")) ReadText(track_when, /*name=*/false);
        }
        return;
      }
      bool& met = when ? when_met_ : is("BEGIN") ? begin_met_ : end_met_;
      std::string& text = when ? when_ : is("BEGIN") ? begin_ : end_;
      if (met) return;
      met = true;
      if (!is_empty("WHEN")) ReadText(text, /*name=*/false);
    } else if (is("DATA")) {
      if (o_.data) {
        key_ = KeyOf(raw);
        data_open_ = true;
      }
    } else if (is("/DATA")) {
      data_open_ = false;
    } else if (is("VALUE") || is_empty("VALUE")) {
      if (data_open_) {
        std::string value;
        if (is("VALUE")) ReadText(value, /*name=*/false);
        Take(/*table=*/false, key_, value);
      }
    } else if (is("SIMPLEDATA") || is_empty("SIMPLEDATA")) {
      if (o_.data) {
        key_ = KeyOf(raw);
        std::string value;
        if (is("SIMPLEDATA")) ReadText(value, /*name=*/false);
        Take(/*table=*/false, key_, value);
      }
    }
  }

  // Inside a Placemark a foreign element and all it holds are passed over;
  // the Placemark's own tags end it. Whether the tag whose content is `raw`
  // is passed over, and how many foreign elements are open after it.
  struct Passing {
    bool foreign;
    std::uint32_t depth;
  };
  Passing PassesForeign(const std::string& raw) const {
    if (!open_) return {false, foreign_depth_};
    std::size_t k = 0;
    while (k < raw.size() && Space(raw[k])) ++k;
    const char first = k < raw.size() ? raw[k] : '\0';
    const char last = raw.empty() ? '\0' : raw.back();
    if (foreign_depth_ != 0) {
      if (TagIs(raw, "PLACEMARK") || TagIs(raw, "/PLACEMARK")) return {false, 0};
      if (first == '/') return {true, foreign_depth_ - 1};
      if (first != '?' && first != '!' && last != '/') return {true, foreign_depth_ + 1};
      return {true, foreign_depth_};
    }
    if (first != '/' && first != '?' && first != '!' &&
        (DefaultBinding(raw) == Binding::kForeign || RebindsKmlPrefix(raw))) {
      return {true, last != '/' ? 1U : 0U};
    }
    return {false, 0};
  }

  // A start tag outside the Placemarks may bind prefixes: one bound to a
  // KML namespace is KML's from here on, one bound to another no longer
  // (inside a Placemark, its element is foreign). At most 16 prefixes of up
  // to 64 units.
  void ReadPrefixes(const std::string& raw) {
    if (raw.size() < 10 || raw[0] == '/') return;
    ForEachPrefixBinding(raw, [&](std::string_view prefix, std::string_view uri) {
      auto found = prefixes_.begin();
      while (found != prefixes_.end() && !SameLetters(*found, prefix)) ++found;
      if (IsKmlNamespace(uri)) {
        if (found == prefixes_.end() && prefixes_.size() < 16 && prefix.size() <= 64) {
          prefixes_.emplace_back(prefix);
        }
      } else if (found != prefixes_.end()) {
        prefixes_.erase(found);
      }
    });
  }
  bool RebindsKmlPrefix(const std::string& raw) const {
    bool rebinds = false;
    ForEachPrefixBinding(raw, [&](std::string_view prefix, std::string_view uri) {
      for (const std::string& p : prefixes_) {
        rebinds = rebinds || (!IsKmlNamespace(uri) && SameLetters(p, prefix));
      }
    });
    return rebinds;
  }
  // A tag named with a KML prefix (`kml:name`) that names nothing as it
  // stands, its prefix dropped.
  std::string Stripped(const std::string& raw) const {
    if (prefixes_.empty() || ClassifyAnyCaseTag(raw) != Tag::kNone) return raw;
    std::size_t k = 0;
    while (k < raw.size() && Space(raw[k])) ++k;
    if (k < raw.size() && raw[k] == '/') ++k;
    for (const std::string& p : prefixes_) {
      if (raw.size() > k + p.size() + 1 && raw[k + p.size()] == ':' &&
          SameLetters(std::string_view(raw).substr(k, p.size()), p)) {
        return raw.substr(0, k) + raw.substr(k + p.size() + 1);
      }
    }
    return raw;
  }

  // Whether a tag's content names an element the walk reads under some
  // option: a description or snippet ends before it.
  bool ReadsTag(const std::string& content) const {
    static constexpr std::string_view kElements =
        "PLACEMARK /PLACEMARK NAME SNIPPET DESCRIPTION POINT LINESTRING /LINESTRING POLYGON "
        "LINEARRING OUTERBOUNDARYIS INNERBOUNDARYIS COORDINATES GX:TRACK TRACK /GX:TRACK /TRACK "
        "GX:COORD COORD FOLDER /FOLDER "
        "WHEN BEGIN END LOOKAT /LOOKAT CAMERA /CAMERA DATA /DATA VALUE SIMPLEDATA "
        "GX:SIMPLEARRAYDATA GX:VALUE";
    // Those closed in their own tag too: <gx:coord/>, <when/>, <value />.
    static constexpr std::string_view kEmpty = "GX:COORD COORD WHEN VALUE SIMPLEDATA GX:VALUE";
    std::string c = any_case_ ? Upper(content) : content;
    c.erase(0, std::min(c.size(), c.find_first_not_of(" \t\r\n")));
    const auto any_of = [](std::string_view names, auto is) {
      for (std::size_t at = 0; at < names.size();) {
        const std::size_t space = std::min(names.find(' ', at), names.size());
        if (is(names.substr(at, space - at))) return true;
        at = space + 1;
      }
      return false;
    };
    return any_of(kElements, [&](std::string_view name) { return TagIs(content, name); }) ||
           any_of(kEmpty, [&](std::string_view name) {
             return c.size() > name.size() && c.back() == '/' &&
                    c.compare(0, name.size(), name) == 0 &&
                    (c[name.size()] == '/' || Space(c[name.size()]));
           });
  }

  // Geometry elements, for the geometry column and for what they give.
  enum class Geometry { kNone, kPoint, kLineString, kTrack, kPolygon };
  static std::string_view GeometryName(Geometry geometry) {
    switch (geometry) {
      case Geometry::kLineString:
        return "LineString";
      case Geometry::kTrack:
        return "Track";
      case Geometry::kPolygon:
        return "Polygon";
      default:
        return "Point";  // a Point, or no geometry at all
    }
  }

  void OpenPlacemark(std::size_t start, bool change) {
    foreign_depth_ = 0;
    open_ = true;
    change_ = change;
    if (!change) ++number_;
    start_ = start;
    kind_ = Kind::kUndecided;
    name_met_ = awaiting_ = in_track_ = track_open_ = view_open_ = false;
    snippet_met_ = description_met_ = table_met_ = false;
    when_met_ = begin_met_ = end_met_ = false;
    point_given_ = data_open_ = false;
    point_awaited_ = centroid_due_ = inner_ = false;
    rings_.clear();
    for (std::string* text :
         {&name_, &snippet_, &description_, &lon_, &lat_, &alt_, &when_, &begin_, &end_}) {
      text->clear();
    }
    for (std::size_t k = 0; k < attributes_.size(); ++k) {
      attributes_[k].clear();
      attribute_met_[k] = false;
    }
    vertex_ = 0;
    part_ = 0;
    track_ = track_whens_met_ = track_coords_ = 0;
    geometry_ = point_geometry_ = Geometry::kNone;
    // The names of the folders that hold it, outermost first; an unnamed
    // folder adds nothing.
    folder_path_.clear();
    for (const Folder& folder : folders_) {
      if (folder.name.empty()) continue;
      if (!folder_path_.empty()) folder_path_ += " > ";
      folder_path_ += folder.name;
    }
  }

  // Outside Placemarks: folders open and close, and the first name in one
  // that has none yet is its name.
  void ReadFolderTag(bool open, bool close, bool name) {
    if (open) {
      folders_.emplace_back();
    } else if (close) {
      if (!folders_.empty()) folders_.pop_back();
    } else if (name && !folders_.empty() && !folders_.back().name_met) {
      folders_.back().name_met = true;
      ReadText(folders_.back().name, /*name=*/false);
    }
  }

  // A Placemark's first coordinates decide a point (with every point, its
  // row leaves now); with every point, each later Point's, and a later
  // Polygon's read for its first vertex, give a point row of their own; a
  // line's are its vertices. In a Polygon, with the centroid, every ring
  // counts once one has, or with every point.
  void ReadCoordinates() {
    const bool every = o_.points == PointRows::kAll;
    const bool centroid = geometry_ == Geometry::kPolygon && o_.polygons == PolygonRows::kCentroid;
    if (kind_ == Kind::kUndecided || kind_ == Kind::kEmptyLines) {
      kind_ = Kind::kPoint;
      point_geometry_ = geometry_;
      const std::vector<std::string> tuples = Tuples(CoordinatesText());
      if (centroid) {
        centroid_due_ = true;
        rings_.push_back({inner_, tuples});
        return;
      }
      if (!tuples.empty()) Split(tuples.front(), lon_, lat_, alt_);
      if (every) EmitEarlyPoint();
    } else if (centroid && (centroid_due_ || every)) {
      centroid_due_ = true;
      rings_.push_back({inner_, Tuples(CoordinatesText())});
    } else if (kind_ == Kind::kPoint && every &&
               (point_awaited_ || (geometry_ == Geometry::kPoint && point_given_))) {
      point_awaited_ = false;
      point_geometry_ = geometry_;
      lon_.clear(), lat_.clear(), alt_.clear();
      const std::vector<std::string> tuples = Tuples(CoordinatesText());
      if (!tuples.empty()) Split(tuples.front(), lon_, lat_, alt_);
      EmitEarlyPoint();
    } else if (kind_ == Kind::kLineString && awaiting_) {
      awaiting_ = false;
      for (const std::string& tuple : Tuples(CoordinatesText())) {
        std::string lon, lat, alt;
        Split(tuple, lon, lat, alt);
        if (!lat.empty()) {
          EmitVertex(lat, lon, alt,
                     geometry_ == Geometry::kNone ? Geometry::kLineString : geometry_);
        }
      }
    }
  }

  // With every point, a Point or Polygon after the geometry that decided
  // the Placemark: its first tuple gives a point row.
  void AwaitPoint() {
    if (kind_ != Kind::kPoint && kind_ != Kind::kLineString) return;
    kind_ = Kind::kPoint;
    point_given_ = true;
    point_awaited_ = true;
  }

  // The centroid of the rings met, the outer ones' area less the holes', by
  // the shoelace sums of each ring (closed or not) from its first vertex,
  // turned counter-clockwise, then moved to the first ring's first vertex;
  // without area, the mean of the outer rings' vertices. Tuples whose lon
  // and lat are not both numbers are left out.
  void Centroid() {
    lon_.clear(), lat_.clear();
    bool started = false;
    double x0 = 0, y0 = 0, area2 = 0, mx = 0, my = 0, sum_x = 0, sum_y = 0;
    std::uint64_t vertices = 0;
    for (const Ring& ring : rings_) {
      std::vector<double> xs, ys;
      for (const std::string& tuple : ring.tuples) {
        std::string lon, lat, alt;
        Split(tuple, lon, lat, alt);
        double x, y;
        if (Number(lon, x) && Number(lat, y)) xs.push_back(x), ys.push_back(y);
      }
      const std::size_t n = xs.size();
      if (n == 0) continue;
      if (!started) started = true, x0 = xs[0], y0 = ys[0];
      const double rx = xs[0], ry = ys[0];
      for (std::size_t k = 0; k < n; ++k) xs[k] -= rx, ys[k] -= ry;
      double a = 0, cx = 0, cy = 0, rsx = 0, rsy = 0;
      for (std::size_t k = 0; k < n; ++k) {
        if (k > 0) {
          const double cross = xs[k - 1] * ys[k] - xs[k] * ys[k - 1];
          a += cross;
          cx += (xs[k - 1] + xs[k]) * cross;
          cy += (ys[k - 1] + ys[k]) * cross;
        }
        rsx += xs[k];
        rsy += ys[k];
      }
      if (a < 0) a = -a, cx = -cx, cy = -cy;
      const double dx = rx - x0, dy = ry - y0, sign = ring.inner ? -1 : 1;
      area2 += sign * a;
      mx += sign * (cx + 3 * a * dx);
      my += sign * (cy + 3 * a * dy);
      if (ring.inner) continue;
      // A closed ring's last vertex repeats its first: the mean counts it once.
      const std::size_t count = n > 1 && xs[n - 1] == 0 && ys[n - 1] == 0 ? n - 1 : n;
      sum_x += rsx + static_cast<double>(count) * dx;
      sum_y += rsy + static_cast<double>(count) * dy;
      vertices += count;
    }
    if (area2 == 0 && vertices == 0) return;
    const double x = area2 != 0 ? mx / (3 * area2) : sum_x / static_cast<double>(vertices);
    const double y = area2 != 0 ? my / (3 * area2) : sum_y / static_cast<double>(vertices);
    lon_ = NineDecimals(x0 + x);
    lat_ = NineDecimals(y0 + y);
  }
  static std::string NineDecimals(double value) {
    char text[512];
    std::string out(
        text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 9).ptr);
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
  }
  static bool Number(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
  }

  // A Data's or SimpleData's key: its name attribute, references decoded.
  static std::string KeyOf(std::string_view content) {
    std::string key(AttributeValue(content, "name"));
    DecodeReferences(key, 0, false);
    return key;
  }
  // The first value of a key in the Placemark is its column's, where the
  // options list it (the first place where they list it twice).
  void Take(bool table, std::string_view key, std::string_view value) {
    const std::vector<std::string>& keys = table ? o_.table_keys : o_.data_keys;
    std::size_t column = table && o_.data ? o_.data_keys.size() : 0;
    std::size_t k = 0;
    while (k < keys.size() && keys[k] != key) ++k;
    if (k == keys.size()) return;
    column += k;
    if (attribute_met_[column]) return;
    attribute_met_[column] = true;
    attributes_[column] = value;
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
  // text between them. A `name` is upper-cased as the preparation
  // upper-cases, unless names keep their case; other texts keep theirs.
  void ReadText(std::string& text, bool name) {
    const bool upper = name && upper_names_;
    const bool to_case = upper && any_case_;  // else the text is upper case already
    std::string segment;
    auto flush = [&] {
      std::size_t from = text.size();
      if (to_case) UpperCaseText(segment, 0);
      text += segment;
      DecodeReferences(text, from, upper);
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
        std::string section(SkipCdata());
        if (to_case) UpperCaseText(section, 0);
        text += section;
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
  // up to the first tag the walk reads (left for it to read), which goes on
  // in the text as it would without it: a tag holding a '<' is none, and a
  // foreign element's tags are passed over. Markup is kept as written,
  // comments dropped, CDATA sections unwrapped and references decoded in the
  // text between markup; a '<' before a tag's '>' shows the one before it to
  // have been text.
  void ReadWhole(std::string& text, std::string_view end) {
    std::string segment;
    auto flush = [&] {
      std::size_t from = text.size();
      text += segment;
      DecodeReferences(text, from, false);
      segment.clear();
    };
    bool in_tag = false;  // the walk is inside a tag: from a '<' to a '>'
    bool spoilt = false;  // a '<' inside it made it none
    while (pos_ < t_.size()) {
      if (t_[pos_] != '<') {
        if (t_[pos_] == '>') in_tag = false;
        segment.push_back(t_[pos_++]);
        continue;
      }
      flush();
      if (in_tag) spoilt = true;
      if (IsAt("<!--")) {
        SkipComment();
        continue;
      }
      if (IsAt("<![CDATA[")) {
        text += SkipCdata();
        continue;
      }
      if (!in_tag) {
        in_tag = true;
        spoilt = false;
      }
      std::size_t q = pos_ + 1;
      while (q < t_.size() && t_[q] != '>' && t_[q] != '<') ++q;
      if (q == t_.size() || t_[q] == '<') {
        text += t_.substr(pos_, q - pos_);
        pos_ = q;
        continue;
      }
      in_tag = false;
      std::string content(t_.substr(pos_ + 1, q - pos_ - 1));
      if (!spoilt) content = Stripped(content);
      const Passing passing = spoilt ? Passing{false, foreign_depth_} : PassesForeign(content);
      if (!spoilt && !passing.foreign && ReadsTag(content)) return;
      foreign_depth_ = passing.depth;
      if (TagIs(content, end)) {
        pos_ = q + 1;
        return;
      }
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
      // Blanks beside a comma are squeezed out, and mark the tuple as
      // holding white space (`spaced_after` the unit before them).
      std::string squeezed;
      std::vector<bool> spaced_after(1, false);  // from the unit before the first on
      for (std::size_t k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (c == ' ' || c == '\t') {
          std::size_t e = k;
          while (e < line.size() && (line[e] == ' ' || line[e] == '\t')) ++e;
          const bool by_comma =
              (k > 0 && line[k - 1] == ',') || (e < line.size() && line[e] == ',');
          if (by_comma) {
            spaced_after.back() = true;
          } else {
            squeezed.push_back(' ');
            spaced_after.push_back(false);
          }
          k = e - 1;
        } else {
          squeezed.push_back(c);
          spaced_after.push_back(false);
        }
      }
      squeezed.push_back(' ');
      spaced_after.push_back(false);
      // A tuple is a run of units between separating blanks; its fourth
      // value, where no blank came since the tuple began, begins the next
      // tuple, in the place its commas give it (tuples of empty values
      // between give no row and are left out).
      std::vector<std::string> values(1);
      std::size_t commas = 0;
      bool spaced = false, in_tuple = false;
      const auto emit = [&] {
        std::string tuple = values[0];
        for (std::size_t k = 1; k < values.size(); ++k) tuple += ',' + values[k];
        tuples.push_back(tuple);
      };
      for (std::size_t u = 0; u < squeezed.size(); ++u) {
        const char c = squeezed[u];
        if (spaced_after[u]) spaced = true;
        if (c == ' ') {
          if (in_tuple) emit();
          values.assign(1, std::string());
          commas = 0;
          spaced = in_tuple = false;
          continue;
        }
        const bool value_start = c != ',' && (!in_tuple || squeezed[u - 1] == ',');
        if (value_start && in_tuple && commas >= 3 && !spaced) {
          values.resize(3);
          emit();
          commas %= 3;
          values.assign(commas + 1, std::string());
        }
        in_tuple = true;
        if (c == ',') {
          ++commas;
          values.emplace_back();
        } else {
          values.back().push_back(c);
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

  // A tuple's first three values, split at its commas.
  static void Split(const std::string& tuple, std::string& lon, std::string& lat,
                    std::string& alt) {
    std::vector<std::string> values(1);
    for (const char c : tuple) {
      if (c == ',') {
        values.emplace_back();
      } else {
        values.back().push_back(c);
      }
    }
    values.resize(std::max<std::size_t>(values.size(), 3));
    lon = values[0], lat = values[1], alt = values[2];
  }

  std::string_view Keep(std::string_view s) {
    out_.texts.push_back(std::make_unique<std::string>(s));
    return *out_.texts.back();
  }

  // Every row leaves here, with what the Placemark holds so far; a row that
  // leaves `early`, before the Placemark's end, with what it holds at its
  // end, where the walk looks ahead.
  void Emit(std::string_view lat, std::string_view lon, std::string_view name, std::uint64_t vertex,
            Geometry geometry, std::string_view alt, bool early = false, bool track_point = false) {
    const auto found = early && look_ahead_ ? ended_.find(number_) : ended_.end();
    const Outcome::Ended* ahead = found != ended_.end() ? &found->second : nullptr;
    // A track point's time is its own, paired by place where the walk looks
    // ahead; none where it has none.
    std::string_view own_when;
    if (track_point && look_ahead_ && o_.time) {
      const auto when = track_whens_.find({number_, track_, track_coords_});
      if (when != track_whens_.end()) own_when = when->second;
    }
    // Coordinates as the default text has them: upper-cased as the
    // preparation upper-cases, letters beyond ASCII too.
    const auto coordinate = [&](std::string_view s) {
      std::string upper(s);
      if (any_case_) UpperCaseText(upper, 0);
      return Keep(upper);
    };
    Row row{coordinate(lat), coordinate(lon), Keep(vertex == 0 && ahead ? ahead->name : name),
            vertex};
    if (details_ && snippet_met_) row.snippet = Keep(snippet_);
    if (details_ && description_met_) row.description = Keep(description_);
    if (columns_) {
      auto columns = std::make_unique<RowColumns>();
      columns->placemark = number_;
      columns->placemark_name = Keep(ahead ? ahead->name : name_);
      columns->geometry = GeometryName(geometry);
      columns->part = vertex != 0 ? part_ : 0;
      columns->alt = Keep(alt);
      columns->when = Keep(track_point ? own_when : ahead ? ahead->when : when_);
      columns->begin = Keep(ahead ? ahead->begin : begin_);
      columns->end = Keep(ahead ? ahead->end : end_);
      columns->folder = Keep(folder_path_);
      auto values = std::make_unique<std::vector<std::string_view>>();
      for (std::size_t k = 0; k < attributes_.size(); ++k) {
        values->push_back(Keep(ahead ? ahead->attributes[k] : attributes_[k]));
      }
      columns->attributes = *values;
      out_.attributes.push_back(std::move(values));
      row.columns = columns.get();
      out_.columns.push_back(std::move(columns));
    }
    out_.rows.push_back(row);
  }
  void EmitVertex(std::string_view lat, std::string_view lon, std::string_view alt,
                  Geometry geometry, bool track_point = false) {
    Emit(lat, lon, "", ++vertex_, geometry, alt, /*early=*/true, track_point);
  }
  // With every point, a Point's row leaves as soon as its coordinates are read.
  void EmitEarlyPoint() {
    point_given_ = true;
    Emit(lat_, lon_, name_, 0, point_geometry_, alt_, /*early=*/true);
  }

  void EndPlacemark(bool closed) {
    open_ = false;
    if (change_) return;  // a change to another feature: no row, no word
    if (!closed) out_.unclosed.push_back(start_);
    if (centroid_due_) {
      Centroid();
      Emit(lat_, lon_, name_, 0, Geometry::kPolygon, "");
    } else if (kind_ == Kind::kUndecided || (kind_ == Kind::kPoint && !point_given_)) {
      Emit(lat_, lon_, name_, 0, point_geometry_, alt_);
    }
    out_.ended[number_] = {name_, when_, begin_, end_, attributes_};
  }

  void KeyMet(const std::string& key) {
    if (key.empty()) return;
    for (const std::string& met : out_.table_keys) {
      if (met == key) return;
    }
    out_.table_keys.push_back(key);
  }

  struct Folder {
    std::string name;
    bool name_met = false;
  };

  std::string_view t_;
  const ConvertOptions o_;
  const bool look_ahead_;  // rows carry the values a look ahead finds
  const bool details_;
  const bool any_case_;     // the text keeps its own letter case: tags in any case
  const bool upper_names_;  // names are upper case in the rows
  const bool columns_;      // rows carry the optional columns
  std::size_t pos_ = 0;
  Outcome out_;
  std::vector<Folder> folders_;  // those open, outermost first
  std::uint64_t number_ = 0;     // Placemarks met that are features

  bool open_ = false;
  bool change_ = false;
  std::size_t start_ = 0;
  Kind kind_ = Kind::kUndecided;
  Geometry geometry_ = Geometry::kNone;        // the geometry element the walk is in
  Geometry point_geometry_ = Geometry::kNone;  // where the point row's tuple came from
  bool name_met_ = false;
  bool awaiting_ = false;
  bool in_track_ = false;
  bool track_open_ = false;
  bool view_open_ = false;  // inside a LookAt or Camera
  bool snippet_met_ = false;
  bool description_met_ = false;
  bool table_met_ = false;
  bool when_met_ = false, begin_met_ = false, end_met_ = false;
  bool point_given_ = false;    // with every point: its point rows have left
  bool point_awaited_ = false;  // with every point: the next coordinates give a point row
  bool centroid_due_ = false;   // the Polygons' centroid is its row
  bool inner_ = false;          // the ring being read bounds a hole
  struct Ring {
    bool inner;
    std::vector<std::string> tuples;
  };
  std::vector<Ring> rings_;  // the centroid's
  bool data_open_ = false;
  std::string name_, lon_, lat_, alt_, snippet_, description_, when_, begin_, end_;
  std::string folder_path_, key_;
  std::vector<std::string> attributes_;  // the ExtendedData keys', then the description's
  std::vector<bool> attribute_met_;
  std::uint64_t vertex_ = 0;
  std::uint64_t part_ = 0;  // lines, tracks and rings met

  // Tracks met, and the times and places met in the last one.
  std::uint64_t track_ = 0, track_whens_met_ = 0, track_coords_ = 0;
  // What the first walk found, where this one looks ahead.
  std::map<std::uint64_t, Outcome::Ended> ended_;
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, std::string> track_whens_;
  std::uint32_t foreign_depth_ = 0;
  std::vector<std::string> prefixes_;  // bound to a KML namespace
};

}  // namespace vestorn::reference
