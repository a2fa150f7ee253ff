// The item rows and planned-item rows of the pack screen, read back from the cells the table hands
// out: texts, the circle, swipes and taps, the amount field, the in-place refresh after a pack.
#include <gtest/gtest.h>

#include <tuple>

#include "base_screens/base_table_view_cell.h"
#include "editors/image_picker_view_controller.h"
#include "foundation/mass_formatter.h"
#include "foundation/text_tables.h"
#include "model/entry_amount.h"
#include "model/kit_category.h"
#include "model/shared_utils.h"
#include "pack/category_header_cell.h"
#include "pack/entry_cells.h"
#include "pack/entry_row_configurators.h"
#include "pack/pack_row_keys.h"
#include "platform/image/image.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/environment.h"
#include "platform/text/text.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "support/pack/pack_screen_fixture.h"
#include "support/pack/pack_screen_testing.h"

namespace {

using pack_test::PackScreenTest;
using plat::ui::IndexPath;

// Fixture for the row tests. Most tests follow one order: settings first, then list, category and
// items, plan() for the amounts, save(), push() of the screen, and rowOf() to fetch a drawn cell.
// The count mode is set before the push where the first drawing depends on it, and objects are
// saved before the screen reads them.
class EntryRowsTest : public PackScreenTest {
protected:
    // Runs before each test body, so a test that needs other values, such as the hint tests,
    // overrides them itself at its start.
    EntryRowsTest() {
        // The clock is pinned to one moment so that nothing depending on the time of day differs
        // between runs. The destructor resets it, because the setting is global and would
        // otherwise carry over into other tests.
        plat::text::Environment::setNow(1'780'000'000);
        // The count-mode hint has its own test.
        plat::rt::UserDefaults::standard().setBool(true, kPackCountModeHintShownKey);
        // Pack mode shows its groups open.
        SettingsManager::shared().setPackGroupExpandMode(1);
        // Preset like the hint's key above, since several tests pack the last piece of an item and
        // then go on working with the same screen.
        plat::rt::UserDefaults::standard().setBool(true, "KITItemFullyPackedInfoShown");
    }
    ~EntryRowsTest() override { plat::text::Environment::reset(); }

    // Puts the item on the list and, if an amount is given, adds the row that holds its amounts.
    // The packed set is a separate argument and is not derived from the numbers: a fully packed
    // item needs both, for example 3, 3, true.
    std::shared_ptr<EntryAmount> plan(const HolidayListPtr& l, const EntryPtr& e, std::optional<std::int64_t> amount,
                                      std::optional<std::int64_t> packed, bool inPackedSet = false) {
        // The item joins the planned set in every case, even with an amount of 0 or with no amount
        // row at all.
        l->addSelectedEntriesObject(e);
        if (inPackedSet) l->addPackedEntriesObject(e);
        // Only when both values are absent is there no row, and the caller gets null. With just
        // one of them given, the row exists and the other value stays absent.
        if (!amount && !packed) return nullptr;
        auto row = ctx()->insert<EntryAmount>();
        row->setAmount(amount);
        row->setAmountPacked(packed);
        // The row is tied to the item and to the list. Both links are needed, because
        // amountRowOf(item, list) looks it up by that pair.
        row->setEntry(e);
        row->setPackList(l);
        return row;
    }

    // The row of the cell class showing the item (its label starts with `name` or carries it after an
    // amount prefix), and its index path.
    // Plan mode and the inventory list show their groups closed: the category's opened.
    static void open(KITPackViewController& screen, const KITCategoryPtr& category) {
        // The assignment replaces the whole set, so any other group that was open is closed. The
        // fields are written directly, which draws nothing, hence the reload on the next line.
        fieldsOf(screen).expandedGroups = {*Group::ofObject(category)};
        screen.reloadTableData();
    }

    // Walks all sections and rows in order and returns the first match. Cell can be any cell class
    // with an entryLabel(). As a side effect the table is left scrolled to the row found, and each
    // rebuild of the table calls for a new lookup, since the row may have another cell by then.
    template <class Cell>
    std::pair<std::shared_ptr<Cell>, IndexPath> rowOf(KITPackViewController& screen, const std::string& name) {
        auto table = screen.tableView();
        table->layoutIfNeeded();
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRows(s); ++r) {
                // Only rows on screen have cells.
                table->scrollToRow({s, r}, plat::ui::TableScrollPosition::none, false);
                // Scrolling only moves the offset. The layout pass creates the cell for the row,
                // so cellForRow() has to come after it.
                table->layoutIfNeeded();
                // Category headers and rows of the other cell class fail the cast and are passed
                // over.
                if (auto cell = std::dynamic_pointer_cast<Cell>(table->cellForRow({s, r}))) {
                    const std::string text = cell->entryLabel()->text();
                    // For "Sock" this accepts "Sock", "3× Sock" and "Sock" followed by a line
                    // break and a caption. A longer name such as "Sock 12" does not match "Sock
                    // 1", because no open-ended prefix is accepted.
                    if (text == name || text.ends_with("\u00D7 " + name) || text.starts_with(name + "\n"))
                        return {cell, IndexPath{s, r}};
                }
            }
        // Not found is a null cell with a default index path. Callers check the cell before using
        // either value.
        return {nullptr, {}};
    }

    // Records the calls that go out to the services, so a test can tell whether a change was
    // passed on. As a member it is in place for the whole test body.
    testing_support::InstalledRecordingServices services;
};

// Draws one item per case and compares the whole row. Mode 1 counts up: the planned amount moves
// into the name and the circle shows the packed pieces. Mode 0 counts down: the name stays bare
// and the circle shows the pieces left. With 3 planned and 1 packed that is "3× Sock" with 1, or
// "Sock" with 2, and the ring stands at 1/3 either way.
TEST_F(EntryRowsTest, ItemRowShowsAmountsProgressAndStatus) {
    struct Case {
        const char* what;
        int countMode;
        std::optional<std::int64_t> amount, packed;  // both absent: no amount row
        bool inPackedSet;
        const char* shownName;
        const char* value;
        double progress;
        bool filled;  // count-down look: filled ring with white digits
        std::string status;
    };
    // The words are looked up at run time, so the expectations hold in whatever language the texts
    // are loaded.
    const std::string notPacked = localizedString("TXT_NOT_PACKED_FILTER");
    const std::string packed = localizedString("TXT_PACKED");
    const std::string all = localizedString("TXT_ALL_ITEMS_PACKED");
    // Edge cases to keep: an item without an amount row counts as one piece; a single piece drops
    // the numbers from its status and the amount from its name; a fully packed item counting down
    // shows its planned 3, not 0, and loses the filled look.
    const std::vector<Case> cases = {
        {"3/0 up", 1, 3, 0, false, "3\u00D7 Sock", "", 0, false, "0 " + packed},
        {"3/0 down", 0, 3, 0, false, "Sock", "3", 0, true, "3/3 " + notPacked},
        {"3/1 down", 0, 3, 1, false, "Sock", "2", 1.0 / 3, true, "2/3 " + notPacked},
        {"3/1 up", 1, 3, 1, false, "3\u00D7 Sock", "1", 1.0 / 3, false, "1 " + packed},
        {"full up", 1, 3, 3, true, "3\u00D7 Sock", "\u2713", 1, false, all},
        {"full down", 0, 3, 3, true, "Sock", "3", 1, false, all},
        {"full down, no row", 0, std::nullopt, std::nullopt, true, "Sock", "1", 1, false, all},
        {"1/0 up", 1, 1, 0, false, "Sock", "", 0, false, notPacked},
        {"1/0 down", 0, 1, 0, false, "Sock", "1", 0, true, notPacked},
        {"no row up", 1, std::nullopt, std::nullopt, false, "Sock", "", 0, false, notPacked},
        {"no row down", 0, std::nullopt, std::nullopt, false, "Sock", "1", 0, true, notPacked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty store, because all of them use the same names for list,
        // category and item. The objects must be made after the stack is set up again, since they
        // belong to it.
        KITCoreDataHelper::shared().resetForTesting();
        KITCoreDataHelper::shared().setupCoreDataStack();
        // Set before the push, because the row takes its look from the mode at the moment it is
        // drawn.
        SettingsManager::shared().setPackItemCountMode(c.countMode);
        auto l = list("Trip", 0);
        auto sock = item("Sock", cat("Clothes", 0));
        plan(l, sock, c.amount, c.packed, c.inPackedSet);
        save();
        auto screen = push(l);
        auto [cell, at] = rowOf<KITEntryTableViewCell>(*screen, c.shownName);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->entryLabel()->text(), c.shownName);
        auto circle = cell->checkmarkView();
        EXPECT_EQ(circle->valueLabel()->text(), c.value);
        EXPECT_NEAR(circle->progress(), c.progress, 1e-9);
        // The first drawing must set the ring without animation; only a pack on a visible row
        // animates it. A circle that never received a progress call passes too.
        EXPECT_FALSE(circle->progressCalls().empty() ? false : circle->progressCalls().back().animated);
        // The ring width, the border and the white digits change together: filled is width 3 with
        // no border, plain is width 2 with a border of 1.
        EXPECT_EQ(circle->lineWidth(), c.filled ? 3 : 2);
        EXPECT_EQ(circle->borderWidth(), c.filled ? 0 : 1);
        EXPECT_EQ(circle->valueLabel()->textColor() == plat::ui::Color::whiteColor(), c.filled);
        // The spoken label starts with the name as shown, prefix included, so counting up it reads
        // "3× Sock - " followed by the status.
        EXPECT_EQ(cell->entryLabel()->accessibilityLabel(), std::string(c.shownName) + " - " + c.status);
        // On a pack list the circle is visible and the select button hidden. The inventory rows
        // have it the other way round.
        EXPECT_FALSE(circle->isHidden());
        EXPECT_TRUE(cell->multiSelectButton()->isHidden());
        // The screen is taken down before the next round resets the store that its objects live
        // in.
        pop();
    }
}

// Records a merge or an import brings can say more packed than planned, or less than none: the row's
// circle and status and the group's status line (header, overview, widget and watch lists) all count
// the pieces left as planned minus packed, never below 0, and the packed pieces within the plan.
TEST_F(EntryRowsTest, PiecesLeftAreCountedOneWayInTheRowAndTheGroupsStatus) {
    // Only the pieces left are listed, and the test derives all other numbers from them.
    struct Case {
        std::int64_t planned, packed;
        std::int64_t left;  // the item's pieces left; its packed ones are planned - left
    };
    // The row and the group take their words from different lookups, so both pairs are fetched.
    const std::string notPacked = localizedString("TXT_NOT_PACKED_FILTER");
    const std::string packedWord = localizedString("TXT_PACKED");
    const std::string groupNotPacked = foundation::TextTables::shared().lookup("GUI", "TXT_NOT_PACKED_CATCELL");
    const std::string groupPacked = foundation::TextTables::shared().lookup("GUI", "TXT_PACKED");
    // The cases cover more packed than planned (2 and 3, 5 and 9), less than none (2 and -1), and
    // two ordinary ones. For 2 planned and 3 packed nothing is left, not -1; for -1 packed both
    // pieces are left, not three.
    for (const Case& c : std::vector<Case>{{2, 3, 0}, {2, 0, 2}, {3, 1, 2}, {2, -1, 2}, {5, 9, 0}}) {
        for (int countMode : {0, 1}) {
            SCOPED_TRACE(std::to_string(c.planned) + " planned, " + std::to_string(c.packed) + " packed, mode " +
                         std::to_string(countMode));
            KITCoreDataHelper::shared().resetForTesting();
            KITCoreDataHelper::shared().setupCoreDataStack();
            SettingsManager::shared().setPackItemCountMode(countMode);
            auto l = list("Trip", 0);
            auto clothes = cat("Clothes", 0);
            plan(l, item("Sock", clothes), c.planned, c.packed);
            // Its two missing pieces add 2 to the group's total and to its pieces left, and
            // nothing to the packed ones. With 3 planned and 1 packed beside it, the group reads
            // 4/5 counting down and 1/5 counting up.
            plan(l, item("Shirt", clothes), 2, 0);  // two pieces still missing beside it
            save();
            auto screen = push(l);
            auto [cell, at] = rowOf<KITEntryTableViewCell>(*screen, "Sock");
            ASSERT_TRUE(cell);
            // The packed count kept within the plan: 2 planned and 3 packed gives 2, while 2
            // planned and -1 packed gives 0.
            const std::int64_t packed = c.planned - c.left;
            // Counting up, zero or fewer packed pieces leave the circle empty instead of showing
            // 0. The item is not in the packed set here, so even 2 of 2 is expected as a digit and
            // not as the tick of a fully packed item.
            const std::string value =
                countMode == 1 ? (c.packed < 1 ? "" : std::to_string(packed)) : std::to_string(c.left);
            EXPECT_EQ(cell->checkmarkView()->valueLabel()->text(), value);
            EXPECT_NEAR(cell->checkmarkView()->progress(), static_cast<double>(packed) / c.planned, 1e-9);
            // Even with nothing left, the countdown status keeps its numbers here: 2 planned and 3
            // packed reads 0/2 and the "not packed" word, because the item was never added to the
            // packed set.
            const std::string status = countMode == 1
                                           ? std::to_string(packed) + " " + packedWord
                                           : std::to_string(c.left) + "/" + std::to_string(c.planned) + " " + notPacked;
            EXPECT_EQ(cell->entryLabel()->accessibilityLabel(), cell->entryLabel()->text() + " - " + status);
            const std::string total = std::to_string(c.planned + 2);
            const std::string group = countMode == 1 ? std::to_string(packed) + "/" + total + " " + groupPacked
                                                     : std::to_string(c.left + 2) + "/" + total + " " + groupNotPacked;
            // The group text is computed directly from the category and the list, without going
            // through the header cell, so it is checked against the same numbers as the row above.
            EXPECT_EQ(KITSharedUtils::groupStatusText(std::vector<plat::store::ObjectPtr>{clothes}, {}, l,
                                                      KITDisplayMode::pack, std::nullopt, std::nullopt, false, false),
                      group);
            pop();
        }
    }
}

TEST_F(EntryRowsTest, WeightAndLayout) {
    SettingsManager::shared().setPackItemCountMode(0);
    auto l = list("Trip", 0);
    auto clothes = cat("Clothes", 0);
    auto twice = item("Boot", clothes), none = item("Cap", clothes);
    // Weights are stored in grams while the formatter takes kilograms, so 250 here is compared as
    // 0.25 below.
    twice->setWeight(250);
    none->setWeight(0);
    plan(l, twice, 2, 0);
    plan(l, none, 1, 0);
    save();
    auto screen = push(l);
    auto [boot, at1] = rowOf<KITEntryTableViewCell>(*screen, "Boot");
    ASSERT_TRUE(boot);
    // The label shows the weight of one piece with the count in front, not the product: two boots
    // read "2×" and 250 g, not 500 g.
    EXPECT_EQ(boot->weightLabel()->text(), "2\u00D7 " + KITSharedUtils::massFormatter().stringFromKilograms(0.25));
    auto [cap, at2] = rowOf<KITEntryTableViewCell>(*screen, "Cap");
    ASSERT_TRUE(cap);
    // A weight of 0 stands for no weight, so the label is empty and shows no zero.
    EXPECT_EQ(cap->weightLabel()->text(), "");
    // No photo: the weight moves to the edge; no weight: no gap; labels after the circle.
    EXPECT_EQ(cap->imageWidthConstraint->constant(), 0);
    EXPECT_EQ(cap->weightLabelTrailingConstraint->constant(), 0);
    EXPECT_EQ(cap->weightLabelLeadingConstraint->constant(), 0);
    // With a weight present, a gap of 5 separates it from the name; without one the gap collapses
    // to 0, as checked for the cap.
    EXPECT_EQ(boot->weightLabelLeadingConstraint->constant(), 5);
    // 45 leaves room for the circle. With neither circle nor select button the inset shrinks to
    // 15, which the highlight test checks.
    EXPECT_EQ(cap->entryLabelLeftEdgeConstraint->constant(), 45);
}

TEST_F(EntryRowsTest, AppendedTextAndListsCaption) {
    auto e = item("Sock", cat("Clothes", 0));
    // The text may arrive with its own parentheses or without. Both forms must end in a single
    // pair of square brackets, never "[(wool)]".
    for (const std::string appended : {"(wool)", "wool"}) {
        KITDictionary row;
        row.set(ZRBaseTableViewKeyRowAppendedTextToItemText, appended);
        EXPECT_EQ(entryNameWithAppendedText(e, row), "Sock [wool]");
    }
    // A row dictionary without these keys leaves the name as it is and yields no caption at all,
    // which is different from an empty one.
    KITDictionary plain;
    EXPECT_EQ(entryNameWithAppendedText(e, plain), "Sock");
    EXPECT_FALSE(listsWithThisItemCaptionText(plain));

    KITDictionary row;
    // Each entry is an id and a list name joined by ":::". The split is at the first separator, so
    // "u2:::Hike ::: north" keeps "Hike ::: north" as the name. An entry without a separator is
    // left out and leaves no empty bullet.
    row.set(ZRBaseTableViewKeyRowListsWithThisItem,
            std::vector<std::string>{"u1:::Summer", "u2:::Hike ::: north", "broken"});
    EXPECT_EQ(listsWithThisItemCaptionText(row), std::optional<std::string>("\u2022 Summer\n\u2022 Hike ::: north"));
}

TEST_F(EntryRowsTest, AmountFieldReading) {
    // There are three kinds of result. Blank text is "not found", plain digits give the count, and
    // everything else is "not a number". Spaces are dropped at the ends only, so " 2 " is 2 but "3
    // 4" is refused. Signs and decimals are refused, not rounded or cut, and so is a 25-digit
    // text, which does not fit into 64 bits.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"", kAmountNotFound},
        {"  ", kAmountNotFound},
        {"0", 0},
        {"1", 1},
        {"5", 5},
        {" 2 ", 2},
        {"-3", kAmountNotANumber},
        {"+3", kAmountNotANumber},
        {"3.", kAmountNotANumber},
        {"3 pcs", kAmountNotANumber},
        {"3.5", kAmountNotANumber},
        {"3,5", kAmountNotANumber},
        {"3 4", kAmountNotANumber},
        {"abc", kAmountNotANumber},
        {"1234567890123456789012345", kAmountNotANumber},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseAmountText(text), expected) << text;
}

// Takes one item with 3 planned through two swipes in the same direction: 1 packed becomes 3, then
// 3 becomes 0. The second swipe clears the item and does not return to the earlier 1.
TEST_F(EntryRowsTest, SwipesPackAllAndUnpackThenReload) {
    SettingsManager::shared().setPackItemCountMode(0);
    auto l = list("Trip", 0);
    auto sock = item("Sock", cat("Clothes", 0));
    auto amounts = plan(l, sock, 3, 1);
    save();
    auto screen = push(l);
    auto [cell, at] = rowOf<KITEntryTableViewCell>(*screen, "Sock");
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->leftButtons().size(), 1u);
    // One piece of three is already packed, yet the button still offers all: the offer changes
    // only when nothing is left to pack.
    EXPECT_EQ(cell->leftButtons()[0]->currentTitle(), plat::text::capitalized(localizedString("TXT_ALL")));
    ASSERT_EQ(cell->rightButtons().size(), 1u);
    EXPECT_EQ(cell->rightButtons()[0]->currentTitle(), localizedString("TXT_EDIT_SHORT"));
    std::vector<std::string> actions;
    // The names are compared as a list, so their order counts too: packing comes before editing.
    // These actions mirror the two swipe buttons.
    for (const auto& a : cell->accessibilityCustomActions()) actions.push_back(a.name);
    EXPECT_EQ(actions,
              (std::vector<std::string>{localizedString("TXT_PACK_ALL_IN_ITEM"), localizedString("TXT_EDIT_ITEM")}));

    const int before = screen->reloads;
    ASSERT_TRUE(stage.host.swipeRow(screen->tableView(), at, plat::ui::SwipeDirection::leftToRight, true));
    // Checked before the clock moves on: the pack takes effect at once, and only the redrawing of
    // the row may come later.
    EXPECT_EQ(amounts->amountPacked(), 3);
    // The number and the packed set have to move together; the row's status depends on both.
    EXPECT_TRUE(l->packedEntriesContains(sock));
    // Lets the swipe finish and the delayed redraw of the row run.
    stage.host.advance(0.4);
    // The row is drawn again in place (its swipe now unpacks); the table is not rebuilt.
    EXPECT_EQ(screen->reloads, before);

    // The cell is looked up again, because a redrawn row need not keep the cell fetched before.
    auto [packedCell, at2] = rowOf<KITEntryTableViewCell>(*screen, "Sock");
    ASSERT_TRUE(packedCell);
    EXPECT_EQ(packedCell->leftButtons()[0]->currentTitle(), plat::text::capitalized(localizedString("TXT_NONE")));
    ASSERT_TRUE(stage.host.swipeRow(screen->tableView(), at2, plat::ui::SwipeDirection::leftToRight, true));
    EXPECT_EQ(amounts->amountPacked(), 0);
    EXPECT_FALSE(l->packedEntriesContains(sock));
    // Read from the cell without advancing the clock: the circle is already back to 3 pieces left
    // when the swipe returns.
    EXPECT_EQ(packedCell->checkmarkView()->valueLabel()->text(), "3");
    // The unpack has been saved, so nothing is left pending in the context.
    EXPECT_FALSE(ctx()->hasChanges());
    const int afterUnpack = screen->reloads;
    stage.host.advance(0.15);
    EXPECT_EQ(screen->reloads, afterUnpack);
    auto [unpackedCell, at3] = rowOf<KITEntryTableViewCell>(*screen, "Sock");
    ASSERT_TRUE(unpackedCell);
    EXPECT_EQ(unpackedCell->leftButtons()[0]->currentTitle(), plat::text::capitalized(localizedString("TXT_ALL")));
}

TEST_F(EntryRowsTest, InventoryRowsSelectAndEditOnlyWithoutSelection) {
    auto clothes = cat("Clothes", 0);
    auto a = item("A", clothes), b = item("B", clothes);
    save();
    // A null list opens the inventory, where items are selected and renamed and not packed.
    auto screen = push(nullptr);
    open(*screen, clothes);
    auto [cell, at] = rowOf<KITEntryTableViewCell>(*screen, "A");
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->checkmarkView()->isHidden());
    EXPECT_FALSE(cell->multiSelectButton()->isHidden());
    EXPECT_EQ(cell->entryLabelLeftEdgeConstraint->constant(), 45);
    EXPECT_TRUE(cell->leftButtons().empty());
    EXPECT_EQ(cell->rightButtons().size(), 1u);
    // With nothing selected the row can be renamed in place and has its edit button. Both go once
    // the item is selected, as checked further down.
    EXPECT_TRUE(cell->entryNameChangedBlock);
    EXPECT_FALSE(cell->tapEnabled());

    ASSERT_TRUE(stage.host.tap(cell->multiSelectButton()));
    // The vector must hold exactly this item, so selecting A must not bring in its neighbour B.
    EXPECT_EQ(screen->state().multiSelectItems(), std::vector<EntryPtr>{a});
    auto [selected, at2] = rowOf<KITEntryTableViewCell>(*screen, "A");
    ASSERT_TRUE(selected);
    EXPECT_TRUE(selected->multiSelectButton()->image(plat::ui::control_state::normal));
    // The selection is spoken as well as drawn, in the same "name - status" form the pack rows
    // use.
    EXPECT_EQ(selected->entryLabel()->accessibilityLabel(), "A - " + localizedString("TXT_SELECTED"));
    // While the item is selected, its swipe button, its screen reader action and its rename are
    // all withdrawn together.
    EXPECT_TRUE(selected->rightButtons().empty());
    EXPECT_TRUE(selected->accessibilityCustomActions().empty());
    EXPECT_FALSE(selected->entryNameChangedBlock);
    auto [other, at3] = rowOf<KITEntryTableViewCell>(*screen, "B");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->multiSelectButton()->image(plat::ui::control_state::normal));
}

// A table hands a cell from one row to another. If that happens with the rename field open, the
// typed name must go to the item it was typed for and must not end up on the new one.
TEST_F(EntryRowsTest, ReuseDuringARenameRenamesOnlyThatItem) {
    auto clothes = cat("Clothes", 0);
    auto a = item("A", clothes), b = item("B", clothes);
    save();
    auto screen = push(nullptr);
    open(*screen, clothes);
    auto [cell, at] = rowOf<KITEntryTableViewCell>(*screen, "A");
    ASSERT_TRUE(cell);
    cell->showEntryNameTextField();
    ASSERT_TRUE(cell->entryTextField()->isFirstResponder());
    // The trailing space is there on purpose: the name is stored without it.
    cell->entryTextField()->setText("Anorak ");
    // The row is handed to the other item while the field is open.
    cell->prepareForReuse();
    // A row dictionary with just the item in it is enough for the configurator. Calling it by hand
    // forces the handover onto this very cell and does not depend on which cell the table would
    // pick.
    KITDictionary row;
    row.set(ZRBaseTableViewKeyEntry, b);
    screen->cellConfiguratorForEntry()->configureCell(*screen->tableView(), cell, at, row);
    // Checked after both steps of the handover: A has the new name and B keeps its own, although
    // the cell now belongs to B.
    EXPECT_EQ(a->localizedName(), "Anorak");
    EXPECT_EQ(b->localizedName(), "B");
    EXPECT_TRUE(cell->entryTextField()->isHidden());
    EXPECT_EQ(cell->entryLabel()->text(), "B");
}

// Goes through the in-place refresh in stages: a tap that animates the circle, a change of count
// mode, a missing amount, and finally a pack while the screen reader runs.
TEST_F(EntryRowsTest, RefreshAfterOnePackAndNotWithTheScreenReader) {
    auto l = list("Trip", 0);
    auto sock = item("Sock", cat("Clothes", 0));
    plan(l, sock, 4, 0);
    save();
    SettingsManager::shared().setPackItemCountMode(0);
    auto screen = push(l);
    auto [cell, at] = rowOf<KITEntryTableViewCell>(*screen, "Sock");
    ASSERT_TRUE(cell);
    ASSERT_TRUE(stage.host.tap(cell->checkmarkView()));
    // The same cell is read right after the tap, with no new lookup: one of four packed leaves 3,
    // and the ring stands at 1/4.
    EXPECT_EQ(cell->checkmarkView()->valueLabel()->text(), "3");
    EXPECT_NEAR(cell->checkmarkView()->progress(), 0.25, 1e-9);
    // Unlike the first drawing of a row, which sets the ring directly, the change after a tap runs
    // as an animation.
    EXPECT_TRUE(cell->checkmarkView()->progressCalls().back().animated);

    SettingsManager::shared().setPackItemCountMode(1);
    screen->packEntryFromCell(sock, *screen->tableView(), at, false);
    EXPECT_EQ(cell->checkmarkView()->valueLabel()->text(), "2");

    // A row whose amount went missing is refreshed as one piece, and keeps it once the table is built:
    // the drawing itself writes nothing.
    auto amounts = KITSharedUtils::amountRowOf(sock, l);
    amounts->setAmount(std::nullopt);
    amounts->setAmountPacked(0);
    screen->updateEntryCellCheckmark(*screen->tableView(), at, sock);
    // The refresh treats the missing amount as one piece for display but must not store it. The
    // amount is still absent here.
    EXPECT_EQ(amounts->amount(), std::nullopt);
    EXPECT_EQ(cell->checkmarkView()->valueLabel()->text(), "");
    // The rebuild, unlike the refresh, writes the correction back, so the amount is 1 afterwards.
    screen->reloadTableData();
    EXPECT_EQ(amounts->amount(), 1);
    // The rebuild may have given the row another cell, so both variables are assigned anew before
    // they are used again.
    std::tie(cell, at) = rowOf<KITEntryTableViewCell>(*screen, "Sock");
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->checkmarkView()->valueLabel()->text(), "");
    // Back to 4 planned and 2 packed, so the next pack has room to go to 3.
    amounts->setAmount(4);
    amounts->setAmountPacked(2);

    stage.host.setVoiceOverRunning(true);
    // The number of progress calls and the text are noted before the pack. The amount then rises
    // to 3, while the visible circle receives no further call and keeps its old text.
    const auto calls = cell->checkmarkView()->progressCalls().size();
    const std::string shown = cell->checkmarkView()->valueLabel()->text();
    screen->packEntryFromCell(sock, *screen->tableView(), at, false);
    EXPECT_EQ(amounts->amountPacked(), 3);
    EXPECT_EQ(cell->checkmarkView()->progressCalls().size(), calls);
    EXPECT_EQ(cell->checkmarkView()->valueLabel()->text(), shown);
    stage.host.setVoiceOverRunning(false);
}

// After a pack tap only the rows showing the item are drawn again, in place, and they show what a
// whole rebuild would; a pack filter the item now leaves rebuilds the table without its row.
TEST_F(EntryRowsTest, APackTapRedrawsItsRowsInPlaceUnlessAFilterDropsTheItem) {
    struct Case {
        const char* what;
        KITFilterMode filter;
        std::int64_t amount, packed;
        bool stays;  // the row is still in the table afterwards
    };
    // In the first case the last piece is packed with no filter, so the row stays. In the second,
    // 3 planned and 1 packed becomes 2 packed, which still counts as not packed. In the third, 1
    // of 1 is packed and the item drops out of the filter.
    const Case cases[] = {
        {"no filter, the last piece", KITFilterMode::all, 2, 1, true},
        {"not packed filter, one piece of three", KITFilterMode::unPacked, 3, 1, true},
        {"not packed filter, the last piece", KITFilterMode::unPacked, 1, 0, false},
    };
    SettingsManager::shared().setPackCellTapMode(2);  // the circle packs
    SettingsManager::shared().setPackItemCountMode(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The store is not reset between these rounds, so list and category get names of their own
        // per case.
        auto l = list(std::string("Trip ") + c.what, 0);
        auto clothes = cat(std::string("Clothes ") + c.what, 0);
        auto sock = item("Sock", clothes), hat = item("Hat", clothes);
        plan(l, sock, c.amount, c.packed);
        // A second item with three missing pieces stays under each of the filters, so the group
        // keeps a row and a header to compare even when the sock leaves.
        plan(l, hat, 3, 0);
        save();
        auto screen = push(l);
        // The filter is written straight into the screen's fields, so the table has to be rebuilt
        // before it takes effect.
        fieldsOf(*screen).filterMode = c.filter;
        screen->reloadTableData();
        auto [cell, at] = rowOf<KITEntryTableViewCell>(*screen, "Sock");
        ASSERT_TRUE(cell);
        auto table = screen->tableView();
        // What the rows in view show: every circle's and every header's status.
        auto shown = [&] {
            // Pending layout is finished first, so that the visible rows and their cells are
            // current. Texts are collected in row order, which makes two snapshots comparable as
            // plain vectors.
            table->layoutIfNeeded();
            std::vector<std::string> out;
            for (const IndexPath& ip : table->indexPathsForVisibleRows()) {
                auto any = table->cellForRow(ip);
                if (auto e = std::dynamic_pointer_cast<KITEntryTableViewCell>(any))
                    out.push_back(e->entryLabel()->text() + ": " + e->checkmarkView()->valueLabel()->text());
                else if (auto h = std::dynamic_pointer_cast<KITCategoryHeaderTableCell>(any))
                    out.push_back(h->infoLabel()->text());
            }
            return out;
        };
        // Taken after the filter's rebuild, so the difference to the later snapshot comes from the
        // tap alone.
        const auto before = shown();
        const int reloads = screen->reloads;
        ASSERT_TRUE(stage.host.tap(cell->checkmarkView()));
        stage.host.advance(0.5);
        const auto after = shown();
        // The tap must have changed something visible; otherwise the comparison with the rebuild
        // below would prove nothing.
        EXPECT_NE(after, before);
        // Exactly one rebuild is allowed when the item leaves the filter, and none when it stays.
        EXPECT_EQ(screen->reloads - reloads, c.stays ? 0 : 1);
        const auto [sockNow, sockAt] = rowOf<KITEntryTableViewCell>(*screen, "Sock");
        EXPECT_EQ(sockNow != nullptr, c.stays);
        if (c.stays) {
            // Comparing the pointers shows that the row was redrawn and not replaced.
            EXPECT_EQ(sockNow, cell) << "the tapped row kept its cell";
        }
        // The full rebuild serves as the reference: whatever the in-place drawing left out, such
        // as the header's status, would show up as a difference.
        screen->reloadTableData();
        EXPECT_EQ(shown(), after) << "the rows drawn in place differ from a whole rebuild";
        pop();
    }
}

// Types an amount into a plan row, starting either from an unplanned item or from one with 2
// planned and 1 packed, and follows it through to the stored values, the save, the broadcast and
// the redrawn circle.
TEST_F(EntryRowsTest, PlanAmountEntries) {
    // The planned, amount and packed fields describe the state after the entry, not before it.
    struct Case {
        std::string typed;
        bool startPlanned;  // planned with 2, 1 packed; else unplanned
        bool planned;
        std::int64_t amount;
        std::int64_t packed;
        bool changed;  // saved, broadcast and reloaded
    };
    // Clearing the field or typing 0 takes a planned item off the list but keeps its amount row,
    // reset to 1 planned and 0 packed. From an unplanned item the same input does nothing. Typing
    // 5 over 2 keeps the 1 already packed, typing the same 2 again saves nothing, and refused text
    // leaves 2 and 1 as they were.
    const std::vector<Case> cases = {
        {"", false, false, 0, 0, false},    {"0", false, false, 0, 0, false},
        {"1", false, true, 1, 0, true},     {"5", false, true, 5, 0, true},
        {"-3", false, false, 0, 0, false},  {"3.", false, false, 0, 0, false},
        {" 4 ", false, true, 4, 0, true},   {"-1", true, true, 2, 1, false},
        {"3.5", false, false, 0, 0, false}, {"", true, false, 1, 0, true},
        {"0", true, false, 1, 0, true},     {"2", true, true, 2, 1, false},
        {"5", true, true, 5, 1, true},      {"3.5", true, true, 2, 1, false},
        {"3 4", true, true, 2, 1, false},   {"1234567890123456789012345", true, true, 2, 1, false},
    };
    // Counts the rounds and gives each list and item its own name.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + (c.startPlanned ? " from 2/1" : " from unplanned"));
        KITCoreDataHelper::shared().resetForTesting();
        KITCoreDataHelper::shared().setupCoreDataStack();
        // A name of its own: leaving a list whose name another list bears renames it with a question.
        auto l = list("Trip " + std::to_string(++n), 1);
        auto clothes = cat("Clothes", 0);
        const std::string name = "Sock " + std::to_string(n);
        auto sock = item(name, clothes);
        // The unplanned cases get no amount row at all, which is why their amount is expected as 0
        // when nothing was entered.
        if (c.startPlanned) plan(l, sock, 2, 1, false);
        save();
        auto screen = push(l);
        open(*screen, clothes);
        auto [cell, at] = rowOf<KITPlanEntryTableViewCell>(*screen, name);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->checkmarkView()->valueLabel()->text(), c.startPlanned ? "2" : "");
        // Emptied after the screen is up, so only calls caused by the typed amount are counted.
        services.log->clear();
        const int reloads = screen->reloads;
        // A tap on the circle changes the plan directly; the long press is what opens the amount
        // field.
        ASSERT_TRUE(stage.host.longPress(cell->checkmarkView()));
        ASSERT_TRUE(cell->amountEditTextField()->isFirstResponder());
        cell->amountEditTextField()->setText(c.typed);
        // Return ends the editing and commits the text. The reload may follow later, so the clock
        // is advanced before the results are read.
        ASSERT_TRUE(stage.host.pressReturn());
        stage.host.advance(0.4);
        EXPECT_EQ(l->selectedEntriesContains(sock), c.planned);
        // The row is null for an item that was never planned. The two checks below read that, and
        // an absent value, as 0.
        auto row = KITSharedUtils::amountRowOf(sock, l);
        EXPECT_EQ(row ? row->amount().value_or(0) : 0, c.amount);
        EXPECT_EQ(row ? row->amountPacked().value_or(0) : 0, c.packed);
        // Holds for every case: an accepted amount has been saved, and a refused or unchanged one
        // has left nothing half written.
        EXPECT_FALSE(ctx()->hasChanges());
        // The broadcast and the reload go together: both happen when something changed, and
        // neither happens otherwise.
        EXPECT_EQ(!services.calls().empty(), c.changed);
        EXPECT_EQ(screen->reloads > reloads, c.changed);
        // Text that is no plain count (its reading has its own table above) is refused with its message.
        const bool refused = parseAmountText(c.typed) == kAmountNotANumber;
        auto alert = stage.host.visibleAlert();
        EXPECT_EQ(alert ? alert->message() : std::nullopt,
                  refused ? std::optional<std::string>(localizedString("TXT_AMOUNT_NOT_A_NUMBER")) : std::nullopt);
        // The message has to be answered before the screen is used further, and the extra second
        // lets it disappear.
        if (alert) {
            ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_OK")));
            stage.host.advance(1);
        }
        // Looked up again, because an accepted amount has rebuilt the table.
        auto [after, at2] = rowOf<KITPlanEntryTableViewCell>(*screen, name);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->checkmarkView()->valueLabel()->text(), c.planned ? std::to_string(c.amount) : "");
        pop();
    }
}

// Follows one item through the circle's taps, from unplanned to 1 and then 2, and back off the
// list with a swipe. A second item shows how a planned amount of 0 is corrected.
TEST_F(EntryRowsTest, PlanRowCircleTapAndBackToZero) {
    auto l = list("Trip", 1);
    auto clothes = cat("Clothes", 0);
    auto sock = item("Sock", clothes), cap = item("Cap", clothes);
    // Planned with an amount of 0, a combination that the drawing of the table turns into 1, as
    // checked below on this same row object.
    auto zero = plan(l, cap, 0, 0);
    save();
    auto screen = push(l);
    open(*screen, clothes);
    // A planned row whose amount says 0 shows 1 and is corrected.
    auto [capCell, capAt] = rowOf<KITPlanEntryTableViewCell>(*screen, "Cap");
    ASSERT_TRUE(capCell);
    EXPECT_EQ(capCell->checkmarkView()->valueLabel()->text(), "1");
    EXPECT_EQ(zero->amount(), 1);
    ASSERT_EQ(capCell->leftButtons().size(), 1u);
    EXPECT_EQ(capCell->leftButtons()[0]->currentTitle(), localizedString("TXT_BACK_TO_0"));

    auto [cell, at] = rowOf<KITPlanEntryTableViewCell>(*screen, "Sock");
    ASSERT_TRUE(cell);
    // An unplanned item has nothing to set back, so it has no button on this side.
    EXPECT_TRUE(cell->leftButtons().empty());
    ASSERT_TRUE(stage.host.tap(cell->checkmarkView()));
    EXPECT_TRUE(l->selectedEntriesContains(sock));
    // The ring fills on the tapped cell at once, before the clock moves and the row is looked up
    // again.
    EXPECT_EQ(cell->checkmarkView()->progress(), 1.0);
    stage.host.advance(0.4);
    auto [again, at2] = rowOf<KITPlanEntryTableViewCell>(*screen, "Sock");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->checkmarkView()->valueLabel()->text(), "1");
    // On an item that is already planned, the tap adds one piece instead of removing it: 1 becomes
    // 2.
    ASSERT_TRUE(stage.host.tap(again->checkmarkView()));
    stage.host.advance(0.4);
    EXPECT_EQ(KITSharedUtils::amountRowOf(sock, l)->amount(), 2);

    auto [planned, at3] = rowOf<KITPlanEntryTableViewCell>(*screen, "Sock");
    ASSERT_TRUE(planned);
    ASSERT_TRUE(stage.host.swipeRow(screen->tableView(), at3, plat::ui::SwipeDirection::leftToRight, true));
    EXPECT_FALSE(l->selectedEntriesContains(sock));
    // The swipe takes the item off the list but leaves its amount row, set back from 2 to 1. The
    // planned set, not the presence of the row, tells whether an item is planned.
    EXPECT_EQ(KITSharedUtils::amountRowOf(sock, l)->amount(), 1);
    EXPECT_FALSE(ctx()->hasChanges());
}

TEST_F(EntryRowsTest, CountModeHintOnceAndOnlyWhenItCanShow) {
    // Takes back what the constructor set, so the hint is due on the first drawing.
    plat::rt::UserDefaults::standard().setBool(false, kPackCountModeHintShownKey);
    SettingsManager::shared().setPackItemCountMode(0);
    auto l = list("Trip", 0);
    plan(l, item("Sock", cat("Clothes", 0)), 2, 0);
    save();
    auto screen = push(l);
    stage.host.advance(1);
    // The key is set once the hint is on screen, before any answer is given.
    EXPECT_TRUE(plat::rt::UserDefaults::standard().boolForKey(kPackCountModeHintShownKey));
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_PACKITEMCOUNTMODE_CHOOSE_HINT_COUNTUP")));
    // The answer is stored as the count mode: choosing to count up turns 0 into 1.
    EXPECT_EQ(SettingsManager::shared().packItemCountMode(), 1);
}

TEST_F(EntryRowsTest, RenameInPlaceAcceptedAndRefused) {
    auto clothes = cat("Clothes", 0);
    clothes->setIntID(7);
    clothes->setShouldBeSaved(true);
    auto a = item("Anorak", clothes), b = item("Boot", clothes);
    a->setShouldBeSaved(true);
    b->setShouldBeSaved(true);
    save();
    auto screen = push(nullptr);
    open(*screen, clothes);
    auto [cell, at] = rowOf<KITEntryTableViewCell>(*screen, "Anorak");
    ASSERT_TRUE(cell);

    // The other item's name in other capitals: refused with an alert; the field stays until the row is
    // configured again.
    cell->showEntryNameTextField();
    // The field takes the place of the labels, and the swipe buttons are put aside for as long as
    // it is open.
    EXPECT_TRUE(cell->labelStackView()->isHidden());
    EXPECT_TRUE(cell->leftButtons().empty() && cell->rightButtons().empty());
    cell->entryTextField()->setText("boot");
    // Giving up the focus is what commits the name; no separate call to save is needed.
    cell->entryTextField()->resignFirstResponder();
    EXPECT_EQ(a->localizedName(), "Anorak");
    EXPECT_FALSE(cell->entryTextField()->isHidden());
    EXPECT_EQ(cell->rightButtons().size(), 1u);  // the parked buttons are back
    stage.host.advance(1);
    // The alert comes after a delay, so the clock is advanced before it is looked for. It has to
    // be closed before the second attempt.
    ASSERT_TRUE(screen->presentedViewController());
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_OK")));

    cell->showEntryNameTextField();
    // Spaces at the front and the line break at the end are both removed, while the space inside
    // the name stays.
    cell->entryTextField()->setText("  Rain coat\n");
    cell->entryTextField()->resignFirstResponder();
    EXPECT_EQ(a->localizedName(), "Rain coat");
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_TRUE(cell->entryTextField()->isHidden());
    EXPECT_FALSE(cell->labelStackView()->isHidden());
    // The label of the same cell already shows the new name, without a rebuild of the table by the
    // test.
    EXPECT_EQ(cell->entryLabel()->text(), "Rain coat");
}

// In this tap mode the whole row reacts and the circle has no handler of its own. A circle that
// still packed as well would count a single tap twice.
TEST_F(EntryRowsTest, TapModeOneLeavesTheCircleToTheScreen) {
    SettingsManager::shared().setPackCellTapMode(1);
    SettingsManager::shared().setPackItemCountMode(0);
    auto l = list("Trip", 0);
    auto clothes = cat("Clothes", 0);
    auto sock = item("Sock", clothes), cap = item("Cap", clothes);
    auto amounts = plan(l, sock, 3, 0);
    save();
    auto screen = push(l);
    auto [cell, at] = rowOf<KITEntryTableViewCell>(*screen, "Sock");
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->tapEnabled());
    EXPECT_FALSE(cell->checkmarkTappedBlock);
    // The row's tap packs, once: the circle adds no pack of its own.
    stage.host.tap(cell->checkmarkView());
    // Exactly 1 of 3: a second handler on the circle would have made it 2.
    EXPECT_EQ(amounts->amountPacked(), 1);
    pop();

    // The second half repeats the check on a planning list, with an item that is not on it yet.
    auto planList = list("Hike", 1);
    save();
    auto planScreen = push(planList);
    open(*planScreen, clothes);
    auto [planCell, planAt] = rowOf<KITPlanEntryTableViewCell>(*planScreen, "Cap");
    ASSERT_TRUE(planCell);
    EXPECT_FALSE(planCell->tapEnabled());
    stage.host.tap(planCell->checkmarkView());
    EXPECT_TRUE(planList->selectedEntriesContains(cap));
    // The tap created the amount row as well, with one planned piece.
    auto capAmount = KITSharedUtils::amountRowOf(cap, planList);
    ASSERT_TRUE(capAmount);
    EXPECT_EQ(capAmount->amount().value_or(0), 1);
    // The long press still opens the amount.
    ASSERT_TRUE(stage.host.longPress(planCell->checkmarkView()));
    EXPECT_TRUE(planCell->amountEditTextField()->isFirstResponder());
    // The digits are hidden while the field stands in their place, and they return once it loses
    // the focus.
    EXPECT_TRUE(planCell->checkmarkView()->valueLabel()->isHidden());
    planCell->amountEditTextField()->resignFirstResponder();
    EXPECT_FALSE(planCell->checkmarkView()->valueLabel()->isHidden());
}

TEST_F(EntryRowsTest, HighlightKeepsTheDigitsColourAndInsetsFollowWhatIsShown) {
    SettingsManager::shared().setPackItemCountMode(0);
    auto l = list("Trip", 0);
    // Three pieces left, counting down, gives the filled circle with white digits, which is the
    // look that highlighting must not spoil.
    plan(l, item("Sock", cat("Clothes", 0)), 3, 0);
    save();
    auto screen = push(l);
    auto [cell, at] = rowOf<KITEntryTableViewCell>(*screen, "Sock");
    ASSERT_TRUE(cell);
    auto value = cell->checkmarkView()->valueLabel();
    EXPECT_EQ(value->textColor(), plat::ui::Color::whiteColor());
    cell->setHighlighted(true);
    // While the row is highlighted the digits take the main colour of the table's scheme. Ending
    // the highlight must bring back white, not the ordinary text colour.
    EXPECT_EQ(value->textColor(), baseTableSchemeColor("main"));
    cell->setHighlighted(false);
    EXPECT_EQ(value->textColor(), plat::ui::Color::whiteColor());

    // Neither circle nor select button: the labels move to the edge.
    cell->setCheckmarkViewHidden(true);
    cell->multiSelectButton()->setHidden(true);
    // The insets are computed in the constraint pass, so that pass is requested and run by hand
    // before the value is read.
    cell->setNeedsUpdateConstraints();
    cell->updateConstraintsIfNeeded();
    EXPECT_EQ(cell->entryLabelLeftEdgeConstraint->constant(), 15);
}

TEST_F(EntryRowsTest, PhotoColumnAndItsPicker) {
    auto l = list("Trip", 0);
    auto clothes = cat("Clothes", 0);
    auto sock = item("Sock", clothes), cap = item("Cap", clothes);
    plat::image::Bitmap bitmap;
    bitmap.width = bitmap.height = 8;
    // Four bytes per pixel, so the 8 by 8 picture needs 256 bytes. The buffer has to match the
    // width and height set above.
    bitmap.rgba.assign(8 * 8 * 4, 200);
    sock->setImage(std::make_shared<const plat::image::Bitmap>(bitmap));
    plan(l, sock, 1, 0);
    plan(l, cap, 1, 0);
    save();
    auto screen = push(l);
    auto [cell, at] = rowOf<KITEntryTableViewCell>(*screen, "Sock");
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->imageButton()->image(plat::ui::control_state::normal));
    // With a photo the column is 40 wide, and the weight keeps a distance of 5 from it. Without
    // one both values are 0, as the layout test checks.
    EXPECT_EQ(cell->imageWidthConstraint->constant(), 40);
    EXPECT_EQ(cell->weightLabelTrailingConstraint->constant(), -5);
    ASSERT_TRUE(stage.host.tap(cell->imageButton()));
    stage.host.advance(1);
    // The picker is not presented directly but inside a navigation controller, so it has to be
    // fetched as that controller's top screen.
    auto navigation = std::dynamic_pointer_cast<plat::ui::NavigationController>(screen->presentedViewController());
    ASSERT_TRUE(navigation);
    auto picker = std::dynamic_pointer_cast<ImagePickerViewController>(navigation->topViewController());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->addCloseButton);
    EXPECT_EQ(picker->navigationItem()->leftBarButtonItem(), picker->closeButton());
    // The picker is closed and the transition finished before the next screen is pushed onto the
    // same navigation stack.
    screen->dismiss(false);
    stage.host.settle();

    // A plan row handed from an item with a photo to one without loses the photo and its tap.
    auto planScreen = push(list("Hike", 1));
    open(*planScreen, clothes);
    auto [planCell, planAt] = rowOf<KITPlanEntryTableViewCell>(*planScreen, "Sock");
    ASSERT_TRUE(planCell);
    EXPECT_TRUE(planCell->imageButtonTappedBlock);
    // The same handover as in the rename test: the cell is cleared for reuse and then configured
    // by hand for the other item.
    planCell->prepareForReuse();
    KITDictionary row;
    row.set(ZRBaseTableViewKeyEntry, cap);
    planScreen->cellConfiguratorForPlanEntry()->configureCell(*planScreen->tableView(), planCell, planAt, row);
    // The tap handler has to go along with the picture; one left behind would still belong to the
    // sock while the row shows the cap.
    EXPECT_FALSE(planCell->imageButtonTappedBlock);
    EXPECT_FALSE(planCell->imageButton()->image(plat::ui::control_state::normal));
    EXPECT_EQ(planCell->imageWidthConstraint->constant(), 0);
}

// Two deletions arrive one after the other while the photo picker is open. Only the one that
// concerns the picker's own item may close it.
TEST_F(EntryRowsTest, TheRowsPhotoPickerGoesWhenAMergeDeletesItsItem) {
    auto l = list("Trip", 0);
    auto clothes = cat("Clothes", 0);
    auto sock = item("Sock", clothes), cap = item("Cap", clothes);
    plat::image::Bitmap bitmap;
    bitmap.width = bitmap.height = 8;
    bitmap.rgba.assign(8 * 8 * 4, 200);
    sock->setImage(std::make_shared<const plat::image::Bitmap>(bitmap));
    plan(l, sock, 1, 0);
    plan(l, cap, 1, 0);
    save();
    auto screen = push(l);
    auto [cell, at] = rowOf<KITEntryTableViewCell>(*screen, "Sock");
    ASSERT_TRUE(cell);
    ASSERT_TRUE(stage.host.tap(cell->imageButton()));
    stage.host.advance(1);
    ASSERT_TRUE(screen->presentedViewController());
    // Stands for the end of a merge: the notification is posted, then queued work and closing
    // animations are given time. The deletion must be saved before this is called, so that the
    // screen finds the store in its final state.
    auto merged = [&] {
        plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
        stage.host.settle();
        stage.host.advance(1);
    };
    // Another item deleted elsewhere: the picker stays.
    ctx()->deleteObject(cap);
    save();
    merged();
    ASSERT_TRUE(screen->presentedViewController());
    // Its own item deleted: it goes, and the list's screen stays without the item.
    ctx()->deleteObject(sock);
    save();
    merged();
    // Only the picker goes. The list's screen below it stays on top of the navigation stack, and
    // its table no longer has a row for the item.
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_FALSE(rowOf<KITEntryTableViewCell>(*screen, "Sock").first);
}

TEST_F(EntryRowsTest, PlanRowActionsAndDeletedItems) {
    auto l = list("Trip", 1);
    auto clothes = cat("Clothes", 0);
    auto sock = item("Sock", clothes), cap = item("Cap", clothes);
    plan(l, sock, 2, 1, false);
    save();
    auto screen = push(l);
    open(*screen, clothes);
    // Collects the names in the order the view offers them, so the comparisons below check the
    // order too.
    auto names = [](const plat::ui::View& v) {
        std::vector<std::string> out;
        for (const auto& a : v.accessibilityCustomActions()) out.push_back(a.name);
        return out;
    };
    auto [capCell, capAt] = rowOf<KITPlanEntryTableViewCell>(*screen, "Cap");
    ASSERT_TRUE(capCell);
    // An item that is not planned offers only editing; taking it off the list appears once it is
    // planned.
    EXPECT_EQ(names(*capCell), std::vector<std::string>{localizedString("TXT_EDIT_ITEM")});
    auto [cell, at] = rowOf<KITPlanEntryTableViewCell>(*screen, "Sock");
    ASSERT_TRUE(cell);
    EXPECT_EQ(names(*cell),
              (std::vector<std::string>{localizedString("TXT_UNPLAN_ITEM"), localizedString("TXT_EDIT_ITEM")}));
    EXPECT_EQ(cell->leftButtons()[0]->buttonWidth(), 90);

    // Deleted meanwhile: the row's actions neither save nor tell anyone.
    ctx()->deleteObject(sock);
    services.log->clear();
    // The cell was drawn before the deletion and still offers the action. Performing it succeeds,
    // but it must notice that its item is gone and do nothing.
    ASSERT_TRUE(stage.host.performAccessibilityAction(cell, localizedString("TXT_UNPLAN_ITEM")));
    stage.host.advance(0.5);
    EXPECT_TRUE(services.calls().empty());
    // The deletion itself is the pending change. Had the action saved, it would have been written
    // and the context would be clean.
    EXPECT_TRUE(ctx()->hasChanges());
    // Discards the unsaved deletion, so the item is back before the fixture is taken down.
    ctx()->rollback();
}

TEST_F(EntryRowsTest, PlanRowWeightAndReuseWhileTypingAnAmount) {
    auto l = list("Trip", 1);
    auto clothes = cat("Clothes", 0);
    auto boot = item("Boot", clothes), cap = item("Cap", clothes);
    boot->setWeight(200);
    cap->setWeight(200);
    // Only the boot is planned. The cap has the same weight, so the two labels differ by the count
    // alone.
    plan(l, boot, 3, 0);
    save();
    auto screen = push(l);
    open(*screen, clothes);
    const std::string grams = KITSharedUtils::massFormatter().stringFromKilograms(0.2);
    auto [bootCell, bootAt] = rowOf<KITPlanEntryTableViewCell>(*screen, "Boot");
    auto [capCell, capAt] = rowOf<KITPlanEntryTableViewCell>(*screen, "Cap");
    ASSERT_TRUE(bootCell && capCell);
    // A planned item shows its count before the weight of one piece; an unplanned one shows the
    // bare weight.
    EXPECT_EQ(bootCell->weightLabel()->text(), "3\u00D7 " + grams);
    EXPECT_EQ(capCell->weightLabel()->text(), grams);

    // The row is handed to another item while its amount is being typed: the amount goes to the item
    // it was typed for.
    ASSERT_TRUE(stage.host.longPress(bootCell->checkmarkView()));
    bootCell->amountEditTextField()->setText("5");
    bootCell->prepareForReuse();
    // Clearing the cell for reuse commits the open amount, so the boot goes from 3 to 5 and is
    // saved without Return being pressed.
    EXPECT_EQ(KITSharedUtils::amountRowOf(boot, l)->amount(), 5);
    // The cap must not be planned by an amount that was typed for the boot.
    EXPECT_FALSE(l->selectedEntriesContains(cap));
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_TRUE(bootCell->amountEditTextField()->isHidden());
}

TEST_F(EntryRowsTest, TheCountModeHintWaitsWhileSomethingElseIsShown) {
    plat::rt::UserDefaults::standard().setBool(false, kPackCountModeHintShownKey);
    SettingsManager::shared().setPackItemCountMode(0);
    auto l = list("Trip", 0);
    plan(l, item("Sock", cat("Clothes", 0)), 2, 0);
    save();
    auto screen = screenFor(l);
    // Pushed by hand and not through push(), so that the other alert can be presented before the
    // hint gets its turn.
    navigation->pushViewController(screen, false);
    screen->present(plat::ui::AlertController::create("Busy", std::nullopt, plat::ui::AlertStyle::alert), false);
    stage.host.settle();
    screen->reloadTableData();
    stage.host.settle();
    // The key stays unset while the hint could not be shown; setting it here would mean the
    // question is never asked.
    EXPECT_FALSE(plat::rt::UserDefaults::standard().boolForKey(kPackCountModeHintShownKey));
    screen->dismiss(false);
    stage.host.settle();
    // With nothing presented any more, the next build of the rows brings the hint, and only now is
    // the key set.
    screen->reloadTableData();
    stage.host.advance(1);
    EXPECT_TRUE(plat::rt::UserDefaults::standard().boolForKey(kPackCountModeHintShownKey));
    auto hint = std::dynamic_pointer_cast<plat::ui::AlertController>(screen->presentedViewController());
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->message(), localizedString("TXT_PACKITEMCOUNTMODE_CHOOSE_HINT"));
}

// A field with the keyboard keeps it while rows come (a search being typed): the question how to count
// comes once the keyboard has gone, and then only once.
TEST_F(EntryRowsTest, TheCountModeHintWaitsWhileAFieldHasTheKeyboard) {
    SettingsManager::shared().setPackItemCountMode(0);
    auto l = list("Trip", 0);
    plan(l, item("Sock", cat("Clothes", 0)), 2, 0);
    save();
    auto screen = screenFor(l);
    navigation->pushViewController(screen, false);
    stage.host.settle();
    auto field = plat::ui::make<plat::ui::TextField>(plat::ui::Rect{0, 0, 200, 30});
    screen->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // Cleared only once the field has the keyboard. Until then the constructor's value keeps the
    // hint from coming up during the push.
    plat::rt::UserDefaults::standard().setBool(false, kPackCountModeHintShownKey);
    // Three rebuilds, each with a second to spare, give a wrongly timed question every chance to
    // appear. They also check that waiting questions do not pile up, since just one may follow
    // later.
    for (int rebuilds = 0; rebuilds < 3; ++rebuilds) {
        screen->reloadTableData();
        stage.host.advance(1);
    }
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_FALSE(plat::rt::UserDefaults::standard().boolForKey(kPackCountModeHintShownKey));

    // No rebuild follows here: the end of the editing alone has to bring the waiting question.
    ASSERT_TRUE(field->resignFirstResponder());
    stage.host.advance(1);
    auto hint = std::dynamic_pointer_cast<plat::ui::AlertController>(screen->presentedViewController());
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->message(), localizedString("TXT_PACKITEMCOUNTMODE_CHOOSE_HINT"));
    EXPECT_TRUE(plat::rt::UserDefaults::standard().boolForKey(kPackCountModeHintShownKey));
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_PACKITEMCOUNTMODE_CHOOSE_HINT_COUNTDOWN")));
    stage.host.advance(1);
    // The keyboard coming and going again asks nothing more.
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(field->resignFirstResponder());
    stage.host.advance(1);
    // The question has been answered, so a second round of the keyboard finds nothing waiting.
    EXPECT_FALSE(screen->presentedViewController());
}

// Rows drawn while the screen slides out (Back) ask nothing: the question would stay over the screen
// that comes back.
TEST_F(EntryRowsTest, AScreenOnItsWayOutDoesNotAskHowToCount) {
    plat::rt::UserDefaults::standard().setBool(false, kPackCountModeHintShownKey);
    SettingsManager::shared().setPackItemCountMode(0);
    auto l = list("Trip", 0);
    plan(l, item("Sock", cat("Clothes", 0)), 2, 0);
    save();
    auto screen = screenFor(l);
    navigation->pushViewController(screen, false);
    // The alert occupies the screen during its first drawing, so the hint is still unasked when
    // the way back begins.
    screen->present(plat::ui::AlertController::create("Busy", std::nullopt, plat::ui::AlertStyle::alert), false);
    stage.host.settle();
    screen->dismiss(false);
    stage.host.settle();
    // Popped with animation, so the screen is still sliding out when its rows are rebuilt on the
    // next line.
    navigation->popViewController(true);
    screen->reloadTableData();
    stage.host.advance(1);
    // The question was neither shown nor marked as shown, so it can still be asked the next time a
    // list is opened.
    EXPECT_FALSE(plat::rt::UserDefaults::standard().boolForKey(kPackCountModeHintShownKey));
    EXPECT_FALSE(navigation->presentedViewController());
}

}  // namespace
