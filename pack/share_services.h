#pragma once
// What the pack screen's share sheet gets from the sharing layer above it: the provider of the list's
// shared text and the app's own activities (clear checkmarks, file hosting, mail, print). The sharing
// layer installs its implementation at start-up; until then shared() answers one whose text is empty
// and that offers no activities, so the sheet still shares the list's files.
#include <memory>
#include <vector>

#include "model/holiday_list.h"
#include "platform/ui/share_sheet.h"

namespace plat::ui {
class BarButtonItem;
}

class KITShareSheetServices {
public:
    // The installed services, or the plain ones. Any thread.
    static std::shared_ptr<KITShareSheetServices> shared();
    // Start-up (and tests): every later shared() answers `services`; none brings back the plain ones.
    static void install(std::shared_ptr<KITShareSheetServices> services);

    virtual ~KITShareSheetServices() = default;

    // The first item of the sheet: an empty text as placeholder, the list's text per activity.
    virtual std::shared_ptr<plat::ui::ActivityItemProvider> makeListTextProvider(const HolidayListPtr& list);
    // The app's activities in the order the sheet offers them; those that show popovers of their own
    // anchor them at `actionBarButtonItem`.
    virtual std::vector<std::shared_ptr<plat::ui::Activity>> makeApplicationActivities(
        const std::shared_ptr<plat::ui::BarButtonItem>& actionBarButtonItem);
};
