#!/usr/bin/env python3
"""kml2csv --style against a resolution of its own: each file is read whole
with xml.etree, its shared styles and each Placemark's styleUrl and inline
Style looked up as a KML viewer does (the inline Style's values first, then
those of the Style its styleUrl names, a StyleMap through its normal Pair),
and every row kml2csv writes must carry the style of its Placemark (told by
the placemark column of --ids).

Run: KML2CSV=build/bin/kml2csv python3 tests/cli/style_columns_test.py"""
import csv
import io
import os
import subprocess
import unittest
import xml.etree.ElementTree as ET

ROOT = os.environ.get("VESTORN_SOURCE_DIR",
                      os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
KML2CSV = os.environ.get("KML2CSV", os.path.join(ROOT, "build", "bin", "kml2csv"))

# A Google My Maps export, Google Earth's saved place and samples, files
# whose styles follow their Placemarks, and the fixture of every case.
FILES = [
    "tests/data/corpus/kml-icon-converter-google-export.kml",
    "tests/data/corpus/libkml-ge-point.kml",
    "tests/data/corpus/libkml-kmlsamples.kml",
    "tests/data/corpus/libkml-gnis-ak-first-101.kml",
    "tests/data/corpus/libkml-polygons2d.kml",
    "tests/data/corpus/libkml-outline_space.kml",
    "tests/data/corpus/togeojson-noname.kml",
    "tests/data/styles.kml",
]
# Inline Styles that say none of the values the columns show.
SAYS_NONE = {"tests/data/corpus/libkml-outline_space.kml"}
VALUES = ["icon", "icon_color", "icon_scale", "label_color", "line_color", "line_width",
          "poly_color"]
# Where each value stands in a Style: its substyle, and the path below it.
PATHS = {
    "icon": ("IconStyle", ["Icon", "href"]),
    "icon_color": ("IconStyle", ["color"]),
    "icon_scale": ("IconStyle", ["scale"]),
    "label_color": ("LabelStyle", ["color"]),
    "line_color": ("LineStyle", ["color"]),
    "line_width": ("LineStyle", ["width"]),
    "poly_color": ("PolyStyle", ["color"]),
}


def name(element):
    return element.tag.rsplit("}", 1)[-1]


def child(element, wanted):
    for c in element:
        if name(c) == wanted:
            return c
    return None


def text(element):
    return (element.text or "").strip() if element is not None else ""


def style_values(style):
    """The values a Style says, by column; empty where it says nothing."""
    values = {}
    for column, (substyle, path) in PATHS.items():
        at = child(style, substyle)
        for step in path:
            at = child(at, step) if at is not None else None
        values[column] = text(at)
    return values


def normal_pair(style_map):
    """A StyleMap's normal Pair: its styleUrl, or its inline Style."""
    for pair in style_map:
        if name(pair) == "Pair" and text(child(pair, "key")) == "normal":
            return text(child(pair, "styleUrl")), child(pair, "Style")
    return "", None


class Resolver:
    def __init__(self, root):
        self.shared = {}
        self.placemarks = []
        self.walk(root)

    def walk(self, element):
        for c in element:
            kind = name(c)
            if kind == "Placemark":
                if "targetId" not in c.attrib:
                    self.placemarks.append(c)
                continue
            if kind in ("Style", "StyleMap") and c.get("id"):
                self.shared.setdefault(c.get("id"), c)
                continue
            self.walk(c)

    def shared_values(self, url):
        """The values of the shared style `url` names, through StyleMaps."""
        for _ in range(8):
            if not url.startswith("#") or url[1:] not in self.shared:
                return None
            style = self.shared[url[1:]]
            if name(style) == "Style":
                return style_values(style)
            url, inline = normal_pair(style)
            if inline is not None and not url:
                return style_values(inline)
        return None

    def expected(self, placemark):
        url = text(child(placemark, "styleUrl"))
        inline = child(placemark, "Style")
        own_map = child(placemark, "StyleMap")
        if own_map is not None and not url:
            url, pair_style = normal_pair(own_map)
            inline = inline if inline is not None else pair_style
        shared = self.shared_values(url) if url else None
        own = style_values(inline) if inline is not None else {}
        row = {"style": url[1:] if shared is not None else
               (inline.get("id", "") if inline is not None else "")}
        for column in VALUES:
            row[column] = own.get(column) or (shared or {}).get(column, "")
        return row


class StyleColumnsTest(unittest.TestCase):
    def test_every_row_carries_its_placemarks_style(self):
        for path in FILES:
            with self.subTest(file=path):
                resolver = Resolver(ET.parse(os.path.join(ROOT, path)).getroot())
                expected = [resolver.expected(p) for p in resolver.placemarks]
                out = subprocess.run([KML2CSV, "--style", "--ids", os.path.join(ROOT, path)],
                                     capture_output=True, check=True).stdout
                rows = list(csv.DictReader(io.StringIO(out.decode("utf-8-sig"))))
                self.assertTrue(rows, path)
                said = 0
                for row in rows:
                    want = expected[int(row["placemark"]) - 1]
                    got = {column: row[column] for column in want}
                    self.assertEqual(got, want, f"{path}: {row['placemark_name']}")
                    said += sum(1 for column in VALUES if want[column])
                # The others draw some of their rows with a style of their own.
                self.assertEqual(said > 0, path not in SAYS_NONE, path)

    def test_the_style_columns_follow_the_attribute_columns(self):
        path = os.path.join(ROOT, "tests/data/corpus/libkml-gnis-ak-first-101.kml")
        out = subprocess.run([KML2CSV, "--data", "--style", path], capture_output=True,
                             check=True).stdout
        header = out.decode("utf-8-sig").splitlines()[0].split(",")
        self.assertIn("STATE_ALPHA", header[5:-8])
        self.assertEqual(header[-8:], ["style"] + VALUES)


if __name__ == "__main__":
    unittest.main()
