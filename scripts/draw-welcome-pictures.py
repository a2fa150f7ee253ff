#!/usr/bin/env python3
"""Draws the pictures of the welcome pages into resources/images/:

  appicon_rounded.png                      the app icon, 100 x 100
  help_1_XX.png ... help_6_XX.png          one illustration per page, 280 wide, in German (de) and
                                           English (en); the German ones carry German words

Plain Python (zlib only) plus the DejaVu fonts of Debian's fonts-dejavu-core, read directly from the
TrueType files, so it runs anywhere. The PNGs are checked in; this script is kept only to redraw them:
    python3 scripts/draw-welcome-pictures.py [output folder]
"""
import math
import os
import struct
import sys
import zlib

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
SS = 4  # vertical sub-rows per pixel row (horizontal coverage is exact)

BROWN = (162, 104, 54)
BROWN_DARK = (102, 69, 39)
BROWN_LIGHT = (247, 236, 226)
CARD = (255, 255, 255)
INK = (52, 44, 38)
MUTED = (128, 118, 110)
LINE = (226, 218, 210)
GREEN = (46, 160, 90)
WHITE = (255, 255, 255)

# --- TrueType outlines ---


class Font:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = data = f.read()
        num = struct.unpack(">H", data[4:6])[0]
        self.tables = {}
        for i in range(num):
            tag, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i: 28 + 16 * i])
            self.tables[tag.decode()] = (off, length)
        head = self.tables["head"][0]
        self.units = struct.unpack(">H", data[head + 18: head + 20])[0]
        self.long_loca = struct.unpack(">h", data[head + 50: head + 52])[0] == 1
        hhea = self.tables["hhea"][0]
        self.num_hmetrics = struct.unpack(">H", data[hhea + 34: hhea + 36])[0]
        self.cmap = self._read_cmap()
        self.cache = {}

    def _read_cmap(self):
        d = self.data
        base = self.tables["cmap"][0]
        n = struct.unpack(">H", d[base + 2: base + 4])[0]
        for i in range(n):
            pid, eid, off = struct.unpack(">HHI", d[base + 4 + 8 * i: base + 12 + 8 * i])
            sub = base + off
            if struct.unpack(">H", d[sub: sub + 2])[0] == 4 and pid in (0, 3):
                break
        else:
            raise RuntimeError("no BMP character map")
        segx2 = struct.unpack(">H", d[sub + 6: sub + 8])[0]
        seg = segx2 // 2
        ends = struct.unpack(">%dH" % seg, d[sub + 14: sub + 14 + segx2])
        starts_at = sub + 16 + segx2
        starts = struct.unpack(">%dH" % seg, d[starts_at: starts_at + segx2])
        deltas = struct.unpack(">%dh" % seg, d[starts_at + segx2: starts_at + 2 * segx2])
        ro_at = starts_at + 2 * segx2
        offsets = struct.unpack(">%dH" % seg, d[ro_at: ro_at + segx2])
        cmap = {}
        for i in range(seg):
            for c in range(starts[i], ends[i] + 1):
                if c == 0xFFFF:
                    continue
                if offsets[i] == 0:
                    g = (c + deltas[i]) & 0xFFFF
                else:
                    at = ro_at + 2 * i + offsets[i] + 2 * (c - starts[i])
                    g = struct.unpack(">H", d[at: at + 2])[0]
                    if g:
                        g = (g + deltas[i]) & 0xFFFF
                cmap[c] = g
        return cmap

    def advance(self, glyph):
        hmtx = self.tables["hmtx"][0]
        i = min(glyph, self.num_hmetrics - 1)
        return struct.unpack(">H", self.data[hmtx + 4 * i: hmtx + 4 * i + 2])[0]

    def _glyph_range(self, glyph):
        loca = self.tables["loca"][0]
        if self.long_loca:
            a, b = struct.unpack(">II", self.data[loca + 4 * glyph: loca + 4 * glyph + 8])
        else:
            a, b = struct.unpack(">HH", self.data[loca + 2 * glyph: loca + 2 * glyph + 4])
            a, b = 2 * a, 2 * b
        glyf = self.tables["glyf"][0]
        return glyf + a, b - a

    def contours(self, glyph):
        """Closed polygons (font units, y up) of a glyph, curves flattened."""
        if glyph in self.cache:
            return self.cache[glyph]
        d = self.data
        at, length = self._glyph_range(glyph)
        result = []
        if length:
            n = struct.unpack(">h", d[at: at + 2])[0]
            if n >= 0:
                result = self._simple(at, n)
            else:
                result = self._composite(at)
        self.cache[glyph] = result
        return result

    def _simple(self, at, n):
        d = self.data
        p = at + 10
        ends = struct.unpack(">%dH" % n, d[p: p + 2 * n])
        p += 2 * n
        ilen = struct.unpack(">H", d[p: p + 2])[0]
        p += 2 + ilen
        count = ends[-1] + 1 if n else 0
        flags = []
        while len(flags) < count:
            f = d[p]
            p += 1
            flags.append(f)
            if f & 8:
                r = d[p]
                p += 1
                flags.extend([f] * r)
        coords = []
        for short, same in ((2, 16), (4, 32)):
            v, vals = 0, []
            for f in flags:
                if f & short:
                    dv = d[p]
                    p += 1
                    v += dv if f & same else -dv
                elif not f & same:
                    v += struct.unpack(">h", d[p: p + 2])[0]
                    p += 2
                vals.append(v)
            coords.append(vals)
        xs, ys = coords
        out, start = [], 0
        for end in ends:
            pts = [(xs[i], ys[i], flags[i] & 1) for i in range(start, end + 1)]
            start = end + 1
            if pts:
                out.append(flatten(pts))
        return out

    def _composite(self, at):
        d = self.data
        p = at + 10
        out = []
        while True:
            flags, glyph = struct.unpack(">HH", d[p: p + 4])
            p += 4
            if flags & 1:
                dx, dy = struct.unpack(">hh", d[p: p + 4])
                p += 4
            else:
                dx, dy = struct.unpack(">bb", d[p: p + 2])
                p += 2
            sx = sy = 1.0
            if flags & 8:
                sx = sy = struct.unpack(">h", d[p: p + 2])[0] / 16384
                p += 2
            elif flags & 0x40:
                sx, sy = (v / 16384 for v in struct.unpack(">hh", d[p: p + 4]))
                p += 4
            elif flags & 0x80:
                sx, _, _, sy = (v / 16384 for v in struct.unpack(">hhhh", d[p: p + 8]))
                p += 8
            for poly in self.contours(glyph):
                out.append([(x * sx + dx, y * sy + dy) for x, y in poly])
            if not flags & 0x20:
                break
        return out


def flatten(pts):
    """TrueType contour (x, y, on-curve) to a polygon."""
    n = len(pts)
    # Start at an on-curve point (or the midpoint of two off-curve points).
    first = next((i for i in range(n) if pts[i][2]), None)
    if first is None:
        a, b = pts[0], pts[1]
        start = ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)
        seq = pts[1:] + pts[:1]
    else:
        start = pts[first][:2]
        seq = pts[first + 1:] + pts[: first + 1]
    poly = [start]
    ctrl = None
    for x, y, on in seq:
        if on:
            if ctrl:
                quad(poly, ctrl, (x, y))
                ctrl = None
            else:
                poly.append((x, y))
        else:
            if ctrl:
                mid = ((ctrl[0] + x) / 2, (ctrl[1] + y) / 2)
                quad(poly, ctrl, mid)
            ctrl = (x, y)
    if ctrl:
        quad(poly, ctrl, start)
    return poly


def quad(poly, c, e, steps=6):
    sx, sy = poly[-1]
    for i in range(1, steps + 1):
        t = i / steps
        u = 1 - t
        poly.append((u * u * sx + 2 * u * t * c[0] + t * t * e[0], u * u * sy + 2 * u * t * c[1] + t * t * e[1]))


FONTS = {}


def font(bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    if name not in FONTS:
        FONTS[name] = Font(os.path.join(FONT_DIR, name))
    return FONTS[name]


# --- Canvas ---


class Canvas:
    def __init__(self, w, h, background=None):
        self.w, self.h = w, h
        bg = background + (255,) if background else (0, 0, 0, 0)
        self.px = [[list(bg) for _ in range(w)] for _ in range(h)]

    def fill(self, polys, color, alpha=1.0):
        """Fills polygons together (non-zero winding) with soft edges."""
        edges = []
        ymin, ymax = self.h, 0
        for poly in polys:
            for i in range(len(poly)):
                (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % len(poly)]
                if y0 == y1:
                    continue
                edges.append((x0, y0, x1, y1, 1 if y1 > y0 else -1))
                ymin, ymax = min(ymin, y0, y1), max(ymax, y0, y1)
        if not edges:
            return
        for row in range(max(0, int(ymin)), min(self.h, int(math.ceil(ymax)))):
            cover = {}
            for s in range(SS):
                y = row + (s + 0.5) / SS
                xs = []
                for x0, y0, x1, y1, wdir in edges:
                    if (y0 <= y < y1) or (y1 <= y < y0):
                        xs.append((x0 + (y - y0) * (x1 - x0) / (y1 - y0), wdir))
                xs.sort()
                wind = 0
                for i, (x, wdir) in enumerate(xs):
                    before = wind
                    wind += wdir
                    if before == 0 and wind != 0:
                        start = x
                    elif before != 0 and wind == 0:
                        self._span(cover, start, x)
            for col, c in cover.items():
                if 0 <= col < self.w:
                    self._blend(col, row, color, min(1.0, c / SS) * alpha)

    @staticmethod
    def _span(cover, a, b):
        if b <= a:
            return
        ia, ib = int(math.floor(a)), int(math.floor(b))
        if ia == ib:
            cover[ia] = cover.get(ia, 0) + (b - a)
            return
        cover[ia] = cover.get(ia, 0) + (ia + 1 - a)
        for c in range(ia + 1, ib):
            cover[c] = cover.get(c, 0) + 1
        if b > ib:
            cover[ib] = cover.get(ib, 0) + (b - ib)

    def _blend(self, x, y, color, a):
        if a <= 0:
            return
        p = self.px[y][x]
        da = p[3] / 255
        oa = a + da * (1 - a)
        for i in range(3):
            p[i] = (color[i] * a + p[i] * da * (1 - a)) / oa if oa else 0
        p[3] = oa * 255

    def save(self, path):
        rows = bytearray()
        for row in self.px:
            rows.append(0)
            for p in row:
                rows += bytes(max(0, min(255, int(round(v)))) for v in p)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


# --- Shapes ---


def rounded_rect(x, y, w, h, r):
    r = min(r, w / 2, h / 2)
    pts = []
    for cx, cy, a0 in ((x + w - r, y + r, -90), (x + w - r, y + h - r, 0), (x + r, y + h - r, 90), (x + r, y + r, 180)):
        for i in range(9):
            a = math.radians(a0 + 90 * i / 8)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def circle(cx, cy, r, n=40):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def ring(cx, cy, r, width, start=0.0, sweep=360.0, n=60):
    """An arc band, clockwise from `start` degrees (0 at the top)."""
    steps = max(2, int(n * sweep / 360))
    outer, inner = [], []
    for i in range(steps + 1):
        a = math.radians(start + sweep * i / steps - 90)
        outer.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        inner.append((cx + (r - width) * math.cos(a), cy + (r - width) * math.sin(a)))
    return outer + inner[::-1]


def segment(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy) or 1
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    return [(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)]


def stroke(canvas, points, width, color):
    polys = [segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]
    polys += [circle(x, y, width / 2, 16) for x, y in points]
    for p in polys:
        canvas.fill([p], color)


def check(canvas, cx, cy, size, width, color):
    stroke(canvas, [(cx - size * 0.45, cy), (cx - size * 0.12, cy + size * 0.32), (cx + size * 0.48, cy - size * 0.35)],
           width, color)


def text_width(s, size, bold=False):
    f = font(bold)
    return sum(f.advance(f.cmap.get(ord(ch), 0)) for ch in s) * size / f.units


def text(canvas, s, x, baseline, size, color, bold=False, align="left"):
    f = font(bold)
    if align != "left":
        w = text_width(s, size, bold)
        x -= w if align == "right" else w / 2
    scale = size / f.units
    polys = []
    for ch in s:
        g = f.cmap.get(ord(ch), 0)
        for poly in f.contours(g):
            polys.append([(x + px * scale, baseline - py * scale) for px, py in poly])
        x += f.advance(g) * scale
    canvas.fill(polys, color)


def card(canvas, x, y, w, h, r=10):
    canvas.fill([rounded_rect(x, y + 1.5, w, h, r)], (0, 0, 0), 0.12)
    canvas.fill([rounded_rect(x, y, w, h, r)], CARD)


def suitcase(canvas, cx, cy, s, color):
    """The app's suitcase, `s` wide, centred."""
    w, h = s, s * 0.62
    x, y = cx - w / 2, cy - h / 2 + s * 0.08
    canvas.fill([rounded_rect(cx - s * 0.18, y - s * 0.2, s * 0.36, s * 0.26, s * 0.07),
                 rounded_rect(cx - s * 0.12, y - s * 0.14, s * 0.24, s * 0.3, s * 0.03)[::-1]], color)
    canvas.fill([rounded_rect(x, y, w, h, s * 0.09)], color)
    for sx in (0.25, 0.75):
        canvas.fill([rounded_rect(x + w * sx - s * 0.03, y, s * 0.06, h, 0)], BROWN_DARK, 0.35)


# --- Pictures ---

WORDS = {
    "en": {
        "inventory": "Inventory", "clothing": "Clothing", "shirt": "T-shirt", "socks": "Socks",
        "toiletries": "Toiletries", "toothbrush": "Toothbrush", "trip": "Summer holiday", "plan": "Plan",
        "pack": "Pack", "swimsuit": "Swimsuit", "sunglasses": "Sunglasses", "book": "Book", "passport": "Passport",
        "charger": "Charger", "suncream": "Sun cream", "packed": "packed", "month": "JUL",
        "reminder": "Time to pack:", "in_days": "in 3 days", "snooze": "Later", "mail": "E-mail",
        "print": "Print", "dropbox": "Dropbox", "backup": "Backup",
    },
    "de": {
        "inventory": "Inventar", "clothing": "Kleidung", "shirt": "T-Shirt", "socks": "Socken",
        "toiletries": "Kulturbeutel", "toothbrush": "Zahnbürste", "trip": "Sommerurlaub", "plan": "Planen",
        "pack": "Packen", "swimsuit": "Badesachen", "sunglasses": "Sonnenbrille", "book": "Buch",
        "passport": "Reisepass", "charger": "Ladekabel", "suncream": "Sonnencreme", "packed": "gepackt",
        "month": "JUL", "reminder": "Zeit zum Packen:", "in_days": "in 3 Tagen", "snooze": "Später",
        "mail": "E-Mail", "print": "Drucken", "dropbox": "Dropbox", "backup": "Sicherung",
    },
}


def app_icon(path):
    c = Canvas(100, 100)
    c.fill([rounded_rect(0, 0, 100, 100, 22)], BROWN)
    c.fill([rounded_rect(0, 50, 100, 50, 22), rounded_rect(0, 50, 100, 20, 0)], BROWN_DARK, 0.25)
    suitcase(c, 48, 50, 58, WHITE)
    c.fill([circle(74, 70, 15)], GREEN)
    check(c, 74, 70, 16, 3.6, WHITE)
    c.save(path)


def header(c, title, x, y, w):
    c.fill([rounded_rect(x, y, w, 24, 10), rounded_rect(x, y + 12, w, 12, 0)], BROWN)
    text(c, title, x + w / 2, y + 17, 12, WHITE, bold=True, align="center")


def inventory(path, t):
    c = Canvas(280, 133)
    card(c, 4, 3, 272, 126)
    header(c, t["inventory"], 4, 3, 272)
    y = 27
    for kind, name, extra in (("group", t["clothing"], None), ("item", t["shirt"], "180 g"),
                              ("item", t["socks"], "50 g"), ("group", t["toiletries"], None),
                              ("item", t["toothbrush"], "20 g")):
        if kind == "group":
            c.fill([rounded_rect(4, y, 272, 17, 0)], BROWN_LIGHT)
            text(c, name.upper(), 14, y + 12.5, 9, BROWN_DARK, bold=True)
            y += 17
        else:
            c.fill([rounded_rect(14, y + 3, 16, 16, 4)], BROWN, 0.25)
            text(c, name, 40, y + 15.5, 11.5, INK)
            text(c, extra, 264, y + 15.5, 10, MUTED, align="right")
            if y + 22 < 120:
                c.fill([rounded_rect(40, y + 21.5, 236, 0.8, 0)], LINE)
            y += 22
    c.save(path)


def plan(path, t):
    c = Canvas(280, 125)
    card(c, 4, 3, 272, 118)
    text(c, t["trip"], 16, 24, 12.5, INK, bold=True)
    # The plan / pack switch with plan chosen.
    sw = max(text_width(t["plan"], 10, True), text_width(t["pack"], 10, True)) + 16
    x0 = 264 - 2 * sw
    c.fill([rounded_rect(x0, 10, 2 * sw, 19, 9.5)], BROWN_LIGHT)
    c.fill([rounded_rect(x0 + 1.5, 11.5, sw - 1.5, 16, 8)], BROWN)
    text(c, t["plan"], x0 + sw / 2, 23, 10, WHITE, bold=True, align="center")
    text(c, t["pack"], x0 + 1.5 * sw, 23, 10, BROWN_DARK, bold=True, align="center")
    y = 36
    for name, amount in ((t["swimsuit"], 2), (t["sunglasses"], 1), (t["book"], 3)):
        c.fill([rounded_rect(4, y, 272, 0.8, 0)], LINE)
        c.fill([circle(24, y + 14.5, 7)], BROWN)
        check(c, 24, y + 14.5, 8, 1.8, WHITE)
        text(c, name, 40, y + 19, 11.5, INK)
        # Stepper: minus, amount, plus.
        c.fill([rounded_rect(194, y + 5, 70, 19, 9.5)], BROWN_LIGHT)
        c.fill([rounded_rect(201, y + 13.7, 9, 1.6, 0.5)], BROWN_DARK)
        c.fill([rounded_rect(248, y + 13.7, 9, 1.6, 0.5), rounded_rect(251.7, y + 10, 1.6, 9, 0.5)], BROWN_DARK)
        text(c, "%d\u00d7" % amount, 229, y + 19, 11, INK, bold=True, align="center")
        y += 28
    c.save(path)


def pack(path, t):
    c = Canvas(280, 118)
    card(c, 4, 3, 272, 111)
    y = 9
    for name, done in ((t["passport"], True), (t["charger"], True), (t["suncream"], False)):
        if done:
            c.fill([circle(24, y + 16, 9)], GREEN)
            check(c, 24, y + 16, 10, 2.2, WHITE)
        else:
            c.fill([ring(24, y + 16, 9, 1.6)], MUTED)
        text(c, name, 42, y + 20.5, 12, MUTED if done else INK)
        if done:
            c.fill([rounded_rect(42, y + 16, text_width(name, 12), 1.1, 0)], MUTED)
        if name != t["suncream"]:
            c.fill([rounded_rect(42, y + 32, 140, 0.8, 0)], LINE)
        y += 33
    # Progress circle: two of three packed.
    c.fill([ring(228, 52, 30, 6)], BROWN_LIGHT)
    c.fill([ring(228, 52, 30, 6, 0, 240)], GREEN)
    text(c, "2/3", 228, 57, 15, INK, bold=True, align="center")
    text(c, t["packed"], 228, 101, 10.5, MUTED, align="center")
    c.save(path)


def reminder(path, t):
    c = Canvas(280, 110)
    # A calendar sheet.
    card(c, 6, 10, 76, 88, 10)
    c.fill([rounded_rect(6, 10, 76, 26, 10), rounded_rect(6, 24, 76, 12, 0)], BROWN)
    text(c, t["month"], 44, 29, 13, WHITE, bold=True, align="center")
    text(c, "14", 44, 80, 34, INK, bold=True, align="center")
    # A notification banner with a bell.
    card(c, 92, 18, 184, 72, 12)
    bx, by = 113, 43
    c.fill([rounded_rect(bx - 8, by - 8, 16, 15, 7), rounded_rect(bx - 10.5, by + 3, 21, 4, 2)], BROWN)
    c.fill([circle(bx, by + 9.5, 2.6)], BROWN)
    words = t["reminder"]
    text(c, words, 131, 40, 11, INK, bold=True)
    text(c, t["trip"], 131, 56, 11, INK)
    text(c, t["in_days"], 131, 72, 10, MUTED)
    lw = text_width(t["snooze"], 9.5, True) + 14
    c.fill([rounded_rect(266 - lw, 62, lw, 16, 8)], BROWN_LIGHT)
    text(c, t["snooze"], 266 - lw / 2, 73.5, 9.5, BROWN_DARK, bold=True, align="center")
    c.save(path)


def share(path, t):
    c = Canvas(280, 105)
    card(c, 4, 4, 272, 96)
    centres = [39, 106, 173, 240]
    cy = 40
    for cx in centres:
        c.fill([circle(cx, cy, 22)], BROWN_LIGHT)
    # Envelope.
    x = centres[0]
    c.fill([rounded_rect(x - 13, cy - 9, 26, 18, 2.5)], BROWN)
    stroke(c, [(x - 11, cy - 7), (x, cy + 1.5), (x + 11, cy - 7)], 2, BROWN_LIGHT)
    # Printer.
    x = centres[1]
    c.fill([rounded_rect(x - 8, cy - 13, 16, 8, 1.5)], BROWN_DARK)
    c.fill([rounded_rect(x - 14, cy - 6, 28, 13, 3)], BROWN)
    c.fill([rounded_rect(x - 8, cy + 2, 16, 11, 1.5)], WHITE)
    c.fill([rounded_rect(x - 5, cy + 6, 10, 1.3, 0.5), rounded_rect(x - 5, cy + 9, 7, 1.3, 0.5)], MUTED)
    # An open box.
    x = centres[2]
    c.fill([[(x - 12, cy - 4), (x + 12, cy - 4), (x + 10, cy + 13), (x - 10, cy + 13)]], BROWN)
    c.fill([[(x - 12, cy - 4), (x - 17, cy - 11), (x - 4, cy - 11), (x, cy - 4)]], BROWN_DARK)
    c.fill([[(x + 12, cy - 4), (x + 17, cy - 11), (x + 4, cy - 11), (x, cy - 4)]], BROWN_DARK)
    stroke(c, [(x, cy + 9), (x, cy - 1)], 2.4, WHITE)
    stroke(c, [(x - 4.5, cy + 3), (x, cy - 1.5), (x + 4.5, cy + 3)], 2.4, WHITE)
    # A cloud with a clock: the backups.
    x = centres[3]
    c.fill([circle(x - 7, cy + 2, 8), circle(x + 3, cy - 3, 10), circle(x + 10, cy + 4, 7),
            rounded_rect(x - 15, cy + 2, 32, 9, 4.5)], BROWN)
    c.fill([circle(x + 1, cy + 2, 6.5)], WHITE)
    stroke(c, [(x + 1, cy - 2), (x + 1, cy + 2), (x + 4, cy + 4)], 1.4, BROWN_DARK)
    for cx, key in zip(centres, ("mail", "print", "dropbox", "backup")):
        text(c, t[key], cx, 85, 10.5, INK, align="center")
    c.save(path)


def main(out):
    os.makedirs(out, exist_ok=True)
    app_icon(os.path.join(out, "appicon_rounded.png"))
    for lang, t in WORDS.items():
        inventory(os.path.join(out, "help_1_%s.png" % lang), t)
        pack(os.path.join(out, "help_2_%s.png" % lang), t)
        plan(os.path.join(out, "help_3_%s.png" % lang), t)
        reminder(os.path.join(out, "help_5_%s.png" % lang), t)
        share(os.path.join(out, "help_6_%s.png" % lang), t)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/images")
