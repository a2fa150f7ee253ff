#pragma once
// Controls: states, target-action events, and the button. A tap that hit testing delivers to an
// enabled control sends touch-down, then touch-up-inside and primary-action-triggered.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace plat::ui {

class Label;
class ImageView;

using ControlState = unsigned;
namespace control_state {
constexpr ControlState normal = 0;
constexpr ControlState highlighted = 1u << 0;
constexpr ControlState disabled = 1u << 1;
constexpr ControlState selected = 1u << 2;
}  // namespace control_state

using ControlEvents = unsigned;
namespace control_event {
constexpr ControlEvents touchDown = 1u << 0;
constexpr ControlEvents touchDownRepeat = 1u << 1;
constexpr ControlEvents touchDragInside = 1u << 2;
constexpr ControlEvents touchDragOutside = 1u << 3;
constexpr ControlEvents touchUpInside = 1u << 6;
constexpr ControlEvents touchUpOutside = 1u << 7;
constexpr ControlEvents touchCancel = 1u << 8;
constexpr ControlEvents valueChanged = 1u << 12;
constexpr ControlEvents primaryActionTriggered = 1u << 13;
constexpr ControlEvents editingDidBegin = 1u << 16;
constexpr ControlEvents editingChanged = 1u << 17;
constexpr ControlEvents editingDidEnd = 1u << 18;
constexpr ControlEvents editingDidEndOnExit = 1u << 19;
constexpr ControlEvents allTouchEvents = 0x0FFFu;
constexpr ControlEvents allEditingEvents = 0x000F0000u;
constexpr ControlEvents allEvents = 0xFFFFFFFFu;
}  // namespace control_event

// Where a control puts its content across its width: leading and trailing follow the layout direction.
enum class ContentHorizontalAlignment { center, left, right, fill, leading, trailing };
enum class ContentVerticalAlignment { center, top, bottom, fill };

class Control : public View {
public:
    using Handler = std::function<void(Control& sender)>;

    Control();
    explicit Control(const Rect& frame);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    ControlState state() const;

    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a);
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    // Leading and trailing resolved for the layout direction (fill reads as left).
    ContentHorizontalAlignment effectiveContentHorizontalAlignment() const;

    // Adds the action `name` of `target` (held weakly: once it is gone the action no longer runs) for
    // `events`. Adding the same target and name again adds the events and replaces the handler.
    void addTarget(const std::shared_ptr<void>& target, const std::string& name, Handler action, ControlEvents events);
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, const std::string& name, void (T::*method)(Control&),
                   ControlEvents events) {
        std::weak_ptr<T> weak = target;
        addTarget(
            std::static_pointer_cast<void>(target), name,
            [weak, method](Control& sender) {
                if (auto t = weak.lock()) ((*t).*method)(sender);
            },
            events);
    }
    // An action without a target; it lives as long as the control.
    void addAction(Handler action, ControlEvents events, const std::string& name = {});
    // Removes `events` from the target's action `name` (every action of the target when `name` is
    // empty; every target's when `target` is none). An action left without events is dropped.
    void removeTarget(const void* target, const std::string& name, ControlEvents events = control_event::allEvents);
    // The names of the live actions that run for `event` (of `target` only, when given).
    std::vector<std::string> actionNames(ControlEvents event, const void* target = nullptr) const;
    bool hasActions(ControlEvents event) const { return !actionNames(event).empty(); }
    // Runs every live action registered for any of `events`, in order of registration.
    void sendActions(ControlEvents events);

    bool handleTap(Point p) override;
    const char* className() const override { return "Control"; }

protected:
    bool defaultIsAccessibilityElement() const override { return true; }

private:
    struct Entry {
        const void* key = nullptr;
        std::weak_ptr<void> target;
        std::string name;
        std::shared_ptr<Handler> handler;
        ControlEvents events = 0;
    };
    bool enabled_ = true, selected_ = false, highlighted_ = false;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::center;
    std::vector<Entry> entries_;
};

enum class ButtonType { custom, system, detailDisclosure, infoLight, contactAdd, close };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::system);
    void init() override;

    // Per-state values fall back to the normal state's.
    void setTitle(std::optional<std::string> title, ControlState state = control_state::normal);
    std::optional<std::string> title(ControlState state = control_state::normal) const;
    std::string currentTitle() const;
    void setTitleColor(std::optional<Color> color, ControlState state = control_state::normal);
    std::optional<Color> titleColor(ControlState state = control_state::normal) const;
    // The colour the title is drawn in: set for the state, else the tint (system buttons) or white.
    Color currentTitleColor() const;
    void setImage(ImagePtr image, ControlState state = control_state::normal);
    ImagePtr image(ControlState state = control_state::normal) const;
    ImagePtr currentImage() const;

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    // The content (image, then title) sits inside the bounds less the content insets, placed by the
    // content alignment; the content insets count in the fitting and intrinsic sizes. The title and
    // image insets only move their part from that place (negative values move outwards).
    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const EdgeInsets& insets);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& insets);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const EdgeInsets& insets);
    // Where the title and the image go in the current bounds.
    Rect titleRectForCurrentBounds() const;
    Rect imageRectForCurrentBounds() const;

    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override { return sizeThatFits({}); }
    void layoutSubviews() override { refreshContent(); }
    void tintColorDidChange() override { refreshContent(); }
    std::string visibleText() const override { return currentTitle(); }
    const char* className() const override { return "Button"; }

protected:
    AccessibilityTraits defaultAccessibilityTraits() const override { return accessibility_trait::button; }

private:
    void refreshContent();
    void contentChanged();
    Size titleSize() const;
    Size imageSize() const;
    ButtonType type_;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    std::vector<std::pair<ControlState, std::string>> titles_;
    std::vector<std::pair<ControlState, Color>> titleColors_;
    std::vector<std::pair<ControlState, ImagePtr>> images_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace plat::ui
