// The glyphs of the system symbols the app names, drawn by the page as small line drawings on a 24-point
// grid in the current text colour: no outside font, and so no box or stray character where a face lacks
// a glyph. Every name the toolkit's Image::systemNamed knows has one (the shell's tests check that);
// names starting with "_" are the page's own, for bar items of a system kind.
"use strict";

(function () {
  const ring = "M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0";
  const paths = {
    "checkmark": "M4 12.5l5 5L20 6.5",
    "chevron.right": "M9 4l8 8-8 8",
    "chevron.left": "M15 4l-8 8 8 8",
    "chevron.down": "M4 9l8 8 8-8",
    "chevron.up": "M4 15l8-8 8 8",
    "plus": "M12 4v16M4 12h16",
    "minus": "M4 12h16",
    "xmark": "M5 5l14 14M19 5L5 19",
    "gear": "M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1" +
      "M16.6 7.4l2.1-2.1M6 12a6 6 0 1 0 12 0a6 6 0 1 0 -12 0M9.5 12a2.5 2.5 0 1 0 5 0a2.5 2.5 0 1 0 -5 0",
    "pencil": "M4 20l1.2-4.8L16 4.4l3.6 3.6L8.8 18.8zM14 6.4l3.6 3.6",
    "trash": "M4 6h16M9 6V4h6v2M6 6l1 14h10l1-14M10 10v7M14 10v7",
    "square.and.arrow.up": "M12 3v12M8 7l4-4 4 4M8 10H5v11h14V10h-3",
    "doc.on.doc": "M8 7V3h8l4 4v11h-4M4 7h8l4 4v10H4z",
    "arrow.right.circle": ring + "M7.5 12h9M13 8l4 4-4 4",
    "arrow.down.circle": ring + "M12 7.5v9M8 13l4 4 4-4",
    "arrow.uturn.left": "M9 4L4 9l5 5M4 9h10a5 5 0 0 1 0 10h-4",
    "camera": "M3 8h4l2-3h6l2 3h4v12H3zM8.5 13.5a3.5 3.5 0 1 0 7 0a3.5 3.5 0 1 0 -7 0",
    "photo": "M3 5h18v14H3zM3 16l5-5 4 4 3-3 6 6M14.5 9a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0",
    "folder": "M3 6h6l2 2h10v11H3z",
    "calendar": "M4 5h16v15H4zM4 10h16M8 3v4M16 3v4",
    "bell": "M6 17v-6a6 6 0 0 1 12 0v6l2 2H4zM10 21h4",
    "info.circle": ring + "M12 11v6M12 7.5v.5",
    "magnifyingglass": "M4 10a6 6 0 1 0 12 0a6 6 0 1 0 -12 0M14.5 14.5L20 20",
    "ellipsis.circle": ring + "M7.5 12h.01M12 12h.01M16.5 12h.01",
    "list.bullet": "M9 6h11M9 12h11M9 18h11M4.5 6h.01M4.5 12h.01M4.5 18h.01",
    "square.and.pencil": "M11 4H4v16h16v-7M9 15l1-4 8-8 3 3-8 8z",
    "checkmark.circle": ring + "M7.5 12.5l3 3 6-6.5",
    "circle": ring,
    "star": "M12 3l2.7 5.9 6.3.6-4.8 4.3 1.4 6.2L12 16.8 6.4 20l1.4-6.2L3 9.5l6.3-.6z",
    "questionmark.circle": ring + "M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7v.5M12 17v.01",
    // Bar items of a system kind.
    "_book": "M5 4h9a4 4 0 0 1 4 4v12H9a4 4 0 0 1-4-4zM5 16a4 4 0 0 1 4-4h9",
    "_arrow.clockwise": "M20 12a8 8 0 1 1-2.3-5.6M20 4v5h-5",
    "_play": "M7 4l12 8-12 8z",
    "_pause": "M8 5v14M16 5v14",
    "_backward": "M12 6l-8 6 8 6zM20 6l-8 6 8 6z",
    "_forward": "M12 6l8 6-8 6zM4 6l8 6-8 6z",
  };

  // The symbol a bar item of a system kind shows.
  const systemItems = {
    add: "plus", compose: "square.and.pencil", reply: "arrow.uturn.left", action: "square.and.arrow.up",
    organize: "folder", bookmarks: "_book", search: "magnifyingglass", refresh: "_arrow.clockwise", stop: "xmark",
    camera: "camera", trash: "trash", play: "_play", pause: "_pause", rewind: "_backward",
    fastForward: "_forward", close: "xmark",
  };

  const NS = "http://www.w3.org/2000/svg";

  function has(name) {
    return Object.prototype.hasOwnProperty.call(paths, name);
  }

  // A new drawing of the symbol, or null for a name the page has no glyph for.
  function draw(name) {
    if (!has(name)) return null;
    const svg = document.createElementNS(NS, "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("class", "glyph");
    svg.setAttribute("aria-hidden", "true");
    svg.dataset.symbol = name;
    const path = document.createElementNS(NS, "path");
    path.setAttribute("d", paths[name]);
    svg.appendChild(path);
    return svg;
  }

  window.KitlistSymbols = Object.freeze({
    has,
    draw,
    forSystemItem: (kind) => systemItems[kind] || null,
    names: Object.freeze(Object.keys(paths)),
  });
})();
