// Opening and copying a saved list by its uuid from anywhere in the root screen.
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base_screens/base_navigation_controller.h"
#include "shell_fixture.h"
#include "support/service_check.h"

using namespace shelltest;

namespace {

// A table of cases checks what happens to the front stack, the menu and the lists overview when a
// list is requested by uuid. For each case arrange builds the starting screens, call sends the
// request through the shared app services, and the host then runs the main queue and animations.
// Screens are turned into short names by describe, so stacks compare as plain strings. The
// overviews write to one shared log, which shows whether a request was handled at once or only
// when the overview appeared. Two further tests cover a worker thread and a missing overview.
enum class Start {
    overview,
    listAShown,
    editorPushedOnA,
    editorPresentedOverA,
    listBShown,
    inventoryShown,
    settingsInFront
};
enum class Kind { open, copy };

struct Case {
    const char* name;
    Start start;
    // The state before the call; what is expected afterwards follows from this and the uuid.
    bool menuOpen;
    // Empty and absent are different inputs: an empty uuid still closes the menu, an absent one
    // does not.
    std::optional<std::string> uuid;
    Kind kind;
    // After the call and the animations.
    std::vector<std::string> stack;  // the front stack, bottom to top
    bool presented;                  // the editor is still presented
    Events events;                   // what the lists overviews recorded
    bool newFront;                   // the front was replaced by a new navigation controller
};

// Subclasses count as their base, so the logging overview is also "overview". A null controller
// fails each cast and ends as "none". A pack screen's list must have a name, which is
// dereferenced: listA gives "pack Beach".
std::string describe(const plat::ui::ViewController* c) {
    if (dynamic_cast<const OverviewProbe*>(c)) return "overview";
    if (auto pack = dynamic_cast<const PackProbe*>(c)) return pack->list ? "pack " + *pack->list->name() : "inventory";
    if (dynamic_cast<const SettingsProbe*>(c)) return "settings";
    if (dynamic_cast<const EditorProbe*>(c)) return "editor";
    return c ? c->className() : "none";
}

class OpenListTest : public ShellTest, public ::testing::WithParamInterface<Case> {
protected:
    // The roles go in before the start, so the first root already has the recording overview at
    // the bottom of its front stack.
    void SetUp() override {
        installAll();
        start();
    }

    std::shared_ptr<PackProbe> pack(const HolidayListPtr& list) {
        auto screen = plat::ui::make<PackProbe>();
        screen->list = list;
        return screen;
    }

    // Pushes onto the current front without clearing it, so the front stack must hold just the
    // overview when this is called.
    void arrange(Start start) {
        auto nav = front();
        switch (start) {
            case Start::overview: break;
            case Start::listAShown: nav->pushViewController(pack(listA), false); break;
            case Start::editorPushedOnA:
                nav->pushViewController(pack(listA), false);
                nav->pushViewController(plat::ui::make<EditorProbe>(), false);
                break;
            case Start::editorPresentedOverA:
                nav->pushViewController(pack(listA), false);
                // The pack screen has to be in place on the stack before it can present another
                // screen.
                host().settle();
                nav->topViewController()->present(plat::ui::make<EditorProbe>(), false);
                break;
            case Start::listBShown: nav->pushViewController(pack(listB), false); break;
            case Start::inventoryShown: nav->pushViewController(pack(nullptr), false); break;
            case Start::settingsInFront:
                // Settings gets a navigation controller of its own, so the overview's stack is no
                // longer in front. Opening a list from here therefore needs a new front.
                root->pushFrontViewController(plat::ui::make<BaseNavigationController>(plat::ui::make<SettingsProbe>()),
                                              false);
                break;
        }
        host().advance(1);
    }

    std::vector<std::string> frontStack() const {
        std::vector<std::string> names;
        for (const auto& c : front()->viewControllers()) names.push_back(describe(c.get()));
        return names;
    }
    // Looks only at what the top screen presents. An editor pushed on the stack is itself the top
    // and does not count, and with nothing presented the cast of null gives false.
    bool editorPresented() const {
        auto top = front()->topViewController();
        return top && dynamic_cast<EditorProbe*>(top->presentedViewController().get());
    }

    void call(Kind kind, const std::optional<std::string>& uuid) {
        auto services = KITAppDelegateServices::shared();
        // Makes sure that the shared entry point leads to this test's delegate and not to one from
        // an earlier test.
        ASSERT_EQ(services, std::static_pointer_cast<KITAppDelegateServices>(delegate));
        if (kind == Kind::open)
            services->continuePacklistUserActivityForUuid(uuid);
        else
            services->continueCopyPacklistUserActivityForUuid(uuid);
    }
};

// These two must stay above kCases: globals of one source file are initialized from top to bottom,
// and the table copies them.
const std::vector<std::string> kOverviewOnly = {"overview"};
const std::vector<std::string> kOnA = {"overview", "pack Beach"};

// The event tells which way a request took. With the overview visible it is called directly, and
// "requested uuid-A" shows that autoOpenListUuid was set before openPackList. With listB on top,
// the stack goes from overview, pack Mountains back to overview, whose viewDidAppear consumes the
// stored uuid and logs "appear-open uuid-A". If the list is already on the stack, nothing is
// popped or logged, so an editor above it stays. An unknown uuid changes no screen.
const Case kCases[] = {
    // Opening.
    {"MenuOpenOverviewVisible",
     Start::overview,
     true,
     "uuid-A",
     Kind::open,
     kOverviewOnly,
     false,
     {"open uuid-A requested uuid-A"},
     false},
    {"ListAlreadyVisible", Start::listAShown, true, "uuid-A", Kind::open, kOnA, false, {}, false},
    {"EditorPushedOnTheList",
     Start::editorPushedOnA,
     false,
     "uuid-A",
     Kind::open,
     {"overview", "pack Beach", "editor"},
     false,
     {},
     false},
    {"EditorPresentedOverTheList", Start::editorPresentedOverA, false, "uuid-A", Kind::open, kOnA, true, {}, false},
    {"OtherListVisible",
     Start::listBShown,
     true,
     "uuid-A",
     Kind::open,
     kOverviewOnly,
     false,
     {"appear-open uuid-A"},
     false},
    {"InventoryVisible",
     Start::inventoryShown,
     false,
     "uuid-A",
     Kind::open,
     kOverviewOnly,
     false,
     {"appear-open uuid-A"},
     false},
    {"SettingsInFront",
     Start::settingsInFront,
     true,
     "uuid-A",
     Kind::open,
     kOverviewOnly,
     false,
     {"appear-open uuid-A"},
     true},
    {"UnknownUuid", Start::listBShown, true, "uuid-none", Kind::open, {"overview", "pack Mountains"}, false, {}, false},
    {"EmptyUuid", Start::listBShown, true, "", Kind::open, {"overview", "pack Mountains"}, false, {}, false},
    {"NilUuid", Start::listBShown, true, std::nullopt, Kind::open, {"overview", "pack Mountains"}, false, {}, false},
    {"UnknownUuidFromSettings", Start::settingsInFront, false, "uuid-none", Kind::open, {"settings"}, false, {}, false},
    // Copying: only from a visible lists overview, never while the list is shown or stacked.
    {"CopyMenuOpenOverviewVisible",
     Start::overview,
     true,
     "uuid-A",
     Kind::copy,
     kOverviewOnly,
     false,
     {"copy uuid-A"},
     false},
    {"CopyListAlreadyVisible", Start::listAShown, true, "uuid-A", Kind::copy, kOnA, false, {}, false},
    {"CopyEditorPushedOnTheList",
     Start::editorPushedOnA,
     false,
     "uuid-A",
     Kind::copy,
     {"overview", "pack Beach", "editor"},
     false,
     {},
     false},
    {"CopyEditorPresentedOverTheList", Start::editorPresentedOverA, false, "uuid-A", Kind::copy, kOnA, true, {}, false},
    {"CopyOtherListVisible",
     Start::listBShown,
     true,
     "uuid-A",
     Kind::copy,
     kOverviewOnly,
     false,
     {"appear-copy uuid-A"},
     false},
    {"CopySettingsInFront",
     Start::settingsInFront,
     true,
     "uuid-A",
     Kind::copy,
     kOverviewOnly,
     false,
     {"appear-copy uuid-A"},
     true},
    {"CopyUnknownUuid", Start::overview, true, "uuid-none", Kind::copy, kOverviewOnly, false, {}, false},
    {"CopyNilUuid", Start::overview, true, std::nullopt, Kind::copy, kOverviewOnly, false, {}, false},
};

}  // namespace

TEST_P(OpenListTest, FrontStackMenuAndRequestsAfterTheCall) {
    const Case& c = GetParam();
    arrange(c.start);
    if (c.menuOpen) openMenu();
    // Taken after arrange, which may itself replace the front. Holding the old controller also
    // keeps its address from being reused by a new one.
    auto frontBefore = front();
    // Empties the log in place. The overviews hold a pointer to this same vector, so putting a new
    // one in its place would cut them off.
    sharedEvents()->clear();

    call(c.kind, c.uuid);
    host().advance(1);

    EXPECT_EQ(frontStack(), c.stack);
    EXPECT_EQ(editorPresented(), c.presented);
    EXPECT_EQ(*sharedEvents(), c.events);
    EXPECT_EQ(front() != frontBefore, c.newFront);
    // A new front gets the scheme's bars like every other stack.
    EXPECT_TRUE(std::dynamic_pointer_cast<BaseNavigationController>(front()));
    // The menu closes for every uuid; a nil one leaves everything as it was.
    EXPECT_EQ(menuOpen(), c.menuOpen && !c.uuid.has_value());
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, OpenListTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs without a parameter although the fixture takes one, so neither this test nor the helpers it
// uses may call GetParam.
TEST_F(OpenListTest, ACallFromAWorkerThreadWaitsForTheMainQueue) {
    // The first round ends with only the overview on the stack, which is what arrange needs for
    // the second.
    for (Kind kind : {Kind::open, Kind::copy}) {
        arrange(Start::listBShown);
        openMenu();
        sharedEvents()->clear();

        std::thread worker([&] { call(kind, std::string("uuid-A")); });
        // The join returns only if the call does not wait for the main queue, because this thread
        // is the one that runs it.
        worker.join();
        // Nothing has happened yet: the main queue has not run.
        EXPECT_EQ(frontStack(), (std::vector<std::string>{"overview", "pack Mountains"}));
        EXPECT_TRUE(menuOpen());
        EXPECT_TRUE(sharedEvents()->empty());

        host().advance(1);
        EXPECT_EQ(frontStack(), kOverviewOnly);
        EXPECT_FALSE(menuOpen());
        EXPECT_EQ(*sharedEvents(), Events{kind == Kind::open ? "appear-open uuid-A" : "appear-copy uuid-A"});
    }
}

TEST_F(OpenListTest, WithoutAListsOverviewNothingIsShownInItsPlace) {
    // The role is emptied after the start, so the first overview exists but lies behind settings,
    // and a new one cannot be made.
    KITShellScreens::shared().listsOverview = {};
    arrange(Start::settingsInFront);
    openMenu();
    // Has to exist before the call, so that the report made during it is collected.
    testing_support::ExpectMissingServices missing;
    call(Kind::open, std::string("uuid-A"));
    host().advance(1);
    EXPECT_EQ(frontStack(), std::vector<std::string>{"settings"});
    // The menu closes even though no list could be shown.
    EXPECT_FALSE(menuOpen());
    EXPECT_EQ(missing.reports(), std::vector<std::string>{"KITShellScreens::listsOverview"});
}
