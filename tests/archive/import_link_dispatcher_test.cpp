// Received links and files: what each text leads to, the list file's question and import (the
// inventory's included), the photos and all-lists questions, and a screen that went away meanwhile.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/import_link_dispatcher.h"
#include "foundation/settings_manager.h"
#include "model/archive_writer.h"
#include "model/entry_dao.h"
#include "platform/coding/encoder.h"
#include "platform/coding/gzip.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/progress_display.h"
#include "support/archive/archive_fixture.h"
#include "support/base_screens/archive_bytes.h"
#include "support/base_screens/received_file_cases.h"
#include "support/foundation/log_capture.h"
#include "support/platform/image/picture.h"
#include "support/platform/ui/ui_test_support.h"

#include <plist/plist.h>
#include <zlib.h>

namespace archivetest {
namespace {

// The screen that owns the handler; records what the handler tells it.
class DelegateScreen : public plat::ui::ViewController, public KITImportLinkHelperDelegate {
public:
    // The entry is the method's name, a space and the argument exactly as passed. The recorders
    // share one vector, so a test that compares it whole checks order, arguments and the absence
    // of further calls together.
    void handleURL(const std::string& url) override { calls.push_back("handleURL " + url); }
    void openPacklistNamed(const std::string& name) override { calls.push_back("openPacklistNamed " + name); }
    void postNewKitlistLinkReceived() override { calls.push_back("postNewKitlistLinkReceived"); }
    void postNewKitlistPacklistImagesReceived() override { calls.push_back("postNewKitlistPacklistImagesReceived"); }
    std::vector<std::string> calls;
};

// Stands in for the app's CSV import once installed. It keeps the path and shows no alert, so
// while it is installed a CSV file leaves question() empty and is seen through `offered` alone.
class RecordingCsvImport : public CsvImportManager {
public:
    void offerImport(const std::string& path) override { offered.push_back(path); }
    std::vector<std::string> offered;
};

class DispatcherTest : public ArchiveTest {
protected:
    // The delegate is a weak reference (a test below checks that it expires), so the fixture's own
    // `screen` pointer is what keeps the receiver alive for the length of a test.
    void SetUp() override {
        ArchiveTest::SetUp();
        CsvImportManager::install(csv);
        stage.show(screen);
        handler->delegate = screen;
    }
    // The recorder is installed outside the fixture object, so it is taken out again before the
    // base class tears down. Without this a later test would still hand its CSV files to it.
    void TearDown() override {
        CsvImportManager::install(nullptr);
        ArchiveTest::TearDown();
    }

    // A list "Weekend" planning a compass, written as another device would: nothing of it stays here.
    Bytes listArchive(const std::string& name = "Weekend", const std::string& item = "Compass") {
        // The helpers put the list, category and item into the test's context, since the archiver
        // needs real objects to encode. They are there only until the rollback below.
        auto list = savedList(name);
        plan(list, savedItem(item, savedCategory("Gear", 7)), 1);
        plat::coding::Encoder coder;
        KITEntityArchiver archiver(coder);
        archiver.encodeObject("list", list);
        Bytes bytes = coder.encodedData();
        // The bytes are taken first, because the rollback drops the objects they were encoded
        // from. It drops any other unsaved change as well, so a test that sets up items of its own
        // must call save() before it calls listArchive().
        ctx()->rollback();
        return bytes;
    }
    // Files go by name into one folder, so a second call with the same name replaces the first
    // file. Tests use the returned path as the text handed to the handler.
    std::string file(const std::string& name, const Bytes& bytes) {
        const fs::path path = home() / "received" / name;
        spit(path, std::string(bytes.begin(), bytes.end()));
        return path.string();
    }
    static fs::path home() { return plat::rt::paths::tmp() / "Inbox"; }

    // Title and message are joined by " | ", so an alert without either still gives " | ". An
    // empty result therefore means that no alert is visible.
    std::string question() {
        auto alert = stage.host.visibleAlert();
        return alert ? alert->alertTitle().value_or("") + " | " + alert->message().value_or("") : "";
    }
    // Titles come in the alert's own order. The " (cancel)" mark is added here for comparisons and
    // is not part of the title, so it has to be cut off before a title goes to answer().
    std::vector<std::string> actions() {
        std::vector<std::string> titles;
        if (auto alert = stage.host.visibleAlert())
            for (const auto& a : alert->actions())
                titles.push_back(a->title().value_or("") +
                                 (a->style() == plat::ui::AlertActionStyle::cancel ? " (cancel)" : ""));
        return titles;
    }
    // A received file is read off the main thread under the activity display before its question
    // comes: that has ended once the display is gone.
    void received() {
        // For a text that starts no reading there is no display and the condition holds from the
        // start. A failed ASSERT leaves this helper only: the failure is recorded, but the calling
        // test goes on with its next line.
        ASSERT_TRUE(pumpUntil([&] { return !plat::ui::ProgressDisplay::forView(screen->view()); }, 0.1));
        stage.host.advance(1);
    }
    // Takes the bare title, for example "No" and not "No (cancel)". It waits for the work to end,
    // so a test that wants to look at the display during the work has to call chooseAlertAction
    // itself.
    void answer(const std::string& title) {
        ASSERT_TRUE(stage.host.chooseAlertAction(title));
        // What the answer started off the main thread has ended once its activity display is gone.
        ASSERT_TRUE(pumpUntil([&] { return !plat::ui::ProgressDisplay::forView(screen->view()); }, 0.1));
        stage.host.advance(1);
    }
    // Uses the census rather than the DAO's fetch, because the census is what the inventory test
    // relies on to notice even an unsaved pseudo list.
    std::size_t allLists() { return census()["lists"]; }

    uitest::Stage stage;
    std::shared_ptr<DelegateScreen> screen = plat::ui::make<DelegateScreen>();
    // Held by a shared pointer because the handler's questions keep it alive too, which one test
    // shows by dropping its own pointer while a question is open.
    std::shared_ptr<KITImportLinkDispatcher> handler = std::make_shared<KITImportLinkDispatcher>();
    std::shared_ptr<RecordingCsvImport> csv = std::make_shared<RecordingCsvImport>();
};

// Title and message in the form question() returns, so tests can compare the whole text. The two
// constants for photos and all lists hold the title alone and suit comparisons by prefix only.
const char* kListQuestion =
    "Import packing list | Do you want to add the packing list in this file to your lists? Items you do not have yet "
    "are added to your inventory.";
const char* kInventoryQuestion =
    "Inventory | This file holds an inventory. Do you want to add its items to your inventory? No new list is created.";
const char* kPhotosTitle = "Import photos";
const char* kListsTitle = "Import all lists";

TEST_F(DispatcherTest, EachTextLeadsToItsQuestionOrCallAndNothingElseIsRead) {
    const Bytes list = listArchive();
    // A folder with a list file's ending: the name is acceptable, so the refusal has to come from
    // trying to read it.
    const std::string folder = (home() / "x.kit3").string();
    fs::create_directories(folder);
    const std::string large = file("Large.kit3", list);
    // One byte above the limit is the smallest size that must be refused. The file still begins
    // with a valid list, which leaves its size as the reason for the refusal.
    fs::resize_file(large, KITImportLinkDispatcher::kMaxReceivedFileBytes + 1);
    struct Case {
        std::string text;
        std::string question;  // the title, or the title and message, of the question shown; "" for none
        std::vector<std::string> calls;
        std::vector<std::string> csv;
    };
    const std::string unreadable = "This file could not be read | The file could not be opened. Nothing was imported.";
    const std::string tooLarge = "This file could not be read | The file is too large. Nothing was imported.";
    const std::string notList = "This file could not be read | It is not a packing list file. Nothing was imported.";
    // The files are all written while this table is built, before the first one is handled. Rows
    // that share a file name would share the file, so they must hold the same bytes.
    const std::vector<Case> cases = {
        {file("a.kit3", list), kListQuestion, {}, {}},
        {file("a.kit", list), kListQuestion, {}, {}},
        // The list inside tells the inventory, not the name.
        {file("My -=-!InventoryList!-=-.kit3", list), kListQuestion, {}, {}},
        {file("Renamed.kit3", listArchive(kInventoryListName)), kInventoryQuestion, {}, {}},
        // Endings count in any case, as in the picker.
        {file("A.KIT3", list), kListQuestion, {}, {}},
        {file("a.KITL", testing_support::emptyListsArchive()), kListsTitle, {}, {}},
        {file("a.Csv", {'x'}), "", {}, {(home() / "received" / "a.Csv").string()}},
        {file("a.kiti", testing_support::emptyPhotosArchive()), kPhotosTitle, {}, {}},
        {file("a.kitl", testing_support::emptyListsArchive()), kListsTitle, {}, {}},
        // Photos and all-lists files that hold neither are refused before any question.
        {file("b.kiti", {'x'}), notList, {}, {}},
        {file("b.kitl", {'x'}), notList, {}, {}},
        {file("a.csv", {'x'}), "", {}, {(home() / "received" / "a.csv").string()}},
        {"a.kit3", unreadable, {"postNewKitlistLinkReceived"}, {}},
        {folder, unreadable, {"postNewKitlistLinkReceived"}, {}},
        {large, tooLarge, {"postNewKitlistLinkReceived"}, {}},
        {"/gone/a.kiti", unreadable, {}, {}},
        {"kitlistpro://openpacklist?Summer%20Trip", "", {"openPacklistNamed Summer%20Trip"}, {}},
        {"kitlistpro://packlist?x", "", {}, {}},
        {"https://x/" + file("y.kit3", list), "", {}, {}},
        {"kitlistpro://" + file("z.kit3", list), "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        screen->calls.clear();
        csv->offered.clear();
        // Taken anew for each row, so the comparison at the end of the round covers reading the
        // file, showing the question and declining it.
        const auto before = census();
        handler->handleURL(c.text);
        received();
        const std::string shown = question();
        // Compares only as many characters as the row gives, so a row may hold a title alone. An
        // empty expectation matches any text this way, which is why the next check also compares
        // whether there was an alert at all.
        EXPECT_EQ(shown.substr(0, c.question.size()), c.question);
        EXPECT_EQ(shown.empty(), c.question.empty());
        // Checked before the question is answered: a list file that can be read has told the
        // screen nothing yet, while a refused one has already led to postNewKitlistLinkReceived.
        EXPECT_EQ(screen->calls, c.calls);
        EXPECT_EQ(csv->offered, c.csv);
        // Declines by the last action. "No (cancel)" is cut at position 2 and gives "No"; a title
        // without the mark is kept whole, since find returns npos. This also closes the alert, so
        // the next row starts with none.
        if (!shown.empty()) answer(actions().back().substr(0, actions().back().find(" (cancel)")));
        EXPECT_EQ(census(), before) << "nothing is read into the store before an answer";
        EXPECT_EQ(services.calls(), std::vector<std::string>{});
    }
}

TEST_F(DispatcherTest, UnknownEndingsAndForeignLinksAreLoggedAsUnsupported) {
    // Has to exist before the first handleURL, as it is the source of the log lines checked below.
    testing_support::LogCapture capture;
    // A file of another kind (dropped on the page) is refused in words as well; a foreign link only logged.
    const std::string notList = "This file could not be read | It is not a packing list file. Nothing was imported.";
    for (const auto& [text, alert] : std::vector<std::pair<std::string, std::string>>{
             {"/abs/a.txt", notList}, {"https://x/y.kit3", ""}, {"mailto:x@y.z", ""}}) {
        handler->handleURL(text);
        stage.host.advance(1);
        auto records = capture.records();
        // Other log lines may stand beside the expected one, but its message must match in full,
        // with the text exactly as it was handed in.
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) {
            return r.message == "unsupported file from url: " + text;
        })) << text;
        EXPECT_EQ(question(), alert) << text;
        // Only the file of another kind shows an alert. It is closed here, or question() would
        // still return it for the link that follows.
        if (!alert.empty()) answer("OK");
    }
    // The plain CSV import asks about a CSV file: it is no longer unsupported.
    CsvImportManager::install(nullptr);
    handler->handleURL("/abs/items.csv");
    received();
    // 21 is the length of "Import items from CSV", so the message is left out of the comparison.
    // The test writes no file at this path: the question comes before the content of a CSV file is
    // looked at.
    EXPECT_EQ(question().substr(0, 21), "Import items from CSV");
    auto records = capture.records();
    EXPECT_FALSE(std::any_of(records.begin(), records.end(),
                             [](const auto& r) { return r.message == "unsupported file from url: /abs/items.csv"; }));
}

TEST_F(DispatcherTest, YesImportsSavesAndAnnouncesNoOnlyTellsTheScreen) {
    const std::string path = file("Weekend.kit3", listArchive());
    // The archive was built from objects that have been rolled back, so the store starts without a
    // list and the counts below come from the import alone.
    EXPECT_EQ(allLists(), 0u);

    handler->handleURL(path);
    received();
    EXPECT_EQ(actions(), (std::vector<std::string>{"Yes", "No (cancel)"}));
    answer("No");
    // Declining a list also tells the screen, but saves and announces nothing. The photos question
    // differs here: its refusal makes no call.
    EXPECT_EQ(screen->calls, std::vector<std::string>{"postNewKitlistLinkReceived"});
    EXPECT_EQ(allLists(), 0u);
    EXPECT_EQ(services.calls(), std::vector<std::string>{});

    screen->calls.clear();
    handler->handleURL(path);
    received();
    // The screen hears of the import once the announcements are out; the quick actions follow.
    services.log->setOnCall([this](const std::string& call) { screen->calls.push_back(call); });
    answer("Yes");
    // The hook is removed as soon as the answer is done, so later service calls no longer add to
    // the screen's record.
    services.log->setOnCall(nullptr);
    EXPECT_EQ(screen->calls,
              (std::vector<std::string>{"sendPacklistsChanged", "sendMostCurrentPacklistDates", "updateSpotlightIndex",
                                        "postNewKitlistLinkReceived", "updateShortcutItemsOnMainActor"}));
    // ASSERT rather than EXPECT, because front() on the next line is undefined for an empty
    // vector.
    ASSERT_EQ(HolidayListDAO::fetchAllLists().size(), 1u);
    EXPECT_EQ(HolidayListDAO::fetchAllLists().front()->name(), "Weekend");
    // No pending change means that the import saved what it added and did not leave that to the
    // caller.
    EXPECT_FALSE(ctx()->hasChanges());
}

// Each file of the table shared with the picker's test: its kind by the ending in any case, the
// inventory's question by the list inside, and the same words where it is refused.
TEST_F(DispatcherTest, EndingsInAnyCaseAndTheListInsideDecideAsInThePicker) {
    const Bytes list = listArchive("Weekend", "Compass");
    // Holds another item than the plain list, so that finding "Lantern" later points to the
    // inventory file.
    const Bytes inventory = listArchive(kInventoryListName, "Lantern");
    // An unknown title is returned unchanged. It is then no key of `importing`, so the ASSERT
    // below stops the test and prints the question that was shown.
    auto kindOf = [](const std::string& title) -> std::string {
        if (title.starts_with("Import packing list")) return "list";
        if (title.starts_with("Inventory")) return "inventory";
        if (title.starts_with("Import photos")) return "photos";
        if (title.starts_with("Import all lists")) return "all lists";
        return title;
    };
    // Maps the kind to the title of the action that starts its import, since the photos and
    // all-lists questions have no plain "Yes".
    const std::map<std::string, std::string> importing = {
        {"list", "Yes"}, {"inventory", "Yes"}, {"photos", "Import photos"}, {"all lists", "Import all lists"}};
    for (const auto& c : testing_support::receivedFileCases()) {
        SCOPED_TRACE(c.name);
        using H = testing_support::ReceivedFileCase::Holds;
        // Whatever is neither a list nor an inventory is written as the single byte 'x', which no
        // reader of these kinds accepts.
        const Bytes& bytes = c.holds == H::list ? list : c.holds == H::inventory ? inventory : Bytes{'x'};
        screen->calls.clear();
        // Counted for each file, because lists imported by earlier files of the table stay in the
        // store.
        const std::size_t listsBefore = allLists();
        handler->handleURL(file(c.name, bytes));
        received();
        std::string kind, refusal;
        if (question().starts_with("This file could not be read")) {
            // Refused before any question: only a list file is read first, and its screen is told.
            kind = screen->calls == std::vector<std::string>{"postNewKitlistLinkReceived"} ? "list" : "other";
        } else {
            kind = kindOf(question());
            ASSERT_TRUE(importing.contains(kind)) << question();
            answer(importing.at(kind));
            // A row that expects a refusal waits until that alert is there. A row without one
            // passes at once, and an alert that came unexpectedly is still picked up by the check
            // after this block.
            ASSERT_TRUE(pumpUntil(
                [&] { return c.refusal.empty() || question().starts_with("This file could not be read"); }, 0.1));
            stage.host.advance(1);
        }
        // Reached by both ways to a refusal: before a question, where the alert is still open, and
        // after an answer, where it has just come. Closing it lets the check below prove that no
        // second alert follows.
        if (question().starts_with("This file could not be read")) {
            refusal = stage.host.visibleAlert()->message().value_or("");
            answer("OK");
        }
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(question(), "");
        // A list file adds its list; the inventory's only its items (not even a pseudo list stays).
        EXPECT_EQ(allLists(), listsBefore + (c.kind == "list" && c.refusal.empty() ? 1 : 0));
        if (c.kind == "inventory") {
            EXPECT_TRUE(EntryDAO::findVisibleEntryByLocalizedNameInAnyCategory("Lantern"));
        }
        EXPECT_FALSE(ctx()->hasChanges());
    }
}

TEST_F(DispatcherTest, TheInventoryFileLeavesItsItemsButNoList) {
    const std::string path = file("Mine -=-!InventoryList!-=-.kit3", listArchive(kInventoryListName));
    handler->handleURL(path);
    received();
    EXPECT_EQ(question(), kInventoryQuestion);
    answer("Yes");
    EXPECT_EQ(census()["lists"], 0u) << "not even an unsaved pseudo list";
    // The archive planned one Compass on the pseudo list. Importing an inventory keeps the item
    // but not that planned amount.
    EXPECT_EQ(census()["amounts"], 0u);
    std::vector<std::string> items;
    for (const auto& e : all<Entry>()) items.push_back(e->englishName().value_or("?"));
    EXPECT_EQ(items, std::vector<std::string>{"Compass"});
    EXPECT_EQ(screen->calls, std::vector<std::string>{"postNewKitlistLinkReceived"});
}

// The answer imports the list that was asked about: a file that changed meanwhile (here to an
// inventory, which would have asked another question) is not read again.
TEST_F(DispatcherTest, TheAnswerImportsTheListThatWasAskedAbout) {
    const std::string path = file("Weekend.kit3", listArchive());
    // Made before the link is handled, because listArchive() rolls the context back and should not
    // do so in the middle of an import.
    const Bytes inventory = listArchive(kInventoryListName, "Lantern");
    handler->handleURL(path);
    received();
    EXPECT_EQ(question(), kListQuestion);
    // Replaces the file while its question is open. Had the answer read the path again, "Lantern"
    // would be in the inventory afterwards, and the check below rules that out.
    spit(path, std::string(inventory.begin(), inventory.end()));
    answer("Yes");
    EXPECT_EQ(question(), "");
    ASSERT_EQ(HolidayListDAO::fetchAllLists().size(), 1u);
    EXPECT_EQ(HolidayListDAO::fetchAllLists().front()->name(), "Weekend");
    EXPECT_FALSE(EntryDAO::findVisibleEntryByLocalizedNameInAnyCategory("Lantern"));
    EXPECT_EQ(screen->calls, std::vector<std::string>{"postNewKitlistLinkReceived"});
}

TEST_F(DispatcherTest, AScreenThatWentAwayWhileAskedStillGetsItsImport) {
    const std::string path = file("Weekend.kit3", listArchive());
    auto orphan = std::make_shared<KITImportLinkDispatcher>();
    {
        // The only strong pointer that the test holds to this screen. It ends with the block,
        // after the question is there and before it is answered.
        auto gone = plat::ui::make<DelegateScreen>();
        orphan->delegate = gone;
        orphan->handleURL(path);
        received();
    }
    // The precondition of the rest of the test: neither the handler nor its open question keeps
    // the screen alive. If one did, the answer would simply find its screen and the test would
    // prove nothing.
    ASSERT_TRUE(orphan->delegate.expired());
    // The question holds the handler: dropping it here changes nothing either.
    orphan.reset();
    answer("Yes");
    EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), 1u);
}

TEST_F(DispatcherTest, ThePhotosQuestionRestoresAndTellsTheScreen) {
    auto gear = savedCategory("Gear", 7);
    auto compass = savedItem("Compass", gear);
    save();
    const Bytes compassPhoto = testing_support::pngPicture(5);
    std::vector<std::pair<plat::coding::ArchiveValue, plat::coding::ArchiveValue>> entries;
    // The entry's key joins category and item name with "_-_", and the import finds the item by
    // it: "Gear_-_Compass" reaches Compass in Gear.
    entries.emplace_back(plat::coding::ArchiveValue("Gear_-_Compass"), plat::coding::ArchiveValue(compassPhoto));
    plat::coding::Encoder coder;
    // A photos file is a gzipped keyed archive with one dictionary under "listImages". The list
    // files of these tests, in contrast, hold their archive without gzip.
    coder.encodeValue("listImages", plat::coding::ArchiveValue::dictionary(std::move(entries)));
    const std::string path = file("Weekend-images.kiti", *plat::coding::gzipCompress(coder.encodedData()));

    handler->handleURL(path);
    received();
    EXPECT_EQ(actions(), (std::vector<std::string>{"Import photos", "Don't import (cancel)"}));
    answer("Don't import");
    EXPECT_EQ(photoOf(compass), "<none>");
    // Declining photos leaves the delegate alone, so the recorder needs no clearing before the
    // second round.
    EXPECT_TRUE(screen->calls.empty());

    handler->handleURL(path);
    received();
    answer("Import photos");
    // Compared byte for byte: the picture is stored as it was in the file.
    EXPECT_EQ(photoOf(compass), std::string(compassPhoto.begin(), compassPhoto.end()));
    EXPECT_EQ(screen->calls, std::vector<std::string>{"postNewKitlistPacklistImagesReceived"});
}

// A photos file whose entry is no picture (here a GIF, and text) leaves the item's photo as it
// was, and the person hears how many photos were skipped.
TEST_F(DispatcherTest, APhotosFileOfNoPicturesKeepsThePhotoAndSaysSo) {
    auto gear = savedCategory("Gear", 7);
    // Two starting points for one file: Compass gets a photo that must survive, Map has none and
    // must stay without one.
    auto compass = savedItem("Compass", gear), map = savedItem("Map", gear);
    const std::string mine = testing_support::pngPictureText(9);
    setPhoto(compass, mine);
    save();
    const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
    std::vector<std::pair<plat::coding::ArchiveValue, plat::coding::ArchiveValue>> entries;
    entries.emplace_back(plat::coding::ArchiveValue("Gear_-_Compass"),
                         plat::coding::ArchiveValue(Bytes(gif.begin(), gif.end())));
    entries.emplace_back(plat::coding::ArchiveValue("Gear_-_Map"), plat::coding::ArchiveValue(Bytes{'m', 'a', 'p'}));
    plat::coding::Encoder coder;
    coder.encodeValue("listImages", plat::coding::ArchiveValue::dictionary(std::move(entries)));
    handler->handleURL(file("Weekend-images.kiti", *plat::coding::gzipCompress(coder.encodedData())));
    received();
    answer("Import photos");
    EXPECT_EQ(photoOf(compass), mine);
    EXPECT_EQ(photoOf(map), "<none>");
    // Both entries count as skipped, hence 2. The notice is an alert of its own that appears after
    // the import question was answered.
    EXPECT_EQ(question(),
              "Import photos | Photos skipped: 2. Their data is no picture, so the items keep the photos they had.");
    EXPECT_FALSE(ctx()->hasChanges());
}

// The list file is read and parsed, the photos inflated, off the main thread under the activity
// display: a task of the page waiting at the answer runs before anything reached the store.
TEST_F(DispatcherTest, TheAnswersWorkRunsOffTheMainThreadUnderTheActivityDisplay) {
    auto gear = savedCategory("Gear", 7);
    auto compass = savedItem("Compass", gear);
    save();
    const Bytes compassPhoto = testing_support::pngPicture(5);
    std::vector<std::pair<plat::coding::ArchiveValue, plat::coding::ArchiveValue>> entries;
    entries.emplace_back(plat::coding::ArchiveValue("Gear_-_Compass"), plat::coding::ArchiveValue(compassPhoto));
    plat::coding::Encoder coder;
    coder.encodeValue("listImages", plat::coding::ArchiveValue::dictionary(std::move(entries)));
    const std::string photos = file("Weekend-images.kiti", *plat::coding::gzipCompress(coder.encodedData()));
    // Comes after save(), since the rollback inside listArchive() would otherwise take Gear and
    // Compass with it.
    const std::string list = file("Weekend.kit3", listArchive());

    struct Case {
        std::string path, answer;
        // Looks into the store for the result of this row's import. It is called twice: from the
        // waiting task, where it must be false, and after the answer, where it must be true.
        std::function<bool()> arrived;
    };
    const Case cases[] = {
        {photos, "Import photos",
         [&] { return photoOf(compass) == std::string(compassPhoto.begin(), compassPhoto.end()); }},
        {list, "Yes", [&] { return allLists() == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        handler->handleURL(c.path);
        received();
        // Optionals, so that a task that never ran is noticed: an empty optional equals neither
        // true nor false, and both checks below would fail.
        std::optional<bool> display, arrived;
        // Queued before the answer is given and run while answer() pumps. Work done directly in
        // the action's handler would already be in the store by then and `arrived` would be true.
        // The task captures locals by reference, so it has to run within this round.
        plat::rt::MainQueue::shared().async([&] {
            display = plat::ui::ProgressDisplay::forView(screen->view()) != nullptr;
            arrived = c.arrived();
        });
        answer(c.answer);
        EXPECT_EQ(display, true);
        EXPECT_EQ(arrived, false);
        EXPECT_TRUE(c.arrived());
    }
}

// A received list, photos or all-lists file is read off the main thread under the activity display:
// a task of the page waiting when the file arrives runs before its question is there.
TEST_F(DispatcherTest, AReceivedFileIsReadOffTheMainThreadBeforeItsQuestion) {
    const std::string cases[][2] = {{file("Weekend.kit3", listArchive()), kListQuestion},
                                    {file("a.kiti", testing_support::emptyPhotosArchive()), kPhotosTitle},
                                    {file("a.kitl", testing_support::emptyListsArchive()), kListsTitle}};
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        std::optional<bool> display;
        std::optional<std::string> asked;
        // Queued before handleURL, unlike in the test above, because here the first reading is
        // observed and not the import. A file read on the spot would have its question up already
        // and `asked` would not be empty.
        plat::rt::MainQueue::shared().async([&] {
            display = plat::ui::ProgressDisplay::forView(screen->view()) != nullptr;
            asked = question();
        });
        handler->handleURL(path);
        received();
        EXPECT_EQ(display, true);
        EXPECT_EQ(asked, "");
        EXPECT_TRUE(question().starts_with(expected)) << question();
        // The last action is the declining one, so nothing is imported and the next file meets no
        // open question.
        ASSERT_TRUE(stage.host.chooseAlertAction(actions().back().substr(0, actions().back().find(" (cancel)"))));
        stage.host.advance(1);
    }
}

TEST_F(DispatcherTest, TheAllListsQuestionImportsOnTheScreenAndTellsItAtTheEnd) {
    auto list = savedList("Alps");
    plan(list, savedItem("Tent", savedCategory("Camping", 1)), 1);
    save();
    // The exported file then carries the lists without their photos, which this test does not look
    // at.
    SettingsManager::shared().setExportPacklistImagesForSharing(false);
    const std::string path = file("all.kitl", slurp(*manager->exportAllLists()));

    handler->handleURL(path);
    received();
    EXPECT_EQ(actions(), (std::vector<std::string>{"Import all lists", "Don't import (cancel)"}));
    answer("Don't import");
    EXPECT_EQ(allLists(), 1u);

    handler->handleURL(path);
    received();
    // Chosen directly and not through answer(), which would wait until the activity display is
    // gone, while its text is what the next lines check.
    ASSERT_TRUE(stage.host.chooseAlertAction("Import all lists"));
    stage.host.settle();
    // Keeping the pointer lets the condition below read the text of this same display while the
    // import goes on.
    auto display = plat::ui::ProgressDisplay::forView(screen->view());
    ASSERT_TRUE(display);
    // The file is read and checked off the main thread, then its first list is read at once.
    ASSERT_TRUE(pumpUntil([&] { return display->text() == "Importing lists (1 / 1)"; }));
    // The progress text is up but the screen has heard nothing: its call marks the end of the
    // import and not its start.
    EXPECT_TRUE(screen->calls.empty());
    ASSERT_TRUE(pumpUntil([&] { return !screen->calls.empty(); }, 0.1));
    EXPECT_FALSE(plat::ui::ProgressDisplay::forView(screen->view()));
    EXPECT_EQ(screen->calls, std::vector<std::string>{"postNewKitlistLinkReceived"});
    // The imported "Alps" is added beside the one already stored, so 1 list becomes 2. A list of
    // the same name is not merged or replaced.
    EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), 2u);
}

// The inflated all-lists archive `archive` with its property list changed by `edit`.
Bytes edited(const Bytes& archive, const std::function<void(plist_t root)>& edit) {
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(archive.data()), static_cast<std::uint32_t>(archive.size()), &root);
    EXPECT_TRUE(root);
    // Works on the parsed tree in place. Nodes set by `edit` belong to the tree from then on and
    // are released with it.
    edit(root);
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    // Copied out before the release below, because the buffer was allocated by libplist and has to
    // be given back through its own function.
    Bytes out(reinterpret_cast<std::uint8_t*>(bin), reinterpret_cast<std::uint8_t*>(bin) + length);
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}

// A gzip member of `bytes` zero bytes, made in small steps: a bomb that costs the test no memory.
Bytes gzippedZeros(std::size_t bytes) {
    z_stream z{};
    // Window bits of 15 + 16 make zlib write a gzip header and trailer around the data instead of
    // its own wrapper. That is the form gzipDecompress and the app's files use.
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<std::uint8_t> zeros(1 << 20, 0), chunk(1 << 16);
    Bytes out;
    // Calls deflate until it has no more to give. A full chunk (avail_out is 0) means that output
    // may be waiting, so it goes round again; with Z_FINISH it goes on until Z_STREAM_END. What is
    // appended is the chunk's size less the space left in it.
    auto drain = [&](int flush) {
        int rc = Z_OK;
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            rc = deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    };
    // Feeds the same block of zeros again and again, so next_in is reset each time as deflate
    // moves it on. For 256 MiB + 1 this makes 256 rounds of 1 MiB and a last one of a single byte.
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t n = std::min(left, zeros.size());
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(n);
        left -= n;
        drain(Z_NO_FLUSH);
    }
    // Writes the remaining output and the gzip trailer. Without it the result would be a cut-off
    // stream, which is refused as damaged and not as too large.
    drain(Z_FINISH);
    deflateEnd(&z);
    return out;
}

TEST_F(DispatcherTest, EveryRefusedFileIsSaidAndChangesNothing) {
    // Takes out the recorder, as the CSV row needs the plain import with its question and its
    // refusal.
    CsvImportManager::install(nullptr);
    auto alps = savedList("Alps");
    auto tent = savedItem("Tent", savedCategory("Camping", 1));
    plan(alps, tent, 1);
    auto beach = savedList("Beach");
    plan(beach, tent, 1);
    // Saved before any archive is made: listArchive() below rolls back, and the two lists and
    // their item are what must be unchanged after each refusal.
    save();
    SettingsManager::shared().setExportPacklistImagesForSharing(false);
    const Bytes kitl = slurp(*manager->exportAllLists());
    // Inflated so that the rows below can edit the property list or cut it. The second argument is
    // a generous limit of 1 GiB for the output.
    const Bytes archive = *plat::coding::gzipDecompress(kitl, std::size_t{1} << 30);
    auto gz = [](const Bytes& bytes) { return *plat::coding::gzipCompress(bytes); };
    // Lists 0 and 2 are valid and only the middle entry is an item. An import that stored each
    // list as it came would have added list 0 before it met the wrong one.
    const Bytes wrongClassAt1 = [&] {
        plat::coding::Encoder coder;
        KITEntityArchiver archiver(coder);
        coder.encodeInt("listsCount", 3);
        archiver.encodeObject("listsData_0", alps);
        archiver.encodeObject("listsData_1", tent);
        archiver.encodeObject("listsData_2", beach);
        return gz(coder.encodedData());
    }();
    const Bytes topUidOutOfRange = gz(edited(archive, [](plist_t root) {
        // Points the second list at object 99999, far beyond the end of the archive's object
        // table.
        plist_dict_set_item(plist_dict_get_item(root, "$top"), "listsData_1", plist_new_uid(99999));
    }));
    const Bytes nestedUid = gz(edited(archive, [](plist_t root) {
        plist_t objects = plist_dict_get_item(root, "$objects");
        // The size before appending is the index the new object gets. With 40 objects, numbered 0
        // to 39, the new one is number 40 and holds UID 40, so following the reference leads back
        // to itself.
        const std::uint32_t self = plist_array_get_size(objects);
        plist_array_append_item(objects, plist_new_uid(self));
        plist_dict_set_item(plist_dict_get_item(root, "$top"), "listsData_1", plist_new_uid(self));
    }));

    const std::string damaged = "This file could not be read | The file is damaged. Nothing was imported.";
    const std::string notList = "This file could not be read | It is not a packing list file. Nothing was imported.";
    const std::string tooLarge = "This file could not be read | The file is too large. Nothing was imported.";
    const std::string notTable =
        "This file could not be read | It is not a table of items in CSV text. Nothing was imported.";
    struct Case {
        const char* what;
        std::string name;
        Bytes bytes;
        std::string answer;  // the question's action that imports; "": refused before any question
        std::string alert;
    };
    // A list whose own fields the read into the store would refuse: a name longer than any the app
    // writes, a name of another type.
    const Bytes longName = listArchive(std::string(4 << 20, 'n'));
    const Bytes numberName = edited(listArchive("Typed"), [](plist_t root) {
        std::uint64_t uid = 0;
        // The "list" entry under "$top" is not the list but its index in "$objects", so the list's
        // own dictionary has to be looked up there before its name can be replaced.
        plist_get_uid_val(plist_dict_get_item(plist_dict_get_item(root, "$top"), "list"), &uid);
        plist_t list = plist_array_get_item(plist_dict_get_item(root, "$objects"), static_cast<std::uint32_t>(uid));
        plist_dict_set_item(list, "nameKey", plist_new_uint(7));
    });
    // Every file is read and checked before its question, so each is refused before any is asked.
    const std::vector<Case> cases = {
        {"top UID out of range", "all.kitl", topUidOutOfRange, "", damaged},
        {"nested UID", "all.kitl", nestedUid, "", damaged},
        {"an item where list 1 should be", "all.kitl", wrongClassAt1, "", damaged},
        {"truncated gzip", "all.kitl", Bytes(kitl.begin(), kitl.begin() + kitl.size() / 2), "", damaged},
        {"gzip bomb", "all.kitl", gzippedZeros((std::size_t{256} << 20) + 1), "", tooLarge},
        {"no gzip", "all.kitl", Bytes{'h', 'e', 'l', 'l', 'o'}, "", notList},
        {"a text file in capitals", "E.KITL", Bytes{'h', 'e', 'l', 'l', 'o'}, "", notList},
        {"the photos of a list as all lists", "all.kitl", testing_support::emptyPhotosArchive(), "", notList},
        {"photos that are no gzip", "a-images.kiti", Bytes{'h', 'e', 'l', 'l', 'o'}, "", notList},
        {"a text file in capitals", "E.KITI", Bytes{'h', 'e', 'l', 'l', 'o'}, "", notList},
        {"photos of a cut archive", "a-images.kiti", Bytes(kitl.begin(), kitl.begin() + 40), "", damaged},
        {"a list file of text", "a.kit3", Bytes{'h', 'e', 'l', 'l', 'o'}, "", notList},
        {"a list file cut short", "a.kit3", Bytes(archive.begin(), archive.begin() + archive.size() / 2), "", damaged},
        {"a list of a 4 MiB name", "a.kit3", longName, "", damaged},
        {"a list whose name is a number", "a.kit3", numberName, "", damaged},
        {"a CSV that is not text", "items.csv", Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, "Import",
         notTable},
    };
    const auto before = census();
    // The census counts objects; the names also show a list that was renamed, or exchanged for
    // another while the count stayed the same.
    auto names = [] {
        std::vector<std::string> out;
        for (const auto& list : HolidayListDAO::fetchAllLists()) out.push_back(list->name().value_or("?"));
        return out;
    };
    const auto listsBefore = names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each file, so that the check for announcements at the end of the round
        // covers this file alone.
        services.log->clear();
        handler->handleURL(file(c.name, c.bytes));
        received();
        // True only for the CSV row, whose content is judged after the answer. The other rows must
        // reach their refusal without a choice being made.
        if (!c.answer.empty()) {
            ASSERT_TRUE(stage.host.chooseAlertAction(c.answer)) << question();
            stage.host.advance(1);
        }
        ASSERT_TRUE(pumpUntil([&] { return question().starts_with("This file could not be read"); }, 0.5))
            << question();
        stage.host.advance(1);
        EXPECT_EQ(question(), c.alert);
        answer("OK");
        // One refusal gives one alert: once it is closed, nothing else may be waiting behind it.
        EXPECT_EQ(question(), "");
        EXPECT_EQ(census(), before);
        EXPECT_EQ(names(), listsBefore);
        EXPECT_FALSE(ctx()->hasChanges());
        EXPECT_EQ(services.calls(), std::vector<std::string>{}) << "nothing announced";
    }
}

}  // namespace
}  // namespace archivetest
