// The styles a Placemark is drawn with: the few values of a Style that the
// style columns show, a shared Style or StyleMap of the file by its id, and
// what a Placemark says of its own style.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vestorn {

// A style's values, in the order of their columns after `style`: the
// IconStyle's Icon href, colour and scale, the LabelStyle's colour, the
// LineStyle's colour and width, the PolyStyle's colour; as written (colours
// aabbggrr), empty where the style does not say.
enum class StyleValue : std::uint8_t {
  kIcon,
  kIconColor,
  kIconScale,
  kLabelColor,
  kLineColor,
  kLineWidth,
  kPolyColor,
  kCount,
};
inline constexpr std::size_t kStyleValues = static_cast<std::size_t>(StyleValue::kCount);
using StyleCells = std::array<std::string, kStyleValues>;

// A Style or StyleMap of the file, outside Placemarks, as a survey collects
// it. A StyleMap's values are those of its normal Pair: its styleUrl
// (`normal`), or its inline Style's (`cells`).
struct SharedStyle {
  std::string id;  // as written
  bool map = false;
  std::string normal;
  StyleCells cells;
  bool operator==(const SharedStyle&) const = default;
};

// What a Placemark says of its style: its styleUrl, and its inline Style,
// where it has one, with that Style's id.
struct PlacemarkStyle {
  std::string url;
  bool inline_met = false;
  std::string inline_id;
  StyleCells cells;
  void clear() {
    url.clear();
    if (!inline_met) return;
    inline_met = false;
    inline_id.clear();
    for (std::string& cell : cells) cell.clear();
  }
};

}  // namespace vestorn
