// The settings screen's table, its appearances, the flip rows, the switches and the colour rows,
// through the Host over a fresh store.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base_screens/select_color_scheme_view_controller.h"
#include "base_screens/shell_services.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/kit_category.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/environment.h"
#include "support/settings/settings_fixture.h"

namespace settingstest {
namespace {

// The class names a row gives for its cell, as they appear in the third field of the expected
// rows. Rows with an empty string there name no class of their own.
constexpr const char* kHeader = "KITSettingsHeaderTableViewCell";
constexpr const char* kSwitch = "KITLabelWithSwitchTableViewCell";
constexpr const char* kMultiLine = "KITMultiLineLabelTableViewCell";

// Lets a test ask how often a call was made rather than whether it was made, so a message sent
// twice is noticed too.
int count(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// ---- the rows ----

TEST_F(SettingsTest, DefaultSettingsShowSevenSectionsWithTheirRowsInOrder) {
    auto screen = showSettings();
    // Asserted rather than expected, because the loop below addresses the sections by index.
    ASSERT_EQ(screen->tableSections.size(), 7u);
    EXPECT_EQ(screen->navigationItem()->title(), "Settings");

    // The fields are title, subtitle, cell class, the row's number and whether another screen is
    // announced. For switch rows the number is the kind that configureSwitchCell works with, for
    // example 8 for keeping the screen on; -1 means the row has none.
    const std::vector<std::vector<ShownRow>> expected = {
        {{"App", "", kHeader, -1, false},
         {"Design", "Modern", "", -1, false},
         {"Colour scheme", "Brown", "", -1, true},
         {"Sync between your devices", "", kSwitch, 0, false},
         {"Keep the screen on while a list is open", "", kSwitch, 8, false},
         {"Add the items that come with Kitlist again", "", "", -1, false}},
        {{"Packing lists", "", kHeader, -1, false},
         {"Tap to pack", "Checkmark only", "", 3, false},
         {"Count while packing", "Items still to pack", "", 2, false},
         {"Open groups", "One at a time", "", 3, false}},
        {{"Grouping", "", kHeader, -1, false},
         {"Plan by", "Categories", "", 3, false},
         {"Pack by", "Categories", "", 3, false}},
        {{"Inventory", "", kHeader, -1, false}, {"Show the lists of each item", "", kSwitch, 9, false}},
        {{"Items", "", kHeader, -1, false}, {"Keep the new-item screen open", "", kSwitch, 10, false}},
        {{"Import, export & sharing", "", kHeader, -1, false},
         {"Include photos when sharing lists", "", kSwitch, 6, false},
         {"Dropbox account", "", kSwitch, 1, false},
         {"Export inventory", "", kMultiLine, -1, false},
         {"Export all packing lists", "", kMultiLine, -1, false}},
        {{"Backup & restore", "", kHeader, -1, false},
         {"Back up now", "", "", -1, false},
         {"Automatic Backups", "", "", -1, true}},
    };
    for (int s = 0; s < 7; ++s)
        EXPECT_EQ(section(*screen, s), expected[static_cast<std::size_t>(s)]) << "section " << s;

    // Flip rows say where they are for VoiceOver; the long import row wraps; explanations use two fonts.
    auto tapRow = screen->rowDictionaryForIndexPath(find(*screen, "Tap to pack"));
    EXPECT_EQ(*tapRow->string(ZRBaseTableViewKeyRowAccessibilityLabel), "Packing lists - Tap to pack");
    auto planRow = screen->rowDictionaryForIndexPath(find(*screen, "Plan by"));
    EXPECT_EQ(*planRow->string(ZRBaseTableViewKeyRowAccessibilityLabel), "Grouping - Plan by");
    auto importRow = screen->rowDictionaryForIndexPath(find(*screen, "Add the items that come with Kitlist again"));
    EXPECT_EQ(importRow->integer(ZRBaseTableViewKeyRowNumberOfLines), 0);
    auto keepOpen = screen->rowDictionaryForIndexPath(find(*screen, "Keep the new-item screen open"));
    const auto* text = keepOpen->get<plat::ui::AttributedString>(ZRBaseTableViewKeyRowTitleAttributedText);
    ASSERT_TRUE(text);
    const std::string title = "Keep the new-item screen open";
    EXPECT_EQ(text->string(), title + "\nAfter you save a new item the screen stays open for the next one.");
    // The positions follow from the title's length. It has 29 characters, so 0 to 28 belong to the
    // title, 29 is the line break and the explanation starts at 30.
    auto fontAt = [&](std::size_t i) { return text->attributesAt(i).font; };
    // Both fonts are asserted before their styles are read, since an attribute that was not set
    // has no font to follow.
    ASSERT_TRUE(fontAt(0) && fontAt(title.size() + 1));
    EXPECT_EQ(fontAt(0)->textStyle(), plat::ui::TextStyle::body);
    EXPECT_FALSE(fontAt(title.size())) << "the line break carries no attributes";
    EXPECT_EQ(fontAt(title.size() + 1)->textStyle(), plat::ui::TextStyle::caption1);
}

TEST_F(SettingsTest, StoredValuesChooseTheSubtitlesAndALinkedAccountAddsItsPhotoSwitch) {
    auto& defaults = plat::rt::UserDefaults::standard();
    auto& settings = SettingsManager::shared();
    // The values are stored before the screen exists, so the first build has to read them; no
    // change is announced to it afterwards.
    settings.setPackCellTapMode(1);
    settings.setPackItemCountMode(7);  // out of range: read as 1
    settings.setPackGroupExpandMode(1);
    settings.setPackGroupMode(5);  // out of range: read as 0
    settings.setPlanGroupMode(KITPlanGroupMode::storageLocations);
    defaults.setInteger(-1, KITColorModeDefaultsKey);  // never chosen
    ColorSchemeManager::shared().setColorScheme(KITColorScheme::blue);
    fileHosting->linked = true;

    auto screen = showSettings();
    // With no design chosen the row has no subtitle at all, rather than claiming one of the two
    // designs.
    EXPECT_EQ(subtitleOf(*screen, "Design"), "<none>");
    EXPECT_EQ(subtitleOf(*screen, "Colour scheme"), "Blue");
    EXPECT_EQ(subtitleOf(*screen, "Tap to pack"), "Whole row");
    EXPECT_EQ(subtitleOf(*screen, "Count while packing"), "Packed items");
    EXPECT_EQ(subtitleOf(*screen, "Open groups"), "Several at once");
    EXPECT_EQ(subtitleOf(*screen, "Pack by"), "Categories");
    EXPECT_EQ(subtitleOf(*screen, "Plan by"), "Storage locations");
    // Compared with the default table, the linked account adds two rows: the photo switch of kind
    // 7 right below the account, and the import row at the end.
    EXPECT_EQ(section(*screen, 5), (std::vector<ShownRow>{{"Import, export & sharing", "", kHeader, -1, false},
                                                          {"Include photos when sharing lists", "", kSwitch, 6, false},
                                                          {"Dropbox account", "", kSwitch, 1, false},
                                                          {"Include photos in Dropbox exports", "", kSwitch, 7, false},
                                                          {"Export inventory", "", kMultiLine, -1, false},
                                                          {"Export all packing lists", "", kMultiLine, -1, false},
                                                          {"Import your inventory from Dropbox", "", "", -1, false}}));
}

TEST_F(SettingsTest, TheItemsHeaderIsTheItemsTextCapitalisedForTheLanguage) {
    struct Case {
        const char* language;
        const char* locale;
        const char* header;
    };
    const Case cases[] = {{"en", "en_US", "Items"}, {"de", "de_DE", "Gegenstände"}, {"tr", "tr_TR", "Eşya"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Texts and locale are set separately and both matter: the table supplies the word, and
        // the locale governs how its first letter is capitalised.
        foundation::TextTables::setSharedForTesting(std::vector<std::string>{c.language});
        plat::text::Environment::setCurrentLocale(c.locale);
        // A new screen for each language, so no row built in the previous one survives. It is not
        // put on show, so its view is loaded and its sections are built by hand.
        auto screen = plat::ui::make<KITSettingsViewController>();
        screen->loadViewIfNeeded();
        screen->rebuildSections();
        ASSERT_EQ(screen->tableSections.size(), 7u);
        EXPECT_EQ(titles(*screen, 4).front(), c.header);
    }
}

// ---- appearances ----

TEST_F(SettingsTest, DuplicatesAddTheirRowOnceTheCheckReportsAndAtOnceAtTheNextAppearance) {
    // Two categories of the same name are what the check reports as duplicates. They are saved
    // before the screen appears, so the first check already finds them.
    category("Clothes");
    category("Clothes");
    save();
    auto screen = showSettings();
    const std::string row = "Merge duplicate categories and storage locations";
    // The first build knows of no duplicates; the check's answer adds the row.
    EXPECT_EQ(screen->duplicatesAtRebuild, (std::vector<bool>{false, true}));
    ASSERT_GE(find(*screen, row).section, 0);
    EXPECT_TRUE(screen->rowDictionaryForIndexPath(find(*screen, row))
                    ->contains(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator));

    // Away and back: the row is there from the first build on, and stays when the check confirms it.
    navigation->pushViewController(plat::ui::make<KITSettingsViewController>(), false);
    // The other screen has to be fully in place, and this one gone, before the return can count as
    // a new appearance.
    stage.host.settle();
    // Forgets the builds of the first appearance, so the list below holds those of the return
    // alone.
    screen->duplicatesAtRebuild.clear();
    navigation->popViewController(false);
    // The check answers later than the appearance, so its result is waited for. Without this just
    // the first of the two expected builds would be recorded.
    drain();
    EXPECT_EQ(screen->duplicatesAtRebuild, (std::vector<bool>{true, true}));
    EXPECT_GE(find(*screen, row).section, 0);
}

TEST_F(SettingsTest, AMergeThatBringsOrTakesAwayDuplicatesShowsOrHidesTheirRow) {
    category("Clothes");
    save();
    auto screen = showSettings();
    const std::string row = "Merge duplicate categories and storage locations";
    ASSERT_LT(find(*screen, row).section, 0);
    // Announces a finished merge and then waits, because the screen learns the answer of a new
    // duplicate check rather than reading it from the notification.
    auto merged = [&] {
        plat::rt::NotificationCenter::defaultCenter().post(KITCoreDataHelperMergeFinishedNotification);
        drain();
    };
    // Another device made the same category.
    auto twin = category("Clothes");
    // Saved before the merge is announced, so the check that follows finds the store as the merge
    // would have left it.
    save();
    merged();
    EXPECT_TRUE(screen->hasDuplicates());
    EXPECT_GE(find(*screen, row).section, 0);
    // Then merged its duplicates away: the row goes, as no action is left behind it.
    ctx()->deleteObject(twin);
    save();
    merged();
    EXPECT_FALSE(screen->hasDuplicates());
    EXPECT_LT(find(*screen, row).section, 0);
}

TEST_F(SettingsTest, AFileHostingSignInRebuildsOnTheMainThreadOnlyWhileTheScreenIsShown) {
    auto screen = showSettings();
    fileHosting->linked = true;
    int before = screen->rebuilds;
    std::thread worker([] { plat::rt::NotificationCenter::defaultCenter().post(KITDropboxHandledUrl); });
    // Joining makes sure that the notification has been delivered completely. A rebuild done
    // directly in the observer would have happened on the worker and be counted by now.
    worker.join();
    EXPECT_EQ(screen->rebuilds, before) << "nothing is rebuilt on the worker";
    // Runs what the observer handed to the main queue; the one rebuild belongs here.
    stage.host.settle();
    EXPECT_EQ(screen->rebuilds, before + 1);
    EXPECT_GE(find(*screen, "Include photos in Dropbox exports").section, 0);

    // Left: the notification rebuilds nothing any more.
    navigation->pushViewController(plat::ui::make<KITSettingsViewController>(), false);
    stage.host.settle();
    // The count is taken again once the other screen is in place, because the screen may have been
    // rebuilt since the first reading.
    before = screen->rebuilds;
    plat::rt::NotificationCenter::defaultCenter().post(KITDropboxHandledUrl);
    stage.host.settle();
    EXPECT_EQ(screen->rebuilds, before);
}

// ---- flips ----

TEST_F(SettingsTest, AFlipStoresAtOnceAndShowsTheNewValueAThirdOfASecondLater) {
    auto screen = showSettings();
    tap(*screen, "Tap to pack");
    // Read before the clock moves: the setting has to be stored by the tap itself and must not
    // wait for the rebuild.
    EXPECT_EQ(SettingsManager::shared().packCellTapMode(), 1);
    // The times are written out instead of taken from the screen's constant: 0.29 still shows the
    // old text and 0.01 more completes 0.3. A change of the delay therefore fails here.
    stage.host.advance(0.29);
    EXPECT_EQ(subtitleOf(*screen, "Tap to pack"), "Checkmark only");
    stage.host.advance(0.01);
    EXPECT_EQ(subtitleOf(*screen, "Tap to pack"), "Whole row");
}

TEST_F(SettingsTest, EachFlipRowWritesTheOtherValueAndTellsTheBridgeWhereTheWatchDependsOnIt) {
    // The getter is a pointer to a member function, so one loop can read the setting behind each
    // row. Plan grouping has an enum instead of an int and is tested on its own below.
    struct Case {
        const char* row;
        int (SettingsManager::*getter)() const;
        const char* before;
        const char* after;
        const char* bridgeCall;  // "" when the bridge is not told
    };
    const Case cases[] = {
        {"Tap to pack", &SettingsManager::packCellTapMode, "Checkmark only", "Whole row", ""},
        {"Count while packing", &SettingsManager::packItemCountMode, "Items still to pack", "Packed items",
         "sendPackItemCountModeChanged"},
        {"Open groups", &SettingsManager::packGroupExpandMode, "One at a time", "Several at once", ""},
        {"Pack by", &SettingsManager::packGroupMode, "Categories", "Storage locations", "sendPackGroupModeChanged"},
    };
    auto screen = showSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const int stored = (SettingsManager::shared().*c.getter)();
        EXPECT_EQ(subtitleOf(*screen, c.row), c.before);
        // Clears what earlier rows and the screen's appearance left in the log, so the counts
        // below belong to this one tap.
        services.log->clear();
        tap(*screen, c.row);
        stage.host.advance(0.3);
        // The exclusive or with 1 swaps the two values: 0 ^ 1 is 1, and on the way back 1 ^ 1 is
        // 0.
        EXPECT_EQ((SettingsManager::shared().*c.getter)(), stored ^ 1);
        EXPECT_EQ(subtitleOf(*screen, c.row), c.after);
        const auto calls = services.calls();
        // Both messages are counted for each row. A row that tells the bridge must send its own
        // message once and not the other; a row with an empty bridgeCall must send neither.
        for (const char* call : {"sendPackItemCountModeChanged", "sendPackGroupModeChanged"})
            EXPECT_EQ(count(calls, call), std::string(c.bridgeCall) == call ? 1 : 0) << call;
        // Back again.
        tap(*screen, c.row);
        stage.host.advance(0.3);
        EXPECT_EQ((SettingsManager::shared().*c.getter)(), stored);
        EXPECT_EQ(subtitleOf(*screen, c.row), c.before);
    }
}

TEST_F(SettingsTest, PlanGroupingFlipsBetweenItsTwoModes) {
    auto screen = showSettings();
    tap(*screen, "Plan by");
    EXPECT_EQ(SettingsManager::shared().planGroupMode(), KITPlanGroupMode::storageLocations);
    stage.host.advance(0.3);
    EXPECT_EQ(subtitleOf(*screen, "Plan by"), "Storage locations");
    tap(*screen, "Plan by");
    stage.host.advance(0.3);
    EXPECT_EQ(SettingsManager::shared().planGroupMode(), KITPlanGroupMode::categories);
    EXPECT_EQ(subtitleOf(*screen, "Plan by"), "Categories");
    // Reads the raw default as well, because this number is what remains on the device: 0 stands
    // for grouping by categories.
    EXPECT_EQ(plat::rt::UserDefaults::standard().integerForKey(KITSettingsKeyPlanGroupMode), 0);
}

TEST_F(SettingsTest, DesignGoesFromUndefinedToModernThenVintage) {
    // -1 is the value of a design that was never chosen. The first tap must lead to the bright
    // mode, and not be treated as a flip between the two modes.
    plat::rt::UserDefaults::standard().setInteger(-1, KITColorModeDefaultsKey);
    auto screen = showSettings();
    EXPECT_EQ(subtitleOf(*screen, "Design"), "<none>");
    tap(*screen, "Design");
    stage.host.advance(0.3);
    EXPECT_EQ(ColorSchemeManager::shared().colorMode(), KITColorMode::bright);
    EXPECT_EQ(subtitleOf(*screen, "Design"), "Modern");
    tap(*screen, "Design");
    stage.host.advance(0.3);
    EXPECT_EQ(ColorSchemeManager::shared().colorMode(), KITColorMode::dark);
    EXPECT_EQ(subtitleOf(*screen, "Design"), "Vintage");
    // The dark mode is kept as 1. Changing the numbers of the modes would give users who already
    // stored one another design.
    EXPECT_EQ(plat::rt::UserDefaults::standard().integerForKey(KITColorModeDefaultsKey), 1);
}

TEST_F(SettingsTest, AChangeWhoseScreenIsGoneBeforeItsRebuildStillStoresAndRebuildsNothing) {
    std::weak_ptr<KITSettingsViewController> weak;
    {
        // Made outside any navigation, so this local pointer is meant to be the sole owner and the
        // screen can go away at the end of the block.
        auto screen = plat::ui::make<KITSettingsViewController>();
        screen->loadViewIfNeeded();
        screen->rebuildSections();
        // Its switch cells made, so their actions exist too.
        for (int s = 0; s < static_cast<int>(screen->tableSections.size()); ++s)
            for (int r = 0; r < screen->tableView()->numberOfRows(s); ++r)
                screen->cellForRow(*screen->tableView(), {s, r});
        // Three changes by different ways, each made while the screen is alive and each followed
        // by a rebuild that falls due after the screen has gone.
        screen->toggleSetting(&SettingsManager::packGroupExpandMode, &SettingsManager::setPackGroupExpandMode);
        screen->inventoryInfoSwitchChanged(true);
        screen->toggleColorMode();
        weak = screen;
    }
    // Has to hold before the clock moves. A pending rebuild or a cell's action that owned the
    // screen would keep it alive, and the wait below would then test nothing.
    ASSERT_TRUE(weak.expired()) << "nothing the screen made holds it";
    // Well past the delay of 0.3, so the pending rebuilds fall due with no screen left and must do
    // nothing.
    stage.host.advance(1);
    EXPECT_EQ(SettingsManager::shared().packGroupExpandMode(), 1);
    EXPECT_EQ(SettingsManager::shared().inventoryPacklistInfoMode(), 1);
}

// ---- switches ----

TEST_F(SettingsTest, OnlyTheSwitchKindsWithASourceGetTheirValueAndAction) {
    // source reads the value a switch should show and set stores one beforehand. Kinds without a
    // source have neither, and their cells have to be left as they were.
    struct Case {
        unsigned kind;
        std::function<bool()> source;   // none: the kind has no source
        std::function<void(bool)> set;  // stores a value to show
    };
    auto& settings = SettingsManager::shared();
    auto& defaults = plat::rt::UserDefaults::standard();
    const std::vector<Case> cases = {
        {0, [&] { return defaults.boolForKey("iCloudOn"); }, [&](bool on) { defaults.setBool(on, "iCloudOn"); }},
        {1, [&] { return fileHosting->linked; }, [&](bool on) { fileHosting->linked = on; }},
        {2, nullptr, nullptr},
        {3, nullptr, nullptr},
        {4, nullptr, nullptr},
        {5, nullptr, nullptr},
        {6, [&] { return settings.exportPacklistImagesForSharing(); },
         [&](bool on) { settings.setExportPacklistImagesForSharing(on); }},
        {7, [&] { return settings.exportPacklistImagesForDropbox(); },
         [&](bool on) { settings.setExportPacklistImagesForDropbox(on); }},
        {8, [&] { return settings.idleTimerDisabledWhenListIsOpen(); },
         [&](bool on) { settings.setIdleTimerDisabledWhenListIsOpen(on); }},
        {9, [&] { return settings.inventoryPacklistInfoMode() == 1; },
         [&](bool on) { settings.setInventoryPacklistInfoMode(on ? 1 : 0); }},
        {10, [&] { return settings.keepViewOpenWhenSavingNewItem(); },
         [&](bool on) { settings.setKeepViewOpenWhenSavingNewItem(on); }},
        {11, nullptr, nullptr},
    };
    auto screen = showSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        // The setting is turned on while the cell below starts off, so a switch that is on
        // afterwards must have got its value from the setting.
        if (c.set) c.set(true);
        // A cell as someone else left it: switch off, an action of its own.
        auto cell = plat::ui::make<KITLabelWithSwitchTableViewCell>(plat::ui::CellStyle::value1, kSwitch);
        // Counts calls of an action the cell brought along. It must survive for kinds without a
        // source and be replaced for the others; otherwise a reused cell could trigger the action
        // of another row.
        int foreignCalls = 0;
        cell->cellSwitch()->setOn(false, false);
        cell->switchChangedBlock = [&foreignCalls](plat::ui::Switch&, bool) { ++foreignCalls; };
        screen->configureSwitchCell(*cell, c.kind);
        if (!c.source) {
            EXPECT_FALSE(cell->cellSwitch()->isOn());
            cell->switchChangedBlock(*cell->cellSwitch(), true);
            EXPECT_EQ(foreignCalls, 1) << "the action is left alone";
            continue;
        }
        EXPECT_TRUE(cell->cellSwitch()->isOn());
        ASSERT_TRUE(cell->switchChangedBlock);
        if (c.kind <= 1) continue;  // the cloud and the account have tests of their own
        // The setting is on at this point, so handing false to the action and reading the source
        // again shows that it wrote this setting.
        cell->switchChangedBlock(*cell->cellSwitch(), false);
        EXPECT_EQ(foreignCalls, 0);
        EXPECT_FALSE(c.source()) << "the switch writes its setting";
    }

    // The table hands only switch cells with a kind up to 10 to the configuration.
    SettingsManager::shared().setExportPacklistImagesForSharing(true);
    auto section = KITDictionary::make();
    // One kind with a source and one beyond the last known kind, placed in the same table so that
    // the way through cellForRow is tested and not just the configuration itself.
    for (unsigned kind : {6u, 11u}) {
        auto row = KITDictionary::make();
        row->set(ZRBaseTableViewKeyRowClass, kSwitch);
        row->set(KITSettingsViewControllerCellRow, kind);
        section->addRow(row);
    }
    // Replaces the rows the screen built with the two made here. They keep their order, so row 0
    // is kind 6 and row 1 is kind 11.
    screen->tableSections = {section};
    auto six =
        std::dynamic_pointer_cast<KITLabelWithSwitchTableViewCell>(screen->cellForRow(*screen->tableView(), {0, 0}));
    auto eleven =
        std::dynamic_pointer_cast<KITLabelWithSwitchTableViewCell>(screen->cellForRow(*screen->tableView(), {0, 1}));
    ASSERT_TRUE(six && eleven);
    EXPECT_TRUE(six->cellSwitch()->isOn());
    EXPECT_TRUE(six->switchChangedBlock);
    EXPECT_FALSE(eleven->cellSwitch()->isOn());
    // A new cell has no action, and none may be added for a kind outside the range.
    EXPECT_FALSE(eleven->switchChangedBlock);
}

TEST_F(SettingsTest, SwitchRowsWriteTheirSettingThroughTheSwitchAndShowItAfterTheRebuild) {
    auto screen = showSettings();
    auto keepOpen = switchCell(*screen, "Keep the new-item screen open");
    ASSERT_TRUE(keepOpen);
    ASSERT_TRUE(stage.host.toggleSwitch(keepOpen->cellSwitch()));
    EXPECT_TRUE(SettingsManager::shared().keepViewOpenWhenSavingNewItem());
    auto info = switchCell(*screen, "Show the lists of each item");
    ASSERT_TRUE(stage.host.toggleSwitch(info->cellSwitch()));
    EXPECT_EQ(SettingsManager::shared().inventoryPacklistInfoMode(), 1);
    // The same switch is used twice before any rebuild, so its action has to follow the position
    // of the switch both ways: 1 after the first toggle, 0 after the second.
    ASSERT_TRUE(stage.host.toggleSwitch(info->cellSwitch()));
    EXPECT_EQ(SettingsManager::shared().inventoryPacklistInfoMode(), 0);
    const int before = screen->rebuilds;
    stage.host.advance(0.3);
    // One toggle of the first switch and two of the second make three. The rebuilds are not
    // merged, although they fall due at the same moment.
    EXPECT_EQ(screen->rebuilds, before + 3) << "each change has its own rebuild";
    // The cells are looked up again, because the question is what the table shows after the
    // rebuild and not how the touched switches were left.
    EXPECT_TRUE(switchCell(*screen, "Keep the new-item screen open")->cellSwitch()->isOn());
    EXPECT_FALSE(switchCell(*screen, "Show the lists of each item")->cellSwitch()->isOn());
    // A tap beside the switch only deselects the row.
    tap(*screen, "Keep the new-item screen open");
    EXPECT_TRUE(SettingsManager::shared().keepViewOpenWhenSavingNewItem());
}

// ---- colour scheme ----

// The application's delegate as the settings see it: counts the window's re-tints and notes the scheme
// stored at that moment.
class TintRecorder : public plat::ui::ApplicationDelegate, public KITAppDelegateServices {
public:
    void continuePacklistUserActivityForUuid(const std::optional<std::string>&) override {}
    void continueCopyPacklistUserActivityForUuid(const std::optional<std::string>&) override {}
    // Notes the scheme that is stored at the moment of the call. Tinting before storing would
    // record the old scheme, and tinting twice would leave two entries.
    void applyWindowTintColor() override { schemes.push_back(ColorSchemeManager::currentColorScheme()); }
    std::vector<KITColorScheme> schemes;
};

TEST_F(SettingsTest, PickingASchemeStoresItAndReturnsToTheSettingsShowingIt) {
    auto app = std::make_shared<TintRecorder>();
    // Set before the screen is shown, so the re-tint caused by the choice reaches the recorder.
    // The local pointer keeps it alive to the end of the test.
    stage.host.app().setDelegate(app);
    auto screen = showSettings();
    tap(*screen, "Colour scheme");
    stage.host.advance(1);
    auto chooser = std::dynamic_pointer_cast<SelectColorSchemeViewController>(top());
    ASSERT_TRUE(chooser);
    // Chooses by the visible text, so the tap goes through the chooser's own table. The test does
    // not go back itself; the chooser has to leave the stack once a scheme is picked.
    ASSERT_TRUE(stage.host.tapText("Blue"));
    stage.host.advance(1);
    EXPECT_EQ(ColorSchemeManager::currentColorScheme(), KITColorScheme::blue);
    EXPECT_EQ(app->schemes, std::vector<KITColorScheme>{KITColorScheme::blue}) << "the window is tinted after storing";
    // The same screen object has to be on top again, and its row must name the new scheme without
    // the test asking for a rebuild.
    EXPECT_EQ(top(), screen);
    EXPECT_EQ(subtitleOf(*screen, "Colour scheme"), "Blue");
}

}  // namespace
}  // namespace settingstest
