// The project's one UTF-8 codec: reading and writing one scalar value. The
// preparation, the reader, the command's messages and the class library's
// texts all go through it.
#pragma once

#include <cstddef>

namespace vestorn {

// The length of the sequence that `p` starts, with its scalar value in `cp`:
// 0 when the `avail` bytes are a well-formed but unfinished start, -1 when
// ill-formed. Ranges as in Unicode's table of well-formed UTF-8 byte
// sequences, so overlong forms, surrogates and values beyond U+10FFFF are
// refused.
inline int DecodeUtf8(const unsigned char* p, std::size_t avail, char32_t& cp) {
  const unsigned char lead = p[0];
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  // Each form written out, the two- and three-byte ones of most text first;
  // a byte is looked at only if the ones before it allow the sequence.
  const auto tail = [](unsigned char b) { return (b & 0xC0u) == 0x80u; };
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (avail < 2) return 0;
    if (!tail(p[1])) return -1;
    cp = (char32_t{lead} & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80;  // range of the second byte
    const unsigned char hi = lead == 0xED ? 0x9F : 0xBF;
    if (avail < 2) return 0;
    if (p[1] < lo || p[1] > hi) return -1;
    if (avail < 3) return 0;
    if (!tail(p[2])) return -1;
    cp = (char32_t{lead} & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF;
    if (avail < 2) return 0;
    if (p[1] < lo || p[1] > hi) return -1;
    if (avail < 3) return 0;
    if (!tail(p[2])) return -1;
    if (avail < 4) return 0;
    if (!tail(p[3])) return -1;
    cp = (char32_t{lead} & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 |
         (p[3] & 0x3Fu);
    return 4;
  }
  return -1;
}

// Writes `cp` (at most U+10FFFF) at `w` and returns the end of what it wrote,
// one to four bytes.
inline char* EncodeUtf8(char32_t cp, char* w) {
  if (cp < 0x80) {
    *w++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *w++ = static_cast<char>(0xC0 | (cp >> 6));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *w++ = static_cast<char>(0xE0 | (cp >> 12));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | (cp >> 18));
    *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return w;
}

}  // namespace vestorn
