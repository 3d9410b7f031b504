// The searches the engine and the CSV printer spend their time in, each in a
// plain form and, where the machine has SSE2, a form that looks at sixteen
// bytes at a time. The two forms give the same answers (tests compare them);
// the engine calls the unqualified ones, which are the SSE2 form unless the
// build asks for the plain one (VESTORN_SCALAR_SCAN).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && !defined(VESTORN_SCALAR_SCAN)
#define VESTORN_SCAN_SSE2 1
#include <emmintrin.h>
#else
#define VESTORN_SCAN_SSE2 0
#endif

namespace vestorn::scan {

constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where a quick read of a coordinate value stops: white space, '<' (markup),
// or a double quote (which the slow read takes).
constexpr bool IsValueStop(char c) {
  return IsSpace(c) || c == '<' || c == '"';
}

// Units of 32 bytes from a given start, one bit per byte: bit k for byte k.
struct TupleMasks {
  std::uint32_t commas = 0;
  std::uint32_t stops = 0;  // IsValueStop
};

namespace scalar {

// The first position from `pos` on holding `a` or `b`, or the text's size.
inline std::size_t FindEither(std::string_view text, std::size_t pos, char a, char b) {
  const std::size_t n = text.size();
  while (pos < n && text[pos] != a && text[pos] != b) ++pos;
  return pos < n ? pos : n;
}

// The first position from `pos` on holding no space, tab or line break.
inline std::size_t SkipSpace(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  while (pos < n && IsSpace(text[pos])) ++pos;
  return pos < n ? pos : n;
}

// Whether a CSV field must be quoted: it holds a comma, a quote or a line break.
inline bool NeedsQuotes(std::string_view field) {
  for (const char c : field) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// Whether the unit after a '<' may open a Style or StyleMap, as a tag in any
// letter case with white space before its name may, or a comment or a CDATA
// section, which may hide one.
constexpr bool MayOpenStyle(char next) {
  return (next | 0x20) == 's' || next == '!' || IsSpace(next);
}

// The first '<' from `pos` on that may open a style (MayOpenStyle), or that
// ends the text; the text's size where none does.
inline std::size_t FindStyleOpening(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  for (; pos < n; ++pos) {
    if (text[pos] == '<' && (pos + 1 == n || MayOpenStyle(text[pos + 1]))) return pos;
  }
  return n;
}

// The masks of the 32 bytes at `p`.
inline TupleMasks Masks32(const char* p) {
  TupleMasks m;
  for (unsigned k = 0; k < 32; ++k) {
    const std::uint32_t bit = std::uint32_t{1} << k;
    if (p[k] == ',') m.commas |= bit;
    if (IsValueStop(p[k])) m.stops |= bit;
  }
  return m;
}

}  // namespace scalar

#if VESTORN_SCAN_SSE2
namespace sse2 {

inline __m128i Load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i Eq(__m128i v, char c) {
  return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
}
inline unsigned Bits(__m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(v));
}
inline __m128i Space(__m128i v) {
  return _mm_or_si128(_mm_or_si128(Eq(v, ' '), Eq(v, '\t')),
                      _mm_or_si128(Eq(v, '\r'), Eq(v, '\n')));
}

// Never reads past the text's end: the last few bytes are the end of a block
// that overlaps the one before, its bytes before `pos` left out; a text
// shorter than a block is two words side by side, or goes the plain way.
inline std::size_t FindEither(std::string_view text, std::size_t pos, char a, char b) {
  const std::size_t n = text.size();
  const char* s = text.data();
  const auto hits = [&](std::size_t at) {
    return Bits(_mm_or_si128(Eq(Load(s + at), a), Eq(Load(s + at), b)));
  };
  if (n >= 16) {
    const std::size_t last = n - 16;  // where the last whole block starts
    for (; pos <= last; pos += 16) {
      if (const unsigned found = hits(pos); found != 0) {
        return pos + static_cast<std::size_t>(__builtin_ctz(found));
      }
    }
    if (pos >= n) return n;
    const unsigned found = hits(last) >> (pos - last);
    return found != 0 ? pos + static_cast<std::size_t>(__builtin_ctz(found)) : n;
  }
  if (pos >= n) return n;
  if (n < 8) return scalar::FindEither(text, pos, a, b);
  // Two words, the second overlapping the first: bit k for byte k, bit
  // 8 + k for byte n - 8 + k.
  std::uint64_t lo, hi;
  std::memcpy(&lo, s, 8);
  std::memcpy(&hi, s + n - 8, 8);
  const __m128i v = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
  const unsigned found = Bits(_mm_or_si128(Eq(v, a), Eq(v, b)));
  if (const unsigned first = found & 0xFFu & (0xFFu << pos); first != 0) {
    return static_cast<std::size_t>(__builtin_ctz(first));
  }
  const std::size_t from = pos > n - 8 ? pos - (n - 8) : 0;
  const unsigned second = (found >> 8) >> from;
  return second != 0 ? n - 8 + from + static_cast<std::size_t>(__builtin_ctz(second)) : n;
}

inline std::size_t SkipSpace(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  for (; pos < n && n - pos >= 16; pos += 16) {
    const unsigned other = ~Bits(Space(Load(text.data() + pos))) & 0xFFFFu;
    if (other != 0) return pos + static_cast<std::size_t>(__builtin_ctz(other));
  }
  return scalar::SkipSpace(text, pos);
}

// A field of up to 16 bytes is looked at in two overlapping words put
// side by side in one register, one of 16 bytes or more in blocks, the last
// one overlapping the one before: every read stays inside the field.
inline bool NeedsQuotes(std::string_view field) {
  const char* p = field.data();
  const std::size_t n = field.size();
  auto hits = [](__m128i v) {
    return Bits(
        _mm_or_si128(_mm_or_si128(Eq(v, ','), Eq(v, '"')), _mm_or_si128(Eq(v, '\r'), Eq(v, '\n'))));
  };
  if (n < 16) {
    if (n < 4) return scalar::NeedsQuotes(field);
    // Zero bytes fill what the words leave, and zero is none of the four.
    std::uint64_t a = 0, b = 0;
    if (n >= 8) {
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
    } else {
      std::uint32_t a4, b4;
      std::memcpy(&a4, p, 4);
      std::memcpy(&b4, p + n - 4, 4);
      a = a4;
      b = b4;
    }
    return hits(_mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a))) != 0;
  }
  for (std::size_t k = 0; k + 16 <= n; k += 16) {
    if (hits(Load(p + k)) != 0) return true;
  }
  return hits(Load(p + n - 16)) != 0;
}

// Sixteen '<'s at a time with the unit after each; the last units the plain
// way, as a block would read past the text's end.
inline std::size_t FindStyleOpening(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  const char* s = text.data();
  for (; pos + 17 <= n; pos += 16) {
    const __m128i next = Load(s + pos + 1);
    const __m128i opens = _mm_or_si128(
        _mm_or_si128(Eq(_mm_or_si128(next, _mm_set1_epi8(0x20)), 's'), Eq(next, '!')), Space(next));
    if (const unsigned found = Bits(_mm_and_si128(Eq(Load(s + pos), '<'), opens)); found != 0) {
      return pos + static_cast<std::size_t>(__builtin_ctz(found));
    }
  }
  return scalar::FindStyleOpening(text, pos);
}

inline TupleMasks Masks32(const char* p) {
  const __m128i a = Load(p);
  const __m128i b = Load(p + 16);
  const auto join = [](__m128i lo, __m128i hi) { return Bits(lo) | Bits(hi) << 16; };
  TupleMasks m;
  m.commas = join(Eq(a, ','), Eq(b, ','));
  const auto stop = [](__m128i v) {
    return _mm_or_si128(Space(v), _mm_or_si128(Eq(v, '<'), Eq(v, '"')));
  };
  m.stops = join(stop(a), stop(b));
  return m;
}

}  // namespace sse2
namespace fast = sse2;
#else
namespace fast = scalar;
#endif

inline std::size_t FindEither(std::string_view text, std::size_t pos, char a, char b) {
  return fast::FindEither(text, pos, a, b);
}
inline std::size_t Find(std::string_view text, std::size_t pos, char c) {
  return fast::FindEither(text, pos, c, c);
}
inline std::size_t SkipSpace(std::string_view text, std::size_t pos) {
  return fast::SkipSpace(text, pos);
}
inline bool NeedsQuotes(std::string_view field) {
  return fast::NeedsQuotes(field);
}
inline TupleMasks Masks32(const char* p) {
  return fast::Masks32(p);
}
inline std::size_t FindStyleOpening(std::string_view text, std::size_t pos) {
  return fast::FindStyleOpening(text, pos);
}

}  // namespace vestorn::scan
