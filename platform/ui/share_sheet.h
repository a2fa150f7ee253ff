#pragma once
// The share sheet: items to share, the app's own activities next to the system's, and a completion
// that learns which activity ran and whether it completed. The host answers it as a user would.
// Items are values of any type (texts, Urls, images, app objects); an item provider gives its real
// value only once the activity is known.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/view_controller.h"

namespace plat::ui {

class Host;
class ShareSheetController;

// The system's activities. Items and providers may name any of them; the sheet offers only those this
// system carries out (systemTypes()).
namespace activity_type {
inline constexpr const char* kPostToFacebook = "plat.activity.postToFacebook";
inline constexpr const char* kPostToTwitter = "plat.activity.postToTwitter";
inline constexpr const char* kMessage = "plat.activity.message";
inline constexpr const char* kMail = "plat.activity.mail";
inline constexpr const char* kPrint = "plat.activity.print";
inline constexpr const char* kCopyToPasteboard = "plat.activity.copyToPasteboard";
inline constexpr const char* kAirDrop = "plat.activity.airDrop";
inline constexpr const char* kSaveToFiles = "plat.activity.saveToFiles";
// The ones the sheet offers, in its order.
std::vector<std::string> systemTypes();
}  // namespace activity_type

// An item whose value depends on the chosen activity (a text per service).
class ActivityItemProvider {
public:
    explicit ActivityItemProvider(std::any placeholder) : placeholder_(std::move(placeholder)) {}
    virtual ~ActivityItemProvider() = default;
    // Stands for the item while the sheet decides what to offer.
    const std::any& placeholderItem() const { return placeholder_; }
    // The value for the chosen activity; the placeholder unless overridden.
    virtual std::any item(const std::string& activityType) { return placeholder_; }

private:
    std::any placeholder_;
};

// One item of the sheet: a value, or a provider.
class ActivityItem {
public:
    template <class P>
    requires std::is_base_of_v<ActivityItemProvider, P> ActivityItem(std::shared_ptr<P> provider)
        : provider_(std::move(provider)) {}
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, ActivityItem>) ActivityItem(T value) : value_(std::move(value)) {}

    const std::shared_ptr<ActivityItemProvider>& provider() const { return provider_; }
    // What stands for the item while the sheet decides what to offer.
    const std::any& placeholder() const { return provider_ ? provider_->placeholderItem() : value_; }
    // The item's value for the chosen activity.
    std::any resolved(const std::string& activityType) const {
        return provider_ ? provider_->item(activityType) : value_;
    }

private:
    std::any value_;
    std::shared_ptr<ActivityItemProvider> provider_;
};

// An activity of the app, offered when canPerform() says so.
class Activity : public std::enable_shared_from_this<Activity> {
public:
    enum class Category { action, share };
    virtual ~Activity() = default;

    virtual std::string activityType() const = 0;
    virtual std::string activityTitle() const = 0;
    virtual ImagePtr activityImage() const { return nullptr; }
    virtual Category activityCategory() const { return Category::action; }
    // Sees the placeholders of provider items.
    virtual bool canPerform(const std::vector<std::any>& items) const { return false; }
    // Once chosen, before it runs; sees the providers' items for this activity.
    virtual void prepare(const std::vector<std::any>& items) {}
    // A screen the sheet presents for the activity; none: perform() runs instead.
    virtual std::shared_ptr<ViewController> activityViewController() { return nullptr; }
    // Does the work; must end with activityDidFinish(). The default finishes at once, not completed.
    virtual void perform() { activityDidFinish(false); }
    // Ends the activity (only the first call counts): the sheet's completion hears of it.
    void activityDidFinish(bool completed);

private:
    friend class ShareSheetController;
    std::function<void(bool)> onFinish_;
};

// Shown as a popover (a sheet in compact width): in regular width the presenter anchors it.
class ShareSheetController : public ViewController {
public:
    using Completion = std::function<void(const std::optional<std::string>& activityType, bool completed)>;

    ShareSheetController(std::vector<ActivityItem> items, std::vector<std::shared_ptr<Activity>> applicationActivities);

    const std::vector<ActivityItem>& activityItems() const { return items_; }
    const std::vector<std::shared_ptr<Activity>>& applicationActivities() const { return activities_; }
    const std::vector<std::string>& excludedActivityTypes() const { return excluded_; }
    void setExcludedActivityTypes(std::vector<std::string> types) { excluded_ = std::move(types); }
    const Completion& completion() const { return completion_; }
    void setCompletion(Completion completion) { completion_ = std::move(completion); }

    // What the user can choose: the system's activities that are not excluded, then the app's that can
    // perform with the items.
    std::vector<std::string> availableActivityTypes() const;
    // The items handed to the activity last chosen, providers resolved for it.
    const std::vector<std::any>& sharedItems() const { return shared_; }

    // As a popover, as tall as its rows (each choice and Cancel, kShareRowHeight each, as the page
    // draws them) unless a size was set.
    Size preferredContentSize() const override;
    static constexpr double kShareRowHeight = 44, kShareRowGap = 8, kShareMargin = 16, kShareWidth = 320;

    const char* className() const override { return "ShareSheetController"; }

private:
    friend class Host;
    // The user's choice (none: cancel). The sheet goes away; then the chosen activity runs: a system
    // one completes at once, an app one when it calls activityDidFinish(). False for an activity that
    // is not offered.
    bool userChoose(const std::optional<std::string>& activityType);
    std::vector<std::any> resolvedItems(const std::string& activityType) const;
    void finish(const std::optional<std::string>& activityType, bool completed);

    std::vector<ActivityItem> items_;
    std::vector<std::shared_ptr<Activity>> activities_;
    std::vector<std::string> excluded_;
    Completion completion_;
    std::vector<std::any> shared_;
    bool finished_ = false;
};

}  // namespace plat::ui
