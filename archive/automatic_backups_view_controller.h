#pragma once
// The settings page of the daily automatic backup: its switch, when the last one was made, and what it
// does. The switch only stores the setting; the app makes the backup at its next start or return to
// the foreground. Main thread only.
#include <memory>

#include "base_screens/base_table_view_controller.h"
#include "platform/runtime/main_queue.h"

namespace plat::ui {
class Switch;
}

class KITAutomaticBackupsViewController : public BaseTableViewController {
public:
    static constexpr double kReloadDelay = 0.3;

    // The text of the last automatic backup: the stored date in the short style, or "never".
    static std::string lastBackupText();

    void automaticBackupsSwitchChanged(bool on);

    void reloadTableData() override;
    void viewDidLoad() override;
    const char* className() const override { return "KITAutomaticBackupsViewController"; }

private:
    plat::rt::DelayedTaskGroup delayed_;
};
