// The settings: their rows and switches, the design and colour scheme, the duplicates merged; the
// data rows (backups, restore, the daily backup, all lists exported); the file-hosting account's
// sign-in from its switch.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_TIMEOUT, scrolledInApp, caughtUp, chooseAlertAction, config, expectEqual, fail, freePort, setActivePage, tapCenter, untilDone,
  waitForFront, waitForTitle, waitOnScreen,
} from "./support.mjs";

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
// It waits until the page has sent the new position and shows the rows the app realised for it.
async function scrollSettings(page, toEnd) {
  const moved = await page.evaluate((toEnd) => {
    const label = [...document.querySelectorAll("span")].find((s) => s.textContent === "Settings");
    const tables = [...document.querySelectorAll(".scroll")].filter((t) => t.getClientRects().length > 0);
    const table = tables.find((t) => t.scrollHeight > t.clientHeight) || tables[0];
    if (!label || !table) throw new Error("no settings table to scroll");
    const before = table.scrollTop;
    table.scrollTop = toEnd ? table.scrollHeight : 0;
    if (table.scrollTop === before) return null;
    return { id: table.dataset.id, at: Math.round(table.scrollLeft) + "," + Math.round(table.scrollTop) };
  }, toEnd);
  await scrolledInApp(page, moved);
}

// The switch of the settings row with that text.
function settingsSwitch(page, text) {
  return page.locator('[data-kind="KITLabelWithSwitchTableViewCell"]', { hasText: text }).locator('[role="switch"]');
}

// The settings from the side menu on a seeded folder with two categories of one name: a flip row, the
// sync switch that finds nothing to sync through, a switch, the dark design, a colour scheme picked on
// its own screen, and the duplicates merged.
export async function settingsJourney(s) {
  // Two categories of the same name, so that the settings offer to merge them.
  const home = s.seededHome("kitlist-journey-settings-", { env: { KITLIST_SEED_DUPLICATES: "1" } });
  const app = s.start(config.app, home);
  const address = await app.address;
  const page = await s.openPage(address);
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
  // The rebuild the switch brings has run and shows.
  await caughtUp(page);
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

  await s.closeBrowser();
  await app.stop("kitlist after the settings ends cleanly on SIGINT");
}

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

// kitlist on the seeded lists: "Back up now" and its message; the backup's folder in its sheet, a list
// restored from it with its checkmark; the daily backup switched on; all lists exported as a download.
export async function settingsDataJourney(s) {
  const home = s.seededHome("kitlist-journey-settings-data-");
  const app = s.start(config.app, home);
  const address = await app.address;
  const page = await s.openPage(address);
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

  await s.closeBrowser();
  await app.stop("kitlist after the settings' data rows ends cleanly on SIGINT");
}

// Against the fake file-hosting program, the account switch signs in through the page's link and the
// overview's "+" offers the import from the account.
export async function settingsSignInJourney(s) {
  const home = s.seededHome("kitlist-journey-settings-signin-");
  const folder = s.tempDir("kitlist-journey-hosting-");
  const hosting = s.startFileHosting(folder);
  const service = await hosting.address;
  // The sign-in sends the browser back to the app, so the app's port is chosen first.
  const port = String(await freePort());
  mkdirSync(join(home, "library"), { recursive: true });
  writeFileSync(join(home, "library", "file-hosting.json"), JSON.stringify({
    app_key: "test-app-key", api_base_url: service, content_base_url: service, authorization_base_url: service,
    redirect_uri: `http://127.0.0.1:${port}/oauth2/callback`,
  }));
  const app = s.start(config.app, home, { KITLIST_PORT: port });
  const address = await app.address;
  const page = await s.openPage(address);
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
  setActivePage(page);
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

  await s.closeBrowser();
  await app.stop("kitlist after the sign-in from the settings ends cleanly on SIGINT");
}
