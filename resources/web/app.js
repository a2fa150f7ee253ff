// Draws the app's key window from its snapshots and sends what the person does back to the app.
// Every box sits at the frame the app gave it; the app decides everything, the page only shows it and
// reports taps, keystrokes and scrolls. Events go one at a time, each naming the revision it was made
// against, so the app never applies a gesture to a screen the person did not see. The snapshot's
// fields are listed in snapshot.md beside this file (the few short keys: `node.f` is the frame,
// `node.c` the children, `node.k` the kind).
"use strict";

(function () {
  const screen = document.getElementById("screen");
  const device = document.getElementById("device");
  const statusLine = document.getElementById("status");
  const api = window.KitlistApi;  // api.js: the token and the requests that carry it

  let rev = 0;          // the revision the page shows
  let tree = null;      // the snapshot it shows
  const elements = new Map();  // node id -> element
  const queue = [];     // events waiting to be sent
  let sending = false;
  let composing = false;
  let menu = null;
  const cellRows = new Map();  // cell id -> [table id, section, row]
  const swipeDeletes = new Set();  // ids of the cells that a swipe to the left deletes
  let openMenus = [];          // tables with an open context menu in the last snapshot

  // The glyphs of the system symbols come from symbols.js (drawn by the page, no outside fonts).
  const glyphs = window.KitlistSymbols;
  // The symbols of a cell's accessory kinds: disclosure, detail disclosure, checkmark, detail.
  const accessorySymbols = { 1: ["chevron.right"], 2: ["info.circle", "chevron.right"], 3: ["checkmark"], 4: ["info.circle"] };

  // ---------- talking to the app ----------

  function setStatus(text) { statusLine.textContent = text; }

  // A page the app opened (a sign-in, a store link): offered as a link, since the browser opens a new
  // tab only on the person's own click. The one shown or dismissed last is remembered by its id.
  const openedLine = document.getElementById("opened");
  let openedSeen = 0;
  function showOpened(opened) {
    if (!openedLine) return;
    const url = opened && typeof opened.url === "string" ? opened.url : "";
    if (!opened || opened.id <= openedSeen || !/^https?:\/\//.test(url)) {
      if (!opened || opened.id <= openedSeen) openedLine.hidden = true;
      return;
    }
    if (openedLine.dataset.id === String(opened.id) && !openedLine.hidden) return;
    openedLine.dataset.id = String(opened.id);
    const a = document.createElement("a");
    a.href = url;
    a.target = "_blank";
    a.rel = "noopener noreferrer";
    a.id = "opened-link";
    let host = url;
    try { host = new URL(url).host; } catch (e) { /* shown whole */ }
    a.textContent = "Open " + host;
    const id = opened.id;
    const done = () => { openedSeen = Math.max(openedSeen, id); openedLine.hidden = true; };
    a.addEventListener("click", done);
    const close = document.createElement("button");
    close.type = "button";
    close.textContent = "Dismiss";
    close.addEventListener("click", done);
    const label = document.createElement("span");
    label.textContent = "The app opens a page:";
    openedLine.replaceChildren(label, a, close);
    openedLine.hidden = false;
  }

  async function fetchTree(since) {
    const url = since === undefined ? "/api/tree" : "/api/tree?since=" + since;
    const res = await api.poll(url);
    if (res.status === 403) throw new Error("forbidden");
    if (res.status === 429) throw new Error("busy");
    if (!res.ok) throw new Error("HTTP " + res.status);
    return res.json();
  }

  function accept(answer) {
    if (!answer || typeof answer.rev !== "number" || answer.rev <= rev) return;
    rev = answer.rev;
    tree = answer.tree;
    render();
    followTransition();
    // The revision shown, for whatever waits on the page to show the app's latest answer.
    screen.dataset.rev = String(rev);
    keepAwake();
    // Other parts of the page (home.js) draw from the same snapshot.
    document.dispatchEvent(new CustomEvent("kitlist:tree", { detail: tree }));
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
        // Too many pages wait at once: this one asks again in a moment.
        if (e.message !== "busy") setStatus("The app does not answer; trying again…");
        await new Promise((r) => setTimeout(r, 1000));
      }
    }
  }

  function post(event, keepalive) {
    return api.request("/api/event", {
      method: "POST",
      keepalive: !!keepalive,
      headers: { "Content-Type": "application/json" },
      // What the page keeps of an event for itself stays with it.
      body: JSON.stringify(Object.assign({ rev: rev }, event), (k, v) => (k === "seen" || k === "tries" ? undefined : v)),
    });
  }

  // Events go in order, one at a time; a scroll replaces a scroll of the same view still waiting.
  // Keystrokes that come while others wait join the last waiting one of their field and kind that was
  // not sent yet (the app types a text as one insertion, key by key where the field refuses it whole,
  // and deletes as often as asked), so fast typing goes in few requests and in the order typed.
  function send(event) {
    // The change on screen when a touch was made: the app may refuse it while it still runs that one.
    if (touchEvents.has(event.type) && event.seen === undefined) event.seen = tree && tree.transition ? tree.transition.n : 0;
    if (touchEvents.has(event.type)) reportScrolls();
    if (event.type === "scroll") {
      const i = queue.findIndex((q) => q.type === "scroll" && q.id === event.id);
      if (i >= 0) queue.splice(i, 1);
    }
    if (heldBehindFocus(event)) { afterMove.push(...(textEdits.has(event.type) ? textPieces(event) : [event])); return; }
    if (textEdits.has(event.type)) { for (const piece of textPieces(event)) queueEvent(piece); }
    else queueEvent(event);
    pump();
  }

  function queueEvent(event) {
    const last = queue.length && !editTriesOf.has(queue[queue.length - 1]) ? queue[queue.length - 1] : null;
    if (last && last.id === event.id && last.type === event.type && event.type === "type" &&
        last.text.length + event.text.length <= textPiece) {
      last.text += event.text;
    } else if (last && last.id === event.id && last.type === event.type && event.type === "delete" &&
               (last.times || 1) + (event.times || 1) <= 1000) {
      last.times = (last.times || 1) + (event.times || 1);
    } else {
      if (textEdits.has(event.type) || (event.type === "return" && event.edit === undefined))
        event.edit = pageLoad + "-" + (++editCount);
      else if (event.type === "tap" && event.once === undefined) event.once = pageLoad + "-" + (++editCount);
      queue.push(event);
    }
  }

  // Text belongs to its field: an edit answered 409 (the screen moved) or 503 (the app did not answer
  // in time), or left unanswered, is sent again on the latest revision, under the same `edit` name,
  // which the app applies once. So is a Return, which names its field and stays behind the text typed
  // before it: a search's results may move the screen on as it is pressed. A tap left unanswered (503,
  // or its connection closed) goes again under its `once` name, on the revision it was first sent on:
  // its point belongs to that snapshot. A text longer than one event holds goes in pieces, in order.
  const textEdits = new Set(["type", "replace", "delete"]);
  const textPiece = 16384;        // UTF-16 units of text in one event at most
  const textPieceBytes = 48 * 1024;  // and its JSON, well within what the app takes in one event
  const editTries = 4;
  const pageLoad = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, "0")).join("");
  let editCount = 0;
  const encoder = new TextEncoder();
  const editTriesOf = new WeakMap();  // edit event -> times sent (a sent edit takes no more keys)

  // Whether the edit or tap goes again; when an edit has been tried often enough, the status line says so.
  function sendAgain(edit) {
    const tries = (editTriesOf.get(edit) || 1) + 1;
    editTriesOf.set(edit, tries);
    if (tries <= editTries) return true;
    if (edit.edit && edit.type !== "return") setStatus(pageText("textLost"));
    return false;
  }

  function textPieces(event) {
    const text = event.text;
    if (typeof text !== "string" || text.length <= 1) return [event];
    const pieces = [];
    let at = 0;
    while (at < text.length) {
      let end = Math.min(text.length, at + textPiece);
      while (end - at > 1 && encoder.encode(JSON.stringify(text.slice(at, end))).length > textPieceBytes)
        end = at + Math.ceil((end - at) / 2);
      // A surrogate pair stays whole.
      const c = text.charCodeAt(end - 1);
      if (end < text.length && end - at > 1 && c >= 0xd800 && c <= 0xdbff) end--;
      // The first piece replaces what the edit replaces; the rest follow at the caret.
      pieces.push(at === 0 ? Object.assign({}, event, { text: text.slice(at, end) })
                           : { type: "type", id: event.id, text: text.slice(at, end) });
      at = end;
    }
    return pieces;
  }

  function pending(id) {
    return queue.some((q) => q.id === id) || (sending && sending.id === id) || afterMove.some((q) => q.id === id);
  }

  // A field the person clicked keeps the page's focus until a snapshot taken after the app heard of the
  // click says otherwise: a snapshot older than the click knows nothing of it. `focusTaps` holds the
  // click's tap and its field; once answered, the field keeps the revision from which snapshots know.
  const focusTaps = new Map();
  function claimsFocus(f) {
    if (!f._claim) return false;
    if (f._claim.rev !== undefined && rev >= f._claim.rev) f._claim = null;
    return !!f._claim;
  }
  function focusTapAnswered(event, answerRev, held) {
    const f = focusTaps.get(event);
    if (!f || held) return;
    focusTaps.delete(event);
    if (f._claim !== event && !(f._claim && f._claim.tap === event)) return;
    // Taken: snapshots from its answer on tell. Refused or unanswered: the latest snapshot tells.
    f._claim = answerRev !== null ? { tap: event, rev: answerRev } : null;
  }
  // What the person types into a field whose focusing tap waits for the screens to stop waits too, in
  // order behind it (the app types only into the field it has focused), and so does Return.
  function heldBehindFocus(event) {
    if (!afterMove.some((q) => focusTaps.has(q))) return false;
    if (event.type === "return") return true;
    return event.id !== undefined && !touchEvents.has(event.type) && afterMove.some((q) => focusTaps.has(q) && q.id === event.id);
  }

  async function pump() {
    if (sending || queue.length === 0) return;
    // Busy until the app has answered every event and the page shows what it made of them.
    screen.setAttribute("aria-busy", "true");
    sending = queue.shift();
    const named = sending.edit || sending.once;
    if (named && !editTriesOf.has(sending)) editTriesOf.set(sending, 1);
    if (sending.once && sending.rev === undefined) sending.rev = rev;
    let again = false;
    try {
      const res = await post(sending);
      let answerRev = null, held = false;
      if (res.ok || res.status === 409) {
        const answer = await acceptAnswer(res);
        if (res.status === 409 && answer.error === "moving") held = refusedWhileMoving(sending);
        if (res.ok) answerRev = answer.rev;
        if (answer.refused === "date" && sending.type === "date") dateRefused(sending);
      }
      else if (res.status === 403) {
        setStatus("This page is no longer allowed to reach the app: open the address the app printed.");
      }
      if ((res.status === 409 || res.status === 503) && sending.edit) again = sendAgain(sending);
      if (res.status === 503 && sending.once) again = sendAgain(sending);
      // A focusing tap sent again is answered by its later try.
      if (!again) focusTapAnswered(sending, answerRev, held);
    } catch (e) {
      setStatus("The app does not answer.");
      if (named) again = sendAgain(sending);
      if (!again) focusTapAnswered(sending, null, false);
    }
    if (again) {
      // Again first, before the edits typed after it; a busy app gets a moment.
      queue.unshift(sending);
      await new Promise((r) => setTimeout(r, 250 * editTriesOf.get(sending)));
    }
    sending = false;
    if (queue.length === 0) {
      syncInputs();
      screen.setAttribute("aria-busy", "false");
    }
    pump();
  }

  // An event's answer carries the snapshot when it is newer than the page's, also when the app refused
  // the event (what it named is gone, or out of reach): the page then shows what is there now.
  async function acceptAnswer(res) {
    const answer = await res.json();
    if (answer.tree !== undefined) accept(answer);
    else if (answer.rev > rev) accept(await fetchTree());
    return answer;
  }

  // A tap names its view and the point in the view's own coordinates as well as in the window, so the
  // app finds the spot again when the view has moved since the snapshot the page shows.
  function localPoint(el, e) {
    const r = el.getBoundingClientRect();
    let x = (e.clientX - r.left) / frameScale, y = (e.clientY - r.top) / frameScale;
    if (el.classList.contains("scroll")) {
      const [il, it] = (el.dataset.inset || "0,0").split(",").map(Number);
      x += el.scrollLeft - il;
      y += el.scrollTop - it;
    }
    return [x, y];
  }

  // ---------- screens coming and going ----------

  // While the app moves a screen in or out (a push, pop, present or dismiss) the page draws the
  // movement and takes no touch, as the phone does: the screen under the finger is on its way.
  // `screen.dataset.transition` tells what waits on it: "moving" while the page draws the change,
  // "ending" once drawn until a snapshot shows that the app has finished it too (a click then is held
  // and made again where it was, once the app is still), absent while nothing moves. The drawing's end
  // is the animations' own end, never a timer: on a busy page a timer fires late, and a touch made
  // after the movement has stopped on screen is the person's touch on the screen they see.
  const touchEvents = new Set(["tap", "back", "alert", "toggle", "segment", "action", "longPress", "menu",
    "previewAction", "menuPreview", "menuDismiss", "swipe", "reorder", "swipeDelete", "share", "outside",
    "sheetDown", "cancelPicker", "page", "pan"]);
  let moving = null;    // {n, drawn, animations, timer}: the change the page shows
  let heldClick = null; // [x, y] of a click made after the drawing ended, before the app had
  let replaying = false;
  let lastDrawn = 0;    // the number of the last change the page has drawn to its end
  let afterMove = [];   // touches the app refused as made while it still moved, sent again once still

  function followTransition() {
    const t = tree && tree.transition;
    if (!t) {
      if (moving && moving.drawn) still();
      else if (!moving && afterMove.length) resendAfterMove();
      return;
    }
    if (moving && moving.n === t.n) return;
    if (moving) clearTimeout(moving.timer);
    heldClick = null;
    if (t.n <= lastDrawn) {
      // Drawn already (the page stopped waiting for the app): it only waits for the app's end again.
      moving = { n: t.n, drawn: true, animations: [] };
      ending(t.n);
      return;
    }
    // Touches still waiting to be sent were made after the one that started this change: the phone
    // would have ignored them.
    // (A click into a field is kept: the field is still in the page, and the app is told once still.)
    for (let i = queue.length - 1; i >= 0; i--) if (touchEvents.has(queue[i].type) && !focusTaps.has(queue[i])) queue.splice(i, 1);
    afterMove = afterMove.filter((q) => focusTaps.has(q) || !touchEvents.has(q.type));
    const m = { n: t.n, drawn: false, animations: [] };
    moving = m;
    screen.dataset.transition = "moving";
    m.animations = drawTransition(t, Math.max(0, (t.duration || 0) * 1000));
    // A removed element's animation is cancelled: its end is the drawing's end too.
    Promise.all(m.animations.map((a) => a.finished.catch(() => {}))).then(() => drawn(m.n));
  }

  // Whether every animation of the change had stopped at `time` (an event's time stamp): the screen then
  // lay still under the finger, however late the page hears of the touch.
  function drawingEndedBy(m, time) {
    return m.animations.every((a) => {
      if (a.playState === "finished" || a.playState === "idle") return true;
      if (a.startTime === null || a.playState !== "running") return false;
      return a.startTime + a.effect.getComputedTiming().endTime <= time;
    });
  }

  function drawn(n) {
    if (!moving || moving.n !== n || moving.drawn) return;
    moving.drawn = true;
    lastDrawn = Math.max(lastDrawn, n);
    if (!tree.transition || tree.transition.n !== n) { still(); return; }
    ending(n);
  }

  function ending(n) {
    screen.dataset.transition = "ending";
    // An app that never says it has finished does not keep the page from taking touches.
    clearTimeout(moving.timer);
    moving.timer = setTimeout(() => { if (moving && moving.n === n) still(); }, 3000);
  }

  function still() {
    if (moving) clearTimeout(moving.timer);
    moving = null;
    delete screen.dataset.transition;
    const click = heldClick;
    heldClick = null;
    resendAfterMove();
    if (!click) return;
    const target = document.elementFromPoint(click[0], click[1]);
    if (!target || !screen.contains(target)) return;
    replaying = true;
    try {
      target.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, clientX: click[0], clientY: click[1], view: window }));
    } finally {
      replaying = false;
    }
  }

  // A touch made once the page had drawn a change to its end reached the app before the app's own end
  // of it (a busy app's clock runs late): it is the person's touch on the screen they saw, and goes
  // again once the app is still. One made before the page knew of a newer change aimed at what has
  // gone, and is dropped.
  function refusedWhileMoving(event) {
    const t = tree && tree.transition;
    // A field clicked as its screen arrives is the person's field whichever change they saw: its tap
    // goes again once the screens are still (at once when they are already), and what was typed into
    // it since waits behind it.
    const focus = focusTaps.has(event);
    if (!touchEvents.has(event.type) || (event.tries || 0) >= 3) return false;
    if (!focus && (!t || t.n !== event.seen)) return false;
    event.tries = (event.tries || 0) + 1;
    // Made again on the still screen, so on the snapshot that shows it.
    delete event.rev;
    afterMove.push(event);
    if (focus) {
      for (let i = 0; i < queue.length;) {
        if (heldBehindFocus(queue[i])) afterMove.push(...queue.splice(i, 1));
        else i++;
      }
      if (!t && !moving) resendAfterMove();
    }
    return true;
  }

  function resendAfterMove() {
    const again = afterMove;
    afterMove = [];
    for (const event of again) send(event);
  }

  // The arriving screen slides in over the leaving one (from the right on a push, from the left on a
  // pop); a presented sheet comes up from below and goes down again, an alert or popover fades.
  function drawTransition(t, ms) {
    if (ms <= 0 || !tree) return [];
    const [w, h] = tree.env.size;
    const arriving = t.arriving !== undefined ? elements.get(t.arriving) : null;
    const leaving = t.leaving !== undefined ? elements.get(t.leaving) : null;
    const styleOf = (id) => {
      const layer = tree.layers.find((l) => l.view && l.view.id === id);
      return layer ? layer.style : undefined;
    };
    const fades = (style) => style === "alert" || style === "actionSheet" || style === "popover";
    const timing = { duration: ms, easing: "ease-out" };
    const animations = [];
    if (t.kind === "push" || t.kind === "pop") {
      const from = t.kind === "push" ? w : -w;
      if (arriving) animations.push(arriving.animate([{ transform: `translateX(${from}px)` }, { transform: "none" }], timing));
      if (leaving && t.kind === "push") animations.push(leaving.animate([{ transform: "none" }, { transform: `translateX(${-w * 0.3}px)` }], timing));
    } else if (t.kind === "present" && arriving) {
      const frames = fades(styleOf(t.arriving)) ? [{ opacity: 0 }, { opacity: 1 }] : [{ transform: `translateY(${h}px)` }, { transform: "none" }];
      animations.push(arriving.animate(frames, timing));
    } else if (t.kind === "dismiss" && leaving) {
      const frames = fades(styleOf(t.leaving)) ? [{ opacity: 1 }, { opacity: 0 }] : [{ transform: "none" }, { transform: `translateY(${h}px)` }];
      leaving.style.pointerEvents = "none";
      animations.push(leaving.animate(frames, Object.assign({ fill: "forwards" }, timing)));
    }
    return animations;
  }

  // Touches while screens move reach nothing; a click after the drawing has ended waits for the app.
  function holdTouch(e) {
    if (!moving || replaying) return;
    // The page may hear of the animations' end later than the touch came: the touch's own time tells.
    if (!moving.drawn && drawingEndedBy(moving, e.timeStamp)) drawn(moving.n);
    if (!moving) return;
    // A field on the still screen takes the keyboard at once, so nothing typed next is lost; the app
    // hears of the click once it is still too (refusedWhileMoving).
    if (moving.drawn && e.target.closest && e.target.closest(".field")) return;
    e.stopPropagation();
    e.preventDefault();
    if (e.type === "click" && moving.drawn) heldClick = [e.clientX, e.clientY];
  }
  for (const type of ["click", "dblclick", "contextmenu", "pointerdown", "mousedown", "touchstart"])
    screen.addEventListener(type, holdTouch, true);

  // ---------- drawing ----------

  // The frame fits the window: in a window narrower or shorter than the device the whole frame is
  // drawn smaller rather than reach past the window's edge, where a centred frame's left part could
  // not be reached at all. Points the page reports are divided by the scale, so the app hears them in
  // its own points.
  let frameScale = 1;
  let fittedFor = "";  // the device and window sizes the scale was worked out for
  function fitFrame() {
    if (!tree) return;
    const [w, h] = tree.env.size;
    // Measuring the page forces a layout: only when a size changed, not with every snapshot.
    const sizes = `${w}x${h} ${window.innerWidth}x${window.innerHeight}`;
    if (sizes === fittedFor) return;
    fittedFor = sizes;
    const stage = document.getElementById("stage");
    const home = document.getElementById("home");
    const st = getComputedStyle(stage), dv = getComputedStyle(device);
    const frameW = w + parseFloat(dv.borderLeftWidth) + parseFloat(dv.borderRightWidth);
    const frameH = h + parseFloat(dv.borderTopWidth) + parseFloat(dv.borderBottomWidth);
    let roomW = document.documentElement.clientWidth - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight);
    // The home strip beside the frame (a wide window) takes its column and the gap.
    if (home && st.gridTemplateColumns.trim().split(/\s+/).length > 1)
      roomW -= home.offsetWidth + (parseFloat(st.columnGap) || 0);
    let roomH = window.innerHeight - parseFloat(st.paddingTop) - parseFloat(st.paddingBottom);
    // The frame button's row below the frame stays inside the window too.
    const controls = document.getElementById("controls");
    if (controls && controls.offsetParent) {
      const ct = getComputedStyle(controls);
      roomH -= controls.offsetHeight + parseFloat(ct.marginTop) + parseFloat(ct.marginBottom) + (parseFloat(st.rowGap) || 0);
    }
    const scale = Math.max(0.25, Math.min(1, roomW / frameW, roomH / frameH));
    frameScale = scale;
    device.style.transform = scale < 1 ? `scale(${scale})` : "";
    // The frame's box shrinks with it, so the page lays it out at the size it is drawn.
    device.style.marginRight = scale < 1 ? -frameW * (1 - scale) + "px" : "";
    device.style.marginBottom = scale < 1 ? -frameH * (1 - scale) + "px" : "";
    device.dataset.scale = String(scale);
  }
  window.addEventListener("resize", fitFrame);

  function render() {
    if (!tree) return;
    showOpened(tree.opened);
    const env = tree.env;
    const [w, h] = env.size;
    device.className = env.idiom === "pad" ? "pad" : "phone";
    const toggle = document.getElementById("frame-toggle");
    if (toggle) {
      // Named in the app's language, as the panels the page draws are.
      const label = pageText(env.idiom === "pad" ? "phoneFrame" : "tabletFrame");
      if (toggle.textContent !== label) toggle.textContent = label;
      toggle.setAttribute("aria-pressed", env.idiom === "pad" ? "true" : "false");
    }
    device.style.width = w + "px";
    device.style.height = h + "px";
    screen.style.width = w + "px";
    screen.style.height = h + "px";
    fitFrame();
    screen.style.background = env.bg;
    screen.style.color = env.label;
    screen.style.colorScheme = env.style;
    screen.style.setProperty("--tint", env.tint);

    const seen = new Set();
    const layers = [];
    scrollsToApply = [];
    cellRows.clear();
    swipeDeletes.clear();
    openMenus = [];
    for (const layer of tree.layers) {
      const el = drawNode(layer.view, seen, 0, 0, layer);
      if (layer.layer === "presentation") {
        // Everything presented covers what is under it: alerts, sheets and action sheets dim it; a
        // popover leaves it clear but a tap there dismisses the popover. The dim stays the same
        // element between snapshots.
        const dim = ownPart(el, "dim", () => document.createElement("div"));
        dim.className = layer.style === "popover" ? "dim clear" : "dim";
        if (layer.style === "popover" || layer.style === "actionSheet") dim.dataset.outside = "1";
        else delete dim.dataset.outside;
        if (layer.style !== "fullScreen" && layer.style !== "overFullScreen" && layer.style !== "currentContext") layers.push(dim);
        el.classList.toggle("sheet", layer.style === "pageSheet" || layer.style === "formSheet");
        el.classList.toggle("popover", layer.style === "popover");
        if (layer.modal) el.dataset.modal = "1"; else delete el.dataset.modal;
      }
      layers.push(el);
      if (layer.picker) layers.push(layer.picker.source === "camera" ? cameraPanel(layer) : pickerPanel(layer));
      if (layer.share) layers.push(sharePanel(layer));
      if (layer.mail) layers.push(mailPanel(layer));
    }
    for (const m of openMenus) layers.push(menuPanel(m));
    if (tree.keys) layers.push(keyboardKeys(tree.keys));
    if (tree.print) layers.push(printPanel(tree.print));
    setChildren(screen, layers);
    // Offsets only stick to elements in the page: scroll views new or moved get theirs now.
    for (const [el, x, y] of scrollsToApply) {
      if (Math.abs(el.scrollLeft - x) > 1 || Math.abs(el.scrollTop - y) > 1) {
        el.scrollLeft = x;
        el.scrollTop = y;
      }
      el._known = scrollAt(el);
    }
    scrollsToApply = [];
    for (const m of openMenus) placeMenuPanel(m);
    for (const [id, el] of elements) {
      if (!seen.has(id)) elements.delete(id);
    }
    syncInputs();
  }
  let scrollsToApply = [];

  // Taking an element out of the page, even to put it back at once, takes the keyboard from a field
  // inside it: what is gone leaves first, so the rest moves only where the order really changed (a
  // new screen keeps its place when the screen that was under it goes), and a move around the element
  // holding the focus moves the others.
  function setChildren(parent, children) {
    const nodes = parent.childNodes;
    if (nodes.length === children.length && children.every((c, i) => nodes[i] === c)) return;
    const wanted = new Set(children);
    for (let n = parent.firstChild; n;) {
      const next = n.nextSibling;
      if (!wanted.has(n)) parent.removeChild(n);
      n = next;
    }
    const active = document.activeElement;
    for (let i = 0; i < children.length; i++) {
      const child = children[i];
      while (nodes[i] !== child && nodes[i] && child.parentNode === parent && child.contains(active)) parent.appendChild(nodes[i]);
      if (nodes[i] !== child) parent.insertBefore(child, nodes[i] || null);
    }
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

  // What a node shows of itself (its fields but not its children) and where: a node whose drawing
  // is the same as last time keeps its element untouched, and only its children are looked at. Tables,
  // scroll views and presented layers are drawn every time: they hold the page's bookkeeping (rows,
  // menus, offsets) and what the layer around them says.
  function ownDrawing(node, dx, dy, layer) {
    if (Array.isArray(node.offset) || Array.isArray(node.cells) || layer.layer !== "root") return null;
    return dx + "," + dy + "|" + JSON.stringify(node, (k, v) => (k === "c" ? undefined : v));
  }

  function redrawChildrenOnly(node, el, seen, layer) {
    const [cx, cy] = node.boundsOrigin || [0, 0];
    const kids = (node.c || []).map((child) => drawNode(child, seen, cx, cy, layer));
    setChildren(el, el._own.concat(kids));
    return el;
  }

  function drawNode(node, seen, dx, dy, layer) {
    seen.add(node.id);
    const drawing = ownDrawing(node, dx, dy, layer);
    const known = elements.get(node.id);
    if (drawing !== null && known && known._drawing === drawing && known.dataset.kind === node.k)
      return redrawChildrenOnly(node, known, seen, layer);
    const isScroll = Array.isArray(node.offset) && (node.baseKind || node.k) !== "TextView";
    const el = elementFor(node);
    el._drawing = drawing;
    const classes = ["n"];
    place(el, node.f, dx, dy);
    el.style.opacity = node.alpha !== undefined ? node.alpha : "";
    el.style.background = node.bg || "";
    el.style.borderRadius = node.cornerRadius ? node.cornerRadius + "px" : "";
    el.style.border = node.borderWidth ? node.borderWidth + "px solid " + node.borderColor : "";
    if (node.tint) el.style.setProperty("--tint", node.tint);
    if (node.clip) classes.push("clip");
    if (node.enabled === false) classes.push("disabled");
    // A view that takes no touches lets them through to what lies beneath, its subviews included.
    if (node.userInteraction === false) classes.push("noui");
    if (node.highlighted) classes.push("highlighted");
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
      // The content inset pads the content (top, left, bottom, right); app offsets start at -inset.
      const [it, il, ib, ir] = node.inset || [0, 0, 0, 0];
      el.dataset.inset = il + "," + it;
      content.style.width = Math.max(node.content[0] + il + ir, 0) + "px";
      content.style.height = Math.max(node.content[1] + it + ib, 0) + "px";
      container = content;
      if (node.scroll === false) el.style.overflow = "hidden"; else el.style.overflow = "";
    }
    drawKind(node, el, classes, own, layer);
    el.className = classes.join(" ");

    const kids = [];
    const bo = node.boundsOrigin || [0, 0];
    const [cx, cy] = isScroll && node.inset ? [-node.inset[1], -node.inset[0]] : bo;
    for (const child of node.c || []) {
      const kid = drawNode(child, seen, cx, cy, layer);
      // Rows of a table with separators get a hairline under them, from the separator inset on.
      if (node.separatorColor && (child.k.endsWith("Cell"))) {
        kid.style.setProperty("--sep", node.separatorColor);
        kid.style.setProperty("--sep-inset", (node.separatorInset || 0) + "px");
        kid.classList.add("separated");
      }
      kids.push(kid);
    }
    if (isScroll) {
      setChildren(container, kids);
      // A scroll the browser has not reported yet (it does so at its next frame, late on a busy page) is
      // the person's: it goes to the app, and the app's older offset does not undo it.
      // (An element out of the page, or not drawn, reads 0 whatever the person did.)
      if (el._known !== undefined && el.isConnected && el.getClientRects().length > 0 && el._known !== scrollAt(el)) onScroll(el);
      if (!pending(node.id)) {
        const [il, it] = el.dataset.inset.split(",").map(Number);
        const x = node.offset[0] + il, y = node.offset[1] + it;
        el._appAt = Math.round(x) + "," + Math.round(y);
        if (Math.abs(el.scrollLeft - x) > 1 || Math.abs(el.scrollTop - y) > 1) {
          el.scrollLeft = x;
          el.scrollTop = y;
        }
        el._known = scrollAt(el);
        // Offsets stick only to elements in the page, and a scroll view moved among its siblings
        // loses its offset: every one drawn is checked again once the page holds the new tree.
        scrollsToApply.push([el, x, y]);
      }
    } else {
      el._own = own;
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

  function symbolName(id) {
    return typeof id === "string" && id.startsWith("sym:") ? id.slice(4) : null;
  }

  // A holder showing the glyphs of `names`, drawn anew only when they change.
  function drawSymbols(holder, names) {
    const key = names.join(" ");
    if (holder.dataset.symbols === key) return holder;
    holder.dataset.symbols = key;
    holder.replaceChildren(...names.map((n) => (glyphs && glyphs.draw(n)) || document.createTextNode("•")));
    return holder;
  }

  // `tinted`: a template picture, drawn as a shape in the element's colour (its own pixels' colours
  // left out, as the app draws templates), so a black glyph shows in a dark scheme's tint.
  function imageElement(el, key, id, tinted) {
    const name = symbolName(id);
    if (name) {
      const s = ownPart(el, key + "-sym", () => { const e = document.createElement("span"); e.className = "symbol"; return e; });
      return drawSymbols(s, [name]);
    }
    const src = api.url("/api/image/" + id);
    if (tinted) {
      const m = ownPart(el, key + "-mask", () => { const e = document.createElement("span"); e.className = "template"; return e; });
      const url = `url("${src}")`;
      if (m.dataset.src !== src) {
        m.dataset.src = src;
        m.style.maskImage = url;
        m.style.webkitMaskImage = url;
      }
      return m;
    }
    const img = ownPart(el, key + "-img", () => { const e = document.createElement("img"); e.alt = ""; return e; });
    if (img.getAttribute("src") !== src) img.setAttribute("src", src);
    return img;
  }

  function drawKind(node, el, classes, own, layer) {
    if (Array.isArray(node.cells)) {
      for (const [cell, section, row] of node.cells) cellRows.set(cell, [node.id, section, row]);
      for (const cell of node.swipeDeletes || []) swipeDeletes.add(cell);
      if (node.menu) openMenus.push(node);
    }
    if (node.pager) el.dataset.pager = "1"; else delete el.dataset.pager;
    pagerPosition(node, el);
    if (node.gestures) el.dataset.gr = node.gestures.join(" "); else delete el.dataset.gr;
    // A row in editing mode with its reorder control (cells of every class).
    if (node.reorderControl) el.dataset.reo = "1"; else delete el.dataset.reo;
    // A row's swipe buttons, left and right, and whether they show (cells of every class).
    if (node.leftButtons) el.dataset.swl = node.leftButtons; else delete el.dataset.swl;
    if (node.rightButtons) el.dataset.swr = node.rightButtons; else delete el.dataset.swr;
    if (node.swiped) classes.push("swiped");
    // Subclasses of the text inputs name their toolkit class in `baseKind`.
    switch (node.baseKind || node.k) {
      case "DatePicker": {
        const kind = node.mode === "time" ? "time" : node.mode === "date" ? "date" : "datetime-local";
        const input = ownPart(el, "date", () => {
          const e = document.createElement("input");
          e.className = "date-input";
          e.addEventListener("change", () => sendDate(e, el, false));
          e.addEventListener("blur", () => sendDate(e, el, true));
          return e;
        });
        if (input.type !== kind) input.type = kind;
        const value = toInputDate(node.date, kind);
        // A new date from the app ends an earlier refusal's note.
        if (input._app !== value) { input._app = value; input._refusal = ""; }
        if (document.activeElement !== input && input.value !== value) input.value = value;
        // Set only when they change: setting them restarts a year the person is typing.
        const min = node.min !== undefined ? toInputDate(node.min, kind) : "";
        const max = node.max !== undefined ? toInputDate(node.max, kind) : "";
        if (input.min !== min) input.min = min;
        if (input.max !== max) input.max = max;
        if (input.disabled !== (node.enabled === false)) input.disabled = node.enabled === false;
        if (node.ax) input.dataset.ax = node.ax + "-input";
        own.push(input);
        if (input._refusal) {
          const note = ownPart(el, "date-note", () => {
            const n = document.createElement("span");
            n.className = "date-refusal";
            n.setAttribute("role", "alert");
            return n;
          });
          note.textContent = input._refusal;
          if (node.ax) note.dataset.ax = node.ax + "-refusal";
          own.push(note);
        }
        return;
      }
      case "PickerView": {
        node.components.forEach((comp, c) => {
          const sel = ownPart(el, "comp" + c, () => {
            const e = document.createElement("select");
            e.className = "picker-column";
            e.addEventListener("change", () => send({ type: "pick", id: Number(el.dataset.id), row: Number(e.value), component: c }));
            return e;
          });
          const first = comp.first || 0;
          const opts = comp.rows.map((title, i) => {
            const o = document.createElement("option");
            o.value = first + i;
            o.textContent = title;
            return o;
          });
          sel.replaceChildren(...opts);
          sel.value = comp.selected;
          sel.style.width = 100 / node.components.length + "%";
          own.push(sel);
        });
        return;
      }
      case "CircularProgressView":
        drawRing(el, node, own);
        return;
      case "ProgressDisplay": {
        classes.push("progress");
        if (node.progress !== undefined) {
          const bar = ownPart(el, "bar", () => { const e = document.createElement("progress"); e.max = 1; return e; });
          bar.value = node.progress;
          own.push(bar);
        }
        return;
      }
      case "Label": {
        classes.push("label");
        if (node.lines !== undefined && node.lines !== 1) classes.push("multi");
        const span = ownPart(el, "text", () => document.createElement("span"));
        if (span.textContent !== node.text) span.textContent = node.text;
        span.style.color = node.textColor;
        span.style.fontSize = node.fontSize + "px";
        span.style.fontWeight = node.fontWeight || "";
        span.style.textAlign = node.textAlign && node.textAlign !== "natural" ? node.textAlign : "";
        if (node.lines > 1) span.style.maxHeight = node.lines * node.fontSize * 1.2 + "px";
        // A text of more lines than the label shows ends its last line with an ellipsis.
        span.style.webkitLineClamp = node.lines > 1 ? String(node.lines) : "";
        own.push(span);
        return;
      }
      case "ImageView":
        if (node.img) {
          const part = imageElement(el, "image", node.img, !!node.imageTint);
          part.style.color = node.imageTint || "";
          const fit = node.contentMode === "fit" ? "contain" : node.contentMode === "fill" ? "cover" : "";
          if (part.classList.contains("template")) part.style.maskSize = part.style.webkitMaskSize = fit || "100% 100%";
          else part.style.objectFit = fit;
          part.style.fontSize = Math.max(10, Math.min(node.f[3], node.f[2]) * 0.8) + "px";
          own.push(part);
        }
        return;
      case "TextField":
      case "TextView": {
        const multi = (node.baseKind || node.k) === "TextView";
        // The field's own buttons (its clear button) lie over the text and take their taps.
        classes.push("text-input");
        const field = ownPart(el, "field", () => makeField(el, multi));
        field.dataset.id = node.id;
        field.style.fontSize = node.fontSize + "px";
        field.style.fontWeight = node.fontWeight || "";
        field.style.color = node.textColor;
        field.style.textAlign = node.textAlign && node.textAlign !== "natural" ? node.textAlign : "";
        field.disabled = node.enabled === false || node.editable === false;
        if (!multi) {
          field.inputMode = node.keyboardType === "text" ? "text" : node.keyboardType;
          field.enterKeyHint = node.returnKey;
        }
        if (node.ax) field.setAttribute("aria-label", node.al || node.ax);
        // The text starts where the app puts it (its placeholder's inset in a rounded field).
        field.style.padding = node.textInset ? textPadding(node.textInset) : node.border === "rounded" ? "0 7px" : "0";
        if (node.border === "rounded") {
          el.style.border = "0.5px solid rgba(128, 128, 128, 0.45)";
          el.style.borderRadius = "6px";
        } else if (node.border === "line") {
          el.style.border = "1px solid currentColor";
        }
        if (node.textTop) field.style.paddingTop = node.textTop + "px";
        // What the app holds. The page's own view of the field follows it only while none of the
        // field's edits waits for an answer: a snapshot older than the typing never undoes it.
        field._snap = { text: node.text, range: node.range, focused: !!node.focused };
        if (!field._app || !pending(node.id)) field._app = field._snap;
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
        const row = node.segments.map((s, i) => {
          const b = ownPart(el, "seg" + i, () => document.createElement("button"));
          b.type = "button";
          b.dataset.segment = i;
          b.className = i === node.selectedSegment ? "selected" : "";
          b.disabled = s.enabled === false || node.enabled === false;
          b.replaceChildren();
          if (s.img) b.appendChild(imageElement(b, "img", s.img)); else b.textContent = s.title;
          return b;
        });
        if (node.selectedTint) el.style.setProperty("--seg-sel", node.selectedTint);
        own.push(...row);
        return;
      }
      case "NavigationBar":
      case "Toolbar":
        el.style.background = node.barBackground || node.bg || "";
        drawBar(node, el, own);
        return;
      case "TableViewCell":
        classes.push("tappable");
        if (node.accessory) {
          const a = ownPart(el, "accessory", () => { const e = document.createElement("span"); e.className = "accessory"; return e; });
          drawSymbols(a, accessorySymbols[node.accessory] || []);
          own.push(a);
        }
        if (node.selected) classes.push("highlighted");
        return;
      default:
        if (node.title !== undefined) classes.push("tappable");
        if (layer && layer.alert && node.k === "Button") {
          const action = layer.alert.actions.find((a) => a.title === node.title);
          if (action) el.dataset.alertAction = action.id; else delete el.dataset.alertAction;
        }
    }
  }

  // A circular progress view: its layer's border is the track (drawn as any view's border, made round
  // here), the progress an arc of the view's line width just inside it, in its tint, clockwise from the
  // top; its value label is a view of its own.
  function drawRing(el, node, own) {
    const NS = "http://www.w3.org/2000/svg";
    const svg = ownPart(el, "ring", () => {
      const e = document.createElementNS(NS, "svg");
      e.setAttribute("class", "ring");
      e.setAttribute("aria-hidden", "true");
      const c = document.createElementNS(NS, "circle");
      c.setAttribute("class", "arc");
      c.setAttribute("pathLength", "100");
      e.appendChild(c);
      return e;
    });
    el.style.borderRadius = "50%";
    const border = node.borderWidth || 0;
    const w = Math.max(0, node.f[2] - 2 * border), h = Math.max(0, node.f[3] - 2 * border);
    const line = node.lineWidth !== undefined ? node.lineWidth : 3;
    const box = `0 0 ${w} ${h}`;
    if (svg.getAttribute("viewBox") !== box) svg.setAttribute("viewBox", box);
    const arc = svg.firstChild;
    const r = Math.max(0, Math.min(w, h) / 2 - line / 2);
    for (const [name, value] of [["cx", w / 2], ["cy", h / 2], ["r", r]]) {
      if (arc.getAttribute(name) !== String(value)) arc.setAttribute(name, String(value));
    }
    arc.style.strokeWidth = line + "px";
    arc.style.transformOrigin = `${w / 2}px ${h / 2}px`;
    svg.style.color = node.tint || "";
    const progress = Math.max(0, Math.min(1, node.progress || 0));
    arc.style.strokeDasharray = `${progress * 100} 100`;
    arc.style.display = progress > 0 && line > 0 ? "" : "none";
    own.push(svg);
  }

  function barButton(el, item) {
    const b = ownPart(el, "item" + item.id, () => document.createElement("button"));
    b.type = "button";
    b.className = "bar-button" + (item.done ? " done" : "");
    b.dataset.item = item.id;
    b.disabled = item.enabled === false;
    b.style.color = item.tint || "";
    if (item.ax) b.dataset.ax = item.ax; else delete b.dataset.ax;
    b.setAttribute("aria-label", item.al || item.title || "");
    const sym = item.systemItem && glyphs ? glyphs.forSystemItem(item.systemItem) : null;
    if (sym) drawSymbols(b, [sym]);
    else if (item.title) { delete b.dataset.symbols; b.textContent = item.title; }
    else if (item.img) { delete b.dataset.symbols; b.replaceChildren(imageElement(b, "img", item.img)); }
    else { delete b.dataset.symbols; b.replaceChildren(); }
    return b;
  }

  function spacer(item) {
    const s = document.createElement("span");
    s.className = "spacer";
    if (item.space === "fixed") { s.style.flex = "0 0 " + (item.width || 8) + "px"; }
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

  // Dates travel as the wall clock the person sees, written as seconds since 1970 read in UTC: the app
  // converts them from and to its own zone, so the browser's zone plays no part.
  function toInputDate(seconds, kind) {
    const iso = new Date(seconds * 1000).toISOString();
    if (kind === "date") return iso.slice(0, 10);
    if (kind === "time") return iso.slice(11, 16);
    return iso.slice(0, 16);
  }
  // A typed date reaches the app only whole: while the person types, once its year has all four digits
  // (on the way to 2026 the field holds the years 2, 20 and 202, each a date of its own); when they
  // leave the field, whatever it holds, which the app refuses in words when its picker does not offer
  // it. A date the app refused goes back to the app's once the field is left.
  const datesShown = new WeakMap();  // a date event -> what the field showed when it was sent
  function sendDate(input, el, leaving) {
    if (input.value === input._app) return;
    if (input.value === input._refused) {
      if (leaving) input.value = input._app;
      return;
    }
    if (input.value === input._sent) return;
    const t = fromInputDate(input.value, input.type);
    if (t === null) {
      // A field left half empty shows the app's date again.
      if (leaving && input._app !== undefined) input.value = input._app;
      return;
    }
    if (!leaving && input.type !== "time" && !/^\d{4,}-/.test(input.value.replace(/^0+/, ""))) return;
    input._sent = input.value;
    // A new try: the note of the last refusal goes.
    input._refusal = "";
    if (el._parts && el._parts["date-note"]) el._parts["date-note"].remove();
    const event = { type: "date", id: Number(el.dataset.id), date: t };
    datesShown.set(event, input.value);
    send(event);
  }

  // The app did not take a date: the field says why, in the app's language, with the first and last
  // day its picker offers.
  function dateRefused(event) {
    const el = elements.get(event.id);
    const input = el && el._parts && el._parts.date;
    if (!input) return;
    input._refused = datesShown.get(event);
    input._sent = undefined;
    const day = (v) => {
      const ms = Date.parse(input.type === "date" ? v + "T00:00:00Z" : v + ":00Z");
      return Number.isFinite(ms) ? new Intl.DateTimeFormat(pageLanguage(), { dateStyle: "medium", timeZone: "UTC" }).format(ms) : "";
    };
    input._refusal = pageText("dateRefused")(day(input.min), day(input.max));
    if (document.activeElement !== input) input.value = input._app;
    render();
  }

  function fromInputDate(value, kind) {
    if (!value) return null;
    let ms;
    if (kind === "date") ms = Date.parse(value + "T00:00:00Z");
    else if (kind === "time") ms = Date.parse("1970-01-01T" + value + ":00Z");
    else ms = Date.parse(value + ":00Z");
    return Number.isFinite(ms) ? Math.floor(ms / 1000) : null;
  }

  function panel(cls) {
    const p = document.createElement("div");
    p.className = "system-panel " + cls;
    return p;
  }
  function panelButton(text, onClick) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = text;
    b.addEventListener("click", (e) => { e.stopPropagation(); onClick(); });
    return b;
  }

  // The document and image pickers: the browser's own file chooser hands the file to the app.
  function pickerPanel(layer) {
    const p = panel("picker-panel");
    place(p, layer.presented);
    if (layer.picker.ready) p.dataset.ready = "true";
    const input = document.createElement("input");
    input.type = "file";
    input.dataset.ax = "upload";
    if (layer.picker.kind === "image") input.accept = "image/png,image/jpeg";
    else if (layer.picker.types.length) input.accept = layer.picker.types.map((t) => "." + t).join(",");
    input.addEventListener("change", () => {
      const file = input.files[0];
      // Emptied at once: the browser reports a choice only when it differs from what the chooser holds,
      // so a file the app refused (its picker still on its way in) could not be chosen again.
      input.value = "";
      if (file) upload(file);
    });
    const note = document.createElement("div");
    note.className = "picker-note";
    p.append(input, note, panelButton(pageText("cancel"), () => send({ type: "cancelPicker" })));
    return p;
  }

  // A refusal shows in the page's own words: the app's reason is a word (snapshot.md), its English stays
  // in the app's log. A file sent on an older snapshot is sent once more on the newer one, when a picker
  // still takes files.
  async function upload(file, again) {
    const note = screen.querySelector(".picker-note");
    try {
      const res = await api.request("/api/upload?rev=" + rev + "&name=" + encodeURIComponent(file.name), {
        method: "POST", body: file,
      });
      const answer = await res.json().catch(() => ({}));
      if (answer.rev > rev) accept(await fetchTree());
      if (res.ok) return;
      const reason = res.status === 413 ? "tooLarge" : answer.reason;
      if (reason === "stale" && !again && tree && tree.layers.some((l) => l.picker && l.picker.ready)) {
        return upload(file, true);
      }
      const shown = screen.querySelector(".picker-note") || note;
      if (shown) shown.textContent = refusalText(reason);
    } catch (e) {
      if (note) note.textContent = pageText("noAnswer");
    }
  }
  function refusalText(reason) {
    if (reason === "wrongType") {
      const picker = tree && tree.layers.map((l) => l.picker).find((p) => p);
      return pageText(picker && picker.kind === "image" ? "notPicture" : "wrongType");
    }
    return pageText({ notReady: "notReady", unreadable: "unreadable", tooLarge: "tooLarge", diskFull: "diskFull" }[reason] ||
      "notTakenFile");
  }

  // A file or link dropped onto the page reaches the app as one opened with it: a file goes to the
  // inbox and is delivered by its path, a text only when it is one of the app's own links.
  function droppedLink(transfer) {
    const text = transfer.getData("text/uri-list") || transfer.getData("text/plain") || "";
    const line = text.split(/\r?\n/).map((l) => l.trim()).find((l) => l && !l.startsWith("#"));
    return line || "";
  }
  async function dropFile(file) {
    try {
      const res = await api.request("/api/upload?drop=1&name=" + encodeURIComponent(file.name), {
        method: "POST", body: file,
      });
      const answer = await res.json().catch(() => ({}));
      // A refusal in the picker's words and the app's language; the server's English stays in its log.
      if (!res.ok) {
        setStatus(res.status === 503 ? pageText("noAnswer") : refusalText(res.status === 413 ? "tooLarge" : answer.reason));
      }
      else if (answer.rev > rev) accept(await fetchTree());
    } catch (e) {
      setStatus(pageText("noAnswer"));
    }
  }
  // The texts of what the page draws itself, in the app's language (as its reminders and home strip
  // name it), else the page's.
  function pageLanguage() {
    const lang = (tree && tree.home && tree.home.texts && tree.home.texts.lang) || document.documentElement.lang || "en";
    return String(lang).slice(0, 2);
  }
  const pageTexts = {
    en: {
      tabletFrame: "Tablet", phoneFrame: "Phone",
      cancel: "Cancel", saveToFiles: "Save to Files", mail: "Mail", messages: "Messages", print: "Print",
      copy: "Copy", to: "To:", cc: "Cc:", subject: "Subject:", attached: "Attached:", message: "Message",
      mailNote: "This page cannot send mail: the message is saved as a draft to send from your mail program.",
      saveDraft: "Save Draft", draftSaved: "The draft was saved to your downloads.",
      printJob: (job) => "Print “" + job + "”", printGo: "Print…", saveHtml: "Save as HTML",
      textLost: "Some typed text did not reach the app. Please check the field and type it again.",
      notTaken: (n) => n === 1 ? "1 more file was not taken: drop files one at a time."
                               : n + " more files were not taken: drop files one at a time.",
      notReady: "The picker is still opening. Try again in a moment.",
      wrongType: "This picker doesn’t take files of this type.",
      notPicture: "Only PNG or JPEG pictures can be chosen here.",
      unreadable: "This picture can’t be read.",
      tooLarge: "This file is too large.",
      notTakenFile: "The file was not taken. Please try again.",
      diskFull: "The file was not taken: the device’s storage is full. Free some space, then try again.",
      noAnswer: "The app does not answer.",
      onlyFilesAndLinks: "Only files and Kitlist links can be dropped here.",
      dateRefused: (first, last) => "This date can’t be chosen here. Choose one from " + first + " to " + last + ".",
    },
    de: {
      tabletFrame: "Tablet", phoneFrame: "Smartphone",
      cancel: "Abbrechen", saveToFiles: "In Dateien speichern", mail: "Mail", messages: "Nachrichten",
      print: "Drucken", copy: "Kopieren", to: "An:", cc: "Kopie:", subject: "Betreff:", attached: "Anhang:",
      message: "Nachricht",
      mailNote: "Diese Seite kann keine Mails senden: Die Nachricht wird als Entwurf gespeichert, den du aus deinem Mailprogramm senden kannst.",
      saveDraft: "Entwurf speichern", draftSaved: "Der Entwurf liegt jetzt in deinen Downloads.",
      printJob: (job) => "„" + job + "“ drucken", printGo: "Drucken …", saveHtml: "Als HTML speichern",
      textLost: "Ein Teil des eingegebenen Textes hat die App nicht erreicht. Bitte prüf das Feld und gib ihn noch einmal ein.",
      notTaken: (n) => n === 1 ? "1 weitere Datei wurde nicht übernommen: Zieh die Dateien einzeln hierher."
                               : n + " weitere Dateien wurden nicht übernommen: Zieh die Dateien einzeln hierher.",
      notReady: "Die Auswahl öffnet sich noch. Versuch es gleich noch einmal.",
      wrongType: "Dateien dieses Typs können hier nicht ausgewählt werden.",
      notPicture: "Hier können nur PNG- oder JPEG-Bilder ausgewählt werden.",
      unreadable: "Dieses Bild kann nicht gelesen werden.",
      tooLarge: "Diese Datei ist zu groß.",
      notTakenFile: "Die Datei wurde nicht übernommen. Bitte versuch es noch einmal.",
      diskFull: "Die Datei wurde nicht übernommen: Der Gerätespeicher ist voll. Schaff etwas Platz und versuch es dann noch einmal.",
      noAnswer: "Die App antwortet nicht.",
      onlyFilesAndLinks: "Hier können nur Dateien und Kitlist-Links abgelegt werden.",
      dateRefused: (first, last) => "Dieses Datum kann hier nicht gewählt werden. Wähl eines vom " + first + " bis zum " + last + ".",
    },
    tr: {
      tabletFrame: "Tablet", phoneFrame: "Telefon",
      cancel: "İptal", saveToFiles: "Dosyalar'a Kaydet", mail: "Mail", messages: "Mesajlar", print: "Yazdır",
      copy: "Kopyala", to: "Kime:", cc: "Bilgi:", subject: "Konu:", attached: "Ekler:", message: "İleti",
      mailNote: "Bu sayfa e-posta gönderemez: İleti, mail programından gönderebilmen için taslak olarak kaydedilir.",
      saveDraft: "Taslağı Kaydet", draftSaved: "Taslak, indirilenler klasörüne kaydedildi.",
      printJob: (job) => "“" + job + "” yazdır", printGo: "Yazdır…", saveHtml: "HTML olarak kaydet",
      textLost: "Yazılan metnin bir kısmı uygulamaya ulaşmadı. Lütfen alanı kontrol edip yeniden yazın.",
      notTaken: (n) => n + " dosya daha alınmadı: Dosyaları tek tek bırak.",
      notReady: "Seçici hâlâ açılıyor. Birazdan tekrar dene.",
      wrongType: "Bu türdeki dosyalar burada seçilemez.",
      notPicture: "Burada yalnızca PNG veya JPEG resimleri seçilebilir.",
      unreadable: "Bu resim okunamıyor.",
      tooLarge: "Bu dosya çok büyük.",
      notTakenFile: "Dosya alınmadı. Lütfen tekrar dene.",
      diskFull: "Dosya alınmadı: Cihazın depolama alanı dolu. Biraz yer aç, sonra tekrar dene.",
      noAnswer: "Uygulama yanıt vermiyor.",
      onlyFilesAndLinks: "Buraya yalnızca dosyalar ve Kitlist bağlantıları bırakılabilir.",
      dateRefused: (first, last) => "Bu tarih burada seçilemez. " + first + " ile " + last + " arasında bir tarih seçin.",
    },
  };
  function pageText(key) {
    return (pageTexts[pageLanguage()] || pageTexts.en)[key];
  }

  // The app receives one file at a time, as one opened with it: of several dropped files only the
  // first is taken, and the line beside the phone says so in the app's language.
  const dropNote = document.getElementById("drop-note");
  function showNotTaken(count) {
    if (!dropNote) return;
    if (count <= 0) {
      dropNote.hidden = true;
      return;
    }
    dropNote.textContent = pageText("notTaken")(count);
    dropNote.hidden = false;
  }
  document.addEventListener("dragover", (e) => {
    if (!e.dataTransfer) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "copy";
  });
  document.addEventListener("drop", (e) => {
    if (!e.dataTransfer) return;
    e.preventDefault();
    if (e.dataTransfer.files && e.dataTransfer.files.length) {
      showNotTaken(e.dataTransfer.files.length - 1);
      // While a file picker is open the dropped file is its answer, as if chosen in it.
      if (screen.querySelector('input[data-ax="upload"]')) upload(e.dataTransfer.files[0]);
      else dropFile(e.dataTransfer.files[0]);
      return;
    }
    const link = droppedLink(e.dataTransfer);
    if (!link.startsWith("kitlistpro://")) {
      setStatus(pageText("onlyFilesAndLinks"));
      return;
    }
    setStatus("");
    send({ type: "drop", text: link });
  });

  // The share sheet: the activities the app offers; what it saves to files is downloaded.
  const activityTitles = {
    "plat.activity.saveToFiles": "saveToFiles", "plat.activity.mail": "mail", "plat.activity.message": "messages",
    "plat.activity.print": "print", "plat.activity.copyToPasteboard": "copy",
  };
  const activityNames = {
    "plat.activity.airDrop": "AirDrop", "plat.activity.postToFacebook": "Facebook", "plat.activity.postToTwitter": "Twitter",
  };
  const activityTitle = (type) =>
    activityTitles[type] ? pageText(activityTitles[type]) : activityNames[type] || type;
  function sharePanel(layer) {
    const p = panel("share-panel");
    place(p, layer.presented);
    // As a popover the app sized it to its rows: they fill it.
    p.classList.toggle("rows", layer.style === "popover");
    for (const a of layer.share) {
      p.appendChild(panelButton(a.title || activityTitle(a.type), () => shareWith(a.type)));
    }
    p.appendChild(panelButton(pageText("cancel"), () => shareWith(null)));
    return p;
  }
  async function shareWith(activity) {
    const res = await post({ type: "share", activity });
    const answer = await res.json().catch(() => ({}));
    for (const id of answer.downloads || []) {
      const a = document.createElement("a");
      a.href = api.url("/api/download/" + encodeURIComponent(id));
      a.download = "";
      document.body.appendChild(a);
      a.click();
      a.remove();
    }
    if (answer.tree !== undefined) accept(answer);
    else if (answer.rev > rev) accept(await fetchTree());
  }

  // The preview of an open menu: the view the app put into the menu's window layer. The layer spans the
  // window and dims what is behind; the preview is the card on it.
  function menuPreview(m) {
    if (m.previewLayer === undefined) return null;
    const layer = tree.layers.find((l) => l.view && l.view.id === m.previewLayer);
    const view = layer && layer.view.c && layer.view.c[0];
    const backdrop = elements.get(m.previewLayer);
    if (backdrop) backdrop.classList.add("menu-backdrop");
    return view ? elements.get(view.id) || null : null;
  }

  // A table's open context menu: a floating list beside the preview.
  function menuPanel(table) {
    const m = table.menu;
    const p = panel("context-menu");
    const previewEl = menuPreview(m);
    if (previewEl) previewEl.dataset.menuPreview = table.id;
    const add = (items) => {
      for (const it of items) {
        if (it.hidden) continue;
        if (it.items) {
          const head = document.createElement("div");
          head.className = "menu-head";
          head.textContent = it.title;
          if (!it.inline) p.appendChild(head);
          add(it.items);
          continue;
        }
        const b = panelButton((it.on ? "✓ " : "") + it.title, () => send({ type: "menu", id: table.id, index: it.id }));
        b.disabled = it.enabled === false;
        if (it.destructive) b.className = "destructive";
        p.appendChild(b);
      }
    };
    add(m.items || []);
    (m.previewActions || []).forEach((a, i) => {
      const b = panelButton(a.title, () => send({ type: "previewAction", id: table.id, index: i }));
      if (a.destructive) b.className = "destructive";
      p.appendChild(b);
    });
    p.dataset.menuOf = table.id;
    return p;
  }

  // A context menu opens at what it is for (its preview, else the pressed view, else the row): below
  // it, else above it, else beside it, and always within the screen.
  function placeMenuPanel(table) {
    const p = screen.querySelector(`.context-menu[data-menu-of="${table.id}"]`);
    const m = table.menu;
    if (!p || !m) return;
    let anchor = menuPreview(m);
    if (!anchor && m.pressed !== undefined) anchor = elements.get(m.pressed);
    if (!anchor && m.row && table.cells) {
      const cell = table.cells.find((c) => c[1] === m.row[0] && c[2] === m.row[1]);
      if (cell) anchor = elements.get(cell[0]);
    }
    if (!anchor) return;
    // In the screen's own points, whatever the frame's scale.
    const sr = screen.getBoundingClientRect(), ar = anchor.getBoundingClientRect();
    const s = { left: 0, top: 0, width: screen.offsetWidth, height: screen.offsetHeight };
    const a = {
      left: (ar.left - sr.left) / frameScale, top: (ar.top - sr.top) / frameScale,
      right: (ar.right - sr.left) / frameScale, bottom: (ar.bottom - sr.top) / frameScale,
    };
    const w = p.offsetWidth, h = p.offsetHeight;
    const gap = 8;
    let x = a.left - s.left;
    let y = a.bottom - s.top + gap;
    if (y + h > s.height - gap) {
      if (a.top - s.top - gap - h >= gap) {
        y = a.top - s.top - gap - h;
      } else if (a.right - s.left + gap + w <= s.width - gap || a.left - s.left - gap - w >= gap) {
        // No room above or below: beside it, at its top.
        x = a.right - s.left + gap + w <= s.width - gap ? a.right - s.left + gap : a.left - s.left - gap - w;
        y = a.top - s.top;
      }
    }
    y = Math.max(gap, Math.min(y, s.height - h - gap));
    x = Math.max(gap, Math.min(x, s.width - w - gap));
    p.style.left = x + "px";
    p.style.top = y + "px";
  }

  // ---------- text input ----------

  // A text view's text starts at its inset, each line 5 points in from the sides.
  function textPadding([top, left, bottom, right]) {
    return `${top}px ${right + 5}px ${bottom}px ${left + 5}px`;
  }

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
      if (f._app && f._app.focused) return;
      const tap = { type: "tap", id: Number(f.dataset.id) };
      focusTaps.set(tap, f);
      f._claim = tap;
      send(tap);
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
        typeInto(f, e.data || "");
        return;
      case "insertLineBreak":
      case "insertParagraph":
        e.preventDefault();
        returnIn(f, multi);
        return;
      case "deleteContentBackward":
        e.preventDefault();
        deleteIn(f);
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

  // Typing, from the browser's keyboard or the drawn keys: the app gets the edit, and the field shows it
  // at once (it keeps it while the event is pending; the app's answer then sets the text it holds).
  function typeInto(f, text) {
    const id = Number(f.dataset.id);
    const range = currentRange(f);
    if (range[1] > 0) send({ type: "replace", id, range, text });
    else send({ type: "type", id, text });
    echoEdit(f, range, text);
  }

  function deleteIn(f) {
    const range = currentRange(f);
    send({ type: "delete", id: Number(f.dataset.id) });
    if (range[1] > 0) { echoEdit(f, range, ""); return; }
    if (range[0] === 0) return;
    // One character back: a surrogate pair is one.
    const before = f.value.charCodeAt(range[0] - 1);
    const units = before >= 0xdc00 && before <= 0xdfff && range[0] > 1 ? 2 : 1;
    echoEdit(f, [range[0] - units, units], "");
  }

  function returnIn(f, multi) {
    if (multi) typeInto(f, "\n");
    else send({ type: "return", id: Number(f.dataset.id) });
  }

  function echoEdit(f, range, text) {
    const [loc, len] = range;
    f.value = f.value.slice(0, loc) + text + f.value.slice(loc + len);
    const caret = loc + text.length;
    if (document.activeElement === f) f.setSelectionRange(caret, caret);
    if (f._app) f._app = { ...f._app, text: f.value, range: [caret, 0] };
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
      if (!f._snap || pending(id)) continue;
      f._app = f._snap;
      if (f.value !== f._app.text) f.value = f._app.text;
      if (f._app.focused) {
        if (document.activeElement !== f) f.focus({ preventScroll: true });
        const [loc, len] = f._app.range;
        if (f.selectionStart !== loc || f.selectionEnd !== loc + len) f.setSelectionRange(loc, loc + len);
      } else if (document.activeElement === f && focusId !== id && !claimsFocus(f)) {
        f.blur();
      }
    }
  }

  // ---------- gestures ----------

  // Where a scroll view is, as the page compares positions.
  function scrollAt(el) {
    return Math.round(el.scrollLeft) + "," + Math.round(el.scrollTop);
  }

  // A scroll reaches the app unless the app holds that position already, or will once the scroll sent
  // before is taken. (The page's own moves to the app's offset come back here as scrolls too, and go
  // nowhere; a move the browser could not make, or did not report, is no reason to drop the person's.)
  function onScroll(el) {
    const id = Number(el.dataset.id);
    const at = scrollAt(el);
    el._known = at;
    const scrolling = queue.some((q) => q.type === "scroll" && q.id === id) || (sending && sending.type === "scroll" && sending.id === id);
    const appAt = scrolling ? el.dataset.sent : el._appAt;
    el.dataset.sent = at;
    if (near(at, appAt)) return;
    const [il, it] = (el.dataset.inset || "0,0").split(",").map(Number);
    send({ type: "scroll", id, x: el.scrollLeft - il, y: el.scrollTop - it });
  }
  function near(a, b) {
    if (typeof a !== "string" || typeof b !== "string") return false;
    const [ax, ay] = a.split(",").map(Number), [bx, by] = b.split(",").map(Number);
    return Math.abs(ax - bx) <= 1 && Math.abs(ay - by) <= 1;
  }
  // Scrolls the browser has not reported yet (it does so at its next frame, late on a busy page) go to
  // the app before a touch, so the touch lands on the rows the person sees.
  function reportScrolls() {
    for (const el of screen.querySelectorAll(".scroll")) {
      if (el._known !== undefined && el.isConnected && el.getClientRects().length > 0 && el._known !== scrollAt(el)) onScroll(el);
    }
  }

  function windowPoint(e) {
    const r = screen.getBoundingClientRect();
    return [(e.clientX - r.left) / frameScale, (e.clientY - r.top) / frameScale];
  }

  screen.addEventListener("click", (e) => {
    closeMenu();
    const t = e.target;
    if (suppressClick) { suppressClick = false; return; }
    if (t.closest(".system-panel")) return;
    if (openMenus.length) {
      const table = openMenus[0];
      const preview = t.closest("[data-menu-preview]");
      send(preview ? { type: "menuPreview", id: table.id } : { type: "menuDismiss", id: table.id });
      return;
    }
    // A popover's container spans the window: a tap on the container itself is a tap beside the popover.
    const hit = t.closest("[data-id]");
    if (t.closest("[data-outside]") || (hit && hit.classList.contains("popover"))) { send({ type: "outside" }); return; }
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
    send({ type: "tap", id: Number(node.dataset.id), at: windowPoint(e), local: localPoint(node, e) });
  });

  // Custom accessibility actions: a right click on a view that offers some lists them.
  screen.addEventListener("contextmenu", (e) => {
    const cell = cellOf(e.target);
    if (cell) {
      e.preventDefault();
      closeMenu();
      send({ type: "longpress", id: cell[0], row: [cell[1], cell[2]] });
      return;
    }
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

  function cellIdOf(target) {
    let el = target.closest("[data-id]");
    while (el && !cellRows.has(Number(el.dataset.id))) el = el.parentElement && el.parentElement.closest("[data-id]");
    return el ? Number(el.dataset.id) : null;
  }

  function cellOf(target) {
    const id = cellIdOf(target);
    return id === null ? null : cellRows.get(id);
  }

  // Drags: a row dragged sideways shows its swipe buttons (far enough: the full swipe), a pager dragged
  // sideways turns the page, a sheet dragged down is dismissed, and a press held still opens a row's menu.
  let drag = null;
  let suppressClick = false;
  screen.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || e.target.closest(".field, .system-panel, select, input")) return;
    drag = { x: e.clientX, y: e.clientY, at: windowPoint(e), target: e.target, done: false };
    drag.timer = setTimeout(() => {
      if (drag && !drag.done && holdRecogniser(drag)) return;
      const cell = drag && cellOf(drag.target);
      if (cell && !drag.done) {
        drag.done = true;
        suppressClick = true;
        send({ type: "longpress", id: cell[0], row: [cell[1], cell[2]] });
      }
    }, 600);
  });
  screen.addEventListener("pointermove", (e) => {
    if (drag && (Math.abs(e.clientX - drag.x) > 8 || Math.abs(e.clientY - drag.y) > 8)) clearTimeout(drag.timer);
    // A row with its reorder control follows the finger up and down.
    const moving = drag && drag.target.closest && drag.target.closest("[data-reo]");
    if (moving) {
      drag.moving = moving;
      moving.style.transform = `translateY(${(e.clientY - drag.y) / frameScale}px)`;
      moving.style.zIndex = "10";
    }
  });
  // The row a dragged row lands on: the one of the same table and section under the finger, else the
  // first or last when the finger is above or below them all.
  function reorderTarget(cell, y) {
    let first = null, last = null, hit = null;
    for (const [id, [table, section, row]] of cellRows) {
      if (table !== cell[0] || section !== cell[1]) continue;
      const el = screen.querySelector(`[data-id="${id}"]`);
      if (!el) continue;
      const r = el.getBoundingClientRect();
      if (!first || r.top < first.top) first = { top: r.top, row };
      if (!last || r.bottom > last.bottom) last = { bottom: r.bottom, row };
      if (y >= r.top && y < r.bottom) hit = row;
    }
    if (hit !== null) return hit;
    if (first && y < first.top) return first.row;
    return last ? last.row : cell[2];
  }
  screen.addEventListener("pointerup", (e) => {
    if (!drag) return;
    clearTimeout(drag.timer);
    const d = drag;
    drag = null;
    if (d.done) return;
    const dx = (e.clientX - d.x) / frameScale, dy = (e.clientY - d.y) / frameScale;
    if (d.moving) {
      d.moving.style.transform = "";
      d.moving.style.zIndex = "";
    }
    const cell = cellOf(d.target);
    if (cell && d.moving && Math.abs(dy) > 10 && Math.abs(dy) > Math.abs(dx)) {
      suppressClick = true;
      const to = reorderTarget(cell, e.clientY);
      if (to !== cell[2]) send({ type: "reorder", id: cell[0], row: [cell[1], cell[2]], to: [cell[1], to] });
      return;
    }
    if (panRecogniser(d, dx, dy, true)) return;
    const cellEl = d.target.closest("[data-swl], [data-swr]");
    // A row without swipe buttons of its own that the table deletes by a swipe to the left.
    if (cell && !cellEl && swipeDeletes.has(cellIdOf(d.target)) &&
        dx < -30 && Math.abs(dx) > 2 * Math.abs(dy)) {
      suppressClick = true;
      send({ type: "swipeDelete", id: cell[0], row: [cell[1], cell[2]] });
      return;
    }
    if (cell && cellEl && Math.abs(dx) > 30 && Math.abs(dx) > 2 * Math.abs(dy)) {
      const dir = dx > 0 ? "left" : "right";
      if (cellEl.dataset[dir === "left" ? "swl" : "swr"]) {
        suppressClick = true;
        send({ type: "swipe", id: cell[0], row: [cell[1], cell[2]], dir, full: Math.abs(dx) > cellEl.offsetWidth * 0.6 });
      }
      return;
    }
    const pager = d.target.closest("[data-pager]");
    if (pager && Math.abs(dx) > 40 && Math.abs(dx) > 2 * Math.abs(dy)) {
      suppressClick = true;
      send({ type: "page", id: Number(pager.dataset.id), forward: dx < 0 });
      return;
    }
    const sheet = d.target.closest(".sheet");
    if (sheet && dy > 80 && Math.abs(dy) > 2 * Math.abs(dx) && !sheet.dataset.modal) {
      suppressClick = true;
      send({ type: "sheetDown" });
      return;
    }
    panRecogniser(d, dx, dy, false);
  });

  // For keyboards: with a row focused or hovered, "[" and "]" show its left and right swipe buttons.
  let hovered = null;
  screen.addEventListener("pointerover", (e) => { hovered = e.target; });
  document.addEventListener("keydown", (e) => {
    if (e.target.closest && e.target.closest(".field, input, select")) return;
    if (e.key === "Escape" && openMenus.length) { send({ type: "menuDismiss", id: openMenus[0].id }); return; }
    if (e.key !== "[" && e.key !== "]") return;
    const cell = hovered && cellOf(hovered);
    if (cell) send({ type: "swipe", id: cell[0], row: [cell[1], cell[2]], dir: e.key === "[" ? "left" : "right" });
  });

  function closeMenu() {
    if (menu) { menu.remove(); menu = null; }
  }

  // ---------- recognisers, pages, keyboard, mail and print ----------

  // The nearest view (the target or one around it) with an enabled recogniser of that kind.
  function recogniserOf(target, kind) {
    let el = target.closest ? target.closest("[data-gr]") : null;
    while (el && !el.dataset.gr.split(" ").includes(kind)) el = el.parentElement && el.parentElement.closest("[data-gr]");
    return el;
  }

  // A press held still on a view with a long-press recogniser: sent where the finger is, unless a row
  // around the view is nearer (its menu then opens as before). True when it was sent.
  function holdRecogniser(d) {
    const held = recogniserOf(d.target, "long");
    let row = d.target.closest("[data-id]");
    while (row && !cellRows.has(Number(row.dataset.id))) row = row.parentElement && row.parentElement.closest("[data-id]");
    if (!held || (row && !row.contains(held))) return false;
    d.done = true;
    suppressClick = true;
    send({ type: "longpress", id: Number(held.dataset.id), at: d.at });
    return true;
  }

  // A drag on a view with a pan recogniser: the whole translation, from where the finger came down.
  // `first`: only a recogniser nearer than a row's swipe or a pager's page turn takes it then; what
  // those leave goes to any recogniser around.
  function panRecogniser(d, dx, dy, first) {
    if (Math.abs(dx) <= 10 && Math.abs(dy) <= 10) return false;
    const pan = recogniserOf(d.target, "pan");
    if (!pan) return false;
    if (first) {
      for (const other of [d.target.closest("[data-swl], [data-swr]"), d.target.closest("[data-pager]"), d.target.closest(".sheet")]) {
        if (other && !other.contains(pan)) return false;
      }
    }
    suppressClick = true;
    send({ type: "pan", id: Number(pan.dataset.id), at: d.at, x: dx, y: dy });
    return true;
  }

  // A press on a field's own button (its clear button) leaves the keyboard focus in the field.
  screen.addEventListener("mousedown", (e) => {
    if (e.target.closest && e.target.closest('.text-input > .n[data-kind="Button"]')) e.preventDefault();
  });

  // A gesture whose click never came (released outside the screen) must not swallow the next tap.
  screen.addEventListener("pointerdown", () => { suppressClick = false; }, true);
  // Drags are the app's gestures: the browser's own dragging of text or pictures would cancel them.
  screen.addEventListener("dragstart", (e) => { if (!e.target.closest || !e.target.closest(".field")) e.preventDefault(); });

  // A pager says which page of how many it shows; with the pointer over it the arrow keys turn pages.
  function pagerPosition(node, el) {
    if (node.pageCount === undefined) {
      delete el.dataset.pageIndex;
      delete el.dataset.pageCount;
      el.removeAttribute("aria-roledescription");
      return;
    }
    el.dataset.pageIndex = node.pageIndex;
    el.dataset.pageCount = node.pageCount;
    el.setAttribute("aria-roledescription", "pager");
    if (!node.al) el.setAttribute("aria-label", "Page " + (node.pageIndex + 1) + " of " + node.pageCount);
  }
  let pointerOver = null;
  screen.addEventListener("pointerover", (e) => { pointerOver = e.target; });
  document.addEventListener("keydown", (e) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    if (e.target.closest && e.target.closest(".field, input, select, textarea")) return;
    const pager = pointerOver && pointerOver.closest && pointerOver.closest("[data-pager]");
    if (pager) send({ type: "page", id: Number(pager.dataset.id), forward: e.key === "ArrowRight" });
  });

  // The system's keys where the keyboard shows them (an input view of the app's own is drawn as a view,
  // and so is the toolbar above the keys), in the phone's layout: letters with shift, numbers and
  // symbols, delete, space and return. A key types into the focused field as the browser's keyboard
  // does; the field keeps its focus.
  const keyLayouts = {
    letters: [["q", "w", "e", "r", "t", "y", "u", "i", "o", "p"], ["a", "s", "d", "f", "g", "h", "j", "k", "l"],
      ["#shift", "z", "x", "c", "v", "b", "n", "m", "#delete"], ["#numbers", "#space", "#return"]],
    numbers: [["1", "2", "3", "4", "5", "6", "7", "8", "9", "0"], ["-", "/", ":", ";", "(", ")", "€", "&", "@", "\""],
      ["#symbols", ".", ",", "?", "!", "'", "#delete"], ["#letters", "#space", "#return"]],
    symbols: [["[", "]", "{", "}", "#", "%", "^", "*", "+", "="], ["_", "\\", "|", "~", "<", ">", "$", "£", "¥", "•"],
      ["#numbers", ".", ",", "?", "!", "'", "#delete"], ["#letters", "#space", "#return"]],
  };
  const keyFaces = { "#shift": "⇧", "#delete": "⌫", "#numbers": "123", "#symbols": "#+=", "#letters": "ABC", "#space": "", "#return": "⏎" };
  let keyLayout = "letters";
  let keyShift = false;

  function focusedField() {
    const active = document.activeElement;
    if (active && active.classList && active.classList.contains("field")) return active;
    return tree && tree.focus !== undefined ? screen.querySelector(`.field[data-id="${tree.focus}"]`) : null;
  }

  function pressKey(kb, key) {
    const f = focusedField();
    if (key === "#shift") keyShift = !keyShift;
    else if (key === "#numbers" || key === "#symbols" || key === "#letters") { keyLayout = key.slice(1); keyShift = false; }
    else if (!f) return;
    else if (key === "#delete") deleteIn(f);
    else if (key === "#return") returnIn(f, f.tagName === "TEXTAREA");
    else if (key === "#space") typeInto(f, " ");
    else {
      typeInto(f, keyShift ? key.toUpperCase() : key);
      keyShift = false;
    }
    drawKeys(kb);
  }

  function drawKeys(kb) {
    const rows = keyLayouts[keyLayout].map((row) => {
      const r = document.createElement("div");
      r.className = "keyboard-row";
      for (const k of row) {
        const key = document.createElement("span");
        const special = k.startsWith("#");
        key.className = "key" + (special ? " special " + k.slice(1) : "") + (k === "#shift" && keyShift ? " on" : "");
        key.dataset.key = k;
        key.textContent = special ? keyFaces[k] : keyShift ? k.toUpperCase() : k;
        r.appendChild(key);
      }
      return r;
    });
    kb.replaceChildren(...rows);
  }

  function keyboardKeys(frame) {
    const kb = document.createElement("div");
    kb.className = "keyboard";
    kb.setAttribute("aria-hidden", "true");
    place(kb, frame);
    drawKeys(kb);
    for (const type of ["click", "pointerup", "contextmenu"]) kb.addEventListener(type, (e) => e.stopPropagation());
    kb.addEventListener("pointerdown", (e) => {
      e.stopPropagation();
      const key = e.target.closest && e.target.closest("[data-key]");
      if (key) pressKey(kb, key.dataset.key);
    });
    kb.addEventListener("mousedown", (e) => e.preventDefault());  // the field keeps its focus
    return kb;
  }

  // Answers a system sheet and downloads what the answer offers. A screen that moved on meanwhile is
  // looked at again, and the answer sent once more when the sheet is still there.
  async function answerSheet(event, stillThere) {
    try {
      let res = await post(event);
      if (res.status === 409) {
        const refused = await res.json().catch(() => ({}));
        if (refused.tree !== undefined) accept(refused);
        else accept(await fetchTree());
        if (stillThere()) res = await post(event);
      }
      const answer = await res.json().catch(() => ({}));
      for (const id of answer.downloads || []) {
        const a = document.createElement("a");
        a.href = api.url("/api/download/" + encodeURIComponent(id));
        a.download = "";
        document.body.appendChild(a);
        a.click();
        a.remove();
      }
      if (answer.tree !== undefined) accept(answer);
      else if (answer.rev > rev) accept(await fetchTree());
      return res.ok ? answer : null;
    } catch (e) {
      setStatus("The app does not answer.");
      return null;
    }
  }

  // The mail composer: the page cannot send mail, so the message is saved as a draft (.eml) for the
  // person's own mail program, and the app hears that it was saved.
  // The panel is kept while the composer shows the same message: drawn again, it would move the
  // message's frame, and a frame moved in the page loads its message again (also after Cancel, when
  // the app has none any more).
  let mailShown = null;
  function mailPanel(layer) {
    const m = layer.mail;
    const key = JSON.stringify(m) + "|" + pageText("saveDraft");
    if (mailShown && mailShown.key === key) {
      place(mailShown.panel, layer.presented);
      return mailShown.panel;
    }
    const p = panel("mail-panel");
    mailShown = { key, panel: p };
    place(p, layer.presented);
    const line = (label, value) => {
      const row = document.createElement("div");
      row.className = "mail-line";
      const l = document.createElement("span");
      l.className = "mail-label";
      l.textContent = label;
      const v = document.createElement("span");
      v.textContent = value;
      row.append(l, v);
      return row;
    };
    p.appendChild(line(pageText("to"), (m.to || []).join(", ")));
    if (m.cc && m.cc.length) p.appendChild(line(pageText("cc"), m.cc.join(", ")));
    p.appendChild(line(pageText("subject"), m.subject || ""));
    p.appendChild(m.html ? mailFrame() : mailText(m.body || ""));
    if (m.attachments && m.attachments.length) p.appendChild(line(pageText("attached"), m.attachments.join(", ")));
    const note = document.createElement("div");
    note.className = "mail-note";
    note.textContent = pageText("mailNote");
    p.appendChild(note);
    const still = () => tree.layers.some((l) => l.mail);
    const save = panelButton(pageText("saveDraft"), async () => {
      if (await answerSheet({ type: "mail", answer: "save" }, still)) setStatus(pageText("draftSaved"));
    });
    save.dataset.ax = "mail-save";
    const cancel = panelButton(pageText("cancel"), () => answerSheet({ type: "mail", answer: "cancel" }, still));
    cancel.dataset.ax = "mail-cancel";
    p.append(save, cancel);
    return p;
  }

  function mailText(text) {
    const body = document.createElement("div");
    body.className = "mail-body";
    body.dataset.ax = "mail-body";
    body.textContent = text;
    return body;
  }

  // An HTML body is drawn as the draft's mail program draws it, with its own inline styles, in a frame
  // of its own: the app answers it with a policy of its own (no scripts, nothing from elsewhere), and
  // the frame is sandboxed without scripts or an origin. It stays one frame while the composer shows.
  let mailFrameEl = null;
  function mailFrame() {
    if (!mailFrameEl) {
      mailFrameEl = document.createElement("iframe");
      mailFrameEl.className = "mail-body mail-frame";
      mailFrameEl.dataset.ax = "mail-body";
      mailFrameEl.title = pageText("message");
      mailFrameEl.setAttribute("sandbox", "");
      mailFrameEl.setAttribute("referrerpolicy", "no-referrer");
      mailFrameEl.src = api.url("/api/mail");
    }
    return mailFrameEl;
  }
  document.addEventListener("kitlist:tree", () => {
    if (mailFrameEl && !tree.layers.some((l) => l.mail && l.mail.html)) mailFrameEl = null;
    if (mailShown && !tree.layers.some((l) => l.mail)) mailShown = null;
  });

  // The print dialog: the document goes to the browser's own print dialog (from a frame in which
  // nothing runs), or is saved as an HTML file; the app hears how the job ended.
  function printPanel(print) {
    const p = panel("print-panel");
    const title = document.createElement("div");
    title.className = "print-title";
    title.textContent = print.job ? pageText("printJob")(print.job) : pageText("print");
    p.appendChild(title);
    const still = () => !!tree.print;
    if (print.html) {
      const b = panelButton(pageText("printGo"), () => printDocument(still));
      b.dataset.ax = "print-go";
      p.appendChild(b);
      const save = panelButton(pageText("saveHtml"), () => answerSheet({ type: "print", answer: "save" }, still));
      save.dataset.ax = "print-save";
      p.appendChild(save);
    }
    const cancel = panelButton(pageText("cancel"), () => answerSheet({ type: "print", answer: "cancel" }, still));
    cancel.dataset.ax = "print-cancel";
    p.appendChild(cancel);
    return p;
  }

  function printDocument(still) {
    for (const old of document.querySelectorAll("iframe.print-frame")) old.remove();
    const frame = document.createElement("iframe");
    frame.className = "print-frame";
    frame.title = "Document to print";
    frame.setAttribute("sandbox", "allow-same-origin allow-modals");
    frame.addEventListener("load", () => {
      let printed = true;
      try {
        frame.contentWindow.print();  // returns once the browser's dialog has closed
      } catch (e) {
        printed = false;
        setStatus("The browser could not print the document.");
      }
      answerSheet({ type: "print", answer: printed ? "printed" : "cancel" }, still);
    }, { once: true });
    frame.src = api.url("/api/print");
    document.body.appendChild(frame);
  }

  // The phone or the tablet frame.
  const frameToggle = document.getElementById("frame-toggle");
  if (frameToggle) {
    frameToggle.addEventListener("click", () => {
      const pad = !(tree && tree.env.idiom === "pad");
      send({ type: "device", pad });
    });
  }

  // The browser's light or dark preference is the app's.
  const darkQuery = window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null;
  function followAppearance() {
    if (!darkQuery || !tree) return;
    const dark = darkQuery.matches;
    if ((tree.env.style === "dark") !== dark) send({ type: "appearance", dark });
  }
  if (darkQuery) darkQuery.addEventListener("change", followAppearance);


  // ---------- the page's life: shown, hidden, focused, gone ----------

  // The app is in the foreground while any of its pages is shown, and active while a shown one has
  // the focus; each page tells the app about itself under an id of its own.
  const pageId = (crypto.randomUUID ? crypto.randomUUID() : String(Math.random()).slice(2) + "-" + Date.now());
  // Reports go one at a time, so a quick hide and show cannot reach the app in the wrong order;
  // one that comes while another is on its way waits, and only the newest waiting one is sent.
  let lastLife = "";
  let lifeSending = false;
  let lifeWaiting = null;
  function sendLife(report) {
    if (lifeSending) { lifeWaiting = report; return; }
    lifeSending = true;
    post(report).then((res) => {
      if (res.ok) return res.json().then((answer) => { if (answer.rev > rev) return fetchTree().then(accept); });
    }).catch(() => { /* the app is gone or ending */ }).finally(() => {
      lifeSending = false;
      const next = lifeWaiting;
      lifeWaiting = null;
      if (next) sendLife(next);
    });
  }
  function reportLife(gone) {
    const state = gone ? "gone" : document.visibilityState === "visible" ? "visible" : "hidden";
    const focused = !gone && state === "visible" && document.hasFocus();
    const key = state + focused;
    if (key === lastLife) return;
    lastLife = key;
    const report = { type: "visibility", page: pageId, state: state, focused: focused };
    // An unloading page cannot wait for an answer: it says so at once.
    if (gone) post(report, true).catch(() => { /* the app is gone or ending */ });
    else sendLife(report);
  }
  document.addEventListener("visibilitychange", () => reportLife(false));
  window.addEventListener("focus", () => reportLife(false));
  window.addEventListener("blur", () => reportLife(false));
  window.addEventListener("pagehide", () => reportLife(true));
  // A page restored from the back-forward cache is open again.
  window.addEventListener("pageshow", (e) => { if (e.persisted) { lastLife = ""; reportLife(false); } });

  // The screen stays on while the app asks for it and the page is shown; a browser without screen
  // wake locks simply lets it dim.
  let wakeLock = null;
  let wakeLockAsked = false;
  function keepAwake() {
    const want = !!(tree && tree.env && tree.env.keepAwake) && document.visibilityState === "visible";
    if (!("wakeLock" in navigator)) return;
    if (want && !wakeLock && !wakeLockAsked) {
      wakeLockAsked = true;
      navigator.wakeLock.request("screen").then((lock) => {
        wakeLockAsked = false;
        wakeLock = lock;
        document.body.dataset.awake = "true";
        lock.addEventListener("release", () => {
          if (wakeLock === lock) wakeLock = null;
          document.body.dataset.awake = "false";
        });
        keepAwake();  // the flag may have cleared meanwhile
      }).catch(() => { wakeLockAsked = false; });
    } else if (!want && wakeLock) {
      const lock = wakeLock;
      wakeLock = null;
      lock.release().catch(() => {});
    }
  }
  document.addEventListener("visibilitychange", keepAwake);

  // ---------- the camera: the browser's devices, its permission prompt and the camera view ----------

  // The app's device has a camera while the browser has a video input; the app hears it at the start
  // and whenever devices come or go.
  const media = navigator.mediaDevices;
  let cameraReported = null;
  async function reportCamera() {
    let available = false;
    try {
      if (media && media.enumerateDevices) available = (await media.enumerateDevices()).some((d) => d.kind === "videoinput");
    } catch (e) { /* no devices to tell of */ }
    if (available === cameraReported) return;
    cameraReported = available;
    post({ type: "camera", page: pageId, available }).then(followAnswer).catch(() => { cameraReported = null; });
  }
  if (media && media.addEventListener) media.addEventListener("devicechange", reportCamera);
  reportCamera();

  function followAnswer(res) {
    if (res.ok) return res.json().then((answer) => { if (answer.rev > rev) return fetchTree().then(accept); });
  }

  // The app's camera question is the browser's own prompt, asked by a shown page; a refusal (or no
  // camera at all) answers no, while a camera that was allowed but failed to start is allowed: the
  // camera view then says it could not start.
  let cameraAsking = false;
  function askCamera() {
    if (!tree || !tree.cameraQuestion || cameraAsking || document.visibilityState !== "visible") return;
    cameraAsking = true;
    const answer = (allow) => post({ type: "cameraAnswer", allow }).then(followAnswer).catch(() => {})
      .finally(() => { cameraAsking = false; });
    if (!media || !media.getUserMedia) { answer(false); return; }
    media.getUserMedia({ video: true }).then((stream) => {
      stream.getTracks().forEach((t) => t.stop());
      answer(true);
    }, (e) => {
      const refused = ["NotAllowedError", "SecurityError", "NotFoundError", "OverconstrainedError"].includes(e && e.name);
      answer(!refused);
    });
  }

  // The camera view: the live picture and a shutter; the photo goes to the app as the picker's photo.
  // It stays one element while the picker is shown, so the picture runs on between snapshots.
  let cameraView = null;
  function cameraPanel(layer) {
    if (!cameraView) {
      // Its words come from the app, in the app's language.
      const texts = layer.picker.texts || {};
      const p = panel("picker-panel camera-panel");
      const video = document.createElement("video");
      video.autoplay = true;
      video.muted = true;
      video.playsInline = true;
      const note = document.createElement("div");
      note.className = "picker-note";
      const shutter = panelButton("", () => takePhoto());
      shutter.className = "shutter";
      shutter.dataset.ax = "shutter";
      shutter.setAttribute("aria-label", texts.takePhoto || "");
      shutter.disabled = true;
      p.append(video, note, shutter, panelButton(texts.cancel || "", () => send({ type: "cancelPicker" })));
      cameraView = { panel: p, video, note, shutter, stream: null, cannotStart: texts.cannotStart || "" };
      const view = cameraView;
      video.addEventListener("loadeddata", () => { view.playing = true; updateShutter(view); });
      startCamera();
    }
    // The picker takes the photo only once it has come in: a shutter enabled earlier would lose the tap.
    cameraView.ready = !!layer.picker.ready;
    if (cameraView.ready) cameraView.panel.dataset.ready = "true"; else delete cameraView.panel.dataset.ready;
    updateShutter(cameraView);
    place(cameraView.panel, layer.presented);
    return cameraView.panel;
  }
  function updateShutter(view) {
    view.shutter.disabled = !(view.stream && view.playing && view.ready && !view.taking);
  }

  function startCamera() {
    const view = cameraView;
    if (!view || view.stream || view.starting || document.visibilityState !== "visible") return;
    if (!media || !media.getUserMedia) { view.note.textContent = view.cannotStart; return; }
    view.starting = true;
    media.getUserMedia({ video: true }).then((stream) => {
      view.starting = false;
      if (cameraView !== view || document.visibilityState !== "visible") {
        stream.getTracks().forEach((t) => t.stop());
        return;
      }
      view.stream = stream;
      view.video.srcObject = stream;
      view.note.textContent = "";
    }, () => {
      view.starting = false;
      view.note.textContent = view.cannotStart;
    });
  }

  function stopCamera(view) {
    if (!view || !view.stream) return;
    view.stream.getTracks().forEach((t) => t.stop());
    view.stream = null;
    view.video.srcObject = null;
    view.playing = false;
    updateShutter(view);
  }

  function takePhoto() {
    const view = cameraView;
    const video = view && view.video;
    if (!video || !video.videoWidth || !video.videoHeight) return;
    const canvas = document.createElement("canvas");
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    canvas.getContext("2d").drawImage(video, 0, 0);
    view.taking = true;
    updateShutter(view);
    const done = () => { view.taking = false; updateShutter(view); };
    canvas.toBlob((blob) => {
      if (!blob) { done(); return; }
      upload(new File([blob], "Photo.jpg", { type: "image/jpeg" })).finally(done);
    }, "image/jpeg", 0.9);
  }

  // Each snapshot: a question to ask, and a camera view that is gone lets go of the camera.
  document.addEventListener("kitlist:tree", () => {
    askCamera();
    if (cameraView && !tree.layers.some((l) => l.picker && l.picker.source === "camera")) {
      stopCamera(cameraView);
      cameraView = null;
    }
  });
  // A hidden page lets go of the camera and takes it again when shown; a question waits for a shown page.
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") {
      startCamera();
      askCamera();
    } else {
      stopCamera(cameraView);
    }
  });

  (async function start() {
    try {
      accept(await fetchTree());
      setStatus("");
      followAppearance();
    } catch (e) {
      setStatus(e.message === "forbidden" ? "Open the address the app printed." : "The app does not answer.");
    }
    reportLife(false);
    poll();
  })();
})();
