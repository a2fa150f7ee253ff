// The inventory's selection: "Seed gear" duplicated from its editor into a new category holding
// copies of its items; two of the copies selected by their select buttons and deleted after the
// question; two items of "Seed gear" selected and moved into the copy, where one of the names is
// taken and gets a number after a question; then "Beach holiday" in pack mode opens the share sheet,
// which Cancel closes.
import {
  chooseAlertAction, config, fail, rowsOfGroup, tapCenter, untilDone, waitForFront, waitForGroupRows, waitForTitle,
} from "./support.mjs";

// Taps the select buttons of the named rows of the group; the title counts them.
async function selectInGroup(page, group, names) {
  let count = 0;
  for (const name of names) {
    const rows = await rowsOfGroup(page, group);
    const row = rows && rows.find((r) => r.name === name);
    if (!row) {
      const headers = await page.evaluate(() =>
        [...document.querySelectorAll('[data-kind="KITCategoryHeaderTableCell"]')].map((h) => [h.getBoundingClientRect().y, h.textContent]));
      fail(`no row ${name} under ${group}: ${JSON.stringify(rows)}, headers ${JSON.stringify(headers)}`);
    }
    const button = page.locator('[data-kind="KITEntryTableViewCell"]').nth(row.index).locator('[aria-label="Select item"]');
    count += 1;
    const title = count === 1 ? "1 item selected" : `${count} items selected`;
    await untilDone(() => tapCenter(page, button), (timeout) => waitForTitle(page, title, timeout), `selecting ${name} does not count it`);
  }
  console.log(`ok - ${names.join(" and ")} of ${group} are selected, the title counts them`);
}

export async function selectionJourney(s) {
  const home = s.seededHome("kitlist-journey-selection-");
  const app = s.start(config.app, home);
  const address = await app.address;
  const page = await s.openPage(address);
  await waitForTitle(page, "Packing lists");
  await page.locator('button[data-ax="menu"]').click();
  await waitForFront(page, true, "the menu opens for the inventory");
  await tapCenter(page, page.locator('[data-ax="inventorylist"]'));
  await waitForFront(page, false, "choosing the inventory closes the menu");
  await waitForTitle(page, "Inventory");

  // A category with copies of another's items: "Seed gear" duplicated from its editor.
  const header = (name) =>
    page.locator('[data-kind="KITCategoryHeaderTableCell"]').filter({ has: page.getByText(name, { exact: true }) });
  const menu = page.locator(".context-menu");
  await untilDone(
    () => header("Seed gear").click({ button: "right" }),
    (timeout) => menu.waitFor({ timeout }),
    "the group header opens no menu",
  );
  await menu.getByRole("button", { name: "Edit group", exact: true }).click();
  const duplicate = page.locator('button[aria-label="Duplicate"]');
  await untilDone(
    () => duplicate.click({ timeout: 1500 }),
    (timeout) => page.locator("[data-alert-action]", { hasText: "OK" }).waitFor({ timeout }),
    "the category editor's Duplicate asks nothing",
  );
  await chooseAlertAction(page, "OK");
  await duplicate.waitFor({ state: "detached" });
  await header("Seed gear (Copy)").waitFor();
  console.log("ok - the category editor duplicates Seed gear with its items");
  if ((await rowsOfGroup(page, "Seed gear (Copy)")).length === 0) await header("Seed gear (Copy)").click();
  await waitForGroupRows(page, "Seed gear (Copy)", ["Beach towel", "Sun hat", "Sunscreen"]);
  console.log("ok - the new category holds copies of the items");

  // Two of the copies deleted: planned in no list, so the question names none.
  await selectInGroup(page, "Seed gear (Copy)", ["Sun hat", "Sunscreen"]);
  await page.locator('button[data-ax="toolbar_cancel_selection"]').waitFor();
  await untilDone(
    () => page.locator('button[data-ax="toolbar_delete_selection"]').click({ timeout: 1500 }),
    (timeout) => page.getByText("Delete the 2 selected items from your inventory?", { exact: true }).waitFor({ timeout }),
    "Delete asks nothing",
  );
  console.log("ok - Delete asks, naming the number of items");
  await chooseAlertAction(page, "Delete");
  await waitForGroupRows(page, "Seed gear (Copy)", ["Beach towel"]);
  await waitForTitle(page, "Inventory");
  await page.locator('button[data-ax="toolbar_add"]').waitFor();
  console.log("ok - the two items are deleted, the selection and its toolbar are gone");

  // Two items of Seed gear moved into the copy, which already holds a Beach towel.
  if ((await rowsOfGroup(page, "Seed gear")).length === 0) await header("Seed gear").click();
  await waitForGroupRows(page, "Seed gear", ["Beach towel", "Sun hat", "Sunscreen"]);
  await selectInGroup(page, "Seed gear", ["Beach towel", "Sun hat"]);
  await untilDone(
    () => page.locator('button[data-ax="toolbar_more_selection"]').click({ timeout: 1500 }),
    (timeout) => page.locator("[data-alert-action]", { hasText: "Move" }).waitFor({ timeout }),
    "More offers nothing",
  );
  await chooseAlertAction(page, "Move");
  const wheel = page.locator("select.picker-column");
  const categoryChoice = page.locator('[data-alert-action][aria-label="Category"]');
  await untilDone(
    async () => {
      if ((await categoryChoice.count()) > 0) await chooseAlertAction(page, "Category");
    },
    (timeout) => wheel.waitFor({ timeout }),
    "Move opens no chooser",
  );
  await wheel.selectOption({ label: "Seed gear (Copy)" });
  await page.locator('button[aria-label="Save"]').click();
  await page.locator('[data-alert-action][aria-label="Move and Rename"]').waitFor();
  console.log("ok - the chooser moves the items, and asks about the name already taken there");
  await chooseAlertAction(page, "Move and Rename");
  await waitForGroupRows(page, "Seed gear", ["Sunscreen"]);
  if ((await rowsOfGroup(page, "Seed gear (Copy)")).length === 0) await header("Seed gear (Copy)").click();
  await waitForGroupRows(page, "Seed gear (Copy)", ["Beach towel", "Beach towel (1)", "Sun hat"]);
  console.log("ok - Move and Rename numbers the taken name; both items are in the copy");

  // Pack mode's share button: the share sheet, closed by Cancel.
  await page.locator('button[data-ax="menu"]').click();
  await waitForFront(page, true, "the menu opens for the lists");
  await tapCenter(page, page.locator('[data-ax="lists"]'));
  await waitForFront(page, false, "choosing the lists closes the menu");
  await waitForTitle(page, "Packing lists");
  await untilDone(
    () => tapCenter(page, page.getByText("Beach holiday", { exact: true })),
    (timeout) => waitForTitle(page, "Pack", timeout),
    "Beach holiday does not open",
  );
  const panel = page.locator(".share-panel");
  await untilDone(
    async () => {
      const hint = page.locator('[data-alert-action][aria-label="Keep counting down"]');
      if ((await hint.count()) > 0) await chooseAlertAction(page, "Keep counting down");
      await page.locator('button[data-ax="toolbar_share"]').click({ timeout: 1500 });
    },
    (timeout) => panel.waitFor({ timeout }),
    "the share button opens no share sheet",
  );
  console.log("ok - pack mode's share button opens the share sheet");
  // A tap while the sheet still comes in is dropped.
  await untilDone(
    () => panel.getByRole("button", { name: "Cancel", exact: true }).click({ timeout: 1500 }),
    (timeout) => panel.waitFor({ state: "detached", timeout }),
    "Cancel does not close the share sheet",
  );
  await waitForTitle(page, "Pack");
  console.log("ok - Cancel closes the share sheet");

  await s.closeBrowser();
  await app.stop("kitlist after the selection ends cleanly on SIGINT");
}
