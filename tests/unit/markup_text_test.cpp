// A description's markup as the text a reader sees (--details=text).
#include "markup_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vestorn {
namespace {

struct TextCase {
  const char* what;
  const char* markup;
  const char* text;
};

const TextCase kCases[] = {
    {"plain text stays", "Harbour North", "Harbour North"},
    {"nothing is nothing", "", ""},
    {"tags are dropped", "<b>bold</b> and <i>slanted</i>", "bold and slanted"},
    {"nested tags", "<div><span><b>deep</b></span></div>", "deep"},
    {"a br is a line break", "one<br>two<br/>three<BR />four", "one\r\ntwo\r\nthree\r\nfour"},
    {"two brs are two line breaks", "one<br><br>two", "one\r\n\r\ntwo"},
    {"paragraphs are lines", "<p>one</p><p>two</p>", "one\r\ntwo"},
    {"a block's start and end break the line", "a<div>b</div>c", "a\r\nb\r\nc"},
    {"list items are lines", "<ul><li>one</li><li>two</li></ul>", "one\r\ntwo"},
    {"a table: rows are lines, cells after the first begin with a bar",
     "<table><tr><th>Key</th><th>Value</th></tr><tr><td>a</td><td>1</td></tr></table>",
     "Key | Value\r\na | 1"},
    {"a cell's white space goes", "<tr><td> a </td>\n<td> b </td></tr>", "a | b"},
    {"an empty first cell gives no bar", "<tr><td></td><td>b</td></tr>", "b"},
    {"the five references of XML", "&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
    {"references in any case", "&LT;x&Gt;", "<x>"},
    {"numeric references", "caf&#233; &#x6771;&#X4EAC;", "caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC"},
    {"a few named ones of HTML", "5&deg; &ndash; &copy;", "5\xC2\xB0 \xE2\x80\x93 \xC2\xA9"},
    {"a no-break space is a space",
     "a&nbsp;&nbsp;b\xC2\xA0\xC2\xA0"
     "c&#160;",
     "a b c"},
    {"an unknown reference stays", "&bogus; &amp &#xZZ; &#0;", "&bogus; &amp &#xZZ; &#0;"},
    {"an escaped tag is text", "&lt;b&gt;not bold&lt;/b&gt;", "<b>not bold</b>"},
    {"runs of white space are one space", "a  \t b\r\n\r\n  c", "a b c"},
    {"leading and trailing space and breaks go", " \r\n<br><p> a </p><br>\r\n ", "a"},
    {"space at a line's ends goes", "a <br> b", "a\r\nb"},
    {"a '<' that begins no tag stays", "a < b, 1<2, x <= y, <3 and <",
     "a < b, 1<2, x <= y, <3 and <"},
    {"a tag never closed is text", "a <b c", "a <b c"},
    {"a '>' in a quoted value is the value's", "<a href=\"x>y\" title='>'>link</a>", "link"},
    {"a comment goes", "a<!-- <b>hidden</b> -->b", "ab"},
    {"a comment never closed hides the rest", "a<!-- rest", "a"},
    {"a CDATA section is text, markup and all", "<![CDATA[<b>&amp;</b>]]> after",
     "<b>&amp;</b> after"},
    {"a script's and a style's content go",
     "<style>td { color: red }</style>a<script>if (a < b) x();</script>b", "a b"},
    {"a declaration and a processing instruction go", "<!DOCTYPE html><?xml x?>a", "a"},
    {"accented and CJK text stays", "<b>Zürich</b> 東京", "Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC"},
    // Rewritten in place: the marks written for the shortest markup, one
    // after another, must not overtake what is still to be read.
    {"cells one after another", "<td>a<td>b<td>c<td>d", "a | b | c | d"},
    {"short paragraphs one after another", "<p>a<p>b<p>c", "a\r\nb\r\nc"},
    {"breaks one after another", "x<br><br><br>y", "x\r\n\r\n\r\ny"},
    {"a character beyond the first plane", "&#x10000;&#65536;", "\xF0\x90\x80\x80\xF0\x90\x80\x80"},
};

TEST(MarkupText, ReadsAsTheTextAReaderSees) {
  for (const TextCase& c : kCases) {
    std::string text = c.markup;
    MarkupToText(text);
    EXPECT_EQ(text, c.text) << c.what;
  }
}

}  // namespace
}  // namespace vestorn
