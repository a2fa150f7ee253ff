#include "archive/automatic_backups_view_controller.h"

#include <string>

#include "base_screens/content_cells.h"
#include "base_screens/title_cells.h"
#include "foundation/date_utils.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"
#include "platform/runtime/user_defaults.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"

std::string KITAutomaticBackupsViewController::lastBackupText() {
    KIT_ASSERT_MAIN_THREAD();
    // A value of another type counts as no backup.
    const auto last = plat::rt::UserDefaults::standard().dateForKey(KITLastAutomaticBackupDateKey);
    return localizedString("TXT_LAST_AUTOMATIC_BACKUP") + ": " +
           (last ? KITDateUtils::string(KITDateUtils::shortDateTimeFormatter(), *last) : localizedString("TXT_NEVER"));
}

void KITAutomaticBackupsViewController::viewDidLoad() {
    KIT_ASSERT_MAIN_THREAD();
    BaseTableViewController::viewDidLoad();
    navigationItem()->setTitle(localizedString("TXT_AUTOMATIC_BACKUPS"));
}

// Rebuilt on every appearance (the base reloads in viewWillAppear), so the page shows the setting and
// the last backup as they are now.
void KITAutomaticBackupsViewController::reloadTableData() {
    KIT_ASSERT_MAIN_THREAD();
    baseSections.clear();
    std::weak_ptr<KITAutomaticBackupsViewController> weak =
        std::static_pointer_cast<KITAutomaticBackupsViewController>(selfController());

    BaseTableViewSection section;
    LabelWithSwitchTableViewCellData toggle;
    toggle.title = localizedString("TXT_AUTOMATIC_BACKUPS");
    toggle.isOn = SettingsManager::shared().automaticBackupsEnabled();
    toggle.switchChangedBlock = [weak](plat::ui::Switch&, bool on) {
        if (auto me = weak.lock()) me->automaticBackupsSwitchChanged(on);
    };
    section.rowConfigurators.push_back(makeConfigurator<KITLabelWithSwitchTableViewCell>(toggle));
    TitleSubtitleTableViewCellData last = TitleSubtitleTableViewCellData::initWithTitle(lastBackupText());
    // A backup that left out lists or photos says so under its time.
    if (plat::rt::UserDefaults::standard().boolForKey(KITLastAutomaticBackupIncompleteKey)) {
        last.subtitle = localizedString("TXT_AUTOMATIC_BACKUP_INCOMPLETE");
        last.subtitleNumberOfLines = 0;
    }
    section.rowConfigurators.push_back(makeConfigurator<TitleSubtitleTableViewCell>(last));
    section.rowConfigurators.push_back(makeConfigurator<KITMultiLineLabelTableViewCell>(
        MultiLineLabelTableViewCellData{localizedString("TXT_AUTOMATIC_BACKUPS_INFO")}));
    baseSections.push_back(std::move(section));

    auto table = tableView();
    for (const auto& row : baseSections.back().rowConfigurators)
        table->registerCellClass(row->cellClass(), row->reuseIdentifier());
    table->reloadData();
}

void KITAutomaticBackupsViewController::automaticBackupsSwitchChanged(bool on) {
    KIT_ASSERT_MAIN_THREAD();
    APPLOG_INFO("automatic backups {}", on ? "ON" : "OFF");
    // Only the setting: the backup itself is made at the next start or return to the foreground.
    SettingsManager::shared().setAutomaticBackupsEnabled(on);
    std::weak_ptr<KITAutomaticBackupsViewController> weak =
        std::static_pointer_cast<KITAutomaticBackupsViewController>(selfController());
    delayed_.schedule("reload", kReloadDelay, [weak] {
        if (auto me = weak.lock()) me->reloadTableData();
    });
}
