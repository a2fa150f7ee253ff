#!/usr/bin/env python3
"""Draws the icons of the packing-list screens into resources/images: "822-photo-2" (the photos that
come with a list file). Black glyphs on transparency, 30 x 30; the screens tint them.

Uses the drawing helpers of draw-menu-icons.py (plain Python, zlib only). The PNGs are checked in and
this script is kept only to redraw them.
"""
import importlib.util
import os
import sys

_spec = importlib.util.spec_from_file_location(
    "menu_icons", os.path.join(os.path.dirname(os.path.abspath(__file__)), "draw-menu-icons.py"))
icons = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(icons)


def photo(px, py):
    # A framed picture: a mountain and the sun inside a rounded frame.
    frame = icons.rounded(px, py, 3, 6, 27, 24, 2) and not icons.rounded(px, py, 4.8, 7.8, 25.2, 22.2, 1)
    inside = 4.8 <= px <= 25.2 and 7.8 <= py <= 22.2
    mountain = inside and icons.polygon(px, py, [(5, 22), (12, 13), (17, 19), (20, 16), (25, 22)])
    sun = icons.circle(px, py, 20, 12, 2.2)
    return frame or mountain or sun


def main(folder):
    os.makedirs(folder, exist_ok=True)
    glyphs = {"822-photo-2": photo}
    for name, fn in glyphs.items():
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(icons.glyph(fn))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/images")
