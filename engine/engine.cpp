#include "engine.h"

#include "references.h"
#include "scan_primitives.h"

namespace vestorn {

void Engine::ScanPlacemarks(std::string_view source) {
  BeginScan();
  ScanChunk(source);
  EndScan();
}

void Engine::BeginScan() {
  state_ = State();
  base_ = 0;
}

// Each step reads from `i` on for as long as the walk stays where it is, and
// returns where it stopped: at the chunk's end, or where the walk moves on.
void Engine::ScanChunk(std::string_view chunk) {
  std::size_t i = 0;
  while (i < chunk.size()) {
    switch (state_.where) {
      case Where::kText:
        i = ScanText(chunk, i);
        break;
      case Where::kMarkup:
        i = ScanMarkup(chunk, i);
        break;
      case Where::kTag:
        i = ScanTag(chunk, i);
        break;
      case Where::kComment:
        i = ScanComment(chunk, i);
        break;
      case Where::kCdata:
        i = ScanCdata(chunk, i);
        break;
    }
  }
  base_ += chunk.size();
}

// The text ends: markup cut short is taken as a tag, and a Placemark still
// open is ended there.
void Engine::EndScan() {
  if (state_.where == Where::kMarkup) MarkupIsTag();
  if (state_.kind != Kind::kNone) EndPlacemark(false);
  state_ = State();
  base_ = 0;
}

// Between markup: the text goes to the name or the coordinates, if it goes
// anywhere, up to the next '<'. A tag that lies whole in the chunk, the usual
// case, is told at once, and the walk goes on in the text after it.
std::size_t Engine::ScanText(std::string_view chunk, std::size_t i) {
  State& s = state_;
  const std::size_t n = chunk.size();
  while (i < n) {
    switch (s.field) {
      case Field::kNone:
        i = scan::Find(chunk, i, '<');
        break;
      case Field::kName: {
        const std::size_t j = scan::Find(chunk, i, '<');
        s.name.append(chunk.substr(i, j - i));
        i = j;
        break;
      }
      case Field::kCoordinates:
        i = ReadLineCoordinates(chunk, i);
        if (s.field != Field::kCoordinates) continue;  // a point's first tuple was taken
        break;
    }
    if (i == n) break;
    // The usual tag: no comment or CDATA section opens, and its '>' comes
    // before any '<' in this chunk.
    const std::size_t lt = i;
    const std::size_t gt =
        lt + 1 < n && chunk[lt + 1] != '!' ? scan::FindEither(chunk, lt + 1, '<', '>') : n;
    if (gt == n || chunk[gt] == '<') {
      OpenMarkup(base_ + lt);
      s.tag.Reset();
      return lt + 1;
    }
    if (s.field == Field::kName) EndName();
    if (s.field == Field::kCoordinates) EndCoordinates();
    const std::string_view content = chunk.substr(lt + 1, gt - lt - 1);
    const Tag tag = ClassifyTag(content);
    i = gt + 1;
    if (tag == Tag::kNone) continue;
    s.tag_start = base_ + lt;
    CloseTag(tag, tag == Tag::kPlacemark && HasTargetId(content));
  }
  return i;
}

// A '<' was met at `at`, in the text or inside a tag.
void Engine::OpenMarkup(std::uint64_t at) {
  State& s = state_;
  s.in_tag = s.where == Where::kTag;
  if (s.in_tag) {
    s.tag.Spoil();
  } else {
    // The tag buffer is reset by the caller where the tag is not told at once.
    s.tag_start = at;
    if (s.field == Field::kName) EndNameText();
  }
  s.where = Where::kMarkup;
  s.markup_units = 0;
  s.markup_may_be = kMayBeComment | kMayBeCdata;
}

// After a '<': "!--" opens a comment, "![CDATA[" a CDATA section, anything
// else makes it a tag. The units looked at go to the tag as well, in case.
std::size_t Engine::ScanMarkup(std::string_view chunk, std::size_t i) {
  static constexpr std::string_view kCommentOpen = "!--";
  static constexpr std::string_view kCdataOpen = "![CDATA[";
  State& s = state_;
  for (; i < chunk.size(); ++i) {
    const char c = chunk[i];
    const std::uint8_t k = s.markup_units;
    std::uint8_t may = s.markup_may_be;
    if (k >= kCommentOpen.size() || kCommentOpen[k] != c) may &= ~kMayBeComment;
    if (kCdataOpen[k] != c) may &= ~kMayBeCdata;
    if (may == 0) {
      MarkupIsTag();
      return i;  // the unit is the tag's, read there
    }
    s.tag.Push(chunk.substr(i, 1));
    s.markup_may_be = may;
    s.markup_units = static_cast<std::uint8_t>(k + 1);
    if ((may & kMayBeComment) != 0 && s.markup_units == kCommentOpen.size()) {
      // Like white space between tuples; dropped from a name.
      s.where = Where::kComment;
      s.close_units = 0;
      if (!s.in_tag && s.field == Field::kCoordinates) s.tuples.Blank();
      return i + 1;
    }
    if ((may & kMayBeCdata) != 0 && s.markup_units == kCdataOpen.size()) {
      // Taken as it stands into a name; it ends coordinates.
      s.where = Where::kCdata;
      s.close_units = 0;
      if (!s.in_tag && s.field == Field::kCoordinates) EndCoordinates();
      return i + 1;
    }
  }
  return i;
}

// The markup after a '<' is a tag: it ends a name or coordinates. A '<'
// inside a tag leaves the tag going on, spoilt.
void Engine::MarkupIsTag() {
  State& s = state_;
  s.where = Where::kTag;
  if (s.in_tag) return;
  if (s.field == Field::kName) EndName();
  if (s.field == Field::kCoordinates) EndCoordinates();
}

std::size_t Engine::ScanTag(std::string_view chunk, std::size_t i) {
  State& s = state_;
  const std::size_t gt = scan::FindEither(chunk, i, '<', '>');
  s.tag.Push(chunk.substr(i, gt - i));
  if (gt == chunk.size()) return gt;
  if (chunk[gt] == '<') {
    OpenMarkup(base_ + gt);
    return gt + 1;
  }
  s.where = Where::kText;
  CloseTag(s.tag.Close(), s.tag.has_target_id());
  return gt + 1;
}

// Up to "-->", which a run of more dashes may precede.
std::size_t Engine::ScanComment(std::string_view chunk, std::size_t i) {
  State& s = state_;
  while (i < chunk.size()) {
    if (s.close_units == 0) {
      i = scan::Find(chunk, i, '-');
      if (i == chunk.size()) break;
    }
    const char c = chunk[i++];
    if (c == '>' && s.close_units == 2) {
      s.where = s.in_tag ? Where::kTag : Where::kText;
      return i;
    }
    s.close_units =
        c == '-' ? static_cast<std::uint8_t>(s.close_units < 2 ? s.close_units + 1 : 2) : 0;
  }
  return i;
}

// Up to "]]>". Inside a name the section's text is the name's, as it stands:
// it is added as it comes, and the "]]" taken back at the end.
std::size_t Engine::ScanCdata(std::string_view chunk, std::size_t i) {
  State& s = state_;
  const bool to_name = !s.in_tag && s.field == Field::kName;
  while (i < chunk.size()) {
    if (s.close_units == 0) {
      const std::size_t j = scan::Find(chunk, i, ']');
      if (to_name) s.name.append(chunk.substr(i, j - i));
      i = j;
      if (i == chunk.size()) break;
    }
    const char c = chunk[i++];
    if (c == '>' && s.close_units == 2) {
      if (to_name) {
        s.name.resize(s.name.size() - 2);
        s.name_undecoded = s.name.size();
      }
      s.where = s.in_tag ? Where::kTag : Where::kText;
      return i;
    }
    if (to_name) s.name.push_back(c);
    s.close_units =
        c == ']' ? static_cast<std::uint8_t>(s.close_units < 2 ? s.close_units + 1 : 2) : 0;
  }
  if (to_name) s.name_undecoded = s.name.size();  // a section's text has no references
  return i;
}

void Engine::CloseTag(Tag tag, bool target_id) {
  if (tag == Tag::kNone) return;
  if (state_.kind == Kind::kNone && tag != Tag::kPlacemark) return;
  ReadPlacemark(tag, target_id);
}

// What each of the engine's tags does to the open Placemark. A Placemark's
// first coordinates make it a point, unless a LineString came first; only its
// first name counts, wherever it stands.
void Engine::ReadPlacemark(Tag tag, bool target_id) {
  State& s = state_;
  switch (tag) {
    case Tag::kNone:
      return;
    case Tag::kPlacemark:
      if (s.kind != Kind::kNone) EndPlacemark(false);
      s.kind = target_id ? Kind::kChange : Kind::kUndecided;
      s.placemark_start = s.tag_start;
      s.field = Field::kNone;
      s.awaiting_coordinates = false;
      s.name_met = false;
      s.name.clear();
      s.point_lon.clear();
      s.point_lat.clear();
      s.vertex = 0;
      return;
    case Tag::kPlacemarkEnd:
      EndPlacemark(true);
      return;
    case Tag::kName:
      if (s.kind == Kind::kChange || s.name_met) return;
      s.name_met = true;
      s.field = Field::kName;
      s.name_undecoded = 0;
      return;
    case Tag::kLineString:
      ReadLineString();
      return;
    case Tag::kCoordinates:
      if (s.kind == Kind::kUndecided) {
        s.kind = Kind::kPoint;
      } else if (s.kind == Kind::kLineString && s.awaiting_coordinates) {
        s.awaiting_coordinates = false;
      } else {
        return;
      }
      s.field = Field::kCoordinates;
      s.tuples.Start();
      return;
  }
}

// A LineString's vertices are the first coordinates after its tag, wherever
// they stand; the vertices of every LineString of the Placemark are numbered
// on from the last.
void Engine::ReadLineString() {
  State& s = state_;
  if (s.kind == Kind::kUndecided) s.kind = Kind::kLineString;
  if (s.kind == Kind::kLineString) s.awaiting_coordinates = true;
}

// A vertex row for each tuple with a latitude; a point keeps its first tuple
// and reads no more of its coordinates.
inline bool Engine::TakeTuple(std::string_view lon, std::string_view lat, bool plain) {
  State& s = state_;
  if (s.kind == Kind::kLineString) {
    if (!lat.empty()) sink_.Add(Row{lat, lon, {}, ++s.vertex, plain});
    return true;
  }
  s.point_lon.assign(lon);
  s.point_lat.assign(lat);
  s.field = Field::kNone;
  return false;
}

std::size_t Engine::ReadLineCoordinates(std::string_view chunk, std::size_t i) {
  return state_.tuples.Read(chunk, i,
                            [this](std::string_view lon, std::string_view lat, bool plain) {
                              return TakeTuple(lon, lat, plain);
                            });
}

void Engine::EndCoordinates() {
  state_.tuples.End([this](std::string_view lon, std::string_view lat, bool plain) {
    return TakeTuple(lon, lat, plain);
  });
  state_.field = Field::kNone;
}

// The name's text since the last markup is complete: its references can be
// decoded.
void Engine::EndNameText() {
  State& s = state_;
  if (scan::Find(s.name, s.name_undecoded, '&') != s.name.size()) {
    DecodeReferences(s.name, s.name_undecoded);
  }
  s.name_undecoded = s.name.size();
}

void Engine::EndName() {
  EndNameText();
  state_.field = Field::kNone;
}

// A point row leaves at the Placemark's end, as its name may follow its
// coordinates; a LineString's rows have left already.
void Engine::EndPlacemark(bool closed) {
  State& s = state_;
  if (s.field == Field::kCoordinates) EndCoordinates();
  if (s.field == Field::kName) EndName();
  if (!closed && s.kind != Kind::kChange) sink_.PlacemarkNotClosed(s.placemark_start);
  if (s.kind == Kind::kUndecided || s.kind == Kind::kPoint) {
    sink_.Add(Row{s.point_lat, s.point_lon, s.name, 0});
  }
  s.kind = Kind::kNone;
}

}  // namespace vestorn
