// What a person types lands whole, also on a busy machine: a list's name typed the moment its field
// appears, travel dates typed digit by digit into the date field (and the dates the field does not
// offer refused in words), and a search typed in pack mode while the first rows arrive and the
// one-time question how to count is due. Each reads back what the app stored, with sqlite3.
import { cpus } from "node:os";
import { join } from "node:path";
import {
  STEP_TIMEOUT, backToOverview, chooseAlertAction, closeFirstUnanswered, config, expectEqual, fail, itemRowsAre, settled,
  storeRows, tapCenter, untilDone, waitForTitle, waitInsideScreen, waitOnScreen,
} from "./support.mjs";

const nameField = '[data-kind="KITNonResignableTextField"] .field';

// Clicks where `locator` is as soon as it is drawn, as a person does: not waiting for the page to
// rest first, as the journey's own clicks do.
async function clickAtOnce(page, locator) {
  await locator.waitFor({ state: "visible" });
  // Once it lies still: a touch on a screen still sliding in reaches nothing, as on the phone.
  await page.waitForFunction(() => document.getElementById("screen").dataset.transition !== "moving", null,
    { timeout: STEP_TIMEOUT });
  const box = await locator.boundingBox();
  if (!box) fail("nothing to click: " + locator);
  await page.mouse.click(box.x + Math.min(10, box.width / 2), box.y + box.height / 2);
}

// "+" and "Empty list": a new list in plan mode, its name field showing.
async function newEmptyList(page) {
  const empty = page.locator("[data-alert-action]", { hasText: "Empty list" });
  await untilDone(
    () => page.locator('button[data-ax="new_packlist"]').click(),
    (timeout) => empty.waitFor({ timeout }),
    "the + button shows no new-list menu",
  );
  await untilDone(
    () => empty.click().catch(() => {}),
    (timeout) => page.locator(nameField).waitFor({ timeout }),
    "Empty list opens no list in plan mode",
  );
}

// New lists named as soon as their name field shows, beside busy loops on every core: each name is
// stored whole ($KITLIST_JOURNEY_NAMES names how many, 8 unless set).
export async function namesTypedAtOnceJourney(s) {
  const home = s.seededHome("kitlist-journey-names-");
  const app = s.start(config.app, home);
  const page = await s.openPage(await app.address);
  await waitForTitle(page, "Packing lists");
  const count = Number(process.env.KITLIST_JOURNEY_NAMES) || 8;
  const stems = ["Key", "Quick", "Fast", "Next", "Mo", "Trail", "Ski", "Surf"];
  const typed = Array.from({ length: count }, (_, i) => stems[i % stems.length] + i);
  const stopLoops = s.busyLoops(cpus().length);
  for (const name of typed) {
    const empty = page.locator("[data-alert-action]", { hasText: "Empty list" });
    await untilDone(
      () => page.locator('button[data-ax="new_packlist"]').click(),
      (timeout) => empty.waitFor({ timeout }),
      "the + button shows no new-list menu",
    );
    await empty.click();
    await clickAtOnce(page, page.locator(nameField));
    await page.keyboard.type(name, { delay: 30 });
    await page.keyboard.press("Enter");
    await page.waitForFunction((selector) => {
      const f = document.querySelector(selector);
      return f && f._snap && !f._snap.focused;
    }, nameField, { timeout: STEP_TIMEOUT });
    await backToOverview(page);
    await waitForTitle(page, "Packing lists");
  }
  await stopLoops();
  await settled(page);
  await app.stop("kitlist ends cleanly after the names");
  const stored = storeRows(home, "SELECT quote(name) FROM HolidayList;").map((r) => r[0]);
  const whole = typed.filter((n) => stored.includes(`'${n}'`));
  console.log(`names typed at once: ${whole.length} of ${typed.length} whole`);
  const seeded = ["'Beach holiday'", "'City weekend'"];
  expectEqual(JSON.stringify(stored.filter((n) => !seeded.includes(n)).sort()),
    JSON.stringify(typed.map((n) => `'${n}'`).sort()), "the store holds every name as typed, and no other");
  console.log(`ok - ${count} names typed the moment their field showed are stored whole, beside busy loops`);
}

// The travel dates of a new list typed into the date field digit by digit, month first (the page's
// locale is en-US): the field passes through the years 2, 20 and 202 on the way, none of which may
// reach the list. An end date before the start and years the app's clock cannot hold are refused in
// words, and the list keeps its dates. The store holds the typed days.
export async function datesTypedJourney(s) {
  const home = s.seededHome("kitlist-journey-dates-");
  const app = s.start(config.app, home);
  const page = await s.openPage(await app.address, { context: { locale: "en-US" } });
  await waitForTitle(page, "Packing lists");
  await newEmptyList(page);
  await page.locator(nameField).click();
  await page.keyboard.type("Dates trip", { delay: 20 });
  await page.keyboard.press("Enter");

  const year = new Date().getFullYear() + 1;
  const input = page.locator('[data-kind="DatePicker"] input[type="date"]');
  await untilDone(
    () => tapCenter(page, page.getByText("Travel dates", { exact: true }).first()),
    (timeout) => input.waitFor({ timeout }),
    "the dates row opens no dates screen",
  );
  await waitForTitle(page, "Travel dates");
  await waitInsideScreen(page, input);
  const medium = (m, d, y) => new Date(y, m - 1, d).toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });
  const row = (label) => page.locator('[data-kind="KITTableViewCell"]', { hasText: label });
  // Types into the field key by key, from its month (or, `skip` segments on, from its day or year).
  const typeDate = async (digits, skip = 0) => {
    await settled(page);
    const box = await input.boundingBox();
    await page.mouse.click(box.x + 12, box.y + box.height / 2);
    for (let i = 0; i < skip; i++) await page.keyboard.press("ArrowRight");
    await page.keyboard.type(digits, { delay: 60 });
  };
  const rowShows = (label, text) =>
    page.waitForFunction(({ label, text }) => {
      const cell = [...document.querySelectorAll('[data-kind="KITTableViewCell"]')].find((c) => c.textContent.includes(label));
      return cell && cell.textContent.includes(text);
    }, { label, text }, { timeout: STEP_TIMEOUT });
  const refusal = page.locator(".date-refusal");
  // Tab until the keyboard leaves the field (its calendar button takes a Tab of its own).
  const leaveField = async () => {
    for (let i = 0; i < 4; i++) {
      if (!(await input.evaluate((e) => document.activeElement === e))) return;
      await page.keyboard.press("Tab");
    }
    fail("Tab does not leave the date field");
  };

  let right = 0, tries = 0;
  await typeDate(`1224${year}`);
  await rowShows("Start date", medium(12, 24, year));
  ++tries; ++right;
  console.log("ok - a start date typed digit by digit shows in its row");

  await tapCenter(page, row("End date"));
  await page.waitForFunction(() => [...document.querySelectorAll("span")].some((e) => e.textContent === "End date"));
  await typeDate(`1230${year}`);
  await rowShows("End date", medium(12, 30, year));
  ++tries; ++right;
  console.log("ok - an end date typed digit by digit shows in its row");

  // Before the start date: refused in words that name the first day offered; the row keeps its date.
  await typeDate(`1220${year}`);
  await refusal.waitFor();
  const words = await refusal.textContent();
  if (!words.includes(medium(12, 24, year))) fail(`the refusal names no first day: ${words}`);
  await leaveField();
  await page.waitForFunction((v) => document.querySelector('[data-kind="DatePicker"] input[type="date"]').value === v,
    `${year}-12-30`);
  await rowShows("End date", medium(12, 30, year));
  console.log("ok - an end date before the start is refused in words, and the field shows the end date again");

  // Years the field passes through or the app's clock cannot hold: refused once the field is left.
  await tapCenter(page, row("Start date"));
  await page.waitForFunction(() => [...document.querySelectorAll("span")].some((e) => e.textContent === "Start date"));
  for (const [digits, what] of [["26", "year 26"], ["6", "year 6"], ["10000", "year 10000"]]) {
    await typeDate(digits, 2);
    await leaveField();
    await refusal.waitFor();
    const text = await refusal.textContent();
    if (!/1678/.test(text)) fail(`the refusal of ${what} names no first year the field offers: ${text}`);
    await rowShows("Start date", medium(12, 24, year));
    await rowShows("End date", medium(12, 30, year));
    console.log(`ok - ${what} typed into the start date is refused in words; the dates stay`);
  }

  await tapCenter(page, page.locator('[data-kind="NavigationBar"] button[aria-label="Close"]'));
  await input.waitFor({ state: "detached" });
  await backToOverview(page);
  await settled(page);
  await app.stop("kitlist ends cleanly after the typed dates");
  const [[start, end]] = storeRows(home, "SELECT startDate, endDate FROM HolidayList WHERE name = 'Dates trip';");
  const day = (ns) => {
    const d = new Date(Number(BigInt(ns) / 1000000n));
    return [d.getFullYear(), d.getMonth() + 1, d.getDate()].join("-");
  };
  expectEqual(`${day(start)} to ${day(end)}`, `${year}-12-24 to ${year}-12-30`, "the store holds the typed days");
  console.log(`typed dates: ${right} of ${tries} stored right`);
  console.log("ok - the store holds the start and end dates as typed");
}

// Pack mode on first use: a search typed straight through while the first rows arrive keeps every
// key, and the one-time question how to count waits until the keyboard has gone.
export async function searchTypedJourney(s) {
  const home = s.seededHome("kitlist-journey-search-");
  const app = s.start(config.app, home);
  const page = await s.openPage(await app.address);
  await waitForTitle(page, "Packing lists");
  await tapCenter(page, page.getByText("Beach holiday", { exact: true }));
  await waitForTitle(page, "Pack");
  const hint = page.locator('[data-alert-action][aria-label="Keep counting down"]');
  const field = page.locator('[data-kind="SearchBar"] .field');
  const filterButton = page.locator('[data-ax="toolbar_filter"]');
  await untilDone(
    () => filterButton.click().catch(() => {}),
    (timeout) => page.locator("[data-alert-action]", { hasText: "Search items" }).waitFor({ timeout }),
    "the filter button opens no sheet",
  );
  await chooseAlertAction(page, "Search items");
  await page.waitForFunction(() => !!(document.activeElement && document.activeElement.closest('[data-kind="SearchBar"]')),
    null, { timeout: STEP_TIMEOUT });
  await page.keyboard.type("sun hat", { delay: 40 });
  await settled(page);
  expectEqual(await field.inputValue(), "sun hat", "the search field holds every key typed");
  await page.waitForFunction(() => {
    const f = document.querySelector('[data-kind="SearchBar"] .field');
    return f && f._snap && f._snap.text === "sun hat" && f._snap.focused;
  }, null, { timeout: STEP_TIMEOUT });
  expectEqual(await hint.count(), 0, "no question takes the keyboard while the search is typed");
  await itemRowsAre(page, ["Sun hat"]);
  console.log("search typed: 1 of 1 whole");
  console.log("ok - a search typed as the first rows come keeps every key, and finds its item");

  // Return ends the typing: the question comes now. The Return reaches the app as if pressed while the
  // results still settled (made on the snapshot before the app's latest) and its answer is lost (the
  // connection closes once the app has it): the page sends it again, and the app presses it once.
  const fieldId = Number(await field.getAttribute("data-id"));
  const { sent: returns, stop } = await closeFirstUnanswered(page, "return", (route, body) =>
    route.fetch({ postData: JSON.stringify({ ...body, rev: body.rev - 1 }) }));
  await page.keyboard.press("Enter");
  await hint.waitFor();
  await settled(page);
  await stop();
  expectEqual(returns.length, 2, "a Return whose answer was lost is sent twice");
  if (returns[0].id !== fieldId || !returns[0].edit || returns[1].edit !== returns[0].edit)
    fail(`the Return went without its field or again under another name: ${JSON.stringify(returns)}`);
  expectEqual(await hint.count(), 1, "one question");
  console.log("ok - a Return made on an older snapshot, its answer lost, lands once");
  await chooseAlertAction(page, "Keep counting down");
  await itemRowsAre(page, ["Sun hat"]);
  console.log("ok - the question how to count comes once the keyboard has gone");
  await s.closeBrowser();
  await app.stop("kitlist ends cleanly after the search");
}
