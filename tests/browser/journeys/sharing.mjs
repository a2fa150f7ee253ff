// Pack mode's share sheet: the app's own activities (clear all checkmarks, print, the printable
// e-mail) and the export to the file-hosting service, also one given up while its upload stalls.
import { readFileSync } from "node:fs";
import {
  STEP_TIMEOUT, chooseAlertAction, config, expectEqual, fail, linkFileHosting, rowsOfGroup, tapCenter, untilDone,
  waitForGroupRows, waitForTitle,
} from "./support.mjs";

// The share sheet offers saving to files and the app's own activities, each once, then Cancel: none of
// the phone's targets that have nothing to share with here (chosen, they closed the sheet and did
// nothing), and no second "Print" of the system's beside the app's.
async function offersOnlyWhatWorks(panel) {
  const names = await panel.getByRole("button").allTextContents();
  // Not linked to Dropbox: its export is not offered.
  const expected = ["Save to Files", "Clear all checkmarks", "Printable E-Mail", "Print", "Cancel"];
  expectEqual(JSON.stringify(names), JSON.stringify(expected), "the share sheet offers only what works here, each once");
}

// Pack mode's share sheet with the app's own activities on "Beach holiday" (one item packed): "Clear all
// checkmarks" asks, then unticks everything; "Print" hands the list's document to the browser's print
// dialog from a sandboxed frame and the app hears the job was done; "Printable E-Mail" saves the HTML
// message as an .eml draft to download.
export async function sharingJourney(s) {
  const home = s.seededHome("kitlist-journey-sharing-");
  const app = s.start(config.app, home);
  const address = await app.address;
  const page = await s.openPage(address);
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
  let offerChecked = false;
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
    if (!offerChecked) {
      offerChecked = true;
      await offersOnlyWhatWorks(panel);
    }
    // A tap while the sheet still comes in is dropped.
    await untilDone(
      () => panel.getByRole("button", { name: activity, exact: true }).click({ timeout: 1500 }),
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
  // The preview draws the message as its mail program will: the list's table with its own borders, in
  // a sandboxed frame in which nothing runs.
  const frame = page.locator('iframe[data-ax="mail-body"]');
  expectEqual(await frame.getAttribute("sandbox"), "", "the message's frame runs nothing and has no origin");
  const table = page.frameLocator('iframe[data-ax="mail-body"]').locator("table").first();
  await table.waitFor();
  const drawn = await table.evaluate((t) => {
    const cells = [...t.querySelectorAll("td")];
    return {
      border: getComputedStyle(t).borderTopWidth,
      cellBorder: cells.some((c) => getComputedStyle(c).borderTopStyle === "dashed") ? "dashed" : "none",
      rows: t.querySelectorAll("tr").length,
      height: t.getBoundingClientRect().height,
    };
  });
  expectEqual(drawn.border, "4px", "the message's table keeps its own border");
  expectEqual(drawn.cellBorder, "dashed", "the message's cells keep their own borders");
  if (drawn.rows < 3 || drawn.height < 3 * 20) fail("the message's table is not drawn row by row: " + JSON.stringify(drawn));
  console.log("ok - the composer previews the message's table with its own styles: " + JSON.stringify(drawn));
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

  await s.closeBrowser();
  await app.stop("kitlist after sharing ends cleanly on SIGINT");
}

// kitlist on a seeded home linked to the tests' file-hosting service on an empty folder (`env`: the
// service's, e.g. a route that stalls), with "Beach holiday" open in pack mode. Returns what the
// blocks below need: the page, the app, the service's address and a step that exports the list.
async function packScreenLinkedToFileHosting(s, env = {}) {
  const home = s.seededHome("kitlist-journey-export-");
  const folder = s.tempDir("kitlist-journey-export-hosting-");
  const hosting = s.startFileHosting(folder, env);
  const service = await hosting.address;
  linkFileHosting(home, service);
  const app = s.start(config.app, home);
  const address = await app.address;
  const page = await s.openPage(address);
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
      () => panel.getByRole("button", { name: "Export to Dropbox", exact: true }).last().click({ timeout: 1500 }),
      (timeout) => panel.waitFor({ state: "detached", timeout }),
      "Export to Dropbox does not close the share sheet",
    );
  };
  return { page, app, service, exportList };
}

// The list files in the service's folder, as the service lists them.
async function listFiles(service) {
  const r = await fetch(service + "/2/files/list_folder", {
    method: "POST",
    headers: { Authorization: "Bearer fake-access-token", "Content-Type": "application/json" },
    body: JSON.stringify({ path: "" }),
  });
  const listing = await r.json();
  return listing.entries.filter((e) => e[".tag"] === "file" && e.name.endsWith(".kit3")).map((e) => e.name);
}

// Pack mode's share sheet on "Beach holiday", linked to the tests' file-hosting service with an empty
// folder: "Export to Dropbox" shows "Exporting…" and then that the list was exported; exporting again
// asks whether to overwrite, duplicate or cancel; "Overwrite" leaves the folder with one list file.
export async function exportJourney(s) {
  const { page, app, service, exportList } = await packScreenLinkedToFileHosting(s);

  await exportList();
  await page.getByText("The list was exported.", { exact: true }).waitFor({ timeout: STEP_TIMEOUT });
  await chooseAlertAction(page, "OK");
  const first = await listFiles(service);
  expectEqual(first.length, 1, "the export put one list file into the folder");
  expectEqual(first[0].startsWith("Beach holiday _ "), true, "the list file is named after the list");

  await exportList();
  await page.getByText("This list is already in your Dropbox.", { exact: false }).waitFor({ timeout: STEP_TIMEOUT });
  for (const choice of ["Overwrite", "Duplicate", "Cancel"])
    await page.locator(`[data-alert-action][aria-label="${choice}"]`).waitFor({ timeout: STEP_TIMEOUT });
  console.log("ok - exporting again asks whether to overwrite, duplicate or cancel");
  await chooseAlertAction(page, "Overwrite");
  await page.getByText("The list was exported.", { exact: true }).waitFor({ timeout: STEP_TIMEOUT });
  await chooseAlertAction(page, "OK");
  expectEqual((await listFiles(service)).length, 1, "after Overwrite the folder holds one list file");
  await waitForTitle(page, "Pack");

  await s.closeBrowser();
  await app.stop("kitlist after the export ends cleanly on SIGINT");
}

// The same with a service whose every upload stalls: "Exporting…" shows, after a few seconds a Cancel
// in it; a tap on Cancel frees the screen at once, and nothing is told or arrives later.
export async function stalledExportJourney(s) {
  const { page, app, service, exportList } = await packScreenLinkedToFileHosting(s,
    { KITLIST_FAKE_FILE_HOSTING_STALL: "files/upload" });

  await exportList();
  const display = page.locator('[data-kind="ProgressDisplay"]');
  await display.getByText("Exporting…", { exact: true }).waitFor({ timeout: STEP_TIMEOUT });
  const shownAt = Date.now();
  const cancel = display.locator('[data-kind="Button"]', { hasText: "Cancel" });
  await cancel.waitFor({ timeout: STEP_TIMEOUT });
  console.log(`ok - the stalled export shows Cancel after ${((Date.now() - shownAt) / 1000).toFixed(1)} s`);
  const tapped = Date.now();
  await untilDone(
    () => cancel.click({ timeout: 1500 }),
    (timeout) => display.waitFor({ state: "detached", timeout }),
    "Cancel does not free the screen",
  );
  console.log(`ok - Cancel frees the screen (${Date.now() - tapped} ms from the click)`);
  await waitForTitle(page, "Pack");
  // The client would have retried a stalled try long ago (1 s, then 2 s): wait past that.
  await page.waitForTimeout(5000);
  expectEqual(await page.locator("[data-alert-action]").count(), 0, "nothing is told after the cancel");
  expectEqual((await listFiles(service)).length, 0, "nothing arrives after the cancel");
  console.log("ok - after the cancel nothing is told and nothing arrives");

  await s.closeBrowser();
  await app.stop("kitlist after a cancelled export ends cleanly on SIGINT");
}
