// The browser journey: kitlist (and, for what its screens cannot show yet, the shell's demo programs)
// started on fresh data folders and driven in headless Chromium as a person would use it. Each block
// lives in journeys/<area>.mjs and runs in a Session of its own (journeys/support.mjs): a fresh data
// folder, the program on a port the kernel picks, its log shown when the block fails, and every
// program ended by its pid when the block ends. $KITLIST_JOURNEY_BLOCK runs one block alone (CTest
// runs each as a test of its own, see BLOCKS); all of them run in this order when it is unset.
//
//   node journey.mjs <kitlist> <shell demo program> [<reminder demo program>] [<pack demo program>]
//
// $KITLIST_SEED_LISTS names the program that seeds the lists (tests/lists/kitlist-seed-lists),
// $KITLIST_SEED_REMINDERS the one that seeds lists with reminders (tests/bridge/kitlist-seed-reminders),
// $KITLIST_WATCHPEER the watch's stand-in, $KITLIST_SYNC_PEER the other home of the sync block and
// $KITLIST_FAKE_FILE_HOSTING the tests' file-hosting service.
//
// Exit status 0 when every step passed; 77 (skipped) only when Chromium cannot start because this
// machine gives it no sandbox to run in.
import { appJourney } from "./journeys/app.mjs";
import { dropsJourney, takeoverJourney, csvJourney } from "./journeys/drops.mjs";
import { chooserJourney, signInJourney } from "./journeys/file_hosting.mjs";
import { searchJourney, widgetJourney } from "./journeys/home_strip.mjs";
import { selectionJourney } from "./journeys/inventory.mjs";
import { fileImportJourney, listsJourney } from "./journeys/lists.mjs";
import { cameraJourney, packScreenJourney, rowScreensJourney, watchDetailsJourney } from "./journeys/pack.mjs";
import { reminderCentreJourney, remindersJourney } from "./journeys/reminders.mjs";
import { settingsDataJourney, settingsJourney, settingsSignInJourney } from "./journeys/settings.mjs";
import { exportJourney, sharingJourney } from "./journeys/sharing.mjs";
import { shellJourney } from "./journeys/shell.mjs";
import { Skip, config, fail, session } from "./journeys/support.mjs";
import { cloudSyncJourney } from "./journeys/sync.mjs";

[config.app, config.demo, config.reminder, config.pack] = process.argv.slice(2, 6);
if (!config.app || !config.demo) {
  console.error("usage: node journey.mjs <kitlist> <shell demo program> [<reminder demo program>] [<pack demo program>]");
  process.exit(2);
}

// A block that needs a program the command line did not name.
const needs = (program, why, block) => (s) => (program ? block(s) : skipBlock(why));

// ----- The time a pack tap takes to show (its own block) -----
// kitlist on the home of 10,000 items ($KITLIST_SEED_TAP_HOME writes it: 300 lists of 50 planned items,
// "Big trip" of 5,000 and "Small trip" of 20): in each of the two lists, taps on the pack circles of the
// rows in view that are not fully packed, one after the other, each timed inside the page from its pointerdown to the frame that
// shows the circle's new text. The times are printed, not judged (the machine may be busy); every tap
// must show its change, and no event may be refused.
async function timedCircleTaps(page, count) {
  const times = [];
  const posts = [];
  for (let i = 0; i < count; i++) {
    // A circle of an item not fully packed (the seed counts packed pieces up): its tap shows one more
    // piece, or the check mark.
    const box = await page.evaluate((index) => {
      const screen = document.getElementById("screen").getBoundingClientRect();
      const shown = [...document.querySelectorAll('[data-kind="KITCircularProgressView"]')].filter((c) => {
        const r = c.getBoundingClientRect();
        return r.width > 0 && r.top > screen.top + 120 && r.bottom < Math.min(screen.bottom, window.innerHeight) - 20 &&
          c.textContent.trim() !== "\u2713";
      });
      const circle = shown[index % shown.length];
      if (!circle) return null;
      circle.dataset.timed = "1";
      const r = circle.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }, i);
    if (!box) break;
    // Armed in the page: the pointerdown's time, then the first frame after the circle's text changed.
    await page.evaluate(() => {
      const circle = document.querySelector('[data-timed="1"]');
      const before = circle.textContent;
      window.__tapTime = new Promise((resolve) => {
        let down = 0;
        const onDown = (e) => {
          down = e.timeStamp;
          document.removeEventListener("pointerdown", onDown, true);
        };
        document.addEventListener("pointerdown", onDown, true);
        const watch = new MutationObserver(() => {
          const shown = document.querySelector('[data-id="' + circle.dataset.id + '"]');
          if (!down || !shown || shown.textContent === before) return;
          watch.disconnect();
          requestAnimationFrame(() => resolve(performance.now() - down));
        });
        watch.observe(document.getElementById("screen"), { subtree: true, childList: true, characterData: true });
      });
      delete circle.dataset.timed;
    });
    await page.mouse.click(box.x, box.y);
    const ms = await Promise.race([
      page.evaluate(() => window.__tapTime),
      new Promise((_, reject) => setTimeout(() => reject(new Error("a tap on a pack circle showed no change")), STEP_TIMEOUT)),
    ]);
    times.push(ms);
    // Of that, the event's round trip to the app (its answer carries the new snapshot).
    posts.push(await page.evaluate(() => {
      const events = performance.getEntriesByType("resource").filter((e) => e.name.endsWith("/api/event"));
      performance.clearResourceTimings();
      return events.length ? events[events.length - 1].duration : 0;
    }));
    // The row's own reload follows 0.3 s after a tap; the next tap comes after it.
    await page.waitForTimeout(450);
  }
  if (times.length === 0) fail("no pack circle in view to tap");
  const at = (list, p) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(p * list.length))];
  return { p50: at(times, 0.5), p95: at(times, 0.95), post50: at(posts, 0.5), post95: at(posts, 0.95), tapped: times.length };
}

async function tapsJourney() {
  const seedProgram = process.env.KITLIST_SEED_TAP_HOME;
  if (!seedProgram) return skipBlock("KITLIST_SEED_TAP_HOME names no seed program");
  const home = mkdtempSync(join(tmpdir(), "kitlist-journey-taps-"));
  const seeded = spawnSync(seedProgram, [], { env: { ...process.env, KITLIST_HOME: home }, encoding: "utf8" });
  if (seeded.status !== 0) fail("the tap home's seed program failed:\n" + seeded.stdout + seeded.stderr);
  const app = startProgram(appProgram, home);
  let browser;
  try {
    const address = await app.address;
    browser = await launchBrowser();
    const page = await openPageIn(browser, address);
    // Room for the whole phone, so every row in view can be tapped.
    await page.setViewportSize({ width: 1280, height: 960 });
    let refused = 0;
    page.on("response", (res) => {
      if (res.url().endsWith("/api/event") && res.status() === 409) refused++;
    });
    await waitForTitle(page, "Packing lists", 4 * STEP_TIMEOUT);
    const taps = 12;
    for (const name of ["Small trip", "Big trip"]) {
      await tapCenter(page, page.getByText(name, { exact: true }));
      await waitForTitle(page, "Pack", 4 * STEP_TIMEOUT);
      await page.locator('[data-kind="KITCircularProgressView"]').first().waitFor({ timeout: 4 * STEP_TIMEOUT });
      // The pushed screen has stopped moving: the circles stay where they are.
      await page.waitForFunction(
        () => new Promise((resolve) => {
          const where = () => [...document.querySelectorAll('[data-kind="KITCircularProgressView"]')]
            .map((c) => Math.round(c.getBoundingClientRect().left) + "," + Math.round(c.getBoundingClientRect().top)).join(" ");
          const first = where();
          setTimeout(() => resolve(first === where() && !first.split(" ").some((p) => Number(p.split(",")[0]) > 400)), 500);
        }),
        null,
        { timeout: 4 * STEP_TIMEOUT },
      );
      const { p50, p95, post50, post95, tapped } = await timedCircleTaps(page, taps);
      console.log(`ok - ${tapped} taps on "${name}" each showed their change: pointerdown to painted change ` +
        `p50 ${p50.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms (of it the event's round trip p50 ` +
        `${post50.toFixed(1)} ms, p95 ${post95.toFixed(1)} ms)`);
      await backToOverview(page);
      await waitForTitle(page, "Packing lists", 4 * STEP_TIMEOUT);
    }
    expectEqual(refused, 0, "no tap was refused");
    await page.context().close();
    app.child.kill("SIGINT");
    const { code } = await app.exited;
    expectEqual(code, 0, "kitlist on the tap home ends cleanly on SIGINT");
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (app.child.exitCode === null && app.child.signalCode === null) app.child.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
}

const BLOCKS = {
  app: appJourney,
  lists: listsJourney,
  files: fileImportJourney,
  shell: shellJourney,
  "reminder-centre": needs(config.reminder, "no reminder demo program", reminderCentreJourney),
  pack: needs(config.pack, "no pack demo program", packScreenJourney),
  "row-screens": needs(config.pack, "no pack demo program", rowScreensJourney),
  camera: needs(config.pack, "no pack demo program", cameraJourney),
  "watch-details": watchDetailsJourney,
  reminders: remindersJourney,
  search: searchJourney,
  widget: widgetJourney,
  drops: dropsJourney,
  chooser: chooserJourney,
  settings: settingsJourney,
  takeover: takeoverJourney,
  csv: csvJourney,
  cloudsync: cloudSyncJourney,
  signin: signInJourney,
  selection: selectionJourney,
  "settings-data": settingsDataJourney,
  "settings-signin": settingsSignInJourney,
  sharing: sharingJourney,
  export: exportJourney,
  taps: tapsJourney,
};

function skipBlock(why) {
  console.log("skipped: " + why);
}

async function main() {
  const chosen = process.env.KITLIST_JOURNEY_BLOCK;
  if (chosen && !BLOCKS[chosen]) fail(`no journey block "${chosen}"; there are ${Object.keys(BLOCKS).join(", ")}`);
  for (const [name, run] of Object.entries(BLOCKS)) {
    if (chosen && name !== chosen) continue;
    console.log(`# ${name}`);
    await session(run);
  }
}

main().then(
  () => {
    console.log("journey passed");
    process.exit(0);
  },
  (e) => {
    if (e instanceof Skip) {
      console.log("SKIP: " + e.message);
      process.exit(77);
    }
    console.error("journey failed: " + (e && e.stack ? e.stack : e));
    process.exit(1);
  },
);
