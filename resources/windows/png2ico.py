#!/usr/bin/env python3
"""Turns PNGs into a Windows icon: png2ico.py IN.png [IN.png...] OUT.ico

The icon holds one image for each PNG, in their order. A palette PNG (8-bit,
colour type 3) becomes an 8-bit (256-colour) bitmap with the PNG's palette
and an AND mask that makes every pixel whose tRNS alpha is below half
transparent. An RGBA PNG (8-bit, colour type 6) becomes a 32-bit bitmap with
its alpha and such a mask, or, at 256 x 256, is stored as the PNG itself.
PNGs are at most 256 x 256 pixels, each of another size; anything else is
refused with a message. Standard library only, so that the build needs
nothing but python3.
"""
import struct
import sys
import zlib


def fail(message):
    sys.exit(f"png2ico: {message}")


def read_chunks(path):
    """Returns the IHDR fields, palette, alphas and the inflated image data."""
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
    if header is None:
        fail(f"{path}: no IHDR chunk")
    width, height = header[:2]
    if not (0 < width <= 256 and 0 < height <= 256):
        fail(f"{path}: {width} x {height} is too large for an icon")
    return header, palette, alphas, zlib.decompress(idat)


def unfilter(path, raw, width, height, step):
    """The rows of `step` bytes per pixel, each PNG filter undone."""
    stride = width * step
    if len(raw) != height * (stride + 1):
        fail(f"{path}: image data holds {len(raw)} bytes, want {height * (stride + 1)}")
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        # The filters' "left" neighbour is the same byte of the pixel before.
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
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
        rows.append(bytes(line))
        previous = line
    return rows


def read_png(path):
    """An 8-bit palette PNG: returns width, height, rows of palette indices,
    palette, alphas."""
    header, palette, alphas, raw = read_chunks(path)
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 3, 0):
        fail(f"{path}: want an 8-bit palette PNG without interlace, "
             f"found depth {depth}, colour type {colour}, interlace {interlace}")
    if palette is None:
        fail(f"{path}: no PLTE chunk")
    rows = unfilter(path, raw, width, height, 1)
    for y, line in enumerate(rows):
        if max(line) >= len(palette):
            fail(f"{path}: row {y} uses a colour beyond the palette's {len(palette)}")
    return width, height, rows, palette, alphas


def read_rgba_png(path):
    """An 8-bit RGBA PNG: returns width, height, rows of R G B A bytes."""
    header, _, _, raw = read_chunks(path)
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        fail(f"{path}: want an 8-bit RGBA PNG without interlace, "
             f"found depth {depth}, colour type {colour}, interlace {interlace}")
    return width, height, unfilter(path, raw, width, height, 4)


def mask_rows(width, rows, transparent):
    """The AND mask, bottom up, a bit set for each transparent pixel; each
    row padded to four bytes. `transparent(row)` gives a row's flags."""
    mask = b""
    stride = ((width + 31) // 32) * 4
    for row in reversed(rows):
        bits = 0
        for flag in transparent(row):
            bits = bits << 1 | flag
        bits <<= stride * 8 - width
        mask += bits.to_bytes(stride, "big")
    return mask


def palette_bitmap(width, height, rows, palette, alphas):
    """One 8-bit image with its AND mask, as an icon holds it; a ValueError
    when the transparent pixels have no black to point at."""
    opaque = [i >= len(alphas) or alphas[i] >= 128 for i in range(len(palette))]
    palette = list(palette) + [(0, 0, 0)] * (256 - len(palette))
    # A transparent pixel is drawn as (screen AND 1) XOR colour: its colour
    # must be black, so it points at a black entry of the palette.
    black = next((i for i, c in enumerate(palette) if c == (0, 0, 0)), None)
    if black is None and not all(opaque[i] for row in rows for i in row):
        raise ValueError("no black palette entry for the transparent pixels")

    # Bitmap rows run bottom up, each padded to four bytes.
    pixels = b""
    for row in reversed(rows):
        line = bytes(i if opaque[i] else black for i in row)
        pixels += line + b"\0" * (-width % 4)
    mask = mask_rows(width, rows, lambda row: [0 if opaque[i] else 1 for i in row])
    # The header's height counts the colour rows and the mask's rows.
    info = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 8, 0,
                       len(pixels) + len(mask), 0, 0, 256, 0)
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return info + colours + pixels + mask


def rgba_bitmap(width, height, rows):
    """One 32-bit image: B G R A rows bottom up, and the AND mask for
    programs that draw without the alpha (pixels below half opacity)."""
    pixels = b""
    for row in reversed(rows):
        for x in range(0, len(row), 4):
            r, g, b, a = row[x:x + 4]
            pixels += bytes((b, g, r, a))
    mask = mask_rows(width, rows, lambda row: [1 if a < 128 else 0 for a in row[3::4]])
    info = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                       len(pixels) + len(mask), 0, 0, 0, 0)
    return info + pixels + mask


def icon_file(images):
    """The .ico file's bytes for the images, each (width, height, bits per
    pixel, its bytes), in that order; 256 is written as 0 in the directory."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, bits, image in images:
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bits,
                                 len(image), offset)
        offset += len(image)
    return directory + b"".join(image for _, _, _, image in images)


def icon(width, height, rows, palette, alphas):
    """The .ico file's bytes for one 8-bit image with its AND mask; a
    ValueError when the transparent pixels have no black to point at."""
    return icon_file([(width, height, 8, palette_bitmap(width, height, rows, palette, alphas))])


def image_of(path):
    """The icon image a PNG becomes: a palette PNG an 8-bit bitmap, an RGBA
    one a 32-bit bitmap below 256 pixels and the PNG itself at 256, as
    Windows Vista and later read it."""
    with open(path, "rb") as f:
        data = f.read()
    colour = data[25] if len(data) > 25 and data[12:16] == b"IHDR" else None
    if colour == 6:
        width, height, rows = read_rgba_png(path)
        if width == 256:
            return width, height, 32, data
        return width, height, 32, rgba_bitmap(width, height, rows)
    width, height, rows, palette, alphas = read_png(path)
    try:
        return width, height, 8, palette_bitmap(width, height, rows, palette, alphas)
    except ValueError as error:
        fail(f"{path}: {error}")


def main(sources, target):
    images = [image_of(source) for source in sources]
    sizes = [(width, height) for width, height, _, _ in images]
    for i, (source, size) in enumerate(zip(sources, sizes)):
        if size in sizes[:i]:
            fail(f"{source}: {sources[sizes.index(size)]} is {size[0]} x {size[1]} too")
    data = icon_file(images)
    with open(target, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: png2ico.py IN.png [IN.png...] OUT.ico")
    main(sys.argv[1:-1], sys.argv[-1])
