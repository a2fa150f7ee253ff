// The home strip beside the phone: its search field and quick actions, and the widget's tile.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_TIMEOUT, backToOverview, caughtUp, config, expectEqual, fail, waitForTitle, waitOnScreen, watchPeer,
} from "./support.mjs";

// Waits until the pack screen's header rows name this list and no other.
async function listHeaderIs(page, name) {
  await page.waitForFunction(
    (name) => {
      const names = [...document.querySelectorAll('[data-kind="KITCategoryHeaderTableCell"] span')]
        .filter((s) => s.getClientRects().length > 0)
        .map((s) => s.textContent);
      return names.includes(name) && !["Beach holiday", "City weekend"].some((n) => n !== name && names.includes(n));
    },
    name,
    { timeout: STEP_TIMEOUT },
  );
}

// kitlist on the two seeded lists, from the home strip beside the phone: the first letters of a list's
// name typed into the search field list it with its date lines (typed query syntax finds nothing and
// breaks nothing), and a tap on the hit opens its pack screen; holding the app's icon shows one quick
// action per list in the overview's order, with the list's icon and dates, and choosing the second
// opens that list.
export async function searchJourney(s) {
  const home = s.seededHome("kitlist-journey-search-");
  const app = s.start(config.app, home);
  const address = await app.address;
  const page = await s.openPage(address);
  await waitForTitle(page, "Packing lists");
  await waitOnScreen(page, "City weekend");

  const field = page.locator(".home-search-field");
  await field.waitFor();
  expectEqual(await field.getAttribute("placeholder"), "Search", "the home strip holds the search field");
  const hits = page.locator(".home-hit");
  await field.fill('"* AND NEAR( - :');
  await page.locator(".home-hits-empty", { hasText: "No results" }).waitFor();
  console.log("ok - typed query syntax finds nothing and the search goes on");
  await field.fill("");
  await field.pressSequentially("bea", { delay: 30 });
  const beach = hits.filter({ hasText: "Beach holiday" });
  await beach.waitFor();
  expectEqual(await hits.count(), 1, "the first letters find the one list");
  const lines = (await beach.locator(".home-hit-description").textContent()).split("\n");
  if (!/ to .*\(in \d+ days\)$/.test(lines[0]) || !/^Last edited on /.test(lines[1] || ""))
    fail("the hit's date lines: " + JSON.stringify(lines));
  console.log("ok - the hit shows the list's date lines");
  await beach.click();
  expectEqual(await field.inputValue(), "", "a chosen hit clears the field");
  await waitForTitle(page, "Pack");
  await listHeaderIs(page, "Beach holiday");
  console.log("ok - the hit opens its list");
  await backToOverview(page);
  await waitForTitle(page, "Packing lists");

  // Holding the icon shows the quick actions.
  const menu = page.locator(".home-actions");
  const icon = page.locator(".home-icon");
  const box = await icon.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await menu.waitFor({ state: "visible" });
  await page.mouse.up();
  const titles = await menu.locator(".home-action-title").allTextContents();
  expectEqual(JSON.stringify(titles), JSON.stringify(["Beach holiday", "City weekend"]), "holding the icon shows the quick actions in the overview's order");
  const subtitle = await menu.locator(".home-action").first().locator(".home-action-subtitle").textContent();
  if (!/ to .*\(in \d+ days\)$/.test(subtitle)) fail("the first quick action's dates: " + subtitle);
  expectEqual(await menu.locator(".home-action").first().locator(".home-action-icon.drawn").count(), 1, "the list's icon shows");
  expectEqual(await menu.locator(".home-action").nth(1).locator(".home-action-icon.drawn").count(), 0, "a list without icon shows none");
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "hidden" });
  // The button shows the same menu (keyboards, assistive technology).
  await page.locator(".home-actions-button").click();
  await menu.waitFor({ state: "visible" });
  await menu.locator(".home-action").nth(1).click();
  await menu.waitFor({ state: "hidden" });
  await waitForTitle(page, "Pack");
  await listHeaderIs(page, "City weekend");
  console.log("ok - the second quick action opens its list");

  await s.closeBrowser();
  await app.stop("kitlist with its search index ends cleanly on SIGINT");
}

// kitlist on the two seeded lists, from the home strip beside the phone: the widget's tile shows the
// next trip (Beach holiday, in ten days, with its pack status) and follows a change of that list a
// moment later; a tap on the tile brings the app forward and leaves it on its screen (the widget's link
// opens no list).
export async function widgetJourney(s) {
  const home = s.seededHome("kitlist-journey-widget-");
  const app = s.start(config.app, home);
  const address = await app.address;
  const page = await s.openPage(address);
  await waitForTitle(page, "Packing lists");

  // The tile is another program's surface (a closed shadow tree): its host tells what it shows.
  const tile = page.locator(".widget-host:not(.placeholder)");
  await page.locator('.widget-host:not(.placeholder)[data-text*="Beach holiday"]').waitFor({ timeout: 2 * STEP_TIMEOUT });
  const before = await tile.getAttribute("data-text");
  if (!/In 10 Days/i.test(before)) fail("the tile counts the days to the trip: " + JSON.stringify(before));
  expectEqual(await tile.getAttribute("data-link"), "kitlistpro://openpacklist?Beach%20holiday", "the tile links to the next trip");
  expectEqual(await page.getByText("Beach holiday", { exact: true }).count(), 1, "the page's own lookups see the overview's row alone");
  const size = await tile.boundingBox();
  expectEqual(`${Math.round(size.width)}x${Math.round(size.height)}`, "170x170", "the tile has a small widget's size");
  console.log("ok - the home strip shows the next trip's tile: " + JSON.stringify(before));

  // The watch packs an item of the list: the app writes the feed again and the tile follows.
  const lists = await watchPeer(home, ["get-lists"], "the watch gets the lists");
  const beach = lists.payload.find((s) => s.KITWormholePacklistTitleKey === "Beach holiday");
  if (!beach) fail("the watch's lists hold no Beach holiday");
  const uri = beach.KITWormholePacklistURIRepresentationKey;
  const open = await watchPeer(home, ["details", uri, "--only-unpacked"], "the watch asks for what is still to pack");
  const first = open.payload.KITWormholePacklistGroupsKey[0].KITWormholePacklistItemsKey[0];
  await watchPeer(home, ["pack", uri, first.KITWormholePacklistItemURIRepresentationKey], "the watch packs an item");
  await page.waitForFunction(
    (old) => {
      const t = document.querySelector(".widget-host:not(.placeholder)");
      return t && t.dataset.text !== old && t.dataset.text.includes("Beach holiday");
    },
    before,
    { timeout: STEP_TIMEOUT },
  );
  console.log("ok - after a change of the list the tile follows: " + JSON.stringify(await tile.getAttribute("data-text")));

  // A tap brings the app forward and opens no list.
  const answered = page.waitForResponse((r) => r.url().endsWith("/api/event") && r.request().method() === "POST");
  await tile.click();
  const response = await answered;
  expectEqual(response.status(), 200, "the app takes the tile's link");
  // Whatever the link started on the app's main thread has run and shows.
  await caughtUp(page);
  await waitForTitle(page, "Packing lists");
  expectEqual(await page.locator("[data-back]", { hasText: "Packing lists" }).count(), 0, "a tap on the tile opens no list");

  await s.closeBrowser();
  await app.stop("kitlist with its widget centre ends cleanly on SIGINT");
}

// The widget's tile in dark mode in each of the app's languages: the next trip's tile shows its tag
// icon, drawn whole inside the tile's padding in the tile's text colour (a black icon on the dark tile
// read as nothing), where a tap on it reaches the tile, also when its picture arrives late. A picture of each tile goes to $KITLIST_SCREENSHOTS
// (else screenshots/) as widget-dark-<language>.png.
export async function widgetIconJourney(s) {
  const folder = process.env.KITLIST_SCREENSHOTS || join(process.cwd(), "screenshots");
  mkdirSync(folder, { recursive: true });
  for (const language of ["en", "de", "tr"]) {
    const home = s.seededHome(`kitlist-journey-widget-${language}-`);
    const app = s.start(config.app, home, { LANGUAGE: language });
    // The tile is drawn in a closed shadow tree: opened here, so the checks can look inside.
    const page = await s.openPage(await app.address, {
      initScript: () => {
        const attach = Element.prototype.attachShadow;
        Element.prototype.attachShadow = function (options) { return attach.call(this, { ...options, mode: "open" }); };
      },
    });
    await page.emulateMedia({ colorScheme: "dark" });
    // The tag's picture comes after the tile was first fitted, as on a busy machine: the tile is fitted
    // again with it.
    await page.route("**/api/image/**", async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 400));
      await route.continue().catch(() => {});
    });
    const host = page.locator('.widget-host:not(.placeholder)[data-text*="Beach holiday"]');
    await host.waitFor({ timeout: 2 * STEP_TIMEOUT });
    await page.waitForFunction(() => {
      const h = document.querySelector(".widget-host:not(.placeholder)");
      const tile = h && h.shadowRoot.querySelector(".widget-tile.dark");
      const icon = tile && tile.querySelector(".widget-image");
      return icon && icon.getBoundingClientRect().width > 0 && document.fonts.status === "loaded";
    }, null, { timeout: STEP_TIMEOUT });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const shot = join(folder, `widget-dark-${language}.png`);
    await host.screenshot({ path: shot });
    const icon = await page.evaluate(() => {
      const tile = document.querySelector(".widget-host:not(.placeholder)").shadowRoot.querySelector(".widget-tile");
      const icon = tile.querySelector(".widget-image");
      const r = icon.getBoundingClientRect(), t = tile.getBoundingClientRect();
      const st = getComputedStyle(icon), ts = getComputedStyle(tile);
      const hit = tile.getRootNode().elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      const rgb = (c) => (c.match(/[\d.]+/g) || []).slice(0, 3).map(Number);
      const lum = (c) => {
        const v = rgb(c).map((x) => { x /= 255; return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4; });
        return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
      };
      const [a, b] = [lum(st.backgroundColor), lum(ts.backgroundColor)].sort((x, y) => y - x);
      return {
        size: [Math.round(r.width), Math.round(r.height)],
        inside: r.left >= t.left + parseFloat(ts.paddingLeft) - 0.5 && r.right <= t.right - parseFloat(ts.paddingRight) + 0.5 &&
          r.top >= t.top + parseFloat(ts.paddingTop) - 0.5 && r.bottom <= t.bottom - parseFloat(ts.paddingBottom) + 0.5,
        shape: st.maskImage.startsWith("url(") || st.webkitMaskImage.startsWith("url("),
        colour: st.backgroundColor,
        text: ts.color,
        contrast: (a + 0.05) / (b + 0.05),
        reaches: !!hit && (hit === icon || icon.contains(hit) || hit.closest(".widget-tile") === tile),
      };
    });
    const where = `the dark tile in ${language}`;
    if (icon.size[0] < 12 || icon.size[1] < 12) fail(`${where} shows no tag icon: ${JSON.stringify(icon)}`);
    if (!icon.inside) fail(`${where} draws its tag icon outside its padding: ${JSON.stringify(icon)}`);
    if (!icon.shape || icon.colour !== icon.text) fail(`${where} draws its tag icon untinted: ${JSON.stringify(icon)}`);
    if (icon.contrast < 3) fail(`${where} draws its tag icon too faint: ${JSON.stringify(icon)}`);
    if (!icon.reaches) fail(`${where} covers its tag icon: ${JSON.stringify(icon)}`);
    console.log(`ok - ${where} shows its tag icon ${icon.size.join("×")} in ${icon.colour} (contrast ${icon.contrast.toFixed(1)}:1): ${shot}`);
    await s.closeBrowser();
    await app.stop(`kitlist in ${language} ends cleanly on SIGINT`);
  }
}
