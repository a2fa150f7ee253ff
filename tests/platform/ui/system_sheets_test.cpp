// The system sheets and services the host answers: camera permission (answered on a background
// thread), share sheet, mail composer, print dialog, document picker and image picker.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/runtime/main_queue.h"
#include "platform/runtime/paths.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/camera_access.h"
#include "platform/ui/document_picker.h"
#include "platform/ui/image_picker.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/presentation.h"
#include "platform/ui/print_interaction.h"
#include "platform/ui/share_sheet.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;
using namespace uitest;
namespace fs = std::filesystem;

namespace {

// Plays the user's part towards the system's sheets and services: a test asks for something, the
// host gives the answer, and the test checks what reached the completion or the delegate. The
// host's answering calls return false when there is nothing to answer or the answer does not fit,
// which the tests use to show that a sheet is not up yet or has already ended. Sheets are
// presented on one root screen, and the clock has to run for the length of a transition before
// that root is free again. Derived fixtures change the environment or add a temporary home folder.
class Sheets : public UiTest {
protected:
    explicit Sheets(const Environment& env = Environment::phone()) : UiTest(env) {}
    void SetUp() override {
        root = screen("root");
        show(root);
    }
    // Presents `c` on the root and lets it finish coming in.
    void present(const std::shared_ptr<ViewController>& c) {
        root->present(c, true);
        host.advance(transition_duration::present);
        log->take();
    }
    std::shared_ptr<Screen> root;
};

}  // namespace

// --- Camera permission ---

TEST_F(Sheets, CameraAnswersArriveOnABackgroundThreadAndReachTheMainThroughTheHost) {
    // Atomic because it is incremented on background threads. The list of answers can be a plain
    // vector, as the main queue alone adds to it.
    std::atomic<int> offMain{0};
    Lines answers;
    auto ask = [&] {
        camera_access::requestAccess([&](bool granted) {
            if (!plat::rt::MainQueue::isMainThread()) ++offMain;
            // The screen hops back to the main queue, as the image picker screen does.
            plat::rt::MainQueue::shared().postFromAnyThread([&answers, granted] {
                // Runs later than the callback that posted it, so granted is captured by value;
                // the reference to answers holds because the test outlives the queue's work.
                answers.push_back(std::string(granted ? "granted" : "denied") +
                                  (plat::rt::MainQueue::isMainThread() ? " on main" : " elsewhere"));
            });
        });
    };
    EXPECT_EQ(camera_access::authorizationStatus(), CameraAuthorizationStatus::notDetermined);
    ask();
    ask();  // both wait for the one question
    host.advance(1);
    EXPECT_TRUE(camera_access::isQuestionShown());
    // Time passing does not settle the question; both requests stay open until the user answers.
    EXPECT_TRUE(answers.empty());

    // One answer serves both waiting requests. Their main queue blocks have already run when the
    // call returns, so the results can be checked without advancing the clock.
    EXPECT_TRUE(host.answerCameraPermission(true));
    EXPECT_EQ(answers, (Lines{"granted on main", "granted on main"}));
    EXPECT_EQ(offMain.load(), 2);
    EXPECT_FALSE(camera_access::isQuestionShown());
    EXPECT_EQ(camera_access::authorizationStatus(), CameraAuthorizationStatus::authorized);

    // Once decided, the answer comes at once (still on a background thread); no question is shown.
    struct Case {
        CameraAuthorizationStatus status;
        std::string expected;
    };
    // The restricted status reaches the callback as a plain refusal; code that wants to tell it
    // from denied has to read the authorization status.
    for (const auto& c : {Case{CameraAuthorizationStatus::authorized, "granted on main"},
                          Case{CameraAuthorizationStatus::denied, "denied on main"},
                          Case{CameraAuthorizationStatus::restricted, "denied on main"}}) {
        answers.clear();
        host.setCameraPermission(c.status);
        ask();
        EXPECT_FALSE(host.answerCameraPermission(true));  // nothing to answer; the answer still arrives
        EXPECT_EQ(answers, Lines{c.expected});
        EXPECT_EQ(camera_access::authorizationStatus(), c.status);
    }
    // Two calls from the shared question and one from each of the three decided statuses: 2 + 3 =
    // 5.
    EXPECT_EQ(offMain.load(), 5);
}

TEST_F(Sheets, ACameraQuestionDeniedStaysDenied) {
    // Starts as the opposite of the expected answer, so a callback that did not run would be
    // noticed.
    bool answer = true;
    camera_access::requestAccess([&](bool granted) { answer = granted; });
    EXPECT_TRUE(host.answerCameraPermission(false));
    EXPECT_FALSE(answer);
    EXPECT_EQ(camera_access::authorizationStatus(), CameraAuthorizationStatus::denied);
}

// --- Share sheet ---

namespace {

// Travels through the share sheet as a shared_ptr inside std::any. A cast has to name exactly that
// pointer type to find it.
struct Trip {
    std::string name;
};

// Gives a text for saving to files, the empty text for everything else.
class TripText : public ActivityItemProvider {
public:
    explicit TripText(std::shared_ptr<Trip> trip) : ActivityItemProvider(std::string()), trip_(std::move(trip)) {}
    std::any item(const std::string& type) override {
        return type == activity_type::kSaveToFiles ? std::string("Packing for " + trip_->name) : std::string();
    }

private:
    std::shared_ptr<Trip> trip_;
};

// Needs a trip among the items; finishes on the next turn of the main loop.
class ClearActivity : public Activity {
public:
    // Not owned: the test's list has to outlive the activity's work. It may stay null as long as
    // the activity is just listed, as in the popover height test, because prepare and perform are
    // what write to it.
    Lines* log = nullptr;
    std::shared_ptr<Trip> trip;
    std::string activityType() const override { return "ClearActivity"; }
    std::string activityTitle() const override { return "Clear"; }
    bool canPerform(const std::vector<std::any>& items) const override {
        // The pointer form of any_cast gives null for another type instead of throwing, so texts
        // and addresses among the items are simply passed over.
        return std::any_of(items.begin(), items.end(),
                           [](const std::any& i) { return std::any_cast<std::shared_ptr<Trip>>(&i) != nullptr; });
    }
    void prepare(const std::vector<std::any>& items) override {
        // If several trips were among the items, the last one would be kept.
        for (auto& i : items)
            if (auto t = std::any_cast<std::shared_ptr<Trip>>(&i)) trip = *t;
        log->push_back("prepare " + (trip ? trip->name : std::string("-")));
    }
    void perform() override {
        log->push_back("perform");
        // The queued block holds the activity weakly, so waiting for the next turn does not keep
        // it alive. If it is gone by then, no end is reported.
        std::weak_ptr<Activity> weak = shared_from_this();
        plat::rt::MainQueue::shared().async([weak] {
            if (auto a = weak.lock()) a->activityDidFinish(true);
        });
    }
};

// Never offered: it needs what the items never hold.
class PickyActivity : public Activity {
public:
    // canPerform is left to the base class, whose answer keeps this activity out of the offered
    // list.
    std::string activityType() const override { return "PickyActivity"; }
    std::string activityTitle() const override { return "Picky"; }
};

// Shows a screen of its own.
class ScreenActivity : public Activity {
public:
    // Created together with the activity, so the test can compare this very controller with the
    // one that gets presented.
    std::shared_ptr<ViewController> screen = make<ViewController>();
    std::string activityType() const override { return "ScreenActivity"; }
    std::string activityTitle() const override { return "Screen"; }
    bool canPerform(const std::vector<std::any>&) const override { return true; }
    // Handing out a controller means that the activity does not end by itself: someone has to call
    // activityDidFinish, as the test does in place of the screen.
    std::shared_ptr<ViewController> activityViewController() override { return screen; }
};

}  // namespace

TEST_F(Sheets, ShareSheetOffersWhatFitsAndReportsTheChosenActivity) {
    auto trip = std::make_shared<Trip>(Trip{"Alps"});
    Lines calls;
    auto clear = std::make_shared<ClearActivity>();
    clear->log = &calls;
    // Builds a new sheet for every round, while the clear activity and the list of calls are
    // shared between them. That is why the list is cleared before the second round.
    auto makeSheet = [&] {
        auto sheet = make<ShareSheetController>(
            std::vector<ActivityItem>{std::make_shared<TripText>(trip), trip, Url::fileUrl("/tmp/Alps.kit3")},
            std::vector<std::shared_ptr<Activity>>{clear, std::make_shared<PickyActivity>()});
        sheet->setExcludedActivityTypes({activity_type::kCopyToPasteboard});
        sheet->setCompletion([&](const std::optional<std::string>& type, bool completed) {
            calls.push_back("completion " + type.value_or("none") + (completed ? " completed" : ""));
        });
        return sheet;
    };

    auto sheet = makeSheet();
    // Of the system's activities only what this system carries out: saving to files. The others would
    // close the sheet and do nothing.
    EXPECT_EQ(sheet->availableActivityTypes(),
              (std::vector<std::string>{activity_type::kSaveToFiles, "ClearActivity"}));

    present(sheet);
    // The phone has compact width, so the sheet can be presented without an anchor here.
    EXPECT_EQ(sheet->presentationController()->shownAs(), PresentationKind::pageSheet);  // a popover adapted
    // These stand for three reasons to be absent: excluded by the app, refused by the activity
    // itself, or not carried out by this system. An answer naming one of them is rejected and
    // leaves the sheet up for the valid choice below.
    for (const char* none :
         {activity_type::kCopyToPasteboard, "PickyActivity", activity_type::kAirDrop, activity_type::kMessage,
          activity_type::kMail, activity_type::kPostToTwitter, activity_type::kPostToFacebook, activity_type::kPrint})
        EXPECT_FALSE(host.answerShareSheet(std::string(none))) << none;
    ASSERT_TRUE(host.answerShareSheet("ClearActivity"));
    // The sheet is gone before the activity runs; its completion waits for the activity's end.
    host.advance(transition_duration::present);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // One line for each step, in order. The completion is last because the activity reports its
    // end on a later turn of the main queue.
    EXPECT_EQ(calls, (Lines{"prepare Alps", "perform", "completion ClearActivity completed"}));

    // A system activity gets the provider's item for it and completes; a cancel completes nothing.
    calls.clear();
    sheet = makeSheet();
    present(sheet);
    ASSERT_TRUE(host.answerShareSheet(activity_type::kSaveToFiles));
    host.advance(transition_duration::present);
    ASSERT_EQ(sheet->sharedItems().size(), 3u);
    // The provider has been asked with the chosen type, so its place in the list holds the
    // finished text instead of the provider. The trip and the file address keep the other two
    // places.
    EXPECT_EQ(std::any_cast<std::string>(sheet->sharedItems()[0]), "Packing for Alps");
    sheet = makeSheet();
    present(sheet);
    // An empty choice is the user's cancel. The completion is still called, without a type and
    // with completed set to false, which gives "completion none".
    ASSERT_TRUE(host.answerShareSheet(std::nullopt));
    host.advance(transition_duration::present);
    EXPECT_FALSE(host.answerShareSheet(std::nullopt));  // nothing shown any more
    EXPECT_EQ(calls, (Lines{"completion plat.activity.saveToFiles completed", "completion none"}));
}

namespace {
class SheetsOnTheTablet : public Sheets {
protected:
    SheetsOnTheTablet() : Sheets(Environment::pad()) {}
};
}  // namespace

// On the tablet the sheet is a popover as tall as its rows (each choice, then Cancel): the default
// popover's size left empty space under Cancel. A size the app sets stays.
TEST_F(SheetsOnTheTablet, TheSharePopoverIsAsTallAsItsRows) {
    auto trip = std::make_shared<Trip>(Trip{"Alps"});
    // Margins above and below, the rows, and one gap fewer than there are rows. Two rows therefore
    // give 2 margins + 2 rows + 1 gap.
    auto rowsHeight = [](double rows) {
        return 2 * ShareSheetController::kShareMargin + rows * ShareSheetController::kShareRowHeight +
               (rows - 1) * ShareSheetController::kShareRowGap;
    };
    struct Case {
        std::vector<std::shared_ptr<Activity>> activities;
        std::optional<Size> set;
        Size expected;
    };
    // Two rows are saving to files and Cancel. With three activities passed there are four rows
    // and not five, because the picky one is not offered. The last case sets its own size, which
    // wins over the computed one.
    for (const Case& c : {Case{{}, std::nullopt, {ShareSheetController::kShareWidth, rowsHeight(2)}},
                          Case{{std::make_shared<ClearActivity>(), std::make_shared<PickyActivity>(),
                                std::make_shared<ScreenActivity>()},
                               std::nullopt,
                               {ShareSheetController::kShareWidth, rowsHeight(4)}},
                          Case{{std::make_shared<ClearActivity>()}, Size{400, 300}, {400, 300}}}) {
        auto sheet = make<ShareSheetController>(std::vector<ActivityItem>{trip}, c.activities);
        if (c.set) sheet->setPreferredContentSize(*c.set);
        // On the tablet the sheet really is shown as a popover, so it needs an anchor before it is
        // presented.
        sheet->popoverPresentationController()->setSourceView(root->view());
        sheet->popoverPresentationController()->setSourceRect({10, 10, 40, 40});
        present(sheet);
        ASSERT_EQ(sheet->presentationController()->shownAs(), PresentationKind::popover);
        const Rect frame = sheet->presentationController()->frameOfPresentedView();
        EXPECT_DOUBLE_EQ(frame.width(), c.expected.width) << c.activities.size();
        EXPECT_DOUBLE_EQ(frame.height(), c.expected.height) << c.activities.size();
        // Cancelling and waiting frees the root; otherwise the next case could not be presented on
        // it.
        ASSERT_TRUE(host.answerShareSheet(std::nullopt));
        host.advance(transition_duration::present);
    }
}

TEST_F(Sheets, AnActivityWithAScreenIsShownAndTakenAwayWhenItEnds) {
    auto activity = std::make_shared<ScreenActivity>();
    std::optional<bool> completed;
    auto sheet = make<ShareSheetController>(std::vector<ActivityItem>{std::string("text")},
                                            std::vector<std::shared_ptr<Activity>>{activity});
    sheet->setCompletion([&](const std::optional<std::string>&, bool done) { completed = done; });
    present(sheet);
    ASSERT_TRUE(host.answerShareSheet("ScreenActivity"));
    host.advance(1);
    // The activity's screen takes the sheet's place on the same presenter, and the completion is
    // held back until the activity ends.
    EXPECT_EQ(root->presentedViewController(), activity->screen);
    EXPECT_FALSE(completed.has_value());
    activity->activityDidFinish(false);
    activity->activityDidFinish(true);  // only the first end counts
    host.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // An optional compared with false is equal just when it holds false, so this also shows that
    // the completion ran and that the second end did not overwrite the first.
    EXPECT_EQ(completed, false);
}

// --- Mail ---

namespace {
struct MailLog : MailComposeDelegate {
    Lines calls;
    void mailComposeDidFinish(MailComposeController& c, MailComposeResult result,
                              const std::optional<std::string>& error) override {
        // Indexed by the numeric value of the result, so the names have to stay in the order of
        // the enum's values.
        const char* names[] = {"cancelled", "saved", "sent", "failed"};
        calls.push_back(std::string(names[int(result)]) + (error ? " with error" : ""));
        // The delegate takes the composer down itself; the test then checks that the root is free
        // again.
        c.dismiss(true);
    }
};
}  // namespace

TEST_F(Sheets, MailComposerEndsWithTheResultTheUserChose) {
    EXPECT_TRUE(MailComposeController::canSendMail());
    auto composer = make<MailComposeController>();
    auto delegate = std::make_shared<MailLog>();
    composer->setMailComposeDelegate(delegate);
    composer->setToRecipients({"support@example.org"});
    composer->setSubject("Feedback");
    composer->setMessageBody("<p>List</p>", true);
    composer->navigationBar()->setTintColor(Color::red());
    EXPECT_TRUE(composer->isBodyHtml());
    // Setting up the composer is not enough: there is nothing to answer until it is presented.
    EXPECT_FALSE(host.answerMail(MailComposeResult::sent));  // not shown yet
    present(composer);
    EXPECT_TRUE(host.answerMail(MailComposeResult::saved));
    // The first answer ends the composer at once, although its dismissal is still animating. The
    // delegate is told one time.
    EXPECT_FALSE(host.answerMail(MailComposeResult::sent));  // already ended
    host.advance(transition_duration::present);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(delegate->calls, Lines{"saved"});
}

class SheetsWithoutServices : public Sheets {
protected:
    // Static because it runs in the constructor's initializer list, before the base class exists.
    // It starts from the phone and switches off three services.
    static Environment bare() {
        Environment e = Environment::phone();
        e.canSendMail = false;
        e.printingAvailable = false;
        e.hasCamera = false;
        return e;
    }
    SheetsWithoutServices() : Sheets(bare()) {}
};

TEST_F(SheetsWithoutServices, MailFailsPrintingAndTheCameraAreNotOffered) {
    EXPECT_FALSE(MailComposeController::canSendMail());
    auto composer = make<MailComposeController>();
    auto delegate = std::make_shared<MailLog>();
    composer->setMailComposeDelegate(delegate);
    present(composer);
    // The user's choice of "sent" is accepted, but without a mail service the delegate receives a
    // failure with an error text.
    EXPECT_TRUE(host.answerMail(MailComposeResult::sent));
    EXPECT_EQ(delegate->calls, Lines{"failed with error"});

    bool called = false;
    EXPECT_FALSE(PrintInteractionController::isPrintingAvailable());
    // Refused through the return value alone. The completion is not called, so the caller has to
    // react to false itself.
    EXPECT_FALSE(PrintInteractionController::shared().present(true, [&](auto&, bool, auto&) { called = true; }));
    EXPECT_FALSE(host.answerPrint(true));
    EXPECT_FALSE(called);

    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera));
    auto picker = make<ImagePickerController>();
    // An unavailable source is ignored without an error, and the picker stays on the photo
    // library.
    picker->setSourceType(ImagePickerSourceType::camera);
    EXPECT_EQ(picker->sourceType(), ImagePickerSourceType::photoLibrary);
}

// --- Print ---

TEST_F(Sheets, PrintDialogRunsItsJobAndCallsTheCompletionOnce) {
    struct PrintLog : PrintInteractionDelegate {
        Lines calls;
        void printInteractionWillPresentPrinterOptions(PrintInteractionController&) override {
            calls.push_back("willPresent");
        }
        void printInteractionDidDismissPrinterOptions(PrintInteractionController&) override {
            calls.push_back("didDismiss");
        }
        void printInteractionWillStartJob(PrintInteractionController&) override { calls.push_back("willStart"); }
        void printInteractionDidFinishJob(PrintInteractionController&) override { calls.push_back("didFinish"); }
    };
    // One shared object, so the delegate, print info and formatter set here serve all the dialogs
    // of this test.
    auto& printer = PrintInteractionController::shared();
    auto delegate = std::make_shared<PrintLog>();
    printer.setDelegate(delegate);
    printer.setPrintInfo(PrintInfo{"Alps", PrintOutputType::general, PrintDuplex::longEdge});
    printer.setPrintFormatter(std::make_shared<MarkupTextPrintFormatter>("<h1>Alps</h1>"));
    auto item = BarButtonItem::withSystemItem(BarButtonSystemItem::action);

    Lines results;
    auto completion = [&](PrintInteractionController& c, bool completed, const std::optional<std::string>& error) {
        // Reads the print info without a check, so it has to be set before a dialog is answered.
        results.push_back(c.printInfo()->jobName + (completed ? " printed" : " not printed") +
                          (error ? " (" + *error + ")" : ""));
    };
    EXPECT_FALSE(host.answerPrint(true));  // no dialog
    ASSERT_TRUE(printer.presentFromBarButtonItem(item, true, completion));
    EXPECT_EQ(printer.anchorItem(), item);
    // A second request while the dialog is up changes nothing, and its completion is dropped: the
    // results below hold three entries for three answers.
    EXPECT_FALSE(printer.present(true, completion));  // already shown
    EXPECT_TRUE(host.answerPrint(true));
    // The dialog is dismissed before the job starts, so the delegate cannot rely on the options
    // still being on screen at willStart.
    EXPECT_EQ(delegate->calls, (Lines{"willPresent", "didDismiss", "willStart", "didFinish"}));

    delegate->calls.clear();
    ASSERT_TRUE(printer.present(true, completion));
    EXPECT_TRUE(host.answerPrint(false));
    ASSERT_TRUE(printer.present(true, completion));
    EXPECT_TRUE(host.answerPrint(false, "Printer jammed"));
    EXPECT_EQ(results, (Lines{"Alps printed", "Alps not printed", "Alps not printed (Printer jammed)"}));
    // The cancelled dialog stops after didDismiss. The jammed one gets as far as willStart but has
    // no didFinish, so its failure shows in the completion's error and not through the delegate.
    EXPECT_EQ(delegate->calls, (Lines{"willPresent", "didDismiss", "willPresent", "didDismiss", "willStart"}));
    EXPECT_EQ(printer.printFormatter()->markupText(), "<h1>Alps</h1>");
}

// --- Document picker ---

namespace {

class Files : public Sheets {
protected:
    void SetUp() override {
        std::random_device rd;
        // The random suffix keeps runs that share the temporary folder from working in the same
        // home.
        home_ = fs::temp_directory_path() / ("kitlist-sheets-" + std::to_string(rd()));
        fs::create_directories(home_ / "outside");
        // Set before the base class shows the root screen, so whatever looks up the app's folders
        // from then on finds the temporary home.
        plat::rt::paths::setHomeOverride(home_);
        Sheets::SetUp();
    }
    void TearDown() override {
        // The override is lifted before the folder is removed, so paths do not go on pointing at a
        // deleted home.
        plat::rt::paths::setHomeOverride({});
        // With an error code remove_all reports a failure instead of throwing, so a leftover file
        // does not fail the test during cleanup.
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    std::string file(const std::string& name, const std::string& content) {
        fs::path p = home_ / "outside" / name;
        // The stream is a temporary, closed at the end of this statement; the content is therefore
        // on disk when the path is returned.
        std::ofstream(p) << content;
        return p.string();
    }
    fs::path home_;
};

// Each pick replaces the previous list, so the tests read the result before they pick again.
struct PickLog : DocumentPickerDelegate {
    std::vector<Url> picked;
    int cancelled = 0;
    void documentPickerDidPick(DocumentPickerController&, const std::vector<Url>& urls) override { picked = urls; }
    void documentPickerWasCancelled(DocumentPickerController&) override { ++cancelled; }
};

}  // namespace

TEST_F(Files, ImportedFilesArriveAsCopiesInTheAppsTemporaryFolder) {
    // The upper case extension is deliberate in effect: the picker is asked for "kit3" and must
    // still accept this file, keeping the spelling in the copy's name.
    auto list = file("Alps.KIT3", "list");
    auto photo = file("tent.png", "png");
    auto delegate = std::make_shared<PickLog>();
    auto makePicker = [&] {
        auto p = make<DocumentPickerController>(
            std::vector<ContentType>{ContentType::forExtension("kit3"), ContentType::forExtension("kitl")},
            DocumentPickerMode::import);
        p->setDelegate(delegate);
        return p;
    };

    auto picker = makePicker();
    present(picker);
    // The three refused picks leave the picker open and the delegate untold, so the valid pick
    // that follows still works.
    EXPECT_FALSE(host.pickFiles({photo}));       // not one of its types
    EXPECT_FALSE(host.pickFiles({list, list}));  // one file only
    EXPECT_FALSE(host.pickFiles({(home_ / "outside" / "gone.kit3").string()}));
    ASSERT_TRUE(host.pickFiles({list}));
    ASSERT_EQ(delegate->picked.size(), 1u);
    fs::path copy = delegate->picked[0].path();
    EXPECT_EQ(copy, plat::rt::paths::tmp() / "Inbox" / "Alps.KIT3");
    std::string bytes;
    // Reads the copy and not the original, to show that the content was carried over and not just
    // the name.
    EXPECT_TRUE(plat::rt::paths::readFile(copy, bytes));
    EXPECT_EQ(bytes, "list");
    host.advance(transition_duration::present);
    EXPECT_EQ(root->presentedViewController(), nullptr);  // it went by itself

    // The same name again gets a copy of its own; open mode hands the file where it is.
    present(makePicker());
    ASSERT_TRUE(host.pickFiles({list}));
    // The first copy is still in the folder, so the new one gets a number. It goes before the
    // extension, which keeps the file's type intact.
    EXPECT_EQ(fs::path(delegate->picked[0].path()).filename(), "Alps 2.KIT3");
    host.advance(transition_duration::present);
    auto opener =
        make<DocumentPickerController>(std::vector<ContentType>{ContentType::image()}, DocumentPickerMode::open);
    opener->setDelegate(delegate);
    present(opener);
    ASSERT_TRUE(host.pickFiles({photo}));
    // The delegate receives the original path here, so writing to it would change the user's own
    // file and not a copy.
    EXPECT_EQ(delegate->picked[0].path(), photo);
    host.advance(transition_duration::present);

    present(makePicker());
    EXPECT_TRUE(host.cancelDocumentPicker());
    EXPECT_EQ(delegate->cancelled, 1);
}

// --- Image picker ---

TEST_F(Sheets, ImagePickerDeliversThePhotoOrTheCancelToItsDelegate) {
    struct PhotoLog : ImagePickerDelegate {
        ImagePtr picked;
        int cancels = 0;
        void imagePickerDidFinishPicking(ImagePickerController& p, const ImagePickerInfo& info) override {
            picked = info.originalImage;
            p.dismiss(true);
        }
        void imagePickerDidCancel(ImagePickerController& p) override {
            ++cancels;
            p.dismiss(true);
        }
    };
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::camera));
    auto delegate = std::make_shared<PhotoLog>();
    auto picker = make<ImagePickerController>();
    picker->setSourceType(ImagePickerSourceType::camera);
    picker->setDelegate(delegate);
    auto photo = Image::blank({400, 300});
    EXPECT_FALSE(host.pickPhoto(photo));  // not shown
    present(picker);
    // A null photo is rejected without ending the picker, as the pick on the next line is still
    // accepted.
    EXPECT_FALSE(host.pickPhoto(nullptr));
    ASSERT_TRUE(host.pickPhoto(photo));
    // Compares pointers: the delegate gets the very image the host handed in.
    EXPECT_EQ(delegate->picked, photo);
    host.advance(transition_duration::present);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // Without a delegate a cancel dismisses the picker itself.
    auto plain = make<ImagePickerController>();
    present(plain);
    ASSERT_TRUE(host.cancelImagePicker());
    host.advance(transition_duration::present);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The earlier delegate belongs to the other picker and hears nothing of this cancel.
    EXPECT_EQ(delegate->cancels, 0);
}
