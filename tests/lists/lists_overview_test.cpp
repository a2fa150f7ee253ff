// The lists base screen and the lists overview through the Host: the rows of saved lists and of list
// files, the empty state and the footer, the broadcasts of the first and the last list, copying,
// opening and scrolling back, the clean-up of empty lists, the new-list menu and its toolbar button,
// and the lists the shell asks the overview to open or copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "foundation/date_utils.h"
#include "foundation/first_screen.h"
#include "foundation/localization.h"
#include "lists/copy_existing_list_view_controller.h"
#include "lists/merge_lists_view_controller.h"
#include "model/holiday_list_dao.h"
#include "model/list_file_metadata.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/presentation.h"
#include "support/lists/lists_fixture.h"
#include "support/service_check.h"

namespace liststest {
namespace {

using Calls = std::vector<std::string>;

// Returns the label's text as a plain string. Assigning the result fails to compile if the label's
// text type cannot convert, and a null label must be ruled out by the caller.
std::string text(const std::shared_ptr<plat::ui::Label>& label) { return label->text(); }

// --- Rows of saved lists ---

TEST_F(ListsScreenTest, AMergeOfAnotherDevicesChangesReloadsTheScreensOfSavedLists) {
    // Holds the show step as a function returning the base class, so the overview and the two
    // screens of other classes run through the same steps below.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<KITPacklistsBaseViewController>()> show;
    };
    const std::vector<Case> cases = {
        {"overview", [this] { return show(); }},
        {"copy chooser", [this] { return show<KITCopyExistingListViewController>(); }},
        {"merge screen", [this] { return show<KITMergeListsViewController>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three passes share one store. Without this, the second pass would still find
        // "Mountains" from the first, and the check of the starting names would fail.
        for (const auto& old : HolidayListDAO::fetchAllLists()) ctx()->deleteObject(old);
        auto beach = list("Beach");
        auto hiking = list("Hiking");
        save();
        auto screen = c.show();
        ASSERT_EQ(shownNames(*screen), (std::vector<std::string>{"Beach", "Hiking"}));
        // What a merge does to the store: the list is gone and another renamed, behind the screen's back.
        ctx()->deleteObject(beach);
        hiking->setName(std::string("Mountains"));
        save();
        // The cast succeeds just for the overview, the screen that counts its reloads. For the
        // other two it gives null, and the changed names and row count have to prove the reload.
        auto overview = std::dynamic_pointer_cast<CountingOverview>(screen);
        const int before = overview ? overview->reloads : 0;
        plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
        // Gives work queued by the post the chance to run before the counter and the rows are
        // read.
        stage.host.settle();
        if (overview) {
            EXPECT_EQ(overview->reloads, before + 1);
        }
        EXPECT_EQ(shownNames(*screen), std::vector<std::string>{"Mountains"});
        // Asks the table itself as well as the names, so a table still holding the row of the
        // deleted list fails.
        EXPECT_EQ(table(*screen)->numberOfRows(0), 1);
    }
}

TEST_F(ListsScreenTest, ListRowsShowNameIconDateLinesAndProgress) {
    auto c = category("Clothes");
    auto socks = item("Socks", c);
    auto shirt = item("Shirt", c);
    // The title is kept apart from the name because the two differ when the name is empty or
    // missing. The iconShown flag tells whether the icon name is expected to yield an image.
    struct Case {
        std::optional<std::string> name;
        bool withStart;
        std::optional<std::string> icon;
        std::string title;
        bool iconShown;
    };
    // The order matters: case i becomes list i and is expected in row i. An empty and a missing
    // name must give the same title, and an icon name that is unknown, looks like a path or is
    // missing must give no image.
    const std::vector<Case> cases = {
        {"Beach", true, "747-tag", "Beach", true},
        {"Hiking", false, "747-tag", "Hiking", true},
        {"", false, "747-tag", "Unnamed list", true},
        {std::nullopt, true, "747-tag", "Unnamed list", true},
        {"Odd icon", false, "no-such-icon", "Odd icon", false},
        {"Path icon", false, "../images/747-tag", "Path icon", false},
        {"No icon", false, std::nullopt, "No icon", false},
    };
    std::vector<HolidayListPtr> lists;
    for (const auto& c2 : cases) {
        auto l = list(c2.name);
        l->setIconName(c2.icon);
        // Only lists with a start date get the split over two subtitles checked below. Day 9 is
        // looked up again in the first date line.
        if (c2.withStart) {
            l->setStartDate(daysFromNow(9));
            l->setEndDate(daysFromNow(14));
        }
        // The amounts are planned first, packed second: 3 + 1 = 4 planned and 1 + 0 = 1 packed
        // leaves 3, hence "3/4 not packed" in the checks below.
        plan(l, socks, 3, 1);
        plan(l, shirt, 1, 0);
        lists.push_back(l);
    }
    save();
    auto screen = show();
    // The loops below use one index for cases, lists and rows, so the counts have to agree before
    // they start. It also shows that the unnamed lists, which have planned items, were not cleaned
    // away.
    ASSERT_EQ(screen->packLists.size(), cases.size());
    const auto& unnamed = localizedString("TXT_UNNAMED_PACKLIST");
    // Pins the replacement title by itself, so a missing translation fails here and not as a
    // puzzling mismatch in two of the rows.
    ASSERT_EQ(unnamed, "Unnamed list");

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].title + " at " + std::to_string(i));
        const auto& l = lists[i];
        auto cell = cellAt(*screen, static_cast<int>(i));
        ASSERT_TRUE(cell);
        EXPECT_EQ(text(cell->titleLabel()), cases[i].title);
        EXPECT_EQ(cell->titleLabel()->accessibilityLabel(), "Packing list - " + cases[i].title);
        EXPECT_EQ(cell->iconImageView()->image() != nullptr, cases[i].iconShown);
        if (cell->iconImageView()->image()) {
            EXPECT_EQ(cell->iconImageView()->image()->renderingMode(), plat::ui::ImageRenderingMode::alwaysTemplate);
        }

        // The expected lines come from the same date helper, so the comparisons below test which
        // label a line lands in, not its wording. For lists with a start date, the day is also
        // checked independently.
        auto dates = KITSharedDateUtils::packlistDateTexts(l->startDate(), l->endDate(), l->creationDate(),
                                                           l->lastEditDate(), std::nullopt, true, false, false);
        const std::string progress = "3/4 not packed";
        // With a start date the first subtitle holds just the date line, and the second takes the
        // other date line and the progress. Without one, the first subtitle takes everything and
        // the second stays empty. The label that takes several lines has a line limit of 0,
        // meaning no limit.
        if (cases[i].withStart) {
            ASSERT_EQ(dates.size(), 2u);
            EXPECT_NE(dates[0].find(mediumDayHere(daysFromNow(9))), std::string::npos) << dates[0];
            EXPECT_EQ(cell->subtitleLabel()->numberOfLines(), 1);
            EXPECT_EQ(text(cell->subtitleLabel()), dates[0]);
            EXPECT_EQ(cell->subtitle2Label()->numberOfLines(), 0);
            // Taking one character more than the date line includes the line break in the
            // comparison, which proves that the date is a complete line with more text after it.
            EXPECT_EQ(text(cell->subtitle2Label()).substr(0, dates[1].size() + 1), dates[1] + "\n");
            EXPECT_NE(text(cell->subtitle2Label()).find(progress), std::string::npos) << text(cell->subtitle2Label());
        } else {
            EXPECT_EQ(cell->subtitleLabel()->numberOfLines(), 0);
            EXPECT_EQ(text(cell->subtitleLabel()).substr(0, dates[0].size() + 1), dates[0] + "\n");
            EXPECT_NE(text(cell->subtitleLabel()).find(progress), std::string::npos) << text(cell->subtitleLabel());
            EXPECT_EQ(cell->subtitle2Label()->numberOfLines(), 1);
            EXPECT_EQ(cell->subtitle2Label()->text(), "");
        }

        // The menu: titled like the row, Copy, then Delete marked destructive.
        auto row = screen->rowDictionaryForIndexPath({0, static_cast<int>(i)});
        ASSERT_TRUE(row);
        const auto* menu = row->get<std::shared_ptr<plat::ui::Menu>>(ZRBaseTableViewKeyRowContextualMenu);
        // The row hands out a pointer to a shared pointer, so both the entry and the menu it holds
        // must be present before the menu is used.
        ASSERT_TRUE(menu && *menu);
        EXPECT_EQ((*menu)->title(), cases[i].title);
        // Stops here on a wrong count, because the checks below index the first and second action
        // directly.
        ASSERT_EQ((*menu)->children().size(), 2u);
        const auto actions = (*menu)->allActions();
        EXPECT_EQ(actions[0]->identifier(), "__Copy__");
        EXPECT_EQ(actions[0]->title(), "Copy");
        EXPECT_EQ(actions[1]->identifier(), "__Delete__");
        EXPECT_EQ(actions[1]->title(), "Delete");
        // The attributes are a set of bits, so this tests the one flag and leaves room for others.
        EXPECT_TRUE(actions[1]->attributes() & plat::ui::menu_attribute::destructive);
        EXPECT_TRUE(row->contains(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator));
    }

    // Every name starts at one edge, with or without an icon, right of where the icons are drawn.
    auto inCell = [&](int r, const std::shared_ptr<plat::ui::View>& v) {
        // Converts a view's bounds into the coordinates of its cell. Without that, positions of
        // views with different parents could not be compared.
        auto cell = cellAt(*screen, r);
        return v->convertRectTo(v->bounds(), cell.get());
    };
    // Row 0 has an icon and sets the reference edge. Rows 4 to 6 show none, so a layout that
    // closes the gap of a missing icon would move their labels left and fail below.
    const double edge = inCell(0, cellAt(*screen, 0)->titleLabel()).x();
    EXPECT_GT(edge, inCell(0, cellAt(*screen, 0)->iconImageView()).maxX());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto cell = cellAt(*screen, static_cast<int>(i));
        // The small tolerance allows for rounding in the coordinate conversion; a real shift would
        // be far larger.
        EXPECT_NEAR(inCell(static_cast<int>(i), cell->titleLabel()).x(), edge, 1e-6) << cases[i].title;
        EXPECT_NEAR(inCell(static_cast<int>(i), cell->subtitleLabel()).x(), edge, 1e-6) << cases[i].title;
    }
}

TEST_F(ListsScreenTest, ProgressLinesAreComputedOncePerReload) {
    auto c = category("Clothes");
    auto socks = item("Socks", c);
    auto l = list("Beach");
    plan(l, socks, 2, 2);
    // The item is packed in full, 2 of 2, and is also entered among the packed entries. The
    // expected text is therefore the one for a finished list and not a fraction.
    l->addPackedEntriesObject(socks);
    save();
    auto screen = show();
    ASSERT_EQ(screen->listToPackedTextCache.size(), 1u);
    EXPECT_EQ(screen->listToPackedTextCache.begin()->second, "All items packed");
    // A stale cache entry is what the cell shows until the next reload empties the cache.
    screen->listToPackedTextCache.begin()->second = "cached";
    // Reloading the table view alone builds the cells again but leaves the cache as it is, so the
    // planted text must appear. The screen's own reloadTableData further down is what empties it.
    screen->tableView()->reloadData();
    stage.host.settle();
    EXPECT_NE(text(cellAt(*screen, 0)->subtitleLabel()).find("cached"), std::string::npos);
    screen->reloadTableData();
    stage.host.settle();
    EXPECT_EQ(text(cellAt(*screen, 0)->subtitleLabel()).find("cached"), std::string::npos);
}

TEST_F(ListsScreenTest, ReloadsFollowRenamedListsAndTheTextsInRowsMenusAndHeights) {
    auto beach = list("Beach");
    auto hike = list("Hike");
    save();
    auto screen = show();
    // Gives null when the row is missing or has no menu. The check that both menus exist comes
    // before the later lines that use the result directly.
    auto menuOf = [&](int r) {
        auto row = screen->rowDictionaryForIndexPath({0, r});
        const auto* menu =
            row ? row->get<std::shared_ptr<plat::ui::Menu>>(ZRBaseTableViewKeyRowContextualMenu) : nullptr;
        return menu ? *menu : nullptr;
    };
    // Reads the height from the table's layout, so a height remembered from before a rename would
    // show up here.
    auto heightOf = [&](int r) { return screen->tableView()->rectForRow({0, r}).height(); };
    ASSERT_TRUE(menuOf(0) && menuOf(1));
    const double oneLine = heightOf(0);
    // Kept for comparison after the other list is renamed: the screen must then return this same
    // row, not an equal one built anew.
    const auto hikeRow = screen->rowDictionaryForIndexPath({0, 1});

    // A name long enough to wrap: the row, its menu and its height follow; the other row stays as it was.
    std::string longName;
    // Twelve times nine characters make a name of 108 characters, too long for one line of the
    // cell.
    for (int i = 0; i < 12; ++i) longName += "Mountain ";
    beach->setName(longName);
    save();
    screen->reloadTableData();
    stage.host.settle();
    EXPECT_EQ(menuOf(0)->title(), longName);
    EXPECT_EQ(text(cellAt(*screen, 0)->titleLabel()), longName);
    // The margin of 10 demands a real extra line and not just a difference from rounding.
    EXPECT_GT(heightOf(0), oneLine + 10) << "the longer name wraps";
    EXPECT_EQ(screen->rowDictionaryForIndexPath({0, 1}), hikeRow) << "an unchanged list keeps its row";
    EXPECT_EQ(heightOf(1), oneLine);

    // Back to the short name: the height too.
    beach->setName(std::string("Beach"));
    save();
    screen->reloadTableData();
    stage.host.settle();
    EXPECT_EQ(menuOf(0)->title(), "Beach");
    // Compares exactly, so a height kept from the long name or one only partly reduced would fail.
    EXPECT_EQ(heightOf(0), oneLine);

    // Texts from another table: every menu takes them.
    localizationTableName = "NoSuchTable";
    // Looked up while the other table is set, so it is the text the rebuilt menus must carry.
    const std::string copyText = localizedString("TXT_COPY");
    screen->reloadTableData();
    stage.host.settle();
    localizationTableName = "GUI";
    // If both tables gave the same text, the loop below would pass even with menus that were never
    // rebuilt.
    ASSERT_NE(copyText, "Copy");
    // The table name is already back to normal here. The menus still show the other text because
    // they keep what they were built with until the next reload.
    for (int r = 0; r < 2; ++r) EXPECT_EQ(menuOf(r)->allActions().front()->title(), copyText) << r;

    // A list gone: its row goes with it, and the other one still opens its own list.
    HolidayListDAO::deleteList(beach);
    save();
    screen->reloadTableData();
    stage.host.settle();
    ASSERT_EQ(screen->packLists.size(), 1u);
    EXPECT_EQ(menuOf(0)->title(), "Hike");
    EXPECT_EQ(text(cellAt(*screen, 0)->titleLabel()), "Hike");
}

// --- Rows of list files ---

// A screen of list files, as the backup and file-hosting screens build theirs.
class FileRowsScreen : public KITPacklistsBaseViewController {
public:
    // Each file is paired with a flag telling whether photos come with it. Set this before calling
    // reloadTableData, which reads it.
    std::vector<std::pair<KITJsonPackList, bool>> files;
    // Builds one section from scratch with a row for each file, and replaces the sections before
    // the table reloads so that it reads the new rows. A row owns its copy of the record, so later
    // changes to files have no effect until the next call.
    void reloadTableData() override {
        tableSections.clear();
        auto section = KITMakeSection();
        for (const auto& [meta, photos] : files) {
            auto row = KITDictionary::make();
            row->set(ZRBaseTableViewKeyRowClass, kRowCellClass);
            row->set(ZRBaseTableViewKeyJSONPackList, KITJsonPackListPtr(std::make_shared<KITJsonPackList>(meta)));
            // The key is set only when there are photos; its absence stands for none.
            if (photos) row->set(ZRBaseTableViewKeyPackListImportImagesAvailable, true);
            section->addRow(row);
        }
        tableSections.push_back(section);
        tableView()->reloadData();
    }
};

TEST_F(ListsScreenTest, FileRowsShowTheFilesFieldsAndThePhotosIcon) {
    KITJsonPackList named;
    named.name = "Exported";
    named.iconName = "747-tag";
    named.creationDate = daysFromNow(-20);
    named.exportDate = daysFromNow(-2);
    named.all = 5;
    named.notYetPacked = 2;
    // Copied after the other fields are filled in, so the two records differ in the start date
    // alone and a changed layout can only come from that.
    KITJsonPackList dated = named;
    dated.startDate = daysFromNow(3);
    KITJsonPackList nameless;
    nameless.iconName = std::nullopt;  // a record starts with the default icon; this one has none
    nameless.creationDate = daysFromNow(-3);

    auto screen = plat::ui::make<FileRowsScreen>();
    // The order gives the row numbers used below: 0 has photos, 1 has a start date, 2 has no name.
    screen->files = {{named, true}, {dated, false}, {nameless, false}};
    navigation = plat::ui::make<BaseNavigationController>(screen);
    stage.show(navigation);
    screen->reloadTableData();
    stage.host.settle();

    auto withPhotos = cellAt(*screen, 0);
    ASSERT_TRUE(withPhotos);
    EXPECT_EQ(text(withPhotos->titleLabel()), "Exported");
    // The export date goes in the argument that the test of saved lists leaves empty, while start,
    // end and last edit are absent here.
    const auto lines = KITSharedDateUtils::packlistDateTexts(std::nullopt, std::nullopt, named.creationDate,
                                                             std::nullopt, named.exportDate, true, false, false);
    ASSERT_EQ(lines.size(), 2u);
    // Without a start date both date lines and the progress share the first subtitle. The fraction
    // comes straight from the record: 2 not yet packed of 5.
    EXPECT_EQ(text(withPhotos->subtitleLabel()), lines[0] + "\n" + lines[1] + "\n2/5 not packed");
    ASSERT_TRUE(withPhotos->accessoryIconImageView()->image());
    // The size is held by the constraints, so they are checked besides the image itself.
    EXPECT_EQ(withPhotos->accessoryIconImageViewWidthConstraint->constant(), 22);
    EXPECT_EQ(withPhotos->accessoryIconImageViewHeightConstraint->constant(), 22);

    auto withoutPhotos = cellAt(*screen, 1);
    EXPECT_FALSE(withoutPhotos->accessoryIconImageView()->image());
    // The start date splits the texts as it does for saved lists: one line in the first subtitle,
    // the progress in the second.
    EXPECT_EQ(withoutPhotos->subtitleLabel()->numberOfLines(), 1);
    EXPECT_NE(text(withoutPhotos->subtitle2Label()).find("2/5 not packed"), std::string::npos);

    auto nameless2 = cellAt(*screen, 2);
    // A file without a name keeps an empty title, unlike a saved list, which gets "Unnamed list".
    // The spoken label still has its prefix, with nothing after it.
    EXPECT_EQ(nameless2->titleLabel()->text(), "");
    EXPECT_EQ(nameless2->titleLabel()->accessibilityLabel(), "Packing list - ");
    EXPECT_FALSE(nameless2->iconImageView()->image());

    // No hook is on: no menus, no disclosure indicator, and a tap opens the list (here: none).
    auto row = screen->rowDictionaryForIndexPath({0, 0});
    EXPECT_FALSE(row->contains(ZRBaseTableViewKeyRowContextualMenu));
}

// --- Empty state, footer and broadcasts ---

TEST_F(ListsScreenTest, WithoutListsTheTableHidesAndTheNoListsLabelShows) {
    auto screen = show();
    // With no lists there is still one section, only without rows. Code that takes the first
    // section can rely on it here.
    ASSERT_EQ(screen->tableSections.size(), 1u);
    EXPECT_EQ(screen->tableSections.front()->rows()->size(), 0u);
    EXPECT_TRUE(screen->tableView()->isHidden());
    auto label = stage.host.findView("no_lists_available");
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(text(std::dynamic_pointer_cast<plat::ui::Label>(label)), "You have no packing lists yet.");
    EXPECT_EQ(screen->navigationItem()->title(), "Packing lists");
}

TEST_F(ListsScreenTest, TheFooterCountsElevenListsAndMoreOnly) {
    // Ten is the largest number without a footer; the list added further down makes eleven and
    // brings it.
    for (int i = 0; i < 10; ++i) list("List " + std::to_string(i));
    save();
    auto screen = show();
    EXPECT_FALSE(screen->footerText);
    EXPECT_FALSE(screen->tableView()->isHidden());
    EXPECT_TRUE(screen->noResultsLabel()->isHidden());

    list("List 10");
    save();
    screen->reloadTableData();
    // Stops before the optional text is read when no footer was set.
    ASSERT_TRUE(screen->footerText);
    EXPECT_EQ(*screen->footerText, "11 Packing lists");
    EXPECT_FALSE(stage.host.findViewsWithText("11 Packing lists").empty());

    // Back to ten: the count goes with it.
    HolidayListDAO::deleteList(screen->packLists.back());
    save();
    screen->reloadTableData();
    stage.host.settle();
    EXPECT_FALSE(screen->footerText);
    EXPECT_TRUE(stage.host.findViewsWithText("11 Packing lists").empty());
}

TEST_F(ListsScreenTest, OnlyTheFirstAndTheLastListAreBroadcast) {
    auto screen = show();
    // Drops whatever showing the screen logged, so that the first count change starts from an
    // empty log.
    services.log->clear();
    // Brings the store to exactly the given number of lists, deleting from the end or adding, then
    // returns what one reload logs. The log is cleared after the save, so calls made while
    // preparing the lists do not count.
    auto reloadWith = [&](int count) {
        auto lists = HolidayListDAO::fetchAllLists();
        while (static_cast<int>(lists.size()) > count) {
            HolidayListDAO::deleteList(lists.back());
            lists.pop_back();
        }
        for (int i = static_cast<int>(lists.size()); i < count; ++i) list("List " + std::to_string(i));
        save();
        services.log->clear();
        screen->reloadTableData();
        return services.calls();
    };
    // The vectors are compared whole, so the order of the two calls is part of what is checked.
    const Calls both = {"sendMostCurrentPacklistDates", "sendPacklistsChanged"};
    // Going from 0 to 2 lists and from 2 to 0 is told. Going from 2 to 3, back to 2, or staying at
    // 0 is not, because the store does not change between having lists and having none.
    EXPECT_EQ(reloadWith(2), both);
    EXPECT_EQ(reloadWith(3), Calls{});
    EXPECT_EQ(reloadWith(2), Calls{});
    EXPECT_EQ(reloadWith(0), both);
    EXPECT_EQ(reloadWith(0), Calls{});
}

// At the app's start the first screen is shown before the widget and the watch hear of the lists.
TEST_F(ListsScreenTest, TheFirstListsBroadcastWaitsForTheFirstScreenWhileTheAppHoldsIt) {
    list("Beach");
    list("Ski");
    save();
    services.log->clear();
    // Must come before the screen is shown, since its first reload is what would send the
    // broadcast.
    KITFirstScreen::hold();
    auto screen = show();
    const Calls held = services.calls();
    // Opens the gate. The calls are read right after it without letting time pass, so the waiting
    // broadcast has to go out within this call.
    KITFirstScreen::shown();
    const Calls after = services.calls();
    // Counts the two calls instead of expecting an empty log, because showing the screen may log
    // others.
    EXPECT_EQ(std::count(held.begin(), held.end(), "sendPacklistsChanged"), 0);
    EXPECT_EQ(std::count(held.begin(), held.end(), "sendMostCurrentPacklistDates"), 0);
    // Guards the comparison below, which skips as many calls as were logged before the gate
    // opened. With a shorter log it would start past the end.
    ASSERT_GE(after.size(), held.size());
    EXPECT_EQ(Calls(after.begin() + static_cast<std::ptrdiff_t>(held.size()), after.end()),
              (Calls{"sendMostCurrentPacklistDates", "sendPacklistsChanged"}));
    // Once shown, the gate stays open: the last list gone is told at once.
    for (const auto& l : HolidayListDAO::fetchAllLists()) HolidayListDAO::deleteList(l);
    save();
    services.log->clear();
    screen->reloadTableData();
    EXPECT_EQ(services.calls(), (Calls{"sendMostCurrentPacklistDates", "sendPacklistsChanged"}));
}

// --- Copy ---

TEST_F(ListsScreenTest, CopyMakesASavedUniqueCopyAnnouncesItAndOpensIt) {
    auto c = category("Clothes");
    auto socks = item("Socks", c);
    auto shirt = item("Shirt", c);
    auto beach = list("Beach");
    beach->setIconName("747-tag");
    beach->setStartDate(daysFromNow(5));
    // Socks are packed in full and shirts in part, 1 of 2, so the copy has packed amounts of both
    // kinds to reset. The start date set above must not be carried over either.
    plan(beach, socks, 3, 3);
    beach->addPackedEntriesObject(socks);
    plan(beach, shirt, 2, 1);
    save();
    auto screen = show();
    services.log->clear();

    {
        // The menu alone is tested: the screen has no preview maker, and the long press says so.
        testing_support::ExpectMissingServices noPreview;
        ASSERT_TRUE(stage.host.longPressRow(screen->tableView(), {0, 0}));
        EXPECT_EQ(noPreview.reports(), std::vector<std::string>{"KITBaseTableViewController::setListPreviewMaker"});
    }
    ASSERT_TRUE(stage.host.chooseMenuAction(screen->tableView(), "__Copy__"));
    // The copy is opened on a new screen, so time has to pass before the top of the navigation is
    // read.
    stage.host.advance(1);

    auto lists = HolidayListDAO::fetchAllLists();
    ASSERT_EQ(lists.size(), 2u);
    // Finds the copy by name and not by position, so the order in which the lists are fetched does
    // not matter.
    auto copy = lists.front()->name() == "Beach" ? lists.back() : lists.front();
    EXPECT_EQ(copy->name(), "Beach (2)");
    EXPECT_EQ(copy->iconName(), "747-tag");
    EXPECT_FALSE(copy->startDate());
    EXPECT_EQ(copy->packedEntriesCount(), 0u);
    std::vector<std::pair<std::string, std::int64_t>> amounts;
    for (const auto& a : copy->entryAmounts()) {
        // A missing packed amount turns into -1 and fails; it must be present and 0.
        EXPECT_EQ(a->amountPacked().value_or(-1), 0);
        amounts.emplace_back(a->entry()->englishName().value_or(""), a->amount().value_or(0));
    }
    // Sorted by name, since the order of a list's amounts is not part of the check.
    std::sort(amounts.begin(), amounts.end());
    EXPECT_EQ(amounts, (std::vector<std::pair<std::string, std::int64_t>>{{"Shirt", 2}, {"Socks", 3}}));
    // No pending changes means the copy was saved and not merely added to the context.
    EXPECT_FALSE(ctx()->hasChanges());
    ASSERT_TRUE(topPackScreen());
    EXPECT_EQ(topPackScreen()->packList(), copy);
    EXPECT_EQ(screen->lastOpenedPacklist, copy);
    // Going from one list to two sends no broadcast of a first list, so these four calls belong to
    // the copying. A repeated or reordered call fails too.
    EXPECT_EQ(services.calls(), (Calls{"sendPacklistsChanged", "sendMostCurrentPacklistDates", "updateSpotlightIndex",
                                       "updateShortcutItemsOnMainActor"}));
}

TEST_F(ListsScreenTest, ACopyThatCannotBeMadeOpensNothing) {
    auto screen = show();
    services.log->clear();
    // With no list to copy, no pack screen is pushed, yet the same four calls as for a successful
    // copy are expected.
    screen->copyPackList(nullptr);
    stage.host.advance(1);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(services.calls(), (Calls{"sendPacklistsChanged", "sendMostCurrentPacklistDates", "updateSpotlightIndex",
                                       "updateShortcutItemsOnMainActor"}));
}

// --- Opening and scrolling back ---

class ScrollBackTest : public ListsScreenTest {
protected:
    // Leaves the tests at the moment of coming back: row 25 was opened, the table stands at its
    // top, and no time has passed since the return, so both delays still lie ahead. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override {
        for (int i = 0; i < 30; ++i) lists.push_back(list("List " + std::to_string(i)));
        save();
        screen = show();
        ASSERT_TRUE(stage.host.tapRow(screen->tableView(), {0, 25}));
        stage.host.advance(1);
        ASSERT_TRUE(topPackScreen());
        ASSERT_EQ(topPackScreen()->packList(), lists[25]);
        // Meanwhile the table went back to its top.
        screen->tableView()->scrollToRow({0, 0}, plat::ui::TableScrollPosition::top, false);
        // Popped without animation, so no animation time is added to the delays the tests measure.
        navigation->popViewController(false);
        stage.host.settle();
        ASSERT_EQ(top(), screen);
    }
    // Asks the table for its visible rows, so it follows the real scroll position and not the
    // screen's own record of the opened list.
    bool rowVisible(int row) {
        auto rows = screen->tableView()->indexPathsForVisibleRows();
        return std::find(rows.begin(), rows.end(), IndexPath{0, row}) != rows.end();
    }

    // Kept in the order of creation, which is also the row order: index 25 here is row 25, as
    // SetUp confirms.
    std::vector<HolidayListPtr> lists;
    std::shared_ptr<CountingOverview> screen;
};

TEST_F(ScrollBackTest, BackScrollsToTheOpenedListAfterTheTwoDelays) {
    EXPECT_FALSE(rowVisible(25));
    EXPECT_TRUE(screen->hasPendingScrollRequest(lists[25]));
    // The steps bracket both delays. At 0.049 s the opened list is still remembered and at 0.051 s
    // it is forgotten; at 0.149 s row 25 is still out of view and at 0.151 s it is visible. So the
    // first delay is about 0.05 s and the second about 0.1 s after it.
    stage.host.advance(0.049);
    EXPECT_EQ(screen->lastOpenedPacklist, lists[25]);
    stage.host.advance(0.002);
    EXPECT_FALSE(screen->lastOpenedPacklist);
    EXPECT_FALSE(rowVisible(25));
    stage.host.advance(0.098);
    EXPECT_FALSE(rowVisible(25));
    stage.host.advance(0.002);
    EXPECT_TRUE(rowVisible(25));
}

TEST_F(ScrollBackTest, OpeningAnotherListWithinTheFirstDelayCancelsTheScroll) {
    // 0.03 s is still inside the first delay, so the request for list 25 is waiting and can be
    // withdrawn.
    stage.host.advance(0.03);
    screen->openPackList(lists[3]);
    EXPECT_FALSE(screen->hasPendingScrollRequest(lists[25]));
    EXPECT_EQ(screen->lastOpenedPacklist, lists[3]);
    stage.host.advance(1);
    EXPECT_EQ(topPackScreen()->packList(), lists[3]);
    navigation->popViewController(false);
    stage.host.settle();
    screen->tableView()->scrollToRow({0, 0}, plat::ui::TableScrollPosition::top, false);
    // Far longer than both delays together, so a request for list 25 that had survived would have
    // scrolled by now.
    stage.host.advance(1);
    EXPECT_FALSE(rowVisible(25));
}

// --- Clean-up of empty lists ---

TEST_F(ListsScreenTest, TheCleanUpDeletesSavedListsWithoutContentOnly) {
    // The make function gives an otherwise bare list one property, and kept tells whether that
    // property counts as content.
    struct Case {
        std::string what;
        std::function<void(const HolidayListPtr&)> make;
        bool kept;
    };
    // Both spellings of the default icon and empty notes count as no content, so those three lists
    // go. A list whose icon was taken away is kept, as are those with a name, notes, an end date
    // or a reminder date: five of eight remain.
    const std::vector<Case> cases = {
        {"only a name", [](auto& l) { l->setName("Named"); }, true},
        {"default icon only", [](auto& l) { l->setIconName("747-tag"); }, false},
        {"older default icon", [](auto& l) { l->setIconName("747-tag.png"); }, false},
        {"no icon", [](auto& l) { l->setIconName(std::nullopt); }, true},
        {"empty notes", [](auto& l) { l->setFreeText(""); }, false},
        {"notes", [](auto& l) { l->setFreeText("bring cash"); }, true},
        {"an end date", [](auto& l) { l->setEndDate(daysFromNow(3)); }, true},
        {"a reminder date", [](auto& l) { l->setNotificationDate(daysFromNow(3)); }, true},
    };
    std::vector<HolidayListPtr> made;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A known uuid for each list lets the logged removal of its reminder be matched to its
        // case.
        auto l = list(std::nullopt, "U-" + std::to_string(i));
        l->setName(std::nullopt);
        cases[i].make(l);
        made.push_back(l);
    }
    save();
    services.log->clear();
    auto screen = show();

    // Compares by address: a fetched list is the same object as the one made above, so a list
    // missing from the set was deleted.
    std::set<HolidayList*> remaining;
    for (const auto& l : HolidayListDAO::fetchAllLists()) remaining.insert(l.get());
    Calls removed;
    // Builds the expected removals in the order of creation, and the comparison further down holds
    // the clean-up to that order.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(remaining.count(made[i].get()) == 1, cases[i].kept) << cases[i].what;
        if (!cases[i].kept)
            removed.push_back("removePendingNotificationRequestsWithIdentifiers(U-" + std::to_string(i) + ")");
    }
    // Each reminder goes with its list; the deletion is saved.
    Calls calls = services.calls();
    // Keeps just the removals of reminders, in their logged order, because showing the screen and
    // deleting lists log other calls as well.
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const std::string& c) { return !c.starts_with("removePending"); }),
                calls.end());
    EXPECT_EQ(calls, removed);
    EXPECT_FALSE(ctx()->hasChanges());
    EXPECT_EQ(screen->packLists.size(), 5u);
    // Its own reload, then the one after the deletion.
    EXPECT_EQ(screen->reloads, 2);
}

TEST_F(ListsScreenTest, WithNothingToDeleteTheCleanUpNeitherSavesNorReloads) {
    auto kept = list("Kept");
    save();
    // The unsaved rename serves as a marker: a save by the clean-up would write it too, and the
    // context would no longer report changes.
    kept->setName("Renamed, not saved");
    auto screen = show();
    EXPECT_EQ(screen->reloads, 1);
    EXPECT_TRUE(ctx()->hasChanges());
}

TEST_F(ListsScreenTest, AListShownByAPackScreenBelowIsNotCleanedUp) {
    // No name and the default icon make this list empty in the eyes of the clean-up.
    auto empty = list(std::nullopt);
    empty->setIconName("747-tag");
    save();
    auto first = show();
    // The first overview met it while no pack screen showed it.
    EXPECT_TRUE(HolidayListDAO::fetchAllLists().empty());

    // Made after the first overview did its clean-up, so it is still there to be opened.
    auto again = list(std::nullopt);
    save();
    first->openPackList(again);
    stage.host.advance(1);
    // A second overview goes on top of the pack screen. Its own clean-up runs when it appears and
    // must spare the list the screen below still shows.
    auto second = plat::ui::make<KITPacklistsViewController>();
    navigation->pushViewController(second, false);
    stage.host.settle();
    ASSERT_EQ(HolidayListDAO::fetchAllLists().size(), 1u);
    EXPECT_EQ(second->packLists.size(), 1u);

    // Back down to the overview: the pack screen saved it on leaving, and now nothing shows it.
    navigation->popToRootViewController(false);
    stage.host.settle();
    EXPECT_TRUE(HolidayListDAO::fetchAllLists().empty());
}

// --- The new-list menu ---

TEST_F(ListsScreenTest, AnEmptyListOpensOnceTheMenuHasGoneAndIsCleanedUpUntouched) {
    list("Kept");
    save();
    auto screen = show();
    ASSERT_TRUE(stage.host.tapBarItem(screen->addItem()));
    stage.host.advance(1);
    auto sheet = stage.host.visibleAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->alertTitle().value_or(""), "New list");
    std::vector<std::string> titles;
    for (const auto& a : sheet->actions()) titles.push_back(a->title().value_or(""));
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Empty list", "Copy of an existing list", "Import from Files", "Cancel"}));

    ASSERT_TRUE(stage.host.chooseAlertAction("Empty list"));
    // The sheet is still going away: the list waits for it.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    // Lets the sheet finish going away; the pack screen is pushed after that.
    stage.host.advance(1);
    auto pack = topPackScreen();
    ASSERT_TRUE(pack);
    ASSERT_TRUE(pack->packList());
    // A new list starts with the default icon, which does not count as content. That is why it can
    // be cleaned up when left untouched.
    EXPECT_EQ(pack->packList()->iconName(), "747-tag");
    // One list besides the open one: the new list does not appear in the fetch while its pack
    // screen is open and nothing was entered.
    EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), 1u);

    // Going back makes the overview appear again, and its clean-up removes the untouched list.
    // "Kept" stays because it has a name.
    ASSERT_TRUE(stage.host.tapBack());
    stage.host.advance(1);
    EXPECT_EQ(top(), screen);
    EXPECT_EQ(shownNames(*screen), std::vector<std::string>{"Kept"});
    EXPECT_EQ(HolidayListDAO::fetchAllLists().size(), 1u);
}

TEST_F(ListsScreenTest, CancelInTheMenuMakesNoList) {
    auto screen = show();
    ASSERT_TRUE(stage.host.tapBarItem(screen->addItem()));
    stage.host.advance(1);
    ASSERT_TRUE(stage.host.chooseAlertAction("Cancel"));
    stage.host.advance(1);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    // An empty list created and then dropped would leave a pending change in the context, which
    // the number of screens alone would not reveal.
    EXPECT_FALSE(ctx()->hasChanges());
}

class PadListsTest : public ListsScreenTest {
protected:
    // Runs the same fixture in a pad environment, where the width class can be regular and the
    // toolbar shows a button with text.
    PadListsTest() : ListsScreenTest(plat::ui::Environment::pad()) {}
};

TEST_F(PadListsTest, TheToolbarButtonFollowsTheWidthClass) {
    auto screen = show();
    auto items = screen->toolbarItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0]->isSpace());
    EXPECT_EQ(items[1], screen->newListItem());
    EXPECT_EQ(items[1]->title(), "New list");

    ASSERT_TRUE(stage.host.tapBarItem(screen->newListItem()));
    stage.host.advance(1);
    auto sheet = stage.host.visibleAlert();
    ASSERT_TRUE(sheet);
    // At regular width the sheet is a popover and needs an anchor, which must be the button that
    // was tapped.
    ASSERT_TRUE(sheet->popoverPresentationController());
    EXPECT_EQ(sheet->popoverPresentationController()->barButtonItem(), screen->newListItem());
    ASSERT_TRUE(stage.host.chooseAlertAction("Cancel"));
    stage.host.advance(1);

    // A compact width on the same device, so the switch of buttons must follow the width class and
    // not the kind of device.
    stage.host.setSizeClasses(plat::ui::SizeClass::compact, plat::ui::SizeClass::regular);
    stage.host.settle();
    items = screen->toolbarItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], screen->addItem());
    // The plus button has no room for a text, so its purpose is carried by the accessibility hint.
    EXPECT_EQ(items[1]->accessibilityHint(), "New list");

    stage.host.setSizeClasses(plat::ui::SizeClass::regular, plat::ui::SizeClass::regular);
    stage.host.settle();
    // Back at regular width the first button returns as the same object, not as a new one.
    EXPECT_EQ(screen->toolbarItems().back(), screen->newListItem());
}

TEST_F(ListsScreenTest, ThePhoneShowsThePlusButton) {
    auto screen = show();
    auto items = screen->toolbarItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], screen->addItem());
    EXPECT_EQ(items[1]->systemItem(), plat::ui::BarButtonSystemItem::add);
}

// --- Observers ---

TEST_F(ListsScreenTest, ChangedListsFromOutsideReloadWhileTheScreenIsShown) {
    auto screen = show();
    list("From the watch");
    save();
    const int before = screen->reloads;
    plat::rt::NotificationCenter::defaultCenter().post(KITPacklistDataChanged);
    // Checked without letting the host settle, so a post on the main thread has to reload before
    // it returns.
    EXPECT_EQ(screen->reloads, before + 1);
    EXPECT_EQ(shownNames(*screen), std::vector<std::string>{"From the watch"});

    // Posted off the main thread: the reload follows on the main queue.
    std::thread([] { plat::rt::NotificationCenter::defaultCenter().post(KITPacklistDataChanged); }).join();
    // The thread has been joined, so the post is over, and the unchanged count shows that the
    // reload was queued and not run on the other thread.
    EXPECT_EQ(screen->reloads, before + 1);
    stage.host.settle();
    EXPECT_EQ(screen->reloads, before + 2);

    // Hidden behind a pack screen, it hears nothing.
    screen->openPackList(screen->packLists.front());
    stage.host.advance(1);
    plat::rt::NotificationCenter::defaultCenter().post(KITPacklistDataChanged);
    // The count also covers the opening itself, which must not reload the overview.
    EXPECT_EQ(screen->reloads, before + 2);
}

TEST_F(ListsScreenTest, BeforeTheStoreIsReadyTheScreenWaitsForIt) {
    list("Waiting");
    save();
    // Set before the screen is shown, since the screen looks at it on its first load. The flag
    // belongs to a shared object and is set back below.
    KITCoreDataHelper::shared().setStoreReadyForTesting(false);
    auto screen = show();
    EXPECT_TRUE(screen->packLists.empty());
    // The flag comes before the notification, because the screen reloads in answer to the post and
    // must find the store ready by then.
    KITCoreDataHelper::shared().setStoreReadyForTesting(true);
    plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperStoreReadyNotification);
    EXPECT_EQ(shownNames(*screen), std::vector<std::string>{"Waiting"});
}

TEST_F(ListsScreenTest, WhileTheShippedDataLoadsTheScreenDoesNotReload) {
    list("Later");
    save();
    // A flag on a shared object, so it has to be cleared at the end. The check in between is an
    // EXPECT, which lets the test go on to the clearing even when it fails.
    SettingsManager::shared().initDataRunning = true;
    auto screen = show();
    EXPECT_EQ(screen->reloads, 0);
    SettingsManager::shared().initDataRunning = false;
}

// --- Lists named by the shell ---

TEST_F(ListsScreenTest, TheShellsRequestsAreHandledWhenTheScreenAppears) {
    auto beach = list("Beach", "U-beach");
    save();
    // The names are the lists expected in the store afterwards, in fetch order; opened is the name
    // of the list on the pack screen, or nothing when none is expected.
    struct Case {
        std::optional<std::string> open;
        std::optional<std::string> copy;
        std::vector<std::string> names;
        std::optional<std::string> opened;
    };
    // An unknown uuid, whether to open or to copy, leaves the store and the navigation as they
    // were. A copy is opened in place of its original and is fetched before it.
    const std::vector<Case> cases = {
        {"U-beach", std::nullopt, {"Beach"}, "Beach"},
        {"", std::nullopt, {"Beach"}, std::nullopt},
        {"no-such-list", std::nullopt, {"Beach"}, std::nullopt},
        {std::nullopt, "U-beach", {"Beach (2)", "Beach"}, "Beach (2)"},
        {std::nullopt, "no-such-list", {"Beach"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open.value_or("-") + " / " + c.copy.value_or("-"));
        auto screen = plat::ui::make<KITPacklistsViewController>();
        screen->autoOpenListUuid = c.open;
        screen->autoCopyListUuid = c.copy;
        navigation = plat::ui::make<BaseNavigationController>(screen);
        // The first pass shows the stage's window; the later ones put a fresh navigation into the
        // same window, so a new screen appears in each case.
        stage.host.keyWindow() ? stage.host.keyWindow()->setRootViewController(navigation) : stage.show(navigation);
        stage.host.advance(1);
        // An empty uuid is no request: it is left alone.
        EXPECT_EQ(screen->autoOpenListUuid, c.open && c.open->empty() ? c.open : std::nullopt);
        EXPECT_FALSE(screen->autoCopyListUuid);
        auto pack = topPackScreen();
        // With no pack screen this compares nothing with nothing, so a screen opened by mistake
        // fails as clearly as one that is missing.
        EXPECT_EQ(pack ? pack->packList()->name() : std::nullopt, c.opened);
        std::vector<std::string> names;
        for (const auto& l : HolidayListDAO::fetchAllLists()) names.push_back(l->name().value_or(""));
        EXPECT_EQ(names, c.names);
        // Removes the copy so that the next case starts with "Beach" alone. Otherwise the last
        // case would still find "Beach (2)".
        for (const auto& l : HolidayListDAO::fetchAllLists())
            if (l != beach) HolidayListDAO::deleteList(l);
        save();
    }
}

}  // namespace
}  // namespace liststest
