// What a conversion is asked for: one struct that the command line and the
// window fill, and that the preparation, the engine and the printer read. A
// new option is a field here and its row in the table of options
// (option_table.h), which parses it, shows it in --help and in the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "styles.h"

namespace vestorn {

// Whether names are upper-cased (the default) or keep the file's own letter
// case; line breaks, the mark and the checks are the same either way.
enum class LetterCase : std::uint8_t { kUpper, kKeep };

// Which Points of a MultiGeometry give point rows.
enum class PointRows : std::uint8_t { kFirst, kAll };
// What a Polygon gives: its first vertex as a point row (the default), a
// vertex row for every vertex of every ring, or one point row at the
// centroid of its outer ring.
enum class PolygonRows : std::uint8_t { kFirst, kVertices, kCentroid };
// How snippets and descriptions are written: as the file gives them, as
// markup, or as plain text; the first is markup unless the plain habits
// are asked for.
enum class DetailsForm : std::uint8_t { kAsAsked, kMarkup, kText };
// How the CSV's lines end.
enum class LineEnd : std::uint8_t { kCrLf, kLf };

struct ConvertOptions {
  // Read each Placemark's snippet and description into its rows.
  bool details = false;
  LetterCase letter_case = LetterCase::kUpper;
  // The columns after description, each set in the order of their names.
  bool ids = false;      // placemark, placemark_name, geometry, part
  bool alt = false;      // alt
  bool time = false;     // when, begin, end
  bool folders = false;  // folder
  // Values of each feature as written, after folder.
  bool modes = false;     // altitude_mode, visibility
  bool view = false;      // view, view_lon ... view_tilt: the viewpoint
  bool overlays = false;  // a row per GroundOverlay: north ... rotation, image
  // Attribute columns after folder: ExtendedData values, key-value pairs read
  // from the description, and a track's sensor arrays on its vertex rows. An
  // empty key list asks for every key the file holds, which a first reading
  // collects.
  bool data = false;
  std::vector<std::string> data_keys = {};
  bool table = false;
  std::vector<std::string> table_keys = {};
  bool track_data = false;
  std::vector<std::string> track_keys = {};  // the track arrays' names, as collected
  PointRows points = PointRows::kFirst;
  PolygonRows polygons = PolygonRows::kFirst;
  // The CSV's dialect: the field separator, and a decimal comma in lat, lon
  // and alt.
  char separator = ',';
  bool decimal_comma = false;
  // Cells of text that a spreadsheet may run as formulas (a name beginning
  // with '=', say) written after an apostrophe, so that it shows them as text.
  bool safe_cells = false;
  DetailsForm details_form = DetailsForm::kAsAsked;
  // The habits of other tools: an empty cell for a missing snippet or
  // description, details as text and the Placemark's name on every row.
  bool plain = false;
  // What a UTF-8 file begins with and how its lines end.
  bool byte_order_mark = true;
  LineEnd line_end = LineEnd::kCrLf;
  // One row per Placemark, its whole geometry as WKT in a last column: the
  // vertex rows, and what --points and --polygons make of them, give way.
  bool wkt = false;
  // Columns after the attribute columns for the style each row's Placemark
  // is drawn with (styles.h); the shared styles of the file, which a first
  // reading collects, and the name of the file within its archive, which a
  // styleUrl may give before its '#'.
  bool style = false;
  std::vector<SharedStyle> styles = {};
  std::string style_document = {};
  // NetworkLinks to KML in the same archive, or in the KML file's folder,
  // are followed: their Placemarks stand where the link does.
  bool links = true;

  // The same rows, field for field.
  bool operator==(const ConvertOptions&) const = default;

  // Whether any column carries text in the file's own letter case: then the
  // text is prepared in its own case and the engine upper-cases names itself.
  bool own_case_columns() const {
    return details || ids || alt || time || folders || modes || view || overlays || data || table ||
           track_data || plain || style;
  }
  // Whether the snippet and description columns hold plain text.
  bool details_as_text() const {
    return details &&
           (details_form == DetailsForm::kText || (details_form == DetailsForm::kAsAsked && plain));
  }
  // Whether rows carry the Placemark's name; --plain asks for it alone.
  bool placemark_name() const { return ids || plain; }
  // Whether a look ahead is needed for the Placemark's name alone, which
  // rows that leave before its end want: the other values ask for none.
  bool name_ahead_only() const { return plain && !values_ahead(); }
  // The letter case the source text is prepared in.
  LetterCase text_case() const {
    return letter_case == LetterCase::kKeep || own_case_columns() ? LetterCase::kKeep
                                                                  : LetterCase::kUpper;
  }
  // Placemark-level values (name, time, modes, viewpoint) that may stand
  // after the geometry must be known before a vertex row leaves: a second
  // reading looks ahead.
  bool needs_lookahead() const { return values_ahead() || plain || style; }
  // Those values but the style's and the name alone, which number the
  // Placemarks from the text's start: the text is then scanned in order,
  // never in pieces.
  bool values_ahead() const {
    return ids || time || modes || view || points == PointRows::kAll || data || table ||
           track_data || wkt;
  }
  // The attribute columns whose keys are left to the file.
  bool data_from_file() const { return data && data_keys.empty(); }
  bool table_from_file() const { return table && table_keys.empty(); }
  bool track_from_file() const { return track_data && track_keys.empty(); }
  // Whether the header's attribute columns must be collected from the file
  // by a first reading before the conversion.
  bool needs_survey() const {
    return data_from_file() || table_from_file() || track_from_file() || style;
  }
};

}  // namespace vestorn
