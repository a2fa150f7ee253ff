// Pack mode's share sheet: the app's own activities (clear all checkmarks, print, the printable
// e-mail) and the export to the file-hosting service, also one given up while its upload stalls.
import { readFileSync } from "node:fs";
import {
  STEP_TIMEOUT, caughtUp, chooseAlertAction, config, expectEqual, fail, linkFileHosting, rowsOfGroup, settled, tapCenter,
  untilDone, waitForGroupRows, waitForTitle,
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

  // Printable e-mail: the HTML message saved as a draft to download. The composer asks the app for
  // the message once per opening, and nothing after it has gone.
  const mailAsks = [];
  page.on("request", (r) => { if (new URL(r.url()).pathname === "/api/mail") mailAsks.push(r); });
  const mailAnswers = () => Promise.all(mailAsks.map(async (r) => {
    const res = await r.response().catch(() => null);
    return res ? res.status() : "aborted";
  }));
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
  await settled(page);
  expectEqual(JSON.stringify(await mailAnswers()), "[200]", "the composer asks for its message once, and gets it");
  const [download] = await Promise.all([page.waitForEvent("download"), save.click()]);
  expectEqual(download.suggestedFilename(), "My packing list.eml", "the draft is offered under its subject");
  const eml = readFileSync(await download.path(), "utf8");
  if (!/\r\nX-Unsent: 1\r\n/.test(eml)) fail("the draft is not marked unsent:\n" + eml);
  if (!/\r\nContent-Type: text\/html; charset=UTF-8\r\n/.test(eml)) fail("the draft is no HTML message:\n" + eml);
  const body = Buffer.from(eml.slice(eml.indexOf("\r\n\r\n") + 4).replace(/\r\n/g, ""), "base64").toString("utf8");
  if (!body.includes('<h3 style="text-align: center">Beach holiday</h3>')) fail("the draft lacks the list:\n" + body);
  await page.locator(".mail-panel").waitFor({ state: "detached" });
  await waitForTitle(page, "Pack");
  await settled(page);
  console.log("ok - Printable E-Mail saves the list as an HTML draft to download");

  // Opened again and cancelled: one more ask while it shows, none once Cancel took it away.
  await share("Printable E-Mail");
  await groupIfAsked(save);
  await table.waitFor();
  await settled(page);
  expectEqual(JSON.stringify(await mailAnswers()), "[200,200]", "the composer opened again asks for its message once");
  await page.locator('[data-ax="mail-cancel"]').click();
  await page.locator(".mail-panel").waitFor({ state: "detached" });
  await waitForTitle(page, "Pack");
  await settled(page);
  // A round trip to the app after the sheet went: whatever the page asked for meanwhile has been sent.
  await caughtUp(page);
  expectEqual(JSON.stringify(await mailAnswers()), "[200,200]", "nothing asks for the message after Cancel");
  console.log("ok - the composer asks for its message once per opening and not after Cancel");

  // The tablet in a window 1080 pixels tall: the frame button lies inside the window where it takes a
  // click, and the share popover is as tall as its rows (nothing empty under Cancel).
  await page.setViewportSize({ width: 1280, height: 1080 });
  await page.locator("#frame-toggle").click();
  await page.locator("#device.pad").waitFor();
  const toggleInside = () => {
    const b = document.getElementById("frame-toggle");
    const r = b.getBoundingClientRect();
    const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return r.top >= 0 && r.bottom <= window.innerHeight && !!hit && b.contains(hit);
  };
  if (!(await page.waitForFunction(toggleInside, null, { timeout: STEP_TIMEOUT }).then(() => true, () => false))) {
    const r = await page.locator("#frame-toggle").evaluate((b) => JSON.stringify(b.getBoundingClientRect()));
    fail("the frame button lies outside the 1280×1080 window: " + r);
  }
  const toggleAt = await page.locator("#frame-toggle").evaluate((b) => Math.round(b.getBoundingClientRect().bottom));
  console.log(`ok - the frame button lies inside the 1280×1080 window (its bottom at ${toggleAt})`);
  await untilDone(
    async () => {
      const hint = page.locator('[data-alert-action][aria-label="Keep counting down"]');
      if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
      await page.locator('button[data-ax="toolbar_share"]').click({ timeout: 1500 });
    },
    (timeout) => panel.waitFor({ timeout }),
    "the share button opens no share popover on the tablet",
  );
  await settled(page);
  const popover = await panel.evaluate((p) => {
    const rows = [...p.querySelectorAll("button")];
    const last = rows[rows.length - 1].getBoundingClientRect();
    const box = p.getBoundingClientRect();
    const view = document.querySelector("#screen .popover > .n");
    const scale = Number(document.getElementById("device").dataset.scale || 1);
    return {
      popover: !!view,
      empty: (box.bottom - last.bottom) / scale - parseFloat(getComputedStyle(p).paddingBottom),
      behind: view ? Math.abs(view.getBoundingClientRect().height - box.height) / scale : null,
      rows: rows.length,
    };
  });
  if (!popover.popover) fail("the tablet shows the share sheet as no popover");
  if (popover.empty > 1 || popover.behind > 1)
    fail("the share popover is taller than its rows: " + JSON.stringify(popover));
  console.log(`ok - the tablet's share popover is as tall as its ${popover.rows} rows (${popover.empty.toFixed(1)} pt under Cancel)`);
  await untilDone(
    () => panel.getByRole("button", { name: "Cancel", exact: true }).click({ timeout: 1500 }),
    (timeout) => panel.waitFor({ state: "detached", timeout }),
    "Cancel does not close the share popover",
  );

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
