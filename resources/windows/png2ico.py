#!/usr/bin/env python3
"""Turns a palette PNG into a Windows icon: png2ico.py IN.png OUT.ico

The icon holds one image: the PNG's pixels as an 8-bit (256-colour) bitmap
with the PNG's palette, and an AND mask that makes every pixel whose tRNS
alpha is below half transparent. Only 8-bit palette PNGs (colour type 3) of
at most 256 x 256 pixels are taken; anything else is refused with a message.
Standard library only, so that the build needs nothing but python3.
"""
import struct
import sys
import zlib


def fail(message):
    sys.exit(f"png2ico: {message}")


def read_png(path):
    """Returns width, height, rows of palette indices, palette, alphas."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path}: not a PNG file")
    pos, header, palette, alphas, idat = 8, None, None, b"", b""
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            fail(f"{path}: chunk {kind!r} at byte {pos} is cut short")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, length, 3)]
        elif kind == b"tRNS":
            alphas = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None or palette is None:
        fail(f"{path}: no IHDR or no PLTE chunk")
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 3, 0):
        fail(f"{path}: want an 8-bit palette PNG without interlace, "
             f"found depth {depth}, colour type {colour}, interlace {interlace}")
    if not (0 < width <= 256 and 0 < height <= 256):
        fail(f"{path}: {width} x {height} is too large for an icon")
    raw = zlib.decompress(idat)
    if len(raw) != height * (width + 1):
        fail(f"{path}: image data holds {len(raw)} bytes, want {height * (width + 1)}")
    rows, previous = [], bytearray(width)
    for y in range(height):
        start = y * (width + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + width])
        # One byte per pixel: the filters' "left" neighbour is one byte back.
        for x in range(width):
            a = line[x - 1] if x else 0
            b = previous[x]
            c = previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                near = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[x] = (line[x] + near) & 0xFF
            elif kind != 0:
                fail(f"{path}: row {y} has the unknown filter {kind}")
        if max(line) >= len(palette):
            fail(f"{path}: row {y} uses a colour beyond the palette's {len(palette)}")
        rows.append(bytes(line))
        previous = line
    return width, height, rows, palette, alphas


def icon(width, height, rows, palette, alphas):
    """The .ico file's bytes for one 8-bit image with its AND mask; a
    ValueError when the transparent pixels have no black to point at."""
    opaque = [i >= len(alphas) or alphas[i] >= 128 for i in range(len(palette))]
    palette = list(palette) + [(0, 0, 0)] * (256 - len(palette))
    # A transparent pixel is drawn as (screen AND 1) XOR colour: its colour
    # must be black, so it points at a black entry of the palette.
    black = next((i for i, c in enumerate(palette) if c == (0, 0, 0)), None)
    if black is None and not all(opaque[i] for row in rows for i in row):
        raise ValueError("no black palette entry for the transparent pixels")

    # Bitmap rows run bottom up, each padded to four bytes.
    pixels, mask = b"", b""
    mask_stride = ((width + 31) // 32) * 4
    for row in reversed(rows):
        line = bytes(i if opaque[i] else black for i in row)
        pixels += line + b"\0" * (-width % 4)
        bits = 0
        for i in row:
            bits = bits << 1 | (0 if opaque[i] else 1)
        bits <<= mask_stride * 8 - width
        mask += bits.to_bytes(mask_stride, "big")
    # The header's height counts the colour rows and the mask's rows.
    info = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 8, 0,
                       len(pixels) + len(mask), 0, 0, 256, 0)
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    image = info + colours + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 8,
                        len(image), 6 + 16)
    return directory + entry + image


def main(source, target):
    try:
        data = icon(*read_png(source))
    except ValueError as error:
        fail(f"{source}: {error}")
    with open(target, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: png2ico.py IN.png OUT.ico")
    main(sys.argv[1], sys.argv[2])
