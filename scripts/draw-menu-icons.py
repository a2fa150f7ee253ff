#!/usr/bin/env python3
"""Draws the side menu's icons, the help screen's icons and the app icon of the info screen into
resources/images: "747-tag", "755-filing-cabinet", "740-gear", "739-question-toolbar",
"777-thumbs-up", "724-info", "857-rocket", "730-envelope-small" (black glyphs on transparency; the
screens tint them) and "AppIcon60x60.png" (a suitcase on a blue tile); and the browser page's own icon,
resources/web/icon.png (the same tile at 64 pixels with rounded corners).

Plain Python (zlib only) so it runs anywhere; the PNGs are checked in and this script is kept only to
redraw them. Each glyph is a test "is this point ink", supersampled 4 x 4 for soft edges.
"""
import math
import os
import struct
import sys
import zlib

ICON = 30  # points of a menu icon
APP = 60


def rounded(px, py, x0, y0, x1, y1, r):
    if px < x0 or px > x1 or py < y0 or py > y1:
        return False
    cx = min(max(px, x0 + r), x1 - r)
    cy = min(max(py, y0 + r), y1 - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def circle(px, py, cx, cy, r):
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def ring(px, py, cx, cy, r_out, r_in):
    d = (px - cx) ** 2 + (py - cy) ** 2
    return r_in * r_in <= d <= r_out * r_out


def segment(px, py, ax, ay, bx, by, w):
    """Within w/2 of the segment a-b."""
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    qx, qy = ax + t * dx, ay + t * dy
    return (px - qx) ** 2 + (py - qy) ** 2 <= (w / 2) ** 2


def polygon(px, py, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def tag(px, py):
    # A price tag pointing up-left, with its hole.
    body = polygon(px, py, [(4, 4), (14, 4), (27, 17), (17, 27), (4, 14)])
    inner = polygon(px, py, [(6, 6), (13.2, 6), (24.2, 17), (17, 24.2), (6, 13.2)])
    hole = circle(px, py, 10, 10, 2)
    return body and not inner or (circle(px, py, 10, 10, 3.2) and not hole)


def filing_cabinet(px, py):
    outline = rounded(px, py, 6, 3, 24, 27, 2) and not rounded(px, py, 7.6, 4.6, 22.4, 25.4, 1)
    divider = 6 <= px <= 24 and 14.2 <= py <= 15.8
    handles = (11 <= px <= 19) and (8 <= py <= 9.6 or 19.5 <= py <= 21.1)
    return outline or divider or handles


def gear(px, py):
    cx, cy = 15, 15
    d = math.hypot(px - cx, py - cy)
    a = math.atan2(py - cy, px - cx)
    teeth = 8
    tooth = (math.cos(a * teeth) > 0.3) and d <= 13
    return (d <= 10.5 or tooth) and d >= 4.5


def question(px, py):
    arc = ring(px, py, 15, 11, 6.5, 4.5) and not (py > 11 and px < 15)
    stem = segment(px, py, 16.3, 16.7, 15, 20, 2)
    dot = circle(px, py, 15, 24.5, 1.6)
    return arc or stem or dot


def thumbs_up(px, py):
    cuff = rounded(px, py, 4, 13, 9, 26, 1)
    hand = rounded(px, py, 11, 13, 25, 26, 3)
    thumb = polygon(px, py, [(11, 14), (15, 4), (18.5, 5), (17.5, 13.5)])
    return cuff or hand or thumb


def info(px, py):
    outline = ring(px, py, 15, 15, 12.5, 10.9)
    dot = circle(px, py, 15, 9, 1.7)
    stem = 13.8 <= px <= 16.2 and 12.5 <= py <= 21.5
    base = 12 <= px <= 18 and 20.5 <= py <= 22
    return outline or dot or stem or base


def rocket(px, py):
    # A rocket flying up-right: body, window, fins and flame, drawn upright and turned 45 degrees.
    c, s = math.cos(math.pi / 4), math.sin(math.pi / 4)
    dx, dy = px - 15, py - 15
    x, y = dx * c + dy * s + 15, -dx * s + dy * c + 15
    nose = polygon(x, y, [(15, 2.5), (19, 8.5), (11, 8.5)])
    body = rounded(x, y, 11, 7.5, 19, 20.5, 1.5)
    window = circle(x, y, 15, 12, 2)
    fins = polygon(x, y, [(11, 14.5), (7, 21.5), (11, 20.5)]) or polygon(x, y, [(19, 14.5), (23, 21.5), (19, 20.5)])
    flame = polygon(x, y, [(12.5, 21.5), (17.5, 21.5), (15, 27.5)])
    return (nose or body or fins or flame) and not window


def envelope(px, py):
    outline = rounded(px, py, 4, 8, 26, 22, 1.5) and not rounded(px, py, 5.6, 9.6, 24.4, 20.4, 0.5)
    flap = segment(px, py, 5, 9, 15, 16.5, 1.6) or segment(px, py, 25, 9, 15, 16.5, 1.6)
    return outline or (flap and 4 <= px <= 26 and 8 <= py <= 22)


def coverage(fn, x, y, scale):
    hits = 0
    for sy in range(4):
        for sx in range(4):
            if fn((x + (sx + 0.5) / 4) / scale, (y + (sy + 0.5) / 4) / scale):
                hits += 1
    return hits / 16


def png(width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    out += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    out += chunk(b"IEND", b"")
    return out


def glyph(fn):
    return png(ICON, ICON, lambda x, y: (0, 0, 0, int(round(coverage(fn, x, y, 1) * 255))))


def app_icon(size=APP, corner=0):
    # A light suitcase on a blue tile; the info screen rounds the corners itself, the page's icon has
    # them rounded (transparent outside).
    s = size / 30.0

    def suitcase(px, py):
        body = rounded(px, py, 5, 11, 25, 25, 2.5)
        handle = rounded(px, py, 11, 6, 19, 12, 2) and not rounded(px, py, 12.8, 7.8, 17.2, 12, 1)
        return body or handle

    def strap(px, py):
        return rounded(px, py, 5, 11, 25, 25, 2.5) and (9 <= px <= 10.5 or 19.5 <= px <= 21)

    def tile(px, py):
        return rounded(px, py, 0, 0, 30, 30, corner)

    def pixel(x, y):
        top, bottom = (70, 140, 220), (30, 90, 170)
        t = y / (size - 1)
        bg = [round(top[i] * (1 - t) + bottom[i] * t) for i in range(3)]
        ink = coverage(suitcase, x, y, s)
        band = coverage(strap, x, y, s)
        light, brown = (250, 244, 232), (150, 110, 70)
        c = [bg[i] * (1 - ink) + light[i] * ink for i in range(3)]
        c = [c[i] * (1 - band) + brown[i] * band for i in range(3)]
        alpha = 255 if corner == 0 else int(round(coverage(tile, x, y, s) * 255))
        return (round(c[0]), round(c[1]), round(c[2]), alpha)

    return png(size, size, pixel)


def main(folder, web_folder):
    os.makedirs(folder, exist_ok=True)
    glyphs = {
        "747-tag": tag,
        "755-filing-cabinet": filing_cabinet,
        "740-gear": gear,
        "739-question-toolbar": question,
        "777-thumbs-up": thumbs_up,
        "724-info": info,
        "857-rocket": rocket,
        "730-envelope-small": envelope,
    }
    for name, fn in glyphs.items():
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(glyph(fn))
    with open(os.path.join(folder, "AppIcon60x60.png"), "wb") as f:
        f.write(app_icon())
    with open(os.path.join(web_folder, "icon.png"), "wb") as f:
        f.write(app_icon(64, 6))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/images", sys.argv[2] if len(sys.argv) > 2 else "resources/web")
