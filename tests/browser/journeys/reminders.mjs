// Reminders: the reminder centre's program (kitlist-reminder-demo) with the permission question,
// banners, the badge and browser notifications; then kitlist itself on two seeded lists whose
// reminders come due while the page is open: banners, the badge cleared when the page is shown again
// after a second tab, a snooze and an open.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_TIMEOUT, backToOverview, clockTexts, config, expectEqual, fail, reminderRowText, seedReminders, tapCenter,
  untilDone, waitForTitle, waitOnScreen,
} from "./support.mjs";

// The reminder centre's program: the permission question in the page, a banner over the phone with
// its buttons and the badge on the app icon beside it, an answer that takes both away, and browser
// notifications while the page is hidden (recorded: headless Chromium shows none).
export async function reminderCentreJourney(s) {
  const home = s.tempDir("kitlist-journey-");
  const app = s.start(config.reminder, home);
  const address = await app.address;
  console.log("the reminder program serves " + new URL(address).origin);
  const page = await s.openPage(address, {
    initScript: () => {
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
    },
  });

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

  await s.closeBrowser();
  await app.stop("the reminder program ends cleanly on SIGINT");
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
}

// $KITLIST_SEED_REMINDERS writes "Ski trip" and "Camping weekend" with reminders for the same minute
// (it stands in for the person who allowed notifications), and kitlist starts on that data folder.
// When the minute comes, each reminder is a banner naming its list; "+15 minutes" takes the banner away and the
// list's reminder row shows the time 15 minutes after the answer; a tap on the other reminder opens
// its list. The reminder centre's file then holds the snoozed request for that minute with badge 1.
export async function remindersJourney(s) {
  const home = s.tempDir("kitlist-journey-reminders-");
  const seeded = seedReminders(home);
  const due = seeded.match(/reminders due at (\d+)/);
  if (!due) fail("the reminder seed program names no minute:\n" + seeded);
  const dueAt = Number(due[1]) * 1000;
  const app = s.start(config.app, home);
  const address = await app.address;
  console.log("kitlist serves the lists with reminders on " + new URL(address).origin);
  const page = await s.openPage(address);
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

  // A second tab in front hides the page, and the app goes to the background; back in front, the app
  // returns and clears its badge. Headless Chromium keeps a tab behind another "visible", so the page
  // is told what a browser with windows tells it.
  const badge = page.locator("#home .home-badge");
  if (!(Number(await badge.textContent()) > 0)) fail("the delivered reminders put no badge on the app icon");
  const other = await page.context().newPage();
  await other.bringToFront();
  await page.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await other.close();
  await page.bringToFront();
  await page.evaluate(() => {
    delete document.visibilityState;
    delete document.hidden;
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await badge.waitFor({ state: "detached" });
  console.log("ok - hidden behind a second tab and shown again, the app clears its badge");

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

  await s.closeBrowser();
  await app.stop("kitlist with the reminders ends cleanly on SIGINT");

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
}

// The app's zone and language are not the browser's: kitlist runs in Kolkata in German, the browser in
// Los Angeles in American English (a 12-hour clock). Reminders that came due while kitlist was not
// running arrive as it starts; the banner tells their time as the app writes times (Kolkata, German
// 24 hours), never as the browser would, and agrees with the list's reminder row.
export async function reminderTimeJourney(s) {
  const app = { TZ: "Asia/Kolkata", LANGUAGE: "de", LANG: "de_DE.UTF-8", LC_ALL: "de_DE.UTF-8" };
  const browser = { timezoneId: "America/Los_Angeles", locale: "en-US" };
  const inApp = new Intl.DateTimeFormat("de-DE", { timeZone: app.TZ, hour: "2-digit", minute: "2-digit" });
  const inBrowser = new Intl.DateTimeFormat(browser.locale, { timeZone: browser.timezoneId, hour: "2-digit", minute: "2-digit" });
  const home = s.tempDir("kitlist-journey-reminder-time-");
  const seeded = seedReminders(home, ["--came-due"], app);
  const due = seeded.match(/reminders due at (\d+)/);
  if (!due) fail("the reminder seed program names no minute:\n" + seeded);
  const dueAt = Number(due[1]) * 1000;
  const started = Date.now();
  const kitlist = s.start(config.app, home, app);
  const page = await s.openPage(await kitlist.address, { context: browser });
  expectEqual(await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone), browser.timezoneId,
    "the browser runs in its own zone");
  const banner = page.locator('#banners .note[data-identifier="seed-ski"]');
  await banner.waitFor();
  const delivered = Date.now();
  const shown = (await banner.locator(".note-time").textContent()).trim();
  // Delivered as kitlist started: one of the minutes from its start until the banner showed.
  const minutes = [];
  for (let t = started - 60000; t <= delivered + 60000; t += 30000) minutes.push(inApp.format(t));
  if (!minutes.includes(shown))
    fail(`the banner tells "${shown}", not the app's time of its delivery (${[...new Set(minutes)].join(" / ")})`);
  const browsers = new Set();
  for (let t = started - 60000; t <= delivered + 60000; t += 30000) browsers.add(inBrowser.format(t));
  if (browsers.has(shown)) fail(`the banner tells the browser's time "${shown}"`);
  // The list's reminder row, opened from the banner, writes the due minute the same way (and, its
  // minute gone, "abgelaufen": expired).
  await banner.locator(".note-open").click();
  await banner.waitFor({ state: "detached" });
  await page.locator("[data-back]").first().waitFor();
  const row = await page.waitForFunction(
    (time) => [...document.querySelectorAll("#screen span")]
      .map((s) => s.textContent.replace(/\s+/g, " "))
      .find((t) => /abgelaufen/.test(t) && new RegExp(`(^|\\D)${time}(\\D|$)`).test(t)) || null,
    inApp.format(dueAt),
    { timeout: STEP_TIMEOUT },
  ).then((h) => h.jsonValue(), () => null);
  if (!row) fail(`the opened list shows no reminder row at ${inApp.format(dueAt)} (the app's zone and format)`);
  console.log(`ok - the banner tells ${shown} and the row "${row}" in the app's zone and format ` +
    `(the browser would say ${[...browsers].join(" / ")})`);
  await s.closeBrowser();
  await kitlist.stop("kitlist in another zone than the browser's ends cleanly on SIGINT");
}
