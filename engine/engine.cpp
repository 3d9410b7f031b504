#include "engine.h"

#include <algorithm>
#include <cstring>

#include "prepare.h"

namespace vestorn {
namespace {

template <class Char>
constexpr bool IsSpace(Char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

template <class Char>
std::size_t Find(std::basic_string_view<Char> text, std::size_t pos, Char c) {
  if constexpr (sizeof(Char) == 1) {
    if (pos >= text.size()) return text.size();
    const void* hit = std::memchr(text.data() + pos, c, text.size() - pos);
    return hit ? static_cast<std::size_t>(static_cast<const Char*>(hit) - text.data()) : text.size();
  } else {
    while (pos < text.size() && text[pos] != c) ++pos;
    return pos;
  }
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
    if (cp < 0x80) {
      out.push_back(static_cast<Char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<Char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<Char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<Char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<Char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<Char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<Char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<Char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<Char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<Char>(0x80 | (cp & 0x3F)));
    }
  } else {
    if (cp < 0x10000) {
      out.push_back(static_cast<Char>(cp));
    } else {
      cp -= 0x10000;
      out.push_back(static_cast<Char>(0xD800 | (cp >> 10)));
      out.push_back(static_cast<Char>(0xDC00 | (cp & 0x3FF)));
    }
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

// The tag whose content has `length` units, of which `head` holds the first
// min(length, 12) and `last` is the last; the caller has ruled out a '<'.
// Most tags are none of ours, and are known as such by a unit or two.
template <class Char, class Tag>
Tag Classify(const Char* head, std::uint64_t length, Char last) {
  if (length == 0) return Tag::kNone;
  std::string_view name;
  Tag tag;
  switch (head[0]) {
    case 'P': name = "PLACEMARK", tag = Tag::kPlacemark; break;
    case '/': name = "/PLACEMARK", tag = Tag::kPlacemarkEnd; break;
    case 'N': name = "NAME", tag = Tag::kName; break;
    case 'L': name = "LINESTRING", tag = Tag::kLineString; break;
    case 'C': name = "COORDINATES", tag = Tag::kCoordinates; break;
    default: return Tag::kNone;
  }
  const std::size_t n = name.size();
  if (length < n) return Tag::kNone;
  for (std::size_t i = 1; i < n; ++i) {
    if (head[i] != static_cast<Char>(name[i])) return Tag::kNone;
  }
  if (length == n || (IsSpace(head[n]) && last != '/')) return tag;
  return Tag::kNone;
}

}  // namespace

template <class Char>
typename Engine<Char>::Tag Engine<Char>::ClassifyTag(View content) {
  std::size_t k = 0;
  while (k < content.size() && IsSpace(content[k])) ++k;
  content.remove_prefix(k);
  if (content.empty()) return Tag::kNone;
  const Tag tag = Classify<Char, Tag>(content.data(), content.size(), content.back());
  if (tag != Tag::kNone && Find<Char>(content, 0, '<') != content.size()) return Tag::kNone;
  return tag;
}

// A tag cut by a chunk's end keeps just what telling it needs.
template <class Char>
void Engine<Char>::PushTag(TagBuffer& tag, View units) {
  tag.size += units.size();
  if (tag.content == 0) {
    std::size_t k = 0;
    while (k < units.size() && IsSpace(units[k])) ++k;
    units.remove_prefix(k);
  }
  if (units.empty()) return;
  if (Find<Char>(units, 0, '<') != units.size()) tag.spoilt = true;
  const std::size_t take = std::min<std::size_t>(units.size(), sizeof tag.head / sizeof(Char) - tag.len);
  std::copy_n(units.data(), take, tag.head + tag.len);
  tag.len = static_cast<std::uint8_t>(tag.len + take);
  tag.content += units.size();
  tag.last = units.back();
}

template <class Char>
typename Engine<Char>::Tag Engine<Char>::CloseTag(TagBuffer& tag) {
  tag.open = false;
  if (tag.spoilt) return Tag::kNone;
  return Classify<Char, Tag>(tag.head, tag.content, tag.last);
}

// The scanner. Outside a tag it only looks for the next '<'; inside one it
// feeds the tag buffer. A Placemark's text is read straight from the chunk
// when it lies in one, and kept in PlacemarkText when it spans chunks.

template <class Char>
void Engine<Char>::BeginScan() {
  tag_ = TagBuffer{};
  in_placemark_ = false;
  PlacemarkText.clear();
  ScanPosition = 0;
  SourceLength = 0;
}

template <class Char>
void Engine<Char>::ScanChunk(View chunk) {
  constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
  const std::size_t n = chunk.size();
  std::size_t from = in_placemark_ ? 0 : kNowhere;  // start of Placemark text in this chunk
  std::size_t i = 0;
  while (i < n) {
    Tag tag;
    std::uint64_t tag_size;  // units from '<' through '>'
    if (!tag_.open) {
      i = Find<Char>(chunk, i, '<');
      if (i == n) break;
      const std::size_t gt = Find<Char>(chunk, i + 1, '>');
      if (gt == n) {  // the tag goes on in the next chunk
        tag_ = TagBuffer{};
        tag_.open = true;
        tag_.size = 1;
        PushTag(tag_, chunk.substr(i + 1));
        break;
      }
      tag = ClassifyTag(chunk.substr(i + 1, gt - i - 1));
      tag_size = gt - i + 1;
      i = gt + 1;
    } else {
      const std::size_t gt = Find<Char>(chunk, i, '>');
      PushTag(tag_, chunk.substr(i, gt - i));
      if (gt == n) break;
      i = gt + 1;
      tag_size = tag_.size + 1;
      tag = CloseTag(tag_);
    }
    if (tag == Tag::kPlacemark) {
      // A new opening tag starts the Placemark over.
      in_placemark_ = true;
      PlacemarkText.clear();
      from = i;
    } else if (tag == Tag::kPlacemarkEnd && in_placemark_) {
      in_placemark_ = false;
      if (PlacemarkText.empty()) {
        ReadPlacemark(chunk.substr(from, i - from - static_cast<std::size_t>(tag_size)));
      } else {
        PlacemarkText.append(chunk.substr(from, i - from));
        PlacemarkText.resize(PlacemarkText.size() - static_cast<std::size_t>(tag_size));
        ReadPlacemark(PlacemarkText);
        PlacemarkText.clear();
      }
      from = kNowhere;
    }
  }
  if (in_placemark_) PlacemarkText.append(chunk.substr(from));
  ScanPosition += n;
}

template <class Char>
void Engine<Char>::EndScan() {
  // A Placemark still open at the end makes no row.
  SourceLength = ScanPosition;
  tag_ = TagBuffer{};
  in_placemark_ = false;
  PlacemarkText.clear();
}

template <class Char>
void Engine<Char>::ScanPlacemarks(View source) {
  BeginScan();
  ScanChunk(source);
  EndScan();
}

// The reader. A CDATA section is passed over whole wherever it stands, so
// nothing inside it is taken as a tag.

template <class Char>
std::size_t Engine<Char>::NextReaderTag(View text, std::size_t pos, Tag& tag) const {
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
    // spoils it. The '>' is searched again only past a section that ends
    // beyond it, so every unit is looked at once.
    bool spoilt = false;
    std::size_t start = i + 1;
    std::size_t gt = Find<Char>(text, start, '>');
    for (;;) {
      const std::size_t lt = Find<Char>(text.substr(0, gt), start, '<');
      if (lt == gt) break;
      spoilt = true;
      if (IsCdataAt(text, lt)) {
        start = CdataEnd(text, lt);
        if (start > gt) gt = Find<Char>(text, start, '>');
      } else {
        start = lt + 1;
      }
    }
    if (gt == n) break;
    tag = spoilt ? Tag::kNone : ClassifyTag(text.substr(i + 1, gt - i - 1));
    i = gt + 1;
    if (tag == Tag::kName || tag == Tag::kLineString || tag == Tag::kCoordinates) return i;
  }
  tag = Tag::kNone;
  return n;
}

// Appends the name that starts at `pos` to name_: every character up to the
// next '<', references decoded, CDATA sections taken as they stand. Returns
// the position of that '<'.
template <class Char>
std::size_t Engine<Char>::ReadName(View text, std::size_t pos) {
  constexpr std::size_t kLongestReference = 32;
  const std::size_t n = text.size();
  std::size_t i = pos;
  while (i < n) {
    std::size_t j = i;
    while (j < n && text[j] != '<' && text[j] != '&') ++j;
    name_.append(text.substr(i, j - i));
    i = j;
    if (i == n) break;
    if (text[i] == '&') {
      std::size_t semi = i + 1;
      const std::size_t limit = std::min(n, i + kLongestReference);
      while (semi < limit && text[semi] != ';' && text[semi] != '<' && text[semi] != '&') ++semi;
      const char32_t cp =
          semi < limit && text[semi] == ';' ? ResolveReference(text.substr(i + 1, semi - i - 1))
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

// Calls `tuple(lon, lat)` for each coordinate tuple of the coordinates text at
// `pos`, up to the next '<'; stops early when it returns false. Tuples are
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
  for (; i < n; ++i) {
    const Char c = text[i];
    if (c == '<') break;
    if (c == ' ' || c == '\t') {
      space_pending = in_tuple;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (in_tuple) {
        in_tuple = false;
        if (!tuple(lon, lat)) return i;
      }
      continue;
    }
    if (c == ',') {
      if (!in_tuple) start();
      ++component;
      after_comma = true;
      space_pending = false;
      continue;
    }
    if (in_tuple && space_pending && !after_comma) {
      in_tuple = false;
      if (!tuple(lon, lat)) return i;
    }
    if (!in_tuple) start();
    std::size_t j = i + 1;
    while (j < n && !IsSpace(text[j]) && text[j] != ',' && text[j] != '<') ++j;
    if (component == 0) lon = text.substr(i, j - i);
    if (component == 1) lat = text.substr(i, j - i);
    after_comma = false;
    space_pending = false;
    i = j - 1;
  }
  if (in_tuple) tuple(lon, lat);
  return i;
}

}  // namespace

template <class Char>
void Engine<Char>::ReadPlacemark(View placemark) {
  name_.clear();
  std::size_t pos = 0;
  for (;;) {
    Tag tag;
    pos = NextReaderTag(placemark, pos, tag);
    if (tag == Tag::kNone) break;
    if (tag == Tag::kName) {
      pos = ReadName(placemark, pos);
    } else if (tag == Tag::kLineString) {
      ReadLineString(placemark, pos);
      return;
    } else {  // the first coordinates: the point's tuple, and nothing after it
      View lon, lat;
      ForEachTuple(placemark, pos, [&](View first_lon, View first_lat) {
        lon = first_lon;
        lat = first_lat;
        return false;
      });
      EmitRow(lat, lon, name_);
      return;
    }
  }
  EmitRow(View(), View(), name_);
}

// Reads each LineString of the Placemark from the one whose tag ends at `pos`
// on: the first coordinates after a LineString tag give its vertices,
// numbered on across the LineStrings of the Placemark.
template <class Char>
void Engine<Char>::ReadLineString(View placemark, std::size_t pos) {
  std::uint64_t sequence = 1;
  for (;;) {
    Tag tag;
    do pos = NextReaderTag(placemark, pos, tag);
    while (tag != Tag::kNone && tag != Tag::kCoordinates);
    if (tag == Tag::kNone) return;
    pos = ReadLineCoordinates(placemark, pos, sequence);
    do pos = NextReaderTag(placemark, pos, tag);
    while (tag != Tag::kNone && tag != Tag::kLineString);
    if (tag == Tag::kNone) return;
  }
}

template <class Char>
std::size_t Engine<Char>::ReadLineCoordinates(View placemark, std::size_t pos,
                                              std::uint64_t& sequence) {
  return ForEachTuple(placemark, pos, [&](View lon, View lat) {
    if (lat.empty()) return true;  // no latitude: no row, no number used
    Char digits[20];
    Char* end = digits + 20;
    Char* d = end;
    std::uint64_t v = sequence++;
    do *--d = static_cast<Char>('0' + v % 10);
    while ((v /= 10) != 0);
    EmitRow(lat, lon, View(d, static_cast<std::size_t>(end - d)));
    return true;
  });
}

// Rows: fields joined by commas, a field quoted only where it must be.

template <class Char>
void Engine<Char>::AppendField(View field) {
  bool quote = false;
  for (const Char c : field) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  }
  if (!quote) {
    row_.append(field);
    return;
  }
  row_.push_back('"');
  for (const Char c : field) {
    if (c == '"') row_.push_back('"');
    row_.push_back(c);
  }
  row_.push_back('"');
}

template <class Char>
void Engine<Char>::AppendAscii(std::string_view ascii) {
  if constexpr (sizeof(Char) == 1) {
    row_.append(ascii);
  } else {
    row_.append(ascii.begin(), ascii.end());
  }
}

template <class Char>
void Engine<Char>::EmitRow(View lat, View lon, View third) {
  row_.clear();
  AppendField(lat);
  row_.push_back(',');
  AppendField(lon);
  row_.push_back(',');
  AppendField(third);
  AppendAscii(",undefined,undefined");
  sink_.AppendLine(row_);
}

template class Engine<char>;
template class Engine<char16_t>;

}  // namespace vestorn
