// What a conversion is asked for: one struct that the command line and the
// window fill, and that the preparation, the engine and the printer read. A
// new option is a field here, its parsing and its usage line.
#pragma once

#include <cstdint>

namespace vestorn {

// Whether the text is upper-cased (the default) or keeps the file's own
// letter case; line breaks, the mark and the checks are the same either way.
enum class LetterCase : std::uint8_t { kUpper, kKeep };

struct ConvertOptions {
  // Read each Placemark's snippet and description into its rows.
  bool details = false;
  // The letter case of the prepared text: kKeep tells tags in any case and
  // decodes references as they are.
  LetterCase letter_case = LetterCase::kUpper;
};

}  // namespace vestorn
