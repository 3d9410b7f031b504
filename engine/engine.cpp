#include "engine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "prepare.h"
#include "utf8.h"

namespace vestorn {
namespace {

template <class Char>
constexpr bool IsSpace(Char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

#if defined(__SSE2__)
template <class Char>
__m128i Splat(Char c) {
  if constexpr (sizeof(Char) == 1) {
    return _mm_set1_epi8(static_cast<char>(c));
  } else {
    return _mm_set1_epi16(static_cast<short>(c));
  }
}

// One bit per byte of `v` that belongs to a unit equal to `c`.
template <class Char>
unsigned Matches(__m128i v, __m128i c) {
  const __m128i eq = sizeof(Char) == 1 ? _mm_cmpeq_epi8(v, c) : _mm_cmpeq_epi16(v, c);
  return static_cast<unsigned>(_mm_movemask_epi8(eq));
}
#endif

// The position of the first unit from `pos` on that is `a` or `b`, or the
// text's size. Most searches end within a few units, where a call to memchr
// costs more than the search; SSE2 looks at 16 bytes at a time and never
// reads past the text's end.
template <class Char>
std::size_t FindEither(std::basic_string_view<Char> text, std::size_t pos, Char a, Char b) {
  const std::size_t n = text.size();
  const Char* s = text.data();
  if (pos >= n) return n;
#if defined(__SSE2__)
  constexpr std::size_t kStep = 16 / sizeof(Char);
  const __m128i va = Splat(a);
  const __m128i vb = Splat(b);
  for (; n - pos >= kStep; pos += kStep) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos));
    const unsigned hits = Matches<Char>(v, va) | Matches<Char>(v, vb);
    if (hits != 0) return pos + static_cast<std::size_t>(__builtin_ctz(hits)) / sizeof(Char);
  }
#endif
  while (pos < n && s[pos] != a && s[pos] != b) ++pos;
  return pos;
}

template <class Char>
std::size_t Find(std::basic_string_view<Char> text, std::size_t pos, Char c) {
  return FindEither<Char>(text, pos, c, c);
}

template <class Char>
constexpr Char kCdataOpen[] = {'<', '!', '[', 'C', 'D', 'A', 'T', 'A', '['};
template <class Char>
constexpr Char kCdataClose[] = {']', ']', '>'};

template <class Char>
bool IsCdataAt(std::basic_string_view<Char> text, std::size_t pos) {
  return text.substr(pos, 9) == std::basic_string_view<Char>(kCdataOpen<Char>, 9);
}

// The end of the content of the CDATA section at `pos`, and the position after
// the whole section. A section without its "]]>" runs to the end of the text.
template <class Char>
std::size_t CdataContentEnd(std::basic_string_view<Char> text, std::size_t pos) {
  const std::size_t end = text.find(std::basic_string_view<Char>(kCdataClose<Char>, 3), pos + 9);
  return end == std::basic_string_view<Char>::npos ? text.size() : end;
}

template <class Char>
std::size_t CdataEnd(std::basic_string_view<Char> text, std::size_t pos) {
  const std::size_t end = CdataContentEnd(text, pos);
  return end == text.size() ? end : end + 3;
}

template <class Char>
void AppendCodePoint(std::basic_string<Char>& out, char32_t cp) {
  if constexpr (sizeof(Char) == 1) {
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(EncodeUtf8(cp, bytes) - bytes));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<Char>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<Char>(0xD800 | (cp >> 10)));
    out.push_back(static_cast<Char>(0xDC00 | (cp & 0x3FF)));
  }
}

constexpr bool IsXmlChar(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The character a reference names (the text between '&' and ';'), or
// U+FFFFFFFF where it names none that may stand in XML.
template <class Char>
char32_t ResolveReference(std::basic_string_view<Char> ref) {
  constexpr char32_t kNone = 0xFFFFFFFF;
  auto is = [&](std::string_view name) {
    if (ref.size() != name.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
      const Char c = ref[k];
      if ((c >= 'a' && c <= 'z' ? c - 0x20 : c) != static_cast<Char>(name[k])) return false;
    }
    return true;
  };
  if (is("AMP")) return '&';
  if (is("LT")) return '<';
  if (is("GT")) return '>';
  if (is("QUOT")) return '"';
  if (is("APOS")) return '\'';
  if (ref.size() < 2 || ref[0] != '#') return kNone;

  const bool hex = ref[1] == 'X' || ref[1] == 'x';
  std::size_t k = hex ? 2 : 1;
  if (k == ref.size()) return kNone;
  char32_t cp = 0;
  for (; k < ref.size(); ++k) {
    const Char c = ref[k];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return kNone;
    }
    cp = cp * (hex ? 16 : 10) + digit;
    if (cp > 0x10FFFF) return kNone;
  }
  return IsXmlChar(cp) ? cp : kNone;
}

}  // namespace

// Tags are told by their element name: the content between '<' and '>', less
// white space right after the '<', reads exactly the name, or the name, a white
// space and more that does not end in '/' (attributes, not self-closing). A
// content holding a '<' matches nothing.

namespace {

// An element name in units of Char, compared a machine word at a time.
template <class Char, std::size_t N>
struct Name {
  static constexpr std::size_t kSize = N - 1;
  Char units[kSize] = {};
  constexpr Name(const char (&name)[N]) {
    for (std::size_t k = 0; k < kSize; ++k) units[k] = static_cast<Char>(name[k]);
  }
};

template <class Char>
inline constexpr Name<Char, sizeof "PLACEMARK"> kPlacemarkName{"PLACEMARK"};
template <class Char>
inline constexpr Name<Char, sizeof "/PLACEMARK"> kPlacemarkEndName{"/PLACEMARK"};
template <class Char>
inline constexpr Name<Char, sizeof "NAME"> kNameName{"NAME"};
template <class Char>
inline constexpr Name<Char, sizeof "LINESTRING"> kLineStringName{"LINESTRING"};
template <class Char>
inline constexpr Name<Char, sizeof "COORDINATES"> kCoordinatesName{"COORDINATES"};

// Whether the content `head`, `length`, `last` (see Classify) is the tag of
// `name`. No name is longer than 11 units, so `head` holds it and the unit
// after it.
template <class Char, std::size_t N>
bool IsTagOf(const Name<Char, N>& name, const Char* head, std::uint64_t length, Char last) {
  constexpr std::size_t n = Name<Char, N>::kSize;
  if (length < n || std::memcmp(head, name.units, sizeof name.units) != 0) return false;
  return length == n || (IsSpace(head[n]) && last != '/');
}

// The tag whose content has `length` units, of which `head` holds the first
// min(length, 12) and `last` is the last; the caller has ruled out a '<'.
// Most tags are none of ours, and are known as such by a unit or two.
template <class Char, class Tag>
Tag Classify(const Char* head, std::uint64_t length, Char last) {
  if (length == 0) return Tag::kNone;
  switch (head[0]) {
    case 'P':
      return IsTagOf(kPlacemarkName<Char>, head, length, last) ? Tag::kPlacemark : Tag::kNone;
    case '/':
      return IsTagOf(kPlacemarkEndName<Char>, head, length, last) ? Tag::kPlacemarkEnd : Tag::kNone;
    case 'N':
      return IsTagOf(kNameName<Char>, head, length, last) ? Tag::kName : Tag::kNone;
    case 'L':
      return IsTagOf(kLineStringName<Char>, head, length, last) ? Tag::kLineString : Tag::kNone;
    case 'C':
      return IsTagOf(kCoordinatesName<Char>, head, length, last) ? Tag::kCoordinates : Tag::kNone;
    default:
      return Tag::kNone;
  }
}

}  // namespace

// The tag of a content the caller has found to hold no '<'.
template <class Char>
typename BasicEngine<Char>::Tag BasicEngine<Char>::ClassifyTag(View content) {
  std::size_t k = 0;
  while (k < content.size() && IsSpace(content[k])) ++k;
  content.remove_prefix(k);
  if (content.empty()) return Tag::kNone;
  return Classify<Char, Tag>(content.data(), content.size(), content.back());
}

// A tag cut by a chunk's end keeps just what telling it needs.
template <class Char>
void BasicEngine<Char>::PushTag(TagBuffer& tag, View units) {
  tag.size += units.size();
  if (tag.content == 0) {
    std::size_t k = 0;
    while (k < units.size() && IsSpace(units[k])) ++k;
    units.remove_prefix(k);
  }
  if (units.empty()) return;
  if (Find<Char>(units, 0, '<') != units.size()) tag.spoilt = true;
  const std::size_t take =
      std::min<std::size_t>(units.size(), sizeof tag.head / sizeof(Char) - tag.len);
  std::copy_n(units.data(), take, tag.head + tag.len);
  tag.len = static_cast<std::uint8_t>(tag.len + take);
  tag.content += units.size();
  tag.last = units.back();
}

template <class Char>
typename BasicEngine<Char>::Tag BasicEngine<Char>::CloseTag(TagBuffer& tag) {
  tag.open = false;
  if (tag.spoilt) return Tag::kNone;
  return Classify<Char, Tag>(tag.head, tag.content, tag.last);
}

// The scanner. Outside a tag it only looks for the next '<'; inside one it
// feeds the tag buffer. A Placemark's text is read straight from the chunk
// when it lies in one, and kept in PlacemarkText when it spans chunks.

template <class Char>
void BasicEngine<Char>::BeginScan() {
  tag_ = TagBuffer{};
  in_placemark_ = false;
  PlacemarkText.clear();
  ScanPosition = 0;
  SourceLength = 0;
}

template <class Char>
void BasicEngine<Char>::ScanChunk(View chunk) {
  constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
  const std::size_t n = chunk.size();
  std::size_t from = in_placemark_ ? 0 : kNowhere;  // start of Placemark text in this chunk
  cdata_searched_ = false;
  std::size_t i = 0;
  while (i < n) {
    Tag tag;
    std::uint64_t tag_size;  // units from '<' through '>'
    if (!tag_.open) {
      i = Find<Char>(chunk, i, '<');
      if (i == n) break;
      // One search finds the '>' and tells whether a '<' comes first.
      std::size_t gt = FindEither<Char>(chunk, i + 1, '<', '>');
      const bool spoilt = gt < n && chunk[gt] == '<';
      if (spoilt) gt = Find<Char>(chunk, gt + 1, '>');
      if (gt == n) {  // the tag goes on in the next chunk
        tag_ = TagBuffer{};
        tag_.open = true;
        tag_.size = 1;
        tag_.start = ScanPosition + i;
        PushTag(tag_, chunk.substr(i + 1));
        break;
      }
      tag = spoilt ? Tag::kNone : ClassifyTag(chunk.substr(i + 1, gt - i - 1));
      // Most tags are none of the reader's and need no note.
      if (noting_ && in_placemark_ && (spoilt || chunk[i + 1] == '!' || IsReaderTag(tag))) {
        NoteTag(chunk, i, gt, spoilt, tag);
      }
      tag_size = gt - i + 1;
      i = gt + 1;
    } else {
      const std::size_t gt = Find<Char>(chunk, i, '>');
      PushTag(tag_, chunk.substr(i, gt - i));
      if (gt == n) break;
      i = gt + 1;
      tag_size = tag_.size + 1;
      tag = CloseTag(tag_);
      if (noting_ && in_placemark_) NoteCutTag(tag_, ScanPosition + i, tag);
    }
    if (tag == Tag::kPlacemark) {
      // A new opening tag starts the Placemark over.
      in_placemark_ = true;
      PlacemarkText.clear();
      from = i;
      StartNoting(ScanPosition + i);
    } else if (tag == Tag::kPlacemarkEnd && in_placemark_) {
      in_placemark_ = false;
      ReaderTags tags{noted_.data(), noted_.data() + noted_.size(), noting_,
                      static_cast<std::size_t>(walk_from_)};
      if (PlacemarkText.empty()) {
        Read(chunk.substr(from, i - from - static_cast<std::size_t>(tag_size)), tags);
      } else {
        PlacemarkText.append(chunk.substr(from, i - from));
        PlacemarkText.resize(PlacemarkText.size() - static_cast<std::size_t>(tag_size));
        Read(PlacemarkText, tags);
        PlacemarkText.clear();
      }
      from = kNowhere;
    }
  }
  if (in_placemark_) PlacemarkText.append(chunk.substr(from));
  ScanPosition += n;
}

// Noting the reader's tags. Outside CDATA sections the scanner and the reader
// see the same tags. A section that opens a tag is passed over as the reader
// does when its end lies in the chunk; anything less sure stops the noting,
// and the reader walks the text from there.

template <class Char>
void BasicEngine<Char>::StartNoting(std::uint64_t placemark_start) {
  noted_.clear();
  noting_ = true;
  placemark_start_ = placemark_start;
  walk_from_ = 0;
  cdata_end_ = 0;
}

template <class Char>
void BasicEngine<Char>::StopNoting(std::uint64_t at) {
  noting_ = false;
  walk_from_ = at - placemark_start_;
}

template <class Char>
void BasicEngine<Char>::NoteReaderTag(Tag tag, std::uint64_t start, std::uint64_t end) {
  if (!IsReaderTag(tag)) return;
  // Enough for any usual Placemark; beyond it the reader walks, and memory
  // stays bounded.
  constexpr std::size_t kMostNoted = 4096;
  if (noted_.size() == kMostNoted) return StopNoting(start);
  noted_.push_back({tag, start - placemark_start_, end - placemark_start_});
}

template <class Char>
void BasicEngine<Char>::NoteTag(View chunk, std::size_t lt, std::size_t gt, bool spoilt, Tag tag) {
  const std::uint64_t start = ScanPosition + lt;
  if (start < cdata_end_) return;  // inside a section the reader passes over
  if (chunk[lt + 1] == '!' && IsCdataAt(chunk, lt)) {
    const std::size_t close = FindCdataClose(chunk, lt + 9);
    if (close == chunk.size()) return StopNoting(start);
    cdata_end_ = ScanPosition + close + 3;
    return;
  }
  if (spoilt) return StopNoting(start);
  NoteReaderTag(tag, start, ScanPosition + gt + 1);
}

template <class Char>
void BasicEngine<Char>::NoteCutTag(const TagBuffer& cut, std::uint64_t end, Tag tag) {
  if (cut.start < cdata_end_) return;
  if (cut.spoilt || (cut.len != 0 && cut.head[0] == '!')) return StopNoting(cut.start);
  NoteReaderTag(tag, cut.start, end);
}

// The position of the first "]]>" in the chunk from `from` on, or the
// chunk's size. Searches start further on each time; one that starts before
// the last hit or after a miss has its answer already.
template <class Char>
std::size_t BasicEngine<Char>::FindCdataClose(View chunk, std::size_t from) {
  if (!cdata_searched_ || from < cdata_from_ || from > cdata_close_) {
    const std::size_t close = chunk.find(View(kCdataClose<Char>, 3), from);
    cdata_from_ = from;
    cdata_close_ = close == View::npos ? chunk.size() : close;
    cdata_searched_ = true;
  }
  return cdata_close_;
}

template <class Char>
void BasicEngine<Char>::EndScan() {
  // A Placemark still open at the end makes no row.
  SourceLength = ScanPosition;
  tag_ = TagBuffer{};
  in_placemark_ = false;
  PlacemarkText.clear();
}

template <class Char>
void BasicEngine<Char>::ScanPlacemarks(View source) {
  BeginScan();
  ScanChunk(source);
  EndScan();
}

// The reader. A CDATA section is passed over whole wherever it stands, so
// nothing inside it is taken as a tag.

template <class Char>
std::size_t BasicEngine<Char>::NextReaderTag(View text, std::size_t pos, Tag& tag) const {
  const std::size_t n = text.size();
  std::size_t i = pos;
  while (i < n) {
    i = Find<Char>(text, i, '<');
    if (i == n) break;
    if (IsCdataAt(text, i)) {
      i = CdataEnd(text, i);
      continue;
    }
    // The tag ends at the next '>' outside a CDATA section; a '<' inside
    // spoils it. One pass: every unit is looked at once.
    bool spoilt = false;
    std::size_t end = i + 1;
    for (;;) {
      end = FindEither<Char>(text, end, '<', '>');
      if (end == n || text[end] == '>') break;
      spoilt = true;
      end = IsCdataAt(text, end) ? CdataEnd(text, end) : end + 1;
    }
    if (end == n) break;
    tag = spoilt ? Tag::kNone : ClassifyTag(text.substr(i + 1, end - i - 1));
    i = end + 1;
    if (IsReaderTag(tag)) return i;
  }
  tag = Tag::kNone;
  return n;
}

// The reader's next tag after `pos`: a noted one, as the walk from `pos`
// would find it, or, once they are used up, the walk itself. A read never
// runs past the next tag but by passing over a CDATA section, so the noted
// tags that start before `pos` are only those.
template <class Char>
std::size_t BasicEngine<Char>::NextTag(View text, std::size_t pos, Tag& tag, ReaderTags& tags) const {
  while (tags.next != tags.last && tags.next->start < pos) ++tags.next;
  if (tags.next != tags.last) {
    tag = tags.next->tag;
    return static_cast<std::size_t>((tags.next++)->end);
  }
  if (tags.complete) {
    tag = Tag::kNone;
    return text.size();
  }
  return NextReaderTag(text, std::max(pos, tags.walk_from), tag);
}

// Appends the name that starts at `pos` to name_: every character up to the
// next '<', references decoded, CDATA sections taken as they stand. Returns
// the position of that '<'.
template <class Char>
std::size_t BasicEngine<Char>::ReadName(View text, std::size_t pos) {
  constexpr std::size_t kLongestReference = 32;
  const std::size_t n = text.size();
  std::size_t i = pos;
  while (i < n) {
    const std::size_t j = FindEither<Char>(text, i, '<', '&');
    name_.append(text.substr(i, j - i));
    i = j;
    if (i == n) break;
    if (text[i] == '&') {
      std::size_t semi = i + 1;
      const std::size_t limit = std::min(n, i + kLongestReference);
      while (semi < limit && text[semi] != ';' && text[semi] != '<' && text[semi] != '&') ++semi;
      const char32_t cp = semi < limit && text[semi] == ';'
                              ? ResolveReference(text.substr(i + 1, semi - i - 1))
                              : 0xFFFFFFFF;
      if (cp == 0xFFFFFFFF) {  // not a reference we decode: keep it as it stands
        name_.push_back('&');
        ++i;
        continue;
      }
      AppendCodePoint(name_, cp < 0x10000 ? UpperCaseUnit(static_cast<char16_t>(cp)) : cp);
      i = semi + 1;
    } else if (IsCdataAt(text, i)) {
      name_.append(text.substr(i + 9, CdataContentEnd(text, i) - (i + 9)));
      i = CdataEnd(text, i);
    } else {
      break;
    }
  }
  return i;
}

namespace {

// What a unit means in a coordinates text.
enum class UnitClass : std::uint8_t { kValue, kBlank, kBreak, kComma, kEnd };

constexpr std::array<UnitClass, 256> kUnitClasses = [] {
  std::array<UnitClass, 256> classes{};
  classes[' '] = classes['\t'] = UnitClass::kBlank;
  classes['\r'] = classes['\n'] = UnitClass::kBreak;
  classes[','] = UnitClass::kComma;
  classes['<'] = UnitClass::kEnd;
  return classes;
}();

template <class Char>
UnitClass ClassOf(Char c) {
  const auto u = static_cast<std::make_unsigned_t<Char>>(c);
  if constexpr (sizeof(Char) == 1) {
    return kUnitClasses[u];
  } else {
    return u < 256 ? kUnitClasses[u] : UnitClass::kValue;
  }
}

template <class Char>
std::size_t ValueEnd(std::basic_string_view<Char> text, std::size_t i) {
  while (i < text.size() && ClassOf(text[i]) == UnitClass::kValue) ++i;
  return i;
}

#if defined(__SSE2__)
// The units of a block that are one of `c...`, as 0xFF bytes (0xFFFF units).
template <class Char, class... C>
__m128i AnyOf(__m128i v, C... c) {
  const auto eq = [&](Char u) {
    return sizeof(Char) == 1 ? _mm_cmpeq_epi8(v, Splat(u)) : _mm_cmpeq_epi16(v, Splat(u));
  };
  return (eq(static_cast<Char>(c)) | ...);
}

// Bit k of the result stands for unit k of the 16 bytes of `a` and `b` each:
// 32 units of char, 16 of char16_t.
template <class Char>
std::uint32_t UnitBits(__m128i a, __m128i b) {
  if constexpr (sizeof(Char) == 1) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(a)) |
           static_cast<std::uint32_t>(_mm_movemask_epi8(b)) << 16;
  } else {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
  }
}
#endif

// The first unit from `i` on that is no space, tab or line break.
template <class Char>
std::size_t SkipWhiteSpace(std::basic_string_view<Char> text, std::size_t i) {
  const std::size_t n = text.size();
#if defined(__SSE2__)
  constexpr std::size_t kStep = 16 / sizeof(Char);
  for (; i < n && n - i >= kStep; i += kStep) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const unsigned other =
        ~static_cast<unsigned>(_mm_movemask_epi8(AnyOf<Char>(v, ' ', '\t', '\r', '\n'))) & 0xFFFFu;
    if (other != 0) return i + static_cast<std::size_t>(__builtin_ctz(other)) / sizeof(Char);
  }
#endif
  while (i < n && IsSpace(text[i])) ++i;
  return i;
}

// The values of a tuple that starts at `i` with a value and ends within the
// next 32 units, found from bit masks without a branch per unit: `lon`, `lat`
// and in `end` the unit after the last value. True when they are joined by
// single commas and hold no '"' (so need no quotes); false when the tuple is
// longer, near the text's end, or anything else, which the caller then reads
// unit by unit.
template <class Char>
bool ReadShortPlainValues(std::basic_string_view<Char> text, std::size_t i,
                          std::basic_string_view<Char>& lon, std::basic_string_view<Char>& lat,
                          std::size_t& end) {
#if defined(__SSE2__)
  constexpr std::size_t kUnits = 32;
  if (text.size() - i < kUnits) return false;
  std::uint32_t commas = 0, quotes = 0, stops = 0;
  // 32 units: two blocks of 16 bytes for char, four for char16_t.
  for (std::size_t at = 0; at < kUnits; at += 32 / sizeof(Char)) {
    const auto* p = reinterpret_cast<const __m128i*>(text.data() + i + at);
    const __m128i a = _mm_loadu_si128(p);
    const __m128i b = _mm_loadu_si128(p + 1);
    commas |= UnitBits<Char>(AnyOf<Char>(a, ','), AnyOf<Char>(b, ',')) << at;
    quotes |= UnitBits<Char>(AnyOf<Char>(a, '"'), AnyOf<Char>(b, '"')) << at;
    stops |= UnitBits<Char>(AnyOf<Char>(a, ' ', '\t', '\r', '\n', '<'),
                            AnyOf<Char>(b, ' ', '\t', '\r', '\n', '<'))
             << at;
  }
  if (stops == 0) return false;  // the tuple goes on past the window
  const auto e = static_cast<unsigned>(__builtin_ctz(stops));
  if (e == 0) return false;
  const std::uint32_t inside = commas & ((1u << e) - 1);
  // Unit 0 is a value; a comma must have a value on each side.
  if ((inside & (inside >> 1)) != 0 || ((inside >> (e - 1)) & 1u) != 0) return false;
  if ((quotes & ((1u << e) - 1)) != 0) return false;
  const unsigned first = inside != 0 ? static_cast<unsigned>(__builtin_ctz(inside)) : e;
  lon = text.substr(i, first);
  lat = {};
  if (inside != 0) {
    const std::uint32_t rest = inside & (inside - 1);
    const unsigned second = rest != 0 ? static_cast<unsigned>(__builtin_ctz(rest)) : e;
    lat = text.substr(i + first + 1, second - first - 1);
  }
  end = i + e;
  return true;
#else
  (void)text, (void)i, (void)lon, (void)lat, (void)end;
  return false;
#endif
}

// A tuple as files mostly write it, read in one go from its first value at
// `i`: values joined by single commas, then a line break, or blanks and what
// cannot go on with the tuple (a value, a line break, '<', the text's end).
// Sets `end` to the unit that ends the tuple, where the unit-by-unit walk
// below would hand it over. False for any other tuple, which that walk reads.
template <class Char>
bool ReadPlainTuple(std::basic_string_view<Char> text, std::size_t i,
                    std::basic_string_view<Char>& lon, std::basic_string_view<Char>& lat,
                    std::size_t& end, bool& quote_free) {
  const std::size_t n = text.size();
  std::size_t j;
  quote_free = ReadShortPlainValues(text, i, lon, lat, j);
  if (!quote_free) {
    j = ValueEnd(text, i);
    lon = text.substr(i, j - i);
    lat = {};
    for (unsigned component = 1; j + 1 < n && text[j] == ','; ++component) {
      if (ClassOf(text[j + 1]) != UnitClass::kValue) return false;
      const std::size_t k = ValueEnd(text, j + 1);
      if (component == 1) lat = text.substr(j + 1, k - j - 1);
      j = k;
    }
  }
  while (j < n && ClassOf(text[j]) == UnitClass::kBlank) ++j;
  if (j < n && text[j] == ',') return false;
  end = j;
  return true;
}

// Calls `tuple(lon, lat, quote_free)` for each coordinate tuple of the
// coordinates text at `pos`, up to the next '<'; stops early when it returns
// false. `quote_free` is true when lon and lat are known to hold no '"'. Tuples are
// separated by white space; spaces and tabs next to a comma do not separate
// and are dropped, a line break always separates. Returns where it stopped.
template <class Char, class F>
std::size_t ForEachTuple(std::basic_string_view<Char> text, std::size_t pos, F&& tuple) {
  using View = std::basic_string_view<Char>;
  const std::size_t n = text.size();
  bool in_tuple = false;
  bool space_pending = false;  // spaces or tabs since the last component
  bool after_comma = false;    // the tuple's last non-blank unit was a comma
  unsigned component = 0;
  View lon, lat;
  auto start = [&] {
    in_tuple = true;
    component = 0;
    lon = lat = View();
  };
  std::size_t i = pos;
  while (i < n) {
    switch (ClassOf(text[i])) {
      case UnitClass::kEnd:
        if (in_tuple) tuple(lon, lat, false);
        return i;
      case UnitClass::kBlank:
        space_pending = in_tuple;
        ++i;
        continue;
      case UnitClass::kBreak:
        if (in_tuple) {
          in_tuple = false;
          if (!tuple(lon, lat, false)) return i;
        }
        ++i;
        continue;
      case UnitClass::kComma:
        if (!in_tuple) start();
        ++component;
        after_comma = true;
        space_pending = false;
        ++i;
        continue;
      case UnitClass::kValue:
        break;
    }
    if (in_tuple && space_pending && !after_comma) {
      in_tuple = false;
      if (!tuple(lon, lat, false)) return i;
    }
    if (!in_tuple) {
      // Between tuples the flags are of no account, so the usual tuple can
      // be taken whole, and white space before the next one skipped.
      std::size_t end;
      bool quote_free;
      if (ReadPlainTuple(text, i, lon, lat, end, quote_free)) {
        if (!tuple(lon, lat, quote_free)) return end;
        i = SkipWhiteSpace(text, end);
        continue;
      }
      start();
    }
    const std::size_t j = ValueEnd(text, i + 1);
    if (component == 0) lon = text.substr(i, j - i);
    if (component == 1) lat = text.substr(i, j - i);
    after_comma = false;
    space_pending = false;
    i = j;
  }
  if (in_tuple) tuple(lon, lat, false);
  return i;
}

}  // namespace

template <class Char>
void BasicEngine<Char>::ReadPlacemark(View placemark) {
  Read(placemark, ReaderTags{});
}

template <class Char>
void BasicEngine<Char>::Read(View placemark, ReaderTags tags) {
  name_.clear();
  std::size_t pos = 0;
  for (;;) {
    Tag tag;
    pos = NextTag(placemark, pos, tag, tags);
    if (tag == Tag::kNone) break;
    if (tag == Tag::kName) {
      pos = ReadName(placemark, pos);
    } else if (tag == Tag::kLineString) {
      ReadLineString(placemark, pos, tags);
      return;
    } else {  // the first coordinates: the point's tuple, and nothing after it
      View lon, lat;
      bool quote_free = false;
      ForEachTuple(placemark, pos, [&](View first_lon, View first_lat, bool first_quote_free) {
        lon = first_lon;
        lat = first_lat;
        quote_free = first_quote_free;
        return false;
      });
      (void)quote_free;
      sink_.Add(Row{lat, lon, name_, 0});
      return;
    }
  }
  sink_.Add(Row{{}, {}, name_, 0});
}

// Reads each LineString of the Placemark from the one whose tag ends at `pos`
// on: the first coordinates after a LineString tag give its vertices,
// numbered on across the LineStrings of the Placemark.
template <class Char>
void BasicEngine<Char>::ReadLineString(View placemark, std::size_t pos, ReaderTags& tags) {
  vertex_ = 1;
  for (;;) {
    Tag tag;
    do pos = NextTag(placemark, pos, tag, tags);
    while (tag != Tag::kNone && tag != Tag::kCoordinates);
    if (tag == Tag::kNone) return;
    pos = ReadLineCoordinates(placemark, pos);
    do pos = NextTag(placemark, pos, tag, tags);
    while (tag != Tag::kNone && tag != Tag::kLineString);
    if (tag == Tag::kNone) return;
  }
}

template <class Char>
std::size_t BasicEngine<Char>::ReadLineCoordinates(View placemark, std::size_t pos) {
  return ForEachTuple(placemark, pos, [&](View lon, View lat, bool) {
    if (lat.empty()) return true;  // no latitude: no row, no number used
    sink_.Add(Row{lat, lon, {}, vertex_++});
    return true;
  });
}

template class BasicEngine<char>;

}  // namespace vestorn
