// The time a pack tap takes to show: kitlist on the home of 10,000 items ($KITLIST_SEED_TAP_HOME
// writes it: 300 lists of 50 planned items, "Big trip" of 5,000 and "Small trip" of 20). In each of the
// two lists, taps on the pack circles of the rows in view that are not fully packed, one after the
// other, each timed inside the page from its pointerdown to the frame that shows the circle drawn
// anew (its ring's arc, its value, its colours). The times are printed, not judged (the machine may be
// busy); every tap must show its change, and no tap may be refused.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_TIMEOUT, backToOverview, caughtUp, chooseAlertAction, config, expectEqual, fail, seedTapHome, settled, tapCenter,
  untilDone, waitForTitle,
} from "./support.mjs";

// How a pack circle looks: its value, its ring's arc and its colours; where it sits is left out (a
// row's reload may move it).
function circleLook(circle) {
  const arc = circle.querySelector("svg.ring .arc");
  const ring = circle.querySelector("svg.ring");
  return [
    circle.textContent, circle.style.backgroundColor, circle.style.borderColor, circle.style.borderWidth,
    ring ? ring.style.color : "", arc ? arc.style.strokeDasharray + " " + arc.style.display : "",
  ].join("|");
}

async function timedCircleTaps(page, count) {
  await page.evaluate(`window.circleLook = ${circleLook.toString()}`);
  const times = [];
  const posts = [];
  for (let i = 0; i < count; i++) {
    // A circle of an item not fully packed (the seed counts packed pieces up): its tap shows one more
    // piece, or the check mark. Chosen and armed in one go: the pointerdown's time, then the first
    // frame in which that item's circle looks different. The item is followed by its row's texts, not
    // by the circle's element: a row's reload may hand its views to other rows.
    const box = await page.evaluate((index) => {
      const screen = document.getElementById("screen").getBoundingClientRect();
      const circles = () => [...document.querySelectorAll('[data-kind="KITCircularProgressView"]')];
      const shown = circles().filter((c) => {
        const r = c.getBoundingClientRect();
        if (!(r.width > 0 && r.top > screen.top + 120 && r.bottom < Math.min(screen.bottom, window.innerHeight) - 20 &&
          c.textContent.trim() !== "\u2713")) return false;
        // A finger reaches it: nothing floats over its middle (the filter button, a bar).
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return !!hit && (hit === c || c.contains(hit) || hit.contains(c));
      });
      const circle = shown[index % shown.length];
      if (!circle) return null;
      const rowOf = (c) => {
        const cell = c.closest('[data-kind$="Cell"]');
        return cell ? [...cell.querySelectorAll(".label > span")].filter((s) => !c.contains(s)).map((s) => s.textContent).join("|") : "";
      };
      const row = rowOf(circle);
      const before = window.circleLook(circle);
      window.__tapTime = new Promise((resolve) => {
        let down = 0;
        const onDown = (e) => {
          down = e.timeStamp;
          document.removeEventListener("pointerdown", onDown, true);
        };
        document.addEventListener("pointerdown", onDown, true);
        const watch = new MutationObserver(() => {
          if (!down) return;
          const now = circles().find((c) => rowOf(c) === row);
          if (!now || window.circleLook(now) === before) return;
          watch.disconnect();
          requestAnimationFrame(() => resolve(performance.now() - down));
        });
        watch.observe(document.getElementById("screen"), { subtree: true, childList: true, characterData: true, attributes: true });
      });
      const r = circle.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }, i);
    if (!box) break;
    await page.mouse.click(box.x, box.y);
    // A busy machine may take long to show it (a tap on the big list redraws many rows); the time is
    // printed, so the wait is as long as the block's other waits on this home.
    const ms = await Promise.race([
      page.evaluate(() => window.__tapTime),
      new Promise((_, reject) => setTimeout(() => reject(new Error("a tap on a pack circle showed no change")), 4 * STEP_TIMEOUT)),
    ]);
    times.push(ms);
    // Of that, the event's round trip to the app (its answer carries the new snapshot).
    posts.push(await page.evaluate(() => {
      const events = performance.getEntriesByType("resource").filter((e) => e.name.endsWith("/api/event"));
      performance.clearResourceTimings();
      return events.length ? events[events.length - 1].duration : 0;
    }));
    // The next tap comes as soon as the page has nothing left to send, as a person packing quickly
    // taps (the row's own reload, 0.3 s after a tap, may come in between).
    await settled(page);
  }
  if (times.length === 0) fail("no pack circle in view to tap");
  const at = (list, p) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(p * list.length))];
  return { p50: at(times, 0.5), p95: at(times, 0.95), post50: at(posts, 0.5), post95: at(posts, 0.95), tapped: times.length };
}

export async function tapsJourney(s) {
  const home = s.tempDir("kitlist-journey-taps-");
  seedTapHome(home);
  const app = s.start(config.app, home);
  const address = await app.address;
  const page = await s.openPage(address);
  // Every tap changes the home strip's widget: the page's own files are fetched once, when it loads.
  const pageFiles = new Set(["/", "/index.html", "/api.js", "/symbols.js", "/home.js", "/app.js", "/app.css", "/home.css", "/fonts.css", "/icon.png"]);
  const fetchedAgain = new Map();
  page.on("request", (req) => {
    const path = new URL(req.url()).pathname;
    if (pageFiles.has(path)) fetchedAgain.set(path, (fetchedAgain.get(path) || 0) + 1);
  });
  // Room for the whole phone, so every row in view can be tapped.
  await page.setViewportSize({ width: 1280, height: 960 });
  let refused = 0;
  page.on("response", (res) => {
    // A pack tap, that is: a back press names no object and needs the latest snapshot, which the
    // circles' animations keep moving on (Back is pressed again until it takes).
    if (res.url().endsWith("/api/event") && res.status() === 409 && /"type":"tap"/.test(res.request().postData() || "")) {
      refused++;
      console.log("refused: " + res.request().postData());
    }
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
    // The page shows what the app shows now, so the first tap lands where the person sees the row.
    await caughtUp(page);
    const square = await page.evaluate(() => [...document.querySelectorAll('[data-kind="KITCircularProgressView"]')]
      .filter((c) => !c.querySelector("svg.ring") || getComputedStyle(c).borderTopLeftRadius !== "50%").length);
    expectEqual(square, 0, `every pack circle of "${name}" is drawn as a ring`);
    const { p50, p95, post50, post95, tapped } = await timedCircleTaps(page, taps);
    console.log(`ok - ${tapped} taps on "${name}" each showed their change: pointerdown to painted change ` +
      `p50 ${p50.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms (of it the event's round trip p50 ` +
      `${post50.toFixed(1)} ms, p95 ${post95.toFixed(1)} ms)`);
    // How the tapped circles look now (packed ones full with their check mark), for a person to see.
    await caughtUp(page);
    const shots = process.env.KITLIST_SCREENSHOTS || join(process.cwd(), "screenshots");
    mkdirSync(shots, { recursive: true });
    await page.locator("#device").screenshot({ path: join(shots, `taps-${name.replace(/ /g, "-").toLowerCase()}.png`) });
    await backToOverview(page);
    await waitForTitle(page, "Packing lists", 4 * STEP_TIMEOUT);
  }
  expectEqual(refused, 0, "no tap was refused");
  console.log(`the page's own files fetched again after it loaded: home.css ${fetchedAgain.get("/home.css") || 0} times, ` +
    `all of them ${[...fetchedAgain.values()].reduce((a, b) => a + b, 0)} times`);
  // The browser asks for the page's icon when it likes: once, maybe after the page loaded.
  if ((fetchedAgain.get("/icon.png") || 0) <= 1) fetchedAgain.delete("/icon.png");
  expectEqual(JSON.stringify([...fetchedAgain]), "[]", "the page fetches none of its own files again after loading");
  await app.stop("kitlist on the tap home ends cleanly on SIGINT");
}

// Quick taps while a screen comes or goes, as a person makes them, on a machine kept busy by other work
// (a few busy loops beside the browser): a second tap 0 to 800 ms after the tap that opens a list
// (push), after Back (pop) and after "+" brings up its sheet (present), and a double click on a list.
// A tap made while the screen change is still drawn reaches nothing (the phone ignores it); a tap made
// after the drawing has ended reaches the screen on top, however late the page or the app hears of it;
// a tap never reaches the screen that left, and never opens a second list. Each click is judged in the
// page by its own time against the animations of the change, so the checks hold on a busy machine.
export async function quickTapsJourney(s) {
  const home = s.seededHome("kitlist-journey-quick-");
  const app = s.start(config.app, home);
  const address = await app.address;
  const page = await s.openPage(address);
  await waitForTitle(page, "Packing lists");
  // What each click met, judged at the click's own time: "moving" while an animation of a screen change
  // still ran (or waited to start), "early" while the page still showed what it showed at the first tap
  // (the app's answer on its way: the page cannot know yet that a screen is coming), "covered" while an
  // alert the journey did not ask for stood over the screen, else "still". The page's own replays of a
  // held click are not the person's clicks.
  await page.evaluate(() => {
    const screen = document.getElementById("screen");
    window.__clicks = [];
    window.__alertAsked = false;
    const changeRuns = (time) => document.getAnimations().some((a) => {
      if (a instanceof CSSTransition || a instanceof CSSAnimation) return false;
      const target = a.effect && a.effect.target;
      if (!target || !screen.contains(target) || a.playState === "finished" || a.playState === "idle") return false;
      return a.startTime === null || a.startTime + a.effect.getComputedTiming().endTime > time;
    });
    window.addEventListener("click", (e) => {
      if (!e.isTrusted) return;
      let state;
      if (window.__clicks.length > 0 && screen.dataset.rev === window.__revAtFirst) state = "early";
      else if (changeRuns(e.timeStamp)) state = "moving";
      else if (!window.__alertAsked && document.querySelector("[data-alert-action]")) state = "covered";
      else state = "still";
      window.__clicks.push(state);
      if (window.__clicks.length === 1) window.__revAtFirst = screen.dataset.rev;
    }, true);
  });
  // Each tap the page sends, in order, with the app's answer. The page may show the answer before the
  // journey has read its body, so every read of `taps` first waits for the answers on their way.
  const taps = [];
  let answers = [];
  page.on("request", (req) => {
    const body = req.postData() || "";
    if (!req.url().endsWith("/api/event") || !/"type":"(tap|back|alert)"/.test(body)) return;
    const tap = { body, status: 0, ok: false };
    taps.push(tap);
    answers.push(req.response().then(async (res) => {
      if (!res) return;
      tap.status = res.status();
      const answer = await res.json().catch(() => null);
      tap.ok = answer?.ok === true;
      tap.error = answer?.error;
    }).catch(() => {}));
  });
  const tapsAnswered = async () => {
    while (answers.length > 0) await Promise.all(answers.splice(0));
  };
  const centre = async (locator) => {
    const box = await locator.boundingBox();
    return [box.x + box.width / 2, box.y + box.height / 2];
  };
  const textAt = (text) => centre(page.getByText(text, { exact: true }).first());
  const clicksMet = () => page.evaluate(() => window.__clicks.splice(0));
  const hint = page.locator('[data-alert-action][aria-label="Keep counting down"]');
  const titles = () => page.evaluate(() => [...document.querySelectorAll(".bar-title span")].map((t) => t.textContent));
  // Back from the list, checking first that it is one screen above the overview: its Back names the
  // screen below, which would be "Pack" for a list opened on top of a list.
  const oneScreenDeep = async (what) => {
    await settled(page);
    await waitForTitle(page, "Pack");
    const below = await page.locator("[data-back]").first().getAttribute("aria-label");
    if (below === "Pack") fail(`${what}: a second list was opened on top of the first`);
    // Pack mode asks once how to count when its first item rows show; it may come in at any moment.
    for (let tries = 0; tries < 20 && (await page.locator("[data-back]").count()) > 0; tries++) {
      if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
      await page.locator("[data-back]").first().click({ timeout: 1500 }).catch(() => {});
      await settled(page);
    }
    await waitForTitle(page, "Packing lists");
    await settled(page);
  };
  const openCity = async () => {
    await untilDone(
      () => tapCenter(page, page.getByText("City weekend", { exact: true })),
      (timeout) => waitForTitle(page, "Pack", timeout),
      "City weekend does not open",
    );
    await settled(page);
    if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
    await settled(page);
  };

  // Where the open list shows its first group header, and where "+"'s sheet shows Cancel.
  await openCity();
  const header = await textAt("Seed gear");
  await backToOverview(page);
  await settled(page);
  const newList = page.locator('button[data-ax="new_packlist"]');
  const cancelAction = page.locator('[data-alert-action][aria-label="Cancel"]');
  await untilDone(() => newList.click(), (timeout) => cancelAction.waitFor({ timeout }), "+ shows no sheet");
  await settled(page);
  const cancel = await centre(cancelAction);
  await chooseAlertAction(page, "Cancel");
  await cancelAction.waitFor({ state: "detached" });
  await settled(page);

  // The table: each kind of change, each pause. `first` makes the tap that starts the change; the
  // second tap goes to `at`; `reached` tells whether it reached the screen on top; `tidy` goes back to
  // the overview.
  const kinds = {
    push: {
      before: async () => {},
      first: async () => page.mouse.click(...(await textAt("City weekend"))),
      at: header,
      reached: async (sent) => sent.slice(1).some((t) => t.status === 200 && t.ok),
      tidy: (what) => oneScreenDeep(what),
    },
    pop: {
      before: openCity,
      first: () => page.locator("[data-back]").first().click(),
      at: await textAt("Beach holiday"),
      reached: async () => (await titles()).includes("Pack"),
      tidy: async (what, reached) => {
        if (reached) await oneScreenDeep(what);
        else if ((await titles()).includes("Pack")) fail(`${what}: the list that left took the tap`);
      },
    },
    sheet: {
      before: async () => {},
      first: () => newList.click(),
      at: cancel,
      reached: async () => (await cancelAction.count()) === 0,
      tidy: async (what, reached) => {
        if (!reached) await chooseAlertAction(page, "Cancel");
        await cancelAction.waitFor({ state: "detached" });
        if ((await titles()).includes("Pack")) fail(`${what}: the tap reached the overview under the sheet`);
        await settled(page);
      },
    },
  };
  const stopLoops = s.busyLoops(4);
  let after = 0, lost = 0;
  const lostTaps = [];
  for (const [kind, k] of Object.entries(kinds)) {
    let afterOfKind = 0;
    for (const ms of [0, 100, 200, 300, 400, 500, 600, 700, 800, "in place"]) {
      const what = `a ${kind} tap ${ms}${typeof ms === "number" ? " ms" : ""} after the first`;
      await k.before();
      await clicksMet();
      await tapsAnswered();
      taps.length = 0;
      await page.evaluate((kind) => { window.__alertAsked = kind === "sheet"; }, kind);
      await k.first();
      // The person's pause between the two taps.
      if (typeof ms === "number") await new Promise((r) => setTimeout(r, ms));
      else await settled(page);
      await page.mouse.click(...k.at);
      await settled(page);
      await caughtUp(page);
      await tapsAnswered();
      const [, second] = await clicksMet();
      const sent = [...taps];
      const reached = await k.reached(sent);
      if (second === "moving" && reached) fail(`${what}, while the change was drawn, reached the screen: ${JSON.stringify(sent)}`);
      if (second === "still") {
        after++;
        afterOfKind++;
        if (!reached) {
          lost++;
          lostTaps.push(what);
        }
      }
      console.log(`  ${what} met the page ${second}: ${reached ? "reached the screen on top" : "reached nothing"}`);
      await page.evaluate(() => { window.__alertAsked = false; });
      await k.tidy(what, reached);
    }
    if (afterOfKind === 0) fail(`no ${kind} tap came after the change had been drawn`);
  }
  await stopLoops();
  console.log(`taps made after the screen change had been drawn, on a busy machine: ${lost} lost of ${after}`);
  expectEqual(JSON.stringify(lostTaps), "[]", "every tap made after a screen change had been drawn reached the screen on top");

  const city = await textAt("City weekend");
  for (let i = 0; i < 3; i++) {
    await tapsAnswered();
    taps.length = 0;
    await page.mouse.dblclick(...city);
    await settled(page);
    await tapsAnswered();
    if (!taps.some((t) => t.status === 200 && t.ok)) fail(`a double click on a list opened nothing: ${JSON.stringify(taps)}`);
    await oneScreenDeep("a double click on a list");
  }
  console.log("ok - a double click on a list opens it once");
  await app.stop("kitlist ends cleanly on SIGINT after the quick taps");
}
