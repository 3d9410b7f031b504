// The values of a feature that --modes, --view and --overlays show: kept
// apart from the walk over the common tags (engine.cpp), which they leave
// as it is without them.
#include <charconv>

#include "engine.h"
#include "scan_primitives.h"

namespace vestorn {

// A tag of a feature's values: a GroundOverlay opens outside a feature, the
// others are read in one.
void Engine::ReadFeature(Tag tag) {
  if (tag == Tag::kNone || !Wants(tag)) return;
  Placemark& p = state_.placemark;
  if (p.kind == Kind::kNone) {
    if (tag == Tag::kGroundOverlay) OpenOverlay();
  } else if (tag == Tag::kGroundOverlayEnd) {
    if (p.kind == Kind::kOverlay) EndPlacemark(true);
  } else if (p.kind != Kind::kChange) {
    ReadFeatureValue(tag);
  }
}

// With overlays, a GroundOverlay is read as a Placemark is, its name, texts
// and values, but it is no Placemark: it has no number, and gives one row
// of its own at its end.
void Engine::OpenOverlay() {
  State& s = state_;
  Placemark& p = s.placemark;
  static constexpr Placemark kFresh;
  p = kFresh;
  p.kind = Kind::kOverlay;
  p.start = s.tag_start;
  s.texts.clear(columns_on_);
  s.field = Field::kNone;
}

// The first of each of the feature's values counts, as written: the
// altitude mode of its geometry (not a viewpoint's or a Region's), the
// values of its first viewpoint, an overlay's LatLonBox and its Icon's href.
void Engine::ReadFeatureValue(Tag tag) {
  State& s = state_;
  Placemark& p = s.placemark;
  const bool overlay = p.kind == Kind::kOverlay;
  FeatureValue value{};
  switch (tag) {
    case Tag::kRegion:
    case Tag::kRegionEnd:
      p.region_open = tag == Tag::kRegion;
      return;
    case Tag::kLatLonBox:
    case Tag::kLatLonBoxEnd:
      p.box_open = tag == Tag::kLatLonBox;
      return;
    case Tag::kAltitudeMode:
      if (p.view_open || p.region_open) return;
      value = FeatureValue::kAltitudeMode;
      break;
    case Tag::kVisibility:
      value = FeatureValue::kVisibility;
      break;
    case Tag::kLongitude:
    case Tag::kLatitude:
    case Tag::kAltitude:
    case Tag::kRange:
    case Tag::kHeading:
    case Tag::kTilt: {
      if (!p.in_first_view) return;
      static_assert(static_cast<int>(Tag::kTilt) - static_cast<int>(Tag::kLongitude) ==
                    static_cast<int>(FeatureValue::kViewTilt) -
                        static_cast<int>(FeatureValue::kViewLon));
      value = static_cast<FeatureValue>(static_cast<int>(FeatureValue::kViewLon) +
                                        static_cast<int>(tag) - static_cast<int>(Tag::kLongitude));
      break;
    }
    case Tag::kNorth:
    case Tag::kSouth:
    case Tag::kEast:
    case Tag::kWest:
    case Tag::kRotation:
      if (!overlay || !p.box_open) return;
      static_assert(static_cast<int>(Tag::kRotation) - static_cast<int>(Tag::kNorth) ==
                    static_cast<int>(FeatureValue::kRotation) -
                        static_cast<int>(FeatureValue::kNorth));
      value = static_cast<FeatureValue>(static_cast<int>(FeatureValue::kNorth) +
                                        static_cast<int>(tag) - static_cast<int>(Tag::kNorth));
      break;
    case Tag::kHref:
      if (!overlay) return;
      value = FeatureValue::kImage;
      break;
    default:
      return;
  }
  static_assert(kFeatureValues <= 16);
  const auto bit = static_cast<std::uint16_t>(1u << static_cast<int>(value));
  if ((p.features_met & bit) != 0) return;
  p.features_met |= bit;
  s.feature = value;
  OpenTextField(Field::kFeature);
}

// An overlay's row stands at its LatLonBox's centre, the point it turns
// about: halfway between north and south, and from west eastwards halfway
// to east, across the antimeridian where east is the smaller. Where a side
// is missing or no number, the row has no coordinates, as a Placemark
// without a geometry has none.
void Engine::AddOverlay() {
  State& s = state_;
  double sides[4] = {};  // north, south, east, west
  bool box = true;
  for (int k = 0; k < 4; ++k) {
    const std::string& text =
        s.texts
            .features[static_cast<std::size_t>(FeatureValue::kNorth) + static_cast<std::size_t>(k)];
    const std::size_t from = scan::SkipSpace(text, 0);
    std::size_t to = text.size();
    while (to > from && scan::IsSpace(text[to - 1])) --to;
    const char* first = text.data() + from + (from < to && text[from] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(first, text.data() + to, sides[k]);
    box = box && from < to && ec == std::errc() && ptr == text.data() + to;
  }
  s.texts.point_lat.clear();
  s.texts.point_lon.clear();
  if (box) {
    const double east = sides[2] < sides[3] ? sides[2] + 360 : sides[2];
    double lon = (sides[3] + east) / 2;
    if (lon > 180) lon -= 360;
    PutDegrees((sides[0] + sides[1]) / 2, s.texts.point_lat);
    PutDegrees(lon, s.texts.point_lon);
  }
  s.placemark.point_geometry = Geometry::kOverlay;
  AddPoint(false);
}

}  // namespace vestorn
