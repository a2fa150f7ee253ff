/*
 * Builds its whole interface in viewDidLoad and turns what the user does into short strings. Each
 * control, the pager's helper and the mail helper get a copy of one report function, which leads
 * to show(); that appends the string to the log and puts it in the label. The copies hold the
 * screen weakly, so a late answer from a composer or printer finds either a living screen or
 * nothing to do. The screen has to be owned by a shared_ptr before its view loads, because
 * viewDidLoad calls shared_from_this(). Accessibility identifiers name the views for whoever
 * drives the screen.
 */
#pragma once
// A third small screen for the browser shell: a pager of three pages, a pad that follows a pan, a pad
// that takes a long press, buttons that open the mail composer and the print dialog, and a field with
// a toolbar above its keyboard, and a symbol. What happened last shows in the "result" label.
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/controls.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/page_view_controller.h"
#include "platform/ui/print_interaction.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"

namespace webtest {

// Supplies the pager's neighbouring pages and hears when a turn ends. The order of the pages
// vector is the paging order, and the vector must be filled before the pager is given its first
// page.
class Pages : public plat::ui::PageViewControllerDataSource, public plat::ui::PageViewControllerDelegate {
public:
    std::vector<std::shared_ptr<plat::ui::ViewController>> pages;
    std::function<void(const std::string&)> report;

    // Compares pointers, not contents. An unknown page gives -1, which both neighbour lookups have
    // to turn into "no page".
    int indexOf(const std::shared_ptr<plat::ui::ViewController>& page) const {
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i] == page) return static_cast<int>(i);
        return -1;
    }
    std::shared_ptr<plat::ui::ViewController> viewControllerBefore(
        plat::ui::PageViewController&, const std::shared_ptr<plat::ui::ViewController>& page) override {
        int i = indexOf(page);
        // The test i > 0 covers the first page and the unknown one (-1) together; null tells the
        // pager that there is nothing on that side.
        return i > 0 ? pages[static_cast<std::size_t>(i - 1)] : nullptr;
    }
    std::shared_ptr<plat::ui::ViewController> viewControllerAfter(
        plat::ui::PageViewController&, const std::shared_ptr<plat::ui::ViewController>& page) override {
        int i = indexOf(page);
        // Without i >= 0, an unknown page would give -1 + 1 = 0 and so lead to the first page. On
        // the last of three, 2 + 1 < 3 is false and the pager gets null.
        return i >= 0 && i + 1 < static_cast<int>(pages.size()) ? pages[static_cast<std::size_t>(i + 1)] : nullptr;
    }
    void didFinishAnimating(plat::ui::PageViewController& pager, bool,
                            const std::vector<std::shared_ptr<plat::ui::ViewController>>&, bool completed) override {
        auto shown = pager.viewControllers();
        // A swipe that falls back arrives with completed false and is not reported. The index
        // counts from 0 and the report from 1, so the middle page reads "page 2".
        if (completed && !shown.empty() && report) report("page " + std::to_string(indexOf(shown[0]) + 1));
    }
};

// Answers for both mail buttons: reports the outcome, then closes the composer, which stays up
// until its delegate dismisses it.
class MailAnswers : public plat::ui::MailComposeDelegate {
public:
    std::function<void(const std::string&)> report;
    void mailComposeDidFinish(plat::ui::MailComposeController& composer, plat::ui::MailComposeResult result,
                              const std::optional<std::string>&) override {
        using plat::ui::MailComposeResult;
        // The last branch takes whatever is not saved, sent or cancelled.
        const char* what = result == MailComposeResult::saved       ? "mail saved"
                           : result == MailComposeResult::sent      ? "mail sent"
                           : result == MailComposeResult::cancelled ? "mail cancelled"
                                                                    : "mail failed";
        if (report) report(what);
        composer.dismiss(false);
    }
};

class MoreScreen : public plat::ui::ViewController {
public:
    static constexpr const char* kSubject = "Packliste für Zürich ✈";
    static constexpr const char* kBody = "Socken\nZahnbürste ✓\n";
    static constexpr const char* kPrinted = "<h1>Trip</h1><p id=\"printed\">Socks &amp; tent</p>";
    // The script would change the document's title to "ran" if it were executed, so a driver can
    // tell from the title whether markup in a mail body runs.
    static constexpr const char* kHtmlBody =
        "<table style=\"border: 4px solid #000000; border-collapse: collapse\"><tr><td style=\"padding: 6px\">"
        "Socken</td></tr></table><script>document.title = \"ran\";</script>";

    void viewDidLoad() override {
        ViewController::viewDidLoad();
        using namespace plat::ui;
        setTitle("More");
        view()->setBackgroundColor(Color::systemBackground());
        // The screen owns its views and helpers, and they own these closures; a shared_ptr
        // captured here would form a cycle and keep the screen alive for good. The cast is needed
        // because shared_from_this() returns the base type.
        std::weak_ptr<MoreScreen> weak = std::static_pointer_cast<MoreScreen>(shared_from_this());
        auto report = [weak](const std::string& what) {
            if (auto self = weak.lock()) self->show(what);
        };

        result = make<Label>(Rect{16, 100, 300, 30});
        result->setAccessibilityIdentifier("result");
        view()->addSubview(result);
        auto tick = make<ImageView>(Image::systemNamed("checkmark"));
        tick->setFrame({330, 100, 33, 30});
        tick->setAccessibilityIdentifier("tick");
        view()->addSubview(tick);

        pages->report = report;
        for (int i = 1; i <= 3; ++i) {
            auto page = make<ViewController>();
            auto label = make<Label>(Rect{20, 20, 200, 30});
            label->setText("Page " + std::to_string(i));
            label->setAccessibilityIdentifier("page-" + std::to_string(i));
            page->view()->addSubview(label);
            pages->pages.push_back(page);
        }
        pager = make<PageViewController>();
        pager->setDataSource(pages);
        pager->setDelegate(pages);
        // Just the first page is handed over; the others are reached through the data source,
        // which is why the loop above fills the vector first.
        pager->setViewControllers({pages->pages[0]}, PageNavigationDirection::forward, false);
        // Order of containment: the child is added to the parent, then its view goes into the
        // hierarchy, and last the child is told that the move is done.
        addChild(pager);
        pager->view()->setFrame({0, 140, 390, 120});
        pager->view()->setAccessibilityIdentifier("pager");
        view()->addSubview(pager->view());
        pager->didMoveToParent(std::static_pointer_cast<ViewController>(shared_from_this()));

        dragPad = make<View>(Rect{16, 270, 358, 80});
        dragPad->setAccessibilityIdentifier("drag-pad");
        dragPad->setBackgroundColor(Color::systemGroupedBackground());
        // Reports once, when the pan ends, with the total movement rounded to whole points: (40.6,
        // -0.4) gives "panned 41,0".
        auto pan = std::make_shared<PanGestureRecognizer>([report](GestureRecognizer& g) {
            if (g.state() != GestureState::ended) return;
            Point t = static_cast<PanGestureRecognizer&>(g).translationInView(nullptr);
            report("panned " + std::to_string(std::lround(t.x)) + "," + std::to_string(std::lround(t.y)));
        });
        dragPad->addGestureRecognizer(pan);
        view()->addSubview(dragPad);

        holdPad = make<View>(Rect{16, 360, 358, 60});
        holdPad->setAccessibilityIdentifier("hold-pad");
        holdPad->setBackgroundColor(Color::systemGray());
        // The began state comes when the press has lasted long enough, while the finger is still
        // down; reporting there gives one "held" for a press, however long it goes on.
        auto hold = std::make_shared<LongPressGestureRecognizer>([report](GestureRecognizer& g) {
            if (g.state() == GestureState::began) report("held");
        });
        holdPad->addGestureRecognizer(hold);
        view()->addSubview(holdPad);

        // The helper itself captures by reference and is used only while viewDidLoad runs. The
        // action it stores outlives that, so it copies weak and f. The title doubles as
        // identifier, and widths of 110 at x 16, 136 and 256 leave gaps of 10.
        auto button = [&](const std::string& title, double x, std::function<void(MoreScreen&)> f) {
            auto b = make<Button>(ButtonType::system);
            b->setFrame({x, 430, 110, 44});
            b->setTitle(title);
            b->setAccessibilityIdentifier(title);
            b->addAction(
                [weak, f](Control&) {
                    if (auto self = weak.lock()) f(*self);
                },
                control_event::touchUpInside);
            view()->addSubview(b);
        };
        mailAnswers->report = report;
        button("mail", 16, [](MoreScreen& s) {
            auto composer = make<MailComposeController>();
            composer->setToRecipients({"friend@example.org"});
            composer->setSubject(kSubject);
            composer->setMessageBody(kBody, false);
            composer->addAttachmentData("Item,Amount\nSocks,3\n", "text/csv", "Liste.csv");
            // The delegate belongs to the screen, not to this lambda, so it is still there when
            // the composer finishes after the lambda has returned.
            composer->setMailComposeDelegate(s.mailAnswers);
            s.present(composer, false);
        });
        button("mail-html", 256, [](MoreScreen& s) {
            auto composer = make<MailComposeController>();
            composer->setSubject(kSubject);
            composer->setMessageBody(kHtmlBody, true);
            composer->setMailComposeDelegate(s.mailAnswers);
            s.present(composer, false);
        });
        button("print", 136, [report](MoreScreen&) {
            auto& printer = PrintInteractionController::shared();
            // The printer is a shared object that keeps its settings, so the info and the
            // formatter are set anew before each present().
            printer.setPrintInfo(PrintInfo{"Trip list"});
            printer.setPrintFormatter(std::make_shared<MarkupTextPrintFormatter>(kPrinted));
            printer.present(
                true, [report](PrintInteractionController&, bool completed, const std::optional<std::string>& error) {
                    // An error is looked at first, so it reads "print failed" whatever completed
                    // says; without one, completed tells printing from cancelling.
                    report(error ? "print failed" : completed ? "printed" : "print cancelled");
                });
        });

        note = make<TextField>(Rect{16, 484, 358, 36});
        note->setAccessibilityIdentifier("note");
        note->setBorderStyle(TextBorderStyle::roundedRect);
        accessory = make<Toolbar>();
        accessory->setFrame({0, 0, 390, 44});
        accessory->setAccessibilityIdentifier("accessory");
        // Weak because the field is given the toolbar that holds this button; a strong capture
        // could keep the field alive through its own accessory.
        std::weak_ptr<TextField> weakNote = note;
        auto done = BarButtonItem::withTitle("Done", BarButtonItemStyle::done, [weakNote, report](BarButtonItem&) {
            if (auto n = weakNote.lock()) n->resignFirstResponder();
            report("note done");
        });
        done->setAccessibilityIdentifier("accessory-done");
        // The flexible space takes up the free width and pushes Done to the far end.
        accessory->setItems({BarButtonItem::flexibleSpace(), done});
        note->setInputAccessoryView(accessory);
        view()->addSubview(note);
    }

    void show(const std::string& what) {
        log.push_back(what);
        // The label does not exist before viewDidLoad; a call made earlier still goes into the
        // log.
        if (result) result->setText(what);
    }

    std::shared_ptr<plat::ui::Label> result;
    // This helper and mailAnswers exist from construction, while the views stay null until
    // viewDidLoad makes them.
    std::shared_ptr<Pages> pages = std::make_shared<Pages>();
    std::shared_ptr<plat::ui::PageViewController> pager;
    std::shared_ptr<plat::ui::View> dragPad, holdPad;
    std::shared_ptr<MailAnswers> mailAnswers = std::make_shared<MailAnswers>();
    std::shared_ptr<plat::ui::TextField> note;
    std::shared_ptr<plat::ui::Toolbar> accessory;
    std::vector<std::string> log;
};

}  // namespace webtest
