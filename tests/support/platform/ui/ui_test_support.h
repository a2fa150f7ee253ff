#pragma once
// Shared fixtures for the toolkit tests: screens that record their callbacks and an app with one
// window whose root the test chooses.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/host.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace plat::ui {
// Readable failure messages for geometry.
inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const Size& s, std::ostream* os) { *os << s.width << " x " << s.height; }
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << "}";
}
}  // namespace plat::ui

namespace uitest {

using Lines = std::vector<std::string>;

struct Log {
    Lines lines;
    void add(std::string s) { lines.push_back(std::move(s)); }
    Lines take() { return std::exchange(lines, {}); }
};

// Records "<name>.<callback>" for the view and appearance callbacks.
template <class Base>
class Recording : public Base {
public:
    template <class... A>
    Recording(std::string name, std::shared_ptr<Log> log, A&&... args)
        : Base(std::forward<A>(args)...), name_(std::move(name)), log_(std::move(log)) {}
    void viewDidLoad() override {
        Base::viewDidLoad();
        log_->add(name_ + ".load");
    }
    void viewWillAppear(bool a) override {
        Base::viewWillAppear(a);
        log_->add(name_ + ".willAppear");
    }
    void viewDidAppear(bool a) override {
        Base::viewDidAppear(a);
        log_->add(name_ + ".didAppear");
    }
    void viewWillDisappear(bool a) override {
        Base::viewWillDisappear(a);
        log_->add(name_ + ".willDisappear");
    }
    void viewDidDisappear(bool a) override {
        Base::viewDidDisappear(a);
        log_->add(name_ + ".didDisappear");
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::shared_ptr<Log> log_;
};

using Screen = Recording<plat::ui::ViewController>;
using Nav = plat::ui::NavigationController;

// A scene delegate that shows `makeRoot()` in a key window.
class TestSceneDelegate : public plat::ui::SceneDelegate {
public:
    explicit TestSceneDelegate(std::function<std::shared_ptr<plat::ui::ViewController>()> makeRoot)
        : makeRoot_(std::move(makeRoot)) {}
    void willConnect(plat::ui::WindowScene& scene, const plat::ui::ConnectionOptions&) override {
        window_ = plat::ui::make<plat::ui::Window>(scene.shared_from_this());
        window_->setRootViewController(makeRoot_());
        window_->makeKeyAndVisible();
    }
    std::shared_ptr<plat::ui::Window> window() const override { return window_; }

private:
    std::function<std::shared_ptr<plat::ui::ViewController>()> makeRoot_;
    std::shared_ptr<plat::ui::Window> window_;
};

// A host with a log; show() starts the app with a chosen root.
struct Stage {
    explicit Stage(const plat::ui::Environment& env = plat::ui::Environment::phone()) : host(env) {}

    // Starts the app with `root` as the window's root and lets it appear; the log starts empty.
    void show(const std::shared_ptr<plat::ui::ViewController>& root) {
        host.app().setSceneDelegateFactory(
            [root] { return std::make_shared<TestSceneDelegate>([root] { return root; }); });
        host.start();
        log->take();
    }
    std::shared_ptr<Screen> screen(const std::string& name) { return plat::ui::make<Screen>(name, log); }

    plat::ui::Host host;
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

class UiTest : public ::testing::Test, public Stage {
protected:
    explicit UiTest(const plat::ui::Environment& env = plat::ui::Environment::phone()) : Stage(env) {}
};

}  // namespace uitest
