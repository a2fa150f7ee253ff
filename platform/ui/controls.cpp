/*
 * Turns a control's flags and registered actions into behaviour, and draws a button from values
 * kept per state. A tap flips the highlight and sends events; sending first collects the matching
 * handlers, then runs them, so a handler may change the registrations meanwhile. The button's
 * setters end in one refresh, which pushes the values for the current state into a label and an
 * image view and places both. That refresh does nothing until init() has built the two views.
 */
#include "platform/ui/controls.h"

#include <algorithm>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace plat::ui {

namespace {
// Matches the whole state, not single bits: a value stored for selected (4) isn't found for
// selected and highlighted (5), and the callers then fall back to normal. The pointer leads into
// the vector, so it holds only until the next store().
template <class T>
const T* lookup(const std::vector<std::pair<ControlState, T>>& v, ControlState s) {
    for (const auto& [state, value] : v)
        if (state == s) return &value;
    return nullptr;
}
// Keeps at most one entry per state by erasing the old one before appending. An empty `value`
// therefore just removes the entry, which brings the fallback to normal back.
template <class T>
void store(std::vector<std::pair<ControlState, T>>& v, ControlState s, std::optional<T> value) {
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& p) { return p.first == s; });
    if (it != v.end()) v.erase(it);
    if (value) v.emplace_back(s, std::move(*value));
}
}  // namespace

// --- Control ---

Control::Control() = default;
Control::Control(const Rect& frame) : View(frame) {}

// The flags combine: a disabled, selected control gives 2 | 4 = 6.
ControlState Control::state() const {
    ControlState s = control_state::normal;
    if (highlighted_) s |= control_state::highlighted;
    if (!enabled_) s |= control_state::disabled;
    if (selected_) s |= control_state::selected;
    return s;
}

void Control::addTarget(const std::shared_ptr<void>& target, const std::string& name, Handler action,
                        ControlEvents events) {
    const void* key = target.get();
    for (auto& e : entries_) {
        // The expiry check matters because a new object can get the address of a destroyed one;
        // without it, the new target would be merged into the dead entry and its action would
        // never run. Entries with a null target have nothing to expire and match by name alone.
        if (e.key == key && e.name == name && (key == nullptr || !e.target.expired())) {
            e.events |= events;
            e.handler = std::make_shared<Handler>(std::move(action));
            return;
        }
    }
    Entry e;
    e.key = key;
    e.target = target;
    e.name = name;
    e.handler = std::make_shared<Handler>(std::move(action));
    e.events = events;
    entries_.push_back(std::move(e));
}

// Always appends, so adding the same name twice runs both handlers. The key stays null, which
// exempts the entry from the expiry checks.
void Control::addAction(Handler action, ControlEvents events, const std::string& name) {
    Entry e;
    e.name = name;
    e.handler = std::make_shared<Handler>(std::move(action));
    e.events = events;
    entries_.push_back(std::move(e));
}

void Control::removeTarget(const void* target, const std::string& name, ControlEvents events) {
    for (auto& e : entries_)
        if ((target == nullptr || e.key == target) && (name.empty() || e.name == name)) e.events &= ~events;
    // Also sweeps out entries whose target is gone, whichever target was asked for. Entries with a
    // null key stay until they have no events left.
    std::erase_if(entries_, [](const Entry& e) { return e.events == 0 || (e.key && e.target.expired()); });
}

std::vector<std::string> Control::actionNames(ControlEvents event, const void* target) const {
    std::vector<std::string> out;
    for (const auto& e : entries_) {
        if (!(e.events & event)) continue;
        if (e.key && e.target.expired()) continue;
        if (target && e.key != target) continue;
        out.push_back(e.name);
    }
    return out;
}

void Control::sendActions(ControlEvents events) {
    auto keep = shared_from_this();  // an action may remove the control from its superview
    // Sharing the handlers keeps each one alive while it runs, even if an action removes or
    // replaces its own entry. The set is fixed here: an action added during the run waits for the
    // next send, and one removed during it still runs.
    std::vector<std::shared_ptr<Handler>> run;
    for (const auto& e : entries_) {
        if (!(e.events & events)) continue;
        if (e.key && e.target.expired()) continue;
        run.push_back(e.handler);
    }
    for (auto& h : run)
        if (*h) (*h)(*this);
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
    if (hAlign_ == a) return;
    hAlign_ = a;
    setNeedsLayout();
}

ContentHorizontalAlignment Control::effectiveContentHorizontalAlignment() const {
    bool rtl = traitCollection().layoutDirection == LayoutDirection::rightToLeft;
    switch (hAlign_) {
        case ContentHorizontalAlignment::leading:
            return rtl ? ContentHorizontalAlignment::right : ContentHorizontalAlignment::left;
        case ContentHorizontalAlignment::trailing:
            return rtl ? ContentHorizontalAlignment::left : ContentHorizontalAlignment::right;
        case ContentHorizontalAlignment::fill: return ContentHorizontalAlignment::left;
        default: return hAlign_;
    }
}

bool Control::handleTap(Point) {
    // A disabled control lets the tap travel on to its superview.
    if (!enabled_) return false;
    // sendActions() holds the control only until it returns, and the highlight is still to be
    // reset after touch-down.
    auto keep = shared_from_this();
    setHighlighted(true);
    sendActions(control_event::touchDown);
    setHighlighted(false);
    // Both events go in one call, so an action registered for both runs once per tap. The
    // highlight is already off by then, whereas touch-down actions see it on.
    sendActions(control_event::touchUpInside | control_event::primaryActionTriggered);
    return true;
}

// --- Button ---

Button::Button(ButtonType type) : type_(type) {}

void Button::init() {
    Control::init();
    titleLabel_ = make<Label>();
    imageView_ = make<ImageView>();
    imageView_->setDrawsAutomaticAsTemplate(type_ != ButtonType::custom);
    addSubview(imageView_);
    addSubview(titleLabel_);
    refreshContent();
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    store(titles_, state, std::move(title));
    refreshContent();
}

std::optional<std::string> Button::title(ControlState state) const {
    if (auto t = lookup(titles_, state)) return *t;
    if (auto t = lookup(titles_, control_state::normal)) return *t;
    return std::nullopt;
}

std::string Button::currentTitle() const { return title(state()).value_or(std::string()); }

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    store(titleColors_, state, std::move(color));
    refreshContent();
}

std::optional<Color> Button::titleColor(ControlState state) const {
    if (auto c = lookup(titleColors_, state)) return *c;
    if (auto c = lookup(titleColors_, control_state::normal)) return *c;
    return std::nullopt;
}

// A colour set for normal also wins while the button is disabled, since titleColor() falls back to
// it; the grey appears only when neither state has a colour.
Color Button::currentTitleColor() const {
    if (auto c = titleColor(state())) return *c;
    if (type_ == ButtonType::custom) return Color::whiteColor();
    return isEnabled() ? tintColor() : Color::systemGray();
}

void Button::setImage(ImagePtr image, ControlState state) {
    // A null image must remove the entry: stored as a value, it would be found by lookup() and
    // hide the normal image.
    store(images_, state, image ? std::optional<ImagePtr>(std::move(image)) : std::nullopt);
    refreshContent();
}

ImagePtr Button::image(ControlState state) const {
    if (auto i = lookup(images_, state)) return *i;
    if (auto i = lookup(images_, control_state::normal)) return *i;
    return nullptr;
}

ImagePtr Button::currentImage() const { return image(state()); }

void Button::setEnabled(bool enabled) {
    // The flag has to change first, because refreshContent() picks its values by state().
    Control::setEnabled(enabled);
    refreshContent();
}

void Button::setSelected(bool selected) {
    Control::setSelected(selected);
    refreshContent();
}

void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    refreshContent();
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
    if (contentInsets_ == insets) return;
    contentInsets_ = insets;
    contentChanged();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
    if (titleInsets_ == insets) return;
    titleInsets_ = insets;
    contentChanged();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
    if (imageInsets_ == insets) return;
    imageInsets_ = insets;
    contentChanged();
}

void Button::contentChanged() {
    invalidateIntrinsicContentSize();
    refreshContent();
}

Size Button::titleSize() const { return titleLabel_ ? titleLabel_->sizeThatFits({}) : Size{}; }

Size Button::imageSize() const {
    auto image = currentImage();
    return image ? image->size() : Size{};
}

namespace {
// Places a part of `size` in `area` (the content rectangle) beside its neighbours: `offset` is where the
// part starts within the run of content `total` wide. Then the part's own insets move it.
Rect placePart(const Rect& area, double total, double offset, Size size, const EdgeInsets& insets,
               ContentHorizontalAlignment h, ContentVerticalAlignment v) {
    // With an area from 0 to 100, an image 20 wide and a title 50 wide, `total` is 70. Image and
    // title start at 0 and 20 on the left, 30 and 50 on the right, 15 and 35 in the centre. At a
    // side only that side's inset counts; centred, a left inset of 10 moves the part by 5.
    double x;
    switch (h) {
        case ContentHorizontalAlignment::left: x = area.minX() + offset + insets.left; break;
        case ContentHorizontalAlignment::right: x = area.maxX() - total + offset - insets.right; break;
        default: x = area.midX() - total / 2 + offset + (insets.left - insets.right) / 2; break;
    }
    double y;
    switch (v) {
        case ContentVerticalAlignment::top: y = area.minY() + insets.top; break;
        case ContentVerticalAlignment::bottom: y = area.maxY() - size.height - insets.bottom; break;
        // Fill lands here too and is centred without stretching the part.
        default: y = area.midY() - size.height / 2 + (insets.top - insets.bottom) / 2; break;
    }
    return {x, y, size.width, size.height};
}

Rect contentArea(const Rect& bounds, const EdgeInsets& in) {
    return {bounds.x() + in.left, bounds.y() + in.top, bounds.width() - in.left - in.right,
            bounds.height() - in.top - in.bottom};
}
}  // namespace

Rect Button::imageRectForCurrentBounds() const {
    Size is = imageSize(), ts = titleSize();
    return placePart(contentArea(bounds(), contentInsets_), is.width + ts.width, 0, is, imageInsets_,
                     effectiveContentHorizontalAlignment(), contentVerticalAlignment());
}

Rect Button::titleRectForCurrentBounds() const {
    Size is = imageSize(), ts = titleSize();
    // The title starts where the image ends, with no gap, and stays to its right in either layout
    // direction.
    return placePart(contentArea(bounds(), contentInsets_), is.width + ts.width, is.width, ts, titleInsets_,
                     effectiveContentHorizontalAlignment(), contentVerticalAlignment());
}

void Button::refreshContent() {
    if (!titleLabel_) return;
    auto t = title(state());
    // The text must be set before the frames are computed, as titleSize() measures the label
    // itself.
    titleLabel_->setText(t);
    titleLabel_->setTextColor(currentTitleColor());
    imageView_->setImage(currentImage());
    imageView_->setFrame(imageRectForCurrentBounds());
    titleLabel_->setFrame(titleRectForCurrentBounds());
}

// Ignores the size offered. A 50 by 20 title with a 20 by 24 image and content insets of 10 all
// round gives 70 + 20 = 90 wide and 30 + 4 + 20 = 54 high; an empty button without insets gives 30
// by 34.
Size Button::sizeThatFits(Size) const {
    Size ts = titleSize(), is = imageSize();
    // The content side by side; an empty button keeps a small touch width. Never shorter than a
    // comfortable touch target.
    double width = ts.width + is.width;
    if (width <= 0) width = 30;
    double height = std::max({ts.height, is.height, 30.0}) + 4;
    return {width + contentInsets_.left + contentInsets_.right, height + contentInsets_.top + contentInsets_.bottom};
}

}  // namespace plat::ui
