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

  // From here on reads bytes [from, to) of the source's own text alone
  // (KmlReader::reads_at()), as a text that starts at a point of rest at
  // `from` after `placemarks_before` Placemarks: the look ahead of an engine
  // that scans that part of the text from a fresh walk. What was read before
  // is dropped.
  void Restrict(std::uint64_t from, std::uint64_t to, std::uint64_t placemarks_before = 0);

  const PlacemarkValues* Placemark(std::uint64_t placemark) override;
  std::string_view TrackWhen(std::uint64_t placemark, std::uint64_t track,
                             std::uint64_t k) override;
  std::string_view TrackValue(std::uint64_t placemark, std::uint64_t track, std::size_t column,
                              std::uint64_t k) override;

  class Scout;  // one further reading (source_lookahead.cpp)

 private:
  // A reading that keeps what `keeps` names, of the whole text or the part
  // it is restricted to.
  template <typename Keeps>
  std::unique_ptr<Scout> NewScout(Keeps keeps, std::size_t column = 0) {
    return restricted_
               ? std::make_unique<Scout>(source_, options_, keeps, column, from_, to_, before_)
               : std::make_unique<Scout>(source_, options_, keeps, column);
  }

  KmlSource& source_;
  const ConvertOptions options_;
  bool restricted_ = false;
  std::uint64_t from_ = 0, to_ = 0, before_ = 0;  // where restricted
  std::unique_ptr<Scout> placemarks_, whens_;     // made when first asked
  std::vector<std::unique_ptr<Scout>> arrays_;    // one per track array
  PlacemarkValues current_;
};

}  // namespace vestorn
