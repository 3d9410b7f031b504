// The attribute keys of a text, collected by a reading of their own before
// the conversion that makes them columns, or lists them.
#pragma once

#include <cstddef>
#include <cstdint>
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

struct FieldSurvey {
  SourceStatus status;
  std::vector<FieldCount> fields;  // in the order first met
  bool too_many = false;           // more keys than the limit: the reading stopped there
};

// Reads the text once more, as fast as the engine goes, for the attribute
// keys that `options` reads (data, table, track_data), up to `limit` of
// them. The source must be able to be read again. `threads` as for
// ScanSource(). `path`, where given, is the input's: with the links option
// the texts its NetworkLinks lead to are read too, as the conversion reads
// them, and a fault in one is the survey's.
FieldSurvey SurveyFields(KmlSource& source, const ConvertOptions& options,
                         std::size_t limit = kMaxKeyColumns, unsigned threads = 0,
                         const std::string* path = nullptr);

// Fills the key lists that `options` leaves to the file from `survey`.
void TakeSurveyedKeys(const FieldSurvey& survey, ConvertOptions& options);

}  // namespace vestorn
