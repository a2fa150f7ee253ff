#!/usr/bin/env python3
"""Draws the share sheet's activity icons into resources/images, black on transparency (the sheet tints
them): "743-printer" for printing a list and "730-envelope" for mailing it. Reuses the drawing helpers
of draw-menu-icons.py, so the glyphs share their size and soft edges.
"""
import importlib.util
import os
import sys

_spec = importlib.util.spec_from_file_location(
    "menu_icons", os.path.join(os.path.dirname(os.path.abspath(__file__)), "draw-menu-icons.py"))
icons = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(icons)


def printer(px, py):
    # A printer body with a paper tray on top and a printed sheet coming out below.
    body = icons.rounded(px, py, 3, 11, 27, 22, 2) and not icons.rounded(px, py, 4.8, 12.8, 25.2, 20.2, 1)
    tray = icons.rounded(px, py, 8, 4, 22, 12, 0.8) and not icons.rounded(px, py, 9.6, 5.6, 20.4, 12, 0.3)
    sheet = icons.rounded(px, py, 8, 17, 22, 27, 0.8) and not icons.rounded(px, py, 9.6, 18.6, 20.4, 25.4, 0.3)
    lines = 9.6 <= px <= 20.4 and (20.6 <= py <= 21.6 or 23 <= py <= 24)
    light = icons.circle(px, py, 23, 15, 1.1)
    under_sheet = 8 <= px <= 22 and 17 <= py <= 22
    return ((body and not under_sheet) or tray or sheet or lines or light)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "743-printer.png"), "wb") as f:
        f.write(icons.glyph(printer))
    with open(os.path.join(folder, "730-envelope.png"), "wb") as f:
        f.write(icons.glyph(icons.envelope))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/images")
