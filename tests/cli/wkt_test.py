#!/usr/bin/env python3
"""kml2csv --wkt against the vertex rows of the same files.

Each input is converted twice: with --wkt, and with a row for every point and
vertex (--points all --polygons vertices). A small WKT reader of its own parses
every wkt cell, and the test holds that

- there is one wkt row per Placemark that gives rows, and its cell parses;
- its lat and lon are its geometry's first point, its name the Placemark's;
- its coordinates, as written, are those of the Placemark's vertex rows in
  their order (where the cell mixes kinds of geometry, the vertex rows take
  only the first kind's, and must stand among the cell's in order);
- it has Z exactly where every vertex row has an altitude, and then the same
  altitudes.

Where ogr2ogr is installed, GDAL reads the same CSV (GEOM_POSSIBLE_NAMES=wkt)
and must find the same coordinates in every row.

Usage: wkt_test.py KML2CSV DIR_OR_FILE...  (directories that do not exist are
passed over, so that a corpus kept beside the checkout may be named)
"""

import csv
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

TYPES = {"POINT", "LINESTRING", "POLYGON", "MULTIPOINT", "MULTILINESTRING",
         "MULTIPOLYGON", "GEOMETRYCOLLECTION"}


csv.field_size_limit(1 << 30)  # a wkt cell may be as long as its file


class WktError(Exception):
    pass


class WktReader:
    """Reads one WKT geometry; `points` gets every coordinate as its texts."""

    TOKEN = re.compile(r"\s*(\(|\)|,|[^\s(),]+)")

    def __init__(self, text):
        self.tokens = []
        at = 0
        text = text.rstrip()
        while at < len(text):
            m = self.TOKEN.match(text, at)
            if not m:
                raise WktError("cannot read at %d" % at)
            self.tokens.append(m.group(1))
            at = m.end()
        self.at = 0
        self.points = []
        self.kinds = set()

    def next(self):
        if self.at == len(self.tokens):
            raise WktError("ends early")
        self.at += 1
        return self.tokens[self.at - 1]

    def expect(self, token):
        got = self.next()
        if got != token:
            raise WktError("%r where %r was due" % (got, token))

    def peek(self):
        return self.tokens[self.at] if self.at < len(self.tokens) else None

    def geometry(self, z=None):
        kind = self.next()
        if kind not in TYPES:
            raise WktError("no such type: %r" % kind)
        own_z = self.peek() == "Z"
        if own_z:
            self.next()
        if z is not None and own_z != z:
            raise WktError("a member's Z differs from its collection's")
        self.kinds.add(kind)
        if kind == "GEOMETRYCOLLECTION":
            self.listed(lambda: self.geometry(own_z))
        elif kind.startswith("MULTI"):
            member = {"MULTIPOINT": self.point_body, "MULTILINESTRING": self.line_body,
                      "MULTIPOLYGON": self.polygon_body}[kind]
            self.listed(lambda: member(own_z))
        else:
            {"POINT": self.point_body, "LINESTRING": self.line_body,
             "POLYGON": self.polygon_body}[kind](own_z)
        return own_z

    def listed(self, item):
        self.expect("(")
        item()
        while self.peek() == ",":
            self.next()
            item()
        self.expect(")")

    def coordinate(self, z):
        values = []
        while self.peek() not in ("(", ")", ",", None):
            values.append(self.next())
        if len(values) != (3 if z else 2):
            raise WktError("a coordinate of %d values" % len(values))
        for value in values:
            float(value)  # a number, as written
        self.points.append(tuple(values))

    def point_body(self, z):
        self.expect("(")
        self.coordinate(z)
        self.expect(")")

    def line_body(self, z):
        self.listed(lambda: self.coordinate(z))

    def polygon_body(self, z):
        self.listed(lambda: self.line_body(z))

    def read(self):
        z = self.geometry()
        if self.at != len(self.tokens):
            raise WktError("text after the geometry")
        return z


def rows_of(kml2csv, path, options):
    out = subprocess.run([kml2csv, "--encoding", "utf-8", *options, path],
                         check=True, capture_output=True).stdout
    text = out.decode("utf-8-sig")
    return list(csv.DictReader(io.StringIO(text, newline="")))


def is_subsequence(part, whole):
    it = iter(whole)
    return all(any(p == w for w in it) for p in part)


def gdal_points(path):
    """The coordinates GDAL reads from each row's wkt, as numbers."""
    out = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "/vsistdout/", path,
                          "-oo", "GEOM_POSSIBLE_NAMES=wkt", "-oo", "KEEP_GEOM_COLUMNS=NO"],
                         check=True, capture_output=True).stdout
    features = json.loads(out)["features"]

    def flat(geometry):
        if geometry is None:
            return []
        if geometry["type"] == "GeometryCollection":
            return [p for g in geometry["geometries"] for p in flat(g)]
        coords = geometry["coordinates"]
        while coords and isinstance(coords[0], list) and isinstance(coords[0][0], list):
            coords = [c for part in coords for c in part]
        return [tuple(coords)] if coords and not isinstance(coords[0], list) else \
            [tuple(c) for c in coords]

    return [flat(f["geometry"]) for f in features]


def check_file(kml2csv, path, faults):
    where = os.path.basename(path)
    wkt_rows = rows_of(kml2csv, path, ["--wkt", "--ids", "--alt"])
    vertex_rows = rows_of(kml2csv, path, ["--points", "all", "--polygons", "vertices",
                                          "--ids", "--alt"])
    if wkt_rows and list(wkt_rows[0].keys())[-1] != "wkt":
        faults.append("%s: wkt is not the last column" % where)
    by_placemark = {}
    for row in vertex_rows:
        by_placemark.setdefault(row["placemark"], []).append(row)
    seen = set()
    cells = 0
    for row in wkt_rows:
        number = row["placemark"]
        here = "%s, Placemark %s" % (where, number)
        if number in seen:
            faults.append("%s: two wkt rows" % here)
        seen.add(number)
        vertices = [v for v in by_placemark.get(number, []) if v["lat"] != ""]
        if row["name"] != by_placemark[number][0]["placemark_name"]:
            faults.append("%s: name %r" % (here, row["name"]))
        if row["wkt"] == "":
            if vertices:
                faults.append("%s: an empty cell for %d vertices" % (here, len(vertices)))
            continue
        cells += 1
        reader = WktReader(row["wkt"])
        try:
            z = reader.read()
        except (WktError, ValueError) as error:
            faults.append("%s: %s in %r" % (here, error, row["wkt"][:200]))
            continue
        points = reader.points
        if (row["lon"], row["lat"]) != points[0][:2]:
            faults.append("%s: lat, lon %s, %s but first point %s" %
                          (here, row["lat"], row["lon"], points[0]))
        flat = [(v["lon"], v["lat"]) for v in vertices]
        # A ring outside a Polygon gives no vertex rows: its first vertex is
        # its point row.
        if len(vertices) == 1 and vertices[0]["geometry"] == "Point":
            continue
        if "GEOMETRYCOLLECTION" in reader.kinds:
            if not is_subsequence(flat, [p[:2] for p in points]):
                faults.append("%s: vertex rows not among the cell's points" % here)
            continue
        if flat != [p[:2] for p in points]:
            faults.append("%s: %d points, vertex rows %d: %r / %r" %
                          (here, len(points), len(flat), points[:3], flat[:3]))
            continue
        raised = all(v["alt"] != "" for v in vertices)
        if z != raised:
            faults.append("%s: Z %s, vertex rows all with altitudes %s" % (here, z, raised))
        elif z and [p[2] for p in points] != [v["alt"] for v in vertices]:
            faults.append("%s: altitudes differ" % here)
    if seen != set(by_placemark):
        faults.append("%s: wkt rows for Placemarks %s, vertex rows for %s" %
                      (where, sorted(seen ^ set(by_placemark))[:5], "the others"))
    if shutil.which("ogr2ogr") and cells:
        with tempfile.TemporaryDirectory() as folder:
            written = os.path.join(folder, "rows.csv")
            subprocess.run([kml2csv, "--encoding", "utf-8", "--wkt", path, "-o", written],
                           check=True, capture_output=True)
            read = gdal_points(written)
            mine = []
            for row in wkt_rows:
                reader = WktReader(row["wkt"]) if row["wkt"] else None
                if reader:
                    reader.read()
                mine.append([tuple(float(v) for v in p) for p in reader.points] if reader else [])
            # GDAL writes numbers to 15 digits.
            def near(a, b):
                return len(a) == len(b) and all(
                    len(p) == len(q) and all(abs(x - y) <= 1e-9 * max(1, abs(x))
                                             for x, y in zip(p, q)) for p, q in zip(a, b))
            if len(read) != len(mine) or not all(near(a, b) for a, b in zip(read, mine)):
                faults.append("%s: GDAL reads other coordinates" % where)
    return len(wkt_rows), cells


def check_long_cells(kml2csv, faults):
    """Cells past a spreadsheet's 32,767 characters are written whole and
    counted in the warning; one of 32,767 is not."""
    most = 32767
    with tempfile.TemporaryDirectory() as folder:
        placemarks = []
        expected = []
        for length in (most, most + 1, 5 * most):
            # "LINESTRING (1 2, ..., 1 2, 1000...0 2)" of `length` characters.
            head, tail = "LINESTRING (", ")"
            repeats = (length - len(head) - len(tail) - len("1 2")) // len("1 2, ") - 1
            body = "1 2, " * repeats
            zeros = length - len(head) - len(body) - len(" 2") - len(tail) - 1
            cell = head + body + "1" + "0" * zeros + " 2" + tail
            assert len(cell) == length
            expected.append(cell)
            coordinates = " ".join(p.replace(" ", ",") for p in cell[len(head):-1].split(", "))
            placemarks.append("<Placemark><LineString><coordinates>%s</coordinates></LineString>"
                              "</Placemark>" % coordinates)
        path = os.path.join(folder, "long.kml")
        with open(path, "w") as f:
            f.write("<kml><Document>%s</Document></kml>" % "".join(placemarks))
        done = subprocess.run([kml2csv, "--encoding", "utf-8", "--wkt", path],
                              capture_output=True, check=True)
        cells = [row["wkt"] for row in csv.DictReader(
            io.StringIO(done.stdout.decode("utf-8-sig"), newline=""))]
        if cells != expected:
            faults.append("long cells: not written whole")
        warning = done.stderr.decode()
        if ": warning: 2 wkt cells are longer than the 32,767 characters" not in warning:
            faults.append("long cells: warned %r" % warning)


def main():
    kml2csv = sys.argv[1]
    files = []
    for given in sys.argv[2:]:
        if os.path.isdir(given):
            files += sorted(os.path.join(given, name) for name in os.listdir(given)
                            if name.endswith((".kml", ".kmz")))
        elif os.path.isfile(given):
            files.append(given)
    faults = []
    rows = cells = 0
    for path in files:
        got = check_file(kml2csv, path, faults)
        rows += got[0]
        cells += got[1]
    check_long_cells(kml2csv, faults)
    for fault in faults[:40]:
        print(fault)
    print("%d files, %d rows, %d wkt cells, %d faults%s" %
          (len(files), rows, cells, len(faults),
           "" if shutil.which("ogr2ogr") else " (GDAL not installed: not compared)"))
    if not files or cells == 0:
        print("nothing compared")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
