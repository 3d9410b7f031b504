#!/usr/bin/env python3
"""Draws the program's icon: a red map pin on a sheet of paper.

Writes vestorn.png, 16 x 16 pixels with a 256-colour palette (colour type 3),
using only the standard library. Run it again after changing the picture.
"""
import struct
import sys
import zlib

# One character per pixel; see COLOURS.
PICTURE = [
    "................",
    "..kkkkkkkkk.....",
    "..kwwwwwwwkk....",
    "..kwwwwwwwkgk...",
    "..kwwwrrrwkkkk..",
    "..kwwrRRrrwwgk..",
    "..kwwrRrrrwwgk..",
    "..kwwrrrrrwwgk..",
    "..kwwwrrrswwgk..",
    "..kwwwwdswwwgk..",
    "..kwllwdswllgk..",
    "..kwwwwdwwwwgk..",
    "..kwllllllllgk..",
    "..kwwwwwwwwwgk..",
    "..kggggggggggk..",
    "..kkkkkkkkkkkk..",
]
COLOURS = {
    ".": (0, 0, 0, 0),          # transparent
    "k": (64, 64, 72, 255),     # outline
    "w": (255, 255, 255, 255),  # paper
    "g": (200, 204, 212, 255),  # paper shadow and the folded corner
    "l": (150, 170, 200, 255),  # ruled lines
    "r": (210, 30, 40, 255),    # pin head
    "R": (255, 140, 140, 255),  # pin highlight
    "s": (150, 150, 160, 255),  # pin shadow
    "d": (90, 90, 96, 255),     # needle
}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def main(out):
    keys = list(COLOURS)
    palette = [COLOURS[k] for k in keys] + [(0, 0, 0, 255)] * (256 - len(keys))
    rows = b"".join(b"\0" + bytes(keys.index(c) for c in row) for row in PICTURE)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c[:3]) for c in palette))
    png += chunk(b"tRNS", bytes(c[3] for c in palette[: len(keys)]))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "vestorn.png")
