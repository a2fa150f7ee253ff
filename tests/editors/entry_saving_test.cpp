// The item editor's writes: creating a new item (checks, numbered names, weights, the remembered
// category and location, a failed save, keeping the editor open, the question on a swipe), an item's
// values stored as each field is left, what closing reports and cleans up, and removing an item from
// the list or deleting it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base_screens/small_views.h"
#include "entry_editor_fixture.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/alerts.h"
#include "model/category_dao.h"
#include "model/core_data_helper_testing.h"
#include "model/kit_storage_location_dao.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/label.h"
#include "platform/ui/toast.h"
#include "support/foundation/recording_extension_services.h"
#include "support/model/alerting_sync_presenter.h"

using entryeditortest::EntryEditorTest;

namespace {

// The store is saved before a test begins, so a later hasChanges() tells only of what the test or
// the editor did. The numbers given to category() and place() are the ones the editor remembers:
// the checks below read 2 for Toiletries and 12 for Garage.
class EntrySavingTest : public EntryEditorTest {
protected:
    EntrySavingTest() {
        clothes = category("Clothes", 1);
        toiletries = category("Toiletries", 2);
        attic = place("Attic", 11);
        garage = place("Garage", 12);
        item("Shirt", clothes, attic);
        item("Brush", toiletries, attic);
        save();
    }
    // The switch for failing saves is set by a free function and not held by the fixture. Turning
    // it off here covers a test that an ASSERT ends early, which would otherwise leave later saves
    // failing.
    ~EntrySavingTest() override { KITCoreDataHelperSetSavesFailForTesting(false); }

    // An ASSERT in a helper returns only from the helper. If the button cannot be tapped the
    // failure is recorded, but the calling test goes on to its own checks.
    void tapCreate() {
        ASSERT_TRUE(stage.host.tapBarItem(editor->saveBarButtonItem()));
        finishTransitions();
    }
    // Sorted, so that a comparison does not depend on the order of the fetch. An item without a
    // name appears as an empty string and is not left out.
    std::vector<std::string> itemsIn(const KITCategoryPtr& category) {
        std::vector<std::string> names;
        for (const auto& e : EntryDAO::fetchEntriesByCategory(category))
            names.push_back(e->localizedName().value_or(""));
        std::sort(names.begin(), names.end());
        return names;
    }
    // Titles come in the order in which the alert holds its actions, so comparing the list also
    // checks the order of the buttons. Without an alert the list is empty and the comparison fails
    // without touching a null pointer.
    std::vector<std::string> alertActionTitles() {
        std::vector<std::string> titles;
        if (auto alert = stage.host.visibleAlert())
            for (const auto& a : alert->actions()) titles.push_back(a->title().value_or(""));
        return titles;
    }

    KITCategoryPtr clothes, toiletries;
    KITStorageLocationPtr attic, garage;
};

// A clash ignores capitals and accents, but the offer keeps the spelling that was typed: "SOCK"
// against a stored "Sock" becomes "SOCK (1)". The number passes over the names in use, so with
// "Sock", "Sock (1)" and "Sock (2)" present the offer is "Sock (3)". A hidden namesake does not
// count, and the item is created as typed.
TEST_F(EntrySavingTest, CreateChecksTheNameAndOffersANumberedOneForAClashInTheCategory) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, bool>> present;  // name in Clothes, hidden
        std::string typed;
        const char* offered;  // none: created as typed
    };
    const std::vector<Case> cases = {
        {"free name", {}, "Sock", nullptr},
        {"numbers taken", {{"Sock", false}, {"Sock (1)", false}, {"Sock (2)", false}}, "Sock", "Sock (3)"},
        {"other capitals", {{"Sock", false}}, "SOCK", "SOCK (1)"},
        {"accents", {{"Sock", false}}, "Söck", "Söck (1)"},
        {"only a hidden namesake", {{"Sock", true}}, "Sock", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own set of names. Emptying the store also removes what the fixture
        // made, so clothes and attic are assigned again before they are used.
        emptyStore();
        clothes = category("Clothes", 1);
        attic = place("Attic", 11);
        for (const auto& [name, hidden] : c.present) item(name, clothes, attic, hidden);
        save();
        open(nullptr);
        typeName(c.typed);
        tapCreate();
        if (!c.offered) {
            EXPECT_FALSE(stage.host.visibleAlert());
            ASSERT_EQ(delegate->saved.size(), 1u);
            EXPECT_EQ(delegate->saved[0]->localizedName(), c.typed);
            EXPECT_EQ(delegate->saved[0]->category(), clothes);
        } else {
            EXPECT_EQ(alertTitle(), localizedString("TXT_NEW_ITEM"));
            EXPECT_EQ(alertMessage(), localizedString("TXT_ITEM_WITH_NAME_AND_CAT_ALREADY_AVAILABLE"));
            // The button's title is built with the same format and the expected name. Choosing the
            // action by this title therefore fails when the editor offers another number.
            const auto take = localizedFormat("TXT_CREATE_AS_FORMATTER", {std::string(c.offered)});
            EXPECT_EQ(alertActionTitles(), (std::vector<std::string>{take, localizedString("TXT_CANCEL")}));
            // The question alone must not create anything; the delegate hears of the item only
            // after the offer is taken.
            EXPECT_TRUE(delegate->saved.empty());
            ASSERT_TRUE(stage.host.chooseAlertAction(take));
            finishTransitions();
            ASSERT_EQ(delegate->saved.size(), 1u);
            EXPECT_EQ(delegate->saved[0]->localizedName(), c.offered);
        }
        // Both ways, created as typed or under the offered name, must have written to the store by
        // now. The recorded items are then cleared, because each round expects exactly one.
        EXPECT_FALSE(ctx()->hasChanges());
        delegate->saved.clear();
        closeEditor();
    }
}

// The store holds a location but no category, so the editor has nothing to select. The two calls
// of performSave() differ only in the name: an empty one returns silently, a filled one gets as
// far as the category check and its message.
TEST_F(EntrySavingTest, ANameWithoutCategoryIsRefusedAndAnEmptyNameDoesNothing) {
    emptyStore();
    place("Attic", 11);
    save();
    open(nullptr);
    ASSERT_FALSE(editor->selectedCategory);
    editor->performSave();  // no name: nothing
    finishTransitions();
    EXPECT_FALSE(stage.host.visibleAlert());
    typeName("Sock");
    editor->performSave();  // the button stays off, so the sheet's save is the way here
    finishTransitions();
    EXPECT_EQ(alertTitle(), localizedString("TXT_INFO"));
    EXPECT_EQ(alertMessage(), localizedString("TXT_ITEM_WITH_NO_CATEGORY_CANNOT_BE_SAVED"));
    dismissAlert();
    EXPECT_TRUE(delegate->saved.empty());
    EXPECT_TRUE(EntryDAO::fetchVisibleEntries().empty());
}

// While the field is being edited the button goes by the raw text, and three blanks are enough to
// enable it. After the tap newName is empty, so the save ends as it does for an empty name,
// without an alert, and the button is off again.
TEST_F(EntrySavingTest, ANameOfBlanksEnablesCreateWhileTypedButArrivesEmptyAndCreatesNothing) {
    open(nullptr);
    typeName("   ", /*finish=*/false);
    EXPECT_TRUE(editor->saveBarButtonItem()->isEnabled());
    tapCreate();
    EXPECT_FALSE(stage.host.visibleAlert());
    EXPECT_TRUE(delegate->saved.empty());
    EXPECT_EQ(editor->newName, "");
    EXPECT_FALSE(editor->saveBarButtonItem()->isEnabled());
    EXPECT_EQ(itemsIn(clothes), (std::vector<std::string>{"Shirt"}));
}

// The namesake is put into Toiletries, the category picked on the wheel, because only a clash
// there brings up the offer. Category and location are remembered although the offer is declined,
// so they are written independently of the item's creation.
TEST_F(EntrySavingTest, CancellingTheOfferCreatesNothingButRemembersTheCategoryAndLocation) {
    item("Sock", toiletries, attic);
    save();
    open(nullptr);
    ASSERT_TRUE(stage.host.tap(editor->categoryTextField));
    ASSERT_TRUE(stage.host.pickRow(editor->categoryPicker(), 1));  // Toiletries
    ASSERT_TRUE(stage.host.tap(editor->storageTextField));
    ASSERT_TRUE(stage.host.pickRow(editor->storagePicker(), 1));  // Garage
    typeName("Sock");
    tapCreate();
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_CANCEL")));
    finishTransitions();
    EXPECT_TRUE(delegate->saved.empty());
    EXPECT_EQ(itemsIn(toiletries), (std::vector<std::string>{"Brush", "Sock"}));
    // The typed name survives the cancel, so the person can change it and try again.
    EXPECT_EQ(editor->newName, "Sock");
    EXPECT_EQ(standard().integerForKey(KITEntryViewController::kLastSelectedCategoryKey), 2);
    EXPECT_EQ(standard().integerForKey(KITEntryViewController::kLastSelectedStorageLocationKey), 12);
}

TEST_F(EntrySavingTest, TheCreatedItemTakesWeightLocationNotesAndPhotoInGrams) {
    struct Case {
        const char* locale;
        const char* typed;
        std::optional<double> grams;
    };
    // The typed number is in the unit of the region and is stored in grams: 2 ounces are 2 x
    // 28.3495231 = 56.6990462 g, while 2 in Germany stays 2 g. A weight never entered is stored as
    // none, not as 0.
    const std::vector<Case> cases = {
        {"en_US", "2", 56.6990462}, {"de_DE", "2", 2.0}, {"en_US", "", std::nullopt}, {"de_DE", "", std::nullopt}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " '" + c.typed + "'");
        useLocale(c.locale);
        open(nullptr);
        ASSERT_TRUE(stage.host.tap(editor->storageTextField));
        ASSERT_TRUE(stage.host.pickRow(editor->storagePicker(), 1));  // Garage
        // The store is kept between the cases, so every round needs a fresh name. A second "Sock"
        // in the same category would bring up the numbered offer in place of the save.
        const std::string name = "Sock " + std::to_string(++n);
        typeName(name);
        if (*c.typed) typeWeight(c.typed);
        typeInto(notesView(), "", "wool");
        tapCreate();
        ASSERT_EQ(delegate->saved.size(), 1u);
        auto created = delegate->saved[0];
        if (c.grams) {
            ASSERT_TRUE(created->weight());
            EXPECT_NEAR(*created->weight(), *c.grams, 1e-9);
        } else {
            EXPECT_FALSE(created->weight());
        }
        EXPECT_EQ(created->storageLocation(), garage);
        EXPECT_EQ(created->notes(), "wool");
        EXPECT_FALSE(created->imageData());
        EXPECT_EQ(standard().integerForKey(KITEntryViewController::kLastSelectedStorageLocationKey), 12);
        delegate->saved.clear();
        closeEditor();
    }
}

// A failed save does not undo the creation. The item stays in the context as an unsaved change and
// the delegate is told as usual, so the first save that succeeds afterwards writes it.
TEST_F(EntrySavingTest, AFailedSaveTellsTheUserOnceAndStillReportsTheItemWhichTheNextSaveWrites) {
    AlertingSyncPresenterInstalled alerts;
    open(nullptr);
    typeName("Sock");
    // Set only after the editor is open and the name is typed, so that the save behind Create is
    // the one that fails.
    KITCoreDataHelperSetSavesFailForTesting(true);
    tapCreate();
    ASSERT_EQ(delegate->saved.size(), 1u);
    EXPECT_TRUE(ctx()->hasChanges());
    // The front-most screen shows the store's alert once the delegate has closed the editor: one
    // alert, naming what happened to the change.
    closeEditor();
    stage.host.advance(kShowAlertRetryDelay + plat::ui::transition_duration::present);
    EXPECT_EQ(alertTitle(), localizedString("TXT_STORE_NOT_SAVED"));
    EXPECT_NE(alertMessage().value_or("").find(localizedString("TXT_STORE_NOT_SAVED_CHANGES_KEPT")), std::string::npos);
    dismissAlert();
    // The same wait as before, this time to show that nothing more is queued: a second alert for
    // the same failure would have appeared by now.
    stage.host.advance(kShowAlertRetryDelay + plat::ui::transition_duration::present);
    EXPECT_EQ(alertTitle(), std::nullopt);
    KITCoreDataHelperSetSavesFailForTesting(false);
    save();
    // The 1 is the number of Clothes, the category preselected for the new item.
    EXPECT_TRUE(EntryDAO::findVisibleEntryByLocalizedName("Sock", 1));
}

// With this setting the editor turns into a form for the next item. What belongs to one item is
// emptied, while category, location and notes stay for a series of similar ones.
TEST_F(EntrySavingTest, KeepingTheEditorOpenEmptiesNameWeightAndPhotoAndKeepsTheRest) {
    SettingsManager::shared().setKeepViewOpenWhenSavingNewItem(true);
    open(nullptr);
    ASSERT_TRUE(stage.host.tap(editor->storageTextField));
    ASSERT_TRUE(stage.host.pickRow(editor->storagePicker(), 1));
    typeName("Sock");
    typeWeight("120");
    typeInto(notesView(), "", "wool");
    tapCreate();
    ASSERT_EQ(delegate->saved.size(), 1u);
    auto toast = plat::ui::toast::current(editor->view());
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->titleLabel()->text(), localizedString("TXT_ITEM_CREATED"));
    EXPECT_EQ(toast->messageLabel()->text(), "Sock");
    EXPECT_EQ(toast->position(), plat::ui::ToastPosition::top);
    EXPECT_DOUBLE_EQ(toast->duration(), 3.0);

    EXPECT_EQ(editor->title(), localizedString("TXT_NEW_ITEM"));
    // The editor must not hold on to the item just created. If it did, the next name would be an
    // edit of "Sock" and not a second item, which the comparison of the two saved pointers below
    // would show.
    EXPECT_FALSE(editor->entry);
    EXPECT_EQ(nameField()->text(), "");
    EXPECT_EQ(weightField()->text(), "");
    EXPECT_EQ(notesView()->text(), "wool");
    EXPECT_EQ(editor->selectedCategory, clothes);
    EXPECT_EQ(editor->selectedStorage, garage);
    EXPECT_FALSE(editor->saveBarButtonItem()->isEnabled());
    EXPECT_FALSE(editor->isModalInPresentation());  // notes alone do not block
    // The next one is another item.
    typeName("Scarf");
    tapCreate();
    ASSERT_EQ(delegate->saved.size(), 2u);
    EXPECT_NE(delegate->saved[0], delegate->saved[1]);
    // The 120 typed for the first item must be gone from the editor's state as well as from the
    // field.
    EXPECT_FALSE(delegate->saved[1]->weight());
    EXPECT_EQ(delegate->saved[1]->notes(), "wool");
}

// A sheet that blocks the swipe asks through an action sheet. Save is offered first, and only
// while a category is chosen, because a save without one would be refused. Exact event lists show
// that saving reports only the item and discarding reports only the closing.
TEST_F(EntrySavingTest, SwipingABlockedNewItemAsksWhetherToSaveOrDiscard) {
    for (bool withCategory : {true, false}) {
        SCOPED_TRACE(withCategory);
        open(nullptr);
        typeName("Sock");
        // The fixture has categories and the editor preselects one, so the case without a category
        // is made by clearing the selection directly.
        if (!withCategory) editor->selectedCategory = nullptr;
        ASSERT_TRUE(editor->isModalInPresentation());
        EXPECT_FALSE(stage.host.swipeDownSheet());  // refused: the sheet asks instead
        finishTransitions();
        auto sheet = stage.host.visibleAlert();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->preferredStyle(), plat::ui::AlertStyle::actionSheet);
        EXPECT_EQ(alertTitle(), localizedString("TXT_NEW_ITEM"));
        std::vector<std::string> expected = {localizedString("TXT_DISCARD_CHANGES"), localizedString("TXT_CANCEL")};
        if (withCategory) expected.insert(expected.begin(), localizedString("TXT_SAVE"));
        EXPECT_EQ(alertActionTitles(), expected);
        if (withCategory) {
            ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_SAVE")));
            finishTransitions();
            EXPECT_EQ(delegate->events, (std::vector<std::string>{"saved Sock"}));
        } else {
            ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_DISCARD_CHANGES")));
            finishTransitions();
            EXPECT_EQ(delegate->events, (std::vector<std::string>{"close"}));
        }
        delegate->events.clear();
        closeEditor();
    }
    // Two rounds typed "Sock" but only the first one saved it. A second entry here would mean that
    // discarding had created an item.
    EXPECT_EQ(itemsIn(clothes), (std::vector<std::string>{"Shirt", "Sock"}));
}

// "Shirt" is taken in the same category, so leaving the field puts back the stored name in both
// the item and the field. "Socks" is free and is saved as soon as the field is left, with no
// further step.
TEST_F(EntrySavingTest, AnItemTakesItsNameWhenLeftAndARefusedNameShowsTheStoredOneAgain) {
    auto sock = item("Sock", clothes, attic);
    save();
    open(sock);
    typeName("Shirt");
    EXPECT_EQ(alertTitle(), localizedString("TXT_INFO"));
    dismissAlert();
    EXPECT_EQ(sock->localizedName(), "Sock");
    EXPECT_EQ(nameField()->text(), "Sock");
    typeName("Socks");
    EXPECT_EQ(sock->localizedName(), "Socks");
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_FALSE(editor->isModalInPresentation());
}

TEST_F(EntrySavingTest, AnItemsWeightIsStoredInGramsAsItsFieldIsLeft) {
    auto sock = item("Sock", clothes, attic);
    sock->setWeight(1000.0);
    save();
    useLocale("en_US");
    open(sock);
    ASSERT_EQ(weightField()->text(), "35.27");
    // Entered and left without typing: the rounded ounces are not written back.
    ASSERT_TRUE(stage.host.tap(weightField()));
    editor->tableView()->endEditing(true);
    EXPECT_DOUBLE_EQ(*sock->weight(), 1000.0);
    EXPECT_FALSE(ctx()->hasChanges());

    typeWeight("10");
    EXPECT_NEAR(*sock->weight(), 283.495231, 1e-9);
    EXPECT_FALSE(ctx()->hasChanges());
    // Until the rows are rebuilt the field may keep the text as typed. Afterwards it shows the
    // stored 283.495231 g converted again, hence "10.0" for a typed "10".
    editor->reloadTableData();
    EXPECT_EQ(weightField()->text(), "10.0");

    // Text that is no plain number is refused with its message; the weight stays as stored.
    for (const char* typed : {"heavy", "-1", "2 lb 3 oz"}) {
        typeWeight(typed);
        finishTransitions();
        EXPECT_NEAR(*sock->weight(), 283.495231, 1e-9) << typed;
        EXPECT_EQ(weightField()->text(), "10.0") << typed;
        EXPECT_EQ(alertMessage(), localizedString("TXT_WEIGHT_NOT_A_NUMBER_OUNCES")) << typed;
        dismissAlert();
    }
    EXPECT_FALSE(ctx()->hasChanges());

    // An emptied field is no weight.
    typeWeight("");
    EXPECT_FALSE(sock->weight());
    EXPECT_EQ(weightField()->text(), "");
    EXPECT_FALSE(ctx()->hasChanges());
}

// Notes go into the item with the typing but are saved only when the view is left, so the context
// is dirty between the two steps.
TEST_F(EntrySavingTest, AnItemsNotesAreInTheItemAtOnceAndInTheStoreWhenLeft) {
    auto sock = item("Sock", clothes, attic);
    save();
    open(sock);
    typeInto(notesView(), "", "wool", /*finish=*/false);
    EXPECT_EQ(sock->notes(), "wool");
    EXPECT_TRUE(ctx()->hasChanges());
    editor->tableView()->endEditing(true);
    EXPECT_FALSE(ctx()->hasChanges());
    // Rebuilt rows show what was typed.
    editor->reloadTableData();
    EXPECT_EQ(notesView()->text(), "wool");
}

// Bags, Cellar and Garage hold no item when the editor closes and are marked deleted, whether or
// not this editor emptied them. Attic and Clothes stay because Shirt and Sock use them.
TEST_F(EntrySavingTest, ClosingReportsOnceAndDropsEveryEmptyCategoryAndLocationWithoutSaving) {
    auto sock = item("Sock", clothes, attic);
    auto bags = category("Bags", 5);  // empty before the editor opened
    auto cellar = place("Cellar", 13);
    save();
    open(sock);
    closeEditor();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"finished Sock"}));
    EXPECT_TRUE(bags->isDeleted());
    EXPECT_TRUE(cellar->isDeleted());
    EXPECT_TRUE(garage->isDeleted());
    EXPECT_FALSE(attic->isDeleted());
    EXPECT_FALSE(clothes->isDeleted());
    EXPECT_TRUE(ctx()->hasChanges());  // reaches the store with the next save
}

// Opening a child screen also takes the editor off the screen, but must neither report nor clean
// up: the empty Bags is still there. Only the real closing at the end removes it.
TEST_F(EntrySavingTest, AChildScreenIsNoClosingAndADeletionReportsOnlyTheDeletion) {
    auto sock = item("Sock", clothes, attic);
    auto bags = category("Bags", 5);
    save();
    open(sock);
    ASSERT_TRUE(stage.host.tap(editor->storageDoubleCell()->accessoryButton()));
    finishTransitions();
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_FALSE(bags->isDeleted());
    ASSERT_TRUE(stage.host.tapBack());
    stage.host.advance(2.5);  // past the location hint
    if (stage.host.visibleAlert()) dismissAlert();

    ASSERT_TRUE(stage.host.tapBarItem(editor->deleteBarButtonItem()));
    finishTransitions();
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_DELETE")));
    finishTransitions();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"deleted Sock"}));
    EXPECT_TRUE(editor->deleteItemPressed);
    closeEditor();
    // Closing after a deletion adds no "finished" event, since the item it would name is gone.
    // deleteItemPressed carries this from the confirmed deletion to the closing, which resets it.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"deleted Sock"}));
    EXPECT_FALSE(editor->deleteItemPressed);
    EXPECT_TRUE(bags->isDeleted());  // the clean-up still runs
}

// Adds an item planned five times on a list with three of them packed. Both the amount row and the
// list's set of packed items are filled, because a removal has to undo both.
class RemovalTest : public EntrySavingTest {
protected:
    RemovalTest() {
        sock = item("Sock", clothes, attic);
        trip = list("Trip", 1);
        row = plan(trip, sock, 5, 3);
        trip->addPackedEntriesObject(sock);
        save();
    }
    // A member is constructed before the constructor's body runs, so the recording covers the
    // whole test. The exact call lists below rely on the setup causing no calls.
    testing_support::InstalledRecordingServices services;
    EntryPtr sock;
    HolidayListPtr trip;
    EntryAmountPtr row;
};

TEST_F(RemovalTest, RemovingFromTheToolbarResetsTheAmountRowTellsTheServicesAndSavesNothing) {
    open(sock, trip);
    ASSERT_TRUE(stage.host.tapBarItem(editor->removeBarButtonItem()));
    finishTransitions();
    auto sheet = stage.host.visibleAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->preferredStyle(), plat::ui::AlertStyle::actionSheet);
    EXPECT_EQ(alertTitle(), localizedFormat("TXT_REALLY_REMOVE_FROM_LIST_FORMATTER", {std::string("Trip")}));
    EXPECT_EQ(alertActionTitles(),
              (std::vector<std::string>{localizedString("TXT_REMOVE"), localizedString("TXT_CANCEL")}));
    EXPECT_EQ(sheet->actions()[0]->style(), plat::ui::AlertActionStyle::destructive);
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_REMOVE")));
    finishTransitions();
    EXPECT_FALSE(trip->selectedEntriesContains(sock));
    EXPECT_FALSE(trip->packedEntriesContains(sock));
    // The row of amounts is kept and set back from 5 planned and 3 packed to 1 and 0, so adding
    // the item to the list again would not bring old numbers back.
    EXPECT_EQ(row->amount(), 1);
    EXPECT_EQ(row->amountPacked(), 0);
    EXPECT_FALSE(row->isDeleted());
    // The removal is left in the context for a later save, although the services have been told
    // already.
    EXPECT_TRUE(ctx()->hasChanges());
    EXPECT_EQ(services.calls(), (std::vector<std::string>{"sendPacklistChanged", "sendMostCurrentPacklistDates",
                                                          "updateSpotlightIndex", "updateShortcutItemsOnMainActor"}));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"removed Sock from Trip"}));
}

// The confirmation is a static function that needs no open editor, only a screen to present on.
// The completion runs for a confirmed removal and not for a cancel, so a caller cannot count on it
// being called.
TEST_F(RemovalTest, TheRowMenusConfirmationIsAnAlertNamingAnUnnamedListAndCancelChangesNothing) {
    trip->setName(std::string{});
    save();
    int completions = 0;
    KITEntryViewController::confirmRemoveEntryFromList(sock, trip, root, nullptr, [&completions] { ++completions; });
    finishTransitions();
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->preferredStyle(), plat::ui::AlertStyle::alert);
    EXPECT_EQ(alertTitle(),
              localizedFormat("TXT_REALLY_REMOVE_FROM_LIST_FORMATTER", {localizedString("TXT_UNNAMED_PACKLIST")}));
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_CANCEL")));
    finishTransitions();
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(trip->selectedEntriesContains(sock));
    EXPECT_EQ(row->amountPacked(), 3);
    EXPECT_TRUE(services.calls().empty());
    // Meaningful only because the emptied name was saved before the confirmation came up; any
    // change left here would come from the cancelled question.
    EXPECT_FALSE(ctx()->hasChanges());

    KITEntryViewController::confirmRemoveEntryFromList(sock, trip, root, nullptr, [&completions] { ++completions; });
    finishTransitions();
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_REMOVE")));
    finishTransitions();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(trip->selectedEntriesContains(sock));
}

}  // namespace
