// The file-hosting service: its chooser of list files (newest first, a photo mark, an import that
// renames a changed item and brings its photos, a swipe that deletes a file on the service), and the
// two ends of a sign-in the page and the browser see.
import { mkdirSync, readFileSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_TIMEOUT, backToOverview, chooseAlertAction, config, drag, expectEqual, fail, linkFileHosting, seedLists,
  setActivePage, tapCenter, untilDone, waitForFront, waitForTitle, waitOnScreen,
} from "./support.mjs";

// The rows of the sheet in front, top first: for each, its text and how many pictures it shows.
async function sheetRows(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('.sheet [data-kind="KITPacklistMultiLineTableViewCell"]')]
      .filter((r) => r.getClientRects().length > 0)
      .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
      .map((r) => ({ text: r.textContent, pictures: r.querySelectorAll("img, .template").length })),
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

// kitlist on a seeded data folder linked to the tests' file-hosting service
// ($KITLIST_FAKE_FILE_HOSTING), whose folder holds two list files exported at different times, the
// newer with its photo file: "+" -> "Import from Dropbox" shows them newest first, the newer with the
// photo mark; a tap imports it (its changed item name renamed), "Import photos", and the list opens.
// Back in the chooser a swipe deletes the other file.
export async function chooserJourney(s) {
  const home = s.seededHome("kitlist-journey-");
  const folder = s.tempDir("kitlist-journey-hosting-");
  const older = join(folder, "Beach holiday _ 1-4.kit3");
  const newer = join(folder, "Alpen 2025 _ 0-2.kit3");
  const seedHome = s.tempDir("kitlist-journey-files-");
  seedLists(seedHome, [older]);
  writeFileSync(newer, readFileSync("../fixtures/model/plistlib_two_items.kit3"));
  writeFileSync(join(folder, "Alpen 2025 _ 0-2.kiti"), "photos");
  utimesSync(older, new Date("2025-03-01T09:00:00Z"), new Date("2025-03-01T09:00:00Z"));
  utimesSync(newer, new Date("2025-06-01T09:00:00Z"), new Date("2025-06-01T09:00:00Z"));

  const hosting = s.startFileHosting(folder);
  const service = await hosting.address;
  // The account is linked: the service's address and a token, as the sign-in leaves them.
  linkFileHosting(home, service);
  const app = s.start(config.app, home);
  const address = await app.address;
  console.log("kitlist serves the seeded lists linked to the file-hosting service on " + new URL(address).origin);
  const page = await s.openPage(address);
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

  await s.closeBrowser();
  await app.stop("kitlist after the file-hosting import ends cleanly on SIGINT");
}

// kitlist with an app key but no linked account. The sign-in itself starts from the settings' switch,
// which is not there yet; until then this block checks the two ends the page and the browser see: a
// sign-in answer that no sign-in waits for gets the shell's fixed page, echoes nothing and links
// nothing, and a web page the app opens (here the menu's review page) is offered as a link that opens
// a new tab without handing it this page.
export async function signInJourney(s) {
  const home = s.seededHome("kitlist-journey-signin-");
  mkdirSync(join(home, "library"), { recursive: true });
  writeFileSync(join(home, "library", "file-hosting.json"),
    JSON.stringify({ app_key: "journey-key", api_base_url: "http://127.0.0.1:9", content_base_url: "http://127.0.0.1:9" }));
  const app = s.start(config.app, home);
  const address = await app.address;
  const origin = new URL(address).origin;
  console.log("kitlist serves a data folder with an app key and no linked account on " + origin);
  const page = await s.openPage(address);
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
  setActivePage(page);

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

  await s.closeBrowser();
  await app.stop("kitlist ends cleanly on SIGINT");
}
