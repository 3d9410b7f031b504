#!/usr/bin/env python3
"""resources/windows/png2ico.py: PNGs written with each row filter read back
as their pixels; the icon's bitmap and mask hold them, bottom up; what the
converter cannot take is refused. Run: python3 png2ico_test.py"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERTER = os.path.join(HERE, "..", "..", "resources", "windows", "png2ico.py")
sys.path.insert(0, os.path.dirname(CONVERTER))
import png2ico  # noqa: E402


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(kind, line, previous):
    """The row as PNG filter KIND stores it (one byte per pixel)."""
    out = bytearray()
    for x, value in enumerate(line):
        a = line[x - 1] if x else 0
        b = previous[x]
        c = previous[x - 1] if x else 0
        guess = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out.append((value - guess) & 0xFF)
    return bytes(out)


def png(rows, palette, alphas=b"", filters=None, depth=8, colour=3):
    width = len(rows[0])
    raw, previous = b"", bytes(width)
    for y, line in enumerate(rows):
        kind = filters[y % len(filters)] if filters else 0
        raw += bytes([kind]) + filtered(kind, line, previous)
        previous = line
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), depth, colour, 0, 0, 0))
    data += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if alphas:
        data += chunk(b"tRNS", alphas)
    return data + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


class Png2IcoTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def write(self, data):
        path = os.path.join(self.dir.name, "in.png")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_every_filter_reads_back_the_pixels(self):
        generator = random.Random(7)
        palette = [(generator.randrange(256), generator.randrange(256), generator.randrange(256))
                   for _ in range(200)]
        # Few distinct values, so that the Paeth guess meets its ties often.
        rows = [bytes(generator.choice((0, 3, 6, 9, 12, 199)) for _ in range(64)) for _ in range(48)]
        for filters in ([0], [1], [2], [3], [4], [0, 1, 2, 3, 4]):
            with self.subTest(filters=filters):
                width, height, got, got_palette, _ = png2ico.read_png(
                    self.write(png(rows, palette, filters=filters)))
                self.assertEqual((width, height), (64, 48))
                self.assertEqual(got, rows)
                self.assertEqual(got_palette, palette)

    def test_icon_holds_the_pixels_bottom_up_with_the_transparent_ones_masked(self):
        # A 3 x 2 picture: the mask's and the pixels' rows are padded to four
        # bytes; entry 0 is transparent, entry 2 just below half opaque (still
        # transparent), entry 4 half opaque (shown).
        palette = [(9, 9, 9), (255, 0, 0), (0, 255, 0), (0, 0, 0), (7, 7, 7)]
        rows = [bytes([1, 0, 2]), bytes([2, 4, 1])]
        icon = png2ico.icon(3, 2, rows, palette, bytes([0, 255, 127, 255, 128]))
        reserved, kind, count = struct.unpack_from("<HHH", icon)
        width, height, _, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", icon, 6)
        self.assertEqual((reserved, kind, count, width, height, planes, bits), (0, 1, 1, 3, 2, 1, 8))
        self.assertEqual((offset, offset + size), (22, len(icon)))
        header, w, h, _, depth = struct.unpack_from("<IiiHH", icon, 22)
        self.assertEqual((header, w, h, depth), (40, 3, 4, 8))
        colours = icon[62:62 + 1024]
        self.assertEqual(colours[4:8], bytes((0, 0, 255, 0)))  # red as B G R 0
        pixels, mask = icon[1086:1094], icon[1094:]
        black = 3  # transparent pixels point at a black entry
        self.assertEqual(pixels, bytes([black, 4, 1, 0, 1, black, black, 0]))
        self.assertEqual(mask, bytes([0b10000000, 0, 0, 0, 0b01100000, 0, 0, 0]))

    def test_what_it_cannot_take_is_refused_with_the_file_named(self):
        rows = [bytes(4)] * 4
        cases = {
            "truecolour": png(rows, [(0, 0, 0)], colour=2),
            "four bits": png(rows, [(0, 0, 0)], depth=4),
            "index beyond the palette": png([bytes([0, 0, 0, 2])] * 4, [(0, 0, 0), (1, 1, 1)]),
            "no PNG": b"GIF89a",
            "transparent, no black entry free": png(
                rows, [(1, 1, 1)] * 256, alphas=b"\0"),
        }
        for name, data in cases.items():
            with self.subTest(name):
                source = self.write(data)
                run = subprocess.run([sys.executable, CONVERTER, source,
                                      os.path.join(self.dir.name, "out.ico")],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 1)
                self.assertTrue(run.stderr.startswith(f"png2ico: {source}: "), run.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir.name, "out.ico")))


if __name__ == "__main__":
    unittest.main()
