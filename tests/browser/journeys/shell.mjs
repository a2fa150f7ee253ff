// The shell's own program (kitlist-shell-demo) shows what the app's screens cannot show yet: the
// token and its address file, requests without the token refused, a second instance, typing, two bar
// items of one title, a long table scrolled in the page, the dark preference; on a second screen
// swipes, menus, pickers, sheets, uploads and popovers; on a third page swipes, pans and long presses,
// a symbol, the keys with a toolbar above them, a mail draft and printing.
import { existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { STEP_TIMEOUT, closeFirstUnanswered, config, drag, expectEqual, fail } from "./support.mjs";

// The words of an RFC 2047 header value, decoded and joined.
function decodeWords(value) {
  const words = [...value.matchAll(/=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=/g)];
  if (words.length === 0) return value;
  return Buffer.concat(words.map((w) => Buffer.from(w[1], "base64"))).toString("utf8");
}

// The third demo screen: a pager, views with pan and long-press recognisers, a symbol, a toolbar
// above the keyboard, the mail composer and the print dialog.
async function moreSteps(page) {
  await page.locator('button[data-ax="more"]').click();
  const waitResult = (text) =>
    page.waitForFunction((t) => {
      const s = document.querySelector('[data-ax="result"] span');
      return s && s.textContent === t;
    }, text);

  const pager = page.locator("[data-pager][data-page-count]");
  await pager.waitFor();
  expectEqual(await pager.getAttribute("data-page-count"), "3", "the pager tells how many pages it has");
  const pbox = await pager.boundingBox();
  await drag(page, pbox.x + pbox.width - 40, pbox.y + pbox.height / 2, -200, 0);
  await waitResult("page 2");
  await page.waitForFunction(() => document.querySelector("[data-pager][data-page-count]").dataset.pageIndex === "1");
  console.log("ok - a swipe turns the pager's page");

  const pad = await page.locator('[data-ax="drag-pad"]').boundingBox();
  await drag(page, pad.x + 40, pad.y + 40, 120, 0);
  await waitResult("panned 120,0");
  console.log("ok - a drag reaches the view's pan recogniser");

  const hold = await page.locator('[data-ax="hold-pad"]').boundingBox();
  await page.mouse.move(hold.x + 50, hold.y + 30);
  await page.mouse.down();
  await waitResult("held");
  await page.mouse.up();
  console.log("ok - a press held still reaches the view's long-press recogniser");

  const glyph = page.locator('[data-ax="tick"] svg.glyph');
  await glyph.waitFor();
  expectEqual(await glyph.getAttribute("data-symbol"), "checkmark", "the page draws the symbol's glyph itself");
  const gbox = await glyph.boundingBox();
  if (!gbox || gbox.width < 10 || gbox.height < 10) fail("the symbol's glyph has no size");

  // The keys and the toolbar above them, where the app puts them.
  await page.locator('[data-ax="note"] .field').click();
  const keys = page.locator(".keyboard");
  const done = page.locator('button[data-ax="accessory-done"]');
  await keys.waitFor();
  await done.waitFor();
  const kbox = await keys.boundingBox();
  const dbox = await done.boundingBox();
  if (dbox.y + dbox.height > kbox.y + 0.5) fail("the keys cover the toolbar above them");
  const reachable = await page.evaluate(([x, y]) => {
    const e = document.elementFromPoint(x, y);
    return !!(e && e.closest('[data-ax="accessory-done"]'));
  }, [dbox.x + dbox.width / 2, dbox.y + dbox.height / 2]);
  expectEqual(reachable, true, "the toolbar above the keys is in view and takes taps");
  // The drawn keys type into the field as the browser's keyboard does: shift for one capital, delete,
  // the numbers' layout and back.
  const note = page.locator('[data-ax="note"] .field');
  const before = await note.inputValue();
  for (const key of ["h", "#shift", "i", "#numbers", "7", "#delete", "#space", "#letters", "k"])
    await page.locator(`.keyboard [data-key="${key}"]`).dispatchEvent("pointerdown");
  await page.waitForFunction((length) => {
    const v = document.querySelector('[data-ax="note"] .field').value;
    return v.length === length && v.includes("hI k");
  }, before.length + 4);
  console.log("ok - the drawn keys type into the field");
  expectEqual(await page.locator('.keyboard [data-key="#shift"]').count(), 1, "the letters' layout is back");
  await done.click();
  await waitResult("note done");
  await keys.waitFor({ state: "detached" });
  console.log("ok - the toolbar's item ends editing and the keyboard goes");

  // The mail composer: saved as a draft the person downloads.
  await page.locator('[data-ax="mail"]').click();
  const save = page.locator('[data-ax="mail-save"]');
  await save.waitFor();
  expectEqual(await page.locator('[data-ax="mail-body"]').textContent(), "Socken\nZahnbürste ✓\n", "the composer shows the app's message");
  const [download] = await Promise.all([page.waitForEvent("download"), save.click()]);
  expectEqual(download.suggestedFilename(), "Packliste für Zürich ✈.eml", "the draft is offered under its subject");
  const eml = readFileSync(await download.path(), "utf8");
  if (!/\r\nX-Unsent: 1\r\n/.test(eml)) fail("the draft is not marked unsent:\n" + eml);
  const subject = eml.match(/\r\nSubject: ((?:.*)(?:\r\n[ \t].*)*)\r\n/);
  expectEqual(subject && decodeWords(subject[1]), "Packliste für Zürich ✈", "the draft's subject reads back exactly");
  await waitResult("mail saved");
  console.log("ok - the app hears that the draft was saved");

  // The print dialog: the browser's own print dialog gets the app's document.
  await page.locator('[data-ax="print"]').click();
  await page.locator('[data-ax="print-go"]').click();
  await waitResult("printed");
  const printed = await page.evaluate(() => {
    const f = document.querySelector("iframe.print-frame");
    const p = f && f.contentDocument && f.contentDocument.getElementById("printed");
    return p ? p.textContent : null;
  });
  expectEqual(printed, "Socks & tent", "the browser printed the app's document");
  console.log("ok - the app hears that the job was printed");
}

export async function shellJourney(s) {
  const home = s.tempDir("kitlist-journey-");
  const app = s.start(config.demo, home);
  const address = await app.address;
  const origin = new URL(address).origin;
  console.log("the program serves " + origin);
  const addressFile = join(home, "tmp", "kitlist-address");
  expectEqual(readFileSync(addressFile, "utf8").trim(), address, "the address file holds the printed address");
  expectEqual(statSync(addressFile).mode & 0o777, 0o600, "only the user can read the address file");

  // Without the token in its header, or with a wrong one, no API call is served: the token as a
  // cookie or in the query of an API call counts for nothing. The page itself loads without it (a
  // reload has only the token the page kept) and sets no cookie.
  const token = new URL(address).searchParams.get("token");
  for (const [path, headers, what] of [
    ["/api/tree", {}, "without the token"],
    ["/api/tree", { "X-Kitlist-Token": "0".repeat(32) }, "with a wrong token"],
    ["/api/tree", { Cookie: "kitlist_token=" + token }, "with the token only as a cookie"],
    ["/api/tree?token=" + token, {}, "with the token only in its query"],
  ]) {
    const res = await fetch(origin + path, { headers });
    expectEqual(res.status, 403, `a request for ${path.split("?")[0]} ${what} is refused`);
  }
  const tree = await fetch(origin + "/api/tree", { headers: { "X-Kitlist-Token": token } });
  expectEqual(tree.status, 200, "the token in its header opens the API");
  expectEqual(tree.headers.get("cache-control"), "no-store", "no answer is kept in a cache");
  expectEqual(tree.headers.get("referrer-policy"), "no-referrer", "no address travels on as a referrer");
  const bare = await fetch(origin + "/");
  expectEqual(bare.status, 200, "the page loads without the token");
  expectEqual(bare.headers.get("set-cookie"), null, "the page sets no cookie");
  const event = await fetch(origin + "/api/event", {
    method: "POST",
    headers: { "Content-Type": "application/json", Origin: origin },
    body: JSON.stringify({ type: "back", rev: 1 }),
  });
  expectEqual(event.status, 403, "an event without the token is refused");

  // The page forbids eval; the journey's own waits need it, so the test context lifts that rule.
  const page = await s.openPage(address);

  const greeting = page.locator('[data-ax="greeting"] span');
  const field = page.locator('[data-ax="name"] .field');
  await greeting.waitFor();
  expectEqual(await greeting.textContent(), "Hello", "the first screen shows its greeting");
  expectEqual(new URL(page.url()).search, "", "the token leaves the address bar");
  expectEqual(await page.locator(".bar-title").first().textContent(), "Greeter", "the navigation bar shows the title");
  expectEqual(await page.evaluate(() => document.cookie), "", "the page holds no cookie");

  // From the reload on, the app's answers pass through here: a snapshot can be shown with a view of the
  // journey's own before the name field (see below).
  const extraView = { id: 2000000001, k: "View", f: [0, 0, 1, 1] };
  let withExtraView = false;
  const addExtraView = (node) => {
    const kids = node.c || [];
    if (kids.some((k) => k.ax === "name")) { node.c = [extraView, ...kids]; return true; }
    return kids.some(addExtraView);
  };
  const fromApp = (url) => url.pathname === "/api/tree" || url.pathname === "/api/event";
  const passOn = async (route) => {
    let response;
    try {
      response = await route.fetch();
    } catch {
      return;  // the page closed while the app held its poll
    }
    let body = await response.body();
    if (withExtraView && response.ok()) {
      const answer = JSON.parse(body.toString());
      if (answer.tree && answer.tree.layers.some((l) => addExtraView(l.view))) body = JSON.stringify(answer);
    }
    await route.fulfill({ response, body }).catch(() => {});
  };
  await page.route(fromApp, passOn);

  // A reload keeps working although the address no longer holds the token.
  await page.reload();
  await greeting.waitFor();
  expectEqual(new URL(page.url()).search, "", "the address bar shows no token after the reload");
  expectEqual(await greeting.textContent(), "Hello", "the page reaches the app again after a reload");
  console.log("ok - the page keeps its token across a reload without showing it");

  // Typing: every key goes to the app; the field refuses digits, and the page shows what the app kept.
  // A view before the field that leaves the page between two keys takes nothing from the field: the
  // page moves no element that stays (a field taken out of the page and put back loses the keyboard,
  // and the keys typed until the app's next snapshot gives it back go to the page's body).
  withExtraView = true;
  await field.click();
  await page.keyboard.type("A");
  const extra = page.locator(`[data-id="${extraView.id}"]`);
  await extra.waitFor({ state: "attached", timeout: STEP_TIMEOUT });
  await field.evaluate((f) => { f._left = 0; f.addEventListener("focusout", () => f._left++); });
  withExtraView = false;
  await page.keyboard.type("l1x", { delay: 20 });
  await extra.waitFor({ state: "detached", timeout: STEP_TIMEOUT });
  await page.waitForFunction(
    () => {
      const f = document.querySelector('[data-ax="name"] .field');
      return f && f.value === "Alx";
    },
    null,
    { timeout: STEP_TIMEOUT },
  ).catch(async (e) => {
    const seen = await page.evaluate(() => ({
      value: document.querySelector('[data-ax="name"] .field')?.value,
      active: document.activeElement?.className,
      busy: document.getElementById("screen").getAttribute("aria-busy"),
    }));
    fail("the typed name did not arrive as \"Alx\": " + JSON.stringify(seen) + "\n" + e.message);
  });
  expectEqual(await field.inputValue(), "Alx", "the digit the app refused is not in the field");
  expectEqual(await field.evaluate((f) => f._left), 0, "the field kept the keyboard as the view before it left");
  console.log("ok - a view leaving before a field being typed into takes nothing from it");
  await page.unroute(fromApp, passOn);
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.type("e");
  await page.waitForFunction(() => document.querySelector('[data-ax="name"] .field').value === "Alex");
  expectEqual(await field.inputValue(), "Alex", "typing after a caret move inserts at the caret");
  await page.keyboard.press("Backspace");
  await page.waitForFunction(() => document.querySelector('[data-ax="name"] .field').value === "Alx");
  expectEqual(await field.inputValue(), "Alx", "backspace deletes before the caret");

  // A tap on the button runs its action in the app; the page shows the result.
  await page.locator('[data-ax="greet"]').click();
  await page.waitForFunction(() => document.querySelector('[data-ax="greeting"] span').textContent === "Hello, Alx!");
  expectEqual(await greeting.textContent(), "Hello, Alx!", "the greeting follows the tap");

  // Two bar items share the title "Clear"; the one tapped is the one that acts.
  await page.locator('button[data-ax="clear-greeting"]').click();
  await page.waitForFunction(() => document.querySelector('[data-ax="greeting"] span').textContent === "Hello");
  expectEqual(await field.inputValue(), "Alx", "the other item of the same title did nothing");

  // A tap whose connection closes unanswered goes again under its name and lands once: closed before
  // the app saw it, and closed after the app had applied it (its answer lost). The program's count of
  // greetings at its end holds each to once.
  for (const [applied, what] of [[false, "before the app saw it"], [true, "after the app applied it"]]) {
    const { sent, stop } = await closeFirstUnanswered(page, "tap", async (route) => {
      if (applied) await route.fetch();
    });
    await page.locator('[data-ax="greet"]').click();
    await page.waitForFunction(() => document.querySelector('[data-ax="greeting"] span').textContent === "Hello, Alx!",
      null, { timeout: STEP_TIMEOUT });
    await page.waitForFunction(() => document.getElementById("screen").getAttribute("aria-busy") === "false",
      null, { timeout: STEP_TIMEOUT });
    await stop();
    expectEqual(sent.length, 2, `a tap whose connection closed ${what} is sent twice`);
    if (!sent[0].once || sent[1].once !== sent[0].once || sent[1].rev !== sent[0].rev)
      fail(`the tap went again under another name or snapshot: ${JSON.stringify(sent)}`);
    await page.locator('button[data-ax="clear-greeting"]').click();
    await page.waitForFunction(() => document.querySelector('[data-ax="greeting"] span').textContent === "Hello");
  }
  console.log("ok - a tap whose connection closed unanswered goes again under its name");

  // Scrolling the table in the page scrolls it in the app, which realises the rows now in view; a
  // tap on one of them reaches the app's delegate.
  await page.locator('[data-ax="rows"]').evaluate((el) => { el.scrollTop = 500 * 44; });
  const row = page.locator('[data-ax="row-502"]');
  await row.waitFor();
  expectEqual(await row.locator("span").first().textContent(), "Row 502", "the app realised the rows scrolled to");
  const realised = await page.locator('[data-ax="rows"] [data-ax^="row-"]').count();
  if (realised > 20) fail(`the page holds ${realised} rows of a table that shows about 5`);
  console.log(`ok - the page holds only the ${realised} realised rows`);
  await row.click();
  await page.waitForFunction(() => document.querySelector('[data-ax="greeting"] span').textContent === "Picked row 502");
  console.log("ok - a tap on a scrolled-to row reaches the app");

  // The browser's dark preference becomes the app's.
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => getComputedStyle(document.getElementById("screen")).backgroundColor === "rgb(0, 0, 0)");
  console.log("ok - the dark preference reaches the app");

  // ----- Gestures (second demo screen): swipes, menus, pickers, sheets and files -----
  await page.emulateMedia({ colorScheme: "light" });
  await page.locator('button[data-ax="gestures"]').click();
  const banana = page.locator('[data-ax="fruit-Banana"]');
  await banana.waitFor();
  console.log("ok - the gestures screen is shown");

  // A drag to the left reveals the row's swipe buttons; a tap on one fires it and closes them.
  const box = await banana.boundingBox();
  await page.mouse.move(box.x + box.width - 20, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width - 120, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await page.waitForFunction(() => document.querySelector('[data-ax="fruit-Banana"]').classList.contains("swiped"));
  console.log("ok - a drag reveals the swipe buttons");

  // A right click on a row opens its menu beside the preview; choosing an action closes it.
  await page.locator('[data-ax="fruit-Cherry"]').click({ button: "right" });
  const menuPanel = page.locator(".context-menu");
  await menuPanel.waitFor();
  await page.locator('[data-ax="preview-label"]').waitFor();
  expectEqual(await page.locator('[data-ax="preview-label"] span').textContent(), "About Cherry", "the menu's preview shows the row");
  await menuPanel.locator("button", { hasText: "Copy" }).click();
  await menuPanel.waitFor({ state: "detached" });
  console.log("ok - a menu action closes the menu");

  // A date picked in the page reaches the picker, kept within its limits.
  const dateInput = page.locator('[data-ax="when"] input');
  await dateInput.fill("2026-05-04");
  await dateInput.dispatchEvent("change");
  await page.waitForFunction(() => document.querySelector('[data-ax="when"] input').value === "2026-05-04");
  // The demo's limit is 2026-01-01 00:00 UTC: west of UTC that moment is still 31 December on the
  // wall clock the app and this journey share.
  const limit = new Date(1767225600 * 1000);
  const limitDay = `${limit.getFullYear()}-${String(limit.getMonth() + 1).padStart(2, "0")}-${String(limit.getDate()).padStart(2, "0")}`;
  expectEqual(await dateInput.getAttribute("min"), limitDay, "the date picker shows its limits");

  // A sheet over a dimmed screen, dismissed by dragging it down.
  await page.locator('[data-ax="sheet"]').click();
  const sheet = page.locator(".sheet");
  await sheet.waitFor();
  const sbox = await sheet.boundingBox();
  await page.mouse.move(sbox.x + sbox.width / 2, sbox.y + 30);
  await page.mouse.down();
  await page.mouse.move(sbox.x + sbox.width / 2, sbox.y + 250, { steps: 5 });
  await page.mouse.up();
  await sheet.waitFor({ state: "detached" });
  console.log("ok - a sheet is dismissed by a swipe down");

  // A file uploaded through the document picker.
  await page.locator('[data-ax="import"]').click();
  const chooser = page.locator('.picker-panel input[type="file"]');
  await chooser.waitFor();
  await chooser.setInputFiles({ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("socks\n") });
  await page.locator(".picker-panel").waitFor({ state: "detached" });
  console.log("ok - a file is uploaded through the document picker");

  // A refused file chosen again from the same chooser reaches the app: the browser hands over a choice
  // only when it differs from what the chooser holds, so the page empties its chooser after each one.
  const snapshotFile = join(home, "snap.png");
  writeFileSync(snapshotFile, "not a picture\n");
  await page.locator('[data-ax="photo"]').click();
  await chooser.waitFor();
  await chooser.setInputFiles(snapshotFile);
  await page.locator(".picker-note", { hasText: "PNG or JPEG" }).waitFor();
  writeFileSync(snapshotFile, readFileSync(new URL("../../../resources/images/1000-guitar-toolbar.png", import.meta.url)));
  await chooser.setInputFiles(snapshotFile);
  await page.locator(".picker-panel").waitFor({ state: "detached" });
  console.log("ok - a refused picture chosen again is taken");

  // The tablet frame: a popover stays a popover beside its anchor; a tap outside dismisses it.
  await page.locator("#frame-toggle").click();
  await page.waitForFunction(() => document.getElementById("device").className === "pad");
  await page.locator('[data-ax="popover"]').click();
  const popover = page.locator(".popover");
  await popover.waitFor();
  console.log("ok - a popover on the tablet frame");
  await page.locator(".popover").click({ position: { x: 5, y: 5 } });
  await popover.waitFor({ state: "detached" });
  console.log("ok - a tap outside dismisses the popover");
  await page.locator("#frame-toggle").click();
  await page.waitForFunction(() => document.getElementById("device").className === "phone");
  // ----- end of the gestures steps -----
  await moreSteps(page);

  // A second instance on another port, opened in the same browser, leaves this one working. It comes
  // last: a page closed in a headless browser can leave the first tab without keyboard focus.
  const other = s.start(config.demo, s.tempDir("kitlist-journey-second-"));
  const otherAddress = await other.address;
  expectEqual(otherAddress === address, false, "the second instance has its own port and token");
  const otherPage = await page.context().newPage();
  await otherPage.goto(otherAddress);
  await otherPage.locator('[data-ax="greeting"] span').waitFor();
  expectEqual(new URL(otherPage.url()).search, "", "the second page's address shows no token either");
  await otherPage.close();
  await other.kill("SIGINT");
  await page.bringToFront();
  await page.emulateMedia({ colorScheme: "dark" });
  await page.waitForFunction(() => getComputedStyle(document.getElementById("screen")).backgroundColor === "rgb(0, 0, 0)");
  console.log("ok - the first tab still reaches its app after the second instance came and went");

  await s.closeBrowser();

  // Ctrl-C ends the program the way the platform ends an app.
  await app.stop("the program ends cleanly on SIGINT");
  if (!/ended after 3 greetings/.test(app.output())) fail("the program did not finish its run:\n" + app.output());
  console.log("ok - the app ran its end");
  expectEqual(existsSync(addressFile), false, "the address file goes with the program");
}
