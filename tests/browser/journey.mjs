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
// $KITLIST_SEED_TAP_HOME the one that writes the tap timing's home (tests/pack/kitlist-seed-tap-home),
// $KITLIST_WATCHPEER the watch's stand-in, $KITLIST_SYNC_PEER the other home of the sync block and
// $KITLIST_FAKE_FILE_HOSTING the tests' file-hosting service.
//
// Exit status 0 when every step passed; 77 (skipped) only when Chromium cannot start because this
// machine gives it no sandbox to run in.
import { appJourney } from "./journeys/app.mjs";
import { looksJourney } from "./journeys/looks.mjs";
import { dropsJourney, takeoverJourney, csvJourney } from "./journeys/drops.mjs";
import { chooserJourney, signInJourney } from "./journeys/file_hosting.mjs";
import { searchJourney, widgetIconJourney, widgetJourney } from "./journeys/home_strip.mjs";
import { selectionJourney } from "./journeys/inventory.mjs";
import { endingJourney, fileImportJourney, listsJourney } from "./journeys/lists.mjs";
import { cameraJourney, packScreenJourney, rowScreensJourney, watchDetailsJourney } from "./journeys/pack.mjs";
import { reminderCentreJourney, reminderTimeJourney, remindersJourney } from "./journeys/reminders.mjs";
import { settingsDataJourney, settingsJourney, settingsSignInJourney } from "./journeys/settings.mjs";
import { exportJourney, sharingJourney, stalledExportJourney } from "./journeys/sharing.mjs";
import { shellJourney } from "./journeys/shell.mjs";
import { Skip, config, fail, session } from "./journeys/support.mjs";
import { cloudSyncJourney, syncFirstStartJourney } from "./journeys/sync.mjs";
import { quickTapsJourney, tapsJourney } from "./journeys/taps.mjs";
import { touchesJourney, widgetImportJourney } from "./journeys/touches.mjs";
import { datesTypedJourney, namesTypedAtOnceJourney, searchTypedJourney } from "./journeys/typing.mjs";

[config.app, config.demo, config.reminder, config.pack] = process.argv.slice(2, 6);
if (!config.app || !config.demo) {
  console.error("usage: node journey.mjs <kitlist> <shell demo program> [<reminder demo program>] [<pack demo program>]");
  process.exit(2);
}

// A block that needs a program the command line did not name.
const needs = (program, why, block) => (s) => (program ? block(s) : skipBlock(why));

const BLOCKS = {
  app: appJourney,
  lists: listsJourney,
  files: fileImportJourney,
  ending: endingJourney,
  shell: shellJourney,
  "reminder-centre": needs(config.reminder, "no reminder demo program", reminderCentreJourney),
  pack: needs(config.pack, "no pack demo program", packScreenJourney),
  "row-screens": needs(config.pack, "no pack demo program", rowScreensJourney),
  camera: needs(config.pack, "no pack demo program", cameraJourney),
  "watch-details": watchDetailsJourney,
  reminders: remindersJourney,
  "reminder-time": reminderTimeJourney,
  search: searchJourney,
  widget: widgetJourney,
  "widget-icon": widgetIconJourney,
  drops: dropsJourney,
  chooser: chooserJourney,
  settings: settingsJourney,
  takeover: takeoverJourney,
  csv: csvJourney,
  cloudsync: cloudSyncJourney,
  "sync-first-start": syncFirstStartJourney,
  signin: signInJourney,
  selection: selectionJourney,
  "settings-data": settingsDataJourney,
  "settings-signin": settingsSignInJourney,
  sharing: sharingJourney,
  export: exportJourney,
  "export-stalled": stalledExportJourney,
  taps: tapsJourney,
  "quick-taps": quickTapsJourney,
  touches: touchesJourney,
  "widget-import": widgetImportJourney,
  "typed-names": namesTypedAtOnceJourney,
  "typed-dates": datesTypedJourney,
  "typed-search": searchTypedJourney,
  "looks-en": (s) => looksJourney(s, "en"),
  "looks-de": (s) => looksJourney(s, "de"),
  "looks-tr": (s) => looksJourney(s, "tr"),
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
