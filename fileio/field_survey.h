// The attribute keys of a text, collected by a reading of their own before
// the conversion that makes them columns, or lists them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert_options.h"
#include "kml_source.h"
#include "row.h"

namespace vestorn {

// An attribute key of the text: where its values come from, and how many
// Placemarks hold it (for a track array, how many points).
struct FieldCount {
  FieldSource source = FieldSource::kData;
  std::string key;
  std::uint64_t count = 0;
};

// The most columns a conversion makes of the keys it finds in a text.
inline constexpr std::size_t kMaxKeyColumns = 1000;

// The most shared styles (Style and StyleMap ids) the style columns keep of
// a text, and the most bytes their values take: they are held through the
// conversion.
inline constexpr std::size_t kMaxStyles = 100000;
inline constexpr std::size_t kMaxStyleBytes = std::size_t{64} << 20;

// A styleUrl of the text, as written, and how many Placemarks name it.
struct StyleCount {
  std::string url;
  std::uint64_t count = 0;
};

struct FieldSurvey {
  SourceStatus status;
  std::vector<FieldCount> fields;  // in the order first met
  bool too_many = false;           // more keys than the limit: the reading stopped there
  // The first Placemark with a description's key too long to be one
  // (RowSink::KeyTooLong): its tag's position in the prepared text.
  std::optional<std::uint64_t> long_key;
  // With the style columns: the shared styles, in the order defined, and the
  // styleUrls used, in the order first met (at most kMostStyleUrls).
  std::vector<SharedStyle> styles;
  std::vector<StyleCount> style_urls;
  bool too_many_styles = false;  // past kMaxStyles or kMaxStyleBytes: the reading stopped
  bool too_many_urls = false;
};

inline constexpr std::size_t kMostStyleUrls = 100000;

// Reads the text once more, as fast as the engine goes, for the attribute
// keys that `options` reads (data, table, track_data), up to `limit` of
// them. The source must be able to be read again. `threads` as for
// ScanSource(). `path`, where given, is the input's: with the links option
// the texts its NetworkLinks lead to are read too, as the conversion reads
// them, and a fault in one is the survey's.
FieldSurvey SurveyFields(KmlSource& source, const ConvertOptions& options,
                         std::size_t limit = kMaxKeyColumns, unsigned threads = 0,
                         const std::string* path = nullptr);

// Fills the key lists that `options` leaves to the file from `survey`, and
// the shared styles with the style columns.
void TakeSurveyedKeys(const FieldSurvey& survey, ConvertOptions& options);

}  // namespace vestorn
