// Source-text preparation: the bytes of a KML file in, the text the scanner
// walks out.
//
// The prepared text is UTF-8 with a leading byte-order mark dropped, every line
// break made CR LF (a CR LF pair stays, any other CR or LF becomes CR LF) and
// every character upper-cased on its own UTF-16 code unit: a character whose
// capital would take more than one unit (ß, ligatures) and every character
// beyond U+FFFF stay as they are. Ill-formed UTF-8 or a NUL byte anywhere is
// an error carrying the byte offset of the first fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "convert_options.h"
#include "status.h"

namespace vestorn {

// The one-unit upper-case counterpart of a UTF-16 code unit, or the unit
// itself where it has none.
char16_t UpperCaseUnit(char16_t unit);

// Upper-cases the UTF-8 `text` from `from` on as the preparation does, in
// place; returns where a sequence cut short at the end begins (the text's
// size when none is).
std::size_t UpperCaseText(std::string& text, std::size_t from);

// Streaming form: feed the bytes in chunks of any size; the output is the same
// as for the whole input at once. After a failure the preparer stays failed.
class Preparer {
 public:
  // `count_utf16`: count the text's UTF-16 code units, which only the window
  // needs.
  explicit Preparer(LetterCase letter_case = LetterCase::kUpper, bool count_utf16 = true)
      : letter_case_(letter_case), count_utf16_(count_utf16) {}

  // A preparer for the input from byte `offset` on, where the bytes before
  // it left nothing pending (at_rest()): it gives what one preparer of the
  // whole input gives from there, and counts its UTF-16 units from 0.
  Preparer(LetterCase letter_case, bool count_utf16, std::uint64_t offset)
      : Preparer(letter_case, count_utf16) {
    offset_ = offset;
  }
  // No sequence or CR is pending and nothing has failed: the next bytes
  // prepare as they would at the start of a new piece.
  bool at_rest() const { return partial_len_ == 0 && !after_cr_ && failed_.ok(); }

  // Room `out` must have for the prepared text of `n` input bytes.
  static constexpr std::size_t MaxOutput(std::size_t n) { return 2 * n + 8; }

  // Writes the prepared text of `bytes` to `out`, which has MaxOutput() room,
  // and sets `written` to its length. On a fault, what is written is the
  // prepared text of the bytes before the fault; once failed, nothing.
  Status Feed(std::string_view bytes, char* out, std::size_t& written);
  // Appends the prepared text of `bytes` to `out`.
  Status Feed(std::string_view bytes, std::string& out);
  // Reports a sequence cut short by the end of the input.
  Status Finish();

  // UTF-16 code units of the prepared text produced so far, when counted.
  std::uint64_t utf16_length() const { return utf16_length_; }
  // Input bytes consumed so far.
  std::uint64_t bytes_read() const { return offset_; }

 private:
  template <bool kUpper, bool kCount>
  Status FeedText(std::string_view bytes, char* out, std::size_t& written);
  Status Fail(Status status);

  LetterCase letter_case_;
  bool count_utf16_;
  std::uint64_t offset_ = 0;        // input offset of the next byte
  std::uint64_t utf16_length_ = 0;  // output length in UTF-16 units
  unsigned char partial_[4] = {};   // a sequence split by a chunk boundary
  std::uint8_t partial_len_ = 0;
  bool after_cr_ = false;  // the last character written was a CR
  Status failed_;
};

struct PreparedText {
  Status status;
  std::string text;                // UTF-8
  std::uint64_t utf16_length = 0;  // the text's length in UTF-16 code units
};

// The whole input at once.
PreparedText PrepareSource(std::string_view bytes, LetterCase letter_case = LetterCase::kUpper);

// Reads up to `size` bytes of the input at `offset` into `buffer`; returns how
// many it read, 0 at the input's end.
using ReadAt = std::function<std::size_t(std::uint64_t offset, char* buffer, std::size_t size)>;

// The input offsets of the bytes that gave the prepared text's units at `at`
// (ascending; each an ASCII character), found by preparing the input again
// from its start, so only for messages. Stops short where the input does not
// prepare that far.
std::vector<std::uint64_t> InputOffsetsOf(const std::vector<std::uint64_t>& at, const ReadAt& read,
                                          LetterCase letter_case = LetterCase::kUpper);

}  // namespace vestorn
