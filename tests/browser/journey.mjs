// The browser journey: starts kitlist on an empty data folder and a free port, opens the address it
// prints in headless Chromium, and does what a person does: waits for the root screen, opens the side
// menu by its button, closes it by a tap on the front, opens the info screen from it. Then the shell's
// own program shows what the app's screens cannot show yet: typing, two bar items of one title, a long
// table scrolled in the page. Requests without the token are refused. Ctrl-C (SIGINT) ends each
// program cleanly.
//
//   node journey.mjs <kitlist> <shell demo program>
//
// Exit status 0 when every step passed; 77 (skipped) only when Chromium cannot start because this
// machine gives it no sandbox to run in.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const appProgram = process.argv[2];
const demoProgram = process.argv[3];
if (!appProgram || !demoProgram) {
  console.error("usage: node journey.mjs <kitlist> <shell demo program>");
  process.exit(2);
}
const chromiumPath = process.env.KITLIST_CHROMIUM || "/usr/bin/chromium";
const STEP_TIMEOUT = 15000;

function fail(message) {
  throw new Error(message);
}

function expectEqual(actual, expected, what) {
  if (actual !== expected) fail(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  console.log(`ok - ${what}`);
}

// Starts the program and resolves with the address it prints (the app loads its shipped inventory
// first, so it may take a while).
function startProgram(program, home) {
  const child = spawn(program, [], {
    env: { ...process.env, KITLIST_HOME: home, KITLIST_PORT: "0" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  const address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the program printed no address:\n" + out)), 8 * STEP_TIMEOUT);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}/);
      if (m) {
        clearTimeout(timer);
        resolve(m[0]);
      }
    });
    child.stderr.on("data", (chunk) => process.stderr.write(chunk));
    exited.then(({ code }) => reject(new Error(`the program ended early (${code}):\n${out}`)));
  });
  return { child, address, exited, output: () => out };
}

async function launchBrowser() {
  const args = [];
  // Chromium refuses its sandbox to root; the page is our own and local.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  try {
    return await chromium.launch({ executablePath: chromiumPath, headless: true, args });
  } catch (e) {
    if (/sandbox/i.test(String(e.message))) {
      console.log("SKIP: Chromium cannot start without a sandbox on this machine:\n" + e.message);
      process.exit(77);
    }
    throw e;
  }
}

// The x position of the side-menu button: small while the front covers the screen, large while the
// menu is revealed and the front has moved aside.
async function menuButtonX(page) {
  const box = await page.locator('button[data-ax="menu"]').boundingBox();
  const screen = await page.locator("#screen").boundingBox();
  return box.x - screen.x;
}

async function waitForFront(page, open, what) {
  await page.waitForFunction(
    (open) => {
      const b = document.querySelector('button[data-ax="menu"]');
      const s = document.getElementById("screen");
      if (!b || !s) return false;
      const x = b.getBoundingClientRect().left - s.getBoundingClientRect().left;
      if (!(open ? x > 200 : x < 100)) return false;
      // The slide has ended once the button has stood still for a while: only then does the app
      // take the taps that belong to the new position.
      const now = performance.now();
      const last = window.__menuButtonRest;
      if (!last || last.x !== x) {
        window.__menuButtonRest = { x, since: now };
        return false;
      }
      return now - last.since >= 300;
    },
    open,
    { timeout: STEP_TIMEOUT },
  );
  console.log(`ok - ${what}`);
}

async function appJourney() {
  const home = mkdtempSync(join(tmpdir(), "kitlist-journey-"));
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    console.log("kitlist serves " + new URL(address).origin);
    browser = await launchBrowser();
    const context = await browser.newContext({ colorScheme: "light", bypassCSP: true });
    const page = await context.newPage();
    page.setDefaultTimeout(STEP_TIMEOUT);
    page.on("pageerror", (e) => console.error("page error: " + e.message));
    await page.goto(address);

    // The root screen: the info screen in front (no lists overview yet) with the menu button.
    const menuButton = page.locator('button[data-ax="menu"]');
    await menuButton.waitFor();
    await page.waitForFunction(() => {
      const t = document.querySelector(".bar-title span");
      return t && t.textContent === "About";
    });
    console.log("ok - the root screen shows the info screen in front with the menu button");
    if ((await menuButtonX(page)) > 100) fail("the menu is open at start");

    // The button opens the menu: the front moves aside and the menu's rows show.
    await menuButton.click();
    await waitForFront(page, true, "the menu button reveals the side menu");
    const infoRow = page.locator('[data-ax="info"]');
    await infoRow.waitFor();
    expectEqual((await infoRow.textContent()).trim(), "About", "the menu offers the info screen");
    expectEqual((await page.locator('[data-ax="rate"]').textContent()).trim(), "Rate Kitlist", "the menu offers rating");

    // A tap on the part of the front still in view closes the menu.
    const screen = await page.locator("#screen").boundingBox();
    await page.mouse.click(screen.x + screen.width - 20, screen.y + screen.height / 2);
    await waitForFront(page, false, "a tap on the front closes the menu");

    // The info row: the menu closes and the info screen is in front.
    await menuButton.click();
    await waitForFront(page, true, "the menu opens again");
    // The label takes no touches itself: the click lands on its row, as a finger would.
    const rowBox = await infoRow.boundingBox();
    await page.mouse.click(rowBox.x + rowBox.width / 2, rowBox.y + rowBox.height / 2);
    await waitForFront(page, false, "choosing the info screen closes the menu");
    const frontTitle = await page.evaluate(() => {
      const bar = document.querySelector('button[data-ax="menu"]').closest('[data-kind="NavigationBar"]');
      const title = bar && bar.querySelector(".bar-title span");
      return title ? title.textContent : null;
    });
    expectEqual(frontTitle, "About", "the info screen is in front");

    await browser.close();
    browser = null;
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist ends cleanly on SIGINT");
    if (!/Items in the inventory: [1-9]/.test(app.output())) fail("kitlist loaded no shipped inventory:\n" + app.output());
    console.log("ok - kitlist loaded the shipped inventory on the empty data folder");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}

async function shellJourney() {
  const home = mkdtempSync(join(tmpdir(), "kitlist-journey-"));
  const app = startProgram(demoProgram, home);
  let browser;
  try {
    const address = await app.address;
    const origin = new URL(address).origin;
    console.log("the program serves " + origin);
    const addressFile = join(home, "tmp", "kitlist-address");
    expectEqual(readFileSync(addressFile, "utf8").trim(), address, "the address file holds the printed address");
    expectEqual(statSync(addressFile).mode & 0o777, 0o600, "only the user can read the address file");

    // Without the token, or with a wrong one, nothing is served.
    for (const path of ["/", "/api/tree", "/?token=" + "0".repeat(32)]) {
      const res = await fetch(origin + path);
      expectEqual(res.status, 403, `a request for ${path} without the token is refused`);
    }
    const event = await fetch(origin + "/api/event", {
      method: "POST",
      headers: { "Content-Type": "application/json", Origin: origin },
      body: JSON.stringify({ type: "back", rev: 1 }),
    });
    expectEqual(event.status, 403, "an event without the token is refused");

    browser = await launchBrowser();
    // The page forbids eval; the journey's own waits need it, so the test context lifts that rule.
    const context = await browser.newContext({ colorScheme: "light", bypassCSP: true });
    const page = await context.newPage();
    page.setDefaultTimeout(STEP_TIMEOUT);
    page.on("pageerror", (e) => console.error("page error: " + e.message));
    await page.goto(address);

    const greeting = page.locator('[data-ax="greeting"] span');
    const field = page.locator('[data-ax="name"] .field');
    await greeting.waitFor();
    expectEqual(await greeting.textContent(), "Hello", "the first screen shows its greeting");
    expectEqual(new URL(page.url()).search, "", "the token leaves the address bar");
    expectEqual(await page.locator(".bar-title").first().textContent(), "Greeter", "the navigation bar shows the title");

    // Typing: every key goes to the app; the field refuses digits, and the page shows what the app kept.
    await field.click();
    await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains("field"));
    await page.keyboard.type("Al1x", { delay: 20 });
    await page.waitForFunction(
      () => {
        const f = document.querySelector('[data-ax="name"] .field');
        return f && f.value === "Alx";
      },
      null,
      { timeout: STEP_TIMEOUT },
    );
    expectEqual(await field.inputValue(), "Alx", "the digit the app refused is not in the field");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.type("e");
    await page.waitForFunction(() => document.querySelector('[data-ax="name"] .field').value === "Alex");
    expectEqual(await field.inputValue(), "Alex", "typing after a caret move inserts at the caret");
    await page.keyboard.press("Backspace");
    await page.waitForFunction(() => document.querySelector('[data-ax="name"] .field').value === "Alx");
    expectEqual(await field.inputValue(), "Alx", "backspace deletes before the caret");

    // A tap on the button runs its action in the app; the page shows the result.
    await page.locator('[data-ax="greet"]').click();
    await page.waitForFunction(() => document.querySelector('[data-ax="greeting"] span').textContent === "Hello, Alx!");
    expectEqual(await greeting.textContent(), "Hello, Alx!", "the greeting follows the tap");

    // Two bar items share the title "Clear"; the one tapped is the one that acts.
    await page.locator('button[data-ax="clear-greeting"]').click();
    await page.waitForFunction(() => document.querySelector('[data-ax="greeting"] span').textContent === "Hello");
    expectEqual(await field.inputValue(), "Alx", "the other item of the same title did nothing");

    // Scrolling the table in the page scrolls it in the app, which realises the rows now in view; a
    // tap on one of them reaches the app's delegate.
    await page.locator('[data-ax="rows"]').evaluate((el) => { el.scrollTop = 500 * 44; });
    const row = page.locator('[data-ax="row-502"]');
    await row.waitFor();
    expectEqual(await row.locator("span").first().textContent(), "Row 502", "the app realised the rows scrolled to");
    const realised = await page.locator('[data-ax="rows"] [data-ax^="row-"]').count();
    if (realised > 20) fail(`the page holds ${realised} rows of a table that shows about 5`);
    console.log(`ok - the page holds only the ${realised} realised rows`);
    await row.click();
    await page.waitForFunction(() => document.querySelector('[data-ax="greeting"] span').textContent === "Picked row 502");
    console.log("ok - a tap on a scrolled-to row reaches the app");

    // The browser's dark preference becomes the app's.
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => getComputedStyle(document.getElementById("screen")).backgroundColor === "rgb(0, 0, 0)");
    console.log("ok - the dark preference reaches the app");

    await browser.close();
    browser = null;

    // Ctrl-C ends the program the way the platform ends an app.
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "the program ends cleanly on SIGINT");
    if (!/ended after 1 greetings/.test(app.output())) fail("the program did not finish its run:\n" + app.output());
    console.log("ok - the app ran its end");
    expectEqual(existsSync(addressFile), false, "the address file goes with the program");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}

async function main() {
  await appJourney();
  await shellJourney();
}

main().then(
  () => {
    console.log("journey passed");
    process.exit(0);
  },
  (e) => {
    console.error("journey failed: " + (e && e.stack ? e.stack : e));
    process.exit(1);
  },
);
