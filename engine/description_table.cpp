#include "description_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "references.h"
#include "scan_primitives.h"
#include "utf8.h"

namespace vestorn {
namespace {

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

constexpr bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
constexpr bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";          // U+00A0
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";  // U+3000
constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";    // U+FF1A
constexpr std::string_view kFullWidthEquals = "\xEF\xBC\x9D";   // U+FF1D

// The length of the white space that `s` starts with (one ASCII space, a
// no-break space or an ideographic space), or 0.
std::size_t LeadingSpace(std::string_view s) {
  if (s.empty()) return 0;
  if (IsAsciiSpace(s[0])) return 1;
  if (s.starts_with(kNoBreakSpace)) return kNoBreakSpace.size();
  if (s.starts_with(kIdeographicSpace)) return kIdeographicSpace.size();
  return 0;
}

std::size_t TrailingSpace(std::string_view s) {
  if (s.empty()) return 0;
  if (IsAsciiSpace(s.back())) return 1;
  if (s.ends_with(kNoBreakSpace)) return kNoBreakSpace.size();
  if (s.ends_with(kIdeographicSpace)) return kIdeographicSpace.size();
  return 0;
}

std::string_view Trim(std::string_view s) {
  while (const std::size_t n = LeadingSpace(s)) s.remove_prefix(n);
  while (const std::size_t n = TrailingSpace(s)) s.remove_suffix(n);
  return s;
}

// `text` trimmed, its inner runs of ASCII and no-break spaces made one
// space, in place; an ideographic space inside stays, as Japanese text may
// mean it.
void Collapse(std::string& text) {
  const std::string_view s = Trim(text);
  const std::size_t begin = static_cast<std::size_t>(s.data() - text.data());
  const std::size_t end = begin + s.size();
  std::size_t w = 0;
  bool space = false;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (IsAsciiSpace(c) ||
        (c == kNoBreakSpace[0] && std::string_view(text).substr(i).starts_with(kNoBreakSpace))) {
      space = true;
      i += c == kNoBreakSpace[0];
      continue;
    }
    if (space) text[w++] = ' ';
    space = false;
    text[w++] = c;
  }
  text.resize(w);
}

// The key that `text` gives, in `key`.
void KeyOf(std::string_view text, std::string& key) {
  key.assign(text);
  Collapse(key);
  if (key.ends_with(':')) {
    key.pop_back();
  } else if (key.ends_with(kFullWidthColon)) {
    key.resize(key.size() - kFullWidthColon.size());
  }
  key.resize(Trim(key).size());  // "Name :" less its colon leaves a space
}

// HTML's named entities that descriptions use: Latin-1's, typography's, and
// the upper-case forms HTML knows of XML's own.
struct Entity {
  std::string_view name;
  char32_t character;
};

constexpr std::array<std::string_view, 96> kLatin1Entities = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

constexpr Entity kOtherEntities[] = {
    {"amp", '&'},       {"AMP", '&'},       {"lt", '<'},       {"LT", '<'},
    {"gt", '>'},        {"GT", '>'},        {"quot", '"'},     {"QUOT", '"'},
    {"apos", '\''},     {"OElig", 0x152},   {"oelig", 0x153},  {"Scaron", 0x160},
    {"scaron", 0x161},  {"Yuml", 0x178},    {"fnof", 0x192},   {"circ", 0x2C6},
    {"tilde", 0x2DC},   {"ensp", 0x2002},   {"emsp", 0x2003},  {"thinsp", 0x2009},
    {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},   {"rlm", 0x200F},
    {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018}, {"rsquo", 0x2019},
    {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"bdquo", 0x201E},
    {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},  {"hellip", 0x2026},
    {"permil", 0x2030}, {"prime", 0x2032},  {"Prime", 0x2033}, {"lsaquo", 0x2039},
    {"rsaquo", 0x203A}, {"euro", 0x20AC},   {"trade", 0x2122}, {"larr", 0x2190},
    {"uarr", 0x2191},   {"rarr", 0x2192},   {"darr", 0x2193},  {"harr", 0x2194},
    {"minus", 0x2212},  {"infin", 0x221E},  {"asymp", 0x2248}, {"ne", 0x2260},
    {"le", 0x2264},     {"ge", 0x2265},     {"alpha", 0x3B1},  {"beta", 0x3B2},
    {"gamma", 0x3B3},   {"delta", 0x3B4},   {"Delta", 0x394},  {"theta", 0x3B8},
    {"lambda", 0x3BB},  {"mu", 0x3BC},      {"pi", 0x3C0},     {"sigma", 0x3C3},
    {"Sigma", 0x3A3},   {"phi", 0x3C6},     {"omega", 0x3C9},  {"Omega", 0x3A9}};

char32_t NamedEntity(std::string_view name) {
  static const std::vector<Entity> sorted = [] {
    std::vector<Entity> all(std::begin(kOtherEntities), std::end(kOtherEntities));
    for (std::size_t k = 0; k < kLatin1Entities.size(); ++k) {
      all.push_back({kLatin1Entities[k], static_cast<char32_t>(0xA0 + k)});
    }
    std::sort(all.begin(), all.end(),
              [](const Entity& a, const Entity& b) { return a.name < b.name; });
    return all;
  }();
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                                   [](const Entity& e, std::string_view n) { return e.name < n; });
  return it != sorted.end() && it->name == name ? it->character : kNoCharacter;
}

// "#233" or "#xE9": a Unicode scalar value other than NUL.
char32_t ScalarReference(std::string_view ref) {
  const char32_t cp = NumericReference(ref);
  return cp == kNotNumeric || cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) ? kNoCharacter : cp;
}

// Appends `raw` with its references decoded; a '&' that starts none stays.
void AppendDecoded(std::string& out, std::string_view raw) {
  constexpr std::size_t kLongestReference = 32;
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = std::min(raw.find('&', i), raw.size());
    out.append(raw.substr(i, amp - i));
    if (amp == raw.size()) break;
    std::size_t semi = amp + 1;
    const std::size_t limit = std::min(raw.size(), amp + kLongestReference);
    while (semi < limit && (IsAsciiLetter(raw[semi]) || IsAsciiDigit(raw[semi]) ||
                            (semi == amp + 1 && raw[semi] == '#'))) {
      ++semi;
    }
    char32_t cp = kNoCharacter;
    if (semi < limit && raw[semi] == ';' && semi > amp + 1) {
      const std::string_view ref = raw.substr(amp + 1, semi - amp - 1);
      cp = ref[0] == '#' ? ScalarReference(ref) : NamedEntity(ref);
    }
    if (cp == kNoCharacter) {
      out += '&';
      i = amp + 1;
      continue;
    }
    char bytes[4];
    out.append(bytes, EncodeUtf8(cp, bytes));
    i = semi + 1;
  }
}

// What a tag does to the reading.
enum class TagKind : std::uint8_t {
  kOther,
  kTable,
  kRow,
  kCell,
  kHeaderCell,
  kLink,
  kBreak,
  kRaw,
  kPre,  // a line break too, and what it holds is preformatted
};

TagKind KindOf(std::string_view name) {
  if (name == "table") return TagKind::kTable;
  if (name == "tr") return TagKind::kRow;
  if (name == "td") return TagKind::kCell;
  if (name == "th") return TagKind::kHeaderCell;
  if (name == "a") return TagKind::kLink;
  if (name == "script" || name == "style") return TagKind::kRaw;
  if (name == "pre") return TagKind::kPre;
  // Where a line ends: a line break, and the blocks.
  static constexpr std::string_view kBreaks[] = {
      "br",      "p",       "div",     "li",      "ul",         "ol",     "dl",       "dt",
      "dd",      "h1",      "h2",      "h3",      "h4",         "h5",     "h6",       "hr",
      "title",   "center",  "address", "section", "blockquote", "header", "footer",   "article",
      "aside",   "nav",     "main",    "figure",  "figcaption", "form",   "fieldset", "legend",
      "details", "summary", "body",    "html",    "head"};
  for (const std::string_view b : kBreaks) {
    if (name == b) return TagKind::kBreak;
  }
  return TagKind::kOther;
}

// A link in a segment: where its text begins and ends, and its href as
// written (decoded only when it is a value), kept in the segment's hrefs.
struct Link {
  std::size_t begin;
  std::size_t end;  // npos while open
  std::size_t href_at;
  std::size_t href_size;
};

// The text of a cell, or of what stands outside tables, with '\n' where a
// line ends.
struct Segment {
  std::string text;
  std::vector<Link> links;
  std::string hrefs;
  // Where its text stood inside <pre>: each from a line's start to a line's
  // end (npos while open).
  std::vector<std::pair<std::size_t, std::size_t>> pres;
  bool pre_open = false;
  bool header = false;

  std::string_view Href(const Link& link) const {
    return std::string_view(hrefs).substr(link.href_at, link.href_size);
  }
  void Clear() {
    text.clear();
    links.clear();
    hrefs.clear();
    pres.clear();
    pre_open = false;
  }
  // Its first `size` units are read: they go, with the links that begin in
  // them.
  void Drop(std::size_t size) {
    text.erase(0, size);
    std::size_t gone = 0;
    while (gone < links.size() && links[gone].begin < size) ++gone;
    const std::size_t hrefs_gone = gone < links.size() ? links[gone].href_at : hrefs.size();
    links.erase(links.begin(), links.begin() + static_cast<std::ptrdiff_t>(gone));
    hrefs.erase(0, hrefs_gone);
    for (Link& link : links) {
      link.begin -= size;
      if (link.end != std::string_view::npos) link.end -= size;
      link.href_at -= hrefs_gone;
    }
    if (!pres.empty()) DropPres(size);
  }
  void DropPres(std::size_t size);
};

// The ranges inside <pre> lose their first `size` units with the text.
void Segment::DropPres(std::size_t size) {
  std::size_t gone = 0;
  while (gone < pres.size() && pres[gone].second <= size) ++gone;
  pres.erase(pres.begin(), pres.begin() + static_cast<std::ptrdiff_t>(gone));
  for (auto& [begin, end] : pres) {
    begin = begin > size ? begin - size : 0;
    if (end != std::string_view::npos) end -= size;
  }
}

}  // namespace

// Where the reading stands in the text, and what it holds of the cell or
// line being read.
class DescriptionReader::Reading {
 public:
  Reading(Pairs& pairs, std::size_t longest) : pairs_(pairs), longest_(longest) {}

  void Feed(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) i = Step(s, i);
    TakeFreeLines();
  }

  // The text's end: a tag cut short is read as if it were closed.
  void End() {
    switch (step_) {
      case Where::kReference:
        FlushReference();
        break;
      case Where::kOpen:
        Text("<");
        break;
      case Where::kTagName:
        EndTagName();
        EndTag();
        break;
      case Where::kBeforeValue:
        BeginValue();
        EndValue();
        EndTag();
        break;
      case Where::kQuotedValue:
      case Where::kUnquotedValue:
        EndValue();
        EndTag();
        break;
      case Where::kAttributeGap:
      case Where::kAttributeName:
      case Where::kAfterAttributeName:
        EndTag();
        break;
      default:
        break;
    }
    EndRow();
    if (caption_held_) TellCaption();
    TakeLines(free_, free_.text.size());
    Begin();
  }

  void Begin() {
    step_ = Where::kText;
    free_.Clear();
    cells_[0].Clear();
    cells_[1].Clear();
    current_ = &free_;
    free_scanned_ = 0;
    depth_ = 0;
    row_open_ = row_spoilt_ = false;
    cell_count_ = 0;
    pre_depth_ = 0;
    caption_held_ = false;
    caption_.Clear();
  }

 private:
  enum class Where : std::uint8_t {
    kText,
    kReference,     // after a '&' in text: reference_ holds it so far
    kOpen,          // after a '<'
    kOpenBang,      // after "<!": "<!--" may follow
    kOpenBangDash,  // after "<!-"
    kOpenEnd,       // after "</": an end tag if a letter follows
    kSkip,          // up to '>': a declaration, a processing instruction
    kComment,       // up to "-->" after its "<!--"
    kRaw,           // a script's or style's text, up to "</" and its name
    kTagName,
    kAttributeGap,
    kAttributeName,
    kAfterAttributeName,
    kBeforeValue,  // after its '='
    kQuotedValue,
    kUnquotedValue,
  };

  // Reads from s[i] on while the reading stays where it is; returns where it
  // moved on.
  std::size_t Step(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    const char c = s[i];
    switch (step_) {
      case Where::kText: {
        const std::size_t j = scan::FindEither(s, i, '<', '&');
        if (j > i) Text(s.substr(i, j - i));
        if (j == n) return n;
        if (s[j] == '<') {
          step_ = Where::kOpen;
        } else if (current_ != nullptr) {
          reference_.assign(1, '&');
          step_ = Where::kReference;
        }
        return j + 1;
      }
      case Where::kReference:
        return ReadReference(c, i);
      case Where::kOpen:
        if (c == '/' || c == '!' || c == '?') {
          step_ = c == '/' ? Where::kOpenEnd : c == '!' ? Where::kOpenBang : Where::kSkip;
          return i + 1;
        }
        if (IsAsciiLetter(c)) {
          StartTag(false);
          return i;
        }
        Text("<");  // "a < b": a '<' that opens no tag is text
        step_ = Where::kText;
        return i;
      case Where::kOpenBang:
      case Where::kOpenBangDash:
        if (c != '-') {
          step_ = Where::kSkip;
          return i;
        }
        if (step_ == Where::kOpenBangDash) dashes_ = 0;
        step_ = step_ == Where::kOpenBang ? Where::kOpenBangDash : Where::kComment;
        return i + 1;
      case Where::kOpenEnd:
        if (IsAsciiLetter(c)) {
          StartTag(true);
          return i;
        }
        step_ = Where::kSkip;
        return i;
      case Where::kSkip: {
        const std::size_t gt = scan::Find(s, i, '>');
        if (gt == n) return n;
        step_ = Where::kText;
        return gt + 1;
      }
      case Where::kComment:
        return ReadComment(s, i);
      case Where::kRaw:
        return ReadRaw(s, i);
      case Where::kTagName:
        for (; i < n; ++i) {
          const char d = s[i];
          if (IsAsciiSpace(d) || d == '/' || d == '>') {
            EndTagName();
            step_ = Where::kAttributeGap;
            return i;
          }
          if (name_size_ < sizeof name_) name_[name_size_] = AsciiLower(d);
          if (name_size_ <= sizeof name_) ++name_size_;
        }
        return n;
      case Where::kAttributeGap:
        if (c == '>') {
          EndTag();
        } else if (!IsAsciiSpace(c) && c != '/') {
          attribute_size_ = 0;
          AddAttributeUnit(c);
          step_ = Where::kAttributeName;
        }
        return i + 1;
      case Where::kAttributeName:
      case Where::kAfterAttributeName:
        if (IsAsciiSpace(c)) {
          step_ = Where::kAfterAttributeName;
        } else if (c == '=') {
          // Only the first href's value is kept.
          collecting_ =
              !has_href_ && attribute_size_ == 4 && std::string_view(attribute_, 4) == "href";
          step_ = Where::kBeforeValue;
        } else if (step_ == Where::kAfterAttributeName || c == '/' || c == '>') {
          step_ = Where::kAttributeGap;  // no value
          return i;
        } else {
          AddAttributeUnit(c);
        }
        return i + 1;
      case Where::kBeforeValue:
        if (IsAsciiSpace(c)) return i + 1;
        BeginValue();
        if (c == '"' || c == '\'') {
          quote_ = c;
          step_ = Where::kQuotedValue;
          return i + 1;
        }
        step_ = Where::kUnquotedValue;
        return i;
      case Where::kQuotedValue: {
        const std::size_t close = scan::Find(s, i, quote_);
        if (collecting_) Append(href_, s.substr(i, close - i));
        if (close == n) return n;
        EndValue();
        step_ = Where::kAttributeGap;
        return close + 1;
      }
      case Where::kUnquotedValue: {
        std::size_t j = i;
        while (j < n && !IsAsciiSpace(s[j]) && s[j] != '>') ++j;
        if (collecting_) Append(href_, s.substr(i, j - i));
        if (j == n) return n;
        EndValue();
        step_ = Where::kAttributeGap;
        return j;
      }
    }
    return n;
  }

  // After "&...": a character reference or HTML's named entity ends at its
  // ';', within kLongestReference units of the '&'; anything else leaves the
  // '&' and what follows as they stand.
  std::size_t ReadReference(char c, std::size_t i) {
    constexpr std::size_t kLongestReference = 32;
    const std::size_t size = reference_.size();
    if (size < kLongestReference &&
        (IsAsciiLetter(c) || IsAsciiDigit(c) || (size == 1 && c == '#'))) {
      reference_.push_back(c);
      return i + 1;
    }
    if (c == ';' && size > 1 && size < kLongestReference) {
      const std::string_view ref = std::string_view(reference_).substr(1);
      const char32_t cp = ref[0] == '#' ? ScalarReference(ref) : NamedEntity(ref);
      if (cp != kNoCharacter) {
        char bytes[4];
        step_ = Where::kText;
        Text(std::string_view(bytes, static_cast<std::size_t>(EncodeUtf8(cp, bytes) - bytes)));
        return i + 1;
      }
    }
    FlushReference();
    return i;  // the unit is text, read there
  }

  void FlushReference() {
    step_ = Where::kText;
    Text(reference_);
  }

  // Up to "-->", whose dashes follow the "<!--".
  std::size_t ReadComment(std::string_view s, std::size_t i) {
    const std::size_t gt = scan::Find(s, i, '>');
    std::size_t dashes = 0;
    while (dashes < 2 && gt - dashes > i && s[gt - dashes - 1] == '-') ++dashes;
    if (gt - dashes == i) dashes = std::min<std::size_t>(2, dashes + dashes_);
    if (gt == s.size()) {
      dashes_ = static_cast<std::uint8_t>(dashes);
      return gt;
    }
    dashes_ = 0;
    if (dashes == 2) step_ = Where::kText;
    return gt + 1;
  }

  // Up to "</" and the element's name in any letter case, where an end tag
  // is read: the name may go on ("</scripts>").
  std::size_t ReadRaw(std::string_view s, std::size_t i) {
    const std::size_t length = 2 + raw_name_.size();
    const auto want = [this](std::size_t k) {
      return k == 0 ? '<' : k == 1 ? '/' : raw_name_[k - 2];
    };
    for (const std::size_t n = s.size(); i < n; ++i) {
      if (raw_matched_ == 0) {
        i = scan::Find(s, i, '<');
        if (i == n) return n;
      }
      const char c = s[i];
      if ((raw_matched_ < 2 ? c : AsciiLower(c)) == want(raw_matched_)) {
        if (++raw_matched_ == length) {
          StartTag(true);
          name_size_ = raw_name_.size();
          std::copy(raw_name_.begin(), raw_name_.end(), name_);
          return i + 1;
        }
      } else {
        raw_matched_ = c == '<' ? 1 : 0;
      }
    }
    return s.size();
  }

  void StartTag(bool end) {
    step_ = Where::kTagName;
    end_tag_ = end;
    name_size_ = 0;
    has_href_ = collecting_ = false;
    href_.clear();
  }

  // The name, lower-cased; a name longer than any known is no known one.
  void EndTagName() {
    kind_ = KindOf(name_size_ <= sizeof name_ ? std::string_view(name_, name_size_)
                                              : std::string_view());
  }

  void AddAttributeUnit(char c) {
    if (attribute_size_ < sizeof attribute_) attribute_[attribute_size_] = AsciiLower(c);
    if (attribute_size_ <= sizeof attribute_) ++attribute_size_;
  }

  void BeginValue() {
    if (collecting_) href_.clear();
  }
  void EndValue() {
    if (collecting_) has_href_ = true;
    collecting_ = false;
  }

  // The tag read: what it does to the reading.
  void EndTag() {
    step_ = Where::kText;
    switch (kind_) {
      case TagKind::kTable:
        end_tag_ ? CloseTable() : OpenTable();
        break;
      case TagKind::kRow:
        if (depth_ == 0) break;
        EndRow();
        if (!end_tag_) StartRow();
        break;
      case TagKind::kCell:
      case TagKind::kHeaderCell:
        if (depth_ == 0) break;
        current_ = nullptr;
        if (!end_tag_) StartCell(kind_ == TagKind::kHeaderCell);
        break;
      case TagKind::kLink:
        end_tag_ ? CloseLink() : OpenLink();
        break;
      case TagKind::kBreak:
        Text("\n");
        break;
      case TagKind::kPre:
        PreTag();
        break;
      case TagKind::kRaw:
        if (end_tag_) break;
        raw_name_.assign(name_, name_size_);
        raw_matched_ = 0;
        step_ = Where::kRaw;
        break;
      case TagKind::kOther:
        break;
    }
  }

  // Text of the cell or line being read. A value longer than its key asks
  // for is not kept.
  void Text(std::string_view text) {
    if (current_ == nullptr) return;
    if ((pre_depth_ > 0) != current_->pre_open) MarkPre(*current_);
    Append(current_->text, text);
    if (current_ == &cells_[1] && cells_[1].text.size() > value_limit_) {
      value_cut_ = true;
      const bool header = cells_[1].header;
      cells_[1] = Segment();
      cells_[1].header = header;
      current_ = nullptr;
    }
  }

  void PreTag();
  void MarkPre(Segment& segment) const;

  // Room grows as a string's does, but never past the longest text the
  // reading is fed: a value near it would otherwise take twice its size
  // while it moves.
  void Append(std::string& text, std::string_view more) const {
    const std::size_t need = text.size() + more.size();
    if (need > text.capacity()) {
      const std::size_t room = std::max(need, 2 * text.capacity());
      text.reserve(room > longest_ / 2 ? std::max(need, longest_) : room);
    }
    text.append(more);
  }

  void OpenLink() {
    if (current_ == nullptr) return;
    CloseLink();
    const std::string_view href = has_href_ ? std::string_view(href_) : std::string_view();
    if (Trim(href).empty()) return;  // an anchor, no link
    Segment& segment = *current_;
    segment.links.push_back(
        {segment.text.size(), std::string_view::npos, segment.hrefs.size(), href.size()});
    Append(segment.hrefs, href);
  }

  void CloseLink() {
    if (current_ == nullptr || current_->links.empty()) return;
    Link& link = current_->links.back();
    if (link.end == std::string_view::npos) link.end = current_->text.size();
  }

  // Text outside tables ends its lines at a table; a row holding a table is
  // no row of pairs.
  void OpenTable() {
    // A row of one cell above a table is the table's caption: a desktop
    // GIS's pop-up titles its table of attributes so.
    caption_held_ = false;
    TakeLines(free_, free_.text.size());
    free_.Clear();
    free_scanned_ = 0;
    row_open_ = false;
    cells_[0].Clear();
    cells_[1].Clear();
    ++depth_;
    current_ = nullptr;
  }

  void CloseTable() {
    if (depth_ == 0) return;
    EndRow();
    if (caption_held_) TellCaption();
    if (--depth_ > 0) {
      // Back in the cell of a row that the table spoilt.
      row_open_ = true;
      row_spoilt_ = true;
      cell_count_ = 0;
      current_ = nullptr;
    } else {
      current_ = &free_;
    }
  }

  void StartRow() {
    row_open_ = true;
    row_spoilt_ = false;
    cell_count_ = 0;
  }

  // The second cell's text is kept only where its key asks for it.
  void StartCell(bool header) {
    if (!row_open_) StartRow();  // a cell without its <tr>
    if (row_spoilt_) return;
    if (++cell_count_ > 2) return;
    current_ = &cells_[cell_count_ - 1];
    current_->header = header;
    if (cell_count_ == 2) {
      KeyOf(cells_[0].text, key_);
      value_limit_ = key_.empty() ? 0 : pairs_.WantsValue(key_);
      value_cut_ = value_limit_ == 0;
      if (value_cut_) current_ = nullptr;
    }
  }

  void EndRow() {
    current_ = depth_ > 0 ? nullptr : &free_;
    if (!row_open_) return;
    row_open_ = false;
    if (caption_held_) TellCaption();
    if (cell_count_ == 1) HoldCaption();
    if (cell_count_ == 2 && !(cells_[0].header && cells_[1].header)) TakePair();
    cells_[0].Clear();
    cells_[1].Clear();
  }

  void HoldCaption();
  void TellCaption();

  // The key was read as the second cell began; the value is the cell's text
  // made a value in its place.
  void TakePair() {
    if (key_.empty()) return;
    Segment& cell = cells_[1];
    if (value_cut_) {
      value_.clear();
      pairs_.Pair(key_, value_, false);
    } else if (!ValueOf(cell, 0, cell.text.size(), 0, cell.links.size(), value_)) {
      Collapse(cell.text);
      pairs_.Pair(key_, cell.text, true);
    } else {
      pairs_.Pair(key_, value_, true);
    }
  }

  // The lines of the text outside tables that have ended are read as they
  // come: what is kept of it is the line being read.
  void TakeFreeLines() {
    const std::string_view text = free_.text;
    std::size_t taken = text.size();
    while (taken > free_scanned_ && text[taken - 1] != '\n' && text[taken - 1] != '\r') --taken;
    if (taken == free_scanned_) {
      free_scanned_ = text.size();
      return;
    }
    TakeLines(free_, taken);
    free_.Drop(taken);
    free_scanned_ = free_.text.size();
  }

  // Each line "K: V" that begins before `upto` in a segment.
  void TakeLines(const Segment& segment, std::size_t upto) {
    const std::string_view text = segment.text;
    const std::vector<Link>& links = segment.links;
    const auto& pres = segment.pres;
    std::size_t link = 0;
    std::size_t pre = 0;
    for (std::size_t begin = 0; begin < upto;) {
      std::size_t end = begin;
      while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
      while (link < links.size() && links[link].begin < begin) ++link;
      std::size_t last = link;
      while (last < links.size() && links[last].begin <= end) ++last;
      while (pre < pres.size() && pres[pre].second <= begin) ++pre;
      // A line of preformatted text is a log's or a listing's, not a pair.
      if (pre == pres.size() || pres[pre].first > begin) TakeLine(segment, begin, end, link, last);
      begin = end + 1;
    }
  }

  void TakeLine(const Segment& segment, std::size_t begin, std::size_t end, std::size_t first_link,
                std::size_t last_link) {
    const std::string_view line = std::string_view(segment.text).substr(begin, end - begin);
    const auto [separator, length] = FindSeparator(line);
    if (length == 0) return;
    KeyOf(line.substr(0, separator), key_);
    const LineKey kind = LineKeyOf(key_);
    if (kind == LineKey::kNone) return;
    const std::size_t value = begin + separator + length;
    if (!ValueOf(segment, value, end, first_link, last_link, value_)) {
      value_.assign(std::string_view(segment.text).substr(value, end - value));
      Collapse(value_);
    }
    if (value_.empty()) return;
    if (kind == LineKey::kTooLong) {
      pairs_.LongKey(key_);
      return;
    }
    pairs_.Pair(key_, value_, true);
  }

  // Where a line's first separator stands and its length, 0 if it has none.
  static std::pair<std::size_t, std::size_t> FindSeparator(std::string_view line) {
    for (std::size_t k = 0; k < line.size(); ++k) {
      const char c = line[k];
      if (c != ':' && c != '=' && c != kFullWidthColon[0]) continue;
      // "3:30", "1:25000": a time or a ratio.
      if (c == ':' && k > 0 && k + 1 < line.size() && IsAsciiDigit(line[k - 1]) &&
          IsAsciiDigit(line[k + 1])) {
        continue;
      }
      const std::string_view rest = line.substr(k);
      if (c == '=' || (c == ':' && !rest.substr(1).starts_with("//"))) return {k, 1};
      if (rest.starts_with(kFullWidthColon) || rest.starts_with(kFullWidthEquals)) return {k, 3};
    }
    return {line.size(), 0};
  }

  enum class LineKey : std::uint8_t { kNone, kKey, kTooLong };

  // A name: no URL's part, with a letter (any character beyond ASCII counts
  // as one: "2024-05-01 08:00" is a date), not prose; and short, or else
  // told as too long.
  static LineKey LineKeyOf(std::string_view key) {
    if (key.empty() || key.find("//") != std::string_view::npos) return LineKey::kNone;
    // One pass for the letter, the characters and what prose may hold.
    bool letter = false, spaced = false;
    std::size_t characters = 0;
    for (const char c : key) {
      const auto u = static_cast<unsigned char>(c);
      letter = letter || IsAsciiLetter(c) || u >= 0x80;
      spaced = spaced || c == ' ' || c == '@' || c == '#';
      characters += (u & 0xC0) != 0x80;
    }
    if (!letter || (spaced && ReadsAsProse(key))) return LineKey::kNone;
    return characters <= kLongestLineKey ? LineKey::kKey : LineKey::kTooLong;
  }

  // A name is a word or a few, capitalised or not, and may explain itself in
  // brackets ("Population Density (per sq. Km. excluding Greenbelt)"); what
  // reads as prose is no key:
  //  - a handle or a tag ("RT @LATimesPhotos", "#fire"), or an address;
  //  - a sentence: outside brackets, more than five words, most of those
  //    after the first in lower case ("I spoke with him on Weds morning at
  //    3"), unless it asks a question, as a form's field may;
  //  - a question with more after it ("Any questions? Call us").
  static bool ReadsAsProse(std::string_view key) {
    constexpr std::size_t kLongestName = 5;  // words, where most are in lower case
    std::size_t words = 0, lower = 0, depth = 0;
    for (std::size_t k = 0; k < key.size(); ++k) {
      const char c = key[k];
      const bool word_start = k == 0 || key[k - 1] == ' ';
      const char next = k + 1 < key.size() ? key[k + 1] : ' ';
      if (c == '@' && (IsAsciiLetter(next) || IsAsciiDigit(next) || next == '_')) return true;
      if (c == '#' && word_start && IsAsciiLetter(next)) return true;
      if (c == '(' || c == '[') ++depth;
      if ((c == ')' || c == ']') && depth > 0) --depth;
      if (depth > 0) continue;
      if (c == '?' && k + 1 < key.size() && next == ' ') return true;
      if (word_start && c != '(' && c != '[') {
        ++words;
        lower += words > 1 && c >= 'a' && c <= 'z';
      }
    }
    return words > kLongestName && 2 * lower > words - 1 && !key.ends_with('?');
  }

  // Whether segment.text[begin, end) holds one link with nothing but white
  // space beside it: then its href is the value, in `out`. Otherwise the
  // value is the text itself.
  static bool ValueOf(const Segment& segment, std::size_t begin, std::size_t end,
                      std::size_t first_link, std::size_t last_link, std::string& out) {
    const std::string_view text = segment.text;
    const Link* only = nullptr;
    std::size_t count = 0;
    for (std::size_t k = first_link; k < last_link; ++k) {
      if (segment.links[k].begin < begin) continue;  // a link of the key
      only = &segment.links[k];
      ++count;
    }
    if (count != 1) return false;
    const std::size_t link_end = std::min(only->end, end);
    if (!Trim(text.substr(begin, only->begin - begin)).empty() ||
        !Trim(text.substr(link_end, end - link_end)).empty()) {
      return false;
    }
    out.clear();
    AppendDecoded(out, segment.Href(*only));
    Collapse(out);
    return true;
  }

  Pairs& pairs_;
  const std::size_t longest_;
  Where step_ = Where::kText;
  Segment free_;
  Segment cells_[2];
  Segment* current_ = &free_;     // where text goes; none between cells
  std::size_t free_scanned_ = 0;  // free_.text holds no line break before this
  std::size_t depth_ = 0;         // of tables
  bool row_open_ = false;
  bool row_spoilt_ = false;  // it holds a table: no pair of its own
  std::size_t cell_count_ = 0;
  std::size_t pre_depth_ = 0;  // <pre> elements open around the text being read
  // The last row, of one cell, while the row after it may show it a caption.
  Segment caption_;
  bool caption_held_ = false;
  std::string caption_key_;  // room for its lines' keys
  std::string key_, value_;
  std::size_t value_limit_ = 0;  // of the second cell's text, as its key asks
  bool value_cut_ = false;       // it grew past that: not kept
  // The markup being read.
  std::string reference_;
  std::uint8_t dashes_ = 0;  // ending the text read so far in a comment
  bool end_tag_ = false;
  char name_[12] = {};
  std::size_t name_size_ = 0;  // past sizeof name_: longer than any known
  TagKind kind_ = TagKind::kOther;
  char attribute_[4] = {};
  std::size_t attribute_size_ = 0;
  bool has_href_ = false;
  bool collecting_ = false;  // the value being read is the first href's
  char quote_ = '"';
  std::string href_;
  std::string raw_name_;  // of the script or style being passed
  std::size_t raw_matched_ = 0;
};

// Rare tags' work, kept out of the reading's loop so that it stays small.

// A row of one cell: its lines wait for the next row, which may hold a
// table.
void DescriptionReader::Reading::HoldCaption() {
  std::swap(caption_, cells_[0]);
  caption_held_ = true;
}

// The row of one cell before is no caption: its lines are pairs. The key of
// the row being ended stays.
void DescriptionReader::Reading::TellCaption() {
  caption_held_ = false;
  std::swap(key_, caption_key_);
  TakeLines(caption_, caption_.text.size());
  std::swap(key_, caption_key_);
}

// A line break, the preformatted lines between.
void DescriptionReader::Reading::PreTag() {
  if (end_tag_) {
    pre_depth_ -= pre_depth_ > 0 ? 1 : 0;
    Text("\n");
  } else {
    Text("\n");
    ++pre_depth_;
  }
}

// The text about to come stands inside <pre> or not, as the segment's last
// range says.
void DescriptionReader::Reading::MarkPre(Segment& segment) const {
  segment.pre_open = pre_depth_ > 0;
  if (segment.pre_open) {
    segment.pres.emplace_back(segment.text.size(), std::string_view::npos);
  } else {
    segment.pres.back().second = segment.text.size();
  }
}

DescriptionReader::DescriptionReader(Pairs& pairs, std::size_t longest)
    : reading_(std::make_unique<Reading>(pairs, longest)) {}
DescriptionReader::~DescriptionReader() = default;

void DescriptionReader::Begin() {
  reading_->Begin();
}

void DescriptionReader::Feed(std::string_view piece) {
  reading_->Feed(piece);
}

void DescriptionReader::End() {
  reading_->End();
}

void ReadDescriptionTable(std::string_view description, std::vector<DescriptionPair>& out) {
  // A key met again keeps its first value.
  struct FirstOfEach final : DescriptionReader::Pairs {
    explicit FirstOfEach(std::vector<DescriptionPair>& pairs) : out(pairs) {}
    void Pair(std::string_view key, std::string& value, bool) override {
      if (seen.emplace(key).second) out.push_back({std::string(key), value});
    }
    std::vector<DescriptionPair>& out;
    std::unordered_set<std::string> seen;
  };
  out.clear();
  FirstOfEach pairs(out);
  DescriptionReader reader(pairs, description.size());
  reader.Feed(description);
  reader.End();
}

}  // namespace vestorn
