// Draws the app's key window from its snapshots and sends what the person does back to the app.
// Every box sits at the frame the app gave it; the app decides everything, the page only shows it and
// reports taps, keystrokes and scrolls. Events go one at a time, each naming the revision it was made
// against, so the app never applies a gesture to a screen the person did not see.
"use strict";

(function () {
  const screen = document.getElementById("screen");
  const device = document.getElementById("device");
  const statusLine = document.getElementById("status");

  let rev = 0;          // the revision the page shows
  let tree = null;      // the snapshot it shows
  const elements = new Map();  // node id -> element
  const queue = [];     // events waiting to be sent
  let sending = false;
  let composing = false;
  let menu = null;

  // Glyphs of the system symbols the app names (no outside fonts).
  const symbols = {
    "checkmark": "✓", "checkmark.circle": "✓", "checkmark.circle.fill": "✔", "chevron.right": "›",
    "chevron.left": "‹", "chevron.down": "⌄", "chevron.up": "⌃", "plus": "+", "plus.circle": "⊕",
    "plus.circle.fill": "⊕", "minus": "−", "minus.circle": "⊖", "minus.circle.fill": "⊖", "xmark": "✕",
    "xmark.circle": "ⓧ", "xmark.circle.fill": "ⓧ", "trash": "🗑", "square.and.arrow.up": "⇪",
    "square.and.arrow.down": "⇩", "gear": "⚙", "gearshape": "⚙", "info.circle": "ⓘ", "magnifyingglass": "⌕",
    "star": "☆", "star.fill": "★", "heart": "♡", "heart.fill": "♥", "circle": "○", "circle.fill": "●",
    "pencil": "✎", "folder": "🗀", "doc": "🗎", "doc.text": "🗎", "calendar": "📅", "bell": "🔔",
    "ellipsis": "…", "ellipsis.circle": "⋯", "line.3.horizontal": "≡", "list.bullet": "☰",
    "arrow.up.arrow.down": "⇅", "arrow.clockwise": "↻", "bag": "👜", "suitcase": "🧳", "photo": "🖼",
    "camera": "📷", "envelope": "✉", "printer": "⎙", "lock": "🔒", "person": "👤", "questionmark.circle": "?",
    "exclamationmark.triangle": "⚠", "square": "☐", "checkmark.square": "☑", "house": "⌂",
  };
  const systemItemGlyphs = {
    add: "+", compose: "✎", reply: "↩", action: "⇪", organize: "🗀", bookmarks: "📖", search: "⌕",
    refresh: "↻", stop: "✕", camera: "📷", trash: "🗑", play: "▶", pause: "⏸", rewind: "⏪",
    fastForward: "⏩", close: "✕",
  };
  const accessoryGlyphs = { 1: "›", 2: "ⓘ ›", 3: "✓", 4: "ⓘ" };

  // ---------- talking to the app ----------

  function setStatus(text) { statusLine.textContent = text; }

  async function fetchTree(since) {
    const url = since === undefined ? "/api/tree" : "/api/tree?since=" + since;
    const res = await fetch(url, { credentials: "same-origin", cache: "no-store" });
    if (res.status === 403) throw new Error("forbidden");
    if (!res.ok) throw new Error("HTTP " + res.status);
    return res.json();
  }

  function accept(answer) {
    if (!answer || typeof answer.rev !== "number" || answer.rev <= rev) return;
    rev = answer.rev;
    tree = answer.tree;
    render();
  }

  async function poll() {
    for (;;) {
      try {
        accept(await fetchTree(rev));
        setStatus("");
      } catch (e) {
        if (e.message === "forbidden") {
          setStatus("This page is no longer allowed to reach the app: open the address the app printed.");
          return;
        }
        setStatus("The app does not answer; trying again…");
        await new Promise((r) => setTimeout(r, 1000));
      }
    }
  }

  function post(event) {
    return fetch("/api/event", {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(Object.assign({ rev: rev }, event)),
    });
  }

  // Events go in order, one at a time; a scroll replaces a scroll of the same view still waiting.
  function send(event) {
    if (event.type === "scroll") {
      const i = queue.findIndex((q) => q.type === "scroll" && q.id === event.id);
      if (i >= 0) queue.splice(i, 1);
    }
    queue.push(event);
    pump();
  }

  function pending(id) { return queue.some((q) => q.id === id) || (sending && sending.id === id); }

  async function pump() {
    if (sending || queue.length === 0) return;
    sending = queue.shift();
    try {
      let res = await post(sending);
      if (res.status === 409) {
        // The screen moved on before the event arrived: look again, and send it once more when what it
        // names is still there.
        accept(await fetchTree());
        if (stillShown(sending)) res = await post(sending);
      }
      if (res.ok) {
        const answer = await res.json();
        if (answer.rev > rev) accept(await fetchTree());
      } else if (res.status === 403) {
        setStatus("This page is no longer allowed to reach the app: open the address the app printed.");
      }
    } catch (e) {
      setStatus("The app does not answer.");
    }
    sending = false;
    if (queue.length === 0) syncInputs();
    pump();
  }

  function stillShown(event) {
    if (event.item !== undefined) return !!document.querySelector('[data-item="' + event.item + '"]');
    if (event.action !== undefined) return false;
    if (event.id !== undefined) return elements.has(event.id);
    return true;
  }

  // ---------- drawing ----------

  function render() {
    if (!tree) return;
    const env = tree.env;
    const [w, h] = env.size;
    device.className = env.idiom === "pad" ? "pad" : "phone";
    device.style.width = w + "px";
    device.style.height = h + "px";
    screen.style.width = w + "px";
    screen.style.height = h + "px";
    screen.style.background = env.bg;
    screen.style.color = env.label;
    screen.style.colorScheme = env.style;
    screen.style.setProperty("--tint", env.tint);

    const seen = new Set();
    const layers = [];
    for (const layer of tree.layers) {
      const el = drawNode(layer.view, seen, 0, 0, layer);
      if (layer.layer === "presentation" && (layer.style === "alert" || layer.style === "actionSheet")) {
        const dim = document.createElement("div");
        dim.className = "dim";
        layers.push(dim);
      }
      layers.push(el);
    }
    if (tree.keyboard) {
      const kb = document.createElement("div");
      kb.className = "keyboard";
      place(kb, tree.keyboard);
      kb.textContent = "keyboard";
      layers.push(kb);
    }
    setChildren(screen, layers);
    for (const [id, el] of elements) {
      if (!seen.has(id)) elements.delete(id);
    }
    syncInputs();
  }

  function setChildren(parent, children) {
    let i = 0;
    for (const child of children) {
      if (parent.childNodes[i] !== child) parent.insertBefore(child, parent.childNodes[i] || null);
      i++;
    }
    while (parent.childNodes.length > children.length) parent.removeChild(parent.lastChild);
  }

  function place(el, f, dx = 0, dy = 0) {
    el.style.left = f[0] - dx + "px";
    el.style.top = f[1] - dy + "px";
    el.style.width = f[2] + "px";
    el.style.height = f[3] + "px";
  }

  function elementFor(node, tag) {
    let el = elements.get(node.id);
    if (!el || el.dataset.kind !== node.k) {
      el = document.createElement(tag || "div");
      el.dataset.id = node.id;
      el.dataset.kind = node.k;
      elements.set(node.id, el);
    }
    return el;
  }

  function drawNode(node, seen, dx, dy, layer) {
    seen.add(node.id);
    const isScroll = Array.isArray(node.offset) && node.k !== "TextView";
    const el = elementFor(node);
    const classes = ["n"];
    place(el, node.f, dx, dy);
    el.style.opacity = node.a !== undefined ? node.a : "";
    el.style.background = node.bg || "";
    el.style.borderRadius = node.cr ? node.cr + "px" : "";
    el.style.border = node.bw ? node.bw + "px solid " + node.bc : "";
    if (node.tint) el.style.setProperty("--tint", node.tint);
    if (node.clip) classes.push("clip");
    if (node.en === false) classes.push("disabled");
    // A view that takes no touches lets them through to what lies beneath, its subviews included.
    if (node.ui === false) classes.push("noui");
    if (node.hl) classes.push("highlighted");
    if (node.al) el.setAttribute("aria-label", node.al); else el.removeAttribute("aria-label");
    if (node.ax) el.dataset.ax = node.ax; else delete el.dataset.ax;
    if (node.actions) el.dataset.actions = JSON.stringify(node.actions); else delete el.dataset.actions;
    el.title = "";

    const own = [];   // what the kind draws itself, in front of or behind the subviews
    let container = el;
    if (isScroll) {
      classes.push("scroll");
      let content = el.firstChild;
      if (!content || !content.classList || !content.classList.contains("content")) {
        content = document.createElement("div");
        content.className = "content";
        el.replaceChildren(content);
        el.addEventListener("scroll", () => onScroll(el));
      }
      content.style.width = Math.max(node.content[0], 0) + "px";
      content.style.height = Math.max(node.content[1], 0) + "px";
      container = content;
      if (node.scroll === false) el.style.overflow = "hidden"; else el.style.overflow = "";
    }
    drawKind(node, el, classes, own, layer);
    el.className = classes.join(" ");

    const kids = [];
    const bo = node.bo || [0, 0];
    for (const child of node.c || []) {
      const kid = drawNode(child, seen, bo[0], bo[1], layer);
      // Rows of a table with separators get a hairline under them, from the separator inset on.
      if (node.sep && (child.k.endsWith("Cell"))) {
        kid.style.setProperty("--sep", node.sep);
        kid.style.setProperty("--sep-inset", (node.sepInset || 0) + "px");
        kid.classList.add("separated");
      }
      kids.push(kid);
    }
    if (isScroll) {
      setChildren(container, kids);
      if (!pending(node.id)) {
        const [x, y] = node.offset;
        if (Math.abs(el.scrollLeft - x) > 1 || Math.abs(el.scrollTop - y) > 1) {
          el.dataset.setTo = x + "," + y;
          el.scrollLeft = x;
          el.scrollTop = y;
        }
      }
    } else {
      setChildren(el, own.concat(kids));
    }
    return el;
  }

  function ownPart(el, key, make) {
    // The parts a kind draws keep their element between snapshots (an input keeps its focus).
    el._parts = el._parts || {};
    if (!el._parts[key]) el._parts[key] = make();
    return el._parts[key];
  }

  function glyphOf(id) {
    if (typeof id !== "string") return null;
    if (id.startsWith("sym:")) return symbols[id.slice(4)] || "•";
    return null;
  }

  function imageElement(el, key, id) {
    const glyph = glyphOf(id);
    if (glyph) {
      const s = ownPart(el, key + "-sym", () => { const e = document.createElement("span"); e.className = "symbol"; return e; });
      s.textContent = glyph;
      return s;
    }
    const img = ownPart(el, key + "-img", () => { const e = document.createElement("img"); e.alt = ""; return e; });
    const src = "/api/image/" + id;
    if (img.getAttribute("src") !== src) img.setAttribute("src", src);
    return img;
  }

  function drawKind(node, el, classes, own, layer) {
    switch (node.k) {
      case "Label": {
        classes.push("label");
        if (node.lines !== undefined && node.lines !== 1) classes.push("multi");
        const span = ownPart(el, "text", () => document.createElement("span"));
        if (span.textContent !== node.text) span.textContent = node.text;
        span.style.color = node.tc;
        span.style.fontSize = node.fs + "px";
        span.style.fontWeight = node.fw || "";
        span.style.textAlign = node.ta && node.ta !== "natural" ? node.ta : "";
        if (node.lines > 1) span.style.maxHeight = node.lines * node.fs * 1.2 + "px";
        own.push(span);
        return;
      }
      case "ImageView":
        if (node.img) {
          const part = imageElement(el, "image", node.img);
          part.style.color = node.itint || "";
          part.style.fontSize = Math.max(10, Math.min(node.f[3], node.f[2]) * 0.8) + "px";
          own.push(part);
        }
        return;
      case "TextField":
      case "TextView": {
        const multi = node.k === "TextView";
        const field = ownPart(el, "field", () => makeField(el, multi));
        field.dataset.id = node.id;
        field.style.fontSize = node.fs + "px";
        field.style.fontWeight = node.fw || "";
        field.style.color = node.tc;
        field.style.textAlign = node.ta && node.ta !== "natural" ? node.ta : "";
        field.disabled = node.en === false || node.editable === false;
        if (!multi) {
          field.inputMode = node.kb === "text" ? "text" : node.kb;
          field.enterKeyHint = node.rk;
        }
        if (node.ax) field.setAttribute("aria-label", node.al || node.ax);
        // The text starts where the app puts it (its placeholder's inset in a rounded field).
        field.style.padding = node.border === "rounded" ? "0 7px" : "0";
        if (node.border === "rounded") {
          el.style.border = "0.5px solid rgba(128, 128, 128, 0.45)";
          el.style.borderRadius = "6px";
        } else if (node.border === "line") {
          el.style.border = "1px solid currentColor";
        }
        field._app = { text: node.text, range: node.range, fr: !!node.fr };
        own.push(field);
        return;
      }
      case "Switch":
        classes.push("switch", "tappable");
        if (node.on) classes.push("on");
        el.setAttribute("role", "switch");
        el.setAttribute("aria-checked", node.on ? "true" : "false");
        el.style.background = node.on && node.onTint ? node.onTint : "";
        return;
      case "SegmentedControl": {
        classes.push("segments");
        const row = node.segs.map((s, i) => {
          const b = ownPart(el, "seg" + i, () => document.createElement("button"));
          b.type = "button";
          b.dataset.segment = i;
          b.className = i === node.si ? "selected" : "";
          b.disabled = s.en === false || node.en === false;
          b.replaceChildren();
          if (s.img) b.appendChild(imageElement(b, "img", s.img)); else b.textContent = s.title;
          return b;
        });
        if (node.selTint) el.style.setProperty("--seg-sel", node.selTint);
        own.push(...row);
        return;
      }
      case "NavigationBar":
      case "Toolbar":
        el.style.background = node.barBg || node.bg || "";
        drawBar(node, el, own);
        return;
      case "TableViewCell":
        classes.push("tappable");
        if (node.accessory) {
          const a = ownPart(el, "accessory", () => { const e = document.createElement("span"); e.className = "accessory"; return e; });
          a.textContent = accessoryGlyphs[node.accessory] || "";
          own.push(a);
        }
        if (node.sel) classes.push("highlighted");
        return;
      default:
        if (node.title !== undefined) classes.push("tappable");
        if (layer && layer.alert && node.k === "Button") {
          const action = layer.alert.actions.find((a) => a.title === node.title);
          if (action) el.dataset.alertAction = action.id; else delete el.dataset.alertAction;
        }
    }
  }

  function barButton(el, item) {
    const b = ownPart(el, "item" + item.id, () => document.createElement("button"));
    b.type = "button";
    b.className = "bar-button" + (item.done ? " done" : "");
    b.dataset.item = item.id;
    b.disabled = item.en === false;
    b.style.color = item.tint || "";
    if (item.ax) b.dataset.ax = item.ax; else delete b.dataset.ax;
    b.setAttribute("aria-label", item.al || item.title || "");
    b.replaceChildren();
    if (item.title && !(item.sys && systemItemGlyphs[item.sys])) b.textContent = item.title;
    else if (item.sys && systemItemGlyphs[item.sys]) b.textContent = systemItemGlyphs[item.sys];
    else if (item.img) b.appendChild(imageElement(b, "img", item.img));
    return b;
  }

  function spacer(item) {
    const s = document.createElement("span");
    s.className = "spacer";
    if (item.space === "fixed") { s.style.flex = "0 0 " + (item.w || 8) + "px"; }
    return s;
  }

  function drawBar(node, el, own) {
    const row = ownPart(el, "items", () => { const e = document.createElement("div"); e.className = "bar-items"; return e; });
    const parts = [];
    if (node.k === "NavigationBar") {
      if (node.back !== undefined) {
        const b = ownPart(el, "back", () => document.createElement("button"));
        b.type = "button";
        b.className = "bar-button bar-back";
        b.dataset.back = "1";
        b.textContent = "‹ " + node.back;
        b.setAttribute("aria-label", node.back);
        parts.push(b);
      }
      for (const item of node.left || []) if (!item.view && !item.space) parts.push(barButton(el, item));
      parts.push(spacer({ space: "flexible" }));
      for (const item of (node.right || []).slice().reverse()) if (!item.view && !item.space) parts.push(barButton(el, item));
      const title = ownPart(el, "title", () => { const e = document.createElement("div"); e.className = "bar-title"; e.appendChild(document.createElement("span")); return e; });
      title.firstChild.textContent = node.titleView ? "" : node.title || "";
      title.style.color = node.titleColor || "";
      own.push(title);
    } else {
      for (const item of node.items || []) {
        if (item.space) parts.push(spacer(item));
        else if (!item.view) parts.push(barButton(el, item));
      }
    }
    setChildren(row, parts);
    own.push(row);
  }

  // ---------- text input ----------

  function makeField(host, multi) {
    const f = document.createElement(multi ? "textarea" : "input");
    f.className = "field";
    if (!multi) f.type = "text";
    f.spellcheck = false;
    f.autocomplete = "off";
    f.addEventListener("beforeinput", (e) => onBeforeInput(f, e, multi));
    f.addEventListener("input", () => onInputFallback(f));
    f.addEventListener("compositionstart", () => { composing = true; });
    f.addEventListener("compositionend", (e) => {
      composing = false;
      restore(f);
      if (e.data) send({ type: "type", id: Number(f.dataset.id), text: e.data });
    });
    f.addEventListener("focus", () => {
      if (!f._app || !f._app.fr) send({ type: "tap", id: Number(f.dataset.id) });
    });
    f.addEventListener("select", () => onSelection(f));
    f.addEventListener("keyup", (e) => { if (e.key.startsWith("Arrow") || e.key === "Home" || e.key === "End") onSelection(f); });
    f.addEventListener("mouseup", () => onSelection(f));
    return f;
  }

  function restore(f) {
    if (f._app && f.value !== f._app.text) f.value = f._app.text;
  }

  function currentRange(f) {
    return [f.selectionStart, f.selectionEnd - f.selectionStart];
  }

  function onSelection(f) {
    if (composing || !f._app) return;
    const r = currentRange(f);
    if (r[0] === f._app.range[0] && r[1] === f._app.range[1]) return;
    f._app.range = r;
    send({ type: "select", id: Number(f.dataset.id), range: r });
  }

  function onBeforeInput(f, e, multi) {
    const id = Number(f.dataset.id);
    const range = currentRange(f);
    switch (e.inputType) {
      case "insertText":
        e.preventDefault();
        if (range[1] > 0) send({ type: "replace", id, range, text: e.data || "" });
        else send({ type: "type", id, text: e.data || "" });
        return;
      case "insertLineBreak":
      case "insertParagraph":
        e.preventDefault();
        if (multi) send({ type: "type", id, text: "\n" });
        else send({ type: "return" });
        return;
      case "deleteContentBackward":
        e.preventDefault();
        send({ type: "delete", id });
        return;
      case "insertFromPaste":
      case "insertFromDrop":
      case "insertReplacementText": {
        const text = e.data !== null && e.data !== undefined ? e.data
          : e.dataTransfer ? e.dataTransfer.getData("text/plain") : "";
        e.preventDefault();
        send({ type: "replace", id, range, text: multi ? text : text.replace(/[\r\n]+/g, " ") });
        return;
      }
      default:
        // Composition and the rarer edits happen in the field; the input handler reports them.
        return;
    }
  }

  // An edit the browser made itself: sent as the replacement of the part that changed, then the field
  // shows the app's text again until the app answers.
  function onInputFallback(f) {
    if (composing || !f._app) return;
    const before = f._app.text;
    const after = f.value;
    if (before === after) return;
    let start = 0;
    while (start < before.length && start < after.length && before[start] === after[start]) start++;
    let endB = before.length, endA = after.length;
    while (endB > start && endA > start && before[endB - 1] === after[endA - 1]) { endB--; endA--; }
    f.value = before;
    send({ type: "replace", id: Number(f.dataset.id), range: [start, endB - start], text: after.slice(start, endA) });
  }

  // The fields show the app's text, caret and focus once nothing of theirs is waiting to be sent.
  function syncInputs() {
    if (composing || !tree) return;
    const focusId = tree.focus;
    for (const f of screen.querySelectorAll(".field")) {
      const id = Number(f.dataset.id);
      if (!f._app || pending(id)) continue;
      if (f.value !== f._app.text) f.value = f._app.text;
      if (f._app.fr) {
        if (document.activeElement !== f) f.focus({ preventScroll: true });
        const [loc, len] = f._app.range;
        if (f.selectionStart !== loc || f.selectionEnd !== loc + len) f.setSelectionRange(loc, loc + len);
      } else if (document.activeElement === f && focusId !== id) {
        f.blur();
      }
    }
  }

  // ---------- gestures ----------

  function onScroll(el) {
    const id = Number(el.dataset.id);
    const at = Math.round(el.scrollLeft) + "," + Math.round(el.scrollTop);
    if (el.dataset.setTo !== undefined) {
      const [x, y] = el.dataset.setTo.split(",").map(Number);
      delete el.dataset.setTo;
      if (Math.abs(el.scrollLeft - x) <= 1 && Math.abs(el.scrollTop - y) <= 1) return;
    }
    if (el.dataset.sent === at) return;
    el.dataset.sent = at;
    send({ type: "scroll", id, x: el.scrollLeft, y: el.scrollTop });
  }

  function windowPoint(e) {
    const r = screen.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }

  screen.addEventListener("click", (e) => {
    closeMenu();
    const t = e.target;
    if (t.closest(".field")) return;
    const item = t.closest("[data-item]");
    if (item) { send({ type: "tap", item: Number(item.dataset.item) }); return; }
    if (t.closest("[data-back]")) { send({ type: "back" }); return; }
    const seg = t.closest("[data-segment]");
    if (seg) { send({ type: "segment", id: Number(seg.closest("[data-id]").dataset.id), index: Number(seg.dataset.segment) }); return; }
    const node = t.closest("[data-id]");
    if (!node) return;
    if (node.dataset.kind === "Switch") { send({ type: "toggle", id: Number(node.dataset.id) }); return; }
    const alertButton = t.closest("[data-alert-action]");
    if (alertButton) { send({ type: "alert", action: Number(alertButton.dataset.alertAction) }); return; }
    send({ type: "tap", id: Number(node.dataset.id), at: windowPoint(e) });
  });

  // Custom accessibility actions: a right click on a view that offers some lists them.
  screen.addEventListener("contextmenu", (e) => {
    const node = e.target.closest("[data-actions]");
    if (!node) return;
    e.preventDefault();
    closeMenu();
    menu = document.createElement("div");
    menu.className = "menu";
    const [x, y] = windowPoint(e);
    menu.style.left = x + "px";
    menu.style.top = y + "px";
    for (const name of JSON.parse(node.dataset.actions)) {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = name;
      b.addEventListener("click", (ev) => {
        ev.stopPropagation();
        closeMenu();
        send({ type: "action", id: Number(node.dataset.id), name });
      });
      menu.appendChild(b);
    }
    screen.appendChild(menu);
  });

  function closeMenu() {
    if (menu) { menu.remove(); menu = null; }
  }

  // The browser's light or dark preference is the app's.
  const darkQuery = window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null;
  function followAppearance() {
    if (!darkQuery || !tree) return;
    const dark = darkQuery.matches;
    if ((tree.env.style === "dark") !== dark) send({ type: "appearance", dark });
  }
  if (darkQuery) darkQuery.addEventListener("change", followAppearance);

  // The app measures every narrow character as half an em wide; narrow the face the browser picked
  // to exactly that, so text fits the frames the app gave it.
  function fitFont() {
    const probe = document.createElement("span");
    probe.style.cssText = "position:absolute;visibility:hidden;white-space:pre;font-size:100px;letter-spacing:0";
    probe.style.fontFamily = getComputedStyle(screen).fontFamily;
    probe.textContent = "x".repeat(50);
    document.body.appendChild(probe);
    const advance = probe.getBoundingClientRect().width / 50 / 100;
    probe.remove();
    if (advance > 0) screen.style.setProperty("--ls", (0.5 - advance).toFixed(4) + "em");
  }
  fitFont();

  // The token stays out of the address bar once the cookie holds it.
  if (window.location.search) history.replaceState(null, "", "/");

  (async function start() {
    try {
      accept(await fetchTree());
      setStatus("");
      followAppearance();
    } catch (e) {
      setStatus(e.message === "forbidden" ? "Open the address the app printed." : "The app does not answer.");
    }
    poll();
  })();
})();
