#!/usr/bin/env python3
"""Draws the bundled sample sequence: six grey 320 x 240 PNG frames of a
small landscape (sky gradient, sun, hills, a house, a tree) in which a ball
rolls across the meadow. Only the standard library is used, so the frames
can be drawn again anywhere: python3 make_frames.py [folder]."""

import math
import os
import struct
import sys
import zlib

W, H = 320, 240
FRAMES = 6


def png_bytes(rows):
    """8-bit greyscale PNG from a list of rows of ints 0..255."""
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, data):
        body = kind + data
        return (struct.pack(">I", len(data)) + body +
                struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", W, H, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def grain(x, y, f):
    """Small deterministic film grain, different in every frame."""
    n = (x * 374761393 + y * 668265263 + f * 2147483647) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n >> 16) & 7) - 3


def hill(x, base, amp, period, phase):
    return base - amp * math.sin(x / period + phase)


def shade(x, y, f):
    # Sky: light at the horizon, darker towards the top.
    v = 150 + 70 * y / 150.0
    # Sun with a soft rim.
    d = math.hypot(x - 255, y - 45)
    if d < 22:
        v = 245
    elif d < 26:
        v = v + (245 - v) * (26 - d) / 4.0
    far = hill(x, 150, 18, 45.0, 0.6)
    near = hill(x, 178, 12, 70.0, 2.0)
    if y > far:
        v = 120 - 20 * (y - far) / 60.0          # far hills
    if y > near:
        v = 95 + 55 * (y - near) / (H - near)    # meadow, lighter in front
    # House: wall, roof, door and window.
    if 60 <= x < 130 and 125 <= y < 185:
        v = 200
        if 85 <= x < 103 and 150 <= y < 185:
            v = 70                                # door
        if 110 <= x < 124 and 135 <= y < 150:
            v = 40                                # window
    roof = 125 - (35 - abs(x - 95)) * 0.9
    if 52 <= x < 138 and roof <= y < 125:
        v = 85
    # Tree: trunk and a round canopy with a darker inner ring.
    if 182 <= x < 192 and 140 <= y < 185:
        v = 60
    dc = math.hypot(x - 187, y - 120)
    if dc < 30:
        v = 105 - 25 * dc / 30.0
    # The ball rolls from left to right, shaded like a sphere.
    bx, by, r = 30 + 50 * f, 205 - 6 * abs(math.sin(f * 1.1)), 14
    db = math.hypot(x - bx, y - by)
    if db < r:
        light = math.hypot(x - (bx - 5), y - (by - 5)) / (r * 1.4)
        v = 235 - 120 * min(1.0, light)
    return max(0, min(255, int(v + grain(x, y, f))))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.abspath(__file__))
    for f in range(FRAMES):
        rows = [[shade(x, y, f) for x in range(W)] for y in range(H)]
        with open(os.path.join(folder, "meadow%04d.png" % f), "wb") as out:
            out.write(png_bytes(rows))


if __name__ == "__main__":
    main()
