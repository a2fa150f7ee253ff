#!/usr/bin/env python3
"""Draws the tiling background patterns behind the app's screens into resources/images:
"bg.png" (light linen, the bright modes) and "vintagebg.png" (dark worn canvas, the dark mode). Both are
quiet: a grain barely above flat, so text on them reads as on a plain background.

Plain Python (zlib only) so it runs anywhere; the PNGs are checked in and this script is kept only to
redraw them. The noise is seeded, so a redraw gives the same bytes. Both tiles wrap seamlessly: the
weave repeats with the tile and the grain is periodic.
"""
import math
import random
import struct
import sys
import zlib

SIZE = 64


def grain(seed):
    """Periodic value noise over the tile: a few octaves of smooth random lattices that wrap."""
    rnd = random.Random(seed)
    octaves = []
    for cells in (4, 8, 16):
        lattice = [[rnd.random() for _ in range(cells)] for _ in range(cells)]
        octaves.append((cells, lattice))

    def at(x, y):
        total, weight = 0.0, 0.0
        for i, (cells, lattice) in enumerate(octaves):
            fx, fy = x * cells / SIZE, y * cells / SIZE
            x0, y0 = int(fx) % cells, int(fy) % cells
            x1, y1 = (x0 + 1) % cells, (y0 + 1) % cells
            tx, ty = fx - int(fx), fy - int(fy)
            sx, sy = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)
            top = lattice[y0][x0] * (1 - sx) + lattice[y0][x1] * sx
            bottom = lattice[y1][x0] * (1 - sx) + lattice[y1][x1] * sx
            w = 0.5 ** i
            total += (top * (1 - sy) + bottom * sy) * w
            weight += w
        return total / weight - 0.5

    return at


def weave(x, y):
    """A fine cross weave: threads every 4 pixels in both directions, -0.5..0.5."""
    return 0.25 * math.cos(2 * math.pi * x / 4) + 0.25 * math.cos(2 * math.pi * y / 4)


def draw(base, grain_amount, weave_amount, seed):
    noise = grain(seed)
    speckle = random.Random(seed + 1)
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # no filter
        for x in range(SIZE):
            shade = noise(x, y) * grain_amount + weave(x, y) * weave_amount + (speckle.random() - 0.5) * 1.5
            rows += bytes(max(0, min(255, int(round(c + shade)))) for c in base)
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0))
    out += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    out += chunk(b"IEND", b"")
    return out


def main(folder):
    tiles = {
        "bg.png": draw((243, 241, 236), grain_amount=4, weave_amount=1.5, seed=7),
        "vintagebg.png": draw((30, 28, 26), grain_amount=5, weave_amount=1.5, seed=11),
    }
    for name, rows in tiles.items():
        with open(f"{folder}/{name}", "wb") as f:
            f.write(png(rows))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/images")
