// The inventory list's selected items moved, copied and deleted through the toolbar, the chooser and
// the questions; and pack mode's share sheet. Through the Host on a stage with a store, the bridge and
// the search index recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editors/entry_view_controller.h"
#include "editors/items_move_or_copy_view_controller.h"
#include "editors/kit_utils_editing.h"
#include "model/category_dao.h"
#include "model/entry_amount.h"
#include "model/entry_dao.h"
#include "model/kit_storage_location.h"
#include "model/kit_storage_location_dao.h"
#include "model/sync_services.h"
#include "pack/entry_row_configurators.h"
#include "pack/share_services.h"
#include "platform/runtime/paths.h"
#include "platform/text/environment.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/presentation.h"
#include "platform/ui/share_sheet.h"
#include "platform/ui/url.h"
#include "support/pack/pack_screen_fixture.h"

namespace {

using pack_test::CountingPackScreen;
using pack_test::PackScreenTest;
using plat::ui::SizeClass;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// Expected texts go through the same key lookup as the product's, so the checks compare keys in
// effect and hold whatever language the strings come up in.
std::string localized(const char* key) { return localizedString(key); }

// Fixture with one location and three categories: Clothes holds the shirt and the socks, Tools
// holds the hammer, Bags holds nothing. Tests build on exactly this. Tools is emptied by moving
// one item, Bags is empty from the start, and with a single location a move opens the chooser
// without a question first. Tests that loop over cases put this state back at the end of each
// round.
class MultiSelectTest : public PackScreenTest {
protected:
    MultiSelectTest() {
        // The settings object is shared across the process, so it is reset here and again in the
        // destructor. A switch set by one test, such as the photo sharing one, would otherwise
        // carry over into the next.
        SettingsManager::resetSharedForTesting();
        // At regular width the toolbar has Move and Copy as buttons of their own; the compact test
        // goes through the More sheet instead.
        stage.host.setSizeClasses(SizeClass::regular, SizeClass::regular);
        // Has to be created before the first entry() call below, since entry() falls back on home1
        // and would otherwise store a null location.
        home1 = place("Home", 0);
        clothes = category("Clothes", 0, 1);
        tools = category("Tools", 1, 2);
        bags = category("Bags", 2, 3);
        shirt = entry("Shirt", clothes);
        socks = entry("Socks", clothes);
        hammer = entry("Hammer", tools);
        // Starts each test with nothing pending, which the later checks that hasChanges() is false
        // depend on.
        save();
    }
    ~MultiSelectTest() override { SettingsManager::resetSharedForTesting(); }

    KITCategoryPtr category(const std::string& name, std::int64_t sortOrder, std::int64_t intID) {
        auto c = cat(name, sortOrder);
        c->setIntID(intID);
        c->setShouldBeSaved(true);
        return c;
    }
    KITStorageLocationPtr place(const std::string& name, std::int64_t sortOrder) {
        auto l = ctx()->insert<KITStorageLocation>();
        l->setName(name);
        l->setSortOrder(sortOrder);
        l->setShouldBeSaved(true);
        return l;
    }
    // Leaving out the location puts the item in home1. Nothing is saved here; the caller saves
    // once its whole setup is done.
    EntryPtr entry(const std::string& name, const KITCategoryPtr& c, const KITStorageLocationPtr& at = nullptr) {
        auto e = item(name, c);
        e->setStorageLocation(at ? at : home1);
        return e;
    }
    // Puts an item on a list the way the tests need it: in the selected set, in the packed set if
    // fully packed, and with an amount row holding both numbers. With amount 2 and packed 1 the
    // item is selected but not in the packed set; with 3 and 3 it is in both. The row is returned
    // so that a test can look at it after the item is gone. The caller saves.
    std::shared_ptr<EntryAmount> plan(const HolidayListPtr& l, const EntryPtr& e, std::int64_t amount,
                                      std::int64_t packed) {
        l->addSelectedEntriesObject(e);
        // The packed set and the row's numbers have to agree, so the set is filled only when the
        // two numbers are equal. An amount of 0 with 0 packed would count as packed too.
        if (packed == amount) l->addPackedEntriesObject(e);
        auto row = ctx()->insert<EntryAmount>();
        row->setEntry(e);
        row->setAmount(amount);
        row->setAmountPacked(packed);
        l->addEntryAmountsObject(row);
        return row;
    }

    // Opens the screen without a list, which makes it the inventory, and marks the items in the
    // order given. That order matters: the chooser preselects the group of the first one, and the
    // selection is later compared as an ordered vector.
    std::shared_ptr<CountingPackScreen> inventoryWith(const std::vector<EntryPtr>& selection) {
        auto screen = push(nullptr);
        for (const auto& e : selection) screen->toggleMultiSelectItem(e);
        stage.host.settle();
        return screen;
    }
    // Moves the stage's clock on in a single step so that a sheet or question on its way in or out
    // has settled before the next check. Tests that look at what happens during the transition
    // advance in smaller steps themselves.
    void finish() { stage.host.advance(1); }
    // An ASSERT that fails in here leaves this helper, not the test that called it, so the test
    // runs on and may report follow-up failures. The identifier is printed to show which tap went
    // wrong. The same goes for choose() and chooseGroup().
    void tapToolbar(const char* identifier) {
        ASSERT_TRUE(stage.host.tapBarItem(identifier)) << identifier;
        finish();
    }
    void choose(const std::string& title) {
        ASSERT_TRUE(stage.host.chooseAlertAction(title)) << title;
        finish();
    }
    // Gives the button titles in the order of the alert's actions. Without an alert the result is
    // empty, so a comparison fails with a readable message instead of dereferencing null; an
    // action without a title counts as an empty string.
    Names alertActions() {
        Names out;
        if (auto alert = stage.host.visibleAlert())
            for (const auto& a : alert->actions()) out.push_back(a->title().value_or(""));
        return out;
    }
    // The chooser is presented inside a navigation controller, so both layers are unwrapped. The
    // result is null when nothing is presented or when something else is, which lets tests use it
    // to check that the chooser has gone.
    std::shared_ptr<KITItemsMoveOrCopyViewController> chooser(KITPackViewController& screen) {
        auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(screen.presentedViewController());
        return nav ? std::dynamic_pointer_cast<KITItemsMoveOrCopyViewController>(nav->topViewController()) : nullptr;
    }
    // Puts the chooser's wheel on the group of that name and taps Save.
    void chooseGroup(KITPackViewController& screen, const std::string& name) {
        auto c = chooser(screen);
        ASSERT_TRUE(c);
        // Stays at -1 when no row carries the name, and the ASSERT below then names the missing
        // group. Should two rows share a title, the later one is taken.
        int row = -1;
        for (int i = 0; i < c->picker()->numberOfRows(0); ++i)
            if (c->titleForRow(*c->picker(), i, 0) == name) row = i;
        ASSERT_GE(row, 0) << name;
        ASSERT_TRUE(stage.host.pickRow(c->picker(), row));
        // There is no finish() after Save, on purpose: the test of the clashing names has to look
        // at the moment when the chooser is still leaving. Other callers advance the clock
        // themselves.
        ASSERT_TRUE(stage.host.tapBarItem("Save"));
    }
    // Matches by prefix, so a copy renamed to something like "Hammer (1)" would be found as well
    // and could be told apart by its full name.
    static std::vector<EntryPtr> visibleNamed(const std::string& prefix) {
        std::vector<EntryPtr> out;
        for (const auto& e : EntryDAO::fetchVisibleEntries())
            if (e->localizedName().value_or("").starts_with(prefix)) out.push_back(e);
        return out;
    }
    // An item without a category gives an empty string, so the result can be put into a comparison
    // without a null check.
    static std::string categoryName(const EntryPtr& e) {
        return e->category() ? e->category()->localizedName().value_or("") : "";
    }

    // Keeps a log of the calls made to the recorded services, in order. A test clears it right
    // before the step it is about, so that calls caused by setup and saving do not count.
    testing_support::InstalledRecordingServices services;
    KITStorageLocationPtr home1;
    KITCategoryPtr clothes, tools, bags;
    EntryPtr shirt, socks, hammer;
};

// --- Sheets and the chooser ---

TEST_F(MultiSelectTest, MoveAsksWhatToMoveOnlyWithTwoOrMoreLocations) {
    // One row per way into the chooser. The answer is the key of the button to tap in the
    // question, and the property is what the chooser must then be set to move.
    struct Case {
        const char* name;
        bool secondLocation;
        const char* answer;  // none: the chooser opens at once
        KITItemsMoveOrCopyProperty property;
    };
    using P = KITItemsMoveOrCopyProperty;
    const std::vector<Case> cases = {
        {"one location", false, nullptr, P::category},
        {"two, category", true, "TXT_CATEGORY", P::category},
        {"two, location", true, "TXT_STORAGELOCATION", P::storageLocation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the if because the end of the round has to know whether there is a
        // location to take away again.
        KITStorageLocationPtr attic;
        if (c.secondLocation) {
            attic = place("Attic", 1);
            // Puts the first selected item in the new location, so the location case has to
            // preselect Attic and not Home, where the shirt is.
            hammer->setStorageLocation(attic);
            save();
        }
        // The hammer is marked before the shirt, so the expected category is Tools; preselecting
        // the last item's group would give Clothes and fail.
        auto screen = inventoryWith({hammer, shirt});
        tapToolbar("toolbar_move_selection");
        if (c.answer) {
            ASSERT_EQ(alertActions(),
                      (Names{localized("TXT_CATEGORY"), localized("TXT_STORAGELOCATION"), localized("TXT_CANCEL")}));
            EXPECT_EQ(stage.host.visibleAlert()->alertTitle(),
                      localized("TXT_PLEASE_CHOOSE_WHAT_ITEM_ATTRIBUTE_SHOULD_BE_MOVED"));
            choose(localized(c.answer));
        }
        auto shown = chooser(*screen);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->moveOrCopyMode, KITItemsMoveOrCopyMode::move);
        EXPECT_EQ(shown->moveOrCopyProperty, c.property);
        EXPECT_EQ(screen->presentedViewController()->modalPresentationStyle(),
                  plat::ui::ModalPresentationStyle::formSheet);
        // The first selected item's group.
        const plat::store::ObjectPtr expected = c.property == P::category
                                                    ? plat::store::ObjectPtr(tools)
                                                    : plat::store::ObjectPtr(hammer->storageLocation());
        // Both pointers are checked first because the next line dereferences them.
        ASSERT_TRUE(shown->groupToPreselect && expected);
        EXPECT_TRUE(shown->groupToPreselect->isSameObject(*expected));
        ASSERT_TRUE(stage.host.tapBarItem(localized("TXT_CANCEL")));
        finish();
        // A cancelled chooser keeps the selection.
        EXPECT_EQ(screen->state().multiSelectItems().size(), 2u);
        EXPECT_FALSE(screen->presentedViewController());
        pop();
        if (attic) {
            // The hammer goes back to Home before its location is deleted, so it is not left
            // pointing at a deleted object. The next round then starts from one location again.
            hammer->setStorageLocation(home1);
            ctx()->deleteObject(attic);
            save();
        }
    }
}

TEST_F(MultiSelectTest, CompactWidthOffersMoveAndCopyInTheMoreSheet) {
    // Set before the screen is opened, so the toolbar is laid out for compact width from the
    // start.
    stage.host.setSizeClasses(SizeClass::compact, SizeClass::regular);
    auto screen = inventoryWith({shirt});
    tapToolbar("toolbar_more_selection");
    EXPECT_EQ(stage.host.visibleAlert()->alertTitle(), localized("TXT_MORE"));
    EXPECT_EQ(alertActions(), (Names{localized("TXT_MOVE"), localized("TXT_COPY"), localized("TXT_CANCEL")}));
    // Copy leads straight to the chooser with the category wheel. No further question may come in
    // between, or chooser() would return null below.
    choose(localized("TXT_COPY"));
    auto shown = chooser(*screen);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->moveOrCopyMode, KITItemsMoveOrCopyMode::copy);
    EXPECT_EQ(shown->moveOrCopyProperty, KITItemsMoveOrCopyProperty::category);
}

// Calls the chooser's callback directly with a null group, a result that tapping through the wheel
// would not give. The screen has to ignore it: same chooser object still presented, selection
// intact, category unchanged.
TEST_F(MultiSelectTest, AResultWithoutAGroupChangesNothingAndTheChooserStays) {
    auto screen = inventoryWith({shirt});
    tapToolbar("toolbar_move_selection");
    auto shown = chooser(*screen);
    ASSERT_TRUE(shown);
    screen->itemsMoveOrCopyViewControllerDidChooseGroup(*shown, nullptr);
    finish();
    EXPECT_EQ(chooser(*screen), shown);
    EXPECT_EQ(screen->state().multiSelectItems().size(), 1u);
    EXPECT_EQ(shirt->category(), clothes);
}

// --- Moving ---

TEST_F(MultiSelectTest, MovingEveryItemOutOfAGroupDeletesItAndEveryOtherEmptyGroup) {
    // With Home there are now three locations: Home with the shirt and the socks, Attic with the
    // hammer, and Empty with nothing. A single move of the hammer can therefore show both what is
    // cleared away and what has to stay.
    auto attic = place("Attic", 1);
    auto empty = place("Empty", 2);
    hammer->setStorageLocation(attic);
    save();
    auto screen = inventoryWith({hammer});
    tapToolbar("toolbar_move_selection");
    // More than one location exists, so the question about category or location comes before the
    // chooser.
    choose(localized("TXT_CATEGORY"));
    chooseGroup(*screen, "Clothes");
    finish();
    EXPECT_EQ(hammer->category(), clothes);
    // Tools lost its only item, Bags never had one; both are gone, and so is the empty location.
    for (const auto& gone :
         {plat::store::ObjectPtr(tools), plat::store::ObjectPtr(bags), plat::store::ObjectPtr(empty)})
        EXPECT_TRUE(gone->isDeleted());
    // A move between categories leaves the location alone, so the hammer is still in the attic and
    // keeps it from being cleared away.
    EXPECT_FALSE(attic->isDeleted());
    EXPECT_FALSE(ctx()->hasChanges());  // saved, the deletions included
    EXPECT_TRUE(screen->state().multiSelectItems().empty());
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(screen->navigationItem()->title(), localized("TXT_INVENTORY_LIST"));

    // Moving the hammer to the home location leaves the attic empty.
    screen->toggleMultiSelectItem(hammer);
    tapToolbar("toolbar_move_selection");
    // Home and Attic are both still there after the first move, so the question appears again. The
    // first move emptied the selection, which is why the hammer had to be marked anew.
    choose(localized("TXT_STORAGELOCATION"));
    chooseGroup(*screen, "Home");
    finish();
    EXPECT_EQ(hammer->storageLocation(), home1);
    EXPECT_TRUE(attic->isDeleted());
    EXPECT_FALSE(ctx()->hasChanges());
}

// Three items are moved into Tools, where the name Torch is already in use. The shirt has no clash
// and moves straight away, while the two torches wait for one shared question. The cases cover
// renaming, cancelling and a screen closed before the question can appear; in the last two the
// torches have to stay where they were.
TEST_F(MultiSelectTest, TwoItemsOfATakenNameAreAskedAboutOnceAfterTheChooserHasGone) {
    struct Case {
        const char* name;
        const char* answer;  // none: the screen is closed before the question could show
        Names expected;      // the two items' names and categories afterwards
    };
    // In the rename case "Torch" is taken in Tools, so the first item becomes "Torch (1)". The
    // second then finds that name in use as well and becomes "Torch (2)".
    const std::vector<Case> cases = {
        {"rename", "TXT_MOVE_AND_RENAME", {"Torch (1) in Tools", "Torch (2) in Tools"}},
        {"cancel", "TXT_CANCEL", {"Torch in Clothes", "Torch in Bags"}},
        {"screen closed", nullptr, {"Torch in Clothes", "Torch in Bags"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto taken = entry("Torch", tools);
        auto first = entry("Torch", clothes);
        auto second = entry("Torch", bags);
        save();
        auto screen = inventoryWith({first, second, shirt});
        tapToolbar("toolbar_move_selection");
        chooseGroup(*screen, "Tools");
        // The shirt moves at once; the clashing ones wait for the answer.
        EXPECT_EQ(shirt->category(), tools);
        // The move of the shirt is already saved while the question is still open, so cancelling
        // cannot lose it.
        EXPECT_FALSE(ctx()->hasChanges());
        if (!c.answer) {
            pop();
            // Lets go of the test's own reference too, so that the test does not keep the closed
            // screen alive while the time for the question passes.
            screen.reset();
        }
        // Nothing stacks on the leaving chooser.
        EXPECT_FALSE(stage.host.visibleAlert());
        // Ten steps of 0.3 make 3 in all. Small steps let the chooser's dismissal end and whatever
        // it sets off run in turn, as one big jump might not show. In the closed case the same
        // span proves that no question turns up late.
        for (int step = 0; step < 10; ++step) stage.host.advance(0.3);
        if (c.answer) {
            ASSERT_TRUE(stage.host.visibleAlert());
            EXPECT_FALSE(chooser(*screen));
            EXPECT_EQ(stage.host.visibleAlert()->alertTitle(), localized("TXT_MOVE"));
            EXPECT_EQ(stage.host.visibleAlert()->message(),
                      localized("TXT_MOVE_ITEMS_WITH_NAME_IN_NEW_CAT_ALREADY_AVAILABLE"));
            choose(localized(c.answer));
            EXPECT_FALSE(stage.host.visibleAlert());  // asked once for both
        } else {
            EXPECT_FALSE(stage.host.visibleAlert());
        }
        Names got;
        // Joins name and category, for example "Torch (1) in Tools", so one comparison covers both
        // the renaming and the move.
        for (const auto& e : {first, second}) got.push_back(e->localizedName().value_or("") + " in " + categoryName(e));
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(taken->localizedName(), "Torch");
        EXPECT_FALSE(ctx()->hasChanges());
        // The closed case has popped its screen already and reset the pointer, so a second pop
        // here would be one too many.
        if (screen) pop();
        // Removes this round's torches and returns the shirt to Clothes, since the next round
        // creates three new torches and expects the shirt to move again.
        for (const auto& e : {taken, first, second}) ctx()->deleteObject(e);
        shirt->setCategory(clothes);
        save();
    }
}

// --- Copying ---

TEST_F(MultiSelectTest, ACopyCarriesNameWeightLocationAndPhotoAndIsPlannedNowhere) {
    auto attic = place("Attic", 1);
    hammer->setWeight(450.0);
    hammer->setStorageLocation(attic);
    const plat::store::Data photo(std::vector<std::uint8_t>{1, 2, 3, 4});
    hammer->setImageData(photo);
    auto trip = list("Trip");
    // Gives the source a list and an amount row, so there is something that a copy could wrongly
    // take over. With 1 of 2 packed it is in the list's selected set but not in its packed set.
    plan(trip, hammer, 2, 1);
    save();
    auto screen = inventoryWith({hammer});
    tapToolbar("toolbar_copy_selection");
    // Two locations exist here, yet the wheel of categories comes up at once: unlike Move, Copy
    // does not ask which attribute is meant.
    chooseGroup(*screen, "Bags");
    finish();
    const auto copies = visibleNamed("Hammer");
    ASSERT_EQ(copies.size(), 2u);
    // The order of the fetch is not relied on; whichever of the two is not the source must be the
    // copy.
    const EntryPtr copy = copies[0] == hammer ? copies[1] : copies[0];
    EXPECT_EQ(copy->localizedName(), "Hammer");
    EXPECT_EQ(copy->category(), bags);
    EXPECT_EQ(copy->weight(), 450.0);
    EXPECT_EQ(copy->storageLocation(), attic);
    EXPECT_EQ(copy->imageData(), photo);
    EXPECT_TRUE(copy->selectedInHolidayList().empty());
    EXPECT_TRUE(copy->entryAmounts().empty());
    // The copy is an item of its own and may not share the source's identifier.
    EXPECT_NE(copy->uuid(), hammer->uuid());
    // The source is as it was.
    EXPECT_EQ(hammer->category(), tools);
    EXPECT_EQ(trip->selectedEntries().size(), 1u);
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_TRUE(screen->state().multiSelectItems().empty());
    EXPECT_FALSE(stage.host.visibleAlert());  // no clash, no question
}

TEST_F(MultiSelectTest, CopyAndRenameOpensTheEditorOnlyForASingleCopyMade) {
    struct Case {
        const char* name;
        std::vector<std::string> clashing;  // items named so in Clothes, copied into Tools holding the same names
        Names copiesInTools;
        bool editor;
    };
    // With one clash, Tools holds "Saw" and gains "Saw (1)", a single copy, so its editor opens.
    // With two, the copies become "Saw (1)" and "Saw (2)" and no editor opens. The nameless item
    // leads to the question as well, but no copy is made and there is nothing to edit.
    const std::vector<Case> cases = {
        {"one clash", {"Saw"}, {"Saw", "Saw (1)"}, true},
        {"two clashes", {"Saw", "Saw"}, {"Saw", "Saw (1)", "Saw (2)"}, false},
        {"one nameless item", {""}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EntryPtr> made;
        std::vector<EntryPtr> selection;
        for (const auto& n : c.clashing) {
            auto e = entry(n, clothes);
            // Clears the name altogether, so the item has no English name rather than an empty
            // one.
            if (n.empty()) e->setEnglishName(std::nullopt);
            selection.push_back(e);
            made.push_back(e);
        }
        // Puts the item that causes the clash into Tools. The nameless case has no such item, so
        // there the question comes up without any matching name in the target.
        if (!c.clashing.front().empty()) made.push_back(entry(c.clashing.front(), tools));
        save();
        auto screen = inventoryWith(selection);
        tapToolbar("toolbar_copy_selection");
        chooseGroup(*screen, "Tools");
        for (int step = 0; step < 5; ++step) stage.host.advance(0.3);
        EXPECT_EQ(stage.host.visibleAlert()->alertTitle(), localized("TXT_COPY"));
        EXPECT_EQ(stage.host.visibleAlert()->message(),
                  localized("TXT_COPY_ITEMS_WITH_NAME_IN_NEW_CAT_ALREADY_AVAILABLE"));
        choose(localized("TXT_COPY_AND_RENAME"));
        Names inTools;
        // The hammer is in Tools from the fixture and is left out. Sorting makes the comparison
        // independent of the fetch order; "Saw" sorts before "Saw (1)" because it is a prefix of
        // it.
        for (const auto& e : EntryDAO::fetchEntriesByCategory(tools))
            if (e != hammer) inTools.push_back(e->localizedName().value_or(""));
        std::sort(inTools.begin(), inTools.end());
        EXPECT_EQ(inTools, c.copiesInTools);
        auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(screen->presentedViewController());
        auto editor = nav ? std::dynamic_pointer_cast<KITEntryViewController>(nav->topViewController()) : nullptr;
        EXPECT_EQ(static_cast<bool>(editor), c.editor);
        if (editor) {
            ASSERT_TRUE(editor->entry);
            EXPECT_EQ(editor->entry->localizedName(), "Saw (1)");
            EXPECT_EQ(nav->modalPresentationStyle(), plat::ui::ModalPresentationStyle::formSheet);
            // The editor has to be closed before the screen under it is popped at the end of the
            // round.
            screen->dismiss(false);
            finish();
        } else {
            // Saved (an open editor keeps changes of its own pending).
            EXPECT_FALSE(ctx()->hasChanges());
        }
        pop();
        for (const auto& e : EntryDAO::fetchEntriesByCategory(tools))
            if (e != hammer) ctx()->deleteObject(e);
        // The loop above has already deleted what was in Tools, including the item in made that
        // caused the clash. The check for isDeleted() keeps that one from being deleted twice and
        // leaves the sources in Clothes to be removed here.
        for (const auto& e : made)
            if (!e->isDeleted()) ctx()->deleteObject(e);
        save();
    }
}

// --- Deleting ---

TEST_F(MultiSelectTest, TheDeleteQuestionCountsItemsAndTheListsPlanningThem) {
    auto trip = list("Trip");
    auto weekend = list("Weekend");
    plan(trip, shirt, 1, 0);
    plan(trip, socks, 2, 2);
    save();
    struct Case {
        const char* name;
        std::vector<EntryPtr> selection;
        std::string title;
    };
    // Trip plans both the shirt and the socks but is one list, so the first title speaks of 3
    // items and 1 list. The hammer is planned nowhere, so the second title has no line about lists
    // at all.
    const std::vector<Case> cases = {
        {"two planned in one list",
         {shirt, socks, hammer},
         localizedFormat("TXT_REALLY_DELETE_ITEMS_FORMATTER", {3LL}) + "\n" +
             localizedFormat("TXT_NUMBER_OF_AFFECTED_LISTS_FORMATTER_ONE", {1LL})},
        {"in no list", {hammer}, localizedFormat("TXT_REALLY_DELETE_ITEMS_FORMATTER", {1LL})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = inventoryWith(c.selection);
        // Kept to show that cancelling leaves the very same toolbar items in place, not just a
        // toolbar that looks alike.
        const auto toolbarBefore = screen->toolbarItems();
        tapToolbar("toolbar_delete_selection");
        ASSERT_TRUE(stage.host.visibleAlert());
        EXPECT_EQ(stage.host.visibleAlert()->alertTitle(), c.title);
        EXPECT_EQ(alertActions(), (Names{localized("TXT_DELETE"), localized("TXT_CANCEL")}));
        EXPECT_EQ(stage.host.visibleAlert()->actions().front()->style(), plat::ui::AlertActionStyle::destructive);
        choose(localized("TXT_CANCEL"));
        EXPECT_EQ(screen->state().multiSelectItems(), c.selection);
        EXPECT_EQ(screen->toolbarItems(), toolbarBefore);
        EXPECT_FALSE(shirt->isDeleted());
        pop();
    }
    // Two lists.
    plan(weekend, hammer, 1, 0);
    save();
    // The shirt is in Trip and the hammer in Weekend, which makes 2 items and 2 lists. A count
    // other than one takes a different text key than the singular used above.
    auto screen = inventoryWith({shirt, hammer});
    tapToolbar("toolbar_delete_selection");
    EXPECT_EQ(stage.host.visibleAlert()->alertTitle(),
              localizedFormat("TXT_REALLY_DELETE_ITEMS_FORMATTER", {2LL}) + "\n" +
                  localizedFormat("TXT_NUMBER_OF_AFFECTED_LISTS_FORMATTER_ZERO_OR_MORE", {2LL}));
}

TEST_F(MultiSelectTest, AMarkedItemThatAMergeDeletedIsNeitherCountedNorDeletedAgain) {
    auto screen = inventoryWith({shirt, socks, hammer});
    ASSERT_EQ(screen->navigationItem()->title(), localizedFormat("TXT_ITEMS_SELECTED_FORMATTER", {3LL}));
    // Plays the end of a sync merge: the test has deleted and saved the object itself, and the
    // notification is what makes the screen look at its selection again.
    auto merged = [&] {
        plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
        stage.host.settle();
    };
    ctx()->deleteObject(socks);
    save();
    merged();
    // The socks drop out of the middle and the other two keep their order.
    EXPECT_EQ(screen->state().multiSelectItems(), (std::vector<EntryPtr>{shirt, hammer}));
    EXPECT_EQ(screen->navigationItem()->title(), localizedFormat("TXT_ITEMS_SELECTED_FORMATTER", {2LL}));
    tapToolbar("toolbar_delete_selection");
    ASSERT_TRUE(stage.host.visibleAlert());
    EXPECT_EQ(stage.host.visibleAlert()->alertTitle(), localizedFormat("TXT_REALLY_DELETE_ITEMS_FORMATTER", {2LL}));
    choose(localized("TXT_CANCEL"));
    // With every marked item gone the screen is the plain inventory again.
    ctx()->deleteObject(shirt);
    // The hammer follows the shirt, so after the next merge no marked item is left and the title
    // has to fall back from the count to the plain inventory one.
    ctx()->deleteObject(hammer);
    save();
    merged();
    EXPECT_TRUE(screen->state().multiSelectItems().empty());
    EXPECT_EQ(screen->navigationItem()->title(), localized("TXT_INVENTORY_LIST"));
}

TEST_F(MultiSelectTest, DeletingTakesTheItemsOutOfTheirListsDatesThemAndTellsWidgetAndWatch) {
    auto trip = list("Trip");
    auto other = list("Other");
    auto shirtRow = plan(trip, shirt, 3, 3);
    auto socksRow = plan(trip, socks, 2, 1);
    plan(other, hammer, 1, 0);
    // A fixed date far in the past, so that any new stamp is sure to differ. Both lists get it:
    // Trip's must change and Other's must not.
    const plat::store::Date before = plat::store::Date(std::chrono::seconds(1000));
    trip->setLastEditDate(before);
    other->setLastEditDate(before);
    auto lone = entry("Lone", bags);  // the only item of its category
    save();
    auto screen = inventoryWith({shirt, socks, lone, hammer});
    // Deleted elsewhere while selected.
    ctx()->deleteObject(hammer);
    // No merge notification is posted this time, so the question and the deletion have to pass
    // over the deleted hammer by themselves. Four items were marked and 3 are counted. Other
    // planned nothing but the hammer, so 1 list is affected.
    save();
    services.log->clear();
    tapToolbar("toolbar_delete_selection");
    EXPECT_EQ(stage.host.visibleAlert()->alertTitle(),
              localizedFormat("TXT_REALLY_DELETE_ITEMS_FORMATTER", {3LL}) + "\n" +
                  localizedFormat("TXT_NUMBER_OF_AFFECTED_LISTS_FORMATTER_ONE", {1LL}));
    // Read while the question is open, so that only reloads caused by the deletion itself are
    // counted.
    const int reloads = screen->reloads;
    choose(localized("TXT_DELETE"));
    for (const auto& e : {shirt, socks, lone}) EXPECT_TRUE(e->isDeleted());
    EXPECT_TRUE(trip->selectedEntries().empty());
    EXPECT_TRUE(trip->packedEntries().empty());
    EXPECT_TRUE(bags->isDeleted());  // emptied by the deletion
    // The rows go with their items, or stay behind at one planned and none packed.
    for (const auto& row : {shirtRow, socksRow})
        EXPECT_TRUE(row->isDeleted() || (row->amount() == 1 && row->amountPacked() == 0));
    EXPECT_NE(trip->lastEditDate(), before);
    EXPECT_EQ(other->lastEditDate(), before);  // plans none of them now
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_TRUE(screen->state().multiSelectItems().empty());
    EXPECT_GT(screen->reloads, reloads);
    EXPECT_EQ(screen->navigationItem()->title(), localized("TXT_INVENTORY_LIST"));
    // Lets the remaining work run before the log is read. The comparison is exact: each of the
    // four calls once, in this order.
    stage.host.settle();
    EXPECT_EQ(services.log->calls(), (Names{"sendPacklistsChanged", "sendMostCurrentPacklistDates",
                                            "updateSpotlightIndex", "updateShortcutItemsOnMainActor"}));
}

// The item editor's Delete and the inventory selection's take one way: each dates the lists that
// planned the item and tells the widget, the watch, the search index and the quick actions alike.
TEST_F(MultiSelectTest, DeletingFromTheItemEditorOrTheSelectionTellsWidgetAndWatchAlike) {
    auto trip = list("Trip");
    plan(trip, shirt, 1, 1);
    plan(trip, socks, 2, 1);
    save();
    auto screen = push(nullptr);
    // One row per way of deleting. The ask function runs that way as far as the confirming
    // question; the loop then answers it the same way for both. Its lambdas capture the screen by
    // reference and are called while it is still in scope.
    struct Route {
        const char* what;
        EntryPtr item;
        std::function<void()> ask;
    };
    // The first way calls the confirmation directly with the screen as presenter and opens no
    // editor. The shirt and the socks are both on Trip, so the second way still has a list to date
    // after the first has run.
    const std::vector<Route> routes = {
        {"item editor", shirt, [&] { KITUtils::confirmDeleteEntry(shirt, screen, nullptr, [](bool) {}); }},
        {"inventory selection", socks,
         [&] {
             screen->toggleMultiSelectItem(socks);
             stage.host.settle();
             tapToolbar("toolbar_delete_selection");
         }},
    };
    std::vector<Names> told;
    for (const Route& route : routes) {
        SCOPED_TRACE(route.what);
        const plat::store::Date before = plat::store::Date(std::chrono::seconds(1000));
        // Set back in each round, because the first deletion has already stamped the list and
        // would hide a missing stamp in the second.
        trip->setLastEditDate(before);
        save();
        services.log->clear();
        route.ask();
        finish();
        choose(localized("TXT_DELETE"));
        stage.host.settle();
        EXPECT_TRUE(route.item->isDeleted());
        EXPECT_FALSE(trip->selectedEntriesContains(route.item));
        EXPECT_NE(trip->lastEditDate(), before);
        EXPECT_FALSE(ctx()->hasChanges());
        told.push_back(services.log->calls());
    }
    ASSERT_EQ(told.size(), 2u);
    // The first result is checked against the full list of calls, then the second against the
    // first. Two equally empty logs would therefore not pass.
    EXPECT_EQ(told[0], (Names{"sendPacklistsChanged", "sendMostCurrentPacklistDates", "updateSpotlightIndex",
                              "updateShortcutItemsOnMainActor"}));
    EXPECT_EQ(told[1], told[0]);
}

// --- Share sheet ---

// Writes small files where the screen asks, or nothing when told to fail.
class WritingSyncManager : public KITSyncManager {
public:
    bool backupAllLists() override { return false; }
    bool backupList(const std::shared_ptr<HolidayList>&) override { return false; }
    // The call is noted before the file is written, so a failing write shows up in the log as
    // well. The overwrite flag is part of the entry, which lets a test insist that the screen
    // asked for it.
    std::optional<std::string> writeListArchive(const std::shared_ptr<HolidayList>&, const std::string& path,
                                                bool overwrite) override {
        calls.push_back("list " + path + (overwrite ? " overwrite" : ""));
        return write(path);
    }
    std::optional<std::string> writeListImagesArchive(const std::shared_ptr<HolidayList>&,
                                                      const std::string& path) override {
        calls.push_back("images " + path);
        return write(path);
    }
    std::optional<std::string> write(const std::string& path) {
        // A failure leaves the disk untouched and returns no path, which the screen has to take as
        // no file to share.
        if (fail) return std::nullopt;
        fs::create_directories(fs::path(path).parent_path());
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete on disk before its path is returned.
        std::ofstream(path) << "archive";
        return path;
    }
    bool fail = false;
    std::vector<std::string> calls;
};

// An activity that can be performed with any items and reports success as soon as it is performed,
// so answering the sheet needs no further steps. The type doubles as the title.
class FinishingActivity : public plat::ui::Activity {
public:
    explicit FinishingActivity(std::string type) : type_(std::move(type)) {}
    std::string activityType() const override { return type_; }
    std::string activityTitle() const override { return type_; }
    bool canPerform(const std::vector<std::any>&) const override { return true; }
    void perform() override { activityDidFinish(true); }
    // Public so that a test can see which activities were given the share button.
    std::shared_ptr<plat::ui::BarButtonItem> barButtonItem;

private:
    std::string type_;
};

// Keeps what the screen asked for and what it got back, so a test can check that the sheet holds
// these same objects and not equal ones.
class RecordingShareServices : public KITShareSheetServices {
public:
    std::shared_ptr<plat::ui::ActivityItemProvider> makeListTextProvider(const HolidayListPtr& list) override {
        providerList = list;
        // Calls the base class by name, so the sheet gets the real text provider; this override
        // merely remembers it.
        provider = KITShareSheetServices::makeListTextProvider(list);
        return provider;
    }
    std::vector<std::shared_ptr<plat::ui::Activity>> makeApplicationActivities(
        const std::shared_ptr<plat::ui::BarButtonItem>& item) override {
        std::vector<std::shared_ptr<plat::ui::Activity>> out;
        for (const char* type : {"app.clear", "app.hosting", "app.mail", "app.print"}) {
            auto a = std::make_shared<FinishingActivity>(type);
            // The hosting activity is left without a button, and the test of the sheet's contents
            // expects null for that one type.
            if (std::string(type) != "app.hosting") a->barButtonItem = item;
            out.push_back(a);
        }
        activities = out;
        return out;
    }
    HolidayListPtr providerList;
    std::shared_ptr<plat::ui::ActivityItemProvider> provider;
    std::vector<std::shared_ptr<plat::ui::Activity>> activities;
};

// Adds a list with two unpacked items to the inventory fixture and puts recording doubles in place
// of the sync manager and the share services. Both doubles are created by their member
// initializers, so they exist by the time the constructor body installs them.
class ShareSheetTest : public MultiSelectTest {
protected:
    ShareSheetTest() {
        KITSyncManager::install(sync);
        KITShareSheetServices::install(share);
        plat::rt::UserDefaults::standard().setBool(true, kPackCountModeHintShownKey);
        trip = list("Trip", 0);
        plan(trip, shirt, 1, 0);
        plan(trip, socks, 1, 0);
        save();
    }
    // The doubles are installed outside the fixture, so both are taken out again here and the next
    // test does not write to this one's logs.
    ~ShareSheetTest() override {
        KITShareSheetServices::install(nullptr);
        KITSyncManager::install(nullptr);
    }
    std::shared_ptr<plat::ui::ShareSheetController> sheet(KITPackViewController& screen) {
        return std::dynamic_pointer_cast<plat::ui::ShareSheetController>(screen.presentedViewController());
    }
    // The pointer form of any_cast gives null for another type instead of throwing, so the text
    // provider and the list are skipped and file paths remain, in sheet order.
    static Names fileItems(const plat::ui::ShareSheetController& s) {
        Names out;
        for (const auto& item : s.activityItems())
            if (const auto* url = std::any_cast<plat::ui::Url>(&item.placeholder())) out.push_back(url->path());
        return out;
    }
    std::string tmpPath(const std::string& name) const { return (plat::rt::paths::tmp() / name).string(); }

    std::shared_ptr<WritingSyncManager> sync = std::make_shared<WritingSyncManager>();
    std::shared_ptr<RecordingShareServices> share = std::make_shared<RecordingShareServices>();
    HolidayListPtr trip;
};

TEST_F(ShareSheetTest, OnlyPackModeWithAListShares) {
    struct Case {
        const char* name;
        bool withList;
        std::int64_t mode;
    };
    for (const Case& c : std::vector<Case>{{"plan mode", true, 1}, {"inventory list", false, 0}}) {
        SCOPED_TRACE(c.name);
        trip->setLastDisplayMode(c.mode);
        save();
        auto screen = push(c.withList ? trip : nullptr);
        // Presses the action directly, without going through the toolbar, so the check does not
        // depend on whether a share button is shown in these modes. Nothing may be presented and
        // no archive may be written.
        screen->actionButtonPressed();
        finish();
        EXPECT_FALSE(screen->presentedViewController());
        EXPECT_TRUE(sync->calls.empty());
        pop();
    }
}

TEST_F(ShareSheetTest, TheSheetHoldsTextListAndWrittenFilesAndTheAppsActivitiesWithoutCopy) {
    struct Case {
        const char* name;
        bool photoSharing;
        bool photos;
        bool fail;
        std::size_t files;
    };
    // The last column is how many files the sheet should hold. Photos need both the setting and an
    // item with a picture: either one alone gives just the list's file, both give 2. When writing
    // fails the sheet still opens, with no files.
    const std::vector<Case> cases = {
        {"photo sharing off", false, true, false, 1},
        {"photo sharing on, no photos", true, false, false, 1},
        {"photo sharing on, photos", true, true, false, 2},
        {"nothing written", true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsManager::shared().setExportPacklistImagesForSharing(c.photoSharing);
        // Set in each round, as the shirt is shared by the rounds and a picture from an earlier
        // one would otherwise still be there.
        shirt->setImageData(c.photos
                                ? std::optional<plat::store::Data>(plat::store::Data(std::vector<std::uint8_t>{9, 9}))
                                : std::nullopt);
        save();
        sync->fail = c.fail;
        sync->calls.clear();
        auto screen = push(trip);
        ASSERT_EQ(screen->state().displayMode(), KITDisplayMode::pack);
        ASSERT_TRUE(stage.host.tapBarItem("toolbar_share"));
        finish();
        auto shown = sheet(*screen);
        ASSERT_TRUE(shown);
        const std::string base = trip->listFileBaseName();
        Names expectedCalls{"list " + tmpPath(base + ".kit3") + " overwrite"};
        // Expected even when writing fails: a list file that could not be written does not keep
        // the screen from asking for the pictures.
        if (c.photoSharing && c.photos) expectedCalls.push_back("images " + tmpPath(base + "-images.kiti"));
        EXPECT_EQ(sync->calls, expectedCalls);
        // Provider, list, then only the files there.
        const auto& items = shown->activityItems();
        // Checked with ASSERT before the entries are read by index. With both files it is 2 + 2 =
        // 4, and with nothing written 2 + 0 = 2.
        ASSERT_EQ(items.size(), 2 + c.files);
        EXPECT_EQ(items[0].provider(), share->provider);
        EXPECT_EQ(std::any_cast<std::string>(items[0].placeholder()), "");
        EXPECT_EQ(share->providerList, trip);
        EXPECT_EQ(std::any_cast<HolidayListPtr>(items[1].placeholder()), trip);
        Names files;
        if (c.files >= 1) files.push_back(tmpPath(base + ".kit3"));
        if (c.files >= 2) files.push_back(tmpPath(base + "-images.kiti"));
        EXPECT_EQ(fileItems(*shown), files);
        EXPECT_EQ(shown->applicationActivities(), share->activities);
        for (const auto& a : share->activities) {
            auto f = std::static_pointer_cast<FinishingActivity>(a);
            EXPECT_EQ(f->barButtonItem, f->activityType() == "app.hosting" ? nullptr : screen->actionBarButtonItem());
        }
        // Copying to the pasteboard must not be on offer, and the app's own activities come at the
        // end, with the print one last.
        const auto offered = shown->availableActivityTypes();
        EXPECT_EQ(std::count(offered.begin(), offered.end(), plat::ui::activity_type::kCopyToPasteboard), 0);
        EXPECT_EQ(offered.back(), "app.print");
        // Answering without a type stands for closing the sheet, which has to be gone before the
        // screen is popped.
        ASSERT_TRUE(stage.host.answerShareSheet(std::nullopt));
        finish();
        pop();
    }
}

TEST_F(ShareSheetTest, OnlyACompletedActivityReloads) {
    auto screen = push(trip);
    struct Case {
        std::optional<std::string> answer;
        bool reloads;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, false}, {"app.clear", true}}) {
        SCOPED_TRACE(c.answer.value_or("cancel"));
        ASSERT_TRUE(stage.host.tapBarItem("toolbar_share"));
        finish();
        ASSERT_TRUE(sheet(*screen));
        // Taken with the sheet already open, so reloads from opening the screen or the sheet do
        // not count. One screen serves both rounds, hence a comparison with this value and not
        // with zero.
        const int before = screen->reloads;
        ASSERT_TRUE(stage.host.answerShareSheet(c.answer));
        finish();
        EXPECT_EQ(screen->reloads > before, c.reloads);
        EXPECT_FALSE(screen->presentedViewController());
    }
}

TEST_F(ShareSheetTest, ASecondShareRemovesTheFilesOfTheFirst) {
    auto screen = push(trip);
    ASSERT_TRUE(stage.host.tapBarItem("toolbar_share"));
    finish();
    // The expected path is worked out from the list's current base name, so it has to be read
    // before the list changes below.
    const std::string first = tmpPath(trip->listFileBaseName() + ".kit3");
    ASSERT_TRUE(fs::exists(first));
    // Another press while the sheet is open leaves its file alone.
    const auto calls = sync->calls.size();
    screen->actionButtonPressed();
    finish();
    EXPECT_EQ(sync->calls.size(), calls);
    EXPECT_TRUE(fs::exists(first));
    ASSERT_TRUE(stage.host.answerShareSheet(std::nullopt));
    finish();
    // One more packed: the file name changes.
    for (const auto& row : trip->entryAmounts())
        if (row->entry() == shirt) row->setAmountPacked(1);
    // The row and the packed set are changed together, as plan() does. The shirt is now 1 of 1
    // packed and so counts as fully packed.
    trip->addPackedEntriesObject(shirt);
    save();
    const std::string second = tmpPath(trip->listFileBaseName() + ".kit3");
    // The checks that follow mean something only if the name really changed; with equal names the
    // old file could not be both gone and present.
    ASSERT_NE(first, second);
    ASSERT_TRUE(stage.host.tapBarItem("toolbar_share"));
    finish();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    ASSERT_TRUE(stage.host.answerShareSheet(std::nullopt));
    finish();
    // Sharing again under the same name writes it over, and it stays.
    ASSERT_TRUE(stage.host.tapBarItem("toolbar_share"));
    finish();
    // The earlier file and the new one share a path this time, so clearing away the earlier share
    // must not take the file just written with it.
    EXPECT_TRUE(fs::exists(second));
}

}  // namespace
