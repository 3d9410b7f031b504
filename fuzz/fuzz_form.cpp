// Fuzz target over the class library's form description parser. For any
// input bytes:
//
//  - it returns a tree or throws classlib::Exception, nothing else, and ends
//    (a loop shows as libFuzzer's timeout);
//  - a failure's message is "Form description, line N: ..." with N a line
//    of the input (1 to the number of line breaks plus one);
//  - a tree nests no deeper than kMaxFormDepth, and written out again as a
//    description it parses to the same tree.
//
// A broken invariant aborts with a message on standard error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "form_parser.h"

using classlib::String;
using classlib::detail::FormNode;
using classlib::detail::FormValue;

namespace {

// The abort is what libFuzzer sees as a crash, so that it keeps the input which broke the
// invariant.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_form: invariant broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

std::string Narrow(const String& text) {
  return classlib::StringToUtf8(text);
}

// A string in quotes, with every unit outside printable ASCII as #code.
void WriteString(const String& text, std::string& out) {
  out += '\'';
  for (const char16_t c : text) {
    // A quote inside the string is doubled, or it would end the string early.
    if (c == '\'') {
      out += "''";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // Closes the quoted run, writes the code and opens a new run: a, U+00E9, b becomes
      // 'a'#233'b'. Codes are per UTF-16 unit, so a character beyond U+FFFF takes two of them, and
      // a lone surrogate is kept as well.
      out += "'#";
      out += std::to_string(static_cast<unsigned>(c));
      out += '\'';
    }
  }
  out += '\'';
}

// Each kind is written from the one field that holds its content. Identifiers and set items go out
// bare, list items in quotes: items a and b give [a, b] as a set and ( 'a' 'b') as a list.
void WriteValue(const FormValue& value, std::string& out) {
  switch (value.kind) {
    case FormValue::kInt:
      out += std::to_string(value.number);
      break;
    case FormValue::kString:
      WriteString(value.text, out);
      break;
    case FormValue::kIdent:
      out += Narrow(value.text);
      break;
    case FormValue::kSet:
      out += '[';
      for (size_t i = 0; i < value.items.size(); ++i) {
        if (i) out += ", ";
        out += Narrow(value.items[i]);
      }
      out += ']';
      break;
    case FormValue::kList:
      out += '(';
      for (const String& item : value.items) {
        out += ' ';
        WriteString(item, out);
      }
      out += ')';
      break;
  }
}

// Writes properties first, then children, each in stored order, because SameTree compares both by
// position. Recursion goes as deep as the tree, which CheckDepthAndLines has bounded by then.
void WriteNode(const FormNode& node, std::string& out) {
  out += "object ";
  out += Narrow(node.name);
  out += ": ";
  out += Narrow(node.class_name);
  out += '\n';
  for (const auto& [name, value] : node.properties) {
    out += Narrow(name);
    out += " = ";
    WriteValue(value, out);
    out += '\n';
  }
  for (const FormNode& child : node.children) WriteNode(child, out);
  out += "end\n";
}

// Compares every content field whatever the kind, so a field the kind does not use must match too.
// The line is left out, since writing the tree out again moves values to other lines.
bool SameValue(const FormValue& a, const FormValue& b) {
  return a.kind == b.kind && a.number == b.number && a.text == b.text && a.items == b.items;
}

bool SameTree(const FormNode& a, const FormNode& b) {
  if (a.name != b.name || a.class_name != b.class_name) return false;
  // Equal sizes are settled first, so that the loops below can index both trees with one counter.
  if (a.properties.size() != b.properties.size() || a.children.size() != b.children.size()) {
    return false;
  }
  for (size_t i = 0; i < a.properties.size(); ++i) {
    if (a.properties[i].first != b.properties[i].first ||
        !SameValue(a.properties[i].second, b.properties[i].second)) {
      return false;
    }
  }
  for (size_t i = 0; i < a.children.size(); ++i) {
    if (!SameTree(a.children[i], b.children[i])) return false;
  }
  return true;
}

// Walks the whole tree with the root at depth 1, so a tree of exactly kMaxFormDepth levels still
// passes.
void CheckDepthAndLines(const FormNode& node, int depth, int lines) {
  Check(depth <= classlib::detail::kMaxFormDepth, "objects nested deeper than allowed");
  Check(node.line >= 1 && node.line <= lines, "an object's line outside the input");
  for (const auto& property : node.properties) {
    Check(property.second.line >= 1 && property.second.line <= lines,
          "a value's line outside the input");
  }
  for (const FormNode& child : node.children) CheckDepthAndLines(child, depth + 1, lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  int lines = 1;
  // Only line feeds count, so empty input has one line and "a\nb" has two.
  for (const char c : text) lines += c == '\n';

  FormNode tree;
  try {
    tree = classlib::detail::ParseFormDescription(text);
  } catch (const classlib::Exception& e) {
    const std::string message = e.what();
    const std::string prefix = "Form description, line ";
    Check(message.rfind(prefix, 0) == 0, "a failure without the line");
    const size_t colon = message.find(": ", prefix.size());
    Check(colon != std::string::npos && colon > prefix.size(), "a failure without the line");
    const std::string number = message.substr(prefix.size(), colon - prefix.size());
    // At most nine digits, so the value fits an int and atoi cannot overflow.
    Check(number.find_first_not_of("0123456789") == std::string::npos && number.size() < 10,
          "a line that is not a number");
    const int line = std::atoi(number.c_str());
    Check(line >= 1 && line <= lines, "a failure's line outside the input");
    Check(message.size() > colon + 2, "a failure without a reason");
    // A refusal with a well-formed message is a valid outcome, and there is no tree to check
    // further.
    return 0;
  } catch (...) {
    Fail("an exception other than classlib::Exception");
  }

  // Comes before the tree is written out, since WriteNode and SameTree recurse to the same depth.
  CheckDepthAndLines(tree, 1, lines);
  std::string again;
  WriteNode(tree, again);
  FormNode reread;
  try {
    reread = classlib::detail::ParseFormDescription(again);
  } catch (const classlib::Exception& e) {
    // Prints the parser's reason and the rewritten text, because Fail reports only a fixed message
    // and libFuzzer keeps only the original input.
    std::fprintf(stderr, "%s\n--\n%s\n", e.what(), again.c_str());
    Fail("a tree written out again does not parse");
  }
  Check(SameTree(tree, reread), "a tree written out again parses differently");
  return 0;
}
