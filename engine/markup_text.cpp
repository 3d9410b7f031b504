#include "markup_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "references.h"
#include "utf8.h"

namespace vestorn {
namespace {

constexpr std::string_view kBreak = "\r\n";
// A cell's mark: a tab would read as the separator of a tab-separated
// table, and a spreadsheet shows none; " | " reads as a column everywhere.
constexpr std::string_view kCellMark = " | ";
constexpr char32_t kNoBreakSpace = 0xA0;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}
bool SameLetters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (Lower(text[k]) != lower[k]) return false;
  }
  return true;
}

// Where `what` (lower case) stands in `text` from `from` on, in any letter
// case; npos for nowhere.
std::size_t FindLetters(std::string_view text, std::size_t from, std::string_view what) {
  for (std::size_t at = from; at + what.size() <= text.size(); ++at) {
    if (SameLetters(text.substr(at, what.size()), what)) return at;
  }
  return std::string_view::npos;
}

// What a tag does to the text around it.
enum class TagMeaning : std::uint8_t { kNothing, kLineBreak, kBlock, kCell, kHidesContent };

TagMeaning MeaningOf(std::string_view name, bool closing) {
  static constexpr std::string_view kBlocks[] = {
      "p",  "div", "tr", "li", "h1", "h2", "h3",    "h4",         "h5",
      "h6", "ul",  "ol", "dl", "dt", "dd", "table", "blockquote", "pre",
  };
  if (SameLetters(name, "br")) return TagMeaning::kLineBreak;
  for (const std::string_view block : kBlocks) {
    if (SameLetters(name, block)) return TagMeaning::kBlock;
  }
  if (closing) return TagMeaning::kNothing;
  if (SameLetters(name, "td") || SameLetters(name, "th")) return TagMeaning::kCell;
  if (SameLetters(name, "script") || SameLetters(name, "style")) return TagMeaning::kHidesContent;
  return TagMeaning::kNothing;
}

// The named references of HTML that descriptions use most, beside XML's.
struct NamedReference {
  std::string_view name;
  char32_t cp;
};
constexpr NamedReference kNamed[] = {
    {"nbsp", kNoBreakSpace}, {"copy", 0xA9},    {"reg", 0xAE},     {"deg", 0xB0},
    {"middot", 0xB7},        {"laquo", 0xAB},   {"raquo", 0xBB},   {"times", 0xD7},
    {"ndash", 0x2013},       {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019},
    {"ldquo", 0x201C},       {"rdquo", 0x201D}, {"bull", 0x2022},  {"hellip", 0x2026},
    {"euro", 0x20AC},
};

// The character a reference names (the text between '&' and ';'), or
// kNotNumeric for none.
char32_t ReferenceNamed(std::string_view ref) {
  static constexpr NamedReference kXml[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const NamedReference& named : kXml) {
    if (SameLetters(ref, named.name)) return named.cp;
  }
  for (const NamedReference& named : kNamed) {
    if (ref == named.name) return named.cp;
  }
  const char32_t cp = NumericReference(ref);
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return kNotNumeric;
  return cp;
}

// The text written over the markup it is read from: what is written never
// passes what has been read, as every mark written stands for markup at
// least as long (a line break for a tag of three bytes or more, a cell's
// mark for "<td>", a space for a byte of white space, a character for its
// reference).
class Writer {
 public:
  explicit Writer(std::string& text) : text_(text) {}

  // Bytes of text, after what the markup before them asks for.
  void Put(std::size_t from, std::size_t size) {
    Marks();
    std::memmove(text_.data() + at_, text_.data() + from, size);
    at_ += size;
    line_open_ = true;
  }
  void PutCharacter(char32_t cp) {
    char bytes[4];
    const auto size = static_cast<std::size_t>(EncodeUtf8(cp, bytes) - bytes);
    Marks();
    std::memcpy(text_.data() + at_, bytes, size);
    at_ += size;
    line_open_ = true;
  }
  void Space() { space_ = true; }
  void LineBreak() { ++breaks_; }
  void Block() {
    if (breaks_ == 0) breaks_ = 1;
  }
  void Cell() { cell_ = true; }
  // The end: nothing after the last text.
  void End() { text_.resize(at_); }

 private:
  // Line breaks come only between lines of text, a cell's mark or a space
  // only between text on the same line.
  void Marks() {
    if (at_ != 0 && breaks_ != 0) {
      for (; breaks_ != 0; --breaks_) Write(kBreak);
      line_open_ = false;
    } else if (line_open_ && cell_) {
      Write(kCellMark);
    } else if (line_open_ && space_) {
      Write(" ");
    }
    breaks_ = 0;
    cell_ = space_ = false;
  }
  void Write(std::string_view mark) {
    std::memcpy(text_.data() + at_, mark.data(), mark.size());
    at_ += mark.size();
  }

  std::string& text_;
  std::size_t at_ = 0;
  bool line_open_ = false;  // text was written on the current line
  std::size_t breaks_ = 0;
  bool cell_ = false, space_ = false;
};

// Where the tag that begins at `lt` ends, after its '>' (a '>' in a quoted
// value is the value's); npos where it does not.
std::size_t TagEnd(std::string_view text, std::size_t lt) {
  char quote = 0;
  for (std::size_t k = lt + 1; k < text.size(); ++k) {
    const char c = text[k];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return k + 1;
    } else if (c == '<') {
      return std::string_view::npos;  // a '<' of its own before any '>'
    }
  }
  return std::string_view::npos;
}

}  // namespace

void MarkupToText(std::string& text) {
  constexpr std::size_t kLongestReference = 32;
  constexpr std::string_view kCommentOpen = "<!--", kCommentClose = "-->";
  constexpr std::string_view kCdataOpen = "<![CDATA[", kCdataClose = "]]>";
  const std::string_view in = text;
  const std::size_t n = in.size();
  Writer out(text);
  // Text with no markup, spaces or references, written as it stands.
  const auto put_plain = [&](std::size_t from, std::size_t to) {
    while (from < to) {
      std::size_t end = from;
      while (end < to && !IsSpace(in[end]) &&
             !(in[end] == '\xC2' && end + 1 < to && in[end + 1] == '\xA0')) {
        ++end;
      }
      if (end != from) out.Put(from, end - from);
      for (from = end; from < to;) {
        if (IsSpace(in[from])) {
          ++from;
        } else if (in[from] == '\xC2' && from + 1 < to && in[from + 1] == '\xA0') {
          from += 2;
        } else {
          break;
        }
        out.Space();
      }
    }
  };
  std::size_t r = 0;
  while (r < n) {
    const char c = in[r];
    if (c == '<') {
      if (in.substr(r, kCommentOpen.size()) == kCommentOpen) {
        const std::size_t close = in.find(kCommentClose, r + kCommentOpen.size());
        r = close == std::string_view::npos ? n : close + kCommentClose.size();
        continue;
      }
      if (in.substr(r, kCdataOpen.size()) == kCdataOpen) {
        const std::size_t from = r + kCdataOpen.size();
        const std::size_t close = std::min(in.find(kCdataClose, from), n);
        put_plain(from, close);
        r = close == n ? n : close + kCdataClose.size();
        continue;
      }
      const bool closing = r + 1 < n && in[r + 1] == '/';
      const std::size_t name_at = r + (closing ? 2 : 1);
      const bool tag_like = name_at < n && (IsLetter(in[name_at]) || in[name_at] == '!' ||
                                            (in[name_at] == '?' && !closing));
      const std::size_t end = tag_like ? TagEnd(in, r) : std::string_view::npos;
      if (end == std::string_view::npos) {  // "a < b": no tag
        out.Put(r, 1);
        ++r;
        continue;
      }
      std::size_t name_end = name_at;
      while (name_end < end &&
             (IsLetter(in[name_end]) || (in[name_end] >= '0' && in[name_end] <= '9')))
        ++name_end;
      const std::string_view name = in.substr(name_at, name_end - name_at);
      r = end;
      switch (MeaningOf(name, closing)) {
        case TagMeaning::kLineBreak:
          out.LineBreak();
          break;
        case TagMeaning::kBlock:
          out.Block();
          break;
        case TagMeaning::kCell:
          out.Cell();
          break;
        case TagMeaning::kHidesContent: {
          std::string closer = "</";
          for (const char l : name) closer += Lower(l);
          const std::size_t close = FindLetters(in, r, closer);
          r = close == std::string_view::npos ? n : TagEnd(in, close);
          if (r == std::string_view::npos) r = n;
          out.Space();
          break;
        }
        case TagMeaning::kNothing:
          break;
      }
      continue;
    }
    if (c == '&') {
      std::size_t semi = r + 1;
      const std::size_t limit = std::min(n, r + kLongestReference);
      while (semi < limit && in[semi] != ';' && in[semi] != '<' && in[semi] != '&' &&
             !IsSpace(in[semi])) {
        ++semi;
      }
      const char32_t cp = semi < limit && in[semi] == ';'
                              ? ReferenceNamed(in.substr(r + 1, semi - r - 1))
                              : kNotNumeric;
      if (cp == kNotNumeric) {
        out.Put(r, 1);
        ++r;
      } else if (cp == kNoBreakSpace || (cp < 0x80 && IsSpace(static_cast<char>(cp)))) {
        out.Space();
        r = semi + 1;
      } else {
        out.PutCharacter(cp);
        r = semi + 1;
      }
      continue;
    }
    std::size_t end = r + 1;
    while (end < n && in[end] != '<' && in[end] != '&') ++end;
    put_plain(r, end);
    r = end;
  }
  out.End();
}

}  // namespace vestorn
