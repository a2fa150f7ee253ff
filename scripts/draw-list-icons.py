#!/usr/bin/env python3
"""Draws the icons of the packing-list screens into resources/images, black on transparency, 30 x 30
(the screens tint them):

- "822-photo-2" (the photos that come with a list file), drawn here with the helpers of
  draw-menu-icons.py (plain Python, zlib only);
- every other picture of the list icon catalogue (model/list_icons.cpp) that no other script draws,
  and "756-bell", each a glyph of the Symbola font (Debian's fonts-symbola) or, where Symbola lacks
  it, of DejaVu Sans (fonts-dejavu-core), rendered with Pillow (python3-pil, python3-fonttools).
  "747-tag", "730-envelope-small", "777-thumbs-up", "857-rocket" and "724-info" come from
  draw-menu-icons.py, "722-location-pin" from draw-pack-icons.py.

The PNGs are checked in and this script is kept only to redraw them; the build never runs it:
    /usr/bin/python3 scripts/draw-list-icons.py [folder]
"""
import importlib.util
import os
import sys

_spec = importlib.util.spec_from_file_location(
    "menu_icons", os.path.join(os.path.dirname(os.path.abspath(__file__)), "draw-menu-icons.py"))
icons = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(icons)

SIZE = 30
INK = 24  # the glyph is scaled to fit a square of this many pixels
FONTS = [
    "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
]

# Picture name -> candidate characters; the first one a font has is drawn.
GLYPHS = {
    "706-cloud": "☁",
    "714-camera": "📷",
    "715-globe": "🌐",
    "717-flag": "⚑",
    "726-star": "★",
    "728-clock": "🕓",
    "733-video-camera": "🎥",
    "734-chat": "💬",
    "735-phone": "☎",
    "748-heart": "♥",
    "750-home": "🏠",
    "752-credit-card": "💳",
    "753-signpost": "🚏",
    "757-paper-airplane": "🖅",
    "761-gift": "🎁",
    "762-shopping-bag": "🛍",
    "779-users": "👥",
    "780-building": "🏢",
    "781-ships-wheel": "☸",
    "782-compass": "⌖",
    "784-target": "🎯",
    "788-video-film-strip": "🎞",
    "789-map-location": "🗺",
    "790-golf": "⛳",
    "791-warning": "⚠",
    "792-tv": "📺",
    "799-beverage": "🍹",
    "800-umbrella": "☂",
    "803-large-house": "🏡",
    "806-parcel": "📦",
    "812-hiking": "🎒",
    "813-train": "🚆",
    "814-bus": "🚌",
    "815-car": "🚗",
    "816-satellite": "🛰",
    "820-bathtub": "🛁",
    "821-stamp": "🖃",
    "823-birthday-cake": "🎂",
    "833-diamond": "💎",
    "836-anchor": "⚓",
    "838-dice": "🎲",
    "844-trumpet": "🎺",
    "846-sun-1": "☀",
    "847-moon": "☾",
    "852-map": "🌍",
    "853-fence": "▥",
    "854-music-note": "♪",
    "856-lightning-bolt": "⚡",
    "861-sun-2": "☼",
    "866-snow-cloud": "🌨",
    "867-swords": "⚔",
    "869-pin": "📌",
    "870-smile": "☺",
    "871-handtruck": "🛒",
    "872-podium": "🏆",
    "875-skull": "💀",
    "878-binoculars": "🔭",
    "879-mountains": "🏔",
    "880-bank": "🏦",
    "881-globe": "🌎",
    "885-trailer": "🚚",
    "886-ice-cream-cone": "🍦",
    "892-bandaid": "🩹🏥",
    "893-airplane": "✈",
    "896-road-sign": "🚸",
    "900-telescope": "🔬",
    "909-tags-toolbar": "🏷",
    "911-bottle-toolbar": "🍼",
    "913-skull-toolbar": "☠",
    "914-skull-and-crossbones-toolbar": "🏴",
    "915-bird-toolbar": "🐦",
    "916-planet-toolbar": "🪐🌑",
    "920-handbag-toolbar": "👜",
    "921-toolbox-toolbar": "🧰🔧",
    "922-suitcase-toolbar": "💼",
    "923-spray-can-toolbar": "🧴🚿",
    "931-gas-pump-toolbar": "⛽",
    "936-tree-toolbar": "🌲",
    "941-brightness-toolbar": "🔆",
    "943-running-man-toolbar": "🏃",
    "944-walking-man-toolbar": "🚶",
    "945-radar-toolbar": "📡",
    "946-microphone-toolbar": "🎤",
    "948-music-note-toolbar": "🎵",
    "949-paint-brush-toolbar": "🖌",
    "951-baby-toolbar": "👶",
    "953-paw-print-toolbar": "🐾",
    "955-trophy-toolbar": "🏅",
    "956-wine-glass-toolbar": "🍷",
    "957-beer-mug-toolbar": "🍺",
    "958-life-preserver-toolbar": "◎",
    "962-puzzle-piece-toolbar": "🧩🎮",
    "963-coffee-cup-toolbar": "☕",
    "965-lightning-bolt-toolbar": "☇",
    "967-piano-toolbar": "🎹",
    "970-medal-toolbar": "🎖",
    "971-chicken-leg-toolbar": "🍗",
    "972-bug-toolbar": "🐛",
    "976-bow-and-arrow-toolbar": "🏹",
    "979-piggy-bank-toolbar": "🐖",
    "982-food-toolbar": "🍴",
    "983-sock-toolbar": "🧦👣",
    "985-castle-toolbar": "🏰",
    "986-ghost-toolbar": "👻",
    "987-ufo-toolbar": "🛸👽",
    "988-helmet-toolbar": "⛑🪖",
    "989-hockey-mask-toolbar": "😷",
    "993-wine-bottle-toolbar": "🍾",
    "994-rum-jug-toolbar": "🏺",
    "995-martini-glass-toolbar": "🍸",
    "996-gavel-toolbar": "🔨",
    "998-sail-boat-toolbar": "⛵",
    "1000-guitar-toolbar": "🎸",
    "1002-bow-tie-toolbar": "🎀",
    "1006-eight-ball-toolbar": "🎱",
    "1007-price-tag-toolbar": "🔖",
    "1013-hammer-toolbar": "⚒",
    "1015-magic-lamp-toolbar": "🪔💡",
    "1017-paint-roller-toolbar": "🎨",
    "1021-radiation-toolbar": "☢",
    "1028-whale-toolbar": "🐋",
    "1029-fish-toolbar": "🐟",
    "1033-dance-steps-toolbar": "💃",
    "1036-sword-toolbar": "🗡",
    "1037-fish-hook-toolbar": "🎣",
    "1044-drama-masks-toolbar": "🎭",
    "1045-clapboard-toolbar": "🎬",
    "1046-crown-toolbar": "👑",
    "1053-pizza-toolbar": "🍕",
    "1058-fire-hydrant-toolbar": "🚒",
    "1069-basketball-shirt-toolbar": "🎽",
    "1070-directors-chair-toolbar": "💺",
    "1083-baseball-field-toolbar": "🏟",
    "1084-baseball-toolbar": "⚾",
    "1085-football-toolbar": "🏈",
    "1086-basketball-toolbar": "🏀",
    "1087-soccer-ball-toolbar": "⚽",
    "1088-tennis-ball-toolbar": "🎾",
    "1089-bowling-ball-toolbar": "⚫",
    "1090-ping-pong-paddle-toolbar": "🏓",
    "1091-weights-toolbar": "🏋",
    "1092-boxing-glove-toolbar": "🥊👊",
    "1094-sail-boat-2-toolbar": "🛥",
    "1095-viking-ship-toolbar": "🚢",
    "1115-peace-sign-toolbar": "☮",
    "1116-slayer-hand-toolbar": "🤘✌",
    "1121-dress-shirt-toolbar": "👔",
    "1122-suit-toolbar": "🕴",
    "1123-jacket-toolbar": "🧥👕",
    "1127-purse-toolbar": "👛",
    "1129-necklace-2-toolbar": "📿💍",
    "1133-tophat-toolbar": "🎩",
    "1138-shoes-toolbar": "👞",
    "1141-basketball-court-toolbar": "⛹",
    "1142-basketball-net-toolbar": "🥅⛳",
    "1143-baseball-and-bat-toolbar": "🏏",
    "1144-baseball-helmet-toolbar": "🏍",
    "1145-baseball-jersey-toolbar": "👕",
    "1146-baseball-glove-toolbar": "🧤✋",
    "1147-football-helmet-toolbar": "🏉",
    "1150-football-jersey-toolbar": "👚",
    "1152-bowling-pin-and-ball-toolbar": "🎳",
    "1155-tennis-racquet-toolbar": "🏑",
    "1158-hockey-stick-and-puck-toolbar": "🏒",
    "1159-badminton-birdie-toolbar": "🏸",
    "1181-dog-toolbar": "🐕",
    "1182-cat-toolbar": "🐈",
    "1183-pig-toolbar": "🐷",
    "1184-cow-toolbar": "🐄",
    "1185-horse-toolbar": "🐎",
    "1186-chicken-toolbar": "🐓",
    "1187-elephant-toolbar": "🐘",
    "1188-fish-toolbar": "🐠",
    "756-bell": "🔔",
}


def photo(px, py):
    # A framed picture: a mountain and the sun inside a rounded frame.
    frame = icons.rounded(px, py, 3, 6, 27, 24, 2) and not icons.rounded(px, py, 4.8, 7.8, 25.2, 22.2, 1)
    inside = 4.8 <= px <= 25.2 and 7.8 <= py <= 22.2
    mountain = inside and icons.polygon(px, py, [(5, 22), (12, 13), (17, 19), (20, 16), (25, 22)])
    sun = icons.circle(px, py, 20, 12, 2.2)
    return frame or mountain or sun


def glyph_png(char, font_path):
    from PIL import Image, ImageFont

    big = 8 * INK
    font = ImageFont.truetype(font_path, big)
    mask = font.getmask(char, mode="L")
    w, h = mask.size
    if w == 0 or h == 0:
        raise ValueError("empty glyph")
    glyph = Image.frombytes("L", (w, h), bytes(mask))
    scale = INK / max(w, h)
    glyph = glyph.resize((max(1, round(w * scale)), max(1, round(h * scale))), Image.LANCZOS)
    alpha = Image.new("L", (SIZE, SIZE), 0)
    alpha.paste(glyph, ((SIZE - glyph.width) // 2, (SIZE - glyph.height) // 2))
    out = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    out.putalpha(alpha)
    return out


# Pictures written under a shorter file name than the icon name lists store (platform/runtime/bundle.cpp
# maps the stored name to it).
FILE_NAMES = {"962-puzzle-piece-toolbar": "962-puzzle-toolbar"}


def main(folder):
    from fontTools.ttLib import TTFont

    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "822-photo-2.png"), "wb") as f:
        f.write(icons.glyph(photo))
    cmaps = [(path, TTFont(path).getBestCmap()) for path in FONTS]
    for name, candidates in GLYPHS.items():
        choice = next(((ch, path) for ch in candidates for path, cmap in cmaps if ord(ch) in cmap), None)
        if not choice:
            sys.exit("no font has a glyph for " + name)
        glyph_png(*choice).save(os.path.join(folder, FILE_NAMES.get(name, name) + ".png"), optimize=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/images")
