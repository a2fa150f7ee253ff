/*
 * Puts gesture-driven controls on one screen and turns what they report into plain records. Fruits
 * and Sizes feed the table and the row picker and append a line to their own log for what the user
 * does; Picked collects what the document and image pickers return. GestureScreen owns one of
 * each, hooks them up in viewDidLoad and opens sheets, a popover and pickers from its buttons.
 * Button taps reach the screen through a weak reference, so viewDidLoad needs a screen already
 * owned by a shared_ptr.
 */
#pragma once
// A second small screen for the browser shell: a table whose rows have swipe buttons (a full swipe
// to the left fires "Delete"), a context menu with a preview and a submenu, and can be reordered; a
// date picker with limits; a row picker; and buttons that present a sheet (one swipe-dismissable,
// one not) and a popover.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/context_menu.h"
#include "platform/ui/controls.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/document_picker.h"
#include "platform/ui/image_picker.h"
#include "platform/ui/label.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/presentation.h"
#include "platform/ui/share_sheet.h"
#include "platform/ui/swipe_button.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/url.h"
#include "platform/ui/view_controller.h"

namespace webtest {

// The prefix of a log line tells which route an action took: "delete Apple" comes from the swipe
// button, "menu-delete Apple" from the context menu and "swipe-delete Damson" from commitEditing.
class Fruits : public plat::ui::TableViewDataSource, public plat::ui::TableViewDelegate {
public:
    // The order here is the row order, and only moveRow changes it. Row indexes from the table are
    // used on it unchecked, so they must lie between 0 and size minus one.
    std::vector<std::string> names{"Apple", "Banana", "Cherry", "Damson"};
    std::vector<std::string> log;

    int numberOfRows(plat::ui::TableView&, int) override { return static_cast<int>(names.size()); }
    std::optional<std::string> titleForHeader(plat::ui::TableView&, int) override { return "Fruit"; }
    std::optional<std::string> titleForFooter(plat::ui::TableView&, int) override { return "Swipe or hold a row"; }
    std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table,
                                                        const plat::ui::IndexPath& ip) override {
        using namespace plat::ui;
        auto cell = table.dequeueReusableCell("fruit", ip);
        // Copied by value into the button callbacks, so a button goes on logging its own fruit
        // after moveRow has shifted the indexes.
        const std::string name = names[static_cast<std::size_t>(ip.row)];
        cell->textLabel()->setText(name);
        cell->setAccessibilityIdentifier("fruit-" + name);
        // The callbacks keep this plain pointer, so they may run only while this object lives;
        // GestureScreen holds it in its fruits member.
        auto self = this;
        // The last row has no buttons of its own: a swipe deletes it through the data source.
        if (name == "Damson") {
            // Both sides are emptied explicitly, because a reused cell may still carry the buttons
            // of another fruit.
            cell->setRightButtons({});
            cell->setLeftButtons({});
            return cell;
        }
        auto del = SwipeButton::withTitle("Delete", Color::systemRed(), [self, name](TableViewCell&) {
            self->log.push_back("delete " + name);
            return true;
        });
        auto flag = SwipeButton::withTitle("Flag", Color::systemOrange(), [self, name](TableViewCell&) {
            self->log.push_back("flag " + name);
            return true;
        });
        cell->setRightButtons({del, flag});
        // Index 0 is the position in the list set just above, so it means del. Putting flag first
        // there would make a full swipe flag the row instead.
        cell->rightExpansion().buttonIndex = 0;
        auto star = SwipeButton::withTitle("Star", Color::systemBlue(), [self, name](TableViewCell&) {
            self->log.push_back("star " + name);
            return false;
        });
        cell->setLeftButtons({star});
        return cell;
    }
    bool canEditRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return true; }
    bool canMoveRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return true; }
    // Adds a log line and leaves names alone, so the row count stays the same afterwards.
    void commitEditing(plat::ui::TableView&, plat::ui::EditingStyle, const plat::ui::IndexPath& ip) override {
        log.push_back("swipe-delete " + names[static_cast<std::size_t>(ip.row)]);
    }
    void moveRow(plat::ui::TableView&, const plat::ui::IndexPath& from, const plat::ui::IndexPath& to) override {
        // Copied before the erase, which destroys the element. The target index counts in the list
        // without the moved row: moving Apple from 0 to 2 first leaves Banana, Cherry, Damson and
        // then gives Banana, Cherry, Apple, Damson.
        auto moved = names[static_cast<std::size_t>(from.row)];
        names.erase(names.begin() + from.row);
        names.insert(names.begin() + to.row, moved);
        log.push_back("move " + moved + " to " + std::to_string(to.row));
    }
    std::optional<double> heightForRow(plat::ui::TableView&, const plat::ui::IndexPath&) override { return 44; }

    std::shared_ptr<plat::ui::ContextMenuConfiguration> contextMenuConfiguration(plat::ui::TableView&,
                                                                                 const plat::ui::IndexPath& ip,
                                                                                 plat::ui::Point) override {
        using namespace plat::ui;
        // Serves as the configuration's identifier as well as the text for preview and menu.
        // willPerformPreviewAction has no index path and learns the fruit from that identifier.
        const std::string name = names[static_cast<std::size_t>(ip.row)];
        auto self = this;
        return ContextMenuConfiguration::create(
            name,
            [name] {
                // Builds a fresh controller on each call. The label is 180 wide at x 10, which
                // leaves a margin of 10 on both sides of the preferred width of 200.
                auto preview = make<ViewController>();
                preview->setPreferredContentSize({200, 120});
                auto label = make<Label>(Rect{10, 10, 180, 30});
                label->setText("About " + name);
                label->setAccessibilityIdentifier("preview-label");
                preview->view()->addSubview(label);
                return preview;
            },
            [self, name](const std::vector<MenuElementPtr>&) {
                // Makes one handler per verb: act("rename") on Cherry returns a callback that logs
                // "rename Cherry". The verb and the name are captured by value, because the
                // handler runs after this function has returned.
                auto act = [self, name](const std::string& what) {
                    return [self, name, what](MenuAction&) { self->log.push_back(what + " " + name); };
                };
                auto copy = MenuAction::create("Copy", nullptr, "copy", act("copy"));
                auto rename = MenuAction::create("Rename", nullptr, "", act("rename"));
                // Disabled, though it carries a handler like the others; a line "archive Cherry"
                // in the log would mean that the handler ran all the same.
                auto off = MenuAction::create("Archive", nullptr, "archive", act("archive"), menu_attribute::disabled);
                auto remove =
                    MenuAction::create("Delete", nullptr, "delete", act("menu-delete"), menu_attribute::destructive);
                // Rename and Archive sit one level down, so they are reached through "More", while
                // Copy and Delete are in the top menu.
                auto more = Menu::create("More", nullptr, "more", menu_option::none, {rename, off});
                return Menu::create("", nullptr, "", menu_option::none, {copy, more, remove});
            });
    }
    void willPerformPreviewAction(plat::ui::TableView&, plat::ui::ContextMenuConfiguration& c,
                                  plat::ui::PreviewCommitAnimator&) override {
        // For Banana this logs "preview Banana"; a configuration without an identifier gives
        // "preview " with nothing after it.
        log.push_back("preview " + c.identifier().value_or(""));
    }
};

// Picker counterpart of Fruits: a single column whose titles and log lines come from the same
// list, so selecting row 1 logs "Medium". The component argument is ignored, as there is just one.
class Sizes : public plat::ui::PickerViewDataSource, public plat::ui::PickerViewDelegate {
public:
    std::vector<std::string> log;
    std::vector<std::string> names{"Small", "Medium", "Large"};
    int numberOfComponents(plat::ui::PickerView&) override { return 1; }
    int numberOfRows(plat::ui::PickerView&, int) override { return static_cast<int>(names.size()); }
    std::optional<std::string> titleForRow(plat::ui::PickerView&, int row, int) override {
        return names[static_cast<std::size_t>(row)];
    }
    void didSelectRow(plat::ui::PickerView&, int row, int) override {
        log.push_back(names[static_cast<std::size_t>(row)]);
    }
};

// What the pickers handed over.
class Picked : public plat::ui::DocumentPickerDelegate, public plat::ui::ImagePickerDelegate {
public:
    void documentPickerDidPick(plat::ui::DocumentPickerController&, const std::vector<plat::ui::Url>& urls) override {
        // One pick may bring several files; their paths are appended in the order given and
        // earlier picks are kept.
        for (auto& u : urls) files.push_back(u.path());
    }
    void documentPickerWasCancelled(plat::ui::DocumentPickerController&) override { ++cancels; }
    void imagePickerDidFinishPicking(plat::ui::ImagePickerController& picker,
                                     const plat::ui::ImagePickerInfo& info) override {
        images.push_back(info.originalImage);
        // Both image callbacks dismiss the picker themselves, whereas the document callbacks only
        // record.
        picker.dismiss(false);
    }
    void imagePickerDidCancel(plat::ui::ImagePickerController& picker) override {
        ++cancels;
        picker.dismiss(false);
    }
    std::vector<std::string> files;
    std::vector<plat::ui::ImagePtr> images;
    // Shared by the document and the image picker, so the number alone does not tell which of them
    // was cancelled.
    int cancels = 0;
};

// Stacks its controls from top to bottom without overlap: table 60 to 320, date picker 330 to 380,
// row picker 390 to 510, then two button rows from 520 and 570. A change to one height has to be
// carried through to those below.
class GestureScreen : public plat::ui::ViewController {
public:
    // 2026-01-01 and 2026-12-31, 00:00 UTC.
    static constexpr double kMin = 1767225600, kMax = 1798675200;

    void viewDidLoad() override {
        ViewController::viewDidLoad();
        using namespace plat::ui;
        view()->setBackgroundColor(Color::systemBackground());
        table = make<TableView>(Rect{0, 60, 390, 260});
        table->setAccessibilityIdentifier("fruits");
        table->registerCellClass<TableViewCell>("fruit");
        table->setDataSource(fruits);
        table->setDelegate(fruits);
        view()->addSubview(table);

        date = make<DatePicker>(Rect{16, 330, 358, 50});
        date->setMode(DatePickerMode::date);
        date->setMinimumDate(kMin);
        date->setMaximumDate(kMax);
        // 31 days after the minimum is 1 February 2026, which lies inside the limits.
        date->setDate(kMin + 86400 * 31);
        date->setAccessibilityIdentifier("when");
        view()->addSubview(date);

        picker = make<PickerView>(Rect{16, 390, 358, 120});
        picker->setDataSource(sizes);
        picker->setDelegate(sizes);
        picker->setAccessibilityIdentifier("size");
        view()->addSubview(picker);

        // The screen owns the views that store the button callbacks, so a strong reference in them
        // would keep the screen alive in a cycle.
        std::weak_ptr<GestureScreen> weak = std::static_pointer_cast<GestureScreen>(shared_from_this());
        // Creates a button in the upper row, using the title as accessibility identifier too. With
        // a width of 110, the x values 16, 136 and 256 leave gaps of 10.
        auto button = [&](const std::string& title, double x, std::function<void(GestureScreen&)> f) {
            auto b = make<Button>(ButtonType::system);
            b->setFrame({x, 520, 110, 44});
            b->setTitle(title);
            b->setAccessibilityIdentifier(title);
            // Takes weak and f by value, since the callback outlives viewDidLoad and its locals.
            // The action runs with a locked screen or not at all.
            b->addAction(
                [weak, f](Control&) {
                    if (auto self = weak.lock()) f(*self);
                },
                control_event::touchUpInside);
            view()->addSubview(b);
            return b;
        };
        button("sheet", 16, [](GestureScreen& s) { s.presentSheet(false); });
        button("fixed-sheet", 136, [](GestureScreen& s) { s.presentSheet(true); });
        // The member is assigned when button() returns; the callback reads it later, at the tap,
        // and so finds it set.
        popoverButton = button("popover", 256, [](GestureScreen& s) {
            auto pop = make<ViewController>();
            pop->setModalPresentationStyle(ModalPresentationStyle::popover);
            pop->setPreferredContentSize({220, 100});
            pop->popoverPresentationController()->setSourceView(s.popoverButton);
            s.present(pop, false);
        });
        // Reuses button() and then replaces the frame: the upper row ends at 520 + 44 = 564, so
        // 570 leaves a gap of 6.
        auto row2 = [&](const std::string& title, double x, std::function<void(GestureScreen&)> f) {
            auto b = button(title, x, std::move(f));
            b->setFrame({x, 570, 110, 44});
        };
        row2("import", 16, [](GestureScreen& s) {
            auto picker = make<DocumentPickerController>(
                std::vector<ContentType>{ContentType::forExtension("txt"), ContentType::png()},
                DocumentPickerMode::import);
            // The import and photo buttons report to the same Picked object, which the screen
            // keeps beyond the life of a single picker.
            picker->setDelegate(s.picked);
            s.present(picker, false);
        });
        row2("photo", 136, [](GestureScreen& s) {
            auto picker = make<ImagePickerController>();
            picker->setDelegate(s.picked);
            s.present(picker, false);
        });
        row2("share", 256, [](GestureScreen& s) {
            // sharedFile is read at the tap, so it has to be set before the share button is used,
            // not before the view loads.
            auto sheet = make<ShareSheetController>(std::vector<ActivityItem>{ActivityItem(Url::fileUrl(s.sharedFile))},
                                                    std::vector<std::shared_ptr<Activity>>{});
            sheet->setCompletion([&s](const std::optional<std::string>& type, bool completed) {
                // A missing activity type is written as "cancel", so closing the sheet without a
                // choice gives "cancel not done".
                s.shareResults.push_back(type.value_or("cancel") + (completed ? " done" : " not done"));
            });
            s.present(sheet, false);
        });
    }

    // Makes a new controller on each call. True keeps the sheet from being swiped away, false
    // allows it.
    void presentSheet(bool modal) {
        auto sheet = plat::ui::make<plat::ui::ViewController>();
        sheet->setModalPresentationStyle(plat::ui::ModalPresentationStyle::pageSheet);
        sheet->setModalInPresentation(modal);
        present(sheet, false);
    }

    // The helper objects are made together with the screen, so they can be inspected or changed
    // before viewDidLoad; the views below stay null until it has run.
    std::shared_ptr<Fruits> fruits = std::make_shared<Fruits>();
    std::shared_ptr<Sizes> sizes = std::make_shared<Sizes>();
    std::shared_ptr<plat::ui::TableView> table;
    std::shared_ptr<plat::ui::DatePicker> date;
    std::shared_ptr<plat::ui::PickerView> picker;
    std::shared_ptr<plat::ui::Button> popoverButton;
    std::shared_ptr<Picked> picked = std::make_shared<Picked>();
    std::string sharedFile;  // the file the share button offers
    std::vector<std::string> shareResults;
};

}  // namespace webtest
