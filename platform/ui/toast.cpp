/*
 * Shows short messages on top of a view, one at a time, and keeps further ones waiting in a queue
 * for that view. show() presents a toast or queues it; a timer or hideAll() leads to finish(),
 * which removes it, runs its completion and presents the next. The queues live in one static map
 * keyed by view and refer to views and toasts weakly. The map has no lock and the timers fire on
 * the main queue, so calls belong there.
 */
#include "platform/ui/toast.h"

#include <algorithm>
#include <deque>
#include <map>

#include "platform/runtime/main_queue.h"
#include "platform/ui/label.h"

namespace plat::ui {

// --- Toast view ---

ToastView::ToastView() { setUserInteractionEnabled(false); }

// present() and visibleText() use the labels without a null check, so this must have run before
// either.
void ToastView::init() {
    View::init();
    titleLabel_ = make<Label>();
    messageLabel_ = make<Label>();
    titleLabel_->setNumberOfLines(0);
    messageLabel_->setNumberOfLines(0);
    addSubview(titleLabel_);
    addSubview(messageLabel_);
}

std::string ToastView::visibleText() const {
    std::string t = titleLabel_->text(), m = messageLabel_->text();
    if (t.empty()) return m;
    if (m.empty()) return t;
    return t + "\n" + m;
}

// --- Queue ---

struct ToastQueue {
    struct Pending {
        std::optional<std::string> message, title;
        ToastPosition position;
        double duration;
        ToastStyle style;
        std::function<void()> completion;
    };
    struct Entry {
        std::weak_ptr<View> view;
        std::deque<Pending> waiting;
        std::weak_ptr<ToastView> current;
    };

    static std::map<const View*, Entry>& entries() {
        static std::map<const View*, Entry> map;
        return map;
    }

    // Entries of destroyed views are swept out on each lookup, and their waiting toasts go without
    // running completions. A newly made entry has no view yet and is filled in here.
    static Entry& entryFor(const std::shared_ptr<View>& view) {
        auto& map = entries();
        std::erase_if(map, [](const auto& kv) { return kv.second.view.expired(); });
        auto& e = map[view.get()];
        if (e.view.lock() != view) e = Entry{view, {}, {}};
        return e;
    }

    // A toast counts only while it is still a subview of its view; one removed by other code no
    // longer blocks the next.
    static std::shared_ptr<ToastView> showing(Entry& e) {
        auto t = e.current.lock();
        auto v = e.view.lock();
        return t && v && t->superview() == v ? t : nullptr;
    }

    static void present(const std::shared_ptr<View>& view, Pending p) {
        auto toast = make<ToastView>();
        toast->position_ = p.position;
        toast->duration_ = p.duration;
        toast->completion_ = std::move(p.completion);
        const ToastStyle& s = p.style;
        toast->setBackgroundColor(s.backgroundColor);
        toast->layer().cornerRadius = s.cornerRadius;
        auto& title = toast->titleLabel_;
        auto& message = toast->messageLabel_;
        title->setText(p.title);
        title->setFont(s.titleFont);
        title->setTextColor(s.titleColor);
        title->setTextAlignment(s.titleAlignment);
        message->setText(p.message);
        message->setFont(s.messageFont);
        message->setTextColor(s.messageColor);
        message->setTextAlignment(s.messageAlignment);

        Rect b = view->bounds();
        // The space for text without the padding: a view 400 wide with a share of 0.8 and padding
        // 10 leaves 300. Never negative, even for an empty view.
        double maxWidth = std::max(0.0, b.width() * s.maxWidthPercentage - 2 * s.horizontalPadding);
        // Measured only after text and font are set. A missing text takes no space and no gap.
        Size ts = title->hasText() ? title->sizeThatFits({maxWidth, 0}) : Size{};
        Size ms = message->hasText() ? message->sizeThatFits({maxWidth, 0}) : Size{};
        ts.width = std::min(ts.width, maxWidth);
        ms.width = std::min(ms.width, maxWidth);
        double gap = ts.height > 0 && ms.height > 0 ? s.verticalPadding : 0;
        double w = std::max(ts.width, ms.width) + 2 * s.horizontalPadding;
        double h = std::min(ts.height + gap + ms.height + 2 * s.verticalPadding, b.height() * s.maxHeightPercentage);
        title->setFrame({s.horizontalPadding, s.verticalPadding, w - 2 * s.horizontalPadding, ts.height});
        message->setFrame(
            {s.horizontalPadding, s.verticalPadding + ts.height + gap, w - 2 * s.horizontalPadding, ms.height});
        EdgeInsets safe = view->safeAreaInsets();
        // At the bottom, with height 800, safe inset 34, padding 10 and a toast of 50, y is 706.
        // The centre ignores the safe area.
        double y = p.position == ToastPosition::top      ? safe.top + s.verticalPadding
                   : p.position == ToastPosition::center ? (b.height() - h) / 2
                                                         : b.height() - safe.bottom - s.verticalPadding - h;
        toast->setFrame({b.x() + (b.width() - w) / 2, b.y() + y, w, h});
        view->addSubview(toast);

        entryFor(view).current = toast;
        std::weak_ptr<ToastView> weak = toast;
        // The timer is not cancelled when a toast is hidden early. It then finds the toast gone or
        // without a superview, and finish() does nothing.
        rt::MainQueue::shared().after(std::max(0.0, p.duration), [weak] {
            if (auto t = weak.lock()) finish(t);
        });
    }

    // Takes the toast away, runs its completion and shows the next one waiting for its view.
    static void finish(const std::shared_ptr<ToastView>& toast) {
        // Taken before the removal, which clears it; a second call for the same toast stops at the
        // check below.
        auto view = toast->superview();
        if (!view) return;
        toast->removeFromSuperview();
        // Moved out first, so it runs once. It may itself call show(), which presents at once
        // because this toast is already gone; the waiting ones then stay queued until that toast
        // finishes.
        if (auto done = std::move(toast->completion_)) done();
        auto& e = entryFor(view);
        if (showing(e) || e.waiting.empty()) return;
        Pending next = std::move(e.waiting.front());
        e.waiting.pop_front();
        present(view, std::move(next));
    }
};

namespace toast {

void show(const std::shared_ptr<View>& view, std::optional<std::string> message, std::optional<std::string> title,
          ToastPosition position, double duration, const ToastStyle& style, std::function<void()> completion) {
    // Without a view or any text nothing is shown, and the completion is not called.
    if (!view || (!message && !title)) return;
    ToastQueue::Pending p{std::move(message), std::move(title), position, duration, style, std::move(completion)};
    auto& e = ToastQueue::entryFor(view);
    if (ToastQueue::showing(e)) {
        e.waiting.push_back(std::move(p));
        return;
    }
    ToastQueue::present(view, std::move(p));
}

void hideAll(const std::shared_ptr<View>& view, bool clearQueue) {
    if (!view) return;
    auto& e = ToastQueue::entryFor(view);
    // Must come before finish(), which would otherwise present the next waiting toast. The
    // completions of cleared toasts do not run.
    if (clearQueue) e.waiting.clear();
    if (auto t = ToastQueue::showing(e)) ToastQueue::finish(t);
}

std::shared_ptr<ToastView> current(const std::shared_ptr<View>& view) {
    if (!view) return nullptr;
    return ToastQueue::showing(ToastQueue::entryFor(view));
}

// Counts only the waiting toasts, not the one on screen.
std::size_t queuedCount(const std::shared_ptr<View>& view) {
    if (!view) return 0;
    return ToastQueue::entryFor(view).waiting.size();
}

}  // namespace toast

}  // namespace plat::ui
