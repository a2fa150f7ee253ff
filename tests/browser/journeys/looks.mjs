// How the screens look: every screen in one language (the overview, the side menu, a list in pack and
// plan mode, the inventory, the settings, help and info), in the phone's and the tablet's frame,
// bright and dark. Each fails on a label whose text runs out of its box without an ellipsis, on two
// sibling rows whose boxes overlap and on a table that scrolls sideways, and is saved as a screenshot
// ($KITLIST_SCREENSHOTS, else screenshots/ in the working folder).
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { backToOverview, caughtUp, config, fail, tapCenter, waitForFront, waitOnScreen } from "./support.mjs";

// What a person would see as broken on the screen now: a label whose text runs out of its box with no
// ellipsis, two sibling rows whose boxes overlap, a table that scrolls sideways.
async function looksProblems(page) {
  return page.evaluate(() => {
    const out = [];
    const screen = document.getElementById("screen");
    const sr = screen.getBoundingClientRect();
    const shown = (el) => {
      const r = el.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0) return false;
      if (r.bottom <= sr.top || r.top >= sr.bottom || r.right <= sr.left || r.left >= sr.right) return false;
      return getComputedStyle(el).visibility !== "hidden";
    };
    const name = (el) => (el.closest("[data-kind]") || el).dataset.kind || el.className;
    for (const span of screen.querySelectorAll(".label > span")) {
      if (!span.textContent || !shown(span)) continue;
      const style = getComputedStyle(span);
      const ellipsis = style.textOverflow === "ellipsis" || style.webkitLineClamp !== "none";
      if (!ellipsis && (span.scrollWidth > span.clientWidth + 1 || span.scrollHeight > span.clientHeight + 1))
        out.push(`the text "${span.textContent}" runs out of its label (${name(span.parentElement)})`);
    }
    for (const content of screen.querySelectorAll(".scroll > .content")) {
      const rows = [...content.children].filter((c) => c.dataset.kind && /Cell$|HeaderFooterView$/.test(c.dataset.kind) && shown(c));
      for (let i = 0; i < rows.length; i++) {
        const a = rows[i].getBoundingClientRect();
        for (let j = i + 1; j < rows.length; j++) {
          const b = rows[j].getBoundingClientRect();
          const across = Math.min(a.right, b.right) - Math.max(a.left, b.left);
          const down = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
          if (across > 1 && down > 1)
            out.push(`the rows ${rows[i].dataset.kind} and ${rows[j].dataset.kind} overlap by ${down.toFixed(1)} points`);
        }
      }
    }
    for (const scroller of screen.querySelectorAll(".scroll")) {
      if (shown(scroller) && scroller.scrollWidth > scroller.clientWidth + 1)
        out.push(`a ${scroller.dataset.kind || "scroll view"} scrolls sideways (${scroller.scrollWidth} in ${scroller.clientWidth})`);
    }
    return out;
  });
}

// Where the screenshots go: $KITLIST_SCREENSHOTS, else screenshots/ in the working folder.
function screenshotFolder() {
  const dir = process.env.KITLIST_SCREENSHOTS || join(process.cwd(), "screenshots");
  mkdirSync(dir, { recursive: true });
  return dir;
}

// Waits until the page has taken the app's last snapshot, its fonts are loaded and what slides in
// (a pushed screen, the side menu) has come to rest.
async function atRest(page) {
  await caughtUp(page);
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(500);
}

async function lookAt(page, shot, what) {
  await atRest(page);
  await page.locator("#device").screenshot({ path: join(screenshotFolder(), shot + ".png") });
  const problems = await looksProblems(page);
  if (problems.length) fail(`${what}:\n  ` + problems.join("\n  "));
  console.log(`ok - ${what} looks right`);
}

async function openFromSideMenu(page, identifier) {
  await page.locator('button[data-ax="menu"]').first().click();
  await waitForFront(page, true, "the side menu opens");
  await tapCenter(page, page.locator(`[data-ax="${identifier}"]`).first());
  await waitForFront(page, false, "the side menu closes");
}

// Every screen in one language: the overview, the side menu, a list in pack and plan mode, the
// inventory, the settings, help and info; in the phone's and the tablet's frame, bright and dark.
export async function looksJourney(s, language) {
  const home = s.seededHome("kitlist-journey-looks-");
  const app = s.start(config.app, home, { LANGUAGE: language });
  const address = await app.address;
  const page = await s.openPage(address);
  {
    await page.locator('button[data-ax="menu"]').first().waitFor();
    await waitOnScreen(page, "Beach holiday");
    for (const pad of [false, true]) {
      if (pad) {
        await page.locator("#frame-toggle").click();
        await page.locator("#device.pad").waitFor();
      }
      for (const dark of [false, true]) {
        await page.emulateMedia({ colorScheme: dark ? "dark" : "light" });
        await page.waitForFunction((dark) => document.getElementById("screen").style.colorScheme === (dark ? "dark" : "light"), dark);
        const tag = `${language}-${pad ? "tablet" : "phone"}-${dark ? "dark" : "bright"}`;
        const where = `(${language}, ${pad ? "tablet" : "phone"}, ${dark ? "dark" : "bright"})`;
        await openFromSideMenu(page, "lists");
        await waitOnScreen(page, "Beach holiday");
        await lookAt(page, `${tag}-lists`, `the lists overview ${where}`);
        await page.locator('button[data-ax="menu"]').first().click();
        await waitForFront(page, true, "the side menu opens");
        await lookAt(page, `${tag}-menu`, `the side menu ${where}`);
        await tapCenter(page, page.locator('[data-ax="lists"]').first());
        await waitForFront(page, false, "the side menu closes");
        await tapCenter(page, page.getByText("Beach holiday", { exact: true }).first());
        await page.locator('[data-ax="switch_to_plan"], [data-ax="switch_to_pack"]').first().waitFor();
        if (await page.locator('[data-ax="switch_to_pack"]').count()) await page.locator('[data-ax="switch_to_pack"]').first().click();
        await page.locator('[data-ax="switch_to_plan"]').first().waitFor();
        await lookAt(page, `${tag}-pack`, `a list in pack mode ${where}`);
        await page.locator('[data-ax="switch_to_plan"]').first().click();
        await page.locator('[data-ax="switch_to_pack"]').first().waitFor();
        await lookAt(page, `${tag}-plan`, `a list in plan mode ${where}`);
        await page.locator('[data-ax="switch_to_pack"]').first().click();
        await page.locator('[data-ax="switch_to_plan"]').first().waitFor();
        await backToOverview(page);
        for (const screenName of ["inventorylist", "settings", "help", "info"]) {
          await openFromSideMenu(page, screenName);
          await lookAt(page, `${tag}-${screenName}`, `the screen "${screenName}" ${where}`);
        }
      }
    }
  }
}

