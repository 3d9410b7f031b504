#!/usr/bin/env python3
"""kml2csv's --modes, --view and --overlays on the real files of
tests/data/corpus, checked against an independent reading of each file as
XML (ElementTree): every row of a Placemark holds its geometry's first
altitude mode (not a viewpoint's or a Region's), its first visibility and
its first viewpoint's values as written; every GroundOverlay gives one row,
in order, with its name, its LatLonBox and its Icon's href, at the box's
centre; the other columns are those kml2csv writes without the options.
Across the files, every one of the new columns holds a value somewhere.

Run: KML2CSV=build/bin/kml2csv python3 tests/cli/feature_values_test.py"""
import csv
import glob
import io
import os
import subprocess
import unittest
import xml.etree.ElementTree as ET

ROOT = os.environ.get("VESTORN_SOURCE_DIR",
                      os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
KML2CSV = os.environ.get("KML2CSV", os.path.join(ROOT, "build", "bin", "kml2csv"))
FILES = sorted(glob.glob(os.path.join(ROOT, "tests", "data", "corpus", "*.kml")))

VIEW_VALUES = ["longitude", "latitude", "altitude", "range", "heading", "tilt"]
BOX_SIDES = ["north", "south", "east", "west", "rotation"]
NEW_COLUMNS = (["altitude_mode", "visibility", "view"] +
               ["view_" + v for v in ["lon", "lat", "alt", "range", "heading", "tilt"]] +
               BOX_SIDES + ["image"])


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def first_text(element, name, skip=()):
    """The text of the first element `name` under `element` in document
    order, not inside an element named in `skip`; None where there is none."""
    for child in element:
        if local(child.tag) == name:
            return child.text or ""
        if local(child.tag) in skip:
            continue
        found = first_text(child, name, skip)
        if found is not None:
            return found
    return None


def first(element, names):
    for child in element.iter():
        if child is not element and local(child.tag) in names:
            return child
    return None


def expected_values(feature):
    """The new columns' values of a Placemark or GroundOverlay."""
    values = dict.fromkeys(NEW_COLUMNS, "")
    values["altitude_mode"] = first_text(feature, "altitudeMode",
                                         skip=("LookAt", "Camera", "Region")) or ""
    values["visibility"] = first_text(feature, "visibility") or ""
    view = first(feature, ("LookAt", "Camera"))
    if view is not None:
        values["view"] = local(view.tag)
        for name, column in zip(VIEW_VALUES, NEW_COLUMNS[3:9]):
            values[column] = first_text(view, name) or ""
    if local(feature.tag) == "GroundOverlay":
        box = first(feature, ("LatLonBox",))
        if box is not None:
            for side in BOX_SIDES:
                values[side] = first_text(box, side) or ""
        values["image"] = first_text(feature, "href") or ""
    return values


def box_centre(values):
    try:
        north, south, east, west = (float(values[s]) for s in BOX_SIDES[:4])
    except ValueError:
        return None
    if east < west:
        east += 360
    lon = (west + east) / 2
    return (north + south) / 2, lon - 360 if lon > 180 else lon


def kml2csv(options, path):
    run = subprocess.run([KML2CSV] + options + [path], capture_output=True,
                         env=dict(os.environ, LC_ALL="C"))
    if run.returncode != 0:
        raise AssertionError(run.stderr.decode())
    return list(csv.DictReader(io.StringIO(run.stdout.decode("utf-8-sig"), newline="")))


class FeatureValues(unittest.TestCase):
    def test_each_file_against_its_reading_as_xml(self):
        self.assertGreater(len(FILES), 5)
        held = dict.fromkeys(NEW_COLUMNS, 0)
        for path in FILES:
            with self.subTest(file=os.path.basename(path)):
                root = ET.parse(path).getroot()
                placemarks = [e for e in root.iter()
                              if local(e.tag) == "Placemark" and "targetId" not in e.attrib]
                overlays = [e for e in root.iter() if local(e.tag) == "GroundOverlay"]
                rows = kml2csv(["--ids", "--keep-case", "--modes", "--view", "--overlays"], path)
                plain = kml2csv(["--ids", "--keep-case"], path)
                overlay_rows = [r for r in rows if r["geometry"] == "GroundOverlay"]
                placemark_rows = [r for r in rows if r["geometry"] != "GroundOverlay"]
                # Without the options, the same rows less the new columns.
                self.assertEqual([{k: r[k] for k in plain[0]} for r in placemark_rows] if plain
                                 else [], plain)
                for row in placemark_rows:
                    expected = expected_values(placemarks[int(row["placemark"]) - 1])
                    self.assertEqual({c: row[c] for c in NEW_COLUMNS}, expected, row)
                self.assertEqual(len(overlay_rows), len(overlays))
                for row, overlay in zip(overlay_rows, overlays):
                    expected = expected_values(overlay)
                    self.assertEqual({c: row[c] for c in NEW_COLUMNS}, expected)
                    self.assertEqual(row["placemark"], "")
                    self.assertEqual(row["name"], first_text(overlay, "name") or "")
                    centre = box_centre(expected)
                    if centre is None:
                        self.assertEqual((row["lat"], row["lon"]), ("", ""))
                    else:
                        self.assertAlmostEqual(float(row["lat"]), centre[0], places=8)
                        self.assertAlmostEqual(float(row["lon"]), centre[1], places=8)
                for row in rows:
                    for column in NEW_COLUMNS:
                        held[column] += row[column] != ""
        self.assertEqual([c for c, n in held.items() if n == 0], [])


if __name__ == "__main__":
    unittest.main()
