// What the engine finds: rows of latitude, longitude and a name or a vertex
// number, handed one at a time to a sink.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vestorn {

// One result row. The fields are the texts as they stand in the source text
// (names with their references decoded); they stay valid only during the call
// that hands the row over.
struct Row {
  std::string_view lat;
  std::string_view lon;
  std::string_view name;     // a point row's name; empty in a vertex row
  std::uint64_t vertex = 0;  // a vertex row's number from 1; 0 in a point row
  // Known to hold no comma, double quote or line break in lat and lon, so a
  // printer need not look (false: not known).
  bool plain_coordinates = false;
  // When details are read: the Placemark's snippet and description, where it
  // has them (references decoded, as names).
  std::optional<std::string_view> snippet = {};
  std::optional<std::string_view> description = {};
};

// Where rows leave the engine: a CSV printer, a test's list, a counter.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Add(const Row& row) = 0;
  // A Placemark was ended without its closing tag, at the end of the text or
  // where another one opened; `at` is the position of its opening tag's '<' in
  // the prepared text. Its rows have been added as if it had been closed.
  virtual void PlacemarkNotClosed(std::uint64_t at) { (void)at; }
};

}  // namespace vestorn
