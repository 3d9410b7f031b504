#!/usr/bin/env python3
"""Every Japanese text the window shows has its English translation: each
caption of ui/Unit1.dfm and each Japanese string literal of the window's and
the class library's sources (the templates of Format, the boxes' and the
errors' texts) is a source in resources/translations/vestorn_en.ts, and each
translation takes the same arguments ("%s" in order, or "%N$s") as its
source, each once."""
import pathlib
import re
import sys
import unittest
import xml.etree.ElementTree as ET

ROOT = pathlib.Path(__file__).resolve().parents[2]
CATALOG = ROOT / "resources/translations/vestorn_en.ts"


def japanese(text):
    # Kana, kanji, CJK punctuation and the full-width forms.
    return any("\u3000" <= c <= "\u9fff" or "\uff00" <= c <= "\uffef" for c in text)


def unescape(body):
    return re.sub(r'\\(["\\\'nrt])',
                  lambda m: {"n": "\n", "r": "\r", "t": "\t"}.get(m[1], m[1]), body)


def cpp_literals(text):
    """The u"..." literals of a C++ source outside its comments, adjacent
    ones joined as the compiler joins them."""
    token = re.compile(r'//[^\n]*|/\*.*?\*/|\'(?:[^\'\\\n]|\\.)*\'|(u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"',
                       re.S)
    literals, run, prefix = [], None, None
    for m in token.finditer(text):
        if m[2] is None:  # a comment or a character: between literals, as a space
            if not m[0].startswith(("//", "/*")) and run is not None:
                literals.append((prefix, run))
                run = None
            continue
        between = text[last_end:m.start()] if run is not None else ""
        between = token.sub(" ", between) if between else ""
        if run is not None and between.strip() == "":
            run += unescape(m[2])
        else:
            if run is not None:
                literals.append((prefix, run))
            run, prefix = unescape(m[2]), m[1]
        last_end = m.end()
    if run is not None:
        literals.append((prefix, run))
    return [literal for prefix, literal in literals if prefix == "u"]


def dfm_captions(text):
    captions = []
    for m in re.finditer(r"^\s*Caption = ((?:'(?:[^']|'')*'|#\d+)+)\s*$", text, re.M):
        value = "".join(chr(int(p[1:])) if p.startswith("#") else p[1:-1].replace("''", "'")
                        for p in re.findall(r"'(?:[^']|'')*'|#\d+", m[1]))
        captions.append(value)
    return captions


def arguments(text):
    """The arguments a template takes, by their numbers, in order of use."""
    used, next_plain = [], 1
    for m in re.finditer(r"%(?:([1-9])\$)?s", text):
        if m[1]:
            used.append(int(m[1]))
        else:
            used.append(next_plain)
            next_plain += 1
    return used


def catalog():
    entries = {}
    for message in ET.parse(CATALOG).getroot().iter("message"):
        entries[message.findtext("source")] = message.findtext("translation") or ""
    return entries


def shown_texts():
    texts = {}
    for caption in dfm_captions((ROOT / "ui/Unit1.dfm").read_text(encoding="utf-8")):
        texts.setdefault(caption, "ui/Unit1.dfm")
    sources = sorted((ROOT / "ui").glob("*.cpp")) + sorted((ROOT / "classlib").glob("*/*.cpp")) + \
        sorted((ROOT / "classlib").glob("*/*.h")) + sorted((ROOT / "classlib/include").glob("*/*.h"))
    for path in sources:
        for literal in cpp_literals(path.read_text(encoding="utf-8")):
            texts.setdefault(literal, str(path.relative_to(ROOT)))
    return {text: where for text, where in texts.items() if japanese(text)}


class TranslationsTest(unittest.TestCase):
    def test_the_scan_finds_the_texts(self):
        # What the scan must see, or it sees nothing: a caption, a joined
        # literal, a template of Format in the class library.
        texts = shown_texts()
        for text in ["説明と概要", "変更を保存しますか?", "ファイル %s は開けません。 %s ",
                     "%s にない %s 文字を \"?\" として書き込みました。すべての文字を残すには"
                     "「UTF-8 で保存」を選んでください。"]:
            self.assertIn(text, texts)
        self.assertNotIn("File", texts)
        self.assertEqual(cpp_literals('// u"注"\nf(u"a" /* u"注" */ u"b", u"c"); g(\'"\', u"d\\"");'),
                         ["ab", "c", 'd"'])

    def test_every_japanese_text_has_an_english_translation(self):
        entries = catalog()
        missing = [f"{where}: {text!r}" for text, where in sorted(shown_texts().items(),
                                                                   key=lambda t: t[1])
                   if not entries.get(text)]
        self.assertEqual(missing, [], "texts without an English translation in " + str(CATALOG))

    def test_translations_take_the_arguments_of_their_sources(self):
        for source, translation in catalog().items():
            with self.subTest(source=source):
                self.assertTrue(translation)
                self.assertFalse(japanese(translation), translation)
                self.assertEqual(sorted(arguments(translation)),
                                 list(range(1, len(arguments(source)) + 1)), translation)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
