// Files and links dropped onto the page: a list file, the widget's link, an all-lists file (and a
// tap while it imports), a damaged one, endings in capitals, a renamed inventory file, one over the
// limit, two files at once; the free edition's takeover link; a CSV file of items with its preview.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_TIMEOUT, caughtUp, chooseAlertAction, config, expectEqual, fail, itemRowsAre, seedLists, tapCenter, untilDone,
  waitForFront, waitForTitle, waitOnScreen,
  focusPastCountHint,
} from "./support.mjs";

// Drops a file onto the page as a person drags it from the desktop.
export async function dropFileOnPage(page, path, name) {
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

export async function dropsJourney(s) {
  const home = s.seededHome("kitlist-journey-");
  const files = s.tempDir("kitlist-journey-files-");
  const allLists = join(files, "Packing lists.kitl");
  // The all-lists file comes from another data folder, as from another device; a large one too:
  // the two lists and 300 more of 20 items each.
  seedLists(files, [allLists]);
  const manyLists = join(files, "Many lists.kitl");
  seedLists(s.tempDir("kitlist-journey-many-"), [manyLists], { KITLIST_SEED_MORE_LISTS: "300" });
  const app = s.start(config.app, home);
  const address = await app.address;
  console.log("kitlist serves the seeded lists for drops on " + new URL(address).origin);
  const page = await s.openPage(address);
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
  // Whatever the link started on the app's main thread has run and shows.
  await caughtUp(page);
  await waitForTitle(page, "Packing lists");
  expectEqual(await page.locator("[data-alert-action]").count(), 0, "a dropped list link asks nothing");
  console.log("ok - a dropped list link opens no list");

  // A large all-lists file: its question, the import, and its first lists on top of the overview. A
  // tap on the menu while it imports is answered: the import's display shows, or the menu opens.
  await dropFileOnPage(page, manyLists, "Many lists.kitl");
  await chooseAlertAction(page, "Import all lists");
  const displayShown = (await page.getByText("Importing lists").count()) > 0;
  await page.locator('button[data-ax="menu"]').click({ timeout: 3000 }).catch(() => {});
  // A list each tenth of a second: the 302 lists take more than half a minute.
  await page.getByText("Importing lists").first().waitFor({ state: "hidden", timeout: 12 * STEP_TIMEOUT });
  await rowsStartingWith(page, "Trip 1", 1);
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
  console.log("ok - a dropped large all-lists file adds its lists, and a tap meanwhile is answered");

  // A damaged all-lists file is read and checked before its question: the app says at once that it
  // could not be read, asks nothing, and nothing changes.
  // The overview's count of lists ("305 Packing lists") and its first rows.
  const shownLists = () =>
    page.evaluate(() => {
      const texts = [...document.querySelectorAll("#screen span")].map((e) => e.textContent);
      const count = texts.find((t) => /^\d+ Packing lists$/.test(t));
      const from = texts.indexOf("Beach holiday");
      return (count || "no count") + " " + texts.slice(from).join("|");
    });
  const before = await shownLists();
  // After an import's reload the overview's count of lists tells whether a list came in.
  const countBefore = before.split(" Beach holiday")[0];
  const listsStay = (what) =>
    page.getByText(countBefore, { exact: true }).first().waitFor({ timeout: STEP_TIMEOUT })
      .catch(async () => expectEqual(await shownLists(), before, what));
  expectEqual(before.startsWith("305 Packing lists"), true, "the large file adds its 302 lists");
  const damaged = join(files, "Damaged.kitl");
  const whole = readFileSync(allLists);
  writeFileSync(damaged, whole.subarray(0, Math.floor(whole.length / 2)));
  await dropFileOnPage(page, damaged, "Damaged.kitl");
  await page.getByText("This file could not be read").waitFor({ timeout: STEP_TIMEOUT });
  expectEqual(await page.getByText("Import all lists").count(), 0, "a damaged file is refused before any question");
  expectEqual(await page.getByText("The file is damaged. Nothing was imported.").count() > 0, true,
    "the alert says why the file was refused");
  await chooseAlertAction(page, "OK");
  await caughtUp(page);
  expectEqual(await shownLists(), before, "a damaged file adds no list");
  console.log("ok - a dropped damaged file is refused with an alert");

  // A file of another kind: the app says it is no packing list file, and nothing changes.
  const notes = join(files, "notes.txt");
  writeFileSync(notes, "socks\n");
  await dropFileOnPage(page, notes, "notes.txt");
  await page.getByText("It is not a packing list file. Nothing was imported.").waitFor({ timeout: STEP_TIMEOUT });
  await chooseAlertAction(page, "OK");
  await caughtUp(page);
  expectEqual(await shownLists(), before, "a dropped text file adds no list");
  console.log("ok - a dropped file of another kind is refused in words");

  // Endings in capitals are judged as in the picker: "A.KIT3" asks to import its list; "B.KITL" (cut
  // short) and "C.KITI" (text) hold no lists or photos and are refused at once, each saying why in the
  // picker's words.
  await dropFileOnPage(page, "../fixtures/model/plistlib_two_items.kit3", "A.KIT3");
  await page.getByText("Import packing list").waitFor({ timeout: STEP_TIMEOUT });
  await chooseAlertAction(page, "No");
  await caughtUp(page);
  const cut = join(files, "B.KITL");
  writeFileSync(cut, whole.subarray(0, Math.floor(whole.length / 2)));
  await dropFileOnPage(page, cut, "B.KITL");
  await page.getByText("The file is damaged. Nothing was imported.").waitFor({ timeout: STEP_TIMEOUT });
  expectEqual(await page.getByText("Import all lists").count(), 0, "B.KITL is refused before any question");
  await chooseAlertAction(page, "OK");
  await dropFileOnPage(page, notes, "C.KITI");
  await page.getByText("It is not a packing list file. Nothing was imported.").waitFor({ timeout: STEP_TIMEOUT });
  expectEqual(await page.getByText("Import photos").count(), 0, "C.KITI is refused before any question");
  await chooseAlertAction(page, "OK");
  await caughtUp(page);
  await listsStay("files with endings in capitals add no list unasked");
  console.log("ok - endings in capitals are judged as in the picker");

  // An inventory export under another name asks the inventory's question; "Yes" adds no list.
  await dropFileOnPage(page, "../fixtures/model/plistlib_inventory.kit3", "Alpen.kit3");
  await page.getByText("This file holds an inventory.", { exact: false }).waitFor({ timeout: STEP_TIMEOUT });
  await chooseAlertAction(page, "Yes");
  await caughtUp(page);
  expectEqual(await page.locator("[data-alert-action]").count(), 0, "the inventory's import asks nothing more");
  await listsStay("an inventory file adds no list");
  console.log("ok - a renamed inventory file asks the inventory's question");

  // A file over the page's limit: the line beside the phone says so in the picker's words.
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(33 * 1024 * 1024)], "Huge.kit3"));
    document.getElementById("screen").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => document.getElementById("status").textContent === "This file is too large.", null,
    { timeout: STEP_TIMEOUT });
  console.log("ok - a dropped file over the limit is refused as too large");

  // Two files dropped at once: the first is handled, the line beside the phone says the other was not.
  await dropFilesOnPage(page, [
    { path: "../fixtures/model/plistlib_two_items.kit3", name: "plistlib_two_items.kit3" },
    { path: allLists, name: "Packing lists.kitl" },
  ]);
  await chooseAlertAction(page, "Yes");
  // The first Alpen 2025 lies far below the large file's lists now: the overview's count tells.
  await page.getByText("306 Packing lists", { exact: true }).waitFor({ timeout: STEP_TIMEOUT });
  await page.locator("#drop-note:not([hidden])").waitFor({ timeout: STEP_TIMEOUT });
  expectEqual(await page.locator("#drop-note").textContent(), "1 more file was not taken: drop files one at a time.",
    "the page names the file it did not take");
  expectEqual(await page.locator("[data-alert-action]").count(), 0, "the second file asks nothing");
  console.log("ok - of two dropped files the first is taken and the page says the other was not");

  await s.closeBrowser();
  await app.stop("kitlist after the drops ends cleanly on SIGINT");
}

// There is no free edition here, so the app never offers the takeover; its link dropped onto the
// page still reaches the importer, which asks first because this app never opened the free edition.
export async function takeoverJourney(s) {
  const home = s.seededHome("kitlist-journey-takeover-");
  const app = s.start(config.app, home);
  const address = await app.address;
  console.log("kitlist serves the seeded lists for the takeover on " + new URL(address).origin);
  const page = await s.openPage(address);
  await waitForTitle(page, "Packing lists");
  await waitOnScreen(page, "City weekend");
  const question = "Do you want to bring your packing lists and your inventory over from the free edition of Kitlist?";

  // "No": nothing is read.
  await dropLinkOnPage(page, "kitlistpro://importFromFree");
  await page.getByText(question).waitFor({ timeout: STEP_TIMEOUT });
  console.log("ok - the dropped takeover link asks first");
  await chooseAlertAction(page, "No");
  await caughtUp(page);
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

  await s.closeBrowser();
  await app.stop("kitlist after the takeover ends cleanly on SIGINT");
}

// The preview's rows that show a checkmark, by their names.
async function checkedCsvRows(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('[data-kind="TitleSubtitleTableViewCell"]')]
      .filter((r) => r.getBoundingClientRect().height > 0 && r.querySelector('[data-symbols="checkmark"]'))
      .map((r) => r.textContent.split("Category:")[0].trim()),
  );
}

// Each preview row shows its title and every line of its details whole: each text is drawn inside its
// label (no line squeezed into a one-line label or cut at its foot), the labels lie inside the row and
// apart, and the details read as expected, one line each.
async function csvRowsShowEveryLine(page, expected) {
  const rows = await page.evaluate(() =>
    [...document.querySelectorAll('[data-kind="TitleSubtitleTableViewCell"]')].map((cell) => {
      const c = cell.getBoundingClientRect();
      const labels = [...cell.querySelectorAll('[data-kind="Label"]')].filter((l) => l.textContent).map((l) => {
        const r = l.getBoundingClientRect(), t = l.firstElementChild.getBoundingClientRect();
        return { text: l.firstElementChild.innerText, top: r.top, bottom: r.bottom, textTop: t.top, textBottom: t.bottom,
          cut: l.firstElementChild.scrollHeight > l.firstElementChild.clientHeight + 1 };
      });
      return { top: c.top, bottom: c.bottom, labels };
    }));
  const problems = [];
  for (const [title, details] of Object.entries(expected)) {
    const row = rows.find((r) => r.labels.length && r.labels[0].text === title);
    if (!row) { problems.push(`no row is titled "${title}"`); continue; }
    const detail = row.labels[1];
    // The weight's digits are grouped as the process's locale writes them, or not at all.
    const ungrouped = (t) => t.replace(/(\d)[,.\u00a0\u202f](\d{3})\b/g, "$1$2");
    if (!detail || ungrouped(detail.text) !== details) problems.push(`"${title}" shows ${JSON.stringify(detail && detail.text)} as its details`);
    for (const [i, l] of row.labels.entries()) {
      if (l.cut || l.textTop < l.top - 1 || l.textBottom > l.bottom + 1)
        problems.push(`"${l.text}" is drawn ${l.textBottom - l.textTop} high in a label ${l.bottom - l.top} high`);
      if (l.top < row.top - 1 || l.bottom > row.bottom + 1) problems.push(`"${l.text}" runs out of its row`);
      if (i > 0 && l.top < row.labels[i - 1].bottom - 1) problems.push(`"${l.text}" lies over "${row.labels[i - 1].text}"`);
    }
  }
  if (problems.length) fail("the CSV preview's rows:\n  " + problems.join("\n  "));
  console.log("ok - each preview row shows its title and every line of its details whole");
}

// The question, the preview with a checkmark per row, a tap that leaves one row out, Import, and the
// inventory then shows the two items that were imported and not the third.
export async function csvJourney(s) {
  const home = s.seededHome("kitlist-journey-csv-");
  const app = s.start(config.app, home);
  const address = await app.address;
  const page = await s.openPage(address);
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
  await csvRowsShowEveryLine(page, {
    "Alpaca socks": "Category: Clothes\nStorage location: Drawer\nWeight: 120\nNote: wool",
    "Alpaca scarf": "Category: Clothes\nWeight: 95",
    "Alpaca blanket": "Category: Camping\nStorage location: Garage\nWeight: 1400\nNote: too heavy for hikes",
  });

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
    STEP_TIMEOUT / 2,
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
  await focusPastCountHint(page, "SearchBar");
  await page.keyboard.type("alpaca", { delay: 20 });
  await itemRowsAre(page, ["Alpaca socks", "Alpaca scarf"]);
  console.log("ok - the inventory shows the two imported items and not the one left out");

  await s.closeBrowser();
  await app.stop("kitlist after the CSV import ends cleanly on SIGINT");
}
