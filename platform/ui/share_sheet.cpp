#include "platform/ui/share_sheet.h"

#include <algorithm>

#include "platform/runtime/log.h"

namespace plat::ui {

namespace activity_type {
// Only what this system carries out: saving to files (the page downloads the files). It has no AirDrop,
// Messages, mail or posting service, and nothing to hand the system's own Copy and Print: chosen, each
// of those closed the sheet and did nothing, so the sheet does not offer them. The app's own
// activities (its print and mail among them) come after.
std::vector<std::string> systemTypes() { return {kSaveToFiles}; }
}  // namespace activity_type

namespace {
std::vector<std::any> placeholders(const std::vector<ActivityItem>& items) {
    std::vector<std::any> out;
    for (const auto& i : items) out.push_back(i.placeholder());
    return out;
}
}  // namespace

void Activity::activityDidFinish(bool completed) {
    auto done = std::move(onFinish_);
    onFinish_ = nullptr;
    if (done) done(completed);
}

ShareSheetController::ShareSheetController(std::vector<ActivityItem> items,
                                           std::vector<std::shared_ptr<Activity>> applicationActivities)
    : items_(std::move(items)), activities_(std::move(applicationActivities)) {
    std::erase(activities_, nullptr);
    // A popover where there is room (the presenter anchors it), a sheet in compact width.
    setModalPresentationStyle(ModalPresentationStyle::popover);
}

std::vector<std::string> ShareSheetController::availableActivityTypes() const {
    auto excluded = [this](const std::string& t) {
        return std::find(excluded_.begin(), excluded_.end(), t) != excluded_.end();
    };
    std::vector<std::string> out;
    for (auto& t : activity_type::systemTypes())
        if (!excluded(t)) out.push_back(t);
    auto shown = placeholders(items_);
    for (auto& a : activities_)
        if (!excluded(a->activityType()) && a->canPerform(shown)) out.push_back(a->activityType());
    return out;
}

Size ShareSheetController::preferredContentSize() const {
    Size own = ViewController::preferredContentSize();
    if (own.width > 0 && own.height > 0) return own;
    const double rows = static_cast<double>(availableActivityTypes().size() + 1);
    return {kShareWidth, 2 * kShareMargin + rows * kShareRowHeight + (rows - 1) * kShareRowGap};
}

std::vector<std::any> ShareSheetController::resolvedItems(const std::string& activityType) const {
    std::vector<std::any> out;
    for (const auto& i : items_) out.push_back(i.resolved(activityType));
    return out;
}

void ShareSheetController::finish(const std::optional<std::string>& activityType, bool completed) {
    if (finished_) return;
    finished_ = true;
    if (completion_) completion_(activityType, completed);
}

bool ShareSheetController::userChoose(const std::optional<std::string>& activityType) {
    if (finished_) return false;
    std::shared_ptr<Activity> activity;
    if (activityType) {
        auto offered = availableActivityTypes();
        if (std::find(offered.begin(), offered.end(), *activityType) == offered.end()) return false;
        for (auto& a : activities_)
            if (a->activityType() == *activityType) activity = a;
        shared_ = resolvedItems(*activityType);
    }
    auto me = std::static_pointer_cast<ShareSheetController>(selfController());
    auto presenter = presentingViewController();
    dismiss(true, [me, activity, activityType, presenter] {
        if (!activityType) return me->finish(std::nullopt, false);
        if (!activity) return me->finish(activityType, true);
        // The activity keeps the sheet until it reports its end.
        activity->onFinish_ = [me, activityType](bool completed) { me->finish(activityType, completed); };
        activity->prepare(me->shared_);
        if (me->finished_) return;
        auto screen = activity->activityViewController();
        if (!screen) return activity->perform();
        std::weak_ptr<ViewController> weakScreen = screen;
        activity->onFinish_ = [me, activityType, weakScreen](bool completed) {
            if (auto s = weakScreen.lock(); s && s->presentingViewController()) s->dismiss(true);
            me->finish(activityType, completed);
        };
        if (presenter)
            presenter->present(screen, true);
        else
            APPLOG_WARN("ui: share sheet: no screen to present the activity {} on", *activityType);
    });
    return true;
}

}  // namespace plat::ui
