#!/usr/bin/env python3
"""Draws the pack screen's icons into resources/images, black on transparency (the screen tints them):
"722-location-pin", the glyph of plan mode's list-name row, and "798-filter-toolbar", the funnel of
the toolbar's filter button. Reuses the drawing helpers of
draw-menu-icons.py, so the glyphs share their size and soft edges.
"""
import importlib.util
import os
import sys

_spec = importlib.util.spec_from_file_location(
    "menu_icons", os.path.join(os.path.dirname(os.path.abspath(__file__)), "draw-menu-icons.py"))
icons = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(icons)


def location_pin(px, py):
    # A map pin: a round head over a point, with a hole in the head.
    head = icons.circle(px, py, 15, 11.5, 8)
    point = icons.polygon(px, py, [(8.2, 15), (21.8, 15), (15, 27.5)])
    hole = icons.circle(px, py, 15, 11.5, 3.2)
    return (head or point) and not hole


def funnel(px, py):
    # A funnel: a wide rim narrowing to a short spout, drawn as an outline so it reads at toolbar size.
    outer = icons.polygon(px, py, [(5, 7), (25, 7), (17.5, 16.5), (17.5, 25.5), (12.5, 22.5), (12.5, 16.5)])
    inner = icons.polygon(px, py, [(9.2, 9), (20.8, 9), (15.5, 15.6), (15.5, 22.2), (14.5, 21.6), (14.5, 15.6)])
    return outer and not inner


def main(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "722-location-pin.png"), "wb") as f:
        f.write(icons.glyph(location_pin))
    with open(os.path.join(folder, "798-filter-toolbar.png"), "wb") as f:
        f.write(icons.glyph(funnel))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/images")
