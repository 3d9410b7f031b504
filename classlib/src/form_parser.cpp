/*
 * Turns a form description into a tree of nodes by recursive descent. One position runs through
 * the text; each parsing step reads there and moves past what it accepts. ParseObject recurses for
 * nested objects and hands property values to ParseValue, which picks the kind by the first
 * character. A mismatch throws with the line at the current position, so no partial tree is
 * returned.
 */
#include "form_parser.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>

namespace classlib::detail {

void FailAtLine(int line, std::u16string_view what) {
  const std::string number = std::to_string(line);
  throw Exception(
      Format(u"Form description, line %s: %s", {String(number.begin(), number.end()), what}));
}

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsNameChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

String Ascii(std::string_view text) {
  return String(text.begin(), text.end());
}

// Holds only a view, so the text must outlive the parser; the tree it returns has its own strings.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  FormNode ParseDocument() {
    FormNode root = ParseObject(1);
    SkipSpace();
    if (pos_ != text_.size()) Fail(u"text after the last 'end'");
    return root;
  }

 private:
  [[noreturn]] void Fail(std::u16string_view what) const { FailAtLine(Line(), what); }

  // The line of the current position, from 1.
  int Line() const {
    const std::ptrdiff_t breaks =
        std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(pos_), '\n');
    return static_cast<int>(std::min<std::ptrdiff_t>(breaks + 1, INT_MAX));
  }

  FormNode ParseObject(int depth) {
    // Bounds the recursion: the root is depth 1, so 32 levels pass and the 33rd fails.
    if (depth > kMaxFormDepth) Fail(u"objects nested too deep");
    SkipSpace();
    FormNode node;
    // Taken after the spaces are skipped, so that it is the line of 'object' itself and not of the
    // text before it.
    node.line = Line();
    if (Ident() != u"object") Fail(u"'object' expected");
    node.name = Ident();
    Expect(':');
    node.class_name = Ident();
    for (;;) {
      SkipSpace();
      if (pos_ == text_.size()) Fail(u"'end' expected before the end of the text");
      const size_t mark = pos_;
      const String word = Ident();
      if (word == u"end") return node;
      if (word == u"object") {
        // The nested call expects to read 'object' itself, so the position goes back to the word's
        // start.
        pos_ = mark;
        node.children.push_back(ParseObject(depth + 1));
        continue;
      }
      Expect('=');
      node.properties.emplace_back(word, ParseValue());
    }
  }

  FormValue ParseValue() {
    SkipSpace();
    FormValue value;
    value.line = Line();
    const char c = Peek();
    if (c == '\'' || c == '#') {
      value.kind = FormValue::kString;
      value.text = ParseString();
    } else if (c == '-' || IsDigit(c)) {
      value.kind = FormValue::kInt;
      value.number = ParseInt();
    } else if (c == '[') {
      value.kind = FormValue::kSet;
      ++pos_;
      for (;;) {
        SkipSpace();
        if (Peek() == ']') break;
        // A comma is required before every item but the first. After a trailing comma, as in [a,],
        // Ident finds no name and fails.
        if (!value.items.empty()) Expect(',');
        value.items.push_back(Ident());
      }
      ++pos_;
    } else if (c == '(') {
      value.kind = FormValue::kList;
      ++pos_;
      for (;;) {
        SkipSpace();
        if (Peek() == ')') break;
        if (Peek() != '\'' && Peek() != '#') Fail(u"a string or ')' expected in the list");
        value.items.push_back(ParseString());
      }
      ++pos_;
    } else {
      value.kind = FormValue::kIdent;
      value.text = Ident();
    }
    return value;
  }

  int ParseInt() {
    const bool negative = Peek() == '-';
    if (negative) ++pos_;
    if (!IsDigit(Peek())) Fail(u"digits expected");
    long long n = 0;
    while (IsDigit(Peek())) {
      n = n * 10 + (text_[pos_++] - '0');
      // Checked at each digit, so n cannot overflow long long however long the number is.
      if (n > INT_MAX) Fail(u"number out of range");
    }
    return static_cast<int>(negative ? -n : n);
  }

  // Quoted pieces and #code characters, side by side: 'a'#13#10'b'.
  String ParseString() {
    String out;
    for (;;) {
      if (Peek() == '\'') {
        ++pos_;
        std::string piece;
        for (;;) {
          // A quoted piece must close on the line where it opens.
          if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(u"unterminated string");
          if (text_[pos_] == '\'') {
            // A doubled quote stands for one and does not end the piece: 'it''s' gives it's.
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              piece += '\'';
              pos_ += 2;
              continue;
            }
            break;
          }
          piece += text_[pos_++];
        }
        ++pos_;
        String decoded;
        if (!DecodeUtf8(piece, decoded, /*strict=*/true)) Fail(u"a string that is not UTF-8");
        out += decoded;
      } else if (Peek() == '#') {
        ++pos_;
        if (!IsDigit(Peek())) Fail(u"character code expected after '#'");
        long code = 0;
        while (IsDigit(Peek())) {
          code = code * 10 + (text_[pos_++] - '0');
          // Each code makes one UTF-16 unit, so a character above U+FFFF takes two codes.
          if (code > 0xFFFF) Fail(u"character code out of range");
        }
        out += static_cast<char16_t>(code);
      } else {
        // Anything else ends the string, a space included: 'a' 'b' in a list is two items, while
        // 'a'#9'b' is one.
        return out;
      }
    }
  }

  String Ident() {
    SkipSpace();
    const size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    if (pos_ == start) Fail(u"name expected");
    return Ascii(text_.substr(start, pos_ - start));
  }

  void Expect(char c) {
    SkipSpace();
    if (Peek() != c) {
      String what = u"'?' expected";
      what[1] = static_cast<char16_t>(c);
      Fail(what);
    }
    ++pos_;
  }

  // Gives NUL at the end of the text, which matches no token, so callers need no bounds check of
  // their own.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

FormNode ParseFormDescription(std::string_view text) {
  return Parser(text).ParseDocument();
}

}  // namespace classlib::detail
