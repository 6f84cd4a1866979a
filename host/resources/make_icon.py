#!/usr/bin/env python3
"""Draws the Sorvane icon and writes it as sorvane.ico.

The artwork: a rounded square in the default accent green with a white
four-pointed sparkle and a small one beside it. Every size is drawn
separately (supersampled, so edges are smooth) instead of being scaled from
one bitmap. Sizes up to 64 are stored as 32-bit bitmaps, 256 as PNG.

    python3 host/resources/make_icon.py [output.ico]
"""

import math
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
GREEN = (0x02, 0xB0, 0x26)
DARK_GREEN = (0x01, 0x84, 0x1C)
WHITE = (0xFF, 0xFF, 0xFF)
SUPERSAMPLE = 4


def rounded_square(x, y, radius):
    """True inside the unit square [0, 1]² with rounded corners."""
    if not (0.0 <= x <= 1.0 and 0.0 <= y <= 1.0):
        return False
    cx = min(max(x, radius), 1.0 - radius)
    cy = min(max(y, radius), 1.0 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def sparkle(x, y, cx, cy, reach, sharpness):
    """A four-pointed star with concave sides: |dx|^p + |dy|^p <= 1, p < 1."""
    dx = abs(x - cx) / reach
    dy = abs(y - cy) / reach
    return dx ** sharpness + dy ** sharpness <= 1.0


def pixel(x, y):
    """RGBA of the artwork at (x, y) in unit coordinates, top-left origin."""
    if not rounded_square(x, y, 0.22):
        return None
    if sparkle(x, y, 0.45, 0.55, 0.33, 0.55) or sparkle(x, y, 0.75, 0.25, 0.14, 0.55):
        return WHITE
    # A slight vertical shade keeps the square from looking flat.
    t = y
    return tuple(round(g * (1 - t * 0.35) + d * (t * 0.35)) for g, d in zip(GREEN, DARK_GREEN))


def render(size):
    """Rows of RGBA tuples, top row first."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(n):
                for sx in range(n):
                    c = pixel((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            if a:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / (n * n))))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bmp_entry(size, rows):
    """A DIB as icons store it: double height, bottom-up BGRA, then the mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def png_entry(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = bytearray()
    for row in rows:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "sorvane.ico"
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_entry(size, rows) if size >= 256 else bmp_entry(size, rows)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(directory + entries + b"".join(data for _, data in images))


if __name__ == "__main__":
    main()
