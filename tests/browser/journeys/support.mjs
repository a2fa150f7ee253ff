// What every block of the browser journey shares: the programs it drives, the one way to start and
// stop them (Session), the browser and its pages, and the waits and gestures the screens have in
// common. Every wait here is on a condition of the page or of the app, never on the clock alone.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { READ_PREFIX, noteSchemaFault, readSchema, readWatchScript, schemaFaults, undescribedEventFields, undescribedFields } from "./schema.mjs";

// The programs under test, set by the runner from its arguments.
export const config = { app: null, demo: null, reminder: null, pack: null };

export const STEP_TIMEOUT = 15000;
const chromiumPath = process.env.KITLIST_CHROMIUM || "/usr/bin/chromium";
// How much of a program's log a failure shows.
const LOG_TAIL = 20000;

export function fail(message) {
  throw new Error(message);
}

export function expectEqual(actual, expected, what) {
  if (actual !== expected) fail(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  console.log(`ok - ${what}`);
}

// Thrown when Chromium cannot start because the machine gives it no sandbox: the runner ends with 77
// (skipped) once the session has ended what it started.
export class Skip extends Error {}

// A program the journey started. Its stdout and stderr are kept as its log, shown when the block
// fails; `ready` (a pattern) is what it prints once it serves, and `address` resolves with its first
// group (or the whole match). It is stopped and, if need be, killed by its pid.
class Program {
  constructor(name, program, args, env, ready) {
    this.name = name;
    this.child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
    this.pid = this.child.pid;
    this.out = "";
    this.log = "";
    this.watchers = [];
    this.exited = new Promise((resolve) => this.child.on("exit", (code, signal) => resolve({ code, signal })));
    this.child.stdout.on("data", (chunk) => {
      this.out += chunk;
      this.log += chunk;
      this.watchers = this.watchers.filter((w) => !w());
    });
    this.child.stderr.on("data", (chunk) => (this.log += chunk));
    this.address = ready
      ? new Promise((resolve, reject) => {
          const timer = setTimeout(() => reject(new Error(`${name} printed no address:\n${this.out}`)), 8 * STEP_TIMEOUT);
          this.watch(() => {
            const m = this.out.match(ready);
            if (!m) return false;
            clearTimeout(timer);
            resolve(m[1] || m[0]);
            return true;
          });
          this.exited.then(({ code, signal }) => reject(new Error(`${name} ended early (${code ?? signal}):\n${this.out}`)));
        })
      : Promise.resolve(null);
    // Awaited by the block; a start that fails before the block gets there is reported there.
    this.address.catch(() => {});
  }

  // What the program printed on stdout.
  output() {
    return this.out;
  }

  running() {
    return this.child.exitCode === null && this.child.signalCode === null;
  }

  // Calls `check` now and after every chunk of output until it returns true.
  watch(check) {
    if (!check()) this.watchers.push(check);
  }

  // Waits until the program has printed `text`.
  async waitForOutput(text, what, timeout = 4 * STEP_TIMEOUT) {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${what}: ${this.name} printed no "${text}":\n${this.out}`)), timeout);
      this.watch(() => {
        if (!this.out.includes(text)) return false;
        clearTimeout(timer);
        resolve();
        return true;
      });
    });
    console.log(`ok - ${what}`);
  }

  // Ctrl-C (SIGINT), as a person ends it; it must end cleanly.
  async stop(what) {
    process.kill(this.pid, "SIGINT");
    const { code } = await this.exited;
    expectEqual(code, 0, what);
  }

  async kill(signal = "SIGKILL") {
    if (this.running()) process.kill(this.pid, signal);
    await this.exited;
  }
}

// What one block starts: data folders, programs and the browser, all ended when the block ends.
class Session {
  constructor() {
    this.programs = [];
    this.dirs = [];
    this.browser = null;
  }

  // A new empty folder, removed when the block ends.
  tempDir(prefix) {
    const dir = mkdtempSync(join(tmpdir(), prefix));
    this.dirs.push(dir);
    return dir;
  }

  // A new data folder with the two lists $KITLIST_SEED_LISTS writes (`args` and `env` go to it).
  seededHome(prefix, { args = [], env = {} } = {}) {
    const home = this.tempDir(prefix);
    seed(process.env.KITLIST_SEED_LISTS, "KITLIST_SEED_LISTS", home, args, env);
    return home;
  }

  // Starts kitlist (or a demo program) on `home`. Port 0 lets the kernel pick a free port, which the
  // program prints with its token; `env` may name a port of its own (KITLIST_PORT).
  start(program, home, env = {}) {
    const name = program.split("/").pop();
    const started = new Program(name, program, [], { KITLIST_HOME: home, KITLIST_PORT: "0", ...env },
      /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}/);
    this.programs.push(started);
    return started;
  }

  // The tests' file-hosting service ($KITLIST_FAKE_FILE_HOSTING) on a free port with the files of
  // `folder`; its `address` resolves with the service's address. `env`: e.g. a route that stalls
  // (KITLIST_FAKE_FILE_HOSTING_STALL).
  startFileHosting(folder, env = {}) {
    const program = process.env.KITLIST_FAKE_FILE_HOSTING;
    if (!program) fail("KITLIST_FAKE_FILE_HOSTING names no file-hosting program");
    const started = new Program("the file-hosting service", program, ["0", folder], env, /listening on (http:\/\/127\.0\.0\.1:\d+)/);
    this.programs.push(started);
    return started;
  }

  // `options.browserArgs`: more switches for Chromium when this starts it (the first page of a block).
  async openPage(address, options) {
    if (!this.browser) this.browser = await launchBrowser(options && options.browserArgs);
    return openPageIn(this.browser, address, options);
  }

  // `count` processes that each keep a core busy, as other work does on a person's laptop; `stop` (what
  // this returns) ends them by pid, and so does the end of the block.
  busyLoops(count) {
    const loops = [];
    for (let i = 0; i < count; i++) {
      const loop = new Program("a busy loop", process.execPath, ["-e", "for (;;) {}"], {}, null);
      this.programs.push(loop);
      loops.push(loop);
    }
    return async () => {
      for (const loop of loops) await loop.kill();
    };
  }

  async closeBrowser() {
    const browser = this.browser;
    this.browser = null;
    if (browser) await browser.close();
  }

  // A screen whose constraints cannot all hold is laid out by dropping one of them, so whatever it
  // showed may lie wrong: a block fails on any such line in the log of a program it started (the
  // toolkit logs each broken constraint once).
  expectNoLayoutErrors() {
    for (const p of this.programs) {
      const broken = p.log.split("\n").filter((line) => line.includes("unable to satisfy"));
      if (broken.length)
        fail(`${p.name} logged ${broken.length} constraint(s) it could not satisfy:\n  ` + broken.slice(0, 8).join("\n  "));
    }
    if (this.programs.length) console.log("ok - no program's log holds a constraint it could not satisfy");
  }

  showLogs() {
    for (const p of this.programs) {
      const log = p.log.length > LOG_TAIL ? "…" + p.log.slice(-LOG_TAIL) : p.log;
      console.error(`----- the log of ${p.name} (pid ${p.pid}) -----\n${log}----- end of the log of ${p.name} -----`);
    }
  }

  // What each open page showed when the block failed: its screen's titles and alerts, and a picture
  // of it in $KITLIST_SCREENSHOTS (as failed-<pid>-<n>.png), so a failure on another machine can be read.
  async showPages() {
    if (!this.browser) return;
    const pages = this.browser.contexts().flatMap((c) => c.pages());
    for (const [n, page] of pages.entries()) {
      const shown = await page.evaluate(() => {
        const screen = document.getElementById("screen");
        const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent.trim()).filter(Boolean);
        return {
          rev: screen && screen.dataset.rev,
          busy: screen && screen.getAttribute("aria-busy"),
          transition: screen && screen.dataset.transition,
          titles: texts(".bar-title span"),
          alerts: texts("[data-alert-action]"),
          focused: document.activeElement && document.activeElement.className,
        };
      }, null).catch((e) => ({ unreadable: String(e) }));
      console.error(`----- page ${n} showed: ${JSON.stringify(shown)}`);
      const folder = process.env.KITLIST_SCREENSHOTS;
      if (!folder) continue;
      mkdirSync(folder, { recursive: true });
      const file = join(folder, `failed-${process.pid}-${n}.png`);
      await page.screenshot({ path: file, timeout: 5000 }).then(
        () => console.error(`----- its picture: ${file}`),
        () => {},
      );
    }
  }

  async end() {
    if (this.browser) await this.browser.close().catch(() => {});
    for (const p of this.programs) await p.kill();
    for (const dir of this.dirs) rmSync(dir, { recursive: true, force: true });
  }
}

// Runs one block: `body` gets a fresh Session; whatever it started is ended by pid and its folders
// removed, and the programs' logs are shown when the block fails. A block that passed still fails
// on a constraint a program could not satisfy.
export async function session(body) {
  const s = new Session();
  try {
    schemaFaults();
    await body(s);
    s.expectNoLayoutErrors();
    expectSchemaKept();
  } catch (e) {
    if (!(e instanceof Skip)) {
      await s.showPages().catch(() => {});
      s.showLogs();
    }
    throw e;
  } finally {
    await s.end();
  }
}

// A block fails on an event the page posted, a snapshot field the app served or a snapshot field the
// page read that resources/web/snapshot.md does not describe (journeys/schema.mjs).
function expectSchemaKept() {
  const faults = schemaFaults();
  if (faults.length) fail(`the page's traffic left resources/web/snapshot.md:\n  ` + faults.join("\n  "));
  console.log("ok - every event, snapshot field and read of one is in resources/web/snapshot.md");
}

function seed(program, variable, home, args, env) {
  if (!program) fail(`${variable} names no seed program`);
  const seeded = spawnSync(program, args, { env: { ...process.env, KITLIST_HOME: home, ...env }, encoding: "utf8" });
  if (seeded.status !== 0) fail(`the seed program ${program} failed:\n` + seeded.stdout + seeded.stderr);
  return seeded.stdout;
}

// Runs the seed program of the lists on `home` with `args` (a list file to write, for one).
export function seedLists(home, args = [], env = {}) {
  return seed(process.env.KITLIST_SEED_LISTS, "KITLIST_SEED_LISTS", home, args, env);
}

// Runs the seed program of the reminders ($KITLIST_SEED_REMINDERS) on `home` with `args` and `env`;
// returns what it printed.
export function seedReminders(home, args = [], env = {}) {
  return seed(process.env.KITLIST_SEED_REMINDERS, "KITLIST_SEED_REMINDERS", home, args, env);
}

// Runs the seed program of the tap timing's home ($KITLIST_SEED_TAP_HOME) on `home`.
export function seedTapHome(home) {
  return seed(process.env.KITLIST_SEED_TAP_HOME, "KITLIST_SEED_TAP_HOME", home, [], {});
}

// Links the file-hosting account of `home` to the service at `service` (an app key and, unless
// `token` is null, an access token, as the sign-in leaves them).
export function linkFileHosting(home, service, token = "fake-access-token", extra = {}) {
  mkdirSync(join(home, "library", "file-hosting"), { recursive: true });
  writeFileSync(join(home, "library", "file-hosting.json"),
    JSON.stringify({ app_key: "journey-key", api_base_url: service, content_base_url: service, ...extra }));
  if (token !== null)
    writeFileSync(join(home, "library", "file-hosting", "tokens.json"), JSON.stringify({ access_token: token }), { mode: 0o600 });
}

// A port nothing listens on right now, for a program that must know its address before it starts.
export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Runs the watch's stand-in (kitlist-watchpeer, $KITLIST_WATCHPEER) on the app's data folder and
// answers the message it printed.
export async function watchPeer(home, args, what) {
  const program = process.env.KITLIST_WATCHPEER;
  if (!program) fail("KITLIST_WATCHPEER names no watch peer program");
  const { code, out, err } = await new Promise((resolve) => {
    const child = spawn(program, args, { env: { ...process.env, KITLIST_HOME: home }, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    child.stderr.on("data", (chunk) => (err += chunk));
    child.on("exit", (code) => resolve({ code, out, err }));
  });
  if (code !== 0) fail(`${what}: kitlist-watchpeer ${args[0]} ended with ${code}:\n${err}`);
  console.log(`ok - ${what}`);
  return JSON.parse(out.trim().split("\n")[0]);
}

async function launchBrowser(extraArgs = []) {
  const args = [...extraArgs];
  // Chromium refuses its sandbox to root; the page is our own and local.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  try {
    return await chromium.launch({ executablePath: chromiumPath, headless: true, args });
  } catch (e) {
    if (/sandbox/i.test(String(e.message))) throw new Skip("Chromium cannot start without a sandbox on this machine:\n" + e.message);
    throw e;
  }
}

// The page opened last: untilDone waits for it to settle.
let activePage = null;

export function setActivePage(page) {
  activePage = page;
}

// A fresh page in light mode on the app's address; errors of the page's script are printed. The page
// forbids eval; the journey's own waits need it, so the test context lifts that rule. `initScript`
// runs in the page before its own scripts; `context`: more options of the browser's context (its
// timezoneId and locale, say). The window has room for the tablet's whole frame, so the
// page draws either frame at its full size (a smaller window scales it down; the looks block tries that).
export const WINDOW = { width: 1280, height: 1300 };
export async function openPageIn(browser, address, { initScript, context: more } = {}) {
  const context = await browser.newContext({ colorScheme: "light", bypassCSP: true, viewport: WINDOW, ...more });
  if (initScript) await context.addInitScript(initScript);
  await context.addInitScript(readWatchScript(schema()));
  const page = await context.newPage();
  watchTraffic(page);
  clicksWaitForRest(page);
  activePage = page;
  page.setDefaultTimeout(STEP_TIMEOUT);
  page.on("pageerror", (e) => console.error("page error: " + e.message));
  await page.goto(address);
  return page;
}

let loadedSchema = null;
const schema = () => (loadedSchema ??= readSchema());

// Holds what the page posts and what the app serves it to the schema (journeys/schema.mjs); the page
// itself reports its reads.
function watchTraffic(page) {
  const { fields, events } = schema();
  page.on("console", (m) => {
    if (m.text().startsWith(READ_PREFIX)) noteSchemaFault("the page reads `" + m.text().slice(READ_PREFIX.length) + "`");
  });
  page.on("request", (r) => {
    if (r.method() !== "POST" || new URL(r.url()).pathname !== "/api/event") return;
    let event;
    try {
      event = r.postDataJSON();
    } catch {
      event = null;
    }
    for (const f of undescribedEventFields(event, events))
      noteSchemaFault(`the page posts ${event && event.type} with ${f}`);
  });
  page.on("response", async (r) => {
    const path = new URL(r.url()).pathname;
    if (path !== "/api/tree" && path !== "/api/event") return;
    const answer = await r.json().catch(() => null);
    if (!answer || !answer.tree) return;
    for (const f of undescribedFields(answer.tree, fields)) noteSchemaFault(`the app serves the field \`${f}\``);
  });
}

// Waits until the page has sent every event, shows the app's answer to the last one, and no screen is
// on its way in or out (a person waits for that before the next tap: until then touches reach nothing).
export async function settled(page, timeout = STEP_TIMEOUT) {
  await page.waitForFunction(() => {
    const screen = document.getElementById("screen");
    return screen.getAttribute("aria-busy") !== "true" && !screen.dataset.transition;
  }, null, { timeout });
}

// A person waits for the screen to come to rest before tapping on it (a click while a screen moves
// reaches nothing, and nothing tells the journey), so every locator's click first waits for that, up
// to the click's own time; a click that is meant to come during a movement uses the mouse instead.
let clicksWait = false;
function clicksWaitForRest(page) {
  if (clicksWait) return;
  clicksWait = true;
  const proto = Object.getPrototypeOf(page.locator("body"));
  for (const name of ["click", "dblclick"]) {
    const click = proto[name];
    proto[name] = async function (options) {
      await this.page().waitForFunction(() => {
        const screen = document.getElementById("screen");
        return !screen || (screen.getAttribute("aria-busy") !== "true" && !screen.dataset.transition);
      }, null, { timeout: options?.timeout ?? STEP_TIMEOUT }).catch(() => {});
      return click.call(this, options);
    };
  }
}

// Waits until the app has done all the work its main thread had queued when this was called (what a
// tap or a link started there) and the page shows the revision that work reached: an event of
// revision 0 queues up behind that work, is refused as stale and names the app's revision.
export async function caughtUp(page) {
  // What the page still has to send goes first.
  await settled(page);
  const rev = await page.evaluate(async () => {
    const res = await window.KitlistApi.request("/api/event", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ type: "back", rev: 0 }),
    });
    const answer = await res.json().catch(() => ({}));
    return res.status === 409 && typeof answer.rev === "number" ? answer.rev : -1;
  });
  if (rev < 0) fail("the app took an event of revision 0");
  await page.waitForFunction(
    (rev) => {
      const screen = document.getElementById("screen");
      return Number(screen.dataset.rev) >= rev && screen.getAttribute("aria-busy") !== "true";
    },
    rev,
    { timeout: STEP_TIMEOUT },
  );
}

// The page's next event of `type` has its connection closed unanswered, after `first(route, body)`
// (which may hand it to the app, changed or not); what follows of that type goes through. Answers the
// events of that type sent, in order, and `stop()`, which lets every event through again.
export async function closeFirstUnanswered(page, type, first = async () => {}) {
  const sent = [];
  await page.route("**/api/event", async (route) => {
    const body = JSON.parse(route.request().postData() || "{}");
    if (body.type !== type) return route.continue();
    sent.push(body);
    if (sent.length > 1) return route.continue();
    await first(route, body);
    return route.abort("connectionclosed");
  });
  return { sent, stop: () => page.unroute("**/api/event") };
}

// After the page scrolled a table (`moved`: its id and "x,y" position, or null when it did not move):
// waits until the page has sent the position the table holds now and shows what the app realised
// for it. That is not always the position scrolled to: rows the app has measured since can make the
// content shorter, and the browser then moves the table back to the new end.
export async function scrolledInApp(page, moved) {
  if (moved) {
    await page.waitForFunction(
      ({ id }) => {
        const table = document.querySelector(`.scroll[data-id="${id}"]`);
        return !table || table.dataset.sent === Math.round(table.scrollLeft) + "," + Math.round(table.scrollTop);
      },
      moved,
      { timeout: STEP_TIMEOUT },
    );
  }
  await caughtUp(page);
}

// A picture of the page's phone, written as <name>.png into $KITLIST_SCREENSHOTS when that is set
// (CTest sets it to screenshots/ in the build tree); the README shows its copy in docs/.
export async function savePicture(page, name) {
  const folder = process.env.KITLIST_SCREENSHOTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  const file = join(folder, name + ".png");
  await caughtUp(page);
  await page.locator("#device").screenshot({ path: file, animations: "disabled" });
  if (statSync(file).size === 0) fail(`the picture ${file} is empty`);
  console.log(`ok - the picture ${name} is written to ${file}`);
}

// The x position of the side-menu button: small while the front covers the screen, large while the
// menu is revealed and the front has moved aside.
export async function menuButtonX(page) {
  const box = await page.locator('button[data-ax="menu"]').boundingBox();
  const screen = await page.locator("#screen").boundingBox();
  return box.x - screen.x;
}

export async function waitForFront(page, open, what, timeout = STEP_TIMEOUT) {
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
    { timeout },
  );
  console.log(`ok - ${what}`);
}

// Clicks the middle of what the locator finds: labels take no touches, so the click lands on their
// row, as a finger would.
export async function tapCenter(page, locator) {
  await settled(page);
  await locator.waitFor();
  // A click on an action low on the phone may have scrolled the page; the finger goes where it shows.
  await locator.scrollIntoViewIfNeeded();
  const box = await locator.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

// Waits until the title of the front navigation bar (the one nearest the top of the page) is `title`.
export async function waitForTitle(page, title, timeout = STEP_TIMEOUT) {
  await page.waitForFunction(
    (title) => [...document.querySelectorAll(".bar-title span")].some((t) => t.textContent === title && t.getClientRects().length > 0),
    title,
    { timeout },
  );
}

// Waits until a text is shown inside the phone's screen and not under the top bar.
export async function waitOnScreen(page, text) {
  await page.waitForFunction(
    (text) => {
      const screen = document.getElementById("screen").getBoundingClientRect();
      const bars = [...document.querySelectorAll('[data-kind="NavigationBar"]')].map((b) => b.getBoundingClientRect());
      return [...document.querySelectorAll("span")].some((s) => {
        if (s.textContent !== text) return false;
        const r = s.getBoundingClientRect();
        if (r.width === 0 || r.left < screen.left || r.right > screen.right || r.top < screen.top || r.bottom > screen.bottom)
          return false;
        return !bars.some((b) => b.width > 0 && r.top < b.bottom && r.bottom > b.top && r.left < b.right && r.right > b.left);
      });
    },
    text,
    { timeout: STEP_TIMEOUT },
  );
}

// Waits until what the locator finds lies wholly inside the phone's screen: a panel that slides in
// from below takes input only once it is there, as a finger could reach it only then.
export async function waitInsideScreen(page, locator) {
  await locator.waitFor();
  await page.waitForFunction(
    (el) => {
      const s = document.getElementById("screen").getBoundingClientRect();
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.top >= s.top && r.bottom <= s.bottom && r.left >= s.left && r.right <= s.right;
    },
    await locator.elementHandle(),
    { timeout: STEP_TIMEOUT },
  );
}

// A drag with the mouse: down, a few moves, up.
export async function drag(page, x, y, dx, dy) {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, { steps: 8 });
  await page.mouse.up();
}

// Repeats `act` until `done` resolves (the app ignores taps while a transition is still running).
// Before it looks, it lets the page deliver the act's events and show the app's answer, so a slow
// answer is not taken for a dropped tap and tapped again.
// `wait` is how long each try waits for `done`; an act that toggles needs a long one, or a second tap
// could undo a first one that the page shows late.
export async function untilDone(act, done, what, wait = 1500) {
  for (let attempt = 0; attempt < 10; attempt++) {
    // An act can fail because the last one did take effect after all (what it taps has gone): the
    // check below tells.
    await act().catch(() => {});
    if (activePage) await settled(activePage).catch(() => {});
    try {
      await done(wait);
      return;
    } catch (e) {
      // not yet: the tap came during a transition
    }
  }
  fail(what);
}

// Back from a list to the overview; a tap that comes while the push still runs is dropped, so it
// taps again until the back button has gone.
export async function backToOverview(page) {
  const back = page.locator("[data-back]");
  await untilDone(
    async () => {
      if (await back.count()) await back.first().click({ timeout: 1500 }).catch(() => {});
    },
    (timeout) => back.waitFor({ state: "detached", timeout }),
    "Back does not return to the overview",
  );
  // The list's screen slides away after Back has gone; until then a tap can land on its rows.
  await page.locator('[data-kind="KITCategoryHeaderTableCell"], [data-kind="KITEntryTableViewCell"], [data-kind="KITPlanEntryTableViewCell"]')
    .first().waitFor({ state: "detached" });
}

// Every button of the alert or action sheet in front takes a tap at its centre: nothing the page draws
// (the keyboard, the bar above it) lies over it there. Buttons outside the window are left out.
export async function alertButtonsTakeTaps(page, what) {
  const covered = await page.evaluate(() =>
    [...document.querySelectorAll("#screen [data-alert-action]")]
      .map((b) => {
        const r = b.getBoundingClientRect();
        const x = r.left + r.width / 2, y = r.top + r.height / 2;
        if (r.width === 0 || x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight) return null;
        const hit = document.elementFromPoint(x, y);
        if (hit && b.contains(hit)) return null;
        const over = hit && hit.closest("[data-kind], .keyboard, .system-panel");
        return `"${b.getAttribute("aria-label")}" lies under ${over ? over.dataset.kind || over.className : hit ? hit.tagName : "nothing"}`;
      })
      .filter(Boolean));
  if (covered.length) fail(`${what}: ${covered.join("; ")}`);
}

// Chooses an action of the alert or action sheet in front; it takes taps once it has come in, and
// every button of it takes a tap at its centre.
export async function chooseAlertAction(page, label) {
  const action = page.locator(`[data-alert-action][aria-label="${label}"]`);
  await action.waitFor();
  await settled(page);
  if ((await action.count()) > 0) await alertButtonsTakeTaps(page, `the alert offering "${label}"`);
  for (let tries = 0; tries < 10 && (await action.count()) > 0; ++tries) {
    await action.click({ timeout: 1500 }).catch(() => {});
    await action.waitFor({ state: "detached", timeout: 1000 }).catch(() => {});
  }
  if ((await action.count()) > 0) fail(`the action "${label}" could not be chosen`);
}

// Opens the side menu by its button and chooses the row `ax` (its accessibility identifier).
export async function chooseInSideMenu(page, ax, what) {
  await settled(page);
  await page.locator('button[data-ax="menu"]').click();
  await waitForFront(page, true, `the menu opens for ${what}`);
  await tapCenter(page, page.locator(`[data-ax="${ax}"]`));
  await waitForFront(page, false, `choosing ${what} closes the menu`);
}

// Taps `locator`; pack mode's one-time question how to count can come in over it at any reload, and
// is answered first whenever it is there.
export async function tapPastCountHint(page, locator) {
  const hint = page.locator('[data-alert-action][aria-label="Keep counting down"]');
  for (let tries = 0; tries < 15; ++tries) {
    if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
    if (await locator.click({ timeout: 1000 }).then(() => true, () => false)) return;
  }
  fail("a tap on " + locator + " never reached it");
}

// Waits until the keyboard is in the view of `kind` (a search bar that opened). Pack mode's one-time
// question how to count may come in over it and take the keyboard until answered: answered here, and
// the keyboard comes back to the field.
export async function focusPastCountHint(page, kind) {
  const hint = page.locator('[data-alert-action][aria-label="Keep counting down"]');
  const focused = await holdsWithin(
    page,
    (kind) => !!(document.activeElement && document.activeElement.closest(`[data-kind="${kind}"]`)),
    kind,
    async () => {
      if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
    },
  );
  if (!focused) fail(`the keyboard never came to the ${kind}`);
}

// Waits until `check` (run in the page with `arg`) holds; between looks `between` may answer what
// came in over the screen. Returns whether it came to hold before the step's time ran out.
async function holdsWithin(page, check, arg, between) {
  const deadline = Date.now() + STEP_TIMEOUT;
  for (;;) {
    if (between) await between();
    const left = deadline - Date.now();
    if (left <= 0) return false;
    const held = await page.waitForFunction(check, arg, { timeout: Math.min(left, 500) }).then(() => true, () => false);
    if (held) return true;
  }
}

// Waits until the item rows on screen are exactly those named (in any order). Pack mode's first
// item rows ask once how to count, as soon as nothing else is shown: answered here whenever it comes.
export async function itemRowsAre(page, names) {
  const hint = page.locator('[data-alert-action][aria-label="Keep counting down"]');
  const shown = await holdsWithin(
    page,
    (names) => {
      const rows = [...document.querySelectorAll('[data-kind="KITEntryTableViewCell"], [data-kind="KITPlanEntryTableViewCell"]')]
        .filter((r) => r.getClientRects().length > 0 && r.getBoundingClientRect().height > 0);
      return rows.length === names.length && names.every((n) => rows.some((r) => r.textContent.includes(n)));
    },
    names,
    async () => {
      if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
    },
  );
  if (!shown) {
    const seen = await page.evaluate(() =>
      [...document.querySelectorAll('[data-kind="KITEntryTableViewCell"], [data-kind="KITPlanEntryTableViewCell"]')]
        .filter((r) => r.getClientRects().length > 0 && r.getBoundingClientRect().height > 0)
        .map((r) => r.textContent),
    );
    fail(`the item rows are not ${JSON.stringify(names)} but ${JSON.stringify(seen)}`);
  }
}

// The item rows shown under the group header named `group`, top to bottom: their index among all
// item cells of the page and their name.
export async function rowsOfGroup(page, group) {
  return page.evaluate(rowsOfGroupIn, group);
}

function rowsOfGroupIn(group) {
  const visible = (e) => e.getClientRects().length > 0 && e.getBoundingClientRect().height > 0;
  const headerName = (h) => {
    const label = h.querySelector('[data-ax^="cat_"]:not([data-ax$="_collapsed"]):not([data-ax$="_expanded"])');
    // With a selection the header adds how many of its items are selected.
    return label ? label.textContent.trim().replace(/ \(\d+ sel\.\)$/, "") : "";
  };
  const headers = [...document.querySelectorAll('[data-kind="KITCategoryHeaderTableCell"]')]
    .filter(visible)
    .map((h) => ({ y: h.getBoundingClientRect().y, name: headerName(h) }))
    .sort((a, b) => a.y - b.y);
  const at = headers.findIndex((h) => h.name === group);
  if (at < 0) return null;
  const top = headers[at].y;
  const bottom = at + 1 < headers.length ? headers[at + 1].y : Infinity;
  return [...document.querySelectorAll('[data-kind="KITEntryTableViewCell"]')]
    .map((r, index) => ({ r, index }))
    .filter(({ r }) => visible(r) && r.getBoundingClientRect().y > top && r.getBoundingClientRect().y < bottom)
    .sort((a, b) => a.r.getBoundingClientRect().y - b.r.getBoundingClientRect().y)
    .map(({ r, index }) => ({ index, name: r.querySelector('[data-kind="StackView"] [data-kind="Label"]').textContent.trim() }));
}

// Waits until the group shows exactly the rows named (in any order); returns them.
export async function waitForGroupRows(page, group, names) {
  const want = JSON.stringify([...names].sort());
  // The page runs the same look as rowsOfGroup, written out as an expression.
  const check = `(() => { const rows = (${rowsOfGroupIn})(${JSON.stringify(group)});
    return JSON.stringify(rows ? rows.map((r) => r.name).sort() : null) === ${JSON.stringify(want)}; })()`;
  const shown = await page.waitForFunction(check, null, { timeout: STEP_TIMEOUT }).then(() => true, () => false);
  const rows = await rowsOfGroup(page, group);
  if (!shown) fail(`the group ${group} shows ${JSON.stringify(rows ? rows.map((r) => r.name).sort() : null)}, not ${JSON.stringify(names)}`);
  return rows;
}

// "h:mm" of a moment in local time, in 24 and in 12 hours.
export function clockTexts(ms) {
  const d = new Date(ms);
  const mm = String(d.getMinutes()).padStart(2, "0");
  const h12 = d.getHours() % 12 === 0 ? 12 : d.getHours() % 12;
  return [`${d.getHours()}:${mm}`, `${String(d.getHours()).padStart(2, "0")}:${mm}`, `${h12}:${mm}`];
}

// The text of the row in view that shows a date with one of `times` ("h:mm"), once it is there;
// null when none comes.
export async function reminderRowText(page, times) {
  return page.waitForFunction(
    (times) => {
      const screen = document.getElementById("screen").getBoundingClientRect();
      const shown = (s) => {
        const r = s.getBoundingClientRect();
        return r.width > 0 && r.left >= screen.left && r.right <= screen.right && r.top >= screen.top && r.bottom <= screen.bottom;
      };
      return [...document.querySelectorAll("span")]
        .filter(shown)
        .map((s) => s.textContent.replace(/\s+/g, " "))
        .find((t) => /\d{4}/.test(t) && times.some((x) => new RegExp(`(^|\\D)${x}(\\D|$)`).test(t))) || null;
    },
    times,
    { timeout: STEP_TIMEOUT },
  ).then((h) => h.jsonValue()).catch(() => null);
}

// One row per line of what sqlite3 prints for `sql` on the store under `home` (fields split at "|").
export function storeRows(home, sql) {
  const find = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, e.name);
      if (e.isDirectory()) { const found = find(path); if (found) return found; }
      else if (e.name === "Kitbag.sqlite") return path;
    }
    return null;
  };
  const store = find(home);
  if (!store) fail("no store under " + home);
  return execFileSync("sqlite3", [store, sql], { encoding: "utf8" }).split("\n").filter((l) => l !== "").map((l) => l.split("|"));
}
