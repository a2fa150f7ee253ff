// How the screens look: every screen in one language (the overview, the side menu, both lists in pack
// and plan mode, the inventory and an item's editor, the settings, help and info), in the phone's and
// the tablet's frame, bright and dark; then every other screen once, in one frame and mode per language
// (lookAtMoreScreens). Each fails on a label whose text runs out of its box without an
// ellipsis, on a text drawn outside its row, on two sibling rows whose boxes overlap, on a floating
// title drawn over its field's text, on a table that scrolls sideways and on a panel the page draws
// itself (share sheet, mail composer, print dialog, permission question) whose text runs out of its
// box, on an icon hard to make out in the dark scheme (contrast under 3:1), and is saved as a screenshot
// ($KITLIST_SCREENSHOTS, else screenshots/ in the working folder). The overview's list names start at
// one edge and its dates are written as the language writes a date. Typing into a field with the app's answers coming late shows
// every letter at once, and the drawn keyboard has the phone's layout and types into the app. The
// widget's tile beside the phone fits the next trip's long name and its other texts.
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_TIMEOUT, scrolledInApp, backToOverview, caughtUp, chooseAlertAction, config, expectEqual, fail, seedReminders, settled, tapCenter, untilDone,
  waitForFront, waitInsideScreen, waitOnScreen,
} from "./support.mjs";
import { dropFileOnPage } from "./drops.mjs";

// What a person would see as broken on the screen now: a label whose text runs out of its box with no
// ellipsis or ends in one though it fits, two sibling rows whose boxes overlap, a table that scrolls sideways.
async function looksProblems(page) {
  return page.evaluate(() => {
    const out = [];
    const screen = document.getElementById("screen");
    const sr = screen.getBoundingClientRect();
    const shown = (el) => {
      const r = el.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0) return false;
      if (r.bottom <= sr.top || r.top >= sr.bottom || r.right <= sr.left || r.left >= sr.right) return false;
      return getComputedStyle(el).visibility !== "hidden";
    };
    const name = (el) => (el.closest("[data-kind]") || el).dataset.kind || el.className;
    for (const span of screen.querySelectorAll(".label > span")) {
      if (!span.textContent || !shown(span)) continue;
      const style = getComputedStyle(span);
      const ellipsis = style.textOverflow === "ellipsis" || style.webkitLineClamp !== "none";
      if (!ellipsis && (span.scrollWidth > span.clientWidth + 1 || span.scrollHeight > span.clientHeight + 1))
        out.push(`the text "${span.textContent}" runs out of its label (${name(span.parentElement)})`);
    }
    // A one-line text the app measured to fit its label shows whole, with no "…" from the browser's rounding.
    for (const span of screen.querySelectorAll(".label:not(.multi) > span")) {
      if (!span.textContent || !shown(span)) continue;
      const range = document.createRange();
      range.selectNodeContents(span);
      const text = range.getBoundingClientRect().width, box = span.getBoundingClientRect().width;
      const measured = parseFloat(span.parentElement.style.width);
      if (text > box + 0.01 && text <= measured + 0.5)
        out.push(`the text "${span.textContent}" ends in "…" though its label (${measured}) was made to hold it (${text.toFixed(2)} in ${box.toFixed(2)})`);
    }
    for (const content of screen.querySelectorAll(".scroll > .content")) {
      const rows = [...content.children].filter((c) => c.dataset.kind && /Cell$|HeaderFooterView$/.test(c.dataset.kind) && shown(c));
      for (let i = 0; i < rows.length; i++) {
        const a = rows[i].getBoundingClientRect();
        for (let j = i + 1; j < rows.length; j++) {
          const b = rows[j].getBoundingClientRect();
          const across = Math.min(a.right, b.right) - Math.max(a.left, b.left);
          const down = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
          if (across > 1 && down > 1)
            out.push(`the rows ${rows[i].dataset.kind} and ${rows[j].dataset.kind} overlap by ${down.toFixed(1)} points`);
        }
      }
    }
    // Every text lies inside its row: a row as tall as its texts holds them, none reaches into the next.
    for (const content of screen.querySelectorAll(".scroll > .content")) {
      for (const row of content.children) {
        if (!row.dataset.kind || !/Cell$/.test(row.dataset.kind) || !shown(row)) continue;
        const r = row.getBoundingClientRect();
        for (const span of row.querySelectorAll(".label > span")) {
          if (!span.textContent || !shown(span)) continue;
          const l = span.parentElement.getBoundingClientRect();
          if (l.top < r.top - 1 || l.bottom > r.bottom + 1)
            out.push(`the text "${span.textContent}" is drawn outside its row ${row.dataset.kind} (${l.top.toFixed(1)}-${l.bottom.toFixed(1)} in ${r.top.toFixed(1)}-${r.bottom.toFixed(1)})`);
        }
      }
    }
    // A header row's status wraps only once its name has given way down to its 125-point minimum.
    for (const header of screen.querySelectorAll('[data-kind="KITCategoryHeaderTableCell"]')) {
      if (!shown(header)) continue;
      const labels = [...header.querySelectorAll(".label")].filter((l) => l.querySelector(":scope > span") && shown(l));
      if (labels.length < 2) continue;
      labels.sort((a, b) => a.getBoundingClientRect().left - b.getBoundingClientRect().left);
      const name = labels[0], status = labels[labels.length - 1].querySelector(":scope > span");
      if (!status.textContent) continue;
      const range = document.createRange();
      range.selectNodeContents(status);
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      const own = status.textContent.split("\n").length;
      if (lines > own && name.getBoundingClientRect().width > 126)
        out.push(`the status "${status.textContent}" wraps to ${lines} lines beside a name ${name.getBoundingClientRect().width.toFixed(1)} wide`);
    }
    // A floating title ends above the line its field's text starts on.
    for (const field of screen.querySelectorAll('[data-kind^="FloatingLabel"] > .field')) {
      if (!field.value || !shown(field)) continue;
      const textTop = field.getBoundingClientRect().top + parseFloat(getComputedStyle(field).paddingTop);
      for (const span of field.parentElement.querySelectorAll(".label > span")) {
        if (span.textContent && shown(span) && span.getBoundingClientRect().bottom > textTop + 1)
          out.push(`the floating title "${span.textContent}" is drawn over the text of its field`);
      }
    }
    // A pager's pages lie side by side in its outermost scroll view, which alone turns them sideways.
    const pages = (scroller) => {
      const pager = scroller.closest("[data-pager]");
      const outer = scroller.parentElement.closest(".scroll");
      return pager && !(outer && pager.contains(outer));
    };
    for (const scroller of screen.querySelectorAll(".scroll")) {
      if (shown(scroller) && !pages(scroller) && scroller.scrollWidth > scroller.clientWidth + 1)
        out.push(`a ${scroller.dataset.kind || "scroll view"} scrolls sideways (${scroller.scrollWidth} in ${scroller.clientWidth})`);
    }
    // What the page draws itself over the phone (the share sheet, the mail composer, the print dialog,
    // the permission question, reminder banners): each lies on the phone's screen, none scrolls
    // sideways, and none of its texts runs out of its box.
    const device = document.getElementById("device").getBoundingClientRect();
    const panels = document.querySelectorAll("#device .system-panel, #permission .prompt, #banners .note");
    for (const p of panels) {
      const r = p.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0) continue;
      const what = p.className.replace("system-panel ", "");
      if (r.left < sr.left - 1 || r.right > sr.right + 1 || r.top < sr.top - 1 || r.bottom > Math.max(sr.bottom, device.bottom) + 1)
        out.push(`the ${what} lies outside the phone's screen`);
      if (p.scrollWidth > p.clientWidth + 1) out.push(`the ${what} scrolls sideways (${p.scrollWidth} in ${p.clientWidth})`);
      for (const e of p.querySelectorAll("*")) {
        if (!e.textContent || [...e.children].length || e.getClientRects().length === 0) continue;
        const style = getComputedStyle(e);
        if (style.display === "inline" || style.textOverflow === "ellipsis") continue;
        if (e.scrollWidth > e.clientWidth + 1)
          out.push(`the text "${e.textContent}" runs out of its box in the ${what}`);
      }
    }
    // Banners stack apart, and each text of theirs shows whole, down to its last line.
    const banners = [...document.querySelectorAll("#banners .note")].filter((b) => b.getClientRects().length);
    for (let i = 0; i < banners.length; i++) {
      const a = banners[i].getBoundingClientRect();
      for (let j = i + 1; j < banners.length; j++) {
        const b = banners[j].getBoundingClientRect();
        if (Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1)
          out.push(`the banners "${banners[i].getAttribute("aria-label")}" and "${banners[j].getAttribute("aria-label")}" overlap`);
      }
      for (const e of banners[i].querySelectorAll(".note-title, .note-body, .note-action, .note-app")) {
        if (e.textContent && e.scrollHeight > e.clientHeight + 1)
          out.push(`the text "${e.textContent}" is cut at its foot in a banner`);
        const r = e.getBoundingClientRect();
        if (e.textContent && (r.left < a.left - 1 || r.right > a.right + 1 || r.top < a.top - 1 || r.bottom > a.bottom + 1))
          out.push(`the text "${e.textContent}" runs out of its banner`);
      }
    }
    return out;
  });
}

// Colour maths for checks that run inside the page: a computed colour read as [r, g, b, a], a colour
// laid over another, and the contrast ratio of two colours (relative luminance, as for readable text).
function colourMaths() {
  const rgba = (text) => {
    const m = text.match(/rgba?\(([^)]+)\)/);
    if (!m) return null;
    const [r, g, b, a] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return [r, g, b, a === undefined ? 1 : a];
  };
  const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
  const luminance = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  return { rgba, over, contrast };
}

// Runs `check` in the page with the colour maths (functions cannot be passed as arguments, so both go
// in as source).
function evaluateWithColours(page, check) {
  return page.evaluate(`(${check})((${colourMaths})())`);
}

// In the dark scheme, every icon and symbol the screen draws (a template picture in its tint, a system
// symbol's line drawing) stands out from what lies behind it: a contrast of at least 3:1, as for any
// graphic a person has to make out. The colour behind is the first background under the icon that is
// not transparent (the screen's own at the end), half-transparent ones laid over what is under them.
async function iconContrastProblems(page) {
  return evaluateWithColours(page, ({ rgba, over, contrast }) => {
    const screen = document.getElementById("screen");
    if (screen.style.colorScheme !== "dark") return { out: [], checked: 0 };
    const sr = screen.getBoundingClientRect();
    const behind = (el) => {
      const layers = [];
      for (let e = el.parentElement; e; e = e.parentElement) {
        const c = rgba(getComputedStyle(e).backgroundColor);
        if (c && c[3] > 0) layers.push(c);
        if (c && c[3] >= 1) break;
        if (e === screen) break;
      }
      let color = [0, 0, 0, 1];  // the dark screen under everything
      for (const c of layers.reverse()) color = over(c, color);
      return color;
    };
    const out = [];
    let checked = 0;
    for (const icon of screen.querySelectorAll(".n > .template, svg.glyph")) {
      const r = icon.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0 || r.bottom <= sr.top || r.top >= sr.bottom || r.right <= sr.left || r.left >= sr.right) continue;
      const style = getComputedStyle(icon);
      if (style.visibility === "hidden" || Number(style.opacity) === 0) continue;
      const own = rgba(icon.matches(".template") ? style.backgroundColor : style.color);
      if (!own || own[3] === 0) continue;
      const under = behind(icon);
      const ratio = contrast(over(own, under), under);
      ++checked;
      if (ratio < 3) {
        const holder = icon.closest("[data-ax]") || icon.closest("[data-kind]");
        const what = holder ? holder.dataset.ax || holder.dataset.kind : icon.className.baseVal || icon.className;
        const drawn = icon.matches(".template") ? style.backgroundColor : style.color;
        out.push(`the icon in ${what} is drawn in ${drawn} on rgb(${under.slice(0, 3).map(Math.round).join(", ")}): contrast ${ratio.toFixed(2)}:1`);
      }
    }
    // A template picture drawn as a plain image shows its own (black) pixels, whatever its tint.
    for (const img of screen.querySelectorAll(".n > img")) {
      const r = img.getBoundingClientRect();
      if (!img.style.color || r.width <= 0 || r.height <= 0 || r.bottom <= sr.top || r.top >= sr.bottom) continue;
      const holder = img.closest("[data-ax]") || img.closest("[data-kind]");
      out.push(`the template picture in ${holder ? holder.dataset.ax || holder.dataset.kind : "an image view"} is drawn in its own colours, not in its tint ${img.style.color}`);
    }
    return { out, checked };
  });
}

// The page's own small texts beside the frame (the quick actions' button, "No notifications") stand
// out from what lies behind them by at least 4.5:1, as small text needs, in either scheme.
async function expectHomeTextsReadable(page, what) {
  const found = await evaluateWithColours(page, ({ rgba, over, contrast }) => {
    const out = [];
    let checked = 0;
    for (const el of document.querySelectorAll("#home .home-actions-button, #home .home-empty")) {
      if (!el.getClientRects().length || !el.textContent.trim()) continue;
      const layers = [];
      let opacity = 1;
      for (let e = el; e; e = e.parentElement) {
        const st = getComputedStyle(e);
        opacity *= Number(st.opacity);
        const c = rgba(st.backgroundColor);
        if (c && c[3] > 0) layers.push(c);
        if (c && c[3] >= 1) break;
      }
      let under = [255, 255, 255, 1];
      for (const c of layers.reverse()) under = over(c, under);
      const fg = rgba(getComputedStyle(el).color);
      const ratio = contrast(over([...fg.slice(0, 3), fg[3] * opacity], under), under);
      ++checked;
      if (ratio < 4.5) out.push(`"${el.textContent.trim()}" (${el.className}) reads ${ratio.toFixed(2)}:1 against what lies behind it`);
    }
    return { out, checked };
  });
  if (found.out.length) fail(`${what}:\n  ` + found.out.join("\n  "));
  console.log(`ok - ${what}: its ${found.checked} small texts read at least 4.5:1`);
}

// Where the screenshots go: $KITLIST_SCREENSHOTS, else screenshots/ in the working folder.
function screenshotFolder() {
  const dir = process.env.KITLIST_SCREENSHOTS || join(process.cwd(), "screenshots");
  mkdirSync(dir, { recursive: true });
  return dir;
}

// Waits until the page has taken the app's last snapshot, its fonts are loaded and what slides in
// (a pushed screen, the side menu) has come to rest.
async function atRest(page) {
  await caughtUp(page);
  await page.evaluate(() => document.fonts.ready);
  // At rest: no transition or animation running, and every box of the phone's screen where it was a
  // few frames ago.
  await page.waitForFunction(
    () => {
      if (document.getAnimations().some((a) => a.playState === "running")) return false;
      const boxes = [...document.querySelectorAll("#screen [data-id]")]
        .map((e) => {
          const r = e.getBoundingClientRect();
          return `${r.left},${r.top},${r.width},${r.height}`;
        })
        .join(";");
      const last = window.__looksAtRest;
      if (!last || last.boxes !== boxes) {
        window.__looksAtRest = { boxes, frames: 0 };
        return false;
      }
      return ++last.frames >= 3;
    },
    null,
    { polling: "raf", timeout: STEP_TIMEOUT },
  );
}

// Fails when the screen shows what looksProblems finds.
export async function expectLooksRight(page, what) {
  const icons = await iconContrastProblems(page);
  const problems = [...(await looksProblems(page)), ...icons.out];
  if (problems.length) fail(`${what}:\n  ` + problems.join("\n  "));
  console.log(`ok - ${what} looks right` + (icons.checked ? ` (${icons.checked} icons stand out from the dark background)` : ""));
}

async function lookAt(page, shot, what) {
  await atRest(page);
  await page.locator("#device").screenshot({ path: join(screenshotFolder(), shot + ".png") });
  await expectLooksRight(page, what);
}

// The lists overview as a person reads it: every list's name starts at one left edge, with or without
// an icon, and its dates are written as the app's language writes a date (medium style): the seed's
// trip starts in 10 days and ends in 17, "City weekend" was made 7 days ago.
async function lookAtOverviewRows(page, what, language, names) {
  const problems = await page.evaluate(({ language, names }) => {
    const out = [];
    const cells = [...document.querySelectorAll('#screen [data-kind="KITPacklistMultiLineTableViewCell"]')];
    const spans = cells.flatMap((c) => [...c.querySelectorAll(".label > span")]);
    const edges = [];
    for (const name of names) {
      const span = spans.find((s) => s.textContent === name);
      if (span) edges.push([name, span.parentElement.getBoundingClientRect().left]);
      else out.push(`the list "${name}" has no row`);
    }
    for (const [name, left] of edges)
      if (Math.abs(left - edges[0][1]) > 0.5)
        out.push(`the name "${name}" starts at ${left.toFixed(1)}, "${edges[0][0]}" at ${edges[0][1].toFixed(1)}`);
    const medium = new Intl.DateTimeFormat(language, { dateStyle: "medium" });
    const texts = spans.map((s) => s.textContent);
    for (const [date, days] of [["the trip's start", 10], ["the trip's end", 17], ["the creation date", -7]]) {
      const text = medium.format(new Date(Date.now() + days * 24 * 3600 * 1000));
      if (!texts.some((t) => t.includes(text))) out.push(`${date} is not written "${text}": ${texts.join(" | ")}`);
    }
    return out;
  }, { language, names });
  if (problems.length) fail(`${what}:\n  ` + problems.join("\n  "));
  console.log(`ok - ${what}: the names start at one edge, the dates read as the language writes them`);
}

// The widget's tile in the home strip: every text it shows lies inside the tile's padding, none cut
// by its edge, and the next trip's name shows whole (a widget shrinks a text before it cuts it).
async function lookAtWidget(page, shot, what, name) {
  const host = page.locator('.widget-host:not(.placeholder)');
  await page.locator(`.widget-host:not(.placeholder)[data-text*="${name}"]`).waitFor();
  // Fitted in the frame after it was drawn, and again once its faces have loaded.
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await host.screenshot({ path: join(screenshotFolder(), shot + ".png") });
  const problems = await page.evaluate((name) => {
    const tile = document.querySelector(".widget-host:not(.placeholder)").shadowRoot.querySelector(".widget-tile");
    const out = [];
    const t = tile.getBoundingClientRect();
    const st = getComputedStyle(tile);
    const inner = {
      left: t.left + parseFloat(st.paddingLeft), right: t.right - parseFloat(st.paddingRight),
      top: t.top + parseFloat(st.paddingTop), bottom: t.bottom - parseFloat(st.paddingBottom),
    };
    let whole = false;
    for (const e of tile.querySelectorAll(".widget-text")) {
      if (e.getClientRects().length === 0) continue;
      const r = e.getBoundingClientRect();
      if (r.left < inner.left - 1 || r.right > inner.right + 1 || r.top < inner.top - 1 || r.bottom > inner.bottom + 1)
        out.push(`the text "${e.textContent}" runs out of the tile (${r.top.toFixed(1)}-${r.bottom.toFixed(1)} in ${inner.top.toFixed(1)}-${inner.bottom.toFixed(1)})`);
      if (e.textContent === name) {
        whole = true;
        if (e.scrollHeight > e.clientHeight + 1 || e.scrollWidth > e.clientWidth + 1) out.push(`the name "${name}" is cut`);
      }
    }
    if (!whole) out.push(`the name "${name}" does not show`);
    return out;
  }, name);
  if (problems.length) fail(`${what}:\n  ` + problems.join("\n  "));
  console.log(`ok - ${what} looks right`);
}

async function openFromSideMenu(page, identifier) {
  // A tap while a screen still moves reaches nothing: the menu button waits for it to stop.
  await settled(page);
  await page.locator('button[data-ax="menu"]').first().click();
  await waitForFront(page, true, "the side menu opens");
  await tapCenter(page, page.locator(`[data-ax="${identifier}"]`).first());
  await waitForFront(page, false, "the side menu closes");
}

// What a person sees while typing into the focused field and deleting it again, with every answer of
// the app coming late: the field shows what was there and each typed letter at once, never less (no
// blank, no older text from a snapshot taken before the typing reached the app).
async function typingShowsAtOnce(page, what) {
  const typed = " abc";
  await page.route("**/api/event", async (route) => {
    await new Promise((resolve) => setTimeout(resolve, 150));
    await route.continue();
  });
  // The events and the app's answers (without their snapshots), told when the step fails.
  const traffic = [];
  const sent = (r) => { if (r.url().endsWith("/api/event")) traffic.push(r.postData()); };
  const answered = async (r) => {
    if (!r.url().endsWith("/api/event")) return;
    const head = (await r.json().catch(() => null)) || {};
    delete head.tree;
    traffic.push(`${r.status()} ${JSON.stringify(head)}`);
  };
  page.on("request", sent);
  page.on("response", answered);
  await page.keyboard.press("Control+End");  // the text's end, not its first line's when the name wraps
  await caughtUp(page);
  const before = await page.evaluate(() => {
    const f = document.activeElement;
    window.kitlistShown = [];
    window.kitlistWatching = true;
    const look = () => {
      window.kitlistShown.push(f.value);
      if (window.kitlistWatching) requestAnimationFrame(look);
    };
    look();
    return f.value;
  });
  for (const key of typed) await page.keyboard.type(key, { delay: 40 });
  await caughtUp(page);
  for (let i = 0; i < typed.length; ++i) await page.keyboard.press("Backspace", { delay: 40 });
  await caughtUp(page);
  const shown = await page.evaluate(() => {
    window.kitlistWatching = false;
    return window.kitlistShown;
  });
  await page.unroute("**/api/event");
  page.off("request", sent);
  page.off("response", answered);
  const wrong = shown.find((v) => !v.startsWith(before) || !typed.startsWith(v.slice(before.length)));
  if (wrong !== undefined) fail(`${what}: while typing, the field showed "${wrong}" (it held "${before}"); the events: ${traffic.join(", ")}`);
  if (!shown.includes(before + typed)) fail(`${what}: the typed "${typed}" never showed`);
  expectEqual(shown[shown.length - 1], before, `${what}: typing and deleting it again show every step at once`);
}

// The keys the page draws for the focused field: the phone's layout (letters with shift, numbers and
// symbols, delete, space and return) over the lower part of the screen only, and its keys type into
// the app as the physical keyboard does: what the app holds afterwards is what was tapped.
async function drawnKeysType(page, shot, what) {
  const look = await page.evaluate(() => {
    const kb = document.querySelector("#screen .keyboard");
    if (!kb) return null;
    return {
      keys: [...kb.querySelectorAll("[data-key]")].map((k) => k.dataset.key),
      height: kb.getBoundingClientRect().height,
      screen: document.getElementById("screen").getBoundingClientRect().height,
    };
  });
  if (!look) fail(`${what}: no keys are drawn for the focused field`);
  for (const key of ["#shift", "#numbers", "#delete", "#space", "#return", "q", "a", "m"])
    if (!look.keys.includes(key)) fail(`${what}: the drawn keyboard has no key ${key} (it has ${look.keys.join(" ")})`);
  if (look.height > look.screen * 0.45)
    fail(`${what}: the drawn keyboard covers ${Math.round((100 * look.height) / look.screen)}% of the screen`);
  await page.locator("#device").screenshot({ path: join(screenshotFolder(), shot + ".png") });
  const field = page.locator(".field:focus");
  await page.keyboard.press("End");
  await caughtUp(page);
  const before = await field.inputValue();
  const tap = async (key) => {
    await page.locator(`#screen .keyboard [data-key="${key}"]`).first().click();
  };
  // "Ki7+ x": shift for one capital, the numbers' and the symbols' pages, back to the letters, space.
  for (const key of ["#shift", "k", "i", "#numbers", "7", "#symbols", "+", "#letters", "#space", "x"]) await tap(key);
  await caughtUp(page);
  expectEqual(await field.inputValue(), before + "Ki7+ x", `${what}: the drawn keys type into the app`);
  for (let i = 0; i < 6; ++i) await tap("#delete");
  await caughtUp(page);
  expectEqual(await field.inputValue(), before, `${what}: the drawn delete key deletes in the app`);
  console.log(`ok - ${what}: the drawn keyboard has the phone's layout and types into the app`);
}

// The names the seed program gives the item with notes, in each language.
const KIT_NAMES = {
  en: "Waterproof first-aid kit with blister plasters, bandages and tick tweezers",
  de: "Wasserdichtes Erste-Hilfe-Set mit Blasenpflastern, Verbandsmaterial und Zeckenzange",
  tr: "Su geçirmez ilk yardım çantası: kabarcık bantları, sargı bezleri ve kene cımbızı",
};
const CLOSE = { en: "Close", de: "Schließen", tr: "Kapat" };
// The page's frame button in the phone's frame and in the tablet's.
const FRAME_TOGGLE = { en: ["Tablet", "Phone"], de: ["Tablet", "Smartphone"], tr: ["Tablet", "Telefon"] };
// The seed's next trip, which the widget shows.
const NEXT_TRIP = "Big expedition across the Scandinavian highlands";

// Opens the group "Seed gear" until the row of `item` shows (a tap while the screen still slides in is
// dropped). In pack mode the one-time question how to count comes with the first item rows: its last
// answer keeps counting down.
async function openGroupShowing(page, item, packMode) {
  const row = page.getByText(item, { exact: true });
  const hint = page.locator("[data-alert-action]");
  const answerHint = async () => {
    if (!packMode) return;
    await hint.first().waitFor({ timeout: 1500 }).catch(() => {});
    for (let tries = 0; tries < 10 && (await hint.count()) > 0; ++tries) {
      await hint.last().click({ timeout: 1500 }).catch(() => {});
      await hint.first().waitFor({ state: "detached", timeout: 1000 }).catch(() => {});
    }
  };
  await untilDone(
    async () => {
      await answerHint();
      if (!(await row.count())) await tapCenter(page, page.getByText("Seed gear", { exact: true }).first());
    },
    (timeout) => row.first().waitFor({ timeout }),
    "the group does not open",
  );
  await answerHint();
}

// Opens the item editor of the seeded kit from the inventory shown; returns its name field.
async function openKitEditor(page, language) {
  await openGroupShowing(page, KIT_NAMES[language], false);
  const nameField = page.locator('[data-kind^="FloatingLabelTextField"] > .field').first();
  await untilDone(
    () => tapCenter(page, page.getByText(KIT_NAMES[language], { exact: true }).first()),
    (timeout) => nameField.waitFor({ timeout }),
    "an item row of the inventory opens no item editor",
  );
  return nameField;
}

// Opens a list from the overview and looks at it in pack mode and in plan mode; with `item`, its group
// is opened first (once), so that item's row shows.
async function lookAtList(page, list, tag, where, item) {
  const modeButton = page.locator('[data-ax="switch_to_plan"], [data-ax="switch_to_pack"]').first();
  await untilDone(
    () => tapCenter(page, page.getByText(list, { exact: true }).first()),
    (timeout) => modeButton.waitFor({ timeout }),
    `"${list}" does not open`,
  );
  if (await page.locator('[data-ax="switch_to_pack"]').count()) await page.locator('[data-ax="switch_to_pack"]').first().click();
  await page.locator('[data-ax="switch_to_plan"]').first().waitFor();
  if (item) await openGroupShowing(page, item, true);
  await lookAt(page, `${tag}-pack`, `"${list}" in pack mode ${where}`);
  await page.locator('[data-ax="switch_to_plan"]').first().click();
  await page.locator('[data-ax="switch_to_pack"]').first().waitFor();
  await lookAt(page, `${tag}-plan`, `"${list}" in plan mode ${where}`);
  await page.locator('[data-ax="switch_to_pack"]').first().click();
  await page.locator('[data-ax="switch_to_plan"]').first().waitFor();
  await backToOverview(page);
}

// The app's texts in one language by their keys, as its text tables hold them.
function appTexts(language) {
  const dir = join(process.env.KITLIST_RESOURCES || join(process.cwd(), "..", "..", "resources"), "texts");
  const texts = new Map();
  const unquote = (s) => JSON.parse(`"${s}"`);
  for (const table of ["GUI", "Localizable"]) {
    let key = "", part = null;
    for (const line of readFileSync(join(dir, `${table}.${language}.po`), "utf8").split("\n")) {
      const m = line.match(/^(msgid|msgstr) "(.*)"$/);
      const more = line.match(/^"(.*)"$/);
      if (m && m[1] === "msgid") [key, part] = [unquote(m[2]), "id"];
      else if (m) {
        part = texts.has(key) ? null : "str";
        if (part) texts.set(key, unquote(m[2]));
      } else if (more && part === "id") key += unquote(more[1]);
      else if (more && part === "str") texts.set(key, texts.get(key) + unquote(more[1]));
    }
  }
  return (key) => {
    if (!texts.get(key)) fail(`the ${language} texts have no ${key}`);
    return texts.get(key);
  };
}

// Scrolls the table in front (the last on the page that scrolls down) to its end or its top; the page
// holds only the rows in view, so it waits until the page has sent the new position and shows what
// the app realised for it.
async function scrollToEnd(page, toEnd = true) {
  const moved = await page.evaluate((toEnd) => {
    const tables = [...document.querySelectorAll("#screen .scroll")].filter(
      (t) => t.getClientRects().length > 0 && t.scrollHeight > t.clientHeight + 1,
    );
    const table = tables[tables.length - 1];
    if (!table) return null;
    const before = table.scrollTop;
    table.scrollTop = toEnd ? table.scrollHeight : 0;
    if (table.scrollTop === before) return null;
    return { id: table.dataset.id, at: Math.round(table.scrollLeft) + "," + Math.round(table.scrollTop) };
  }, toEnd);
  await scrolledInApp(page, moved);
}

// Taps the row showing `text` until `done` resolves.
async function tapRow(page, text, done, what, scope = page) {
  await untilDone(() => tapCenter(page, scope.getByText(text, { exact: true }).first()), done, what);
}

// The bar button of the screen in front whose title or label is `text`.
function barButton(page, text) {
  return page.locator(`[data-kind="NavigationBar"] button[aria-label="${text}"], [data-kind="NavigationBar"] button:text-is("${text}")`).last();
}

// Taps `locator` until `gone` has left the page.
async function closeWith(locator, gone, what) {
  await untilDone(
    () => locator.click({ timeout: 1500 }),
    (timeout) => gone.first().waitFor({ state: "detached", timeout }),
    what,
  );
}

// "YYYY-MM-DDTHH:MM" of a moment in local time, as a date-and-time field takes it.
function localInputValue(ms) {
  const d = new Date(ms);
  const two = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

// The screens beyond the overview, the lists and the side menu's, each once: the new-list menu, the
// chooser of a list to copy and the merge screen, a new list with its name field; a list's icon,
// notes, dates and reminder with the permission question; the share sheet, the mail composer's
// preview and the print dialog; a dropped CSV file's question and preview; the settings' lower rows,
// the colour schemes, the backups and a backup's lists, the daily backup; help's questions, the
// welcome pages and the support mail; the item editor's category and location choosers and its
// photo screen; a list's preview.
async function lookAtMoreScreens(page, language, pad, tag, where) {
  const T = appTexts(language);
  const shot = (name) => `${tag}-${name}`;
  const sheet = page.locator(".sheet");
  const alertAction = (text) => page.locator(`[data-alert-action][aria-label="${text}"]`);
  const newListMenu = async (entry) => {
    await untilDone(
      () => page.locator('button[data-ax="new_packlist"]').first().click(),
      (timeout) => alertAction(entry).first().waitFor({ timeout }),
      "the + button shows no new-list menu",
    );
  };

  // "+": its menu, the chooser of the list to copy, the merge screen with two lists marked.
  await newListMenu(T("TXT_CREATE_PACKLIST_FROM_EXISTING_LIST"));
  await lookAt(page, shot("new-list-menu"), `the new-list menu ${where}`);
  await chooseAlertAction(page, T("TXT_CREATE_PACKLIST_FROM_EXISTING_LIST"));
  await sheet.getByText(T("TXT_COPY_LIST"), { exact: true }).first().waitFor();
  await waitInsideScreen(page, sheet.first());
  await lookAt(page, shot("copy-list"), `the chooser of the list to copy ${where}`);
  await closeWith(sheet.locator('[data-kind="NavigationBar"] button').last(), sheet, "the chooser does not close");
  await newListMenu(T("TXT_MERGE_PACKLISTS"));
  await chooseAlertAction(page, T("TXT_MERGE_PACKLISTS"));
  await sheet.getByText(T("TXT_MERGE_LIST"), { exact: true }).first().waitFor();
  await waitInsideScreen(page, sheet.first());
  const marked = (n) => sheet.locator("button", { hasText: T("TXT_MERGE_%d_LISTS").replace("%d", String(n)) }).first();
  await tapRow(page, "City weekend", (timeout) => marked(1).waitFor({ timeout }), "a tap marks no list", sheet);
  await tapRow(page, "Beach holiday", (timeout) => marked(2).waitFor({ timeout }), "a second tap marks no list", sheet);
  await lookAt(page, shot("merge-lists"), `the merge screen with two lists marked ${where}`);
  await closeWith(sheet.locator('[data-kind="NavigationBar"] button').last(), sheet, "the merge screen does not close");

  // A new empty list opens in plan mode with its name field.
  await newListMenu(T("TXT_CREATE_EMPTY_PACKLIST"));
  await chooseAlertAction(page, T("TXT_CREATE_EMPTY_PACKLIST"));
  await page.locator('[data-kind="KITNonResignableTextField"] .field').first().waitFor();
  await lookAt(page, shot("new-list"), `a new list with its name field ${where}`);
  await backToOverview(page);
  await waitOnScreen(page, "City weekend");

  // A list's details in plan mode: its icon, notes, dates and reminder, each on its own screen.
  await untilDone(
    () => tapCenter(page, page.getByText("City weekend", { exact: true }).first()),
    (timeout) => page.locator('[data-ax="switch_to_plan"], [data-ax="switch_to_pack"]').first().waitFor({ timeout }),
    "City weekend does not open",
  );
  if (await page.locator('[data-ax="switch_to_plan"]').count()) await page.locator('[data-ax="switch_to_plan"]').first().click();
  await page.locator('[data-ax="switch_to_pack"]').first().waitFor();
  const close = () => barButton(page, T("TXT_CLOSE"));
  const icon = page.locator('[data-ax^="icon-"]');
  await tapRow(page, T("TXT_PACKLIST_ICON"), (timeout) => icon.first().waitFor({ timeout }), "the icon row opens no chooser");
  await lookAt(page, shot("list-icon"), `the list icon chooser ${where}`);
  await closeWith(close(), icon, "the icon chooser does not close");
  const notes = page.locator('[data-ax="additional_info"]');
  await tapRow(page, T("TXT_ADDITIONAL_INFO"), (timeout) => notes.waitFor({ timeout }), "the notes row opens nothing");
  await page.waitForFunction(() => document.activeElement && document.activeElement.closest('[data-ax="additional_info"]'));
  await page.keyboard.type("Passports, tickets and the charger for the camera", { delay: 10 });
  await page.keyboard.press("Enter");
  await page.keyboard.type("Water the plants", { delay: 10 });
  await lookAt(page, shot("list-notes"), `the list's notes ${where}`);
  await closeWith(close(), notes, "the notes screen does not close");
  const datePicker = page.locator('[data-kind="DatePicker"]');
  await tapRow(page, T("TXT_HOLIDAY_DATE"), (timeout) => datePicker.first().waitFor({ timeout }), "the dates row opens nothing");
  await lookAt(page, shot("list-dates"), `the list's travel dates ${where}`);
  await closeWith(close(), datePicker, "the dates screen does not close");
  const reminderPicker = page.locator('[data-kind="DatePicker"] input[type="datetime-local"]');
  await tapRow(page, T("TXT_PACKING_NOTIFICATION"), (timeout) => reminderPicker.waitFor({ timeout }), "the reminder row opens nothing");
  await waitInsideScreen(page, reminderPicker);
  await lookAt(page, shot("list-reminder"), `the list's reminder ${where}`);
  // A reminder 10 minutes ahead (none comes while the block runs) asks for permission once closed.
  const at = Math.floor(Date.now() / 60000) * 60000 + 10 * 60000;
  await reminderPicker.fill(localInputValue(at));
  await reminderPicker.dispatchEvent("change");
  await page.waitForFunction(
    (value) => document.querySelector('[data-kind="DatePicker"] input[type="datetime-local"]').value === value,
    localInputValue(at),
  );
  await closeWith(close(), reminderPicker, "the reminder screen does not close");
  const allow = page.locator("#permission .prompt-allow");
  await allow.waitFor();
  await lookAt(page, shot("permission"), `the question whether the app may remind ${where}`);
  await allow.click();
  await page.locator("#permission .prompt").waitFor({ state: "detached" });
  await lookAt(page, shot("list-details"), `the list's details with notes and a reminder ${where}`);

  // Pack mode's share sheet, the mail composer's preview and the print dialog.
  await page.locator('[data-ax="switch_to_pack"]').first().click();
  await page.locator('[data-ax="switch_to_plan"]').first().waitFor();
  const panel = page.locator(".share-panel");
  const share = async (activity, next) => {
    await untilDone(
      () => page.locator('button[data-ax="toolbar_share"]').click({ timeout: 1500 }),
      (timeout) => panel.waitFor({ timeout }),
      "the share button opens no share sheet",
    );
    if (!activity) return;
    await untilDone(
      () => panel.getByRole("button", { name: activity, exact: true }).last().click({ timeout: 1500 }),
      (timeout) => panel.waitFor({ state: "detached", timeout }),
      `${activity} does not close the share sheet`,
    );
    // Grouping is asked only when it matters.
    const groups = [T("TXT_PRINT_GROUP_CATEGORIES"), T("TXT_CATEGORIES")].map((t) => `[data-alert-action][aria-label="${t}"]`).join(", ");
    await untilDone(
      async () => {
        if ((await page.locator(groups).count()) > 0) await page.locator(groups).first().click({ timeout: 1500 });
      },
      (timeout) => next.waitFor({ timeout }),
      `${activity} shows nothing`,
    );
  };
  await share(null);
  await lookAt(page, shot("share"), `the share sheet ${where}`);
  await expectPanelWords(page, panel, language, ["saveToFiles", "cancel"], `the share sheet ${where}`);
  await closeWith(panel.locator("button").last(), panel, "Cancel does not close the share sheet");
  const mail = page.locator(".mail-panel");
  await share(T("TXT_PRINTABLE_EMAIL"), mail);
  await page.frameLocator('iframe[data-ax="mail-body"]').locator("table").first().waitFor();
  await lookAt(page, shot("mail"), `the mail composer's preview ${where}`);
  await expectMessageFits(page, `the mail composer's message ${where}`);
  await expectPanelWords(page, mail, language, ["to", "subject", "mailNote", "saveDraft", "cancel"], `the mail composer ${where}`);
  await closeWith(page.locator('[data-ax="mail-cancel"]'), mail, "Cancel does not close the mail composer");
  const print = page.locator(".print-panel");
  await share(T("TXT_PRINT"), print);
  await lookAt(page, shot("print"), `the print dialog ${where}`);
  await expectPanelWords(page, print, language, ["printGo", "saveHtml", "cancel"], `the print dialog ${where}`);
  const printTitle = await print.locator(".print-title").textContent();
  if (!printTitle.includes(PANEL_WORDS[language].print)) fail(`the print dialog ${where} is titled "${printTitle}"`);
  await closeWith(print.locator("button").last(), print, "Cancel does not close the print dialog");
  await backToOverview(page);
  await waitOnScreen(page, "City weekend");

  // A dropped CSV file: the question, then the preview of its items; Cancel imports nothing.
  await dropFileOnPage(page, "../fixtures/archive/alpaca_items.csv", "alpaca_items.csv");
  await alertAction(T("TXT_IMPORT")).first().waitFor();
  await lookAt(page, shot("csv-question"), `the question whether to import a CSV file ${where}`);
  await chooseAlertAction(page, T("TXT_IMPORT"));
  const csvRows = page.locator('[data-kind="TitleSubtitleTableViewCell"]');
  await csvRows.first().waitFor();
  await lookAt(page, shot("csv-import"), `the CSV file's preview ${where}`);
  await closeWith(barButton(page, T("TXT_CANCEL")), csvRows, "Cancel does not close the CSV preview");

  // The settings' lower rows, the colour schemes, the backups with a backup's lists, the daily backup.
  await openFromSideMenu(page, "settings");
  const settingsBack = page.locator("[data-back]");
  await tapRow(page, T("TXT_COLORSCHEME"), (timeout) => settingsBack.first().waitFor({ timeout }), "the colour scheme's row opens nothing");
  await lookAt(page, shot("color-schemes"), `the colour schemes ${where}`);
  await closeWith(settingsBack.first(), settingsBack, "back does not return to the settings");
  await scrollToEnd(page);
  await lookAt(page, shot("settings-end"), `the settings' last rows ${where}`);
  await tapRow(page, T("TXT_CREATE_BACKUP"), (timeout) => alertAction(T("TXT_OK")).first().waitFor({ timeout }), "\"Back up now\" says nothing");
  await chooseAlertAction(page, T("TXT_OK"));
  await scrollToEnd(page);
  const backupFolder = sheet.getByText(new RegExp("^" + T("TXT_BACKUP_FROM") + " ")).first();
  await tapRow(page, T("TXT_RESTORE_PACKLISTS"), (timeout) => backupFolder.waitFor({ timeout }), "the restore row opens no backups");
  await waitInsideScreen(page, sheet.first());
  await lookAt(page, shot("backups"), `the backups to restore from ${where}`);
  await untilDone(
    () => tapCenter(page, backupFolder),
    (timeout) => sheet.getByText("City weekend", { exact: true }).first().waitFor({ timeout }),
    "a backup shows no lists",
  );
  await lookAt(page, shot("backup-lists"), `a backup's lists ${where}`);
  await untilDone(
    () => sheet.locator("[data-back]").first().click({ timeout: 1500 }),
    (timeout) => backupFolder.waitFor({ timeout }),
    "back does not return to the backups",
  );
  await closeWith(sheet.locator('[data-kind="NavigationBar"] button').last(), sheet, "Cancel does not close the backups");
  await scrollToEnd(page);
  await tapRow(page, T("TXT_AUTOMATIC_BACKUPS"), (timeout) => settingsBack.first().waitFor({ timeout }), "the daily backup's row opens nothing");
  await lookAt(page, shot("automatic-backups"), `the daily backup ${where}`);
  await closeWith(settingsBack.first(), settingsBack, "back does not return to the settings");

  // Help: its questions and answers, the welcome pages and the support mail's composer.
  await openFromSideMenu(page, "help");
  await tapRow(page, T("TXT_FAQ"), (timeout) => settingsBack.first().waitFor({ timeout }), "the questions do not open");
  await lookAt(page, shot("faq"), `the questions and answers ${where}`);
  await closeWith(settingsBack.first(), settingsBack, "back does not return to help");
  const welcomeClose = page.locator('button[data-ax="close"]');
  await untilDone(
    () => tapCenter(page, page.locator('[data-ax="welcome"]')),
    (timeout) => welcomeClose.waitFor({ timeout }),
    "the welcome pages do not open",
  );
  await lookAt(page, shot("welcome"), `the welcome pages ${where}`);
  await closeWith(welcomeClose, welcomeClose, "Close does not close the welcome pages");
  await untilDone(
    () => tapCenter(page, page.locator('[data-ax="support"]')),
    (timeout) => mail.waitFor({ timeout }),
    "the support row opens no mail composer",
  );
  await lookAt(page, shot("support-mail"), `the support mail's composer ${where}`);
  await closeWith(page.locator('[data-ax="mail-cancel"]'), mail, "Cancel does not close the mail composer");

  // The item editor's category and location choosers and its photo screen, with a photo taken with
  // Chromium's fake camera.
  await openFromSideMenu(page, "inventorylist");
  // The new item's editor: the toolkit's Cancel speaks the language of the title and of Create beside it.
  const newItemTitle = page.locator(".bar-title", { hasText: T("TXT_NEW_ITEM") }).first();
  await untilDone(
    () => page.locator('button[data-ax="toolbar_add"], button[data-ax="toolbar_new_item"]').first().click({ timeout: 1500 }),
    (timeout) => newItemTitle.waitFor({ timeout }),
    "+ opens no new item's editor",
  );
  await barButton(page, T("TXT_CREATE")).waitFor();
  const bar = await page.locator('[data-kind="NavigationBar"]').last().evaluate((b) =>
    [...b.querySelectorAll("button")].map((x) => x.getAttribute("aria-label") || x.textContent.trim()));
  if (!bar.includes(T("TXT_CANCEL"))) fail(`the new item's bar shows ${JSON.stringify(bar)}, not "${T("TXT_CANCEL")}" ${where}`);
  await lookAt(page, shot("item-new"), `the new item's editor ${where}`);
  await closeWith(barButton(page, T("TXT_CANCEL")), newItemTitle, `${T("TXT_CANCEL")} does not close the new item's editor`);
  console.log(`ok - the new item's bar reads ${JSON.stringify(bar)} ${where}`);
  const nameField = await openKitEditor(page, language);
  const editorBack = page.locator("[data-back]");
  await scrollToEnd(page);
  const picker = page.locator("#screen select.picker-column");
  await tapRow(page, T("TXT_CATEGORY"), (timeout) => picker.first().waitFor({ timeout }), "the category row opens no picker");
  await lookAt(page, shot("item-category"), `the item's category picker ${where}`);
  await closeWith(page.locator(`#screen button:text-is("${T("TXT_DONE")}")`).last(), picker, "Done does not close the category picker");
  for (const [key, name] of [["TXT_CREATE_NEW_CATEGORY", "category"], ["TXT_CREATE_NEW_STORAGELOCATION", "location"]]) {
    await scrollToEnd(page);
    await untilDone(
      () => page.locator(`#screen [aria-label="${T(key)}"]`).first().click({ timeout: 1500 }),
      (timeout) => editorBack.first().waitFor({ timeout }),
      `the ${name} row's + opens no editor`,
    );
    // With locations no item uses, a hint comes over the location's editor once its push has settled.
    const hint = alertAction(T("TXT_OK")).first();
    if (name === "location" && (await hint.waitFor({ timeout: 4000 }).then(() => true, () => false))) {
      await lookAt(page, shot("item-location-hint"), `the hint on unused locations ${where}`);
      await chooseAlertAction(page, T("TXT_OK"));
    }
    await lookAt(page, shot(`item-new-${name}`), `the editor of a new ${name} ${where}`);
    await closeWith(editorBack.first(), editorBack, `back does not return from the new ${name}`);
  }
  // The photo screen, on the tablet in the editor's popover. Right after back, the new location's
  // editor may still be leaving and lie over the photo row: a tap there takes nothing and is tried again.
  await lookAtPhotoScreen(page, language, T, shot, where, editorBack);
  await closeWith(barButton(page, T("TXT_CLOSE")), nameField, "the item editor does not close");

  // A list's preview with its menu, from the overview.
  await openFromSideMenu(page, "lists");
  await waitOnScreen(page, "Beach holiday");
  const previewMenu = page.locator(".context-menu");
  await untilDone(
    async () => {
      const box = await page.getByText("Beach holiday", { exact: true }).first().boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { button: "right" });
    },
    (timeout) => page.locator("[data-menu-preview]").first().waitFor({ timeout }),
    "a right click on a list row opens no preview",
  );
  await lookAt(page, shot("list-preview"), `a list's preview ${where}`);
  await page.keyboard.press("Escape");
  await previewMenu.waitFor({ state: "detached" });
}

// The item editor's photo screen with a photo taken with Chromium's fake camera: the shutter's first tap
// takes it (the shutter waits until the picker has come in); a file of another type dropped on the file
// picker is refused in the language's words; back to the editor.
async function lookAtPhotoScreen(page, language, T, shot, where, editorBack) {
  await scrollToEnd(page);
  const cameraView = page.locator(".camera-panel");
  const uploads = [];
  const countUpload = (r) => { if (r.url().includes("/api/upload?rev=")) uploads.push(r.status()); };
  page.on("response", countUpload);
  await tapRow(page, T("TXT_ADD_PHOTO"), (timeout) => cameraView.waitFor({ timeout }), "the photo row opens no camera view");
  await page.waitForFunction(() => {
    const video = document.querySelector(".camera-panel video");
    return video && video.videoWidth > 0;
  });
  await page.locator('.camera-panel [data-ax="shutter"]:not([disabled])').click();
  await cameraView.waitFor({ state: "detached" });
  expectEqual(JSON.stringify(uploads), "[200]", `the shutter's first tap takes the photo ${where}`);
  await page.waitForFunction(() =>
    [...document.querySelectorAll('#screen [data-kind="ImageView"] img')].some((i) => i.getBoundingClientRect().width > 100));
  await lookAt(page, shot("item-photo"), `the item's photo screen ${where}`);

  const filePicker = page.locator(".picker-panel[data-ready]");
  await untilDone(
    () => page.locator(`button.bar-button[aria-label="${T("TXT_FILES")}"]`).first().click({ timeout: 1000 }),
    (timeout) => filePicker.waitFor({ timeout }),
    `the photo screen's Files button opens no file picker ${where}`,
  );
  await dropFileOnPage(page, "../fixtures/archive/alpaca_items.csv", "alpaca_items.csv");
  await filePicker.locator(".picker-note", { hasText: PANEL_WORDS[language].wrongType }).waitFor();
  await expectPanelWords(page, filePicker, language, ["wrongType", "cancel"], `the file picker's refusal ${where}`);
  page.off("response", countUpload);
  await closeWith(filePicker.locator("button", { hasText: PANEL_WORDS[language].cancel }), filePicker,
    "Cancel does not close the file picker");

  await closeWith(editorBack.first(), editorBack, "back does not return from the photo screen");
  // Back in the editor (on the tablet still in its popover), whose photo row shows the photo.
  await page.locator('[data-kind^="FloatingLabelTextField"] > .field').first().waitFor();
  await page.getByText(T("TXT_ADD_PHOTO"), { exact: true }).first().waitFor({ state: "detached" });
  await page.getByText(T("TXT_PHOTO"), { exact: true }).first().waitFor();
  console.log(`ok - the photo taken shows in the item editor ${where}`);
}

// The words the page writes itself on the panels it draws over the phone, as a person of each language
// reads them.
const PANEL_WORDS = {
  en: {
    cancel: "Cancel", saveToFiles: "Save to Files", print: "Print", to: "To:", subject: "Subject:",
    mailNote: "This page cannot send mail: the message is saved as a draft to send from your mail program.",
    saveDraft: "Save Draft", printGo: "Print…", saveHtml: "Save as HTML",
    wrongType: "This picker doesn’t take files of this type.",
  },
  de: {
    cancel: "Abbrechen", saveToFiles: "In Dateien speichern", print: "drucken", to: "An:", subject: "Betreff:",
    mailNote: "Diese Seite kann keine Mails senden: Die Nachricht wird als Entwurf gespeichert, den du aus deinem Mailprogramm senden kannst.",
    saveDraft: "Entwurf speichern", printGo: "Drucken …", saveHtml: "Als HTML speichern",
    wrongType: "Dateien dieses Typs können hier nicht ausgewählt werden.",
  },
  tr: {
    cancel: "İptal", saveToFiles: "Dosyalar'a Kaydet", print: "yazdır", to: "Kime:", subject: "Konu:",
    mailNote: "Bu sayfa e-posta gönderemez: İleti, mail programından gönderebilmen için taslak olarak kaydedilir.",
    saveDraft: "Taslağı Kaydet", printGo: "Yazdır…", saveHtml: "HTML olarak kaydet",
    wrongType: "Bu türdeki dosyalar burada seçilemez.",
  },
};

// The panel shows each of `keys`' words in `language`, and none of the English ones in another language.
async function expectPanelWords(page, panel, language, keys, what) {
  const texts = await panel.first().evaluate((p) =>
    [...p.querySelectorAll("*")].filter((e) => e.children.length === 0 && e.textContent.trim()).map((e) => e.textContent.trim()));
  for (const key of keys) {
    const word = PANEL_WORDS[language][key];
    if (!texts.includes(word)) fail(`${what} does not show "${word}": ${texts.join(" | ")}`);
  }
  if (language !== "en") {
    const english = Object.values(PANEL_WORDS.en).filter((w) => texts.includes(w));
    if (english.length) fail(`${what} still shows in English: ${english.join(" | ")}`);
  }
  console.log(`ok - ${what} shows its own words in ${language}`);
}

// Reminders that came due while kitlist was not running arrive as it starts (the seed sets them on a
// clock two minutes behind): their banners over the phone lie on its screen, apart, their texts whole
// and in the app's language; the close button takes each away.
async function lookAtDueReminders(s, language, pad, dark, tag, where) {
  const T = appTexts(language);
  const home = s.tempDir("kitlist-journey-looks-reminders-");
  seedReminders(home, ["--came-due"], { LANGUAGE: language });
  const app = s.start(config.app, home, { LANGUAGE: language });
  const page = await s.openPage(await app.address);
  if (pad) {
    await page.locator("#frame-toggle").click();
    await page.locator("#device.pad").waitFor();
  }
  await page.emulateMedia({ colorScheme: dark ? "dark" : "light" });
  await page.waitForFunction((dark) => document.getElementById("screen").style.colorScheme === (dark ? "dark" : "light"), dark);
  await waitOnScreen(page, "Ski trip");
  const banner = (uuid) => page.locator(`#banners .note[data-identifier="${uuid}"]`);
  for (const uuid of ["seed-ski", "seed-camping"]) await banner(uuid).waitFor();
  await lookAt(page, `${tag}-reminder-banners`, `the banners of reminders that came due ${where}`);
  for (const [uuid, list] of [["seed-ski", "Ski trip"], ["seed-camping", "Camping weekend"]]) {
    expectEqual(await banner(uuid).locator(".note-title").textContent(), T("TXT_PACKLIST_NOTIFICATION_TEXT").replace("%@", list),
      `the banner of "${list}" names it ${where}`);
    expectEqual((await banner(uuid).locator(".note-action").allTextContents()).join("|"),
      ["TXT_PLUS_15_MINUTES", "TXT_PLUS_1_HOUR", "TXT_PLUS_1_DAY"].map(T).join("|"), `the banner of "${list}" offers the snoozes ${where}`);
    expectEqual(await banner(uuid).locator(".note-close").getAttribute("aria-label"), CLOSE[language],
      `the banner of "${list}" names its close button ${where}`);
  }
  // The trip line under the title: the days until the trip as the language counts them.
  const body = await banner("seed-ski").locator(".note-body").textContent();
  const days = new RegExp(T("TXT_IN_X_DAYS").replace(/[.*+?^${}()|[\]\\]/g, "\\$&").replace("%d", "\\d+"));
  if (!days.test(body)) fail(`the banner's trip line is not written in ${language} ${where}: ${body}`);
  console.log(`ok - the banner's trip line reads in ${language}: ${body}`);
  for (const uuid of ["seed-ski", "seed-camping"]) {
    await banner(uuid).locator(".note-close").click();
    await banner(uuid).waitFor({ state: "detached" });
  }
  await page.context().close();
  await app.stop("kitlist with the reminders that came due ends cleanly on SIGINT");
}

// The mail composer's message, drawn in its own frame, fits the frame's width: no sideways scroll.
async function expectMessageFits(page, what) {
  const frame = await (await page.locator('iframe[data-ax="mail-body"]').elementHandle()).contentFrame();
  const size = await frame.evaluate(() => ({ scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth }));
  if (size.scroll > size.client + 1) fail(`${what} scrolls sideways (${size.scroll} in ${size.client})`);
  console.log(`ok - ${what} fits its frame's width`);
}

// The device's frame lies wholly inside the window (the page scales it down where the window is too
// small for it); returns where it lies, in the window's pixels, and its scale.
async function expectFrameInWindow(page, what) {
  const at = await page.waitForFunction(() => {
    const r = document.getElementById("device").getBoundingClientRect();
    const inside = r.left >= 0 && r.top >= 0 && r.right <= document.documentElement.clientWidth + 0.5 &&
      r.bottom <= window.innerHeight + 0.5;
    return inside && { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: window.innerWidth, height: window.innerHeight,
      scale: Number(document.getElementById("device").dataset.scale || 1) };
  }, null, { timeout: STEP_TIMEOUT }).then((h) => h.jsonValue()).catch(async () => {
    const r = await page.evaluate(() => JSON.stringify(document.getElementById("device").getBoundingClientRect()));
    fail(`${what}: the frame does not lie inside the ${await page.evaluate(() => `${window.innerWidth}×${window.innerHeight}`)} window: ${r}`);
  });
  const f = (n) => n.toFixed(1);
  console.log(`ok - ${what}: the frame lies inside the ${at.width}×${at.height} window ` +
    `(left ${f(at.left)}, top ${f(at.top)}, right ${f(at.right)}, bottom ${f(at.bottom)}, scale ${at.scale.toFixed(3)})`);
  return at;
}

// Small windows: in a window 360 pixels wide the phone's frame is drawn smaller and whole, and taps
// still land where they show; in a window 1080 pixels tall the tablet's frame fits, and its share
// popover shows every choice down to Cancel. Each is saved as a screenshot of the whole window.
async function lookAtSmallWindows(page, language) {
  const cancelWord = PANEL_WORDS[language].cancel;
  const before = page.viewportSize();
  const toFrame = async (pad) => {
    if ((await page.locator("#device.pad").count() > 0) === pad) return;
    await page.locator("#frame-toggle").click();
    await page.locator(pad ? "#device.pad" : "#device:not(.pad)").waitFor();
  };
  await toFrame(false);
  await page.setViewportSize({ width: 360, height: 740 });
  await expectFrameInWindow(page, `the phone in a window 360 pixels wide (${language})`);
  // A tap on the menu button and one on a row of the menu land where they are drawn.
  await openFromSideMenu(page, "lists");
  await waitOnScreen(page, "Beach holiday");
  await atRest(page);
  await page.screenshot({ path: join(screenshotFolder(), `${language}-window-360.png`) });
  await expectLooksRight(page, `the lists overview in a window 360 pixels wide (${language})`);

  await page.setViewportSize({ width: 1280, height: 1080 });
  await toFrame(true);
  await expectFrameInWindow(page, `the tablet in a window 1080 pixels tall (${language})`);
  await untilDone(
    () => tapCenter(page, page.getByText("Beach holiday", { exact: true }).first()),
    (timeout) => page.locator('[data-ax="switch_to_plan"], [data-ax="switch_to_pack"]').first().waitFor({ timeout }),
    "Beach holiday does not open",
  );
  if (await page.locator('[data-ax="switch_to_pack"]').count()) await page.locator('[data-ax="switch_to_pack"]').first().click();
  await page.locator('[data-ax="switch_to_plan"]').first().waitFor();
  const panel = page.locator(".share-panel");
  await untilDone(
    async () => {
      const hint = page.locator("[data-alert-action]");
      if ((await hint.count()) > 0) await hint.last().click({ timeout: 1500 }).catch(() => {});
      await page.locator('button[data-ax="toolbar_share"]').click({ timeout: 1500 });
    },
    (timeout) => panel.waitFor({ timeout }),
    "the share button opens no share sheet",
  );
  await atRest(page);
  await page.screenshot({ path: join(screenshotFolder(), `${language}-window-1080-share.png`) });
  await expectLooksRight(page, `the tablet's share popover in a window 1080 pixels tall (${language})`);
  // Its last choice, Cancel, shows whole inside the popover, the screen and the window, and takes the tap.
  const cancel = panel.getByRole("button", { name: cancelWord, exact: true });
  const seen = await cancel.evaluate((b) => {
    const r = b.getBoundingClientRect(), p = b.closest(".share-panel").getBoundingClientRect();
    const s = document.getElementById("screen").getBoundingClientRect();
    const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return r.height > 0 && r.top >= Math.max(p.top, s.top) - 0.5 && r.bottom <= Math.min(p.bottom, s.bottom, window.innerHeight) + 0.5 &&
      !!hit && b.contains(hit);
  });
  if (!seen) fail(`the tablet's share popover (${language}) does not show "${cancelWord}" whole in a window 1080 pixels tall`);
  console.log(`ok - the tablet's share popover shows "${cancelWord}" in a window 1080 pixels tall (${language})`);
  await closeWith(cancel, panel, "Cancel does not close the share sheet");
  await backToOverview(page);
  await page.setViewportSize(before);
}

// Every screen in one language: the overview, the side menu, both lists in pack and plan mode, the
// inventory with an item's editor, the settings, help and info; in the phone's and the tablet's
// frame, bright and dark.
export async function looksJourney(s, language) {
  const home = s.seededHome("kitlist-journey-looks-", { env: { KITLIST_SEED_LOOKS: "1" } });
  const app = s.start(config.app, home, { LANGUAGE: language });
  const address = await app.address;
  // The widget's tile is drawn in a closed shadow tree: opened here, so the checks can look inside.
  // Chromium's fake camera, allowed without asking, for the item's photo screen.
  const page = await s.openPage(address, {
    browserArgs: ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"],
    initScript: () => {
      const attach = Element.prototype.attachShadow;
      Element.prototype.attachShadow = function (options) { return attach.call(this, { ...options, mode: "open" }); };
    },
  });
  {
    await page.locator('button[data-ax="menu"]').first().waitFor();
    await waitOnScreen(page, "Beach holiday");
    for (const pad of [false, true]) {
      if (pad) {
        await page.locator("#frame-toggle").click();
        await page.locator("#device.pad").waitFor();
      }
      // The page's own button names the other frame in the app's language.
      expectEqual(await page.locator("#frame-toggle").textContent(), FRAME_TOGGLE[language][pad ? 1 : 0],
        `the frame button in the ${pad ? "tablet" : "phone"} frame reads in ${language}`);
      for (const dark of [false, true]) {
        await page.emulateMedia({ colorScheme: dark ? "dark" : "light" });
        await page.waitForFunction((dark) => document.getElementById("screen").style.colorScheme === (dark ? "dark" : "light"), dark);
        const tag = `${language}-${pad ? "tablet" : "phone"}-${dark ? "dark" : "bright"}`;
        const where = `(${language}, ${pad ? "tablet" : "phone"}, ${dark ? "dark" : "bright"})`;
        await openFromSideMenu(page, "lists");
        await waitOnScreen(page, "Beach holiday");
        await lookAt(page, `${tag}-lists`, `the lists overview ${where}`);
        await lookAtOverviewRows(page, `the lists overview ${where}`, language, ["Beach holiday", "City weekend", NEXT_TRIP]);
        await lookAtWidget(page, `${tag}-widget`, `the widget's tile ${where}`, NEXT_TRIP);
        await expectHomeTextsReadable(page, `the home strip beside the frame ${where}`);
        await page.locator('button[data-ax="menu"]').first().click();
        await waitForFront(page, true, "the side menu opens");
        await lookAt(page, `${tag}-menu`, `the side menu ${where}`);
        await tapCenter(page, page.locator('[data-ax="lists"]').first());
        await waitForFront(page, false, "the side menu closes");
        await lookAtList(page, "Beach holiday", `${tag}-beach`, where);
        // Its header row has the created and last-edited lines; an item has notes and a long name.
        await lookAtList(page, "City weekend", `${tag}-city`, where, KIT_NAMES[language]);
        for (const screenName of ["inventorylist", "settings", "help", "info"]) {
          await openFromSideMenu(page, screenName);
          await lookAt(page, `${tag}-${screenName}`, `the screen "${screenName}" ${where}`);
          if (screenName !== "inventorylist") continue;
          // The item editor: its name and notes with their floating titles above them.
          const nameField = await openKitEditor(page, language);
          await lookAt(page, `${tag}-item`, `the item editor ${where}`);
          if (!pad && !dark) {
            await nameField.click();
            await page.waitForFunction(() => document.activeElement && document.activeElement.matches(".field"));
            await typingShowsAtOnce(page, `the item's name ${where}`);
            await drawnKeysType(page, `${tag}-keyboard`, `the item's name ${where}`);
          }
          const close = page.locator(`[data-kind="NavigationBar"] button[aria-label="${CLOSE[language]}"]`);
          await close.first().click();
          await nameField.waitFor({ state: "detached" });
        }
      }
    }
    // The other screens once per language, each language in another of the frames and modes (the
    // longer German and Turkish texts in the phone's narrower frame).
    const { pad, dark } = { en: { pad: true, dark: true }, de: { pad: false, dark: false }, tr: { pad: false, dark: true } }[language];
    if (!pad) {
      await page.locator("#frame-toggle").click();
      await page.locator("#device:not(.pad)").waitFor();
    }
    await page.emulateMedia({ colorScheme: dark ? "dark" : "light" });
    await page.waitForFunction((dark) => document.getElementById("screen").style.colorScheme === (dark ? "dark" : "light"), dark);
    await openFromSideMenu(page, "lists");
    await waitOnScreen(page, "Beach holiday");
    const frame = pad ? "tablet" : "phone", mode = dark ? "dark" : "bright";
    await lookAtMoreScreens(page, language, pad, `${language}-${frame}-${mode}`, `(${language}, ${frame}, ${mode})`);
    await lookAtDueReminders(s, language, pad, dark, `${language}-${frame}-${mode}`, `(${language}, ${frame}, ${mode})`);
    await lookAtSmallWindows(page, language);
  }
}

