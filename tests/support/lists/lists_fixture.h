#pragma once
// The lists screens through the Host: a fresh store with English texts, en_US dates at a fixed moment,
// recording bridge, search and reminder services, and the lists overview as the root of a navigation
// controller on a phone or a pad.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/info_cells.h"
#include "base_screens/kit_table_view.h"
#include "foundation/language_manager.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/color_scheme_manager.h"
#include "lists/packlists_view_controller.h"
#include "model/core_data_helper.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/kit_category.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/environment.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "support/foundation/recording_extension_services.h"
#include "support/pack/pack_test_services.h"
#include "support/platform/runtime/temp_home.h"
#include "support/platform/ui/ui_test_support.h"

namespace liststest {

using Date = std::chrono::system_clock::time_point;
using plat::ui::IndexPath;

// 2026-06-01 10:00 UTC.
inline const Date kNow = Date(std::chrono::seconds(1780308000));
inline Date daysFromNow(int days) { return kNow + std::chrono::hours(24 * days); }

// The day `d` falls on in the zone the tests run in, in English's medium form ("Jun 10, 2026"): kNow (10:00 UTC)
// falls on the next day at UTC+14 and on the day before at UTC-11 and further west.
inline std::string mediumDayHere(Date d) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::chrono::system_clock::to_time_t(d);
    std::tm local{};
    localtime_r(&t, &local);
    return std::string(kMonths[local.tm_mon]) + " " + std::to_string(local.tm_mday) + ", " +
           std::to_string(1900 + local.tm_year);
}

// Counts its reloads.
class CountingOverview : public KITPacklistsViewController {
public:
    void reloadTableData() override {
        ++reloads;
        KITPacklistsViewController::reloadTableData();
    }
    int reloads = 0;
};

class ListsScreenTest : public ::testing::Test {
protected:
    explicit ListsScreenTest(const plat::ui::Environment& env = plat::ui::Environment::phone()) : stage(env) {
        plat::rt::UserDefaults::resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
        ::testing::internal::CaptureStdout();
        KITCoreDataHelper::shared().resetForTesting();
        KITCoreDataHelper::shared().setupCoreDataStack();
        ::testing::internal::GetCapturedStdout();
        KITLanguageManager::setSharedForTesting(KITLanguage::english);
        plat::text::Environment::setCurrentLocale("en_US");
        plat::text::Environment::setNow(std::chrono::duration<double>(kNow.time_since_epoch()).count());
        KITTableViewCell::registerCellClasses();
        // An installation past its first start: the welcome pages were shown, the inventory loaded.
        SettingsManager::resetSharedForTesting();
        SettingsManager::shared().initDataRunning = false;
        SettingsManager::shared().settingsVersionInitializedInThisSession = KITS_V3_6_1;
        plat::rt::UserDefaults::standard().setBool(true, KITWelcomeScreenShownKey);
    }
    ~ListsScreenTest() override {
        plat::text::Environment::reset();
        KITLanguageManager::setSharedForTesting(std::nullopt);
        KITCoreDataHelper::shared().resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
        plat::rt::UserDefaults::resetForTesting();
        SettingsManager::resetSharedForTesting();
    }

    static plat::store::ContextPtr ctx() { return KITCoreDataHelper::shared().defaultContext(); }
    static void save() { ASSERT_TRUE(KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait()); }

    // A saved list that sorts after the lists made before it.
    HolidayListPtr list(const std::optional<std::string>& name, const std::string& uuid = "") {
        auto l = ctx()->insert<HolidayList>();
        l->setName(name);
        l->setUuid(uuid.empty() ? "uuid-" + name.value_or("unnamed") + "-" + std::to_string(made_) : uuid);
        l->setShouldBeSaved(true);
        l->setSortOrder(static_cast<double>(made_++));
        l->setCreationDate(daysFromNow(-10));
        l->setLastEditDate(daysFromNow(-1));
        return l;
    }
    KITCategoryPtr category(const std::string& name) {
        auto c = ctx()->insert<KITCategory>();
        c->setEnglishName(name);
        c->setUuid("cat-" + name);
        c->setShouldBeSaved(true);
        c->setSortOrder(made_++);
        return c;
    }
    EntryPtr item(const std::string& name, const KITCategoryPtr& c) {
        auto e = ctx()->insert<Entry>();
        e->setEnglishName(name);
        e->setShouldBeSaved(true);
        e->setCategory(c);
        return e;
    }
    std::shared_ptr<EntryAmount> plan(const HolidayListPtr& l, const EntryPtr& e, std::int64_t amount,
                                      std::int64_t packed = 0) {
        l->addSelectedEntriesObject(e);
        auto row = ctx()->insert<EntryAmount>();
        row->setUuid("amount-" + std::to_string(made_++));
        row->setAmount(amount);
        row->setAmountPacked(packed);
        row->setEntry(e);
        l->addEntryAmountsObject(row);
        return row;
    }

    // Shows the overview as the root of a navigation controller; it appears and its appearance ends.
    template <class Screen = CountingOverview>
    std::shared_ptr<Screen> show() {
        auto screen = plat::ui::make<Screen>();
        navigation = plat::ui::make<BaseNavigationController>(screen);
        stage.show(navigation);
        stage.host.settle();
        return screen;
    }

    std::shared_ptr<plat::ui::TableView> table(KITPacklistsBaseViewController& screen) { return screen.tableView(); }
    std::shared_ptr<KITPacklistMultiLineTableViewCell> cellAt(KITPacklistsBaseViewController& screen, int row) {
        auto t = screen.tableView();
        t->scrollToRow({0, row}, plat::ui::TableScrollPosition::none, false);
        stage.host.settle();
        return std::dynamic_pointer_cast<KITPacklistMultiLineTableViewCell>(t->cellForRow({0, row}));
    }
    std::shared_ptr<plat::ui::ViewController> top() const {
        return navigation->viewControllers().empty() ? nullptr : navigation->viewControllers().back();
    }
    std::shared_ptr<KITPackViewController> topPackScreen() const {
        return std::dynamic_pointer_cast<KITPackViewController>(top());
    }
    std::vector<std::string> shownNames(KITPacklistsBaseViewController& screen) {
        std::vector<std::string> names;
        for (const auto& l : screen.packLists) names.push_back(l->name().value_or("<none>"));
        return names;
    }

    TempHome home;
    uitest::Stage stage;
    testing_support::InstalledRecordingServices services;
    // The other services the screens below the overview call, as recorders.
    testing_support::PackTestServices packServices;
    std::shared_ptr<BaseNavigationController> navigation;

private:
    int made_ = 0;
};

}  // namespace liststest
