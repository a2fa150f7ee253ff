/*
 * Wires a greeter and a numbered table so that what a user does can be read back from public
 * members. GreetingScreen builds its controls in viewDidLoad; taps and row picks come back through
 * callbacks that write into the greeting label, while the text field asks the screen itself before
 * its text changes. Rows fills the table and passes a selected row number to the callback the
 * screen installed. OneWindowDelegate puts a given controller into a window once a scene connects.
 * The screen must already be owned by a shared_ptr when viewDidLoad runs, because it calls
 * shared_from_this.
 */
#pragma once
// One small screen for the browser shell's tests and for the test-only program the browser journey
// starts: a greeting label, a name field that refuses digits, a button that greets the name, two bar
// items of one title that do different things, and a table of 1,000 rows whose tapped row is greeted.
#include <functional>
#include <memory>
#include <optional>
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
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace webtest {

// 1,000 rows "Row 0" ... "Row 999"; a selected row is handed to `picked`.
class Rows : public plat::ui::TableViewDataSource, public plat::ui::TableViewDelegate {
public:
    int numberOfRows(plat::ui::TableView&, int) override { return 1000; }
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& ip) override {
        // A reused cell may still carry another row's content, so text and identifier are both
        // written on each call. The "row" id must match the one viewDidLoad registers.
        auto cell = table.dequeueReusableCell("row", ip);
        cell->textLabel()->setText("Row " + std::to_string(ip.row));
        cell->setAccessibilityIdentifier("row-" + std::to_string(ip.row));
        return cell;
    }
    std::optional<double> heightForRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return 44; }
    void didSelectRow(plat::ui::TableView&, const plat::ui::IndexPath& ip) override {
        // Calling an empty std::function would throw, so without a listener the selection is
        // simply ignored.
        if (picked) picked(ip.row);
    }
    std::function<void(int)> picked;
};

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
        // The closures below hold the screen weakly: it owns the controls that store them, and a
        // strong reference would form a cycle that keeps it alive. Each one locks first and does
        // nothing once the screen is gone.
        std::weak_ptr<GreetingScreen> weak = std::static_pointer_cast<GreetingScreen>(shared_from_this());
        greet->addAction(
            [weak](Control&) {
                auto self = weak.lock();
                if (!self) return;
                ++self->greetings;
                // Holds the answer for the latest tap, not a sum over all taps.
                self->greetedOnMainThread = plat::rt::MainQueue::isMainThread();
                // With "Ada" in the field this reads "Hello, Ada!"; with an empty field, "Hello,
                // you!".
                self->greeting->setText("Hello, " + (self->name->text().empty() ? "you" : self->name->text()) + "!");
            },
            control_event::touchUpInside);
        view()->addSubview(greeting);
        view()->addSubview(name);
        view()->addSubview(greet);
        // Since both items read "Clear", their accessibility identifiers tell them apart. Neither
        // resets the greetings count.
        auto clearName = BarButtonItem::withTitle("Clear", BarButtonItemStyle::plain, [weak](BarButtonItem&) {
            if (auto self = weak.lock()) self->name->setText("");
        });
        clearName->setAccessibilityIdentifier("clear-name");
        auto clearGreeting = BarButtonItem::withTitle("Clear", BarButtonItemStyle::plain, [weak](BarButtonItem&) {
            if (auto self = weak.lock()) self->greeting->setText("Hello");
        });
        clearGreeting->setAccessibilityIdentifier("clear-greeting");
        navigationItem()->setRightBarButtonItems({clearName, clearGreeting});

        // Rows exists from the screen's construction, so the callback is in place before the table
        // gets its data source. Selecting index 7 shows "Picked row 7".
        rows->picked = [weak](int row) {
            if (auto self = weak.lock()) self->greeting->setText("Picked row " + std::to_string(row));
        };
        table = make<TableView>(Rect{0, 280, 390, 220});
        table->setAccessibilityIdentifier("rows");
        table->registerCellClass<TableViewCell>("row");
        table->setDataSource(rows);
        table->setDelegate(rows);
        view()->addSubview(table);
    }

    bool textFieldShouldChangeCharacters(plat::ui::TextField&, plat::ui::TextRange range,
                                         const std::string& replacement) override {
        // Recorded before the check, so refused input is listed too.
        asked.push_back(replacement);
        // One ASCII digit refuses the whole replacement: "Ada" passes, "Ada1" does not. An empty
        // replacement holds no digit and passes.
        for (char c : replacement)
            if (c >= '0' && c <= '9') return false;
        return true;
    }
    bool textFieldShouldReturn(plat::ui::TextField&) override {
        ++returns;
        return true;
    }

    std::shared_ptr<plat::ui::Label> greeting;
    std::shared_ptr<plat::ui::TextField> name;
    std::shared_ptr<plat::ui::Button> greet;
    std::shared_ptr<plat::ui::TableView> table;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    int greetings = 0;
    int returns = 0;  // Return keys the name field took
    bool greetedOnMainThread = false;
    std::vector<std::string> asked;
};

// Shows `root` in a key window.
class OneWindowDelegate : public plat::ui::SceneDelegate {
public:
    explicit OneWindowDelegate(std::shared_ptr<plat::ui::ViewController> root) : root_(std::move(root)) {}
    void willConnect(plat::ui::WindowScene& scene, const plat::ui::ConnectionOptions&) override {
        // The window needs the scene, so it is made here and window() returns null until then. The
        // root controller is set before the window is shown.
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
