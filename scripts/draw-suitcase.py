#!/usr/bin/env python3
"""Draws resources/images/suitcase.png, the faint picture behind the app's screens.

Plain Python (zlib only) so it runs anywhere; the PNG is checked in and this script is kept only to
redraw it.
"""
import struct
import sys
import zlib

W, H = 240, 200
# A neutral grey as a watermark: faint enough on the light and on the dark background that text on top
# never has to compete with it.
INK = (128, 124, 118)
OPACITY = 0.07


def inside_rounded(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def coverage(x, y):
    """Opacity 0..1 at a pixel centre, 4x4 supersampled for soft edges."""
    hits = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            body = inside_rounded(px, py, 20, 60, 220, 185, 18)
            body_hole = inside_rounded(px, py, 28, 68, 212, 177, 12)
            handle = inside_rounded(px, py, 85, 25, 155, 68, 14)
            handle_hole = inside_rounded(px, py, 97, 37, 143, 68, 6)
            straps = body and (64 <= px <= 76 or 164 <= px <= 176)
            lid = body and 96 <= py <= 102
            if (body and not body_hole) or (handle and not handle_hole) or straps or lid:
                hits += 1
    return hits / 16


def main(path):
    rows = bytearray()
    for y in range(H):
        rows.append(0)  # no filter
        for x in range(W):
            a = int(round(coverage(x, y) * OPACITY * 255))
            rows += bytes(INK) + bytes([a])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/images/suitcase.png")
