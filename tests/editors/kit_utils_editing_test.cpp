// The validated renames and the delete confirmations over a store of lists, amount rows and hidden
// objects, shown on a real screen through the Host: what each call answers, what it stores, and which
// alert or sheet the user sees.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editors/kit_utils_editing.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/alerts.h"
#include "model/category_dao.h"
#include "model/core_data_helper_testing.h"
#include "model/entry_dao.h"
#include "model/holiday_list_dao.h"
#include "model/kit_storage_location_dao.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/presentation.h"
#include "support/editors/editors_fixture.h"
#include "support/model/alerting_sync_presenter.h"

using editorstest::EditorsTest;

namespace {

// The fixture pairs each renamed object with the names that could clash with it: Tools for
// Clothes, Cellar for Attic, and Socks in Shirt's own category. Hammer sits in another category,
// and Secret, Gone and Old Hat are hidden or unsaved, so a rename to one of those names shows
// where the clash search stops.
class RenameTest : public EditorsTest {
protected:
    RenameTest() {
        clothes = category("Clothes", 1);
        tools = category("Tools", 2);
        category("Secret", 3, /*hidden=*/true);
        attic = location("Attic");
        location("Cellar");
        location("Gone", /*saved=*/false);
        shirt = item("Shirt", clothes, attic);
        item("Socks", clothes, attic);
        item("Hammer", tools, attic);
        item("Old Hat", clothes, attic, /*hidden=*/true);
        // Saving here leaves the context without pending changes before the root screen is shown,
        // which the later hasChanges checks rely on.
        save();
        showRoot();
    }

    // Only the objects the tests rename, file items under or read again are kept; the others
    // matter only through their names.
    KITCategoryPtr clothes, tools;
    KITStorageLocationPtr attic;
    EntryPtr shirt;
};

// The kind selects both the rename call and its target: attic, clothes or shirt.
enum class Kind { location, category, item };

// One row of the rename table. The answer, the stored name and the alert are listed separately
// because none of them follows from the others.
struct RenameCase {
    const char* what;
    Kind kind;
    std::string typed;
    // What the call returns, which is not the same as whether the name changed: typing "ATTIC" for
    // Attic answers true and still leaves "Attic" stored.
    bool result;
    std::string stored;    // the object's name afterwards
    // A null key requires that no alert is visible at all. It goes with successes and with silent
    // refusals, such as an empty name.
    const char* alertKey;  // the refusal's message key, or none
};

TEST_F(RenameTest, RenamesAnswerStoreAndRefuseAsTheUserExpects) {
    // Own name in other capitals is where the kinds differ: location and category answer true and
    // keep the old spelling, while the item answers false. Clashes ignore case, so "cellar" meets
    // Cellar, and for items accents too, so "Söcks" meets Socks.
    const std::vector<RenameCase> cases = {
        {"location: own name in other capitals", Kind::location, "ATTIC", true, "Attic", nullptr},
        {"category: own name in other capitals", Kind::category, "clothes", true, "Clothes", nullptr},
        {"item: own name in other capitals is not applied", Kind::item, "shirt", false, "Shirt", nullptr},
        {"location: exactly its name", Kind::location, "Attic", true, "Attic", nullptr},
        {"category: exactly its name", Kind::category, "Clothes", true, "Clothes", nullptr},
        {"item: exactly its name", Kind::item, "Shirt", true, "Shirt", nullptr},
        {"location: another's name", Kind::location, "cellar", false, "Attic",
         "TXT_STORAGE_WITH_NAME_ALREADY_AVAILABLE_RENAME"},
        {"category: another's name", Kind::category, "TOOLS", false, "Clothes",
         "TXT_CAT_WITH_NAME_ALREADY_AVAILABLE_RENAME"},
        {"item: a name used in the same category", Kind::item, "socks", false, "Shirt",
         "TXT_ITEM_WITH_NAME_AND_CAT_ALREADY_AVAILABLE_RENAME"},
        {"item: accents ignored in the same category", Kind::item, "Söcks", false, "Shirt",
         "TXT_ITEM_WITH_NAME_AND_CAT_ALREADY_AVAILABLE_RENAME"},
        {"empty location name", Kind::location, "", false, "Attic", nullptr},
        {"empty category name", Kind::category, "", false, "Clothes", nullptr},
        {"empty item name", Kind::item, "", false, "Shirt", nullptr},
        {"category: a name only a hidden category has", Kind::category, "secret", true, "secret", nullptr},
        {"item: a name only a hidden item has", Kind::item, "old hat", true, "old hat", nullptr},
        {"item: a name used in another category", Kind::item, "Hammer", true, "Hammer", nullptr},
        {"location: a name only an unsaved location has", Kind::location, "gone", true, "gone", nullptr},
        {"location: blanks are stored as typed", Kind::location, "  ", true, "  ", nullptr},
        {"category: a new name", Kind::category, "Garments", true, "Garments", nullptr},
    };
    for (const auto& c : cases) {
        // Each case starts from the fixture's names.
        attic->setName("Attic");
        // Cases that succeed leave their new name behind, for example "Garments", so the names
        // must be put back or the next row would start from the wrong one.
        clothes->setEnglishName("Clothes");
        shirt->setEnglishName("Shirt");
        // Writes the reset itself, so that a pending change found after the call can only come
        // from the rename.
        save();

        bool result = false;
        std::string stored;
        switch (c.kind) {
            case Kind::location:
                result = KITUtils::renameStorageLocation(c.typed, attic, root);
                stored = attic->name().value_or("<none>");
                break;
            case Kind::category:
                result = KITUtils::renameCategory(c.typed, clothes, root);
                stored = clothes->englishName().value_or("<none>");
                break;
            case Kind::item:
                result = KITUtils::renameEntry(c.typed, shirt, root);
                stored = shirt->englishName().value_or("<none>");
                break;
        }
        // An alert is presented with a transition. Letting it finish first makes both checks below
        // reliable, the one for the alert's text and the one for its absence.
        finishTransitions();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(stored, c.stored) << c.what;
        // What went through is on disk, nothing is left pending.
        EXPECT_FALSE(ctx()->hasChanges()) << c.what;
        if (c.alertKey) {
            EXPECT_EQ(alertTitle(), localizedString("TXT_INFO")) << c.what;
            EXPECT_EQ(alertMessage(), localizedString(c.alertKey)) << c.what;
            // Left open, this alert would still be visible in the next row and fail it if that row
            // expects none.
            dismissAlert();
        } else {
            EXPECT_EQ(alertTitle(), std::nullopt) << c.what;
        }
    }
}

TEST_F(RenameTest, RenamesMarkTheObjectEditedAndAnswerFalseWithoutAnObject) {
    // Both flags start as true, so finding them false later proves that the rename cleared them.
    clothes->setReported(true);
    shirt->setReported(true);
    save();
    EXPECT_TRUE(KITUtils::renameCategory("Garments", clothes, root));
    EXPECT_TRUE(KITUtils::renameEntry("Blouse", shirt, root));
    EXPECT_EQ(clothes->edited(), true);
    EXPECT_EQ(clothes->reported(), false);
    EXPECT_EQ(shirt->edited(), true);
    EXPECT_EQ(shirt->reported(), false);

    // The root screen is passed although the object is missing, so the absent alert is due to the
    // null object and not to the lack of a place to show it.
    EXPECT_FALSE(KITUtils::renameStorageLocation("Somewhere", nullptr, root));
    EXPECT_FALSE(KITUtils::renameCategory("Something", nullptr, root));
    EXPECT_FALSE(KITUtils::renameEntry("Someone", nullptr, root));
    finishTransitions();
    EXPECT_EQ(alertTitle(), std::nullopt);
}

TEST_F(RenameTest, AnItemWithoutCategoryClashesOnlyWithItemsOutsideEveryCategory) {
    // Socks already exists in Clothes, so the rename below would be refused if the search ran over
    // all items instead of one category.
    auto loose = item("Loose", nullptr);
    save();
    // Items of category 0 do not exist, so every name is free.
    EXPECT_TRUE(KITUtils::renameEntry("Socks", loose, root));
    EXPECT_EQ(loose->englishName(), "Socks");
}

TEST_F(RenameTest, RenamingInGermanChangesOnlyTheGermanName) {
    // The German and Turkish names differ from the English one and from each other, so a rename
    // that wrote to the wrong language would show up in one of the checks.
    clothes->setGermanName("Kleidung");
    clothes->setTurkishName("Giysiler");
    shirt->setGermanName("Hemd");
    shirt->setTurkishName("Gömlek");
    save();
    // The language is switched only after the names are stored, so both renames below run in
    // German on objects that already carry all three names.
    KITLanguageManager::setSharedForTesting(KITLanguage::german);

    // The English name of another category is no clash in German.
    EXPECT_TRUE(KITUtils::renameCategory("Tools", clothes, root));
    EXPECT_EQ(clothes->germanName(), "Tools");
    EXPECT_EQ(clothes->englishName(), "Clothes");
    EXPECT_EQ(clothes->turkishName(), "Giysiler");

    EXPECT_TRUE(KITUtils::renameEntry("Bluse", shirt, root));
    EXPECT_EQ(shirt->germanName(), "Bluse");
    EXPECT_EQ(shirt->englishName(), "Shirt");
    EXPECT_EQ(shirt->turkishName(), "Gömlek");
}

// The confirmations.
class DeleteTest : public EditorsTest {
protected:
    // Clothes holds the shirt in the attic and the socks in the cellar; Tools holds only the
    // hammer, also in the cellar. Deleting Clothes therefore empties the attic but not the cellar,
    // and deleting the cellar empties Tools but not Clothes. The deletion tests depend on this
    // layout.
    DeleteTest() {
        clothes = category("Clothes", 1);
        tools = category("Tools", 2);
        attic = location("Attic");
        cellar = location("Cellar");
        shirt = item("Shirt", clothes, attic);
        socks = item("Socks", clothes, cellar);
        hammer = item("Hammer", tools, cellar);
        beach = list("Beach", 1);
        hike = list("Hike", 2);
        city = list("City", 3);
        save();
        showRoot();
    }

    // Shows the sheet through `show`, which gets the completion; answers what it reported.
    struct Outcome {
        // Counts every report, so a sheet that answers twice or not at all is noticed.
        int calls = 0;
        // Empty until the first report, which keeps "never answered" apart from "answered false".
        std::optional<bool> deleted;
    };
    // Shared with every completion handed out, so a sheet that still holds one can never write to
    // a destroyed outcome.
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    // Each call makes a new completion over the same outcome: the calls add up, while the deleted
    // value is that of the latest report.
    KITUtils::DeleteCompletion recorder() {
        return [o = outcome](bool deleted) {
            ++o->calls;
            o->deleted = deleted;
        };
    }
    // Presses a button by its text key and waits until the sheet has gone. A failed ASSERT leaves
    // only this helper, not the test that called it, so the checks after it still run.
    void choose(const std::string& key) {
        ASSERT_TRUE(stage.host.chooseAlertAction(localizedString(key)));
        finishTransitions();
    }

    KITCategoryPtr clothes, tools;
    KITStorageLocationPtr attic, cellar;
    EntryPtr shirt, socks, hammer;
    HolidayListPtr beach, hike, city;
};

TEST_F(DeleteTest, TheSheetCountsWhatTheDeletionAffects) {
    auto anchor = plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::trash);
    // The first line of every item sheet. The count of affected lists follows on a second line,
    // and only if there is at least one.
    const std::string reallyItem = localizedString("TXT_REALLY_DELETE_ITEM");
    struct TitleCase {
        const char* what;
        // Kept as a function so that each sheet is opened in its turn inside the loop, after the
        // previous one was cancelled.
        std::function<void()> show;
        std::string title;
    };
    // The plans give each item its count: the socks are in Beach only, the hammer in Beach, Hike
    // and City, the shirt in none.
    plan(beach, socks, 1, 0);
    plan(beach, hammer, 1, 0);
    plan(hike, hammer, 1, 0);
    // Two planned and two packed still count as one affected list, so the hammer's total is 3, not
    // a sum of amounts.
    plan(city, hammer, 2, 2);
    save();
    // Attic and Cellar both hold items, so a third location is needed for the count of zero, which
    // uses the same text key as two or more.
    auto emptyPlace = location("Garage");
    save();
    const std::vector<TitleCase> cases = {
        {"item in no list", [&] { KITUtils::confirmDeleteEntry(shirt, root, anchor, recorder()); }, reallyItem},
        {"item in one list", [&] { KITUtils::confirmDeleteEntry(socks, root, anchor, recorder()); },
         reallyItem + "\n" + localizedFormat("TXT_NUMBER_OF_AFFECTED_LISTS_FORMATTER_ONE", {1})},
        {"item in three lists", [&] { KITUtils::confirmDeleteEntry(hammer, root, anchor, recorder()); },
         reallyItem + "\n" + localizedFormat("TXT_NUMBER_OF_AFFECTED_LISTS_FORMATTER_ZERO_OR_MORE", {3})},
        {"category", [&] { KITUtils::confirmDeleteCategory(clothes, root, anchor, recorder()); },
         localizedString("TXT_REALLY_DELETE_CATEGORY")},
        {"no category still asks", [&] { KITUtils::confirmDeleteCategory(nullptr, root, anchor, recorder()); },
         localizedString("TXT_REALLY_DELETE_CATEGORY")},
        {"location without items",
         [&] { KITUtils::confirmDeleteStorageLocation(emptyPlace, root, anchor, recorder()); },
         localizedFormat("TXT_REALLY_DELETE_STORAGELOCATION_FORMATTER_ZERO_OR_MORE", {0})},
        {"location with one item", [&] { KITUtils::confirmDeleteStorageLocation(attic, root, anchor, recorder()); },
         localizedFormat("TXT_REALLY_DELETE_STORAGELOCATION_FORMATTER_ONE", {1})},
        {"location with two items", [&] { KITUtils::confirmDeleteStorageLocation(cellar, root, anchor, recorder()); },
         localizedFormat("TXT_REALLY_DELETE_STORAGELOCATION_FORMATTER_ZERO_OR_MORE", {2})},
    };
    for (const auto& c : cases) {
        c.show();
        finishTransitions();
        auto sheet = stage.host.visibleAlert();
        // Stops the test before the null sheet would be used; the size check below does the same
        // for the two indexed actions.
        ASSERT_TRUE(sheet) << c.what;
        EXPECT_EQ(sheet->preferredStyle(), plat::ui::AlertStyle::actionSheet) << c.what;
        EXPECT_EQ(sheet->alertTitle(), c.title) << c.what;
        EXPECT_EQ(sheet->message(), std::nullopt) << c.what;
        ASSERT_EQ(sheet->actions().size(), 2u) << c.what;
        EXPECT_EQ(sheet->actions()[0]->title(), localizedString("TXT_DELETE")) << c.what;
        EXPECT_EQ(sheet->actions()[0]->style(), plat::ui::AlertActionStyle::destructive) << c.what;
        EXPECT_EQ(sheet->actions()[1]->title(), localizedString("TXT_CANCEL")) << c.what;
        EXPECT_EQ(sheet->actions()[1]->style(), plat::ui::AlertActionStyle::cancel) << c.what;
        // Cancelling reports false and changes nothing.
        choose("TXT_CANCEL");
        EXPECT_EQ(outcome->deleted, false) << c.what;
        EXPECT_FALSE(ctx()->hasChanges()) << c.what;
    }
    // The deleted value stays false from one case to the next, so the count has to show that the
    // sheets reported: eight cases, eight calls.
    EXPECT_EQ(outcome->calls, static_cast<int>(cases.size()));
    EXPECT_EQ(all<Entry>().size(), 3u);
    EXPECT_EQ(all<KITCategory>().size(), 2u);
    // Attic, Cellar and the added Garage.
    EXPECT_EQ(all<KITStorageLocation>().size(), 3u);
}

// The first three calls lack a presenter, the last two lack an object. A null category is left out
// because that sheet is shown all the same. Callers must not wait for the completion here, since
// it is never run.
TEST_F(DeleteTest, WithoutPresenterOrObjectNothingIsShownOrReported) {
    KITUtils::confirmDeleteEntry(shirt, nullptr, nullptr, recorder());
    KITUtils::confirmDeleteCategory(clothes, nullptr, nullptr, recorder());
    KITUtils::confirmDeleteStorageLocation(attic, nullptr, nullptr, recorder());
    KITUtils::confirmDeleteEntry(nullptr, root, nullptr, recorder());
    KITUtils::confirmDeleteStorageLocation(nullptr, root, nullptr, recorder());
    finishTransitions();
    EXPECT_EQ(stage.host.visibleAlert(), nullptr);
    EXPECT_EQ(outcome->calls, 0);
}

TEST_F(DeleteTest, DeletingAnItemResetsItsAmountRowsInTheListsCountedFirst) {
    auto beachRow = plan(beach, shirt, 3, 3);  // fully packed
    auto hikeRow = plan(hike, shirt, 2, 1);
    // City only packs the shirt: it is not among its planned items.
    city->addPackedEntriesObject(shirt);
    // The row is built by hand instead of through plan(), so City has an amount for the shirt
    // without planning it.
    auto cityRow = ctx()->insert<EntryAmount>();
    cityRow->setEntry(shirt);
    cityRow->setPackList(city);
    cityRow->setAmount(4);
    cityRow->setAmountPacked(2);
    save();

    KITUtils::confirmDeleteEntry(shirt, root, nullptr, recorder());
    finishTransitions();
    // A list that starts planning the item while the sheet is open is not counted.
    auto late = list("Late", 4);
    // This list and its row are still unsaved when the deletion runs, and the hasChanges check
    // below shows that its save covers them too.
    auto lateRow = plan(late, shirt, 5, 1);
    choose("TXT_DELETE");

    EXPECT_EQ(outcome->deleted, true);
    EXPECT_TRUE(shirt->isDeleted());
    EXPECT_FALSE(ctx()->hasChanges());
    // The rows go with the item; what they held last shows what the deletion did first.
    for (const auto& row : {beachRow, hikeRow}) {
        // Reset means amount 1 and nothing packed: Beach goes from 3 and 3, Hike from 2 and 1. The
        // City and late rows keep 4 and 2, and 5 and 1, because neither list was counted when the
        // sheet opened.
        EXPECT_EQ(row->amount(), 1);
        EXPECT_EQ(row->amountPacked(), 0);
    }
    EXPECT_EQ(cityRow->amount(), 4);
    EXPECT_EQ(cityRow->amountPacked(), 2);
    EXPECT_EQ(lateRow->amount(), 5);
    EXPECT_EQ(lateRow->amountPacked(), 1);
    EXPECT_FALSE(beach->packedEntriesContains(shirt));
    EXPECT_EQ(beach->selectedEntriesCount(), 0u);
}

// Unlike the deletion of a single item, this one resets rows in lists that do not plan the item.
// The hammer belongs to Tools, so its row serves as the control that must stay as it is.
TEST_F(DeleteTest, DeletingACategoryVisitsEveryListAndTheLocationsItEmpties) {
    auto beachRow = plan(beach, shirt, 3, 3);
    city->addPackedEntriesObject(socks);
    auto cityRow = ctx()->insert<EntryAmount>();
    cityRow->setEntry(socks);
    cityRow->setPackList(city);
    cityRow->setAmount(4);
    cityRow->setAmountPacked(2);
    auto hammerRow = plan(hike, hammer, 2, 1);
    save();

    KITUtils::confirmDeleteCategory(clothes, root, nullptr, recorder());
    finishTransitions();
    choose("TXT_DELETE");

    EXPECT_EQ(outcome->deleted, true);
    EXPECT_TRUE(clothes->isDeleted());
    EXPECT_TRUE(shirt->isDeleted());
    EXPECT_TRUE(socks->isDeleted());
    EXPECT_EQ(beachRow->amount(), 1);
    EXPECT_EQ(beachRow->amountPacked(), 0);
    // The category path visits lists that only pack an item too.
    EXPECT_EQ(cityRow->amount(), 1);
    EXPECT_EQ(cityRow->amountPacked(), 0);
    // Only the attic held nothing else; the hammer and its row stay.
    EXPECT_TRUE(attic->isDeleted());
    // The cellar loses the socks but still holds the hammer, so it is not empty.
    EXPECT_FALSE(cellar->isDeleted());
    EXPECT_FALSE(hammer->isDeleted());
    EXPECT_EQ(hammerRow->amount(), 2);
    EXPECT_EQ(hammerRow->amountPacked(), 1);
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(DeleteTest, WithoutACategoryConfirmingOnlySaves) {
    auto pending = list("Pending", 9);  // an unsaved change the save writes
    KITUtils::confirmDeleteCategory(nullptr, root, nullptr, recorder());
    finishTransitions();
    choose("TXT_DELETE");
    // True means that the user confirmed, not that an object was removed: with a null category the
    // counts below stay the same.
    EXPECT_EQ(outcome->deleted, true);
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_EQ(all<KITCategory>().size(), 2u);
    EXPECT_EQ(all<Entry>().size(), 3u);
    EXPECT_FALSE(pending->isDeleted());
}

// The mirror image of deleting a category: there emptied locations go too, here emptied categories
// do.
TEST_F(DeleteTest, DeletingALocationTakesItsItemsAndTheCategoriesTheyEmpty) {
    KITUtils::confirmDeleteStorageLocation(cellar, root, nullptr, recorder());
    finishTransitions();
    choose("TXT_DELETE");
    EXPECT_EQ(outcome->deleted, true);
    EXPECT_TRUE(cellar->isDeleted());
    EXPECT_TRUE(socks->isDeleted());
    EXPECT_TRUE(hammer->isDeleted());
    EXPECT_TRUE(tools->isDeleted());     // its only item was there
    EXPECT_FALSE(clothes->isDeleted());  // the shirt is in the attic
    EXPECT_FALSE(shirt->isDeleted());
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(DeleteTest, AFailedSaveStillReportsTheDeletionAndTellsTheUserOnce) {
    // Created before the sheet and held until the test ends, so it is in place when the save
    // fails.
    AlertingSyncPresenterInstalled alerts;
    KITUtils::confirmDeleteEntry(shirt, root, nullptr, recorder());
    finishTransitions();
    // Switched on only once the sheet is open, so the save that fails is the one made by the
    // deletion.
    KITCoreDataHelperSetSavesFailForTesting(true);
    choose("TXT_DELETE");
    EXPECT_EQ(outcome->deleted, true);
    // The front-most screen shows the store's alert once the sheet has gone, and no second one.
    stage.host.advance(kShowAlertRetryDelay + plat::ui::transition_duration::present);
    EXPECT_EQ(alertTitle(), localizedString("TXT_STORE_NOT_SAVED"));
    dismissAlert();
    // The same wait again gives a second alert the time it would need to appear; checking at once
    // would prove nothing.
    stage.host.advance(kShowAlertRetryDelay + plat::ui::transition_duration::present);
    EXPECT_EQ(alertTitle(), std::nullopt);
    // The deletion waits in the context and the next save writes it.
    EXPECT_TRUE(ctx()->hasChanges());
    // Must be off before the save below, which has to succeed for the waiting deletion to be
    // written.
    KITCoreDataHelperSetSavesFailForTesting(false);
    save();
    EXPECT_EQ(EntryDAO::findVisibleEntryByLocalizedName("Shirt", 1), nullptr);
}

TEST_F(DeleteTest, ListsContainingEntriesNamesEachListOnceInTheUsersOrder) {
    // City plans both items asked for and may appear only once, Hike plans neither and must be
    // missing. City is filled before Beach, so the expected result is not the order in which the
    // plans were made.
    plan(city, shirt, 1, 0);
    plan(city, socks, 1, 0);
    plan(beach, socks, 1, 0);
    plan(hike, hammer, 1, 0);
    save();
    auto names = [](const std::vector<HolidayListPtr>& lists) {
        std::vector<std::string> out;
        for (const auto& l : lists) out.push_back(l->name().value_or(""));
        return out;
    };
    EXPECT_EQ(names(KITUtils::listsContainingEntries({shirt, socks})), (std::vector<std::string>{"Beach", "City"}));
    // Renamed, the first list in the own order is the last by name.
    beach->setName("Zanzibar");
    save();
    // Mode 1 sorts by name, which puts City before the renamed Zanzibar; before the switch that
    // same list came first.
    SettingsManager::shared().setPacklistsSortingMode(1);
    EXPECT_EQ(names(KITUtils::listsContainingEntries({shirt, socks})), (std::vector<std::string>{"City", "Zanzibar"}));
    EXPECT_TRUE(KITUtils::listsContainingEntries({}).empty());
    // The single-item query keeps the order it is given.
    EXPECT_EQ(names(KITUtils::listsContainingEntry({city, hike, beach}, socks)),
              (std::vector<std::string>{"City", "Zanzibar"}));
}

TEST_F(DeleteTest, OnAPadTheSheetPointsAtItsItemOrElseAtTheScreen) {
    // Regular width and height stand for a pad, where the sheet is a popover and needs something
    // to point at.
    stage.host.setSizeClasses(plat::ui::SizeClass::regular, plat::ui::SizeClass::regular);
    finishTransitions();
    auto anchor = plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::trash);
    // The button is put on the root's toolbar and laid out first, so the popover has a visible
    // item as its anchor.
    root->setToolbarItems({anchor});
    finishTransitions();
    KITUtils::confirmDeleteEntry(shirt, root, anchor, recorder());
    finishTransitions();
    auto sheet = stage.host.visibleAlert();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->popoverPresentationController());
    EXPECT_EQ(sheet->popoverPresentationController()->barButtonItem(), anchor);
    choose("TXT_CANCEL");

    // The multi-delete has no item to point at: the sheet still shows.
    KITUtils::confirmDeleteEntry(shirt, root, nullptr, recorder());
    finishTransitions();
    ASSERT_TRUE(stage.host.visibleAlert());
    choose("TXT_CANCEL");
    // Both sheets were cancelled and each reported once, with or without an anchor.
    EXPECT_EQ(outcome->calls, 2);
}

}  // namespace
