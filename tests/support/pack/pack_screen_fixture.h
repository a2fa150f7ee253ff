/*
 * Each test gets a newly reset store inside a temporary home, and the constructor brings up the
 * shared state in the order the screen needs: defaults, colours, store, language, cell classes,
 * then the controllers on the stage. A test makes objects with cat(), item() and list(), which
 * insert into the default context only, and calls save() when they must reach the store. push()
 * then builds a screen for a list and lets the stage settle, and findRow() with its two header
 * helpers locates rows in the resulting tableSections. The destructor resets the shared state
 * again.
 */
#pragma once
// The pack screen in a navigation controller on a stage: a fresh store with English texts, clean
// defaults and colour schemes, helpers that make categories, items and lists, and push a list's screen
// as the lists overview does.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/kit_table_view.h"
#include "foundation/language_manager.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/core_data_helper.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_view_controller.h"
#include "pack_screen_testing.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/user_defaults.h"
#include "support/foundation/recording_extension_services.h"
#include "support/platform/runtime/temp_home.h"
#include "support/platform/ui/ui_test_support.h"

namespace pack_test {

// Counts the rebuilds of its table.
class CountingPackScreen : public KITPackViewController {
public:
    void reloadTableData() override {
        // Counted before the base class rebuilds, so code that runs during the rebuild already
        // sees the new number.
        ++reloads;
        KITPackViewController::reloadTableData();
    }
    int reloads = 0;
};

class PackScreenTest : public ::testing::Test {
protected:
    using IndexPath = plat::ui::IndexPath;

    PackScreenTest() {
        plat::rt::UserDefaults::resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
        ::testing::internal::CaptureStdout();
        // The reset has to come before the stack is set up, or objects of an earlier test could
        // stay in the shared store. What both calls print is captured and dropped.
        KITCoreDataHelper::shared().resetForTesting();
        KITCoreDataHelper::shared().setupCoreDataStack();
        ::testing::internal::GetCapturedStdout();
        KITLanguageManager::setSharedForTesting(KITLanguage::english);
        // As start-up does: rows name their cells by class.
        KITTableViewCell::registerCellClasses();
        // The plain root stays beneath every pushed screen, so pop() has a controller to go back
        // to.
        root = plat::ui::make<plat::ui::ViewController>();
        navigation = plat::ui::make<BaseNavigationController>(root);
        stage.show(navigation);
    }
    ~PackScreenTest() override {
        // This body runs before the members are destroyed, so the store is reset while the home
        // folder still exists.
        KITLanguageManager::setSharedForTesting(std::nullopt);
        KITCoreDataHelper::shared().resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
        plat::rt::UserDefaults::resetForTesting();
    }

    static plat::store::ContextPtr ctx() { return KITCoreDataHelper::shared().defaultContext(); }
    // A failed ASSERT_TRUE returns from save() only; the test is marked failed but its body
    // carries on.
    static void save() { ASSERT_TRUE(KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait()); }

    KITCategoryPtr cat(const std::string& name, std::int64_t sortOrder) {
        auto c = ctx()->insert<KITCategory>();
        c->setEnglishName(name);
        // The uuid follows from the name, so cat("Clothes", 1) gets "cat-Clothes"; two categories
        // of one name would share a uuid.
        c->setUuid("cat-" + name);
        c->setSortOrder(sortOrder);
        return c;
    }
    EntryPtr item(const std::string& name, const KITCategoryPtr& c) {
        auto e = ctx()->insert<Entry>();
        e->setEnglishName(name);
        e->setCategory(c);
        return e;
    }
    HolidayListPtr list(const std::string& name, std::optional<std::int64_t> lastMode = std::nullopt) {
        auto l = ctx()->insert<HolidayList>();
        l->setName(name);
        l->setUuid("uuid-" + name);
        l->setShouldBeSaved(true);
        // Without a mode the list is stored with none, as one whose screen has not been shown yet.
        l->setLastDisplayMode(lastMode);
        return l;
    }
    // A screen as the lists overview makes it: the list and its mode before the view exists.
    std::shared_ptr<CountingPackScreen> screenFor(const HolidayListPtr& l) {
        auto screen = plat::ui::make<CountingPackScreen>();
        screen->setPackList(l);
        // The mode is read back for the list, so the list has to be set first. A null list gives a
        // screen without one and skips the restore.
        if (l) screen->restoreLastDisplayMode();
        return screen;
    }
    std::shared_ptr<CountingPackScreen> push(const HolidayListPtr& l) {
        auto screen = screenFor(l);
        navigation->pushViewController(screen, false);
        stage.host.settle();
        return screen;
    }
    void pop() {
        navigation->popViewController(false);
        stage.host.settle();
    }
    // The first row whose dictionary passes `match`.
    template <class Match>
    static std::optional<IndexPath> findRow(KITPackViewController& screen, Match match) {
        for (std::size_t s = 0; s < screen.tableSections.size(); ++s) {
            // A section may be null or have no rows; both are passed over, but they still count in
            // the section index that is returned.
            const KITRowArray* rows = screen.tableSections[s] ? screen.tableSections[s]->rows() : nullptr;
            if (!rows) continue;
            for (std::size_t r = 0; r < rows->size(); ++r) {
                // The pointer form of any_cast gives null for a row of another type instead of
                // throwing, so such rows are skipped, as are null dictionaries.
                const auto* row = std::any_cast<KITDictionaryRef>(&(*rows)[r]);
                if (row && *row && match(**row)) return IndexPath{static_cast<int>(s), static_cast<int>(r)};
            }
        }
        return std::nullopt;
    }
    static IndexPath headerOf(KITPackViewController& screen, const Group& group) {
        auto at = findRow(screen, [&](const KITDictionary& row) {
            const Group* g = row.get<Group>(ZRBaseTableViewKeyGroup);
            const std::string* cls = row.string(ZRBaseTableViewKeyRowClass);
            // The class is compared too, because the group alone does not show that a row is the
            // category's header.
            return g && *g == group && cls && *cls == kCategoryHeaderCellClass;
        });
        EXPECT_TRUE(at) << group.description();
        // The failed expectation doesn't stop the test, so a valid first index is returned in
        // place of reading an empty optional.
        return at.value_or(IndexPath{0, 0});
    }
    static IndexPath listHeaderOf(KITPackViewController& screen) {
        auto at = findRow(screen, [](const KITDictionary& row) { return row.contains(ZRBaseTableViewKeyGroups); });
        EXPECT_TRUE(at);
        return at.value_or(IndexPath{0, 0});
    }
    static std::string rightButtonId(KITPackViewController& s) {
        auto& items = s.navigationItem()->rightBarButtonItems();
        return items.empty() ? "" : items.front()->accessibilityIdentifier();
    }

    // Declared first, so the home override is in place before the stage and the store are set up,
    // and is lifted only after the other members are gone.
    TempHome home;
    uitest::Stage stage;
    std::shared_ptr<plat::ui::ViewController> root;
    std::shared_ptr<BaseNavigationController> navigation;
};

}  // namespace pack_test
