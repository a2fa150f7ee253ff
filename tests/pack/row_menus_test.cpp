// The pack screen's header rows and row menus on a stage with a store: what the menus offer in each
// mode, what their actions and confirmations do and when the table reloads, the item photo preview,
// and the header cell's layout and rename field.
#include <gtest/gtest.h>

#include <filesystem>

#include "base_screens/base_table_view_cell.h"
#include "editors/category_view_controller.h"
#include "editors/image_preview_view_controller.h"
#include "foundation/localization.h"
#include "foundation/text_tables.h"
#include "model/entry_amount.h"
#include "model/list_packing.h"
#include "model/shared_utils.h"
#include "pack/category_header_cell.h"
#include "pack/entry_cells.h"
#include "pack/entry_row_configurators.h"
#include "pack/header_row_configurator.h"
#include "pack/pack_row_keys.h"
#include "pack/row_context_menus.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/environment.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/cell_registry.h"
#include "platform/ui/image.h"
#include "platform/ui/table_view.h"
#include "support/foundation/recording_extension_services.h"
#include "support/pack/pack_screen_fixture.h"

namespace {

using pack_test::PackScreenTest;
using plat::ui::IndexPath;
using Ids = std::vector<std::string>;

// Order matters here: the first three names are compared as a run and the last is looked up with
// back(), because it is recorded from queued work after the others. A new broadcast goes in at the
// place where it is really sent.
const std::vector<std::string> kMenuBroadcast = {"sendPacklistChanged", "sendMostCurrentPacklistDates",
                                                 "updateSpotlightIndex", "updateShortcutItemsOnMainActor"};

// A test creates its categories, items and lists, assigns clothing_ and tools_, saves, and then
// calls openScreen. The menus are then driven through longPress and choose, and time moves forward
// with stage.host.advance, since the reloads come after a delay.
class RowMenusTest : public PackScreenTest {
protected:
    // The clock is pinned to a fixed second, so edit dates change when a test moves the time and
    // not by chance.
    RowMenusTest() {
        plat::text::Environment::setNow(1'780'000'000);
        plat::rt::UserDefaults::standard().setBool(true, kPackCountModeHintShownKey);
        // The shared settings outlive a test: every grouping by category.
        auto& settings = SettingsManager::shared();
        settings.setPackGroupMode(0);
        settings.setPlanGroupMode(KITPlanGroupMode::categories);
        settings.setInventoryListGroupMode(KITInventoryListGroupMode::categories);
    }
    // Undoes setNow, so that a later test in the same process does not inherit the pinned clock.
    ~RowMenusTest() override { plat::text::Environment::reset(); }

    // Finds the row by the identity of its entry, not by name. Rows without an entry, such as
    // headers, give a null pointer and are passed over. If nothing matches, the expectation fails
    // without stopping the test and row {0, 0} is returned, so failures that follow on that row
    // are a consequence of this one.
    static IndexPath itemRow(KITPackViewController& screen, const EntryPtr& entry) {
        auto at = findRow(screen, [&](const KITDictionary& row) {
            const EntryPtr* e = row.get<EntryPtr>(ZRBaseTableViewKeyEntry);
            return e && *e == entry;
        });
        EXPECT_TRUE(at) << "item row";
        return at.value_or(IndexPath{0, 0});
    }
    // Long-presses the row as a person does; the open menu, none when the row offers none.
    std::shared_ptr<plat::ui::Menu> longPress(KITPackViewController& screen, const IndexPath& at) {
        // Null comes back in two cases: the host could not press the row, or no menu is showing
        // afterwards. Tests either assert on it or hand it to identifiers, which turns null into
        // an empty list.
        auto table = screen.tableView();
        if (!stage.host.longPressRow(table, at)) return nullptr;
        auto shown = table->shownContextMenu();
        return shown ? shown->menu : nullptr;
    }
    // The result is taken before settling and returned after it, so work queued by the action has
    // run when the caller looks at the data. Settling does not run the delayed table reload; tests
    // advance the clock for that.
    bool choose(KITPackViewController& screen, const std::string& identifier) {
        const bool chosen = stage.host.chooseMenuAction(screen.tableView(), identifier);
        stage.host.settle();
        return chosen;
    }
    // Lists the top level in menu order. A submenu adds its own identifier and its children are
    // not entered; elements of another type are skipped, and a null menu gives an empty list.
    static Ids identifiers(const std::shared_ptr<plat::ui::Menu>& menu) {
        Ids ids;
        if (!menu) return ids;
        for (const auto& element : menu->children()) {
            if (auto a = std::dynamic_pointer_cast<plat::ui::MenuAction>(element))
                ids.push_back(a->identifier());
            else if (auto m = std::dynamic_pointer_cast<plat::ui::Menu>(element))
                ids.push_back(m->identifier());
        }
        return ids;
    }
    // Puts the item on the list with its pieces. It joins the packed set just when nothing is
    // missing: 2 of 2 does, 1 of 3 does not. The helper takes nothing out of that set, so calling
    // it again with a lower packed count does not undo an earlier full packing.
    static void plan(const HolidayListPtr& l, const EntryPtr& e, std::int64_t amount, std::int64_t packed) {
        l->addSelectedEntriesObject(e);
        auto row = findOrCreateEntryAmount(e, l);
        row->setAmount(amount);
        row->setAmountPacked(packed);
        if (packed >= amount) l->addPackedEntriesObject(e);
    }
    // Everything open, so every row is on the table.
    std::shared_ptr<pack_test::CountingPackScreen> openScreen(const HolidayListPtr& l) {
        // Set before the push, so that the pack screen comes up with its groups open. In the other
        // modes the filter and the open groups are written into the screen's fields instead, and
        // these need a reload to reach the table. Tests that count reloads therefore read the
        // counter after this method has returned. A null list opens the inventory.
        SettingsManager::shared().setPackGroupExpandMode(1);
        auto screen = push(l);
        if (screen->state().displayMode() != KITDisplayMode::pack) {
            fieldsOf(*screen).filterMode = KITFilterMode::all;
            // A test that uses one category leaves the other null, and a null category must not be
            // wrapped in a Group.
            for (const KITCategoryPtr& c : {clothing_, tools_})
                if (c) fieldsOf(*screen).expandedGroups.insert(Group(c));
            screen->reloadTableData();
        }
        stage.host.settle();
        return screen;
    }

    // Null until the test assigns them. Assign them before openScreen, which opens the groups of
    // those it finds set.
    KITCategoryPtr clothing_, tools_;
    testing_support::InstalledRecordingServices services;
};

// Goes through pack mode, plan mode and the inventory with the same category. Menus are compared
// as whole ordered lists of identifiers, so an extra, missing or moved entry fails as well.
TEST_F(RowMenusTest, HeaderMenusOfferTheirEntriesByModeRowAndList) {
    clothing_ = cat("Clothing", 0);
    auto sock = item("Sock", clothing_);
    auto l = list("Trip", 0);
    plan(l, sock, 1, 0);
    save();

    // Pack mode: the list header has the two list entries under an empty title; a group has three.
    auto screen = openScreen(l);
    auto menu = longPress(*screen, listHeaderOf(*screen));
    ASSERT_TRUE(menu);
    EXPECT_EQ(identifiers(menu), (Ids{"Pack all in list__", "Unpack all in list__"}));
    EXPECT_EQ(menu->title(), "");
    stage.host.dismissMenu(screen->tableView());
    menu = longPress(*screen, headerOf(*screen, Group(clothing_)));
    ASSERT_TRUE(menu);
    EXPECT_EQ(identifiers(menu), (Ids{"Pack all in group__", "Unpack all in group__", "Edit group__"}));
    EXPECT_EQ(menu->title(), "Clothing");
    EXPECT_EQ(menu->actionWithIdentifier("Pack all in group__")->title(), "Pack all in this group");
    EXPECT_FALSE(menu->actionWithIdentifier("Edit group__")->image());
    stage.host.dismissMenu(screen->tableView());
    pop();

    // Plan mode: the group's three; the list header none.
    l->setLastDisplayMode(1);
    // The mode is written to the list before the screen opens, which is why the earlier screen is
    // popped and a new one pushed instead of switching the mode in place.
    screen = openScreen(l);
    menu = longPress(*screen, headerOf(*screen, Group(clothing_)));
    EXPECT_EQ(identifiers(menu), (Ids{"Plan all in group__", "Unplan all in group__", "Edit group__"}));
    stage.host.dismissMenu(screen->tableView());
    EXPECT_FALSE(longPress(*screen, listHeaderOf(*screen)));
    pop();

    // The inventory list: rename (only without a selection) and edit, with their symbols.
    screen = openScreen(nullptr);
    fieldsOf(*screen).expandedGroups.insert(Group(clothing_));
    screen->reloadTableData();
    stage.host.settle();
    menu = longPress(*screen, headerOf(*screen, Group(clothing_)));
    EXPECT_EQ(identifiers(menu), (Ids{"Rename__", "Edit group__"}));
    ASSERT_TRUE(menu && menu->actionWithIdentifier("Edit group__")->image());
    EXPECT_EQ(menu->actionWithIdentifier("Edit group__")->image()->name(), "gear");
    EXPECT_EQ(menu->actionWithIdentifier("Rename__")->image()->name(), "pencil");
    stage.host.dismissMenu(screen->tableView());
    // Selecting one item is enough to drop the rename entry from the group's menu. The field is
    // written directly, so the reload brings the table in line before the next long press.
    fieldsOf(*screen).multiSelectItems = {sock};
    screen->reloadTableData();
    stage.host.settle();
    EXPECT_EQ(identifiers(longPress(*screen, headerOf(*screen, Group(clothing_)))), (Ids{"Edit group__"}));
    stage.host.dismissMenu(screen->tableView());

    // The all-items group: no rename in the inventory; in plan mode the three, under an empty title.
    KITDictionary allItems;
    // The all-items group is tried without a row on the table: a hand-made dictionary with just
    // the group key goes straight to the configurator. The same dictionary serves again below for
    // the plan screen, after the inventory screen has been popped.
    allItems.set(ZRBaseTableViewKeyGroup, Group(screen->state().allItemsDummy()));
    auto configurator = screen->cellConfigurator();
    fieldsOf(*screen).multiSelectItems.clear();
    auto config = configurator->contextMenuForGroupRow(*screen->tableView(), {1, 0}, &allItems);
    ASSERT_TRUE(config);
    // The selection was cleared just before, so the missing rename entry comes from the group
    // itself and not from a selected item.
    EXPECT_EQ(identifiers(config->actionProvider()({})), (Ids{"Edit group__"}));
    pop();
    l->setLastDisplayMode(1);
    screen = openScreen(l);
    config = screen->cellConfigurator()->contextMenuForGroupRow(*screen->tableView(), {1, 0}, &allItems);
    ASSERT_TRUE(config);
    menu = config->actionProvider()({});
    EXPECT_EQ(identifiers(menu), (Ids{"Plan all in group__", "Unplan all in group__", "Edit group__"}));
    EXPECT_EQ(menu->title(), "");
    // Plan all plans nothing there, edit opens nothing.
    menu->actionWithIdentifier("Edit group__")->perform();
    stage.host.settle();
    EXPECT_FALSE(screen->presentedViewController());
    // No row, no menu.
    EXPECT_FALSE(screen->cellConfigurator()->contextMenuForGroupRow(*screen->tableView(), {1, 0}, nullptr));
}

// B has 1 of 3 pieces packed and D 0 of 2; A, C and E are not planned. Packing the group must
// raise B to 3 and D to 2 and leave the other three off the list, so the action fills what is
// planned and plans nothing new.
TEST_F(RowMenusTest, PackAllInGroupFillsThePlannedItemsAndHintsOnce) {
    clothing_ = cat("Clothing", 0);
    auto l = list("Trip", 0);
    std::vector<EntryPtr> items;
    for (const char* name : {"A", "B", "C", "D", "E"}) items.push_back(item(name, clothing_));
    plan(l, items[1], 3, 1);
    plan(l, items[3], 2, 0);
    save();
    auto screen = openScreen(l);
    const int before = screen->reloads;
    ASSERT_TRUE(longPress(*screen, headerOf(*screen, Group(clothing_))));
    ASSERT_TRUE(choose(*screen, "Pack all in group__"));
    for (int i : {1, 3}) {
        EXPECT_TRUE(KITSharedUtils::isEntryFullyPacked(items[i], l)) << i;
        EXPECT_TRUE(l->packedEntriesContains(items[i]));
    }
    for (int i : {0, 2, 4}) EXPECT_FALSE(l->selectedEntriesContains(items[i])) << i;
    // The hint, once.
    stage.host.advance(0.29);
    EXPECT_EQ(screen->reloads, before);
    stage.host.advance(0.02);
    EXPECT_EQ(screen->reloads, before + 1);
    // The hint is looked for after the reload. Once it has been answered, its flag is in the user
    // defaults, and that flag keeps the second run below quiet.
    stage.host.advance(1);
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), localizedString("TXT_ITEM_FULLY_PACKED_INFO"));
    EXPECT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_OK")));
    stage.host.advance(1);
    EXPECT_TRUE(plat::rt::UserDefaults::standard().boolForKey("KITItemFullyPackedInfoShown"));

    // A second run: no hint again.
    resetAllEntriesInGroup(KITDisplayMode::pack, items, screen, l);
    ASSERT_TRUE(longPress(*screen, headerOf(*screen, Group(clothing_))));
    ASSERT_TRUE(choose(*screen, "Pack all in group__"));
    EXPECT_TRUE(KITSharedUtils::isEntryFullyPacked(items[1], l));
    EXPECT_FALSE(stage.host.visibleAlert());
}

// Runs the four entries that ask before acting, each once cancelled and once confirmed, and checks
// the data, the delayed reload, the broadcasts and the save.
TEST_F(RowMenusTest, ResetsAskFirstAndReloadAfterTheirDelays) {
    clothing_ = cat("Clothing", 0);
    auto a = item("A", clothing_), b = item("B", clothing_);
    auto l = list("Trip", 1);
    plan(l, a, 2, 2);
    plan(l, b, 3, 1);
    save();

    // The mode is stored on the list before the screen opens, listHeader picks the list's own
    // header instead of the Clothing group, and delay is the time in seconds from the confirmation
    // to the reload.
    struct Case {
        const char* what;
        KITDisplayMode mode;
        bool listHeader;
        const char* entry;
        const char* message;
        double delay;
    };
    // Packing the whole list comes last for a reason: it puts B in the packed set, and plan does
    // not take an item out again. A case added after it would start with B still in that set
    // although its row says 1 of 3.
    const std::vector<Case> cases = {
        {"unplan all", KITDisplayMode::plan, false, "Unplan all in group__",
         "TXT_CONFIRMATION_SET_ALL_ITEMS_IN_CAT_AS_UNPLANNED", 0.3},
        {"unpack all in group", KITDisplayMode::pack, false, "Unpack all in group__",
         "TXT_CONFIRMATION_SET_ALL_ITEMS_IN_CAT_AS_UNPACKED", 0.3},
        {"clear all check marks", KITDisplayMode::pack, true, "Unpack all in list__", "TXT_REALLY_CLEAR_ALL_CHECKMARKS",
         0.1},
        {"pack all in list", KITDisplayMode::pack, true, "Pack all in list__", "TXT_REALLY_PACK_ALL", 0.3},
    };
    // Packing everything would otherwise be the first full packing here and could bring up the
    // one-time hint as a second alert.
    plat::rt::UserDefaults::standard().setBool(true, "KITItemFullyPackedInfoShown");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cancelling goes first, since it must leave everything as it was. The amounts are planned
        // anew in every pass because a confirmed pass before it has emptied or unplanned them.
        for (bool confirm : {false, true}) {
            plan(l, a, 2, 2);
            plan(l, b, 3, 1);
            save();
            l->setLastDisplayMode(static_cast<std::int64_t>(c.mode));
            save();
            // The pinned clock does not move by itself. Going 100 s forward makes the edit date
            // written on confirmation differ from the earlier one; with the same time the check
            // near the end of the loop could not tell a new date from an old one.
            plat::text::Environment::setNow(plat::text::Environment::now() + 100);
            const auto editedBefore = l->lastEditDate();
            auto screen = openScreen(l);
            // Cleared after the screen is open, so calls recorded during setup and opening do not
            // count towards the action. The reload counter is read here for the same reason.
            services.log->clear();
            const int before = screen->reloads;
            const IndexPath at = c.listHeader ? listHeaderOf(*screen) : headerOf(*screen, Group(clothing_));
            stage.host.advance(1);
            ASSERT_TRUE(longPress(*screen, at)) << confirm;
            ASSERT_TRUE(choose(*screen, c.entry));
            stage.host.advance(1);
            auto alert = stage.host.visibleAlert();
            ASSERT_TRUE(alert);
            EXPECT_TRUE(alert->title().empty());
            EXPECT_EQ(alert->message(), localizedString(c.message));
            // The size is asserted because both buttons are reached by index: 0 is the destructive
            // confirmation, 1 is cancel.
            ASSERT_EQ(alert->actions().size(), 2u);
            EXPECT_EQ(alert->actions()[0]->style(), plat::ui::AlertActionStyle::destructive);
            EXPECT_EQ(alert->actions()[1]->title(), localizedString("TXT_CANCEL"));
            ASSERT_TRUE(stage.host.chooseAlertAction(alert->actions()[confirm ? 0 : 1]));
            stage.host.settle();
            if (!confirm) {
                // A full second is longer than the longest delay in the table, so a reload wrongly
                // scheduled despite the cancel would show up here. A stays packed and B stays at 1
                // of 3.
                stage.host.advance(1);
                EXPECT_EQ(screen->reloads, before);
                EXPECT_TRUE(services.calls().empty());
                EXPECT_TRUE(l->packedEntriesContains(a));
                EXPECT_EQ(KITSharedUtils::amountRowOf(b, l)->amountPacked(), 1);
                pop();
                continue;
            }
            // Brackets the delay of the case by a hundredth of a second on either side: 0.3 is
            // checked at 0.29 and 0.31, 0.1 at 0.09 and 0.11.
            stage.host.advance(c.delay - 0.01);
            EXPECT_EQ(screen->reloads, before);
            stage.host.advance(0.02);
            EXPECT_EQ(screen->reloads, before + 1);
            const std::string what = c.entry;
            if (what == "Unplan all in group__") {
                for (const EntryPtr& e : {a, b}) {
                    EXPECT_FALSE(l->selectedEntriesContains(e));
                    EXPECT_FALSE(l->packedEntriesContains(e));
                    // Unplanning keeps the amount row and sets it back to 1 piece with none
                    // packed, so the earlier amounts of 2 and 3 are gone when the item is planned
                    // again.
                    auto row = KITSharedUtils::amountRowOf(e, l);
                    ASSERT_TRUE(row);
                    EXPECT_EQ(row->amount(), 1);
                    EXPECT_EQ(row->amountPacked(), 0);
                }
            } else if (what == "Pack all in list__") {
                EXPECT_TRUE(KITSharedUtils::isEntryFullyPacked(b, l));
                // B goes from 1 to 3 packed pieces, its full planned amount.
                EXPECT_EQ(KITSharedUtils::amountRowOf(b, l)->amountPacked(), 3);
            } else {
                // Both ways of unpacking end alike: the items stay planned with their amounts, so
                // B still has 3 pieces, and just the packed count and the packed set are emptied.
                for (const EntryPtr& e : {a, b}) {
                    EXPECT_TRUE(l->selectedEntriesContains(e));
                    EXPECT_FALSE(l->packedEntriesContains(e));
                    EXPECT_EQ(KITSharedUtils::amountRowOf(e, l)->amountPacked(), 0);
                }
                EXPECT_EQ(KITSharedUtils::amountRowOf(b, l)->amount(), 3);
            }
            // Announced last (the quick actions queued behind) and saved.
            std::vector<std::string> calls;
            // The shortcut update comes from queued work, so it is taken out here and its place is
            // checked separately below. An action may record other calls first, hence the
            // comparison with the last three.
            for (const std::string& call : services.calls())
                if (call != kMenuBroadcast.back()) calls.push_back(call);
            // Fatal on purpose: with fewer than three calls, end() - 3 would point before the
            // start of the vector.
            ASSERT_GE(calls.size(), 3u);
            EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
                      std::vector<std::string>(kMenuBroadcast.begin(), kMenuBroadcast.end() - 1));
            EXPECT_EQ(services.calls().back(), kMenuBroadcast.back());
            EXPECT_NE(l->lastEditDate(), editedBefore);
            // No pending changes in the context means that the action has saved its own edits.
            EXPECT_FALSE(ctx()->hasChanges());
            pop();
        }
    }
}

// A starts with 4 planned pieces and B is not on the list. Planning the group asks no question, so
// the data is checked right after the choice: B arrives with 1 piece.
TEST_F(RowMenusTest, PlanAllInGroupPlansSavesAndBroadcasts) {
    clothing_ = cat("Clothing", 0);
    auto a = item("A", clothing_), b = item("B", clothing_);
    auto l = list("Trip", 1);
    plan(l, a, 4, 0);
    save();
    auto screen = openScreen(l);
    services.log->clear();
    const int before = screen->reloads;
    ASSERT_TRUE(longPress(*screen, headerOf(*screen, Group(clothing_))));
    ASSERT_TRUE(choose(*screen, "Plan all in group__"));
    EXPECT_TRUE(l->selectedEntriesContains(b));
    EXPECT_EQ(KITSharedUtils::amountRowOf(b, l)->amount(), 1);
    // An item already planned keeps its amount.
    EXPECT_EQ(KITSharedUtils::amountRowOf(a, l)->amount(), 4);
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_TRUE(l->lastEditDate().has_value());
    // The whole log is compared here, with no other call allowed. That works because it was
    // cleared after opening and because choose settles, so the queued last call is already in it.
    EXPECT_EQ(services.calls(), kMenuBroadcast);
    stage.host.advance(0.31);
    EXPECT_EQ(screen->reloads, before + 1);
}

TEST_F(RowMenusTest, ItemMenusByPackStateAndTheirActions) {
    clothing_ = cat("Clothing", 0);
    auto some = item("Some", clothing_), none = item("None", clothing_), full = item("Full", clothing_);
    auto l = list("Trip", 0);
    plan(l, some, 3, 1);
    plan(l, none, 1, 0);
    plan(l, full, 2, 2);
    save();
    auto screen = openScreen(l);

    // The entries follow the packed count: 1 of 3 offers both pack and unpack, 0 of 1 has nothing
    // to unpack, and 2 of 2 has nothing left to pack. Remove and edit are offered in all three
    // states.
    struct Case {
        EntryPtr entry;
        Ids ids;
    };
    const std::vector<Case> cases = {
        {some, {"pack item", "unpack item", "re ove item", "Edit item"}},
        {none, {"pack item", "re ove item", "Edit item"}},
        {full, {"unpack item", "re ove item", "Edit item"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.entry->localizedName());
        auto menu = longPress(*screen, itemRow(*screen, c.entry));
        EXPECT_EQ(identifiers(menu), c.ids);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->title(), *c.entry->localizedName());
        // No photo: the row itself is the preview.
        EXPECT_FALSE(screen->tableView()->shownContextMenu()->preview);
        stage.host.dismissMenu(screen->tableView());
    }

    // Pack item: all pieces; unpack item: nothing packed, still planned. Both reload 0.3 s later.
    const int before = screen->reloads;
    ASSERT_TRUE(longPress(*screen, itemRow(*screen, some)));
    ASSERT_TRUE(choose(*screen, "pack item"));
    EXPECT_EQ(KITSharedUtils::amountRowOf(some, l)->amountPacked(), 3);
    EXPECT_TRUE(l->packedEntriesContains(some));
    stage.host.advance(0.31);
    EXPECT_EQ(screen->reloads, before + 1);
    stage.host.advance(1);
    // This is the first item packed in full here, so the one-time hint comes up. It is answered
    // before the next long press, and the extra second lets it go away.
    EXPECT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_OK")));
    stage.host.advance(1);
    ASSERT_TRUE(longPress(*screen, itemRow(*screen, full)));
    ASSERT_TRUE(choose(*screen, "unpack item"));
    EXPECT_EQ(KITSharedUtils::amountRowOf(full, l)->amountPacked(), 0);
    EXPECT_FALSE(l->packedEntriesContains(full));
    EXPECT_TRUE(l->selectedEntriesContains(full));
    stage.host.advance(0.31);
    // The count runs on from the same starting value: one reload for packing and one for
    // unpacking. The cancelled removal below must leave it at two.
    EXPECT_EQ(screen->reloads, before + 2);

    // Remove, cancelled: nothing changes, no reload.
    ASSERT_TRUE(longPress(*screen, itemRow(*screen, none)));
    ASSERT_TRUE(choose(*screen, "re ove item"));
    stage.host.advance(1);
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->preferredStyle(), plat::ui::AlertStyle::alert);
    ASSERT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_CANCEL")));
    stage.host.advance(1);
    EXPECT_TRUE(l->selectedEntriesContains(none));
    EXPECT_EQ(screen->reloads, before + 2);

    // Edit item: the editor at the row.
    ASSERT_TRUE(longPress(*screen, itemRow(*screen, none)));
    ASSERT_TRUE(choose(*screen, "Edit item"));
    // The editor is presented inside a navigation controller, so it is reached as the first
    // controller of that stack. A controller of another type makes the cast null and the assertion
    // stops the test.
    auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(screen->presentedViewController());
    ASSERT_TRUE(nav);
    auto editor = std::dynamic_pointer_cast<KITEntryViewController>(nav->viewControllers().front());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->entry, none);
}

// The starting state contradicts itself: the item is in the packed set while its row says 0 of 3.
// plan does not produce this, so the item is added to the set by hand. Building the menu writes to
// the data: it raises the packed count to 1, and the item then gets the menu of a partly packed
// one, with both pack and unpack.
TEST_F(RowMenusTest, BuildingThePackMenuRepairsAPackedZero) {
    clothing_ = cat("Clothing", 0);
    auto old = item("Old", clothing_);
    auto l = list("Trip", 0);
    plan(l, old, 3, 0);
    l->addPackedEntriesObject(old);
    save();
    auto screen = openScreen(l);
    auto menu = longPress(*screen, itemRow(*screen, old));
    EXPECT_EQ(identifiers(menu), (Ids{"pack item", "unpack item", "re ove item", "Edit item"}));
    EXPECT_EQ(KITSharedUtils::amountRowOf(old, l)->amountPacked(), 1);
}

// The submenu's title is a text of each language, not one language's words in every language.
TEST(RowMenuTexts, OpenInListTitleIsTranslatedInEveryLanguage) {
    const std::filesystem::path dir = plat::rt::bundle::resourcesDir() / "texts";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"en", "Open in List\u2026"}, {"de", "In Liste \u00F6ffnen\u2026"}, {"tr", "Listede a\u00E7\u2026"}};
    for (const auto& [language, title] : cases) {
        SCOPED_TRACE(language);
        foundation::TextTables tables(dir, {language});
        // Makes sure the table was really loaded in the language asked for. Otherwise a fallback
        // language could supply the title, and the comparison below would blame the wrong thing.
        ASSERT_EQ(tables.languageOf("GUI"), language);
        EXPECT_EQ(tables.lookup("GUI", "TXT_OPEN_IN_LIST"), title);
    }
}

// A row names the lists that hold its item as strings of the form identifier, ":::", title. The
// test builds one for each of four saved lists and checks how the menu turns different sets of
// them into a submenu.
TEST_F(RowMenusTest, InventoryItemMenusOpenListsInlineOrNested) {
    clothing_ = cat("Clothing", 0);
    auto sock = item("Sock", clothing_);
    std::vector<std::string> elements;
    for (const char* name : {"One", "Two", "Three", "Four"}) {
        auto l = list(name);
        l->setIconName("747-tag");
        l->addSelectedEntriesObject(sock);
        elements.push_back("uuid-" + std::string(name) + ":::" + name);
    }
    save();
    auto screen = openScreen(nullptr);
    fieldsOf(*screen).expandedGroups.insert(Group(clothing_));
    screen->reloadTableData();
    stage.host.settle();
    const IndexPath at = itemRow(*screen, sock);
    auto table = screen->tableView();
    auto row = screen->rowDictionaryForIndexPath(at);
    ASSERT_TRUE(row);

    // entries is the number of lists expected in the submenu, and 0 means that there must be no
    // submenu at all. Up to three lists are shown inline in the menu; with four they move into a
    // nested submenu.
    struct Case {
        const char* what;
        std::vector<std::string> lists;
        Ids ids;
        std::size_t entries;
        bool inlined;
    };
    const std::vector<Case> cases = {
        {"no lists", {}, {"Rename__", "Edit item"}, 0, false},
        {"three lists", {elements[0], elements[1], elements[2]}, {"Rename__", "Edit item", "list_submenu"}, 3, true},
        {"four lists", elements, {"Rename__", "Edit item", "list_submenu"}, 4, false},
        // Without the separator, or naming no saved list: left out; a title may hold the separator.
        {"bad elements",
         {"no separator", "uuid-gone:::Gone", "uuid-One:::Day:::trip"},
         {"Rename__", "Edit item", "list_submenu"},
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lists are replaced in a copy of the real row dictionary, so the cases do not affect
        // each other or the row that the table shows.
        auto copy = std::make_shared<KITDictionary>(*row);
        copy->set(ZRBaseTableViewKeyRowListsWithThisItem, c.lists);
        auto config = screen->cellConfigurator()->contextMenuForEntryRow(*table, at, copy.get());
        ASSERT_TRUE(config);
        auto menu = config->actionProvider()({});
        EXPECT_EQ(identifiers(menu), c.ids);
        EXPECT_EQ(menu->actionWithIdentifier("Edit item")->image()->name(), "gear");
        auto submenu = menu->submenuWithIdentifier("list_submenu");
        if (!c.entries) {
            EXPECT_FALSE(submenu);
            continue;
        }
        ASSERT_TRUE(submenu);
        EXPECT_EQ(submenu->title(), localizedString("TXT_OPEN_IN_LIST"));
        EXPECT_EQ(submenu->image()->name(), "747-tag");
        EXPECT_EQ(submenu->isInline(), c.inlined);
        EXPECT_EQ(submenu->children().size(), c.entries);
    }
    auto copy = std::make_shared<KITDictionary>(*row);
    // The split is at the first separator: "uuid-One:::Day:::trip" gives the identifier uuid-One
    // and the title "Day:::trip". The title comes from the string and not from the saved list,
    // whose name is "One".
    copy->set(ZRBaseTableViewKeyRowListsWithThisItem, std::vector<std::string>{"uuid-One:::Day:::trip"});
    auto menu = screen->cellConfigurator()->contextMenuForEntryRow(*table, at, copy.get())->actionProvider()({});
    auto open = menu->actionWithIdentifier("openlist_uuid-One");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->title(), "Day:::trip");
}

// Tools exists so that there is a name to collide with. Both attempts end the edit by giving up
// the keyboard, which is what commits the typed text.
TEST_F(RowMenusTest, RenameFromTheInventoryMenuRenamesTheCategory) {
    clothing_ = cat("Clothing", 0);
    tools_ = cat("Tools", 1);
    item("Sock", clothing_);
    save();
    auto screen = openScreen(nullptr);
    const IndexPath at = headerOf(*screen, Group(clothing_));
    ASSERT_TRUE(longPress(*screen, at));
    ASSERT_TRUE(choose(*screen, "Rename__"));
    auto cell = std::dynamic_pointer_cast<KITCategoryHeaderTableCell>(screen->tableView()->cellForRow(at));
    ASSERT_TRUE(cell);
    auto field = cell->categoryTextField();
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "Clothing");
    EXPECT_TRUE(cell->categoryLabel()->isHidden());

    // A taken name: refused, the field stays; the label's accessibility text already carries it.
    field->setText("tools ");
    // "tools " clashes with "Tools" although the case differs and a space follows, so the
    // comparison ignores both. The category keeps its name and an alert has to be answered before
    // the second attempt.
    field->resignFirstResponder();
    stage.host.settle();
    EXPECT_EQ(clothing_->localizedName(), "Clothing");
    EXPECT_FALSE(field->isHidden());
    EXPECT_EQ(cell->categoryLabel()->accessibilityLabel(), localizedString("TXT_CATEGORY") + " - tools");
    stage.host.advance(1);
    EXPECT_TRUE(stage.host.chooseAlertAction(localizedString("TXT_OK")));
    stage.host.advance(1);
    stage.host.advance(1);

    // The refused attempt left the field visible but without the keyboard. It must get the focus
    // back, or giving it up again would commit nothing.
    field->becomeFirstResponder();
    field->setText("  Clothes \n");
    field->resignFirstResponder();
    stage.host.settle();
    // Spaces and the line break around the typed name are cut off before it is stored.
    EXPECT_EQ(clothing_->localizedName(), "Clothes");
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_TRUE(field->isHidden());
    EXPECT_FALSE(cell->categoryLabel()->isHidden());
    EXPECT_EQ(cell->categoryLabel()->text(), "Clothes");
}

// Sock is not planned, yet the group has a header to press, because openScreen sets the filter to
// all in plan mode.
TEST_F(RowMenusTest, EditGroupOpensTheCategoryEditorAtTheRow) {
    clothing_ = cat("Clothing", 0);
    item("Sock", clothing_);
    auto l = list("Trip", 1);
    save();
    auto screen = openScreen(l);
    const int before = screen->reloads;
    ASSERT_TRUE(longPress(*screen, headerOf(*screen, Group(clothing_))));
    ASSERT_TRUE(choose(*screen, "Edit group__"));
    auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(screen->presentedViewController());
    ASSERT_TRUE(nav);
    auto editor = std::dynamic_pointer_cast<KITCategoryViewController>(nav->viewControllers().front());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->category, clothing_);
    // Waits well past the 0.3 s that other group actions take to reload: opening the editor
    // changes nothing and must not reload the table.
    stage.host.advance(1);
    EXPECT_EQ(screen->reloads, before);
}

TEST_F(RowMenusTest, ActionsOfAGoneScreenDoNothing) {
    clothing_ = cat("Clothing", 0);
    auto sock = item("Sock", clothing_);
    auto l = list("Trip", 1);
    save();
    // The lambda confines the screen: its local pointer ends with the call and pop takes the
    // screen off the stage, while the menu lives on. The action is then performed with no screen
    // behind it and must neither crash nor plan the item.
    auto menu = [&] {
        auto screen = openScreen(l);
        auto config = screen->cellConfigurator()->contextMenuForGroupRow(
            *screen->tableView(), headerOf(*screen, Group(clothing_)),
            screen->rowDictionaryForIndexPath(headerOf(*screen, Group(clothing_))).get());
        auto m = config->actionProvider()({});
        pop();
        return m;
    }();
    stage.host.advance(1);
    menu->actionWithIdentifier("Plan all in group__")->perform();
    EXPECT_FALSE(l->selectedEntriesContains(sock));
}

// Portrait photos get a width of 260 and landscape ones 380, with the height following the shape:
// 260 * 2000 / 1000 = 520 and 380 * 1000 / 2000 = 190. A photo of zero width still gives a
// preview, but of size zero, as there is no ratio to work with.
TEST_F(RowMenusTest, PreviewSizeFollowsThePhotosShape) {
    struct Case {
        plat::ui::Size photo;
        plat::ui::Size preview;
    };
    for (const Case& c : {Case{{1000, 2000}, {260, 520}}, Case{{2000, 1000}, {380, 190}}, Case{{0, 100}, {0, 0}}}) {
        auto preview = makeImagePreviewForMenu(plat::ui::Image::blank(c.photo));
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->preferredContentSize(), c.preview) << c.photo.width << " x " << c.photo.height;
    }
    // Without an image there is no preview controller at all, and an item without a photo gives
    // the same result.
    EXPECT_FALSE(makeImagePreviewForMenu(nullptr));
    clothing_ = cat("Clothing", 0);
    EXPECT_FALSE(makeEntryImagePreview(item("Sock", clothing_)));
}

// --- The header rows ---

TEST_F(RowMenusTest, GroupHeadersShowNameStatusAndArrow) {
    clothing_ = cat("Clothing", 0);
    tools_ = cat("Tools", 1);
    auto sock = item("Sock", clothing_), hat = item("Hat", clothing_);
    auto saw = item("Saw", tools_);
    auto l = list("Summer trip", 0);
    plan(l, sock, 1, 1);
    plan(l, hat, 1, 0);
    plan(l, saw, 1, 0);
    save();
    // Uses push and expand mode 0 instead of openScreen, which would open both groups. The test
    // needs one open and one closed group to see both arrows.
    SettingsManager::shared().setPackGroupExpandMode(0);
    auto screen = push(l);
    fieldsOf(*screen).expandedGroups = {Group(clothing_)};
    screen->reloadTableData();
    stage.host.settle();
    auto table = screen->tableView();
    // Scrolls to the row and lays the table out first, so that the row has a cell to return. A
    // cell of another type gives null, which the callers assert on.
    auto header = [&](const IndexPath& at) {
        table->scrollToRow(at, plat::ui::TableScrollPosition::none, false);
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<KITCategoryHeaderTableCell>(table->cellForRow(at));
    };
    auto cell = header(headerOf(*screen, Group(clothing_)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->categoryLabel()->text(), "Clothing");
    EXPECT_EQ(cell->categoryLabel()->accessibilityIdentifier(), "cat_Clothing");
    EXPECT_EQ(cell->expandCollapseImageView()->accessibilityIdentifier(), "cat_Clothing_expanded");
    EXPECT_EQ(cell->expandCollapseImageView()->image()->name(), "arrow.down.circle");
    const std::string status = cell->infoLabel()->text();
    // The expected status comes from the shared text function, so the test does not fix the
    // wording. The check for a non-empty text below keeps two empty strings from passing as equal.
    EXPECT_EQ(status, KITSharedUtils::groupStatusText(std::vector<plat::store::ObjectPtr>{clothing_}, {}, l,
                                                      KITDisplayMode::pack, std::nullopt, std::nullopt, false, true));
    EXPECT_FALSE(status.empty());
    EXPECT_TRUE(cell->accessibilityTraits() & plat::ui::accessibility_trait::header);

    auto list = header(listHeaderOf(*screen));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->categoryLabel()->text(), "Summer trip");
    EXPECT_EQ(list->categoryLabel()->accessibilityIdentifier(), "packlist_pack_header");
    EXPECT_EQ(list->categoryLabel()->font().weight(), plat::ui::FontWeight::semibold);
    EXPECT_EQ(list->accessibilityHint(), localizedString("TXT_TAP_FOR_MORE_INFO"));
    EXPECT_EQ(list->expandCollapseImageView()->accessibilityIdentifier(), "packlist_pack_header_collapsed");

    auto closed = header(headerOf(*screen, Group(tools_)));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->expandCollapseImageView()->accessibilityIdentifier(), "cat_Tools_collapsed");
    EXPECT_EQ(closed->expandCollapseImageView()->image()->name(), "arrow.right.circle");

    // A search empties every status.
    fieldsOf(*screen).searchString = "sock";
    screen->reloadTableData();
    stage.host.settle();
    // The cell is fetched again, since after a reload the earlier pointer may no longer be the one
    // showing this row.
    cell = header(headerOf(*screen, Group(clothing_)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->infoLabel()->text(), "");
}

// Works on a single cell without a pack screen: first the width reserved beside the name, then the
// rename field from opening to reuse.
TEST_F(RowMenusTest, HeaderCellInfoWidthAndRenameField) {
    // The class has to be registered before the registry can create it by name.
    KITCategoryHeaderTableCell::registerCellClass();
    auto cell = std::dynamic_pointer_cast<KITCategoryHeaderTableCell>(
        plat::ui::CellRegistry::shared().create("KITCategoryHeaderTableCell", plat::ui::CellStyle::defaultStyle, "h"));
    ASSERT_TRUE(cell);
    // In a window, so its field can take the keyboard.
    cell->setFrame({0, 0, 320, 44});
    root->view()->addSubview(cell);
    // The width depends on the two things that can stand beside the name: 75 for a status text, 0
    // for an empty one with the button hidden, and 110 when the select-all button is visible.
    struct Case {
        const char* text;
        bool selectAll;
        double width;
    };
    for (const Case& c : {Case{"1/2 packed", false, 75}, Case{"", false, 0}, Case{"", true, 110}}) {
        cell->infoLabel()->setText(std::string(c.text));
        cell->selectAllButton()->setHidden(!c.selectAll);
        // Marks the constraints as outdated, so that the following call works out the width again
        // for this case.
        cell->setNeedsUpdateConstraints();
        cell->updateConstraintsIfNeeded();
        EXPECT_EQ(cell->infoLabelMinWidthConstraint->constant(), c.width) << c.text << " " << c.selectAll;
    }

    // Without a block the field stays shut.
    cell->categoryLabel()->setText(std::string("Tools (2 sel.)"));
    cell->showCategoryNameTextField();
    EXPECT_TRUE(cell->categoryTextField()->isHidden());

    // Renaming takes the swipe buttons off both sides and finishing puts them back. The pointers
    // are kept to check that the very same buttons return, not new ones like them.
    auto left = plat::ui::SwipeButton::withTitle("All", std::nullopt, [](plat::ui::TableViewCell&) { return true; });
    auto right = plat::ui::SwipeButton::withTitle("Edit", std::nullopt, [](plat::ui::TableViewCell&) { return true; });
    cell->setLeftButtons({left});
    cell->setRightButtons({right});
    std::vector<std::string> reported;
    cell->categoryNameChangedBlock = [&](const std::string& name) { reported.push_back(name); };
    cell->showCategoryNameTextField();
    EXPECT_FALSE(cell->categoryTextField()->isHidden());
    EXPECT_EQ(cell->categoryTextField()->text(), "Tools (2 sel.)");
    EXPECT_TRUE(cell->leftButtons().empty());
    EXPECT_TRUE(cell->rightButtons().empty());
    cell->categoryTextField()->setText(" Garden tools\n");
    // Finishing reports the name once, without the space and line break around it.
    cell->onDoneButton();
    EXPECT_EQ(reported, (std::vector<std::string>{"Garden tools"}));
    EXPECT_EQ(cell->leftButtons(), (std::vector<std::shared_ptr<plat::ui::SwipeButton>>{left}));
    EXPECT_EQ(cell->rightButtons(), (std::vector<std::shared_ptr<plat::ui::SwipeButton>>{right}));

    // Highlight: darkened "brighter" border and secondary labels; back to "main" and label colour.
    cell->setHighlighted(true);
    EXPECT_EQ(cell->surroundingView->layer().borderColor, baseTableSchemeColor("brighter").darker(0.2));
    EXPECT_EQ(cell->categoryLabel()->textColor(), plat::ui::Color::secondaryLabel());
    cell->setHighlighted(false);
    EXPECT_EQ(cell->surroundingView->layer().borderColor, baseTableSchemeColor("main"));
    EXPECT_EQ(cell->infoLabel()->textColor(), plat::ui::Color::label());

    // Reuse while renaming: the name goes to the group it was typed for, then the blocks go.
    cell->showCategoryNameTextField();
    cell->categoryTextField()->setText("Shed");
    // The order inside reuse matters: the open edit is reported before the block is cleared. The
    // other way round "Shed" would be lost, and a block left in place could send a later name to
    // the wrong group.
    cell->prepareForReuse();
    EXPECT_EQ(reported.back(), "Shed");
    EXPECT_FALSE(cell->categoryNameChangedBlock);
}

}  // namespace
