// Reads a form description into a tree, without the toolkit.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "classlib/system.h"

namespace classlib::detail {

struct FormValue {
  enum Kind { kInt, kString, kIdent, kSet, kList } kind = kInt;
  int number = 0;
  String text;                // a string, or an identifier
  std::vector<String> items;  // a set's identifiers, a list's strings
  int line = 0;               // where the value stands, from 1
};

struct FormNode {
  String name, class_name;
  int line = 0;
  std::vector<std::pair<String, FormValue>> properties;
  std::vector<FormNode> children;
};

// Objects nest no deeper than this.
inline constexpr int kMaxFormDepth = 32;

// The description is text, UTF-8:
//   object Form1: TForm1
//     Caption = 'text'          strings in single quotes, '' for a quote,
//     Caption = 'a'#13#10'b'    #code characters beside them
//     ClientWidth = -979        integers, within the range of int
//     Color = clBtnFace         identifiers: constants, components, handlers
//     BorderIcons = [a, b]      sets
//     Lines.Strings = ('a' 'b') lists of strings
//     object Memo1: TMemo ... end
//   end
// Throws Exception "Form description, line N: WHAT" for anything else; every
// step moves forward, so it ends on any input.
FormNode ParseFormDescription(std::string_view text);

// Throws the parser's kind of Exception for a fault found later, at `line`.
[[noreturn]] void FailAtLine(int line, std::u16string_view what);

}  // namespace classlib::detail
