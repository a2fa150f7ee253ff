// kitlist-sync-home: one home of the sync convergence test, on the data folder $KITLIST_HOME and the
// sync folder $KITLIST_SYNC_DIR, as a process of its own (the test kills it). The steps run in order:
//
//   load                      the shipped inventory, as a fresh installation loads it
//   sync                      switches sync on; attaches the first time, merges (twice, so what a
//                             merge changed here goes out too)
//   rename-category U NAME    a person's edits of the category or item with uuid U
//   rename-item U NAME
//   weight U KILOGRAMS
//   notes U TEXT
//   hide U
//   delete-item U
//   new-item U NAME           a person's new item
//   import-items P N          N new items with uuids P0 to P<N-1>, saved at once as an import does
//   delete-items P            deletes every item whose uuid starts with P, saved at once
//   baseline                  writes a baseline as compaction does once enough logs gathered
//   dump                      prints every category and item, one line each, sorted
//   settle                    runs as the app does by itself until nothing more is due: the
//                             watcher's arrivals, the merges and compaction they ask for
//   die-in-baseline           the process ends (status 9) in the middle of its next baseline:
//                             after the store took its number, before the file is placed
//   serve                     reads lines of steps from stdin, runs each line and settles, prints
//                             their output and "done"; ends at "quit"
//   save-loop U               saves notes of U again and again, syncing, printing each number once
//                             saved; never ends
//
// Exit status 0 when done; 1 with a message otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "support/model/model_test_services.h"
#include "sync_home_steps.h"

int main(int argc, char** argv) {
    plat::rt::paths::ensureCreated();
    // The bridge, the backups and the other services the app installs are not wanted here: recorders
    // stand in for them, so that the model's calls are not wiring faults.
    testing_support::ModelTestServices services;
    auto& queue = plat::rt::MainQueue::shared();
    queue.bindToCurrentThread();
    queue.setVirtualClock(true);
    std::string out;
    const bool ok = runHomeSteps(std::vector<std::string>(argv + 1, argv + argc), out);
    std::fputs(out.c_str(), ok ? stdout : stderr);
    if (!ok) std::fputs("\n", stderr);
    return ok ? 0 : 1;
}
