// The file-hosting list chooser through the Host, over a real store and the fake service: the rows of
// a listing, the clash question and its answers, imports with changed item names and photos, deletes,
// and a chooser that closes before the service answers.
#include "sharing/choose_pack_list_from_dropbox_view_controller.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/sync_manager.h"
#include "foundation/date_utils.h"
#include "foundation/localization.h"
#include "foundation/ui/reachability.h"
#include "model/archive_reader.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "platform/runtime/paths.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress_display.h"
#include "support/file_hosting_fake.h"
#include "support/file_hosting_fake_client.h"
#include "support/lists/lists_fixture.h"
#include "support/platform/image/picture.h"
#include "support/service_check.h"

namespace liststest {
namespace {

using plat::services::FileHostingClient;
using plat::services::FileHostingTokens;
using testing_support::FakeFileHosting;
using Chooser = KITChoosePackListFromDropboxViewController;

// The lists screen as far as the chooser sees it: it takes the list and closes the sheet.
class Presenter : public plat::ui::ViewController, public KITChoosePackListFromDropboxViewControllerDelegate {
public:
    // Keeps each list handed over, in order, so a test can tell from `chosen` both that a list
    // came and that it came once. Like the lists screen, it is the presenter that closes the sheet
    // here, not the chooser.
    void choosePackListFromDropboxViewControllerDidChooseList(const HolidayListPtr& list) override {
        chosen.push_back(list);
        dismiss(true);
    }
    std::vector<HolidayListPtr> chosen;
};

// Holds the fake service, the client linked to it and the archive manager for one test. The
// constructor puts them behind process-wide hooks (time zone, installed manager, client provider)
// that the screens read, so a derived fixture can use them in its SetUp, and the destructor takes
// the hooks out again.
class ChooserTest : public ListsScreenTest {
protected:
    ChooserTest() {
        // The clash question prints dates, so the zone is fixed here and does not depend on the
        // machine that runs the test.
        plat::text::Environment::setCurrentTimeZone("UTC");
        KITSyncManager::install(manager);
        // The client hands each transfer to this function instead of starting it itself. The flag
        // is read when a transfer is handed in, so a test can hold one request and let later ones
        // run at once. The function captures the fixture, hence the client's shutdown in the
        // destructor.
        client = testing_support::linkedClientOf(fake, [this](std::function<void()> transfer) {
            if (holdTransfers)
                heldTransfers.push_back(std::move(transfer));
            else
                transfer();
        });
        // The member is read at each call, not copied now, so the screens get whatever client the
        // fixture holds at that moment.
        KITDropboxAPI2Manager::setClientProvider([this] { return client; });
    }
    // Undoes what a test may have installed, including the chooser factory and the reachability
    // flags that only one test sets. The client provider goes before the client is shut down, so
    // nobody can be given a client that has ended. The decode helper is shared between tests, so
    // its caches are emptied for the next one.
    ~ChooserTest() override {
        installListChooserFactory(nullptr);
        VQCommonUtils::setReachabilityFlagsProvider({});
        KITDropboxAPI2Manager::setClientProvider({});
        client->shutdown();
        KITSyncManager::install(nullptr);
        KITCodableDecodeHelper::shared().emptyCaches();
    }

    // Lets the service's answers (and the client's retries) arrive and the screens settle.
    void finish() { stage.host.advance(10.0); }

    // The presenter as the window's root presents a new chooser in a sheet; the first listing arrives.
    // Animated, the sheet is still sliding in when this returns.
    std::shared_ptr<Chooser> openChooser(bool answered = true, bool animated = false) {
        // The presenter is made once per test and used again by later calls. Its `chosen`
        // therefore carries over, and a test that opens a chooser in a loop has to clear it
        // between the rounds.
        if (!presenter) {
            presenter = plat::ui::make<Presenter>();
            stage.show(presenter);
            stage.host.settle();
        }
        auto chooser = plat::ui::make<Chooser>();
        // The delegate is a weak reference, so the chooser does not keep the presenter alive; the
        // fixture's `presenter` member does.
        chooser->delegate = presenter;
        auto sheet = plat::ui::make<BaseNavigationController>(chooser);
        sheet->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
        presenter->present(sheet, animated);
        // Without this wait the chooser is returned with its listing still on the way, which is
        // how a test gets to see the progress display or the running slide-in.
        if (answered) finish();
        return chooser;
    }
    // The sheet, not an alert shown after it.
    bool chooserShown() const {
        // The cast is what separates the two: an alert presented directly on the presenter is no
        // navigation controller, so it gives null and counts as no chooser.
        return presenter && std::dynamic_pointer_cast<BaseNavigationController>(presenter->presentedViewController());
    }

    // Reads the names from the row dictionaries, not from the cells, so rows that are not on
    // screen count too. A record without a name and a row without a record get different
    // placeholders, so a failed comparison shows which of the two it was.
    std::vector<std::string> rowNames(Chooser& chooser) {
        std::vector<std::string> names;
        for (int r = 0; r < chooser.tableView()->numberOfRows(0); ++r) {
            auto row = chooser.rowDictionaryForIndexPath({0, r});
            // Two nulls are possible: the key may be missing, which gives a null `file`, or it may
            // hold an empty pointer, which the next line checks.
            const auto* file = row ? row->get<KITJsonPackListPtr>(ZRBaseTableViewKeyJSONPackList) : nullptr;
            names.push_back(file && *file ? (*file)->name.value_or("<none>") : "<no record>");
        }
        return names;
    }
    // Gives the first row of that name, or -1 when there is none; with two files of one list name
    // the upper row wins.
    int rowOf(Chooser& chooser, const std::string& name) {
        auto names = rowNames(chooser);
        auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : static_cast<int>(it - names.begin());
    }
    // An ASSERT in a helper leaves only the helper. The test marks the failure and goes on, so
    // what follows a failed tap may fail as well; look at the first message.
    void tapRecord(Chooser& chooser, const std::string& name) {
        const int row = rowOf(chooser, name);
        ASSERT_GE(row, 0) << name;
        ASSERT_TRUE(stage.host.tapRow(chooser.tableView(), {0, row}));
    }
    std::shared_ptr<plat::ui::AlertController> alert() { return stage.host.visibleAlert(); }
    // Waits for the alert to come in, answers it and lets what follows run.
    void answer(const std::string& key) {
        // The key is looked up first, because actions are found by the title they show and not by
        // the key. The second before it lets the alert finish coming in; a settled but still
        // moving alert might not take the choice.
        stage.host.advance(1);
        ASSERT_TRUE(stage.host.chooseAlertAction(localizedString(key))) << key;
        finish();
    }
    // Each failure is told by its reason (KITDropboxAPI2Manager::errorTextKey); a file that came but
    // can't be read as a list has its own message.
    void expectReachError(const char* key = "TXT_ERROR_WHILE_TRY_TO_REACH_DROPBOX", const char* title = "TXT_INFO") {
        // Looks at the alert that is up right now and does not wait, so call it after finish(). It
        // also leaves the alert open; a test that goes on must answer it with TXT_OK first.
        auto shown = alert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->alertTitle(), localizedString(title));
        EXPECT_EQ(shown->message(), localizedString(key));
    }

    // The list's archive bytes and its file name in the folder.
    std::string archiveOf(const HolidayListPtr& l) {
        // Writes to the same scratch file on each call and reads the bytes back at once, so a
        // later call may overwrite it. If nothing was written, the stream opens no file, the
        // result is an empty string and the EXPECT has already marked the failure.
        auto written = manager->writeListArchive(l, (plat::rt::paths::documents() / "out.kit3").string(), true);
        EXPECT_TRUE(written);
        std::ifstream in(written.value_or(""), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The base name holds the list's name and two counts, so it changes with the content: a fresh
    // "Trip" without items gives "/Trip _ 0-0.kit3".
    static std::string fileName(const HolidayListPtr& l) { return "/" + l->listFileBaseName() + ".kit3"; }
    // Puts the list's file into the folder and takes the list out of the store, as if made elsewhere.
    std::string putElsewhere(const HolidayListPtr& l, const std::string& modified = "2024-05-01T10:00:00Z") {
        // The path and the archive are both made from the list, so they have to be taken before it
        // is deleted. Only the list goes; the items planned in it stay in the store, and an import
        // can meet them again.
        const std::string path = fileName(l);
        fake.putFile(path, archiveOf(l), modified);
        ctx()->deleteObject(l);
        save();
        return path;
    }
    // Returns all matches and not just the first, so comparing with a vector of one list proves
    // both that the list is there and that no second one has its name.
    static std::vector<HolidayListPtr> savedNamed(const std::string& name) {
        std::vector<HolidayListPtr> found;
        for (const auto& l : HolidayListDAO::fetchAllLists())
            if (l->name() == name) found.push_back(l);
        return found;
    }
    static std::string photoOf(const EntryPtr& entry) {
        auto data = entry->imageData();
        return data ? std::string(data->bytes().begin(), data->bytes().end()) : std::string("<none>");
    }
    static void setPhoto(const EntryPtr& entry, const std::string& bytes) {
        entry->setImageData(plat::store::Data(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    }

    // Declared before the client, so it is destroyed after it: members go in reverse order, and
    // the client talks to this object.
    FakeFileHosting fake;
    // While set, requests wait in heldTransfers until the test runs them.
    bool holdTransfers = false;
    // Nothing runs these by itself. A test that sets holdTransfers has to call them, or their
    // requests are never sent.
    std::vector<std::function<void()>> heldTransfers;
    std::shared_ptr<FileHostingClient> client;
    std::shared_ptr<KITArchiveSyncManager> manager = std::make_shared<KITArchiveSyncManager>();
    std::shared_ptr<Presenter> presenter;
};

// ---- listing ----

TEST_F(ChooserTest, WithoutAnAccountNothingIsAskedAndTheNoListsLabelShows) {
    // A file lies ready, so an empty table below cannot come from an empty folder.
    fake.putFile("/Trip _ 0-1.kit3", "x");
    // Replaces the provider the fixture has just installed; it must happen before the chooser
    // opens, because the listing starts as it appears.
    KITDropboxAPI2Manager::setClientProvider({});
    testing_support::ExpectMissingServices missing;
    auto chooser = openChooser();
    EXPECT_FALSE(missing.reports().empty());
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_TRUE(chooser->tableView()->isHidden());
    EXPECT_FALSE(chooser->noResultsLabel()->isHidden());
    EXPECT_FALSE(alert());
    EXPECT_TRUE(chooserShown());
    EXPECT_FALSE(plat::ui::ProgressDisplay::forView(chooser->view()));
}

TEST_F(ChooserTest, AFailingListingIsShownAndClosesTheChooser) {
    fake.putFile("/Trip _ 0-1.kit3", "x");
    // The fault is on every call and not only the next one, since the client would get past a
    // single server error by trying again.
    fake.faultAlways("files/list_folder", FakeFileHosting::Script(FakeFileHosting::Fault::serverError));
    auto chooser = openChooser();
    EXPECT_FALSE(chooserShown());
    // The sheet is already gone at this point, so the alert has to be shown by something that
    // outlasts it.
    expectReachError("TXT_DROPBOX_UNAVAILABLE");
    EXPECT_TRUE(chooser->tableView()->isHidden());
}

TEST_F(ChooserTest, TheFilesShowNewestFirstWithThePhotoMarkWhereAPhotoFileLies) {
    fake.putFile("/Older _ 1-3.kit3", "x", "2024-05-01T10:00:00Z");
    fake.putFile("/Newer _ 0-2.kit3", "x", "2024-06-01T10:00:00Z");
    fake.putFile("/Older _ 1-3.kiti", "x");
    // Gets the newest date of all, so if the inventory were not left out it would be the first row
    // and the comparison below could not miss it.
    fake.putFile(std::string("/") + KITDropboxAPI2Manager::kInventoryListName + " _ 0-9.kit3", "x",
                 "2024-07-01T10:00:00Z");
    // Stops before the service has answered; the progress display only exists in that gap.
    auto chooser = openChooser(false);
    ASSERT_TRUE(plat::ui::ProgressDisplay::forView(chooser->view())) << "while the listing runs";
    finish();
    EXPECT_FALSE(plat::ui::ProgressDisplay::forView(chooser->view()));
    EXPECT_EQ(chooser->navigationItem()->title(), localizedString("TXT_DROPBOX"));
    EXPECT_EQ(rowNames(*chooser), (std::vector<std::string>{"Newer", "Older"})) << "never the inventory";
    EXPECT_FALSE(chooser->tableView()->isHidden());
    EXPECT_TRUE(chooser->noResultsLabel()->isHidden());

    for (int r = 0; r < 2; ++r) {
        auto row = chooser->rowDictionaryForIndexPath({0, r});
        ASSERT_TRUE(row);
        const bool marked = row->boolean(ZRBaseTableViewKeyPackListImportImagesAvailable).value_or(false);
        // Row 1 is "Older", whose .kiti file has the same base name, "Older _ 1-3". "Newer" has no
        // such file, and the .kiti file makes no row of its own.
        EXPECT_EQ(marked, r == 1) << "row " << r;
        EXPECT_EQ(chooser->editingStyleForRow(*chooser->tableView(), {0, r}), plat::ui::EditingStyle::deletion);
        auto cell = cellAt(*chooser, r);
        ASSERT_TRUE(cell);
        // The mark is checked twice, in the row's data and in the cell built from it, so a cell
        // that ignores the flag is noticed.
        EXPECT_EQ(cell->accessoryIconImageView()->image() != nullptr, r == 1) << "row " << r;
    }

    // Every appearance lists anew; Cancel closes the sheet.
    fake.putFile("/Newest _ 0-1.kit3", "x", "2024-08-01T10:00:00Z");
    // Called directly, as if the chooser came back into view. The new file can only show if the
    // folder is asked again; the rows on hand do not contain it.
    chooser->viewWillAppear(false);
    finish();
    EXPECT_EQ(rowNames(*chooser), (std::vector<std::string>{"Newest", "Newer", "Older"}));
    ASSERT_TRUE(stage.host.tapBarItem(chooser->navigationItem()->rightBarButtonItem()));
    stage.host.advance(1);
    EXPECT_FALSE(chooserShown());
}

// ---- clashes ----

TEST_F(ChooserTest, ARecordClashesWithTheFirstLocalListOfItsNameOrFileBaseName) {
    struct Case {
        const char* what;
        std::optional<std::string> localName;
        KITJsonPackList record;
        bool clash;
    };
    // Builds a record that has a name under "n" and no file name, so only the comparison of names
    // can find a clash.
    auto legacy = [](const char* name) {
        return KITJsonPackList::fromDictionary(nlohmann::json::object({{"n", name}}), std::nullopt);
    };
    auto byFile = [](const char* fileName) { return KITJsonPackList::fromFileName(fileName, std::nullopt); };
    // Its name matches nothing, so a clash can only come from the base name. "Trip _ 0-0" is what
    // an empty local "Trip" would be saved as, and the local list made for this case has no items.
    KITJsonPackList sameBaseName;
    sameBaseName.name = "Other";
    sameBaseName.fileNameWithoutExtension = "Trip _ 0-0";
    // The counts in a file name play no part when the names agree: "Trip _ 1-3" clashes with an
    // empty "Trip". In "A%20_%20B _ 1-3" the blanks of the name are escaped, so the only plain " _
    // " left is the one before the counts and the name reads "A _ B". For "10:30 train" the file
    // has a hyphen in place of the colon, and the two must still be seen as equal.
    const Case cases[] = {
        {"same name", "Trip", byFile("Trip _ 1-3.kit3"), true},
        {"same base name, other name", "Trip", sameBaseName, true},
        {"legacy name against the trimmed local name", "Trip!", legacy("Trip"), true},
        {"a name holding the separator, escaped in the file", "A _ B", byFile("A%20_%20B _ 1-3.kit3"), true},
        {"a colon, escaped in the file", "10:30 train", byFile("10-30 train _ 1-3.kit3"), true},
        {"a nameless list against a legacy record", std::nullopt, legacy("Trip"), false},
        {"other names", "Beach", byFile("Trip _ 1-3.kit3"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has exactly one local list, deleted again at the end of the round; a list left
        // over from "Trip" would make the later cases without a clash fail.
        auto local = list(c.localName);
        save();
        EXPECT_EQ(Chooser::clashingList(c.record), c.clash ? local : nullptr);
        ctx()->deleteObject(local);
        save();
    }
}

// "Trip" on this device and a file of the same name exported at another time.
class ClashTest : public ChooserTest {
protected:
    // The order matters: the first "Trip" is written to the folder and deleted before the second
    // is made, so only `local` is in the store when the chooser opens. The file's list has one
    // planned item and the local one none, which is how the overwrite test tells them apart.
    void SetUp() override {
        auto gear = category("Gear");
        gear->setIntID(1);
        auto elsewhere = list("Trip");
        plan(elsewhere, item("Torch", gear), 2);
        save();
        path = putElsewhere(elsewhere);
        local = list("Trip");
        // Gives the local list a date other than the file's 2024-05-01, so the question shows two
        // dates that can be told apart.
        local->setLastEditDate(daysFromNow(-3));
        save();
        chooser = openChooser();
    }
    // Taps the file and answers the clash question.
    void choose(const std::string& key) {
        tapRecord(*chooser, "Trip");
        answer(key);
    }

    std::string path;
    HolidayListPtr local;
    std::shared_ptr<Chooser> chooser;
};

TEST_F(ClashTest, TheQuestionNamesTheFilesDateFirstThenTheLocalEdit) {
    tapRecord(*chooser, "Trip");
    stage.host.advance(1);
    auto shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->alertTitle(), localizedString("TXT_LIST_ALREADY_AVAILABLE"));
    // The seconds stand for the default modified time that putElsewhere gives the file. Using the
    // app's own formatter keeps the test independent of the date format.
    const std::string exported = KITDateUtils::string(KITDateUtils::mediumDateTimeFormatter(),
                                                      Date(std::chrono::seconds(1714557600)));  // 2024-05-01 10:00
    const std::string edited = KITDateUtils::string(KITDateUtils::mediumDateTimeFormatter(), daysFromNow(-3));
    const std::string message = shown->message().value_or("");
    ASSERT_NE(message.find(exported), std::string::npos) << message;
    // This has to be asserted before the order is compared. For a missing text find() returns
    // npos, the largest value, so without the check a message lacking the edit date would pass as
    // being in the right order.
    ASSERT_NE(message.find(edited), std::string::npos) << message;
    EXPECT_LT(message.find(exported), message.find(edited));
    std::vector<std::string> titles;
    for (const auto& action : shown->actions()) titles.push_back(action->title().value_or(""));
    EXPECT_EQ(titles, (std::vector<std::string>{localizedString("TXT_OVERWRITE"), localizedString("TXT_DUPLICATE"),
                                                localizedString("TXT_CANCEL")}));
    EXPECT_EQ(shown->actions()[2]->style(), plat::ui::AlertActionStyle::cancel);

    answer("TXT_CANCEL");
    // The question comes before the download, so a cancel costs no request for the file.
    EXPECT_EQ(fake.count("files/download"), 0);
    EXPECT_TRUE(presenter->chosen.empty());
    EXPECT_TRUE(chooserShown());
}

TEST_F(ClashTest, DuplicateImportsANumberedListBesideTheLocalOne) {
    choose("TXT_DUPLICATE");
    ASSERT_EQ(presenter->chosen.size(), 1u);
    EXPECT_EQ(presenter->chosen[0]->name(), "Trip (2)");
    EXPECT_NE(presenter->chosen[0], local);
    // The local list is the only one called "Trip", so it was neither renamed nor replaced, and
    // the import took the number instead.
    EXPECT_EQ(savedNamed("Trip"), std::vector<HolidayListPtr>{local});
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_FALSE(chooserShown());
    // The one listing is from opening the chooser.
    EXPECT_EQ(fake.count("files/list_folder"), 1) << "a closing question lists nothing anew";
}

TEST_F(ClashTest, OverwriteReplacesTheLocalListOnceTheImportHasWorked) {
    choose("TXT_OVERWRITE");
    ASSERT_EQ(presenter->chosen.size(), 1u);
    const HolidayListPtr imported = presenter->chosen[0];
    EXPECT_EQ(imported->name(), "Trip") << "the name it replaces";
    // The name was still taken while the import ran, so this also shows that no numbered name such
    // as "Trip (2)" was left on the new list.
    EXPECT_EQ(savedNamed("Trip"), std::vector<HolidayListPtr>{imported});
    // The fixture still holds the replaced list, so its flag can be read after it has left the
    // saved lists.
    EXPECT_EQ(local->shouldBeSaved(), false);
    // Shows that the content came from the file: the local "Trip" had no planned items.
    EXPECT_EQ(imported->selectedEntriesCount(), 1u);
    EXPECT_FALSE(ctx()->hasChanges());
}

// The old list may only go once the new one is in the store. Both ways to fail are covered: the
// bytes do not arrive, or they arrive and are no archive.
TEST_F(ClashTest, OverwriteKeepsTheLocalListWhenTheDownloadFails) {
    struct Case {
        const char* what;
        std::optional<FakeFileHosting::Fault> fault;
        std::string content;
        const char* message = "TXT_ERROR_WHILE_TRY_TO_REACH_DROPBOX";
        const char* title = "TXT_INFO";
    };
    const Case cases[] = {
        {"a cut download", FakeFileHosting::Fault::cutBody, "", "TXT_DROPBOX_CONNECTION_LOST"},
        {"a file that is no list archive", std::nullopt, "not an archive", "TXT_FILE_REFUSED_DAMAGED",
         "TXT_FILE_REFUSED"},
        // Last: a refused download is not tried again, so its later scripted faults stay unused.
        {"a refused download", FakeFileHosting::Fault::conflict, "", "TXT_DROPBOX_FILE_CONFLICT"},
    };
    // Faults are placed by the running number of the call, so each round counts on from the
    // downloads made so far. The first round scripts calls 1 to 3, and the client's tries use them
    // up. A fault left over there would hit the next round, which needs its download to get
    // through.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every try the client makes meets the fault.
        if (c.fault)
            for (int call = 1; call <= 3; ++call)
                fake.fault("files/download", fake.count("files/download") + call, FakeFileHosting::Script(*c.fault));
        // Replaces the file under the same path, so the row in the open chooser stays valid and no
        // new listing is needed. The content stays replaced for the following round.
        if (!c.content.empty()) fake.putFile(path, c.content);
        const std::size_t lists = HolidayListDAO::fetchAllLists().size();
        choose("TXT_OVERWRITE");
        EXPECT_EQ(savedNamed("Trip"), std::vector<HolidayListPtr>{local});
        EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), lists) << "nothing imported";
        EXPECT_TRUE(presenter->chosen.empty());
        EXPECT_TRUE(chooserShown());
        EXPECT_FALSE(plat::ui::ProgressDisplay::forView(chooser->view()));
        expectReachError(c.message, c.title);
        // Closes the alert, as the next round taps a row of the same chooser.
        answer("TXT_OK");
    }
}

// ---- changed names and photos ----

// A list from elsewhere whose sleeping bag and torch carry new names: the sleeping bag (packed, 1200 g)
// has no item of its new name here, the head torch has one.
class ChangedNamesTest : public ChooserTest {
protected:
    // Sets up both outcomes of a new name. The pending names are set before the archive is
    // written, so they travel in the file, while the store is left with "Tent" and "Head torch"
    // only. The last two numbers given to plan are the amount and how many of it are packed.
    void SetUp() override {
        gear = category("Gear");
        gear->setIntID(1);
        auto bag = item("Sleeping bag", gear);
        bag->setWeight(1200);
        bag->setLocalizedNameNew("Down sleeping bag");
        auto torch = item("Torch", gear);
        torch->setLocalizedNameNew("Head torch");
        tent = item("Tent", gear);
        headTorch = item("Head torch", gear);
        auto hike = list("Hike");
        plan(hike, bag, 2, 2);
        // Being packed is kept apart from the packed amount: the sleeping bag, 2 of 2, is put
        // among the packed items, while the torch, 1 of 3, is not.
        hike->addPackedEntriesObject(bag);
        plan(hike, torch, 3, 1);
        plan(hike, tent, 1);
        save();
        // Taken while the list is still in the store; withPhotoFile needs the same base name later
        // so that the photo file belongs to the list file.
        baseName = hike->listFileBaseName();
        putElsewhere(hike);
        // The import makes the two items afresh, with their pending names.
        ctx()->deleteObject(bag);
        ctx()->deleteObject(torch);
        save();
    }
    // The content is no photo archive. That does for tests that only need the file to be there and
    // decline the photos. Call it before the chooser opens, as the listing is what notices the
    // file.
    void withPhotoFile() { fake.putFile("/" + baseName + ".kiti", "photos"); }
    // Taps "Hike" and waits for the names question.
    std::shared_ptr<plat::ui::AlertController> chooseHike() {
        // Opens a new chooser each time, so the folder is listed afresh and a loop can call this
        // once per round. The result is null if no question came up.
        chooser = openChooser();
        tapRecord(*chooser, "Hike");
        finish();
        return alert();
    }
    // Null until the chooser has handed a list over, so it also serves to check that an import got
    // that far.
    HolidayListPtr imported() const { return presenter->chosen.empty() ? nullptr : presenter->chosen.front(); }
    static EntryPtr plannedNamed(const HolidayListPtr& l, const std::string& name) {
        for (const auto& e : l->selectedEntries())
            if (e->localizedName() == name) return e;
        return nullptr;
    }
    // Compares the item itself and not its name: after a rename two items can both be called "Head
    // torch".
    static std::shared_ptr<EntryAmount> amountOf(const HolidayListPtr& l, const EntryPtr& e) {
        for (const auto& row : l->entryAmounts())
            if (row->entry() == e) return row;
        return nullptr;
    }

    KITCategoryPtr gear;
    EntryPtr tent, headTorch;
    std::string baseName;
    std::shared_ptr<Chooser> chooser;
};

TEST_F(ChangedNamesTest, TheQuestionListsEachItemWithItsNewName) {
    auto shown = chooseHike();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->alertTitle(), localizedString("TXT_IMPORT"));
    const std::string message = shown->message().value_or("");
    std::vector<std::string> lines;
    // Splits at line breaks. With `<=` the loop still takes an empty last line: "a\n" has size 2,
    // gives "a" at 0 and then "" at 2, and ends with `at` at 3. A stray break at the end would
    // therefore show up as a fifth line.
    for (std::size_t at = 0, next; at <= message.size(); at = next + 1) {
        next = message.find('\n', at);
        if (next == std::string::npos) next = message.size();
        lines.push_back(message.substr(at, next - at));
    }
    ASSERT_EQ(lines.size(), 4u) << message;
    EXPECT_NE(lines[0].find(localizedString("TXT_ITEMS")), std::string::npos);
    EXPECT_EQ(lines[1], localizedString("TXT_CHANGED_ITEMS") + ": ");
    // The order of the changed items is not part of the promise, so only the lines after the two
    // headings are sorted before they are compared.
    std::sort(lines.begin() + 2, lines.end());
    EXPECT_EQ(lines[2], "Sleeping bag -> Down sleeping bag");
    EXPECT_EQ(lines[3], "Torch -> Head torch");
    ASSERT_EQ(shown->actions().size(), 2u);
    EXPECT_EQ(shown->actions()[0]->title(), localizedString("TXT_RENAME"));
    EXPECT_EQ(shown->actions()[1]->title(), localizedString("TXT_CREATE_NEW"));
    // The cancel style sits on an answer that still imports; neither of the two actions drops the
    // list.
    EXPECT_EQ(shown->actions()[1]->style(), plat::ui::AlertActionStyle::cancel);
    EXPECT_TRUE(presenter->chosen.empty()) << "not before the answer";
}

TEST_F(ChangedNamesTest, AnItemIsNamedInTheContentLanguageElseByItsFirstName) {
    struct Case {
        KITLanguage language;
        std::optional<std::string> english, german, turkish;
        std::optional<std::string> pending;
        std::string line;
    };
    // In the first case the content language has a name and it is used. In the second the language
    // is Turkish, the item has no Turkish name, and the English one is taken although a German one
    // exists.
    const Case cases[] = {
        {KITLanguage::german, "Torch", "Taschenlampe", std::nullopt, "Stirnlampe", "Taschenlampe -> Stirnlampe"},
        {KITLanguage::turkish, "Torch", "Taschenlampe", std::nullopt, "Fener", "Torch -> Fener"},
        {KITLanguage::english, std::nullopt, "", "Fener", "Kafa lambası", "Fener -> Kafa lambası"},
        {KITLanguage::english, "Torch", std::nullopt, std::nullopt, "", "Torch -> "},
    };
    auto chooser = plat::ui::make<Chooser>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        KITLanguageManager::setSharedForTesting(c.language);
        auto e = item("x", category("Cat"));
        e->setEnglishName(c.english);
        e->setGermanName(c.german);
        e->setTurkishName(c.turkish);
        e->setLocalizedNameNew(c.pending);
        // Sets the result an import would leave behind, so the text can be tested without a
        // download. The chooser is never shown here.
        chooser->lastImport = KITPackListImportResult{list("L"), {e}};
        const std::string message = chooser->changedNamesMessage();
        // Only the end of the message is compared; the items line at its top is checked by the
        // test above.
        EXPECT_TRUE(message.ends_with("\n" + localizedString("TXT_CHANGED_ITEMS") + ": \n" + c.line)) << message;
    }
}

TEST_F(ChangedNamesTest, RenameGivesTheItemsTheirNewNames) {
    ASSERT_TRUE(chooseHike());
    answer("TXT_RENAME");
    const HolidayListPtr hike = imported();
    ASSERT_TRUE(hike);
    for (const char* name : {"Down sleeping bag", "Head torch"}) {
        SCOPED_TRACE(name);
        EntryPtr e = plannedNamed(hike, name);
        ASSERT_TRUE(e);
        // The store already has an item called "Head torch". Renaming does not merge the two, so
        // afterwards there are two items of that name and the list keeps its own.
        EXPECT_NE(e, headTorch) << "the planned item itself is renamed";
        EXPECT_EQ(e->edited(), true);
        EXPECT_EQ(e->reported(), false);
        // The pending name is used up; if it stayed, the item would still count as one with a
        // changed name.
        EXPECT_FALSE(e->localizedNameNew());
    }
    EXPECT_FALSE(plannedNamed(hike, "Torch"));
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(ChangedNamesTest, CreateNewMovesTheListsReferencesToItemsOfTheNewNames) {
    // Counted after SetUp has deleted the sleeping bag and the torch, so the items that the import
    // makes again are part of the difference.
    const std::size_t itemsBefore = EntryDAO::fetchSavedEntries().size();
    ASSERT_TRUE(chooseHike());
    answer("TXT_CREATE_NEW");
    const HolidayListPtr hike = imported();
    ASSERT_TRUE(hike);
    EXPECT_FALSE(ctx()->hasChanges());

    EntryPtr down = plannedNamed(hike, "Down sleeping bag");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->category(), gear);
    // The new item takes over the weight and category of the item it stands in for; nothing but
    // the name is different.
    EXPECT_EQ(down->weight(), 1200);
    EXPECT_TRUE(hike->packedEntriesContains(down));
    EXPECT_EQ(plannedNamed(hike, "Head torch"), headTorch) << "the item of that name is taken";
    // The torch was only partly packed and not among the packed items, and moving its reference
    // must not change that.
    EXPECT_FALSE(hike->packedEntriesContains(headTorch));
    // An item without a pending name is matched with the one already here and left alone.
    EXPECT_EQ(plannedNamed(hike, "Tent"), tent);
    EXPECT_FALSE(plannedNamed(hike, "Sleeping bag"));
    EXPECT_FALSE(plannedNamed(hike, "Torch"));
    // Two items made by the import, one for the new name.
    EXPECT_EQ(EntryDAO::fetchSavedEntries().size(), itemsBefore + 3);

    struct Expected {
        EntryPtr item;
        std::int64_t amount, packed;
    };
    // The amounts are those planned in SetUp. They must follow the reference to the other item,
    // whether it was newly made (2 of 2) or already here (3, 1 packed).
    for (const Expected& x : {Expected{down, 2, 2}, Expected{headTorch, 3, 1}}) {
        SCOPED_TRACE(x.item->localizedName().value_or(""));
        auto row = amountOf(hike, x.item);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->amount(), x.amount);
        EXPECT_EQ(row->amountPacked(), x.packed);
        EXPECT_FALSE(row->uuid().value_or("").empty());
    }
}

TEST_F(ChangedNamesTest, ThePhotoQuestionFollowsEitherAnswer) {
    withPhotoFile();
    for (const char* key : {"TXT_RENAME", "TXT_CREATE_NEW"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(chooseHike());
        answer(key);
        auto shown = alert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->alertTitle(), localizedString("TXT_IMPORT_FROM_DROPBOX"));
        // The list is held back until the last question is answered, not handed over between the
        // two.
        EXPECT_TRUE(presenter->chosen.empty());
        answer("TXT_NO_IMPORT_IMAGES");
        ASSERT_EQ(presenter->chosen.size(), 1u);
        EXPECT_FALSE(chooserShown());
        // The next round imports afresh, without a clash.
        HolidayListDAO::discardList(presenter->chosen.front());
        presenter->chosen.clear();
    }
}

TEST_F(ChooserTest, ThePhotosComeWhenAskedAndAFailedPhotoDownloadStillHandsTheListOver) {
    auto gear = category("Gear");
    gear->setIntID(1);
    auto torch = item("Torch", gear);
    // A real picture is used for the photo that travels; the "old" one set later is only a marker
    // to compare with.
    const std::string torchPhoto = testing_support::pngPictureText(4);
    setPhoto(torch, torchPhoto);
    auto trip = list("Trip");
    plan(trip, torch, 1);
    save();
    // The photo archive and the base name are both read from the list, so they have to be taken
    // before putElsewhere deletes it. The torch itself stays in the store, and the imported list
    // refers to it again.
    auto photos = manager->listImagesArchiveData(trip);
    ASSERT_TRUE(photos);
    const std::string base = trip->listFileBaseName();
    putElsewhere(trip);
    fake.putFile("/" + base + ".kiti", std::string(photos->begin(), photos->end()));

    struct Case {
        const char* what;
        bool failing;
    };
    for (const Case& c : {Case{"photos arrive", false}, Case{"photo download refused", true}}) {
        SCOPED_TRACE(c.what);
        // Put back in each round. Otherwise the photo from the first round would still be there in
        // the second, and a failed download would look like one that worked.
        setPhoto(torch, "old");
        save();
        // The list file is the next download and the photos are the one after, hence the + 2. In
        // the second round two downloads are already counted, so call 3 fetches the list and call
        // 4 meets the fault.
        if (c.failing)
            fake.fault("files/download", fake.count("files/download") + 2,
                       FakeFileHosting::Script(FakeFileHosting::Fault::conflict));
        auto chooser = openChooser();
        tapRecord(*chooser, "Trip");
        finish();
        // The first question is the one about photos: the local "Trip" is gone, so nothing
        // clashes, and the torch has no pending name.
        auto shown = alert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->message(), localizedString("TXT_IMPORT_FROM_DROPBOX_IMPORT_IMAGES"));
        answer("TXT_IMPORT_IMAGES");
        ASSERT_EQ(presenter->chosen.size(), 1u) << "handed over in any case";
        EXPECT_FALSE(chooserShown());
        // A refused download must leave the item's present photo as it was, not empty it.
        EXPECT_EQ(photoOf(torch), c.failing ? "old" : torchPhoto);
        if (c.failing) {
            expectReachError("TXT_DROPBOX_FILE_CONFLICT");
            answer("TXT_OK");
        } else {
            EXPECT_FALSE(alert());
        }
        // Without this the imported "Trip" would be a local list in the next round, and the tap
        // would bring up the clash question instead.
        HolidayListDAO::discardList(presenter->chosen.front());
        presenter->chosen.clear();
    }
}

// ---- deleting and closing ----

TEST_F(ChooserTest, ASwipeDeletesTheListAndPhotoFilesAndListsAgain) {
    fake.putFile("/Trip _ 0-1.kit3", "x", "2024-06-01T10:00:00Z");
    fake.putFile("/Trip _ 0-1.kiti", "x");
    fake.putFile("/Beach _ 0-1.kit3", "x", "2024-05-01T10:00:00Z");
    auto chooser = openChooser();
    ASSERT_EQ(rowNames(*chooser), (std::vector<std::string>{"Trip", "Beach"}));
    // Taken as a base, so that the check below counts only the listings caused by the delete.
    const int listings = fake.count("files/list_folder");

    // Keeps the delete request from running, so there is time to look at the progress display.
    holdTransfers = true;
    ASSERT_TRUE(stage.host.swipeToDelete(chooser->tableView(), {0, 0}));
    auto display = plat::ui::ProgressDisplay::forView(chooser->view());
    ASSERT_TRUE(display);
    EXPECT_EQ(display->text(), localizedString("TXT_DELETING"));
    EXPECT_FALSE(alert()) << "no question";
    holdTransfers = false;
    // Each answer asks the next request.
    while (!heldTransfers.empty()) {
        // Taken out of the list before it runs: a transfer can start another request, and a held
        // one would be appended to this very vector and could move its elements.
        auto transfer = std::move(heldTransfers.front());
        heldTransfers.erase(heldTransfers.begin());
        transfer();
        finish();
    }
    EXPECT_FALSE(fake.file("/Trip _ 0-1.kit3"));
    EXPECT_FALSE(fake.file("/Trip _ 0-1.kiti"));
    EXPECT_TRUE(fake.file("/Beach _ 0-1.kit3"));
    // Two files were deleted, but the folder is listed only once, after both.
    EXPECT_EQ(fake.count("files/list_folder"), listings + 1);
    EXPECT_EQ(rowNames(*chooser), std::vector<std::string>{"Beach"});
    EXPECT_FALSE(plat::ui::ProgressDisplay::forView(chooser->view()));

    // A refused delete: the listing shows what is still there.
    fake.fault("files/delete_v2", fake.count("files/delete_v2") + 1,
               FakeFileHosting::Script(FakeFileHosting::Fault::conflict));
    ASSERT_TRUE(stage.host.swipeToDelete(chooser->tableView(), {0, 0}));
    finish();
    // The row comes back from the new listing, not from undoing the swipe.
    EXPECT_EQ(rowNames(*chooser), std::vector<std::string>{"Beach"});
    EXPECT_FALSE(alert());
}

// A quick tap on a file while the sheet still slides in reaches nothing, as on the phone; once the
// sheet is in, the tap asks its question.
TEST_F(ChooserTest, ATapWhileTheSheetStillSlidesInReachesNothingAndOnceItIsInAsks) {
    auto trip = list("Trip");
    save();
    putElsewhere(trip);
    auto local = list("Trip");
    save();
    // Not waiting is essential here: the ten seconds of finish() would bring the sheet all the way
    // in.
    auto chooser = openChooser(false, true);
    // Lets the listing arrive without moving the animation to its end. The assertions after it
    // make sure the moment is right: the row is there and the sheet is still coming in.
    stage.host.settle();
    auto sheet = chooser->navigationController();
    ASSERT_TRUE(sheet->isBeingPresented());
    ASSERT_EQ(rowNames(*chooser), std::vector<std::string>{"Trip"});
    EXPECT_FALSE(stage.host.tapRow(chooser->tableView(), {0, rowOf(*chooser, "Trip")}));
    stage.host.advance(1);
    // The early tap is dropped and not kept for later; a second afterwards there is still no
    // question.
    EXPECT_FALSE(alert());
    tapRecord(*chooser, "Trip");
    stage.host.advance(1);
    auto shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->alertTitle(), localizedString("TXT_LIST_ALREADY_AVAILABLE"));
}

TEST_F(ChooserTest, AChooserClosedDuringTheDownloadChangesNoScreen) {
    auto trip = list("Trip");
    save();
    putElsewhere(trip);
    auto chooser = openChooser();
    holdTransfers = true;
    tapRecord(*chooser, "Trip");
    // Makes sure that the download was really asked for and is waiting, or the rest of the test
    // would prove nothing.
    ASSERT_EQ(heldTransfers.size(), 1u);
    ASSERT_TRUE(stage.host.tapBarItem(chooser->navigationItem()->rightBarButtonItem()));
    stage.host.advance(1);
    EXPECT_FALSE(chooserShown());
    std::weak_ptr<Chooser> gone = chooser;
    // Gives up the test's own reference. That the chooser is then gone shows that the waiting
    // request does not keep it alive.
    chooser.reset();
    ASSERT_TRUE(gone.expired());

    const std::size_t lists = HolidayListDAO::fetchAllLists().size();
    // Runs the held request only now, when there is no chooser left to receive an answer.
    for (auto& transfer : heldTransfers) transfer();
    finish();
    EXPECT_EQ(fake.count("files/download"), 0) << "given up before its thread started, it is never sent";
    EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), lists) << "nothing of it imported";
    EXPECT_TRUE(presenter->chosen.empty());
    EXPECT_FALSE(presenter->presentedViewController());
    EXPECT_FALSE(alert());
}

TEST_F(ChooserTest, CancelEndsTheDownloadAndItsRetriesSoNothingIsImportedLater) {
    auto trip = list("Trip");
    save();
    putElsewhere(trip);
    // The count is taken after the list has left the store, so one that was imported late would
    // raise it.
    const std::size_t lists = HolidayListDAO::fetchAllLists().size();
    auto chooser = openChooser();
    // The first try fails as a stalled one does in the end; the client would try again a second later.
    fake.fault("files/download", fake.count("files/download") + 1,
               FakeFileHosting::Script(FakeFileHosting::Fault::unavailable));
    tapRecord(*chooser, "Trip");
    // settle() and not finish(): the first try has to fail, but the time must not reach the retry
    // before Cancel is tapped.
    stage.host.settle();
    ASSERT_EQ(fake.count("files/download"), 1);
    ASSERT_TRUE(stage.host.tapBarItem(chooser->navigationItem()->rightBarButtonItem()));
    // Twenty seconds in all, well past the moment at which the retry would have been sent.
    finish();
    finish();
    EXPECT_EQ(fake.count("files/download"), 1) << "tried again after the cancel";
    EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), lists) << "a cancelled download imported its list later";
    EXPECT_FALSE(chooserShown());
    EXPECT_TRUE(presenter->chosen.empty());
    EXPECT_FALSE(alert());
}

// ---- in the app ----

TEST_F(ChooserTest, TheListsOverviewsEntryOpensTheChooserAndTheChosenListOpens) {
    auto trip = list("Trip");
    save();
    putElsewhere(trip);
    // Registers the chooser with the lists overview for the whole process; the fixture's
    // destructor removes it again.
    KITInstallDropboxListChooser();
    // Says that the network is there, whatever the machine running the test is connected to.
    VQCommonUtils::setReachabilityFlagsProvider(
        []() -> std::optional<ReachabilityFlags> { return reachability_flag::reachable; });
    // Here the real overview takes the place of the Presenter, so the way from the menu entry to
    // the opened list is tested with the app's own delegate.
    auto overview = show<KITPacklistsViewController>();
    overview->showDropboxListChooser();
    finish();
    auto sheet = std::dynamic_pointer_cast<BaseNavigationController>(overview->presentedViewController());
    ASSERT_TRUE(sheet);
    auto chooser = std::dynamic_pointer_cast<Chooser>(sheet->viewControllers().front());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->delegate.lock(), overview);
    tapRecord(*chooser, "Trip");
    finish();
    EXPECT_FALSE(overview->presentedViewController());
    auto pack = topPackScreen();
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->packList()->name(), "Trip");
    // The opposite of the flag on a list that an overwrite has replaced: the imported list is one
    // to keep.
    EXPECT_EQ(pack->packList()->shouldBeSaved(), true);
}

}  // namespace
}  // namespace liststest
