#!/usr/bin/env python3
"""Draws the program's icon, a red map pin on a sheet of paper, and the icon
of the files it opens, a page of text rows with a small pin.

Writes vestorn.png and vestorn-document.png, 16 x 16 pixels with a 256-colour
palette (colour type 3), drawn pixel by pixel; and, from the same pictures
drawn in shapes, vestorn.svg and icons/vestorn-N.png at the larger sizes
desktops ask for, and icons/vestorn-document-N.png at those a Windows icon
holds (RGBA, antialiased by sampling each pixel 4 x 4 times). Uses only the
standard library. Run it again after changing a picture.
"""
import os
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


# The same picture in shapes on a 16 x 16 grid, painted in order: polygons
# (corner lists) and circles (centre, radius), each with its colour's key.
SHAPES = [
    ("k", "poly", [(2, 1), (11.5, 1), (14, 3.5), (14, 16), (2, 16)]),
    ("w", "poly", [(3, 2), (11, 2), (13, 4), (13, 15), (3, 15)]),
    ("g", "poly", [(12, 5), (13, 5), (13, 15), (3, 15), (3, 14), (12, 14)]),
    ("g", "poly", [(11, 2), (11, 4), (13, 4)]),
    ("k", "poly", [(10.5, 1.5), (11.5, 1.5), (11.5, 3.5), (13.5, 3.5), (13.5, 4.5), (10.5, 4.5)]),
    ("l", "poly", [(4, 10.25), (6, 10.25), (6, 10.75), (4, 10.75)]),
    ("l", "poly", [(9, 10.25), (11.5, 10.25), (11.5, 10.75), (9, 10.75)]),
    ("l", "poly", [(4, 12.25), (11.5, 12.25), (11.5, 12.75), (4, 12.75)]),
    ("s", "poly", [(8, 8.5), (8.6, 8.5), (8.6, 11), (8, 11)]),
    ("d", "poly", [(7.2, 8.5), (8, 8.5), (8, 12), (7.2, 12)]),
    ("r", "circle", (7.6, 6.4, 2.5)),
    ("R", "circle", (6.9, 5.7, 0.8)),
]
SIZES = [24, 32, 48, 128, 256]

# The document: a page of rows, its corner folded, the pin at its foot.
DOCUMENT_PICTURE = [
    "..kkkkkkkkk.....",
    "..kwwwwwwwkk....",
    "..kwwwwwwwkgk...",
    "..kwllllwwkkkk..",
    "..kwwwwwwwwwgk..",
    "..kwllllllllgk..",
    "..kwwwwwwwwwgk..",
    "..kwllllllllgk..",
    "..kwwwwwwrrrgk..",
    "..kwllllrRRrrk..",
    "..kwwwwwrRrrrk..",
    "..kwllllrrrrrk..",
    "..kwwwwwwrrsgk..",
    "..kwllllwwdsgk..",
    "..kggggggggggk..",
    "..kkkkkkkkkkkk..",
]
DOCUMENT_SHAPES = [
    ("k", "poly", [(2, 0), (10.5, 0), (14, 3.5), (14, 16), (2, 16)]),
    ("w", "poly", [(3, 1), (10, 1), (13, 4), (13, 15), (3, 15)]),
    ("g", "poly", [(12, 5), (13, 5), (13, 15), (3, 15), (3, 14), (12, 14)]),
    ("g", "poly", [(10, 1), (10, 4), (13, 4)]),
    ("k", "poly", [(9.5, 0.5), (10.5, 0.5), (10.5, 3.5), (13.5, 3.5), (13.5, 4.5), (9.5, 4.5)]),
    ("l", "poly", [(4, 3.25), (8.5, 3.25), (8.5, 3.75), (4, 3.75)]),
    ("l", "poly", [(4, 5.25), (11.5, 5.25), (11.5, 5.75), (4, 5.75)]),
    ("l", "poly", [(4, 7.25), (11.5, 7.25), (11.5, 7.75), (4, 7.75)]),
    ("l", "poly", [(4, 9.25), (7.5, 9.25), (7.5, 9.75), (4, 9.75)]),
    ("l", "poly", [(4, 11.25), (7.5, 11.25), (7.5, 11.75), (4, 11.75)]),
    ("l", "poly", [(4, 13.25), (7.5, 13.25), (7.5, 13.75), (4, 13.75)]),
    ("s", "poly", [(10.9, 11.5), (11.4, 11.5), (11.4, 13.5), (10.9, 13.5)]),
    ("d", "poly", [(10.2, 11.5), (10.9, 11.5), (10.9, 14), (10.2, 14)]),
    ("r", "circle", (10.5, 10, 2.2)),
    ("R", "circle", (9.9, 9.4, 0.7)),
]
DOCUMENT_SIZES = [24, 32, 48, 256]


def inside(shape, x, y):
    kind, geometry = shape[1], shape[2]
    if kind == "circle":
        cx, cy, r = geometry
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    hit = False
    for (x1, y1), (x2, y2) in zip(geometry, geometry[1:] + geometry[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def draw(shapes, size):
    """The shapes at `size` pixels square, as RGBA rows."""
    rows = []
    n = 4
    for py in range(size):
        row = bytearray()
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) * 16 / size
                    y = (py + (sy + 0.5) / n) * 16 / size
                    colour = (0, 0, 0, 0)
                    for shape in shapes:
                        if inside(shape, x, y):
                            colour = COLOURS[shape[0]]
                    a = colour[3]
                    total = [t + c * a for t, c in zip(total[:3], colour[:3])] + [total[3] + a]
            alpha = total[3]
            rgb = [round(t / alpha) if alpha else 0 for t in total[:3]]
            row += bytes(rgb + [round(alpha / (n * n))])
        rows.append(bytes(row))
    return rows


def write_rgba(out, shapes, size):
    rows = b"".join(b"\0" + row for row in draw(shapes, size))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


def write_svg(out):
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 16 16">']
    for key, kind, geometry in SHAPES:
        r, g, b, _ = COLOURS[key]
        fill = f'fill="#{r:02x}{g:02x}{b:02x}"'
        if kind == "circle":
            parts.append(f'<circle cx="{geometry[0]}" cy="{geometry[1]}" r="{geometry[2]}" {fill}/>')
        else:
            points = " ".join(f"{x},{y}" for x, y in geometry)
            parts.append(f'<polygon points="{points}" {fill}/>')
    parts.append("</svg>")
    with open(out, "w") as f:
        f.write("\n".join(parts) + "\n")


def write_palette(out, picture):
    keys = list(COLOURS)
    palette = [COLOURS[k] for k in keys] + [(0, 0, 0, 255)] * (256 - len(keys))
    rows = b"".join(b"\0" + bytes(keys.index(c) for c in row) for row in picture)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c[:3]) for c in palette))
    png += chunk(b"tRNS", bytes(c[3] for c in palette[: len(keys)]))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


def main(out):
    folder = os.path.dirname(out)
    write_svg(os.path.join(folder, "vestorn.svg"))
    os.makedirs(os.path.join(folder, "icons"), exist_ok=True)
    for size in SIZES:
        write_rgba(os.path.join(folder, "icons", f"vestorn-{size}.png"), SHAPES, size)
    for size in DOCUMENT_SIZES:
        write_rgba(os.path.join(folder, "icons", f"vestorn-document-{size}.png"),
                   DOCUMENT_SHAPES, size)
    write_palette(out, PICTURE)
    write_palette(os.path.join(folder, "vestorn-document.png"), DOCUMENT_PICTURE)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "vestorn.png")
