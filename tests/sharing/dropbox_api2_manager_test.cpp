// The file-hosting list files against the fake service: what the listing makes of a folder, how
// lists, photos and the inventory come into the store, and what a delete leaves behind.
#include "sharing/dropbox_api2_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/localization.h"
#include "support/archive/archive_fixture.h"
#include "support/file_hosting_fake.h"
#include "support/file_hosting_fake_client.h"
#include "support/foundation/log_capture.h"
#include "support/platform/image/picture.h"
#include "support/platform/ui/ui_test_support.h"
#include "support/service_check.h"

namespace {

using archivetest::ArchiveTest;
using plat::services::FileHostingClient;
using plat::services::FileHostingError;
using plat::services::FileHostingTokens;
using testing_support::FakeFileHosting;

// Shared by the file names the tests store and the record names they expect, so both follow the
// manager's constant if it changes.
constexpr const char* kInventory = KITDropboxAPI2Manager::kInventoryListName;

// What one call handed its completion, and how often it was called.
struct ListsCall {
    int calls = 0;
    // No value here means there was no listing at all, while an empty vector means a folder
    // without lists. The tests check the two apart.
    KITDropboxAPI2Manager::Lists lists;
    KITDropboxAPI2Manager::Error error;
    // The closure writes through a plain this pointer, so it fills this very object and keeps
    // nothing alive by itself.
    KITDropboxAPI2Manager::ListsCompletion sink() {
        return [this](KITDropboxAPI2Manager::Lists l, KITDropboxAPI2Manager::Error e) {
            // Counted rather than flagged, so that a completion called twice fails a test just as
            // one that is not called.
            ++calls;
            lists = std::move(l);
            error = std::move(e);
        };
    }
};
// Result and error are kept independently, because one import can end with both: the list came in,
// but its photos did not.
struct ImportCall {
    int calls = 0;
    std::optional<KITPackListImportResult> result;
    KITDropboxAPI2Manager::Error error;
    KITDropboxAPI2Manager::ImportCompletion sink() {
        return [this](std::optional<KITPackListImportResult> r, KITDropboxAPI2Manager::Error e) {
            ++calls;
            result = std::move(r);
            error = std::move(e);
        };
    }
    std::string listName() const {
        return result && result->packlist ? result->packlist->name().value_or("") : "<none>";
    }
};

// A list screen that records what a delete asked of it.
class RecordingChooser : public KITDropboxListFilesScreen {
public:
    // The record of calls is shared with the test, so it can still be read after the chooser
    // itself has been destroyed.
    explicit RecordingChooser(std::shared_ptr<std::vector<std::string>> calls) : calls_(std::move(calls)) {}
    void hideProgressHUD() override { calls_->push_back("hideProgressHUD"); }
    void reloadTableData() override { calls_->push_back("reloadTableData"); }
    void loadPackLists() override { calls_->push_back("loadPackLists"); }

private:
    std::shared_ptr<std::vector<std::string>> calls_;
};

// Runs the shared manager against a fake service, a test window and the archive store. A test puts
// files into the fake, starts one manager call with a sink, lets time pass with finish() and then
// looks at the sink, the store and the alert.
class DropboxManagerTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        stage.emplace();
        root = stage->screen("root");
        stage->show(root);
        // The runner carries out a transfer on the spot, in the caller's own thread, so no test
        // has to wait for a second one.
        client = testing_support::linkedClientOf(fake, [](std::function<void()> transfer) { transfer(); });
        // The lambda reads the client member at each call instead of holding a copy. A test may
        // replace the provider, as the one without a linked account does.
        KITDropboxAPI2Manager::setClientProvider([this] { return client; });
    }
    void TearDown() override {
        // The provider goes first: the manager is shared and outlives this fixture, and the lambda
        // given in SetUp points into it. After that the client is shut down while the stage still
        // exists, and the base class closes last.
        KITDropboxAPI2Manager::setClientProvider({});
        client->shutdown();
        stage.reset();
        ArchiveTest::TearDown();
    }

    static KITDropboxAPI2Manager& dropbox() { return KITDropboxAPI2Manager::shared(); }
    // Lets the answers (and any retries of the client) arrive.
    void finish() { stage->host.advance(10.0); }

    ListsCall list(bool includeInventory) {
        ListsCall call;
        dropbox().listPackLists(includeInventory, call.sink());
        finish();
        return call;
    }
    // No listing and an empty listing both come out as an empty vector, so a test that must tell
    // them apart looks at call.lists itself.
    static std::vector<std::string> names(const ListsCall& call) {
        std::vector<std::string> out;
        if (call.lists)
            for (const auto& record : *call.lists) out.push_back(record.name.value_or("<none>"));
        return out;
    }

    // The archive of a saved list named `name` with one planned item (with a photo when given); the
    // list itself is removed again, so only an import brings it back.
    std::string archiveOf(const std::string& name, const std::string& itemName = "Torch",
                          std::optional<std::string> photo = std::nullopt, std::string* photosArchive = nullptr) {
        auto cat = savedCategory("Gear", 1);
        auto item = savedItem(itemName, cat);
        if (photo) setPhoto(item, *photo);
        auto l = savedList(name);
        plan(l, item, 2);
        save();
        auto written = manager->writeListArchive(l, (documents() / "out.kit3").string(), true);
        EXPECT_TRUE(written);
        auto bytes = archivetest::slurp(*written);
        // The photos archive is made from the list, so it has to be taken before the list is
        // deleted below.
        if (photosArchive) {
            auto images = manager->listImagesArchiveData(l);
            EXPECT_TRUE(images);
            if (images) *photosArchive = std::string(images->begin(), images->end());
        }
        // Only the list goes; its category and item stay in the store. The photo tests rely on
        // this when they fetch the item again with all<Entry>().front().
        ctx()->deleteObject(l);
        save();
        return std::string(bytes.begin(), bytes.end());
    }
    std::size_t listsNamed(const std::string& name) {
        std::size_t n = 0;
        // The comparison adds 1 for an exact match and 0 otherwise. A list without a name does not
        // match any text.
        for (const auto& l : all<HolidayList>()) n += l->name() == name;
        return n;
    }
    std::shared_ptr<plat::ui::AlertController> alert() { return stage->host.visibleAlert(); }

    // Declared before the client, so it is destroyed after it.
    FakeFileHosting fake;
    std::shared_ptr<FileHostingClient> client;
    // Optional, so that the stage can be built after the base class is set up and taken down
    // before the base class is.
    std::optional<uitest::Stage> stage;
    std::shared_ptr<uitest::Screen> root;
};

// ---- listing ----

TEST_F(DropboxManagerTest, ListingMakesOneRecordPerListFileNewestFirstWithItsPhotoFile) {
    // A name of this form carries the list name and its counts: "Summer _ 3-10 _ S12" is expected
    // as the list Summer with 10 items in all. Having no date in its name, it is sorted by the
    // service's time.
    fake.putFile("/Summer _ 3-10 _ S12.kit3", "x", "2024-05-01T10:00:00Z");
    // The brace is not closed, so nothing can be read from the name. The file is still listed,
    // under its full file name and without a date, although the service knows its time.
    fake.putFile("/packlistX{broken.kit", "x", "2024-05-01T11:00:00Z");
    fake.putFile("/Caps _ 1-2.KIT3", "x", "2024-05-01T12:00:00Z");
    fake.putFile("/Summer _ 3-10 _ S12.kiti", "x");
    fake.putFile("/Caps _ 1-2.kiti", "x");
    // A photo file without a list file of the same base name makes no record.
    fake.putFile("/Lonely _ 0-1.kiti", "x");
    // This file has the latest service time of all, 13:00 on 1 May, yet is expected behind Umlaut
    // from March: the exd value in the name decides, not the service's time. In these older names
    // 0x3A stands where JSON has a colon.
    fake.putFile("/packlistX{\"n\"0x3A\"Old\",\"exd\"0x3A\"240101120000\"}.kit", "x", "2024-05-01T13:00:00Z");
    // An inventory under the older kind of name appears in neither listing, not even in the one
    // that asks for the inventory.
    fake.putFile("/packlistX{\"n\"0x3A\"-=-!InventoryList!-=-\"}.kit", "x");
    // Brackets instead of a braced object: this name makes no record, unlike the broken brace
    // above, which keeps one.
    fake.putFile("/packlistX[1].kit", "x");
    // The character after "packlist" need not be X, nor even ASCII. Without an exd value the
    // service's time counts, which puts this record between the May files and Old.
    fake.putFile("/packlist\u00fc{\"n\"0x3A\"Umlaut\"}.kit", "x", "2024-03-01T00:00:00Z");
    fake.putFile("/packlist.kit", "x");
    fake.putFile(std::string("/") + kInventory + " _ 0-5.kit3", "x", "2024-05-01T09:00:00Z");
    fake.putFile("/notes.txt", "x");
    // The ending .kit alone is not enough: this name does not begin with "packlist" and is left
    // out, while the bare packlist.kit is listed.
    fake.putFile("/Trip.kit", "x");
    // A folder and a deleted entry also belong to what the service holds for the listing, and
    // neither may become a record, even though the deleted one has a list file's ending.
    fake.addFolder("Photos");
    fake.addDeleted("gone.kit3");

    ListsCall without = list(false);
    EXPECT_EQ(without.calls, 1);
    EXPECT_FALSE(without.error);
    // Undated records (broken legacy names) last, in listing order.
    EXPECT_EQ(names(without),
              (std::vector<std::string>{"Caps", "Summer", "Umlaut", "Old", "packlistX{broken.kit", "packlist.kit"}));
    // The inventory's time of 09:00 places it right after Summer at 10:00. From there on each
    // index is one higher than in the listing without it, so Old is record 4 and the broken name
    // record 5.
    ListsCall with = list(true);
    EXPECT_EQ(names(with), (std::vector<std::string>{"Caps", "Summer", kInventory, "Umlaut", "Old",
                                                     "packlistX{broken.kit", "packlist.kit"}));

    const auto& records = *with.lists;
    // ".KIT3" is a list file, but its base name keeps the ending, so no photo file pairs with it.
    EXPECT_EQ(records[0].fileNameWithoutExtension, "Caps _ 1-2.KIT3");
    EXPECT_EQ(records[0].imagesFilePath, std::nullopt);
    EXPECT_EQ(records[1].imagesFilePath, "/Summer _ 3-10 _ S12.kiti");
    EXPECT_EQ(records[1].all, 10);
    EXPECT_EQ(records[4].originalImportName, "Old");
    EXPECT_EQ(records[5].exportDate, std::nullopt);
    EXPECT_EQ(records[5].fileNameWithoutExtension, std::nullopt);
    // Path and rev must come from the same stored file. After sorting and leaving files out, a
    // mix-up between neighbours would show here.
    for (const auto& record : records) {
        SCOPED_TRACE(record.description());
        ASSERT_TRUE(record.packlistPath);
        auto stored = fake.file(*record.packlistPath);
        ASSERT_TRUE(stored);
        EXPECT_EQ(record.rev, stored->rev);
    }
}

TEST_F(DropboxManagerTest, AnEmptyFolderGivesNoListsAndNoError) {
    ListsCall call = list(false);
    EXPECT_EQ(call.calls, 1);
    ASSERT_TRUE(call.lists);
    EXPECT_TRUE(call.lists->empty());
    EXPECT_FALSE(call.error);
}

TEST_F(DropboxManagerTest, WithoutALinkedAccountNothingIsAskedAndNothingFails) {
    fake.putFile("/Trip _ 0-1.kit3", "x");
    // Three ways to have no account: no provider, a provider that returns no client, and a client
    // made without tokens.
    for (auto provider : std::vector<KITDropboxAPI2Manager::ClientProvider>{
             {},
             [] { return std::shared_ptr<FileHostingClient>(); },
             [this] { return FileHostingClient::make(client->config(), std::nullopt); }}) {
        KITDropboxAPI2Manager::setClientProvider(provider);
        // No provider at all is a wiring fault, reported at each use; the answers are the same.
        testing_support::ExpectMissingServices missing;
        ListsCall listed;
        // There is no finish() before the checks, so the completion has to run inside the call
        // itself.
        dropbox().listPackLists(true, listed.sink());
        EXPECT_EQ(listed.calls, 1) << "at once";
        EXPECT_FALSE(listed.lists);
        EXPECT_FALSE(listed.error);

        ImportCall downloaded;
        KITJsonPackList record;
        record.packlistPath = "/Trip _ 0-1.kit3";
        dropbox().downloadList(record, downloaded.sink());
        EXPECT_EQ(downloaded.calls, 1);
        EXPECT_FALSE(downloaded.result);
        EXPECT_FALSE(downloaded.error);
        // An empty provider is reported twice, once for the listing and once for the download. The
        // other two providers are wired properly and give no report.
        EXPECT_EQ(missing.reports().size(), provider ? 0u : 2u);
    }
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(DropboxManagerTest, EveryPageBecomesRecordsAndAFailingPageFailsTheListing) {
    for (int i = 1; i <= 5; ++i) fake.putFile("/L" + std::to_string(i) + " _ 0-1.kit3", "x");
    // Five files in pages of two make pages of 2, 2 and 1. The first comes from the listing
    // request and the other two from a continue request each, hence the count of 2 below.
    fake.setPageSize(2);
    ListsCall whole = list(false);
    EXPECT_EQ(whole.calls, 1);
    EXPECT_FALSE(whole.error);
    EXPECT_EQ(names(whole).size(), 5u);
    EXPECT_EQ(fake.count("files/list_folder/continue"), 2);

    // The second listing's second page is refused.
    fake.fault("files/list_folder/continue", 3, FakeFileHosting::Script(FakeFileHosting::Fault::conflict));
    ListsCall failed = list(false);
    EXPECT_EQ(failed.calls, 1);
    EXPECT_FALSE(failed.lists) << "no half listing";
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->kind, FileHostingError::Kind::route);
}

TEST_F(DropboxManagerTest, AFailingFirstPageReachesTheCompletionAsTheError) {
    fake.putFile("/L _ 0-1.kit3", "x");
    fake.fault("files/list_folder", 1, FakeFileHosting::Script(FakeFileHosting::Fault::conflict));
    ListsCall failed = list(false);
    EXPECT_EQ(failed.calls, 1);
    EXPECT_FALSE(failed.lists);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->status, 409);
}

// ---- downloads ----

TEST_F(DropboxManagerTest, DownloadedListsComeIntoTheStoreAndAnythingElseLeavesItAlone) {
    fake.putFile("/Trip _ 0-1.kit3", archiveOf("Trip"));
    fake.putFile("/Text _ 0-1.kit3", "not an archive");
    // Taken after the files are prepared, because archiveOf itself leaves a category and an item
    // in the store.
    auto before = census();

    KITJsonPackList pathless;
    ImportCall none;
    // A record without a path cannot be downloaded. It ends at once with neither result nor error,
    // and without a request.
    dropbox().downloadList(pathless, none.sink());
    EXPECT_EQ(none.calls, 1);
    EXPECT_FALSE(none.result);
    EXPECT_FALSE(none.error);
    EXPECT_EQ(fake.count("files/download"), 0);

    KITJsonPackList text = KITJsonPackList::fromFileName("Text _ 0-1.kit3", std::nullopt);
    text.packlistPath = "/Text _ 0-1.kit3";
    ImportCall notArchive;
    dropbox().downloadList(text, notArchive.sink());
    finish();
    EXPECT_EQ(notArchive.calls, 1);
    EXPECT_FALSE(notArchive.result);
    // The download itself succeeded, so contents that are no archive give an empty result but no
    // error. A caller cannot take a missing error as proof of an import.
    EXPECT_FALSE(notArchive.error);
    EXPECT_EQ(census(), before);

    // Set for every download, so that a retry by the client meets the same cut instead of
    // succeeding.
    fake.faultAlways("files/download", FakeFileHosting::Script(FakeFileHosting::Fault::cutBody));
    KITJsonPackList trip = KITJsonPackList::fromFileName("Trip _ 0-1.kit3", std::nullopt);
    trip.packlistPath = "/Trip _ 0-1.kit3";
    ImportCall cut;
    dropbox().downloadList(trip, cut.sink());
    finish();
    EXPECT_EQ(cut.calls, 1);
    EXPECT_FALSE(cut.result);
    ASSERT_TRUE(cut.error);
    EXPECT_EQ(census(), before) << "nothing of a cut download is stored";
}

TEST_F(DropboxManagerTest, ADownloadedListIsReadIntoTheStore) {
    fake.putFile("/Trip _ 0-1.kit3", archiveOf("Trip"));
    // Shows that archiveOf removed its list, so the one found at the end can only come from the
    // import.
    ASSERT_EQ(listsNamed("Trip"), 0u);
    ListsCall listed = list(false);
    ASSERT_EQ(names(listed), std::vector<std::string>{"Trip"});

    ImportCall imported;
    dropbox().downloadList(listed.lists->front(), imported.sink());
    finish();
    EXPECT_EQ(imported.calls, 1);
    EXPECT_FALSE(imported.error);
    EXPECT_EQ(imported.listName(), "Trip");
    EXPECT_EQ(listsNamed("Trip"), 1u);
}

TEST_F(DropboxManagerTest, ADownloadedPhotosFileGivesTheItemsTheirPhotos) {
    std::string photos;
    // Only the photos archive is wanted here. The returned list archive is dropped, and the item
    // left in the store is the one to receive the photo.
    archiveOf("Trip", "Torch", testing_support::pngPictureText(6), &photos);
    auto torch = all<Entry>().front();
    // The item still has the photo that went into the archive. Without another value in its place,
    // the last check would pass even if nothing was imported.
    setPhoto(torch, "old");
    save();
    fake.putFile("/Trip _ 0-1.kiti", photos);

    // Starts with an error set, so the check for none proves that the completion handed over an
    // empty one.
    KITDropboxAPI2Manager::Error error = FileHostingError{};
    int calls = 0;
    dropbox().downloadListImages("/Trip _ 0-1.kiti", std::nullopt, [&](KITDropboxAPI2Manager::Error e) {
        ++calls;
        error = std::move(e);
    });
    finish();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(error);
    EXPECT_EQ(photoOf(torch), testing_support::pngPictureText(6));
}

// ---- the inventory ----

class InventoryImportTest : public DropboxManagerTest {
protected:
    // The inventory as the settings import it: listed with the inventory, then imported.
    ImportCall importInventory() {
        ImportCall call;
        dropbox().listPackLists(true,
                                [this, &call](KITDropboxAPI2Manager::Lists lists, KITDropboxAPI2Manager::Error error) {
                                    // Lists and error are passed on unchecked, as
                                    // importInventoryList deals with a failed listing itself. The
                                    // sink thus gets one end for both steps.
                                    dropbox().importInventoryList(std::move(lists), std::move(error), call.sink());
                                });
        finish();
        return call;
    }
    // The counts include the ending: "0-1.kit3" gives a list file, and "0-1.kiti" the photo file
    // that pairs with it.
    std::string inventoryFile(const std::string& counts) { return std::string("/") + kInventory + " _ " + counts; }
};

TEST_F(InventoryImportTest, AListingErrorIsShownAndStillEndsTheImport) {
    fake.faultAlways("files/list_folder", FakeFileHosting::Script(FakeFileHosting::Fault::unavailable));
    ImportCall call = importInventory();
    EXPECT_EQ(call.calls, 1);
    EXPECT_FALSE(call.result);
    ASSERT_TRUE(call.error);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->alertTitle(), localizedString("TXT_DROPBOX"));
    EXPECT_EQ(alert()->message(), localizedString("TXT_DROPBOX_UNAVAILABLE"));
}

TEST_F(InventoryImportTest, TheNewestInventoryFileIsImportedAndNoInventoryIsNoError) {
    ImportCall nothing = importInventory();
    EXPECT_EQ(nothing.calls, 1);
    EXPECT_FALSE(nothing.result);
    EXPECT_FALSE(nothing.error);

    // Each archive holds a list of a different name, so the imported name tells which file was
    // taken. The newest is stored second and the oldest has the highest counts, so neither the
    // order of storing nor the counts can give the right answer by chance.
    fake.putFile(inventoryFile("0-1.kit3"), archiveOf("Older", "Rope"), "2024-05-01T10:00:00Z");
    fake.putFile(inventoryFile("0-2.kit3"), archiveOf("Newest", "Lamp"), "2024-05-02T10:00:00Z");
    fake.putFile(inventoryFile("0-3.kit3"), archiveOf("Oldest", "Tent"), "2024-04-01T10:00:00Z");
    ImportCall call = importInventory();
    EXPECT_EQ(call.calls, 1);
    EXPECT_FALSE(call.error);
    EXPECT_EQ(call.listName(), "Newest");
    EXPECT_EQ(alert(), nullptr) << "no photos file: no question";
}

TEST_F(InventoryImportTest, ThePhotoQuestionWaitsForThePresentedScreenAndImportsThePhotos) {
    std::string photos;
    fake.putFile(inventoryFile("0-1.kit3"),
                 archiveOf("Inventory", "Torch", testing_support::pngPictureText(6), &photos));
    fake.putFile(inventoryFile("0-1.kiti"), photos);
    auto torch = all<Entry>().front();
    setPhoto(torch, "old");
    save();

    auto sheet = stage->screen("sheet");
    // With a sheet already open on the root screen, the import has no free place for its question
    // and must wait.
    root->present(sheet, false);
    stage->host.settle();
    testing_support::LogCapture log;
    ImportCall call = importInventory();
    // The completion is held back until the question has been answered, even though the list needs
    // nothing more from the user.
    EXPECT_EQ(call.calls, 0);
    EXPECT_EQ(root->presentedViewController(), sheet) << "never on top of the open sheet";
    bool waited = false;
    for (const auto& r : log.records())
        waited |= r.message == "We have to wait until presentedViewController is being closed";
    EXPECT_TRUE(waited);

    sheet->dismiss(false);
    // With the sheet gone, one retry delay is enough for the waiting import to look again and show
    // its question.
    stage->host.advance(KITDropboxAPI2Manager::kPresentRetryDelay);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->alertTitle(), localizedString("TXT_IMPORT_FROM_DROPBOX"));
    EXPECT_EQ(alert()->message(), localizedString("TXT_IMPORT_FROM_DROPBOX_IMPORT_IMAGES"));
    ASSERT_EQ(alert()->actions().size(), 2u);
    EXPECT_EQ(alert()->actions()[0]->title(), localizedString("TXT_IMPORT_IMAGES"));
    EXPECT_EQ(alert()->actions()[1]->style(), plat::ui::AlertActionStyle::cancel);
    EXPECT_EQ(photoOf(torch), "old") << "nothing before the answer";

    // Lets the alert finish appearing before one of its buttons is chosen.
    stage->host.advance(plat::ui::transition_duration::present);
    ASSERT_TRUE(stage->host.chooseAlertAction(localizedString("TXT_IMPORT_IMAGES")));
    finish();
    EXPECT_EQ(call.calls, 1);
    EXPECT_FALSE(call.error);
    EXPECT_EQ(call.listName(), "Inventory");
    EXPECT_EQ(photoOf(torch), testing_support::pngPictureText(6));
}

TEST_F(InventoryImportTest, WithoutPhotosTheImportEndsWithTheListAlone) {
    std::string photos;
    fake.putFile(inventoryFile("0-1.kit3"),
                 archiveOf("Inventory", "Torch", testing_support::pngPictureText(6), &photos));
    fake.putFile(inventoryFile("0-1.kiti"), photos);
    ImportCall call = importInventory();
    ASSERT_TRUE(alert());
    stage->host.advance(plat::ui::transition_duration::present);
    ASSERT_TRUE(stage->host.chooseAlertAction(localizedString("TXT_NO_IMPORT_IMAGES")));
    finish();
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.listName(), "Inventory");
    EXPECT_FALSE(call.error);
    // The one download is the list file. Declining must not fetch the photos at all.
    EXPECT_EQ(fake.count("files/download"), 1);
}

TEST_F(InventoryImportTest, AFailingPhotoDownloadIsShownAndHandedOnWithTheImportedList) {
    std::string photos;
    fake.putFile(inventoryFile("0-1.kit3"),
                 archiveOf("Inventory", "Torch", testing_support::pngPictureText(6), &photos));
    fake.putFile(inventoryFile("0-1.kiti"), photos);
    // Download 1 is the list and succeeds; 2 is the photos file. As only this one is refused, a
    // retry would succeed as download 3, so the expected error also shows that a conflict is not
    // tried again.
    fake.fault("files/download", 2, FakeFileHosting::Script(FakeFileHosting::Fault::conflict));
    ImportCall call = importInventory();
    stage->host.advance(plat::ui::transition_duration::present);
    ASSERT_TRUE(stage->host.chooseAlertAction(localizedString("TXT_IMPORT_IMAGES")));
    finish();
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.listName(), "Inventory") << "the imported list stays";
    ASSERT_TRUE(call.error);
    ASSERT_TRUE(alert());
    // The title tells this alert from the photo question, whose title is TXT_IMPORT_FROM_DROPBOX.
    EXPECT_EQ(alert()->alertTitle(), localizedString("TXT_DROPBOX"));
    EXPECT_EQ(alert()->message(), localizedString("TXT_DROPBOX_FILE_CONFLICT")) << "a 409 is no unreachable service";
}

TEST_F(InventoryImportTest, AFailedDownloadIsShownAndAsksNoPhotoQuestion) {
    fake.putFile(inventoryFile("0-1.kit3"), archiveOf("Inventory"));
    // The contents do not matter, since this file must not be requested.
    fake.putFile(inventoryFile("0-1.kiti"), "photos");
    fake.faultAlways("files/download", FakeFileHosting::Script(FakeFileHosting::Fault::conflict));
    auto before = census();
    ImportCall call = importInventory();
    EXPECT_EQ(call.calls, 1);
    EXPECT_FALSE(call.result);
    ASSERT_TRUE(call.error);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->alertTitle(), localizedString("TXT_DROPBOX"));
    // Every download is set to fail, so a count of 1 means that the refused request was not
    // repeated and the photos were not asked for.
    EXPECT_EQ(fake.count("files/download"), 1);
    EXPECT_EQ(census(), before);
}

TEST_F(InventoryImportTest, AFailedDownloadIsToldByItsReason) {
    struct Case {
        const char* what;
        FakeFileHosting::Script script;
        const char* text;
    };
    using Fault = FakeFileHosting::Fault;
    // Each kind of failure with the text the user must see. Some share one: 500 and 503 both count
    // as unavailable, and an unreadable answer and a body of the wrong size both as damaged.
    const Case cases[] = {
        {"409", FakeFileHosting::Script(Fault::conflict), "TXT_DROPBOX_FILE_CONFLICT"},
        {"announced over the cap", FakeFileHosting::Script(Fault::hugeSize), "TXT_DROPBOX_FILE_TOO_LARGE"},
        {"too many requests (429)", FakeFileHosting::Script(Fault::rateLimited, "too_many_requests/..", 1),
         "TXT_DROPBOX_RATE_LIMITED"},
        {"service unavailable (503)", FakeFileHosting::Script(Fault::unavailable), "TXT_DROPBOX_UNAVAILABLE"},
        {"a server error (500)", FakeFileHosting::Script(Fault::serverError), "TXT_DROPBOX_UNAVAILABLE"},
        {"a connection cut in the answer", FakeFileHosting::Script(Fault::cutBody), "TXT_DROPBOX_CONNECTION_LOST"},
        {"an answer that cannot be read", FakeFileHosting::Script(Fault::malformedJson), "TXT_DROPBOX_DAMAGED_ANSWER"},
        {"a body of another size than its metadata", FakeFileHosting::Script(Fault::wrongSize),
         "TXT_DROPBOX_DAMAGED_ANSWER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.putFile(inventoryFile("0-1.kit3"), archiveOf("Inventory"));
        fake.faultAlways("files/download", c.script);
        // Taken anew in each round, because archiveOf adds to the store every time.
        const auto before = census();
        ImportCall call = importInventory();
        ASSERT_TRUE(call.error);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->message(), localizedString(c.text));
        EXPECT_EQ(census(), before);
        // Closes this round's alert and lets it disappear, so that the next round cannot read the
        // old message.
        stage->host.chooseAlertAction(localizedString("TXT_OK"));
        stage->host.advance(1);
    }
}

TEST_F(InventoryImportTest, AFileListedOverTheCapIsRefusedBeforeItsDownload) {
    // One byte over the limit, worked out in 64 bits so that the addition cannot overflow a
    // narrower type.
    const std::uint64_t overCap = std::uint64_t{FileHostingClient::kMaxDownloadBytes} + 1;
    struct Case {
        const char* what;
        bool listOverCap, photosOverCap;
        int downloads;  // requests the import makes
    };
    // An oversized list file stops the import before any download. With oversized photos the list
    // is still fetched, which is the 1, and the refusal comes only after the user has asked for
    // the photos.
    for (const Case& c : {Case{"the list file", true, false, 0}, Case{"the photos file", false, true, 1}}) {
        SCOPED_TRACE(c.what);
        std::string photos;
        fake.putFile(inventoryFile("0-1.kit3"),
                     archiveOf("Inventory", "Torch", testing_support::pngPictureText(6), &photos));
        fake.putFile(inventoryFile("0-1.kiti"), photos);
        // Only the size given in the listing changes; the stored bytes stay small. A refusal can
        // therefore rest on nothing but the listed size.
        if (c.listOverCap) fake.setListedSize(inventoryFile("0-1.kit3"), overCap);
        if (c.photosOverCap) fake.setListedSize(inventoryFile("0-1.kiti"), overCap);
        auto torch = all<Entry>().front();
        setPhoto(torch, "old");
        save();
        const auto before = census();
        // The fake counts over the whole test, so each round compares against its own starting
        // value.
        const int downloadsBefore = fake.count("files/download");

        ImportCall call = importInventory();
        if (c.photosOverCap) {
            ASSERT_TRUE(alert());
            stage->host.advance(plat::ui::transition_duration::present);
            ASSERT_TRUE(stage->host.chooseAlertAction(localizedString("TXT_IMPORT_IMAGES")));
            finish();
        }
        EXPECT_EQ(call.calls, 1);
        ASSERT_TRUE(call.error);
        EXPECT_EQ(call.error->kind, FileHostingError::Kind::tooLarge);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->message(), localizedString("TXT_DROPBOX_FILE_TOO_LARGE"));
        EXPECT_EQ(fake.count("files/download") - downloadsBefore, c.downloads);
        // Not checked for the photos case, where the list itself is imported and the store rightly
        // changes.
        if (c.listOverCap) {
            EXPECT_EQ(census(), before) << "nothing of a refused file in the store";
        }
        EXPECT_EQ(photoOf(torch), "old") << "no photos from a refused file";
        stage->host.chooseAlertAction(localizedString("TXT_OK"));
        stage->host.advance(1);
    }
}

// ---- deletes ----

TEST_F(DropboxManagerTest, ADeleteRemovesBothFilesWhateverEachAnswersThenRefreshesALivingChooser) {
    struct Case {
        const char* what;
        bool photoConflict;
        bool releaseChooser;
    };
    // Delete requests made so far, as the fake numbers them across all rounds. Each round makes
    // two, so the second round starts at 2.
    int deletes = 0;
    for (const Case& c : {Case{"both gone", false, false}, Case{"409 on the photo", true, false},
                          Case{"chooser released", false, true}}) {
        SCOPED_TRACE(c.what);
        fake.putFile("/Trip _ 0-1.kit3", "x");
        fake.putFile("/Trip _ 0-1.kiti", "x");
        fake.putFile("/Other _ 0-1.kit3", "x");
        // In a round, request deletes + 1 is the list file and deletes + 2 the photo file. In the
        // second round that makes request 4 the refused one, so the test depends on the list file
        // being deleted first.
        if (c.photoConflict)
            fake.fault("files/delete_v2", deletes + 2, FakeFileHosting::Script(FakeFileHosting::Fault::conflict));

        ListsCall listed = list(false);
        ASSERT_TRUE(listed.lists);
        auto trip =
            std::find_if(listed.lists->begin(), listed.lists->end(), [](const auto& r) { return r.name == "Trip"; });
        ASSERT_NE(trip, listed.lists->end());
        ASSERT_TRUE(trip->imagesFilePath);

        auto calls = std::make_shared<std::vector<std::string>>();
        auto chooser = std::make_shared<RecordingChooser>(calls);
        dropbox().deleteListFile(*trip, chooser);
        // The test drops its only reference while the answers are still due. No calls afterwards
        // means that the manager did not keep the chooser alive for them.
        if (c.releaseChooser) chooser.reset();
        EXPECT_TRUE(calls->empty()) << "not before the answers";
        finish();

        EXPECT_EQ(fake.count("files/delete_v2"), deletes + 2);
        deletes = fake.count("files/delete_v2");
        EXPECT_FALSE(fake.file("/Trip _ 0-1.kit3"));
        // The photo file stays exactly when its delete was refused; the list file is gone in
        // either case.
        EXPECT_EQ(fake.file("/Trip _ 0-1.kiti").has_value(), c.photoConflict);
        EXPECT_TRUE(fake.file("/Other _ 0-1.kit3"));
        if (c.releaseChooser) {
            EXPECT_TRUE(calls->empty());
        } else {
            // The order counts, and it is the same after a refused photo delete: the chooser must
            // not be left with its progress display.
            EXPECT_EQ(*calls, (std::vector<std::string>{"hideProgressHUD", "reloadTableData", "loadPackLists"}));
        }
    }
}

// ---- sign-in ----

TEST(DropboxAuthorization, TheOutcomeOfTheSignInIsLogged) {
    using Result = plat::services::FileHostingAuthorizationResult;
    // Each outcome with the line it must log. No line means that nothing may be logged, which is
    // the case when there is no result at all.
    const std::pair<std::optional<Result>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {Result{Result::Kind::success, ""}, "Success! User is logged into Dropbox."},
        {Result{Result::Kind::cancel, ""}, "Authorization flow was manually canceled by user!"},
        {Result{Result::Kind::error, "access_denied"}, "Error: access_denied"},
    };
    for (const auto& [result, line] : cases) {
        // A new capture for each case, so that the count of one record is not disturbed by earlier
        // ones.
        testing_support::LogCapture log;
        KITDropboxAPI2Manager::authorizationCompletion(result);
        auto records = log.records();
        if (!line) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, *line);
    }
}

}  // namespace
