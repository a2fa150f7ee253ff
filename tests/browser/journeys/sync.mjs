// Sync between two homes through one sync folder, seen on an open list.
import { spawn, spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_TIMEOUT, chooseAlertAction, chooseInSideMenu, config, expectEqual, fail, itemRowsAre, settled, tapCenter, untilDone,
  waitForTitle, waitOnScreen,
} from "./support.mjs";

// Runs the other home's program in `mode` ("on": sync switched on; "add-item"; "delete-list").
function runSyncPeer(home, cloud, mode) {
  const program = process.env.KITLIST_SYNC_PEER;
  if (!program) fail("KITLIST_SYNC_PEER names no sync peer program");
  const run = spawnSync(program, [mode], {
    env: { ...process.env, KITLIST_HOME: home, KITLIST_SYNC_DIR: cloud },
    encoding: "utf8",
  });
  if (run.status !== 0) fail(`kitlist-sync-peer ${mode} failed:\n${run.stdout}${run.stderr}`);
}

// The same, while the journey goes on watching the page: the app may take in what the other home
// wrote, and show its note, while that home is still finishing (a busy machine slows it down).
function startSyncPeer(home, cloud, mode) {
  const program = process.env.KITLIST_SYNC_PEER;
  if (!program) fail("KITLIST_SYNC_PEER names no sync peer program");
  const child = spawn(program, [mode], { env: { ...process.env, KITLIST_HOME: home, KITLIST_SYNC_DIR: cloud } });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  child.stderr.on("data", (d) => (out += d));
  return new Promise((resolve, reject) => {
    child.on("error", reject);
    child.on("close", (code) => (code === 0 ? resolve() : reject(new Error(`kitlist-sync-peer ${mode} failed:\n${out}`))));
  });
}

// Two data folders share one sync folder: kitlist runs on the first with sync switched on and
// attaches at its start; the other home ($KITLIST_SYNC_PEER) takes in the first one's lists, plans a
// new item in "City weekend" and writes it out; the open pack screen shows it after the sync note.
// A third home then deletes "City weekend": its open screen goes and the overview no longer offers it.
export async function cloudSyncJourney(s) {
  const home = s.seededHome("kitlist-journey-cloudsync-");
  const other = s.tempDir("kitlist-journey-cloudsync-other-");
  const cloud = s.tempDir("kitlist-journey-cloud-");
  runSyncPeer(home, cloud, "on");
  const app = s.start(config.app, home, { KITLIST_SYNC_DIR: cloud });
  const address = await app.address;
  const page = await s.openPage(address);
  await waitForTitle(page, "Packing lists");
  await waitOnScreen(page, "City weekend");
  // The first start with sync on attaches this home (under "Preparing sync…") and merges.
  await app.waitForOutput("attaching finished", "the first start attaches the home to the sync folder");
  await app.waitForOutput("merge finished", "a merge follows the attach");
  if (!existsSync(join(cloud, "Kitlist"))) fail("nothing was written into the sync folder");

  await tapCenter(page, page.getByText("City weekend", { exact: true }));
  await waitForTitle(page, "Pack");
  // Its one group opens on a tap.
  await untilDone(
    () => tapCenter(page, page.getByText("Seed gear", { exact: true })),
    (timeout) => page.locator('[data-kind="KITEntryTableViewCell"]', { hasText: "Sun hat" }).waitFor({ timeout }),
    "the group does not open",
  );
  await itemRowsAre(page, ["Sun hat"]);
  console.log("ok - the list is open");

  // The other home's change arrives: the sync note, then the item on the open screen.
  const note = page.getByText("Syncing with your other devices…", { exact: true }).waitFor({ timeout: 4 * STEP_TIMEOUT });
  await startSyncPeer(other, cloud, "add-item");
  await note;
  console.log("ok - the arriving files bring the sync note");
  await itemRowsAre(page, ["Sun hat", "Sync socks"]);
  console.log("ok - the other home's item shows on the open list");

  // Another home deletes the open list: its screen goes, and the overview does not show it.
  const third = s.tempDir("kitlist-journey-cloudsync-third-");
  runSyncPeer(third, cloud, "delete-list");
  await waitForTitle(page, "Packing lists", 2 * STEP_TIMEOUT);
  await page.getByText("City weekend", { exact: true }).waitFor({ state: "detached", timeout: STEP_TIMEOUT });
  console.log("ok - a list deleted in another home leaves its open screen and the overview");

  await s.closeBrowser();
  await app.stop("kitlist after syncing ends cleanly on SIGINT");
}

// Data folders started one after the other on one sync folder: the first syncs, so its data are
// there; a fresh one asks at its first start whether to add the shipped items all the same. No leaves
// its inventory empty; Yes (on another fresh one) loads them behind the progress display.
export async function syncFirstStartJourney(s) {
  const first = s.seededHome("kitlist-journey-firststart-");
  const cloud = s.tempDir("kitlist-journey-firststart-cloud-");
  runSyncPeer(first, cloud, "on");
  const syncing = s.start(config.app, first, { KITLIST_SYNC_DIR: cloud });
  await syncing.address;
  await syncing.waitForOutput("attaching finished", "the first home attaches to the sync folder");
  await syncing.stop("the first home ends cleanly");

  const categories = '[data-kind="KITCategoryHeaderTableCell"]';
  for (const answer of ["No", "Yes"]) {
    const home = s.tempDir(`kitlist-journey-firststart-${answer.toLowerCase()}-`);
    const app = s.start(config.app, home, { KITLIST_SYNC_DIR: cloud });
    const page = await s.openPage(await app.address);
    const skip = page.locator('[data-ax="onboard_skip"]');
    await skip.waitFor();
    await tapCenter(page, skip);
    await waitOnScreen(page, "Kitlist data in the sync folder");
    console.log("ok - a fresh home on a sync folder with data asks about the shipped items");
    await chooseAlertAction(page, answer);
    if (answer === "Yes") {
      await page.getByText("Preparing your inventory…", { exact: true }).waitFor({ state: "detached", timeout: 8 * STEP_TIMEOUT });
    }
    await waitOnScreen(page, "You have no packing lists yet.");
    await settled(page);
    expectEqual(await page.getByText("Preparing your inventory…", { exact: true }).count(), 0, "no progress display is left");
    await chooseInSideMenu(page, "inventorylist", "the inventory");
    await waitForTitle(page, "Inventory");
    // The inventory's own header heads the category headers.
    const shipped = page.locator(categories).filter({ hasNotText: /^Inventory/ });
    if (answer === "Yes") {
      await shipped.filter({ hasText: "Clothing" }).waitFor();
      console.log("ok - Yes loads the shipped items into the inventory");
    } else {
      await settled(page);
      expectEqual(await shipped.count(), 0, "No leaves the inventory without categories");
      console.log("ok - No leaves the inventory empty");
    }
    await app.stop(`the home answered ${answer} ends cleanly`);
  }
}
