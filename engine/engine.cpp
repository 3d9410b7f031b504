#include "engine.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "description_table.h"
#include "markup_text.h"
#include "references.h"
#include "scan_primitives.h"

namespace vestorn {

Engine::Engine(RowSink& sink, ConvertOptions options, Lookahead* lookahead, Purpose purpose)
    : sink_(sink),
      options_(std::move(options)),
      any_case_(options_.text_case() == LetterCase::kKeep),
      upper_names_(options_.letter_case == LetterCase::kUpper && any_case_),
      columns_on_(options_.own_case_columns() || options_.points == PointRows::kAll ||
                  options_.wkt),
      values_only_(purpose != Purpose::kRows),
      skim_(purpose == Purpose::kStyles),
      details_as_text_(options_.details_as_text()),
      name_ahead_only_(options_.name_ahead_only()),
      feature_tags_(options_.modes || options_.view || options_.overlays),
      lookahead_(lookahead) {
  // Those of the default rows and their mends, then those each option reads.
  const auto want = [this](std::initializer_list<Tag> tags, bool asked) {
    for (const Tag tag : tags)
      wants_[static_cast<std::size_t>(tag)] = wants_[static_cast<std::size_t>(tag)] || asked;
  };
  const ConvertOptions& o = options_;
  want({Tag::kPlacemark, Tag::kPlacemarkEnd, Tag::kName, Tag::kLineString, Tag::kCoordinates,
        Tag::kTrack, Tag::kCoord, Tag::kLineStringEnd, Tag::kTrackEnd, Tag::kCoordEmpty},
       true);
  want({Tag::kSnippet, Tag::kDescription}, o.details || o.table);
  // With every point, a Polygon's tag ends the Point before it: its ring is
  // no Point of the MultiGeometry.
  want({Tag::kPoint}, o.ids || o.points == PointRows::kAll || o.wkt);
  want({Tag::kPolygon, Tag::kLinearRing},
       o.ids || o.points == PointRows::kAll || o.polygons != PolygonRows::kFirst || o.wkt);
  want({Tag::kOuterBoundary, Tag::kInnerBoundary}, o.polygons == PolygonRows::kCentroid);
  want({Tag::kFolder, Tag::kFolderEnd}, o.folders);
  want({Tag::kWhen, Tag::kWhenEmpty, Tag::kBegin, Tag::kEnd, Tag::kView, Tag::kViewEnd}, o.time);
  want({Tag::kData, Tag::kDataEnd, Tag::kDataEmpty, Tag::kValue, Tag::kValueEmpty, Tag::kSimpleData,
        Tag::kSimpleDataEmpty},
       o.data);
  want({Tag::kArrayData, Tag::kArrayValue, Tag::kArrayValueEmpty}, o.track_data);
  // Skimming for the styles, the walk reads no other tag.
  for (std::size_t tag = 0; tag < wants_.size(); ++tag) {
    if (tag >= static_cast<std::size_t>(Tag::kStyle)) {
      wants_[tag] = o.style;
    } else if (skim_) {
      wants_[tag] = false;
    }
  }
  // Where folders stand: their tags, and those that open and end a
  // Placemark, an overlay (a feature's tag) or a NetworkLink, and the texts
  // that may hold such tags as markup.
  if (purpose == Purpose::kFolders) {
    wants_ = {};
    want({Tag::kPlacemark, Tag::kPlacemarkEnd, Tag::kName, Tag::kFolder, Tag::kFolderEnd},
         o.folders);
    want({Tag::kNetworkLink, Tag::kNetworkLinkEnd}, o.links);
    want({Tag::kSnippet, Tag::kDescription}, o.details || o.table);
    wants_[static_cast<std::size_t>(Tag::kNone)] = o.overlays;
  }
  // An id defined twice is its first definition's.
  for (std::uint32_t k = 0; k < options_.styles.size(); ++k) {
    styles_by_id_.emplace(options_.styles[k].id, k);
  }
  want({Tag::kNetworkLink, Tag::kNetworkLinkEnd, Tag::kLink, Tag::kLinkEnd, Tag::kHref}, o.links);
  // A viewpoint's and a Region's altitude modes are their own.
  want({Tag::kAltitudeMode, Tag::kVisibility, Tag::kView, Tag::kViewEnd, Tag::kRegion,
        Tag::kRegionEnd},
       o.modes);
  want({Tag::kView, Tag::kViewEnd, Tag::kLongitude, Tag::kLatitude, Tag::kAltitude, Tag::kRange,
        Tag::kHeading, Tag::kTilt},
       o.view);
  // They are told among the tags that are none of the others (TagRead).
  wants_[static_cast<std::size_t>(Tag::kNone)] = feature_tags_;
  want({Tag::kGroundOverlay, Tag::kGroundOverlayEnd, Tag::kLatLonBox, Tag::kLatLonBoxEnd,
        Tag::kNorth, Tag::kSouth, Tag::kEast, Tag::kWest, Tag::kRotation, Tag::kHref},
       o.overlays);
  // A key listed twice keeps its first column; the second stays empty.
  std::uint32_t column = 0;
  if (options_.data) {
    for (const std::string& key : options_.data_keys) data_columns_.emplace(key, column++);
  }
  if (options_.table) {
    for (const std::string& key : options_.table_keys) table_columns_.emplace(key, column++);
  }
  attribute_count_ = column;
  if (options_.track_data) {
    column = 0;
    for (const std::string& key : options_.track_keys) track_columns_.emplace(key, column++);
    attribute_views_.resize(attribute_count_ + options_.track_keys.size());
  } else {
    attribute_views_.resize(attribute_count_);
  }
  ResetState();
}

void Engine::ResetState() {
  state_ = State();
  state_.texts.attributes.resize(attribute_count_);
  state_.texts.attribute_met.resize(attribute_count_);
}

void Engine::ScanPlacemarks(std::string_view source) {
  BeginScan();
  ScanChunk(source);
  EndScan();
}

void Engine::BeginScan() {
  ResetState();
  base_ = 0;
  placemarks_opened_ = 0;
  comma_tuples_told_ = false;
  kml_prefixes_.clear();
  numbered_from_ = 0;
  keep_steps_ = false;
  outer_steps_.clear();
  link_met_ = false;
}

bool Engine::AtRest() const {
  return AtRestInFolders() && state_.folders.empty();
}

bool Engine::AtRestInFolders() const {
  const State& s = state_;
  return s.where == Where::kText && s.field == Field::kNone && s.placemark.kind == Kind::kNone &&
         !s.keeping_markup && s.style.in == StyleRead::In::kNone && kml_prefixes_.empty() &&
         !s.link.open;
}

// Rows that leave before their Placemark's end and want its name alone
// (--plain) or its style look ahead only for those: a walk restarted
// without a look ahead tells such a row (RowSink::NeedsLookahead,
// StyleAhead), and the walk with one reads its text again.
bool Engine::RestartsAtRest() const {
  return !options_.ids && !options_.folders && !options_.values_ahead() &&
         (lookahead_ == nullptr || options_.style || options_.plain);
}

void Engine::NumberFrom(std::uint64_t before) {
  state_.placemarks = before;
  numbered_from_ = before;
}

void Engine::SkipScanned(const Engine& ahead) {
  const std::uint64_t placemarks =
      state_.placemarks + (ahead.state_.placemarks - ahead.numbered_from_);
  ResetState();
  state_.placemarks = placemarks;
  state_.folders = ahead.state_.folders;
  state_.folder_path = ahead.state_.folder_path;
  base_ += ahead.base_;
  placemarks_opened_ += ahead.placemarks_opened_;
}

Engine::FolderSteps Engine::TakeFolderSteps() {
  return {std::move(outer_steps_),
          {std::move(state_.folders), std::move(state_.folder_path), state_.link.open},
          link_met_};
}

bool Engine::FoldSteps(Folders& folders, const FolderSteps& steps) {
  using Name = FolderRun::Name;
  bool whole = true;
  for (const char step : steps.outer) {
    if (step == '/' || (step == 'l' && folders.in_link)) {
      CloseFolder(folders.runs, folders.path);
      if (step == 'l') folders.in_link = false;
    } else if (step == 'n' && !folders.runs.empty() && folders.runs.back().name == Name::kToCome) {
      whole = false;  // the name is not known: the folder is left as it was
    }
  }
  // A NetworkLink opened in the piece ends the one open before it.
  if (steps.link_met) folders.in_link = steps.left_open.in_link;
  // The folders left open stand inside these: their names after these
  // names, a run of them alike merged into the innermost of these, as
  // ReadFolder and DropFolderName merge them.
  const Folders& open = steps.left_open;
  const std::size_t before = folders.path.size();
  for (FolderRun run : open.runs) {
    if (run.name == Name::kGiven && before != 0) {
      run.path_size =
          static_cast<std::uint32_t>(run.path_size == 0 ? before : before + 3 + run.path_size);
    }
    if (!folders.runs.empty() && run.name != Name::kGiven && folders.runs.back().name == run.name) {
      folders.runs.back().count += run.count;
    } else {
      folders.runs.push_back(run);
    }
  }
  if (before != 0 && !open.path.empty()) folders.path += " > ";
  folders.path += open.path;
  return whole;
}

void Engine::StartInFolders(const Folders& folders) {
  state_.folders = folders.runs;
  state_.folder_path = folders.path;
}

// Rows that hold nothing of the Placemark's but their tuple and vertex
// number, and of the walk nothing else that the text before tells.
bool Engine::RestartsAmongVertices() const {
  const ConvertOptions& o = options_;
  return lookahead_ == nullptr && !values_only_ && !o.details && !o.ids && !o.time && !o.folders &&
         !o.modes && !o.view && !o.overlays && !o.data && !o.table && !o.track_data && !o.plain &&
         !o.wkt && !o.style && o.points == PointRows::kFirst;
}

Engine::Placemark Engine::AmongPlacemark(Among among) {
  Placemark p;
  p.kind = Kind::kLineString;
  p.geometry = among == Among::kTrack ? Geometry::kTrack : Geometry::kLineString;
  p.in_track = p.track_open = among == Among::kTrack;
  return p;
}

// Outside the Placemark, nothing carried over; inside it, in the text of
// its coordinates or between a track's elements.
bool Engine::AmongWhere(Among among) const {
  const State& s = state_;
  return among != Among::kNone && s.where == Where::kText &&
         s.field == (among == Among::kTrack ? Field::kNone : Field::kCoordinates) &&
         !s.keeping_markup && s.folders.empty() && s.style.in == StyleRead::In::kNone &&
         kml_prefixes_.empty() && !s.link.open;
}

bool Engine::SettleAmongVertices(Among among) {
  State& s = state_;
  if (!RestartsAmongVertices() || !AmongWhere(among)) return false;
  // What only numbers the Placemark and its parts, or tells what was met
  // once: a walk begun here meets none of it again without a change that
  // StillAmongVertices() finds.
  Placemark p = s.placemark;
  const Placemark begun = AmongPlacemark(among);
  p.start = begun.start;
  p.number = begun.number;
  p.vertex = begun.vertex;
  p.part = begun.part;
  p.track = begun.track;
  p.track_whens = begun.track_whens;
  p.track_coords = begun.track_coords;
  p.name_met = p.snippet_met = p.description_met = p.table_met = false;
  p.when_met = p.begin_met = p.end_met = p.view_met = p.style_url_met = false;
  p.features_met = 0;
  if (!(p == begun)) return false;
  if (among == Among::kCoordinates) {
    if (!s.tuples.AtTupleEnd()) return false;
    state_.tuples.End([this](std::string_view lon, std::string_view lat, std::string_view alt,
                             bool plain) { return TakeTuple(lon, lat, alt, plain); });
    s.tuples.Start();
  }
  return true;
}

void Engine::BeginAmongVertices(Among among) {
  State& s = state_;
  s.placemark = AmongPlacemark(among);
  if (among == Among::kCoordinates) {
    s.field = Field::kCoordinates;
    s.tuples.Start();
  }
}

bool Engine::StillAmongVertices(Among among) const {
  const State& s = state_;
  if (placemarks_opened_ != 0 || !AmongWhere(among)) return false;
  const PlacemarkTexts& t = s.texts;
  for (const std::string* text : {&t.name, &t.snippet, &t.description, &t.point_lon, &t.point_lat,
                                  &t.point_alt, &t.when, &t.begin, &t.end}) {
    if (!text->empty()) return false;
  }
  if (!t.attributes_met.empty()) return false;
  Placemark p = s.placemark;
  p.vertex = p.track_whens = p.track_coords = 0;
  return p == AmongPlacemark(among);
}

void Engine::SkipAmongVertices(const Engine& ahead) {
  Placemark& p = state_.placemark;
  const Placemark& a = ahead.state_.placemark;
  p.vertex += a.vertex;
  p.track_whens += a.track_whens;
  p.track_coords += a.track_coords;
  base_ += ahead.base_;
}

// Each step reads from `i` on for as long as the walk stays where it is, and
// returns where it stopped: at the chunk's end, or where the walk moves on.
void Engine::ScanChunk(std::string_view chunk) {
  std::size_t i = 0;
  while (i < chunk.size()) {
    switch (state_.where) {
      case Where::kText:
        i = Skimming() ? scan::FindStyleOpening(chunk, i) : ScanText(chunk, i);
        if (i < chunk.size() && Skimming() && chunk[i] == '<') {
          i = ScanText(chunk, i);  // the tag, comment or section, and back to skimming
        }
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
  if (KeepsMarkup(state_.field)) PassText(false);
  base_ += chunk.size();
}

// The text ends: markup cut short is taken as a tag, and a Placemark still
// open is ended there.
void Engine::EndScan() {
  if (state_.where == Where::kMarkup) MarkupIsTag();
  // A tag of a description cut by the text's end is kept as written, as its
  // other markup is: its references are not decoded.
  if (state_.keeping_markup) state_.text_undecoded = state_.text_uncased = TextField().size();
  if (state_.placemark.kind != Kind::kNone) EndPlacemark(false);
  ResetState();
  base_ = 0;
  kml_prefixes_.clear();
}

// Markup or the Placemark's end ends the text, coordinates or track point
// being read.
inline void Engine::EndField() {
  const Field field = state_.field;
  if (field == Field::kNone) return;
  if (IsText(field)) EndText();
  if (field == Field::kCoordinates) EndCoordinates();
  if (field == Field::kCoord) EndCoord();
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
      case Field::kDescription:
      case Field::kFolderName:
      case Field::kHref:
      case Field::kWhen:
      case Field::kBegin:
      case Field::kEnd:
      case Field::kTrackWhen:
      case Field::kDataValue:
      case Field::kArrayValue:
      case Field::kStyleText:
      case Field::kFeature: {
        const std::size_t j = scan::Find(chunk, i, '<');
        std::string& text = TextField();
        if (FieldFits(text, j - i)) text.append(chunk.data() + i, j - i);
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
      if (gt == n && lt + 1 < n) {
        // A comment or CDATA section whose opening lies whole in the chunk
        // opens at once.
        if (const std::size_t after = OpenSection(chunk, lt); after != 0) return after;
      }
      OpenMarkup(base_ + lt);
      s.tag.Reset();
      return lt + 1;
    }
    const std::string_view content(chunk.data() + lt + 1, gt - lt - 1);
    Tag tag = any_case_ ? ClassifyAnyCaseTag(content) : ClassifyTag(content);
    i = gt + 1;
    if (s.field != Field::kNone && !KeepsMarkup(s.field)) EndField();
    // Prefixes are bound on the elements around the Placemarks; a tag told
    // as none may be named with one of KML's.
    if ((s.placemark.kind == Kind::kNone && tag != Tag::kPlacemark) ||
        (tag == Tag::kNone && !kml_prefixes_.empty())) [[unlikely]] {
      tag = PrefixedTag(tag, content);
    }
    // Only a start tag with an attribute (`a xmlns=""` at the shortest)
    // binds a namespace: most tags are passed by their length or first unit.
    const bool foreign =
        s.placemark.kind != Kind::kNone &&
        (s.placemark.foreign_depth != 0 || (content.size() >= 10 && content[0] != '/' &&
                                            scan::Find(content, 0, '=') != content.size())) &&
        PassForeign(tag, content, content.back());
    if (KeepsMarkup(s.field) && KeepMarkup(tag, foreign, content)) continue;
    if (foreign || !Wants(tag)) {
      if (Skimming()) return i;
      continue;
    }
    s.tag_start = base_ + lt;
    TagRead(tag, tag == Tag::kPlacemark && HasTargetId(content, any_case_), content);
    if (Skimming()) return i;
  }
  return i;
}

// Whether a tag ends the description or snippet being read: its end tag
// (`kept`, the tag as the text's markup reads it, from its last '<'), or a
// tag that the walk reads (`tag`, as the walk reads it, not `foreign`): any
// element the rows are read from, whatever the options (a style's only with
// the style columns, so that a description without them stays as it was).
// The walk goes on in the text as it would without the description, so that
// it hides nothing from the rows, and no option changes what another reads.
bool Engine::EndsKeptText(Tag kept, Tag tag, bool foreign) const {
  const Field field = state_.field;
  if ((field == Field::kDescription && kept == Tag::kDescriptionEnd) ||
      (field == Field::kSnippet && kept == Tag::kSnippetEnd)) {
    return true;
  }
  // A link's tags stand outside Placemarks and end no text of theirs.
  const bool ends = tag == Tag::kHref ? options_.style
                    : IsLinkTag(tag)  ? false
                    : IsStyleTag(tag) ? Wants(tag)
                                      : true;
  return !foreign && tag != Tag::kNone && tag != Tag::kSnippetEnd && tag != Tag::kDescriptionEnd &&
         ends;
}

// A tag read whole inside a description or snippet is added to its text as
// written; false for a tag that ends it, which it ends.
bool Engine::KeepMarkup(Tag tag, bool foreign, std::string_view content) {
  if (EndsKeptText(tag, tag, foreign)) {
    EndField();
    return false;
  }
  State& s = state_;
  EndTextPiece();
  std::string& text = TextField();
  if (!FieldFits(text, content.size() + 2)) return true;
  text.push_back('<');
  text.append(content);
  text.push_back('>');
  s.text_undecoded = s.text_uncased = text.size();
  return true;
}

// Units of a markup inside a description or snippet, added as they come;
// after a comment or CDATA section inside a tag, as the text's.
void Engine::KeepUnits(std::string_view units) {
  State& s = state_;
  if (!KeepsMarkup(s.field)) return;
  std::string& text = TextField();
  if (FieldFits(text, units.size())) {
    text.append(units);
  } else {
    s.keeping_markup = false;
  }
}

// "<!--" or "<![CDATA[" at `lt` in the text, whole in the chunk: the walk
// goes into the section as ScanMarkup() would take it there, and on after its
// opening; 0 where none opens there.
std::size_t Engine::OpenSection(std::string_view chunk, std::size_t lt) {
  static constexpr std::string_view kCommentOpen = "<!--";
  static constexpr std::string_view kCdataOpen = "<![CDATA[";
  const std::string_view at = chunk.substr(lt, kCdataOpen.size());
  const bool comment = at.starts_with(kCommentOpen);
  if (!comment) {
    if (at.size() < kCdataOpen.size()) return 0;
    for (std::size_t k = 0; k < kCdataOpen.size(); ++k) {
      if (AsciiUpper(at[k]) != kCdataOpen[k]) return 0;
    }
  }
  OpenMarkup(base_ + lt);
  EnterSection(comment);
  return lt + (comment ? kCommentOpen : kCdataOpen).size();
}

// The markup just opened is a comment or a CDATA section. A comment is like
// white space between tuples and is dropped from a name; a CDATA section is
// taken as it stands into a name and ends coordinates. Neither is kept as a
// description's markup.
void Engine::EnterSection(bool comment) {
  State& s = state_;
  DropKeptMarkup();
  s.where = comment ? Where::kComment : Where::kCdata;
  s.close_units = 0;
  if (s.in_tag) return;
  if (comment) {
    if (s.field == Field::kCoordinates) s.tuples.Blank();
    if (s.field == Field::kCoord) s.coord.Blank();
  } else {
    if (s.field == Field::kCoordinates) EndCoordinates();
    if (s.field == Field::kCoord) EndCoord();
  }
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
    if (IsText(s.field) && !KeepsMarkup(s.field)) EndTextPiece();
  }
  if (KeepsMarkup(s.field)) {
    // In a description, a '<' in a tag shows the one before it to have been
    // text, kept as written: the text's markup starts again here, while the
    // walk goes on in the tag, spoilt, as it does without the description.
    std::string& text = TextField();
    if (s.keeping_markup) s.text_undecoded = s.text_uncased = text.size();
    EndTextPiece();
    s.keeping_markup = true;
    s.markup_kept_at = text.size();
    text.push_back('<');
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
    KeepUnits(chunk.substr(i, 1));
    s.markup_may_be = may;
    s.markup_units = static_cast<std::uint8_t>(k + 1);
    const bool comment = (may & kMayBeComment) != 0 && s.markup_units == kCommentOpen.size();
    if (comment || ((may & kMayBeCdata) != 0 && s.markup_units == kCdataOpen.size())) {
      EnterSection(comment);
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
  if (!s.in_tag && !s.keeping_markup) EndField();
}

// A comment or CDATA section is not kept as markup: its opening is taken
// back from the description's text.
void Engine::DropKeptMarkup() {
  State& s = state_;
  if (!s.keeping_markup) return;
  s.keeping_markup = false;
  TextField().resize(s.markup_kept_at);
}

std::size_t Engine::ScanTag(std::string_view chunk, std::size_t i) {
  State& s = state_;
  const std::size_t gt = scan::FindEither(chunk, i, '<', '>');
  s.tag.Push(chunk.substr(i, gt - i));
  KeepUnits(chunk.substr(i, gt - i));
  if (gt == chunk.size()) return gt;
  if (chunk[gt] == '<') {
    OpenMarkup(base_ + gt);
    return gt + 1;
  }
  s.where = Where::kText;
  Tag tag = s.tag.Close();
  if (!s.tag.spoilt()) {
    // As a tag read whole is (ScanText).
    const std::string_view scope = s.tag.scope();
    if (s.placemark.kind == Kind::kNone && tag != Tag::kPlacemark && scope.size() >= 10 &&
        scope[0] != '/' && scope.find(':') != std::string_view::npos) {
      ReadPrefixes(scope);
    }
    if (tag == Tag::kNone && !kml_prefixes_.empty()) {
      tag = ClassifyPrefixed(scope.substr(scan::SkipSpace(scope, 0)), s.tag.length(), s.tag.last());
    }
  }
  const bool foreign = s.placemark.kind != Kind::kNone && !s.tag.spoilt() &&
                       PassForeign(tag, s.tag.scope(), s.tag.last());
  if (KeepsMarkup(s.field) && KeepTagEnd(tag, foreign)) return gt + 1;
  if (foreign) return gt + 1;
  // A tag of a feature's values is told from its pieces; a spoilt tag is
  // none.
  if (tag != Tag::kNone) {
    TagRead(tag, s.tag.has_target_id(), s.tag.scope());
  } else if (feature_tags_) {
    ReadFeature(s.tag.CloseFeature());
  }
  return gt + 1;
}

// The '>' of a tag inside a description or snippet, whose units are in its
// text already; false for a tag that ends it, which it ends.
bool Engine::KeepTagEnd(Tag tag, bool foreign) {
  State& s = state_;
  std::string& text = TextField();
  if (!s.keeping_markup) {
    // A comment or CDATA section inside the tag left the rest of it to the
    // text, as text.
    if (FieldFits(text, 1)) text.push_back('>');
    return true;
  }
  s.keeping_markup = false;
  // A tag spoilt by a '<' inside it is none of the walk's, but for the text
  // its markup began at that '<'.
  const std::string_view markup = std::string_view(text).substr(s.markup_kept_at + 1);
  const Tag kept = !s.tag.spoilt() ? tag
                   : any_case_     ? ClassifyAnyCaseTag(markup)
                                   : ClassifyTag(markup);
  if (EndsKeptText(kept, tag, foreign)) {
    text.resize(s.markup_kept_at);
    EndField();
    return false;
  }
  if (FieldFits(text, 1)) {
    text.push_back('>');
    s.text_undecoded = s.text_uncased = text.size();
  }
  return true;
}

// Up to "-->", which a run of more dashes may precede.
std::size_t Engine::ScanComment(std::string_view chunk, std::size_t i) {
  return ScanToSectionEnd(chunk, i, '-', nullptr);
}

// Up to "]]>". Inside a name (snippet, description) the section's text is the
// name's, as it stands.
std::size_t Engine::ScanCdata(std::string_view chunk, std::size_t i) {
  State& s = state_;
  const bool to_text = IsText(s.field) && (!s.in_tag || KeepsMarkup(s.field));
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
      if (text) {
        if (FieldFits(*text, j - i)) {
          text->append(chunk.substr(i, j - i));
        } else {
          text = nullptr;
        }
      }
      i = j;
      if (i == chunk.size()) break;
    }
    const char c = chunk[i++];
    if (c == '>' && s.close_units == 2) {
      if (text) {
        text->resize(text->size() - 2);
        if (upper_names_ && s.field == Field::kName) {
          s.text_uncased = UpperCaseText(*text, s.text_uncased);
        }
        s.text_undecoded = s.text_uncased = text->size();
      }
      s.where = s.in_tag ? Where::kTag : Where::kText;
      return i;
    }
    if (text && !FieldFits(*text, 1)) text = nullptr;
    if (text) text->push_back(c);
    s.close_units =
        c == mark ? static_cast<std::uint8_t>(s.close_units < 2 ? s.close_units + 1 : 2) : 0;
  }
  if (text) s.text_undecoded = text->size();  // a section's text has no references
  return i;
}

// Inside a Placemark, a start tag that binds the default namespace to
// something other than KML opens a foreign element (an Atom feed in
// ExtendedData, say): it and all it holds, up to its end, are passed over.
// A Placemark's own tags end it, should it never be closed. True when the tag
// was passed over.
bool Engine::PassForeign(Tag tag, std::string_view content, char last) {
  std::uint32_t& depth = state_.placemark.foreign_depth;
  const std::size_t lead = scan::SkipSpace(content, 0);
  const char first = lead < content.size() ? content[lead] : '\0';
  if (depth != 0) {
    if (tag == Tag::kPlacemark || tag == Tag::kPlacemarkEnd) {
      depth = 0;
      return false;
    }
    if (first == '/') {
      --depth;
    } else if (first != '?' && first != '!' && last != '/') {
      ++depth;
    }
    return true;
  }
  if (first == '/' || first == '?' || first == '!' ||
      (DefaultBinding(content) != Binding::kForeign && !RebindsKmlPrefix(content))) {
    return false;
  }
  if (last != '/') depth = 1;
  return true;
}

// A start tag's bindings of prefixes to a KML namespace, outside the
// Placemarks: from here on their elements are KML's; a prefix bound to
// another namespace is no longer KML's. (Inside a Placemark, an element that
// binds it so is foreign: PassForeign.) A few short prefixes at most are
// kept.
void Engine::ReadPrefixes(std::string_view content) {
  static constexpr std::size_t kMostPrefixes = 16, kLongestPrefix = 64;
  std::vector<std::string>& prefixes = kml_prefixes_;
  ForEachPrefixBinding(content, [&](std::string_view prefix, std::string_view uri) {
    const auto found =
        std::find_if(prefixes.begin(), prefixes.end(),
                     [prefix](const std::string& p) { return SameLetters(p, prefix); });
    if (IsKmlNamespace(uri)) {
      if (found == prefixes.end() && prefixes.size() < kMostPrefixes &&
          prefix.size() <= kLongestPrefix) {
        prefixes.emplace_back(prefix);
      }
    } else if (found != prefixes.end()) {
      prefixes.erase(found);
    }
  });
}

// A tag read whole outside the Placemarks may bind prefixes (a binding
// holds a ':' and is ten units long at the shortest); one the walk does not
// tell as it stands may be named with one of KML's.
Tag Engine::PrefixedTag(Tag tag, std::string_view content) {
  State& s = state_;
  if (s.placemark.kind == Kind::kNone && tag != Tag::kPlacemark && content.size() >= 10 &&
      content[0] != '/' && scan::Find(content, 0, ':') != content.size()) {
    ReadPrefixes(content);
  }
  if (tag != Tag::kNone || kml_prefixes_.empty()) return tag;
  const std::size_t lead = scan::SkipSpace(content, 0);
  return ClassifyPrefixed(content.substr(lead), content.size() - lead, content.back());
}

// Whether a tag binds a prefix of KML's to another namespace.
bool Engine::RebindsKmlPrefix(std::string_view content) const {
  const std::vector<std::string>& prefixes = kml_prefixes_;
  if (prefixes.empty()) return false;
  bool rebinds = false;
  ForEachPrefixBinding(content, [&](std::string_view prefix, std::string_view uri) {
    rebinds = rebinds || (!IsKmlNamespace(uri) && std::any_of(prefixes.begin(), prefixes.end(),
                                                              [prefix](const std::string& p) {
                                                                return SameLetters(p, prefix);
                                                              }));
  });
  return rebinds;
}

// The tag of an element named with a prefix of KML's (`kml:Placemark`),
// told by its name after the prefix; `content` from its first unit that is
// not white space, `length` units long from there.
Tag Engine::ClassifyPrefixed(std::string_view content, std::uint64_t length, char last) const {
  const std::size_t slash = !content.empty() && content[0] == '/' ? 1 : 0;
  const std::string_view name = content.substr(slash);
  for (const std::string& prefix : kml_prefixes_) {
    const std::size_t n = prefix.size();
    if (name.size() <= n + 1 || name[n] != ':' || !SameLetters(name.substr(0, n), prefix)) {
      continue;
    }
    char head[kTagHead];
    std::size_t k = 0;
    if (slash != 0) head[k++] = '/';
    for (const char c : name.substr(n + 1)) {
      if (k == kTagHead) break;
      head[k++] = AsciiUpper(c);
    }
    return detail::Classify(head, length - n - 1, last);
  }
  return Tag::kNone;
}

// A tag of the engine's was read whole. A tag of a feature's values comes
// as none of the others (kNone, wanted only where they are read) and is told
// apart from there, off the common tags' path.
void Engine::TagRead(Tag tag, bool target_id, std::string_view content) {
  if (!Wants(tag)) return;
  // An overlay's image is its Icon's href, which links and styles read too.
  if (tag == Tag::kHref && state_.placemark.kind == Kind::kOverlay) {
    ReadFeature(tag);
    return;
  }
  if (state_.placemark.kind != Kind::kNone || tag == Tag::kPlacemark) {
    ReadPlacemark(tag, target_id, content);
  } else if (IsLinkTag(tag) && (tag != Tag::kHref || state_.link.open)) {
    ReadLink(tag);
  } else if (IsStyleTag(tag)) {
    ReadStyle(tag, content);
  } else if (tag == Tag::kNone) {
    ReadFeature(ClassifyFeatureTag(content, any_case_));
  } else if (options_.folders) {
    ReadFolder(tag);
  }
}

// Outside Placemarks, with links: a NetworkLink's first address in its Link
// (or Url) is told where the link ends, its Placemarks to stand there. With
// folders the link is a folder of its own, named by its name.
void Engine::ReadLink(Tag tag) {
  State& s = state_;
  NetworkLink& link = s.link;
  switch (tag) {
    case Tag::kNetworkLink:
      link_met_ = true;
      link = {true, false, false, s.tag_start};
      s.href.clear();
      if (options_.folders) ReadFolder(Tag::kFolder);
      return;
    case Tag::kLink:
      link.in_link = link.open;
      return;
    case Tag::kLinkEnd:
      link.in_link = false;
      return;
    case Tag::kHref:
      if (!link.in_link || link.href_met) return;
      link.href_met = true;
      OpenTextField(Field::kHref);
      return;
    case Tag::kNetworkLinkEnd:
      if (!link.open) {
        // The end of one opened before the text, where a walk of it began.
        if (keep_steps_ && options_.folders && !link_met_) outer_steps_ += 'l';
        return;
      }
      link.open = false;
      if (link.href_met) sink_.LinkMet(s.href, s.folder_path, link.start, s.placemarks);
      if (options_.folders) ReadFolder(Tag::kFolderEnd);
      return;
    default:
      return;
  }
}

std::string_view Engine::GeometryName(Geometry geometry) {
  switch (geometry) {
    case Geometry::kLineString:
      return "LineString";
    case Geometry::kTrack:
      return "Track";
    case Geometry::kPolygon:
      return "Polygon";
    case Geometry::kOverlay:
      return "GroundOverlay";
    default:
      return "Point";
  }
}

// Outside Placemarks, with folders: the folders open and their names. The
// innermost folder takes the first name met while it is innermost.
void Engine::ReadFolder(Tag tag) {
  std::vector<FolderRun>& runs = state_.folders;
  switch (tag) {
    case Tag::kFolder:
      // Past the limit, told, the conversion stops: the folder is counted
      // as the one around it.
      if ((runs.empty() || runs.back().name != FolderRun::Name::kToCome) && PushFolderRun({})) {
        return;
      }
      ++runs.back().count;
      return;
    case Tag::kFolderEnd:
      if (runs.empty() && keep_steps_) outer_steps_ += '/';
      CloseFolder(runs, state_.folder_path);
      return;
    case Tag::kName:
      if (runs.empty() && keep_steps_ && !outer_steps_.ends_with('n')) outer_steps_ += 'n';
      if (!runs.empty() && runs.back().name == FolderRun::Name::kToCome) OpenFolderName();
      return;
    default:
      return;
  }
}

void Engine::CloseFolder(std::vector<FolderRun>& runs, std::string& path) {
  if (runs.empty() || --runs.back().count != 0) return;
  if (runs.back().name == FolderRun::Name::kGiven) path.resize(runs.back().path_size);
  runs.pop_back();
}

// The innermost folder's name is read into the path, after " > " where
// names stand before it.
void Engine::OpenFolderName() {
  State& s = state_;
  std::vector<FolderRun>& runs = s.folders;
  const FolderRun named{1, static_cast<std::uint32_t>(s.folder_path.size()),
                        FolderRun::Name::kGiven};
  if (runs.back().count == 1) {
    runs.back() = named;
  } else {
    --runs.back().count;
    if (!PushFolderRun(named)) {
      ++runs.back().count;
      return;
    }
  }
  OpenTextField(Field::kFolderName);
  std::string& path = s.folder_path;
  if (!path.empty()) {
    if (!FieldFits(path, 3)) return;
    path += " > ";
  }
  s.text_undecoded = s.text_uncased = path.size();
}

// A folder's name ends: an empty one adds nothing to the path.
void Engine::EndFolderName() {
  const State& s = state_;
  const FolderRun& run = s.folders.back();
  if (s.folder_path.size() == run.path_size + (run.path_size != 0 ? 3 : 0)) DropFolderName();
}

// The innermost folder's name is empty, or too long: it adds nothing, and
// it takes no other.
void Engine::DropFolderName() {
  State& s = state_;
  std::vector<FolderRun>& runs = s.folders;
  s.folder_path.resize(runs.back().path_size);
  runs.back() = {runs.back().count, 0, FolderRun::Name::kEmpty};
  if (runs.size() > 1 && runs[runs.size() - 2].name == FolderRun::Name::kEmpty) {
    runs[runs.size() - 2].count += runs.back().count;
    runs.pop_back();
  }
}

// What the folders open take: their path and their runs.
std::size_t Engine::FolderBytes() const {
  return state_.folder_path.size() + state_.folders.size() * sizeof(FolderRun);
}

// A run of other folders than the innermost's; false, told as a field too
// long, where the folders would take more than a field.
bool Engine::PushFolderRun(FolderRun run) {
  State& s = state_;
  std::vector<FolderRun>& runs = s.folders;
  if (FolderBytes() + sizeof(FolderRun) > kMaxFieldBytes) {
    sink_.FieldTooLong(s.tag_start);
    return false;
  }
  // Their room grows as a vector's does, but never past the limit.
  if (runs.size() == runs.capacity()) {
    runs.reserve(std::min(2 * runs.size() + 8, kMaxFieldBytes / sizeof(FolderRun)));
  }
  runs.push_back(run);
  return true;
}

// What each of the engine's tags does to the open Placemark. A Placemark's
// first coordinates make it a point, unless a LineString or a track came
// first; only its first name counts, wherever it stands.
void Engine::ReadPlacemark(Tag tag, bool target_id, std::string_view content) {
  State& s = state_;
  Placemark& p = s.placemark;
  switch (tag) {
    case Tag::kNone:
      ReadFeature(ClassifyFeatureTag(content, any_case_));
      return;
    case Tag::kPlacemark:
      OpenPlacemark(target_id);
      return;
    case Tag::kPlacemarkEnd:
      EndPlacemark(true);
      return;
    case Tag::kName:
      if (p.kind == Kind::kChange || p.name_met) return;
      p.name_met = true;
      OpenTextField(Field::kName);
      return;
    case Tag::kSnippet:
    case Tag::kDescription:
      ReadText(tag);
      return;
    case Tag::kLineString:
      p.geometry = Geometry::kLineString;
      if (options_.wkt) WktGeometry(kWktLine);
      ++p.part;
      ReadLineString();
      return;
    case Tag::kLineStringEnd:
      p.geometry = Geometry::kNone;
      p.awaiting_coordinates = false;
      EndLine();
      return;
    case Tag::kCoordinates:
      ReadCoordinates();
      return;
    default:
      ReadOtherTag(tag, content);
      return;
  }
}

// A Placemark opens: a fresh one, ending one left open.
void Engine::OpenPlacemark(bool target_id) {
  State& s = state_;
  Placemark& p = s.placemark;
  if (p.kind != Kind::kNone) EndPlacemark(false);
  ++placemarks_opened_;
  if (!target_id) ++s.placemarks;
  static constexpr Placemark kFresh;
  p = kFresh;  // copied in a few moves; zeroing it would take a string instruction
  p.kind = target_id ? Kind::kChange : Kind::kUndecided;
  p.start = s.tag_start;
  p.number = s.placemarks;
  s.texts.clear(columns_on_);
  s.field = Field::kNone;
}

// With every point, a Point or a Polygon read for its first vertex after a
// geometry that decided the Placemark: its first coordinates give a point row.
void Engine::AwaitPoint() {
  Placemark& p = state_.placemark;
  if (p.kind != Kind::kPoint && p.kind != Kind::kLineString) return;
  p.kind = Kind::kPoint;
  p.point_given = true;  // the rows before it have left
  p.point_awaited = true;
}

// The tags of tracks, polygons and times, kept out of the common path.
void Engine::ReadOtherTag(Tag tag, std::string_view content) {
  State& s = state_;
  Placemark& p = s.placemark;
  switch (tag) {
    case Tag::kTrack:
      // Read as a LineString is; its points are numbered on with theirs.
      p.geometry = Geometry::kTrack;
      if (options_.wkt) WktGeometry(kWktLine);
      ++p.part;
      ++p.track;
      p.track_whens = p.track_coords = 0;
      p.track_open = true;
      p.array_open = false;
      if (p.kind == Kind::kUndecided || p.kind == Kind::kEmptyLines ||
          (EveryGeometry() && p.kind == Kind::kPoint)) {
        p.kind = Kind::kLineString;
      }
      if (p.kind == Kind::kLineString) p.in_track = true;
      return;
    case Tag::kTrackEnd:
      p.geometry = Geometry::kNone;
      p.track_open = false;
      EndLine();
      return;
    case Tag::kCoord:
    case Tag::kCoordEmpty:
      if (options_.wkt ? p.kind == Kind::kChange || !p.track_open
                       : p.kind != Kind::kLineString || !p.in_track) {
        return;
      }
      ++p.track_coords;
      if (tag == Tag::kCoordEmpty) return;  // a point without a fix keeps its place
      s.field = Field::kCoord;
      s.coord.Start();
      return;
    case Tag::kPoint:
      p.geometry = Geometry::kPoint;
      if (options_.wkt) WktGeometry(kWktPoint);
      if (EveryGeometry()) AwaitPoint();
      return;
    case Tag::kPolygon:
      p.geometry = Geometry::kPolygon;
      p.inner_ring = false;
      if (options_.wkt) WktGeometry(kWktPolygon);
      if (options_.polygons == PolygonRows::kVertices &&
          (p.kind == Kind::kUndecided || p.kind == Kind::kEmptyLines ||
           (EveryGeometry() && p.kind == Kind::kPoint))) {
        p.kind = Kind::kLineString;
      } else if (options_.polygons == PolygonRows::kFirst && EveryGeometry()) {
        AwaitPoint();
      }
      return;
    case Tag::kOuterBoundary:
    case Tag::kInnerBoundary:
      p.inner_ring = tag == Tag::kInnerBoundary;
      return;
    case Tag::kLinearRing:
      // With wkt, a ring outside a Polygon is a line of its own.
      if (options_.wkt && p.geometry == Geometry::kPolygon) p.wkt_ring_due = true;
      if (options_.wkt && p.geometry != Geometry::kPolygon) WktGeometry(kWktLine);
      if (p.geometry != Geometry::kPolygon) return;
      ++p.part;
      if (options_.polygons == PolygonRows::kVertices && p.kind == Kind::kLineString) {
        p.awaiting_coordinates = true;
      }
      return;
    case Tag::kWhen:
    case Tag::kWhenEmpty:
    case Tag::kBegin:
    case Tag::kEnd:
      if (options_.time && p.kind != Kind::kChange) ReadTime(tag);
      return;
    case Tag::kView:
    case Tag::kViewEnd:
      p.view_open = tag == Tag::kView;
      p.in_first_view = p.view_open && !p.view_met;
      p.view_met = p.view_met || p.view_open;
      if (p.in_first_view && options_.view && p.kind != Kind::kChange) {
        const std::size_t at = scan::SkipSpace(content, 0);
        s.texts.features[static_cast<std::size_t>(FeatureValue::kView)] =
            at < content.size() && AsciiUpper(content[at]) == 'L' ? "LookAt" : "Camera";
      }
      return;
    case Tag::kData:
    case Tag::kDataEnd:
    case Tag::kDataEmpty:
    case Tag::kValue:
    case Tag::kValueEmpty:
    case Tag::kSimpleData:
    case Tag::kSimpleDataEmpty:
    case Tag::kArrayData:
    case Tag::kArrayValue:
    case Tag::kArrayValueEmpty:
      if (p.kind != Kind::kChange) ReadAttribute(tag, content);
      return;
    default:
      if (IsStyleTag(tag) && p.kind != Kind::kChange) ReadStyle(tag, content);
      return;
  }
}

// ExtendedData: a <Data>'s <value> and a <SimpleData> are the values of
// their name; a track's <gx:SimpleArrayData> gives a value per point, in
// order. An empty element is an empty value.
void Engine::ReadAttribute(Tag tag, std::string_view content) {
  State& s = state_;
  Placemark& p = s.placemark;
  const auto read_key = [&](std::string& key) {
    key.assign(AttributeValue(content, "name"));
    DecodeReferences(key, 0, false);
  };
  switch (tag) {
    case Tag::kData:
      if (!options_.data) return;
      read_key(s.texts.key);
      p.data_open = true;
      p.data_valued = false;
      return;
    case Tag::kDataEnd:
      if (p.data_open && !p.data_valued) HoldsKey(s.texts.key);
      p.data_open = false;
      return;
    case Tag::kDataEmpty:
      if (!options_.data) return;
      read_key(s.texts.key);
      HoldsKey(s.texts.key);
      return;
    case Tag::kValue:
      if (!p.data_open) return;
      p.data_valued = true;
      s.texts.value.clear();
      OpenTextField(Field::kDataValue);
      return;
    case Tag::kValueEmpty:
      if (!p.data_open) return;
      p.data_valued = true;
      TakeAttribute(FieldSource::kData, s.texts.key, {});
      return;
    case Tag::kSimpleData:
    case Tag::kSimpleDataEmpty:
      if (!options_.data) return;
      read_key(s.texts.key);
      s.texts.value.clear();
      if (tag == Tag::kSimpleData) {
        OpenTextField(Field::kDataValue);
      } else {
        TakeAttribute(FieldSource::kData, s.texts.key, {});
      }
      return;
    case Tag::kArrayData: {
      if (!options_.track_data) return;
      read_key(s.texts.array_key);
      p.array_open = true;
      p.array_values = 0;
      const auto found = track_columns_.find(s.texts.array_key);
      s.array_column = found != track_columns_.end() ? found->second : kNoColumn;
      return;
    }
    case Tag::kArrayValue:
      if (!p.array_open) return;
      s.texts.value.clear();
      OpenTextField(Field::kArrayValue);
      return;
    case Tag::kArrayValueEmpty:
      if (p.array_open) TakeArrayValue({});
      return;
    default:
      return;
  }
}

// The first value of a key in a Placemark is its column's, where it has one;
// where `own` holds it, that string is taken.
void Engine::TakeAttribute(FieldSource source, std::string_view key, std::string_view value,
                           std::string* own) {
  if (key.empty()) return;  // an element without a name names no column
  State& s = state_;
  sink_.FieldMet(s.placemark.number, source, key, true);
  const ColumnsByKey& columns = source == FieldSource::kData ? data_columns_ : table_columns_;
  const auto found = columns.find(key);
  if (found == columns.end() || s.texts.attribute_met[found->second]) return;
  s.texts.attribute_met[found->second] = true;
  s.texts.attributes_met.push_back(found->second);
  std::string& column = s.texts.attributes[found->second];
  if (own != nullptr) {
    column.swap(*own);
  } else {
    column.assign(value);
  }
}

// A <Data> without its <value> holds its key all the same, with no value:
// the key is met (its column is made), and a value met later in the
// Placemark is still its first.
void Engine::HoldsKey(std::string_view key) {
  if (!key.empty()) sink_.FieldMet(state_.placemark.number, FieldSource::kData, key, true);
}

// A track array's values pair with the track's points in order; they come
// after the points, so the rows take them from the look ahead.
void Engine::TakeArrayValue(std::string_view value) {
  State& s = state_;
  Placemark& p = s.placemark;
  ++p.array_values;
  if (s.texts.array_key.empty()) return;
  // The track's points come before its arrays.
  sink_.FieldMet(p.number, FieldSource::kTrack, s.texts.array_key,
                 p.array_values <= p.track_coords);
  if (s.array_column != kNoColumn) {
    sink_.TrackValue(p.number, p.track, s.array_column, p.array_values, value);
  }
}

// The key-value pairs written in the description, each as its reader
// completes it: a key's first value in the Placemark is its column's.
std::size_t Engine::TablePairs::WantsValue(std::string_view key) {
  const auto found = engine_.table_columns_.find(key);
  if (found == engine_.table_columns_.end() || engine_.state_.texts.attribute_met[found->second]) {
    return 0;
  }
  // An overlay is no Placemark the look ahead tells of: it keeps its own.
  return engine_.lookahead_ != nullptr && engine_.state_.placemark.kind != Kind::kOverlay
             ? kLongValueBytes
             : std::string_view::npos;
}

// A value too long to keep here is left to the look ahead.
void Engine::TablePairs::Pair(std::string_view key, std::string& value, bool whole) {
  if (!whole && WantsValue(key) != 0) engine_.state_.placemark.values_ahead = true;
  engine_.TakeAttribute(FieldSource::kTable, key, value, &value);
}

void Engine::TablePairs::LongKey(std::string_view) {
  engine_.sink_.KeyTooLong(engine_.state_.placemark.start);
}

// A description's or snippet's text, as far as it will not change, goes to
// the description's pairs, where they are read from it, and out of the field
// where no column keeps it: what is kept of it is the text since the last
// chunk's end, not the whole (`ended`: all of it, the field has ended).
void Engine::PassText(bool ended) {
  State& s = state_;
  const Placemark& p = s.placemark;
  const bool table = s.field == Field::kDescription && p.table_due;
  // A description is kept where its column shows it, a snippet where rows are made.
  const bool kept = s.field == Field::kDescription ? p.description_kept : !values_only_;
  if (kept && !table) return;
  std::string& text = TextField();
  std::size_t done = text.size();
  if (!ended) {
    DecodeEarly(text);
    done = s.text_undecoded;
    if (s.keeping_markup) done = std::min(done, s.markup_kept_at);
    // The marks that may end a CDATA section are taken back at its end, one
    // met inside a description's markup too, where its text is kept as well.
    if (s.where == Where::kCdata) done = std::min(done, text.size() - s.close_units);
  }
  if (table) table_reader_.Feed(std::string_view(text).substr(s.field_fed, done - s.field_fed));
  if (kept) {
    s.field_fed = done;
  } else {
    text.erase(0, done);
    s.field_dropped += done;
    s.field_fed = 0;
    s.text_undecoded -= std::min(s.text_undecoded, done);
    s.text_uncased -= std::min(s.text_uncased, done);
    s.markup_kept_at -= std::min(s.markup_kept_at, done);
  }
  if (ended && table) table_reader_.End();
}

// The references of the text being read between markup, decoded as far as
// each one is whole: at the first '&' that the text's end may still cut, if
// any. (EndTextPiece decodes the rest.)
void Engine::DecodeEarly(std::string& text) {
  constexpr std::size_t kLongestReference = 32;
  State& s = state_;
  if (s.where != Where::kText || s.text_undecoded == text.size()) return;
  const std::size_t tail =
      text.size() - std::min(text.size() - s.text_undecoded, kLongestReference - 1);
  const std::size_t cut = std::min(scan::Find(text, tail, '&'), text.size());
  const std::string rest = text.substr(cut);
  text.resize(cut);
  DecodeReferences(text, s.text_undecoded, false);
  s.field_decoded_early += cut - text.size();
  s.text_undecoded = s.text_uncased = text.size();
  text += rest;
}

// The times: a track's <when>s are its points', paired with them in order
// where it gives rows; a viewpoint's (a LookAt's or a Camera's, which Google
// Earth gives the time of its imagery) are the view's; elsewhere the first
// <when>, <begin> and <end> are the Placemark's.
void Engine::ReadTime(Tag tag) {
  State& s = state_;
  Placemark& p = s.placemark;
  if (p.view_open) return;
  if ((tag == Tag::kWhen || tag == Tag::kWhenEmpty) && p.track_open) {
    if (!p.in_track || p.kind != Kind::kLineString) return;  // a track after a point
    s.texts.track_when.clear();
    if (tag == Tag::kWhenEmpty) {
      sink_.TrackWhen(p.number, p.track, ++p.track_whens, {});
      return;
    }
    OpenTextField(Field::kTrackWhen);
  } else if (tag == Tag::kWhen || tag == Tag::kWhenEmpty) {
    if (p.when_met) return;
    p.when_met = true;
    if (tag == Tag::kWhen) OpenTextField(Field::kWhen);
  } else {
    bool& met = tag == Tag::kBegin ? p.begin_met : p.end_met;
    if (met) return;
    met = true;
    OpenTextField(tag == Tag::kBegin ? Field::kBegin : Field::kEnd);
  }
}

// The text after the tag just read goes to `field`.
void Engine::OpenTextField(Field field) {
  State& s = state_;
  s.field = field;
  s.text_undecoded = s.text_uncased = 0;
  s.field_start = s.tag_start;
  s.field_dropped = s.field_fed = s.field_decoded_early = 0;
}

// A LineString or track ends: one that gave no vertex row, with none before
// it, has decided nothing, and a geometry after it decides.
void Engine::EndLine() {
  Placemark& p = state_.placemark;
  if (p.kind == Kind::kLineString && p.vertex == 0) p.kind = Kind::kEmptyLines;
}

// The first coordinates decide a point; a LineString's are its vertices; with
// every point, each Point's coordinates give a point row of their own, and so
// do a Polygon's after the first geometry. Every ring of the Placemark's
// Polygons goes into their centroid, once one has, or with every point.
void Engine::ReadCoordinates() {
  State& s = state_;
  Placemark& p = s.placemark;
  const bool every = options_.points == PointRows::kAll;
  const bool centroid = !options_.wkt && p.geometry == Geometry::kPolygon &&
                        options_.polygons == PolygonRows::kCentroid;
  bool ring = false;  // the coordinates are a ring of the centroid
  if (options_.wkt) {
    // Every geometry's coordinates go to the one row's cell.
    if (p.kind == Kind::kChange || p.wkt_kind == 0) return;
  } else if (p.kind == Kind::kUndecided || p.kind == Kind::kEmptyLines) {
    p.kind = Kind::kPoint;
    p.point_geometry = p.geometry;
    p.point_due = every && !centroid;
    ring = centroid;
  } else if (centroid && p.kind != Kind::kChange && (p.centroid_due || every)) {
    ring = true;
  } else if (p.kind == Kind::kPoint && every &&
             (p.point_awaited || (p.geometry == Geometry::kPoint && p.point_given))) {
    s.texts.point_lon.clear();
    s.texts.point_lat.clear();
    s.texts.point_alt.clear();
    p.point_geometry = p.geometry;
    p.point_due = true;
    p.point_awaited = false;
  } else if (p.kind == Kind::kLineString && p.awaiting_coordinates) {
    p.awaiting_coordinates = false;
  } else {
    return;
  }
  p.centroid_open = ring;
  if (ring && !p.centroid_due) {
    p.centroid_due = true;
    s.centroid = {};
  }
  s.field = Field::kCoordinates;
  s.field_start = s.tag_start;
  s.tuples.Start();
}

// With details, the Placemark's first snippet and description, read as its
// name is. Vertex rows carry what was read before the first of them left.
// With the description's pairs, its first description is read wherever it
// stands.
void Engine::ReadText(Tag tag) {
  if (!options_.details && !options_.table) return;
  State& s = state_;
  Placemark& p = s.placemark;
  if (p.kind == Kind::kChange) return;
  const bool column = options_.details && p.vertex == 0;
  if (tag == Tag::kSnippet) {
    if (!column || p.snippet_met) return;
    p.snippet_met = true;
    OpenTextField(Field::kSnippet);
    return;
  }
  p.table_due = options_.table && !p.table_met;
  const bool to_column = column && !p.description_met;
  if (!p.table_due && !to_column) return;
  p.table_met = p.table_met || p.table_due;
  p.description_met = p.description_met || to_column;
  p.description_kept = to_column && !values_only_;
  OpenTextField(Field::kDescription);
  if (p.table_due) table_reader_.Begin();
}

// A LineString's vertices are the first coordinates after its tag, up to
// its end; the vertices of every LineString of the Placemark are numbered on
// from the last.
void Engine::ReadLineString() {
  Placemark& p = state_.placemark;
  if (p.kind == Kind::kUndecided || p.kind == Kind::kEmptyLines ||
      (EveryGeometry() && p.kind == Kind::kPoint)) {
    p.kind = Kind::kLineString;
  }
  if (p.kind == Kind::kLineString) p.awaiting_coordinates = true;
}

namespace {

// `value` upper-cased as the preparation upper-cases a text, in `room` where
// that changes it.
std::string_view UpperCased(std::string_view value, std::string& room) {
  if (std::none_of(value.begin(), value.end(),
                   [](char c) { return (c >= 'a' && c <= 'z') || (c & 0x80) != 0; })) {
    return value;
  }
  room.assign(value);
  UpperCaseText(room, 0);
  return room;
}

}  // namespace

// The values of the open Placemark that may stand after its geometry, from
// the look ahead where there is one; null where there is none.
const PlacemarkValues* Engine::Ahead() {
  Placemark& p = state_.placemark;
  if (!p.looked_ahead && lookahead_ != nullptr) {
    p.looked_ahead = true;
    p.ahead = lookahead_->Placemark(p.number);
  }
  return p.ahead;
}

// Every row leaves here. With details, it takes the Placemark's snippet and
// description; from a text in its own letter case, its coordinates are
// upper-cased, as from any other. The optional columns take the Placemark's
// values: a row that leaves before the Placemark's end (`early`), those of
// the look ahead; a track point's row, the point's own time (`point_when`),
// none where it has none.
inline void Engine::AddRow(Row row, bool early, Geometry geometry, std::uint64_t part,
                           std::string_view alt, std::optional<std::string_view> point_when) {
  State& s = state_;
  Placemark& p = s.placemark;
  // A row leaves after the details it carries were read whole; with every
  // point, a description may be read after a point's row has left.
  if (details_as_text_) {
    if (p.snippet_met && !p.snippet_as_text) MarkupToText(s.texts.snippet);
    if (p.description_met && !p.description_as_text) MarkupToText(s.texts.description);
    p.snippet_as_text = p.snippet_met;
    p.description_as_text = p.description_met;
  }
  if (options_.details) {
    if (p.snippet_met) row.snippet = s.texts.snippet;
    if (p.description_met) row.description = s.texts.description;
  }
  if (any_case_) {
    row.lat = UpperCased(row.lat, lat_upper_);
    row.lon = UpperCased(row.lon, lon_upper_);
  }
  if (options_.style && early && lookahead_ == nullptr && !values_only_) sink_.StyleAhead();
  if (columns_on_) {
    // The name alone, once read, is the one a look ahead would find.
    const bool wants_ahead = (early || p.values_ahead) && options_.needs_lookahead() &&
                             !(name_ahead_only_ && p.name_met && s.field != Field::kName);
    if (wants_ahead && lookahead_ == nullptr && !values_only_) sink_.NeedsLookahead();
    const PlacemarkValues* ahead = wants_ahead ? Ahead() : nullptr;
    RowColumns& more = columns_;
    more.placemark = p.number;
    more.placemark_name = ahead ? ahead->name : std::string_view(s.texts.name);
    more.geometry = GeometryName(geometry);
    more.part = part;
    more.alt = alt;
    more.when = point_when ? *point_when : ahead ? ahead->when : std::string_view(s.texts.when);
    more.begin = ahead ? ahead->begin : std::string_view(s.texts.begin);
    more.end = ahead ? ahead->end : std::string_view(s.texts.end);
    more.folder = s.folder_path;
    if (options_.style) {
      ResolveStyle(ahead != nullptr && ahead->style != nullptr ? *ahead->style : s.texts.style,
                   more);
    }
    more.features = ahead ? ahead->features : std::span<const std::string>(s.texts.features);
    if (!attribute_views_.empty()) {
      const std::size_t n = attribute_count_;
      for (std::size_t k = 0; k < n; ++k) {
        attribute_views_[k] = ahead && k < ahead->attributes.size()
                                  ? std::string_view(ahead->attributes[k])
                                  : std::string_view(s.texts.attributes[k]);
      }
      for (std::size_t c = 0; n + c < attribute_views_.size(); ++c) {
        attribute_views_[n + c] = geometry == Geometry::kTrack && lookahead_ != nullptr
                                      ? lookahead_->TrackValue(p.number, p.track, c, p.track_coords)
                                      : std::string_view();
      }
      more.attributes = attribute_views_;
    }
    if (row.vertex == 0) row.name = more.placemark_name;
    row.columns = &more;
  }
  sink_.Add(row);
}

inline void Engine::AddVertex(std::string_view lon, std::string_view lat, std::string_view alt,
                              bool plain) {
  if (lat.empty()) return;
  Placemark& p = state_.placemark;
  AddRow(Row{lat, lon, {}, ++p.vertex, plain}, true,
         p.geometry == Geometry::kNone ? Geometry::kLineString : p.geometry, p.part, alt);
}

// A point row: at the Placemark's end, or with every point as soon as its
// Point's coordinates have ended (`early`).
void Engine::AddPoint(bool early) {
  State& s = state_;
  AddRow(Row{s.texts.point_lat, s.texts.point_lon, s.texts.name, 0}, early,
         s.placemark.point_geometry, 0, s.texts.point_alt);
}

// With wkt, a geometry tag: its coordinates are the next member of the
// Placemark's geometry.
void Engine::WktGeometry(std::uint8_t kind) {
  Placemark& p = state_.placemark;
  p.wkt_kind = kind;
  p.wkt_member_due = true;
  p.wkt_ring_due = false;
}

namespace {

// The WKT type of one kind of geometry.
std::string_view WktType(std::uint8_t kind) {
  return kind == kWktPoint ? "POINT" : kind == kWktLine ? "LINESTRING" : "POLYGON";
}

}  // namespace

// The Placemark's one row leaves at its first tuple: the cell's type is what
// the whole Placemark holds, which the look ahead tells (without one, the
// first geometry alone). A MultiGeometry of one geometry is that geometry.
// Z where every tuple has an altitude: a cell where some lack one keeps
// lon lat alone, as WKT cannot mix them.
void Engine::OpenWktRow(std::string_view lon, std::string_view lat, std::string_view alt,
                        bool plain) {
  State& s = state_;
  Placemark& p = s.placemark;
  const PlacemarkValues* ahead = Ahead();
  const WktShape shape =
      ahead != nullptr ? ahead->shape : WktShape{1, p.wkt_kind, !alt.empty(), alt.empty()};
  p.wkt_open = true;
  p.wkt_multi = shape.members > 1;
  p.wkt_collection = p.wkt_multi && (shape.kinds & (shape.kinds - 1)) != 0;
  p.wkt_z = shape.raised && !shape.flat;
  if (values_only_) return;
  Row row{lat, lon, s.texts.name, 0, plain};
  row.wkt_follows = true;
  AddRow(row, true, p.geometry == Geometry::kNone ? Geometry::kLineString : p.geometry, 0, alt);
}

// With wkt, every geometry's tuples go to the cell of the Placemark's one
// row, each with what opens or ends its member or ring: a Point takes its
// first tuple, and a tuple without a latitude gives nothing, as neither
// gives another row.
bool Engine::TakeWktTuple(std::string_view lon, std::string_view lat, std::string_view alt,
                          bool plain) {
  State& s = state_;
  Placemark& p = s.placemark;
  const std::uint8_t kind = p.wkt_kind;
  if (kind == 0) return true;  // a track's point after a Point inside it
  if (kind == kWktPoint) {
    p.wkt_kind = 0;
    s.field = Field::kNone;
  }
  if (lat.empty()) return kind != kWktPoint;
  const bool member = p.wkt_member_due;
  const bool ring = p.wkt_ring_due;
  p.wkt_member_due = p.wkt_ring_due = false;
  if (member) {
    ++p.wkt_shape.members;
    p.wkt_shape.kinds |= kind;
  }
  (alt.empty() ? p.wkt_shape.flat : p.wkt_shape.raised) = true;
  if (!p.wkt_open) OpenWktRow(lon, lat, alt, plain);
  if (values_only_) return kind != kWktPoint;
  std::string& w = wkt_piece_;
  w.clear();
  const auto open = [&](std::uint8_t count) {
    w.append(count, '(');
    p.wkt_depth = static_cast<std::uint8_t>(p.wkt_depth + count);
  };
  const auto close_to = [&](std::uint8_t depth) {
    for (; p.wkt_depth > depth; --p.wkt_depth) w += ')';
  };
  const std::uint8_t base = p.wkt_multi ? 1 : 0;
  const std::string_view z = p.wkt_z ? " Z " : " ";
  if (member) ++p.wkt_members;
  // Without a look ahead that told of them, the geometries after the first
  // are left out.
  if (!p.wkt_multi && p.wkt_members > 1) return kind != kWktPoint;
  if (member) {
    if (p.wkt_members == 1) {
      if (p.wkt_collection) {
        w += "GEOMETRYCOLLECTION";
      } else {
        if (p.wkt_multi) w += "MULTI";
        w += WktType(kind);
      }
      w += z;
      if (p.wkt_multi) open(1);
    } else if (p.wkt_multi) {
      close_to(base);
      w += ", ";
    }
    if (p.wkt_collection) {
      w += WktType(kind);
      w += z;
    }
    open(kind == kWktPolygon ? 2 : 1);
  } else if (ring && kind == kWktPolygon) {
    close_to(base + 1);
    w += ", ";
    open(1);
  } else {
    w += ", ";
  }
  w += any_case_ ? UpperCased(lon, lon_upper_) : lon;
  w += ' ';
  w += any_case_ ? UpperCased(lat, lat_upper_) : lat;
  if (p.wkt_z) {
    w += ' ';
    w += alt;
  }
  sink_.WktText(w);
  return kind != kWktPoint;
}

// A vertex row for each tuple with a latitude; a point keeps its first tuple
// and reads no more of its coordinates; a ring of the centroid takes them all.
inline bool Engine::TakeTuple(std::string_view lon, std::string_view lat, std::string_view alt,
                              bool plain) {
  if (options_.wkt) return TakeWktTuple(lon, lat, alt, plain);
  State& s = state_;
  Placemark& p = s.placemark;
  if (p.kind == Kind::kLineString && !p.centroid_open) {
    AddVertex(lon, lat, alt, plain);
    return true;
  }
  if (p.centroid_open) {
    double x = 0, y = 0;
    const auto parse = [](std::string_view text, double& value) {
      const char* end = text.data() + text.size();
      const auto [ptr, ec] = std::from_chars(text.data(), end, value);
      return ec == std::errc() && ptr == end;
    };
    if (parse(lon, x) && parse(lat, y)) s.centroid.Add(x, y);
    return true;
  }
  s.texts.point_lon.assign(lon);
  s.texts.point_lat.assign(lat);
  if (options_.alt) s.texts.point_alt.assign(alt);
  s.field = Field::kNone;
  if (p.point_due) {
    p.point_due = false;
    p.point_given = true;
    AddPoint(true);
  }
  return false;
}

std::size_t Engine::ReadLineCoordinates(std::string_view chunk, std::size_t i) {
  State& s = state_;
  const std::size_t end =
      s.tuples.Read(chunk, i,
                    [this](std::string_view lon, std::string_view lat, std::string_view alt,
                           bool plain) { return TakeTuple(lon, lat, alt, plain); });
  // Tuples of three read from values joined by commas alone: a guess, told.
  if (s.tuples.guessed() && !comma_tuples_told_) {
    comma_tuples_told_ = true;
    sink_.CommaTuples(s.field_start);
  }
  return end;
}

void Engine::EndCoordinates() {
  state_.tuples.End([this](std::string_view lon, std::string_view lat, std::string_view alt,
                           bool plain) { return TakeTuple(lon, lat, alt, plain); });
  State& s = state_;
  Placemark& p = s.placemark;
  s.field = Field::kNone;
  if (p.centroid_open) {
    p.centroid_open = false;
    s.centroid.EndRing(p.inner_ring);
  }
  if (p.point_due) {  // a Point's coordinates without a tuple
    p.point_due = false;
    p.point_given = true;
    AddPoint(true);
  }
}

// A track's point ends: a vertex row if it has a latitude, at the time its
// place pairs it with.
void Engine::EndCoord() {
  State& s = state_;
  Placemark& p = s.placemark;
  s.field = Field::kNone;
  if (s.coord.lat().empty()) return;
  if (options_.wkt) {
    TakeWktTuple(s.coord.lon(), s.coord.lat(), s.coord.alt(), false);
    return;
  }
  const std::string_view when = options_.time && lookahead_ != nullptr
                                    ? lookahead_->TrackWhen(p.number, p.track, p.track_coords)
                                    : std::string_view();
  AddRow(Row{s.coord.lat(), s.coord.lon(), {}, ++p.vertex, false}, true, Geometry::kTrack, p.part,
         s.coord.alt(), when);
}

// A field that `adding` more units would take past the limit is dropped and
// told once, before it grows; the text after it up to the next markup is
// passed over.
bool Engine::FieldFits(std::string& text, std::size_t adding) {
  // A folder's name is read into the path, where the names of the folders
  // around it stand; a description or snippet may have gone as it was read.
  const State& f = state_;
  const std::size_t size = f.field == Field::kFolderName ? FolderBytes()
                           : f.field == Field::kDescription || f.field == Field::kSnippet
                               ? text.size() + f.field_dropped + f.field_decoded_early
                               : text.size();
  if (adding <= kMaxFieldBytes - std::min(size, kMaxFieldBytes)) {
    // Its room grows as a string's does, but never past the limit: a field
    // near the limit would otherwise take twice its size while it moves.
    const std::size_t need = text.size() + adding;
    if (need > text.capacity()) {
      const std::size_t room = std::max(need, 2 * text.capacity());
      text.reserve(room > kMaxFieldBytes / 2 ? kMaxFieldBytes : room);
    }
    return true;
  }
  State& s = state_;
  sink_.FieldTooLong(s.field_start);
  if (s.field == Field::kFolderName) {
    DropFolderName();
  } else {
    std::string().swap(text);
  }
  s.text_undecoded = s.text_uncased = 0;
  s.field = Field::kNone;
  return false;
}

std::string& Engine::TextField() {
  State& s = state_;
  switch (s.field) {
    case Field::kSnippet:
      return s.texts.snippet;
    case Field::kDescription:
      return s.texts.description;
    case Field::kFolderName:
      return s.folder_path;
    case Field::kHref:
      return s.href;
    case Field::kWhen:
      return s.texts.when;
    case Field::kBegin:
      return s.texts.begin;
    case Field::kEnd:
      return s.texts.end;
    case Field::kTrackWhen:
      return s.texts.track_when;
    case Field::kDataValue:
    case Field::kArrayValue:
      return s.texts.value;
    case Field::kStyleText:
      return s.texts.style_text;
    case Field::kFeature:
      return s.texts.features[static_cast<std::size_t>(s.feature)];
    default:
      return s.texts.name;
  }
}

// The text field's text since the last markup is complete: its references
// can be decoded, a name's after it is upper-cased where the text keeps its
// case.
void Engine::EndTextPiece() {
  State& s = state_;
  std::string& text = TextField();
  const bool name = s.field == Field::kName;
  if (upper_names_ && name) {
    // A CDATA section cut by the text's end leaves nothing to decode.
    const bool section_tail = s.text_uncased < s.text_undecoded;
    UpperCaseText(text, s.text_uncased);
    if (section_tail) s.text_undecoded = text.size();
  }
  if (scan::Find(text, s.text_undecoded, '&') != text.size()) {
    DecodeReferences(text, s.text_undecoded, name && options_.letter_case == LetterCase::kUpper);
  }
  s.text_undecoded = s.text_uncased = text.size();
  s.field_decoded_early = 0;  // the whole piece is decoded now
}

void Engine::EndText() {
  EndTextPiece();
  State& s = state_;
  const Field field = s.field;
  if (KeepsMarkup(field)) PassText(true);
  s.field = Field::kNone;
  Placemark& p = s.placemark;
  switch (field) {
    case Field::kTrackWhen:
      sink_.TrackWhen(p.number, p.track, ++p.track_whens, s.texts.track_when);
      return;
    case Field::kDataValue:
      TakeAttribute(FieldSource::kData, s.texts.key, s.texts.value, &s.texts.value);
      return;
    case Field::kArrayValue:
      TakeArrayValue(s.texts.value);
      return;
    case Field::kDescription:
      p.table_due = false;
      return;
    case Field::kFolderName:
      EndFolderName();
      return;
    case Field::kStyleText:
      EndStyleText();
      return;
    default:
      return;
  }
}

// A point row leaves at the Placemark's end, as its name may follow its
// coordinates; a LineString's rows have left already, and so have every
// Point's with every point.
void Engine::EndPlacemark(bool closed) {
  State& s = state_;
  Placemark& p = s.placemark;
  EndField();
  // A change and an overlay are no Placemarks of the file.
  static_assert(Kind::kOverlay > Kind::kChange);
  if (!closed && p.kind < Kind::kChange) sink_.PlacemarkNotClosed(p.start);
  if (p.wkt_open) {
    // The cell's parentheses still open are closed, and so is the row.
    if (!values_only_) sink_.WktText(std::string_view(")))", p.wkt_depth));
    sink_.WktEnd();
  } else if (p.centroid_due) {
    s.centroid.Finish(s.texts.point_lon, s.texts.point_lat);
    s.texts.point_alt.clear();
    p.point_geometry = Geometry::kPolygon;
    AddPoint(false);
  } else if (p.kind == Kind::kUndecided || (p.kind == Kind::kPoint && !p.point_given)) {
    AddPoint(false);
  } else if (p.kind == Kind::kOverlay) {
    AddOverlay();
  }
  // The values a look ahead gives: a walk for rows that needs none for the
  // style alone tells nothing.
  if (p.kind < Kind::kChange &&
      (options_.values_ahead() || options_.plain || (options_.style && values_only_ && !skim_))) {
    sink_.PlacemarkEnded({p.number, s.texts.name, s.texts.when, s.texts.begin, s.texts.end,
                          s.texts.attributes, p.wkt_shape,
                          options_.style ? &s.texts.style : nullptr, s.texts.features});
  }
  p.kind = Kind::kNone;
  s.style.in = StyleRead::In::kNone;  // a style left open ends with its Placemark
  s.style.pair_open = s.style.pair_style = false;
  s.style.sub = StyleRead::Sub::kNone;
}

// A style's elements: those of a shared Style or StyleMap outside
// Placemarks, told to the sink at its end, and inside a Placemark its
// styleUrl and its own Style (or StyleMap). Of the substyles only the values
// of the columns are read; a BalloonStyle's or ListStyle's are not.
void Engine::ReadStyle(Tag tag, std::string_view content) {
  State& s = state_;
  StyleRead& r = s.style;
  const bool in_style = r.in == StyleRead::In::kStyle || r.pair_style;
  StyleCells& cells = r.pair_style ? r.pair_cells : r.style.cells;
  const auto sub = [&](StyleRead::Sub which) {
    if (in_style) r.sub = which;
  };
  const auto value = [&](StyleRead::Sub which, StyleValue v) {
    if (in_style && r.sub == which) OpenStyleText(cells[static_cast<std::size_t>(v)]);
  };
  const auto open = [&](StyleRead::In in) {
    r.in = in;
    r.sub = StyleRead::Sub::kNone;
    r.pair_open = r.pair_style = false;
    r.style = {};
    r.style.map = in == StyleRead::In::kMap;
    r.style.id.assign(AttributeValue(content, "id"));
    DecodeReferences(r.style.id, 0, false);
  };
  switch (tag) {
    case Tag::kStyle:
      if (r.in == StyleRead::In::kMap && r.pair_open && !r.pair_style) {
        r.pair_style = true;
        r.sub = StyleRead::Sub::kNone;
      } else if (r.in == StyleRead::In::kNone) {
        open(StyleRead::In::kStyle);
      }
      return;
    case Tag::kStyleMap:
      if (r.in == StyleRead::In::kNone) open(StyleRead::In::kMap);
      return;
    case Tag::kStyleEnd:
      if (r.pair_style) {
        r.pair_style = false;
        r.sub = StyleRead::Sub::kNone;
      } else if (r.in == StyleRead::In::kStyle) {
        EndStyle();
      }
      return;
    case Tag::kStyleMapEnd:
      if (r.in == StyleRead::In::kMap) EndStyle();
      return;
    case Tag::kPair:
      if (r.in != StyleRead::In::kMap) return;
      r.pair_open = true;
      r.pair_style = false;
      r.key.clear();
      r.url.clear();
      for (std::string& cell : r.pair_cells) cell.clear();
      return;
    case Tag::kPairEnd:
      if (!r.pair_open) return;
      r.pair_open = r.pair_style = false;
      if (r.key == "normal") {
        r.style.normal.swap(r.url);
        r.style.cells.swap(r.pair_cells);
      }
      return;
    case Tag::kKey:
      if (r.pair_open && !r.pair_style) OpenStyleText(r.key);
      return;
    case Tag::kStyleUrl:
      if (r.pair_open && !r.pair_style) {
        OpenStyleText(r.url);
      } else if (r.in == StyleRead::In::kNone && s.placemark.kind != Kind::kNone &&
                 !s.placemark.style_url_met) {
        s.placemark.style_url_met = true;
        OpenStyleText(s.texts.style.url);
      }
      return;
    case Tag::kIconStyle:
      return sub(StyleRead::Sub::kIcon);
    case Tag::kLabelStyle:
      return sub(StyleRead::Sub::kLabel);
    case Tag::kLineStyle:
      return sub(StyleRead::Sub::kLine);
    case Tag::kPolyStyle:
      return sub(StyleRead::Sub::kPoly);
    case Tag::kIconStyleEnd:
    case Tag::kLabelStyleEnd:
    case Tag::kLineStyleEnd:
    case Tag::kPolyStyleEnd:
      return sub(StyleRead::Sub::kNone);
    case Tag::kHref:
      return value(StyleRead::Sub::kIcon, StyleValue::kIcon);
    case Tag::kScale:
      return value(StyleRead::Sub::kIcon, StyleValue::kIconScale);
    case Tag::kWidth:
      return value(StyleRead::Sub::kLine, StyleValue::kLineWidth);
    case Tag::kColor:
      switch (r.sub) {
        case StyleRead::Sub::kIcon:
          return value(r.sub, StyleValue::kIconColor);
        case StyleRead::Sub::kLabel:
          return value(r.sub, StyleValue::kLabelColor);
        case StyleRead::Sub::kLine:
          return value(r.sub, StyleValue::kLineColor);
        case StyleRead::Sub::kPoly:
          return value(r.sub, StyleValue::kPolyColor);
        case StyleRead::Sub::kNone:
          return;
      }
      return;
    default:
      return;
  }
}

// A Style or StyleMap ends: a shared one with an id is told; a Placemark's
// first is its own, a StyleMap's normal styleUrl standing for its styleUrl
// where it has none.
void Engine::EndStyle() {
  State& s = state_;
  StyleRead& r = s.style;
  r.in = StyleRead::In::kNone;
  r.pair_open = r.pair_style = false;
  r.sub = StyleRead::Sub::kNone;
  // Any style with an id may be named, a Placemark's own too, as the
  // styles a survey skims to are.
  if (!r.style.id.empty()) sink_.StyleDefined(r.style);
  if (s.placemark.kind == Kind::kNone) return;
  PlacemarkStyle& own = s.texts.style;
  if (r.style.map && !r.style.normal.empty()) {
    if (!s.placemark.style_url_met) {
      s.placemark.style_url_met = true;
      own.url.swap(r.style.normal);
      sink_.StyleUsed(s.placemark.number, own.url);
    }
    return;
  }
  if (own.inline_met) return;
  own.inline_met = true;
  own.inline_id.swap(r.style.id);
  own.cells.swap(r.style.cells);
}

// The text after the tag just read is a style's value, as written but for
// the white space around it.
void Engine::OpenStyleText(std::string& to) {
  state_.style.text_to = &to;
  state_.texts.style_text.clear();
  OpenTextField(Field::kStyleText);
}

void Engine::EndStyleText() {
  State& s = state_;
  const std::string& text = s.texts.style_text;
  const std::size_t begin = scan::SkipSpace(text, 0);
  std::size_t end = text.size();
  while (end > begin && scan::IsSpace(text[end - 1])) --end;
  std::string& to = *s.style.text_to;
  to.assign(text, begin, end - begin);
  if (&to == &s.texts.style.url) sink_.StyleUsed(s.placemark.number, to);
}

// The shared style a styleUrl names: "#id", or "name#id" where the file is
// `name` in its archive; null where the file defines none by that id.
const SharedStyle* Engine::FindStyle(std::string_view url) const {
  const std::size_t hash = url.find('#');
  if (hash == std::string_view::npos) return nullptr;
  if (hash != 0 && url.substr(0, hash) != options_.style_document) return nullptr;
  const auto found = styles_by_id_.find(url.substr(hash + 1));
  return found != styles_by_id_.end() ? &options_.styles[found->second] : nullptr;
}

// As a viewer draws the Placemark: its inline Style's values, and where
// that says nothing, those of the shared style its styleUrl names, through
// StyleMaps' normal Pairs. The style column is the id the styleUrl names,
// or the inline Style's.
void Engine::ResolveStyle(const PlacemarkStyle& own, RowColumns& more) const {
  constexpr int kMostMaps = 8;  // a StyleMap naming itself ends somewhere
  const SharedStyle* named = own.url.empty() ? nullptr : FindStyle(own.url);
  const StyleCells* shared = nullptr;
  const SharedStyle* at = named;
  for (int depth = 0; at != nullptr && depth < kMostMaps; ++depth) {
    if (!at->map || at->normal.empty()) {
      shared = &at->cells;
      break;
    }
    at = FindStyle(at->normal);
  }
  more.style[0] = named != nullptr ? std::string_view(named->id)
                  : own.inline_met ? std::string_view(own.inline_id)
                                   : std::string_view();
  for (std::size_t k = 0; k < kStyleValues; ++k) {
    more.style[1 + k] = own.inline_met && !own.cells[k].empty() ? std::string_view(own.cells[k])
                        : shared != nullptr                     ? std::string_view((*shared)[k])
                                                                : std::string_view();
  }
}

void Engine::Centroid::Add(double next_x, double next_y) {
  if (!started) {
    started = true;
    x0 = next_x;
    y0 = next_y;
  }
  if (count == 0) {
    rx = next_x;
    ry = next_y;
  }
  next_x -= rx;
  next_y -= ry;
  if (count != 0) {
    const double cross = x * next_y - next_x * y;
    ring_area2 += cross;
    ring_cx += (x + next_x) * cross;
    ring_cy += (y + next_y) * cross;
  }
  ring_sum_x += next_x;
  ring_sum_y += next_y;
  x = next_x;
  y = next_y;
  ++count;
}

// Closes the ring (the edge back to its first vertex adds nothing from
// there) and adds it, turned counter-clockwise whichever way it was
// written, to the outer rings' area, or takes it away as a hole. A closing
// vertex, which repeats the first, counts once among the vertices.
void Engine::Centroid::EndRing(bool inner) {
  if (count == 0) return;
  const bool closed = count > 1 && x == 0 && y == 0;
  const std::uint64_t n = closed ? count - 1 : count;
  double a = ring_area2, cx = ring_cx, cy = ring_cy;
  if (a < 0) {
    a = -a;
    cx = -cx;
    cy = -cy;
  }
  // The ring's moments about the Placemark's first vertex.
  const double dx = rx - x0, dy = ry - y0;
  const double sign = inner ? -1 : 1;
  area2 += sign * a;
  mx += sign * (cx + 3 * a * dx);
  my += sign * (cy + 3 * a * dy);
  if (!inner) {
    sum_x += ring_sum_x + static_cast<double>(n) * dx;
    sum_y += ring_sum_y + static_cast<double>(n) * dy;
    vertices += n;
  }
  count = 0;
  ring_area2 = ring_cx = ring_cy = ring_sum_x = ring_sum_y = 0;
}

// Polygons without area give the mean of their outer rings' vertices.
bool Engine::Centroid::Finish(std::string& lon, std::string& lat) const {
  lon.clear();
  lat.clear();
  if (area2 == 0 && vertices == 0) return false;
  double cx_value = 0, cy_value = 0;
  if (area2 != 0) {
    cx_value = mx / (3 * area2);
    cy_value = my / (3 * area2);
  } else {
    cx_value = sum_x / static_cast<double>(vertices);
    cy_value = sum_y / static_cast<double>(vertices);
  }
  PutDegrees(x0 + cx_value, lon);
  PutDegrees(y0 + cy_value, lat);
  return true;
}

// To nine decimals, a tenth of a millimetre, beyond which sums are noise;
// without an exponent or trailing zeros, as coordinates are written.
void Engine::PutDegrees(double value, std::string& out) {
  char text[512];
  char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 9).ptr;
  while (end[-1] == '0') --end;
  if (end[-1] == '.') --end;
  out.assign(text, end);
  if (out == "-0") out = "0";
}

}  // namespace vestorn
