#include "engine.h"

#include <algorithm>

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
  if (state_.placemark.kind != Kind::kNone) EndPlacemark(false);
  state_ = State();
  base_ = 0;
}

// Between markup: the text goes to the name (snippet, description), the
// coordinates or a track's point, if it goes anywhere, up to the next '<'. A tag that lies whole in
// the chunk, the usual case, is told at once, and the walk goes on in the text after it.
std::size_t Engine::ScanText(std::string_view chunk, std::size_t i) {
  State& s = state_;
  const std::size_t n = chunk.size();
  while (i < n) {
    switch (s.field) {
      case Field::kNone:
        i = scan::Find(chunk, i, '<');
        break;
      case Field::kName:
      case Field::kSnippet:
      case Field::kDescription: {
        const std::size_t j = scan::Find(chunk, i, '<');
        TextField().append(chunk.substr(i, j - i));
        i = j;
        break;
      }
      case Field::kCoordinates:
        i = ReadLineCoordinates(chunk, i);
        if (s.field != Field::kCoordinates) continue;  // a point's first tuple was taken
        break;
      case Field::kCoord:
        i = s.coord.Read(chunk, i);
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
    EndField();
    const std::string_view content = chunk.substr(lt + 1, gt - lt - 1);
    const bool any_case = options_.letter_case == LetterCase::kKeep;
    const Tag tag = any_case ? ClassifyAnyCaseTag(content) : ClassifyTag(content);
    i = gt + 1;
    if (tag == Tag::kNone) continue;
    s.tag_start = base_ + lt;
    TagRead(tag, tag == Tag::kPlacemark && HasTargetId(content, any_case));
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
    if (IsText(s.field)) EndTextPiece();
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
    if (kCdataOpen[k] != AsciiUpper(c)) may &= ~kMayBeCdata;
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
      if (!s.in_tag && s.field == Field::kCoord) s.coord.Blank();
      return i + 1;
    }
    if ((may & kMayBeCdata) != 0 && s.markup_units == kCdataOpen.size()) {
      // Taken as it stands into a name; it ends coordinates.
      s.where = Where::kCdata;
      s.close_units = 0;
      if (!s.in_tag && s.field == Field::kCoordinates) EndCoordinates();
      if (!s.in_tag && s.field == Field::kCoord) EndCoord();
      return i + 1;
    }
  }
  return i;
}

// The markup after a '<' is a tag: it ends a text or coordinates. A '<'
// inside a tag leaves the tag going on, spoilt.
void Engine::MarkupIsTag() {
  State& s = state_;
  s.where = Where::kTag;
  if (!s.in_tag) EndField();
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
  TagRead(s.tag.Close(), s.tag.has_target_id());
  return gt + 1;
}

// Up to "-->", which a run of more dashes may precede.
std::size_t Engine::ScanComment(std::string_view chunk, std::size_t i) {
  return ScanToSectionEnd(chunk, i, '-', nullptr);
}

// Up to "]]>". Inside a name (snippet, description) the section's text is the
// name's, as it stands.
std::size_t Engine::ScanCdata(std::string_view chunk, std::size_t i) {
  State& s = state_;
  const bool to_text = !s.in_tag && IsText(s.field);
  return ScanToSectionEnd(chunk, i, ']', to_text ? &TextField() : nullptr);
}

// Up to the end of a comment or CDATA section, two `mark`s and a '>', which
// more marks may precede. The section's units are added to `text` as they
// come, when given, and the two marks taken back at the end.
std::size_t Engine::ScanToSectionEnd(std::string_view chunk, std::size_t i, char mark,
                                     std::string* text) {
  State& s = state_;
  while (i < chunk.size()) {
    if (s.close_units == 0) {
      const std::size_t j = scan::Find(chunk, i, mark);
      if (text) text->append(chunk.substr(i, j - i));
      i = j;
      if (i == chunk.size()) break;
    }
    const char c = chunk[i++];
    if (c == '>' && s.close_units == 2) {
      if (text) {
        text->resize(text->size() - 2);
        s.text_undecoded = text->size();
      }
      s.where = s.in_tag ? Where::kTag : Where::kText;
      return i;
    }
    if (text) text->push_back(c);
    s.close_units =
        c == mark ? static_cast<std::uint8_t>(s.close_units < 2 ? s.close_units + 1 : 2) : 0;
  }
  if (text) s.text_undecoded = text->size();  // a section's text has no references
  return i;
}

// A tag of the engine's was read whole.
void Engine::TagRead(Tag tag, bool target_id) {
  if (tag == Tag::kNone) return;
  if (state_.placemark.kind == Kind::kNone && tag != Tag::kPlacemark) return;
  ReadPlacemark(tag, target_id);
}

// What each of the engine's tags does to the open Placemark. A Placemark's
// first coordinates make it a point, unless a LineString or a track came
// first; only its first name counts, wherever it stands.
void Engine::ReadPlacemark(Tag tag, bool target_id) {
  State& s = state_;
  switch (tag) {
    case Tag::kNone:
      return;
    case Tag::kPlacemark:
      if (s.placemark.kind != Kind::kNone) EndPlacemark(false);
      s.placemark = {.kind = target_id ? Kind::kChange : Kind::kUndecided, .start = s.tag_start};
      s.texts.clear();
      s.field = Field::kNone;
      return;
    case Tag::kPlacemarkEnd:
      EndPlacemark(true);
      return;
    case Tag::kName:
      if (s.placemark.kind == Kind::kChange || s.placemark.name_met) return;
      s.placemark.name_met = true;
      s.field = Field::kName;
      s.text_undecoded = 0;
      return;
    case Tag::kSnippet:
    case Tag::kDescription:
      ReadText(tag);
      return;
    case Tag::kLineString:
      ReadLineString();
      return;
    case Tag::kCoordinates:
      if (s.placemark.kind == Kind::kUndecided) {
        s.placemark.kind = Kind::kPoint;
      } else if (s.placemark.kind == Kind::kLineString && s.placemark.awaiting_coordinates) {
        s.placemark.awaiting_coordinates = false;
      } else {
        return;
      }
      s.field = Field::kCoordinates;
      s.tuples.Start();
      return;
    case Tag::kTrack:
      // Read as a LineString is; its points are numbered on with theirs.
      if (s.placemark.kind == Kind::kUndecided) s.placemark.kind = Kind::kLineString;
      if (s.placemark.kind == Kind::kLineString) s.placemark.in_track = true;
      return;
    case Tag::kCoord:
      if (s.placemark.kind != Kind::kLineString || !s.placemark.in_track) return;
      s.field = Field::kCoord;
      s.coord.Start();
      return;
  }
}

// With details, the Placemark's first snippet and description, read as its
// name is. Vertex rows carry what was read before the first of them left.
void Engine::ReadText(Tag tag) {
  State& s = state_;
  if (!options_.details || s.placemark.kind == Kind::kChange || s.placemark.vertex != 0) return;
  bool& met = tag == Tag::kSnippet ? s.placemark.snippet_met : s.placemark.description_met;
  if (met) return;
  met = true;
  s.field = tag == Tag::kSnippet ? Field::kSnippet : Field::kDescription;
  s.text_undecoded = 0;
}

// A LineString's vertices are the first coordinates after its tag, wherever
// they stand; the vertices of every LineString of the Placemark are numbered
// on from the last.
void Engine::ReadLineString() {
  State& s = state_;
  if (s.placemark.kind == Kind::kUndecided) s.placemark.kind = Kind::kLineString;
  if (s.placemark.kind == Kind::kLineString) s.placemark.awaiting_coordinates = true;
}

namespace {

// `value` with its ASCII letters upper-cased, in `room` where it has any.
std::string_view UpperCased(std::string_view value, std::string& room) {
  if (std::none_of(value.begin(), value.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
    return value;
  }
  room.assign(value);
  for (char& c : room) c = AsciiUpper(c);
  return room;
}

}  // namespace

// Every row leaves here: with details, it takes the Placemark's snippet and
// description; from a text in its own letter case, its coordinates are
// upper-cased, as from any other.
inline void Engine::AddRow(Row row) {
  const State& s = state_;
  if (options_.details) {
    if (s.placemark.snippet_met) row.snippet = s.texts.snippet;
    if (s.placemark.description_met) row.description = s.texts.description;
  }
  if (options_.letter_case == LetterCase::kKeep) {
    row.lat = UpperCased(row.lat, lat_upper_);
    row.lon = UpperCased(row.lon, lon_upper_);
  }
  sink_.Add(row);
}

inline void Engine::AddVertex(std::string_view lon, std::string_view lat, bool plain) {
  if (!lat.empty()) AddRow(Row{lat, lon, {}, ++state_.placemark.vertex, plain});
}

// A vertex row for each tuple with a latitude; a point keeps its first tuple
// and reads no more of its coordinates.
inline bool Engine::TakeTuple(std::string_view lon, std::string_view lat, bool plain) {
  State& s = state_;
  if (s.placemark.kind == Kind::kLineString) {
    AddVertex(lon, lat, plain);
    return true;
  }
  s.texts.point_lon.assign(lon);
  s.texts.point_lat.assign(lat);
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

// A track's point ends: a vertex row if it has a latitude.
void Engine::EndCoord() {
  state_.field = Field::kNone;
  AddVertex(state_.coord.lon(), state_.coord.lat(), false);
}

std::string& Engine::TextField() {
  State& s = state_;
  switch (s.field) {
    case Field::kSnippet:
      return s.texts.snippet;
    case Field::kDescription:
      return s.texts.description;
    default:
      return s.texts.name;
  }
}

// The text field's text since the last markup is complete: its references
// can be decoded.
void Engine::EndTextPiece() {
  State& s = state_;
  std::string& text = TextField();
  if (scan::Find(text, s.text_undecoded, '&') != text.size()) {
    DecodeReferences(text, s.text_undecoded, options_.letter_case == LetterCase::kUpper);
  }
  s.text_undecoded = text.size();
}

void Engine::EndText() {
  EndTextPiece();
  state_.field = Field::kNone;
}

// Markup or the Placemark's end ends the text, coordinates or track point
// being read.
void Engine::EndField() {
  const Field field = state_.field;
  if (IsText(field)) EndText();
  if (field == Field::kCoordinates) EndCoordinates();
  if (field == Field::kCoord) EndCoord();
}

// A point row leaves at the Placemark's end, as its name may follow its
// coordinates; a LineString's rows have left already.
void Engine::EndPlacemark(bool closed) {
  State& s = state_;
  EndField();
  if (!closed && s.placemark.kind != Kind::kChange) sink_.PlacemarkNotClosed(s.placemark.start);
  if (s.placemark.kind == Kind::kUndecided || s.placemark.kind == Kind::kPoint) {
    AddRow(Row{s.texts.point_lat, s.texts.point_lon, s.texts.name, 0});
  }
  s.placemark.kind = Kind::kNone;
}

}  // namespace vestorn
