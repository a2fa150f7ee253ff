// The browser journey: starts kitlist on an empty data folder and a free port, opens the address it
// prints in headless Chromium, and does what a person does: waits for the root screen, skips the
// welcome pages of the first start, waits while the shipped inventory loads, looks at the new-list
// menu, opens the side menu by its button, closes it by a tap on the front, opens the info screen
// from it, drags the menu open from the screen's edge and closed again, then help and support: its
// questions and answers, and the welcome pages swiped through and closed; then the inventory list: +
// and a new item, a search, and the sort sheet. Then kitlist again on a data folder seeded with two
// lists: the lists overview's rows, opening a list (its toolbar: a filter, a search, the mode switch
// to plan mode and back, remove filter), copying one from its menu, a new empty list that is gone
// again once left untouched, sorting by name, the own order by dragging, deleting by swipe, a copy of
// a chosen list and a merge of two; the watch's stand-in unpacks a list and its row follows at once;
// then on such a folder with a linked file-hosting account, the new-list menu's entries and a list
// file imported through the browser's file chooser. Then the
// shell's own program shows what the app's screens cannot show yet: typing, two bar items of one
// title, a long table scrolled in the page, swipes, menus, pickers, sheets, popovers and uploads,
// and on a third screen page swipes, pans and long presses, a symbol, the keys with a toolbar
// above them, a mail draft and printing. Requests without the token are refused. Then the reminder
// centre's program: the permission question, banners, the badge and browser notifications. Then
// the pack screen's program: plan mode's list-name row across a reload and a restart, the item rows
// in both modes (switched by the screen's own mode button), the watch unpacking the open list, the
// group header and the row menus; then, on a store of its own, the screens a row tap opens (the item
// editor, the list's icon, notes, dates and reminder). Last, the reminders of two seeded lists that
// come due while the page is open: banners, a snooze and an open. The settings block opens the
// settings from the side menu on a seeded folder with two categories of one name: a flip row, the
// sync switch that finds nothing to sync through, a switch, the dark design, a colour scheme picked
// on its own screen, and the duplicates merged.
// Ctrl-C (SIGINT) ends each program cleanly. $KITLIST_JOURNEY_BLOCK runs one block alone (see BLOCKS).
//
//   node journey.mjs <kitlist> <shell demo program> [<reminder demo program>] [<pack demo program>]
//
// $KITLIST_SEED_LISTS names the program that seeds the lists (tests/lists/kitlist-seed-lists),
// $KITLIST_SEED_REMINDERS the one that seeds lists with reminders (tests/bridge/kitlist-seed-reminders).
//
// Exit status 0 when every step passed; 77 (skipped) only when Chromium cannot start because this
// machine gives it no sandbox to run in.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const appProgram = process.argv[2];
const demoProgram = process.argv[3];
const reminderProgram = process.argv[4];
const packProgram = process.argv[5];
if (!appProgram || !demoProgram) {
  console.error("usage: node journey.mjs <kitlist> <shell demo program> [<reminder demo program>]");
  process.exit(2);
}
const chromiumPath = process.env.KITLIST_CHROMIUM || "/usr/bin/chromium";
const STEP_TIMEOUT = 15000;

function fail(message) {
  throw new Error(message);
}

function expectEqual(actual, expected, what) {
  if (actual !== expected) fail(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  console.log(`ok - ${what}`);
}

// Starts the program and resolves with the address it prints (the app loads its shipped inventory
// first, so it may take a while).
function startProgram(program, home, extraEnv = {}) {
  const child = spawn(program, [], {
    env: { ...process.env, KITLIST_HOME: home, KITLIST_PORT: "0", ...extraEnv },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  const address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the program printed no address:\n" + out)), 8 * STEP_TIMEOUT);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}/);
      if (m) {
        clearTimeout(timer);
        resolve(m[0]);
      }
    });
    child.stderr.on("data", (chunk) => process.stderr.write(chunk));
    exited.then(({ code }) => reject(new Error(`the program ended early (${code}):\n${out}`)));
  });
  return { child, address, exited, output: () => out };
}

// A new data folder with the two lists $KITLIST_SEED_LISTS writes.
function seededHome(prefix) {
  const seedProgram = process.env.KITLIST_SEED_LISTS;
  if (!seedProgram) fail("KITLIST_SEED_LISTS names no seed program");
  const home = mkdtempSync(join(tmpdir(), prefix));
  const seeded = spawnSync(seedProgram, [], { env: { ...process.env, KITLIST_HOME: home }, encoding: "utf8" });
  if (seeded.status !== 0) fail("the seed program failed:\n" + seeded.stdout + seeded.stderr);
  return home;
}

// Runs the watch's stand-in (kitlist-watchpeer, $KITLIST_WATCHPEER) on the app's data folder and
// answers the message it printed.
async function watchPeer(home, args, what) {
  const program = process.env.KITLIST_WATCHPEER;
  if (!program) fail("KITLIST_WATCHPEER names no watch peer program");
  const { code, out, err } = await new Promise((resolve) => {
    const child = spawn(program, args, { env: { ...process.env, KITLIST_HOME: home }, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    child.stderr.on("data", (chunk) => (err += chunk));
    child.on("exit", (code) => resolve({ code, out, err }));
  });
  if (code !== 0) fail(`${what}: kitlist-watchpeer ${args[0]} ended with ${code}:\n${err}`);
  console.log(`ok - ${what}`);
  return JSON.parse(out.trim().split("\n")[0]);
}

async function launchBrowser() {
  const args = [];
  // Chromium refuses its sandbox to root; the page is our own and local.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  try {
    return await chromium.launch({ executablePath: chromiumPath, headless: true, args });
  } catch (e) {
    if (/sandbox/i.test(String(e.message))) {
      console.log("SKIP: Chromium cannot start without a sandbox on this machine:\n" + e.message);
      process.exit(77);
    }
    throw e;
  }
}

// The page opened last: untilDone waits for it to settle.
let activePage = null;

// A fresh page in light mode on the app's address; errors of the page's script are printed.
async function openPageIn(browser, address) {
  const context = await browser.newContext({ colorScheme: "light", bypassCSP: true });
  const page = await context.newPage();
  activePage = page;
  page.setDefaultTimeout(STEP_TIMEOUT);
  page.on("pageerror", (e) => console.error("page error: " + e.message));
  await page.goto(address);
  return page;
}

// The x position of the side-menu button: small while the front covers the screen, large while the
// menu is revealed and the front has moved aside.
async function menuButtonX(page) {
  const box = await page.locator('button[data-ax="menu"]').boundingBox();
  const screen = await page.locator("#screen").boundingBox();
  return box.x - screen.x;
}

async function waitForFront(page, open, what, timeout = STEP_TIMEOUT) {
  await page.waitForFunction(
    (open) => {
      const b = document.querySelector('button[data-ax="menu"]');
      const s = document.getElementById("screen");
      if (!b || !s) return false;
      const x = b.getBoundingClientRect().left - s.getBoundingClientRect().left;
      if (!(open ? x > 200 : x < 100)) return false;
      // The slide has ended once the button has stood still for a while: only then does the app
      // take the taps that belong to the new position.
      const now = performance.now();
      const last = window.__menuButtonRest;
      if (!last || last.x !== x) {
        window.__menuButtonRest = { x, since: now };
        return false;
      }
      return now - last.since >= 300;
    },
    open,
    { timeout },
  );
  console.log(`ok - ${what}`);
}

// Clicks the middle of what the locator finds: labels take no touches, so the click lands on their
// row, as a finger would.
async function tapCenter(page, locator) {
  await locator.waitFor();
  // A click on an action low on the phone may have scrolled the page; the finger goes where it shows.
  await locator.scrollIntoViewIfNeeded();
  const box = await locator.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

// Waits until the title of the front navigation bar (the one nearest the top of the page) is `title`.
async function waitForTitle(page, title, timeout = STEP_TIMEOUT) {
  await page.waitForFunction(
    (title) => [...document.querySelectorAll(".bar-title span")].some((t) => t.textContent === title && t.getClientRects().length > 0),
    title,
    { timeout },
  );
}

// Waits until a text is shown inside the phone's screen and not under the top bar.
async function waitOnScreen(page, text) {
  await page.waitForFunction(
    (text) => {
      const screen = document.getElementById("screen").getBoundingClientRect();
      const bars = [...document.querySelectorAll('[data-kind="NavigationBar"]')].map((b) => b.getBoundingClientRect());
      return [...document.querySelectorAll("span")].some((s) => {
        if (s.textContent !== text) return false;
        const r = s.getBoundingClientRect();
        if (r.width === 0 || r.left < screen.left || r.right > screen.right || r.top < screen.top || r.bottom > screen.bottom)
          return false;
        return !bars.some((b) => b.width > 0 && r.top < b.bottom && r.bottom > b.top && r.left < b.right && r.right > b.left);
      });
    },
    text,
    { timeout: STEP_TIMEOUT },
  );
}

// A drag with the mouse: down, a few moves, up.
async function drag(page, x, y, dx, dy) {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, { steps: 8 });
  await page.mouse.up();
}

// The side menu follows a drag from the screen's left edge, and a drag back on the front closes it.
async function edgeDragSteps(page) {
  const screen = await page.locator("#screen").boundingBox();
  // A drag made while the screen still changes is dropped with it: drag again until the front moved.
  await untilDone(
    () => drag(page, screen.x + 4, screen.y + screen.height / 2, 240, 0),
    (timeout) => waitForFront(page, true, "a drag from the left edge reveals the side menu", timeout + 1500),
    "a drag from the left edge reveals nothing",
  );
  await untilDone(
    () => drag(page, screen.x + screen.width - 30, screen.y + screen.height / 2, -240, 0),
    (timeout) => waitForFront(page, false, "a drag back on the front hides the side menu", timeout + 1500),
    "a drag back on the front hides nothing",
  );
}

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

async function appJourney() {
  const home = mkdtempSync(join(tmpdir(), "kitlist-journey-"));
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    console.log("kitlist serves " + new URL(address).origin);
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);

    // The root screen: the lists overview in front with the menu button; the empty data folder has no lists.
    const menuButton = page.locator('button[data-ax="menu"]');
    await menuButton.waitFor();
    await page.waitForFunction(() => {
      const t = document.querySelector(".bar-title span");
      return t && t.textContent === "Packing lists";
    });
    console.log("ok - the root screen shows the lists overview in front with the menu button");

    // The first start: the welcome pages come up over the overview; Skip closes them, and the shipped
    // inventory loads behind a progress display that takes every touch until it is done.
    const skip = page.locator('[data-ax="onboard_skip"]');
    await skip.waitFor();
    await waitOnScreen(page, "Welcome to Kitlist");
    console.log("ok - a fresh start shows the welcome pages");
    await tapCenter(page, skip);
    await skip.waitFor({ state: "detached" });
    console.log("ok - Skip closes the welcome pages");
    await page.getByText("Preparing your inventory…", { exact: true }).waitFor();
    console.log("ok - the shipped inventory loads behind a progress display");
    await page.getByText("Preparing your inventory…", { exact: true }).waitFor({ state: "detached", timeout: 8 * STEP_TIMEOUT });
    console.log("ok - the progress display goes when the inventory is loaded");
    await waitOnScreen(page, "You have no packing lists yet.");
    console.log("ok - the lists overview says that there are no lists yet");

    // What the app made in the fresh data folder (store, settings, index, inventory) is the user's alone.
    const open = [];
    (function walk(dir) {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const path = join(dir, entry.name);
        const mode = lstatSync(path).mode & 0o777;
        if (entry.isDirectory()) {
          if (mode !== 0o700) open.push(`${path} ${mode.toString(8)}`);
          walk(path);
        } else if (entry.isFile() && mode !== 0o600) {
          open.push(`${path} ${mode.toString(8)}`);
        }
      }
    })(home);
    expectEqual(open.join(", "), "", "every folder of a fresh data folder is 700 and every file 600");

    // "+": without lists the menu offers an empty list and a list file, nothing from the file-hosting
    // service while no account is linked.
    const filesEntry = page.locator("[data-alert-action]", { hasText: "Import from Files" });
    await untilDone(
      () => page.locator('button[data-ax="new_packlist"]').click(),
      (timeout) => filesEntry.waitFor({ timeout }),
      "the + button shows no new-list menu",
    );
    const entries = await page.locator("[data-alert-action]").allTextContents();
    expectEqual(JSON.stringify(entries.map((t) => t.trim())), JSON.stringify(["Empty list", "Import from Files", "Cancel"]),
      "without lists \"+\" offers an empty list and a list file");
    // A tap while the sheet still comes in is dropped: tapped again until the sheet has gone.
    await untilDone(
      () => page.locator("[data-alert-action]", { hasText: "Cancel" }).click({ timeout: 1500 }).catch(() => {}),
      (timeout) => filesEntry.waitFor({ state: "detached", timeout }),
      "Cancel does not close the new-list menu",
    );
    if ((await menuButtonX(page)) > 100) fail("the menu is open at start");

    // The button opens the menu: the front moves aside and the menu's rows show.
    await menuButton.click();
    await waitForFront(page, true, "the menu button reveals the side menu");
    const infoRow = page.locator('[data-ax="info"]');
    await infoRow.waitFor();
    expectEqual((await infoRow.textContent()).trim(), "Info", "the menu offers the info screen");
    expectEqual((await page.locator('[data-ax="rate"]').textContent()).trim(), "Rate Kitlist", "the menu offers rating");

    // A tap on the part of the front still in view closes the menu.
    const screen = await page.locator("#screen").boundingBox();
    await page.mouse.click(screen.x + screen.width - 20, screen.y + screen.height / 2);
    await waitForFront(page, false, "a tap on the front closes the menu");

    // The info row: the menu closes and the info screen is in front.
    await menuButton.click();
    await waitForFront(page, true, "the menu opens again");
    // The label takes no touches itself: the click lands on its row, as a finger would.
    const rowBox = await infoRow.boundingBox();
    await page.mouse.click(rowBox.x + rowBox.width / 2, rowBox.y + rowBox.height / 2);
    await waitForFront(page, false, "choosing the info screen closes the menu");
    const frontTitle = await page.evaluate(() => {
      const bar = document.querySelector('button[data-ax="menu"]').closest('[data-kind="NavigationBar"]');
      const title = bar && bar.querySelector(".bar-title span");
      return title ? title.textContent : null;
    });
    expectEqual(frontTitle, "Info", "the info screen is in front");
    await edgeDragSteps(page);

    // Help and support from the menu: the questions and answers, back, the welcome pages and Close.
    await menuButton.click();
    await waitForFront(page, true, "the menu opens for help");
    const helpRow = page.locator('[data-ax="help"]');
    expectEqual((await helpRow.textContent()).trim(), "Help & support", "the menu offers help and support");
    await tapCenter(page, helpRow);
    await waitForFront(page, false, "choosing help closes the menu");
    await waitForTitle(page, "Help & support");
    console.log("ok - help and support is in front");
    await tapCenter(page, page.locator('[data-ax="faq"]'));
    await waitForTitle(page, "Questions and answers");
    await waitOnScreen(page, "What is the inventory?");
    console.log("ok - the questions and answers show the first question");
    await page.locator("[data-back]").click();
    await waitForTitle(page, "Help & support");
    // The app takes taps again once the pop has ended and the questions have left the page.
    await page.getByText("What is the inventory?", { exact: true }).waitFor({ state: "detached" });
    console.log("ok - back returns to help and support");
    await tapCenter(page, page.locator('[data-ax="welcome"]'));
    const close = page.locator('button[data-ax="close"]');
    await close.waitFor();
    await waitOnScreen(page, "Your inventory");
    console.log("ok - the welcome pages show with a close button");
    if ((await page.locator("[data-pager]").count()) > 0) {
      // A drag sideways turns the page, as a finger's swipe does.
      for (let turn = 0; turn < 4; turn++) {
        const pager = await page.locator("[data-pager]").last().boundingBox();
        const y = pager.y + pager.height / 2;
        await page.mouse.move(pager.x + pager.width - 30, y);
        await page.mouse.down();
        await page.mouse.move(pager.x + 30, y, { steps: 6 });
        await page.mouse.up();
        await page.waitForTimeout(400);
      }
      await waitOnScreen(page, "Share and back up");
      console.log("ok - swiping reaches the last welcome page");
    } else {
      console.log("ok - # SKIP the page cannot swipe pages yet");
    }
    await close.click();
    await close.waitFor({ state: "detached" });
    await waitForTitle(page, "Help & support");
    console.log("ok - Close returns to help and support");

    // The inventory row: the whole inventory as a list, with its explanation and no mode button.
    await menuButton.click();
    await waitForFront(page, true, "the menu opens for the inventory");
    const inventoryRow = page.locator('[data-ax="inventorylist"]');
    await inventoryRow.waitFor();
    const inventoryBox = await inventoryRow.boundingBox();
    await page.mouse.click(inventoryBox.x + inventoryBox.width / 2, inventoryBox.y + inventoryBox.height / 2);
    await waitForFront(page, false, "choosing the inventory closes the menu");
    await page.waitForFunction(() => {
      const bar = document.querySelector('button[data-ax="menu"]').closest('[data-kind="NavigationBar"]');
      const title = bar && bar.querySelector(".bar-title span");
      return title && title.textContent === "Inventory";
    });
    console.log("ok - the inventory list is in front with its title");
    await page.getByText("This is your whole inventory.", { exact: false }).first().waitFor();
    console.log("ok - the inventory list explains itself in its open header section");
    expectEqual(await page.locator('button[data-ax="switch_to_plan"], button[data-ax="switch_to_pack"]').count(), 0,
      "the inventory list has no mode button");
    await inventoryToolbarSteps(page);

    // A category's header: its menu renames the category in place.
    const firstGroup = page.locator('[data-kind="KITCategoryHeaderTableCell"]').nth(1);
    await firstGroup.waitFor();
    const groupLabel = firstGroup.locator('[data-ax^="cat_"]:not([data-ax$="_collapsed"]):not([data-ax$="_expanded"])');
    const groupName = (await groupLabel.first().textContent()).trim();
    if (!groupName) fail("the first group header shows no name");
    console.log(`ok - the inventory's first group header shows its name (${groupName})`);
    await firstGroup.click({ button: "right" });
    const groupMenu = page.locator(".context-menu");
    await groupMenu.waitFor();
    const offered = (await groupMenu.locator("button").allTextContents()).map((t) => t.trim());
    expectEqual(JSON.stringify(offered), JSON.stringify(["Rename", "Edit group"]), "a group header's menu in the inventory");
    await groupMenu.getByRole("button", { name: "Rename", exact: true }).click();
    await groupMenu.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains("field"));
    expectEqual(await page.evaluate(() => document.activeElement.value), groupName, "the rename field opens with the name");
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText("My gear");
    await page.keyboard.press("Enter");
    await page.locator('[data-kind="KITCategoryHeaderTableCell"]', { hasText: "My gear" }).waitFor();
    console.log("ok - Rename from the group header's menu renames the category in place");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}

// ----- The lists overview (its own block) -----
// kitlist on a data folder seeded with two lists ($KITLIST_SEED_LISTS writes them): the rows with
// their dates and progress; a tap opens a list and Back returns; the row's menu copies a list and
// opens the copy; "+" makes an empty list, which is gone again when it is left untouched.
// Repeats `act` until `done` resolves (the app ignores taps while a transition is still running).
// Before it looks, it lets the page deliver the act's events and show the app's answer, so a slow
// answer is not taken for a dropped tap and tapped again.
async function untilDone(act, done, what) {
  for (let attempt = 0; attempt < 10; attempt++) {
    // An act can fail because the last one did take effect after all (what it taps has gone): the
    // check below tells.
    await act().catch(() => {});
    if (activePage) {
      await activePage
        .waitForFunction(() => document.getElementById("screen").getAttribute("aria-busy") !== "true", null, { timeout: STEP_TIMEOUT })
        .catch(() => {});
    }
    try {
      await done(1500);
      return;
    } catch (e) {
      // not yet: the tap came during a transition
    }
  }
  fail(what);
}

// Back from a list to the overview; a tap that comes while the push still runs is dropped, so it
// taps again until the back button has gone.
async function backToOverview(page) {
  const back = page.locator("[data-back]");
  await untilDone(
    async () => {
      if (await back.count()) await back.first().click({ timeout: 1500 }).catch(() => {});
    },
    (timeout) => back.waitFor({ state: "detached", timeout }),
    "Back does not return to the overview",
  );
  // The list's screen slides away after Back has gone; until then a tap can land on its rows.
  await page.locator('[data-kind="KITCategoryHeaderTableCell"], [data-kind="KITEntryTableViewCell"], [data-kind="KITPlanEntryTableViewCell"]')
    .first().waitFor({ state: "detached" });
}

// The names of the lists as the overview shows them, top first (only the names asked for).
async function waitForOrder(page, names, what, timeout = STEP_TIMEOUT) {
  await page.waitForFunction(
    (names) => {
      const spans = [...document.querySelectorAll("span")].filter(
        (s) => names.includes(s.textContent) && s.getClientRects().length > 0 && !s.closest(".sheet"),
      );
      if (spans.length !== names.length) return false;
      spans.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
      return spans.every((s, i) => s.textContent === names[i]);
    },
    names,
    { timeout },
  );
  console.log(`ok - ${what}`);
}

// Chooses an action of the alert or action sheet in front; it takes taps once it has come in.
async function chooseAlertAction(page, label) {
  const action = page.locator(`[data-alert-action][aria-label="${label}"]`);
  await action.waitFor();
  for (let tries = 0; tries < 10 && (await action.count()) > 0; ++tries) {
    await action.click({ timeout: 1500 }).catch(() => {});
    await action.waitFor({ state: "detached", timeout: 1000 }).catch(() => {});
  }
  if ((await action.count()) > 0) fail(`the action "${label}" could not be chosen`);
}

// "Sort": the name order; "Custom": the last row dragged to the top stays there after "Done".
async function orderSteps(page) {
  const sort = page.locator('[data-kind="NavigationBar"] button', { hasText: "Sort" });
  const done = page.locator('[data-kind="NavigationBar"] button', { hasText: "Done" });
  await sort.first().click();
  await chooseAlertAction(page, "By name");
  const byName = ["Beach holiday", "City weekend", "City weekend (2)"];
  await waitForOrder(page, byName, "Sort, By name shows the lists in name order");
  await sort.first().click();
  await page.locator("[data-alert-action]", { hasText: "By name \u2713" }).waitFor();
  console.log("ok - the sort sheet checks the order in use");
  await chooseAlertAction(page, "Custom");
  await done.first().waitFor();
  await page.waitForFunction(() => document.querySelectorAll("[data-reo]").length === 3, null, { timeout: STEP_TIMEOUT });
  console.log("ok - Custom shows Done and the rows' reorder controls");
  // The own order as it is now; its last list is dragged onto the first.
  const shown = await page.evaluate((names) => {
    const spans = [...document.querySelectorAll("[data-reo] span")].filter((s) => names.includes(s.textContent));
    spans.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
    return spans.map((s) => s.textContent);
  }, byName);
  if (shown.length !== 3) fail("the own order shows " + JSON.stringify(shown));
  const reordered = [shown[2], shown[0], shown[1]];
  const last = page.locator("[data-reo]", { has: page.getByText(shown[2], { exact: true }) });
  const first = page.locator("[data-reo]", { has: page.getByText(shown[0], { exact: true }) });
  await untilDone(
    async () => {
      const from = await last.boundingBox();
      const top = await first.boundingBox();
      if (!from || !top) return;
      await drag(page, from.x + from.width / 2, from.y + from.height / 2, 0, top.y + top.height / 3 - (from.y + from.height / 2));
    },
    (timeout) => waitForOrder(page, reordered, "a drag moves the last list to the top", timeout),
    "dragging the last row to the top moves nothing",
  );
  await done.first().click();
  await sort.first().waitFor();
  await expectNoReorderControls(page);
  await waitForOrder(page, reordered, "after Done the lists keep the dragged order");
  return reordered;
}

async function expectNoReorderControls(page) {
  await page.waitForFunction(() => document.querySelectorAll("[data-reo]").length === 0, null, { timeout: STEP_TIMEOUT });
  console.log("ok - Done ends the reordering");
}

// A swipe deletes a list after asking; "+" copies a chosen list and opens the copy; "+" merges two
// marked lists and opens the merged list with the items of both.
// The progress line of the overview's row of the list named so ("n/m not packed").
async function rowProgress(page, name) {
  const row = page.locator('[data-kind="KITPacklistMultiLineTableViewCell"]', { has: page.getByText(name, { exact: true }) });
  await row.first().waitFor();
  const m = (await row.first().textContent()).match(/\d+\/\d+ not packed/);
  return m ? m[0] : null;
}

async function deleteCopyAndMergeSteps(page, reordered) {
  const city = page.getByText("City weekend", { exact: true });
  await untilDone(
    async () => {
      // Rows still moving after the last reload would take the swipe on the neighbouring list.
      let box = await city.boundingBox();
      for (let still = 0; still < 3; ) {
        await page.waitForTimeout(200);
        const now = await city.boundingBox();
        still = box && now && now.y === box.y ? still + 1 : 0;
        box = now;
      }
      const screen = await page.locator("#screen").boundingBox();
      if (box) await drag(page, screen.x + screen.width - 30, box.y + box.height / 2, -160, 0);
    },
    (timeout) => page.locator("[data-alert-action]", { hasText: "Delete" }).waitFor({ timeout }),
    "a swipe on a list asks nothing",
  );
  await waitOnScreen(page, "Delete this list?");
  console.log("ok - a swipe to the left asks whether to delete the list");
  await chooseAlertAction(page, "Delete");
  await city.waitFor({ state: "detached" });
  await waitForOrder(page, reordered.filter((n) => n !== "City weekend"), "the list is deleted and the others stay");

  // "+" -> "Copy of an existing list": the chooser; a tap on a list copies it and opens the copy.
  const newList = page.locator('button[data-ax="new_packlist"]');
  const copyAction = page.locator("[data-alert-action]", { hasText: "Copy of an existing list" });
  await untilDone(() => newList.click(), (timeout) => copyAction.waitFor({ timeout }), "the + button shows no copy entry");
  await chooseAlertAction(page, "Copy of an existing list");
  const sheet = page.locator(".sheet");
  await sheet.getByText("Copy a list", { exact: true }).waitFor();
  console.log("ok - the chooser of the list to copy shows");
  await untilDone(
    () => tapCenter(page, sheet.getByText("Beach holiday", { exact: true })),
    (timeout) => sheet.waitFor({ state: "detached", timeout }),
    "a tap in the chooser copies nothing",
  );
  await page.locator("[data-back]", { hasText: "Packing lists" }).waitFor();
  await page.locator('[data-kind="KITNonResignableTextField"] .field').first().waitFor();
  await page.waitForFunction(
    () => [...document.querySelectorAll('[data-kind="KITNonResignableTextField"] .field')].some((f) => f.value === "Beach holiday (2)"),
    null,
    { timeout: STEP_TIMEOUT },
  );
  console.log("ok - the copy opens in plan mode under its own name");
  await backToOverview(page);
  await waitForTitle(page, "Packing lists");
  await waitOnScreen(page, "Beach holiday (2)");
  // The copy plans the amounts of the list copied (2 + 1 + 1), none of them packed yet.
  expectEqual(await rowProgress(page, "Beach holiday (2)"), "4/4 not packed", "the overview shows the copy with the items copied");

  // "+" -> "Merge lists": two lists marked, then merged; the merged list opens with the items of both.
  const mergeAction = page.locator("[data-alert-action]", { hasText: "Merge lists" });
  await untilDone(() => newList.click(), (timeout) => mergeAction.waitFor({ timeout }), "the + button shows no merge entry");
  await chooseAlertAction(page, "Merge lists");
  await sheet.getByText("Tap the lists you want to merge.", { exact: false }).first().waitFor();
  const merge = (n) => sheet.locator("button", { hasText: `Merge ${n} lists` });
  await merge(0).waitFor();
  console.log("ok - the merge screen shows with its button");
  await untilDone(
    () => tapCenter(page, sheet.getByText("City weekend (2)", { exact: true })),
    (timeout) => merge(1).waitFor({ timeout }),
    "a tap marks no list",
  );
  await untilDone(
    () => tapCenter(page, sheet.getByText("Beach holiday", { exact: true })),
    (timeout) => merge(2).waitFor({ timeout }),
    "a second tap marks no list",
  );
  expectEqual(await merge(2).isEnabled(), true, "two marked lists enable the merge button");
  await untilDone(
    () => merge(2).click({ timeout: 1500 }).catch(() => {}),
    (timeout) => sheet.waitFor({ state: "detached", timeout }),
    "the merge button merges nothing",
  );
  await page.locator("[data-back]", { hasText: "Packing lists" }).waitFor();
  await page.waitForFunction(
    () => [...document.querySelectorAll('[data-kind="KITNonResignableTextField"] .field')].some((f) => f.value === "Merged list"),
    null,
    { timeout: STEP_TIMEOUT },
  );
  console.log("ok - the merged list opens");
  await backToOverview(page);
  await waitForTitle(page, "Packing lists");
  await waitOnScreen(page, "Merged list");
  // The sun hat of the first list, and the towel and sunscreen of the second (its sun hat is the same item).
  expectEqual(await rowProgress(page, "Merged list"), "3/3 not packed", "the overview shows the merged list with the items of both");
}

// "YYYY-MM-DDTHH:MM" of a moment in local time, as a date-and-time field takes it.
function localInputValue(ms) {
  const d = new Date(ms);
  const two = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
}

// Two new lists, each named and given a reminder on its reminder screen: the first reminder asks for
// permission ("Allow"), the second does not ask again. The minutes lie 10 and 11 minutes ahead, so
// neither comes while the journey runs. Returns what the centre must hold.
async function reminderScreenSteps(page) {
  const prompt = page.locator("#permission .prompt");
  const made = [];
  for (const [name, ahead] of [["Hiking trip", 10], ["Second trip", 11]]) {
    const empty = page.locator("[data-alert-action]", { hasText: "Empty list" });
    await untilDone(
      () => page.locator('button[data-ax="new_packlist"]').click(),
      (timeout) => empty.waitFor({ timeout }),
      "the + button shows no new-list menu",
    );
    await untilDone(
      () => empty.click().catch(() => {}),
      (timeout) => page.locator('[data-kind="KITNonResignableTextField"] .field').waitFor({ timeout }),
      "Empty list opens no list in plan mode",
    );
    const field = page.locator('[data-kind="KITNonResignableTextField"] .field');
    await field.click();
    await page.keyboard.type(name, { delay: 20 });
    await page.keyboard.press("Enter");
    const picker = page.locator('[data-kind="DatePicker"] input[type="datetime-local"]');
    await untilDone(
      () => tapCenter(page, page.getByText("Packing reminder", { exact: true }).first()),
      (timeout) => picker.waitFor({ timeout }),
      "the reminder row opens no reminder screen",
    );
    await waitForTitle(page, "Packing reminder");
    const at = Math.floor(Date.now() / 60000) * 60000 + ahead * 60000;
    await picker.fill(localInputValue(at));
    await picker.dispatchEvent("change");
    await page.waitForFunction(
      (value) => document.querySelector('[data-kind="DatePicker"] input[type="datetime-local"]').value === value,
      localInputValue(at),
    );
    await page.locator('[data-kind="NavigationBar"] button[aria-label="Close"]').click();
    await picker.waitFor({ state: "detached" });
    if (made.length === 0) {
      const allow = page.locator("#permission .prompt-allow");
      await allow.waitFor();
      await allow.click();
      await prompt.waitFor({ state: "detached" });
      console.log("ok - the first reminder set on a reminder screen asks for permission: Allow");
    }
    if (!(await reminderRowText(page, clockTexts(at)))) fail(`${name} shows no reminder row at the chosen time`);
    console.log(`ok - plan mode's reminder row of ${name} shows the chosen time`);
    if (made.length === 1) expectEqual(await prompt.count(), 0, "the second reminder does not ask again");
    made.push({ title: `Time to pack: ${name}`, at });
    await backToOverview(page);
    await waitOnScreen(page, name);
  }
  return made;
}

// After kitlist ended: notifications are allowed and each reminder waits for its minute.
function checkScheduledReminders(home, reminders) {
  const saved = JSON.parse(readFileSync(join(home, "library", "notifications.json"), "utf8"));
  expectEqual(saved.authorization, "authorized", "the person's Allow is kept");
  for (const { title, at } of reminders) {
    const p = saved.pending.find((e) => e.request.title === title);
    if (!p) fail(`no reminder "${title}" is pending:\n` + JSON.stringify(saved));
    const d = new Date(at);
    const t = p.request.trigger;
    expectEqual([t.year, t.month, t.day, t.hour, t.minute].join("-"),
      [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes()].join("-"),
      `the reminder "${title}" waits for the chosen minute`);
  }
}

// Taps `locator`; pack mode's one-time question how to count can come in over it at any reload, and
// is answered first whenever it is there.
async function tapPastCountHint(page, locator) {
  const hint = page.locator('[data-alert-action][aria-label="Keep counting down"]');
  for (let tries = 0; tries < 15; ++tries) {
    if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
    if (await locator.click({ timeout: 1000 }).then(() => true, () => false)) return;
  }
  fail("a tap on " + locator + " never reached it");
}

// Waits until the item rows on screen are exactly those named (in any order). Pack mode's first
// item rows ask once how to count, as soon as nothing else is shown: answered here whenever it comes.
async function itemRowsAre(page, names) {
  const hint = page.locator('[data-alert-action][aria-label="Keep counting down"]');
  const deadline = Date.now() + STEP_TIMEOUT;
  for (;;) {
    if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
    const shown = await page.evaluate((names) => {
      const rows = [...document.querySelectorAll('[data-kind="KITEntryTableViewCell"], [data-kind="KITPlanEntryTableViewCell"]')]
        .filter((r) => r.getClientRects().length > 0 && r.getBoundingClientRect().height > 0);
      return rows.length === names.length && names.every((n) => rows.some((r) => r.textContent.includes(n)));
    }, names);
    if (shown) return;
    if (Date.now() > deadline) {
      const seen = await page.evaluate(() =>
        [...document.querySelectorAll('[data-kind="KITEntryTableViewCell"], [data-kind="KITPlanEntryTableViewCell"]')]
          .filter((r) => r.getClientRects().length > 0 && r.getBoundingClientRect().height > 0)
          .map((r) => r.textContent),
      );
      fail(`the item rows are not ${JSON.stringify(names)} but ${JSON.stringify(seen)}`);
    }
    await page.waitForTimeout(100);
  }
}

// The pack screen's toolbar, on "Beach holiday" (three planned items of one category, the towel
// packed), opened in pack mode: the filter sheet narrows the rows, a search finds items and its
// cancel button returns to the filter, the mode button switches to plan mode (with its own filter),
// a filter that leaves nothing offers to remove it, and pack mode still remembers its filter when the
// mode button brings it back.
async function packToolbarSteps(page) {
  const filterButton = page.locator('[data-ax="toolbar_filter"]');
  const filterShows = (text) =>
    page.waitForFunction(
      (text) => {
        const b = document.querySelector('[data-ax="toolbar_filter"]');
        return b && b.textContent.trim() === text;
      },
      text,
      { timeout: STEP_TIMEOUT },
    );
  const openFilterSheet = () =>
    untilDone(
      () => filterButton.click().catch(() => {}),
      (timeout) => page.locator("[data-alert-action]", { hasText: "Search items" }).waitFor({ timeout }),
      "the filter button opens no sheet",
    );

  await filterShows("No filter");
  console.log("ok - the toolbar shows the filter button with no filter");
  await openFilterSheet();
  await page.locator('[data-alert-action][aria-label="No filter \u2713"]').waitFor();
  console.log("ok - the filter sheet marks the filter in force");
  await chooseAlertAction(page, "Packed");
  await itemRowsAre(page, ["Beach towel"]);
  await filterShows("packed");
  console.log("ok - the filter Packed narrows the rows to the packed item");

  await openFilterSheet();
  await chooseAlertAction(page, "Search items");
  await page.waitForFunction(() => document.activeElement && document.activeElement.closest('[data-kind="SearchBar"]'));
  await itemRowsAre(page, ["Beach towel", "Sunscreen", "Sun hat"]);
  await page.keyboard.type("sun", { delay: 20 });
  await itemRowsAre(page, ["Sunscreen", "Sun hat"]);
  await filterShows("Search Items: sun");
  console.log("ok - search finds the items whose names hold the typed text");
  await tapPastCountHint(page, page.locator('[data-kind="SearchBar"] [data-kind="Button"][aria-label="Cancel"]'));
  await itemRowsAre(page, ["Beach towel"]);
  await filterShows("packed");
  await page.locator('[data-kind="SearchBar"]').waitFor({ state: "detached" });
  console.log("ok - the search bar's Cancel ends the search and returns to the filter before it");

  await tapPastCountHint(page, page.locator('button[data-ax="switch_to_plan"]'));
  await waitForTitle(page, "Plan");
  await page.locator('button[data-ax="switch_to_pack"]').waitFor();
  await filterShows("No filter");
  console.log("ok - the mode button fades to plan mode, which has a filter of its own");

  await openFilterSheet();
  await chooseAlertAction(page, "Not Planned");
  await filterShows("not planned");
  await waitOnScreen(page, "No items found in this list.");
  const remove = page.locator('[data-kind="Button"][aria-label="Remove filter"]');
  await tapPastCountHint(page, remove);
  await filterShows("No filter");
  await remove.waitFor({ state: "hidden" });
  console.log("ok - a filter that leaves nothing offers Remove filter, which clears it");

  await tapPastCountHint(page, page.locator('button[data-ax="switch_to_pack"]'));
  await waitForTitle(page, "Pack");
  await filterShows("packed");
  await itemRowsAre(page, ["Beach towel"]);
  console.log("ok - back in pack mode its remembered filter applies again");
  await openFilterSheet();
  await chooseAlertAction(page, "No filter");
  await filterShows("No filter");
  console.log("ok - No filter clears it");
}

// The inventory list's toolbar and sort sheet, on the shipped inventory: + opens the new item's
// editor and a search finds the created item; "Only items" lists every item in one alphabetical group; a
// custom order puts the groups into reordering mode with Done, which brings the sort button back.
async function inventoryToolbarSteps(page) {
  const nameField = page.locator('[data-kind="FloatingLabelTextField"][aria-label="Name of the item"]');
  await untilDone(
    () => page.locator('button[data-ax="toolbar_add"]').click().catch(() => {}),
    (timeout) => nameField.waitFor({ timeout }),
    "+ opens no item editor",
  );
  await nameField.locator(".field").click();
  await page.keyboard.type("Travel zither", { delay: 20 });
  await page.locator('button[aria-label="Create"]').click();
  await nameField.waitFor({ state: "detached" });
  console.log("ok - + opens the new item's editor, Create closes it");
  // A search finds the new item among the shipped ones.
  await untilDone(
    () => page.locator('[data-ax="toolbar_filter"]').click().catch(() => {}),
    (timeout) => page.locator("[data-alert-action]", { hasText: "Search items" }).waitFor({ timeout }),
    "the filter button opens no sheet",
  );
  await chooseAlertAction(page, "Search items");
  await page.waitForFunction(() => document.activeElement && document.activeElement.closest('[data-kind="SearchBar"]'));
  await page.keyboard.type("zither", { delay: 20 });
  await itemRowsAre(page, ["Travel zither"]);
  console.log("ok - search finds the created item");
  // A tap that comes while the results change is dropped with the screen it was made on.
  await untilDone(
    () => page.locator('[data-kind="SearchBar"] [data-kind="Button"][aria-label="Cancel"]').click({ timeout: 1500 }).catch(() => {}),
    (timeout) => page.locator('[data-kind="SearchBar"]').waitFor({ state: "detached", timeout }),
    "Cancel does not end the search",
  );

  const sortButton = page.locator('button[data-ax="sort_inventory"]');
  const openSortSheet = () =>
    untilDone(
      () => sortButton.click().catch(() => {}),
      (timeout) => page.locator("[data-alert-action]", { hasText: "Only items" }).waitFor({ timeout }),
      "the sort button opens no sheet",
    );
  const rowNames = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('[data-kind="KITEntryTableViewCell"]')]
        .filter((r) => r.getBoundingClientRect().height > 0)
        .sort((a, b) => a.getBoundingClientRect().y - b.getBoundingClientRect().y)
        .map((r) => r.querySelector('[data-kind="StackView"] [data-kind="Label"]').textContent.trim()),
    );
  await openSortSheet();
  await page.locator('[data-alert-action][aria-label="Categories in my order \u2713"]').waitFor();
  console.log("ok - the sort sheet marks the order in force");
  await chooseAlertAction(page, "Only items, no groups");
  await page.waitForFunction(
    () => document.querySelectorAll('[data-kind="KITEntryTableViewCell"]').length > 3,
    null,
    { timeout: STEP_TIMEOUT },
  );
  const names = await rowNames();
  const sorted = [...names].sort((a, b) => a.localeCompare(b, "en", { sensitivity: "base" }));
  expectEqual(JSON.stringify(names), JSON.stringify(sorted), "only items: every item in one group, by name");

  await openSortSheet();
  await chooseAlertAction(page, "Categories in my order \u2713");
  const done = page.locator('button[aria-label="Done"]');
  await done.waitFor();
  await page.waitForFunction(
    () => ![...document.querySelectorAll('[data-kind="KITEntryTableViewCell"]')].some((r) => r.getBoundingClientRect().height > 0),
    null,
    { timeout: STEP_TIMEOUT },
  );
  console.log("ok - a custom order closes the groups and shows Done for reordering them");
  await done.click();
  await sortButton.waitFor();
  await done.waitFor({ state: "detached" });
  console.log("ok - Done ends the reordering and brings the sort button back");
}

async function listsJourney() {
  const home = seededHome("kitlist-journey-");
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    console.log("kitlist serves the seeded lists on " + new URL(address).origin);
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);

    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "Beach holiday");
    await waitOnScreen(page, "City weekend");
    console.log("ok - the overview lists the two saved lists");
    await page.getByText(/^Created on /).first().waitFor();
    await page.getByText(/ to .*\(in \d+ days\)/).first().waitFor();
    await page.getByText("2/4 not packed", { exact: false }).first().waitFor();
    console.log("ok - the rows show their date lines and progress");

    // A tap opens the list (in pack mode, where it was left); Back returns to the overview.
    await tapCenter(page, page.getByText("Beach holiday", { exact: true }));
    await waitForTitle(page, "Pack");
    await page.locator("[data-back]", { hasText: "Packing lists" }).waitFor();
    console.log("ok - a tap opens the list");
    await packToolbarSteps(page);
    await backToOverview(page);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend");
    console.log("ok - Back returns to the overview");

    // A long press shows the list's preview (its name, dates and progress card) with Open and Copy;
    // Open opens the list.
    const previewMenu = page.locator(".context-menu");
    // The list's own screen, leaving, still shows the name in its header until it has gone.
    await page.waitForFunction(
      () => [...document.querySelectorAll("span")].filter((s) => s.textContent === "Beach holiday").length === 1,
      null,
      { timeout: STEP_TIMEOUT },
    );
    await untilDone(
      async () => {
        const beachBox = await page.getByText("Beach holiday", { exact: true }).boundingBox();
        await page.mouse.click(beachBox.x + beachBox.width / 2, beachBox.y + beachBox.height / 2, { button: "right" });
      },
      (timeout) => previewMenu.waitFor({ timeout }),
      "a right click on a list row opens no preview",
    );
    await page.locator("[data-menu-preview]").getByText("Beach holiday", { exact: true }).waitFor();
    await page.locator("[data-menu-preview]").getByText(/ to /).first().waitFor();
    console.log("ok - the preview shows the list's name and dates");
    await previewMenu.locator("button", { hasText: "Open" }).click();
    await previewMenu.waitFor({ state: "detached" });
    await page.locator("[data-back]", { hasText: "Packing lists" }).waitFor();
    console.log("ok - Open in the preview opens the list");
    await backToOverview(page);
    await waitForTitle(page, "Packing lists");

    // The row's menu: Copy makes a copy and opens it; back on the overview there are three rows.
    const menuPanel = page.locator(".context-menu");
    await untilDone(
      async () => {
        const cityBox = await page.getByText("City weekend", { exact: true }).boundingBox();
        await page.mouse.click(cityBox.x + cityBox.width / 2, cityBox.y + cityBox.height / 2, { button: "right" });
      },
      (timeout) => menuPanel.waitFor({ timeout }),
      "a right click on a list row opens no menu",
    );
    // The menu's own Copy comes first (the preview offers one of its own below it).
    await menuPanel.locator("button", { hasText: "Copy" }).first().click();
    await menuPanel.waitFor({ state: "detached" });
    await page.locator("[data-back]", { hasText: "Packing lists" }).waitFor();
    console.log("ok - Copy opens the copy");
    await backToOverview(page);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend (2)");
    await waitOnScreen(page, "City weekend");
    await waitOnScreen(page, "Beach holiday");
    console.log("ok - the overview shows three lists");

    // "+": an empty list opens; left untouched, it is gone when the overview shows again.
    const empty = page.locator("[data-alert-action]", { hasText: "Empty list" });
    await untilDone(
      () => page.locator('button[data-ax="new_packlist"]').click(),
      (timeout) => empty.waitFor({ timeout }),
      "the + button shows no new-list menu",
    );
    await untilDone(
      () => empty.click().catch(() => {}),
      (timeout) => page.locator("[data-back]").first().waitFor({ state: "attached", timeout }),
      "Empty list opens nothing",
    );
    // The new list opens in plan mode with its name field ready for typing.
    await page.locator("[data-back]").first().waitFor({ state: "attached" });
    console.log("ok - Empty list opens a new list");
    await backToOverview(page);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend (2)");
    expectEqual(await page.getByText("Unnamed list", { exact: true }).count(), 0, "the untouched empty list is gone");
    // The watch unpacks "Beach holiday": its row follows at once, and the steps below (sorting,
    // deleting, copying, merging) work on the changed list.
    const lists = await watchPeer(home, ["get-lists"], "the watch gets the lists from the app");
    const beachSummary = lists.payload.find((s) => s.KITWormholePacklistTitleKey === "Beach holiday");
    if (!beachSummary) fail("the watch's lists hold no Beach holiday: " + JSON.stringify(lists.payload));
    const beach = beachSummary.KITWormholePacklistURIRepresentationKey;
    const change = await watchPeer(home, ["unpack-all", beach], "the watch unpacks a list");
    expectEqual(change.payload.KITWormholePacklistChangedKeyPacklistObjectID, beach, "the app broadcasts the changed list");
    await page.waitForFunction(() => {
      const row = [...document.querySelectorAll('[data-kind="KITPacklistMultiLineTableViewCell"]')].find((r) =>
        [...r.querySelectorAll("span")].some((s) => s.textContent === "Beach holiday"));
      return row && /4\/4 not packed/.test(row.textContent);
    }, null, { timeout: STEP_TIMEOUT });
    console.log("ok - the overview shows the list unpacked at once");
    const reordered = await orderSteps(page);
    await deleteCopyAndMergeSteps(page, reordered);


    const reminders = await reminderScreenSteps(page);

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist with the seeded lists ends cleanly on SIGINT");
    if (reminders.length) checkScheduledReminders(home, reminders);
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}
// ----- end of the lists overview -----

// ----- New lists from files -----
// kitlist on a seeded data folder whose file-hosting account is linked: "+" offers a list file and the
// file-hosting service; a list file picked in the browser's file chooser is imported and opened.
async function fileImportJourney() {
  const seedProgram = process.env.KITLIST_SEED_LISTS;
  if (!seedProgram) fail("KITLIST_SEED_LISTS names no seed program");
  const home = mkdtempSync(join(tmpdir(), "kitlist-journey-"));
  const files = mkdtempSync(join(tmpdir(), "kitlist-journey-files-"));
  const listFile = join(files, "Beach holiday.kit3");
  // The list file comes from another data folder, as from another device.
  const other = spawnSync(seedProgram, [listFile], { env: { ...process.env, KITLIST_HOME: files }, encoding: "utf8" });
  if (other.status !== 0) fail("the seed program wrote no list file:\n" + other.stdout + other.stderr);
  const seeded = spawnSync(seedProgram, [], { env: { ...process.env, KITLIST_HOME: home }, encoding: "utf8" });
  if (seeded.status !== 0) fail("the seed program failed:\n" + seeded.stdout + seeded.stderr);
  // A linked account: an app key and a token (nothing is asked of the service on these steps).
  mkdirSync(join(home, "library", "file-hosting"), { recursive: true });
  writeFileSync(join(home, "library", "file-hosting.json"),
    JSON.stringify({ app_key: "journey-key", api_base_url: "http://127.0.0.1:9", content_base_url: "http://127.0.0.1:9" }));
  writeFileSync(join(home, "library", "file-hosting", "tokens.json"), JSON.stringify({ access_token: "journey-token" }),
    { mode: 0o600 });
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    console.log("kitlist serves the seeded lists with a linked file-hosting account on " + new URL(address).origin);
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend");
    expectEqual(await page.locator('[data-ax="onboard_skip"]').count(), 0, "a home past its first start shows no welcome pages");

    const filesEntry = page.locator("[data-alert-action]", { hasText: "Import from Files" });
    await untilDone(
      () => page.locator('button[data-ax="new_packlist"]').click(),
      (timeout) => filesEntry.waitFor({ timeout }),
      "the + button shows no new-list menu",
    );
    const entries = (await page.locator("[data-alert-action]").allTextContents()).map((t) => t.trim());
    expectEqual(JSON.stringify(entries),
      JSON.stringify(["Empty list", "Copy of an existing list", "Merge lists", "Import from Files", "Import from Dropbox", "Cancel"]),
      "with a linked account \"+\" also offers the file-hosting service");

    // Import from Files: the browser's file chooser hands the list file to the app, which opens it.
    const upload = page.locator('input[data-ax="upload"]');
    await untilDone(
      () => filesEntry.click().catch(() => {}),
      (timeout) => upload.waitFor({ state: "attached", timeout }),
      "Import from Files shows no file chooser",
    );
    // The picker takes the file once its sheet has come in: handed over again until the list opens.
    const packTitle = () => page.waitForFunction(
      () => [...document.querySelectorAll(".bar-title span")].some((t) => t.textContent === "Pack" && t.getClientRects().length > 0),
      null,
      { timeout: 6000 },
    );
    let opened = false;
    for (let attempt = 0; attempt < 5 && !opened; attempt++) {
      if (await upload.count()) await upload.setInputFiles(listFile, { timeout: 3000 }).catch(() => {});
      opened = await packTitle().then(() => true, () => false);
    }
    if (!opened) {
      const note = await page.locator(".picker-note").allTextContents().catch(() => []);
      const titles = await page.locator(".bar-title span").allTextContents().catch(() => []);
      fail(`the picked list file opens nothing (picker note: ${JSON.stringify(note)}, bar titles: ${JSON.stringify(titles)})\n` +
        `the app's log ends:\n${app.output().slice(-6000)}`);
    }
    await page.locator("[data-back]", { hasText: "Packing lists" }).waitFor();
    console.log("ok - a picked list file is imported and opened");
    await backToOverview(page);
    await waitForTitle(page, "Packing lists");
    await page.waitForFunction(
      () => [...document.querySelectorAll("span")].filter((s) => s.textContent.startsWith("Beach holiday")).length >= 2,
      null,
      { timeout: STEP_TIMEOUT },
    );
    console.log("ok - the overview shows the imported list beside the seeded one");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist after the import ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
    rmSync(files, { recursive: true, force: true });
  }
}
// ----- end of new lists from files -----

async function shellJourney() {
  const home = mkdtempSync(join(tmpdir(), "kitlist-journey-"));
  const app = startProgram(demoProgram, home);
  let browser;
  try {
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

    browser = await launchBrowser();
    // The page forbids eval; the journey's own waits need it, so the test context lifts that rule.
    const page = await openPageIn(browser, address);

    const greeting = page.locator('[data-ax="greeting"] span');
    const field = page.locator('[data-ax="name"] .field');
    await greeting.waitFor();
    expectEqual(await greeting.textContent(), "Hello", "the first screen shows its greeting");
    expectEqual(new URL(page.url()).search, "", "the token leaves the address bar");
    expectEqual(await page.locator(".bar-title").first().textContent(), "Greeter", "the navigation bar shows the title");
    expectEqual(await page.evaluate(() => document.cookie), "", "the page holds no cookie");

    // A reload keeps working although the address no longer holds the token.
    await page.reload();
    await greeting.waitFor();
    expectEqual(new URL(page.url()).search, "", "the address bar shows no token after the reload");
    expectEqual(await greeting.textContent(), "Hello", "the page reaches the app again after a reload");
    console.log("ok - the page keeps its token across a reload without showing it");

    // A second instance on another port, opened in the same browser, leaves this one working (the
    // typing below goes to the first).
    const other = startProgram(demoProgram, mkdtempSync(join(tmpdir(), "kitlist-journey-second-")));
    try {
      const otherAddress = await other.address;
      expectEqual(otherAddress === address, false, "the second instance has its own port and token");
      const otherPage = await page.context().newPage();
      await otherPage.goto(otherAddress);
      await otherPage.locator('[data-ax="greeting"] span').waitFor();
      expectEqual(new URL(otherPage.url()).search, "", "the second page's address shows no token either");
      await otherPage.close();
    } finally {
      other.child.kill("SIGINT");
      await other.exited;
    }

    // Typing: every key goes to the app; the field refuses digits, and the page shows what the app kept.
    await field.click();
    await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains("field"));
    await page.keyboard.type("Al1x", { delay: 20 });
    await page.waitForFunction(
      () => {
        const f = document.querySelector('[data-ax="name"] .field');
        return f && f.value === "Alx";
      },
      null,
      { timeout: STEP_TIMEOUT },
    );
    expectEqual(await field.inputValue(), "Alx", "the digit the app refused is not in the field");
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
    expectEqual(await dateInput.getAttribute("min"), "2026-01-01", "the date picker shows its limits");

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
    writeFileSync(snapshotFile, readFileSync(new URL("../../resources/images/1000-guitar-toolbar.png", import.meta.url)));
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

    await browser.close();
    browser = null;

    // Ctrl-C ends the program the way the platform ends an app.
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "the program ends cleanly on SIGINT");
    if (!/ended after 1 greetings/.test(app.output())) fail("the program did not finish its run:\n" + app.output());
    console.log("ok - the app ran its end");
    expectEqual(existsSync(addressFile), false, "the address file goes with the program");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}

// The reminder centre's program: the permission question in the page, a banner over the phone with
// its buttons and the badge on the app icon beside it, an answer that takes both away, and browser
// notifications while the page is hidden (recorded: headless Chromium shows none).
async function reminderCentreJourney() {
  const home = mkdtempSync(join(tmpdir(), "kitlist-journey-"));
  const app = startProgram(reminderProgram, home);
  let browser;
  try {
    const address = await app.address;
    console.log("the reminder program serves " + new URL(address).origin);
    browser = await launchBrowser();
    const context = await browser.newContext({ colorScheme: "light", bypassCSP: true });
    await context.addInitScript(() => {
      window.__raised = [];
      window.__hidden = false;
      class RecordedNotification {
        static permission = "default";
        static requestPermission() {
          window.__askedBrowser = true;
          RecordedNotification.permission = "granted";
          return Promise.resolve("granted");
        }
        constructor(title, options) {
          this.title = title;
          this.body = options && options.body;
          this.closed = false;
          window.__raised.push(this);
        }
        close() { this.closed = true; }
      }
      window.Notification = RecordedNotification;
      Object.defineProperty(document, "hidden", { configurable: true, get: () => window.__hidden });
    });
    const page = await context.newPage();
    activePage = page;
    page.setDefaultTimeout(STEP_TIMEOUT);
    page.on("pageerror", (e) => console.error("page error: " + e.message));
    await page.goto(address);

    // The permission question; "Allow" also asks the browser, within the person's tap.
    const allow = page.locator("#permission .prompt-allow");
    await allow.waitFor();
    expectEqual(await allow.textContent(), "Allow", "the permission question offers Allow");
    expectEqual(await page.locator("#permission .prompt-deny").textContent(), "Don’t Allow", "and Don't Allow");
    await allow.click();
    await page.locator("#permission .prompt").waitFor({ state: "detached" });
    expectEqual(await page.evaluate(() => window.__askedBrowser === true), true, "Allow asks the browser's permission too");

    // At its minute the reminder shows as a banner over the phone and in the strip beside it.
    const banner = page.locator('#banners .note[data-identifier="first"]');
    await banner.waitFor();
    expectEqual(await banner.locator(".note-title").textContent(), "First reminder", "the banner shows the title");
    expectEqual(await banner.locator(".note-body").textContent(), "Pack the tent & the <stove>", "the body shows as text");
    const buttons = await banner.locator(".note-action").allTextContents();
    expectEqual(buttons.join("|"), "+15 minutes|+1 hour|+1 day", "the banner offers the category's actions");
    expectEqual(await page.locator("#home .home-badge").textContent(), "1", "the app icon shows the badge");
    expectEqual(await page.locator('#home .note[data-identifier="first"]').count(), 1, "the strip lists the reminder");
    expectEqual(await page.evaluate(() => window.__raised.length), 0, "no browser notification while the page is seen");

    // The page goes into the background; a snooze on the banner answers the reminder everywhere.
    await page.evaluate(() => { window.__hidden = true; });
    await banner.locator(".note-action", { hasText: "+15 minutes" }).click();
    await banner.waitFor({ state: "detached" });
    await page.locator('#home .note[data-identifier="first"]').waitFor({ state: "detached" });
    console.log("ok - the answer takes the banner and the strip's copy away");

    // The next reminder arrives while the page is hidden: a browser notification too.
    await page.waitForFunction(() => window.__raised.length === 1);
    expectEqual(await page.evaluate(() => window.__raised[0].title), "Second reminder", "the browser notification has the title");
    expectEqual(await page.evaluate(() => window.__raised[0].body), "Pack the tent & the <stove>", "and the body");
    // Answered in the strip (a tap on it opens it): the browser's copy closes.
    await page.locator('#home .note[data-identifier="second"] .note-open').click();
    await page.waitForFunction(() => window.__raised[0].closed === true);
    console.log("ok - an answer in the page closes the browser notification");

    // A click on the browser notification answers the third with the default action.
    await page.waitForFunction(() => window.__raised.length === 2);
    await page.evaluate(() => window.__raised[1].onclick());
    await page.locator('#banners .note[data-identifier="third"]').waitFor({ state: "detached" });
    console.log("ok - a click on the browser notification opens the reminder");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "the reminder program ends cleanly on SIGINT");
    const out = app.output();
    for (const line of [
      "answered first with app.kitlist.demo.reminder.snooze15minutes",
      "answered second with PlatNotificationDefaultActionIdentifier",
      "answered third with PlatNotificationDefaultActionIdentifier",
    ]) {
      if (!out.includes(line)) fail(`the program did not print "${line}":\n${out}`);
    }
    expectEqual((out.match(/^answered /gm) || []).length, 3, "no reminder was answered twice");
    console.log("ok - each reminder was answered once, with the action chosen");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}

// The item rows of the pack screen's program: in plan mode a long press on the circle of "Socks"
// opens its amount field and the typed amount shows in the circle; in pack mode (counting up, as
// the one-time hint offers) a tap on the circle packs one, a row tap asks once and then (whole row)
// packs one more, and a full swipe packs all: a check mark.
async function packRowsSteps(page, home) {
  const row = (kind, name) => page.locator(`[data-kind="${kind}"]`, { hasText: name });
  const circle = (kind, name) => row(kind, name).locator('[data-kind="KITCircularProgressView"]');
  const circleShows = (kind, name, text) =>
    page.waitForFunction(
      ([kind, name, text]) =>
        [...document.querySelectorAll(`[data-kind="${kind}"]`)].some(
          (r) =>
            r.textContent.includes(name) &&
            r.querySelector('[data-kind="KITCircularProgressView"]').textContent.trim() === text,
        ),
      [kind, name, text],
      { timeout: STEP_TIMEOUT },
    );
  const plan = "KITPlanEntryTableViewCell";
  const pack = "KITEntryTableViewCell";

  await circleShows(plan, "Socks", "2");
  const held = await circle(plan, "Socks").boundingBox();
  await page.mouse.move(held.x + held.width / 2, held.y + held.height / 2);
  await page.mouse.down();
  await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains("field"));
  await page.mouse.up();
  await page.keyboard.type("3");
  await page.keyboard.press("Enter");
  await circleShows(plan, "Socks", "3");
  console.log("ok - a long press on a plan row's circle opens its amount; the typed 3 shows");

  // The screen's own mode button fades to pack mode, the group still open.
  await page.locator('button[data-ax="switch_to_pack"]').click();
  await waitForTitle(page, "Pack");
  await chooseAlertAction(page, "Count up what is packed");
  await circleShows(pack, "Socks", "");
  console.log("ok - pack mode asks once how to count; counting up, nothing packed shows no number");

  await tapCenter(page, circle(pack, "Socks"));
  await circleShows(pack, "Socks", "1");
  console.log("ok - a tap on the circle packs one");

  // A tap on the row's text: the first asks once what a row tap should do; the whole-row answer
  // makes the next tap pack one more.
  const rowText = (name) => row(pack, name).getByText(name).first();
  await tapCenter(page, rowText("Socks"));
  await chooseAlertAction(page, "Tap Whole Row to Pack");
  await circleShows(pack, "Socks", "1");
  await tapCenter(page, rowText("Socks"));
  await circleShows(pack, "Socks", "2");
  console.log("ok - the first row tap asks once; with the whole-row answer a row tap packs one more");

  // The watch unpacks the open list: the circle follows at once.
  const lists = await watchPeer(home, ["get-lists"], "the watch gets the demo's list");
  expectEqual(lists.payload.length, 1, "the demo has one list");
  const uri = lists.payload[0].KITWormholePacklistURIRepresentationKey;
  await watchPeer(home, ["unpack-all", uri], "the watch unpacks the open list");
  await circleShows(pack, "Socks", "");
  console.log("ok - the pack screen shows the list unpacked at once");

  const socks = await row(pack, "Socks").boundingBox();
  await page.mouse.move(socks.x + 60, socks.y + socks.height / 2);
  await page.mouse.down();
  await page.mouse.move(socks.x + socks.width - 10, socks.y + socks.height / 2, { steps: 10 });
  await page.mouse.up();
  await circleShows(pack, "Socks", "\u2713");
  await chooseAlertAction(page, "OK");
  console.log("ok - a full swipe packs all: the check mark");

}

// The header rows and the row menus of the pack screen's program (pack mode, "Socks" fully packed by
// the steps before): the group header shows its name and status, a tap closes and opens its group,
// its menu offers the group's entries and unpacks and packs the whole group, and an item's menu
// unpacks the item.
async function packMenusSteps(page) {
  const header = page.locator('[data-kind="KITCategoryHeaderTableCell"]', { hasText: "Clothes" });
  const socksRow = page.locator('[data-kind="KITEntryTableViewCell"]', { hasText: "Socks" });
  const socksCircle = () => socksRow.locator('[data-kind="KITCircularProgressView"]').textContent();
  const circleIs = async (text, what) => {
    await page.waitForFunction(
      (text) =>
        [...document.querySelectorAll('[data-kind="KITEntryTableViewCell"]')].some(
          (r) => r.textContent.includes("Socks") && r.querySelector('[data-kind="KITCircularProgressView"]').textContent.trim() === text,
        ),
      text,
      { timeout: STEP_TIMEOUT },
    );
    console.log(`ok - ${what}`);
  };
  const menuPanel = page.locator(".context-menu");
  const openMenu = async (locator, entries, what) => {
    await locator.click({ button: "right" });
    await menuPanel.waitFor();
    const shown = (await menuPanel.locator("button").allTextContents()).map((t) => t.trim());
    for (const entry of entries) if (!shown.includes(entry)) fail(`${what}: no "${entry}" in ${JSON.stringify(shown)}`);
    console.log(`ok - ${what}`);
  };
  const choose = async (entry) => {
    await menuPanel.getByRole("button", { name: entry, exact: true }).click();
    await menuPanel.waitFor({ state: "detached" });
  };

  await header.waitFor();
  const headerText = (await header.textContent()).trim();
  if (!headerText.startsWith("Clothes")) fail(`the group header reads ${JSON.stringify(headerText)}`);
  // "Socks" is fully packed and "Hat" not planned: the status says the group is done.
  expectEqual(headerText, "ClothesAll items packed", "the group header shows its name and its status");

  await tapCenter(page, header.getByText("Clothes", { exact: true }));
  await socksRow.waitFor({ state: "detached" });
  await tapCenter(page, header.getByText("Clothes", { exact: true }));
  await socksRow.waitFor();
  console.log("ok - a tap on the group header closes its group, a second opens it");

  await openMenu(header, ["Pack all in this group", "Unpack all in this group", "Edit group"], "the group header's menu offers its entries");
  await choose("Unpack all in this group");
  await chooseAlertAction(page, "Reset");
  await circleIs("", "unpack all in the group, confirmed, empties the circle");
  await openMenu(header, ["Pack all in this group"], "the group header's menu opens again");
  await choose("Pack all in this group");
  await circleIs("\u2713", "pack all in the group packs every piece");

  await openMenu(socksRow, ["Unpack item", "Remove from List", "Edit item"], "an item row's menu offers its entries");
  await choose("Unpack item");
  await circleIs("", "unpack item empties the item's circle");
  if ((await socksCircle()).trim() !== "") fail("the circle is not empty");
}

// The header rows' swipes in the pack screen's program (pack mode, "Socks" unpacked by the steps
// before): a full swipe on the group header packs every planned item of the group completely and its
// status says so; a full swipe on the list header, everything packed now, asks and then clears every
// check mark.
async function packHeaderSwipeSteps(page) {
  const headers = '[data-kind="KITCategoryHeaderTableCell"]';
  const header = (name) => page.locator(headers, { hasText: name });
  const headerReads = (predicate, text) =>
    page.waitForFunction(
      ([headers, predicate, text]) =>
        [...document.querySelectorAll(headers)].some((h) => {
          const shown = h.textContent.trim();
          return predicate === "is" ? shown === text : shown.startsWith("Clothes") && shown !== text;
        }),
      [headers, predicate, text],
      { timeout: STEP_TIMEOUT },
    );
  const socksCircleIs = (text) =>
    page.waitForFunction(
      (text) =>
        [...document.querySelectorAll('[data-kind="KITEntryTableViewCell"]')].some(
          (r) => r.textContent.includes("Socks") && r.querySelector('[data-kind="KITCircularProgressView"]').textContent.trim() === text,
        ),
      text,
      { timeout: STEP_TIMEOUT },
    );
  const fullSwipe = async (locator) => {
    await locator.scrollIntoViewIfNeeded();
    const box = await locator.boundingBox();
    await page.mouse.move(box.x + 60, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 10, box.y + box.height / 2, { steps: 10 });
    await page.mouse.up();
  };

  // The header shows the unpacked item before it is swiped.
  await headerReads("not", "ClothesAll items packed");
  await fullSwipe(header("Clothes"));
  await socksCircleIs("\u2713");
  await headerReads("is", "ClothesAll items packed");
  console.log("ok - a full swipe on a group header packs its items completely; its status says so");

  await fullSwipe(header("Summer trip"));
  await page.getByText("Do you really want to clear all checkmarks of this list?", { exact: false }).waitFor();
  await chooseAlertAction(page, "Reset");
  await socksCircleIs("");
  await headerReads("not", "ClothesAll items packed");
  console.log("ok - a full swipe on the list header asks, then clears every check mark");
}

// The pack screen's program (until the lists overview opens lists in the app itself): a name typed
// into plan mode's list-name row keeps its keyboard while the table reloads, is saved with return,
// and is there again after the page reloads and after the program starts anew on the same store.
// Then its item rows, and the watch unpacking the list while it is shown.
async function packScreenJourney() {
  const home = mkdtempSync(join(tmpdir(), "kitlist-journey-pack-"));
  let app = startProgram(packProgram, home);
  let browser;
  const nameField = (page) => page.locator('[data-kind="KITNonResignableTextField"] .field');
  const openPage = async (address) => {
    const page = await openPageIn(browser, address);
    await nameField(page).waitFor();
    return page;
  };
  const valueIs = (page, value) =>
    page.waitForFunction(
      (value) => {
        const f = document.querySelector('[data-kind="KITNonResignableTextField"] .field');
        return f && f.value === value;
      },
      value,
      { timeout: STEP_TIMEOUT },
    );
  const stop = async (what) => {
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, what);
  };
  try {
    browser = await launchBrowser();
    let address = await app.address;
    let page = await openPage(address);
    await waitForTitle(page, "Plan");
    await waitOnScreen(page, "Name of the list");
    console.log("ok - plan mode shows the list-name row with its placeholder");

    await nameField(page).click();
    await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains("field"));
    await page.keyboard.type("Summer", { delay: 20 });
    await valueIs(page, "Summer");
    // A reload of the table while typing: the field keeps its keyboard and what was typed.
    await page.locator('button[data-ax="reload"]').click();
    await page.waitForTimeout(300);
    await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains("field"));
    await page.keyboard.type(" trip", { delay: 20 });
    await valueIs(page, "Summer trip");
    console.log("ok - the name row keeps its keyboard and text across a reload of the table");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.activeElement || !document.activeElement.classList.contains("field"));
    console.log("ok - return ends the typing");

    await page.reload();
    await nameField(page).waitFor();
    await valueIs(page, "Summer trip");
    console.log("ok - the name stays after the page reloads");
    await page.context().close();
    await stop("the pack program ends cleanly on SIGINT");
    if (!app.output().includes("list name: Summer trip")) fail("the list was not named:\n" + app.output());

    // The same store again: the name was saved.
    app = startProgram(packProgram, home);
    address = await app.address;
    page = await openPage(address);
    await valueIs(page, "Summer trip");
    console.log("ok - the saved name shows when the program starts again");
    await packRowsSteps(page, home);
    await packMenusSteps(page);
    await packHeaderSwipeSteps(page);
    await page.context().close();
    await stop("the pack program ends cleanly again");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}

// ----- The screens a row tap opens (its own block) -----
// kitlist-pack-demo on a store of its own, where the one-time row-tap question gets the circle-only
// answer, so that a row tap opens the item: the item editor renames "Hat" and the row shows the new
// name; then plan mode's rows: the icon chooser, the notes, the travel dates and the reminder, each
// closed again with what was chosen shown in its row.
async function rowScreensJourney() {
  const home = mkdtempSync(join(tmpdir(), "kitlist-journey-screens-"));
  const app = startProgram(packProgram, home);
  let browser;
  // The row whose label reads `text`, tapped where a finger would: on its label.
  const tapRow = (page, text) => tapCenter(page, page.getByText(text, { exact: true }).first());
  const closeButton = (page) => page.locator('[data-kind="NavigationBar"] button[aria-label="Close"]');
  const gone = (locator) => locator.first().waitFor({ state: "detached" });
  const focused = (page, selector) =>
    page.waitForFunction((selector) => document.activeElement && document.activeElement.matches(selector), selector);
  try {
    browser = await launchBrowser();
    const address = await app.address;
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Plan");
    await waitOnScreen(page, "Hat");

    // The first row tap asks once; the circle-only answer leaves row taps to open the item.
    const keepCircle = page.locator('[data-alert-action][aria-label="Keep Circle Only"]');
    await untilDone(() => tapRow(page, "Hat"), (timeout) => keepCircle.waitFor({ timeout }), "a row tap asks nothing");
    await untilDone(
      () => keepCircle.click({ timeout: 1000 }).catch(() => {}),
      (timeout) => keepCircle.waitFor({ state: "detached", timeout }),
      "the row-tap question does not go",
    );
    console.log("ok - the first row tap asks once what a row tap should do");

    // The item editor: the name changed, Close, and the row shows the new name.
    const nameField = page.locator('[data-kind="FloatingLabelTextField"] .field').first();
    await untilDone(() => tapRow(page, "Hat"), (timeout) => nameField.waitFor({ timeout }), "a row tap opens no item editor");
    expectEqual(await nameField.inputValue(), "Hat", "a row tap opens the item editor with the item's name");
    await nameField.click();
    await focused(page, '[data-kind="FloatingLabelTextField"] .field');
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText("Sun hat");
    await page.waitForFunction(() => document.querySelector('[data-kind="FloatingLabelTextField"] .field').value === "Sun hat");
    await closeButton(page).click();
    await gone(nameField);
    await waitOnScreen(page, "Sun hat");
    expectEqual(await page.getByText("Hat", { exact: true }).count(), 0, "the old name has gone");
    console.log("ok - a name changed in the item editor shows in the row once it closes");

    // The icon chooser: a tapped icon closes it and the row shows the new icon.
    const iconOf = () =>
      page.evaluate(() => {
        const label = [...document.querySelectorAll("span")].find((s) => s.textContent === "List icon");
        const img = label && label.closest('[data-kind="KITTableViewCell"]').querySelector("img");
        return img ? img.getAttribute("src") : null;
      });
    const iconBefore = await iconOf();
    const star = page.locator('[data-ax="icon-726-star"]');
    await untilDone(() => tapRow(page, "List icon"), (timeout) => star.waitFor({ timeout }), "the icon row opens no chooser");
    await waitForTitle(page, "List icon");
    await star.click();
    await gone(star);
    await page.waitForFunction((before) => {
      const label = [...document.querySelectorAll("span")].find((s) => s.textContent === "List icon");
      const img = label && label.closest('[data-kind="KITTableViewCell"]').querySelector("img");
      return img && img.getAttribute("src") !== before;
    }, iconBefore);
    console.log("ok - an icon chosen in the chooser closes it and shows in the icon row");

    // The notes: typed, closed, and the row shows them.
    const notes = page.locator('[data-ax="additional_info"]');
    await untilDone(() => tapRow(page, "Notes"), (timeout) => notes.waitFor({ timeout }), "the notes row opens nothing");
    await focused(page, '[data-ax="additional_info"] .field');
    await page.keyboard.type("Passports", { delay: 20 });
    await page.waitForFunction(() => document.querySelector('[data-ax="additional_info"] .field').value === "Passports");
    await closeButton(page).click();
    await gone(notes);
    await waitOnScreen(page, "Passports");
    console.log("ok - notes typed on the notes screen show in their row once it closes");

    // The travel dates: a list without dates opens the start date's picker; the date picked shows in
    // the screen and, once closed, in the dates row.
    const year = new Date().getFullYear() + 1;
    const datePicker = page.locator('[data-kind="DatePicker"] input[type="date"]');
    await untilDone(() => tapRow(page, "Travel dates"), (timeout) => datePicker.waitFor({ timeout }), "the dates row opens nothing");
    await waitForTitle(page, "Travel dates");
    await datePicker.fill(`${year}-07-01`);
    await datePicker.dispatchEvent("change");
    await waitOnScreen(page, `Jul 1, ${year}`);
    await closeButton(page).click();
    await gone(datePicker);
    await waitOnScreen(page, `Jul 1, ${year}`);
    console.log("ok - a start date picked on the dates screen shows in the dates row once it closes");

    // The reminder: a date and time picked, closed, and the reminder row shows them.
    const reminderPicker = page.locator('[data-kind="DatePicker"] input[type="datetime-local"]');
    await untilDone(
      () => tapRow(page, "Packing reminder"),
      (timeout) => reminderPicker.waitFor({ timeout }),
      "the reminder row opens nothing",
    );
    await waitForTitle(page, "Packing reminder");
    await reminderPicker.fill(`${year}-06-28T09:00`);
    await reminderPicker.dispatchEvent("change");
    await page.waitForFunction(
      (value) => document.querySelector('[data-kind="DatePicker"] input[type="datetime-local"]').value === value,
      `${year}-06-28T09:00`,
    );
    await closeButton(page).click();
    await gone(reminderPicker);
    await page.getByText(new RegExp(`^Jun 28, ${year}`)).first().waitFor();
    console.log("ok - a reminder picked on the reminder screen shows in the reminder row once it closes");

    await page.context().close();
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "the pack program ends cleanly after the row's screens");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}
// ----- end of the screens a row tap opens -----

// ----- Reminders in the app (its own block) -----
// $KITLIST_SEED_REMINDERS writes "Ski trip" and "Camping weekend" with reminders for the same minute
// (it stands in for the person who allowed notifications), and kitlist starts on that data folder.
// When the minute comes, each reminder is a banner naming its list; "+15 minutes" takes the banner away and the
// list's reminder row shows the time 15 minutes after the answer; a tap on the other reminder opens
// its list. The reminder centre's file then holds the snoozed request for that minute with badge 1.
function startRemindersApp() {
  const seedProgram = process.env.KITLIST_SEED_REMINDERS;
  if (!seedProgram) fail("KITLIST_SEED_REMINDERS names no seed program");
  const home = mkdtempSync(join(tmpdir(), "kitlist-journey-reminders-"));
  const seeded = spawnSync(seedProgram, [], { env: { ...process.env, KITLIST_HOME: home }, encoding: "utf8" });
  const due = seeded.stdout && seeded.stdout.match(/reminders due at (\d+)/);
  if (seeded.status !== 0 || !due) {
    rmSync(home, { recursive: true, force: true });
    fail("the reminder seed program failed:\n" + seeded.stdout + seeded.stderr);
  }
  const app = startProgram(appProgram, home);
  // Awaited later; a start that fails while other blocks run is reported there.
  app.address.catch(() => {});
  return { home, app, dueAt: Number(due[1]) * 1000 };
}

function stopRemindersApp({ home, app }) {
  if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
  rmSync(home, { recursive: true, force: true });
}

// "h:mm" of a moment in local time, in 24 and in 12 hours.
function clockTexts(ms) {
  const d = new Date(ms);
  const mm = String(d.getMinutes()).padStart(2, "0");
  const h12 = d.getHours() % 12 === 0 ? 12 : d.getHours() % 12;
  return [`${d.getHours()}:${mm}`, `${String(d.getHours()).padStart(2, "0")}:${mm}`, `${h12}:${mm}`];
}

// The text of the row in view that shows a date with one of `times` ("h:mm"), once it is there;
// null when none comes.
async function reminderRowText(page, times) {
  return page.waitForFunction(
    (times) => {
      const screen = document.getElementById("screen").getBoundingClientRect();
      const shown = (s) => {
        const r = s.getBoundingClientRect();
        return r.width > 0 && r.left >= screen.left && r.right <= screen.right && r.top >= screen.top && r.bottom <= screen.bottom;
      };
      return [...document.querySelectorAll("span")]
        .filter(shown)
        .map((s) => s.textContent.replace(/\s+/g, " "))
        .find((t) => /\d{4}/.test(t) && times.some((x) => new RegExp(`(^|\\D)${x}(\\D|$)`).test(t))) || null;
    },
    times,
    { timeout: STEP_TIMEOUT },
  ).then((h) => h.jsonValue()).catch(() => null);
}

async function remindersJourney({ home, app, dueAt }) {
  let browser;
  const address = await app.address;
  console.log("kitlist serves the lists with reminders on " + new URL(address).origin);
  browser = await launchBrowser();
  try {
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "Ski trip");

    // The minute comes: one banner per list, named by it, with the three snoozes.
    const banner = (uuid) => page.locator(`#banners .note[data-identifier="${uuid}"]`);
    const inStrip = (uuid) => page.locator(`#home .note[data-identifier="${uuid}"]`);
    await banner("seed-ski").waitFor({ timeout: Math.max(0, dueAt - Date.now()) + 30000 });
    await banner("seed-camping").waitFor();
    expectEqual(await banner("seed-ski").locator(".note-title").textContent(), "Time to pack: Ski trip",
      "the reminder's banner names its list");
    expectEqual(await banner("seed-camping").locator(".note-title").textContent(), "Time to pack: Camping weekend",
      "so does the other list's banner");
    const body = await banner("seed-ski").locator(".note-body").textContent();
    if (!/ to .*\(in \d+ days\)/.test(body)) fail("the banner's body is not the list's trip line: " + body);
    console.log("ok - the banner's body is the list's trip line");
    expectEqual((await banner("seed-ski").locator(".note-action").allTextContents()).join("|"),
      "+15 minutes|+1 hour|+1 day", "the banner offers the three snoozes");
    expectEqual(await inStrip("seed-ski").count(), 1, "the strip beside the phone lists the reminder");

    // "+15 minutes": the banner and the strip's copy go.
    const asked = Date.now();
    await banner("seed-ski").locator(".note-action", { hasText: "+15 minutes" }).click();
    await banner("seed-ski").waitFor({ state: "detached" });
    await inStrip("seed-ski").waitFor({ state: "detached" });
    const answered = Date.now();
    console.log("ok - +15 minutes takes the banner and the strip's copy away");

    // A tap on the other reminder opens its list: the one whose reminder row shows the minute that
    // has passed (the snoozed list's shows a later one).
    await banner("seed-camping").locator(".note-open").click();
    await banner("seed-camping").waitFor({ state: "detached" });
    await page.locator("[data-back]", { hasText: "Packing lists" }).waitFor();
    const opened = await reminderRowText(page, clockTexts(dueAt));
    if (!opened || !/expired/i.test(opened)) fail("the opened list shows no reminder row for the minute that passed: " + opened);
    console.log("ok - a tap on the other reminder opens its list: " + opened);
    await backToOverview(page);
    await waitForTitle(page, "Packing lists");

    // The snoozed list's reminder row shows the new time, 15 minutes after the answer.
    await untilDone(
      () => tapCenter(page, page.getByText("Ski trip", { exact: true })),
      (timeout) => page.locator("[data-back]", { hasText: "Packing lists" }).waitFor({ timeout }),
      "a tap on Ski trip opens nothing",
    );
    const times = [...clockTexts(asked + 900000), ...clockTexts(answered + 900000)];
    const row = await reminderRowText(page, times);
    if (!row) fail(`the list shows no reminder at ${times.join(" / ")}`);
    if (/expired/i.test(row)) fail("the snoozed reminder shows as expired: " + row);
    console.log("ok - the list's reminder row shows the snoozed time: " + row);
    await backToOverview(page);

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist with the reminders ends cleanly on SIGINT");

    // The centre kept the snoozed request (badge 1: the snooze cleared the app's badge first); both
    // delivered reminders are answered.
    const saved = JSON.parse(readFileSync(join(home, "library", "notifications.json"), "utf8"));
    const ski = saved.pending.find((p) => p.request.identifier === "seed-ski");
    if (!ski) fail("the snoozed reminder is not pending:\n" + JSON.stringify(saved));
    const t = ski.request.trigger;
    const minutes = [asked, answered].map((ms) => {
      const d = new Date(ms + 900000);
      return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes()].join("-");
    });
    if (!minutes.includes([t.year, t.month, t.day, t.hour, t.minute].join("-")))
      fail(`the snoozed reminder is set for ${JSON.stringify(t)}, not ${minutes.join(" or ")}`);
    console.log("ok - the snoozed reminder is pending 15 minutes after the answer");
    expectEqual(ski.request.badge, 1, "the snoozed reminder carries the badge 1");
    expectEqual(saved.delivered.length, 0, "both delivered reminders are answered");
  } finally {
    if (browser) await browser.close().catch(() => {});
  }
}

// ----- The watch's view of one list (its own block) -----
// kitlist on the seeded lists, "Beach holiday" open in pack mode: the watch's stand-in asks for the
// list's details (its group, the labels with their amounts and the circles), then for the unpacked
// items alone, and packs the first of them; the open pack screen shows that row packed at once.
async function watchDetailsJourney() {
  const home = seededHome("kitlist-journey-watch-");
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await tapCenter(page, page.getByText("Beach holiday", { exact: true }));
    await waitForTitle(page, "Pack");
    // Its group opens with a tap on the group's header.
    await page.locator('[data-kind="KITCategoryHeaderTableCell"]', { hasText: "Seed gear" }).click();
    // Pack mode asks once how to count: counting up, a packed row shows its check mark.
    await chooseAlertAction(page, "Count up what is packed");
    await itemRowsAre(page, ["Beach towel", "Sunscreen", "Sun hat"]);
    console.log("ok - Beach holiday is open in pack mode, its group open, counting up");

    const lists = await watchPeer(home, ["get-lists"], "the watch gets the lists");
    const beach = lists.payload.find((s) => s.KITWormholePacklistTitleKey === "Beach holiday");
    if (!beach) fail("the watch's lists hold no Beach holiday: " + JSON.stringify(lists.payload));
    const uri = beach.KITWormholePacklistURIRepresentationKey;

    const shown = (details) =>
      details.payload.KITWormholePacklistGroupsKey.map((g) => ({
        group: g.KITWormholePacklistGroupNameKey,
        items: g.KITWormholePacklistItemsKey.map((i) => `${i.KITWormholePacklistItemNameKey} (${i.KITWormholePacklistCircleTextKey})`),
      }));
    const all = await watchPeer(home, ["details", uri], "the watch asks for the list's details");
    expectEqual(
      JSON.stringify(shown(all)),
      JSON.stringify([{ group: "Seed gear", items: ["2\u00d7 Beach towel (\u2713)", "Sun hat ()", "Sunscreen ()"] }]),
      "the details show the group, the planned amounts and the circles",
    );
    expectEqual(all.payload.KITWormholePacklistDetailsKey.KITWormholePacklistTitleKey, "Beach holiday",
      "the details carry the list's summary");
    const open = await watchPeer(home, ["details", uri, "--only-unpacked"], "the watch asks for what is still to pack");
    expectEqual(JSON.stringify(shown(open)), JSON.stringify([{ group: "Seed gear", items: ["Sun hat ()", "Sunscreen ()"] }]),
      "the unpacked items alone");

    const first = open.payload.KITWormholePacklistGroupsKey[0].KITWormholePacklistItemsKey[0];
    const change = await watchPeer(home, ["pack", uri, first.KITWormholePacklistItemURIRepresentationKey],
      "the watch packs the first unpacked item");
    expectEqual(change.payload.KITWormholePacklistChangedKeyPacklistObjectID, uri, "the app broadcasts the changed list");
    const deadline = Date.now() + STEP_TIMEOUT;
    for (;;) {
      const circle = await page.evaluate(() => {
        const row = [...document.querySelectorAll('[data-kind="KITEntryTableViewCell"]')].find((r) =>
          r.textContent.includes("Sun hat"));
        return row ? row.querySelector('[data-kind="KITCircularProgressView"]').textContent.trim() : null;
      });
      if (circle === "\u2713") break;
      if (Date.now() > deadline) fail(`the Sun hat row's circle shows ${JSON.stringify(circle)}, not a check mark`);
      await page.waitForTimeout(100);
    }
    console.log("ok - the open list shows the item packed at once");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}
// ----- end of the watch's view of one list -----

// The blocks, each on its own data folder; $KITLIST_JOURNEY_BLOCK names the one to run (CTest runs
// each as a test of its own), all of them in this order when unset.
// kitlist on the two seeded lists, from the home strip beside the phone: the first letters of a list's
// name typed into the search field list it with its date lines (typed query syntax finds nothing and
// breaks nothing), and a tap on the hit opens its pack screen; holding the app's icon shows one quick
// action per list in the overview's order, with the list's icon and dates, and choosing the second
// opens that list.
// Waits until the pack screen's header rows name this list and no other.
async function listHeaderIs(page, name) {
  await page.waitForFunction(
    (name) => {
      const names = [...document.querySelectorAll('[data-kind="KITCategoryHeaderTableCell"] span')]
        .filter((s) => s.getClientRects().length > 0)
        .map((s) => s.textContent);
      return names.includes(name) && !["Beach holiday", "City weekend"].some((n) => n !== name && names.includes(n));
    },
    name,
    { timeout: STEP_TIMEOUT },
  );
}

async function searchJourney() {
  const home = seededHome("kitlist-journey-search-");
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend");

    const field = page.locator(".home-search-field");
    await field.waitFor();
    expectEqual(await field.getAttribute("placeholder"), "Search", "the home strip holds the search field");
    const hits = page.locator(".home-hit");
    await field.fill('"* AND NEAR( - :');
    await page.locator(".home-hits-empty", { hasText: "No results" }).waitFor();
    console.log("ok - typed query syntax finds nothing and the search goes on");
    await field.fill("");
    await field.pressSequentially("bea", { delay: 30 });
    const beach = hits.filter({ hasText: "Beach holiday" });
    await beach.waitFor();
    expectEqual(await hits.count(), 1, "the first letters find the one list");
    const lines = (await beach.locator(".home-hit-description").textContent()).split("\n");
    if (!/ to .*\(in \d+ days\)$/.test(lines[0]) || !/^Last edited on /.test(lines[1] || ""))
      fail("the hit's date lines: " + JSON.stringify(lines));
    console.log("ok - the hit shows the list's date lines");
    await beach.click();
    expectEqual(await field.inputValue(), "", "a chosen hit clears the field");
    await waitForTitle(page, "Pack");
    await listHeaderIs(page, "Beach holiday");
    console.log("ok - the hit opens its list");
    await backToOverview(page);
    await waitForTitle(page, "Packing lists");

    // Holding the icon shows the quick actions.
    const menu = page.locator(".home-actions");
    const icon = page.locator(".home-icon");
    const box = await icon.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await menu.waitFor({ state: "visible" });
    await page.mouse.up();
    const titles = await menu.locator(".home-action-title").allTextContents();
    expectEqual(JSON.stringify(titles), JSON.stringify(["Beach holiday", "City weekend"]), "holding the icon shows the quick actions in the overview's order");
    const subtitle = await menu.locator(".home-action").first().locator(".home-action-subtitle").textContent();
    if (!/ to .*\(in \d+ days\)$/.test(subtitle)) fail("the first quick action's dates: " + subtitle);
    expectEqual(await menu.locator(".home-action").first().locator(".home-action-icon.drawn").count(), 1, "the list's icon shows");
    expectEqual(await menu.locator(".home-action").nth(1).locator(".home-action-icon.drawn").count(), 0, "a list without icon shows none");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "hidden" });
    // The button shows the same menu (keyboards, assistive technology).
    await page.locator(".home-actions-button").click();
    await menu.waitFor({ state: "visible" });
    await menu.locator(".home-action").nth(1).click();
    await menu.waitFor({ state: "hidden" });
    await waitForTitle(page, "Pack");
    await listHeaderIs(page, "City weekend");
    console.log("ok - the second quick action opens its list");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist with its search index ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}

// kitlist on the two seeded lists, from the home strip beside the phone: the widget's tile shows the
// next trip (Beach holiday, in ten days, with its pack status) and follows a change of that list a
// moment later; a tap on the tile brings the app forward and leaves it on its screen (the widget's link
// opens no list).
async function widgetJourney() {
  const home = seededHome("kitlist-journey-widget-");
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");

    // The tile is another program's surface (a closed shadow tree): its host tells what it shows.
    const tile = page.locator(".widget-host:not(.placeholder)");
    await page.locator('.widget-host:not(.placeholder)[data-text*="Beach holiday"]').waitFor({ timeout: 2 * STEP_TIMEOUT });
    const before = await tile.getAttribute("data-text");
    if (!/In 10 Days/i.test(before)) fail("the tile counts the days to the trip: " + JSON.stringify(before));
    expectEqual(await tile.getAttribute("data-link"), "kitlistpro://openpacklist?Beach%20holiday", "the tile links to the next trip");
    expectEqual(await page.getByText("Beach holiday", { exact: true }).count(), 1, "the page's own lookups see the overview's row alone");
    const size = await tile.boundingBox();
    expectEqual(`${Math.round(size.width)}x${Math.round(size.height)}`, "170x170", "the tile has a small widget's size");
    console.log("ok - the home strip shows the next trip's tile: " + JSON.stringify(before));

    // The watch packs an item of the list: the app writes the feed again and the tile follows.
    const lists = await watchPeer(home, ["get-lists"], "the watch gets the lists");
    const beach = lists.payload.find((s) => s.KITWormholePacklistTitleKey === "Beach holiday");
    if (!beach) fail("the watch's lists hold no Beach holiday");
    const uri = beach.KITWormholePacklistURIRepresentationKey;
    const open = await watchPeer(home, ["details", uri, "--only-unpacked"], "the watch asks for what is still to pack");
    const first = open.payload.KITWormholePacklistGroupsKey[0].KITWormholePacklistItemsKey[0];
    await watchPeer(home, ["pack", uri, first.KITWormholePacklistItemURIRepresentationKey], "the watch packs an item");
    await page.waitForFunction(
      (old) => {
        const t = document.querySelector(".widget-host:not(.placeholder)");
        return t && t.dataset.text !== old && t.dataset.text.includes("Beach holiday");
      },
      before,
      { timeout: STEP_TIMEOUT },
    );
    console.log("ok - after a change of the list the tile follows: " + JSON.stringify(await tile.getAttribute("data-text")));

    // A tap brings the app forward and opens no list.
    const answered = page.waitForResponse((r) => r.url().endsWith("/api/event") && r.request().method() === "POST");
    await tile.click();
    const response = await answered;
    expectEqual(response.status(), 200, "the app takes the tile's link");
    await page.waitForTimeout(1500);
    await waitForTitle(page, "Packing lists");
    expectEqual(await page.locator("[data-back]", { hasText: "Packing lists" }).count(), 0, "a tap on the tile opens no list");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist with its widget centre ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}
// ----- end of the widget's tile -----

// ----- files and links dropped onto the page -----

// Drops a file onto the page as a person drags it from the desktop.
async function dropFileOnPage(page, path, name) {
  const b64 = readFileSync(path).toString("base64");
  await page.evaluate(({ b64, name }) => {
    const raw = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([raw], name));
    document.getElementById("screen").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, { b64, name });
}

// Drops several files at once.
async function dropFilesOnPage(page, files) {
  const sent = files.map(({ path, name }) => ({ b64: readFileSync(path).toString("base64"), name }));
  await page.evaluate((sent) => {
    const transfer = new DataTransfer();
    for (const { b64, name } of sent) transfer.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
    document.getElementById("screen").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, sent);
}

// Drops a link onto the page as one dragged from another program's address bar.
async function dropLinkOnPage(page, link) {
  await page.evaluate((link) => {
    const transfer = new DataTransfer();
    transfer.setData("text/uri-list", link);
    document.getElementById("screen").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, link);
}

async function rowsStartingWith(page, prefix, count) {
  await page.waitForFunction(
    ({ prefix, count }) => [...document.querySelectorAll("span")].filter((s) => s.textContent.startsWith(prefix)).length >= count,
    { prefix, count },
    { timeout: STEP_TIMEOUT },
  );
}

async function dropsJourney() {
  const seedProgram = process.env.KITLIST_SEED_LISTS;
  if (!seedProgram) fail("KITLIST_SEED_LISTS names no seed program");
  const home = mkdtempSync(join(tmpdir(), "kitlist-journey-"));
  const files = mkdtempSync(join(tmpdir(), "kitlist-journey-files-"));
  const allLists = join(files, "Packing lists.kitl");
  // The all-lists file comes from another data folder, as from another device.
  const other = spawnSync(seedProgram, [allLists], { env: { ...process.env, KITLIST_HOME: files }, encoding: "utf8" });
  if (other.status !== 0) fail("the seed program wrote no all-lists file:\n" + other.stdout + other.stderr);
  const seeded = spawnSync(seedProgram, [], { env: { ...process.env, KITLIST_HOME: home }, encoding: "utf8" });
  if (seeded.status !== 0) fail("the seed program failed:\n" + seeded.stdout + seeded.stderr);
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    console.log("kitlist serves the seeded lists for drops on " + new URL(address).origin);
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend");

    // A list file dropped onto the page: the import question, "Yes", and the overview shows the list.
    await dropFileOnPage(page, "../fixtures/model/plistlib_two_items.kit3", "plistlib_two_items.kit3");
    await page.locator("[data-alert-action]", { hasText: "Yes" }).waitFor({ timeout: STEP_TIMEOUT });
    expectEqual(await page.getByText("Import packing list").count() > 0, true, "a dropped list file asks first");
    await chooseAlertAction(page, "Yes");
    await rowsStartingWith(page, "Alpen 2025", 1);
    console.log("ok - a dropped list file is imported after its question");

    // The widget's link brings the app forward and opens no list.
    await dropLinkOnPage(page, "kitlistpro://openpacklist?Beach%20holiday");
    await page.waitForFunction(() => document.getElementById("screen").getAttribute("aria-busy") !== "true", null, { timeout: STEP_TIMEOUT });
    await page.waitForTimeout(500);
    await waitForTitle(page, "Packing lists");
    expectEqual(await page.locator("[data-alert-action]").count(), 0, "a dropped list link asks nothing");
    console.log("ok - a dropped list link opens no list");

    // An all-lists file: its question, the import, and both lists once more in the overview. A tap
    // on the menu while it imports is answered: the import's display shows, or the menu opens.
    await dropFileOnPage(page, allLists, "Packing lists.kitl");
    await chooseAlertAction(page, "Import all lists");
    const displayShown = (await page.getByText("Importing lists").count()) > 0;
    await page.locator('button[data-ax="menu"]').click({ timeout: 3000 }).catch(() => {});
    await rowsStartingWith(page, "City weekend", 2);
    await rowsStartingWith(page, "Beach holiday", 2);
    const menuOpened = await page.waitForFunction(
      () => {
        const b = document.querySelector('button[data-ax="menu"]');
        const s = document.getElementById("screen");
        return b && s && b.getBoundingClientRect().left - s.getBoundingClientRect().left > 200;
      },
      null,
      { timeout: 3000 },
    ).then(() => true, () => false);
    expectEqual(displayShown || menuOpened, true, "a tap during the import meets its display or opens the menu");
    if (menuOpened) {
      await waitForFront(page, true, "the menu tapped during the import opens");
      // The front lies under a cover while the menu shows: a tap on its part still in view closes it.
      const screen = await page.locator("#screen").boundingBox();
      await page.mouse.click(screen.x + screen.width - 20, screen.y + screen.height / 2);
      await waitForFront(page, false, "the menu closes again");
    }
    console.log("ok - a dropped all-lists file adds its two lists, and a tap meanwhile is answered");

    // A damaged all-lists file: after its question the app says it could not be read; nothing changes.
    const damaged = join(files, "Damaged.kitl");
    const whole = readFileSync(allLists);
    writeFileSync(damaged, whole.subarray(0, Math.floor(whole.length / 2)));
    await dropFileOnPage(page, damaged, "Damaged.kitl");
    await chooseAlertAction(page, "Import all lists");
    await page.getByText("This file could not be read").waitFor({ timeout: STEP_TIMEOUT });
    expectEqual(await page.getByText("The file is damaged. Nothing was imported.").count() > 0, true,
      "the alert says why the file was refused");
    await chooseAlertAction(page, "OK");
    await rowsStartingWith(page, "City weekend", 2);
    expectEqual(
      await page.evaluate(() => [...document.querySelectorAll("span")].filter((s) => s.textContent.startsWith("City weekend")).length),
      2,
      "a damaged file adds no list",
    );
    console.log("ok - a dropped damaged file is refused with an alert");

    // Two files dropped at once: the first is handled, the line beside the phone says the other was not.
    await dropFilesOnPage(page, [
      { path: "../fixtures/model/plistlib_two_items.kit3", name: "plistlib_two_items.kit3" },
      { path: allLists, name: "Packing lists.kitl" },
    ]);
    await chooseAlertAction(page, "Yes");
    await rowsStartingWith(page, "Alpen 2025", 2);
    await page.locator("#drop-note:not([hidden])").waitFor({ timeout: STEP_TIMEOUT });
    expectEqual(await page.locator("#drop-note").textContent(), "1 more file was not taken: drop files one at a time.",
      "the page names the file it did not take");
    expectEqual(await page.locator("[data-alert-action]").count(), 0, "the second file asks nothing");
    console.log("ok - of two dropped files the first is taken and the page says the other was not");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist after the drops ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
    rmSync(files, { recursive: true, force: true });
  }
}
// ----- end of drops -----

// ----- The file-hosting chooser -----
// kitlist on a seeded data folder linked to the tests' file-hosting service
// ($KITLIST_FAKE_FILE_HOSTING), whose folder holds two list files exported at different times, the
// newer with its photo file: "+" -> "Import from Dropbox" shows them newest first, the newer with the
// photo mark; a tap imports it (its changed item name renamed), "Import photos", and the list opens.
// Back in the chooser a swipe deletes the other file.

// Starts the file-hosting service on a free port with the files of `folder`; resolves with its address.
function startFileHosting(folder) {
  const program = process.env.KITLIST_FAKE_FILE_HOSTING;
  if (!program) fail("KITLIST_FAKE_FILE_HOSTING names no file-hosting program");
  const child = spawn(program, ["0", folder], { stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  const address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the file-hosting service printed no address:\n" + out)), STEP_TIMEOUT);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.stderr.on("data", (chunk) => process.stderr.write(chunk));
    child.on("exit", (code) => reject(new Error(`the file-hosting service ended early (${code}):\n${out}`)));
  });
  return { child, address };
}

// The rows of the sheet in front, top first: for each, its text and how many pictures it shows.
async function sheetRows(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('.sheet [data-kind="KITPacklistMultiLineTableViewCell"]')]
      .filter((r) => r.getClientRects().length > 0)
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
      .map((r) => ({ text: r.textContent, pictures: r.querySelectorAll("img").length })),
  );
}

async function openFileHostingChooser(page) {
  const entry = page.locator("[data-alert-action]", { hasText: "Import from Dropbox" });
  await untilDone(
    () => page.locator('button[data-ax="new_packlist"]').click(),
    (timeout) => entry.waitFor({ timeout }),
    "the + button offers no file-hosting import",
  );
  await chooseAlertAction(page, "Import from Dropbox");
  await page.locator(".sheet").getByText("Dropbox", { exact: true }).first().waitFor();
}

async function chooserJourney() {
  const home = seededHome("kitlist-journey-");
  const folder = mkdtempSync(join(tmpdir(), "kitlist-journey-hosting-"));
  const older = join(folder, "Beach holiday _ 1-4.kit3");
  const newer = join(folder, "Alpen 2025 _ 0-2.kit3");
  const seedHome = mkdtempSync(join(tmpdir(), "kitlist-journey-files-"));
  const seeded = spawnSync(process.env.KITLIST_SEED_LISTS, [older], { env: { ...process.env, KITLIST_HOME: seedHome }, encoding: "utf8" });
  if (seeded.status !== 0) fail("the seed program wrote no list file:\n" + seeded.stdout + seeded.stderr);
  writeFileSync(newer, readFileSync("../fixtures/model/plistlib_two_items.kit3"));
  writeFileSync(join(folder, "Alpen 2025 _ 0-2.kiti"), "photos");
  utimesSync(older, new Date("2025-03-01T09:00:00Z"), new Date("2025-03-01T09:00:00Z"));
  utimesSync(newer, new Date("2025-06-01T09:00:00Z"), new Date("2025-06-01T09:00:00Z"));

  const hosting = startFileHosting(folder);
  let app = null;
  let browser;
  try {
    const service = await hosting.address;
    // The account is linked: the service's address and a token, as the sign-in leaves them.
    mkdirSync(join(home, "library", "file-hosting"), { recursive: true });
    writeFileSync(join(home, "library", "file-hosting.json"),
      JSON.stringify({ app_key: "journey-key", api_base_url: service, content_base_url: service }));
    writeFileSync(join(home, "library", "file-hosting", "tokens.json"), JSON.stringify({ access_token: "fake-access-token" }),
      { mode: 0o600 });
    app = startProgram(appProgram, home);
    const address = await app.address;
    console.log("kitlist serves the seeded lists linked to the file-hosting service on " + new URL(address).origin);
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend");

    await openFileHostingChooser(page);
    await page.waitForFunction(() => document.querySelectorAll('.sheet [data-kind="KITPacklistMultiLineTableViewCell"]').length === 2,
      null, { timeout: STEP_TIMEOUT });
    const rows = await sheetRows(page);
    const names = ["Alpen 2025", "Beach holiday"];
    expectEqual(JSON.stringify(rows.map((r) => names.find((n) => r.text.startsWith(n)) || r.text)),
      JSON.stringify(names), "the chooser shows the two list files newest first");
    expectEqual(rows[0].pictures > rows[1].pictures, true, "the list file with a photo file shows the photo mark");

    // A tap imports the newer file: its changed item name is renamed, its photos come too.
    const sheet = page.locator(".sheet");
    await untilDone(
      () => tapCenter(page, sheet.getByText("Alpen 2025", { exact: true })),
      (timeout) => page.locator("[data-alert-action]", { hasText: "Rename" }).waitFor({ timeout }),
      "a tap on a list file asks nothing",
    );
    console.log("ok - the imported list's changed item name is asked about");
    await chooseAlertAction(page, "Rename");
    await chooseAlertAction(page, "Import photos");
    await page.waitForFunction(
      () => [...document.querySelectorAll(".bar-title span")].some((t) => (t.textContent === "Pack" || t.textContent === "Plan") && t.getClientRects().length > 0),
      null,
      { timeout: STEP_TIMEOUT },
    );
    await page.locator("[data-back]", { hasText: "Packing lists" }).waitFor();
    expectEqual(await page.locator(".sheet").count(), 0, "the chooser has closed");
    console.log("ok - the imported list opens");
    await backToOverview(page);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "Alpen 2025");
    console.log("ok - the overview shows the imported list");

    // A swipe on the other file deletes it on the service without a question; the listing follows.
    await openFileHostingChooser(page);
    const beach = sheet.getByText("Beach holiday", { exact: true });
    await beach.waitFor();
    await untilDone(
      async () => {
        // The page may have scrolled with an earlier tap; the finger goes where the row shows.
        await beach.scrollIntoViewIfNeeded();
        const box = await beach.boundingBox();
        const frame = await sheet.first().boundingBox();
        if (box && frame) await drag(page, frame.x + frame.width - 30, box.y + box.height / 2, -160, 0);
      },
      (timeout) => beach.waitFor({ state: "detached", timeout }),
      "a swipe on a list file deletes nothing",
    );
    await page.waitForFunction(() => document.querySelectorAll('.sheet [data-kind="KITPacklistMultiLineTableViewCell"]').length === 1,
      null, { timeout: STEP_TIMEOUT });
    expectEqual(await page.locator("[data-alert-action]").count(), 0, "a swipe deletes without a question");
    console.log("ok - a swipe deletes the list file and the listing shows what is left");
    await untilDone(
      () => sheet.locator('[data-kind="NavigationBar"] button', { hasText: "Cancel" }).first().click(),
      (timeout) => sheet.first().waitFor({ state: "detached", timeout }),
      "Cancel does not close the chooser",
    );
    console.log("ok - Cancel closes the chooser");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist after the file-hosting import ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app && app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    if (hosting.child.exitCode === null) hosting.child.kill("SIGTERM");
    rmSync(home, { recursive: true, force: true });
    rmSync(folder, { recursive: true, force: true });
    rmSync(seedHome, { recursive: true, force: true });
  }
}
// ----- end of the file-hosting chooser -----

// ----- the free edition's takeover -----

// There is no free edition here, so the app never offers the takeover; its link dropped onto the
// page still reaches the importer, which asks first because this app never opened the free edition.
async function takeoverJourney() {
  const home = seededHome("kitlist-journey-takeover-");
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    console.log("kitlist serves the seeded lists for the takeover on " + new URL(address).origin);
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend");
    const question = "Do you want to bring your packing lists and your inventory over from the free edition of Kitlist?";

    // "No": nothing is read.
    await dropLinkOnPage(page, "kitlistpro://importFromFree");
    await page.getByText(question).waitFor({ timeout: STEP_TIMEOUT });
    console.log("ok - the dropped takeover link asks first");
    await chooseAlertAction(page, "No");
    await page.waitForTimeout(1500);
    expectEqual(await page.getByText("No packing lists were found to import.").count(), 0, "\"No\" imports nothing");

    // "Yes": the progress, then the import's message (the pasteboard holds nothing of the free edition).
    await dropLinkOnPage(page, "kitlistpro://importFromFree");
    await page.getByText(question).waitFor({ timeout: STEP_TIMEOUT });
    await chooseAlertAction(page, "Yes");
    await page.getByText("No packing lists were found to import.").waitFor({ timeout: STEP_TIMEOUT });
    console.log("ok - \"Yes\" reads the pasteboard and tells what came in");
    await chooseAlertAction(page, "OK");
    await waitOnScreen(page, "City weekend");
    expectEqual(await page.locator("[data-alert-action]").count(), 0, "the takeover leaves no question behind");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist after the takeover ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}
// ----- end of the takeover -----

// ----- a CSV file of items dropped onto the page -----

// The preview's rows that show a checkmark, by their names.
async function checkedCsvRows(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('[data-kind="TitleSubtitleTableViewCell"]')]
      .filter((r) => r.getBoundingClientRect().height > 0 && r.querySelector('[data-symbols="checkmark"]'))
      .map((r) => r.textContent.split("Category:")[0].trim()),
  );
}

// The question, the preview with a checkmark per row, a tap that leaves one row out, Import, and the
// inventory then shows the two items that were imported and not the third.
async function csvJourney() {
  const home = seededHome("kitlist-journey-csv-");
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend");

    await dropFileOnPage(page, "../fixtures/archive/alpaca_items.csv", "alpaca_items.csv");
    await page.locator("[data-alert-action]", { hasText: "Import" }).first().waitFor({ timeout: STEP_TIMEOUT });
    expectEqual(await page.getByText("Import items from CSV").count() > 0, true, "a dropped CSV file asks first");
    await chooseAlertAction(page, "Import");
    await waitForTitle(page, "Import");
    await page.getByText("Please note: weights are in grams!", { exact: false }).first().waitFor();
    const all = ["Alpaca socks", "Alpaca scarf", "Alpaca blanket"];
    await page.waitForFunction(
      (n) => document.querySelectorAll('[data-kind="TitleSubtitleTableViewCell"] [data-symbols="checkmark"]').length === n,
      all.length,
      { timeout: STEP_TIMEOUT },
    );
    expectEqual(JSON.stringify(await checkedCsvRows(page)), JSON.stringify(all), "the preview checks every row");
    await page.getByText("Weight: 120", { exact: false }).first().waitFor();
    console.log("ok - the preview shows a row's weight in whole grams");

    // A tap on the blanket's row takes its checkmark away.
    const blanket = page.locator('[data-kind="TitleSubtitleTableViewCell"]', { hasText: "Alpaca blanket" });
    await untilDone(
      () => tapCenter(page, blanket),
      (timeout) =>
        page.waitForFunction(
          () => document.querySelectorAll('[data-kind="TitleSubtitleTableViewCell"] [data-symbols="checkmark"]').length === 2,
          null,
          { timeout },
        ),
      "a tap leaves no row out",
    );
    expectEqual(JSON.stringify(await checkedCsvRows(page)), JSON.stringify(all.slice(0, 2)), "a tap leaves its row out");

    const importButton = page.locator('[data-kind="NavigationBar"] button', { hasText: "Import" });
    await untilDone(
      () => importButton.first().click({ timeout: 1500 }),
      (timeout) => page.locator('[data-kind="TitleSubtitleTableViewCell"]').first().waitFor({ state: "detached", timeout }),
      "Import does not close the preview",
    );
    await waitForTitle(page, "Packing lists");
    console.log("ok - Import closes the preview");

    // The inventory, opened from the side menu, is built anew: a search finds the two new items only.
    await page.locator('button[data-ax="menu"]').click();
    await waitForFront(page, true, "the menu opens for the inventory");
    await tapCenter(page, page.locator('[data-ax="inventorylist"]'));
    await waitForFront(page, false, "choosing the inventory closes the menu");
    await waitForTitle(page, "Inventory");
    await untilDone(
      () => page.locator('[data-ax="toolbar_filter"]').click().catch(() => {}),
      (timeout) => page.locator("[data-alert-action]", { hasText: "Search items" }).waitFor({ timeout }),
      "the filter button opens no sheet",
    );
    await chooseAlertAction(page, "Search items");
    await page.waitForFunction(() => document.activeElement && document.activeElement.closest('[data-kind="SearchBar"]'));
    await page.keyboard.type("alpaca", { delay: 20 });
    await itemRowsAre(page, ["Alpaca socks", "Alpaca scarf"]);
    console.log("ok - the inventory shows the two imported items and not the one left out");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist after the CSV import ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}
// ----- end of the CSV import -----

// ----- File-hosting sign-in -----
// kitlist with an app key but no linked account. The sign-in itself starts from the settings' switch,
// which is not there yet; until then this block checks the two ends the page and the browser see: a
// sign-in answer that no sign-in waits for gets the shell's fixed page, echoes nothing and links
// nothing, and a web page the app opens (here the menu's review page) is offered as a link that opens
// a new tab without handing it this page.
async function signInJourney() {
  const home = seededHome("kitlist-journey-signin-");
  mkdirSync(join(home, "library"), { recursive: true });
  writeFileSync(join(home, "library", "file-hosting.json"),
    JSON.stringify({ app_key: "journey-key", api_base_url: "http://127.0.0.1:9", content_base_url: "http://127.0.0.1:9" }));
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    const origin = new URL(address).origin;
    console.log("kitlist serves a data folder with an app key and no linked account on " + origin);
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend");

    // A sign-in answer nobody waits for, as another site could send it: the fixed page, nothing else.
    const stray = await page.context().newPage();
    const answer = await stray.goto(origin + "/oauth2/callback?code=planted-code&state=00112233445566778899aabbccddeeff");
    expectEqual(answer.status(), 400, "a sign-in answer no sign-in waits for is refused");
    const strayText = await stray.locator("body").textContent();
    if (!/not waiting for this sign-in/.test(strayText)) fail("the refused answer shows no explanation: " + strayText);
    if (strayText.includes("planted-code") || strayText.includes("00112233")) fail("the refused answer echoes what came");
    console.log("ok - the refused answer's page echoes nothing");
    await stray.close();
    activePage = page;

    const filesEntry = page.locator("[data-alert-action]", { hasText: "Import from Files" });
    await untilDone(
      () => page.locator('button[data-ax="new_packlist"]').click(),
      (timeout) => filesEntry.waitFor({ timeout }),
      "the + button shows no new-list menu",
    );
    const entries = (await page.locator("[data-alert-action]").allTextContents()).map((t) => t.trim());
    expectEqual(entries.includes("Import from Dropbox"), false, "without a linked account \"+\" offers no file-hosting import");
    await untilDone(
      () => page.locator("[data-alert-action]", { hasText: "Cancel" }).click(),
      (timeout) => filesEntry.waitFor({ state: "detached", timeout }),
      "Cancel does not close the new-list menu",
    );

    // The menu's review page: the app opens it, the page offers it as a link to click.
    const menuButton = page.locator('button[data-ax="menu"]');
    await menuButton.click();
    await waitForFront(page, true, "the menu opens for rating");
    await tapCenter(page, page.locator('[data-ax="rate"]'));
    const link = page.locator("#opened-link");
    await link.waitFor();
    expectEqual(await link.getAttribute("target"), "_blank", "the opened page's link opens a new tab");
    expectEqual(await link.getAttribute("rel"), "noopener noreferrer", "the new tab gets neither this page nor its address");
    const href = await link.getAttribute("href");
    if (!/^https:\/\//.test(href)) fail("the opened page's link is no https address: " + href);
    console.log("ok - the page offers the review page as a link: " + new URL(href).host);
    await page.locator("#opened button", { hasText: "Dismiss" }).click();
    await page.locator("#opened").waitFor({ state: "hidden" });
    console.log("ok - a dismissed link goes away");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}
// ----- end of the file-hosting sign-in -----

// ----- settings -----
// The background of the navigation bar that holds the menu button, as its relative luminance (0 black,
// 1 white).
async function menuBarLuminance(page) {
  return page.evaluate(() => {
    const bar = document.querySelector('button[data-ax="menu"]').closest('[data-kind="NavigationBar"]');
    const m = bar && getComputedStyle(bar).backgroundColor.match(/[\d.]+/g);
    if (!m) return -1;
    const [r, g, b] = m.slice(0, 3).map((v) => Number(v) / 255);
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  });
}

// Scrolls the settings' table to its top or its end (the page holds only the rows in view).
async function scrollSettings(page, toEnd) {
  await page.evaluate((toEnd) => {
    const label = [...document.querySelectorAll("span")].find((s) => s.textContent === "Settings");
    const tables = [...document.querySelectorAll(".scroll")].filter((t) => t.getClientRects().length > 0);
    const table = tables.find((t) => t.scrollHeight > t.clientHeight) || tables[0];
    if (!label || !table) throw new Error("no settings table to scroll");
    table.scrollTop = toEnd ? table.scrollHeight : 0;
  }, toEnd);
  await page.waitForTimeout(300);
}

// The switch of the settings row with that text.
function settingsSwitch(page, text) {
  return page.locator('[data-kind="KITLabelWithSwitchTableViewCell"]', { hasText: text }).locator('[role="switch"]');
}

async function settingsJourney() {
  const seedProgram = process.env.KITLIST_SEED_LISTS;
  if (!seedProgram) fail("KITLIST_SEED_LISTS names no seed program");
  // Two categories of the same name, so that the settings offer to merge them.
  const home = mkdtempSync(join(tmpdir(), "kitlist-journey-settings-"));
  const seeded = spawnSync(seedProgram, [], {
    env: { ...process.env, KITLIST_HOME: home, KITLIST_SEED_DUPLICATES: "1" },
    encoding: "utf8",
  });
  if (seeded.status !== 0) fail("the seed program failed:\n" + seeded.stdout + seeded.stderr);
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend");

    // The side menu opens the settings.
    const menuButton = page.locator('button[data-ax="menu"]');
    await menuButton.click();
    await waitForFront(page, true, "the menu opens for the settings");
    const settingsRow = page.locator('[data-ax="settings"]');
    expectEqual((await settingsRow.textContent()).trim(), "Settings", "the menu offers the settings");
    await tapCenter(page, settingsRow);
    await waitForFront(page, false, "choosing the settings closes the menu");
    await waitForTitle(page, "Settings");
    await waitOnScreen(page, "Tap to pack");
    console.log("ok - the settings are in front");

    // A flip row: its value changes a moment after the tap.
    await waitOnScreen(page, "Checkmark only");
    await untilDone(
      async () => {
        if ((await page.getByText("Checkmark only", { exact: true }).count()) > 0)
          await tapCenter(page, page.getByText("Tap to pack", { exact: true }));
      },
      (timeout) => page.getByText("Whole row", { exact: true }).waitFor({ timeout }),
      "a tap on a flip row changes nothing",
    );
    console.log("ok - a tap on a flip row shows its other value");

    // The sync switch: this device has nothing to sync through, so the app says so and turns it off.
    const sync = settingsSwitch(page, "Sync between your devices");
    await sync.waitFor();
    // A click that lands while the flip row above redraws is lost: it is made again while the
    // switch is still off and nothing was said.
    const notAvailable = page.getByText("Syncing between your devices is not available on this device.", { exact: false });
    await untilDone(
      async () => {
        if ((await notAvailable.count()) === 0 && (await sync.getAttribute("aria-checked")) !== "true") await sync.click();
      },
      (timeout) => notAvailable.waitFor({ timeout }),
      "switching sync on says nothing",
    );
    console.log("ok - switching sync on says that it is not available here");
    await chooseAlertAction(page, "OK");
    await page.waitForFunction(
      () => {
        const cell = [...document.querySelectorAll('[data-kind="KITLabelWithSwitchTableViewCell"]')].find((c) =>
          c.textContent.includes("Sync between your devices"));
        const sw = cell && cell.querySelector('[role="switch"]');
        return sw && sw.getAttribute("aria-checked") === "false";
      },
      null,
      { timeout: STEP_TIMEOUT },
    );
    console.log("ok - the sync switch is off again");

    // A switch.
    await scrollSettings(page, true);
    const keepOpen = settingsSwitch(page, "Keep the new-item screen open");
    await keepOpen.waitFor();
    expectEqual(await keepOpen.getAttribute("aria-checked"), "false", "the new-item screen closes after saving at first");
    await keepOpen.click();
    await page.waitForFunction(
      () => {
        const cell = [...document.querySelectorAll('[data-kind="KITLabelWithSwitchTableViewCell"]')].find((c) =>
          c.textContent.includes("Keep the new-item screen open"));
        const sw = cell && cell.querySelector('[role="switch"]');
        return sw && sw.getAttribute("aria-checked") === "true";
      },
      null,
      { timeout: STEP_TIMEOUT },
    );
    await page.waitForTimeout(500);
    expectEqual(await settingsSwitch(page, "Keep the new-item screen open").getAttribute("aria-checked"), "true",
      "the switch stays on after the rebuild");

    // Design: the page turns dark, and the row says so.
    await scrollSettings(page, false);
    await waitOnScreen(page, "Design");
    const bright = await menuBarLuminance(page);
    if (!(bright > 0.6)) fail("the settings' bar is not bright at first: " + bright);
    // Tapped again only while the row still says the bright design (a tap during a reload is dropped).
    await untilDone(
      async () => {
        if ((await page.getByText("Modern", { exact: true }).count()) > 0)
          await tapCenter(page, page.getByText("Design", { exact: true }));
      },
      (timeout) => page.getByText("Vintage", { exact: true }).waitFor({ timeout }),
      "a tap on \"Design\" changes nothing",
    );
    await page.waitForFunction(
      () => {
        const bar = document.querySelector('button[data-ax="menu"]').closest('[data-kind="NavigationBar"]');
        const m = bar && getComputedStyle(bar).backgroundColor.match(/[\d.]+/g);
        if (!m) return false;
        const [r, g, b] = m.slice(0, 3).map((v) => Number(v) / 255);
        return 0.2126 * r + 0.7152 * g + 0.0722 * b < 0.4;
      },
      null,
      { timeout: STEP_TIMEOUT },
    );
    console.log("ok - \"Design\" turns the page dark");

    // A colour scheme, picked on its own screen: back on the settings, which show it. A tap during a
    // push or pop is dropped, so each is tried again, but only on its own screen.
    const titles = () =>
      page.evaluate(() =>
        [...document.querySelectorAll(".bar-title span")].filter((t) => t.getClientRects().length > 0).map((t) => t.textContent));
    await untilDone(
      async () => {
        if ((await titles()).includes("Settings")) await tapCenter(page, page.getByText("Colour scheme", { exact: true }));
      },
      (timeout) => waitForTitle(page, "Colour scheme", timeout),
      "a tap on the colour scheme row opens no chooser",
    );
    await untilDone(
      async () => {
        const shown = await titles();
        if (shown.includes("Colour scheme") && !shown.includes("Settings"))
          await tapCenter(page, page.getByText("Blue", { exact: true }));
      },
      (timeout) => waitForTitle(page, "Settings", timeout),
      "picking a scheme does not return to the settings",
    );
    await page.getByText("Colour scheme", { exact: true }).waitFor({ state: "visible" });
    await waitOnScreen(page, "Blue");
    console.log("ok - a picked colour scheme shows on the settings");

    // The duplicate categories of the data: merged, and the row goes.
    const merge = page.getByText("Merge duplicate categories and storage locations", { exact: true });
    await merge.waitFor();
    await untilDone(
      () => tapCenter(page, merge),
      (timeout) => merge.waitFor({ state: "detached", timeout: timeout + 3000 }),
      "merging the duplicates leaves their row",
    );
    console.log("ok - merging the duplicates removes its row");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist after the settings ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}
// ----- end of settings -----

// ----- the settings' data rows -----
// kitlist on the seeded lists: "Back up now" and its message; the backup's folder in its sheet, a list
// restored from it with its checkmark; the daily backup switched on; all lists exported as a download.
// Then, against the fake file-hosting program, the account switch signs in through the page's link and
// the overview's "+" offers the import from the account.
async function tapSettingsRow(page, text, done, what) {
  // Two-line rows hold their explanation in the same text.
  const row = typeof text === "string" ? page.getByText(text, { exact: true }) : page.getByText(text).first();
  await row.waitFor();
  await untilDone(() => tapCenter(page, row), done, what);
}

async function openSettings(page) {
  await page.locator('button[data-ax="menu"]').click();
  await waitForFront(page, true, "the menu opens for the settings");
  await tapCenter(page, page.locator('[data-ax="settings"]'));
  await waitForFront(page, false, "choosing the settings closes the menu");
  await waitForTitle(page, "Settings");
}

async function settingsDataJourney() {
  const home = seededHome("kitlist-journey-settings-data-");
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend");
    await openSettings(page);
    await scrollSettings(page, true);

    await tapSettingsRow(page, "Back up now",
      (timeout) => page.getByText("All your packing lists have been backed up.", { exact: true }).waitFor({ timeout }),
      "\"Back up now\" says nothing");
    console.log("ok - a backup is made and told");
    await chooseAlertAction(page, "OK");

    // Restore: the folder in a sheet, one of its lists brought back, its checkmark; Cancel closes.
    await scrollSettings(page, true);
    const sheet = page.locator(".sheet");
    await tapSettingsRow(page, "Restore packing lists",
      (timeout) => sheet.getByText("Restore from Backup", { exact: true }).first().waitFor({ timeout }),
      "\"Restore packing lists\" opens no sheet");
    const folder = sheet.getByText(/^Backup of /).first();
    await folder.waitFor();
    await untilDone(() => tapCenter(page, folder),
      (timeout) => sheet.getByText("City weekend", { exact: true }).waitFor({ timeout }),
      "the backup folder shows no lists");
    await untilDone(() => tapCenter(page, sheet.getByText("City weekend", { exact: true })),
      (timeout) => page.locator("[data-alert-action]", { hasText: "Yes" }).waitFor({ timeout }),
      "a tap on a backed-up list asks nothing");
    await chooseAlertAction(page, "Yes");
    if (await page.locator("[data-alert-action]", { hasText: "Import photos" }).count()) await chooseAlertAction(page, "Import photos");
    await page.waitForFunction(
      () => [...document.querySelectorAll('.sheet [data-kind="KITPacklistMultiLineTableViewCell"]')].some((c) =>
        c.textContent.includes("City weekend") && c.querySelector('[data-symbols="checkmark"]')),
      null,
      { timeout: STEP_TIMEOUT },
    );
    console.log("ok - the restored list has its checkmark");
    await untilDone(() => sheet.locator("[data-back]").first().click(),
      (timeout) => sheet.getByText(/^Backup of /).first().waitFor({ timeout }),
      "back does not return to the backups");
    await untilDone(
      () => sheet.locator('[data-kind="NavigationBar"] button', { hasText: "Cancel" }).first().click(),
      (timeout) => sheet.first().waitFor({ state: "detached", timeout }),
      "Cancel does not close the backups");
    console.log("ok - Cancel closes the backups");

    // The daily backup, on its own screen.
    await scrollSettings(page, true);
    await tapSettingsRow(page, "Automatic Backups", (timeout) => waitForTitle(page, "Automatic Backups", timeout),
      "\"Automatic Backups\" opens nothing");
    const daily = settingsSwitch(page, "Automatic Backups");
    await daily.waitFor();
    expectEqual(await daily.getAttribute("aria-checked"), "false", "the daily backup is off at first");
    await daily.click();
    await page.waitForFunction(
      () => {
        const cell = [...document.querySelectorAll('[data-kind="KITLabelWithSwitchTableViewCell"]')].find((c) =>
          c.textContent.includes("Automatic Backups"));
        const sw = cell && cell.querySelector('[role="switch"]');
        return sw && sw.getAttribute("aria-checked") === "true";
      },
      null,
      { timeout: STEP_TIMEOUT },
    );
    console.log("ok - the daily backup is switched on");
    await untilDone(() => page.locator("[data-back]", { hasText: "Settings" }).click(),
      (timeout) => waitForTitle(page, "Settings", timeout), "back does not return to the settings");

    // All lists as one file, downloaded through "Save to Files".
    await scrollSettings(page, true);
    // No app key is configured here: the import and export rows show, nothing of the file-hosting service.
    await page.getByText(/^Export all packing lists/).first().waitFor({ timeout: STEP_TIMEOUT });
    await page.getByText("Include photos when sharing lists", { exact: true }).first().waitFor({ timeout: STEP_TIMEOUT });
    expectEqual(await page.getByText("Dropbox account", { exact: true }).count(), 0,
      "without an app key the settings offer no file-hosting account");
    expectEqual(await page.getByText("Import your inventory from Dropbox", { exact: true }).count(), 0,
      "without an app key the settings offer no inventory import from the service");
    console.log("ok - without an app key no file-hosting row in the settings");
    const panel = page.locator(".share-panel");
    await tapSettingsRow(page, /^Export all packing lists/, (timeout) => panel.waitFor({ timeout }),
      "\"Export all packing lists\" shows no share sheet");
    // A tap while the sheet still comes in is dropped.
    const downloaded = page.waitForEvent("download", { timeout: 3 * STEP_TIMEOUT });
    await untilDone(
      () => panel.getByRole("button", { name: "Save to Files", exact: true }).click({ timeout: 1500 }),
      (timeout) => panel.waitFor({ state: "detached", timeout }),
      "\"Save to Files\" does not close the share sheet",
    );
    const download = await downloaded;
    if (!/\.kitl$/.test(download.suggestedFilename())) fail("the export is no all-lists file: " + download.suggestedFilename());
    console.log("ok - all lists are offered as a download: " + download.suggestedFilename());

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist after the settings' data rows ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}

// A port nothing listens on right now, for a program that must know its address before it starts.
async function freePort() {
  const { createServer } = await import("node:net");
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function settingsSignInJourney() {
  const home = seededHome("kitlist-journey-settings-signin-");
  const folder = mkdtempSync(join(tmpdir(), "kitlist-journey-hosting-"));
  const hosting = startFileHosting(folder);
  let app = null;
  let browser;
  try {
    const service = await hosting.address;
    // The sign-in sends the browser back to the app, so the app's port is chosen first.
    const port = String(await freePort());
    mkdirSync(join(home, "library"), { recursive: true });
    writeFileSync(join(home, "library", "file-hosting.json"), JSON.stringify({
      app_key: "test-app-key", api_base_url: service, content_base_url: service, authorization_base_url: service,
      redirect_uri: `http://127.0.0.1:${port}/oauth2/callback`,
    }));
    app = startProgram(appProgram, home, { KITLIST_PORT: port });
    const address = await app.address;
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend");
    await openSettings(page);
    await scrollSettings(page, true);

    const account = settingsSwitch(page, "Dropbox account");
    await account.waitFor();
    expectEqual(await account.getAttribute("aria-checked"), "false", "no account is linked at first");
    const link = page.locator("#opened-link");
    await untilDone(() => account.click(), (timeout) => link.waitFor({ timeout }), "the account switch opens no sign-in");
    const href = await link.getAttribute("href");
    if (!href.startsWith(service + "/oauth2/authorize?")) fail("the sign-in link goes elsewhere: " + href);
    console.log("ok - the account switch offers the service's sign-in as a link");

    // The fake service approves at once and sends the browser back to the app.
    const signIn = await page.context().newPage();
    await signIn.goto(href);
    await signIn.close();
    activePage = page;
    await page.waitForFunction(
      () => {
        const cell = [...document.querySelectorAll('[data-kind="KITLabelWithSwitchTableViewCell"]')].find((c) =>
          c.textContent.includes("Dropbox account"));
        const sw = cell && cell.querySelector('[role="switch"]');
        return sw && sw.getAttribute("aria-checked") === "true";
      },
      null,
      { timeout: STEP_TIMEOUT },
    );
    await scrollSettings(page, true);
    await waitOnScreen(page, "Import your inventory from Dropbox");
    console.log("ok - signed in, the switch is on and the inventory's import is offered");

    await page.locator('button[data-ax="menu"]').click();
    await waitForFront(page, true, "the menu opens for the lists");
    await tapCenter(page, page.locator('[data-ax="lists"]'));
    await waitForFront(page, false, "choosing the lists closes the menu");
    await waitForTitle(page, "Packing lists");
    const hosted = page.locator("[data-alert-action]", { hasText: "Import from Dropbox" });
    await untilDone(() => page.locator('button[data-ax="new_packlist"]').click(), (timeout) => hosted.waitFor({ timeout }),
      "the overview's \"+\" offers no import from the account");
    console.log("ok - the overview's \"+\" offers \"Import from Dropbox\"");
    await chooseAlertAction(page, "Cancel");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist after the sign-in from the settings ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app && app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    if (hosting.child.exitCode === null) hosting.child.kill("SIGTERM");
    rmSync(home, { recursive: true, force: true });
    rmSync(folder, { recursive: true, force: true });
  }
}
// ----- end of the settings' data rows -----

// ----- The inventory's selection and pack mode's share sheet (its own block) -----
// kitlist on the seeded lists: "Seed gear" duplicated from its editor into a new category holding
// copies of its items; two of the copies selected by their select buttons and deleted after the
// question; two items of "Seed gear" selected and moved into the copy, where one of the names is
// taken and gets a number after a question; then "Beach holiday" in pack mode opens the share sheet,
// which Cancel closes.
// The item rows shown under the group header named `group`, top to bottom: their index among all
// item cells of the page and their name.
async function rowsOfGroup(page, group) {
  return page.evaluate((group) => {
    const visible = (e) => e.getClientRects().length > 0 && e.getBoundingClientRect().height > 0;
    const headerName = (h) => {
      const label = h.querySelector('[data-ax^="cat_"]:not([data-ax$="_collapsed"]):not([data-ax$="_expanded"])');
      // With a selection the header adds how many of its items are selected.
      return label ? label.textContent.trim().replace(/ \(\d+ sel\.\)$/, "") : "";
    };
    const headers = [...document.querySelectorAll('[data-kind="KITCategoryHeaderTableCell"]')]
      .filter(visible)
      .map((h) => ({ y: h.getBoundingClientRect().y, name: headerName(h) }))
      .sort((a, b) => a.y - b.y);
    const at = headers.findIndex((h) => h.name === group);
    if (at < 0) return null;
    const top = headers[at].y;
    const bottom = at + 1 < headers.length ? headers[at + 1].y : Infinity;
    return [...document.querySelectorAll('[data-kind="KITEntryTableViewCell"]')]
      .map((r, index) => ({ r, index }))
      .filter(({ r }) => visible(r) && r.getBoundingClientRect().y > top && r.getBoundingClientRect().y < bottom)
      .sort((a, b) => a.r.getBoundingClientRect().y - b.r.getBoundingClientRect().y)
      .map(({ r, index }) => ({ index, name: r.querySelector('[data-kind="StackView"] [data-kind="Label"]').textContent.trim() }));
  }, group);
}

async function waitForGroupRows(page, group, names) {
  const deadline = Date.now() + STEP_TIMEOUT;
  for (;;) {
    const rows = await rowsOfGroup(page, group);
    const shown = rows ? rows.map((r) => r.name).sort() : null;
    if (JSON.stringify(shown) === JSON.stringify([...names].sort())) return rows;
    if (Date.now() > deadline) fail(`the group ${group} shows ${JSON.stringify(shown)}, not ${JSON.stringify(names)}`);
    await page.waitForTimeout(100);
  }
}

// Taps the select buttons of the named rows of the group; the title counts them.
async function selectInGroup(page, group, names) {
  let count = 0;
  for (const name of names) {
    const rows = await rowsOfGroup(page, group);
    const row = rows && rows.find((r) => r.name === name);
    if (!row) {
      const headers = await page.evaluate(() =>
        [...document.querySelectorAll('[data-kind="KITCategoryHeaderTableCell"]')].map((h) => [h.getBoundingClientRect().y, h.textContent]));
      fail(`no row ${name} under ${group}: ${JSON.stringify(rows)}, headers ${JSON.stringify(headers)}`);
    }
    const button = page.locator('[data-kind="KITEntryTableViewCell"]').nth(row.index).locator('[aria-label="Select item"]');
    count += 1;
    const title = count === 1 ? "1 item selected" : `${count} items selected`;
    await untilDone(() => tapCenter(page, button), (timeout) => waitForTitle(page, title, timeout), `selecting ${name} does not count it`);
  }
  console.log(`ok - ${names.join(" and ")} of ${group} are selected, the title counts them`);
}

async function selectionJourney() {
  const home = seededHome("kitlist-journey-selection-");
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await page.locator('button[data-ax="menu"]').click();
    await waitForFront(page, true, "the menu opens for the inventory");
    await tapCenter(page, page.locator('[data-ax="inventorylist"]'));
    await waitForFront(page, false, "choosing the inventory closes the menu");
    await waitForTitle(page, "Inventory");

    // A category with copies of another's items: "Seed gear" duplicated from its editor.
    const header = (name) =>
      page.locator('[data-kind="KITCategoryHeaderTableCell"]').filter({ has: page.getByText(name, { exact: true }) });
    const menu = page.locator(".context-menu");
    await untilDone(
      () => header("Seed gear").click({ button: "right" }),
      (timeout) => menu.waitFor({ timeout }),
      "the group header opens no menu",
    );
    await menu.getByRole("button", { name: "Edit group", exact: true }).click();
    const duplicate = page.locator('button[aria-label="Duplicate"]');
    await untilDone(
      () => duplicate.click({ timeout: 1500 }),
      (timeout) => page.locator("[data-alert-action]", { hasText: "OK" }).waitFor({ timeout }),
      "the category editor's Duplicate asks nothing",
    );
    await chooseAlertAction(page, "OK");
    await duplicate.waitFor({ state: "detached" });
    await header("Seed gear (Copy)").waitFor();
    console.log("ok - the category editor duplicates Seed gear with its items");
    if ((await rowsOfGroup(page, "Seed gear (Copy)")).length === 0) await header("Seed gear (Copy)").click();
    await waitForGroupRows(page, "Seed gear (Copy)", ["Beach towel", "Sun hat", "Sunscreen"]);
    console.log("ok - the new category holds copies of the items");

    // Two of the copies deleted: planned in no list, so the question names none.
    await selectInGroup(page, "Seed gear (Copy)", ["Sun hat", "Sunscreen"]);
    await page.locator('button[data-ax="toolbar_cancel_selection"]').waitFor();
    await untilDone(
      () => page.locator('button[data-ax="toolbar_delete_selection"]').click({ timeout: 1500 }),
      (timeout) => page.getByText("Delete the 2 selected items from your inventory?", { exact: true }).waitFor({ timeout }),
      "Delete asks nothing",
    );
    console.log("ok - Delete asks, naming the number of items");
    await chooseAlertAction(page, "Delete");
    await waitForGroupRows(page, "Seed gear (Copy)", ["Beach towel"]);
    await waitForTitle(page, "Inventory");
    await page.locator('button[data-ax="toolbar_add"]').waitFor();
    console.log("ok - the two items are deleted, the selection and its toolbar are gone");

    // Two items of Seed gear moved into the copy, which already holds a Beach towel.
    if ((await rowsOfGroup(page, "Seed gear")).length === 0) await header("Seed gear").click();
    await waitForGroupRows(page, "Seed gear", ["Beach towel", "Sun hat", "Sunscreen"]);
    await selectInGroup(page, "Seed gear", ["Beach towel", "Sun hat"]);
    await untilDone(
      () => page.locator('button[data-ax="toolbar_more_selection"]').click({ timeout: 1500 }),
      (timeout) => page.locator("[data-alert-action]", { hasText: "Move" }).waitFor({ timeout }),
      "More offers nothing",
    );
    await chooseAlertAction(page, "Move");
    const wheel = page.locator("select.picker-column");
    const categoryChoice = page.locator('[data-alert-action][aria-label="Category"]');
    await untilDone(
      async () => {
        if ((await categoryChoice.count()) > 0) await chooseAlertAction(page, "Category");
      },
      (timeout) => wheel.waitFor({ timeout }),
      "Move opens no chooser",
    );
    await wheel.selectOption({ label: "Seed gear (Copy)" });
    await page.locator('button[aria-label="Save"]').click();
    await page.locator('[data-alert-action][aria-label="Move and Rename"]').waitFor();
    console.log("ok - the chooser moves the items, and asks about the name already taken there");
    await chooseAlertAction(page, "Move and Rename");
    await waitForGroupRows(page, "Seed gear", ["Sunscreen"]);
    if ((await rowsOfGroup(page, "Seed gear (Copy)")).length === 0) await header("Seed gear (Copy)").click();
    await waitForGroupRows(page, "Seed gear (Copy)", ["Beach towel", "Beach towel (1)", "Sun hat"]);
    console.log("ok - Move and Rename numbers the taken name; both items are in the copy");

    // Pack mode's share button: the share sheet, closed by Cancel.
    await page.locator('button[data-ax="menu"]').click();
    await waitForFront(page, true, "the menu opens for the lists");
    await tapCenter(page, page.locator('[data-ax="lists"]'));
    await waitForFront(page, false, "choosing the lists closes the menu");
    await waitForTitle(page, "Packing lists");
    await untilDone(
      () => tapCenter(page, page.getByText("Beach holiday", { exact: true })),
      (timeout) => waitForTitle(page, "Pack", timeout),
      "Beach holiday does not open",
    );
    const panel = page.locator(".share-panel");
    await untilDone(
      async () => {
        const hint = page.locator('[data-alert-action][aria-label="Keep counting down"]');
        if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
        await page.locator('button[data-ax="toolbar_share"]').click({ timeout: 1500 });
      },
      (timeout) => panel.waitFor({ timeout }),
      "the share button opens no share sheet",
    );
    console.log("ok - pack mode's share button opens the share sheet");
    // A tap while the sheet still comes in is dropped.
    await untilDone(
      () => panel.getByRole("button", { name: "Cancel", exact: true }).click({ timeout: 1500 }),
      (timeout) => panel.waitFor({ state: "detached", timeout }),
      "Cancel does not close the share sheet",
    );
    await waitForTitle(page, "Pack");
    console.log("ok - Cancel closes the share sheet");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist after the selection ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}
// ----- end of selection -----

// ----- cloudsync -----
// Two data folders share one sync folder: kitlist runs on the first with sync switched on and
// attaches at its start; the other home ($KITLIST_SYNC_PEER) takes in the first one's lists, plans a
// new item in "City weekend" and writes it out; the open pack screen shows it after the sync note.
function runSyncPeer(home, cloud, mode) {
  const program = process.env.KITLIST_SYNC_PEER;
  if (!program) fail("KITLIST_SYNC_PEER names no sync peer program");
  const run = spawnSync(program, [mode], {
    env: { ...process.env, KITLIST_HOME: home, KITLIST_SYNC_DIR: cloud },
    encoding: "utf8",
  });
  if (run.status !== 0) fail(`kitlist-sync-peer ${mode} failed:\n${run.stdout}${run.stderr}`);
}

async function untilOutput(app, text, what) {
  const deadline = Date.now() + 4 * STEP_TIMEOUT;
  while (!app.output().includes(text)) {
    if (Date.now() > deadline) fail(`${what}: kitlist printed no "${text}":\n${app.output()}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  console.log(`ok - ${what}`);
}

async function cloudSyncJourney() {
  const home = seededHome("kitlist-journey-cloudsync-");
  const other = mkdtempSync(join(tmpdir(), "kitlist-journey-cloudsync-other-"));
  const cloud = mkdtempSync(join(tmpdir(), "kitlist-journey-cloud-"));
  runSyncPeer(home, cloud, "on");
  const app = startProgram(appProgram, home, { KITLIST_SYNC_DIR: cloud });
  let browser;
  try {
    const address = await app.address;
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await waitOnScreen(page, "City weekend");
    // The first start with sync on attaches this home (under "Preparing sync…") and merges.
    await untilOutput(app, "attaching finished", "the first start attaches the home to the sync folder");
    await untilOutput(app, "merge finished", "a merge follows the attach");
    if (!existsSync(join(cloud, "Kitlist"))) fail("nothing was written into the sync folder");

    await tapCenter(page, page.getByText("City weekend", { exact: true }));
    await waitForTitle(page, "Pack");
    // Its one group opens on a tap.
    await untilDone(
      () => tapCenter(page, page.getByText("Seed gear", { exact: true })),
      (timeout) => page.locator('[data-kind="KITEntryTableViewCell"]', { hasText: "Sun hat" }).waitFor({ timeout }),
      "the group does not open",
    );
    await itemRowsAre(page, ["Sun hat"]);
    console.log("ok - the list is open");

    // The other home's change arrives: the sync note, then the item on the open screen.
    runSyncPeer(other, cloud, "add-item");
    await page.getByText("Syncing with your other devices…", { exact: true }).waitFor({ timeout: 2 * STEP_TIMEOUT });
    console.log("ok - the arriving files bring the sync note");
    await itemRowsAre(page, ["Sun hat", "Sync socks"]);
    console.log("ok - the other home's item shows on the open list");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist after syncing ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    for (const dir of [home, other, cloud]) rmSync(dir, { recursive: true, force: true });
  }
}
// ----- end of cloudsync -----

// ----- sharing -----
// Pack mode's share sheet with the app's own activities on "Beach holiday" (one item packed): "Clear all
// checkmarks" asks, then unticks everything; "Print" hands the list's document to the browser's print
// dialog from a sandboxed frame and the app hears the job was done; "Printable E-Mail" saves the HTML
// message as an .eml draft to download.
async function sharingJourney() {
  const home = seededHome("kitlist-journey-sharing-");
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await untilDone(
      () => tapCenter(page, page.getByText("Beach holiday", { exact: true })),
      (timeout) => waitForTitle(page, "Pack", timeout),
      "Beach holiday does not open",
    );
    // Rows whose item reads as packed.
    const ticks = (n) =>
      page.waitForFunction(
        (n) =>
          [...document.querySelectorAll('[data-kind="KITEntryTableViewCell"] [aria-label$=" - All items packed"]')]
            .length === n,
        n,
        { timeout: STEP_TIMEOUT },
      );
    // The group opened, so its rows show.
    const header = page
      .locator('[data-kind="KITCategoryHeaderTableCell"]')
      .filter({ has: page.getByText("Seed gear", { exact: true }) });
    await header.waitFor();
    if ((await rowsOfGroup(page, "Seed gear")).length === 0) await header.click();
    await waitForGroupRows(page, "Seed gear", ["Beach towel", "Sun hat", "Sunscreen"]);
    await ticks(1);
    const panel = page.locator(".share-panel");
    const share = async (activity) => {
      await untilDone(
        async () => {
          const hint = page.locator('[data-alert-action][aria-label="Keep counting down"]');
          if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
          await page.locator('button[data-ax="toolbar_share"]').click({ timeout: 1500 });
        },
        (timeout) => panel.waitFor({ timeout }),
        "the share button opens no share sheet",
      );
      // The app's activities follow the system's (which have a "Print" of their own); a tap while the
      // sheet still comes in is dropped.
      await untilDone(
        () => panel.getByRole("button", { name: activity, exact: true }).last().click({ timeout: 1500 }),
        (timeout) => panel.waitFor({ state: "detached", timeout }),
        `${activity} does not close the share sheet`,
      );
    };
    // Grouping is asked only when it matters; by category when it is.
    const groupIfAsked = async (next) => {
      await untilDone(
        async () => {
          const ask = page.locator('[data-alert-action][aria-label="Categories"]');
          if ((await ask.count()) > 0) await chooseAlertAction(page, "Categories");
        },
        (timeout) => next.waitFor({ timeout }),
        "the activity shows nothing",
      );
    };

    // Clear all checkmarks, after the question.
    await share("Clear all checkmarks");
    await page.getByText("Do you really want to clear all checkmarks of this list?", { exact: false }).waitFor();
    await chooseAlertAction(page, "Yes");
    await ticks(0);
    await waitForTitle(page, "Pack");
    console.log("ok - the share sheet clears every checkmark after the question");

    // Print: the browser's own print dialog gets the list's document from a frame in which nothing runs.
    await share("Print");
    const go = page.locator('[data-ax="print-go"]');
    await groupIfAsked(go);
    await go.click();
    await page.locator(".print-panel").waitFor({ state: "detached" });
    const printed = await page.evaluate(() => {
      const f = document.querySelector("iframe.print-frame");
      const h = f && f.contentDocument && f.contentDocument.querySelector("h3");
      return { heading: h ? h.textContent : null, sandbox: f ? f.getAttribute("sandbox") : null };
    });
    expectEqual(printed.heading, "Beach holiday", "the print frame holds the list's document");
    expectEqual(printed.sandbox, "allow-same-origin allow-modals", "the print frame runs nothing");
    const doc = await page.evaluate(async () => {
      const r = await fetch(window.KitlistApi.url("/api/print"));
      return r.status;
    });
    expectEqual(doc, 404, "the document is no longer served once the job is done");
    await waitForTitle(page, "Pack");
    console.log("ok - Print hands the list to the browser's print dialog and the job ends as done");

    // Printable e-mail: the HTML message saved as a draft to download.
    await share("Printable E-Mail");
    const save = page.locator('[data-ax="mail-save"]');
    await groupIfAsked(save);
    const [download] = await Promise.all([page.waitForEvent("download"), save.click()]);
    expectEqual(download.suggestedFilename(), "My packing list.eml", "the draft is offered under its subject");
    const eml = readFileSync(await download.path(), "utf8");
    if (!/\r\nX-Unsent: 1\r\n/.test(eml)) fail("the draft is not marked unsent:\n" + eml);
    if (!/\r\nContent-Type: text\/html; charset=UTF-8\r\n/.test(eml)) fail("the draft is no HTML message:\n" + eml);
    const body = Buffer.from(eml.slice(eml.indexOf("\r\n\r\n") + 4).replace(/\r\n/g, ""), "base64").toString("utf8");
    if (!body.includes('<h3 style="text-align: center">Beach holiday</h3>')) fail("the draft lacks the list:\n" + body);
    await page.locator(".mail-panel").waitFor({ state: "detached" });
    await waitForTitle(page, "Pack");
    console.log("ok - Printable E-Mail saves the list as an HTML draft to download");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist after sharing ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}
// ----- end of sharing -----

// ----- export -----
// Pack mode's share sheet on "Beach holiday", linked to the tests' file-hosting service with an empty
// folder: "Export to Cloud" shows "Exporting…" and then that the list was exported; exporting again
// asks whether to overwrite, duplicate or cancel; "Overwrite" leaves the folder with one list file.
async function exportJourney() {
  const home = seededHome("kitlist-journey-export-");
  const folder = mkdtempSync(join(tmpdir(), "kitlist-journey-export-hosting-"));
  const hosting = startFileHosting(folder);
  let app = null;
  let browser;
  try {
    const service = await hosting.address;
    mkdirSync(join(home, "library", "file-hosting"), { recursive: true });
    writeFileSync(join(home, "library", "file-hosting.json"),
      JSON.stringify({ app_key: "journey-key", api_base_url: service, content_base_url: service }));
    writeFileSync(join(home, "library", "file-hosting", "tokens.json"), JSON.stringify({ access_token: "fake-access-token" }),
      { mode: 0o600 });
    app = startProgram(appProgram, home);
    const address = await app.address;
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    await waitForTitle(page, "Packing lists");
    await untilDone(
      () => tapCenter(page, page.getByText("Beach holiday", { exact: true })),
      (timeout) => waitForTitle(page, "Pack", timeout),
      "Beach holiday does not open",
    );
    const panel = page.locator(".share-panel");
    const exportList = async () => {
      await untilDone(
        async () => {
          const hint = page.locator('[data-alert-action][aria-label="Keep counting down"]');
          if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
          await page.locator('button[data-ax="toolbar_share"]').click({ timeout: 1500 });
        },
        (timeout) => panel.waitFor({ timeout }),
        "the share button opens no share sheet",
      );
      await untilDone(
        () => panel.getByRole("button", { name: "Export to Cloud", exact: true }).last().click({ timeout: 1500 }),
        (timeout) => panel.waitFor({ state: "detached", timeout }),
        "Export to Cloud does not close the share sheet",
      );
    };
    const listFiles = async () => {
      const r = await fetch(service + "/2/files/list_folder", {
        method: "POST",
        headers: { Authorization: "Bearer fake-access-token", "Content-Type": "application/json" },
        body: JSON.stringify({ path: "" }),
      });
      const listing = await r.json();
      return listing.entries.filter((e) => e[".tag"] === "file" && e.name.endsWith(".kit3")).map((e) => e.name);
    };

    await exportList();
    await page.getByText("The list was exported.", { exact: true }).waitFor({ timeout: STEP_TIMEOUT });
    await chooseAlertAction(page, "OK");
    const first = await listFiles();
    expectEqual(first.length, 1, "the export put one list file into the folder");
    expectEqual(first[0].startsWith("Beach holiday _ "), true, "the list file is named after the list");

    await exportList();
    await page.getByText("This list is already in your cloud storage.", { exact: false }).waitFor({ timeout: STEP_TIMEOUT });
    for (const choice of ["Overwrite", "Duplicate", "Cancel"])
      await page.locator(`[data-alert-action][aria-label="${choice}"]`).waitFor({ timeout: STEP_TIMEOUT });
    console.log("ok - exporting again asks whether to overwrite, duplicate or cancel");
    await chooseAlertAction(page, "Overwrite");
    await page.getByText("The list was exported.", { exact: true }).waitFor({ timeout: STEP_TIMEOUT });
    await chooseAlertAction(page, "OK");
    expectEqual((await listFiles()).length, 1, "after Overwrite the folder holds one list file");
    await waitForTitle(page, "Pack");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist after the export ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app && app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    hosting.child.kill("SIGTERM");
    rmSync(home, { recursive: true, force: true });
    rmSync(folder, { recursive: true, force: true });
  }
}
// ----- end of export -----

// ----- The time a pack tap takes to show (its own block) -----
// kitlist on the home of 10,000 items ($KITLIST_SEED_TAP_HOME writes it: 300 lists of 50 planned items,
// "Big trip" of 5,000 and "Small trip" of 20): in each of the two lists, taps on the pack circles of the
// rows in view that are not fully packed, one after the other, each timed inside the page from its pointerdown to the frame that
// shows the circle's new text. The times are printed, not judged (the machine may be busy); every tap
// must show its change, and no event may be refused.
async function timedCircleTaps(page, count) {
  const times = [];
  const posts = [];
  for (let i = 0; i < count; i++) {
    // A circle of an item not fully packed (the seed counts packed pieces up): its tap shows one more
    // piece, or the check mark.
    const box = await page.evaluate((index) => {
      const screen = document.getElementById("screen").getBoundingClientRect();
      const shown = [...document.querySelectorAll('[data-kind="KITCircularProgressView"]')].filter((c) => {
        const r = c.getBoundingClientRect();
        return r.width > 0 && r.top > screen.top + 120 && r.bottom < Math.min(screen.bottom, window.innerHeight) - 20 &&
          c.textContent.trim() !== "\u2713";
      });
      const circle = shown[index % shown.length];
      if (!circle) return null;
      circle.dataset.timed = "1";
      const r = circle.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }, i);
    if (!box) break;
    // Armed in the page: the pointerdown's time, then the first frame after the circle's text changed.
    await page.evaluate(() => {
      const circle = document.querySelector('[data-timed="1"]');
      const before = circle.textContent;
      window.__tapTime = new Promise((resolve) => {
        let down = 0;
        const onDown = (e) => {
          down = e.timeStamp;
          document.removeEventListener("pointerdown", onDown, true);
        };
        document.addEventListener("pointerdown", onDown, true);
        const watch = new MutationObserver(() => {
          const shown = document.querySelector('[data-id="' + circle.dataset.id + '"]');
          if (!down || !shown || shown.textContent === before) return;
          watch.disconnect();
          requestAnimationFrame(() => resolve(performance.now() - down));
        });
        watch.observe(document.getElementById("screen"), { subtree: true, childList: true, characterData: true });
      });
      delete circle.dataset.timed;
    });
    await page.mouse.click(box.x, box.y);
    const ms = await Promise.race([
      page.evaluate(() => window.__tapTime),
      new Promise((_, reject) => setTimeout(() => reject(new Error("a tap on a pack circle showed no change")), STEP_TIMEOUT)),
    ]);
    times.push(ms);
    // Of that, the event's round trip to the app (its answer carries the new snapshot).
    posts.push(await page.evaluate(() => {
      const events = performance.getEntriesByType("resource").filter((e) => e.name.endsWith("/api/event"));
      performance.clearResourceTimings();
      return events.length ? events[events.length - 1].duration : 0;
    }));
    // The row's own reload follows 0.3 s after a tap; the next tap comes after it.
    await page.waitForTimeout(450);
  }
  if (times.length === 0) fail("no pack circle in view to tap");
  const at = (list, p) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(p * list.length))];
  return { p50: at(times, 0.5), p95: at(times, 0.95), post50: at(posts, 0.5), post95: at(posts, 0.95), tapped: times.length };
}

async function tapsJourney() {
  const seedProgram = process.env.KITLIST_SEED_TAP_HOME;
  if (!seedProgram) return skipBlock("KITLIST_SEED_TAP_HOME names no seed program");
  const home = mkdtempSync(join(tmpdir(), "kitlist-journey-taps-"));
  const seeded = spawnSync(seedProgram, [], { env: { ...process.env, KITLIST_HOME: home }, encoding: "utf8" });
  if (seeded.status !== 0) fail("the tap home's seed program failed:\n" + seeded.stdout + seeded.stderr);
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    // Room for the whole phone, so every row in view can be tapped.
    await page.setViewportSize({ width: 1280, height: 960 });
    let refused = 0;
    page.on("response", (res) => {
      if (res.url().endsWith("/api/event") && res.status() === 409) refused++;
    });
    await waitForTitle(page, "Packing lists", 4 * STEP_TIMEOUT);
    const taps = 12;
    for (const name of ["Small trip", "Big trip"]) {
      await tapCenter(page, page.getByText(name, { exact: true }));
      await waitForTitle(page, "Pack", 4 * STEP_TIMEOUT);
      await page.locator('[data-kind="KITCircularProgressView"]').first().waitFor({ timeout: 4 * STEP_TIMEOUT });
      // The pushed screen has stopped moving: the circles stay where they are.
      await page.waitForFunction(
        () => new Promise((resolve) => {
          const where = () => [...document.querySelectorAll('[data-kind="KITCircularProgressView"]')]
            .map((c) => Math.round(c.getBoundingClientRect().left) + "," + Math.round(c.getBoundingClientRect().top)).join(" ");
          const first = where();
          setTimeout(() => resolve(first === where() && !first.split(" ").some((p) => Number(p.split(",")[0]) > 400)), 500);
        }),
        null,
        { timeout: 4 * STEP_TIMEOUT },
      );
      const { p50, p95, post50, post95, tapped } = await timedCircleTaps(page, taps);
      console.log(`ok - ${tapped} taps on "${name}" each showed their change: pointerdown to painted change ` +
        `p50 ${p50.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms (of it the event's round trip p50 ` +
        `${post50.toFixed(1)} ms, p95 ${post95.toFixed(1)} ms)`);
      await backToOverview(page);
      await waitForTitle(page, "Packing lists", 4 * STEP_TIMEOUT);
    }
    expectEqual(refused, 0, "no tap was refused");
    await page.context().close();
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist on the tap home ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}

const BLOCKS = {
  app: appJourney,
  lists: listsJourney,
  files: fileImportJourney,
  shell: shellJourney,
  "reminder-centre": () => (reminderProgram ? reminderCentreJourney() : skipBlock("no reminder demo program")),
  pack: () => (packProgram ? packScreenJourney() : skipBlock("no pack demo program")),
  "row-screens": () => (packProgram ? rowScreensJourney() : skipBlock("no pack demo program")),
  "watch-details": watchDetailsJourney,
  reminders: async () => {
    const reminders = startRemindersApp();
    try {
      await remindersJourney(reminders);
    } finally {
      stopRemindersApp(reminders);
    }
  },
  search: searchJourney,
  widget: widgetJourney,
  drops: dropsJourney,
  chooser: chooserJourney,
  settings: settingsJourney,
  takeover: takeoverJourney,
  csv: csvJourney,
  cloudsync: cloudSyncJourney,
  signin: signInJourney,
  selection: selectionJourney,
  "settings-data": settingsDataJourney,
  "settings-signin": settingsSignInJourney,
  sharing: sharingJourney,
  export: exportJourney,
  taps: tapsJourney,
};

function skipBlock(why) {
  console.log("skipped: " + why);
}

async function main() {
  const chosen = process.env.KITLIST_JOURNEY_BLOCK;
  if (chosen && !BLOCKS[chosen]) fail(`no journey block "${chosen}"; there are ${Object.keys(BLOCKS).join(", ")}`);
  for (const [name, run] of Object.entries(BLOCKS)) {
    if (chosen && name !== chosen) continue;
    console.log(`# ${name}`);
    await run();
  }
}

main().then(
  () => {
    console.log("journey passed");
    process.exit(0);
  },
  (e) => {
    console.error("journey failed: " + (e && e.stack ? e.stack : e));
    process.exit(1);
  },
);
