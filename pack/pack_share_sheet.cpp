// Pack mode's share sheet: the list's archive (and its photos' archive when wanted) written to tmp/,
// handed to the system sheet with the list's text, the list and the app's own activities.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/settings_manager.h"
#include "model/sync_services.h"
#include "pack/pack_view_controller.h"
#include "pack/share_services.h"
#include "platform/runtime/log.h"
#include "platform/runtime/paths.h"
#include "platform/ui/presentation.h"
#include "platform/ui/share_sheet.h"
#include "platform/ui/url.h"

namespace {

// The files the last share wrote. A changed packed count changes the file names, so without this every
// share would leave another pair of files behind in tmp/.
std::vector<std::string>& lastShareFiles() {
    static auto* files = new std::vector<std::string>;
    return *files;
}

void removeLastShareFiles() {
    for (const auto& path : lastShareFiles()) {
        std::error_code error;
        std::filesystem::remove(path, error);
        if (error) APPLOG_WARN("the shared file {} could not be removed: {}", path, error.message());
    }
    lastShareFiles().clear();
}

}  // namespace

void KITPackViewController::actionButtonPressed() {
    if (state_.displayMode() != KITDisplayMode::pack || !hasLiveList()) return;
    // A sheet still open uses the files of its share: they are neither removed nor written over.
    if (presentedViewController()) return;
    auto services = KITShareSheetServices::shared();
    auto activities = services->makeApplicationActivities(actionBarButtonItem());

    removeLastShareFiles();
    std::string folder = plat::rt::paths::tmp().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    const std::string base = packList_->listFileBaseName();
    auto& sync = *KITSyncManager::shared();
    std::vector<std::string> written;
    if (auto path = sync.writeListArchive(packList_, folder + base + ".kit3", true)) written.push_back(*path);
    if (SettingsManager::shared().exportPacklistImagesForSharing() && packList_->hasImages()) {
        if (auto path = sync.writeListImagesArchive(packList_, folder + base + "-images." + "kiti"))
            written.push_back(*path);
    }
    lastShareFiles() = written;

    std::vector<plat::ui::ActivityItem> items;
    items.emplace_back(services->makeListTextProvider(packList_));
    items.emplace_back(packList_);
    // Only files that are there: a file not written is not offered.
    for (const auto& path : written) items.emplace_back(plat::ui::Url::fileUrl(path));

    auto sheet = plat::ui::make<plat::ui::ShareSheetController>(std::move(items), std::move(activities));
    sheet->setExcludedActivityTypes({plat::ui::activity_type::kCopyToPasteboard});
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(actionBarButtonItem());
    std::weak_ptr<KITPackViewController> weak = me();
    sheet->setCompletion([weak](const std::optional<std::string>&, bool completed) {
        if (!completed) return;
        // Cleared checkmarks, for one, show at once.
        if (auto self = weak.lock()) self->reloadTableData();
    });
    present(sheet, true);
}
