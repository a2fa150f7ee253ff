// The events the page sends (POST /api/event), as one table of kinds. Each kind is a struct holding
// its name on the wire, its typed fields, the parser that reads them from the event's JSON and the
// handler that applies it on the main thread; `Shell::EventKinds::Any` lists them all, the home strip's
// among them, and both the parsing and the dispatch are derived from that list. The kinds and their
// fields are written down once in resources/web/snapshot.md, beside the page that sends them;
// tests/scripts/check_event_schema.py holds this table and the page's scripts to it.
#include <algorithm>
#include <any>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <deque>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/runtime/invariant.h"
#include "platform/runtime/main_queue.h"
#include "platform/support/utf8.h"
#include "platform/text/wall_clock.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/camera_access.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/date_picker.h"
#include "platform/ui/document_picker.h"
#include "platform/ui/host.h"
#include "platform/ui/image_picker.h"
#include "platform/ui/index_path.h"
#include "platform/ui/notification_hooks.h"
#include "platform/ui/page_view_controller.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/search_hooks.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/share_sheet.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text.h"
#include "platform/ui/transitions.h"
#include "platform/ui/url.h"
#include "platform/ui/widget_hooks.h"
#include "platform/ui/window.h"
#include "platform/web/home_strip.h"
#include "platform/web/shell.h"

namespace plat::web {

namespace {

using nlohmann::json;
using Result = std::pair<int, bool>;

// What a handler answers when what the event names is no longer on screen.
constexpr Result kStale{409, false};
// A touch refused because the screens were moving when it was made.
constexpr Result kMoving{Shell::kMovingStatus, false};
// A date the picker does not offer.
constexpr Result kRefusedDate{Shell::kRefusedDateStatus, false};

// Longer identifiers name nothing the index holds.
constexpr std::size_t kMaxIdentifierBytes = 1024;
// The only links a widget's tap may hand to the app.
constexpr std::string_view kWidgetLinkPrefix = "kitlistpro://openpacklist?";

// The flags an event kind may set: taken at any revision, a touch on the screen, the home strip's.
// Unset is false.
template <class K>
constexpr bool kTakenAtAnyRevision = [] {
    if constexpr (requires { K::kAnyRevision; })
        return K::kAnyRevision;
    else
        return false;
}();
template <class K>
constexpr bool kIsHomeKind = [] {
    if constexpr (requires { K::kHome; })
        return K::kHome;
    else
        return false;
}();
template <class K>
constexpr bool kIsTouch = [] {
    if constexpr (requires { K::kTouch; })
        return K::kTouch;
    else
        return false;
}();

// A field of the event that is missing or of the wrong type.
struct BadField : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::uint64_t idField(const json& j, const char* k) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_number_unsigned()) throw BadField(std::string("\"") + k + "\" must be an id");
    return it->get<std::uint64_t>();
}

std::optional<std::uint64_t> optionalId(const json& j, const char* k) {
    if (!j.contains(k)) return std::nullopt;
    return idField(j, k);
}

double numberField(const json& j, const char* k) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_number() || !std::isfinite(it->get<double>()))
        throw BadField(std::string("\"") + k + "\" must be a number");
    return it->get<double>();
}

int intField(const json& j, const char* k, int lo, int hi) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_number_integer()) throw BadField(std::string("\"") + k + "\" must be an integer");
    auto v = it->get<long long>();
    if (v < lo || v > hi) throw BadField(std::string("\"") + k + "\" is out of range");
    return static_cast<int>(v);
}

std::string stringField(const json& j, const char* k) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_string()) throw BadField(std::string("\"") + k + "\" must be a string");
    return it->get<std::string>();
}

// The page's name of a text edit, a Return or a tap, sent again with it when the first answer was lost
// or refused: the app applies an event of one name once.
constexpr std::size_t kMaxEditNameBytes = 64;
std::optional<std::string> editField(const json& j, const char* k) {
    if (!j.contains(k)) return std::nullopt;
    std::string name = stringField(j, k);
    if (name.empty() || name.size() > kMaxEditNameBytes) throw BadField(std::string("\"") + k + "\" is no event name");
    return name;
}

std::pair<long long, long long> pairField(const json& j, const char* k) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number_integer() ||
        !(*it)[1].is_number_integer() || (*it)[0].get<long long>() < 0 || (*it)[1].get<long long>() < 0 ||
        (*it)[0].get<long long>() > (1ll << 31) || (*it)[1].get<long long>() > (1ll << 31))
        throw BadField(std::string("\"") + k + "\" must be two whole numbers");
    return {(*it)[0].get<long long>(), (*it)[1].get<long long>()};
}

ui::Point pointField(const json& j, const char* k) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
        throw BadField(std::string("\"") + k + "\" must be two numbers");
    double px = (*it)[0].get<double>(), py = (*it)[1].get<double>();
    if (!std::isfinite(px) || !std::isfinite(py)) throw BadField(std::string("\"") + k + "\" must be two numbers");
    return {px, py};
}

std::optional<ui::Point> optionalPoint(const json& j, const char* k) {
    if (!j.contains(k)) return std::nullopt;
    return pointField(j, k);
}

ui::IndexPath rowField(const json& j, const char* k) {
    auto [s, r] = pairField(j, k);
    return ui::IndexPath{static_cast<int>(s), static_cast<int>(r)};
}

std::optional<ui::IndexPath> optionalRow(const json& j, const char* k) {
    if (!j.contains(k)) return std::nullopt;
    return rowField(j, k);
}

ui::TextRange rangeField(const json& j, const char* k) {
    auto [loc, len] = pairField(j, k);
    return ui::TextRange{static_cast<std::size_t>(loc), static_cast<std::size_t>(len)};
}

bool boolField(const json& j, const char* k, bool fallback) {
    auto it = j.find(k);
    if (it == j.end()) return fallback;
    if (!it->is_boolean()) throw BadField(std::string("\"") + k + "\" must be true or false");
    return it->get<bool>();
}

// A link dropped onto the page reaches the app only when it is one of the app's own: a file URL or
// any other scheme would let a drop make the app read outside its folders.
bool droppedLink(const std::string& text) {
    constexpr std::string_view kPrefix = "kitlistpro://";
    if (text.size() > 4096 || !support::utf8::isValid(text) || !text.starts_with(kPrefix)) return false;
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

struct Shell::EventKinds {
    // What a handler works with: the shell, and the live view the event's "id" names (none when the
    // kind names no view; an event whose view is gone never reaches its handler).
    struct Scope {
        Shell& shell;
        std::shared_ptr<ui::View> view;
        // The page acted on an older snapshot than the app's latest: what the event names by id still
        // lives, but a row index or a point of the window may now mean something else.
        bool behind = false;

        ui::Host& host() const { return shell.host_; }
        const Targets& targets() const { return shell.targets_; }
        template <class T>
        std::shared_ptr<T> viewAs() const {
            return std::dynamic_pointer_cast<T>(view);
        }
        // The view as a table showing `row`, or none; none as well when the page is behind, since the
        // rows may have moved since.
        std::shared_ptr<ui::TableView> tableWith(const ui::IndexPath& row) const {
            auto table = viewAs<ui::TableView>();
            return table && !behind && table->isValid(row) ? table : nullptr;
        }
        // Where in the window a touch the page made at `at` lands now. On the latest snapshot: `at`.
        // Behind it: the same spot of the named view (`local`, in the view's own coordinates) where the
        // view is now, provided a touch there still reaches it (not covered, not scrolled away).
        std::optional<ui::Point> touchPoint(const ui::Point& at, const std::optional<ui::Point>& local) const {
            if (!behind) return at;
            if (!local || !view || !view->window()) return std::nullopt;
            const ui::Point p = view->convertPointTo(*local, nullptr);
            auto hit = view->window()->hitTest(p);
            // A view that takes no touches (a label) passes them to the view under it.
            if (!hit || !(hit->isDescendantOf(*view) || view->isDescendantOf(*hit))) return std::nullopt;
            return p;
        }
    };

    // A tap on a view, on a row of a table, at a point of the window, or on a bar item.
    struct Tap {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "tap";
        std::optional<std::uint64_t> id, item;
        std::optional<ui::IndexPath> row;
        // The point in the window, and the same point in the view's own coordinates.
        std::optional<ui::Point> at, local;
        // The page's name of the tap: one sent again after its answer was lost lands once.
        std::optional<std::string> once;

        static Tap parse(const json& j) {
            Tap e;
            e.id = optionalId(j, "id");
            e.item = optionalId(j, "item");
            if (!e.id && !e.item) throw BadField("a tap needs \"id\" or \"item\"");
            e.row = optionalRow(j, "row");
            e.at = optionalPoint(j, "at");
            e.local = optionalPoint(j, "local");
            e.once = editField(j, "once");
            return e;
        }
        Result apply(const Scope& s) const {
            if (item) {
                auto bar = s.targets().barItem(*item);
                if (!bar) return kStale;
                return {200, s.host().tapBarItem(bar)};
            }
            if (row) {
                auto table = s.tableWith(*row);
                if (!table) return kStale;
                return {200, s.host().tapRow(table, *row)};
            }
            // The row under the finger stays where it is while the rows above it change.
            s.shell.anchorAt(s.view);
            if (at) {
                auto p = s.touchPoint(*at, local);
                if (!p) return kStale;
                return {200, s.host().tapAt(*p)};
            }
            return {200, s.host().tap(s.view)};
        }
    };

    // The navigation bar's back button.
    struct Back {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "back";
        static Back parse(const json&) { return {}; }
        Result apply(const Scope& s) const { return {200, s.host().tapBack()}; }
    };

    // The return key of the keyboard, in the field it names. Like a text edit it carries a name and
    // goes again when its answer was lost or refused; it acts only while that field has the keyboard,
    // and for one that no longer has it (the person moved on) does nothing. Without a field: the key
    // of whatever has the keyboard, on the latest snapshot only.
    struct Return {
        static constexpr std::string_view kName = "return";
        std::optional<std::uint64_t> id;
        std::optional<std::string> edit;

        static Return parse(const json& j) {
            Return e;
            e.id = optionalId(j, "id");
            e.edit = editField(j, "edit");
            return e;
        }
        Result apply(const Scope& s) const {
            if (!id) return {200, s.host().pressReturn()};
            return {200, s.view && s.host().pressReturn(s.view)};
        }
    };

    // A button of the shown alert or action sheet, by the id the snapshot gave it.
    struct Alert {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "alert";
        std::uint64_t action = 0;

        static Alert parse(const json& j) { return {idField(j, "action")}; }
        Result apply(const Scope& s) const {
            auto a = s.targets().alertAction(action);
            if (!a) return kStale;
            return {200, s.host().chooseAlertAction(a)};
        }
    };

    // Text typed into a text input at its selection.
    struct Type {
        static constexpr std::string_view kName = "type";
        std::uint64_t id = 0;
        std::string text;
        std::optional<std::string> edit;

        static Type parse(const json& j) {
            Type e;
            e.id = idField(j, "id");
            e.text = stringField(j, "text");
            e.edit = editField(j, "edit");
            return e;
        }
        Result apply(const Scope& s) const { return {200, s.host().insertText(s.view, text)}; }
    };

    // A range of a text input replaced by a text (an edit the browser made, e.g. a paste).
    struct Replace {
        static constexpr std::string_view kName = "replace";
        std::uint64_t id = 0;
        ui::TextRange range;
        std::string text;
        std::optional<std::string> edit;

        static Replace parse(const json& j) {
            Replace e;
            e.id = idField(j, "id");
            e.range = rangeField(j, "range");
            e.text = stringField(j, "text");
            e.edit = editField(j, "edit");
            return e;
        }
        Result apply(const Scope& s) const { return {200, s.host().replaceText(s.view, range, text)}; }
    };

    // The selection of a text input moved.
    struct Select {
        static constexpr std::string_view kName = "select";
        std::uint64_t id = 0;
        ui::TextRange range;

        static Select parse(const json& j) {
            Select e;
            e.id = idField(j, "id");
            e.range = rangeField(j, "range");
            return e;
        }
        Result apply(const Scope& s) const { return {200, s.host().setSelection(s.view, range)}; }
    };

    // The delete key pressed `times` times.
    struct Delete {
        static constexpr std::string_view kName = "delete";
        std::uint64_t id = 0;
        int times = 1;
        std::optional<std::string> edit;

        static Delete parse(const json& j) {
            Delete e;
            e.id = idField(j, "id");
            if (j.contains("times")) e.times = intField(j, "times", 1, 1000);
            e.edit = editField(j, "edit");
            return e;
        }
        Result apply(const Scope& s) const { return {200, s.host().deleteBackward(s.view, times)}; }
    };

    // A switch flipped.
    struct Toggle {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "toggle";
        std::uint64_t id = 0;

        static Toggle parse(const json& j) { return {idField(j, "id")}; }
        Result apply(const Scope& s) const {
            auto sw = s.viewAs<ui::Switch>();
            if (!sw) return kStale;
            return {200, s.host().toggleSwitch(sw)};
        }
    };

    // A segment of a segmented control chosen.
    struct Segment {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "segment";
        std::uint64_t id = 0;
        int index = 0;

        static Segment parse(const json& j) { return {idField(j, "id"), intField(j, "index", 0, 1000)}; }
        Result apply(const Scope& s) const {
            auto seg = s.viewAs<ui::SegmentedControl>();
            if (!seg) return kStale;
            return {200, s.host().pickSegment(seg, index)};
        }
    };

    // A scroll view scrolled to the content offset (x, y).
    struct Scroll {
        static constexpr std::string_view kName = "scroll";
        std::uint64_t id = 0;
        ui::Point offset;

        static Scroll parse(const json& j) {
            Scroll e;
            e.id = idField(j, "id");
            e.offset.x = numberField(j, "x");
            e.offset.y = numberField(j, "y");
            return e;
        }
        Result apply(const Scope& s) const {
            auto sv = s.viewAs<ui::ScrollView>();
            if (!sv) return kStale;
            // The person scrolls: no row is held in place any more.
            s.shell.anchor_.reset();
            return {200, s.host().scroll(sv, offset)};
        }
    };

    // One of a view's accessibility custom actions, by name.
    struct Action {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "action";
        std::uint64_t id = 0;
        std::string name;

        static Action parse(const json& j) {
            Action e;
            e.id = idField(j, "id");
            e.name = stringField(j, "name");
            return e;
        }
        Result apply(const Scope& s) const { return {200, s.host().performAccessibilityAction(s.view, name)}; }
    };

    // A long press on a view, on a row of a table or at a point of the window.
    struct LongPress {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "longpress";
        std::uint64_t id = 0;
        std::optional<ui::IndexPath> row;
        std::optional<ui::Point> at;

        static LongPress parse(const json& j) {
            LongPress e;
            e.id = idField(j, "id");
            e.row = optionalRow(j, "row");
            e.at = optionalPoint(j, "at");
            return e;
        }
        Result apply(const Scope& s) const {
            if (row) {
                auto table = s.tableWith(*row);
                if (!table) return kStale;
                return {200, s.host().longPressRow(table, *row)};
            }
            if (at) {
                auto p = s.touchPoint(*at, std::nullopt);
                if (!p) return kStale;
                return {200, s.host().longPressAt(*p)};
            }
            return {200, s.host().longPress(s.view)};
        }
    };

    // The kinds about a table's open context menu reach their handler only while the menu the person
    // saw is still open: a table whose menu has closed since gets nothing.
    static const ui::ShownContextMenu* shownMenu(const Scope& s, std::shared_ptr<ui::TableView>& table) {
        table = s.viewAs<ui::TableView>();
        return table && table->shownContextMenu() ? &*table->shownContextMenu() : nullptr;
    }

    // An action of the open context menu, by its index among the menu's actions in reading order.
    struct Menu {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "menu";
        std::uint64_t id = 0;
        int index = 0;

        static Menu parse(const json& j) { return {idField(j, "id"), intField(j, "index", 0, 100000)}; }
        Result apply(const Scope& s) const {
            std::shared_ptr<ui::TableView> table;
            const auto* shown = shownMenu(s, table);
            if (!shown) return kStale;
            auto actions = shown->menu ? shown->menu->allActions() : std::vector<std::shared_ptr<ui::MenuAction>>{};
            if (static_cast<std::size_t>(index) >= actions.size()) return kStale;
            auto action = actions[static_cast<std::size_t>(index)];
            // The toolkit chooses by identifier, else by title: use whichever names this very action.
            std::string key;
            if (!action->identifier().empty() && shown->menu->actionWithIdentifier(action->identifier()) == action)
                key = action->identifier();
            else if (!shown->menu->actionWithIdentifier(action->title()) &&
                     shown->menu->actionWithTitle(action->title()) == action)
                key = action->title();
            return {200, !key.empty() && s.host().chooseMenuAction(table, key)};
        }
    };

    // An action of the open menu's preview, by its index.
    struct PreviewAction {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "previewAction";
        std::uint64_t id = 0;
        int index = 0;

        static PreviewAction parse(const json& j) { return {idField(j, "id"), intField(j, "index", 0, 100000)}; }
        Result apply(const Scope& s) const {
            std::shared_ptr<ui::TableView> table;
            const auto* shown = shownMenu(s, table);
            if (!shown || static_cast<std::size_t>(index) >= shown->previewActions.size()) return kStale;
            return {200, s.host().choosePreviewAction(table,
                                                      shown->previewActions[static_cast<std::size_t>(index)]->title())};
        }
    };

    // A tap on the open menu's preview.
    struct MenuPreview {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "menuPreview";
        std::uint64_t id = 0;

        static MenuPreview parse(const json& j) { return {idField(j, "id")}; }
        Result apply(const Scope& s) const {
            std::shared_ptr<ui::TableView> table;
            if (!shownMenu(s, table)) return kStale;
            return {200, s.host().tapMenuPreview(table)};
        }
    };

    // The open menu closed without a choice.
    struct MenuDismiss {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "menuDismiss";
        std::uint64_t id = 0;

        static MenuDismiss parse(const json& j) { return {idField(j, "id")}; }
        Result apply(const Scope& s) const {
            std::shared_ptr<ui::TableView> table;
            if (!shownMenu(s, table)) return kStale;
            return {200, s.host().dismissMenu(table)};
        }
    };

    // A row swiped to show its buttons ("dir": the side it is pulled from); a full swipe runs the first.
    struct Swipe {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "swipe";
        std::uint64_t id = 0;
        ui::IndexPath row;
        ui::SwipeDirection direction = ui::SwipeDirection::rightToLeft;
        bool fullSwipe = false;

        static Swipe parse(const json& j) {
            Swipe e;
            e.id = idField(j, "id");
            e.row = rowField(j, "row");
            std::string side = stringField(j, "dir");
            if (side != "left" && side != "right") throw BadField("\"dir\" must be \"left\" or \"right\"");
            e.direction = side == "left" ? ui::SwipeDirection::leftToRight : ui::SwipeDirection::rightToLeft;
            e.fullSwipe = boolField(j, "full", false);
            return e;
        }
        Result apply(const Scope& s) const {
            auto table = s.tableWith(row);
            if (!table) return kStale;
            return {200, s.host().swipeRow(table, row, direction, fullSwipe)};
        }
    };

    // A row dragged by its reorder control to another place.
    struct Reorder {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "reorder";
        std::uint64_t id = 0;
        ui::IndexPath row, to;

        static Reorder parse(const json& j) {
            Reorder e;
            e.id = idField(j, "id");
            e.row = rowField(j, "row");
            e.to = rowField(j, "to");
            return e;
        }
        Result apply(const Scope& s) const {
            auto table = s.tableWith(row);
            if (!table || !table->isValid(to)) return kStale;
            return {200, s.host().dragRow(table, row, to)};
        }
    };

    // A row swiped away where the table deletes by swiping.
    struct SwipeDelete {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "swipeDelete";
        std::uint64_t id = 0;
        ui::IndexPath row;

        static SwipeDelete parse(const json& j) { return {idField(j, "id"), rowField(j, "row")}; }
        Result apply(const Scope& s) const {
            auto table = s.tableWith(row);
            if (!table) return kStale;
            return {200, s.host().swipeToDelete(table, row)};
        }
    };

    // The phone or the tablet frame: the person's own settings stay, the device's size and size
    // classes change, and the app sees the size transition.
    struct Device {
        // The device, not a gesture on what the page shows: a page behind the app must not lose it.
        static constexpr bool kAnyRevision = true;
        static constexpr std::string_view kName = "device";
        bool pad = false;

        static Device parse(const json& j) { return {boolField(j, "pad", false)}; }
        Result apply(const Scope& s) const {
            const ui::Environment& now = s.host().app().environment();
            if ((now.idiom == ui::DeviceIdiom::pad) == pad) return {200, false};
            ui::Environment next = pad ? ui::Environment::pad() : ui::Environment::phone();
            next.userInterfaceStyle = now.userInterfaceStyle;
            next.contentSizeCategory = now.contentSizeCategory;
            next.layoutDirection = now.layoutDirection;
            next.hasCamera = now.hasCamera;
            next.canSendMail = now.canSendMail;
            next.printingAvailable = now.printingAvailable;
            s.host().setEnvironment(next, true);
            return {200, true};
        }
    };

    // The share sheet answered: an activity chosen, or none (null) when cancelled.
    struct Share {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "share";
        std::optional<std::string> activity;

        static Share parse(const json& j) {
            auto it = j.find("activity");
            if (it == j.end() || !(it->is_null() || it->is_string()))
                throw BadField("\"activity\" must be a string or null");
            return {it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt};
        }
        Result apply(const Scope& s) const {
            auto sheet = std::dynamic_pointer_cast<ui::ShareSheetController>(s.shell.topPresented());
            if (!sheet) return kStale;
            bool ok = s.host().answerShareSheet(activity);
            // Saving to files: what the app handed over becomes downloads of the page.
            if (ok && activity == ui::activity_type::kSaveToFiles) {
                std::vector<std::string> offered;
                for (const auto& item : sheet->sharedItems()) {
                    const auto* url = std::any_cast<ui::Url>(&item);
                    if (!url || !url->isFileUrl()) continue;
                    std::filesystem::path path = url->path();
                    std::error_code ec;
                    if (!std::filesystem::is_regular_file(path, ec)) continue;
                    offered.push_back(s.shell.offerDownload(path, path.filename().string()));
                }
                std::lock_guard lock(s.shell.mutex_);
                s.shell.lastOffered_ = std::move(offered);
            }
            return {200, ok};
        }
    };

    // A tap outside a popover or an action sheet.
    struct Outside {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "outside";
        static Outside parse(const json&) { return {}; }
        Result apply(const Scope& s) const { return {200, s.host().tapOutside()}; }
    };

    // A sheet pulled down.
    struct SheetDown {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "sheetDown";
        static SheetDown parse(const json&) { return {}; }
        Result apply(const Scope& s) const { return {200, s.host().swipeDownSheet()}; }
    };

    // The shown document or image picker cancelled.
    struct CancelPicker {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "cancelPicker";
        static CancelPicker parse(const json&) { return {}; }
        Result apply(const Scope& s) const {
            auto top = s.shell.topPresented();
            if (std::dynamic_pointer_cast<ui::DocumentPickerController>(top))
                return {200, s.host().cancelDocumentPicker()};
            if (std::dynamic_pointer_cast<ui::ImagePickerController>(top)) return {200, s.host().cancelImagePicker()};
            return {200, false};
        }
    };

    // A date picker set to "date": the wall clock the page showed, in seconds since 1970 read as UTC,
    // which the app reads in its own zone (a time alone keeps the picker's day; a count-down is a span).
    struct Date {
        static constexpr std::string_view kName = "date";
        std::uint64_t id = 0;
        double date = 0;

        static Date parse(const json& j) { return {idField(j, "id"), numberField(j, "date")}; }
        Result apply(const Scope& s) const {
            auto dp = s.viewAs<ui::DatePicker>();
            if (!dp) return kStale;
            double wall = date;
            if (dp->mode() == ui::DatePickerMode::countDownTimer) return {200, s.host().pickDate(dp, date)};
            if (dp->mode() == ui::DatePickerMode::time) {
                const double day = std::floor(plat::text::wallClockOf(dp->date()) / 86400) * 86400;
                wall = day + (date - std::floor(date / 86400) * 86400);
            }
            if (!offered(*dp, wall)) return kRefusedDate;
            return {200, s.host().pickDate(dp, plat::text::instantOfWallClock(wall))};
        }

        // Whether the picker offers the wall clock: within the dates a person may choose and within its
        // limits, compared in what the page shows (whole days of a date, whole minutes otherwise), so
        // the day of a minimum with a time of day is still offered (the picker moves it to the minimum).
        static bool offered(const ui::DatePicker& dp, double wall) {
            if (!(wall >= ui::kEarliestChoice && wall <= ui::kLatestChoice)) return false;
            const double unit = dp.mode() == ui::DatePickerMode::date ? 86400 : 60;
            auto step = [unit](double w) { return std::floor(w / unit); };
            if (dp.minimumDate() && step(wall) < step(plat::text::wallClockOf(*dp.minimumDate()))) return false;
            if (dp.maximumDate() && step(wall) > step(plat::text::wallClockOf(*dp.maximumDate()))) return false;
            return true;
        }
    };

    // A row of a picker view's component chosen.
    struct Pick {
        static constexpr std::string_view kName = "pick";
        std::uint64_t id = 0;
        int row = 0, component = 0;

        static Pick parse(const json& j) {
            Pick e;
            e.id = idField(j, "id");
            e.row = intField(j, "row", 0, 1 << 30);
            if (j.contains("component")) e.component = intField(j, "component", 0, 1000);
            return e;
        }
        Result apply(const Scope& s) const {
            auto pv = s.viewAs<ui::PickerView>();
            if (!pv) return kStale;
            return {200, s.host().pickRow(pv, row, component)};
        }
    };

    // A pager's page swiped on, forward or back.
    struct Page {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "page";
        std::uint64_t id = 0;
        bool forward = true;

        static Page parse(const json& j) { return {idField(j, "id"), boolField(j, "forward", true)}; }
        Result apply(const Scope& s) const {
            auto pager = std::dynamic_pointer_cast<ui::PageViewController>(s.view->owningController());
            if (!pager) return kStale;
            return {200, s.host().swipePage(pager, forward)};
        }
    };

    // A drag by (x, y) on a view's pan recogniser, or starting at a point of the window.
    struct Pan {
        static constexpr bool kTouch = true;
        static constexpr std::string_view kName = "pan";
        std::uint64_t id = 0;
        ui::Point by;
        std::optional<ui::Point> at;

        static Pan parse(const json& j) {
            Pan e;
            e.id = idField(j, "id");
            e.by.x = numberField(j, "x");
            e.by.y = numberField(j, "y");
            e.at = optionalPoint(j, "at");
            return e;
        }
        Result apply(const Scope& s) const {
            if (!at) return {200, s.host().pan(s.view, by)};
            auto p = s.touchPoint(*at, std::nullopt);
            if (!p) return kStale;
            return {200, s.host().panAt(*p, by)};
        }
    };

    // The mail composer answered: saved as a draft to download, or cancelled.
    struct Mail {
        static constexpr std::string_view kName = "mail";
        bool save = false;

        static Mail parse(const json& j) {
            std::string answer = stringField(j, "answer");
            if (answer != "save" && answer != "cancel") throw BadField("unknown \"answer\"");
            return {answer == "save"};
        }
        Result apply(const Scope& s) const { return s.shell.answerMail(save); }
    };

    // The print dialog answered: "printed" by the browser, "save" as a file, or "cancel".
    struct Print {
        static constexpr std::string_view kName = "print";
        std::string answer;

        static Print parse(const json& j) {
            Print e{stringField(j, "answer")};
            if (e.answer != "printed" && e.answer != "save" && e.answer != "cancel")
                throw BadField("unknown \"answer\"");
            return e;
        }
        Result apply(const Scope& s) const { return s.shell.answerPrint(answer); }
    };

    // One of the app's own links dropped onto the page: the app opens it.
    struct Drop {
        static constexpr std::string_view kName = "drop";
        std::string link;

        static Drop parse(const json& j) {
            Drop e{stringField(j, "text")};
            if (!droppedLink(e.link)) throw BadField("only a kitlistpro link can be dropped");
            return e;
        }
        Result apply(const Scope& s) const { return {200, s.host().deliverUrl(link)}; }
    };

    // The browser's light or dark appearance.
    struct Appearance {
        // The browser's preference, not a gesture on what the page shows: the page sends it once.
        static constexpr bool kAnyRevision = true;
        static constexpr std::string_view kName = "appearance";
        bool dark = false;

        static Appearance parse(const json& j) {
            auto it = j.find("dark");
            if (it == j.end() || !it->is_boolean()) throw BadField("\"dark\" must be true or false");
            return {it->get<bool>()};
        }
        Result apply(const Scope& s) const {
            auto want = dark ? ui::UserInterfaceStyle::dark : ui::UserInterfaceStyle::light;
            if (s.host().app().environment().userInterfaceStyle == want) return {200, false};
            s.host().setUserInterfaceStyle(want);
            return {200, true};
        }
    };

    // The id a page chose for itself: up to 64 letters, digits or dashes.
    static std::string pageField(const json& j) {
        std::string page = stringField(j, "page");
        if (page.empty() || page.size() > 64 ||
            !std::all_of(page.begin(), page.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; }))
            throw BadField("\"page\" must be up to 64 letters, digits or dashes");
        return page;
    }

    // A page's visibility: shown or hidden (and whether its window has the focus), or gone as it
    // unloads. It names no screen, so it holds whatever revision the page last saw.
    struct Visibility {
        static constexpr std::string_view kName = "visibility";
        static constexpr bool kAnyRevision = true;
        std::string page;
        enum class State { visible, hidden, gone } state = State::visible;
        bool focused = false;

        static Visibility parse(const json& j) {
            Visibility e;
            e.page = pageField(j);
            const std::string state = stringField(j, "state");
            if (state == "visible")
                e.state = State::visible;
            else if (state == "hidden")
                e.state = State::hidden;
            else if (state == "gone")
                e.state = State::gone;
            else
                throw BadField("\"state\" must be \"visible\", \"hidden\" or \"gone\"");
            e.focused = boolField(j, "focused", false);
            return e;
        }
        Result apply(const Scope& s) const {
            auto& pages = s.shell.pages_;
            if (state == State::gone) {
                if (pages.erase(page) == 0) return {200, false};
                s.shell.followCameras();
            } else {
                auto it = pages.find(page);
                if (it == pages.end() && pages.size() >= kMaxPages) return {200, false};
                auto& p = pages[page];
                p.visible = state == State::visible;
                p.focused = state == State::visible && focused;
            }
            s.shell.followPages();
            return {200, true};
        }
    };

    // Whether a page's browser has a camera (a video input device); the device has one while any
    // open page does.
    struct Camera {
        static constexpr std::string_view kName = "camera";
        static constexpr bool kAnyRevision = true;
        std::string page;
        bool available = false;

        static Camera parse(const json& j) {
            Camera e{pageField(j)};
            auto it = j.find("available");
            if (it == j.end() || !it->is_boolean()) throw BadField("\"available\" must be true or false");
            e.available = it->get<bool>();
            return e;
        }
        Result apply(const Scope& s) const {
            auto& pages = s.shell.pages_;
            auto it = pages.find(page);
            if (it == pages.end() && pages.size() >= kMaxPages) return {200, false};
            pages[page].camera = available;
            return {200, s.shell.followCameras()};
        }
    };

    // The browser's answer to the camera question the snapshot showed (its own permission prompt).
    // It names no screen: the question stands above every screen until it is answered.
    struct CameraAnswer {
        static constexpr std::string_view kName = "cameraAnswer";
        static constexpr bool kAnyRevision = true;
        bool allow = false;

        static CameraAnswer parse(const json& j) {
            auto it = j.find("allow");
            if (it == j.end() || !it->is_boolean()) throw BadField("\"allow\" must be true or false");
            return {it->get<bool>()};
        }
        Result apply(const Scope& s) const { return {200, s.host().answerCameraPermission(allow)}; }
    };

    // The home strip beside the phone (home_strip.cpp draws it). These kinds name no screen: they are
    // taken at any revision, parsed where the request arrives and applied on the main thread, whose
    // answer the request waits for (Shell::serveHomeEvent).

    // The person's answer to the reminders' permission question.
    struct Permission {
        static constexpr std::string_view kName = "permission";
        static constexpr bool kHome = true;
        bool allow = false;

        static Permission parse(const json& j) {
            auto it = j.find("allow");
            if (it == j.end() || !it->is_boolean()) throw BadField("\"allow\" must be true or false");
            return {it->get<bool>()};
        }
        Result apply(const Scope& s) const { return {200, s.host().answerNotificationPermission(allow)}; }
    };

    // An answer to a delivered reminder: its identifier and the action chosen. It names the reminder,
    // so it holds whatever the screen did meanwhile; an unknown or answered reminder, or an action its
    // category lacks, changes nothing.
    struct Notification {
        static constexpr std::string_view kName = "notification";
        static constexpr bool kHome = true;
        std::string identifier, answer;

        static Notification parse(const json& j) {
            auto id = j.find("identifier");
            auto action = j.find("answer");
            if (id == j.end() || !id->is_string() || action == j.end() || !action->is_string())
                throw BadField("\"identifier\" and \"answer\" must be strings");
            return {id->get<std::string>(), action->get<std::string>()};
        }
        Result apply(const Scope& s) const { return {200, s.host().respondToNotification(identifier, answer)}; }
    };

    // A hit of the system search the strip offers, by the identifier the index gave it.
    struct SearchHit {
        static constexpr std::string_view kName = "searchHit";
        static constexpr bool kHome = true;
        std::string identifier;
        bool indexed = false;

        static SearchHit parse(const json& j) {
            auto id = j.find("identifier");
            if (id == j.end() || !id->is_string() || id->get_ref<const std::string&>().size() > kMaxIdentifierBytes)
                throw BadField("\"identifier\" must be a string");
            return {id->get<std::string>()};
        }
        // Only an item the index holds can be tapped, as on the device; asked where the request
        // arrived, off the main thread.
        void prepare() {
            auto hooks = ui::searchHooks();
            indexed = hooks && hooks->contains(identifier);
        }
        Result apply(const Scope& s) const {
            if (!indexed) return {200, false};
            ui::UserActivity activity;
            activity.activityType = ui::searchable_item::kActionType;
            activity.userInfo[ui::searchable_item::kIdentifierKey] = identifier;
            return {200, s.host().deliverUserActivity(activity)};
        }
    };

    // A quick action of the app's icon, by what it is (quickActionKey), never by its place.
    struct QuickAction {
        static constexpr std::string_view kName = "quickAction";
        static constexpr bool kHome = true;
        std::string key;

        static QuickAction parse(const json& j) {
            auto id = j.find("key");
            if (id == j.end() || !id->is_string() || id->get_ref<const std::string&>().size() > kMaxIdentifierBytes)
                throw BadField("\"key\" must be a string");
            return {id->get<std::string>()};
        }
        Result apply(const Scope& s) const {
            for (const ui::ShortcutItem& item : ui::Application::shared().shortcutItems()) {
                if (quickActionKey(item) != key) continue;
                ui::ShortcutItem chosen = item;  // the set may change while the action runs
                return {200, s.host().deliverQuickAction(chosen).value_or(true)};
            }
            return {200, false};
        }
    };

    // A tap on the widget's tile, with the tile's link.
    struct Widget {
        static constexpr std::string_view kName = "widget";
        static constexpr bool kHome = true;
        std::string link;

        static Widget parse(const json& j) {
            auto it = j.find("link");
            if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().size() > kMaxIdentifierBytes * 4)
                throw BadField("\"link\" must be a string");
            return {it->get<std::string>()};
        }
        // Only the link of the tile on show, and only the widget's own kind: the app then takes its
        // ordinary route for a received link, brought to the front first.
        Result apply(const Scope& s) const {
            auto hooks = ui::widgetHooks();
            if (!hooks) return {200, false};
            auto tile = hooks->tile();
            if (!tile || tile->placeholder || !tile->link || *tile->link != link ||
                !link.starts_with(kWidgetLinkPrefix))
                return {200, false};
            if (ui::Application::shared().applicationState() != ui::ApplicationState::active) s.host().foreground();
            return {200, s.host().deliverUrl(link)};
        }
    };

    // Every kind the page may send.
    using Any =
        std::variant<Tap, Back, Return, Alert, Type, Replace, Select, Delete, Toggle, Segment, Scroll, Action,
                     LongPress, Menu, PreviewAction, MenuPreview, MenuDismiss, Swipe, Reorder, SwipeDelete, Device,
                     Share, Outside, SheetDown, CancelPicker, Date, Pick, Page, Pan, Mail, Print, Drop, Appearance,
                     Visibility, Camera, CameraAnswer, Permission, Notification, SearchHit, QuickAction, Widget>;

    // The view a kind names by "id", if it names one.
    template <class K>
    static std::optional<std::uint64_t> viewId(const K& kind) {
        if constexpr (requires { kind.id; })
            return kind.id;
        else
            return std::nullopt;
    }

    // The table of parsers by name, made from `Any`.
    struct Entry {
        std::string_view name;
        Any (*parse)(const json&);
        bool home;  // the home strip's: no revision needed, served by serveHomeEvent
    };
    template <class K>
    static Any parseAs(const json& j) {
        return K::parse(j);
    }
    template <class... K>
    static constexpr std::array<Entry, sizeof...(K)> table(const std::variant<K...>*) {
        return {Entry{K::kName, &parseAs<K>, kIsHomeKind<K>}...};
    }
    // The kind of that name on the wire, or none.
    static const Entry* find(std::string_view name);
};

const Shell::EventKinds::Entry* Shell::EventKinds::find(std::string_view name) {
    static constexpr auto kTable = table(static_cast<const Any*>(nullptr));
    auto entry = std::find_if(kTable.begin(), kTable.end(), [&](const Entry& e) { return e.name == name; });
    return entry == kTable.end() ? nullptr : &*entry;
}

struct Shell::Event {
    std::uint64_t rev = 0;  // the revision of the snapshot the person acted on
    EventKinds::Any kind;
};

std::uint64_t Shell::revisionOf(const Event& event) { return event.rev; }

std::shared_ptr<const Shell::Event> Shell::parseEvent(const void* raw, std::string& error) {
    const json& j = *static_cast<const json*>(raw);
    try {
        if (!j.is_object()) throw BadField("an event is an object");
        const std::string type = stringField(j, "type");
        const std::uint64_t rev = idField(j, "rev");
        const EventKinds::Entry* entry = EventKinds::find(type);
        if (!entry) throw BadField("unknown event type");
        return std::make_shared<const Event>(Event{rev, entry->parse(j)});
    } catch (const BadField& bad) {
        error = bad.what();
    } catch (const json::exception&) {
        error = "malformed event";
    }
    return nullptr;
}

std::pair<int, bool> Shell::applyEvent(const Event& event, bool refreshHere) {
    KIT_ASSERT_MAIN_THREAD();
    // Events name what the person saw. One that names an object (a view, a bar item, an alert's
    // action) applies while that object lives, even when the page has not yet seen the latest
    // snapshot: quick taps must not be lost. What is named only by its place (a row index, a point)
    // is found again where it is now, or refused; a kind that names nothing needs the latest snapshot.
    const bool anyRevision =
        std::visit([](const auto& kind) { return kTakenAtAnyRevision<std::decay_t<decltype(kind)>>; }, event.kind);
    // A text edit, a Return or a tap the page sent again (its first answer was lost, or refused) that was
    // applied already is not applied twice.
    const std::string* edit = std::visit(
        [](const auto& kind) -> const std::string* {
            if constexpr (requires { kind.edit; })
                return kind.edit ? &*kind.edit : nullptr;
            else
                return nullptr;
        },
        event.kind);
    const std::string* named = edit;
    if (const auto* tap = std::get_if<EventKinds::Tap>(&event.kind); tap && tap->once) named = &*tap->once;
    if (named && std::find(appliedEdits_.begin(), appliedEdits_.end(), *named) != appliedEdits_.end())
        return {200, true};
    // Text typed while the app takes no touches (a sheet or a screen still on its way out) would find its
    // field out of reach and be dropped; refused as stale, the page sends it again in a moment, in order.
    if (edit && host_.app().isIgnoringInteractionEvents()) return kStale;
    const bool behind = !anyRevision && event.rev != revision();
    const bool namesObject = std::visit(
        [](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, EventKinds::Tap>)
                return kind.id.has_value() || kind.item.has_value();
            else if constexpr (std::is_same_v<K, EventKinds::Alert>)
                return true;
            else
                return EventKinds::viewId(kind).has_value();
        },
        event.kind);
    if (behind && !namesObject) return kStale;
    // A touch while a screen comes or goes reaches neither screen, as on the phone; nor does one made
    // on a snapshot from before the last such change began: the finger aimed at a screen that has left
    // or been covered since.
    const bool touch = std::visit([](const auto& kind) { return kIsTouch<std::decay_t<decltype(kind)>>; }, event.kind);
    if (touch && (!ui::runningTransitions().empty() || event.rev < transitionRevision_)) return kMoving;
    // The held row goes back to where the page showed it before the finger lands: a touch taken while
    // an earlier one settles may follow a reload that moved the rows, with no snapshot since.
    if (touch) keepAnchor();
    const auto id = std::visit([](const auto& kind) { return EventKinds::viewId(kind); }, event.kind);
    EventKinds::Scope scope{*this, id ? targets_.view(*id) : nullptr};
    scope.behind = behind;
    // Text belongs to its field wherever the screen moved: the field that has the keyboard takes an
    // edit that names it, also when the latest snapshot no longer shows it. So does its Return, and a
    // Return for a field that is gone does nothing rather than being refused: there is nothing to press
    // it in, and the page would only send it again.
    const bool isReturn = std::holds_alternative<EventKinds::Return>(event.kind);
    if (id && !scope.view && (edit || isReturn)) {
        auto window = host_.keyWindow();
        auto focused = window ? std::dynamic_pointer_cast<ui::View>(window->firstResponder()) : nullptr;
        if (focused && focused->serial() == *id) scope.view = focused;
    }
    if (id && !scope.view && !isReturn) return kStale;
    // The name is taken before the event runs: applying it may run the loop (a tap settles the screen),
    // and a copy sent again meanwhile must find it taken. A refused event gives its name back.
    if (named) {
        appliedEdits_.push_back(*named);
        if (appliedEdits_.size() > kRememberedEdits) appliedEdits_.pop_front();
    }
    Result result;
    {
        // The snapshots the event's own tasks would take wait for the end of the loop's turn: one
        // snapshot per turn.
        const bool outer = inEvent_;
        inEvent_ = true;
        result = std::visit([&](const auto& kind) { return kind.apply(scope); }, event.kind);
        inEvent_ = outer;
    }
    if (result.first != 200) {
        if (named)
            if (auto it = std::find(appliedEdits_.begin(), appliedEdits_.end(), *named); it != appliedEdits_.end())
                appliedEdits_.erase(it);
        return result;
    }
    // Called outside the loop (a test, the benchmark), the snapshot is taken here; a posted event's
    // comes with the turn's end.
    if (refreshHere) refresh();
    return result;
}

bool Shell::isHomeEvent(const void* raw) {
    const json& j = *static_cast<const json*>(raw);
    if (!j.is_object()) return false;
    auto t = j.find("type");
    if (t == j.end() || !t->is_string()) return false;
    const EventKinds::Entry* entry = EventKinds::find(t->get_ref<const std::string&>());
    return entry && entry->home;
}

// Off the main thread: parsed and prepared here, applied on the main thread; the answer waits for it.
Response Shell::serveHomeEvent(const void* raw) {
    auto answer = [](int status, const json& body) {
        Response r;
        r.status = status;
        r.contentType = "application/json";
        r.body = body.dump();
        return r;
    };
    const json& j = *static_cast<const json*>(raw);
    EventKinds::Any kind;
    try {
        kind = EventKinds::find(j["type"].get_ref<const std::string&>())->parse(j);
    } catch (const BadField& bad) {
        return answer(400, {{"error", bad.what()}});
    }
    std::visit(
        [](auto& k) {
            if constexpr (requires { k.prepare(); }) k.prepare();
        },
        kind);

    std::weak_ptr<int> life = life_;
    auto work = [this, life, kind]() -> std::optional<bool> {
        if (!life.lock()) return std::nullopt;
        const auto turns = rt::MainQueue::shared().turnCount();
        EventKinds::Scope scope{*this, nullptr};
        const Result result = std::visit([&](const auto& k) { return k.apply(scope); }, kind);
        if (rt::MainQueue::shared().turnCount() == turns) refresh();
        return result.second;
    };
    std::optional<bool> ok;
    if (rt::MainQueue::isMainThread()) {
        ok = work();
    } else {
        auto done = std::make_shared<std::promise<std::optional<bool>>>();
        auto result = done->get_future();
        rt::MainQueue::shared().async([done, work] {
            try {
                done->set_value(work());
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        });
        if (result.wait_for(std::chrono::duration<double>(options_.eventSeconds)) == std::future_status::ready)
            ok = result.get();
    }
    if (!ok) return answer(503, {{"error", "the app did not answer"}});
    return answer(200, {{"ok", *ok}, {"rev", revision()}});
}

void Shell::followPages() {
    KIT_ASSERT_MAIN_THREAD();
    // A page that never reported keeps the app where start-up put it; once pages report, they decide.
    bool shown = false, focused = false;
    for (const auto& [id, page] : pages_) {
        shown = shown || page.visible;
        focused = focused || (page.visible && page.focused);
    }
    const auto state = host_.app().applicationState();
    if (!shown) {
        // A camera question nobody can answer any more is answered as refused, so that no caller waits
        // for ever.
        if (pages_.empty() && ui::camera_access::isQuestionShown()) host_.answerCameraPermission(false);
        if (state != ui::ApplicationState::background) host_.background();
    } else if (focused) {
        if (state != ui::ApplicationState::active) host_.foreground();
    } else if (state == ui::ApplicationState::background) {
        host_.enterForeground();
    } else if (state == ui::ApplicationState::active) {
        host_.resignActive();
    }
}

bool Shell::followCameras() {
    KIT_ASSERT_MAIN_THREAD();
    bool camera = false;
    for (const auto& [id, page] : pages_) camera = camera || page.camera;
    ui::Environment env = host_.app().environment();
    if (env.hasCamera == camera) return false;
    env.hasCamera = camera;
    host_.setEnvironment(env);
    return true;
}

}  // namespace plat::web
