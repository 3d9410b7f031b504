// Coordinate tuples, read from a coordinates text that comes in pieces.
//
// A tuple is `lon,lat[,alt[,more...]]`. Tuples are separated by white space; spaces
// and tabs next to a comma do not separate and are dropped, a line break
// always does. Values joined by commas alone, more than three of them
// (`1,2,3,4,5,6`, as some exporters write a line), are tuples of three, as
// Google Earth and GDAL read them: a tuple's fourth value, where no blank or
// comment came since the tuple began, begins the next one. That is a guess,
// which guessed() tells. A '<' ends
// the text, unless it opens a comment, which the caller passes on as Blank().
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "scan_primitives.h"

namespace vestorn {

class TupleReader {
 public:
  // What a unit means in a coordinates text.
  enum class Class : std::uint8_t { kValue, kBlank, kBreak, kComma, kEnd };

  static Class ClassOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

  // A coordinates text begins.
  void Start() {
    in_tuple_ = false;
    guessed_ = false;
    after_blank_ = false;
  }
  // Values joined by commas alone were read as tuples of three in this text.
  bool guessed() const { return guessed_; }

  // Reads `text` from `i` up to its first '<' or its end, and calls
  // `tuple(lon, lat, alt, plain)` for every tuple completed on the way
  // (`plain`: lon and lat are known to hold no '"'); stops at once when that
  // returns false. Returns the position where it stopped. The views handed over are
  // valid during the call.
  template <class F>
  std::size_t Read(std::string_view text, std::size_t i, F&& tuple);

  // Whether a value that came next would begin a tuple of its own: none is
  // in progress, or the one in progress ended at a blank (and End() gives
  // it as that value would).
  bool AtTupleEnd() const { return !in_tuple_ || (space_pending_ && !after_comma_); }

  // A comment inside the coordinates: like a space.
  void Blank() {
    space_pending_ = in_tuple_;
    spaced_ = spaced_ || in_tuple_;
    after_blank_ = true;
  }

  // The coordinates end (at a tag, a CDATA section, the Placemark's or the
  // text's end): a tuple in progress is complete.
  template <class F>
  void End(F&& tuple) {
    if (!in_tuple_) return;
    in_tuple_ = false;
    tuple(std::string_view(lon_), std::string_view(lat_), std::string_view(alt_), false);
  }

 private:
  static constexpr std::array<Class, 256> kClasses = [] {
    std::array<Class, 256> classes{};
    classes[' '] = classes['\t'] = Class::kBlank;
    classes['\r'] = classes['\n'] = Class::kBreak;
    classes[','] = Class::kComma;
    classes['<'] = Class::kEnd;
    return classes;
  }();

  static std::size_t ValueEnd(std::string_view text, std::size_t i) {
    while (i < text.size() && ClassOf(text[i]) == Class::kValue) ++i;
    return i;
  }
  static bool ReadShortValues(std::string_view text, std::size_t i, std::string_view& lon,
                              std::string_view& lat, std::string_view& alt, std::size_t& end,
                              bool& plain);
  static bool ReadWholeTuple(std::string_view text, std::size_t i, std::string_view& lon,
                             std::string_view& lat, std::string_view& alt, std::size_t& end,
                             bool& plain);

  void Begin() {
    in_tuple_ = true;
    spaced_ = false;
    component_ = 0;
    lon_.clear();
    lat_.clear();
    alt_.clear();
  }

  bool in_tuple_ = false;
  bool space_pending_ = false;  // spaces or tabs since the last component
  bool after_comma_ = false;    // the tuple's last unit other than a blank was a comma
  bool spaced_ = false;         // the tuple holds a blank or a comment
  bool after_blank_ = false;    // the last unit read was a blank or a comment
  bool guessed_ = false;
  std::uint32_t component_ = 0;
  // The tuple being read unit by unit; it may span pieces, so it is kept.
  std::string lon_, lat_, alt_;
};

// The values of a tuple that starts at `i` with a value and ends within the
// next 32 units, found from bit masks without a branch per unit: `lon`, `lat`
// and in `end` the unit after the last value. True when they are joined by
// single commas (and so hold no comma, line break or '"': `plain`); false
// when the tuple is longer, near the text's end, holds a '"', or anything
// else.
inline bool TupleReader::ReadShortValues(std::string_view text, std::size_t i,
                                         std::string_view& lon, std::string_view& lat,
                                         std::string_view& alt, std::size_t& end, bool& plain) {
  if (text.size() - i < 32) return false;
  const scan::TupleMasks m = scan::Masks32(text.data() + i);
  if (m.stops == 0) return false;  // the tuple goes on past the window
  const auto e = static_cast<unsigned>(__builtin_ctz(m.stops));
  if (e == 0 || text[i + e] == '"') return false;
  const std::uint32_t inside = m.commas & ((std::uint32_t{1} << e) - 1);
  // Unit 0 is a value; a comma must have a value on each side. More than
  // three values are left to the unit-by-unit walk.
  if ((inside & (inside >> 1)) != 0 || ((inside >> (e - 1)) & 1u) != 0) return false;
  const std::uint32_t past_one = inside & (inside - 1);
  if ((past_one & (past_one - 1)) != 0) return false;
  const unsigned first = inside != 0 ? static_cast<unsigned>(__builtin_ctz(inside)) : e;
  lon = text.substr(i, first);
  lat = {};
  alt = {};
  if (inside != 0) {
    const std::uint32_t rest = inside & (inside - 1);
    const unsigned second = rest != 0 ? static_cast<unsigned>(__builtin_ctz(rest)) : e;
    lat = text.substr(i + first + 1, second - first - 1);
    if (rest != 0) {
      const std::uint32_t after = rest & (rest - 1);
      const unsigned third = after != 0 ? static_cast<unsigned>(__builtin_ctz(after)) : e;
      alt = text.substr(i + second + 1, third - second - 1);
    }
  }
  end = i + e;
  plain = true;
  return true;
}

// A tuple as files mostly write it, taken whole from its first value at `i`:
// values joined by single commas, then blanks, then what cannot go on with
// the tuple (a value, a line break, a '<' that opens no comment). Sets `end`
// to that unit. False for any other tuple, and for one that may go on past
// the text's end: the unit-by-unit walk reads those.
inline bool TupleReader::ReadWholeTuple(std::string_view text, std::size_t i, std::string_view& lon,
                                        std::string_view& lat, std::string_view& alt,
                                        std::size_t& end, bool& plain) {
  const std::size_t n = text.size();
  std::size_t j;
  if (!ReadShortValues(text, i, lon, lat, alt, j, plain)) {
    plain = false;
    j = ValueEnd(text, i);
    lon = text.substr(i, j - i);
    lat = {};
    alt = {};
    for (unsigned component = 1; j < n && text[j] == ','; ++component) {
      if (component == 3 || j + 1 == n || ClassOf(text[j + 1]) != Class::kValue) return false;
      const std::size_t k = ValueEnd(text, j + 1);
      if (component == 1) lat = text.substr(j + 1, k - j - 1);
      if (component == 2) alt = text.substr(j + 1, k - j - 1);
      j = k;
    }
  }
  while (j < n && ClassOf(text[j]) == Class::kBlank) ++j;
  if (j == n || text[j] == ',') return false;
  if (text[j] == '<' && (j + 1 == n || text[j + 1] == '!')) return false;
  end = j;
  return true;
}

template <class F>
std::size_t TupleReader::Read(std::string_view text, std::size_t i, F&& tuple) {
  const std::size_t n = text.size();
  while (i < n) {
    switch (ClassOf(text[i])) {
      case Class::kEnd:
        return i;
      case Class::kBlank:
        space_pending_ = in_tuple_;
        spaced_ = spaced_ || in_tuple_;
        after_blank_ = true;
        ++i;
        continue;
      case Class::kBreak:
        after_blank_ = false;
        if (in_tuple_) {
          in_tuple_ = false;
          if (!tuple(std::string_view(lon_), std::string_view(lat_), std::string_view(alt_),
                     false)) {
            return i;
          }
        }
        ++i;
        continue;
      case Class::kComma:
        // A tuple that begins with a comma after a blank holds the blank.
        if (!in_tuple_) {
          Begin();
          spaced_ = after_blank_;
        }
        after_blank_ = false;
        ++component_;
        after_comma_ = true;
        space_pending_ = false;
        ++i;
        continue;
      case Class::kValue:
        after_blank_ = false;
        break;
    }
    if (in_tuple_ && space_pending_ && !after_comma_) {
      in_tuple_ = false;
      if (!tuple(std::string_view(lon_), std::string_view(lat_), std::string_view(alt_), false)) {
        return i;
      }
    } else if (in_tuple_ && component_ >= 3 && !spaced_) {
      // A fourth value joined by commas alone begins the next tuple, in the
      // place its commas give it there (tuples of empty values between give
      // no row and are not handed on).
      in_tuple_ = false;
      if (!tuple(std::string_view(lon_), std::string_view(lat_), std::string_view(alt_), false)) {
        return i;
      }
      guessed_ = true;
      if (const std::uint32_t place = component_ % 3; place != 0) {
        Begin();
        component_ = place;
      }
    }
    if (!in_tuple_) {
      // Between tuples the flags are of no account, so the usual tuples can
      // be taken whole, one after the other, with the white space between
      // them skipped.
      std::string_view lon, lat, alt;
      std::size_t end;
      bool plain;
      while (ReadWholeTuple(text, i, lon, lat, alt, end, plain)) {
        if (!tuple(lon, lat, alt, plain)) return end;
        i = end;
        if (ClassOf(text[i]) == Class::kValue) continue;
        i = scan::SkipSpace(text, i);
        if (i == n || ClassOf(text[i]) != Class::kValue) {
          after_blank_ = i > end && ClassOf(text[i - 1]) == Class::kBlank;
          break;
        }
      }
      if (i == n || ClassOf(text[i]) != Class::kValue) continue;
      Begin();
    }
    // Each component gets one run of value units, but a run cut by the end
    // of a piece goes on in the next.
    const std::size_t j = ValueEnd(text, i + 1);
    if (component_ == 0) lon_.append(text.substr(i, j - i));
    if (component_ == 1) lat_.append(text.substr(i, j - i));
    if (component_ == 2) alt_.append(text.substr(i, j - i));
    after_comma_ = false;
    space_pending_ = false;
    i = j;
  }
  return n;
}

// A track's point, `lon lat [alt]`: values separated by white space (or a
// comma, which no value holds), read
// from a text that comes in pieces. A '<' ends the text, unless it opens a
// comment, which the caller passes on as Blank().
class CoordReader {
 public:
  void Start() {
    component_ = 0;
    in_value_ = false;
    lon_.clear();
    lat_.clear();
    alt_.clear();
  }

  // Reads `text` from `i` up to its first '<' or its end; returns where it
  // stopped.
  std::size_t Read(std::string_view text, std::size_t i) {
    const std::size_t n = text.size();
    while (i < n) {
      const char c = text[i];
      if (c == '<') return i;
      if (scan::IsSpace(c) || c == ',') {
        Blank();
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      while (j < n && !scan::IsSpace(text[j]) && text[j] != '<' && text[j] != ',') ++j;
      if (component_ == 0) lon_.append(text.substr(i, j - i));
      if (component_ == 1) lat_.append(text.substr(i, j - i));
      if (component_ == 2) alt_.append(text.substr(i, j - i));
      in_value_ = true;
      i = j;
    }
    return n;
  }

  // White space, a comma or a comment: the value in progress is complete.
  void Blank() {
    if (!in_value_) return;
    in_value_ = false;
    if (component_ < 3) ++component_;
  }

  std::string_view lon() const { return lon_; }
  std::string_view lat() const { return lat_; }
  std::string_view alt() const { return alt_; }

 private:
  std::uint8_t component_ = 0;  // values complete so far, counted up to 3
  bool in_value_ = false;
  std::string lon_, lat_, alt_;
};

}  // namespace vestorn
