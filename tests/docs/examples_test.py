#!/usr/bin/env python3
"""Every example of the documents that shows what kml2csv prints (a line
`$ kml2csv ...` in a fenced block, followed by its output) is run from the
source folder, and what it prints must be what the document shows, so that
the documents cannot drift from the program. The byte-order mark and CR LF
of the CSV are what a terminal does not show: they are dropped before the
comparison.

Run: KML2CSV=build/bin/kml2csv python3 tests/docs/examples_test.py"""
import glob
import os
import subprocess
import unittest

ROOT = os.environ.get("VESTORN_SOURCE_DIR",
                      os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
KML2CSV = os.environ.get("KML2CSV", os.path.join(ROOT, "build", "bin", "kml2csv"))
DOCUMENTS = ["README.md"] + sorted(
    os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, "docs", "*.md")))


def examples(text):
    """(line number, command, output lines) of each `$ kml2csv` line that has
    output under it, inside the fenced blocks of a Markdown text."""
    found = []
    fenced = False
    current = None

    def finish():
        if current and current[2]:
            found.append(current)

    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            finish()
            current = None
            fenced = not fenced
            continue
        if not fenced:
            continue
        if line.startswith("$ "):
            finish()
            command = line[2:]
            current = (number, command, []) if command.startswith("kml2csv ") else None
        elif current is not None:
            current[2].append(line)
    finish()
    return found


def shown(output):
    """What a terminal shows of the bytes: no byte-order mark, LF for CR LF."""
    text = output.decode("utf-8")
    return text.removeprefix("\ufeff").replace("\r\n", "\n").splitlines()


class ExamplesFound(unittest.TestCase):
    def test_table(self):
        cases = [
            # (the text, the examples it holds)
            ("```sh\n$ kml2csv a.kml\nx\ny\n```\n", [(2, "kml2csv a.kml", ["x", "y"])]),
            ("```\n$ kml2csv a.kml\n$ kml2csv b.kml | head -1\nz\n```\n",
             [(3, "kml2csv b.kml | head -1", ["z"])]),
            ("$ kml2csv outside.kml\nx\n", []),
            ("```sh\n$ ls\nkml2csv\n```\n", []),
            ("```sh\nkml2csv a.kml > a.csv\n```\n", []),
            ("```sh\n$ kml2csv a.kml\nx\n```\ntext\n```\n$ kml2csv b.kml\ny\n```\n",
             [(2, "kml2csv a.kml", ["x"]), (7, "kml2csv b.kml", ["y"])]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(examples(text), expected)

    def test_shown(self):
        self.assertEqual(shown(b"\xef\xbb\xbfa,b\r\n1,2\r\n"), ["a,b", "1,2"])
        self.assertEqual(shown("\u70b9\r\n".encode()), ["\u70b9"])


class DocumentsTrue(unittest.TestCase):
    def test_every_example_prints_what_it_shows(self):
        env = dict(os.environ, LC_ALL="C.UTF-8",
                   PATH=os.path.dirname(os.path.abspath(KML2CSV)) + os.pathsep + os.environ["PATH"])
        checked = 0
        for document in DOCUMENTS:
            with open(os.path.join(ROOT, document), encoding="utf-8") as f:
                found = examples(f.read())
            for number, command, output in found:
                with self.subTest(document=document, line=number):
                    run = subprocess.run(["sh", "-c", command], cwd=ROOT, env=env,
                                         capture_output=True, check=False)
                    self.assertEqual(run.returncode, 0, run.stderr.decode("utf-8", "replace"))
                    self.assertEqual(shown(run.stdout), output, "%s:%d: %s" % (document, number, command))
                checked += 1
        # The README and docs/ show at least this many; fewer means the
        # examples were lost or are no longer found.
        self.assertGreaterEqual(checked, 12)


if __name__ == "__main__":
    unittest.main()
