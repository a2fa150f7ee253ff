// The all-lists archive: what an export holds and where it goes, and an import's lists, progress,
// pauses, reminders, photos and announcements, also for archives of older or broken form.
#include <functional>
#include <random>
#include <set>
#include <tuple>
#include <utility>

#include "foundation/settings_manager.h"
#include "model/archive_writer.h"
#include "platform/coding/decoder.h"
#include "platform/coding/encoder.h"
#include "platform/coding/gzip.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/view_controller.h"
#include "support/archive/archive_fixture.h"
#include "support/archive/import_child.h"
#include "support/model/recording_sync_presenter.h"
#include "support/platform/image/picture.h"
#include "support/platform/store/full_disk.h"
#include "support/platform/ui/ui_test_support.h"

namespace archivetest {
namespace {

using plat::coding::ArchiveValue;

const std::vector<std::string> kAnnounced = {"sendPacklistsChanged", "sendMostCurrentPacklistDates",
                                             "updateSpotlightIndex", "updateShortcutItemsOnMainActor"};

class AllListsTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        SettingsManager::shared().setExportPacklistImagesForSharing(false);
        stage.show(screen);
    }

    // Lists "Alps" and "Beach" (that order), both planning one photographed tent; the beach also socks.
    void twoTrips() {
        auto camping = savedCategory("Camping", 1);
        auto clothes = savedCategory("Clothes", 2);
        tent = savedItem("Tent", camping);
        setPhoto(tent, "tent photo");
        socks = savedItem("Socks", clothes);
        auto alps = savedList("Alps");
        alps->setSortOrder(1.0);
        plan(alps, tent, 1);
        auto beach = savedList("Beach");
        beach->setSortOrder(2.0);
        plan(beach, tent, 1);
        plan(beach, socks, 2, 1);
        save();
    }

    // An all-lists archive as any writer makes it: `count` under "listsCount" (none: left out), the
    // lists under "listsData_<index>" for the given indexes, or as one "listsData" array.
    Bytes archiveOf(const std::vector<HolidayListPtr>& lists, std::optional<std::int64_t> count,
                    const std::vector<int>& indexes, bool asArray = false,
                    const std::map<std::string, std::string>& photos = {},
                    std::optional<std::string> countAsText = std::nullopt) {
        plat::coding::Encoder coder;
        KITEntityArchiver archiver(coder);
        if (count) coder.encodeInt("listsCount", *count);
        if (countAsText) coder.encodeString("listsCount", *countAsText);
        if (asArray) {
            std::vector<const plat::coding::Codable*> records;
            for (const auto& list : lists) records.push_back(archiver.record(list));
            coder.encodeArray("listsData", records);
        } else {
            for (std::size_t i = 0; i < lists.size(); ++i)
                archiver.encodeObject("listsData_" + std::to_string(indexes[i]), lists[i]);
        }
        std::vector<std::pair<ArchiveValue, ArchiveValue>> entries;
        for (const auto& [key, photo] : photos)
            entries.emplace_back(ArchiveValue(key), ArchiveValue(Bytes(photo.begin(), photo.end())));
        coder.encodeValue("listsImages", ArchiveValue::dictionary(std::move(entries)));
        return *plat::coding::gzipCompress(coder.encodedData());
    }

    struct Import {
        std::vector<std::string> labels;  // the progress text at each step, "" once it has gone
        bool done = false;
    };
    // Starts an import with a screen for the progress; the caller moves the clock.
    std::shared_ptr<Import> startImport(const Bytes& bytes) {
        auto state = std::make_shared<Import>();
        manager->importListsArchive(bytes, screen, [state] { state->done = true; });
        return state;
    }
    std::string label() {
        auto display = plat::ui::ProgressDisplay::forView(screen->view());
        return display ? display->text() : "";
    }
    std::set<std::string> listNames() {
        std::set<std::string> names;
        for (const auto& list : HolidayListDAO::fetchAllLists()) names.insert(list->name().value_or("?"));
        return names;
    }
    std::size_t savedLists() { return HolidayListDAO::fetchAllLists().size(); }
    std::vector<std::string> listsInOrder() {
        std::vector<std::string> names;
        for (const auto& list : HolidayListDAO::fetchAllLists()) names.push_back(list->name().value_or("?"));
        return names;
    }
    // Runs the import to its end (the file is checked off the main thread), the progress text each
    // time it changed on the way, "" once it has gone.
    std::vector<std::string> labelsUntilTheEnd(const std::shared_ptr<Import>& import) {
        std::vector<std::string> seen{label()};
        EXPECT_TRUE(pumpUntil(
            [&] {
                if (label() != seen.back()) seen.push_back(label());
                return import->done;
            },
            // Half the pause between lists: a list read as the clock moves (its post from the
            // worker can land during a step) never shares a step with the next one.
            0.05));
        runQueue();
        if (label() != seen.back()) seen.push_back(label());
        return seen;
    }
    // The alert on view as "title | message", "" for none; it is closed.
    std::string takeAlert() {
        stage.host.advance(1);
        auto alert = stage.host.visibleAlert();
        if (!alert) return "";
        std::string text = alert->alertTitle().value_or("") + " | " + alert->message().value_or("");
        stage.host.chooseAlertAction("OK");
        stage.host.advance(1);
        return text;
    }

    EntryPtr tent, socks;
    uitest::Stage stage;
    std::shared_ptr<plat::ui::ViewController> screen = plat::ui::make<plat::ui::ViewController>();
};

// ---- export ----

TEST_F(AllListsTest, AnExportHoldsEveryListInOrderAndThePhotosOnlyWhenTheyGoAlong) {
    twoTrips();
    struct Case {
        bool photos;
        std::map<std::string, std::string> expected;
    };
    setPhoto(tent, testing_support::pngPictureText(3));
    save();
    const Case cases[] = {{false, {}}, {true, {{"Camping_-_Tent", testing_support::pngPictureText(3)}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photos ? "with photos" : "without photos");
        SettingsManager::shared().setExportPacklistImagesForSharing(c.photos);
        std::optional<std::string> path = manager->exportAllLists();
        ASSERT_TRUE(path);
        EXPECT_EQ(fs::path(*path), plat::rt::paths::tmp() / "Packing lists_2024-05-17-083015.kitl");
        plat::coding::Decoder decoder = KITArchiveCoding::openGzippedArchive(slurp(*path));
        ASSERT_TRUE(decoder.ok()) << decoder.error();
        EXPECT_EQ(decoder.decodeInteger("listsCount"), 2) << decoder.error();
        EXPECT_TRUE(decoder.containsValueForKey("listsData_0"));
        EXPECT_TRUE(decoder.containsValueForKey("listsData_1"));
        EXPECT_FALSE(decoder.containsValueForKey("listsData_2"));
        ArchiveValue photos = decoder.decodeValue("listsImages");
        ASSERT_TRUE(photos.entries()) << "always a dictionary";
        std::map<std::string, std::string> found;
        for (const auto& [key, value] : *photos.entries())
            found[*key.string()] = std::string(value.data()->begin(), value.data()->end());
        EXPECT_EQ(found, c.expected) << "the tent of both lists is one photo";
    }

    // Read back: both lists in their order, on top of those there, the shared tent found, not made again.
    const auto before = census();
    auto import = startImport(slurp(*manager->exportAllLists()));
    labelsUntilTheEnd(import);
    ASSERT_TRUE(import->done);
    EXPECT_EQ(census()["lists"], before.at("lists") + 2);
    EXPECT_EQ(census()["items"], before.at("items"));
    EXPECT_EQ(listsInOrder(), (std::vector<std::string>{"Alps", "Beach", "Alps", "Beach"}))
        << "the first list of the file shows first, as where it was exported";
    EXPECT_EQ(takeAlert(), "") << "every list came in";
}

TEST_F(AllListsTest, AnExportWithoutListsCountsNoneAndAFailedWriteGivesNoFile) {
    std::optional<std::string> path = manager->exportAllLists();
    ASSERT_TRUE(path);
    plat::coding::Decoder decoder = KITArchiveCoding::openGzippedArchive(slurp(*path));
    EXPECT_EQ(decoder.decodeInteger("listsCount"), 0);
    EXPECT_FALSE(decoder.containsValueForKey("listsData_0"));
    ArchiveValue photos = decoder.decodeValue("listsImages");
    ASSERT_TRUE(photos.entries());
    EXPECT_TRUE(photos.entries()->empty());

    // A folder where the file would go: nothing written, so nothing to share.
    setNow(kNow + std::chrono::seconds(1));
    const fs::path blocked = plat::rt::paths::tmp() / "Packing lists_2024-05-17-083016.kitl";
    fs::create_directories(blocked / "inside");
    EXPECT_EQ(manager->exportAllLists(), std::nullopt);
    EXPECT_TRUE(fs::is_directory(blocked / "inside")) << "the folder is left as it was";
}

// ---- import ----

TEST_F(AllListsTest, EachListCountsUpAfterAPauseAndTheDisplayGoesAtTheEnd) {
    twoTrips();
    auto third = savedList("Canyon");
    third->setSortOrder(3.0);
    save();
    const Bytes bytes = archiveOf(HolidayListDAO::fetchAllLists(), 3, {0, 1, 2});
    services.log->clear();
    auto& queue = plat::rt::MainQueue::shared();
    auto import = startImport(bytes);
    EXPECT_EQ(label(), "Importing lists") << "shown while the file is read off the main thread";
    ASSERT_TRUE(pumpUntil([&] { return label() != "Importing lists"; }));
    std::vector<std::string> labels{label()};
    // Nothing is in the store before the last list has been read: the lists are saved together.
    std::vector<std::size_t> saved{savedLists()};
    for (int step = 0; step < 2; ++step) {
        queue.advance(0.1);
        labels.push_back(label());
        saved.push_back(savedLists());
    }
    // After the last pause the lists are written (off the main thread), then the display goes.
    queue.advance(0.1);
    ASSERT_TRUE(pumpUntil([&] { return import->done; }));
    labels.push_back(label());
    saved.push_back(savedLists());
    EXPECT_EQ(labels, (std::vector<std::string>{"Importing lists (1 / 3)", "Importing lists (2 / 3)",
                                                "Importing lists (3 / 3)", ""}));
    EXPECT_EQ(saved, (std::vector<std::size_t>{3, 3, 3, 6}));
    queue.runUntilIdle();
    EXPECT_EQ(savedLists(), 6u);
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_EQ(services.log->calls(), kAnnounced) << "the new lists reach the bridge, the search and the quick actions";
}

TEST_F(AllListsTest, ArchivesOfOtherFormsImportWhatTheyHold) {
    twoTrips();
    const std::string damaged = "This file could not be read | The file is damaged. Nothing was imported.";
    const auto lists = HolidayListDAO::fetchAllLists();
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::string> labels;  // the progress text as it changed
        std::size_t imported;
        std::string alert;  // what the user is told at the end
    };
    const std::vector<Case> cases = {
        {"no count", archiveOf(lists, std::nullopt, {0, 1}), {"Importing lists", ""}, 2, ""},
        {"count 0", archiveOf(lists, 0, {0, 1}), {"Importing lists", ""}, 2, ""},
        // A count no writer makes is damage, never a number in a message.
        {"count below zero", archiveOf(lists, -5, {0, 1}), {"Importing lists", ""}, 0, damaged},
        {"huge count", archiveOf(lists, 1LL << 40, {0, 1}), {"Importing lists", ""}, 0, damaged},
        {"count of 2^62", archiveOf(lists, 1LL << 62, {0, 1}), {"Importing lists", ""}, 0, damaged},
        {"count as text", archiveOf(lists, std::nullopt, {0, 1}, false, {}, "2"), {"Importing lists", ""}, 0, damaged},
        {"gap at index 1",
         archiveOf(lists, 2, {0, 2}),
         {"Importing lists", "Importing lists (1 / 2)", ""},
         1,
         "Import all lists | 1 of the 2 lists in this file were imported. The others are missing from the file."},
        {"older array", archiveOf(lists, 2, {}, true), {"Importing lists", ""}, 2, ""},
        {"no lists, counted", archiveOf({}, 0, {}), {"Importing lists", ""}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = savedLists();
        auto import = startImport(c.bytes);
        EXPECT_EQ(labelsUntilTheEnd(import), c.labels);
        EXPECT_EQ(savedLists(), before + c.imported);
        EXPECT_EQ(takeAlert(), c.alert);
    }
}

TEST_F(AllListsTest, PhotosAndFutureRemindersFollowTheLists) {
    twoTrips();
    const std::string newerPhoto = testing_support::pngPictureText(1), olderPhoto = testing_support::pngPictureText(2);
    auto lists = HolidayListDAO::fetchAllLists();
    lists[0]->setNotificationDate(kNow + std::chrono::hours(24));
    lists[1]->setNotificationDate(kNow - std::chrono::hours(1));
    save();
    const Bytes bytes = archiveOf(lists, 2, {0, 1}, false, {{"Camping_-_Tent", newerPhoto}});
    const Bytes legacy = archiveOf(lists, 2, {}, true, {{"Camping_-_Tent", olderPhoto}});
    for (const auto* archive : {&bytes, &legacy}) {
        const std::size_t reminders = services.notifications->sent().size();
        // The reminder comes after the import has ended, as work of its own.
        std::optional<std::size_t> sentAtTheEnd;
        bool done = false;
        manager->importListsArchive(*archive, screen, [this, &sentAtTheEnd, &done] {
            sentAtTheEnd = services.notifications->sent().size();
            done = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return done; }, 0.1));
        runQueue();
        EXPECT_EQ(sentAtTheEnd, reminders);
        const auto sent = services.notifications->sent();
        ASSERT_EQ(sent.size(), reminders + 1) << "only the future one";
        EXPECT_EQ(sent.back().fireDate, kNow + std::chrono::hours(24));
        EXPECT_NE(sent.back().identifier, lists[0]->uuid()) << "the imported copy's, not the original's";
    }
    EXPECT_EQ(photoOf(tent), olderPhoto);
}

// A photo whose bytes are no picture never takes an item's photo; the person hears how many were
// skipped, and the lists and the sound photos come in.
TEST_F(AllListsTest, PhotosThatAreNoPicturesAreSkippedAndCounted) {
    twoTrips();
    const Bytes sound = testing_support::pngPicture(40);
    Bytes truncated = sound;
    truncated.resize(truncated.size() / 2);
    const std::string photoOfSocks = testing_support::pngPictureText(90);
    const Bytes bytes = archiveOf(HolidayListDAO::fetchAllLists(), 2, {0, 1}, false,
                                  {{"Camping_-_Tent", "<html>no picture</html>"},
                                   {"Clothes_-_Socks", photoOfSocks},
                                   {"Camping_-_Stove", std::string(truncated.begin(), truncated.end())}});
    auto stove = savedItem("Stove", tent->category());
    setPhoto(socks, "socks photo");
    save();
    const std::size_t before = savedLists();
    labelsUntilTheEnd(startImport(bytes));
    EXPECT_EQ(savedLists(), before + 2);
    EXPECT_EQ(photoOf(tent), "tent photo") << "kept";
    EXPECT_EQ(photoOf(stove), "<none>");
    EXPECT_EQ(photoOf(socks), photoOfSocks) << "replaced";
    EXPECT_EQ(takeAlert(),
              "Import photos | Photos skipped: 2. Their data is no picture, so the items keep the photos they had.");
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(AllListsTest, DataThatIsNoAllListsArchiveIsSaidAndSavesNothing) {
    twoTrips();
    const auto before = census();
    plat::coding::Encoder other;
    other.encodeInt("something", 1);
    const std::string notList = "This file could not be read | It is not a packing list file. Nothing was imported.";
    const std::string damaged = "This file could not be read | The file is damaged. Nothing was imported.";
    const std::vector<std::tuple<const char*, Bytes, std::string>> cases = {
        {"empty", {}, notList},
        {"not gzip", Bytes{'h', 'e', 'l', 'l', 'o'}, notList},
        {"gzip of no archive", *plat::coding::gzipCompress(Bytes{'h', 'e', 'l', 'l', 'o'}), notList},
        {"archive without lists", *plat::coding::gzipCompress(other.encodedData()), notList},
        {"half an archive",
         [&] {
             Bytes whole = archiveOf(HolidayListDAO::fetchAllLists(), 2, {0, 1});
             return Bytes(whole.begin(), whole.begin() + whole.size() / 2);
         }(),
         damaged},
    };
    for (const auto& [what, bytes, alert] : cases) {
        SCOPED_TRACE(what);
        services.log->clear();
        auto import = startImport(bytes);
        labelsUntilTheEnd(import);
        EXPECT_TRUE(import->done);
        EXPECT_EQ(label(), "");
        EXPECT_EQ(takeAlert(), alert);
        EXPECT_EQ(census(), before);
        EXPECT_EQ(services.log->calls(), std::vector<std::string>{});
    }
}

// The disk refuses the import's one write: the person is told why and that nothing was imported,
// and once there is room again the store holds what it held before.
TEST_F(AllListsTest, AnImportTheDiskRefusesIsSaidAndStoresNothing) {
    testing_support::FullDisk disk;
    helper().resetForTesting();
    openStore();  // writing through the disk from now on
    auto presenter = std::make_shared<RecordingSyncPresenter>();
    KITSyncPresenter::install(presenter);
    std::shared_ptr<void> uninstall(nullptr, [](void*) { KITSyncPresenter::install(nullptr); });
    twoTrips();
    const Bytes bytes = archiveOf(HolidayListDAO::fetchAllLists(), 2, {0, 1});
    const auto before = census();

    disk.setFull(true);
    auto import = startImport(bytes);
    labelsUntilTheEnd(import);
    EXPECT_TRUE(import->done);
    EXPECT_GT(disk.refusedWrites(), 0);
    EXPECT_EQ(presenter->whats(), std::vector<std::string>{"alert Not Saved / The device's storage is full.\n"
                                                           "Nothing was imported."});
    EXPECT_EQ(takeAlert(), "") << "no word of lists imported";
    disk.setFull(false);
    restart();
    EXPECT_EQ(census(), before);
}

TEST_F(AllListsTest, AListRefusedPartWayKeepsNothingOfTheFile) {
    twoTrips();
    // Lists 0 and 2 are sound; under index 1 sits an item, not a list.
    plat::coding::Encoder coder;
    KITEntityArchiver archiver(coder);
    const auto lists = HolidayListDAO::fetchAllLists();
    coder.encodeInt("listsCount", 3);
    archiver.encodeObject("listsData_0", lists[0]);
    archiver.encodeObject("listsData_1", tent);
    archiver.encodeObject("listsData_2", lists[1]);
    const Bytes bytes = *plat::coding::gzipCompress(coder.encodedData());
    const auto before = census();
    auto import = startImport(bytes);
    labelsUntilTheEnd(import);
    EXPECT_EQ(takeAlert(), "This file could not be read | The file is damaged. Nothing was imported.");
    EXPECT_EQ(census(), before) << "not even list 0";
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(AllListsTest, AnImportKilledAnywhereLeavesNoneOrAllOfItsLists) {
    // Twenty lists of three items each, exported as one file.
    auto camping = savedCategory("Camping", 1);
    std::vector<EntryPtr> items;
    for (int i = 0; i < 6; ++i) items.push_back(savedItem("Gear " + std::to_string(i), camping));
    for (int i = 0; i < 20; ++i) {
        auto list = savedList("Trip " + std::to_string(i));
        for (int k = 0; k < 3; ++k) plan(list, items[(i + k) % items.size()], 1 + k);
    }
    save();
    const std::string file = *manager->exportAllLists();
    std::mt19937 random(std::random_device{}());
    // Every turn of the import's loop is a kill point: the check's return, each list, the save.
    std::vector<int> killAfter = {0, 1, 2, 10, 20, 21, 22};
    for (int i = 0; i < 5; ++i) killAfter.push_back(std::uniform_int_distribution<int>(0, 24)(random));
    // And once never: on a slow machine timers add turns, so no fixed turn is sure to come after the save.
    killAfter.push_back(-1);
    std::set<std::size_t> seen;
    for (int turns : killAfter) {
        SCOPED_TRACE(turns < 0 ? std::string("not killed") : "killed after turn " + std::to_string(turns));
        const fs::path home = plat::rt::paths::tmp() / ("kill-" + std::to_string(seen.size()) + "-" +
                                                        std::to_string(turns) + "-" + std::to_string(random()));
        fs::create_directories(home);
        const auto lines = runChild({"import", home.string(), file}, turns);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "started");
        const auto counted = runChild({"count", home.string()});
        ASSERT_EQ(counted.size(), 1u);
        const std::size_t lists = std::stoul(counted.front());
        EXPECT_TRUE(lists == 0 || lists == 20) << lists << " lists after the restart";
        if (std::find(lines.begin(), lines.end(), "done") != lines.end()) {
            EXPECT_EQ(lists, 20u);
        }
        seen.insert(lists);
    }
    EXPECT_TRUE(seen.count(0)) << "some kill came before the save";
    EXPECT_TRUE(seen.count(20)) << "some import ended";
}

TEST_F(AllListsTest, WithoutAScreenTheSameListsImportWithoutAnyDisplay) {
    twoTrips();
    const Bytes bytes = archiveOf(HolidayListDAO::fetchAllLists(), 2, {0, 1});
    bool done = false;
    manager->importListsArchive(bytes, nullptr, [&done] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }, 0.1));
    EXPECT_EQ(savedLists(), 4u);
}

}  // namespace
}  // namespace archivetest
