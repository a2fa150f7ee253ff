#pragma once
// The settings screen through the Host over a fresh store: English texts, recording bridge and
// archive manager, a file-hosting account that can be linked, the cloud check answered by the test,
// and the store's messages shown as the app shows them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base_screens/base_navigation_controller.h"
#include "base_screens/content_cells.h"
#include "foundation/localization.h"
#include "foundation/text_tables.h"
#include "foundation/ui/alerts.h"
#include "model/core_data_helper.h"
#include "model/sync_presenter.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/switch.h"
#include "settings/settings_view_controller.h"
#include "support/lists/lists_fixture.h"
#include "support/model/alerting_sync_presenter.h"
#include "support/model/recording_sync_manager.h"

namespace settingstest {

using liststest::ListsScreenTest;
using plat::ui::IndexPath;

// Counts its rebuilds and notes what each knew of duplicates.
class CountingSettings : public KITSettingsViewController {
public:
    void rebuildSections() override {
        ++rebuilds;
        duplicatesAtRebuild.push_back(hasDuplicates());
        KITSettingsViewController::rebuildSections();
    }
    int rebuilds = 0;
    std::vector<bool> duplicatesAtRebuild;
};

class LinkableFileHosting : public KITDropboxClient {
public:
    bool linked = false;
    // An app key is configured.
    bool keyed = true;
    bool hasAuthorizedClient() const override { return keyed && linked; }
    bool canAuthorize() const override { return keyed; }
    // A sign-in stays open until the test answers it through `pendingSignIn`.
    void authorize(std::function<void(bool linked)> completion) override {
        ++signIns;
        pendingSignIn = std::move(completion);
    }
    void unlink() override {
        ++unlinks;
        linked = false;
    }
    int signIns = 0;
    int unlinks = 0;
    std::function<void(bool)> pendingSignIn;
};

// What a row shows, flattened for comparison.
struct ShownRow {
    std::string title;
    std::string subtitle;   // "" when none
    std::string cellClass;  // "" for the default cell
    int kind = -1;          // -1 without a row kind
    bool disclosure = false;

    friend bool operator==(const ShownRow&, const ShownRow&) = default;
    friend std::ostream& operator<<(std::ostream& os, const ShownRow& r) {
        return os << "{\"" << r.title << "\", \"" << r.subtitle << "\", \"" << r.cellClass << "\", " << r.kind << ", "
                  << r.disclosure << "}";
    }
};

class SettingsTest : public ListsScreenTest {
protected:
    explicit SettingsTest(const plat::ui::Environment& env = plat::ui::Environment::phone()) : ListsScreenTest(env) {
        foundation::TextTables::setSharedForTesting(std::vector<std::string>{"en"});
        KITDropboxClient::install(fileHosting);
        KITCoreDataHelper::setICloudAvailabilityCheck([this](std::function<void(bool)> completion) {
            ++cloudChecks;
            plat::rt::MainQueue::shared().async([this, completion] { completion(cloudAvailable); });
        });
        KITSyncPresenter::install(std::make_shared<AlertingSyncPresenter>());
    }
    ~SettingsTest() override {
        stage.host.settle();
        KITSyncPresenter::install(nullptr);
        KITCoreDataHelper::setICloudAvailabilityCheck(nullptr);
        KITDropboxClient::install(nullptr);
        foundation::TextTables::setSharedForTesting(std::nullopt);
    }

    // The settings screen as the root of a navigation controller, appeared, its duplicate check answered.
    std::shared_ptr<CountingSettings> showSettings() {
        auto screen = show<CountingSettings>();
        drain();
        return screen;
    }
    // Lets the store's queue finish what it was given and the main queue run what that handed it.
    void drain() {
        auto root = KITCoreDataHelper::shared().rootSavingContext();
        for (int round = 0; round < 3; ++round) {
            root->performAndWait([] {});
            stage.host.settle();
        }
    }

    static std::vector<ShownRow> section(KITSettingsViewController& screen, int index) {
        std::vector<ShownRow> rows;
        const int count = screen.tableView()->numberOfRows(index);
        for (int r = 0; r < count; ++r) {
            auto row = screen.rowDictionaryForIndexPath({index, r});
            if (!row) continue;
            ShownRow shown;
            if (const auto* t = row->string(ZRBaseTableViewKeyRowTitle)) shown.title = *t;
            if (const auto* s = row->string(ZRBaseTableViewKeyRowSubTitle)) shown.subtitle = *s;
            if (const auto* c = row->string(ZRBaseTableViewKeyRowClass)) shown.cellClass = *c;
            if (const auto* k = row->get<unsigned>(KITSettingsViewControllerCellRow)) shown.kind = static_cast<int>(*k);
            shown.disclosure = row->contains(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator);
            rows.push_back(shown);
        }
        return rows;
    }
    static std::vector<std::string> titles(KITSettingsViewController& screen, int index) {
        std::vector<std::string> out;
        for (const auto& row : section(screen, index)) out.push_back(row.title);
        return out;
    }
    // The index path of the row with that title; {-1, -1} when there is none.
    static IndexPath find(KITSettingsViewController& screen, const std::string& title) {
        for (int s = 0; s < static_cast<int>(screen.tableSections.size()); ++s) {
            const int count = screen.tableView()->numberOfRows(s);
            for (int r = 0; r < count; ++r) {
                auto row = screen.rowDictionaryForIndexPath({s, r});
                const auto* t = row ? row->string(ZRBaseTableViewKeyRowTitle) : nullptr;
                if (t && *t == title) return {s, r};
            }
        }
        return {-1, -1};
    }
    static std::string subtitleOf(KITSettingsViewController& screen, const std::string& title) {
        auto row = screen.rowDictionaryForIndexPath(find(screen, title));
        const auto* s = row ? row->string(ZRBaseTableViewKeyRowSubTitle) : nullptr;
        return s ? *s : "<none>";
    }
    void tap(KITSettingsViewController& screen, const std::string& title) {
        const IndexPath path = find(screen, title);
        ASSERT_GE(path.section, 0) << "no row " << title;
        screen.tableView()->scrollToRow(path, plat::ui::TableScrollPosition::none, false);
        stage.host.settle();
        ASSERT_TRUE(stage.host.tapRow(screen.tableView(), path)) << title;
    }
    // The switch cell the screen makes for the row with that title.
    std::shared_ptr<KITLabelWithSwitchTableViewCell> switchCell(KITSettingsViewController& screen,
                                                                const std::string& title) {
        const IndexPath path = find(screen, title);
        EXPECT_GE(path.section, 0) << "no row " << title;
        if (path.section < 0) return nullptr;
        screen.tableView()->scrollToRow(path, plat::ui::TableScrollPosition::none, false);
        stage.host.settle();
        return std::dynamic_pointer_cast<KITLabelWithSwitchTableViewCell>(screen.tableView()->cellForRow(path));
    }
    bool ignoringTouches() { return stage.host.app().isIgnoringInteractionEvents(); }
    std::string alertText() {
        auto alert = stage.host.visibleAlert();
        return alert ? alert->alertTitle().value_or("") + " / " + alert->message().value_or("") : "<none>";
    }

    testing_support::InstalledRecordingSyncManager archives{services.log};
    std::shared_ptr<LinkableFileHosting> fileHosting = std::make_shared<LinkableFileHosting>();
    int cloudChecks = 0;
    bool cloudAvailable = false;
};

}  // namespace settingstest
