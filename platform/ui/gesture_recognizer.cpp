/*
 * Stores the recognisers' targets and decides who gets a simulated touch. Delivery collects the
 * views from the one hit up to the root, gathers the enabled recognisers that fit the input,
 * settles which of them win, and only then runs their actions. If no winner claims the touch, taps
 * and presses go on to the views themselves. It all happens synchronously within one call, so
 * actions may change views, targets or recognisers while it is under way, and the code holds
 * shared pointers to what it still needs.
 */
#include "platform/ui/gesture_recognizer.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/runtime/log.h"
#include "platform/ui/controls.h"
#include "platform/ui/gesture_internal.h"
#include "platform/ui/transitions.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace plat::ui {

// --- Recogniser ---

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) addAction(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

// Adding the same name again for a living target replaces its action. The expiry check matters
// because a new object may sit at the address of one that is gone. A fresh Action is made instead
// of assigning into the old one, which fire() may be running at that moment.
void GestureRecognizer::addTarget(const std::shared_ptr<void>& target, const std::string& name, Action action) {
    const void* key = target.get();
    for (auto& e : entries_)
        if (e.key == key && e.name == name && !e.target.expired()) {
            e.action = std::make_shared<Action>(std::move(action));
            return;
        }
    entries_.push_back({key, target, name, std::make_shared<Action>(std::move(action))});
}

void GestureRecognizer::addAction(Action action, const std::string& name) {
    entries_.push_back({nullptr, {}, name, std::make_shared<Action>(std::move(action))});
}

// Also sweeps out entries whose target is gone, whichever target was asked for. A null target
// matches the actions added without one.
void GestureRecognizer::removeTarget(const void* target, const std::string& name) {
    std::erase_if(entries_, [&](const Entry& e) {
        return (e.key && e.target.expired()) || (e.key == target && (name.empty() || e.name == name));
    });
}

// Null, the recogniser itself and repeats are ignored. Longer circles are possible and are dealt
// with during delivery.
void GestureRecognizer::requireToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this) return;
    for (auto& r : requirements_)
        if (r.lock() == other) return;
    requirements_.push_back(other);
}

std::vector<std::shared_ptr<GestureRecognizer>> GestureRecognizer::failureRequirements() const {
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    for (auto& r : requirements_)
        if (auto s = r.lock()) out.push_back(s);
    return out;
}

Point GestureRecognizer::locationInView(const View* view) const {
    return view ? view->convertPointFrom(location_, nullptr) : location_;
}

// Collects the actions first and runs them afterwards, so an action may add or remove targets
// without disturbing the loop. One removed meanwhile still runs for this state.
void GestureRecognizer::fire(GestureState state) {
    state_ = state;
    std::vector<std::shared_ptr<Action>> run;
    for (auto& e : entries_)
        if (!e.key || !e.target.expired()) run.push_back(e.action);
    for (auto& a : run)
        if (*a) (*a)(*this);
}

// --- Views ---

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recogniser belongs to one view at a time, so adding it elsewhere moves it. Adding it to
    // the same view again changes nothing, not even its place in the order.
    if (auto old = recognizer->view()) {
        if (old.get() == this) return;
        old->removeGestureRecognizer(recognizer);
    }
    gestureRecognizers_.push_back(recognizer);
    recognizer->view_ = self();
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
    if (it == gestureRecognizers_.end()) return;
    gestureRecognizers_.erase(it);
    recognizer->view_.reset();
}

// --- Delivery ---

struct GestureDriver {
    static bool accepts(const GestureRecognizer& r, const GestureInput& in) {
        // A hold of 0.6 seconds fits both a single-tap recogniser (under 0.75) and a default long
        // press (0.5 or more). Both then become candidates and must compete.
        if (auto tap = dynamic_cast<const TapGestureRecognizer*>(&r)) {
            // A press released early is a tap.
            bool shortPress = in.kind == GestureInput::Kind::longPress &&
                              in.duration < TapGestureRecognizer::kMaximumPressDuration &&
                              tap->numberOfTapsRequired() == 1;
            return ((in.kind == GestureInput::Kind::tap && in.taps == tap->numberOfTapsRequired()) || shortPress) &&
                   in.touches == tap->numberOfTouchesRequired();
        }
        if (auto press = dynamic_cast<const LongPressGestureRecognizer*>(&r))
            return in.kind == GestureInput::Kind::longPress && in.duration >= press->minimumPressDuration() &&
                   in.touches == press->numberOfTouchesRequired();
        // The distance is measured in a straight line, so a move of (6, 8) is exactly 10 and just
        // enough.
        if (auto pan = dynamic_cast<const PanGestureRecognizer*>(&r))
            return in.kind == GestureInput::Kind::pan &&
                   std::hypot(in.translation.x, in.translation.y) >= PanGestureRecognizer::kHysteresis &&
                   in.touches >= pan->minimumNumberOfTouches() && in.touches <= pan->maximumNumberOfTouches();
        return false;
    }

    // A yes from either delegate is enough. Each is asked with its own recogniser as the first
    // argument.
    static bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) {
        auto da = a.delegate();
        if (da && da->gestureRecognizerShouldRecognizeSimultaneously(a, b)) return true;
        auto db = b.delegate();
        return db && db->gestureRecognizerShouldRecognizeSimultaneously(b, a);
    }

    static bool shouldBegin(GestureRecognizer& r) {
        if (auto d = r.delegate(); d && !d->gestureRecognizerShouldBegin(r)) return false;
        auto v = r.view();
        return !v || v->gestureRecognizerShouldBegin(r);
    }

    // Plays the whole gesture in one go. A pan by (40, 0) without a duration counts as 0.25
    // seconds, so its velocity is 160; it begins at 20, then changes and ends at 40. The extra
    // reference keeps the recogniser alive if an action drops the last other one.
    static void run(GestureRecognizer& r, const GestureInput& in, Point start) {
        auto keep = r.shared_from_this();
        r.location_ = start;
        if (auto pan = dynamic_cast<PanGestureRecognizer*>(&r)) {
            double seconds = in.duration > 0 ? in.duration : 0.25;
            pan->velocity_ = {in.translation.x / seconds, in.translation.y / seconds};
            pan->translation_ = {in.translation.x / 2, in.translation.y / 2};
            r.location_ = {start.x + in.translation.x / 2, start.y + in.translation.y / 2};
            r.fire(GestureState::began);
            pan->translation_ = in.translation;
            r.location_ = {start.x + in.translation.x, start.y + in.translation.y};
            r.fire(GestureState::changed);
            r.fire(GestureState::ended);
            pan->velocity_ = {};
        } else if (dynamic_cast<LongPressGestureRecognizer*>(&r)) {
            r.fire(GestureState::began);
            r.fire(GestureState::ended);
        } else {
            r.fire(GestureState::ended);
        }
        r.state_ = GestureState::possible;
    }

    static TouchResult deliver(const std::shared_ptr<Window>& window, Point p, const GestureInput& in) {
        TouchResult result;
        if (!window) return result;
        auto hit = window->hitTest(p);
        if (!hit) return result;
        // Runs from the hit view outwards. That order ranks the recognisers and later the views'
        // own handling.
        std::vector<std::shared_ptr<View>> chain;
        for (auto v = hit; v; v = v->superview()) chain.push_back(v);

        // A single tap on an enabled control is the control's, not its surroundings'.
        std::size_t controlDepth = chain.size();
        if (in.kind == GestureInput::Kind::tap && in.taps == 1 && in.touches == 1)
            for (std::size_t i = 0; i < chain.size(); ++i)
                if (auto c = dynamic_cast<Control*>(chain[i].get()); c && c->isEnabled()) {
                    controlDepth = i;
                    break;
                }

        std::vector<std::shared_ptr<GestureRecognizer>> candidates;
        for (std::size_t i = 0; i < chain.size(); ++i)
            for (auto& r : chain[i]->gestureRecognizers()) {
                if (!r->isEnabled() || !accepts(*r, in)) continue;
                if (i > controlDepth && dynamic_cast<TapGestureRecognizer*>(r.get())) continue;
                candidates.push_back(r);
            }

        enum class Outcome { unknown, resolving, recognized, failed };
        std::map<const GestureRecognizer*, Outcome> outcome;
        std::vector<std::shared_ptr<GestureRecognizer>> recognized;
        // A required recogniser that is not a candidate cannot recognise this input and so counts
        // as failed. A single tap waiting for a double tap therefore fires at once on an input of
        // one tap.
        auto isCandidate = [&](const GestureRecognizer* r) {
            return std::any_of(candidates.begin(), candidates.end(), [&](auto& c) { return c.get() == r; });
        };
        std::function<Outcome(const std::shared_ptr<GestureRecognizer>&)> resolve =
            [&](const std::shared_ptr<GestureRecognizer>& r) -> Outcome {
            // The reference survives the recursive calls below, because inserting into a std::map
            // does not move its elements.
            auto& o = outcome[r.get()];
            if (o == Outcome::recognized || o == Outcome::failed) return o;
            // Breaks a circle by telling the asker that this one failed, without storing that. If
            // A and B wait for each other and A comes first, B sees A as failed and may win, and A
            // then fails.
            if (o == Outcome::resolving) {
                APPLOG_WARN("ui: gesture recognisers wait for each other to fail ({})", r->className());
                return Outcome::failed;
            }
            o = Outcome::resolving;
            Outcome result = Outcome::recognized;
            for (auto& f : r->failureRequirements())
                if (isCandidate(f.get()) && resolve(f) == Outcome::recognized) result = Outcome::failed;
            // A newcomer must get along with every winner so far; one refusal is enough to fail
            // it.
            if (result == Outcome::recognized)
                for (auto& w : recognized)
                    if (!simultaneous(*r, *w)) result = Outcome::failed;
            // Asked last, so delegates and views hear only about recognisers that would otherwise
            // win. A refusal here leaves the touch open to later candidates.
            if (result == Outcome::recognized && !shouldBegin(*r)) result = Outcome::failed;
            outcome[r.get()] = result;
            if (result == Outcome::recognized) recognized.push_back(r);
            return result;
        };
        // Candidates run from the hit view outwards and, within a view, in the order they were
        // added, so the inner one wins unless a failure requirement says otherwise.
        for (auto& c : candidates) resolve(c);

        bool cancels = false;
        for (auto& r : recognized) {
            run(*r, in, p);
            // Read after the actions have run, so an action can still change the setting. One
            // winner that cancels is enough to keep the touch from the views.
            cancels = cancels || r->cancelsTouchesInView();
        }
        result.recognized = !recognized.empty();
        if (cancels || in.kind == GestureInput::Kind::pan) return result;
        // Each tap is offered afresh from the hit view upwards until a view takes it, so a double
        // tap can reach the same view twice. A long press makes at least one round.
        for (int t = 0; t < std::max(1, in.taps); ++t)
            for (auto& v : chain)
                if (v->handleTap(v->convertPointFrom(p, nullptr))) {
                    result.viewHandled = true;
                    break;
                }
        return result;
    }
};

TouchResult deliverTouch(const std::shared_ptr<Window>& window, Point windowPoint, const GestureInput& input) {
    // While a screen comes or goes, a finger reaches neither: one is not in place, the other is leaving.
    if (!runningTransitions().empty()) return {};
    // A null window or a point that hits no view gives the same empty result as a touch during a
    // transition.
    return GestureDriver::deliver(window, windowPoint, input);
}

}  // namespace plat::ui
