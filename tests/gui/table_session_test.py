#!/usr/bin/env python3
"""The View menu's table as a person uses it, on an X server of its own
(scripts/table-session): `vestorn FILE` started, View → 表, Ctrl+A, Ctrl+C;
the clipboard, read with xclip, holds the rows kml2csv writes for the file,
cell by cell. On Qt the clipboard's text is compared with `kml2csv --sep tab`
byte for byte too. Under Wine the X clipboard gets the text with each CR LF
made LF, cells of several lines among them: the cells are compared with
their line breaks as LF.

Run: python3 tests/gui/table_session_test.py [--windows] PROGRAM [KML2CSV]"""
import csv
import io
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
WINDOWS = "--windows" in sys.argv
ARGS = [a for a in sys.argv[1:] if a != "--windows"]
PROGRAM = ARGS[0] if ARGS else os.path.join(ROOT, "build", "bin", "vestorn")
KML2CSV = ARGS[1] if len(ARGS) > 1 else None

# Each input, the Columns items checked (by place), the golden rows kml2csv
# writes for them and its options.
CASES = [
    ("examples/sample.kml", [], "tests/data/golden/sample.csv", []),
    ("tests/data/corpus/libkml-kmlsamples.kml", ["1"],
     "tests/data/golden/options/libkml-kmlsamples.details.csv", ["--details"]),
]


def cells(text, separator):
    rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=separator))
    return [[cell.replace("\r\n", "\n") for cell in row] for row in rows]


class TableSessionTest(unittest.TestCase):
    def test_the_tables_copy_holds_kml2csvs_cells(self):
        for kml, items, golden, options in CASES:
            with self.subTest(kml=kml), tempfile.TemporaryDirectory() as folder:
                out = os.path.join(folder, "copied.tsv")
                command = [os.path.join(ROOT, "scripts", "table-session")]
                if WINDOWS:
                    command.append("--windows")
                    os.environ["WINEPREFIX"] = os.path.join(folder, "wine")
                subprocess.run(command + [PROGRAM, os.path.join(ROOT, kml), out] + items,
                               check=True, stdin=subprocess.DEVNULL)
                with open(out, "rb") as f:
                    copied = f.read().decode("utf-8")
                with open(os.path.join(ROOT, golden), "rb") as f:
                    expected = f.read().decode("utf-8-sig")
                self.assertGreater(copied.count("\n"), 2)
                self.assertEqual(cells(copied, "\t"), cells(expected, ","))
                if KML2CSV:
                    tabs = subprocess.run(
                        [KML2CSV, "--sep", "tab", "--encoding", "utf-8"] + options +
                        [os.path.join(ROOT, kml)], check=True, capture_output=True).stdout
                    self.assertEqual(copied.encode("utf-8"), tabs.removeprefix(b"\xef\xbb\xbf"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
