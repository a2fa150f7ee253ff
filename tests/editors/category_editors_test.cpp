// The category picker cell, the category editor and the move-or-copy chooser through the Host, over a
// store with hidden and discarded items, items without a name, without a location and with photos.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/content_cells.h"
#include "base_screens/text_input_cells.h"
#include "editors/category_picker_cell.h"
#include "editors/category_view_controller.h"
#include "editors/items_move_or_copy_view_controller.h"
#include "foundation/settings_manager.h"
#include "model/category_dao.h"
#include "model/entry_dao.h"
#include "model/kit_storage_location_dao.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/label.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/switch.h"
#include "support/base_screens/cell_test_support.h"
#include "support/editors/editors_fixture.h"

using editorstest::EditorsTest;
using plat::ui::IndexPath;

namespace {

// Works three category screens by simulated taps, typing and wheel turns, and checks both what
// they show and what they leave in the store. CategoryStoreTest fills the store alike for the
// tests; on top of it one fixture shows the picker cell alone, one presents the category editor
// with a recording delegate, and one presents the move-or-copy chooser over a host that records
// the choice. Transitions and delays run on the stage's clock, so a helper has to finish them
// before a result is read. A new category comes into being only when its sheet is left, so those
// tests look at the delegate after leave(). The helper here turns categories into comparable names
// and marks a null instead of dereferencing it.
std::vector<std::string> names(const std::vector<KITCategoryPtr>& categories) {
    std::vector<std::string> out;
    for (const auto& c : categories) out.push_back(c ? c->localizedName().value_or("") : "<null>");
    return out;
}

// Three visible categories whose own order differs from their name order, and a hidden one.
class CategoryStoreTest : public EditorsTest {
protected:
    CategoryStoreTest() {
        // The numbers give the own order Tools, Clothes, Bags, while by name it is Bags, Clothes,
        // Tools. The first row alone thus tells which sorting was used.
        tools = category("Tools", 1);
        clothes = category("Clothes", 2);
        bags = category("Bags", 3);
        category("Secret", 4, /*hidden=*/true);
        attic = location("Attic");
        // Tent carries a location, a weight, a photo and notes, so a copy of it shows which of
        // these are taken over; the notes are not.
        tent = item("Tent", bags, attic);
        tent->setWeight(1200);
        tent->setImageData(plat::store::Data(std::vector<std::uint8_t>{0xFF, 0xD8, 0x01, 0x02}));
        tent->setNotes("pegs inside");
        // The counterpart without location or photo: copying has to cope with the empty values and
        // leave them empty.
        backpack = item("Backpack", bags, nullptr);
        // Bags now gets three items that a copy must leave out: one not to be saved, one hidden
        // and one without a name. Of its five items only Tent and Backpack qualify.
        auto removed = item("Old sack", bags, attic);
        removed->setShouldBeSaved(false);
        item("Hidden pouch", bags, attic, /*hidden=*/true);
        auto nameless = ctx()->insert<Entry>();
        nameless->setCategory(bags);
        nameless->setShouldBeSaved(true);
        // An item outside Bags. It would show up as a surplus copy if the wrong source category
        // were used.
        item("Shirt", clothes, attic);
        // Saved here so that later checks for unsaved changes see only what a screen did.
        save();
    }

    KITCategoryPtr tools, clothes, bags;
    KITStorageLocationPtr attic;
    EntryPtr tent, backpack;
};

// --- The picker cell ---

class PickerCellTest : public CategoryStoreTest {
protected:
    std::shared_ptr<KITCategoryPickerTableViewCell> showCell() {
        // Registered before the screen is shown, because the table makes its cell from the class
        // name given below.
        KITRegisterEditorCellClasses();
        screen = plat::ui::make<celltest::CellScreen>();
        screen->classes = {KITCategoryPickerTableViewCell::kCellClassName};
        screen->configure = [this](plat::ui::TableViewCell& cell, const IndexPath&) {
            if (auto* wheel = dynamic_cast<KITCategoryPickerTableViewCell*>(&cell))
                wheel->categoryChangedBlock = [this](const KITCategoryPtr& c) { picked.push_back(c); };
        };
        showShell(screen);
        finishTransitions();
        // Null when the row is missing or holds another kind of cell, so callers assert the result
        // first.
        return std::dynamic_pointer_cast<KITCategoryPickerTableViewCell>(
            screen->tableView()->cellForRow(IndexPath{0, 0}));
    }
    std::vector<std::optional<std::string>> titles(plat::ui::PickerView& wheel) {
        std::vector<std::optional<std::string>> out;
        // Goes one row past the end on purpose: with three categories it asks for rows 0 to 3, and
        // the last must have no title.
        for (int row = 0; row <= wheel.numberOfRows(0); ++row) out.push_back(wheel.titleForRow(row, 0));
        return out;
    }

    std::shared_ptr<celltest::CellScreen> screen;
    std::vector<KITCategoryPtr> picked;
};

TEST_F(PickerCellTest, ListsTheVisibleCategoriesInTheUsersSortingMode) {
    struct SortCase {
        int mode;
        std::vector<std::optional<std::string>> rows;  // and none past the end
    };
    for (const auto& c : std::vector<SortCase>{{0, {"Tools", "Clothes", "Bags", std::nullopt}},
                                               {1, {"Bags", "Clothes", "Tools", std::nullopt}}}) {
        // Set before the cell is made, since the wheel reads its categories once and would not
        // follow a later change.
        SettingsManager::shared().setCategorySortingMode(c.mode);
        auto cell = showCell();
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->selectionStyle(), plat::ui::CellSelectionStyle::none);
        EXPECT_EQ(titles(*cell->picker()), c.rows) << "mode " << c.mode;
        EXPECT_EQ(cell->picker()->selectedRow(0), 0);
    }
}

TEST_F(PickerCellTest, ReportsEveryPickIncludingTheRowAlreadyShown) {
    auto cell = showCell();
    ASSERT_TRUE(cell);
    // Row 0 is already selected when the wheel appears, yet picking it must still be reported. The
    // same goes for row 2 the second time, so picks 0, 2, 2 give Tools, Bags, Bags.
    ASSERT_TRUE(stage.host.pickRow(cell->picker(), 0));
    ASSERT_TRUE(stage.host.pickRow(cell->picker(), 2));
    ASSERT_TRUE(stage.host.pickRow(cell->picker(), 2));
    EXPECT_EQ(names(picked), (std::vector<std::string>{"Tools", "Bags", "Bags"}));
    // A category made afterwards is not on the wheel: it was read once.
    category("Zelte", 9);
    save();
    EXPECT_EQ(cell->picker()->numberOfRows(0), 3);
}

TEST_F(PickerCellTest, WithoutVisibleCategoriesTheWheelIsEmptyAndSilent) {
    // Hiding is enough to empty the wheel; the categories themselves stay in the store.
    for (const auto& c : CategoryDAO::fetchVisibleCategories()) c->setHidden(true);
    save();
    auto cell = showCell();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->picker()->numberOfRows(0), 0);
    // There is no row 0 to pick, so the stage refuses and the changed block is not called.
    EXPECT_FALSE(stage.host.pickRow(cell->picker(), 0));
    EXPECT_TRUE(picked.empty());
}

// --- The category editor ---

class RecordingCategoryDelegate : public KITCategoryViewControllerDelegate {
public:
    void categoryViewControllerDidSaveCategory(KITCategoryViewController&, const KITCategoryPtr& c) override {
        // The object is kept besides the text, so a test can examine the new category and its
        // items after the sheet is gone.
        saved.push_back(c);
        events.push_back("saved " + c->localizedName().value_or("<none>"));
    }
    void categoryViewControllerDidDeleteCategory(KITCategoryViewController&, const KITCategoryPtr& c) override {
        // The name is read during the call, so the expected text also checks that the category can
        // still be read at that moment.
        events.push_back("deleted " + c->localizedName().value_or("<none>"));
    }
    void categoryViewControllerShouldClose(KITCategoryViewController& controller) override {
        // For an existing category its stored name is recorded, for a new one the name typed so
        // far, as there is no category yet.
        events.push_back("close " + (controller.category ? controller.category->localizedName().value_or("<none>")
                                                         : controller.newName.value_or("<none>")));
    }
    std::vector<std::string> events;
    std::vector<KITCategoryPtr> saved;
};

class CategoryEditorTest : public CategoryStoreTest {
protected:
    CategoryEditorTest() { showRoot(); }

    // A null category opens the editor for a new one. The editor is given its category, delegate
    // and close button setting before it is presented.
    void open(const KITCategoryPtr& edited, bool closeButton = false) {
        editor = plat::ui::make<KITCategoryViewController>();
        editor->category = edited;
        editor->delegate = delegate;
        editor->addCloseButton = closeButton;
        nav = plat::ui::make<BaseNavigationController>(editor);
        nav->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
        root->present(nav, true);
        finishTransitions();
    }
    void leave() {
        // Dismissing the sheet is what makes the editor create a new category; nothing else in
        // these tests saves it.
        nav->dismiss(true);
        finishTransitions();
    }
    template <class Cell>
    std::shared_ptr<Cell> cellAt(int row) {
        // Null for a row that is absent or of another cell class, so the type asked for is part of
        // the check.
        return std::dynamic_pointer_cast<Cell>(editor->tableView()->cellForRow(IndexPath{0, row}));
    }
    // Replaces the whole name as a user would: tap, delete, type, return. With finish false the
    // field stays in editing, which leaves the rename undelivered. A failed assertion ends only
    // this helper, not the test.
    void typeName(const std::string& name, bool finish = true) {
        auto cell = cellAt<KITTextInputTableViewCell>(0);
        ASSERT_TRUE(cell);
        auto field = cell->inputTextField();
        ASSERT_TRUE(stage.host.tap(field));
        const auto length = field->text().size();
        // For "Bags" this deletes four times; the empty field of a new category skips the step.
        if (length) {
            ASSERT_TRUE(stage.host.deleteBackward(field, static_cast<int>(length)));
        }
        if (!name.empty()) {
            ASSERT_TRUE(stage.host.typeText(field, name));
        }
        if (finish) {
            ASSERT_TRUE(stage.host.pressReturn());
        }
        finishTransitions();
    }
    // The user flips the switch; the wheel's row follows after the delay.
    void flipSwitch() {
        auto cell = cellAt<KITLabelWithSwitchTableViewCell>(1);
        ASSERT_TRUE(cell);
        ASSERT_TRUE(stage.host.toggleSwitch(cell->cellSwitch()));
        // The table changes its rows only after this delay. Without moving the clock, the wheel's
        // row would not yet be there, or not yet gone.
        stage.host.advance(KITCategoryViewController::kSwitchReloadDelay);
        finishTransitions();
    }
    std::vector<std::string> visibleNames() { return names(CategoryDAO::fetchVisibleCategoriesByName()); }
    // The new category's items in the order they were numbered.
    static std::vector<EntryPtr> itemsByIntID(const KITCategoryPtr& c) {
        auto entries = c->entries();
        // Sorted so that the copies can be checked by position. An item without a number counts as
        // 0 and comes first.
        std::sort(entries.begin(), entries.end(),
                  [](const EntryPtr& a, const EntryPtr& b) { return a->intID().value_or(0) < b->intID().value_or(0); });
        return entries;
    }
    // Copies of Backpack and Tent, and nothing else, in name order.
    void expectCopiesOfBags(const KITCategoryPtr& copy) {
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->duplicated(), true);
        auto copies = itemsByIntID(copy);
        // Two of the five items in Bags: the discarded, hidden and nameless ones stay behind.
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(copies[0]->englishName(), "Backpack");
        EXPECT_EQ(copies[0]->storageLocation(), nullptr);
        EXPECT_EQ(copies[0]->imageData(), std::nullopt);
        EXPECT_EQ(copies[1]->englishName(), "Tent");
        EXPECT_EQ(copies[1]->storageLocation(), attic);
        EXPECT_EQ(copies[1]->imageData(), tent->imageData());
        EXPECT_EQ(copies[1]->weight(), 1200);
        // Tent's own notes say "pegs inside"; the copy starts without any, while weight, photo and
        // location are carried over.
        EXPECT_EQ(copies[1]->notes(), std::nullopt);
        for (const auto& e : copies) {
            EXPECT_EQ(e->shouldBeSaved(), true);
            EXPECT_NE(e->hidden(), true);
        }
        // The editor has to save the copies itself, since nothing after it would.
        EXPECT_FALSE(ctx()->hasChanges());
    }

    std::shared_ptr<RecordingCategoryDelegate> delegate = std::make_shared<RecordingCategoryDelegate>();
    std::shared_ptr<KITCategoryViewController> editor;
    std::shared_ptr<BaseNavigationController> nav;
};

TEST_F(CategoryEditorTest, ANewCategoryScreenHasTheNameAndSwitchRowsOnly) {
    open(nullptr, /*closeButton=*/true);
    EXPECT_EQ(editor->title(), localizedString("TXT_NEW_CATEGORY"));
    EXPECT_EQ(editor->tableView()->separatorStyle(), plat::ui::SeparatorStyle::none);
    EXPECT_EQ(editor->preferredContentSize().width, 580);
    EXPECT_EQ(editor->preferredContentSize().height, 430);
    // The wheel's row is not there yet: it comes as a third row once the switch is on.
    EXPECT_EQ(editor->tableView()->numberOfRows(0), 2);
    EXPECT_TRUE(editor->toolbarItems().empty());
    ASSERT_TRUE(editor->navigationItem()->leftBarButtonItem());
    EXPECT_EQ(editor->navigationItem()->leftBarButtonItem()->title(), localizedString("TXT_CLOSE"));
    auto name = cellAt<KITTextInputTableViewCell>(0);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->inputTextField()->placeholder(), localizedString("TXT_NAME_OF_CATEGORY"));
    EXPECT_EQ(name->inputTextField()->accessibilityHint(), localizedString("TXT_CHANGE_NAME_OF_CATEGORY"));
    auto toggle = cellAt<KITLabelWithSwitchTableViewCell>(1);
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->cellLabel()->text(), localizedString("TXT_DUPLICATE_ENTRIES_FROM_OTHER_CAT"));
    EXPECT_FALSE(toggle->cellSwitch()->isOn());
}

TEST_F(CategoryEditorTest, AnExistingCategoryShowsItsNameWithDuplicateAndTrash) {
    open(bags);
    EXPECT_EQ(editor->title(), localizedString("TXT_CATEGORY"));
    // The switch for copying from another category belongs to new categories, so an existing one
    // has the name row alone.
    EXPECT_EQ(editor->tableView()->numberOfRows(0), 1);
    EXPECT_EQ(cellAt<KITTextInputTableViewCell>(0)->inputTextField()->text(), "Bags");
    ASSERT_EQ(editor->toolbarItems().size(), 3u);
    EXPECT_EQ(editor->toolbarItems()[0], editor->duplicateItem);
    EXPECT_EQ(editor->duplicateItem->title(), localizedString("TXT_DUPLICATE"));
    EXPECT_EQ(editor->toolbarItems()[1]->systemItem(), plat::ui::BarButtonSystemItem::flexibleSpace);
    EXPECT_EQ(editor->toolbarItems()[2], editor->deleteButton);

    typeName("Luggage");
    EXPECT_EQ(bags->englishName(), "Luggage");
    // The rename is in the category as soon as return is pressed, so no pending name keeps the
    // sheet from being swiped away.
    EXPECT_FALSE(editor->isModalInPresentation());
    // Differs from Tools only in case and is still refused: names in use are compared without
    // regard to case. Bags keeps the last accepted name, Luggage.
    typeName("tools");
    EXPECT_EQ(alertMessage(), localizedString("TXT_CAT_WITH_NAME_ALREADY_AVAILABLE_RENAME"));
    dismissAlert();
    EXPECT_EQ(bags->englishName(), "Luggage");
    leave();
    // A rename alone is neither reported as saved nor as deleted.
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(CategoryEditorTest, AMergeShowsARenameAndClosesTheEditorOfADeletedCategory) {
    open(bags);
    // Another device renamed the category.
    bags->setEnglishName("Luggage");
    // The change is stored first and the merge announced afterwards. The open editor then has to
    // show the new name and stay on screen.
    save();
    mergeFinished();
    EXPECT_EQ(cellAt<KITTextInputTableViewCell>(0)->inputTextField()->text(), "Luggage");
    EXPECT_EQ(root->presentedViewController(), nav);
    // And then deleted it: the editor goes and brings nothing back.
    ctx()->deleteObject(bags);
    save();
    mergeFinished();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(delegate->events.empty());
    // The closing editor still had Luggage in its name field. Writing that back would bring the
    // deleted category to life again.
    EXPECT_EQ(CategoryDAO::findVisibleCategoryByLocalizedName("Luggage"), nullptr);
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(CategoryEditorTest, LeavingWithANewNameCreatesTheCategory) {
    open(nullptr);
    typeName("secret");  // only a hidden category has it
    // A new name that is not stored yet blocks the swipe, and the lookup below confirms that
    // typing alone creates nothing.
    EXPECT_TRUE(editor->isModalInPresentation());
    EXPECT_EQ(CategoryDAO::findVisibleCategoryByLocalizedName("secret"), nullptr);
    leave();
    ASSERT_EQ(delegate->events, std::vector<std::string>{"saved secret"});
    // The single event checked above was recorded together with its category, so the list has a
    // first element.
    auto created = delegate->saved.front();
    EXPECT_EQ(created->shouldBeSaved(), true);
    EXPECT_NE(created->duplicated(), true);
    EXPECT_EQ(created->entriesCount(), 0u);
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(CategoryEditorTest, ANameInUseIsRefusedOnTheFrontScreenAndEmptyNamesCreateNothing) {
    const auto before = visibleNames();
    open(nullptr);
    // Clashes with Clothes apart from case. Unlike the hidden Secret, a visible category blocks
    // the name.
    typeName("CLOTHES");
    leave();
    // The refusal appears only after the sheet is gone, so the clock runs on before the alert is
    // read.
    stage.host.advance(1.0);
    EXPECT_EQ(alertMessage(), localizedString("TXT_CAT_WITH_NAME_ALREADY_AVAILABLE_SAVE"));
    // The editor has left the screen by then and cannot present anything, so the alert must come
    // from the root.
    EXPECT_EQ(stage.host.visibleAlert()->presentingViewController(), stage.host.keyWindow()->rootViewController());
    dismissAlert();
    // A name of spaces alone counts as empty: no category, and no alert either.
    for (const std::string name : {"", "  "}) {
        open(nullptr);
        typeName(name);
        leave();
        // Waits as long as in the refused case, so that a late alert would be caught.
        stage.host.advance(1.0);
        EXPECT_EQ(stage.host.visibleAlert(), nullptr);
    }
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_EQ(visibleNames(), before);
}

TEST_F(CategoryEditorTest, TheSwitchCopiesTheSavedVisibleItemsOfTheCategoryOnTheWheel) {
    // By name the wheel starts on Bags, while Tools comes first in the own order.
    SettingsManager::shared().setCategorySortingMode(1);
    open(nullptr);
    typeName("Travel");
    flipSwitch();
    EXPECT_TRUE(editor->duplicate);
    // Nobody turned the wheel. Its first row counts as the choice, and by name that is Bags; in
    // the own order it would be Tools.
    EXPECT_EQ(editor->duplicateCategory, bags);
    ASSERT_EQ(editor->tableView()->numberOfRows(0), 3);
    auto wheel = cellAt<KITCategoryPickerTableViewCell>(2);
    ASSERT_TRUE(wheel);
    EXPECT_EQ(editor->catPickerCell, wheel);
    EXPECT_EQ(wheel->picker()->titleForRow(wheel->picker()->selectedRow(0), 0), "Bags");
    leave();
    ASSERT_EQ(delegate->saved.size(), 1u);
    expectCopiesOfBags(delegate->saved.front());
}

TEST_F(CategoryEditorTest, TheWheelChoosesTheSourceAndTurningTheSwitchOffCopiesNothing) {
    open(nullptr);
    typeName("Travel");
    flipSwitch();
    auto wheel = cellAt<KITCategoryPickerTableViewCell>(2);
    ASSERT_TRUE(wheel);
    EXPECT_EQ(editor->duplicateCategory, tools);  // the wheel's first row in the own order
    // Row 1 in the own order is Clothes, so the source moves on from the Tools it started with.
    ASSERT_TRUE(stage.host.pickRow(wheel->picker(), 1));
    EXPECT_EQ(editor->duplicateCategory, clothes);
    flipSwitch();
    EXPECT_FALSE(editor->duplicate);
    EXPECT_EQ(editor->tableView()->numberOfRows(0), 2);
    leave();
    ASSERT_EQ(delegate->saved.size(), 1u);
    // Clothes holds Shirt, so a copy made despite the switch being off would give 1 here.
    EXPECT_EQ(delegate->saved.front()->entriesCount(), 0u);
    EXPECT_NE(delegate->saved.front()->duplicated(), true);
}

TEST_F(CategoryEditorTest, TurningTheSwitchOnAgainReadsTheWheelItLeftAndTheRowTapActsAsTheSwitch) {
    open(nullptr);
    typeName("Travel");
    // A tap on the row flips the switch itself.
    ASSERT_TRUE(stage.host.tapRow(editor->tableView(), IndexPath{0, 1}));
    stage.host.advance(KITCategoryViewController::kSwitchReloadDelay);
    finishTransitions();
    EXPECT_TRUE(editor->duplicate);
    EXPECT_TRUE(cellAt<KITLabelWithSwitchTableViewCell>(1)->cellSwitch()->isOn());
    auto wheel = cellAt<KITCategoryPickerTableViewCell>(2);
    ASSERT_TRUE(wheel);
    // Moves away from the first row, so that the choice can be told from a fresh start on Tools.
    ASSERT_TRUE(stage.host.pickRow(wheel->picker(), 2));  // Bags
    ASSERT_TRUE(stage.host.tapRow(editor->tableView(), IndexPath{0, 1}));
    stage.host.advance(KITCategoryViewController::kSwitchReloadDelay);
    finishTransitions();
    EXPECT_FALSE(editor->duplicate);
    ASSERT_TRUE(stage.host.tapRow(editor->tableView(), IndexPath{0, 1}));
    // Read before the clock moves, when the wheel's row has not come back yet. The source is Bags
    // at once, not Tools from the first row, so the earlier wheel's choice was kept.
    EXPECT_EQ(editor->duplicateCategory, bags);
    stage.host.advance(KITCategoryViewController::kSwitchReloadDelay);
    finishTransitions();
    leave();
    ASSERT_EQ(delegate->saved.size(), 1u);
    expectCopiesOfBags(delegate->saved.front());
}

TEST_F(CategoryEditorTest, DuplicatingTwiceMeetsTheFirstCopysName) {
    open(bags);
    // The word in brackets depends on the language, so the expected name is put together from the
    // same text table.
    const std::string copyName = "Bags (" + localizedString("TXT_COPY_NOUN") + ")";
    ASSERT_TRUE(stage.host.tapBarItem(editor->duplicateItem));
    finishTransitions();
    EXPECT_EQ(alertTitle(), localizedString("TXT_DUPLICATE"));
    EXPECT_EQ(alertMessage(), localizedString("TXT_DUPLICATE_CATEGORY_AND_ITEMS"));
    // Cancelling must leave no trace, so the events are still empty before the second try.
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_CANCEL")));
    finishTransitions();
    EXPECT_TRUE(delegate->events.empty());

    ASSERT_TRUE(stage.host.tapBarItem(editor->duplicateItem));
    finishTransitions();
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_OK")));
    finishTransitions();
    ASSERT_EQ(delegate->events, std::vector<std::string>{"saved " + copyName});
    expectCopiesOfBags(delegate->saved.front());

    // The editor still shows Bags, not the copy, so the same name is formed again. It now belongs
    // to the first copy, and the second is refused without a further event.
    ASSERT_TRUE(stage.host.tapBarItem(editor->duplicateItem));
    finishTransitions();
    EXPECT_EQ(alertMessage(), localizedString("TXT_CAT_WITH_NAME_ALREADY_AVAILABLE_SAVE"));
    dismissAlert();
    EXPECT_EQ(delegate->events.size(), 1u);
}

TEST_F(CategoryEditorTest, DeletionIsReportedOnlyAfterConfirmingAndCloseDeliversTheRenameFirst) {
    open(bags, /*closeButton=*/true);
    // The field is still in editing when Close is tapped. The rename has to be delivered before
    // the delegate is called, or the event would read "close Bags".
    typeName("Luggage", /*finish=*/false);
    ASSERT_TRUE(stage.host.tapBarItem(localizedString("TXT_CLOSE")));
    finishTransitions();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"close Luggage"});
    EXPECT_EQ(bags->englishName(), "Luggage");

    // The delegate only records the wish to close, so the editor is still on screen and its delete
    // button can be used.
    ASSERT_TRUE(stage.host.tapBarItem(editor->deleteButton));
    finishTransitions();
    EXPECT_EQ(alertTitle(), localizedString("TXT_REALLY_DELETE_CATEGORY"));
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_CANCEL")));
    finishTransitions();
    EXPECT_EQ(delegate->events.size(), 1u);
    ASSERT_TRUE(stage.host.tapBarItem(editor->deleteButton));
    finishTransitions();
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_DELETE")));
    finishTransitions();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"close Luggage", "deleted Luggage"}));
    EXPECT_TRUE(bags->isDeleted());
    // The category's items go with it; Tent was not deleted on its own.
    EXPECT_TRUE(tent->isDeleted());
}

// --- The move-or-copy chooser ---

class ChooserHost : public screentest::KitbagProbe, public KITItemsMoveOrCopyViewControllerDelegate {
public:
    void itemsMoveOrCopyViewControllerDidChooseGroup(KITItemsMoveOrCopyViewController&,
                                                     const plat::store::ObjectPtr& group) override {
        // Records the group and does not dismiss, so a test can tell whether the chooser closes by
        // itself.
        chosen.push_back(group);
    }
    std::vector<plat::store::ObjectPtr> chosen;
};

class ChooserTest : public CategoryStoreTest {
protected:
    ChooserTest() {
        host = plat::ui::make<ChooserHost>();
        showShell(host);
        finishTransitions();
    }
    // Can be called repeatedly in one test, provided the former sheet was closed first. A null
    // preselect stands for no wish.
    void open(KITItemsMoveOrCopyProperty property, KITItemsMoveOrCopyMode mode, plat::store::ObjectPtr preselect) {
        chooser = plat::ui::make<KITItemsMoveOrCopyViewController>();
        chooser->moveOrCopyProperty = property;
        chooser->moveOrCopyMode = mode;
        chooser->delegate = host;
        chooser->groupToPreselect = std::move(preselect);
        nav = plat::ui::make<BaseNavigationController>(chooser);
        nav->setModalPresentationStyle(plat::ui::ModalPresentationStyle::formSheet);
        host->present(nav, true);
        finishTransitions();
    }
    std::optional<std::string> shownTitle() {
        // The title is read from the selected row, so it is empty when the wheel has no rows.
        auto wheel = chooser->picker();
        return wheel->titleForRow(wheel->selectedRow(0), 0);
    }
    std::vector<std::string> rowTitles() {
        std::vector<std::string> out;
        auto wheel = chooser->picker();
        for (int row = 0; row < wheel->numberOfRows(0); ++row) out.push_back(wheel->titleForRow(row, 0).value_or(""));
        return out;
    }
    // Compares with the sheet opened last, so it is false both when nothing is presented and when
    // something else is.
    bool shown() { return host->presentedViewController() == nav; }

    std::shared_ptr<ChooserHost> host;
    std::shared_ptr<KITItemsMoveOrCopyViewController> chooser;
    std::shared_ptr<BaseNavigationController> nav;
};

TEST_F(ChooserTest, AMergeReadsTheWheelsGroupsAgainAndKeepsItsGroup) {
    open(KITItemsMoveOrCopyProperty::category, KITItemsMoveOrCopyMode::move, bags);
    ASSERT_EQ(rowTitles(), (std::vector<std::string>{"Tools", "Clothes", "Bags"}));
    ASSERT_EQ(shownTitle(), "Bags");
    // Another device added a category before it and deleted one.
    auto books = category("Books", 0);
    // Tools was the first row and Books comes in with order 0, so the rows change on both counts
    // while Bags stays selected.
    ctx()->deleteObject(tools);
    save();
    mergeFinished();
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Books", "Clothes", "Bags"}));
    EXPECT_EQ(shownTitle(), "Bags");
    // The group on the wheel is deleted: the wheel starts where a fresh chooser would.
    ctx()->deleteObject(bags);
    save();
    mergeFinished();
    // Two rows are left, and the former row 2 no longer exists. The selection falls back to row 0,
    // Books, and the sheet stays open.
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"Books", "Clothes"}));
    EXPECT_EQ(shownTitle(), "Books");
    EXPECT_TRUE(shown());
}

TEST_F(ChooserTest, ShowsTheGroupsInTheUsersOrderAndStartsOnTheOneToPreselect) {
    auto cellar = location("Cellar");
    auto barn = location("Barn");
    // Own order Cellar, Attic, Barn against Attic, Barn, Cellar by name, so the two sortings
    // cannot be confused.
    cellar->setSortOrder(1);
    attic->setSortOrder(2);
    barn->setSortOrder(3);
    save();
    struct ChooserCase {
        const char* what;
        KITItemsMoveOrCopyProperty property;
        int sortingMode;
        plat::store::ObjectPtr preselect;
        std::vector<std::string> rows;
        std::string shown;
    };
    using P = KITItemsMoveOrCopyProperty;
    // The last three rows give the wheel nothing it can find: no group, a location among
    // categories, and a hidden category. In each case it starts on its first row, which is Bags
    // when sorted by name.
    const std::vector<ChooserCase> cases = {
        {"categories in own order", P::category, 0, clothes, {"Tools", "Clothes", "Bags"}, "Clothes"},
        {"categories by name", P::category, 1, clothes, {"Bags", "Clothes", "Tools"}, "Clothes"},
        {"categories, preselected last", P::category, 0, bags, {"Tools", "Clothes", "Bags"}, "Bags"},
        {"locations in own order", P::storageLocation, 0, barn, {"Cellar", "Attic", "Barn"}, "Barn"},
        {"locations by name", P::storageLocation, 1, barn, {"Attic", "Barn", "Cellar"}, "Barn"},
        {"no group to preselect", P::category, 0, nullptr, {"Tools", "Clothes", "Bags"}, "Tools"},
        {"a location where a category belongs", P::category, 0, attic, {"Tools", "Clothes", "Bags"}, "Tools"},
        {"a hidden category",
         P::category,
         1,
         CategoryDAO::findCategoryByLocalizedName("Secret"),
         {"Bags", "Clothes", "Tools"},
         "Bags"},
    };
    for (const auto& c : cases) {
        // Categories and locations have separate settings. Both are set before the chooser opens,
        // so a case need not care which one it uses.
        SettingsManager::shared().setCategorySortingMode(c.sortingMode);
        SettingsManager::shared().setStorageLocationSortingMode(c.sortingMode);
        open(c.property, KITItemsMoveOrCopyMode::move, c.preselect);
        EXPECT_EQ(rowTitles(), c.rows) << c.what;
        EXPECT_EQ(shownTitle(), c.shown) << c.what;
        // The sheet is closed in every round, as the next case presents its own chooser on the
        // same host.
        ASSERT_TRUE(stage.host.tapBarItem(localizedString("TXT_CANCEL"))) << c.what;
        finishTransitions();
        EXPECT_FALSE(shown()) << c.what;
    }
    EXPECT_TRUE(host->chosen.empty());
}

TEST_F(ChooserTest, TheScreenExplainsByPropertyAndModeAndCannotBeSwipedAway) {
    using P = KITItemsMoveOrCopyProperty;
    using M = KITItemsMoveOrCopyMode;
    struct TextCase {
        P property;
        M mode;
        const char* title;
        // Copying to a storage location has no explanation. Its row is still there, with an empty
        // label, so the wheel stays in row 1.
        std::optional<std::string> explanation;
    };
    for (const auto& c : std::vector<TextCase>{
             {P::category, M::move, "TXT_MOVE", localizedString("TXT_SELECT_CATEGORY_TO_MOVE")},
             {P::category, M::copy, "TXT_COPY", localizedString("TXT_SELECT_CATEGORY_TO_COPY")},
             {P::storageLocation, M::move, "TXT_MOVE", localizedString("TXT_SELECT_STORAGE_LOCATION_TO_MOVE")},
             {P::storageLocation, M::copy, "TXT_COPY", std::nullopt}}) {
        open(c.property, c.mode, nullptr);
        EXPECT_EQ(chooser->title(), localizedString(c.title));
        EXPECT_EQ(chooser->preferredContentSize().height, 360);
        EXPECT_FALSE(chooser->tableView()->isScrollEnabled());
        EXPECT_TRUE(chooser->isModalInPresentation());
        auto explanation = std::dynamic_pointer_cast<KITMultiLineLabelTableViewCell>(
            chooser->tableView()->cellForRow(IndexPath{0, 0}));
        ASSERT_TRUE(explanation);
        EXPECT_EQ(explanation->multiLineLabel()->text(), c.explanation.value_or(""));
        auto wheelCell = chooser->tableView()->cellForRow(IndexPath{0, 1});
        ASSERT_TRUE(wheelCell);
        // The chooser's own picker sits inside the second row, so picks made through picker() act
        // on the wheel that is shown.
        EXPECT_EQ(chooser->picker()->superview(), wheelCell->contentView());
        EXPECT_EQ(chooser->picker()->frame().height(), KITItemsMoveOrCopyViewController::kPickerHeight);
        // The swipe is refused and the sheet remains, so leaving takes the Cancel button.
        EXPECT_FALSE(stage.host.swipeDownSheet());
        ASSERT_TRUE(shown());
        ASSERT_TRUE(stage.host.tapBarItem(localizedString("TXT_CANCEL")));
        finishTransitions();
    }
}

TEST_F(ChooserTest, DoneReportsTheGroupOnTheWheelAndLeavesClosingToTheDelegate) {
    open(KITItemsMoveOrCopyProperty::category, KITItemsMoveOrCopyMode::copy, clothes);
    // Moves from the preselected Clothes to row 2, Bags, so the result must come from the wheel
    // and not from the preselection.
    ASSERT_TRUE(stage.host.pickRow(chooser->picker(), 2));
    ASSERT_TRUE(stage.host.tapBarItem("Save"));
    finishTransitions();
    ASSERT_EQ(host->chosen.size(), 1u);
    EXPECT_EQ(host->chosen.front(), bags);
    // A reported choice does not close the sheet. The delegate here does nothing, so the chooser
    // is still shown.
    EXPECT_TRUE(shown());
}

TEST_F(ChooserTest, WithoutAStoredLocationTheDefaultOneIsTheOnlyRow) {
    // Attic is deleted too, which leaves the store with no location at all.
    for (const auto& l : all<KITStorageLocation>()) ctx()->deleteObject(l);
    save();
    open(KITItemsMoveOrCopyProperty::storageLocation, KITItemsMoveOrCopyMode::move, nullptr);
    ASSERT_EQ(chooser->storageArray.size(), 1u);
    // The chooser supplies the default location itself, so the wheel is not empty and Done has a
    // group to report.
    EXPECT_EQ(chooser->storageArray.front()->defaultStorageLocation(), true);
    ASSERT_TRUE(stage.host.tapBarItem("Save"));
    finishTransitions();
    ASSERT_EQ(host->chosen.size(), 1u);
    // The very object on the wheel is handed over, not another one looked up later.
    EXPECT_EQ(host->chosen.front(), chooser->storageArray.front());
}

TEST_F(ChooserTest, WithoutACategoryDoneClosesAsCancelDoes) {
    for (const auto& c : CategoryDAO::fetchVisibleCategories()) c->setHidden(true);
    save();
    open(KITItemsMoveOrCopyProperty::category, KITItemsMoveOrCopyMode::move, nullptr);
    // Categories have no default to fall back on, unlike storage locations, so the wheel stays
    // empty.
    EXPECT_EQ(chooser->picker()->numberOfRows(0), 0);
    ASSERT_TRUE(stage.host.tapBarItem("Save"));
    finishTransitions();
    // With no row there is no group to report. The delegate is not called and could not close the
    // sheet, so the chooser dismisses itself.
    EXPECT_TRUE(host->chosen.empty());
    EXPECT_FALSE(shown());
}

}  // namespace
