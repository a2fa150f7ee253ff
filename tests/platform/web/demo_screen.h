#pragma once
// One small screen for the browser shell's tests and for the test-only program the browser journey
// starts: a greeting label, a name field that refuses digits, a button that greets the name, and two
// bar items of one title that do different things.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/main_queue.h"
#include "platform/ui/application.h"
#include "platform/ui/application_delegates.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/controls.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace webtest {

class GreetingScreen : public plat::ui::ViewController, public plat::ui::TextFieldDelegate {
public:
    void viewDidLoad() override {
        ViewController::viewDidLoad();
        using namespace plat::ui;
        setTitle("Greeter");
        view()->setBackgroundColor(Color::systemBackground());
        greeting = make<Label>(Rect{16, 120, 358, 30});
        greeting->setText("Hello");
        greeting->setAccessibilityIdentifier("greeting");
        name = make<TextField>(Rect{16, 170, 358, 36});
        name->setPlaceholder("Your name");
        name->setBorderStyle(TextBorderStyle::roundedRect);
        name->setAccessibilityIdentifier("name");
        name->setDelegate(std::static_pointer_cast<GreetingScreen>(shared_from_this()));
        greet = make<Button>(ButtonType::system);
        greet->setFrame({16, 220, 120, 44});
        greet->setTitle("Greet");
        greet->setAccessibilityIdentifier("greet");
        std::weak_ptr<GreetingScreen> weak = std::static_pointer_cast<GreetingScreen>(shared_from_this());
        greet->addAction(
            [weak](Control&) {
                auto self = weak.lock();
                if (!self) return;
                ++self->greetings;
                self->greetedOnMainThread = plat::rt::MainQueue::isMainThread();
                self->greeting->setText("Hello, " + (self->name->text().empty() ? "you" : self->name->text()) + "!");
            },
            control_event::touchUpInside);
        view()->addSubview(greeting);
        view()->addSubview(name);
        view()->addSubview(greet);
        auto clearName = BarButtonItem::withTitle("Clear", BarButtonItemStyle::plain, [weak](BarButtonItem&) {
            if (auto self = weak.lock()) self->name->setText("");
        });
        clearName->setAccessibilityIdentifier("clear-name");
        auto clearGreeting = BarButtonItem::withTitle("Clear", BarButtonItemStyle::plain, [weak](BarButtonItem&) {
            if (auto self = weak.lock()) self->greeting->setText("Hello");
        });
        clearGreeting->setAccessibilityIdentifier("clear-greeting");
        navigationItem()->setRightBarButtonItems({clearName, clearGreeting});
    }

    bool textFieldShouldChangeCharacters(plat::ui::TextField&, plat::ui::TextRange range,
                                         const std::string& replacement) override {
        asked.push_back(replacement);
        for (char c : replacement)
            if (c >= '0' && c <= '9') return false;
        return true;
    }

    std::shared_ptr<plat::ui::Label> greeting;
    std::shared_ptr<plat::ui::TextField> name;
    std::shared_ptr<plat::ui::Button> greet;
    int greetings = 0;
    bool greetedOnMainThread = false;
    std::vector<std::string> asked;
};

// Shows `root` in a key window.
class OneWindowDelegate : public plat::ui::SceneDelegate {
public:
    explicit OneWindowDelegate(std::shared_ptr<plat::ui::ViewController> root) : root_(std::move(root)) {}
    void willConnect(plat::ui::WindowScene& scene, const plat::ui::ConnectionOptions&) override {
        window_ = plat::ui::make<plat::ui::Window>(scene.shared_from_this());
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
    }
    std::shared_ptr<plat::ui::Window> window() const override { return window_; }

private:
    std::shared_ptr<plat::ui::ViewController> root_;
    std::shared_ptr<plat::ui::Window> window_;
};

}  // namespace webtest
