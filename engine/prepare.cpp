#include "prepare.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "scan_primitives.h"  // VESTORN_SCAN_SSE2
#include "utf8.h"

namespace vestorn {
namespace {

#include "upper_table.inc"

// What a block took from its input and wrote.
struct Run {
  std::size_t read, written;
};

#if VESTORN_SCAN_SSE2
constexpr std::size_t kBlock = 16;

template <bool kUpper>
__m128i UpperBlock(__m128i v) {
  if constexpr (kUpper) {
    // 'a' to 'z' move to the 26 least signed values; nothing else does.
    const __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - 'a')));
    const __m128i lower = _mm_cmpgt_epi8(_mm_set1_epi8(-128 + 26), moved);
    v = _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
  }
  return v;
}

// Prepares the kBlock bytes at `in` into `out`, ASCII letters upper-cased
// when kUpper and the first LF written as CR LF, up to the first byte that
// needs a closer look (another control character but tab, a second LF, a
// non-ASCII byte). Without a branch on where the line ends, which no
// predictor knows. Reads 2 * kBlock bytes at `in`; `out` has room for
// 2 * kBlock + 1, of which only those written count.
template <bool kUpper>
Run CopyBlock(const unsigned char* in, char* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  // Signed, the bytes above 13 are the ASCII characters but the controls;
  // a tab is plain too.
  const __m128i plain =
      _mm_or_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(13)), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
  const unsigned stops = ~static_cast<unsigned>(_mm_movemask_epi8(plain)) & 0xFFFFu;
  const auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
  const auto k = static_cast<unsigned>(__builtin_ctz(lf | 0x10000u));  // kBlock: none
  const auto end = static_cast<unsigned>(__builtin_ctz((stops & ~(1u << k)) | 0x10000u));
  // The bytes before the LF, then CR, then the LF and those after it.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), UpperBlock<kUpper>(v));
  out[k] = '\r';
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 1),
                   UpperBlock<kUpper>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k))));
  return {end, end + (k < end ? 1u : 0u)};
}
#else
constexpr std::size_t kBlock = 8;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The high bit of each zero byte of `v`; above the lowest zero byte a borrow
// may mark more, which is harmless as only the lowest one is used.
constexpr std::uint64_t ZeroBytes(std::uint64_t v) {
  return (v - kOnes) & ~v & kHighBits;
}

// The same, eight bytes in a machine word, a LF left to the closer look:
// here every line break, NUL and non-ASCII byte needs one.
template <bool kUpper>
Run CopyBlock(const unsigned char* in, char* out) {
  std::uint64_t v;
  std::memcpy(&v, in, 8);
  const std::uint64_t special = (v & kHighBits) | ZeroBytes(v) | ZeroBytes(v ^ (kOnes * '\n')) |
                                ZeroBytes(v ^ (kOnes * '\r'));
  if constexpr (kUpper) {
    // Bytes below the first special one are ASCII, so no carry reaches them.
    const std::uint64_t lower = (v + kOnes * 0x1F) & ~(v + kOnes * 0x05) & kHighBits;
    v -= lower >> 2;
  }
  std::memcpy(out, &v, 8);
  const std::size_t plain =
      special == 0 ? kBlock : static_cast<std::size_t>(__builtin_ctzll(special) / 8);
  return {plain, plain};
}
#endif

}  // namespace

char16_t UpperCaseUnit(char16_t unit) {
  return static_cast<char16_t>(unit + kUpperDelta[kUpperIndex[unit >> 8]][unit & 0xFF]);
}

// In place while every capital is as long as its letter (ASCII always is);
// the rest of the text is rebuilt from the first one that is not.
std::size_t UpperCaseText(std::string& text, std::size_t from) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  char bytes[4];
  std::size_t i = from;
  for (; i < text.size(); ++i) {
    if (p[i] < 0x80) {
      if (p[i] >= 'a' && p[i] <= 'z') text[i] = static_cast<char>(p[i] - 0x20);
      continue;
    }
    char32_t cp = 0;
    const int len = DecodeUtf8(p + i, text.size() - i, cp);
    if (len == 0) return i;  // cut short: left for later
    if (len < 0 || cp >= 0x10000) continue;
    const char* end = EncodeUtf8(UpperCaseUnit(static_cast<char16_t>(cp)), bytes);
    const auto size = static_cast<std::size_t>(end - bytes);
    if (size != static_cast<std::size_t>(len)) break;
    std::memcpy(text.data() + i, bytes, size);
    i += size - 1;
  }
  if (i == text.size()) return i;
  const std::size_t rebuilt = i;
  std::string tail;
  while (i < text.size()) {
    char32_t cp = 0;
    const int len = DecodeUtf8(p + i, text.size() - i, cp);
    if (len == 0) break;  // cut short: left for later
    if (len < 0) {        // not from a prepared text; kept as it is
      tail.push_back(text[i++]);
      continue;
    }
    if (cp < 0x10000) cp = UpperCaseUnit(static_cast<char16_t>(cp));
    tail.append(bytes, EncodeUtf8(cp, bytes));
    i += static_cast<std::size_t>(len);
  }
  const std::size_t rest = text.size() - i;
  text.replace(rebuilt, i - rebuilt, tail);
  return text.size() - rest;
}

Status Preparer::Fail(Status status) {
  failed_ = status;
  return status;
}

Status Preparer::Feed(std::string_view bytes, char* out, std::size_t& written) {
  if (letter_case_ == LetterCase::kUpper) {
    return count_utf16_ ? FeedText<true, true>(bytes, out, written)
                        : FeedText<true, false>(bytes, out, written);
  }
  return count_utf16_ ? FeedText<false, true>(bytes, out, written)
                      : FeedText<false, false>(bytes, out, written);
}

template <bool kUpper, bool kCount>
Status Preparer::FeedText(std::string_view bytes, char* out, std::size_t& written) {
  written = 0;
  if (!failed_.ok()) return failed_;

  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::uint64_t base = offset_;  // input offset of p[0]
  std::size_t i = 0;
  char* w = out;
  std::uint64_t units = utf16_length_;
  // On a fault, what was prepared before it still counts as written.
  auto fail = [&](Status status) {
    written = static_cast<std::size_t>(w - out);
    return Fail(status);
  };

  // Appends one decoded character whose sequence began at input offset `at`.
  auto put = [&](char32_t cp, std::uint64_t at) {
    if (cp == 0xFEFF && at == 0) return;  // byte-order mark
    if (cp < 0x10000) {
      if constexpr (kUpper) cp = UpperCaseUnit(static_cast<char16_t>(cp));
      if constexpr (kCount) units += 1;
    } else if constexpr (kCount) {
      units += 2;
    }
    w = EncodeUtf8(cp, w);
  };
  // Appends one ASCII character but a line break or NUL.
  auto put_ascii = [&](unsigned char c) {
    *w++ = static_cast<char>(kUpper && c >= 'a' && c <= 'z' ? c - 0x20 : c);
    if constexpr (kCount) units += 1;
  };

  if (partial_len_ != 0) {
    // Complete the sequence a previous chunk ended in.
    unsigned char seq[4];
    std::memcpy(seq, partial_, partial_len_);
    const std::size_t take = std::min<std::size_t>(4 - partial_len_, n);
    std::memcpy(seq + partial_len_, p, take);
    char32_t cp;
    const int len = DecodeUtf8(seq, partial_len_ + take, cp);
    const std::uint64_t lead_at = base - partial_len_;
    if (len < 0) return fail(Status::NotUtf8(lead_at));
    if (len == 0) {  // still unfinished: the chunk was tiny
      std::memcpy(partial_ + partial_len_, p, take);
      partial_len_ = static_cast<std::uint8_t>(partial_len_ + take);
      offset_ += n;
      return Status::Ok();
    }
    i = static_cast<std::size_t>(len) - partial_len_;
    partial_len_ = 0;
    after_cr_ = false;
    put(cp, lead_at);
  }

  // A CR LF cut by the chunk's end: its LF is taken. From here on a CR takes
  // the LF after it at once.
  bool after_cr = after_cr_;
  if (after_cr && i < n) {
    if (p[i] == '\n') ++i;
    after_cr = false;
  }
  const std::size_t blocks_end = n >= 2 * kBlock ? n - 2 * kBlock + 1 : 0;  // where a block fits
  while (i < n) {
    // A block at a time: upper-case the ASCII letters before the first byte
    // that needs a closer look (NUL, non-ASCII byte and more).
    while (i < blocks_end) {
      const Run run = CopyBlock<kUpper>(p + i, w);
      w += run.written;
      if constexpr (kCount) units += run.written;
      // The next block's place known without waiting for this one's bytes.
      if (run.read != kBlock) {
        i += run.read;
        break;
      }
      i += kBlock;
    }
    if (i == n) break;
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      if (b == '\n' || b == '\r') {
        *w++ = '\r';
        *w++ = '\n';
        if constexpr (kCount) units += 2;
        if (b == '\r') {
          if (i == n) {
            after_cr = true;
          } else if (p[i] == '\n') {
            ++i;
          }
        }
      } else if (b == 0) {
        return fail(Status::NulByte(base + i - 1));
      } else {
        put_ascii(b);
      }
      continue;
    }
    // Non-ASCII characters come in runs (words of other scripts): one at a
    // time up to the next ASCII byte; a lone one but a control character
    // between two words (a space) is taken in the run, where a block would
    // stop at once.
    for (;;) {
      char32_t cp;
      const int len = DecodeUtf8(p + i, n - i, cp);
      if (len < 0) return fail(Status::NotUtf8(base + i));
      if (len == 0) {  // cut by the chunk's end: keep it for the next chunk
        partial_len_ = static_cast<std::uint8_t>(n - i);
        std::memcpy(partial_, p + i, partial_len_);
        i = n;
        break;
      }
      put(cp, base + i);
      i += static_cast<std::size_t>(len);
      if (i == n) break;
      if (p[i] < 0x80) {
        const unsigned char c = p[i];
        if (c < 0x20 || i + 1 == n || p[i + 1] < 0x80) break;
        put_ascii(c);
        ++i;
      }
    }
  }
  after_cr_ = after_cr;

  offset_ = base + n;
  utf16_length_ = units;
  written = static_cast<std::size_t>(w - out);
  return Status::Ok();
}

Status Preparer::Feed(std::string_view bytes, std::string& out) {
  const std::size_t old = out.size();
  out.resize(old + MaxOutput(bytes.size()));
  std::size_t written = 0;
  Status status = Feed(bytes, out.data() + old, written);
  out.resize(old + written);
  return status;
}

Status Preparer::Finish() {
  if (!failed_.ok()) return failed_;
  if (partial_len_ != 0) return Fail(Status::NotUtf8(offset_ - partial_len_));
  return Status::Ok();
}

// Piece by piece through a buffer that stays in the cache, so that the text
// is written once rather than cleared to twice the input's size first. Most
// texts grow only by a CR per line break.
PreparedText PrepareSource(std::string_view bytes, LetterCase letter_case) {
  constexpr std::size_t kPiece = 64 << 10;
  PreparedText result;
  result.text.reserve(bytes.size() + bytes.size() / 16 + 64);
  const std::unique_ptr<char[]> buffer(new char[Preparer::MaxOutput(kPiece)]);
  Preparer preparer(letter_case);
  for (std::size_t at = 0; at < bytes.size() && result.status.ok(); at += kPiece) {
    std::size_t written = 0;
    result.status = preparer.Feed(bytes.substr(at, kPiece), buffer.get(), written);
    result.text.append(buffer.get(), written);
  }
  if (result.status.ok()) result.status = preparer.Finish();
  if (!result.status.ok()) {
    result.text.clear();
    return result;
  }
  result.utf16_length = preparer.utf16_length();
  return result;
}

namespace {

// Prepares input pieces while watching for the pieces that give the wanted
// units: such a piece is fed again in halves from the state before it, down
// to the one byte.
class OffsetFinder {
 public:
  OffsetFinder(const std::vector<std::uint64_t>& at, LetterCase letter_case)
      : at_(at), preparer_(letter_case) {}

  bool done() const { return found_.size() == at_.size(); }
  std::uint64_t bytes_read() const { return preparer_.bytes_read(); }
  std::vector<std::uint64_t>& found() { return found_; }

  // False when the input does not prepare. A piece that holds a fault is fed
  // half by half, so that the units before the fault are found however the
  // reads cut the input.
  bool Feed(const char* p, std::size_t n) {
    if (n == 0 || done()) return true;
    const Preparer before = preparer_;
    const std::uint64_t offset = preparer_.bytes_read();
    std::size_t written = 0;
    if (!preparer_.Feed(std::string_view(p, n), out_.get(), written).ok()) {
      if (n == 1) return false;
      preparer_ = before;
      return Feed(p, n / 2) && Feed(p + n / 2, n - n / 2);
    }
    if (prepared_ + written <= at_[found_.size()]) {
      prepared_ += written;
      return true;
    }
    if (n == 1) {
      prepared_ += written;
      while (!done() && prepared_ > at_[found_.size()]) found_.push_back(offset);
      return true;
    }
    preparer_ = before;
    return Feed(p, n / 2) && Feed(p + n / 2, n - n / 2);
  }

  static constexpr std::size_t kBlock = 64 << 10;

 private:
  const std::vector<std::uint64_t>& at_;
  std::vector<std::uint64_t> found_;
  Preparer preparer_;
  std::uint64_t prepared_ = 0;  // units of prepared text so far
  std::unique_ptr<char[]> out_{new char[Preparer::MaxOutput(kBlock)]};
};

}  // namespace

std::vector<std::uint64_t> InputOffsetsOf(const std::vector<std::uint64_t>& at, const ReadAt& read,
                                          LetterCase letter_case) {
  OffsetFinder finder(at, letter_case);
  const std::unique_ptr<char[]> input(new char[OffsetFinder::kBlock]);
  while (!finder.done()) {
    const std::size_t n = read(finder.bytes_read(), input.get(), OffsetFinder::kBlock);
    if (n == 0 || !finder.Feed(input.get(), n)) break;
  }
  return std::move(finder.found());
}

}  // namespace vestorn
