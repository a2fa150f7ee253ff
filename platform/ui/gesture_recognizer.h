#pragma once
// Gesture recognisers attached to views: tap (a number of taps), long press and pan. The host
// simulates the touches. Recognisers compete as on the phone platform: of those that would recognise
// a touch, one does unless their delegates let them recognise together; a recogniser that must wait
// for another to fail recognises only when that one did not; each is asked (its delegate, then its
// view) before it begins; a recognised gesture takes the touch from the views under it, except that a
// single tap on an enabled control goes to the control rather than to recognisers of the views
// around it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace plat::ui {

class View;
class GestureRecognizer;

enum class GestureState { possible, began, changed, ended, cancelled, failed };

// Every member is optional.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer& other) {
        return false;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer& sender)>;
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    // The action `name` of `target`, held weakly: once the target is gone the action no longer runs.
    void addTarget(const std::shared_ptr<void>& target, const std::string& name, Action action);
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, const std::string& name, void (T::*method)(GestureRecognizer&)) {
        std::weak_ptr<T> weak = target;
        addTarget(std::static_pointer_cast<void>(target), name, [weak, method](GestureRecognizer& sender) {
            if (auto t = weak.lock()) ((*t).*method)(sender);
        });
    }
    // An action without a target; it lives as long as the recogniser.
    void addAction(Action action, const std::string& name = {});
    // Every action of `target` (of that name only, when given).
    void removeTarget(const void* target, const std::string& name = {});

    // The view it is attached to.
    std::shared_ptr<View> view() const { return view_.lock(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // The state while its actions run; possible between gestures.
    GestureState state() const { return state_; }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& delegate) { delegate_ = delegate; }
    // This recogniser recognises only once `other` has failed (held weakly).
    void requireToFail(const std::shared_ptr<GestureRecognizer>& other);
    std::vector<std::shared_ptr<GestureRecognizer>> failureRequirements() const;
    // When true (the default), a recognised gesture keeps the touch from the views under it.
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool on) { cancelsTouches_ = on; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Where the touch is, in `view`'s coordinates (none: the window's).
    Point locationInView(const View* view) const;
    virtual const char* className() const = 0;

protected:
    explicit GestureRecognizer(Action action);

private:
    friend class View;
    friend struct GestureDriver;
    struct Entry {
        const void* key = nullptr;
        std::weak_ptr<void> target;
        std::string name;
        std::shared_ptr<Action> action;
    };
    void fire(GestureState state);

    std::weak_ptr<View> view_;
    bool enabled_ = true;
    GestureState state_ = GestureState::possible;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<GestureRecognizer>> requirements_;
    bool cancelsTouches_ = true;
    std::string name_;
    std::vector<Entry> entries_;
    Point location_;  // window coordinates
};

// Recognises a number of taps in a row. A touch held longer than kMaximumPressDuration is no tap.
class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kMaximumPressDuration = 0.75;

    explicit TapGestureRecognizer(Action action = {}) : GestureRecognizer(std::move(action)) {}
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int taps) { taps_ = taps < 1 ? 1 : taps; }
    int numberOfTouchesRequired() const { return touches_; }
    const char* className() const override { return "TapGestureRecognizer"; }

private:
    int taps_ = 1, touches_ = 1;
};

// Begins once a touch has been held for the minimum duration; a touch that moves further than the
// allowable movement first is no long press.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    explicit LongPressGestureRecognizer(Action action = {}) : GestureRecognizer(std::move(action)) {}
    double minimumPressDuration() const { return minimumDuration_; }
    int numberOfTouchesRequired() const { return touches_; }
    const char* className() const override { return "LongPressGestureRecognizer"; }

private:
    double minimumDuration_ = 0.5;
    int touches_ = 1;
};

// Follows a dragging touch: began, changed, ended, with the translation since it began.
class PanGestureRecognizer : public GestureRecognizer {
public:
    // How far a touch moves before a pan begins.
    static constexpr double kHysteresis = 10;

    explicit PanGestureRecognizer(Action action = {}) : GestureRecognizer(std::move(action)) {}
    int minimumNumberOfTouches() const { return minTouches_; }
    int maximumNumberOfTouches() const { return maxTouches_; }
    // In `view`'s coordinate directions (translations do not depend on the view's position).
    Point translationInView(const View* view) const { return translation_; }
    void setTranslation(Point translation, const View* view) { translation_ = translation; }
    // Points per second.
    Point velocityInView(const View* view) const { return velocity_; }
    const char* className() const override { return "PanGestureRecognizer"; }

private:
    friend struct GestureDriver;
    int minTouches_ = 1, maxTouches_ = 10;
    Point translation_, velocity_;
};

}  // namespace plat::ui
