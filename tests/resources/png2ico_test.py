#!/usr/bin/env python3
"""resources/windows/png2ico.py: PNGs written with each row filter read back
as their pixels, palette and RGBA alike; the icon's bitmaps and masks hold
them, bottom up, in the order given, the 256-pixel one as the PNG itself;
what the converter cannot take is refused. Run: python3 png2ico_test.py"""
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


def filtered(kind, line, previous, step=1):
    """The row as PNG filter KIND stores it (`step` bytes per pixel)."""
    out = bytearray()
    for x, value in enumerate(line):
        a = line[x - step] if x >= step else 0
        b = previous[x]
        c = previous[x - step] if x >= step else 0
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


def rgba_png(rows, filters=None, depth=8):
    """An RGBA PNG of the rows of R G B A bytes."""
    width = len(rows[0]) // 4
    raw, previous = b"", bytes(4 * width)
    for y, line in enumerate(rows):
        kind = filters[y % len(filters)] if filters else 0
        raw += bytes([kind]) + filtered(kind, line, previous, 4)
        previous = line
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), depth, 6, 0, 0, 0))
    return data + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


class Png2IcoTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def write(self, data, name="in.png"):
        path = os.path.join(self.dir.name, name)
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

    def test_every_filter_reads_back_rgba_pixels(self):
        # The filters look one pixel back, four bytes in an RGBA row.
        generator = random.Random(11)
        rows = [bytes(generator.choice((0, 1, 128, 254, 255)) for _ in range(4 * 20))
                for _ in range(12)]
        for filters in ([0], [1], [2], [3], [4], [0, 1, 2, 3, 4]):
            with self.subTest(filters=filters):
                width, height, got = png2ico.read_rgba_png(
                    self.write(rgba_png(rows, filters=filters)))
                self.assertEqual((width, height), (20, 12))
                self.assertEqual(got, rows)

    def test_icon_of_several_pngs_holds_each_in_its_order(self):
        palette = [(0, 0, 0), (255, 0, 0)]
        small = self.write(png([bytes([1, 0, 1]), bytes([0, 1, 0])], palette, b"\0"), "small.png")
        # 2 x 2: opaque red, half transparent green (shown); nearly
        # transparent blue (masked), transparent white (masked).
        rgba = [bytes((255, 0, 0, 255, 0, 255, 0, 128)), bytes((0, 0, 255, 127, 255, 255, 255, 0))]
        middle = self.write(rgba_png(rgba, filters=[1, 4]), "middle.png")
        large_png = rgba_png([bytes(4 * 256)] * 256)
        large = self.write(large_png, "large.png")
        target = os.path.join(self.dir.name, "out.ico")
        subprocess.run([sys.executable, CONVERTER, small, middle, large, target], check=True)
        with open(target, "rb") as f:
            icon = f.read()

        self.assertEqual(struct.unpack_from("<HHH", icon), (0, 1, 3))
        entries = [struct.unpack_from("<BBBBHHII", icon, 6 + 16 * i) for i in range(3)]
        self.assertEqual([(e[0], e[1], e[2], e[4], e[5]) for e in entries],
                         [(3, 2, 0, 1, 8), (2, 2, 0, 1, 32), (0, 0, 0, 1, 32)])
        images = [icon[offset:offset + size] for *_, size, offset in entries]
        self.assertEqual(entries[0][7], 6 + 16 * 3)
        for before, after in zip(entries, entries[1:]):
            self.assertEqual(before[7] + before[6], after[7])
        self.assertEqual(entries[2][7] + entries[2][6], len(icon))

        # The palette image as the one-image icon holds it.
        alone = png2ico.icon(*png2ico.read_png(small))
        self.assertEqual(images[0], alone[22:])
        header, w, h, planes, depth, compression = struct.unpack_from("<IiiHHI", images[1])
        self.assertEqual((header, w, h, planes, depth, compression), (40, 2, 4, 1, 32, 0))
        # Bottom row first, B G R A; then the mask, a row of four bytes each.
        self.assertEqual(images[1][40:56], bytes((255, 0, 0, 127, 255, 255, 255, 0,
                                                  0, 0, 255, 255, 0, 255, 0, 128)))
        self.assertEqual(images[1][56:], bytes([0b11000000, 0, 0, 0, 0, 0, 0, 0]))
        self.assertEqual(images[2], large_png)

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

    def test_what_cannot_go_beside_another_image_is_refused_with_the_file_named(self):
        first = self.write(png([bytes(2)] * 2, [(0, 0, 0)]), "first.png")
        cases = {
            "the same size twice": rgba_png([bytes(8)] * 2),
            "RGBA of 16 bits": rgba_png([bytes(8)] * 2, depth=16),
        }
        for name, data in cases.items():
            with self.subTest(name):
                source = self.write(data, "second.png")
                run = subprocess.run([sys.executable, CONVERTER, first, source,
                                      os.path.join(self.dir.name, "out.ico")],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 1)
                self.assertTrue(run.stderr.startswith(f"png2ico: {source}: "), run.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir.name, "out.ico")))


if __name__ == "__main__":
    unittest.main()
