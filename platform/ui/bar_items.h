#pragma once
// Bar button items and the navigation item that carries a screen's title and bar items.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/image.h"
#include "platform/ui/serial.h"

namespace plat::ui {

class View;
class NavigationBar;

enum class BarButtonSystemItem {
    done,
    cancel,
    edit,
    save,
    add,
    flexibleSpace,
    fixedSpace,
    compose,
    reply,
    action,
    organize,
    bookmarks,
    search,
    refresh,
    stop,
    camera,
    trash,
    play,
    pause,
    rewind,
    fastForward,
    undo,
    redo,
    close
};
enum class BarButtonItemStyle { plain, done };

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    using Handler = std::function<void(BarButtonItem& sender)>;

    static std::shared_ptr<BarButtonItem> withTitle(std::string title,
                                                    BarButtonItemStyle style = BarButtonItemStyle::plain,
                                                    Handler action = {});
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, Handler action = {});
    static std::shared_ptr<BarButtonItem> withImage(ImagePtr image,
                                                    BarButtonItemStyle style = BarButtonItemStyle::plain,
                                                    Handler action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);
    static std::shared_ptr<BarButtonItem> flexibleSpace() { return withSystemItem(BarButtonSystemItem::flexibleSpace); }
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image) { image_ = std::move(image); }
    BarButtonItemStyle style() const { return style_; }
    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    const std::shared_ptr<View>& customView() const { return customView_; }
    bool isSpace() const;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    const std::optional<Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> tint) { tint_ = std::move(tint); }
    double width() const { return width_; }
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }

    // The text shown: the title, or the system item's word ("Done", "Cancel", ...); empty for icons.
    std::string displayTitle() const;
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    // The set label, else the shown text, else the icon's name ("Add", "Delete", "Camera", "Share", ...).
    std::string accessibilityLabel() const;
    void setAccessibilityLabel(std::optional<std::string> label) { accessibilityLabel_ = std::move(label); }
    const std::string& accessibilityHint() const { return accessibilityHint_; }
    void setAccessibilityHint(std::string hint) { accessibilityHint_ = std::move(hint); }

    // What a tap does: runs the action when the item is enabled. Answers whether it ran.
    bool trigger();
    // Names this item and no other object of the process (the browser shell addresses it by it).
    std::uint64_t serial() const { return serial_; }

private:
    std::uint64_t serial_ = nextSerial();
    std::string title_;
    ImagePtr image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::plain;
    std::optional<BarButtonSystemItem> systemItem_;
    std::shared_ptr<View> customView_;
    bool enabled_ = true;
    std::optional<Color> tint_;
    double width_ = 0;
    long tag_ = 0;
    std::string accessibilityIdentifier_;
    std::optional<std::string> accessibilityLabel_;
    std::string accessibilityHint_;
    Handler action_;
};

using BarButtonItems = std::vector<std::shared_ptr<BarButtonItem>>;

// A screen's title and bar items, shown by the navigation bar while the screen is on top.
class NavigationItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    const std::string& prompt() const { return prompt_; }

    // Left items read from the left edge inwards, right items from the right edge inwards.
    const BarButtonItems& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(BarButtonItems items, bool animated = false);
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const BarButtonItems& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(BarButtonItems items, bool animated = false);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);

    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) { back_ = std::move(item); }
    const std::optional<std::string>& backButtonTitle() const { return backButtonTitle_; }
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides, bool animated = false);
    // With left items, the back button stays only when this is set.
    bool leftItemsSupplementBackButton() const { return supplementBack_; }
    void setLeftItemsSupplementBackButton(bool on) { supplementBack_ = on; }

    // The bar currently showing this item (set by the navigation controller).
    void setShowingBar(const std::shared_ptr<NavigationBar>& bar) { bar_ = bar; }

private:
    void changed();
    std::string title_, prompt_;
    std::shared_ptr<View> titleView_;
    BarButtonItems left_, right_;
    std::shared_ptr<BarButtonItem> back_;
    std::optional<std::string> backButtonTitle_;
    bool hidesBackButton_ = false;
    bool supplementBack_ = false;
    std::weak_ptr<NavigationBar> bar_;
};

}  // namespace plat::ui
