/*
 * Turns the state of one window into a JSON string for a web page to draw, and gathers the objects
 * that ids in that string refer to. snapshotWindow clears the Targets, lays the window out and
 * hands both to Writer, which walks from the window through its layers and down the view tree. For
 * a view it writes the common fields, then those of its Kind, then the children, passing the tint
 * down. Json appends straight to the output, so the order of calls is the order of the text. Many
 * fields are written only when they differ from a default, so an absent key carries meaning.
 */
#include "platform/web/snapshot.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>
#include <string_view>
#include <tuple>
#include <typeinfo>

#include "platform/text/wall_clock.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/camera_access.h"
#include "platform/ui/circular_progress_view.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/controls.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/document_picker.h"
#include "platform/ui/floating_label_text_field.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_picker.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/page_control.h"
#include "platform/ui/page_view_controller.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/presentation.h"
#include "platform/ui/print_interaction.h"
#include "platform/ui/progress_display.h"
#include "platform/ui/reveal_view_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/share_sheet.h"
#include "platform/ui/stack_view.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_input.h"
#include "platform/ui/text_view.h"
#include "platform/ui/transitions.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace plat::web {

using namespace plat::ui;

// The four collections are emptied together because they describe one snapshot: an id kept from an
// earlier one could name an object that the new text no longer mentions.
void Targets::clear() {
    views.clear();
    barItems.clear();
    alertActions.clear();
    images.clear();
}

// Gives a picture an id that depends on its content alone, so the same bytes get the same id in
// each snapshot and wherever they are shown. A symbol is known by its name instead. An image
// without bytes yields an empty id, which Writer::image takes as nothing to draw.
std::string imageId(const Image& image) {
    // The colon in the prefix keeps symbol ids apart from hashed ones, which consist of hex digits
    // alone.
    if (image.isSymbol()) return "sym:" + image.name();
    const std::string& data = image.data();
    if (data.empty()) return {};
    // FNV-1a, 64 bits: ids need to tell pictures apart, not resist an attacker (the bytes are ours).
    std::uint64_t h = 1469598103934665603ull;
    // Reading the bytes as unsigned matters: a signed char of 0x80 or above would be sign-extended
    // and would flip the upper bits of the hash as well.
    for (unsigned char c : data) {
        h ^= c;
        // The product wraps modulo 2 to the 64th, which is well defined for an unsigned type and
        // is part of how this hash mixes.
        h *= 1099511628211ull;
    }
    static const char* hex = "0123456789abcdef";
    // Starting from sixteen zeros and filling from the right gives ids of one fixed length. A hash
    // of 0x2f, for instance, becomes fourteen zeros followed by 2f.
    std::string id(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) id[static_cast<std::size_t>(i)] = hex[h & 15];
    return id;
}

namespace {

// A small streaming writer: the snapshot is written once, straight into its string.
class Json {
public:
    // Keeps a reference to the caller's string and appends to it, so the string must outlive the
    // writer.
    explicit Json(std::string& out) : out_(out) {}

    // Starts an object or array. The bracket is itself a value, so it may need a comma before it,
    // while the first thing inside it must not have one.
    void open(char c) {
        comma();
        out_ += c;
        first_ = true;
    }
    // The caller passes the bracket that matches its open; nothing here checks the nesting.
    // Clearing the flag makes whatever follows the closed value start with a comma.
    void close(char c) {
        out_ += c;
        first_ = false;
    }
    // The key goes out without escaping, so it has to be a plain literal with no quotes,
    // backslashes or control characters.
    void key(std::string_view k) {
        comma();
        out_ += '"';
        out_ += k;
        out_ += "\":";
        // The value comes straight after the colon, so it must be treated like a first element.
        // Without this, the text would read "a":,1 instead of "a":1.
        first_ = true;
    }
    void str(std::string_view s) {
        comma();
        out_ += '"';
        // Plain runs go in whole; only quotes, backslashes and control characters are escaped.
        std::size_t run = 0;
        // The variable run marks where the text not yet copied begins. For a"b the loop meets the
        // quote at index 1, copies the a, writes the escaped quote and sets run to 2; the b is
        // copied after the loop.
        for (std::size_t i = 0; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out_.append(s.data() + run, i - run);
            run = i + 1;
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                default: {
                    static const char* hex = "0123456789abcdef";
                    const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                    out_.append(esc, 6);
                }
            }
        }
        // Copies the tail after the last escape, or the whole string when nothing needed one.
        out_.append(s.data() + run, s.size() - run);
        out_ += '"';
        first_ = false;
    }
    // Writes a number rounded to two decimals, in the shortest form that reads back as the same
    // double: 12.346 comes out as 12.35 and 3.0 as 3.
    void num(double v) {
        comma();
        // JSON has no notation for infinity or NaN, and a single one would make the entire
        // snapshot unparsable, so they become 0.
        if (!std::isfinite(v)) v = 0;
        // Points to a hundredth are more than any screen shows.
        double r = std::round(v * 100) / 100;
        // A small negative such as -0.001 rounds to negative zero. That compares equal to 0, so
        // this assignment replaces it with the positive one.
        if (r == 0) r = 0;  // no "-0"
        char buf[32];
        // to_chars ignores the locale, so the decimal separator is a point whatever the process
        // has set. The shortest form of a double fits well within 32 characters.
        auto res = std::to_chars(buf, buf + sizeof buf, r);
        out_.append(buf, res.ptr);
        first_ = false;
    }
    // Writes whole numbers without going through double, which keeps large ids exact. The longest
    // long long takes 20 characters with its sign, so the buffer suffices.
    void integer(long long v) {
        comma();
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, res.ptr);
        first_ = false;
    }
    void boolean(bool b) {
        comma();
        out_ += b ? "true" : "false";
        first_ = false;
    }
    // A rectangle is an array of x, y, width and height in that order; the reader has to go by
    // position.
    void rect(const Rect& r) {
        open('[');
        num(r.x());
        num(r.y());
        num(r.width());
        num(r.height());
        close(']');
    }
    // "#RRGGBBAA" of the colour resolved for the current traits, written in place.
    void color(const Color& c) {
        // The components are clamped to the range 0 to 1 before scaling, since a value outside it
        // would not fit two hex digits. For example, 0.5 gives 127.5, which rounds to 128 and is
        // written as 80.
        double r, g, b, a;
        c.getRGBA(r, g, b, a);
        comma();
        static const char* hex = "0123456789ABCDEF";
        // The buffer holds exactly 11 characters: the opening quote and the hash, four components
        // of two digits at positions 2 to 9, and the closing quote at position 10.
        char buf[11] = {'"', '#'};
        int i = 2;
        for (double v : {r, g, b, a}) {
            long x = std::lround((v < 0 ? 0 : v > 1 ? 1 : v) * 255);
            buf[i++] = hex[(x >> 4) & 15];
            buf[i++] = hex[x & 15];
        }
        buf[10] = '"';
        out_.append(buf, 11);
        first_ = false;
    }
    void pair(double a, double b) {
        open('[');
        num(a);
        num(b);
        close(']');
    }

    void field(std::string_view k, std::string_view v) {
        key(k);
        str(v);
    }
    // This overload is needed for literals and the name functions below. Without it a const char*
    // would convert to bool, which the language prefers over the conversion to string_view, and
    // the value would be written as true.
    void field(std::string_view k, const char* v) {
        key(k);
        str(v);
    }
    void field(std::string_view k, double v) {
        key(k);
        num(v);
    }
    // Has a name of its own because an integer passed to field would be ambiguous between the
    // double and the bool overloads.
    void fieldInt(std::string_view k, long long v) {
        key(k);
        integer(v);
    }
    void field(std::string_view k, bool v) {
        key(k);
        boolean(v);
    }

private:
    // Puts the separator before a value or key unless it is the first in its container or follows
    // its own key. One flag is enough without a stack: close resets it to the state the outer
    // container needs, because that container then has at least one element.
    void comma() {
        if (!first_) out_ += ',';
        first_ = false;
    }
    std::string& out_;
    // True right after an opening bracket or a key, and at the very start of the output, where no
    // comma may appear.
    bool first_ = true;
};

// Like the other name functions here, this returns a fixed string that is part of the format, so
// changing one means changing its reader too.
const char* sizeClassName(SizeClass c) {
    switch (c) {
        case SizeClass::compact: return "compact";
        case SizeClass::regular: return "regular";
        default: return "unspecified";
    }
}

// Callers skip the key when the alignment is natural, so the default name is a fallback that they
// do not normally write.
const char* alignmentName(TextAlignment a) {
    switch (a) {
        case TextAlignment::left: return "left";
        case TextAlignment::center: return "center";
        case TextAlignment::right: return "right";
        case TextAlignment::justified: return "justify";
        default: return "natural";
    }
}

// Maps the weights to the numeric scale of CSS, 100 to 900 in steps of 100.
int weightValue(FontWeight w) {
    switch (w) {
        case FontWeight::ultraLight: return 100;
        case FontWeight::thin: return 200;
        case FontWeight::light: return 300;
        case FontWeight::regular: return 400;
        case FontWeight::medium: return 500;
        case FontWeight::semibold: return 600;
        case FontWeight::bold: return 700;
        case FontWeight::heavy: return 800;
        case FontWeight::black: return 900;
    }
    // Reached for a value outside the enumerators. The switch has no default, so a compiler can
    // warn when a new weight is not handled.
    return 400;
}

const char* presentationName(PresentationKind k) {
    switch (k) {
        case PresentationKind::fullScreen: return "fullScreen";
        case PresentationKind::currentContext: return "currentContext";
        case PresentationKind::overFullScreen: return "overFullScreen";
        case PresentationKind::pageSheet: return "pageSheet";
        case PresentationKind::formSheet: return "formSheet";
        case PresentationKind::popover: return "popover";
        case PresentationKind::alert: return "alert";
        case PresentationKind::actionSheet: return "actionSheet";
    }
    // Falls back to full screen for a value that is not among the enumerators.
    return "fullScreen";
}

// The value of the enumerator is used as an index, so the names must stand in the same order as
// the enumerators: position 0 is done and position 5 is flexibleSpace. Inserting an item in one
// place but not the other would shift all names after it.
const char* systemItemName(BarButtonSystemItem i) {
    static const char* names[] = {"done",       "cancel",  "edit",        "save",   "add",      "flexibleSpace",
                                  "fixedSpace", "compose", "reply",       "action", "organize", "bookmarks",
                                  "search",     "refresh", "stop",        "camera", "trash",    "play",
                                  "pause",      "rewind",  "fastForward", "undo",   "redo",     "close"};
    // The cast to an unsigned type turns a negative value into a huge one, so the single upper
    // bound below catches both ends.
    auto n = static_cast<std::size_t>(i);
    return n < sizeof names / sizeof names[0] ? names[n] : "done";
}

const char* datePickerModeName(DatePickerMode m) {
    switch (m) {
        case DatePickerMode::time: return "time";
        case DatePickerMode::date: return "date";
        case DatePickerMode::countDownTimer: return "countDown";
        default: return "dateAndTime";
    }
}

const char* datePickerStyleName(DatePickerStyle s) {
    switch (s) {
        case DatePickerStyle::wheels: return "wheels";
        case DatePickerStyle::compact: return "compact";
        case DatePickerStyle::inlineStyle: return "inline";
        default: return "automatic";
    }
}

// Several keyboards share a name where the page makes no difference between them: both number pads
// become numeric, and the two phone pads become tel. Those not listed get the ordinary text
// keyboard.
const char* keyboardName(KeyboardType k) {
    switch (k) {
        case KeyboardType::numberPad:
        case KeyboardType::asciiCapableNumberPad: return "numeric";
        case KeyboardType::decimalPad: return "decimal";
        case KeyboardType::phonePad:
        case KeyboardType::namePhonePad: return "tel";
        case KeyboardType::emailAddress: return "email";
        case KeyboardType::url: return "url";
        case KeyboardType::webSearch: return "search";
        default: return "text";
    }
}

// The names other than the ones listed collapse into enter, the plain return key.
const char* returnKeyName(ReturnKeyType k) {
    switch (k) {
        case ReturnKeyType::go: return "go";
        case ReturnKeyType::next: return "next";
        case ReturnKeyType::search: return "search";
        case ReturnKeyType::send: return "send";
        case ReturnKeyType::done: return "done";
        default: return "enter";
    }
}

// What a class of view is to the snapshot, worked out once per class: the casts that find it are
// too slow to repeat for every view of every snapshot.
enum class Kind {
    plain,
    label,
    imageView,
    textField,
    textView,
    switchControl,
    segmented,
    datePicker,
    control,
    picker,
    progress,
    circularProgress,
    pageControl,
    navigationBar,
    toolbar,
    stack,
    cell,
    scroll,
    table
};

// The result of classify for one class, kept by kindOf. It must depend on nothing but the class,
// as it is reused for other views of that class.
struct KindInfo {
    Kind kind = Kind::plain;
    bool tinted = false;  // controls and bars draw in their tint
};

// Tests the view against the known classes and stops at the first match, so a subclass defined by
// the app takes the kind of the toolkit class it derives from. A view that matches none stays
// plain and gets the common fields alone.
KindInfo classify(const View& v) {
    KindInfo k;
    // The order matters. Special controls come before Control, which takes the rest, buttons
    // included; TableView comes before ScrollView because a table is handled as a scroll view too
    // and would otherwise lose its rows.
    if (dynamic_cast<const Label*>(&v))
        k.kind = Kind::label;
    else if (dynamic_cast<const ImageView*>(&v))
        k.kind = Kind::imageView;
    else if (dynamic_cast<const TextField*>(&v))
        k.kind = Kind::textField;
    else if (dynamic_cast<const TextView*>(&v))
        k.kind = Kind::textView;
    else if (dynamic_cast<const Switch*>(&v))
        k.kind = Kind::switchControl;
    else if (dynamic_cast<const SegmentedControl*>(&v))
        k.kind = Kind::segmented;
    else if (dynamic_cast<const DatePicker*>(&v))
        k.kind = Kind::datePicker;
    else if (dynamic_cast<const PageControl*>(&v))
        k.kind = Kind::pageControl;
    else if (dynamic_cast<const Control*>(&v))
        k.kind = Kind::control;
    else if (dynamic_cast<const PickerView*>(&v))
        k.kind = Kind::picker;
    else if (dynamic_cast<const ProgressDisplay*>(&v))
        k.kind = Kind::progress;
    else if (dynamic_cast<const CircularProgressView*>(&v))
        k.kind = Kind::circularProgress;
    else if (dynamic_cast<const NavigationBar*>(&v))
        k.kind = Kind::navigationBar;
    else if (dynamic_cast<const Toolbar*>(&v))
        k.kind = Kind::toolbar;
    else if (dynamic_cast<const StackView*>(&v))
        k.kind = Kind::stack;
    else if (dynamic_cast<const TableViewCell*>(&v))
        k.kind = Kind::cell;
    else if (dynamic_cast<const TableView*>(&v))
        k.kind = Kind::table;
    else if (dynamic_cast<const ScrollView*>(&v))
        k.kind = Kind::scroll;
    // Asked apart from the chain, because it cuts across the kinds: a switch and a plain button
    // are both controls, and both need their tint written.
    k.tinted = dynamic_cast<const Control*>(&v) || dynamic_cast<const AppearanceBar*>(&v);
    return k;
}

// Returns the remembered kind of the view's class, or works it out at the first meeting. The
// reference points into a vector, so a later call that adds a class may invalidate it; node reads
// it before it goes on to the children and not after.
const KindInfo& kindOf(const View& v) {
    // Few classes, looked up by the address of their type information.
    thread_local std::vector<std::pair<const std::type_info*, KindInfo>> known;
    // typeid of a polymorphic reference gives the dynamic class, so a subclass has an entry of its
    // own. Should one class ever appear at two addresses, it would just be classified twice.
    const std::type_info* type = &typeid(v);
    for (const auto& [t, info] : known)
        if (t == type) return info;
    known.emplace_back(type, classify(v));
    return known.back().second;
}

// Walks the window and writes it through j_, and at the same time records in targets_ the objects
// whose ids it writes. The two have to stay in step: an id without its entry could not be traced
// back when the page sends it.
class Writer {
public:
    Writer(std::string& out, Targets& targets) : j_(out), targets_(targets) {}

    // Writes the one top-level object. With no window the layers are an empty array, and keyboard
    // and focus are left out, but the environment, a running transition, the print dialog and the
    // camera question are still reported.
    void window(const std::shared_ptr<Window>& w) {
        auto& app = Application::shared();
        const Environment& env = app.environment();
        j_.open('{');
        j_.key("env");
        j_.open('{');
        j_.field("idiom", env.idiom == DeviceIdiom::pad ? "pad" : "phone");
        j_.key("size");
        j_.pair(env.screenSize.width, env.screenSize.height);
        j_.field("horizontalSizeClass", sizeClassName(env.effectiveHorizontalSizeClass()));
        j_.field("verticalSizeClass", sizeClassName(env.effectiveVerticalSizeClass()));
        j_.field("style", env.userInterfaceStyle == UserInterfaceStyle::dark ? "dark" : "light");
        // The text size category goes out as the number of its enumerator, so the order of that
        // enumeration is part of the format.
        j_.fieldInt("contentSize", static_cast<int>(env.contentSizeCategory));
        EdgeInsets safe = env.effectiveSafeAreaInsets();
        // The four insets are given by position: top, left, bottom, right. The insets of text
        // views and scroll views further down use the same order.
        j_.key("safe");
        j_.open('[');
        j_.num(safe.top);
        j_.num(safe.left);
        j_.num(safe.bottom);
        j_.num(safe.right);
        j_.close(']');
        j_.field("bg", Color::systemBackground().hex());
        j_.field("label", Color::label().hex());
        j_.field("tint", Color::systemBlue().hex());
        j_.field("separator", Color::separator().hex());
        if (app.isIdleTimerDisabled()) j_.field("keepAwake", true);
        j_.close('}');
        j_.key("layers");
        j_.open('[');
        if (w) layers(*w);
        j_.close(']');
        transition();
        if (w && w->isKeyboardShown()) keyboardOf(*w);
        printDialog();
        // The system's camera question is the browser's own prompt: the page asks it and sends the answer.
        if (camera_access::isQuestionShown()) j_.field("cameraQuestion", true);
        if (w) {
            // The first responder need not be a view. When it is not one, the cast gives null and
            // no focus is written.
            if (auto fr = std::dynamic_pointer_cast<View>(w->firstResponder())) j_.fieldInt("focus", id(*fr));
        }
        j_.close('}');
    }

private:
    // The serial number of the view. It is also the key under which node registers the view in
    // targets_, so both must come from the same source.
    static long long id(const View& v) { return static_cast<long long>(v.serial()); }

    // Where the keyboard is (its input view and the toolbar above it included), and where the page
    // draws the system's keys: none when the app's own input view takes their place. The input view
    // and the toolbar are views of a layer of their own and are drawn as any other.
    void keyboardOf(Window& w) {
        j_.key("keyboard");
        j_.rect(w.keyboardFrame());
        // With no first responder the cast yields null as well, and the system's keys are then
        // written as for an ordinary field.
        auto* owner = dynamic_cast<InputViewOwner*>(w.firstResponder().get());
        if (!owner || !owner->inputView()) {
            j_.key("keys");
            j_.rect(w.systemKeyboardFrame());
        }
    }

    // The last animated screen change under way, for the page to draw its movement and to hold the
    // person's touches until it has ended. Views that are not shown are left out.
    void transition() {
        // The list is held in a local for the whole method, since t refers to an element inside
        // it.
        const auto running = runningTransitions();
        if (running.empty()) return;
        const RunningTransition& t = running.back();
        j_.key("transition");
        j_.open('{');
        j_.fieldInt("n", static_cast<long long>(t.serial));
        j_.field("kind", transitionKindName(t.kind));
        j_.field("duration", t.duration);
        // A view that has left the window, or has not entered it yet, would have no node in this
        // snapshot, so its id would lead nowhere.
        if (t.arriving && t.arriving->window()) j_.fieldInt("arriving", id(*t.arriving));
        if (t.leaving && t.leaving->window()) j_.fieldInt("leaving", id(*t.leaving));
        j_.close('}');
    }

    // The print dialog is no view of the window: the page draws it, and hands the document to the
    // browser's own print dialog.
    void printDialog() {
        auto& printer = PrintInteractionController::shared();
        if (!printer.isPresented()) return;
        j_.key("print");
        j_.open('{');
        const auto& info = printer.printInfo();
        // A dialog without print info still has a job field, with an empty name.
        j_.field("job", info ? info->jobName : std::string{});
        j_.field("html", printer.printFormatter() != nullptr);
        j_.close('}');
    }

    // Writes one entry for each shown subview of the window, in the order the window holds them.
    // An entry is the root, a presentation or something else, and its view tree follows under the
    // key view.
    void layers(Window& w) {
        // Which of the window's subviews hold presentations, and how each is shown.
        std::vector<std::pair<const View*, std::shared_ptr<PresentationController>>> containers;
        auto root = w.rootViewController();
        // Follows the chain of presentations from the root: a controller may present another,
        // which presents a third, and so on. Those whose container view does not exist yet are
        // passed over, having nothing in the window to match.
        for (auto c = root ? root->presentedViewController() : nullptr; c; c = c->presentedViewController()) {
            auto pc = c->presentationController();
            if (pc && pc->containerView()) containers.emplace_back(pc->containerView().get(), pc);
        }
        // Stays null when there is no root controller or its view is not loaded. No subview equals
        // null, so no entry is marked as root then.
        const View* rootView = root && root->isViewLoaded() ? root->viewIfLoaded().get() : nullptr;
        for (auto& sub : w.subviews()) {
            if (!shown(*sub)) continue;
            j_.open('{');
            std::shared_ptr<PresentationController> pc;
            for (auto& [v, p] : containers)
                if (v == sub.get()) pc = p;
            // The root is tested first, so the fields of a presentation are considered just for
            // the other subviews.
            if (sub.get() == rootView) {
                j_.field("layer", "root");
            } else if (pc) {
                j_.field("layer", "presentation");
                j_.field("style", presentationName(pc->shownAs()));
                j_.key("presented");
                // The frame of the presented view is given beside the container's own tree, so the
                // page can tell the sheet from the area around it.
                j_.rect(pc->frameOfPresentedView());
                if (auto pop = std::dynamic_pointer_cast<PopoverPresentationController>(pc)) {
                    if (auto src = pop->sourceView()) {
                        j_.key("anchor");
                        // An empty source rectangle means that the popover points at the whole
                        // source view, so its bounds are used instead.
                        j_.rect(src->convertRectTo(pop->sourceRect().isEmpty() ? src->bounds() : pop->sourceRect(),
                                                   nullptr));
                    }
                    if (pop->arrowDirection() != popover_arrow::unknown)
                        j_.fieldInt("arrow", static_cast<long long>(pop->arrowDirection()));
                }
                auto presented = pc->presentedViewController();
                if (auto alert = std::dynamic_pointer_cast<AlertController>(presented)) alertOf(*alert);
                // Accepts null: the casts inside then all fail and nothing is written.
                systemSheetOf(presented.get());
                if (presented && presented->isModalInPresentation()) j_.field("modal", true);
            } else {
                j_.field("layer", "other");
            }
            j_.key("view");
            // The window's tint is where inheritance starts. Each view passes on either this or a
            // tint of its own.
            node(*sub, w.tintColor());
            j_.close('}');
        }
    }

    // The system's own sheets, which the page draws itself: what a picker asks for, what a share sheet
    // offers.
    void systemSheetOf(ViewController* c) {
        if (auto* doc = dynamic_cast<DocumentPickerController*>(c)) {
            j_.key("picker");
            j_.open('{');
            j_.field("kind", "document");
            j_.key("types");
            j_.open('[');
            // Flattens the content types into a single list of file extensions. The grouping by
            // type is lost on purpose of the format: a reader sees which extensions are accepted,
            // not which type each came from.
            for (auto& t : doc->contentTypes())
                for (auto& e : t.extensions) j_.str(e);
            j_.close(']');
            if (doc->allowsMultipleSelection()) j_.field("multiple", true);
            pickerReady(*doc);
            j_.close('}');
        } else if (auto* mail = dynamic_cast<MailComposeController*>(c)) {
            mailOf(*mail);
        } else if (auto* image = dynamic_cast<ImagePickerController*>(c)) {
            j_.key("picker");
            j_.open('{');
            j_.field("kind", "image");
            // The source and the button texts are written for the camera alone; a picker without a
            // source field takes pictures from elsewhere.
            if (image->sourceType() == ImagePickerSourceType::camera) {
                j_.field("source", "camera");
                const auto& texts = image->cameraTexts();
                j_.key("texts");
                j_.open('{');
                j_.field("takePhoto", texts.takePhoto);
                j_.field("cancel", texts.cancel);
                j_.field("cannotStart", texts.cannotStart);
                j_.close('}');
            }
            pickerReady(*image);
            j_.close('}');
        } else if (auto* share = dynamic_cast<ShareSheetController*>(c)) {
            j_.key("share");
            j_.open('[');
            auto types = share->availableActivityTypes();
            for (auto& t : types) {
                j_.open('{');
                j_.field("type", t);
                // A type that belongs to one of the app's own activities gets that activity's
                // title. The others go out with their type alone, and naming them is left to the
                // reader.
                for (auto& a : share->applicationActivities())
                    if (a && a->activityType() == t) j_.field("title", a->activityTitle());
                j_.close('}');
            }
            j_.close(']');
        }
    }

    // A picker takes a file once its presentation has come in, while nothing covers it and the app takes
    // touches: the upload refuses it before (the page enables its shutter on this).
    void pickerReady(ViewController& picker) {
        // The four conditions must hold together: a presentation controller exists, its phase is
        // presented, nothing is presented on top of the picker, and the app is not ignoring
        // events. Otherwise the key is absent, which means not ready.
        auto pc = picker.presentationController();
        if (pc && pc->phase() == PresentationController::Phase::presented && !picker.presentedViewController() &&
            !Application::shared().isIgnoringInteractionEvents())
            j_.field("ready", true);
    }

    // What the composer holds, for the page's own composer; a long body is cut for the preview only.
    void mailOf(const MailComposeController& mail) {
        constexpr std::size_t kPreview = 16 * 1024;
        j_.key("mail");
        j_.open('{');
        // Both lists are written even when empty, so the reader can rely on finding to and cc.
        for (auto [k, list] : {std::pair{"to", &mail.toRecipients()}, std::pair{"cc", &mail.ccRecipients()}}) {
            j_.key(k);
            j_.open('[');
            for (auto& a : *list) j_.str(a);
            j_.close(']');
        }
        j_.field("subject", mail.subject());
        // Works on a copy, so cutting the preview leaves the message that will be sent as it is.
        std::string body = mail.messageBody();
        if (body.size() > kPreview) {
            // Steps back while the first byte to be dropped is a UTF-8 continuation byte, so that
            // no character is split. If a three-byte character starts at byte 16383, byte 16384 is
            // a continuation; cut becomes 16383 and the character goes as a whole. Reading
            // body[cut] is within range because the size exceeds the limit here.
            std::size_t cut = kPreview;
            while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
            body.resize(cut);
        }
        j_.field("body", body);
        if (mail.isBodyHtml()) j_.field("html", true);
        j_.key("attachments");
        j_.open('[');
        for (auto& a : mail.attachments()) j_.str(a.fileName);
        j_.close(']');
        j_.close('}');
    }

    // Title and message are optional and left out when unset, while the list of actions is written
    // even when it is empty.
    void alertOf(const AlertController& alert) {
        j_.key("alert");
        j_.open('{');
        if (alert.alertTitle()) j_.field("title", *alert.alertTitle());
        if (alert.message()) j_.field("message", *alert.message());
        j_.field("sheet", alert.preferredStyle() == AlertStyle::actionSheet);
        j_.key("actions");
        j_.open('[');
        for (auto& a : alert.actions()) {
            // Registers the action under the serial number that is written as its id, disabled
            // actions included.
            targets_.alertActions.emplace_back(a->serial(), a);
            j_.open('{');
            j_.fieldInt("id", static_cast<long long>(a->serial()));
            j_.field("title", a->title().value_or(""));
            j_.field("style", a->style() == AlertActionStyle::cancel        ? "cancel"
                              : a->style() == AlertActionStyle::destructive ? "destructive"
                                                                            : "default");
            if (!a->isEnabled()) j_.field("enabled", false);
            if (!a->accessibilityIdentifier().empty()) j_.field("ax", a->accessibilityIdentifier());
            j_.close('}');
        }
        j_.close(']');
        j_.close('}');
    }

    // A view that is hidden or has an alpha of 0.01 or less is skipped together with all below it,
    // since the walk does not go into it. Such views are not registered in targets_ either.
    static bool shown(const View& v) { return !v.isHidden() && v.alpha() > 0.01; }

    // Unset colours and patterns are left out entirely: a pattern cannot be told as one RGBA
    // value. The reader must then use its own default.
    void color(std::string_view k, const std::optional<Color>& c) {
        if (!c || c->isPattern()) return;
        j_.key(k);
        j_.color(*c);
    }
    void color(std::string_view k, const Color& c) {
        if (c.isPattern()) return;
        j_.key(k);
        j_.color(c);
    }

    // Writes the id of a picture, not its bytes, which would swell the text each time the picture
    // appears. The bytes can be found through targets_.images under the same id; a symbol is not
    // put there, as its id already carries the name.
    void image(std::string_view k, const ImagePtr& img) {
        if (!img) return;
        std::string iid = imageId(*img);
        if (iid.empty()) return;
        if (!img->isSymbol()) targets_.images.emplace(iid, img);
        j_.field(k, iid);
    }

    // The optional size replaces the font's own, for labels whose text is drawn at another size
    // than the font asks for. Regular weight is the default and is left out.
    void font(const Font& f, std::optional<double> drawnSize = std::nullopt) {
        j_.field("fontSize", drawnSize.value_or(f.pointSize()));
        if (f.weight() != FontWeight::regular) j_.fieldInt("fontWeight", weightValue(f.weight()));
    }

    // Writes a bar item in one of three forms: a space, a reference to a custom view, or a titled
    // or pictured button. It is registered before the form is known, so each id has its entry,
    // even that of a space.
    void barItem(const std::shared_ptr<BarButtonItem>& item) {
        targets_.barItems.emplace_back(item->serial(), item);
        j_.open('{');
        j_.fieldInt("id", static_cast<long long>(item->serial()));
        if (item->isSpace()) {
            // Whatever is a space but not the flexible one counts as fixed, including a space with
            // no system item at all.
            j_.field("space", item->systemItem() == BarButtonSystemItem::flexibleSpace ? "flexible" : "fixed");
            if (item->width() > 0) j_.field("width", item->width());
        } else if (item->customView()) {
            // Gives just the id of the custom view; none of the button's own fields, such as title
            // or enabled state, are written in this form.
            j_.fieldInt("view", id(*item->customView()));
        } else {
            std::string t = item->displayTitle();
            if (!t.empty()) j_.field("title", t);
            if (item->systemItem()) j_.field("systemItem", systemItemName(*item->systemItem()));
            image("img", item->image());
            if (item->style() == BarButtonItemStyle::done) j_.field("done", true);
            if (!item->isEnabled()) j_.field("enabled", false);
            color("tint", item->tintColor());
            j_.field("al", item->accessibilityLabel());
            if (!item->accessibilityIdentifier().empty()) j_.field("ax", item->accessibilityIdentifier());
        }
        j_.close('}');
    }

    // The array appears even when there are no items, and null entries are dropped without leaving
    // a gap.
    void barItems(std::string_view k, const BarButtonItems& items) {
        j_.key(k);
        j_.open('[');
        for (auto& i : items)
            if (i) barItem(i);
        j_.close(']');
    }

    // Adds the fields that belong to one kind of view. The static casts rely on kind being the
    // result of kindOf for this very view; any other value would read an object as a class it is
    // not.
    void kindFields(View& v, Kind kind) {
        switch (kind) {
            case Kind::label: {
                auto* l = static_cast<Label*>(&v);
                j_.field("text", l->text());
                color("textColor", l->textColor());
                font(l->font(), l->drawnFontSize());
                // The page's own defaults are natural alignment, one line and enabled, so these
                // three are written when they differ. A count of 0 lines is therefore written too.
                if (l->textAlignment() != TextAlignment::natural)
                    j_.field("textAlign", alignmentName(l->textAlignment()));
                if (l->numberOfLines() != 1) j_.fieldInt("lines", l->numberOfLines());
                if (!l->isEnabled()) j_.field("enabled", false);
                return;
            }
            case Kind::imageView: {
                auto* iv = static_cast<ImageView*>(&v);
                // The highlighted picture replaces the normal one when the view is highlighted and
                // has such a picture; otherwise the normal one stays.
                image("img", iv->isHighlighted() && iv->highlightedImage() ? iv->highlightedImage() : iv->image());
                color("imageTint", iv->drawnTint());
                // The page scales the picture as the content mode does (stretched unless told).
                if (iv->contentMode() == ContentMode::scaleAspectFit) j_.field("contentMode", "fit");
                if (iv->contentMode() == ContentMode::scaleAspectFill) j_.field("contentMode", "fill");
                return;
            }
            case Kind::textField: {
                auto* tf = static_cast<TextField*>(&v);
                j_.field("text", tf->text());
                if (auto ph = tf->placeholder()) j_.field("placeholder", *ph);
                textInputFields(v, tf->selectedRange(), tf->font(), tf->textColor(), tf->textAlignment());
                j_.field("keyboardType", keyboardName(tf->keyboardType()));
                j_.field("returnKey", returnKeyName(tf->returnKeyType()));
                // Three cases come out of one key: no border leaves it out, a rounded rectangle
                // gives rounded, and the other styles share line.
                if (tf->borderStyle() != TextBorderStyle::none)
                    j_.field("border", tf->borderStyle() == TextBorderStyle::roundedRect ? "rounded" : "line");
                // A floating title above the text: the text's line starts below it.
                if (auto* floating = dynamic_cast<FloatingLabelTextField*>(tf); floating && floating->textTop() > 0)
                    j_.field("textTop", floating->textTop());
                if (!tf->isEnabled()) j_.field("enabled", false);
                return;
            }
            case Kind::textView: {
                auto* tv = static_cast<TextView*>(&v);
                j_.field("text", tv->text());
                textInputFields(v, tv->selectedRange(), tv->font(), tv->textColor(), tv->textAlignment());
                if (!tv->isEditable()) j_.field("editable", false);
                {
                    const EdgeInsets in = tv->textContainerInset();
                    j_.key("textInset");
                    j_.open('[');
                    for (double x : {in.top, in.left, in.bottom, in.right}) j_.num(x);
                    j_.close(']');
                }
                return;
            }
            case Kind::switchControl: {
                auto* sw = static_cast<Switch*>(&v);
                j_.field("on", sw->isOn());
                color("onTint", sw->onTintColor());
                if (!sw->isEnabled()) j_.field("enabled", false);
                return;
            }
            case Kind::segmented: {
                auto* seg = static_cast<SegmentedControl*>(&v);
                // The segments stand in index order, so selectedSegment below can refer to them by
                // position. A segment with a picture and no title gets an empty title.
                j_.key("segments");
                j_.open('[');
                for (int i = 0; i < seg->numberOfSegments(); ++i) {
                    j_.open('{');
                    j_.field("title", seg->titleForSegment(i).value_or(""));
                    image("img", seg->imageForSegment(i));
                    if (!seg->isEnabledForSegment(i)) j_.field("enabled", false);
                    j_.close('}');
                }
                j_.close(']');
                j_.fieldInt("selectedSegment", seg->selectedSegmentIndex());
                color("selectedTint", seg->selectedSegmentTintColor());
                if (!seg->isEnabled()) j_.field("enabled", false);
                return;
            }
            case Kind::control: {
                auto* c = static_cast<Control*>(&v);
                if (!c->isEnabled()) j_.field("enabled", false);
                if (c->isSelected()) j_.field("selected", true);
                if (c->isHighlighted()) j_.field("highlighted", true);
                // Buttons have no kind of their own; they are the controls for which this cast
                // succeeds. The other controls without a kind get the state flags and no title.
                if (auto b = dynamic_cast<Button*>(c)) {
                    j_.field("title", b->currentTitle());
                    stateTitles(*b);
                }
                return;
            }
            case Kind::datePicker: {
                auto* dp = static_cast<DatePicker*>(&v);
                j_.field("mode", datePickerModeName(dp->mode()));
                j_.field("pickerStyle", datePickerStyleName(dp->preferredStyle()));
                // The page shows the wall clock of the app's zone (a count-down is a span, not a date).
                const bool span = dp->mode() == DatePickerMode::countDownTimer;
                // Turns a date into whole seconds, rounding down. A plain cast would round towards
                // zero, so -0.5 would become 0 and not -1, and moments before the zero point would
                // be shifted the other way. A count-down skips the conversion to wall-clock time,
                // because a duration has no time zone.
                auto shown = [span](double d) {
                    return static_cast<long long>(std::floor(span ? d : plat::text::wallClockOf(d)));
                };
                j_.key("date");
                j_.integer(shown(dp->date()));
                // A day is offered only within the years a person may choose (the `date` event
                // refuses the others), so a field of days always names its first and last.
                const bool days = dp->mode() == DatePickerMode::date || dp->mode() == DatePickerMode::dateAndTime;
                std::optional<long long> min, max;
                if (dp->minimumDate()) min = shown(*dp->minimumDate());
                if (dp->maximumDate()) max = shown(*dp->maximumDate());
                // Narrows the app's own bounds to the permitted range. An unset minimum counts as
                // LLONG_MIN, so the larger of the two is kEarliestChoice; a later minimum set by
                // the app is kept. The maximum works the other way round. The other two modes get
                // a bound just when the app set one.
                if (days) {
                    min = std::max(min.value_or(LLONG_MIN), static_cast<long long>(kEarliestChoice));
                    max = std::min(max.value_or(LLONG_MAX), static_cast<long long>(kLatestChoice));
                }
                if (min) {
                    j_.key("min");
                    j_.integer(*min);
                }
                if (max) {
                    j_.key("max");
                    j_.integer(*max);
                }
                if (dp->minuteInterval() != 1) j_.fieldInt("minuteInterval", dp->minuteInterval());
                if (!dp->isEnabled()) j_.field("enabled", false);
                return;
            }
            case Kind::pageControl: {
                auto* pc = static_cast<PageControl*>(&v);
                j_.fieldInt("pages", pc->numberOfPages());
                j_.fieldInt("page", pc->currentPage());
                return;
            }
            case Kind::picker: pickerFields(*static_cast<PickerView*>(&v)); return;
            case Kind::progress: {
                auto* pd = static_cast<ProgressDisplay*>(&v);
                j_.field("text", pd->text());
                if (pd->progress()) j_.field("progress", *pd->progress());
                return;
            }
            case Kind::circularProgress: {
                auto* circle = static_cast<CircularProgressView*>(&v);
                j_.field("progress", circle->progress());
                j_.field("lineWidth", circle->lineWidth());
                return;
            }
            case Kind::navigationBar: {
                auto* nb = static_cast<NavigationBar*>(&v);
                // Title, back button and items belong to the top item of the bar. Without one,
                // just the look of the bar is written.
                if (auto top = nb->topItem()) {
                    j_.field("title", top->title());
                    if (top->titleView()) j_.fieldInt("titleView", id(*top->titleView()));
                    if (nb->showsBackButton()) {
                        auto back = nb->backItem();
                        // The title is chosen in order: the back item's own bar button if it has a
                        // title, then its back button title, then its title, and last this word. A
                        // back button title that is set but empty is still used.
                        std::string t = "Back";
                        if (back) {
                            if (back->backBarButtonItem() && !back->backBarButtonItem()->title().empty())
                                t = back->backBarButtonItem()->title();
                            else if (back->backButtonTitle())
                                t = *back->backButtonTitle();
                            else if (!back->title().empty())
                                t = back->title();
                        }
                        j_.field("back", t);
                    }
                    barItems("left", top->leftBarButtonItems());
                    barItems("right", top->rightBarButtonItems());
                }
                if (nb->prefersLargeTitles()) j_.field("large", true);
                barLook(*nb);
                return;
            }
            case Kind::toolbar: {
                auto* tb = static_cast<Toolbar*>(&v);
                barItems("items", tb->items());
                barLook(*tb);
                return;
            }
            case Kind::stack: {
                auto* sv = static_cast<StackView*>(&v);
                j_.field("axis", sv->axis() == LayoutAxis::horizontal ? "h" : "v");
                j_.field("spacing", sv->spacing());
                j_.fieldInt("align", static_cast<int>(sv->alignment()));
                return;
            }
            // The visual content of the cell follows as child nodes; here are just the states that
            // the page has to draw or act on itself.
            case Kind::cell: {
                auto* cell = static_cast<TableViewCell*>(&v);
                if (cell->isSelected()) j_.field("selected", true);
                if (cell->isHighlighted()) j_.field("highlighted", true);
                if (cell->accessoryType() != CellAccessoryType::none)
                    j_.fieldInt("accessory", static_cast<int>(cell->accessoryType()));
                swipeFields(*cell);
                if (cell->showsReorderControl()) j_.field("reorderControl", true);
                return;
            }
            case Kind::scroll: scrollFields(static_cast<ScrollView&>(v)); return;
            // A table is written as a scroll view first and then as a table, so its offset and
            // content size carry the same keys as those of any scroll view.
            case Kind::table:
                scrollFields(static_cast<ScrollView&>(v));
                tableFields(static_cast<TableView&>(v));
                return;
            case Kind::plain: return;
        }
    }

    // Titles of the states that differ from the normal one, so the page can show a press or a selection.
    void stateTitles(const Button& b) {
        const std::string normal = b.title(control_state::normal).value_or("");
        bool any = false;
        for (auto [state, name] :
             {std::pair{control_state::highlighted, "highlighted"}, std::pair{control_state::selected, "selected"},
              std::pair{control_state::disabled, "disabled"}}) {
            // A state without a title is treated like one with an empty title, so two missing
            // titles count as equal.
            std::string t = b.title(state).value_or("");
            if (t == normal) continue;
            // The object is opened at the first difference and closed if it was opened, so a
            // button with equal titles carries no empty object. The same pattern serves swipe
            // deletions and child views below.
            if (!any) {
                j_.key("titles");
                j_.open('{');
                any = true;
            }
            j_.field(name, t);
        }
        if (any) j_.close('}');
    }

    // Every component's rows as titles, with the selected row. Pickers are short lists by nature; a
    // long component is cut to the rows around the selection so one picker cannot swell the snapshot.
    void pickerFields(PickerView& p) {
        constexpr int kWindow = 100;
        j_.key("components");
        j_.open('[');
        for (int c = 0; c < p.numberOfComponents(); ++c) {
            int n = p.numberOfRows(c), sel = p.selectedRow(c);
            // Centres the window of 100 rows on the selection and then keeps it inside the
            // component. With 300 rows and row 70 selected it covers 20 to 119; with row 290
            // selected it covers 200 to 299. With 30 rows n - kWindow is negative, and the outer
            // max brings first back to 0.
            int first = std::max(0, std::min(sel - kWindow / 2, n - kWindow));
            int last = std::min(n, first + kWindow);
            j_.open('{');
            // The full count and the selected row refer to the whole component, not to the window.
            // A reader must add first, or 0 when it is absent, to a position in rows.
            j_.fieldInt("count", n);
            j_.fieldInt("selected", sel);
            if (first > 0) j_.fieldInt("first", first);
            j_.key("rows");
            j_.open('[');
            for (int r = first; r < last; ++r) j_.str(p.titleForRow(r, c).value_or(""));
            j_.close(']');
            j_.close('}');
        }
        j_.close(']');
    }

    // The number of buttons on either side tells the page which way the row may be swiped. The
    // buttons themselves are written just while the row stands open.
    void swipeFields(TableViewCell& cell) {
        if (!cell.leftButtons().empty()) j_.fieldInt("leftButtons", static_cast<long long>(cell.leftButtons().size()));
        if (!cell.rightButtons().empty())
            j_.fieldInt("rightButtons", static_cast<long long>(cell.rightButtons().size()));
        if (cell.swipeState() == SwipeState::none) return;
        // The state none has been dealt with above, so whatever is not the left side is the right
        // one.
        j_.field("swiped", cell.swipeState() == SwipeState::showingLeftButtons ? "left" : "right");
        j_.key("swipeButtons");
        j_.open('[');
        for (auto& b : cell.visibleSwipeButtons()) {
            j_.open('{');
            j_.fieldInt("id", id(*b));
            j_.field("title", b->currentTitle());
            j_.close('}');
        }
        j_.close(']');
    }

    // The open context menu of a table: its elements in reading order (actions carry their index in
    // that order as id; submenus nest), the preview's own actions and the layer holding the preview.
    void menuOf(TableView& t) {
        // Writes nothing when no menu is open, so the presence of the key is what tells the page
        // to draw one.
        const auto& shown = t.shownContextMenu();
        if (!shown) return;
        j_.key("menu");
        j_.open('{');
        j_.key("row");
        j_.pair(shown->indexPath.section, shown->indexPath.row);
        if (shown->previewLayer) j_.fieldInt("previewLayer", id(*shown->previewLayer));
        // The pressed view is held weakly and may be gone by now; in that case its id is left out.
        if (auto pv = shown->previewedView.lock()) j_.fieldInt("pressed", id(*pv));
        // One counter serves the whole menu and is passed by reference, so numbering goes on
        // through the submenus instead of starting anew in each.
        long long next = 0;
        if (shown->menu) {
            if (!shown->menu->title().empty()) j_.field("title", shown->menu->title());
            j_.key("items");
            menuItems(*shown->menu, next);
        }
        if (!shown->previewActions.empty()) {
            j_.key("previewActions");
            j_.open('[');
            for (auto& a : shown->previewActions) {
                j_.open('{');
                j_.field("title", a->title());
                if (a->style() == PreviewActionStyle::destructive) j_.field("destructive", true);
                if (a->style() == PreviewActionStyle::selected) j_.field("on", true);
                j_.close('}');
            }
            j_.close(']');
        }
        j_.close('}');
    }

    // Writes one level of the menu and calls itself for submenus. For Open, a submenu Share with
    // Mail and Print, and Delete, the actions get the ids 0, 1, 2 and 3 in that order. The submenu
    // itself gets none, and a null child uses up no number.
    void menuItems(const Menu& menu, long long& next) {
        j_.open('[');
        for (auto& el : menu.children()) {
            if (!el) continue;
            j_.open('{');
            if (el->isMenu()) {
                auto& sub = static_cast<const Menu&>(*el);
                j_.field("title", sub.title());
                image("img", sub.image());
                if (sub.isInline()) j_.field("inline", true);
                j_.key("items");
                menuItems(sub, next);
            } else {
                auto& a = static_cast<const MenuAction&>(*el);
                // Hidden actions keep their number so that ids match Menu::allActions().
                j_.fieldInt("id", next++);
                j_.field("title", a.title());
                image("img", a.image());
                if (a.attributes() & menu_attribute::hidden) j_.field("hidden", true);
                if (a.isDestructive()) j_.field("destructive", true);
                if (!a.isEnabled()) j_.field("enabled", false);
                if (a.state() == MenuElementState::on) j_.field("on", true);
            }
            j_.close('}');
        }
        j_.close(']');
    }

    // Section titles as text, for the page's own section look and for finding a section by its title.
    void sectionTitles(TableView& t) {
        auto ds = t.dataSource();
        if (!ds) return;
        int sections = t.numberOfSections();
        bool anyHeader = false, anyFooter = false;
        // The titles are collected before anything is written, because a list is left out
        // altogether when none of its sections has a title.
        std::vector<std::optional<std::string>> headers(static_cast<std::size_t>(sections)),
            footers(static_cast<std::size_t>(sections));
        for (int s = 0; s < sections; ++s) {
            headers[static_cast<std::size_t>(s)] = ds->titleForHeader(t, s);
            footers[static_cast<std::size_t>(s)] = ds->titleForFooter(t, s);
            anyHeader = anyHeader || headers[static_cast<std::size_t>(s)];
            anyFooter = anyFooter || footers[static_cast<std::size_t>(s)];
        }
        for (auto [k, list, any] :
             {std::tuple{"headers", &headers, anyHeader}, std::tuple{"footers", &footers, anyFooter}}) {
            if (!any) continue;
            j_.key(k);
            j_.open('[');
            for (auto& title : *list) {
                // A section without a title still takes its place as an empty string, so that the
                // position in the list is the section number. If just the middle one of three is
                // titled B, the list is an empty string, B and an empty string.
                if (title)
                    j_.str(*title);
                else
                    j_.str("");
            }
            j_.close(']');
        }
    }

    void barLook(const AppearanceBar& bar) {
        const BarAppearance& a = bar.standardAppearance();
        // A colour that is set wins over the transparent style, which is written as a colour with
        // zero alpha. If neither applies the key is absent and the page uses its own bar
        // background.
        if (a.backgroundColor)
            color("barBackground", a.backgroundColor);
        else if (a.background == BarBackground::transparent)
            j_.field("barBackground", "#00000000");
        if (a.titleTextAttributes.foregroundColor) color("titleColor", a.titleTextAttributes.foregroundColor);
    }

    // The fields that text fields and text views have in common, so both look the same to the
    // page. The selection is a start and a length, not a start and an end; a length of 0 is a bare
    // cursor.
    void textInputFields(View& v, TextRange sel, const Font& f, const Color& c, TextAlignment a) {
        j_.key("range");
        j_.pair(static_cast<double>(sel.location), static_cast<double>(sel.length));
        font(f);
        color("textColor", c);
        if (a != TextAlignment::natural) j_.field("textAlign", alignmentName(a));
        if (v.isFirstResponder()) j_.field("focused", true);
    }

    void scrollFields(ScrollView& s) {
        // Written even at zero, since this is what node leaves to this method when it skips
        // boundsOrigin for scroll views and tables.
        j_.key("offset");
        j_.pair(s.contentOffset().x, s.contentOffset().y);
        j_.key("content");
        j_.pair(s.contentSize().width, s.contentSize().height);
        // Top, left, bottom, right: the page pads the content with them, so offsets below zero show.
        const EdgeInsets in = s.adjustedContentInset();
        if (in.top != 0 || in.left != 0 || in.bottom != 0 || in.right != 0) {
            j_.key("inset");
            j_.open('[');
            for (double v : {in.top, in.left, in.bottom, in.right}) j_.num(v);
            j_.close(']');
        }
        if (!s.isScrollEnabled()) j_.field("scroll", false);
    }

    // The visible rows with their cells, taken once: each of the table's look-ups by row first brings
    // its rows up to date, which a snapshot would otherwise pay for every cell.
    static std::vector<std::pair<IndexPath, std::shared_ptr<TableViewCell>>> shownRows(TableView& t) {
        const std::vector<IndexPath> rows = t.indexPathsForVisibleRows();
        std::vector<std::shared_ptr<TableViewCell>> cells = t.visibleCells();  // in the same order
        std::vector<std::pair<IndexPath, std::shared_ptr<TableViewCell>>> out;
        out.reserve(rows.size());
        // Pairing by position holds just when both lists have the same length: with one cell
        // missing, those after it would be joined to the wrong rows. In that case each row is
        // looked up by itself, which is slower but right. Moving is fine because cells is a local
        // copy.
        for (std::size_t i = 0; i < rows.size(); ++i)
            out.emplace_back(rows[i], cells.size() == rows.size() ? std::move(cells[i]) : t.cellForRow(rows[i]));
        return out;
    }

    void tableFields(TableView& t) {
        j_.key("rows");
        j_.open('[');
        // The array rows has one number per section, so its length also tells how many sections
        // there are.
        int sections = t.numberOfSections();
        for (int s = 0; s < sections; ++s) j_.integer(t.numberOfRows(s));
        j_.close(']');
        j_.key("cells");
        j_.open('[');
        const auto shown = shownRows(t);
        // Each visible cell is a triple of view id, section and row, for instance [412,1,0] for
        // the first row of the second section. It ties the nodes of the tree to the rows of the
        // table; a row without a cell is passed over.
        for (const auto& [ip, cell] : shown) {
            if (!cell) continue;
            j_.open('[');
            j_.integer(id(*cell));
            j_.integer(ip.section);
            j_.integer(ip.row);
            j_.close(']');
        }
        j_.close(']');
        // Rows that a swipe deletes (the data source commits the deletion; the row has no swipe buttons of
        // its own to show instead), outside editing mode.
        if (!t.isEditing()) {
            bool any = false;
            // Goes through the rows already fetched instead of asking the table again. A cell is
            // listed when it has no buttons on the right and its editing style is deletion.
            for (const auto& [ip, cell] : shown) {
                if (!cell || !cell->rightButtons().empty() || t.editingStyleForRow(ip) != EditingStyle::deletion)
                    continue;
                if (!any) {
                    j_.key("swipeDeletes");
                    j_.open('[');
                    any = true;
                }
                j_.integer(id(*cell));
            }
            if (any) j_.close(']');
        }
        // Holds section and row, not view ids, since a selected row may be scrolled out of sight
        // and have no cell.
        auto selected = t.indexPathsForSelectedRows();
        if (!selected.empty()) {
            j_.key("selected");
            j_.open('[');
            for (auto& ip : selected) j_.pair(ip.section, ip.row);
            j_.close(']');
        }
        if (t.isEditing()) j_.field("editing", true);
        sectionTitles(t);
        menuOf(t);
        if (t.separatorStyle() == SeparatorStyle::singleLine) {
            color("separatorColor", t.separatorColor());
            j_.field("separatorInset", t.separatorInset().left);
        }
    }

    // What the root view of some containers tells the page: a pager can be swiped, a side-menu
    // container has its front moved aside by some distance.
    void controllerFields(ViewController& c) {
        if (auto* pager = dynamic_cast<PageViewController*>(&c)) {
            j_.field("pager", true);
            pagePosition(*pager);
        } else if (auto* reveal = dynamic_cast<RevealViewController*>(&c)) {
            j_.key("reveal");
            j_.open('{');
            j_.field("pos", reveal->frontViewPosition() == FrontViewPosition::menuRevealed ? "menu" : "front");
            j_.field("offset", reveal->frontViewOffset());
            j_.field("width", reveal->rearViewRevealWidth());
            j_.close('}');
        }
    }

    // Which page of how many a pager shows, as its data source tells: the pages before and after the
    // shown one, counted up to a limit (a source may go on for ever).
    void pagePosition(PageViewController& pager) {
        constexpr int kMaxPages = 64;
        auto source = pager.dataSource();
        auto shown = pager.viewControllers();
        // Without a data source or a shown page there is nothing to count from, so the page learns
        // that this is a pager but not its position.
        if (!source || shown.empty() || !shown[0]) return;
        // Walks from the shown page in one direction, asking the source for the neighbour of each
        // page it returns. The list of pages seen ends the walk when a source hands back one
        // already met; for a source that makes new controllers endlessly, the limit of 64 ends it.
        auto count = [&](bool forward) {
            int n = 0;
            std::vector<const ViewController*> seen{shown[0].get()};
            auto page = shown[0];
            while (n < kMaxPages) {
                auto next =
                    forward ? source->viewControllerAfter(pager, page) : source->viewControllerBefore(pager, page);
                if (!next || std::find(seen.begin(), seen.end(), next.get()) != seen.end()) break;
                seen.push_back(next.get());
                page = next;
                ++n;
            }
            return n;
        };
        // For the third of five pages both counts are 2, which gives pageIndex 2, counted from
        // zero, and pageCount 5. If a limit is reached the figures describe just the part that was
        // counted.
        int before = count(false), after = count(true);
        j_.fieldInt("pageIndex", before);
        j_.fieldInt("pageCount", before + 1 + after);
    }

    // The kinds of the view's enabled gesture recognisers, so the page sends pans and long presses
    // where the app listens for them. A row's own swipe recogniser is left out: the page sends row
    // swipes as swipe events.
    void recognisers(const View& v, Kind kind) {
        if (v.gestureRecognizers().empty()) return;
        bool tap = false, press = false, pan = false;
        for (auto& g : v.gestureRecognizers()) {
            if (!g || !g->isEnabled()) continue;
            if (kind == Kind::cell && g->name() == "swipe") continue;
            if (dynamic_cast<const PanGestureRecognizer*>(g.get()))
                pan = true;
            else if (dynamic_cast<const LongPressGestureRecognizer*>(g.get()))
                press = true;
            else if (dynamic_cast<const TapGestureRecognizer*>(g.get()))
                tap = true;
        }
        if (!tap && !press && !pan) return;
        j_.key("gestures");
        j_.open('[');
        if (tap) j_.str("tap");
        if (press) j_.str("long");
        if (pan) j_.str("pan");
        j_.close(']');
    }

    // Writes one view with all below it, calling itself for the children. The caller has already
    // checked that the view is shown, and passes the tint that applies where this view sets none
    // of its own.
    void node(View& v, const Color& inheritedTint) {
        const KindInfo& info = kindOf(v);
        // shared_from_this requires that the view is owned by a shared_ptr. Registering here, at
        // the one place where nodes are written, gives each id in the tree its entry.
        targets_.views.emplace_back(v.serial(), std::static_pointer_cast<View>(v.shared_from_this()));
        j_.open('{');
        j_.fieldInt("id", id(v));
        j_.field("k", v.className());
        // A subclass of a text input is drawn and typed into as its toolkit class is.
        if (info.kind == Kind::textField && std::string_view(v.className()) != "TextField")
            j_.field("baseKind", "TextField");
        if (info.kind == Kind::textView && std::string_view(v.className()) != "TextView")
            j_.field("baseKind", "TextView");
        if (info.kind == Kind::circularProgress && std::string_view(v.className()) != "CircularProgressView")
            j_.field("baseKind", "CircularProgressView");
        j_.key("f");
        j_.rect(v.frame());
        Point bo = v.bounds().origin;
        // A shifted bounds origin moves the children. For scroll views and tables this is told by
        // offset in scrollFields, and writing it twice could move the content twice.
        if ((bo.x != 0 || bo.y != 0) && info.kind != Kind::scroll && info.kind != Kind::table) {
            j_.key("boundsOrigin");
            j_.pair(bo.x, bo.y);
        }
        if (v.alpha() < 1) j_.field("alpha", v.alpha());
        if (!v.accessibilityIdentifier().empty()) j_.field("ax", v.accessibilityIdentifier());
        // The label is written for accessibility elements alone, and not when it is empty.
        if (v.isAccessibilityElement()) {
            std::string label = v.accessibilityLabel();
            if (!label.empty()) j_.field("al", label);
        }
        if (!v.accessibilityCustomActions().empty()) {
            j_.key("actions");
            j_.open('[');
            for (auto& a : v.accessibilityCustomActions()) j_.str(a.name);
            j_.close(']');
        }
        if (!v.isUserInteractionEnabled()) j_.field("userInteraction", false);
        recognisers(v, info.kind);
        if (auto owner = v.owningController()) controllerFields(*owner);
        color("bg", v.backgroundColor());
        // Worked out for each view, even when it is not written, because the children need it. A
        // plain container between a tinted parent and a button thus hands the tint through to the
        // button.
        Color tint = v.ownTintColor() ? *v.ownTintColor() : inheritedTint;
        const Layer& layer = v.layer();
        if (layer.borderWidth > 0) {
            j_.field("borderWidth", layer.borderWidth);
            // A border without a colour of its own is drawn black. Colour and width are written
            // together, as the colour has no effect without a width.
            color("borderColor", layer.borderColor ? layer.borderColor : std::optional<Color>(Color::black()));
        }
        if (layer.cornerRadius > 0) j_.field("cornerRadius", layer.cornerRadius);
        if (layer.masksToBounds) j_.field("clip", true);
        // The tint goes out where a view sets it or draws with it. Elsewhere it is left out to
        // keep the text short, so a reader should not take its absence as having no tint.
        if (v.ownTintColor() || info.tinted) color("tint", tint);
        kindFields(v, info.kind);
        bool any = false;
        // The children keep their order in the array, and c comes last in the object. Without a
        // shown child the key is left out.
        for (auto& sub : v.subviews()) {
            if (!shown(*sub)) continue;
            if (!any) {
                j_.key("c");
                j_.open('[');
                any = true;
            }
            node(*sub, tint);
        }
        if (any) j_.close(']');
        j_.close('}');
    }

    // Both members last as long as the Writer, which serves a single snapshot; the string and the
    // targets they refer to belong to the caller.
    Json j_;
    Targets& targets_;
};

}  // namespace

// Builds the whole snapshot and fills targets to match it. After the call, targets describes this
// text and no earlier one, so the two should be kept or replaced together.
std::string snapshotWindow(const std::shared_ptr<Window>& window, Targets& targets) {
    targets.clear();
    // Pending layout is done before the walk, because node copies the frames as they stand and
    // would otherwise report old positions.
    if (window) window->layoutIfNeeded();
    std::string out;
    // Sets aside room at the start to save repeated growth; it is no limit, and larger snapshots
    // simply make the string grow.
    out.reserve(16 * 1024);
    Writer(out, targets).window(window);
    return out;
}

}  // namespace plat::web
