// The engine's look-ahead over a KmlSource: further readings of the same
// text, each a piece ahead of the rows that need what it finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "convert_options.h"
#include "engine.h"
#include "kml_source.h"

namespace vestorn {

// The engine's look ahead: Placemark-level values and a track's times found
// by further readings of the same source, each a piece ahead of the rows
// that need them and no further, so that memory stays bounded whatever the
// size of a Placemark or a track. Standard input must have been kept
// (KmlSource::Open's `keep_input`). A reading that fails only leaves values
// empty: the engine's own reading meets and tells the same fault.
class SourceLookahead final : public Lookahead {
 public:
  SourceLookahead(KmlSource& source, const ConvertOptions& options);
  ~SourceLookahead() override;

  const PlacemarkValues* Placemark(std::uint64_t placemark) override;
  std::string_view TrackWhen(std::uint64_t placemark, std::uint64_t track,
                             std::uint64_t k) override;
  std::string_view TrackValue(std::uint64_t placemark, std::uint64_t track, std::size_t column,
                              std::uint64_t k) override;

  class Scout;  // one further reading (source_lookahead.cpp)

 private:
  KmlSource& source_;
  const ConvertOptions options_;
  std::unique_ptr<Scout> placemarks_, whens_;   // made when first asked
  std::vector<std::unique_ptr<Scout>> arrays_;  // one per track array
  PlacemarkValues current_;
};

}  // namespace vestorn
