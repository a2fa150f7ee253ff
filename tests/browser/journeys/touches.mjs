// Every touch and keystroke lands: the list rows' menus open beside their previews, inside the screen,
// with every entry where it can be clicked (phone and tablet, first and last row); the name field's
// clear button clears through the app; a name typed fast after select-all arrives whole; a list file
// imported changes the widget's tile.
import { join } from "node:path";
import {
  STEP_TIMEOUT, backToOverview, caughtUp, chooseAlertAction, config, expectEqual, fail, seedLists, settled, tapCenter, untilDone,
  waitForFront, waitForTitle, watchPeer,
} from "./support.mjs";

const LIST_ROW = "KITPacklistMultiLineTableViewCell";
const NAME_FIELD = '[data-kind="KITNonResignableTextField"]';

// The rows of a kind wholly on the screen whose middle takes a click, top to bottom.
async function clickableRows(page, kind) {
  return page.evaluate((kind) => {
    const s = document.getElementById("screen").getBoundingClientRect();
    return [...document.querySelectorAll(`[data-kind="${kind}"]`)]
      .map((el) => {
        const r = el.getBoundingClientRect();
        const x = r.left + r.width / 2, y = r.top + r.height / 2;
        const hit = document.elementFromPoint(x, y);
        const names = [...el.querySelectorAll(".label span")].map((t) => t.textContent.trim()).filter((t) => t);
        return { id: el.dataset.id, x, y, top: r.top, bottom: r.bottom, name: names[0] || "", hit: !!hit && el.contains(hit) };
      })
      .filter((r) => r.hit && r.top >= s.top && r.bottom <= s.bottom)
      .sort((a, b) => a.top - b.top);
  }, kind);
}

// Where the open menu, its preview and the pressed row lie on the screen, and whether each entry of the
// menu takes a click where it is drawn.
async function menuLayout(page, rowId) {
  return page.evaluate((rowId) => {
    const s = document.getElementById("screen").getBoundingClientRect();
    const box = (el) => {
      const b = el.getBoundingClientRect();
      return { left: b.left - s.left, top: b.top - s.top, right: b.right - s.left, bottom: b.bottom - s.top };
    };
    const menu = document.querySelector(".context-menu");
    const preview = document.querySelector("[data-menu-preview]");
    const row = document.querySelector(`[data-id="${rowId}"]`);
    const out = { w: s.width, h: s.height, menu: box(menu), row: row ? box(row) : null, entries: [] };
    for (const b of menu.querySelectorAll("button")) {
      const r = b.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      out.entries.push({ title: b.textContent, hit: !!hit && b.contains(hit) });
    }
    if (preview) {
      out.preview = box(preview);
      out.previewBackground = getComputedStyle(preview).backgroundColor;
    }
    return out;
  }, rowId);
}

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const inside = (a, w, h) => a.left >= 0 && a.top >= 0 && a.right <= w + 0.5 && a.bottom <= h + 0.5;
const opaque = (colour) => /^rgb\(/.test(colour) || /^rgba\(.*,\s*1\)$/.test(colour);

// A right click on the row opens its menu; the menu and the preview are checked where they lie.
async function openRowMenu(page, row, what) {
  const menu = page.locator(".context-menu");
  await untilDone(
    () => page.mouse.click(row.x, row.y, { button: "right" }),
    (timeout) => menu.waitFor({ timeout }),
    `a right click on ${what} opens no menu`,
  );
  await settled(page);
  const l = await menuLayout(page, row.id);
  const where = JSON.stringify(l);
  if (!inside(l.menu, l.w, l.h)) fail(`the menu of ${what} reaches out of the screen: ${where}`);
  for (const e of l.entries) if (!e.hit) fail(`the entry "${e.title}" of ${what} takes no click where it is drawn: ${where}`);
  if (l.preview) {
    if (!inside(l.preview, l.w, l.h)) fail(`the preview of ${what} reaches out of the screen: ${where}`);
    if (!opaque(l.previewBackground)) fail(`the preview of ${what} is not opaque: ${where}`);
    if (l.preview.bottom - l.preview.top > l.h / 2) fail(`the preview of ${what} is not drawn at its own size: ${where}`);
    if (l.row && overlap(l.preview, l.row)) fail(`the preview of ${what} lies over its row: ${where}`);
    if (overlap(l.preview, l.menu)) fail(`the menu of ${what} lies over its preview: ${where}`);
  }
  if (l.row && overlap(l.menu, l.row)) fail(`the menu of ${what} lies over its row: ${where}`);
  console.log(`ok - ${what}: the menu (${l.entries.map((e) => e.title).join(", ")}) and its preview lie beside the row, inside the screen`);
  return l;
}

// Chooses the `index`-th entry titled `title` of the open menu.
async function chooseEntry(page, title, index = 0) {
  const menu = page.locator(".context-menu");
  await menu.locator("button", { hasText: title }).nth(index).click();
  await menu.waitFor({ state: "detached" });
}

async function closeMenu(page) {
  const menu = page.locator(".context-menu");
  await untilDone(
    () => page.keyboard.press("Escape"),
    (timeout) => menu.waitFor({ state: "detached", timeout }),
    "Escape leaves the menu open",
  );
}

// The names of the saved lists, as the app hands them to the watch.
async function storedNames(home, what) {
  const lists = await watchPeer(home, ["get-lists"], what);
  return lists.payload.map((l) => l.KITWormholePacklistTitleKey);
}

async function waitForFieldText(page, text, what) {
  await page.waitForFunction(
    ([selector, text]) => {
      const f = document.querySelector(selector + " .field");
      return f && f.value === text;
    },
    [NAME_FIELD, text],
    { timeout: STEP_TIMEOUT },
  ).catch(async () => {
    const shown = await page.locator(NAME_FIELD + " .field").first().inputValue().catch(() => "?");
    fail(`${what}: the name field shows ${JSON.stringify(shown)}, not ${JSON.stringify(text)}`);
  });
}

// The new list's name field, in plan mode: the clear button empties it through the app, focused and
// not; a name typed after select-all at 20 ms a key arrives whole, in the field and in the store.
async function nameFieldSteps(page, home) {
  const field = page.locator(NAME_FIELD + " .field").first();
  const clear = page.locator(NAME_FIELD + ' > [data-kind="Button"]').first();
  await field.waitFor();

  const fast = "Alpine hut tour with the whole family 24";
  expectEqual(fast.length, 40, "the fast name has 40 characters");
  await field.click();
  await settled(page);
  await page.keyboard.press("Control+A");
  await page.keyboard.type(fast, { delay: 20 });
  await page.keyboard.press("Enter");
  await caughtUp(page);
  await waitForFieldText(page, fast, "a name typed at 20 ms a key");
  const names = await storedNames(home, "the watch reads the lists after the fast typing");
  if (!names.includes(fast)) fail("the store does not hold the name typed fast: " + JSON.stringify(names));
  console.log("ok - 40 characters typed at 20 ms a key after select-all arrive whole and in order");

  // Not editing: the clear button empties the field; a name typed then replaces the old one.
  await clear.waitFor();
  await clear.click();
  await caughtUp(page);
  await waitForFieldText(page, "", "the clear button of a field not being edited");
  await field.click();
  await page.keyboard.type("Alps tour", { delay: 30 });
  await page.keyboard.press("Enter");
  await caughtUp(page);
  await waitForFieldText(page, "Alps tour", "a name typed after clearing");
  let stored = await storedNames(home, "the watch reads the lists after clearing");
  if (!stored.includes("Alps tour")) fail("the store does not hold the name typed after clearing: " + JSON.stringify(stored));
  console.log("ok - the clear button empties the name field (not editing) and the new name is saved alone");

  // Editing: the field keeps its focus, and what is typed next is the whole name.
  await field.click();
  await settled(page);
  await clear.click();
  await caughtUp(page);
  await waitForFieldText(page, "", "the clear button of the field being edited");
  if (!(await field.evaluate((f) => document.activeElement === f))) fail("the field lost its focus to its clear button");
  await page.keyboard.type("Weekend hike", { delay: 30 });
  await page.keyboard.press("Enter");
  await caughtUp(page);
  await waitForFieldText(page, "Weekend hike", "a name typed after clearing while editing");
  stored = await storedNames(home, "the watch reads the lists after clearing while editing");
  if (!stored.includes("Weekend hike") || stored.includes("Alps tour"))
    fail("the store does not hold the name typed after clearing while editing: " + JSON.stringify(stored));
  console.log("ok - the clear button empties the name field while editing, and the field keeps the keyboard");
}

// The pack screen of "Beach holiday": the menus of its first and last item rows lie beside them,
// inside the screen, every entry where it can be clicked.
async function packRowMenus(page, frame) {
  await untilDone(
    async () => {
      const row = (await clickableRows(page, LIST_ROW)).find((r) => r.name === "Beach holiday");
      if (row) await page.mouse.click(row.x, row.y);
    },
    (timeout) => page.locator("[data-back]", { hasText: "Packing lists" }).waitFor({ timeout }),
    "Beach holiday does not open",
  );
  const hint = page.locator('[data-alert-action][aria-label="Keep counting down"]');
  const header = page.locator('[data-kind="KITCategoryHeaderTableCell"]').filter({ has: page.getByText("Seed gear", { exact: true }) });
  await header.waitFor();
  await untilDone(
    async () => {
      if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
      if ((await page.locator('[data-kind="KITEntryTableViewCell"]').count()) === 0) await header.click({ timeout: 1500 });
    },
    (timeout) => page.locator('[data-kind="KITEntryTableViewCell"]').nth(2).waitFor({ timeout }),
    "the group shows no rows",
  );
  // Pack mode's one-time question how to count can come in over the rows.
  let rows = [];
  await untilDone(
    async () => {
      if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
      await caughtUp(page);
      rows = await clickableRows(page, "KITEntryTableViewCell");
    },
    async () => {
      if (rows.length < 2) throw new Error("not yet");
    },
    "the pack screen shows too few item rows",
  );
  await openRowMenu(page, rows[0], `the first item row (${frame})`);
  await closeMenu(page);
  await openRowMenu(page, rows[rows.length - 1], `the last item row (${frame})`);
  await closeMenu(page);
  await backToOverview(page);
  await waitForTitle(page, "Packing lists");
  await caughtUp(page);
}

// The side menu open on the tablet, the frame switched to the phone, the menu closed: the overview's
// table and its rows span the phone's screen, not the strip the open menu left of the front.
async function frameSwitchWithMenuSteps(page) {
  await page.locator('button[data-ax="menu"]').first().click();
  await waitForFront(page, true, "the side menu opens on the tablet");
  await page.locator("#frame-toggle").click();
  await page.locator("#device:not(.pad)").waitFor();
  await caughtUp(page);
  // A tap on the strip of the front the menu leaves closes it, as a finger would (the front takes no
  // other touch while the menu is open).
  const screen = await page.locator("#screen").boundingBox();
  await untilDone(
    () => page.mouse.click(screen.x + screen.width - 20, screen.y + screen.height / 2),
    (timeout) => waitForFront(page, false, "a tap on the front closes the side menu on the phone", timeout + 1500),
    "a tap on the front does not close the side menu on the phone",
  );
  await caughtUp(page);
  const spans = await page.evaluate((kind) => {
    const screen = document.getElementById("screen").getBoundingClientRect();
    const rows = [...document.querySelectorAll(`[data-kind="${kind}"]`)].filter((r) => r.getClientRects().length > 0);
    const table = rows.length ? rows[0].closest(".scroll") : null;
    const spansScreen = (el) => {
      const r = el.getBoundingClientRect();
      return Math.abs(r.left - screen.left) < 1 && Math.abs(r.width - screen.width) < 1;
    };
    const box = (el) => { const r = el.getBoundingClientRect(); return [r.left - screen.left, r.width]; };
    return {
      rows: rows.length, table: !!table && spansScreen(table), allRows: rows.every(spansScreen),
      seen: JSON.stringify({ screen: screen.width, table: table && box(table), rows: rows.slice(0, 3).map(box) }),
    };
  }, LIST_ROW);
  if (!spans.rows) fail("the phone's overview shows no list rows after the frame switch");
  expectEqual(spans.table && spans.allRows, true,
    `after the frame switch with the menu open the overview's table and its rows span the phone's screen (${spans.seen})`);
}

// The lists overview with 16 more lists: the first and the last row's menu on the phone, each entry
// chosen (Copy, Delete) and the preview tapped; then both rows on the tablet.
export async function touchesJourney(s) {
  const home = s.seededHome("kitlist-journey-touches-", { env: { KITLIST_SEED_MORE_LISTS: "16" } });
  const app = s.start(config.app, home);
  const address = await app.address;
  const page = await s.openPage(address);
  await waitForTitle(page, "Packing lists");
  await page.getByText("Beach holiday", { exact: true }).waitFor();
  await caughtUp(page);

  let rows = await clickableRows(page, LIST_ROW);
  if (rows.length < 5) fail("the overview shows too few rows: " + JSON.stringify(rows));
  // The menu's Copy: the copy opens in plan mode with its name field.
  await openRowMenu(page, rows[0], "the first row (phone)");
  await chooseEntry(page, "Copy", 0);
  await page.locator("[data-back]", { hasText: "Packing lists" }).waitFor();
  console.log("ok - the menu's Copy opens the copy");
  await nameFieldSteps(page, home);
  await backToOverview(page);
  await waitForTitle(page, "Packing lists");
  await caughtUp(page);

  // Delete on the last row: the question comes, and the list goes.
  rows = await clickableRows(page, LIST_ROW);
  const last = rows[rows.length - 1];
  const lastName = last.name;
  if (!lastName) fail("the last row shows no name: " + JSON.stringify(last));
  await openRowMenu(page, last, "the last row (phone)");
  await chooseEntry(page, "Delete");
  await chooseAlertAction(page, "Delete");
  await caughtUp(page);
  const afterDelete = await storedNames(home, "the watch reads the lists after the delete");
  if (afterDelete.includes(lastName)) fail(`the deleted list ${lastName} is still stored: ` + JSON.stringify(afterDelete));
  console.log(`ok - the menu's Delete asks, then deletes ${lastName}`);

  // Beside the preview the row's menu offers Copy and Delete, each once (the preview's own Open and
  // Copy are not repeated there); a tap on the preview opens the list.
  rows = await clickableRows(page, LIST_ROW);
  const opened = await openRowMenu(page, rows[0], "the first row (phone), again");
  expectEqual(JSON.stringify(opened.entries.map((e) => e.title)), JSON.stringify(["Copy", "Delete"]),
    "the row's menu offers Copy and Delete, each once");
  await untilDone(
    () => tapCenter(page, page.locator("[data-menu-preview]").first()),
    (timeout) => page.locator("[data-back]", { hasText: "Packing lists" }).waitFor({ timeout }),
    "a tap on the preview does not open the list",
  );
  console.log("ok - a tap on the preview opens the list");
  await backToOverview(page);
  await waitForTitle(page, "Packing lists");
  await caughtUp(page);
  rows = await clickableRows(page, LIST_ROW);
  const before = (await storedNames(home, "the watch reads the lists before the last row's Copy")).length;
  await openRowMenu(page, rows[rows.length - 1], "the last row (phone), again");
  await chooseEntry(page, "Copy");
  await page.locator("[data-back]", { hasText: "Packing lists" }).waitFor();
  await caughtUp(page);
  const after = (await storedNames(home, "the watch reads the lists after the last row's Copy")).length;
  expectEqual(after, before + 1, "the menu's Copy stores a copy");
  console.log("ok - the menu's Copy copies the list and opens the copy");
  await backToOverview(page);
  await waitForTitle(page, "Packing lists");
  await caughtUp(page);
  await packRowMenus(page, "phone");

  // The tablet: the same rows' menus lie beside their previews inside its screen.
  await page.locator("#frame-toggle").click();
  await page.locator("#device.pad").waitFor();
  await waitForTitle(page, "Packing lists");
  await caughtUp(page);
  rows = await clickableRows(page, LIST_ROW);
  if (rows.length < 2) fail("the tablet's overview shows too few rows: " + JSON.stringify(rows));
  await openRowMenu(page, rows[0], "the first row (tablet)");
  await closeMenu(page);
  await openRowMenu(page, rows[rows.length - 1], "the last row (tablet)");
  await closeMenu(page);
  await packRowMenus(page, "tablet");
  await frameSwitchWithMenuSteps(page);

  await s.closeBrowser();
  await app.stop("kitlist after the row menus ends cleanly on SIGINT");
}

// A home without a next trip: the tile shows the list edited last. A list file of a trip ten days
// ahead, picked in the browser's file chooser, is imported, and the tile shows that trip.
export async function widgetImportJourney(s) {
  const home = s.seededHome("kitlist-journey-widget-import-", { env: { KITLIST_SEED_NO_TRIP: "1" } });
  const files = s.tempDir("kitlist-journey-widget-files-");
  const listFile = join(files, "Beach holiday.kit3");
  seedLists(files, [listFile]);
  const app = s.start(config.app, home);
  const address = await app.address;
  const page = await s.openPage(address);
  await waitForTitle(page, "Packing lists");
  const tile = page.locator(".widget-host:not(.placeholder)");
  await tile.waitFor({ timeout: 2 * STEP_TIMEOUT });
  const before = await tile.getAttribute("data-text");
  if (/In \d+ Days/i.test(before)) fail("a home without a trip shows a trip on the tile: " + JSON.stringify(before));

  const filesEntry = page.locator("[data-alert-action]", { hasText: "Import from Files" });
  await untilDone(
    () => page.locator('button[data-ax="new_packlist"]').click(),
    (timeout) => filesEntry.waitFor({ timeout }),
    "the + button shows no new-list menu",
  );
  const upload = page.locator('input[data-ax="upload"]');
  await untilDone(
    () => filesEntry.click().catch(() => {}),
    (timeout) => upload.waitFor({ state: "attached", timeout }),
    "Import from Files shows no file chooser",
  );
  await untilDone(
    async () => {
      if (await upload.count()) await upload.setInputFiles(listFile, { timeout: 3000 });
    },
    (timeout) => page.locator("[data-back]", { hasText: "Packing lists" }).waitFor({ timeout }),
    "the picked list file opens nothing",
  );
  await page.waitForFunction(
    (old) => {
      const t = document.querySelector(".widget-host:not(.placeholder)");
      return t && t.dataset.text !== old && /Beach holiday/.test(t.dataset.text) && /In 10 Days/i.test(t.dataset.text);
    },
    before,
    { timeout: 2 * STEP_TIMEOUT },
  ).catch(async () => fail("the tile does not follow the import: " + JSON.stringify(await tile.getAttribute("data-text"))));
  console.log("ok - after a list file's import the tile shows its trip: " + JSON.stringify(await tile.getAttribute("data-text")));

  await s.closeBrowser();
  await app.stop("kitlist after the import ends cleanly on SIGINT");
}
