#include "description_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "references.h"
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

// Whether `text` reads `lower`, a lower-case name, in any letter case.
bool EqualsAnyCase(std::string_view text, std::string_view lower) {
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(),
                    [](char a, char b) { return AsciiLower(a) == b; });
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

// The text trimmed, its inner runs of ASCII and no-break spaces made one
// space; an ideographic space inside stays, as Japanese text may mean it.
std::string Collapse(std::string_view s) {
  s = Trim(s);
  std::string text;
  text.reserve(s.size());
  bool space = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (IsAsciiSpace(c) || (c == kNoBreakSpace[0] && s.substr(i).starts_with(kNoBreakSpace))) {
      space = true;
      i += c == kNoBreakSpace[0];
      continue;
    }
    if (space) text += ' ';
    space = false;
    text += c;
  }
  return text;
}

std::string KeyOf(std::string_view text) {
  std::string key = Collapse(text);
  if (key.ends_with(':')) {
    key.pop_back();
  } else if (key.ends_with(kFullWidthColon)) {
    key.resize(key.size() - kFullWidthColon.size());
  }
  key.resize(Trim(key).size());  // "Name :" less its colon leaves a space
  return key;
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
enum class TagKind : std::uint8_t { kOther, kTable, kRow, kCell, kHeaderCell, kLink, kBreak, kRaw };

TagKind KindOf(std::string_view name) {
  if (name == "table") return TagKind::kTable;
  if (name == "tr") return TagKind::kRow;
  if (name == "td") return TagKind::kCell;
  if (name == "th") return TagKind::kHeaderCell;
  if (name == "a") return TagKind::kLink;
  if (name == "script" || name == "style") return TagKind::kRaw;
  // Where a line ends: a line break, and the blocks.
  static constexpr std::string_view kBreaks[] = {
      "br",      "p",       "div",     "li",      "ul",      "ol",         "dl",     "dt",
      "dd",      "h1",      "h2",      "h3",      "h4",      "h5",         "h6",     "hr",
      "pre",     "title",   "center",  "address", "section", "blockquote", "header", "footer",
      "article", "aside",   "nav",     "main",    "figure",  "figcaption", "form",   "fieldset",
      "legend",  "details", "summary", "body",    "html",    "head"};
  for (const std::string_view b : kBreaks) {
    if (name == b) return TagKind::kBreak;
  }
  return TagKind::kOther;
}

class Reader {
 public:
  explicit Reader(std::vector<DescriptionPair>& out) : out_(out) {}

  void Read(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      const std::size_t lt = std::min(s.find('<', i), s.size());
      if (lt > i) Text(s.substr(i, lt - i));
      if (lt == s.size()) break;
      i = Markup(s, lt);
    }
    EndRow();
    TakeLines(free_);
  }

 private:
  struct Link {
    std::size_t begin;
    std::size_t end;        // npos while open
    std::string_view href;  // as written: decoded only when it is a value
  };
  // The text of a cell, or of what stands outside tables, with '\n' where a
  // line ends.
  struct Segment {
    std::string text;
    std::vector<Link> links;
    bool header = false;

    void Clear() {
      text.clear();
      links.clear();
    }
  };

  // The markup at s[i] == '<': returns where the text after it starts.
  std::size_t Markup(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    if (s.substr(i).starts_with("<!--")) return std::min(s.find("-->", i + 4), n - 3) + 3;
    const char next = i + 1 < n ? s[i + 1] : '\0';
    const bool end = next == '/';
    const std::size_t name_begin = i + 1 + (end ? 1 : 0);
    if (name_begin >= n || !IsAsciiLetter(s[name_begin])) {
      if (end || next == '!' || next == '?') return std::min(s.find('>', i), n - 1) + 1;
      Text("<");  // "a < b": a '<' that opens no tag is text
      return i + 1;
    }

    // The name, lower-cased; a name longer than any known is no known one.
    std::string_view name;
    char lower[12];
    std::size_t k = name_begin;
    while (k < n && !IsAsciiSpace(s[k]) && s[k] != '/' && s[k] != '>') ++k;
    if (k - name_begin <= sizeof lower) {
      for (std::size_t j = name_begin; j < k; ++j) lower[j - name_begin] = AsciiLower(s[j]);
      name = std::string_view(lower, k - name_begin);
    }
    const TagKind kind = KindOf(name);

    std::string_view href;
    const std::size_t after = std::min(ReadAttributes(s, k, href) + 1, n);

    switch (kind) {
      case TagKind::kTable:
        end ? CloseTable() : OpenTable();
        break;
      case TagKind::kRow:
        if (depth_ == 0) break;
        EndRow();
        if (!end) StartRow();
        break;
      case TagKind::kCell:
      case TagKind::kHeaderCell:
        if (depth_ == 0) break;
        current_ = nullptr;
        if (!end) StartCell(kind == TagKind::kHeaderCell);
        break;
      case TagKind::kLink:
        end ? CloseLink() : OpenLink(href);
        break;
      case TagKind::kBreak:
        if (current_ != nullptr) current_->text += '\n';
        break;
      case TagKind::kRaw:
        if (!end) return RawTextEnd(s, after, name);
        break;
      case TagKind::kOther:
        break;
    }
    return after;
  }

  // Reads the attributes from s[k] on, whose quoted values may hold '>', and
  // returns where the tag's '>' stands (or the text's end). The first href's
  // value goes to `href`.
  static std::size_t ReadAttributes(std::string_view s, std::size_t k, std::string_view& href) {
    const std::size_t n = s.size();
    bool has_href = false;
    while (k < n && s[k] != '>') {
      if (IsAsciiSpace(s[k]) || s[k] == '/') {
        ++k;
        continue;
      }
      const std::size_t name = k++;
      while (k < n && !IsAsciiSpace(s[k]) && s[k] != '=' && s[k] != '>' && s[k] != '/') ++k;
      const std::string_view attribute = s.substr(name, k - name);
      while (k < n && IsAsciiSpace(s[k])) ++k;
      if (k == n || s[k] != '=') continue;  // no value
      ++k;
      while (k < n && IsAsciiSpace(s[k])) ++k;
      std::string_view value;
      if (k < n && (s[k] == '"' || s[k] == '\'')) {
        const std::size_t close = std::min(s.find(s[k], k + 1), n);
        value = s.substr(k + 1, close - k - 1);
        k = std::min(close + 1, n);
      } else {
        const std::size_t v = k;
        while (k < n && !IsAsciiSpace(s[k]) && s[k] != '>') ++k;
        value = s.substr(v, k - v);
      }
      if (!has_href && EqualsAnyCase(attribute, "href")) {
        href = value;
        has_href = true;
      }
    }
    return k;
  }

  // Where the end tag of a script or style that starts at `from` begins.
  static std::size_t RawTextEnd(std::string_view s, std::size_t from, std::string_view name) {
    for (std::size_t k = s.find("</", from); k != std::string_view::npos; k = s.find("</", k + 2)) {
      if (EqualsAnyCase(s.substr(k + 2, name.size()), name)) return k;
    }
    return s.size();
  }

  void Text(std::string_view raw) {
    if (current_ != nullptr) AppendDecoded(current_->text, raw);
  }

  void OpenLink(std::string_view href) {
    if (current_ == nullptr) return;
    CloseLink();
    if (Trim(href).empty()) return;  // an anchor, no link
    current_->links.push_back({current_->text.size(), std::string_view::npos, href});
  }

  void CloseLink() {
    if (current_ == nullptr || current_->links.empty()) return;
    Link& link = current_->links.back();
    if (link.end == std::string_view::npos) link.end = current_->text.size();
  }

  // Text outside tables ends its lines at a table; a row holding a table is
  // no row of pairs.
  void OpenTable() {
    TakeLines(free_);
    row_open_ = false;
    cells_[0].Clear();
    cells_[1].Clear();
    ++depth_;
    current_ = nullptr;
  }

  void CloseTable() {
    if (depth_ == 0) return;
    EndRow();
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

  void StartCell(bool header) {
    if (!row_open_) StartRow();  // a cell without its <tr>
    if (row_spoilt_) return;
    if (++cell_count_ > 2) return;
    current_ = &cells_[cell_count_ - 1];
    current_->header = header;
  }

  void EndRow() {
    current_ = depth_ > 0 ? nullptr : &free_;
    if (!row_open_) return;
    row_open_ = false;
    if (cell_count_ == 1) TakeLines(cells_[0]);
    if (cell_count_ == 2 && !(cells_[0].header && cells_[1].header)) TakePair();
    cells_[0].Clear();
    cells_[1].Clear();
  }

  void TakePair() {
    std::string key = KeyOf(cells_[0].text);
    if (key.empty()) return;
    const Segment& cell = cells_[1];
    Add(std::move(key), ValueOf(cell, 0, cell.text.size(), 0, cell.links.size()));
  }

  // Each line "K: V" of a segment.
  void TakeLines(Segment& segment) {
    const std::string_view text = segment.text;
    const std::vector<Link>& links = segment.links;
    std::size_t link = 0;
    for (std::size_t begin = 0; begin < text.size();) {
      std::size_t end = begin;
      while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
      while (link < links.size() && links[link].begin < begin) ++link;
      std::size_t last = link;
      while (last < links.size() && links[last].begin <= end) ++last;
      TakeLine(segment, begin, end, link, last);
      begin = end + 1;
    }
    segment.Clear();
  }

  void TakeLine(const Segment& segment, std::size_t begin, std::size_t end, std::size_t first_link,
                std::size_t last_link) {
    const std::string_view line = std::string_view(segment.text).substr(begin, end - begin);
    const auto [separator, length] = FindSeparator(line);
    if (length == 0) return;
    std::string key = KeyOf(line.substr(0, separator));
    if (!IsLineKey(key)) return;
    std::string value = ValueOf(segment, begin + separator + length, end, first_link, last_link);
    if (value.empty()) return;
    Add(std::move(key), std::move(value));
  }

  // Where a line's first separator stands and its length, 0 if it has none.
  static std::pair<std::size_t, std::size_t> FindSeparator(std::string_view line) {
    for (std::size_t k = 0; k < line.size(); ++k) {
      const char c = line[k];
      if (c != ':' && c != '=' && c != kFullWidthColon[0]) continue;
      const std::string_view rest = line.substr(k);
      if (c == '=' || (c == ':' && !rest.substr(1).starts_with("//"))) return {k, 1};
      if (rest.starts_with(kFullWidthColon) || rest.starts_with(kFullWidthEquals)) return {k, 3};
    }
    return {line.size(), 0};
  }

  // Short, no URL's part, and with a letter (any character beyond ASCII
  // counts as one): "12:30" or "2024-05-01 08:00" is a time, not a pair.
  static bool IsLineKey(std::string_view key) {
    if (key.empty() || key.find("//") != std::string_view::npos) return false;
    if (std::none_of(key.begin(), key.end(), [](char c) {
          return IsAsciiLetter(c) || static_cast<unsigned char>(c) >= 0x80;
        })) {
      return false;
    }
    const auto characters = std::count_if(key.begin(), key.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    return static_cast<std::size_t>(characters) <= kLongestLineKey;
  }

  // The text of segment.text[begin, end), or the href of the one link it
  // holds with nothing but white space beside it.
  static std::string ValueOf(const Segment& segment, std::size_t begin, std::size_t end,
                             std::size_t first_link, std::size_t last_link) {
    const std::string_view text = segment.text;
    const Link* only = nullptr;
    std::size_t count = 0;
    for (std::size_t k = first_link; k < last_link; ++k) {
      if (segment.links[k].begin < begin) continue;  // a link of the key
      only = &segment.links[k];
      ++count;
    }
    if (count == 1) {
      const std::size_t link_end = std::min(only->end, end);
      if (Trim(text.substr(begin, only->begin - begin)).empty() &&
          Trim(text.substr(link_end, end - link_end)).empty()) {
        std::string href;
        AppendDecoded(href, only->href);
        return Collapse(href);
      }
    }
    return Collapse(text.substr(begin, end - begin));
  }

  // A key met again keeps its first value: few pairs are compared one by
  // one, many looked up.
  void Add(std::string key, std::string value) {
    constexpr std::size_t kFewPairs = 16;
    if (out_.size() < kFewPairs) {
      for (const DescriptionPair& pair : out_) {
        if (pair.key == key) return;
      }
    } else {
      if (seen_.empty()) {
        for (const DescriptionPair& pair : out_) seen_.insert(pair.key);
      }
      if (!seen_.insert(key).second) return;
    }
    out_.push_back({std::move(key), std::move(value)});
  }

  std::vector<DescriptionPair>& out_;
  std::unordered_set<std::string> seen_;
  Segment free_;
  Segment cells_[2];
  Segment* current_ = &free_;  // where text goes; none between cells
  std::size_t depth_ = 0;      // of tables
  bool row_open_ = false;
  bool row_spoilt_ = false;  // it holds a table: no pair of its own
  std::size_t cell_count_ = 0;
};

}  // namespace

void ReadDescriptionTable(std::string_view description, std::vector<DescriptionPair>& out) {
  out.clear();
  Reader(out).Read(description);
}

}  // namespace vestorn
