// The takeover of the free edition's data: when the question comes, what a link from the free
// edition does asked for or not, what the pasteboard brings in and leaves, the inventory question and
// import, the free edition's export, and the announcements after each import.
#include <algorithm>

#include "archive/free_to_pro_export_manager.h"
#include "foundation/calendar_date.h"
#include "foundation/ui/alerts.h"
#include "model/archive_writer.h"
#include "platform/coding/encoder.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/user_defaults.h"
#include "platform/services/pasteboard/pasteboard.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/progress_display.h"
#include "support/archive/archive_fixture.h"
#include "support/platform/ui/ui_test_support.h"
#include "support/service_check.h"

namespace archivetest {
namespace {

using plat::services::Pasteboard;
using Manager = KITAppFreeToProExportManager;
using Strings = std::vector<std::string>;

// The expected texts have the form shown() builds, title and message joined by " | ". Where a test
// uses shows(), only the start must match, so the alert may say more; where it compares with
// shown(), the whole text must match.
const char* kAsk =
    "Info | Do you want to bring your packing lists and your inventory over from the free edition of Kitlist?";
const char* kWillOpen = "Info | The free edition of Kitlist opens now.";
const char* kFinished = "Info | Your packing lists from the free edition have been imported.";
const char* kNothing = "Info | No packing lists were found to import.";
const char* kAlsoInventory = "Info | Do you also want to import the inventory of the free edition?";

// A pasteboard value can hold bytes or text, and the import reads bytes alone. These overloads
// force the bytes form; a bare std::string in an item stays text, which the tests use for entries
// of the right type that must not be read.
Pasteboard::Value data(const Bytes& bytes) { return bytes; }
Pasteboard::Value data(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Plays both editions against one manager. The stage supplies the screens, the alerts and a clock
// that moves when a test calls advance(), so each delay is stepped through by hand. The manager
// acts through the pasteboard, the user defaults, opened links and alerts, and the helpers turn
// these into strings to compare.
class TakeoverTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        // The general pasteboard is shared by all tests of the process, so it is emptied here and
        // again in TearDown.
        Pasteboard::general().setItems({});
        // The manager finds out whether the other edition is there by asking if its link can be
        // opened. The rule reads the two flags at the time of the call, so a test can flip them
        // halfway through.
        stage.host.app().setCanOpenUrlRule([this](const plat::ui::Url& url) {
            if (url.absoluteString() == Manager::kExportToProLink) return freeInstalled;
            if (url.absoluteString() == Manager::kImportFromFreeLink) return proInstalled;
            return false;
        });
        stage.show(root);
        KITFreeToProExportManager::install(manager);
    }
    void TearDown() override {
        // Takes the manager out as the shared service before the base class tears down what it
        // works on.
        KITFreeToProExportManager::install(nullptr);
        Pasteboard::general().setItems({});
        ArchiveTest::TearDown();
    }

    static plat::rt::UserDefaults& defaults() { return plat::rt::UserDefaults::standard(); }

    // The title and message of the alert in front; "" for none.
    std::string shown() {
        // An alert with neither title nor message gives " | ", which keeps it apart from no alert
        // at all. An alert without a title gives " | " and its message, as the export offers do.
        auto alert = stage.host.visibleAlert();
        return alert ? alert->alertTitle().value_or("") + " | " + alert->message().value_or("") : "";
    }
    bool shows(const std::string& start) {
        // An empty start is refused, since it would otherwise match any text, even that of no
        // alert.
        const std::string text = shown();
        return !start.empty() && text.substr(0, start.size()) == start;
    }
    Strings actions() {
        Strings titles;
        if (auto alert = stage.host.visibleAlert())
            for (const auto& a : alert->actions())
                titles.push_back(a->title().value_or("") +
                                 (a->style() == plat::ui::AlertActionStyle::cancel ? " (cancel)" : ""));
        return titles;
    }
    void answer(const std::string& title) {
        // A failed ASSERT leaves this helper but not the calling test, so the message names both
        // the wanted title and the alert found instead.
        ASSERT_TRUE(stage.host.chooseAlertAction(title)) << title << " in " << shown();
        // Gives the alert time to go and a following one time to appear, so callers can check the
        // next alert right away. It also uses up a second of any delay the answer starts.
        stage.host.advance(1);
    }
    Strings opened() {
        Strings links;
        // The app keeps every link opened since the test began; nothing here clears them. A test
        // that runs several cases has to compare only what was added since its own start.
        for (const auto& url : stage.host.app().openedUrls()) links.push_back(url.absoluteString());
        return links;
    }
    std::string progressText() {
        auto display = plat::ui::ProgressDisplay::forView(root->view());
        return display ? display->text() : "<none>";
    }
    // The lists the store shows, by name, in their order.
    Strings listNames() {
        Strings names;
        for (const auto& list : HolidayListDAO::fetchAllLists()) names.push_back(list->name().value_or("?"));
        return names;
    }
    Strings itemNames() {
        Strings names;
        // An item whose flag is unset counts as not to be saved, the same as one set to false.
        for (const auto& e : all<Entry>())
            if (e->shouldBeSaved().value_or(false)) names.push_back(e->englishName().value_or("?"));
        // Sorted so that the expected names do not depend on the order of the fetch.
        std::sort(names.begin(), names.end());
        return names;
    }
    // "type" per entry, items joined by " | ".
    static std::string boardTypes() {
        // An empty pasteboard gives "". An item with two types gives both joined by a comma, so
        // "a,b | c" stands for two items.
        std::string out;
        for (const auto& item : Pasteboard::general().items()) {
            if (!out.empty()) out += " | ";
            std::string types;
            for (const auto& [type, value] : item) types += (types.empty() ? "" : ",") + type;
            out += types;
        }
        return out;
    }

    // A list archive as the free edition writes it: the list planning one item, nothing of it kept here.
    Bytes freeList(const std::string& name, const std::string& itemName) {
        auto list = savedList(name);
        plan(list, savedItem(itemName, savedCategory("Gear", 7)), 1);
        plat::coding::Encoder coder;
        KITEntityArchiver archiver(coder);
        archiver.encodeObject("list", list);
        Bytes bytes = coder.encodedData();
        // Drops the list, item and category again, so a test that later finds them knows they came
        // through the import. The bytes must be taken before this. It also drops whatever else is
        // unsaved, so a test has to save its own objects before calling here.
        ctx()->rollback();
        return bytes;
    }
    // The free edition's "_all" list over its inventory: every item planned, the list not to be saved.
    Bytes freeInventory(const Strings& itemNames) {
        auto list = HolidayListDAO::createList();
        list->setName(std::string(Manager::kInventoryListName));
        auto gear = savedCategory("Gear", 7);
        list->addSelectedCategoriesObject(gear);
        // The items are only selected in the list, while freeList() plans its item with an amount.
        for (const auto& name : itemNames) list->addSelectedEntriesObject(savedItem(name, gear));
        plat::coding::Encoder coder;
        KITEntityArchiver archiver(coder);
        archiver.encodeObject("list", list);
        Bytes bytes = coder.encodedData();
        // As in freeList(), the encoding comes first and the rollback then removes the carrier
        // list and its items from this store.
        ctx()->rollback();
        return bytes;
    }

    // This edition opened the free edition (the settings row's forced ask) and its link came back.
    void requestedLink() {
        // The forced ask skips the question and opens the free edition at once, which the manager
        // remembers as a request. The 30 seconds stay well inside the ten minutes a request lasts,
        // so the link starts the import without asking. On return the progress shows and the read
        // is still Manager::kReadDelay away.
        manager->askForImportFromFreeApp(true);
        stage.host.advance(30);
        manager->startImportFromFreeApp();
    }

    // Must stay above root, whose initializer calls stage.screen(); members are initialized in the
    // order they are declared.
    uitest::Stage stage;
    bool freeInstalled = true;
    // Off by default because most tests play the full edition; the export tests turn it on.
    bool proInstalled = false;
    std::shared_ptr<uitest::Screen> root = stage.screen("root");
    // Made anew for each test, so no remembered request or kept inventory carries over.
    std::shared_ptr<Manager> manager = std::make_shared<Manager>();
};

TEST_F(TakeoverTest, CanImportOnlyWithTheFreeEditionAndWhileNoImportRuns) {
    freeInstalled = false;
    EXPECT_FALSE(manager->canImportFromFreeApp());
    freeInstalled = true;
    EXPECT_TRUE(manager->canImportFromFreeApp());

    requestedLink();
    EXPECT_TRUE(manager->importInProgress());
    EXPECT_FALSE(manager->canImportFromFreeApp()) << "not while importing";
    // Neither the question nor the settings row's ask while importing.
    manager->askForImportFromFreeApp(false);
    manager->askForImportFromFreeApp(true);
    // With an empty pasteboard the import ends as soon as the read is done; the message about it
    // appears a moment later.
    stage.host.advance(Manager::kReadDelay);
    EXPECT_FALSE(manager->importInProgress());
    EXPECT_TRUE(manager->canImportFromFreeApp());
    stage.host.advance(1);
    EXPECT_EQ(shown(), kNothing);
    EXPECT_EQ(opened(), Strings{Manager::kExportToProLink}) << "only the open before the import";
    // Nothing of it is offered by the do-nothing service, and the use is reported.
    KITFreeToProExportManager::install(nullptr);
    // Has to exist before the call below, so that it catches the report the do-nothing service
    // makes.
    testing_support::ExpectMissingServices missing;
    EXPECT_FALSE(KITFreeToProExportManager::shared()->canImportFromFreeApp());
    EXPECT_EQ(missing.reports().size(), 1u);
}

TEST_F(TakeoverTest, TheQuestionComesOnlyWhenNeitherDoneNorPostponed) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        bool force;
        std::string question;  // the start of the question shown; "" for none
        Strings opened;
    };
    // The dates fix the boundary: the question comes once the stored date is strictly past. One
    // second ahead and exactly now stay silent, one second ago asks. A stored value that is no
    // date counts as none. Forcing gets past the done flag but not past a missing free edition.
    const std::vector<Case> cases = {
        {"nothing stored", [] {}, false, kAsk, {}},
        {"done", [] { defaults().setBool(true, Manager::kExportDoneKey); }, false, "", {}},
        {"next date ahead",
         [] { defaults().setDate(kNow + std::chrono::seconds(1), Manager::kNextAskDateKey); },
         false,
         "",
         {}},
        {"next date now", [] { defaults().setDate(kNow, Manager::kNextAskDateKey); }, false, "", {}},
        {"next date past",
         [] { defaults().setDate(kNow - std::chrono::seconds(1), Manager::kNextAskDateKey); },
         false,
         kAsk,
         {}},
        {"next date no date", [] { defaults().setString("tomorrow", Manager::kNextAskDateKey); }, false, kAsk, {}},
        {"forced though done",
         [] { defaults().setBool(true, Manager::kExportDoneKey); },
         true,
         "",
         {Manager::kExportToProLink}},
        {"no free edition", [this] { freeInstalled = false; }, false, "", {}},
        {"no free edition, forced", [this] { freeInstalled = false; }, true, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run on one fixture, so everything an arrange step may have changed is put back
        // first.
        freeInstalled = true;
        defaults().removeObjectForKey(Manager::kExportDoneKey);
        defaults().removeObjectForKey(Manager::kNextAskDateKey);
        // opened() also holds the links of earlier cases; this count marks where the current case
        // begins.
        const std::size_t before = opened().size();
        c.arrange();
        manager->askForImportFromFreeApp(c.force);
        stage.host.advance(1);
        // For an empty question this compares "" with "" and holds whatever is shown. The next
        // check is the one that proves no alert came.
        EXPECT_EQ(shown().substr(0, std::string(c.question).size()), c.question);
        EXPECT_EQ(shown().empty(), c.question.empty());
        const Strings links = opened();
        EXPECT_EQ(Strings(links.begin() + static_cast<long>(before), links.end()), c.opened);
        // The question has to go before the next case, which would otherwise find it still in
        // front.
        if (!shown().empty()) {
            EXPECT_EQ(actions(), (Strings{"Yes", "Later", "never (cancel)"}));
            // Gone without an answer that stores anything.
            stage.host.visibleAlert()->dismiss(false);
            stage.host.advance(1);
        }
    }
}

TEST_F(TakeoverTest, LaterAsksAgainADayLaterNeverStopsAllButTheForcedAsk) {
    // "Later" at noon: before noon of the next day nothing, after it the question again.
    const Date noon = Date(std::chrono::seconds(1715947200));  // 2024-05-17 12:00:00 UTC
    setNow(noon);
    manager->askForImportFromFreeApp(false);
    stage.host.advance(1);
    ASSERT_TRUE(shows(kAsk));
    answer("Later");
    // "Later" stores a date exactly 24 hours ahead and leaves the done flag alone.
    EXPECT_EQ(defaults().dateForKey(Manager::kNextAskDateKey), noon + std::chrono::hours(24));
    // From noon on the 17th: 13:00 is silent, 11:59:59 on the 18th is silent, 12:00:01 on the 18th
    // asks. The asking time must come last, because its question stays open for the "never" below.
    for (const auto& [when, asks] :
         std::vector<std::pair<Date, bool>>{{noon + std::chrono::hours(1), false},
                                            {noon + std::chrono::hours(24) - std::chrono::seconds(1), false},
                                            {noon + std::chrono::hours(24) + std::chrono::seconds(1), true}}) {
        setNow(when);
        manager->askForImportFromFreeApp(false);
        stage.host.advance(1);
        EXPECT_EQ(shows(kAsk), asks);
    }
    answer("never");
    // "never" sets the same flag a finished import sets, so it has no date to run out; thirty days
    // later there is still no question.
    EXPECT_TRUE(defaults().boolForKey(Manager::kExportDoneKey));
    setNow(noon + std::chrono::hours(24 * 30));
    manager->askForImportFromFreeApp(false);
    stage.host.advance(1);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(opened(), Strings{});
    manager->askForImportFromFreeApp(true);
    EXPECT_EQ(opened(), Strings{Manager::kExportToProLink}) << "the settings row still works";
}

TEST_F(TakeoverTest, YesTellsTheFreeEditionOpensAndOkOpensIt) {
    manager->askForImportFromFreeApp(false);
    stage.host.advance(1);
    // "Yes" opens nothing yet. It leads to a second alert, and that one's OK opens the link.
    answer("Yes");
    EXPECT_TRUE(shows(kWillOpen));
    EXPECT_EQ(actions(), Strings{"OK (cancel)"});
    EXPECT_EQ(opened(), Strings{});
    answer("OK");
    EXPECT_EQ(opened(), Strings{Manager::kExportToProLink});
    EXPECT_FALSE(defaults().hasObjectForKey(Manager::kExportDoneKey)) << "done only once an import finished";
}

TEST_F(TakeoverTest, ALinkAskedForImportsAtOnceAnyOtherAsksFirstAndNoReadsNothing) {
    Pasteboard::general().setItems({{{"lists", data(freeList("Alps", "Rope"))}}});
    // Taken after setItems, which is a change itself. An equal count later shows that nothing was
    // written to the pasteboard.
    const auto changes = Pasteboard::general().changeCount();

    // Nobody here opened the free edition: the question, and "No" leaves everything as it was.
    manager->startImportFromFreeApp();
    stage.host.advance(1);
    ASSERT_TRUE(shows(kAsk));
    EXPECT_EQ(actions(), (Strings{"Yes", "No (cancel)"}));
    EXPECT_EQ(progressText(), "<none>");
    answer("No");
    EXPECT_EQ(Pasteboard::general().changeCount(), changes);
    EXPECT_EQ(boardTypes(), "lists");
    EXPECT_EQ(listNames(), Strings{});
    EXPECT_FALSE(defaults().hasObjectForKey(Manager::kExportDoneKey));

    // Opened more than ten minutes ago: asked too.
    manager->askForImportFromFreeApp(true);
    stage.host.advance(Manager::kRequestedImportWindow + 1);
    manager->startImportFromFreeApp();
    stage.host.advance(1);
    EXPECT_TRUE(shows(kAsk));
    answer("No");

    // Asked for: the progress at once, the read half a second later, no question before it.
    requestedLink();
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(progressText(), "Importing lists");
    // Steps around the read: with a delay of 0.5 seconds this stops at 0.49, where no list is
    // there yet, and the next step reaches 0.51, where it is. The 30 seconds in requestedLink()
    // lie before the start and do not count.
    stage.host.advance(Manager::kReadDelay - 0.01);
    EXPECT_EQ(listNames(), Strings{});
    stage.host.advance(0.02);
    EXPECT_EQ(listNames(), Strings{"Alps"});
    EXPECT_EQ(progressText(), "<none>");
    stage.host.advance(1);
    EXPECT_EQ(shown(), kFinished);

    // One request, one import: the same link again asks.
    answer("OK");
    manager->startImportFromFreeApp();
    stage.host.advance(1);
    EXPECT_TRUE(shows(kAsk));
    // A link nobody asked for imports too once the user agrees. The second inside answer() and the
    // one after it cover the read delay and the message.
    answer("Yes");
    stage.host.advance(1);
    EXPECT_EQ(shown(), kNothing) << "the lists were taken off the pasteboard";
    EXPECT_EQ(listNames(), Strings{"Alps"});
}

TEST_F(TakeoverTest, ThePasteboardBringsInItsListsKeepsTheLastInventoryAndLeavesOnlyForeignItems) {
    // Two inventories with different items, so the bytes kept tell which one won.
    const Bytes first = freeInventory({"Tent"});
    const Bytes later = freeInventory({"Stove"});
    // Types are handled one by one, not whole items. Of the eight items two remain: the note, and
    // the one that held "lists" beside "com.other.app", which loses its list and keeps the foreign
    // type. Entries of type "lists" or "repo" are taken off even if they are text or do not read,
    // and an unreadable one does not stop those after it.
    Pasteboard::general().setItems({
        {{"public.utf8-plain-text", std::string("a note")}},
        {{"lists", data(freeList("Alps", "Rope"))}},
        {{"repo", data(first)}},
        {{"lists", data("no archive")}},
        {{"lists", std::string("a text, not data")}},
        {{"lists", data(freeList("Coast", "Towel"))}, {"com.other.app", data("x")}},
        {{"repo", data(later)}},
        {{"repo", std::string("a text, not data")}},
    });
    requestedLink();
    stage.host.advance(Manager::kReadDelay);
    Strings names = listNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Strings{"Alps", "Coast"}));
    EXPECT_EQ(manager->repoData(), later) << "the later inventory wins; a text is none";
    EXPECT_EQ(boardTypes(), "public.utf8-plain-text | com.other.app");
    // Set once the lists are done, before the inventory question is answered, so a "No" to that
    // question does not bring the first one back.
    EXPECT_TRUE(defaults().boolForKey(Manager::kExportDoneKey));
    EXPECT_FALSE(ctx()->hasChanges()) << "saved";
    stage.host.advance(1);
    // With an inventory kept, this question is in front after the lists instead of the finished
    // message.
    EXPECT_TRUE(shows(kAlsoInventory));
    EXPECT_EQ(actions(), (Strings{"Yes", "No (cancel)"}));
    answer("No");
    // Both items came along with their lists, Rope in Alps and Towel in Coast; neither Tent nor
    // Stove is there.
    EXPECT_EQ(itemNames(), (Strings{"Rope", "Towel"})) << "no inventory without a yes";
}

TEST_F(TakeoverTest, NothingUsableIsReportedAsNothingImported) {
    struct Case {
        std::string name;
        std::vector<Pasteboard::Item> items;
        std::string left;
    };
    // Types must match exactly: "list" is foreign and stays, while unreadable "lists" entries are
    // removed although they bring nothing.
    const std::vector<Case> cases = {
        {"empty", {}, ""},
        {"only foreign items", {{{"public.png", data("png")}}, {{"list", data("x")}}}, "public.png | list"},
        {"lists that do not read", {{{"lists", data("no archive")}}, {{"lists", std::string("text")}}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().removeObjectForKey(Manager::kExportDoneKey);
        Pasteboard::general().setItems(c.items);
        const auto before = census();
        requestedLink();
        stage.host.advance(Manager::kReadDelay + 1);
        EXPECT_EQ(shown(), kNothing);
        EXPECT_EQ(census(), before);
        EXPECT_EQ(boardTypes(), c.left);
        // An import that found nothing still counts as done, so the unforced question does not
        // return.
        EXPECT_TRUE(defaults().boolForKey(Manager::kExportDoneKey));
        // The log is not cleared between the cases, so this also covers the ones before.
        EXPECT_EQ(services.calls(), Strings{}) << "nothing to announce";
        answer("OK");
    }
}

TEST_F(TakeoverTest, TheInventoryComesInWithoutItsCarrierListAndItsQuestionWaitsForTheRoot) {
    Pasteboard::general().setItems(
        {{{"lists", data(freeList("Alps", "Rope"))}}, {{"repo", data(freeInventory({"Tent", "Stove"}))}}});
    requestedLink();
    // A sheet on the root while the lists are read: the question waits for it to go.
    auto sheet = stage.screen("sheet");
    root->present(sheet, false);
    // Goes past the read and some seconds more, so the lists are in and the question has been held
    // back by the sheet.
    stage.host.advance(Manager::kReadDelay + 3);
    EXPECT_EQ(shown(), "");
    sheet->dismiss(false);
    // The manager looks again in steps of the retry delay, so the question can come up to one step
    // after the sheet has gone.
    stage.host.advance(Manager::kRetryDelay + 1);
    ASSERT_TRUE(shows(kAlsoInventory));

    // Forgets the calls made for the lists, so the counts at the end belong to the inventory
    // alone.
    services.log->clear();
    // answer() is avoided here because its full second would run past the read delay, and the
    // progress would be gone before it could be checked.
    ASSERT_TRUE(stage.host.chooseAlertAction("Yes"));
    stage.host.advance(0.1);
    EXPECT_TRUE(manager->importInProgress());
    EXPECT_EQ(progressText(), "Importing inventory");
    stage.host.advance(Manager::kReadDelay);
    EXPECT_FALSE(manager->importInProgress());
    EXPECT_EQ(progressText(), "<none>");
    EXPECT_EQ(itemNames(), (Strings{"Rope", "Stove", "Tent"}));
    EXPECT_EQ(listNames(), Strings{"Alps"});
    // listNames() shows the lists as the user sees them, the census counts what is stored. A
    // carrier list merely left out of view would make this 2.
    EXPECT_EQ(census()["lists"], 1u) << "the carrier list is gone, not only hidden";
    EXPECT_EQ(census()["amounts"], 1u) << "only the rope's amount in Alps";
    EXPECT_FALSE(ctx()->hasChanges()) << "saved";
    EXPECT_FALSE(manager->repoData()) << "the inventory is not kept for a second import";
    stage.host.advance(1);
    EXPECT_EQ(shown(), "") << "no message after the inventory";
    const Strings calls = services.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "sendPacklistsChanged"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "updateSpotlightIndex"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "updateShortcutItemsOnMainActor"), 1);
}

TEST_F(TakeoverTest, AnInventoryThatDoesNotReadBringsNothingAndLosesNothing) {
    auto gear = savedCategory("Gear", 7);
    savedItem("Compass", gear);
    // An item of this store's own, saved so that a failed import which removes or rolls back too
    // much would show.
    save();
    // The bytes are kept as an inventory without being read, so the question still comes and the
    // failure shows after the "Yes".
    Pasteboard::general().setItems({{{"repo", data("broken")}}});
    requestedLink();
    stage.host.advance(Manager::kReadDelay + 1);
    ASSERT_TRUE(shows(kAlsoInventory)) << "asked whatever the list count";
    const auto before = census();
    answer("Yes");
    stage.host.advance(Manager::kReadDelay + 1);
    EXPECT_EQ(census(), before);
    EXPECT_EQ(itemNames(), Strings{"Compass"});
    EXPECT_FALSE(manager->importInProgress());
    EXPECT_EQ(progressText(), "<none>");
    // A failed inventory import ends without a message, just like a successful one.
    EXPECT_EQ(shown(), "");
}

TEST_F(TakeoverTest, WithoutAFrontScreenNothingIsShownOrReadAndNoImportStaysOpen) {
    Pasteboard::general().setItems({{{"lists", data(freeList("Alps", "Rope"))}}, {{"repo", data("r")}}});
    const auto changes = Pasteboard::general().changeCount();
    auto window = stage.host.app().keyWindow();
    ASSERT_TRUE(window);

    // The front screen goes while the progress shows: the read does not happen, the flag comes down.
    requestedLink();
    ASSERT_TRUE(manager->importInProgress());
    // The import is already under way here; taking the root away leaves the delayed read without a
    // front screen.
    window->setRootViewController(nullptr);
    stage.host.advance(Manager::kReadDelay + 1);
    EXPECT_FALSE(manager->importInProgress());
    EXPECT_TRUE(manager->canImportFromFreeApp());

    // No front screen at all: no question, no progress, no import.
    manager->startImportFromFreeApp();
    requestedLink();
    stage.host.advance(Manager::kReadDelay + 1);
    EXPECT_FALSE(manager->importInProgress());
    // The lists and the inventory are still on the pasteboard, and with the done flag unset a
    // later try can bring them in.
    EXPECT_EQ(Pasteboard::general().changeCount(), changes);
    EXPECT_EQ(listNames(), Strings{});
    EXPECT_FALSE(defaults().hasObjectForKey(Manager::kExportDoneKey));
}

TEST_F(TakeoverTest, EachImportTellsTheOverviewAndAnnouncesItsLists) {
    int finished = 0;
    auto token = plat::rt::NotificationCenter::defaultCenter().addObserver(
        KITFreeToProImportFinished, [&finished](const plat::rt::Notification&) { ++finished; });
    Pasteboard::general().setItems({{{"lists", data(freeList("Alps", "Rope"))}}});
    requestedLink();
    // A second link while the import runs reads nothing more.
    manager->startImportFromFreeApp();
    // The announcements come once the list is saved; the quick actions follow as a task of their own.
    services.log->setOnCall([this](const std::string&) { EXPECT_FALSE(ctx()->hasChanges()); });
    stage.host.advance(Manager::kReadDelay);
    services.log->setOnCall(nullptr);
    // The quick actions run as their own task, so they need this extra time to reach the log.
    stage.host.advance(1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(shown(), kFinished);
    const Strings calls = services.calls();
    // Compares the last four calls in their order, leaving out anything logged before them.
    const Strings announced(calls.end() - 4, calls.end());
    EXPECT_EQ(announced, (Strings{"sendPacklistsChanged", "sendMostCurrentPacklistDates", "updateSpotlightIndex",
                                  "updateShortcutItemsOnMainActor"}));
}

TEST_F(TakeoverTest, TheFreeEditionWritesEveryListThenItsInventoryAndOpensThisEdition) {
    proInstalled = true;
    // The lists are created as beta, Alpha, Camp but must be written by sort order and then by
    // name: Camp with 0.0 first, then Alpha before beta, which share 1.0. Lamp sits in a hidden
    // category and must still be handed over; Towel is marked as removed.
    auto gear = savedCategory("Gear", 7);
    auto hiddenCategory = savedCategory("Old", 8);
    hiddenCategory->setHidden(true);
    auto rope = savedItem("Rope", gear);
    savedItem("Lamp", hiddenCategory);
    auto removed = savedItem("Towel", gear);
    removed->setShouldBeSaved(false);
    auto b = savedList("beta");
    auto a = savedList("Alpha");
    auto c = savedList("Camp");
    a->setSortOrder(1.0);
    b->setSortOrder(1.0);
    c->setSortOrder(0.0);
    plan(a, rope, 2);
    save();

    // Another alert in front: the offer waits in steps until it has gone.
    showAlert(std::string("Other"), std::nullopt);
    stage.host.advance(0.1);
    manager->offerExportToProApp();
    stage.host.advance(2);
    EXPECT_EQ(shown(), "Other | ");
    answer("OK");
    // The other alert is gone, so the next look, one retry step later, shows the offer.
    stage.host.advance(Manager::kRetryDelay);
    ASSERT_EQ(shown(),
              " | Do you want to hand over all your packing lists and your inventory to the full edition "
              "of Kitlist? It opens once they are ready.");
    EXPECT_EQ(actions(), (Strings{"Yes", "No (cancel)"}));
    // Put there while the offer is open, to show that "Yes" replaces the whole pasteboard instead
    // of adding to it.
    Pasteboard::general().setItems({{{"public.text", std::string("the user's clipboard")}}});
    answer("Yes");

    EXPECT_EQ(boardTypes(), "lists | lists | lists | repo");
    Strings written;
    for (const auto& item : Pasteboard::general().items()) {
        // Each exported item has a single type, so its first value is the archive. An archive that
        // does not read, or a list without a name, would show as "?".
        auto preview = KITArchiveCoding::previewList(*Pasteboard::dataOf(item.begin()->second));
        written.push_back(preview && preview->name ? *preview->name : "?");
    }
    EXPECT_EQ(written, (Strings{"Camp", "Alpha", "beta", "_all"}));
    EXPECT_EQ(listNames(), (Strings{"Camp", "Alpha", "beta"})) << "the carrier list is gone again";
    EXPECT_EQ(census()["lists"], 3u);
    EXPECT_EQ(opened(), Strings{Manager::kImportFromFreeLink});

    // What this edition makes of it, on a store with a towel of its own: the lists, then the kept items.
    clearStore();
    savedItem("Towel", savedCategory("Gear", 7));
    save();
    requestedLink();
    stage.host.advance(Manager::kReadDelay + 1);
    Strings names = listNames();
    std::sort(names.begin(), names.end());
    // std::sort puts capitals before small letters, hence beta last.
    EXPECT_EQ(names, (Strings{"Alpha", "Camp", "beta"}));
    answer("Yes");
    stage.host.advance(Manager::kReadDelay + 1);
    // Lamp came in although its category was hidden there. Towel is this store's own item, which
    // the removed one of the same name leaves in place.
    EXPECT_EQ(itemNames(), (Strings{"Lamp", "Rope", "Towel"})) << "an item removed there takes none out here";
}

TEST_F(TakeoverTest, TheFreeEditionWithoutListsOpensThisEditionWithoutWriting) {
    proInstalled = true;
    Pasteboard::general().setItems({{{"public.text", std::string("the user's clipboard")}}});
    // The clipboard must survive this path: without lists nothing is written, and the link alone
    // is opened.
    const auto changes = Pasteboard::general().changeCount();
    manager->offerExportToProApp();
    stage.host.advance(1);
    ASSERT_EQ(shown(), " | You have no packing lists to hand over yet. The full edition of Kitlist opens now.");
    EXPECT_EQ(actions(), Strings{"OK (cancel)"});
    answer("OK");
    EXPECT_EQ(opened(), Strings{Manager::kImportFromFreeLink});
    EXPECT_EQ(Pasteboard::general().changeCount(), changes);

    // Without this edition the offer does nothing.
    proInstalled = false;
    // A saved list rules out the message for an empty store, so the silence comes from the full
    // edition not being there.
    savedList("Alps");
    save();
    manager->offerExportToProApp();
    stage.host.advance(1);
    EXPECT_EQ(shown(), "");
}

}  // namespace
}  // namespace archivetest
