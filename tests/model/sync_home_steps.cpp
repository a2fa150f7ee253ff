/*
 * Interprets a list of step words against the process-wide store, main queue and settings, in one
 * loop that takes a step's arguments from the words after it. Edits go through the default context
 * and are saved before the next step starts. Syncing asks the store for a merge, then turns the
 * engine and the virtual clock until enough merge-finished notifications have been counted. The
 * first step that fails ends the run, and its message replaces the output gathered so far. Serving
 * calls the same function again for each input line, so the open store carries over from line to
 * line.
 */
#include "sync_home_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

#include "foundation/settings_manager.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/kit_category.h"
#include "model/kitlist_pro_data_initializer.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/services/sync/baseline.h"
#include "platform/store/predicate.h"
#include "platform/store/store.h"

namespace {

// Null stands both for no match and for several, so a caller's "no item" can also mean that two
// objects share the uuid.
template <class T>
std::shared_ptr<T> byUuid(const std::string& uuid) {
    plat::store::FetchRequest request(T::kEntityName);
    request.predicate = plat::store::Key("uuid") == uuid;
    auto found = KITCoreDataHelper::shared().defaultContext()->fetchAs<T>(request);
    return found.size() == 1 ? found.front() : nullptr;
}

// An absent value prints as "-" and an empty one as nothing, so the two stay apart in a dump.
std::string text(const std::optional<std::string>& v) { return v ? *v : "-"; }
std::string flag(const std::optional<bool>& v) { return v ? (*v ? "yes" : "no") : "-"; }
// std::to_string writes six decimals: a weight of 0.25 prints as 0.250000, and tests look for that
// text.
std::string number(const std::optional<double>& v) { return v ? std::to_string(*v) : "-"; }

// Tests compare whole dumps of different homes as text, so objects are named by uuid and an item's
// category by the category's uuid.
std::string dump() {
    auto context = KITCoreDataHelper::shared().defaultContext();
    std::vector<std::string> lines;
    for (const auto& c : context->fetchAs<KITCategory>(plat::store::FetchRequest(KITCategory::kEntityName)))
        lines.push_back("category " + text(c->uuid()) + " " + text(c->germanName()) + "|" + text(c->englishName()) +
                        " edited " + flag(c->edited()) + " hidden " + flag(c->hidden()));
    for (const auto& e : context->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName))) {
        auto c = e->category();
        lines.push_back("item " + text(e->uuid()) + " " + text(e->germanName()) + "|" + text(e->englishName()) +
                        " edited " + flag(e->edited()) + " hidden " + flag(e->hidden()) + " weight " +
                        number(e->weight()) + " notes " + text(e->notes()) + " in " +
                        (c ? text(c->uuid()) : std::string("-")));
    }
    // The fetches ask for no order; without the sort, two homes with equal content could print
    // different text.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace

// Steps before a failing one stay done and saved. Each call counts merges from zero with an
// observer of its own, also when serving calls it again.
bool runHomeSteps(const std::vector<std::string>& steps, std::string& out) {
    auto failed = [&out](const std::string& why) {
        out = why;
        return false;
    };
    auto& queue = plat::rt::MainQueue::shared();
    auto& store = KITCoreDataHelper::shared();
    // A call made while serving finds the store open and skips the setup.
    if (!store.storeReady()) store.setupCoreDataStack();
    if (!store.storeReady()) return failed("the store could not be opened");
    int merges = 0;
    auto observation = plat::rt::NotificationCenter::defaultCenter().addObserver(
        KITCoreDataHelperMergeFinishedNotification, [&merges](const plat::rt::Notification&) { ++merges; });
    // Runs the engine and the (virtual) clock until `wanted` merges have ended.
    auto runUntil = [&](int wanted) {
        // At most 200 turns of half a second, so 100 virtual seconds, before the caller reports a
        // merge that did not end.
        for (int i = 0; i < 200 && merges < wanted; ++i) {
            if (auto e = store.ensemble()) e->waitUntilIdle();
            queue.runUntilIdle();
            queue.advance(0.5);
        }
        return merges >= wanted;
    };
    auto save = [&] { return store.saveDefaultContextToPersistentStoreAndWait(); };

    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string& step = steps[i];
        // Moves the loop's own index past the word it takes: for "weight U 0.25" two calls bring i
        // from 0 to 2, and the loop goes on at 3. A word missing at the end of the list comes back
        // as an empty string, not as a failure.
        auto arg = [&]() -> std::string { return i + 1 < steps.size() ? steps[++i] : std::string(); };
        if (step == "load") {
            // A fresh installation's load of the shipped inventory.
            SettingsManager::shared().localDefaults.setBool(false, kDataFilledKey);
            auto loader = std::make_shared<KitlistProDataInitializer>(KITS_FRESH_INSTALL);
            loader->initializeData();
            queue.runUntilIdle();
        } else if (step == "sync") {
            auto& defaults = plat::rt::UserDefaults::standard();
            defaults.setBool(true, "iCloudOn");
            defaults.synchronize();
            // Read before the store is asked for anything, so a merge that ends during the calls
            // below still counts. With 3 merges so far, the step waits for the 4th and then for
            // the 5th.
            const int before = merges;
            if (!store.ensembleReady()) {
                store.handleICloudAvailability(true, false);
                if (!store.ensembleReady()) return failed("the sync folder cannot be used");
            } else {
                store.syncWithICloud(false);
            }
            if (!runUntil(before + 1)) return failed("the merge did not end");
            // Asked for only after the first merge has ended, so it starts from what that one left
            // in the store.
            store.syncWithICloud(false);
            if (!runUntil(before + 2)) return failed("the second merge did not end");
        } else if (step == "rename-category") {
            // The two names are initialised from left to right, so the uuid takes the first word
            // and the name the second.
            const std::string uuid = arg(), name = arg();
            auto c = byUuid<KITCategory>(uuid);
            if (!c) return failed("no category " + uuid);
            c->setEnglishName(name);
            c->setEdited(true);
            if (!save()) return failed("not saved");
        } else if (step == "delete-item") {
            const std::string uuid = arg();
            auto e = byUuid<Entry>(uuid);
            if (!e) return failed("no item " + uuid);
            store.defaultContext()->deleteObject(e);
            if (!save()) return failed("not saved");
        } else if (step == "new-item") {
            const std::string uuid = arg(), name = arg();
            auto e = store.defaultContext()->insert<Entry>();
            // The uuid has to be free: with two items under one uuid, byUuid would find neither
            // for later steps.
            e->setUuid(uuid);
            e->setEnglishName(name);
            e->setShouldBeSaved(true);
            if (!save()) return failed("not saved");
        } else if (step == "import-items") {
            const std::string prefix = arg();
            // Text that is no number counts as 0: nothing is inserted and the step still succeeds.
            const long count = std::strtol(arg().c_str(), nullptr, 10);
            for (long n = 0; n < count; ++n) {
                auto e = store.defaultContext()->insert<Entry>();
                e->setUuid(prefix + std::to_string(n));
                e->setEnglishName("Imported item " + std::to_string(n));
                e->setNotes("imported in a batch of " + std::to_string(count));
                // Weights run from 0 to 4.9 and repeat every 50 items, so items 0 and 50 both
                // weigh 0.
                e->setWeight(0.1 * static_cast<double>(n % 50));
                e->setShouldBeSaved(true);
            }
            if (!save()) return failed("not saved");
        } else if (step == "delete-items") {
            const std::string prefix = arg();
            auto context = store.defaultContext();
            for (const auto& e : context->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName)))
                if (e->uuid() && e->uuid()->rfind(prefix, 0) == 0) context->deleteObject(e);
            if (!save()) return failed("not saved");
        } else if (step == "baseline") {
            auto ensemble = store.ensemble();
            if (!ensemble) return failed("sync is not set up");
            // The baseline is written from here, straight on the store and the journal, so the
            // engine has to finish its own work first.
            ensemble->waitUntilIdle();
            const auto written = plat::sync::writeBaseline(*store.stackForTesting(), *store.syncJournal(),
                                                           plat::rt::paths::syncFolder() / ensemble->identifier());
            if (!written.ok) return failed("no baseline: " + written.error);
        } else if (step == "rename-item" || step == "weight" || step == "notes" || step == "hide") {
            const std::string uuid = arg();
            auto e = byUuid<Entry>(uuid);
            if (!e) return failed("no item " + uuid);
            // The second word is read only in the branch that needs it. "hide" has none, and
            // reading one for it would swallow the next step.
            if (step == "rename-item") e->setEnglishName(arg());
            if (step == "weight") e->setWeight(std::strtod(arg().c_str(), nullptr));
            if (step == "notes") e->setNotes(arg());
            if (step == "hide") e->setHidden(true);
            e->setEdited(true);
            if (!save()) return failed("not saved");
        } else if (step == "dump") {
            out += dump();
        } else if (step == "settle") {
            // What the running app does by itself: the watcher's arrivals, the merges they and the
            // saves ask for, the compaction another device's progress asks for, until nothing more
            // is due for a few (virtual) seconds.
            int quiet = 0;
            // Eight quiet turns in a row are 4 virtual seconds; the limit of 4000 turns is 2000
            // virtual seconds.
            for (int turn = 0; turn < 4000 && quiet < 8; ++turn) {
                const int before = merges;
                if (auto e = store.ensemble()) {
                    e->checkFolderNow();
                    e->waitUntilIdle();
                }
                queue.runUntilIdle();
                queue.advance(0.5);
                const double next = queue.nextDueTime();
                // What comes later than that (the folder's look every 30 s where it cannot be watched) is
                // not waited for.
                const bool idle = next < 0 || next > queue.now() + 20;
                // A merge, or a timer due within 20 s, starts the count again. At time 100,
                // something due at 115 keeps the home busy, while something due at 130 does not.
                quiet = merges == before && idle ? quiet + 1 : 0;
            }
            if (quiet < 8) return failed("the home did not settle");
        } else if (step == "die-in-baseline") {
            // A kill in the middle of the next baseline's writing: after its commit, before its file.
            plat::sync::setBaselinePlacingHookForTesting([](const std::filesystem::path&) { std::_Exit(9); });
        } else if (step == "serve") {
            // Runs as the app does, one line of steps from stdin at a time (then settles), printing
            // their output and "done"; ends at "quit" or the end of the input.
            char line[4096];
            // A line has to fit the buffer: a longer one would arrive in pieces, each run as a
            // line of its own.
            while (std::fgets(line, sizeof line, stdin)) {
                std::vector<std::string> words;
                std::string word;
                // Splits at spaces and newlines without any quoting, so an argument sent this way
                // cannot contain a space. Several spaces in a row give no empty words.
                for (const char* c = line; *c; ++c) {
                    if (*c == ' ' || *c == '\n') {
                        if (!word.empty()) words.push_back(std::exchange(word, {}));
                    } else {
                        word += *c;
                    }
                }
                // The last word when the input ends without a newline.
                if (!word.empty()) words.push_back(word);
                // Counts only when alone on its line; "dump quit" would fail as an unknown step.
                if (words == std::vector<std::string>{"quit"}) break;
                // An empty line therefore just settles. A dump on the line is taken before the
                // settling, not after it.
                words.push_back("settle");
                std::string said;
                if (!runHomeSteps(words, said)) {
                    std::printf("failed: %s\n", said.c_str());
                    std::fflush(stdout);
                    return failed(said);
                }
                // Dump lines end with a newline, so "done" stands on a line of its own, which is
                // what the reader looks for.
                std::printf("%sdone\n", said.c_str());
                // Output to a pipe is held back until the buffer fills; without the flush this
                // side would wait for the next line and the other for this answer.
                std::fflush(stdout);
            }
        } else if (step == "save-loop") {
            const std::string uuid = arg();
            auto e = byUuid<Entry>(uuid);
            if (!e) return failed("no item " + uuid);
            for (long n = 1;; ++n) {
                e->setNotes("note " + std::to_string(n));
                // The number is printed only after this save and the sync that follows, so whoever
                // has read "3" knows that three notes are in the store.
                if (!save()) return failed("not saved");
                store.syncWithICloud(false);
                if (auto en = store.ensemble()) en->waitUntilIdle();
                queue.runUntilIdle();
                queue.advance(2.5);
                std::printf("%ld\n", n);
                std::fflush(stdout);
            }
        } else {
            // A surplus word after a step's arguments ends up here too, since it is read as the
            // next step.
            return failed("unknown step " + step);
        }
    }
    // Lets engine work started by the last steps finish before the caller goes on or the process
    // ends.
    if (auto e = store.ensemble()) e->waitUntilIdle();
    queue.runUntilIdle();
    return true;
}
