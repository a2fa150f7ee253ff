// The new-list menu's file and file-hosting entries: which entries the menu offers, the picked file by
// its kind (one list imported and opened, the photo and all-lists files asked about, the
// inventory after its question), unreadable or undecodable files, and the file-hosting chooser.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ui/scene_root.h"
#include "lists_start_support.h"
#include "model/archive_writer.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "platform/coding/encoder.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/document_picker.h"
#include "platform/ui/progress_display.h"
#include "support/base_screens/archive_bytes.h"
#include "support/base_screens/received_file_cases.h"
#include "support/service_check.h"

namespace liststest {
namespace {

using Calls = std::vector<std::string>;
const Calls kAnnounced = {"sendPacklistsChanged", "sendMostCurrentPacklistDates", "updateSpotlightIndex",
                          "updateShortcutItemsOnMainActor"};

class FileImportTest : public StartTest {
protected:
    // The archive of a list with one planned item, as another device writes it; nothing of it stays in
    // this store.
    plat::coding::Bytes archiveOfList(const std::string& name, const std::string& itemName,
                                      std::optional<bool> saved = true) {
        auto gear = category("Archived gear");
        auto entry = item(itemName, gear);
        auto archived = list(name);
        archived->setShouldBeSaved(saved);
        plan(archived, entry, 2);
        plat::coding::Encoder coder;
        KITEntityArchiver archiver(coder);
        archiver.encodeObject("list", archived);
        auto bytes = coder.encodedData();
        ctx()->rollback();
        return bytes;
    }
    std::string writeFile(const std::string& name, const plat::coding::Bytes& bytes) {
        auto path = home.path() / "picked" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // "+", then the menu's entry, then the file in the picker.
    void pickFromMenu(KITPacklistsViewController& screen, const std::string& path) {
        ASSERT_TRUE(stage.host.tapBarItem(screen.addItem()));
        stage.host.advance(1);
        ASSERT_TRUE(stage.host.chooseAlertAction("Import from Files"));
        stage.host.advance(1);
        auto picker = std::dynamic_pointer_cast<plat::ui::DocumentPickerController>(screen.presentedViewController());
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->contentTypes(),
                  (std::vector<plat::ui::ContentType>{plat::ui::ContentType::forExtension("kit3"),
                                                      plat::ui::ContentType::forExtension("kiti"),
                                                      plat::ui::ContentType::forExtension("kitl")}));
        EXPECT_EQ(picker->mode(), plat::ui::DocumentPickerMode::open);
        EXPECT_FALSE(picker->allowsMultipleSelection());
        ASSERT_TRUE(stage.host.pickFiles({path}));
        waitForImport();
    }
    // Runs the main queue, while the work handed off the main thread comes back to it, until the
    // picked file's import has ended (its activity display is gone).
    void waitForImport() {
        auto root = firstSceneRootViewController();
        ASSERT_TRUE(root);
        // A guard against a hang, not a measure of speed.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (plat::ui::ProgressDisplay::forView(root->view())) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the import never ended";
            plat::rt::MainQueue::shared().runUntilIdle();
            std::this_thread::yield();
        }
        stage.host.settle();
    }
    // Runs the main queue, moving virtual time on whenever something waits for it, until `done`
    // holds (a guard against a hang, not a measure of speed).
    bool pumpUntil(const std::function<bool()>& done) {
        auto& queue = plat::rt::MainQueue::shared();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            queue.runUntilIdle();
            stage.host.settle();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > giveUp) return false;
            if (queue.pendingCount() > 0)
                queue.advance(0.1);
            else
                std::this_thread::yield();
        }
    }
    std::vector<std::string> menuTitles(KITPacklistsViewController& screen) {
        std::vector<std::string> titles;
        if (!stage.host.tapBarItem(screen.addItem())) return titles;
        stage.host.advance(1);
        if (auto sheet = stage.host.visibleAlert())
            for (const auto& a : sheet->actions()) titles.push_back(a->title().value_or(""));
        stage.host.chooseAlertAction("Cancel");
        stage.host.advance(1);
        return titles;
    }
};

TEST_F(FileImportTest, TheMenuOffersFilesAlwaysAndTheFileHostingServiceWhileLinked) {
    auto screen = show();
    const std::vector<std::string> empty = {"Empty list", "Import from Files"};
    const std::vector<std::string> copy = {"Empty list", "Copy of an existing list", "Import from Files"};
    const std::vector<std::string> merge = {"Empty list", "Copy of an existing list", "Merge lists",
                                            "Import from Files"};
    for (int lists : {0, 1, 2}) {
        if (lists > 0) {
            list("List " + std::to_string(lists));
            save();
            screen->reloadTableData();
        }
        const auto& base = lists == 0 ? empty : lists == 1 ? copy : merge;
        for (bool linked : {false, true}) {
            SCOPED_TRACE(std::to_string(lists) + (linked ? " lists, linked" : " lists"));
            fileHosting->linked = linked;
            auto expected = base;
            if (linked) expected.push_back("Import from Dropbox");
            expected.push_back("Cancel");
            EXPECT_EQ(menuTitles(*screen), expected);
        }
    }
}

TEST_F(FileImportTest, APickedFileGoesByTheEndOfItsNameInAnyCase) {
    const auto garbage = plat::coding::Bytes{'n', 'o', ' ', 'l', 'i', 's', 't'};
    struct Case {
        std::string name;
        std::string expected;  // "images", "lists", "inventory" or "one list"
    };
    // The inventory's marker in a name makes no inventory: the list inside would.
    const std::vector<Case> cases = {
        {"a.kiti", "images"},
        {"a.kitl", "lists"},
        {"a.kit3", "one list"},
        {"A.KITI", "images"},
        {"A.Kitl", "lists"},
        {"A.KIT3", "one list"},
        {"x-=-!inventorylist!-=-.kit3", "one list"},
        {"My -=-!InventoryList!-=-.kit3", "one list"},
    };
    auto screen = show();
    services.log->clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        archives->reads = 0;
        // Photos and lists files that hold what they would import, so that their question comes.
        const std::string& e = c.expected;
        pickFromMenu(*screen, writeFile(c.name, e == "images"  ? testing_support::emptyPhotosArchive()
                                                : e == "lists" ? testing_support::emptyListsArchive()
                                                               : garbage));
        stage.host.advance(1);
        auto question = stage.host.visibleAlert();
        std::string kind = "none";
        if (question && question->alertTitle() == "This file could not be read") {
            // A list file is read at once; this one is refused and said.
            kind = archives->reads == 1 ? "one list" : "refused unread";
            stage.host.chooseAlertAction("OK");
            stage.host.advance(1);
        } else if (question) {
            const auto title = question->alertTitle();
            kind = title == "Inventory"          ? "inventory"
                   : title == "Import photos"    ? "images"
                   : title == "Import all lists" ? "lists"
                                                 : "other alert";
            // Declining changes nothing.
            stage.host.chooseAlertAction(kind == "inventory" ? "No" : "Don't import");
            stage.host.advance(1);
        } else if (archives->reads == 1) {
            kind = "one list";
        }
        EXPECT_EQ(kind, c.expected);
        // Nothing of these files is a list: nothing stored, nothing opened, nothing announced.
        EXPECT_TRUE(HolidayListDAO::fetchAllLists().empty());
        EXPECT_EQ(top(), screen);
    }
    EXPECT_EQ(services.calls(), Calls{});
}

// Each file of the table shared with the received files' test: its kind by the ending in any case,
// the inventory's question by the list inside, and the same words where it is refused. A list is
// imported at once and opened; the others ask first.
TEST_F(FileImportTest, EndingsInAnyCaseAndTheListInsideDecideAsForAReceivedFile) {
    const auto inventory = archiveOfList(kInventoryListName, "Lantern");
    auto screen = show();
    const std::map<std::string, std::string> importing = {
        {"Inventory", "Yes"}, {"Import photos", "Import photos"}, {"Import all lists", "Import all lists"}};
    const std::map<std::string, std::string> kinds = {
        {"Inventory", "inventory"}, {"Import photos", "photos"}, {"Import all lists", "all lists"}};
    auto refused = [this] {
        auto alert = stage.host.visibleAlert();
        return alert && alert->alertTitle() == "This file could not be read";
    };
    int trips = 0;
    for (const auto& c : testing_support::receivedFileCases()) {
        SCOPED_TRACE(c.name);
        using H = testing_support::ReceivedFileCase::Holds;
        // A list of a name of its own: a second "Weekend" would be told of its new name on top.
        const auto bytes = c.holds == H::list        ? archiveOfList("Trip " + std::to_string(++trips), "Compass")
                           : c.holds == H::inventory ? inventory
                                                     : plat::coding::Bytes{'x'};
        archives->reads = 0;
        const std::size_t listsBefore = HolidayListDAO::fetchAllLists().size();
        pickFromMenu(*screen, writeFile(c.name, bytes));
        stage.host.advance(1);
        std::string kind, refusal;
        auto question = stage.host.visibleAlert();
        if (refused() || !question) {
            // Read as one list at once: refused, or imported and opened.
            kind = archives->reads == 1 ? "list" : "other";
        } else {
            const std::string title = question->alertTitle().value_or("");
            ASSERT_TRUE(kinds.contains(title)) << title << ": " << question->message().value_or("");
            kind = kinds.at(title);
            ASSERT_TRUE(stage.host.chooseAlertAction(importing.at(title)));
            waitForImport();
            // The all-lists import is the archive layer's, above this screen (this test's manager
            // imports nothing): its words are the received file's test's, through the same question.
            if (kind != "all lists") {
                ASSERT_TRUE(pumpUntil([&] { return c.refusal.empty() || refused(); }));
            }
            stage.host.advance(1);
        }
        if (refused()) {
            refusal = stage.host.visibleAlert()->message().value_or("");
            ASSERT_TRUE(stage.host.chooseAlertAction("OK"));
            stage.host.advance(1);
        }
        EXPECT_EQ(kind, c.kind);
        if (kind != "all lists") {
            EXPECT_EQ(refusal, c.refusal);
        }
        // A list file adds its list and opens it; the inventory's only its items, and no list.
        const bool added = c.kind == "list" && c.refusal.empty();
        EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), listsBefore + (added ? 1 : 0));
        EXPECT_EQ(ctx()->fetchAs<HolidayList>(plat::store::FetchRequest(HolidayList::kEntityName)).size(),
                  HolidayListDAO::fetchAllLists().size());
        if (c.kind == "inventory") {
            EXPECT_TRUE(EntryDAO::findVisibleEntryByLocalizedNameInAnyCategory("Lantern"));
        }
        EXPECT_FALSE(ctx()->hasChanges());
        if (added) {
            ASSERT_TRUE(topPackScreen());
            navigation->popToRootViewController(false);
            stage.host.settle();
        }
        ASSERT_EQ(top(), screen);
    }
}

TEST_F(FileImportTest, AListFileIsSavedAnnouncedAndOpened) {
    auto bytes = archiveOfList("Weekend", "Compass");
    auto screen = show();
    services.log->clear();
    pickFromMenu(*screen, writeFile("Weekend.kit3", bytes));
    ASSERT_EQ(HolidayListDAO::fetchAllLists().size(), 1u);
    auto imported = HolidayListDAO::fetchAllLists().front();
    EXPECT_EQ(imported->name(), "Weekend");
    ASSERT_EQ(imported->selectedEntries().size(), 1u);
    EXPECT_EQ(imported->selectedEntries().front()->englishName(), "Compass");
    EXPECT_FALSE(ctx()->hasChanges());
    stage.host.advance(1);
    EXPECT_EQ(services.calls(), kAnnounced);
    auto pack = topPackScreen();
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->packList(), imported);
}

// A picked list joins the saved lists as a received one does, whatever its file says of the saved
// flag: a list left unsaved would vanish from the overview once left and stay in the store. The
// inventory's pseudo list under a plain file name leaves only its items.
struct SavedFlagCase {
    const char* what;
    std::string listName;
    std::optional<bool> saved;
    bool opened;
};

class PickedSavedFlagTest : public FileImportTest, public ::testing::WithParamInterface<SavedFlagCase> {};

TEST_P(PickedSavedFlagTest, APickedListIsStoredAsAReceivedOneWhateverItsFileSaysOfItsSavedFlag) {
    const auto& c = GetParam();
    auto bytes = archiveOfList(c.listName, "Compass", c.saved);
    auto screen = show();
    pickFromMenu(*screen, writeFile("Picked.kit3", bytes));
    stage.host.advance(1);
    // The inventory's list under a plain file name asks first.
    if (!c.opened) {
        auto question = stage.host.visibleAlert();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->alertTitle(), "Inventory");
        ASSERT_TRUE(stage.host.chooseAlertAction("Yes"));
        waitForImport();
        stage.host.advance(1);
    }
    EXPECT_FALSE(ctx()->hasChanges());
    const auto saved = HolidayListDAO::fetchAllLists();
    if (c.opened) {
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved.front()->name(), c.listName);
        auto pack = topPackScreen();
        ASSERT_TRUE(pack);
        EXPECT_EQ(pack->packList(), saved.front());
    } else {
        EXPECT_TRUE(saved.empty());
        EXPECT_EQ(top(), screen);
    }
    // No list is left in the store that the overview does not show; the items stay either way.
    EXPECT_EQ(ctx()->fetchAs<HolidayList>(plat::store::FetchRequest(HolidayList::kEntityName)).size(), saved.size());
    EXPECT_TRUE(EntryDAO::findVisibleEntryByLocalizedNameInAnyCategory("Compass"));
}

INSTANTIATE_TEST_SUITE_P(Flags, PickedSavedFlagTest,
                         ::testing::Values(SavedFlagCase{"saved", "Weekend", true, true},
                                           SavedFlagCase{"unsaved", "Weekend", false, true},
                                           SavedFlagCase{"absent", "Weekend", std::nullopt, true},
                                           SavedFlagCase{"inventory", kInventoryListName, true, false}),
                         [](const ::testing::TestParamInfo<SavedFlagCase>& i) { return std::string(i.param.what); });

// A picked file is read and parsed, and an inventory file answered with "Yes" parsed, off the main
// thread under the activity display: a task of the page waiting when the file is picked (or the
// question answered) runs before the question is there or anything reached the store.
TEST_F(FileImportTest, APickedFileIsReadOffTheMainThreadUnderTheActivityDisplay) {
    const std::string list = writeFile("Weekend.kit3", archiveOfList("Weekend", "Compass"));
    const std::string inventory =
        writeFile("Inventory -=-!InventoryList!-=-.kit3", archiveOfList("-=-!InventoryList!-=-", "Lantern"));
    auto screen = show();
    auto root = firstSceneRootViewController();
    ASSERT_TRUE(root);
    auto asked = [this](const std::string& title) {
        return [this, title] {
            auto alert = stage.host.visibleAlert();
            return alert && alert->alertTitle() == title;
        };
    };
    // Unsaved objects count: the task must run before the list is read into the store at all.
    auto listStored = [this] {
        return !ctx()->fetchAs<HolidayList>(plat::store::FetchRequest(HolidayList::kEntityName)).empty();
    };
    auto lanternStored = [this] {
        const auto items = ctx()->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName));
        return std::any_of(items.begin(), items.end(), [](const auto& e) { return e->englishName() == "Lantern"; });
    };
    struct Case {
        std::string path;
        std::string answer;  // the answer the task waits at; none: the task waits at the pick
        std::function<bool()> arrived;
        std::string decline;  // the answer that closes the question afterwards
    };
    // The list file comes last: it opens the list over the overview.
    const std::vector<Case> cases = {
        {writeFile("a.kiti", testing_support::emptyPhotosArchive()), "", asked("Import photos"), "Don't import"},
        {writeFile("a.kitl", testing_support::emptyListsArchive()), "", asked("Import all lists"), "Don't import"},
        {inventory, "", asked("Inventory"), "No"},
        {inventory, "Yes", lanternStored, ""},
        {list, "", listStored, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.answer.empty() ? "" : " -> " + c.answer));
        ASSERT_EQ(top(), screen);
        ASSERT_TRUE(stage.host.tapBarItem(screen->addItem()));
        stage.host.advance(1);
        ASSERT_TRUE(stage.host.chooseAlertAction("Import from Files"));
        stage.host.advance(1);
        std::optional<bool> display, arrived;
        auto watch = [&] {
            plat::rt::MainQueue::shared().async([&] {
                display = plat::ui::ProgressDisplay::forView(root->view()) != nullptr;
                arrived = c.arrived();
            });
        };
        if (c.answer.empty()) watch();
        ASSERT_TRUE(stage.host.pickFiles({c.path}));
        waitForImport();
        stage.host.advance(1);
        if (!c.answer.empty()) {
            ASSERT_TRUE(asked("Inventory")());
            watch();
            ASSERT_TRUE(stage.host.chooseAlertAction(c.answer));
            waitForImport();
            stage.host.advance(1);
        }
        EXPECT_EQ(display, true);
        EXPECT_EQ(arrived, false);
        EXPECT_TRUE(c.arrived());
        if (!c.decline.empty()) {
            ASSERT_TRUE(stage.host.chooseAlertAction(c.decline));
            stage.host.advance(1);
        }
    }
    EXPECT_FALSE(archives->openedOnMainThread.load());
    // The inventory brought its item without a list; the list file its list, opened.
    EXPECT_EQ(EntryDAO::fetchVisibleEntries().size(), 2u);
    ASSERT_EQ(HolidayListDAO::fetchAllLists().size(), 1u);
    EXPECT_EQ(HolidayListDAO::fetchAllLists().front()->name(), "Weekend");
    EXPECT_FALSE(ctx()->hasChanges());
    auto pack = topPackScreen();
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->packList(), HolidayListDAO::fetchAllLists().front());
}

TEST_F(FileImportTest, UnreadableTooLargeOrUndecodableFilesChangeNothing) {
    auto bytes = archiveOfList("Weekend", "Compass");
    const plat::coding::Bytes cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
    auto screen = show();
    const auto entries = EntryDAO::fetchVisibleEntries().size();
    // One byte over the limit (a sparse file: nothing is written to the disk).
    auto tooLarge = [this, &bytes](const std::string& name) {
        auto path = writeFile(name, bytes);
        std::filesystem::resize_file(path, KITPacklistsViewController::kMaxPickedFileSize + 1);
        return path;
    };
    const std::string large = "The file is too large. Nothing was imported.";
    const std::string damaged = "The file is damaged. Nothing was imported.";
    const std::string opened = "The file could not be opened. Nothing was imported.";
    struct Case {
        std::string path;
        bool gone;           // the file went away before it was read
        std::string answer;  // the answer to the file's question; none: refused before any question
        std::string said;
        int reads;
    };
    // An inventory file is read before its question as every list file is: one that holds no list
    // is refused at once, whatever its name says.
    const std::vector<Case> cases = {
        {tooLarge("Large.kit3"), false, "", large, 0},
        {writeFile("Cut.kit3", cut), false, "", damaged, 1},
        {(home.path() / "picked" / "Gone.kit3").string(), true, "", opened, 0},
        {tooLarge("Large.kitl"), false, "", large, 0},
        {(home.path() / "picked" / "Gone.kiti").string(), true, "", opened, 0},
        {tooLarge("Large -=-!InventoryList!-=-.kit3"), false, "", large, 0},
        {writeFile("Cut -=-!InventoryList!-=-.kit3", cut), false, "", damaged, 1},
        {writeFile("Text -=-!InventoryList!-=-.kit3", {'n', 'o'}), false, "",
         "It is not a packing list file. Nothing was imported.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        services.log->clear();
        archives->reads = 0;
        ASSERT_TRUE(stage.host.tapBarItem(screen->addItem()));
        stage.host.advance(1);
        ASSERT_TRUE(stage.host.chooseAlertAction("Import from Files"));
        stage.host.advance(1);
        if (c.gone) {
            auto picker =
                std::dynamic_pointer_cast<plat::ui::DocumentPickerController>(screen->presentedViewController());
            ASSERT_TRUE(picker);
            screen->documentPickerDidPick(*picker, {plat::ui::Url::fileUrl(c.path)});
            ASSERT_TRUE(stage.host.cancelDocumentPicker());
        } else {
            ASSERT_TRUE(stage.host.pickFiles({c.path}));
        }
        waitForImport();
        stage.host.advance(1);
        if (!c.answer.empty()) {
            ASSERT_TRUE(stage.host.chooseAlertAction(c.answer));
            waitForImport();
            stage.host.advance(1);
        }
        EXPECT_EQ(archives->reads.load(), c.reads);
        EXPECT_TRUE(HolidayListDAO::fetchAllLists().empty());
        EXPECT_EQ(EntryDAO::fetchVisibleEntries().size(), entries);
        EXPECT_FALSE(ctx()->hasChanges());
        // The user is told the file could not be read, and why, in one alert.
        auto alert = stage.host.visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), "This file could not be read");
        EXPECT_EQ(alert->message(), c.said);
        ASSERT_TRUE(stage.host.chooseAlertAction("OK"));
        stage.host.advance(1);
        EXPECT_FALSE(stage.host.visibleAlert());
        EXPECT_EQ(top(), screen);
        EXPECT_EQ(services.calls(), Calls{});
    }
}

TEST_F(FileImportTest, TheInventoryIsAskedForOnceThePickerHasGoneAndAddsItemsWithoutAList) {
    auto bytes = archiveOfList("-=-!InventoryList!-=-", "Compass");
    auto screen = show();
    ASSERT_TRUE(EntryDAO::fetchVisibleEntries().empty());
    ASSERT_TRUE(stage.host.tapBarItem(screen->addItem()));
    stage.host.advance(1);
    ASSERT_TRUE(stage.host.chooseAlertAction("Import from Files"));
    stage.host.advance(1);
    auto picker = std::dynamic_pointer_cast<plat::ui::DocumentPickerController>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    // The picker's answer comes while it is still on screen: the question waits for it to go.
    screen->documentPickerDidPick(*picker,
                                  {plat::ui::Url::fileUrl(writeFile("Inventory -=-!InventoryList!-=-.kit3", bytes))});
    waitForImport();
    stage.host.advance(2);
    EXPECT_FALSE(stage.host.visibleAlert());
    ASSERT_TRUE(stage.host.cancelDocumentPicker());
    stage.host.advance(1);
    auto question = stage.host.visibleAlert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->alertTitle(), "Inventory");
    EXPECT_EQ(question->message(),
              "This file holds an inventory. Do you want to add its items to your inventory? No new list is created.");
    services.log->clear();
    const int reloads = screen->reloads;
    ASSERT_TRUE(stage.host.chooseAlertAction("Yes"));
    waitForImport();
    stage.host.advance(1);
    EXPECT_TRUE(HolidayListDAO::fetchAllLists().empty());
    // Not even an unsaved pseudo list stays behind, with its amount rows.
    EXPECT_TRUE(ctx()->fetchAs<HolidayList>(plat::store::FetchRequest(HolidayList::kEntityName)).empty());
    EXPECT_TRUE(ctx()->fetchAs<EntryAmount>(plat::store::FetchRequest(EntryAmount::kEntityName)).empty());
    ASSERT_EQ(EntryDAO::fetchVisibleEntries().size(), 1u);
    EXPECT_EQ(EntryDAO::fetchVisibleEntries().front()->englishName(), "Compass");
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_TRUE(screen->packLists.empty());
    EXPECT_EQ(screen->reloads, reloads);
    EXPECT_EQ(services.calls(), Calls{});
    EXPECT_EQ(top(), screen);
}

// A chooser as the file-hosting layer makes it: it imports a list and tells its delegate.
class FakeChooser : public plat::ui::ViewController {
public:
    std::weak_ptr<KITChoosePackListFromDropboxViewControllerDelegate> delegate;
};

TEST_F(FileImportTest, TheFileHostingChooserNeedsTheNetworkAndOpensTheListItImported) {
    fileHosting->linked = true;
    std::vector<std::shared_ptr<FakeChooser>> made;
    installListChooserFactory([&made](const std::weak_ptr<KITChoosePackListFromDropboxViewControllerDelegate>& d) {
        auto chooser = plat::ui::make<FakeChooser>();
        chooser->delegate = d;
        made.push_back(chooser);
        return chooser;
    });
    auto screen = show();

    online = false;
    ASSERT_TRUE(stage.host.tapBarItem(screen->addItem()));
    stage.host.advance(1);
    ASSERT_TRUE(stage.host.chooseAlertAction("Import from Dropbox"));
    stage.host.advance(1);
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Info");
    EXPECT_EQ(alert->message(), "There is no network connection. Please try again when you are online.");
    EXPECT_TRUE(made.empty());
    ASSERT_TRUE(stage.host.chooseAlertAction("OK"));
    stage.host.advance(1);

    online = true;
    ASSERT_TRUE(stage.host.tapBarItem(screen->addItem()));
    stage.host.advance(1);
    ASSERT_TRUE(stage.host.chooseAlertAction("Import from Dropbox"));
    stage.host.advance(1);
    ASSERT_EQ(made.size(), 1u);
    auto sheet = screen->presentedViewController();
    ASSERT_TRUE(std::dynamic_pointer_cast<BaseNavigationController>(sheet));
    EXPECT_EQ(sheet->modalPresentationStyle(), plat::ui::ModalPresentationStyle::formSheet);
    EXPECT_EQ(made.front()->delegate.lock(), screen);

    auto imported = list("From the cloud");
    save();
    services.log->clear();
    made.front()->delegate.lock()->choosePackListFromDropboxViewControllerDidChooseList(imported);
    stage.host.advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    auto pack = topPackScreen();
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->packList(), imported);
    EXPECT_EQ(services.calls(), kAnnounced);
}

TEST_F(FileImportTest, WithoutAChooserTheFileHostingEntryOpensNothing) {
    fileHosting->linked = true;
    auto screen = show();
    ASSERT_TRUE(stage.host.tapBarItem(screen->addItem()));
    stage.host.advance(1);
    testing_support::ExpectMissingServices missing;
    ASSERT_TRUE(stage.host.chooseAlertAction("Import from Dropbox"));
    stage.host.advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_FALSE(stage.host.visibleAlert());
    EXPECT_EQ(missing.reports(), std::vector<std::string>{"installListChooserFactory"});
}

}  // namespace
}  // namespace liststest
