#pragma once
// Alerts and action sheets: an optional title and message and actions in the order they were added.
// Choosing an action starts the dismissal and then runs the action's handler, so the presenter is
// still presenting the alert while the handler runs.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/serial.h"
#include "platform/ui/view_controller.h"

namespace plat::ui {

enum class AlertStyle { alert, actionSheet };
enum class AlertActionStyle { defaultStyle, cancel, destructive };

class AlertAction : public std::enable_shared_from_this<AlertAction> {
public:
    using Handler = std::function<void(AlertAction&)>;
    static std::shared_ptr<AlertAction> create(std::optional<std::string> title, AlertActionStyle style,
                                               Handler handler = {});

    const std::optional<std::string>& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    const Handler& handler() const { return handler_; }
    // Names this action and no other object of the process.
    std::uint64_t serial() const { return serial_; }

    AlertAction(std::optional<std::string> title, AlertActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

private:
    std::optional<std::string> title_;
    AlertActionStyle style_;
    bool enabled_ = true;
    std::string accessibilityIdentifier_;
    Handler handler_;
    std::uint64_t serial_ = nextSerial();
};

class AlertController : public ViewController {
public:
    AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertStyle style);
    // make<AlertController>(title, message, style).
    static std::shared_ptr<AlertController> create(std::optional<std::string> title, std::optional<std::string> message,
                                                   AlertStyle style);

    const std::optional<std::string>& alertTitle() const { return alertTitle_; }
    const std::optional<std::string>& message() const { return message_; }
    AlertStyle preferredStyle() const { return style_; }

    // A second cancel action is refused (logged): an alert has at most one.
    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    std::shared_ptr<AlertAction> actionWithTitle(const std::string& title) const;
    std::shared_ptr<AlertAction> cancelAction() const;

    // What a tap on the action's button does: dismisses the alert (animated) and runs the handler.
    // Answers false for a disabled action, one of another alert, or while the alert is not shown.
    bool selectAction(const std::shared_ptr<AlertAction>& action);

    // An action sheet in regular width is a popover; everything else shows over the full screen
    // without covering the presenter.
    ModalPresentationStyle modalPresentationStyle() const override;
    // Lays the title, message and action buttons out for `width`; answers the height they take.
    double layoutContent(double width);
    void loadView() override;
    void viewWillAppear(bool animated) override;
    const char* className() const override { return "AlertController"; }

protected:
    std::shared_ptr<PresentationController> makePresentationController(ModalPresentationStyle style) override;

private:
    void rebuildContent();
    double contentWidth_ = 270;
    std::optional<std::string> alertTitle_, message_;
    AlertStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    bool selecting_ = false;
};

}  // namespace plat::ui
