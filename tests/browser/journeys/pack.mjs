// The pack screen: its program (kitlist-pack-demo) with plan mode's list-name row across a reload
// and a restart, the item rows in both modes, the watch unpacking the open list, the group header
// and the row menus and swipes; on a store of its own, the screens a row tap opens (the item editor,
// the list's icon, notes, dates and reminder) and, with Chromium's fake camera, the item's photo taken
// with the camera; then kitlist on the seeded lists with the watch's view of one open list.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { dropFileOnPage } from "./drops.mjs";
import {
  STEP_TIMEOUT, caughtUp, chooseAlertAction, config, expectEqual, fail, itemRowsAre, settled, tapCenter, untilDone,
  waitForTitle, waitInsideScreen, waitOnScreen, watchPeer,
} from "./support.mjs";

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

  // The page's own clock, from the click's pointerdown to the moment the closed group is drawn; the
  // tap's answer must carry the closed group (no later poll brings it).
  await settled(page);
  await page.evaluate(() => {
    const seen = (window.__collapse = {});
    addEventListener("pointerdown", () => { seen.click ??= performance.now(); }, { capture: true, once: true });
    const gone = () => ![...document.querySelectorAll('[data-kind="KITEntryTableViewCell"]')].some((r) => r.textContent.includes("Socks"));
    new MutationObserver((_, observer) => {
      if (seen.click === undefined || !gone()) return;
      seen.drawn = performance.now();
      observer.disconnect();
    }).observe(document.getElementById("screen"), { childList: true, subtree: true, characterData: true });
  });
  const answered = page.waitForResponse((r) => r.url().endsWith("/api/event") && /"type":"tap"/.test(r.request().postData() || ""));
  await tapCenter(page, header.getByText("Clothes", { exact: true }));
  const answer = await (await answered).json();
  if (!answer.tree) fail(`the header tap's answer carries no screen: ${JSON.stringify(answer)}`);
  if (JSON.stringify(answer.tree).includes("Socks")) fail("the header tap's answer still shows the group's rows");
  await socksRow.waitFor({ state: "detached" });
  const collapse = await page.evaluate(() => window.__collapse);
  if (collapse.click === undefined || collapse.drawn === undefined) fail(`the page's timing of the closing: ${JSON.stringify(collapse)}`);
  console.log(`ok - the tap's answer closes the group: drawn ${(collapse.drawn - collapse.click).toFixed(1)} ms after the click`);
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
export async function packScreenJourney(s) {
  const home = s.tempDir("kitlist-journey-pack-");
  let app = s.start(config.pack, home);
  const nameField = (page) => page.locator('[data-kind="KITNonResignableTextField"] .field');
  const openPage = async (address) => {
    const page = await s.openPage(address);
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
  await caughtUp(page);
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
  await app.stop("the pack program ends cleanly on SIGINT");
  if (!app.output().includes("list name: Summer trip")) fail("the list was not named:\n" + app.output());

  // The same store again: the name was saved.
  app = s.start(config.pack, home);
  address = await app.address;
  page = await openPage(address);
  await valueIs(page, "Summer trip");
  console.log("ok - the saved name shows when the program starts again");
  await packRowsSteps(page, home);
  await packMenusSteps(page);
  await packHeaderSwipeSteps(page);
  await page.context().close();
  await app.stop("the pack program ends cleanly again");
}

// kitlist-pack-demo on a store of its own, where the one-time row-tap question gets the circle-only
// answer, so that a row tap opens the item: the item editor renames "Hat" and the row shows the new
// name; then plan mode's rows: the icon chooser, the notes, the travel dates and the reminder, each
// closed again with what was chosen shown in its row.
export async function rowScreensJourney(s) {
  const home = s.tempDir("kitlist-journey-screens-");
  const app = s.start(config.pack, home);
  // The row whose label reads `text`, tapped where a finger would: on its label.
  const tapRow = (page, text) => tapCenter(page, page.getByText(text, { exact: true }).first());
  const closeButton = (page) => page.locator('[data-kind="NavigationBar"] button[aria-label="Close"]');
  const gone = (locator) => locator.first().waitFor({ state: "detached" });
  const focused = (page, selector) =>
    page.waitForFunction((selector) => document.activeElement && document.activeElement.matches(selector), selector);
  const address = await app.address;
  const page = await s.openPage(address);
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
      // The icon is a template picture, drawn as a mask in the tint.
      const img = label && label.closest('[data-kind="KITTableViewCell"]').querySelector("img, .template");
      return img ? img.getAttribute("src") || img.dataset.src : null;
    });
  const iconBefore = await iconOf();
  const star = page.locator('[data-ax="icon-726-star"]');
  await untilDone(() => tapRow(page, "List icon"), (timeout) => star.waitFor({ timeout }), "the icon row opens no chooser");
  await waitForTitle(page, "List icon");
  await star.click();
  await gone(star);
  await page.waitForFunction((before) => {
    const label = [...document.querySelectorAll("span")].find((s) => s.textContent === "List icon");
    const img = label && label.closest('[data-kind="KITTableViewCell"]').querySelector("img, .template");
    return img && (img.getAttribute("src") || img.dataset.src) !== before;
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
  await waitInsideScreen(page, datePicker);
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
  await waitInsideScreen(page, reminderPicker);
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
  await app.stop("the pack program ends cleanly after the row's screens");
}

// kitlist on the seeded lists, "Beach holiday" open in pack mode: the watch's stand-in asks for the
// list's details (its group, the labels with their amounts and the circles), then for the unpacked
// items alone, and packs the first of them; the open pack screen shows that row packed at once.
export async function watchDetailsJourney(s) {
  const home = s.seededHome("kitlist-journey-watch-");
  const app = s.start(config.app, home);
  const address = await app.address;
  const page = await s.openPage(address);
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
  const sunHatCircle = () => {
    const row = [...document.querySelectorAll('[data-kind="KITEntryTableViewCell"]')].find((r) => r.textContent.includes("Sun hat"));
    return row ? row.querySelector('[data-kind="KITCircularProgressView"]').textContent.trim() : null;
  };
  const packed = await page
    .waitForFunction(`(${sunHatCircle})() === "\u2713"`, null, { timeout: STEP_TIMEOUT })
    .then(() => true, () => false);
  if (!packed) fail(`the Sun hat row's circle shows ${JSON.stringify(await page.evaluate(sunHatCircle))}, not a check mark`);
  console.log("ok - the open list shows the item packed at once");

  await s.closeBrowser();
  await app.stop("kitlist ends cleanly on SIGINT");
}

// The pack program's list in a Chromium with its fake camera and a prompt that allows it: a row tap
// opens the item editor and its photo row the photo screen, which asks for the camera by itself (the
// browser's prompt) and shows the camera view with the live picture; the shutter takes the photo, the
// screen shows it, Edit crops it, and back in the item editor the photo row shows the photo.
export async function cameraJourney(s) {
  const home = s.tempDir("kitlist-journey-camera-");
  const app = s.start(config.pack, home);
  const tapRow = (page, text) => tapCenter(page, page.getByText(text, { exact: true }).first());
  const address = await app.address;
  const page = await s.openPage(address, {
    browserArgs: ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"],
  });
  await waitForTitle(page, "Plan");
  await waitOnScreen(page, "Hat");
  const keepCircle = page.locator('[data-alert-action][aria-label="Keep Circle Only"]');
  await untilDone(() => tapRow(page, "Hat"), (timeout) => keepCircle.waitFor({ timeout }), "a row tap asks nothing");
  await untilDone(
    () => keepCircle.click({ timeout: 1000 }).catch(() => {}),
    (timeout) => keepCircle.waitFor({ state: "detached", timeout }),
    "the row-tap question does not go",
  );
  const nameField = page.locator('[data-kind="FloatingLabelTextField"] .field').first();
  await untilDone(() => tapRow(page, "Hat"), (timeout) => nameField.waitFor({ timeout }), "a row tap opens no item editor");

  // The photo screen of an item without a photo opens the camera by itself, once the browser allowed it.
  const cameraView = page.locator(".camera-panel");
  await untilDone(() => tapRow(page, "Add Photo"), (timeout) => cameraView.waitFor({ timeout }), "the photo row opens no camera view");
  await page.waitForFunction(() => {
    const video = document.querySelector(".camera-panel video");
    return video && video.videoWidth > 0 && video.srcObject && video.srcObject.active;
  });
  console.log("ok - the photo screen asks for the camera and shows its live picture");
  // Its words are the app's texts in the app's language.
  expectEqual(await page.locator('.camera-panel [data-ax="shutter"]').getAttribute("aria-label"), "Take Photo",
    "the shutter's label is the app's text");
  await cameraView.locator("button", { hasText: "Cancel" }).waitFor({ timeout: STEP_TIMEOUT });
  await page.locator('.camera-panel [data-ax="shutter"]:not([disabled])').click();
  await cameraView.waitFor({ state: "detached" });
  console.log("ok - the camera view goes once the photo is taken");
  // The photo screen's picture: the last large image on the phone (row icons are small).
  const photoSrc = () => {
    const imgs = [...document.querySelectorAll('#screen [data-kind="ImageView"] img')].filter(
      (i) => i.getBoundingClientRect().width > 100,
    );
    return imgs.length ? imgs[imgs.length - 1].getAttribute("src") : null;
  };
  await page.waitForFunction(photoSrc);
  const taken = await page.evaluate(photoSrc);
  await page.locator('button.bar-button[aria-label="Camera"]').waitFor();
  console.log("ok - the photo from the camera shows on the photo screen, whose toolbar offers the camera");

  // Edit crops it: the cropping screen's choice replaces the photo.
  await page.locator('button.bar-button[aria-label="Edit"]:not([disabled])').click();
  const choose = page.locator('[data-ax="crop_done"]');
  await choose.waitFor();
  await choose.click();
  await choose.waitFor({ state: "detached" });
  await page.waitForFunction(`(${photoSrc})() && (${photoSrc})() !== ${JSON.stringify(taken)}`);
  console.log("ok - the photo is cropped on the photo screen");

  // The camera again, from the toolbar: the shutter is enabled once the picker takes the photo, so its
  // first tap takes it; the page sends exactly one photo, and the app takes it.
  const uploads = [];
  page.on("response", (r) => { if (r.url().includes("/api/upload?rev=")) uploads.push(r.status()); });
  const cropped = await page.evaluate(photoSrc);
  // How the shutter looks as it comes in, before the camera runs: read as soon as the page draws it.
  await page.evaluate(() => {
    window.__shutterAtFirst = null;
    const look = (b) => { const c = getComputedStyle(b); return [c.opacity, c.backgroundColor, c.borderColor].join(" "); };
    const watch = new MutationObserver(() => {
      const b = document.querySelector('.camera-panel [data-ax="shutter"]');
      if (!b) return;
      watch.disconnect();
      window.__shutterAtFirst = { disabled: b.disabled, look: look(b) };
      window.__shutterLook = () => look(document.querySelector('.camera-panel [data-ax="shutter"]'));
    });
    watch.observe(document.getElementById("screen"), { subtree: true, childList: true });
  });
  await untilDone(
    () => page.locator('button.bar-button[aria-label="Camera"]').click({ timeout: 1000 }),
    (timeout) => cameraView.waitFor({ timeout }),
    "the toolbar's camera button opens no camera view",
  );
  await page.locator('.camera-panel [data-ax="shutter"]:not([disabled])').waitFor();
  const first = await page.evaluate(() => window.__shutterAtFirst);
  expectEqual(first && first.disabled, true, "the shutter comes in disabled, before the camera runs");
  const ready = await page.evaluate(() => window.__shutterLook());
  if (first.look === ready) fail(`the shutter looks the same before the camera is ready as after: ${ready}`);
  console.log("ok - the shutter looks disabled until the camera is ready");
  await page.locator('.camera-panel [data-ax="shutter"]:not([disabled])').click();
  await cameraView.waitFor({ state: "detached" });
  await page.waitForFunction(`(${photoSrc})() && (${photoSrc})() !== ${JSON.stringify(cropped)}`);
  expectEqual(JSON.stringify(uploads), "[200]", "the first shutter tap after opening the camera takes the photo");

  // A file of another type dropped on the file picker is refused in the page's own words; the toolkit's
  // reason stays in the app's log.
  const filePicker = page.locator(".picker-panel[data-ready]");
  await untilDone(
    () => page.locator('button.bar-button[aria-label="Files"]').click({ timeout: 1000 }),
    (timeout) => filePicker.waitFor({ timeout }),
    "the toolbar's Files button opens no file picker",
  );
  const notes = join(home, "notes.txt");
  writeFileSync(notes, "socks\n");
  await dropFileOnPage(page, notes, "notes.txt");
  await page.locator(".picker-note", { hasText: "This picker doesn’t take files of this type." }).waitFor();
  const note = await page.locator(".picker-note").textContent();
  if (/picker does not|Controller|presenting/.test(note)) fail(`the picker's refusal shows the app's own words: ${note}`);
  expectEqual(uploads.slice(1).join(","), "415", "the dropped file of another type is refused once");
  console.log("ok - a file of another type dropped on the picker shows the page's own refusal");
  await filePicker.locator("button", { hasText: "Cancel" }).click();
  await filePicker.waitFor({ state: "detached" });

  // Back in the item editor, the photo row shows the photo.
  await page.locator("[data-back]").first().click();
  await waitOnScreen(page, "Photo");
  await page.waitForFunction(() => {
    const label = [...document.querySelectorAll("span")].find((s) => s.textContent === "Photo");
    const cell = label && label.closest('[data-kind="KITTableViewCell"]');
    return cell && cell.querySelector("img");
  });
  console.log("ok - the item editor's photo row shows the photo taken with the camera");

  await s.closeBrowser();
  await app.stop("the pack program ends cleanly on SIGINT");
}
