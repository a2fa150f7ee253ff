// Sync between two homes through one sync folder, seen on an open list.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import {
  STEP_TIMEOUT, config, fail, itemRowsAre, tapCenter, untilDone, waitForTitle, waitOnScreen,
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
  runSyncPeer(other, cloud, "add-item");
  await page.getByText("Syncing with your other devices…", { exact: true }).waitFor({ timeout: 2 * STEP_TIMEOUT });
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
