#!/usr/bin/env python3
"""Draws the program's icon (a blue tile with a document sheet) and writes
assets/logo.ico and, with --png SIZE OUT, a PNG of one size. Pure Python, no
image library needed."""
import struct
import sys
import zlib

BLUE_TOP = (43, 123, 255)
BLUE_BOTTOM = (29, 63, 155)
SHEET = (245, 247, 251)
FOLD = (190, 205, 235)
LINE = (33, 81, 197)


def inside_rounded(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(u, v):
    """Colour of the artwork at unit coordinates (u, v), or None outside."""
    if not inside_rounded(u, v, 0.02, 0.02, 0.98, 0.98, 0.2):
        return None
    t = v
    base = tuple(int(a + (b - a) * t) for a, b in zip(BLUE_TOP, BLUE_BOTTOM))
    sx0, sy0, sx1, sy1, fold = 0.27, 0.16, 0.73, 0.84, 0.14
    if sx0 <= u <= sx1 and sy0 <= v <= sy1:
        if u > sx1 - fold and v < sy0 + fold:
            if (u - (sx1 - fold)) > (v - sy0):
                return base
            return FOLD
        for ly, lx1 in ((0.42, 0.65), (0.53, 0.65), (0.64, 0.55)):
            if abs(v - ly) < 0.025 and 0.35 <= u <= lx1:
                return LINE
        return SHEET
    return base


def render(size, samples=4):
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size)
                    if c is not None:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 1
            n = samples * samples
            a = acc[3]
            if a:
                row.append((acc[0] // a, acc[1] // a, acc[2] // a, 255 * a // n))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def png_bytes(pixels):
    size = len(pixels)
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(pixels):
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + body + b"\x00" * (mask_row * size)


def write_ico(path, sizes):
    images = [dib_bytes(render(s)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--png":
        with open(sys.argv[3], "wb") as f:
            f.write(png_bytes(render(int(sys.argv[2]))))
    else:
        write_ico(sys.argv[1] if len(sys.argv) > 1 else "assets/logo.ico", [16, 32, 48, 64])
