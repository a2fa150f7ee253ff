// The home strip beside the phone (the app's icon with its badge and the delivered reminders), the
// reminder banners over the phone and the permission question. It draws the "home" part of each
// snapshot app.js receives and sends the person's answers; the app decides everything. While the page
// is hidden, each new delivery also raises a browser notification, closed again once the reminder is
// answered anywhere. Texts arrive from the app in its interface language and are set as text, never
// as markup. The strip also holds the system's search field (hits come from the app's index; a chosen
// hit goes back to the app) and, on a long press of the icon or through its button, the app's quick
// actions. Its fields are listed under "home" in snapshot.md.
"use strict";

(function () {
  const strip = document.getElementById("home");
  const device = document.getElementById("device");
  if (!strip || !device) return;

  let home = null;
  let first = true;
  const seen = new Set();       // deliveries already known: identifier + date
  const raised = new Map();     // identifier -> browser notification

  function el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  async function post(event) {
    try {
      await window.KitlistApi.request("/api/event", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(Object.assign({ rev: 0 }, event)),
      });
    } catch (e) {
      // The next snapshot shows whether it arrived.
    }
  }

  function answer(identifier, action) {
    post({ type: "notification", identifier, answer: action });
  }

  // One reminder as a card: its title and body open it, its buttons run the category's actions, the
  // cross closes it.
  function card(n, kind) {
    const c = el("div", "note " + kind);
    c.dataset.identifier = n.identifier;
    c.setAttribute("role", "group");
    c.setAttribute("aria-label", n.title);
    const head = el("div", "note-head");
    head.appendChild(el("span", "note-app", home.texts.app || ""));
    // As the app writes it: the browser's zone and format may not be the app's.
    head.appendChild(el("span", "note-time", n.time || ""));
    const close = el("button", "note-close", "✕");
    close.type = "button";
    close.setAttribute("aria-label", home.texts.close || "");
    close.addEventListener("click", (e) => { e.stopPropagation(); answer(n.identifier, home.close); });
    head.appendChild(close);
    c.appendChild(head);
    const open = el("button", "note-open");
    open.type = "button";
    open.appendChild(el("span", "note-title", n.title));
    if (n.body !== undefined) open.appendChild(el("span", "note-body", n.body));
    open.addEventListener("click", () => answer(n.identifier, home.open));
    c.appendChild(open);
    if (n.actions.length) {
      const row = el("div", "note-actions");
      for (const a of n.actions) {
        const b = el("button", "note-action" + (a.destructive ? " destructive" : ""), a.title);
        b.type = "button";
        b.dataset.action = a.identifier;
        b.addEventListener("click", () => answer(n.identifier, a.identifier));
        row.appendChild(b);
      }
      c.appendChild(row);
    }
    return c;
  }

  function drawStrip() {
    const app = el("div", "home-app");
    if (home.icon) {
      const img = el("img", "home-icon");
      img.alt = "";
      img.src = window.KitlistApi.url("/api/image/" + home.icon);
      holdToShowActions(img);
      app.appendChild(img);
    }
    if (home.badge > 0) app.appendChild(el("span", "home-badge", String(home.badge)));
    app.appendChild(el("span", "home-name", home.texts.app || ""));
    if (home.texts.quickActions) {
      const button = el("button", "home-actions-button", home.texts.quickActions);
      button.type = "button";
      button.setAttribute("aria-haspopup", "menu");
      button.setAttribute("aria-expanded", String(!actionsMenu.hidden));
      button.addEventListener("click", () => (actionsMenu.hidden ? openActions() : closeActions()));
      app.appendChild(button);
    }
    const section = el("section", "home-notes");
    section.appendChild(el("h2", "home-heading", home.texts.heading || ""));
    if (home.delivered.length === 0) section.appendChild(el("p", "home-empty", home.texts.empty || ""));
    for (const n of home.delivered) section.appendChild(card(n, "listed"));
    // Sections other parts of the page add to the strip stay. The menu and the search field are never
    // moved (a moved field would lose the person's focus while they type).
    for (const old of strip.querySelectorAll(":scope > .home-app, :scope > .home-notes")) old.remove();
    if (!actionsMenu.isConnected) strip.prepend(actionsMenu, searchBox);
    actionsMenu.before(app);
    searchBox.after(section);
    searchBox.hidden = !home.search;
    searchField.placeholder = home.texts.search || "";
    searchField.setAttribute("aria-label", home.texts.search || "");
    if (!actionsMenu.hidden) drawActions();
    if (lastHits) drawHits(lastHits);
  }

  function overlay(id) {
    let o = document.getElementById(id);
    if (!o) {
      o = el("div");
      o.id = id;
      device.appendChild(o);
    }
    return o;
  }

  function drawBanners() {
    const o = overlay("banners");
    o.replaceChildren(...home.delivered.filter((n) => n.banner).slice(0, 3).map((n) => card(n, "banner")));
  }

  function drawPrompt() {
    const o = overlay("permission");
    const p = home.prompt;
    if (!p) { o.replaceChildren(); o.hidden = true; return; }
    o.hidden = false;
    const box = el("div", "prompt");
    box.setAttribute("role", "alertdialog");
    box.setAttribute("aria-label", p.title);
    box.appendChild(el("p", "prompt-title", p.title));
    box.appendChild(el("p", "prompt-message", p.message));
    const deny = el("button", "prompt-deny", p.deny);
    deny.type = "button";
    deny.addEventListener("click", () => post({ type: "permission", allow: false }));
    const allow = el("button", "prompt-allow", p.allow);
    allow.type = "button";
    allow.addEventListener("click", () => {
      // The browser asks only from within a person's gesture: this tap is the moment.
      if (window.Notification && Notification.permission === "default") {
        try { Notification.requestPermission(); } catch (e) { /* an older browser */ }
      }
      post({ type: "permission", allow: true });
    });
    const row = el("div", "prompt-buttons");
    row.append(deny, allow);
    box.appendChild(row);
    o.replaceChildren(box);
  }

  // Browser notifications: raised for new deliveries while the page is hidden, closed once answered.
  function raiseAndClose() {
    const current = new Set(home.delivered.map((n) => n.identifier));
    for (const [identifier, note] of raised) {
      if (!current.has(identifier)) { note.close(); raised.delete(identifier); }
    }
    for (const n of home.delivered) {
      const key = n.identifier + "@" + n.date;
      if (seen.has(key)) continue;
      seen.add(key);
      if (first || !n.banner || !document.hidden) continue;
      if (!window.Notification || Notification.permission !== "granted") continue;
      try {
        const old = raised.get(n.identifier);
        if (old) old.close();
        const note = new Notification(n.title, { body: n.body || "", tag: n.identifier });
        note.onclick = () => {
          window.focus();
          note.close();
          raised.delete(n.identifier);
          answer(n.identifier, home.open);
        };
        raised.set(n.identifier, note);
      } catch (e) {
        // Browsers that allow notifications only from a service worker: the strip still shows it.
      }
    }
    first = false;
  }

  // ---- Quick actions: a long press of the icon, or its button, shows them; a choice goes to the app ----

  const HOLD_MS = 500;
  const actionsMenu = el("div", "home-actions");
  actionsMenu.setAttribute("role", "menu");
  actionsMenu.hidden = true;

  function drawActions() {
    const rows = [];
    for (const a of home.actions) {
      const b = el("button", "home-action");
      b.type = "button";
      b.setAttribute("role", "menuitem");
      b.dataset.key = a.key;
      const icon = el("span", "home-action-icon");
      if (a.icon) {
        // Template icons: the picture's shape in the tint colour.
        const url = `url("${window.KitlistApi.url("/api/image/" + a.icon)}")`;
        icon.style.webkitMaskImage = url;
        icon.style.maskImage = url;
        icon.classList.add("drawn");
      }
      b.appendChild(icon);
      const text = el("span", "home-action-text");
      text.appendChild(el("span", "home-action-title", a.title));
      if (a.subtitle !== undefined) text.appendChild(el("span", "home-action-subtitle", a.subtitle));
      b.appendChild(text);
      b.addEventListener("click", () => {
        closeActions();
        post({ type: "quickAction", key: a.key });
      });
      rows.push(b);
    }
    if (rows.length === 0) rows.push(el("p", "home-actions-empty", home.texts.noQuickActions || ""));
    actionsMenu.replaceChildren(...rows);
  }

  function setExpanded(open) {
    const button = strip.querySelector(".home-actions-button");
    if (button) button.setAttribute("aria-expanded", String(open));
  }

  function openActions() {
    if (!home) return;
    drawActions();
    actionsMenu.hidden = false;
    setExpanded(true);
    const first = actionsMenu.querySelector("button");
    if (first) first.focus();
  }

  function closeActions() {
    actionsMenu.hidden = true;
    setExpanded(false);
  }

  function holdToShowActions(target) {
    let timer = null;
    const cancel = () => { clearTimeout(timer); timer = null; };
    target.addEventListener("pointerdown", (e) => {
      if (e.button !== 0) return;
      cancel();
      timer = setTimeout(() => { timer = null; openActions(); }, HOLD_MS);
    });
    for (const type of ["pointerup", "pointerleave", "pointercancel"]) target.addEventListener(type, cancel);
    target.addEventListener("contextmenu", (e) => { e.preventDefault(); cancel(); openActions(); });
    target.draggable = false;
  }

  document.addEventListener("pointerdown", (e) => {
    if (actionsMenu.hidden || actionsMenu.contains(e.target)) return;
    if (e.target.closest && e.target.closest(".home-icon, .home-actions-button")) return;
    closeActions();
  });
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && !actionsMenu.hidden) closeActions();
  });

  // ---- Search: what the person types goes to the app's index; a chosen hit opens in the app ----

  const searchBox = el("section", "home-search");
  searchBox.hidden = true;
  const searchField = el("input", "home-search-field");
  searchField.type = "search";
  searchField.autocomplete = "off";
  searchField.spellcheck = false;
  const hitList = el("div", "home-hits");
  hitList.setAttribute("role", "list");
  searchBox.append(searchField, hitList);
  let asked = 0;        // the number of the latest question; older answers are dropped
  let lastHits = null;  // the shown answer, drawn again in the current texts
  let typingTimer = null;

  function drawHits(hits) {
    lastHits = hits;
    const rows = hits.map((h) => {
      const b = el("button", "home-hit");
      b.type = "button";
      b.setAttribute("role", "listitem");
      b.dataset.identifier = h.identifier;
      b.appendChild(el("span", "home-hit-title", h.title));
      if (h.description) b.appendChild(el("span", "home-hit-description", h.description));
      b.addEventListener("click", () => {
        clearSearch();
        post({ type: "searchHit", identifier: h.identifier });
      });
      return b;
    });
    if (rows.length === 0 && searchField.value.trim() !== "") rows.push(el("p", "home-hits-empty", home.texts.noHits || ""));
    hitList.replaceChildren(...rows);
  }

  function clearSearch() {
    clearTimeout(typingTimer);
    asked++;
    searchField.value = "";
    lastHits = null;
    hitList.replaceChildren();
  }

  async function ask(text) {
    const mine = ++asked;
    if (text.trim() === "") { lastHits = null; hitList.replaceChildren(); return; }
    try {
      const r = await window.KitlistApi.request("/api/search?q=" + encodeURIComponent(text));
      const answer = r.ok ? await r.json() : { hits: [] };
      if (mine === asked) drawHits(answer.hits || []);
    } catch (e) {
      // The app is gone or busy: the next keystroke asks again.
    }
  }

  searchField.addEventListener("input", () => {
    clearTimeout(typingTimer);
    typingTimer = setTimeout(() => ask(searchField.value), 120);
  });
  searchField.addEventListener("keydown", (e) => {
    if (e.key === "Escape") clearSearch();
    if (e.key === "Enter") {
      const first = hitList.querySelector(".home-hit");
      if (first) first.click();
    }
  });

  document.addEventListener("kitlist:tree", (e) => {
    const tree = e.detail;
    if (!tree || !tree.home) return;
    home = tree.home;
    drawStrip();
    drawBanners();
    drawPrompt();
    raiseAndClose();
  });
})();

// The widget on the home screen: the app's widget centre sends the view of the entry on show (stacks,
// the tag picture, texts with their fonts and line limits, the colour) and draws nothing itself; a tap
// sends the tile's link back, and the app decides what it opens. Texts are set as text, never as markup;
// a hidden (redacted) text arrives as its length only and is drawn as a grey bar. The tile is drawn in a
// closed shadow tree of its own, as another program's surface: the page's own lookups do not reach
// into it. Its host carries the link and the shown texts for tools.
(function () {
  const strip = document.getElementById("home");
  if (!strip) return;

  const FONTS = { body: 17, callout: 16, footnote: 13 };
  const section = document.createElement("section");
  section.className = "home-widget";
  const host = document.createElement("div");
  host.className = "widget-host";
  const surface = host.attachShadow({ mode: "closed" });
  // The tile's styles are the page's own home.css, read once from the page: a stylesheet link in the
  // shadow tree would fetch the file again each time the strip moves the tile.
  const pageSheet = [...document.styleSheets].find((s) => s.href && new URL(s.href).pathname === "/home.css");
  let rules = null;
  try {
    rules = pageSheet ? [...pageSheet.cssRules].map((r) => r.cssText).join("\n") : null;
  } catch (e) {
    rules = null;
  }
  if (rules !== null && "adoptedStyleSheets" in surface) {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(rules);
    surface.adoptedStyleSheets = [sheet];
  } else {
    const style = document.createElement("link");
    style.rel = "stylesheet";
    style.href = "/home.css";
    surface.appendChild(style);
    style.addEventListener("load", () => requestAnimationFrame(() => refit()));
  }
  let drawn = "";
  // Fits the shown tile again: a face that loads after the tile was drawn measures differently.
  let refit = () => {};
  document.fonts.addEventListener("loadingdone", () => requestAnimationFrame(() => refit()));

  function shownTexts(v) {
    if (v.kind === "text") return v.redacted ? [] : [v.text];
    return (v.children || []).flatMap(shownTexts);
  }

  function post(event) {
    window.KitlistApi.request("/api/event", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(Object.assign({ rev: 0 }, event)),
    }).catch(() => { /* the next snapshot shows whether it arrived */ });
  }

  function element(v, fits) {
    let e;
    if (v.kind === "vstack" || v.kind === "hstack") {
      e = document.createElement("div");
      e.className = "widget-" + v.kind + " align-" + (v.alignment || "leading");
      for (const c of v.children || []) e.appendChild(element(c, fits));
    } else if (v.kind === "image") {
      e = document.createElement("img");
      e.className = "widget-image";
      e.alt = "";
      if (v.image) e.src = window.KitlistApi.url("/api/image/" + v.image);
      // Fitted again once the picture has its size: fitted before, the texts took its room, and the row
      // of the tag and the headline was squeezed until the tag lay outside the tile.
      e.addEventListener("load", () => requestAnimationFrame(() => refit()));
      if (v.image && v.template) {
        // A template picture: its shape in the tile's text colour, as the app draws its icons (a black
        // picture would vanish on a dark tile). The hidden picture inside gives the shape its size.
        const shape = document.createElement("span");
        shape.className = "widget-image template";
        shape.style.webkitMaskImage = shape.style.maskImage = `url("${e.src}")`;
        e.className = "widget-image-size";
        shape.appendChild(e);
        e = shape;
      }
    } else {
      e = document.createElement("span");
      e.className = "widget-text" + (v.bold ? " bold" : "");
      const size = FONTS[v.font] || FONTS.body;
      e.style.fontSize = size + "px";
      if (v.redacted) {
        e.classList.add("redacted");
        e.style.width = Math.max(2, Math.min(v.length || 0, 20)) * 0.55 + "em";
      } else {
        e.textContent = v.text;
        if (v.lineLimit) {
          e.classList.add("clamped");
          e.style.webkitLineClamp = String(v.lineLimit);
        }
        fits.push({ e, size, min: size * (v.minimumScaleFactor || 1), lines: v.lineLimit || 0 });
      }
    }
    if (v.fullWidth) e.classList.add("full-width", "align-" + v.fullWidth);
    return e;
  }

  // The tile's texts together fit inside its padding, as a widget lays them out: first every text
  // shrinks together towards its smallest scale (a text is never cut while it can still shrink), then
  // a text of several lines gives up lines with an ellipsis (the lowest text first), and what still
  // does not fit is left out from the bottom. Each fit starts again from the sizes the app gave, so a
  // fit redone once the fonts have loaded measures the drawn faces.
  function fitTile(tile, fits) {
    for (const f of fits) {
      f.e.style.fontSize = f.size + "px";
      f.e.style.display = "";
      if (f.lines) f.e.style.webkitLineClamp = String(f.lines);
    }
    const st = getComputedStyle(tile);
    const outside = () => {
      const t = tile.getBoundingClientRect();
      const left = t.left + parseFloat(st.paddingLeft), right = t.right - parseFloat(st.paddingRight);
      const top = t.top + parseFloat(st.paddingTop), bottom = t.bottom - parseFloat(st.paddingBottom);
      for (const e of tile.querySelectorAll(".widget-text, .widget-image")) {
        if (e.getClientRects().length === 0) continue;
        const r = e.getBoundingClientRect();
        if (r.left < left - 0.5 || r.right > right + 0.5 || r.top < top - 0.5 || r.bottom > bottom + 0.5) return true;
      }
      return false;
    };
    const cut = () => fits.some((f) => f.e.scrollHeight > f.e.clientHeight + 1 || f.e.scrollWidth > f.e.clientWidth + 1);
    let shrunk = true;
    while ((outside() || cut()) && shrunk) {
      shrunk = false;
      for (const f of fits) {
        const size = parseFloat(f.e.style.fontSize);
        if (size > f.min) {
          f.e.style.fontSize = Math.max(f.min, size - 0.5) + "px";
          shrunk = true;
        }
      }
    }
    for (let i = fits.length - 1; i >= 0 && outside(); i--) {
      const e = fits[i].e;
      let lines = Number(e.style.webkitLineClamp || 0);
      while (lines > 1 && outside()) e.style.webkitLineClamp = String(--lines);
    }
    for (let i = fits.length - 1; i > 0 && outside(); i--) fits[i].e.style.display = "none";
  }

  function draw(widget) {
    const key = widget ? JSON.stringify(widget) : "";
    if (key !== drawn || !section.isConnected) {
      drawn = key;
      for (const old of surface.querySelectorAll(".widget-tile")) old.remove();
      if (!widget) {
        section.replaceChildren();
      } else {
        const tile = document.createElement("button");
        tile.type = "button";
        tile.className = "widget-tile" + (widget.placeholder ? " placeholder" : "") + (widget.dark ? " dark" : "");
        if (widget.color) tile.style.backgroundColor = widget.color;
        tile.disabled = !widget.link;
        if (widget.link) {
          tile.dataset.link = widget.link;
          tile.addEventListener("click", () => post({ type: "widget", link: widget.link }));
        }
        const fits = [];
        tile.appendChild(element(widget.view, fits));
        surface.appendChild(tile);
        host.classList.toggle("placeholder", !!widget.placeholder);
        host.dataset.text = shownTexts(widget.view).join("\n");
        if (widget.link) host.dataset.link = widget.link;
        else delete host.dataset.link;
        section.replaceChildren(host);
        refit = () => { if (tile.isConnected) fitTile(tile, fits); };
        requestAnimationFrame(refit);
      }
    }
    // Under the app's icon, whatever the rest of the strip redrew.
    const app = strip.querySelector(":scope > .home-app");
    if (app && app.nextSibling !== section) app.after(section);
    else if (!section.isConnected) strip.prepend(section);
  }

  document.addEventListener("kitlist:tree", (e) => {
    const tree = e.detail;
    if (!tree || !tree.home) return;
    draw(tree.home.widget || null);
  });
})();
