#!/usr/bin/env python3
"""Draws the icon of the share sheet's export-to-cloud activities into resources/images:
"GSDropboxActivityIcon", a cloud with an arrow pointing up out of it, black on transparency (the
sheet tints it). Reuses the drawing helpers of draw-menu-icons.py, so the glyph shares their size
and soft edges.
"""
import importlib.util
import os
import sys

_spec = importlib.util.spec_from_file_location(
    "menu_icons", os.path.join(os.path.dirname(os.path.abspath(__file__)), "draw-menu-icons.py"))
icons = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(icons)


def cloud(px, py):
    # Three puffs over a flat base.
    return (icons.circle(px, py, 10, 17, 5.5) or icons.circle(px, py, 16, 13, 7) or
            icons.circle(px, py, 21.5, 17.5, 5) or icons.rounded(px, py, 4.5, 16, 26.5, 22.5, 3.2))


def arrow(px, py):
    # Up arrow: a shaft and a head, cut out of the cloud and standing out below it.
    shaft = icons.rounded(px, py, 14.2, 13, 17.8, 27, 0.8)
    head = icons.polygon(px, py, [(10, 15.5), (22, 15.5), (16, 9)])
    return shaft or head


def cloud_upload(px, py):
    gap = icons.rounded(px, py, 12.7, 11.5, 19.3, 28, 1.5) or icons.polygon(
        px, py, [(7.8, 17), (24.2, 17), (16, 7)])
    return (cloud(px, py) and not gap) or arrow(px, py)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "GSDropboxActivityIcon.png"), "wb") as f:
        f.write(icons.glyph(cloud_upload))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/images")
