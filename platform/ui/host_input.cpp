// The host's text input, controls, gestures and system sheets.
#include <algorithm>

#include "platform/runtime/main_queue.h"
#include "platform/ui/camera_access.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/document_picker.h"
#include "platform/ui/gesture_internal.h"
#include "platform/ui/host.h"
#include "platform/ui/image_picker.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/page_view_controller.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/presentation.h"
#include "platform/ui/print_interaction.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/share_sheet.h"
#include "platform/ui/switch.h"
#include "platform/ui/system_sheets_internal.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/transition_internal.h"
#include "platform/ui/window.h"

namespace plat::ui {

namespace {

// The text input a typing user reaches through `view` (a search bar types into its field).
std::shared_ptr<View> textInputOf(const std::shared_ptr<View>& view) {
    // The search bar is tested first, so callers work on its inner field and later casts need only
    // tell TextField from TextView. A null view fails each cast and gives null.
    if (auto bar = std::dynamic_pointer_cast<SearchBar>(view)) return bar->searchTextField();
    if (std::dynamic_pointer_cast<TextField>(view) || std::dynamic_pointer_cast<TextView>(view)) return view;
    return nullptr;
}

// A control must pass both switches, interaction and enabled; a plain view has only the first.
bool enabled(const View& v) {
    auto c = dynamic_cast<const Control*>(&v);
    return v.isUserInteractionEnabled() && (!c || c->isEnabled());
}

// The controller presented on top of everything in the window, when it has finished coming in.
template <class T>
std::shared_ptr<T> topmostPresented(const std::shared_ptr<Window>& window) {
    // Being topmost is not enough: a T that nothing presents is turned down, as is one whose
    // presentation is in another phase than presented. The sheet methods below thus answer false
    // while a sheet is still moving.
    if (!window || !window->rootViewController()) return nullptr;
    auto top = PresentationDriver::topPresented(window->rootViewController());
    auto sheet = std::dynamic_pointer_cast<T>(top);
    if (!sheet || !sheet->presentingViewController()) return nullptr;
    if (sheet->presentationController()->phase() != PresentationController::Phase::presented) return nullptr;
    return sheet;
}

// What a finger can reach: shown, enabled, and at least partly inside its window (a panel still
// waiting below the screen takes no input).
bool reachable(const View& v) {
    // The on-screen test comes first because the next line dereferences the view's window. The
    // rectangles are then compared in window coordinates: in a window 800 high, a panel whose top
    // lies at 900 does not intersect and is refused.
    if (!v.isVisibleOnScreen() || !enabled(v)) return false;
    return v.convertRectTo(v.bounds(), nullptr).intersects(v.window()->bounds());
}

// The middle is taken in the view's own coordinates and then converted: bounds of 100 by 40 at the
// origin give (50, 20) before conversion. The touch methods on a view aim here.
Point centreInWindow(const View& v) {
    Rect b = v.bounds();
    return v.convertPointTo({b.midX(), b.midY()}, nullptr);
}

}  // namespace

// --- Text input ---

std::shared_ptr<View> Host::focusedTextInput(const std::shared_ptr<View>& view) {
    // The shared gate of the typing methods. It returns an input that holds the focus, or null, so
    // they can send keys without testing the focus again at the start. An input that is off screen
    // still passes when it is already first responder.
    auto input = textInputOf(view);
    if (!input || app().isIgnoringInteractionEvents() || (!input->isVisibleOnScreen() && !input->isFirstResponder()))
        return nullptr;
    if (!input->isFirstResponder()) {
        // Focus is won by a real touch and not by asking for it, so whatever takes the touch at
        // the input's centre, or an input that declines to begin, leaves it unfocused and the
        // typing is refused.
        tap(input);
        if (!input->isFirstResponder()) return nullptr;
    }
    return input;
}

// Answers false when the focus cannot be had or when some key was refused. Keys that were accepted
// stay in the text either way.
bool Host::typeText(const std::shared_ptr<View>& view, const std::string& text) {
    auto input = focusedTextInput(view);
    if (!input) return false;
    auto field = std::dynamic_pointer_cast<TextField>(input);
    auto textView = std::dynamic_pointer_cast<TextView>(input);
    // Key by key, as a keyboard types: a key the field refuses leaves out that key only, since keys
    // typed quickly arrive here together.
    bool all = true;
    // Clusters and not bytes, so a character made of several code units goes in as one key and is
    // never split.
    for (const auto& c : utf16::clusters(text)) {
        // Return is a key of its own in a field, while a text view takes the line break as text.
        // For "a\nb" a field gets a, then return, then b only if it kept the focus.
        if (field && c.text == "\n")
            field->keyboardReturn();
        else if (!(field ? field->keyboardInsert(c.text) : textView->keyboardInsert(c.text)))
            all = false;
        // Each key's consequences run before the next key, which is why the focus is looked at
        // again here: a handler may have moved it, and the remaining keys must not land in an
        // input that lost it. Stopping this way does not turn the answer false.
        settle();
        if (!input->isFirstResponder()) break;
    }
    settle();
    return all;
}

bool Host::insertText(const std::shared_ptr<View>& view, const std::string& text) {
    auto input = focusedTextInput(view);
    if (!input) return false;
    auto field = std::dynamic_pointer_cast<TextField>(input);
    auto textView = std::dynamic_pointer_cast<TextView>(input);
    // One of the two casts above is set, since textInputOf lets through nothing but fields and
    // text views; the null test on field therefore picks the right one.
    auto insert = [&](const std::string& piece) {
        return field ? field->keyboardInsert(piece) : textView->keyboardInsert(piece);
    };
    // A run of text (up to a line break in a field, which presses return) goes in as one insertion:
    // one should-change call and one settle however long it is, so nothing the loop runs meanwhile
    // (the next event) comes between its characters. A run the input refuses whole is typed key by
    // key, as a keyboard types: a key it refuses leaves out that key only, since keys typed quickly
    // arrive here together.
    bool all = true;
    // Tries the run whole first. An empty run, as between two line breaks, sends nothing. A
    // refused run of one key is not tried again, since the second try would only repeat the same
    // question.
    auto typeRun = [&](const std::string& run) {
        if (run.empty() || insert(run)) return;
        const auto keys = utf16::clusters(run);
        if (keys.size() <= 1) {
            all = false;
            return;
        }
        for (const auto& c : keys) {
            if (!insert(c.text)) all = false;
            settle();
            // This leaves only the run; the loop below looks at the focus itself and ends the
            // typing.
            if (!input->isFirstResponder()) return;
        }
    };
    // Traced for "ab\ncd" in a field: the break is found at 2, "ab" goes in, return is pressed,
    // from becomes 3, no further break is found, "cd" goes in and the loop ends. In a text view
    // the search is skipped and the whole text is one run.
    std::size_t from = 0;
    // The bound includes the size itself, so an empty text or one ending in a line break makes a
    // last pass with an empty run and leaves through the break below.
    while (from <= text.size()) {
        const std::size_t lineBreak = field ? text.find('\n', from) : std::string::npos;
        typeRun(text.substr(from, lineBreak == std::string::npos ? std::string::npos : lineBreak - from));
        settle();
        if (lineBreak == std::string::npos || !input->isFirstResponder()) break;
        // Reached only for a field, as lineBreak is always npos for a text view. Return often
        // moves the focus on, hence the test after settle before the next run.
        field->keyboardReturn();
        settle();
        if (!input->isFirstResponder()) break;
        from = lineBreak + 1;
    }
    return all;
}

// The range goes to the input unchecked here; its keyboardReplace decides and its answer is
// returned.
bool Host::replaceText(const std::shared_ptr<View>& view, const TextRange& range, const std::string& text) {
    auto input = focusedTextInput(view);
    if (!input) return false;
    bool ok = false;
    if (auto field = std::dynamic_pointer_cast<TextField>(input))
        ok = field->keyboardReplace(range, text);
    else if (auto textView = std::dynamic_pointer_cast<TextView>(input))
        ok = textView->keyboardReplace(range, text);
    settle();
    return ok;
}

// Unlike the typing methods this does not tap to gain focus: the input must already be first
// responder, or nothing is deleted.
bool Host::deleteBackward(const std::shared_ptr<View>& view, int times) {
    auto input = textInputOf(view);
    if (!input || app().isIgnoringInteractionEvents() || !input->isFirstResponder()) return false;
    bool ok = true;
    // The first refusal ends the loop and makes the answer false, but earlier deletions stay: with
    // times 3 and the second refused, one is done and the third is not tried. With times 0 nothing
    // is sent and the answer is true.
    for (int i = 0; i < times && ok; ++i) {
        if (auto field = std::dynamic_pointer_cast<TextField>(input))
            ok = field->keyboardDeleteBackward();
        else if (auto textView = std::dynamic_pointer_cast<TextView>(input))
            ok = textView->keyboardDeleteBackward();
        settle();
    }
    return ok;
}

// May tap the input to focus it first, so the selection is set after that tap has settled and is
// not overwritten by it. True means the range was handed over, not that it was taken unchanged.
bool Host::setSelection(const std::shared_ptr<View>& view, const TextRange& range) {
    auto input = focusedTextInput(view);
    if (!input) return false;
    if (auto field = std::dynamic_pointer_cast<TextField>(input))
        field->setSelectedRange(range);
    else if (auto textView = std::dynamic_pointer_cast<TextView>(input))
        textView->setSelectedRange(range);
    settle();
    return true;
}

// Works on whatever holds the focus in the key window. A field counts as answered once return is
// pressed; a text view may refuse the line break, and then the answer is false. Any other first
// responder gives false.
bool Host::pressReturn() {
    auto window = keyWindow();
    if (!window || app().isIgnoringInteractionEvents()) return false;
    auto fr = window->firstResponder();
    bool ok = false;
    if (auto field = std::dynamic_pointer_cast<TextField>(fr)) {
        field->keyboardReturn();
        ok = true;
    } else if (auto textView = std::dynamic_pointer_cast<TextView>(fr)) {
        ok = textView->keyboardInsert("\n");
    }
    settle();
    return ok;
}

// Never moves the focus: the view's input must be the key window's first responder already. A
// search bar is compared through its inner field, as that is what holds the focus.
bool Host::pressReturn(const std::shared_ptr<View>& view) {
    auto input = textInputOf(view);
    auto window = keyWindow();
    if (!input || !window || std::dynamic_pointer_cast<View>(window->firstResponder()) != input) return false;
    return pressReturn();
}

// The key may be the link's text or its whole URL. The first match in the order of links()
// decides, even when its tap is refused; a second link with the same text is reached only by its
// URL.
bool Host::tapLink(const std::shared_ptr<TextView>& view, const std::string& key) {
    if (!view || app().isIgnoringInteractionEvents() || !view->isVisibleOnScreen()) return false;
    for (const auto& link : view->links()) {
        if (link.text != key && link.url.absoluteString() != key) continue;
        bool ok = view->tapLink(link);
        settle();
        return ok;
    }
    return false;
}

// --- Controls ---

bool Host::toggleSwitch(const std::shared_ptr<Switch>& control) {
    // The controls below are driven by their own user methods and not by a touch, so reachable
    // stands in for what hit testing would refuse: hidden, disabled or outside the window.
    if (!control || app().isIgnoringInteractionEvents() || !reachable(*control)) return false;
    bool ok = control->userToggle();
    settle();
    return ok;
}

bool Host::pickSegment(const std::shared_ptr<SegmentedControl>& control, int index) {
    if (!control || app().isIgnoringInteractionEvents() || !reachable(*control)) return false;
    bool ok = control->userSelect(index);
    settle();
    return ok;
}

bool Host::pickDate(const std::shared_ptr<DatePicker>& picker, double date) {
    // The date's number is passed on untouched; which dates can be chosen is up to the picker,
    // whose answer is returned.
    if (!picker || app().isIgnoringInteractionEvents() || !reachable(*picker)) return false;
    bool ok = picker->userChoose(date);
    settle();
    return ok;
}

bool Host::pickRow(const std::shared_ptr<PickerView>& picker, int row, int component) {
    if (!picker || app().isIgnoringInteractionEvents() || !reachable(*picker)) return false;
    bool ok = picker->userSelect(row, component);
    settle();
    return ok;
}

bool Host::swipePage(const std::shared_ptr<PageViewController>& pager, bool forward) {
    if (!pager || app().isIgnoringInteractionEvents()) return false;
    // A pager whose view is not loaded has nothing to swipe and answers false.
    auto v = pager->viewIfLoaded();
    if (!v || !v->isVisibleOnScreen() || !enabled(*v)) return false;
    bool ok = pager->userSwipe(forward);
    settle();
    return ok;
}

// --- Gestures ---

bool Host::tap(const std::shared_ptr<View>& view, int taps) {
    // Visibility is tested before the view's window is used for delivery. The touch goes to the
    // point at the view's centre, so a view lying above may take it; the answer says that the
    // touch was handled, not that this view handled it.
    if (!view || taps < 1 || app().isIgnoringInteractionEvents() || !view->isVisibleOnScreen()) return false;
    GestureInput input;
    // The kind is left at its default here, while the other gestures set theirs.
    input.taps = taps;
    bool handled = deliverTouch(view->window(), centreInWindow(*view), input).handled();
    settle();
    return handled;
}

bool Host::longPress(const std::shared_ptr<View>& view, double seconds) {
    if (!view || app().isIgnoringInteractionEvents() || !view->isVisibleOnScreen()) return false;
    GestureInput input;
    input.kind = GestureInput::Kind::longPress;
    input.duration = seconds;
    bool handled = deliverTouch(view->window(), centreInWindow(*view), input).handled();
    settle();
    return handled;
}

bool Host::pan(const std::shared_ptr<View>& view, Point translation) {
    if (!view || app().isIgnoringInteractionEvents() || !view->isVisibleOnScreen()) return false;
    GestureInput input;
    input.kind = GestureInput::Kind::pan;
    input.translation = translation;
    input.duration = 0.25;
    // The answer is taken before settle, since the handlers settle runs may change or remove the
    // view.
    bool handled = deliverTouch(view->window(), centreInWindow(*view), input).handled();
    settle();
    return handled;
}

// With no view to test, only the key window and the interaction block are checked, and the point
// is used as given in window coordinates.
bool Host::longPressAt(Point windowPoint, double seconds) {
    auto window = keyWindow();
    if (!window || app().isIgnoringInteractionEvents()) return false;
    GestureInput input;
    input.kind = GestureInput::Kind::longPress;
    input.duration = seconds;
    bool handled = deliverTouch(window, windowPoint, input).handled();
    settle();
    return handled;
}

bool Host::panAt(Point windowPoint, Point translation) {
    auto window = keyWindow();
    if (!window || app().isIgnoringInteractionEvents()) return false;
    GestureInput input;
    input.kind = GestureInput::Kind::pan;
    input.translation = translation;
    input.duration = 0.25;
    bool handled = deliverTouch(window, windowPoint, input).handled();
    settle();
    return handled;
}

// --- System sheets ---

bool Host::pickFiles(const std::vector<std::string>& paths) {
    // The pattern of the sheet methods below: find the sheet of the wanted type on top, let it
    // judge the answer, settle, return its verdict. A sheet covered by another presentation is not
    // found.
    auto picker = topmostPresented<DocumentPickerController>(keyWindow());
    if (!picker || app().isIgnoringInteractionEvents()) return false;
    bool ok = picker->userPick(paths);
    settle();
    return ok;
}

bool Host::cancelDocumentPicker() {
    auto picker = topmostPresented<DocumentPickerController>(keyWindow());
    if (!picker || app().isIgnoringInteractionEvents()) return false;
    bool ok = picker->userCancel();
    settle();
    return ok;
}

bool Host::pickPhoto(std::shared_ptr<const Image> image) {
    auto picker = topmostPresented<ImagePickerController>(keyWindow());
    if (!picker || app().isIgnoringInteractionEvents()) return false;
    bool ok = picker->userPick(std::move(image));
    settle();
    return ok;
}

bool Host::cancelImagePicker() {
    auto picker = topmostPresented<ImagePickerController>(keyWindow());
    if (!picker || app().isIgnoringInteractionEvents()) return false;
    bool ok = picker->userCancel();
    settle();
    return ok;
}

// An empty optional is passed on as such and left to the sheet to interpret.
bool Host::answerShareSheet(const std::optional<std::string>& activityType) {
    auto sheet = topmostPresented<ShareSheetController>(keyWindow());
    if (!sheet || app().isIgnoringInteractionEvents()) return false;
    bool ok = sheet->userChoose(activityType);
    settle();
    return ok;
}

bool Host::answerMail(MailComposeResult result) {
    auto composer = topmostPresented<MailComposeController>(keyWindow());
    if (!composer || app().isIgnoringInteractionEvents()) return false;
    bool ok = composer->userFinish(result);
    settle();
    return ok;
}

bool Host::answerPrint(bool completed, const std::optional<std::string>& error) {
    // Printing is answered through the shared print controller and not a presented sheet, so there
    // is no topmost test; userFinish itself says whether the answer was accepted.
    if (app().isIgnoringInteractionEvents()) return false;
    bool ok = PrintInteractionController::shared().userFinish(completed, error);
    settle();
    return ok;
}

bool Host::answerCameraPermission(bool granted) {
    // Whether a question was open is noted first. Waiting for the deliveries before settling lets
    // the work they queue run within this call, so the app has seen the answer when it returns.
    bool asked = camera_access_driver::answer(granted);
    camera_access_driver::waitForDeliveries();
    settle();
    return asked;
}

// Sets the status without answering a question and without settling.
void Host::setCameraPermission(CameraAuthorizationStatus status) { camera_access_driver::setStatus(status); }

}  // namespace plat::ui
