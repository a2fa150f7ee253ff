#pragma once
// Context menus: menus of actions and submenus, the configuration a long press asks for (a preview
// provider and an action provider), and the animator handed over when the user taps the preview.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/image.h"
#include "platform/ui/index_path.h"

namespace plat::ui {

class ViewController;
class View;
class Window;
class MenuAction;

using MenuAttributes = unsigned;
namespace menu_attribute {
constexpr MenuAttributes none = 0;
constexpr MenuAttributes disabled = 1u << 0;
constexpr MenuAttributes destructive = 1u << 1;
constexpr MenuAttributes hidden = 1u << 2;
}  // namespace menu_attribute

using MenuOptions = unsigned;
namespace menu_option {
constexpr MenuOptions none = 0;
// The children are shown as a section of the parent menu instead of a submenu.
constexpr MenuOptions displayInline = 1u << 0;
constexpr MenuOptions destructive = 1u << 1;
constexpr MenuOptions singleSelection = 1u << 5;
}  // namespace menu_option

enum class MenuElementState { off, on, mixed };

class MenuElement {
public:
    virtual ~MenuElement() = default;
    const std::string& title() const { return title_; }
    const ImagePtr& image() const { return image_; }
    virtual bool isMenu() const = 0;

protected:
    MenuElement(std::string title, ImagePtr image) : title_(std::move(title)), image_(std::move(image)) {}

private:
    std::string title_;
    ImagePtr image_;
};

using MenuElementPtr = std::shared_ptr<MenuElement>;

class MenuAction : public MenuElement {
public:
    using Handler = std::function<void(MenuAction&)>;

    static std::shared_ptr<MenuAction> create(std::string title, ImagePtr image, std::string identifier,
                                              Handler handler, MenuAttributes attributes = menu_attribute::none);

    const std::string& identifier() const { return identifier_; }
    MenuAttributes attributes() const { return attributes_; }
    bool isDestructive() const { return attributes_ & menu_attribute::destructive; }
    bool isEnabled() const { return !(attributes_ & (menu_attribute::disabled | menu_attribute::hidden)); }
    MenuElementState state() const { return state_; }
    // Runs the handler (nothing without one).
    void perform();
    bool isMenu() const override { return false; }

    MenuAction(std::string title, ImagePtr image, std::string identifier, Handler handler, MenuAttributes attributes);

private:
    std::string identifier_;
    Handler handler_;
    MenuAttributes attributes_;
    MenuElementState state_ = MenuElementState::off;
};

class Menu : public MenuElement {
public:
    static std::shared_ptr<Menu> create(std::string title, ImagePtr image = nullptr, std::string identifier = {},
                                        MenuOptions options = menu_option::none,
                                        std::vector<MenuElementPtr> children = {});

    const std::string& identifier() const { return identifier_; }
    MenuOptions options() const { return options_; }
    bool isInline() const { return options_ & menu_option::displayInline; }
    const std::vector<MenuElementPtr>& children() const { return children_; }
    bool isMenu() const override { return true; }

    // Depth first through the submenus, in order; none when there is no such action.
    std::shared_ptr<MenuAction> actionWithIdentifier(const std::string& identifier) const;
    std::shared_ptr<MenuAction> actionWithTitle(const std::string& title) const;
    // Every action of the menu and its submenus, in the order a user reads them.
    std::vector<std::shared_ptr<MenuAction>> allActions() const;
    std::shared_ptr<Menu> submenuWithIdentifier(const std::string& identifier) const;

    Menu(std::string title, ImagePtr image, std::string identifier, MenuOptions options,
         std::vector<MenuElementPtr> children);

private:
    std::string identifier_;
    MenuOptions options_;
    std::vector<MenuElementPtr> children_;
};

// What a long press asks for. The preview provider gives a controller to preview (none: the pressed
// view itself is previewed); the action provider gives the menu from the system's suggestions.
class ContextMenuConfiguration {
public:
    using PreviewProvider = std::function<std::shared_ptr<ViewController>()>;
    using ActionProvider = std::function<std::shared_ptr<Menu>(const std::vector<MenuElementPtr>& suggested)>;

    static std::shared_ptr<ContextMenuConfiguration> create(std::optional<std::string> identifier,
                                                            PreviewProvider previewProvider,
                                                            ActionProvider actionProvider);

    const std::optional<std::string>& identifier() const { return identifier_; }
    const PreviewProvider& previewProvider() const { return previewProvider_; }
    const ActionProvider& actionProvider() const { return actionProvider_; }

    ContextMenuConfiguration(std::optional<std::string> identifier, PreviewProvider previewProvider,
                             ActionProvider actionProvider);

private:
    std::optional<std::string> identifier_;
    PreviewProvider previewProvider_;
    ActionProvider actionProvider_;
};

enum class PreviewCommitStyle { dismiss, pop };

// Handed to the will-perform-preview call when the user taps the preview. Animations run at once;
// completions run at the next turn of the main loop, after the menu has closed.
class PreviewCommitAnimator {
public:
    explicit PreviewCommitAnimator(std::shared_ptr<ViewController> preview) : preview_(std::move(preview)) {}

    const std::shared_ptr<ViewController>& previewViewController() const { return preview_; }
    void addAnimations(std::function<void()> animations) { animations_.push_back(std::move(animations)); }
    void addCompletion(std::function<void()> completion) { completions_.push_back(std::move(completion)); }

    // Driver side.
    void runAnimations();
    void scheduleCompletions();

private:
    std::shared_ptr<ViewController> preview_;
    PreviewCommitStyle style_ = PreviewCommitStyle::pop;
    std::vector<std::function<void()>> animations_, completions_;
};

enum class PreviewActionStyle { defaultStyle, selected, destructive };

// An action a preview offers for itself (ViewController::previewActionItems()), shown with a preview
// that has no menu beside it.
// The handler gets the preview it belongs to.
class PreviewAction {
public:
    using Handler = std::function<void(PreviewAction&, ViewController& preview)>;

    static std::shared_ptr<PreviewAction> create(std::string title, PreviewActionStyle style, Handler handler);
    PreviewAction(std::string title, PreviewActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

    const std::string& title() const { return title_; }
    PreviewActionStyle style() const { return style_; }
    void perform(ViewController& preview);

private:
    std::string title_;
    PreviewActionStyle style_;
    Handler handler_;
};

// A context menu on screen: what was asked for, the menu and the preview that were built from it, and
// the row (or item) it was opened on.
struct ShownContextMenu {
    std::shared_ptr<ContextMenuConfiguration> configuration;
    std::shared_ptr<Menu> menu;               // none: the preview alone
    std::shared_ptr<ViewController> preview;  // none: the pressed view is previewed
    std::weak_ptr<View> previewedView;        // the cell that was pressed
    IndexPath indexPath;
    // The preview's own actions, asked for once when it opened without a menu (a menu replaces them).
    std::vector<std::shared_ptr<PreviewAction>> previewActions;
    // The window layer that holds the preview's view while the menu is open.
    std::shared_ptr<View> previewLayer;
};

// How the page draws an open menu beside its preview, in points: the room the preview leaves for it.
constexpr double kContextMenuRowHeight = 40;   // one action
constexpr double kContextMenuHeadHeight = 24;  // the title of a submenu shown in place
constexpr double kContextMenuPadding = 6;      // above the first row and below the last
constexpr double kContextMenuGap = 8;          // between the row, the preview, the menu and the screen's edges
constexpr double kContextMenuCornerRadius = 13;

// Driver side, for the views that open context menus.
namespace context_menu_driver {
// Asks the configuration for its preview and menu and puts the preview on screen in `window`, near
// `source` (window coordinates), at its preferred content size, below or above `source` with room for
// the menu (cut to fit the window); it appears. A preview provider or a
// preview that throws while loading its view, or a preview already shown elsewhere, leaves no preview:
// the pressed view itself is shown. While the preview shows, a tap on it runs `onTapPreview` and a tap
// beside it `onTapOutside`.
std::shared_ptr<ShownContextMenu> open(const std::shared_ptr<ContextMenuConfiguration>& configuration,
                                       const std::shared_ptr<Window>& window, const Rect& source,
                                       std::function<void()> onTapPreview = {},
                                       std::function<void()> onTapOutside = {});
// Takes the preview off screen (it disappears). Safe to call more than once.
void close(ShownContextMenu& shown);
}  // namespace context_menu_driver

}  // namespace plat::ui
