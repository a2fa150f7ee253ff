// The lists overview on a data folder seeded with two lists: the rows with their dates and progress,
// a list opened (its toolbar: a filter, a search, the mode switch to plan mode and back, remove
// filter), the preview and the row's menu, a new empty list that is gone again once left untouched,
// the watch unpacking a list, sorting by name, the own order by dragging, deleting by swipe, a copy
// of a chosen list, a merge of two and reminders set on two new lists. Then, with a linked
// file-hosting account, the new-list menu's entries, a list file imported through the browser's
// file chooser and a damaged inventory file refused after its question.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_TIMEOUT, backToOverview, caughtUp, chooseAlertAction, clockTexts, config, drag, expectEqual, fail, itemRowsAre,
  linkFileHosting, reminderRowText, savePicture, seedLists, settled, tapCenter, tapPastCountHint, untilDone, waitForTitle,
  waitInsideScreen, waitOnScreen,
  watchPeer,
  focusPastCountHint,
  storeRows,
} from "./support.mjs";
import { expectLooksRight } from "./looks.mjs";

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

// The progress line of the overview's row of the list named so ("n/m not packed").
async function rowProgress(page, name) {
  const row = page.locator('[data-kind="KITPacklistMultiLineTableViewCell"]', { has: page.getByText(name, { exact: true }) });
  await row.first().waitFor();
  const m = (await row.first().textContent()).match(/\d+\/\d+ not packed/);
  return m ? m[0] : null;
}

// A swipe deletes a list after asking; "+" copies a chosen list and opens the copy; "+" merges two
// marked lists and opens the merged list with the items of both.
async function deleteCopyAndMergeSteps(page, reordered) {
  const city = page.getByText("City weekend", { exact: true });
  await untilDone(
    async () => {
      // Rows still moving after the last reload would take the swipe on the neighbouring list: the
      // row must have stood still on the page for a while.
      await page.waitForFunction(
        () => {
          const span = [...document.querySelectorAll("span")].find((s) => s.textContent === "City weekend");
          if (!span) return false;
          const y = span.getBoundingClientRect().y;
          const now = performance.now();
          const last = window.__cityRowRest;
          if (!last || last.y !== y) {
            window.__cityRowRest = { y, since: now };
            return false;
          }
          return now - last.since >= 600;
        },
        null,
        { timeout: STEP_TIMEOUT, polling: 100 },
      );
      const box = await city.boundingBox();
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

// Opens the "+" button's new-list menu, until `entry` of it shows.
async function openNewListMenu(page, entry) {
  await untilDone(
    () => page.locator('button[data-ax="new_packlist"]').click(),
    (timeout) => entry.waitFor({ timeout }),
    "the + button shows no new-list menu",
  );
}

// Two new lists, each named and given a reminder on its reminder screen: the first reminder asks for
// permission ("Allow"), the second does not ask again. The minutes lie 10 and 11 minutes ahead, so
// neither comes while the journey runs. Returns what the centre must hold.
async function reminderScreenSteps(page) {
  const prompt = page.locator("#permission .prompt");
  const made = [];
  for (const [name, ahead] of [["Hiking trip", 10], ["Second trip", 11]]) {
    const empty = page.locator("[data-alert-action]", { hasText: "Empty list" });
    await openNewListMenu(page, empty);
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
    await waitInsideScreen(page, picker);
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
  await focusPastCountHint(page, "SearchBar");
  await itemRowsAre(page, ["Beach towel", "Sunscreen", "Sun hat"]);
  await page.keyboard.type("sun", { delay: 20 });
  await settled(page);
  expectEqual(await page.locator('[data-kind="SearchBar"] .field').inputValue(), "sun", "the search holds what was typed");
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

// kitlist on a data folder seeded with two lists ($KITLIST_SEED_LISTS writes them): the rows with
// their dates and progress; a tap opens a list and Back returns; the row's menu copies a list and
// opens the copy; "+" makes an empty list, which is gone again when it is left untouched.
export async function listsJourney(s) {
  const home = s.seededHome("kitlist-journey-");
  const app = s.start(config.app, home);
  const address = await app.address;
  console.log("kitlist serves the seeded lists on " + new URL(address).origin);
  const page = await s.openPage(address);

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
  // The README's picture: the list in pack mode with its group open; closed again afterwards.
  const seedGear = page.locator("#screen").getByText("Seed gear", { exact: true });
  await tapCenter(page, seedGear);
  await waitOnScreen(page, "Sunscreen");
  // The header rows were reused through the filter changes: their statuses still fit beside the names.
  await expectLooksRight(page, "the pack screen after its filters");
  await savePicture(page, "pack-screen");
  await tapCenter(page, seedGear);
  await page.locator("#screen").getByText("Sunscreen", { exact: true }).waitFor({ state: "detached", timeout: STEP_TIMEOUT });
  await backToOverview(page);
  await waitForTitle(page, "Packing lists");
  await waitOnScreen(page, "City weekend");
  console.log("ok - Back returns to the overview");

  // A long press shows the list's preview (its name, dates and progress card) beside the row's menu;
  // a tap on the preview opens the list.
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
  await tapCenter(page, page.locator("[data-menu-preview]").first());
  await previewMenu.waitFor({ state: "detached" });
  await page.locator("[data-back]", { hasText: "Packing lists" }).waitFor();
  console.log("ok - a tap on the preview opens the list");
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
  // The menu offers Copy once (the preview's own Copy is not repeated beside it).
  expectEqual(await menuPanel.locator("button", { hasText: "Copy" }).count(), 1, "the row's menu offers Copy once");
  await menuPanel.locator("button", { hasText: "Copy" }).click();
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
  await openNewListMenu(page, empty);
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

  await s.closeBrowser();
  await app.stop("kitlist with the seeded lists ends cleanly on SIGINT");
  if (reminders.length) checkScheduledReminders(home, reminders);
}

// kitlist on a seeded data folder whose file-hosting account is linked: "+" offers a list file and the
// file-hosting service; a list file picked in the browser's file chooser is imported and opened.
export async function fileImportJourney(s) {
  const home = s.seededHome("kitlist-journey-");
  const files = s.tempDir("kitlist-journey-files-");
  const listFile = join(files, "Beach holiday.kit3");
  // The list file comes from another data folder, as from another device.
  seedLists(files, [listFile]);
  // A linked account: an app key and a token (nothing is asked of the service on these steps).
  linkFileHosting(home, "http://127.0.0.1:9", "journey-token");
  const app = s.start(config.app, home);
  const address = await app.address;
  console.log("kitlist serves the seeded lists with a linked file-hosting account on " + new URL(address).origin);
  const page = await s.openPage(address);
  await waitForTitle(page, "Packing lists");
  await waitOnScreen(page, "City weekend");
  expectEqual(await page.locator('[data-ax="onboard_skip"]').count(), 0, "a home past its first start shows no welcome pages");

  const filesEntry = page.locator("[data-alert-action]", { hasText: "Import from Files" });
  await openNewListMenu(page, filesEntry);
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
    fail(`the picked list file opens nothing (picker note: ${JSON.stringify(note)}, bar titles: ${JSON.stringify(titles)})`);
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

  // A damaged file named as the inventory's, picked the same way: the list inside decides, and it
  // holds none, so the app says at once that the file could not be read; the overview keeps its lists.
  const damaged = join(files, "Damaged -=-!InventoryList!-=-.kit3");
  const whole = readFileSync(listFile);
  writeFileSync(damaged, whole.subarray(0, Math.floor(whole.length / 2)));
  // The imported list took a new name beside the seeded one: the overview says so first.
  await page.getByText("so this list is now called", { exact: false }).first().waitFor({ timeout: STEP_TIMEOUT });
  await chooseAlertAction(page, "OK");
  const pickFile = async (path, shown, what) => {
    await openNewListMenu(page, filesEntry);
    await untilDone(
      () => filesEntry.click().catch(() => {}),
      (timeout) => upload.waitFor({ state: "attached", timeout }),
      "Import from Files shows no file chooser",
    );
    await untilDone(
      async () => {
        if (await upload.count()) await upload.setInputFiles(path, { timeout: 3000 });
      },
      (timeout) => shown.first().waitFor({ timeout }),
      what,
    );
  };
  await pickFile(damaged, page.getByText("This file could not be read"), "the picked damaged file is not refused");
  expectEqual(await page.getByText("The file is damaged. Nothing was imported.").count() > 0, true,
    "the alert says why the picked file was refused");
  expectEqual(await page.getByText("This file holds an inventory.", { exact: false }).count(), 0,
    "a name alone makes no inventory");
  await chooseAlertAction(page, "OK");
  await waitForTitle(page, "Packing lists");
  const beachRows = () =>
    page.evaluate(() => [...document.querySelectorAll("span")].filter((s) => s.textContent.startsWith("Beach holiday")).length);
  const rowsBefore = await beachRows();
  expectEqual(rowsBefore >= 2, true, "the refused file leaves the overview's lists");
  console.log("ok - a picked damaged file named as the inventory's is refused at once with an alert");

  // An inventory export under another name asks the inventory's question all the same; "Yes" brings
  // its items and no list.
  await pickFile("../fixtures/model/plistlib_inventory.kit3", page.getByText("This file holds an inventory.", { exact: false }),
    "the renamed inventory file asks nothing");
  await chooseAlertAction(page, "Yes");
  await caughtUp(page);
  await waitForTitle(page, "Packing lists");
  expectEqual(await page.locator("[data-alert-action]").count(), 0, "the inventory's import asks nothing more");
  expectEqual(await beachRows(), rowsBefore, "the inventory file adds no list");
  expectEqual(await page.getByText("Alpen 2025").count(), 0, "the inventory file's list stays out of the overview");
  console.log("ok - a picked inventory file under another name asks the inventory's question");

  await s.closeBrowser();
  await app.stop("kitlist after the import ends cleanly on SIGINT");
}

// Ctrl-C ends kitlist while a field is being edited: what was typed is kept as Done keeps it. First
// a new list's name typed in plan mode, the field still open; started again, the overview shows the
// name. Then the list's notes typed on the notes screen, still open; started again, the list's notes
// row shows them.
export async function endingJourney(s) {
  const home = s.seededHome("kitlist-journey-ending-");
  const name = "Ctrl-C trip";
  const restart = async () => {
    const app = s.start(config.app, home);
    const page = await s.openPage(await app.address);
    await waitForTitle(page, "Packing lists");
    return { app, page };
  };
  // The app holds `text` in the focused field `selector` (the page's own view can run ahead of it).
  const appHolds = (page, selector, text) =>
    page.waitForFunction(
      ([selector, text]) => {
        const f = document.querySelector(selector);
        return f && f._snap && f._snap.text === text && f._snap.focused;
      },
      [selector, text],
      { timeout: STEP_TIMEOUT },
    );

  let { app, page } = await restart();
  const empty = page.locator("[data-alert-action]", { hasText: "Empty list" });
  await openNewListMenu(page, empty);
  const nameField = '[data-kind="KITNonResignableTextField"] .field';
  await untilDone(
    () => empty.click().catch(() => {}),
    (timeout) => page.locator(nameField).waitFor({ timeout }),
    "Empty list opens no list in plan mode",
  );
  await page.locator(nameField).click();
  await page.keyboard.type(name, { delay: 20 });
  await appHolds(page, nameField, name);
  await app.stop("kitlist ends cleanly on Ctrl-C with the name field open");
  await s.closeBrowser();

  ({ app, page } = await restart());
  await waitOnScreen(page, name);
  console.log("ok - the name typed when Ctrl-C came is the list's name");
  await tapCenter(page, page.getByText(name, { exact: true }));
  const notes = '[data-ax="additional_info"] .field';
  await untilDone(
    () => tapCenter(page, page.getByText("Notes", { exact: true }).first()),
    (timeout) => page.locator(notes).waitFor({ timeout }),
    "the notes row opens nothing",
  );
  await page.locator(notes).click();
  await page.keyboard.type("Passports", { delay: 20 });
  await appHolds(page, notes, "Passports");
  await app.stop("kitlist ends cleanly on Ctrl-C with the notes open");
  await s.closeBrowser();

  ({ app, page } = await restart());
  await tapCenter(page, page.getByText(name, { exact: true }));
  await waitOnScreen(page, "Passports");
  console.log("ok - the notes typed when Ctrl-C came show in the list's notes row");
  await s.closeBrowser();
  await app.stop("kitlist ends cleanly");

  // A name of 10,000 characters put in at once (as a paste, or a keyboard's long insertion) lands
  // whole at once: the app's field holds all of it, Return keeps it, and the store holds it whole.
  ({ app, page } = await restart());
  const longName = Array.from({ length: 10000 }, (_, i) => "Tarp and poles "[i % 15]).join("");
  const another = page.locator("[data-alert-action]", { hasText: "Empty list" });
  await openNewListMenu(page, another);
  await untilDone(
    () => another.click().catch(() => {}),
    (timeout) => page.locator(nameField).waitFor({ timeout }),
    "Empty list opens no list in plan mode",
  );
  await page.locator(nameField).click();
  await page.keyboard.insertText(longName);
  await appHolds(page, nameField, longName);
  await page.keyboard.press("Enter");
  await page.waitForFunction((selector) => {
    const f = document.querySelector(selector);
    return f && f._snap && !f._snap.focused;
  }, nameField, { timeout: STEP_TIMEOUT });
  expectEqual(/did not reach the app/.test(await page.locator("#status").textContent()), false,
    "the page names no lost text");
  await s.closeBrowser();
  await app.stop("kitlist ends cleanly after the long name");
  expectEqual(JSON.stringify(storedListNameLengths(home, "Tarp and poles")), "[10000]", "the store holds the whole long name");
  console.log("ok - a name of 10,000 characters put in at once is stored whole");
}

// The lengths of the stored list names that start with `start`, read from the store with sqlite3.
function storedListNameLengths(home, start) {
  const sql = "SELECT length(name) FROM HolidayList WHERE substr(name, 1, ?) = ?;"
    .replace("?", String(start.length)).replace("?", "'" + start.replace(/'/g, "''") + "'");
  return storeRows(home, sql).map((r) => Number(r[0]));
}
