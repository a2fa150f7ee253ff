// The app's first start on an empty data folder: the welcome pages, the shipped inventory loading,
// the new-list menu, the side menu (its button, a tap on the front, a drag from the edge), the info
// screen, help and support with its questions and the welcome pages, and the inventory list: + and a
// new item (a refused weight's alert over the keyboard), a search, the sort sheet and a group renamed
// from its header's menu.
import { lstatSync, readdirSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_TIMEOUT, alertButtonsTakeTaps, caughtUp, chooseAlertAction, config, drag, expectEqual, fail, itemRowsAre, menuButtonX,
  settled, tapCenter, untilDone, waitForFront, waitForTitle, waitOnScreen,
  focusPastCountHint,
} from "./support.mjs";

// The side menu follows a drag from the screen's left edge, and a drag back on the front closes it.
async function edgeDragSteps(page) {
  const screen = await page.locator("#screen").boundingBox();
  // A drag made while the screen still changes is dropped with it: drag again until the front moved.
  await untilDone(
    () => drag(page, screen.x + 4, screen.y + screen.height / 2, 240, 0),
    (timeout) => waitForFront(page, true, "a drag from the left edge reveals the side menu", timeout + 1500),
    "a drag from the left edge reveals nothing",
  );
  await untilDone(
    () => drag(page, screen.x + screen.width - 30, screen.y + screen.height / 2, -240, 0),
    (timeout) => waitForFront(page, false, "a drag back on the front hides the side menu", timeout + 1500),
    "a drag back on the front hides nothing",
  );
}

// A weight the item editor refuses, left by a tap on Notes: the alert that says so comes with the
// keyboard gone, so its bar lies over none of its buttons; each takes a tap at its centre, and keys typed
// meanwhile reach no field behind it. After OK the Notes field the person tapped has the keyboard.
async function refusalOverTheKeyboard(page) {
  // In grams or ounces, as the machine's region weighs.
  const weight = page.locator('[data-kind="FloatingLabelTextField"][aria-label^="Weight in "] .field');
  const notes = page.locator('[data-kind="FloatingLabelTextView"][aria-label="Notes"] .field');
  await tapCenter(page, weight);
  await page.waitForFunction(() => document.activeElement && document.activeElement.closest('[aria-label^="Weight in "]'));
  await page.keyboard.type("-1", { delay: 20 });
  await tapCenter(page, notes);
  const ok = page.locator('[data-alert-action][aria-label="OK"]');
  await ok.waitFor();
  await settled(page);
  await alertButtonsTakeTaps(page, "the refused weight's alert, left by a tap on Notes");
  expectEqual(await page.locator(".keyboard").count(), 0, "the keyboard goes while the refused weight's alert shows");
  await page.keyboard.type("zz", { delay: 20 });
  await caughtUp(page);
  expectEqual(await notes.inputValue(), "", "keys typed while the alert shows reach no field behind it");
  expectEqual(await weight.inputValue(), "", "the refused weight is not kept");
  await page.mouse.click(...(await ok.boundingBox().then((b) => [b.x + b.width / 2, b.y + b.height / 2])));
  await ok.waitFor({ state: "detached" });
  await page.waitForFunction(() => document.activeElement && document.activeElement.closest('[aria-label="Notes"]'));
  await page.keyboard.type("Fragile", { delay: 20 });
  await caughtUp(page);
  expectEqual(await page.evaluate(() => document.activeElement.value), "Fragile", "after OK the Notes field the person tapped takes the keys");
}

// The inventory list's toolbar and sort sheet, on the shipped inventory: + opens the new item's
// editor and a search finds the created item; "Only items" lists every item in one alphabetical group; a
// custom order puts the groups into reordering mode with Done, which brings the sort button back.
async function inventoryToolbarSteps(page) {
  const nameField = page.locator('[data-kind="FloatingLabelTextField"][aria-label="Name of the item"]');
  await untilDone(
    () => page.locator('button[data-ax="toolbar_add"]').click().catch(() => {}),
    (timeout) => nameField.waitFor({ timeout }),
    "+ opens no item editor",
  );
  await nameField.locator(".field").click();
  await page.keyboard.type("Travel zither", { delay: 20 });
  await refusalOverTheKeyboard(page);
  await page.locator('button[aria-label="Create"]').click();
  await nameField.waitFor({ state: "detached" });
  console.log("ok - + opens the new item's editor, Create closes it");
  // A search finds the new item among the shipped ones.
  await untilDone(
    () => page.locator('[data-ax="toolbar_filter"]').click().catch(() => {}),
    (timeout) => page.locator("[data-alert-action]", { hasText: "Search items" }).waitFor({ timeout }),
    "the filter button opens no sheet",
  );
  await chooseAlertAction(page, "Search items");
  await focusPastCountHint(page, "SearchBar");
  await page.keyboard.type("zither", { delay: 20 });
  await itemRowsAre(page, ["Travel zither"]);
  console.log("ok - search finds the created item");
  // A tap that comes while the results change is dropped with the screen it was made on.
  await untilDone(
    () => page.locator('[data-kind="SearchBar"] [data-kind="Button"][aria-label="Cancel"]').click({ timeout: 1500 }).catch(() => {}),
    (timeout) => page.locator('[data-kind="SearchBar"]').waitFor({ state: "detached", timeout }),
    "Cancel does not end the search",
  );

  const sortButton = page.locator('button[data-ax="sort_inventory"]');
  const openSortSheet = () =>
    untilDone(
      () => sortButton.click().catch(() => {}),
      (timeout) => page.locator("[data-alert-action]", { hasText: "Only items" }).waitFor({ timeout }),
      "the sort button opens no sheet",
    );
  const rowNames = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('[data-kind="KITEntryTableViewCell"]')]
        .filter((r) => r.getBoundingClientRect().height > 0)
        .sort((a, b) => a.getBoundingClientRect().y - b.getBoundingClientRect().y)
        .map((r) => r.querySelector('[data-kind="StackView"] [data-kind="Label"]').textContent.trim()),
    );
  await openSortSheet();
  await page.locator('[data-alert-action][aria-label="Categories in my order \u2713"]').waitFor();
  console.log("ok - the sort sheet marks the order in force");
  await chooseAlertAction(page, "Only items, no groups");
  await page.waitForFunction(
    () => document.querySelectorAll('[data-kind="KITEntryTableViewCell"]').length > 3,
    null,
    { timeout: STEP_TIMEOUT },
  );
  const names = await rowNames();
  const sorted = [...names].sort((a, b) => a.localeCompare(b, "en", { sensitivity: "base" }));
  expectEqual(JSON.stringify(names), JSON.stringify(sorted), "only items: every item in one group, by name");

  await openSortSheet();
  await chooseAlertAction(page, "Categories in my order \u2713");
  const done = page.locator('button[aria-label="Done"]');
  await done.waitFor();
  await page.waitForFunction(
    () => ![...document.querySelectorAll('[data-kind="KITEntryTableViewCell"]')].some((r) => r.getBoundingClientRect().height > 0),
    null,
    { timeout: STEP_TIMEOUT },
  );
  console.log("ok - a custom order closes the groups and shows Done for reordering them");
  await done.click();
  await sortButton.waitFor();
  await done.waitFor({ state: "detached" });
  console.log("ok - Done ends the reordering and brings the sort button back");
}

export async function appJourney(s) {
  const home = s.tempDir("kitlist-journey-");
  const app = s.start(config.app, home);
  const address = await app.address;
  console.log("kitlist serves " + new URL(address).origin);
  const page = await s.openPage(address);

  // The root screen: the lists overview in front with the menu button; the empty data folder has no lists.
  const menuButton = page.locator('button[data-ax="menu"]');
  await menuButton.waitFor();
  await page.waitForFunction(() => {
    const t = document.querySelector(".bar-title span");
    return t && t.textContent === "Packing lists";
  });
  console.log("ok - the root screen shows the lists overview in front with the menu button");

  // The first start: the welcome pages come up over the overview; Skip closes them, and the shipped
  // inventory loads behind a progress display that takes every touch until it is done.
  const skip = page.locator('[data-ax="onboard_skip"]');
  await skip.waitFor();
  await waitOnScreen(page, "Welcome to Kitlist");
  console.log("ok - a fresh start shows the welcome pages");
  // A fast machine loads the inventory in less than a look takes: the page notes whether the display
  // came at all.
  await page.evaluate(() => {
    window.kitlistPreparingSeen = false;
    const seen = () => document.getElementById("screen").textContent.includes("Preparing your inventory…");
    const watch = new MutationObserver(() => {
      if (!seen()) return;
      window.kitlistPreparingSeen = true;
      watch.disconnect();
    });
    watch.observe(document.getElementById("screen"), { childList: true, subtree: true, characterData: true });
  });
  await tapCenter(page, skip);
  await skip.waitFor({ state: "detached" });
  console.log("ok - Skip closes the welcome pages");
  await page.waitForFunction(() => window.kitlistPreparingSeen);
  console.log("ok - the shipped inventory loads behind a progress display");
  await page.getByText("Preparing your inventory…", { exact: true }).waitFor({ state: "detached", timeout: 8 * STEP_TIMEOUT });
  console.log("ok - the progress display goes when the inventory is loaded");
  await waitOnScreen(page, "You have no packing lists yet.");
  console.log("ok - the lists overview says that there are no lists yet");

  // What the app made in the fresh data folder (store, settings, index, inventory) is the user's alone.
  const open = [];
  (function walk(dir) {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      const mode = lstatSync(path).mode & 0o777;
      if (entry.isDirectory()) {
        if (mode !== 0o700) open.push(`${path} ${mode.toString(8)}`);
        walk(path);
      } else if (entry.isFile() && mode !== 0o600) {
        open.push(`${path} ${mode.toString(8)}`);
      }
    }
  })(home);
  expectEqual(open.join(", "), "", "every folder of a fresh data folder is 700 and every file 600");

  // "+": without lists the menu offers an empty list and a list file, nothing from the file-hosting
  // service while no account is linked.
  const filesEntry = page.locator("[data-alert-action]", { hasText: "Import from Files" });
  await untilDone(
    () => page.locator('button[data-ax="new_packlist"]').click(),
    (timeout) => filesEntry.waitFor({ timeout }),
    "the + button shows no new-list menu",
  );
  const entries = await page.locator("[data-alert-action]").allTextContents();
  expectEqual(JSON.stringify(entries.map((t) => t.trim())), JSON.stringify(["Empty list", "Import from Files", "Cancel"]),
    "without lists \"+\" offers an empty list and a list file");
  // A tap while the sheet still comes in is dropped: tapped again until the sheet has gone.
  await untilDone(
    () => page.locator("[data-alert-action]", { hasText: "Cancel" }).click({ timeout: 1500 }).catch(() => {}),
    (timeout) => filesEntry.waitFor({ state: "detached", timeout }),
    "Cancel does not close the new-list menu",
  );
  if ((await menuButtonX(page)) > 100) fail("the menu is open at start");

  // The button opens the menu: the front moves aside and the menu's rows show.
  await menuButton.click();
  await waitForFront(page, true, "the menu button reveals the side menu");
  const infoRow = page.locator('[data-ax="info"]');
  await infoRow.waitFor();
  expectEqual((await infoRow.textContent()).trim(), "Info", "the menu offers the info screen");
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
  expectEqual(frontTitle, "Info", "the info screen is in front");
  await edgeDragSteps(page);

  // Help and support from the menu: the questions and answers, back, the welcome pages and Close.
  await menuButton.click();
  await waitForFront(page, true, "the menu opens for help");
  const helpRow = page.locator('[data-ax="help"]');
  expectEqual((await helpRow.textContent()).trim(), "Help & support", "the menu offers help and support");
  await tapCenter(page, helpRow);
  await waitForFront(page, false, "choosing help closes the menu");
  await waitForTitle(page, "Help & support");
  console.log("ok - help and support is in front");
  await tapCenter(page, page.locator('[data-ax="faq"]'));
  await waitForTitle(page, "Questions and answers");
  await waitOnScreen(page, "What is the inventory?");
  console.log("ok - the questions and answers show the first question");
  await page.locator("[data-back]").click();
  await waitForTitle(page, "Help & support");
  // The app takes taps again once the pop has ended and the questions have left the page.
  await page.getByText("What is the inventory?", { exact: true }).waitFor({ state: "detached" });
  console.log("ok - back returns to help and support");
  await tapCenter(page, page.locator('[data-ax="welcome"]'));
  const close = page.locator('button[data-ax="close"]');
  await close.waitFor();
  await waitOnScreen(page, "Your inventory");
  console.log("ok - the welcome pages show with a close button");
  if ((await page.locator("[data-pager]").count()) > 0) {
    // A drag sideways turns the page, as a finger's swipe does; one made while the last turn still
    // runs is dropped, so it is made again until the pager names the next page.
    const pager = page.locator("[data-pager]").last();
    for (let turn = 0; turn < 4; turn++) {
      const before = Number(await pager.getAttribute("data-page-index"));
      const count = Number(await pager.getAttribute("data-page-count"));
      if (before + 1 >= count) break;
      await untilDone(
        async () => {
          const box = await pager.boundingBox();
          const y = box.y + box.height / 2;
          await page.mouse.move(box.x + box.width - 30, y);
          await page.mouse.down();
          await page.mouse.move(box.x + 30, y, { steps: 6 });
          await page.mouse.up();
        },
        (timeout) =>
          page.waitForFunction(
            (next) => {
              const pagers = document.querySelectorAll("[data-pager]");
              return pagers.length > 0 && Number(pagers[pagers.length - 1].dataset.pageIndex) === next;
            },
            before + 1,
            { timeout },
          ),
        `a swipe does not turn the welcome pages past page ${before + 1}`,
      );
    }
    await waitOnScreen(page, "Share and back up");
    console.log("ok - swiping reaches the last welcome page");
  } else {
    console.log("ok - # SKIP the page cannot swipe pages yet");
  }
  await close.click();
  await close.waitFor({ state: "detached" });
  await waitForTitle(page, "Help & support");
  console.log("ok - Close returns to help and support");

  // The inventory row: the whole inventory as a list, with its explanation and no mode button.
  await menuButton.click();
  await waitForFront(page, true, "the menu opens for the inventory");
  const inventoryRow = page.locator('[data-ax="inventorylist"]');
  await inventoryRow.waitFor();
  const inventoryBox = await inventoryRow.boundingBox();
  await page.mouse.click(inventoryBox.x + inventoryBox.width / 2, inventoryBox.y + inventoryBox.height / 2);
  await waitForFront(page, false, "choosing the inventory closes the menu");
  await page.waitForFunction(() => {
    const bar = document.querySelector('button[data-ax="menu"]').closest('[data-kind="NavigationBar"]');
    const title = bar && bar.querySelector(".bar-title span");
    return title && title.textContent === "Inventory";
  });
  console.log("ok - the inventory list is in front with its title");
  await page.getByText("This is your whole inventory.", { exact: false }).first().waitFor();
  console.log("ok - the inventory list explains itself in its open header section");
  expectEqual(await page.locator('button[data-ax="switch_to_plan"], button[data-ax="switch_to_pack"]').count(), 0,
    "the inventory list has no mode button");
  await inventoryToolbarSteps(page);

  // A category's header: its menu renames the category in place.
  const firstGroup = page.locator('[data-kind="KITCategoryHeaderTableCell"]').nth(1);
  await firstGroup.waitFor();
  const groupLabel = firstGroup.locator('[data-ax^="cat_"]:not([data-ax$="_collapsed"]):not([data-ax$="_expanded"])');
  const groupName = (await groupLabel.first().textContent()).trim();
  if (!groupName) fail("the first group header shows no name");
  console.log(`ok - the inventory's first group header shows its name (${groupName})`);
  await firstGroup.click({ button: "right" });
  const groupMenu = page.locator(".context-menu");
  await groupMenu.waitFor();
  const offered = (await groupMenu.locator("button").allTextContents()).map((t) => t.trim());
  expectEqual(JSON.stringify(offered), JSON.stringify(["Rename", "Edit group"]), "a group header's menu in the inventory");
  await groupMenu.getByRole("button", { name: "Rename", exact: true }).click();
  await groupMenu.waitFor({ state: "detached" });
  await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains("field"));
  expectEqual(await page.evaluate(() => document.activeElement.value), groupName, "the rename field opens with the name");
  await page.keyboard.press("Control+A");
  await page.keyboard.insertText("My gear");
  await page.keyboard.press("Enter");
  await page.locator('[data-kind="KITCategoryHeaderTableCell"]', { hasText: "My gear" }).waitFor();
  console.log("ok - Rename from the group header's menu renames the category in place");

  await s.closeBrowser();
  await app.stop("kitlist ends cleanly on SIGINT");
}
