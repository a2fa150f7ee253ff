// Exports to the file-hosting folder against the fake service: which record clashes, the question and
// its answers, what each path uploads and deletes, and the share activities that run it all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/date_utils.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/reachability.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "model/shared_utils.h"
#include "platform/ui/controls.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/share_sheet.h"
#include "sharing/dropbox_activities.h"
#include "sharing/dropbox_api2_manager.h"
#include "support/archive/archive_fixture.h"
#include "support/file_hosting_fake.h"
#include "support/file_hosting_fake_client.h"
#include "support/platform/image/picture.h"
#include "support/platform/ui/ui_test_support.h"

namespace {

using archivetest::ArchiveTest;
using plat::services::FileHostingClient;
using plat::services::FileHostingTokens;
using testing_support::FakeFileHosting;

// Catches what an export's completion reports. The callback from sink() writes through this, so
// the object has to stay alive and in place until the completion has come or can no longer come.
struct ExportCall {
    // Counted rather than flagged, so a test can tell a completion that came twice from one that
    // came once, and 0 from an export that stayed silent.
    int calls = 0;
    bool nothingToReport = false;
    KITDropboxAPI2Manager::Error error;
    KITDropboxAPI2Manager::ExportCompletion sink() {
        return [this](bool flag, KITDropboxAPI2Manager::Error e) {
            ++calls;
            nothingToReport = flag;
            error = std::move(e);
        };
    }
};

// Wires the shared export manager to a fake service. The client hands each transfer to a function
// of this fixture, which runs it at once, holds it or gives it a thread. Time passes only when a
// test advances the stage, so a test decides when answers, retries and animations happen.
class DropboxExportTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        stage.emplace();
        root = stage->screen("root");
        stage->show(root);
        client = testing_support::linkedClientOf(fake, [this](std::function<void()> transfer) {
            // Threading wins over holding when both are set. With neither, the transfer runs
            // inside the call that started it, and its answer still needs the stage to advance.
            if (threadTransfers)
                threads.emplace_back(std::move(transfer));
            else if (holdTransfers)
                heldTransfers.push_back(std::move(transfer));
            else
                transfer();
        });
        // The provider reads `linked` each time it is asked, so a test can unlink the account
        // halfway through by setting the flag. The same goes for `online` below.
        KITDropboxAPI2Manager::setClientProvider([this] { return linked ? client : nullptr; });
        VQCommonUtils::setReachabilityFlagsProvider(
            [this] { return std::optional<ReachabilityFlags>(online ? reachability_flag::reachable : 0); });
        // The settings object is shared, so the photo option is put into a known state here. Tests
        // that expect a .kiti file switch it on themselves.
        SettingsManager::shared().setExportPacklistImagesForDropbox(false);
    }
    // The order matters. The providers go first because their lambdas capture this fixture. The
    // client is shut down and the stalls are released before the joins, as a thread stuck at the
    // fake would otherwise block them. The stage goes after the threads have ended.
    void TearDown() override {
        VQCommonUtils::setReachabilityFlagsProvider({});
        KITDropboxAPI2Manager::setClientProvider({});
        client->shutdown();
        fake.releaseStalls();
        // A thread already joined by joinTransferThreads() stays in the vector, hence the
        // joinable() test. One left unjoined would terminate the program when the vector is
        // destroyed.
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
        stage.reset();
        ArchiveTest::TearDown();
    }

    static KITDropboxAPI2Manager& dropbox() { return KITDropboxAPI2Manager::shared(); }
    // Lets the answers (and the client's retries) arrive.
    void finish() { stage->host.advance(20.0); }
    // Runs the transfers held so far and every one they lead to.
    void releaseTransfers() {
        // Holding ends before the first transfer runs, so whatever that transfer leads to goes
        // straight through instead of being queued again.
        holdTransfers = false;
        while (!heldTransfers.empty()) {
            auto held = std::move(heldTransfers);
            heldTransfers.clear();
            for (auto& transfer : held) transfer();
            finish();
        }
        finish();
    }
    // Lets a question come up (it is presented animated).
    void settle() { stage->host.advance(1.0); }
    // Runs the main queue, its clock standing still, until `done` (false after half a minute: a hang
    // guard, not a timing).
    bool pumpUntil(const std::function<bool()>& done) {
        // The limit uses real time because the stage's clock does not move in this loop; a limit
        // on that clock would not be reached.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            stage->host.settle();
            // The short real sleep gives the transfer threads a chance to reach the fake between
            // two looks at the condition.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Waits for the transfer threads started so far; false when they had not ended after half a minute
    // (the stalls are then let go so that the test ends).
    bool joinTransferThreads() {
        std::atomic<bool> joined{false}, timedOut{false};
        // A plain join cannot time out, so a second thread watches it: 300 waits of 100 ms make 30
        // seconds. After that it releases the stalls, which lets the joins below return, and the
        // result becomes false.
        std::thread guard([&] {
            for (int i = 0; i < 300 && !joined; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!joined) {
                timedOut = true;
                fake.releaseStalls();
            }
        });
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
        joined = true;
        guard.join();
        // Read after guard.join(), so the guard has finished and can no longer change the flag.
        return !timedOut;
    }

    // Turns the asynchronous listing into a plain return value. The callback writes to a local by
    // reference, so finish() has to bring the answer before the function returns. The error is
    // dropped; a test sees a failed listing only through the lists it gets.
    KITDropboxAPI2Manager::Lists listing(bool includeInventory = false) {
        KITDropboxAPI2Manager::Lists out;
        dropbox().listPackLists(includeInventory, [&](KITDropboxAPI2Manager::Lists lists,
                                                      KITDropboxAPI2Manager::Error) { out = std::move(lists); });
        finish();
        return out;
    }
    // Lists the folder, then exports against that result, as a caller with fresh records would. It
    // answers no question: if a record clashes, the returned `calls` is still 0. Tests use it for
    // the first export into a folder, where the completion arrives within finish().
    ExportCall exportNow(const HolidayListPtr& list, bool includeInventory = false) {
        ExportCall call;
        dropbox().exportList(listing(includeInventory), list, call.sink());
        finish();
        return call;
    }
    // The saved list "Trip" with one planned torch, packed `packed` times of 1.
    HolidayListPtr trip(int packed = 0, std::optional<std::string> photo = std::nullopt) {
        auto cat = savedCategory("Gear", 1);
        // Kept in the fixture so that tests can pack or hide the same item later.
        torch = savedItem("Torch", cat);
        if (photo) setPhoto(torch, *photo);
        auto l = savedList("Trip");
        plan(l, torch, 1, packed);
        save();
        return l;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& f : fake.files()) out.push_back(f.pathDisplay);
        // Sorted so that comparisons do not depend on the order in which the fake keeps its files.
        // Expected vectors have to be in sorted order too.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The path follows the list's present state: a new name or other packed counts give another
    // path. To refer to a file already uploaded, take its path before changing the list.
    static std::string fileOf(const HolidayListPtr& l, const char* ending = ".kit3") {
        return "/" + l->listFileBaseName() + ending;
    }
    std::shared_ptr<plat::ui::AlertController> alert() { return stage->host.visibleAlert(); }
    std::vector<std::string> actionTitles() {
        std::vector<std::string> out;
        if (alert())
            for (const auto& a : alert()->actions()) out.push_back(a->title().value_or(""));
        return out;
    }
    // Answers the question and then advances 20 seconds, so the export has normally ended on
    // return. Tests that look at an upload still under way call chooseAlertAction directly
    // instead.
    bool choose(const std::string& key) {
        bool chosen = stage->host.chooseAlertAction(localizedString(key));
        finish();
        return chosen;
    }

    FakeFileHosting fake;
    std::shared_ptr<FileHostingClient> client;
    bool linked = true;
    bool online = true;
    bool holdTransfers = false;
    // Filled while holdTransfers is set. Its size tells a test how many transfers are waiting, and
    // releaseTransfers() runs them.
    std::vector<std::function<void()>> heldTransfers;
    // Each transfer on a thread of its own (a stall at the fake then stalls no test).
    bool threadTransfers = false;
    std::vector<std::thread> threads;
    // Optional so that SetUp can build it after the base fixture and TearDown can destroy it
    // before the base fixture's own teardown.
    std::optional<uitest::Stage> stage;
    std::shared_ptr<uitest::Screen> root;
    EntryPtr torch;
};

// ---- the clash test ----

TEST_F(DropboxExportTest, TheFirstRecordOfTheSameListClashesAsNamesAndLegacyNamesSay) {
    // Pins the comparison by a table. Case and trailing spaces count, while composed and
    // decomposed accents, percent escapes and a colon replaced by a dash do not. A missing name
    // equals an empty one.
    struct Case {
        std::optional<std::string> local;
        std::optional<std::string> recordName;
        // When set, this decides alone. "Trip!" clashes with the legacy name "Trip" although the
        // record is called "whatever", and "Trip 2" does not clash with "Trip" although the
        // record's own name is equal.
        std::optional<std::string> legacyName;
        bool clashes;
    };
    const Case cases[] = {
        {"Trip", "Trip", {}, true},
        {"trip", "Trip", {}, false},
        {"Trip!", "whatever", "Trip", true},
        {"Trip 2", "Trip 2", "Trip", false},  // a legacy record is judged by its import name alone
        {"Caf\u00e9", "Cafe\u0301", {}, true},
        {"Cafe", "Caf\u00e9", {}, false},
        {"A _ B", "A%20_%20B", {}, true},
        {"A:B", "A-B", {}, true},
        {"Trip", "Trip ", {}, false},
        {std::nullopt, std::nullopt, {}, true},
        {std::nullopt, "", {}, true},
        {"", "Trip", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local.value_or("<none>") + " / " + c.recordName.value_or("<none>"));
        auto l = HolidayListDAO::createList();
        l->setName(c.local);
        KITJsonPackList record;
        record.name = c.recordName;
        record.originalImportName = c.legacyName;
        EXPECT_EQ(KITDropboxAPI2Manager::recordMatchesList(record, *l), c.clashes);
    }
}

// The round trip from list name to file name to record has to keep enough of the name to find the
// list again. Otherwise a second export would miss its own earlier file and ask nothing.
TEST_F(DropboxExportTest, TheRecordReadBackFromAListsOwnFileAlwaysClashes) {
    // The names are chosen to strain the file name: " _ " also separates the name from the counts,
    // as in "Trip _ 0-7.kit3", a colon and a slash do not fit a path part, and the last name has
    // spaces at both ends.
    for (const char* name : {"Trip", "A _ B", "Day: 1/2", "Caf\u00e9 \u2708", " spaced "}) {
        SCOPED_TRACE(name);
        auto l = savedList(name);
        auto record = KITJsonPackList::fromFileName(l->listFileBaseName() + ".kit3", archivetest::kNow);
        EXPECT_TRUE(KITDropboxAPI2Manager::recordMatchesList(record, *l)) << record.description();
    }
}

// ---- uploads ----

TEST_F(DropboxExportTest, AnEmptyFolderGetsOneListFileAndTheExportCountsAsDone) {
    auto l = trip();
    ExportCall call = exportNow(l);
    EXPECT_EQ(call.calls, 1);
    EXPECT_FALSE(call.nothingToReport);
    EXPECT_FALSE(call.error);
    EXPECT_EQ(paths(), std::vector<std::string>{fileOf(l)});
    // The bytes are the list's archive: reading them back gives the list.
    auto stored = fake.file(fileOf(l));
    // Fatal, since the next line dereferences the stored file. The other checks may fail without
    // harm to what follows.
    ASSERT_TRUE(stored);
    auto read = manager->decodeListArchive(std::vector<std::uint8_t>(stored->content.begin(), stored->content.end()));
    ASSERT_TRUE(read && read->packlist);
    EXPECT_EQ(read->packlist->name(), "Trip");
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(DropboxExportTest, WithoutAnAccountNothingIsAskedAndThereIsNothingToReport) {
    auto l = trip();
    // Unlinked after the list is saved. The completion still has to come once, so a waiting caller
    // is let go, and the flag tells it that there is neither a success nor a failure to show.
    linked = false;
    ExportCall call;
    dropbox().exportList(std::nullopt, l, call.sink());
    finish();
    EXPECT_EQ(call.calls, 1);
    EXPECT_TRUE(call.nothingToReport);
    EXPECT_FALSE(call.error);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(DropboxExportTest, PhotosGoAlongOnlyWhenTheSettingSaysSoAndTheListFileArrived) {
    struct Case {
        bool setting;
        // Counts within one export: 1 is the list file, 2 the photo file that follows it.
        int failingUpload;  // 0: none
        std::size_t uploads;
        bool failed;
        bool photoFile;
    };
    const Case cases[] = {
        {false, 0, 1, false, false},
        {true, 0, 2, false, true},
        {true, 1, 1, true, false},  // the list file failed: no photo file is sent
        {true, 2, 2, true, false},  // the photo file's outcome is the export's
    };
    auto cat = savedCategory("Gear", 1);
    auto lamp = savedItem("Lamp", cat);
    setPhoto(lamp, testing_support::pngPictureText(8));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.setting) + " failing " + std::to_string(c.failingUpload));
        // Each case gets a list name of its own, so files left by earlier cases cannot be mistaken
        // for this one's.
        auto l = savedList("Photos " + std::to_string(++n));
        plan(l, lamp, 1);
        save();
        SettingsManager::shared().setExportPacklistImagesForDropbox(c.setting);
        // The fake numbers its uploads across the whole test, so the fault needs this offset. The
        // first two cases make 1 and 2 uploads; the third therefore starts from 3 and fails upload
        // 4, and the fourth starts from 4 and fails upload 6.
        const int uploadsBefore = fake.count("files/upload");
        if (c.failingUpload)
            fake.fault("files/upload", uploadsBefore + c.failingUpload,
                       FakeFileHosting::Script(FakeFileHosting::Fault::conflict, "path/disallowed_name/"));
        ExportCall call;
        // Without records there is nothing to clash with, so the export goes straight to the
        // upload.
        dropbox().exportList(std::nullopt, l, call.sink());
        finish();
        EXPECT_EQ(call.calls, 1);
        // This also shows that a conflict is not retried: with the list file failing, the count
        // stays at 1.
        EXPECT_EQ(static_cast<std::size_t>(fake.count("files/upload") - uploadsBefore), c.uploads);
        EXPECT_EQ(bool(call.error), c.failed);
        if (call.error) {
            EXPECT_EQ(call.error->error_summary, "path/disallowed_name/");
        }
        EXPECT_FALSE(call.nothingToReport);
        // A failed photo upload makes the export fail, yet the list file sent before it stays in
        // the folder.
        EXPECT_EQ(bool(fake.file(fileOf(l))), c.failingUpload != 1);
        auto photos = fake.file(fileOf(l, ".kiti"));
        EXPECT_EQ(bool(photos), c.photoFile);
        if (photos) {
            EXPECT_EQ(
                manager->restoreListImages(std::vector<std::uint8_t>(photos->content.begin(), photos->content.end())),
                1u);
        }
    }
}

// ---- the clash dialog ----

TEST_F(DropboxExportTest, TheQuestionNamesTheLocalChangeFirstThenTheExportAndCancelDoesNothing) {
    auto l = trip();
    ASSERT_EQ(exportNow(l).calls, 1);
    auto before = fake.requests().size();
    // Changed after the export, so the record and the local list now differ, while the equal name
    // still makes them clash.
    l->addPackedEntriesObject(torch);
    save();

    auto records = listing();
    ASSERT_TRUE(records && records->size() == 1u);
    ExportCall call;
    dropbox().exportList(records, l, call.sink());
    settle();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->alertTitle(), localizedString("TXT_LIST_ALREADY_AVAILABLE"));
    // The two dates are passed in a fixed order, local edit first and then export. Swapping them
    // would still give a plausible text, so the test compares the whole message.
    const std::string editText = KITDateUtils::string(KITDateUtils::mediumDateTimeFormatter(), *l->lastEditDate());
    const std::string exportText =
        KITDateUtils::string(KITDateUtils::mediumDateTimeFormatter(), *records->front().exportDate);
    EXPECT_EQ(alert()->message(),
              localizedFormat("TXT_EXPORT_PACKLIST_ALREADY_AVAILABLE_LASTEDITDATE_FORMATTER", {editText, exportText}));
    EXPECT_EQ(actionTitles(),
              (std::vector<std::string>{localizedString("TXT_OVERWRITE"), localizedString("TXT_DUPLICATE"),
                                        localizedString("TXT_CANCEL")}));
    EXPECT_EQ(alert()->actions()[2]->style(), plat::ui::AlertActionStyle::cancel);

    // Counted again here because the listing above has made requests of its own since the export.
    auto requestsBefore = fake.requests().size();
    ASSERT_TRUE(choose("TXT_CANCEL"));
    EXPECT_EQ(call.calls, 1);
    // Cancelling ends like an export without an account: one completion, no error and nothing to
    // report.
    EXPECT_TRUE(call.nothingToReport);
    EXPECT_FALSE(call.error);
    EXPECT_EQ(fake.requests().size(), requestsBefore) << "no request after cancel";
    EXPECT_EQ(fake.files().size(), 1u);
    (void)before;
}

TEST_F(DropboxExportTest, TheInventoryIsAskedWithItsExportDateAloneAndExportsOverTheOldFile) {
    // Only its side effect is needed: the saved torch gives the inventory something to hold.
    trip();
    auto inventory = HolidayListDAO::createInventoryList();
    ASSERT_TRUE(inventory);
    ASSERT_EQ(exportNow(inventory, true).calls, 1);
    // Taken before the counts change below, because fileOf() would then give the new path.
    const std::string oldFile = fileOf(inventory);
    auto records = listing(true);
    ASSERT_TRUE(records && records->size() == 1u);

    inventory->addPackedEntriesObject(torch);  // other counts: the new file has another name
    ExportCall call;
    dropbox().exportList(records, inventory, call.sink());
    settle();
    ASSERT_TRUE(alert());
    EXPECT_EQ(
        alert()->message(),
        localizedFormat("TXT_EXPORT_INVENTORYLIST_ALREADY_AVAILABLE_LASTEDITDATE_FORMATTER",
                        {KITDateUtils::string(KITDateUtils::mediumDateTimeFormatter(), *records->front().exportDate)}));
    // Unlike a list, the inventory offers no duplicate, so its question has two answers.
    EXPECT_EQ(actionTitles(), (std::vector<std::string>{localizedString("TXT_EXPORT"), localizedString("TXT_CANCEL")}));
    ASSERT_TRUE(choose("TXT_EXPORT"));
    EXPECT_EQ(call.calls, 1);
    EXPECT_FALSE(call.error);
    // One path is left: the new file is there and the one under the former counts is gone, so
    // exporting the inventory works like overwriting a list.
    EXPECT_EQ(paths(), std::vector<std::string>{fileOf(inventory)});
    EXPECT_NE(fileOf(inventory), oldFile);
}

TEST_F(DropboxExportTest, OverwriteUploadsFirstThenRemovesTheOldListAndPhotoFiles) {
    auto l = trip();
    // Same list name with other counts, so the record clashes but its path differs from the one
    // the export will write. The "Other" file must come through untouched.
    fake.putFile("/Trip _ 0-7.kit3", "old list", "2024-05-01T10:00:00Z");
    fake.putFile("/Trip _ 0-7.kiti", "old photos");
    fake.putFile("/Other _ 0-1.kit3", "other list", "2024-04-01T10:00:00Z");
    ExportCall call;
    dropbox().exportList(listing(), l, call.sink());
    settle();
    ASSERT_TRUE(alert());
    ASSERT_TRUE(choose("TXT_OVERWRITE"));
    EXPECT_EQ(call.calls, 1);
    EXPECT_FALSE(call.nothingToReport);
    EXPECT_FALSE(call.error);
    // The old .kiti file is gone as well, although the photo setting is off and no new one was
    // sent. Overwriting clears both files of the old export.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Other _ 0-1.kit3", fileOf(l)}));
    // Nothing was deleted before the new file was there.
    auto requests = fake.requests();
    auto firstUpload =
        std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.route == "files/upload"; });
    auto firstDelete =
        std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.route == "files/delete_v2"; });
    // If no delete had been sent, firstDelete would be end() and this would still hold; the check
    // of the paths above is what proves that the deletes happened.
    EXPECT_LT(firstUpload - requests.begin(), firstDelete - requests.begin());
}

TEST_F(DropboxExportTest, OverwriteKeepsTheFileItJustReplaced) {
    auto l = trip();
    // The old file sits exactly where the new one goes, so the upload itself replaces it. Deleting
    // the old record's path afterwards would remove the fresh export.
    fake.putFile(fileOf(l), "old list");
    ExportCall call;
    dropbox().exportList(listing(), l, call.sink());
    settle();
    ASSERT_TRUE(choose("TXT_OVERWRITE"));
    EXPECT_FALSE(call.error);
    auto stored = fake.file(fileOf(l));
    ASSERT_TRUE(stored) << "the new file is not deleted as the old one";
    EXPECT_NE(stored->content, "old list");
    EXPECT_EQ(fake.count("files/delete_v2"), 0);
}

TEST_F(DropboxExportTest, AFailedOverwriteLeavesTheOldFilesAndTheLocalList) {
    auto l = trip(0, testing_support::pngPictureText(6));
    // With a photo and the setting on, a second upload would be due. That makes the upload count
    // below show that the export stopped after the list file.
    SettingsManager::shared().setExportPacklistImagesForDropbox(true);
    fake.putFile("/Trip _ 0-7.kit3", "old list");
    fake.putFile("/Trip _ 0-7.kiti", "old photos");
    fake.faultAlways("files/upload", FakeFileHosting::Script(FakeFileHosting::Fault::serverError));
    auto nameBefore = l->name();
    auto editBefore = l->lastEditDate();
    ExportCall call;
    dropbox().exportList(listing(), l, call.sink());
    settle();
    ASSERT_TRUE(choose("TXT_OVERWRITE"));
    EXPECT_EQ(call.calls, 1);
    ASSERT_TRUE(call.error);
    EXPECT_EQ(call.error->kind, plat::services::FileHostingError::Kind::server);
    // A server error is retried, unlike the conflict in the photo test. All the tries belong to
    // the list file; one more would mean that the photo file was sent.
    EXPECT_EQ(fake.count("files/upload"), FileHostingClient::kMaxTries) << "the photo file is not tried";
    EXPECT_EQ(paths(), (std::vector<std::string>{"/Trip _ 0-7.kit3", "/Trip _ 0-7.kiti"}));
    EXPECT_EQ(fake.count("files/delete_v2"), 0);
    EXPECT_EQ(l->name(), nameBefore);
    EXPECT_EQ(l->lastEditDate(), editBefore);
}

TEST_F(DropboxExportTest, DuplicateUploadsAndKeepsTheNewNameOnlyOnceTheFileArrived) {
    auto l = trip();
    ASSERT_EQ(exportNow(l).calls, 1);
    const std::string first = fileOf(l);
    ExportCall call;
    dropbox().exportList(listing(), l, call.sink());
    settle();
    // Holding starts once the question is up, so the single held transfer is the upload that the
    // answer starts.
    holdTransfers = true;
    ASSERT_TRUE(stage->host.chooseAlertAction(localizedString("TXT_DUPLICATE")));
    ASSERT_EQ(heldTransfers.size(), 1u);
    EXPECT_EQ(l->name(), "Trip") << "not renamed while the upload runs";
    releaseTransfers();
    EXPECT_EQ(call.calls, 1);
    EXPECT_FALSE(call.error);
    EXPECT_EQ(l->name(), "Trip (2)");
    // The rename has to be written as well as set. Left as a pending change, the list could fall
    // back to "Trip" while the folder holds a file for "Trip (2)".
    EXPECT_FALSE(ctx()->hasChanges()) << "the new name is saved";
    // Sorted like paths(), so the test need not know which of the two names comes first.
    std::vector<std::string> expected{first, fileOf(l)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths(), expected);
    EXPECT_NE(first, fileOf(l));
}

TEST_F(DropboxExportTest, AFailedDuplicateKeepsTheOldNameAlsoThroughASaveDuringTheUpload) {
    auto l = trip();
    ASSERT_EQ(exportNow(l).calls, 1);
    fake.faultAlways("files/upload",
                     FakeFileHosting::Script(FakeFileHosting::Fault::conflict, "path/insufficient_space/"));
    ExportCall call;
    dropbox().exportList(listing(), l, call.sink());
    settle();
    holdTransfers = true;
    ASSERT_TRUE(stage->host.chooseAlertAction(localizedString("TXT_DUPLICATE")));
    ASSERT_EQ(heldTransfers.size(), 1u);
    // Had the new name been set on the list before the upload ended, this save would store it, and
    // the failure afterwards would leave a renamed list without a file.
    save();  // the background save while the upload runs
    releaseTransfers();
    ASSERT_TRUE(call.error);
    EXPECT_EQ(call.error->error_summary, "path/insufficient_space/");
    EXPECT_EQ(l->name(), "Trip");
    std::size_t named = 0;
    // Looks through all lists rather than just `l`, so a separate copy under the new name would be
    // noticed too.
    for (const auto& each : all<HolidayList>()) named += each->name() == "Trip (2)";
    EXPECT_EQ(named, 0u);
    EXPECT_EQ(fake.files().size(), 1u);
}

TEST_F(DropboxExportTest, AnExportGivenUpStartsNothingMoreDeletesNothingAndTellsNothing) {
    auto l = trip(0, testing_support::pngPictureText(6));
    SettingsManager::shared().setExportPacklistImagesForDropbox(true);
    fake.putFile("/Trip _ 0-7.kit3", "old list");
    fake.putFile("/Trip _ 0-7.kiti", "old photos");
    // Given up while the list file goes up, and after it arrived while the photos wait to go.
    for (const bool afterTheListFile : {false, true}) {
        SCOPED_TRACE(afterTheListFile ? "after the list file" : "during the list file");
        // Both passes use the same fake, so uploads are measured from here. Deletes need no such
        // start value, as none may happen in either pass.
        const int uploads = fake.count("files/upload");
        // A new set for each pass, because a cancelled one stays cancelled, as the late export
        // below shows.
        auto transfers = std::make_shared<KITDropboxTransfers>();
        ExportCall call;
        dropbox().exportList(listing(), l, call.sink(), transfers);
        settle();
        holdTransfers = true;
        ASSERT_TRUE(stage->host.chooseAlertAction(localizedString("TXT_OVERWRITE")));
        ASSERT_EQ(heldTransfers.size(), 1u);
        if (afterTheListFile) {
            // Run by hand with holding still on, so the list file arrives while the photo upload
            // it leads to waits in heldTransfers.
            auto listFile = std::move(heldTransfers.front());
            heldTransfers.clear();
            listFile();
            finish();
            ASSERT_EQ(heldTransfers.size(), 1u) << "the photos wait";
        }
        transfers->cancel();
        // The waiting transfer does get its turn, but after the cancel it must not reach the fake.
        // The counts are therefore 0 in the first pass and 1, the list file, in the second.
        // Holding is off again afterwards, which the late export and the next pass's listing need.
        releaseTransfers();
        EXPECT_EQ(fake.count("files/upload") - uploads, afterTheListFile ? 1 : 0);
        EXPECT_EQ(fake.count("files/delete_v2"), 0) << "the old files stay, as after a failure";
        EXPECT_TRUE(fake.file("/Trip _ 0-7.kit3") && fake.file("/Trip _ 0-7.kiti"));
        // Giving up is silent: the completion is not called, not even with an error. Whoever
        // cancels has to do its own tidying up.
        EXPECT_EQ(call.calls, 0);
        // An export handed a given-up set of transfers starts nothing.
        ExportCall late;
        dropbox().exportList(std::nullopt, l, late.sink(), transfers);
        finish();
        EXPECT_EQ(late.calls, 0);
        EXPECT_EQ(fake.count("files/upload") - uploads, afterTheListFile ? 1 : 0);
    }
}

// ---- the share activities ----

class DropboxActivityTest : public DropboxExportTest {
protected:
    struct Outcome {
        int calls = 0;
        std::optional<std::string> type;
        bool completed = false;
    };
    // Shares `items` with the activity and chooses it; the sheet's completion lands in the outcome.
    std::shared_ptr<Outcome> run(const std::shared_ptr<plat::ui::Activity>& activity,
                                 std::vector<plat::ui::ActivityItem> items, bool settle = true) {
        // Shared with the sheet's completion because that may come after run() has returned, for
        // instance when the export is still held or waits for an answer.
        auto outcome = std::make_shared<Outcome>();
        auto sheet = std::make_shared<plat::ui::ShareSheetController>(
            std::move(items), std::vector<std::shared_ptr<plat::ui::Activity>>{activity});
        sheet->setCompletion([outcome](const std::optional<std::string>& type, bool completed) {
            ++outcome->calls;
            outcome->type = type;
            outcome->completed = completed;
        });
        root->present(sheet, false);
        stage->host.advance(1.0);
        EXPECT_TRUE(stage->host.answerShareSheet(activity->activityType()));
        // Passing false for `settle`, which here hides the fixture's method of that name, leaves
        // the clock alone after the choice. A test can then watch the running export step by step.
        if (settle) finish();
        return outcome;
    }
    bool hud() { return bool(plat::ui::ProgressDisplay::forView(root->view())); }
    std::optional<std::string> alertMessage() { return alert() ? alert()->message() : std::nullopt; }
};

TEST_F(DropboxActivityTest, TheActivitiesDescribeThemselvesAndTheListOneTakesTheLastList) {
    auto listActivity = std::dynamic_pointer_cast<KITDropBoxActivity>(makeDropboxListActivity());
    // Cast to the concrete type because the test reads its `list` member at the end.
    auto inventoryActivity = makeDropboxInventoryActivity();
    ASSERT_TRUE(listActivity && inventoryActivity);
    EXPECT_EQ(listActivity->activityType(), "KITDropBoxActivity");
    EXPECT_EQ(inventoryActivity->activityType(), "KITInventoryToDropboxActivity");
    EXPECT_EQ(listActivity->activityTitle(), localizedString("TXT_EXPORT_TO_DROPBOX"));
    EXPECT_EQ(inventoryActivity->activityTitle(), localizedString("TXT_EXPORT_INVENTORY_TO_DROPBOX"));
    EXPECT_TRUE(listActivity->activityImage());
    EXPECT_TRUE(inventoryActivity->activityImage());

    auto a = savedList("A");
    auto b = savedList("B");
    EXPECT_FALSE(listActivity->canPerform({std::any(std::string("text"))}));
    EXPECT_TRUE(listActivity->canPerform({std::any(std::string("text")), std::any(a)}));
    EXPECT_TRUE(inventoryActivity->canPerform({}));
    // Other items are skipped and a later list replaces an earlier one, so of A, "x" and B the
    // activity keeps B.
    listActivity->prepare({std::any(a), std::any(std::string("x")), std::any(b)});
    EXPECT_EQ(listActivity->list, b);
}

TEST_F(DropboxActivityTest, AListIsExportedUnderAProgressDisplayAndTheSuccessIsTold) {
    auto a = savedList("A");
    auto l = trip();
    // Set before run(), whose 20 seconds would otherwise see the export through. The display and
    // the open activity can then be checked in between.
    holdTransfers = true;
    auto outcome = run(makeDropboxListActivity(), {std::string("text"), a, l});
    EXPECT_TRUE(hud()) << "while the export runs";
    EXPECT_EQ(outcome->calls, 0);
    releaseTransfers();
    EXPECT_FALSE(hud());
    EXPECT_EQ(paths(), std::vector<std::string>{fileOf(l)}) << "the last list is exported";
    EXPECT_EQ(alert() ? alert()->alertTitle() : std::nullopt, localizedString("TXT_EXPORT_TO_DROPBOX"));
    EXPECT_EQ(alertMessage(), localizedString("TXT_DROPBOX_EXPORT_SUCCESSFUL"));
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->completed);
}

// The order of the checks shows in the cases where two conditions fail: offline wins over
// unlinked, and unlinked wins over an inventory without items. Each ends before any request is
// made.
TEST_F(DropboxActivityTest, PreconditionsEndTheActivityWithOneMessageAndNoDisplay) {
    struct Case {
        const char* what;
        bool online;
        bool linked;
        bool hideEverything;
        bool inventory;
        const char* message;
    };
    const Case cases[] = {
        {"offline and unlinked", false, false, false, false, "TXT_NO_NETWORK_CONNECTION"},
        {"offline, inventory", false, true, false, true, "TXT_NO_NETWORK_CONNECTION"},
        {"unlinked", true, false, false, false, "TXT_DROPBOX_NOT_LINKED"},
        {"unlinked, inventory", true, false, true, true, "TXT_DROPBOX_NOT_LINKED"},
        {"every item hidden", true, true, true, true, "TXT_NO_ITEMS_IN_INVENTORY_LIST_FOUND"},
    };
    auto l = trip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        online = c.online;
        linked = c.linked;
        // Set in every case, not only for the last one, so a case does not inherit the state of
        // the one before. The torch is the only item, so hiding it empties the inventory.
        torch->setHidden(c.hideEverything);
        auto listsBefore = all<HolidayList>().size();
        auto outcome = c.inventory ? run(makeDropboxInventoryActivity(), {}) : run(makeDropboxListActivity(), {l});
        EXPECT_EQ(alertMessage(), localizedString(c.message));
        EXPECT_EQ(alert() ? alert()->alertTitle() : std::nullopt, localizedString("TXT_EXPORT_TO_DROPBOX"));
        EXPECT_FALSE(hud());
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_FALSE(outcome->completed);
        EXPECT_TRUE(fake.requests().empty());
        // The inventory export works on a temporary list; ending early must not leave it behind.
        EXPECT_EQ(all<HolidayList>().size(), listsBefore);
        // The message is dismissed so that the next case starts with a free screen and cannot read
        // this case's text.
        stage->host.chooseAlertAction(localizedString("TXT_OK"));
        finish();
    }
}

TEST_F(DropboxActivityTest, CancellingTheQuestionHidesTheDisplayAndTellsNothing) {
    auto l = trip();
    ASSERT_EQ(exportNow(l).calls, 1);
    auto outcome = run(makeDropboxListActivity(), {l});
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->alertTitle(), localizedString("TXT_LIST_ALREADY_AVAILABLE"));
    EXPECT_EQ(outcome->calls, 0) << "the activity waits for the answer";
    ASSERT_TRUE(choose("TXT_CANCEL"));
    EXPECT_FALSE(hud());
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(outcome->calls, 1);
    // Answering the question with cancel counts as a completed activity. A failed precondition or
    // the display's cancel button reports false instead.
    EXPECT_TRUE(outcome->completed);
}

TEST_F(DropboxActivityTest, CancelOnAStalledUploadFreesTheScreenAndNothingArrivesOrIsToldLater) {
    trip();
    // A stalled upload blocks the thread it runs on. With a thread per transfer the test itself
    // can go on to press the button.
    threadTransfers = true;
    for (const bool inventory : {false, true}) {
        SCOPED_TRACE(inventory ? "the inventory" : "a list");
        const int uploads = fake.count("files/upload");
        // Were the stalled try cut without the cancel, its retry would be answered and the file arrive.
        fake.fault("files/upload", uploads + 1, FakeFileHosting::Script(FakeFileHosting::Fault::stall));
        const auto listsBefore = all<HolidayList>().size();
        // Not settled, because 20 seconds would go past the cancel delay before the button could
        // be seen hidden.
        auto outcome = inventory ? run(makeDropboxInventoryActivity(), {}, false)
                                 : run(makeDropboxListActivity(), {all<HolidayList>().front()}, false);
        stage->host.advance(1.0);  // the sheet goes, the activity starts
        // Waits in real time for the upload to reach the fake. The stage's clock stands still
        // meanwhile, so the cancel delay does not run out while the thread gets there.
        ASSERT_TRUE(pumpUntil([&] { return fake.count("files/upload") == uploads + 1; }));
        auto display = plat::ui::ProgressDisplay::forView(root->view());
        ASSERT_TRUE(display);
        EXPECT_EQ(display->text(), localizedString("TXT_EXPORTING"));
        auto cancel = display->cancelButton();
        ASSERT_TRUE(cancel);
        EXPECT_FALSE(cancel->isVisibleOnScreen()) << "not at once";
        stage->host.advance(plat::ui::ProgressDisplay::kCancelDelay);
        ASSERT_TRUE(cancel->isVisibleOnScreen());
        EXPECT_EQ(cancel->currentTitle(), localizedString("TXT_CANCEL"));

        const auto tapped = std::chrono::steady_clock::now();
        ASSERT_TRUE(stage->host.tap(cancel));
        EXPECT_FALSE(hud()) << "the screen is free at once";
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_FALSE(outcome->completed);
        // Removed at the tap already, while the upload is still ending on its own thread.
        EXPECT_EQ(all<HolidayList>().size(), listsBefore) << "the inventory's pseudo list does not stay";
        // The stalled try ends while the fake still stalls.
        const std::size_t started = threads.size();
        // True only if the threads ended without the guard releasing the stalls, so it was the
        // cancel that cut the upload.
        EXPECT_TRUE(joinTransferThreads()) << "the cancel did not cut the stalled upload";
        RecordProperty(inventory ? "inventoryCutMilliseconds" : "listCutMilliseconds",
                       static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - tapped)
                                            .count()));
        // Delivers what the ended thread left on the main queue before the clock moves on through
        // the time for retries.
        stage->host.settle();
        finish();  // the client's retries would all have started by now
        EXPECT_TRUE(joinTransferThreads());
        stage->host.settle();
        EXPECT_EQ(threads.size(), started) << "a cancelled upload was tried again";
        EXPECT_EQ(fake.count("files/upload"), uploads + 1);
        // The folder stays empty after the first pass too, so the inventory pass meets no old file
        // and no question.
        EXPECT_TRUE(fake.files().empty());
        EXPECT_EQ(alert(), nullptr) << "nothing is told";
        EXPECT_FALSE(hud());
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_EQ(all<HolidayList>().size(), listsBefore);
    }
}

TEST_F(DropboxActivityTest, AFailedExportIsToldWithTheReason) {
    auto l = trip();
    // The service is unreachable: the listing fails silently, then the upload fails and is told.
    fake.faultAlways("files/list_folder", FakeFileHosting::Script(FakeFileHosting::Fault::unavailable));
    fake.faultAlways("files/upload", FakeFileHosting::Script(FakeFileHosting::Fault::unavailable));
    auto outcome = run(makeDropboxListActivity(), {l});
    ASSERT_TRUE(alertMessage());
    // Only the fixed part of the text is compared. The reason after the blank line is checked for
    // being there, not for its wording.
    const std::string prefix = localizedString("TXT_DROPBOX_EXPORT_NOT_SUCCESSFUL") + "\n\n";
    EXPECT_TRUE(alertMessage()->starts_with(prefix)) << *alertMessage();
    EXPECT_GT(alertMessage()->size(), prefix.size()) << "the reason follows";
    EXPECT_FALSE(hud());
    EXPECT_EQ(outcome->calls, 1);
    // Completed says that the activity ran to its end, not that the export worked; the failure is
    // told by the message.
    EXPECT_TRUE(outcome->completed);
}

TEST_F(DropboxActivityTest, TheInventoryIsExportedAndItsPseudoListDoesNotStay) {
    auto l = trip();
    // Taken before the activity creates its pseudo list, so an equal count afterwards means that
    // the list was removed again.
    auto listsBefore = all<HolidayList>().size();
    auto outcome = run(makeDropboxInventoryActivity(), {});
    EXPECT_EQ(alertMessage(), localizedString("TXT_DROPBOX_EXPORT_SUCCESSFUL"));
    ASSERT_EQ(fake.files().size(), 1u);
    EXPECT_TRUE(fake.files()[0].pathDisplay.starts_with(std::string("/") + kInventoryListName + " _ "));
    EXPECT_EQ(all<HolidayList>().size(), listsBefore);
    for (const auto& each : all<HolidayList>()) EXPECT_NE(each->name(), kInventoryListName);
    EXPECT_TRUE(outcome->completed);

    // Again: the question offers the export over the old file; cancelling also removes the pseudo list.
    stage->host.chooseAlertAction(localizedString("TXT_OK"));
    // Gives the dismissed message time to go, so that the alert found after the second run is the
    // question.
    finish();
    auto again = run(makeDropboxInventoryActivity(), {});
    ASSERT_TRUE(alert());
    EXPECT_EQ(actionTitles(), (std::vector<std::string>{localizedString("TXT_EXPORT"), localizedString("TXT_CANCEL")}));
    ASSERT_TRUE(choose("TXT_CANCEL"));
    // The pseudo list has to go on this path as well, where the export ends at the question
    // without uploading.
    EXPECT_EQ(all<HolidayList>().size(), listsBefore);
    EXPECT_TRUE(again->completed);
    (void)l;
}

}  // namespace
