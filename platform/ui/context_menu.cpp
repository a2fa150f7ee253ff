#include "platform/ui/context_menu.h"

#include <algorithm>
#include <exception>

#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/transition_internal.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace plat::ui {

// --- Actions ---

MenuAction::MenuAction(std::string title, ImagePtr image, std::string identifier, Handler handler,
                       MenuAttributes attributes)
    : MenuElement(std::move(title), std::move(image)),
      identifier_(std::move(identifier)),
      handler_(std::move(handler)),
      attributes_(attributes) {}

std::shared_ptr<MenuAction> MenuAction::create(std::string title, ImagePtr image, std::string identifier,
                                               Handler handler, MenuAttributes attributes) {
    return std::make_shared<MenuAction>(std::move(title), std::move(image), std::move(identifier), std::move(handler),
                                        attributes);
}

void MenuAction::perform() {
    if (!handler_) return;
    auto handler = handler_;  // the handler may replace itself
    handler(*this);
}

// --- Menus ---

Menu::Menu(std::string title, ImagePtr image, std::string identifier, MenuOptions options,
           std::vector<MenuElementPtr> children)
    : MenuElement(std::move(title), std::move(image)),
      identifier_(std::move(identifier)),
      options_(options),
      children_(std::move(children)) {
    std::erase(children_, nullptr);
}

std::shared_ptr<Menu> Menu::create(std::string title, ImagePtr image, std::string identifier, MenuOptions options,
                                   std::vector<MenuElementPtr> children) {
    return std::make_shared<Menu>(std::move(title), std::move(image), std::move(identifier), options,
                                  std::move(children));
}

std::vector<std::shared_ptr<MenuAction>> Menu::allActions() const {
    std::vector<std::shared_ptr<MenuAction>> out;
    for (const auto& child : children_) {
        if (child->isMenu()) {
            auto sub = std::static_pointer_cast<Menu>(child)->allActions();
            out.insert(out.end(), sub.begin(), sub.end());
        } else {
            out.push_back(std::static_pointer_cast<MenuAction>(child));
        }
    }
    return out;
}

std::shared_ptr<MenuAction> Menu::actionWithIdentifier(const std::string& identifier) const {
    for (auto& a : allActions())
        if (a->identifier() == identifier) return a;
    return nullptr;
}

std::shared_ptr<MenuAction> Menu::actionWithTitle(const std::string& title) const {
    for (auto& a : allActions())
        if (a->title() == title) return a;
    return nullptr;
}

std::shared_ptr<Menu> Menu::submenuWithIdentifier(const std::string& identifier) const {
    for (const auto& child : children_) {
        if (!child->isMenu()) continue;
        auto sub = std::static_pointer_cast<Menu>(child);
        if (sub->identifier() == identifier) return sub;
        if (auto deeper = sub->submenuWithIdentifier(identifier)) return deeper;
    }
    return nullptr;
}

// --- Configuration ---

ContextMenuConfiguration::ContextMenuConfiguration(std::optional<std::string> identifier,
                                                   PreviewProvider previewProvider, ActionProvider actionProvider)
    : identifier_(std::move(identifier)),
      previewProvider_(std::move(previewProvider)),
      actionProvider_(std::move(actionProvider)) {}

std::shared_ptr<ContextMenuConfiguration> ContextMenuConfiguration::create(std::optional<std::string> identifier,
                                                                           PreviewProvider previewProvider,
                                                                           ActionProvider actionProvider) {
    return std::make_shared<ContextMenuConfiguration>(std::move(identifier), std::move(previewProvider),
                                                      std::move(actionProvider));
}

// --- Preview commit ---

void PreviewCommitAnimator::runAnimations() {
    auto animations = std::move(animations_);
    animations_.clear();
    for (auto& a : animations)
        if (a) a();
}

void PreviewCommitAnimator::scheduleCompletions() {
    auto completions = std::move(completions_);
    completions_.clear();
    for (auto& c : completions)
        if (c) rt::MainQueue::shared().async(std::move(c));
}

// --- Preview actions ---

std::shared_ptr<PreviewAction> PreviewAction::create(std::string title, PreviewActionStyle style, Handler handler) {
    return std::make_shared<PreviewAction>(std::move(title), style, std::move(handler));
}

void PreviewAction::perform(ViewController& preview) {
    if (!handler_) return;
    auto handler = handler_;
    handler(*this, preview);
}

// --- Hosting the preview ---

namespace {

// The window layer above everything else that holds a context menu's preview. It takes every tap: one
// on the preview commits it, one beside it closes the menu; nothing below is reached.
class ContextMenuPreviewLayer : public View {
public:
    std::shared_ptr<View> hitTest(Point p) override {
        if (isHidden() || !isUserInteractionEnabled() || !pointInside(p)) return nullptr;
        return self();
    }
    bool handleTap(Point p) override {
        bool onPreview = false;
        for (auto& s : subviews())
            if (s->frame().contains(p)) onPreview = true;
        auto action = onPreview ? onTapPreview : onTapOutside;
        if (action) action();
        return true;
    }
    const char* className() const override { return "ContextMenuPreview"; }
    std::function<void()> onTapPreview, onTapOutside;
};

// The room the menu beside the preview takes: a row for each action shown (a submenu not shown inline
// is one row with its title above its own rows), and the preview's actions.
double menuHeight(const std::shared_ptr<Menu>& menu, std::size_t previewActions) {
    std::size_t rows = previewActions, heads = 0;
    std::function<void(const Menu&)> count = [&](const Menu& m) {
        for (const auto& e : m.children()) {
            if (!e) continue;
            if (e->isMenu()) {
                const auto& sub = static_cast<const Menu&>(*e);
                if (!sub.isInline()) ++heads;
                count(sub);
            } else if (!(static_cast<const MenuAction&>(*e).attributes() & menu_attribute::hidden)) {
                ++rows;
            }
        }
    };
    if (menu) count(*menu);
    if (rows == 0 && heads == 0) return 0;
    return kContextMenuRowHeight * static_cast<double>(rows) + kContextMenuHeadHeight * static_cast<double>(heads) +
           2 * kContextMenuPadding;
}

// Where the preview goes, as on the phone: below the pressed row with the menu under it when both fit
// there, else above the row with the menu between them, else as low as both fit inside the window's
// safe area (over the row). Taller than the room, the preview is cut to fit; it is centred on the row
// across.
Rect previewFrame(Size size, const Rect& source, const Rect& window, const EdgeInsets& safe, double menu) {
    const double m = kContextMenuGap;
    Rect area{window.x() + safe.left + m, window.y() + safe.top + m, window.width() - safe.left - safe.right - 2 * m,
              window.height() - safe.top - safe.bottom - 2 * m};
    const double below = menu > 0 ? m + menu : 0;  // the menu under the preview
    Size fit{std::min(size.width, std::max(area.width(), 0.0)),
             std::min(size.height, std::max(area.height() - below, area.height() / 3))};
    Rect r{source.midX() - fit.width / 2, 0, fit.width, fit.height};
    r.origin.x = std::clamp(r.x(), area.minX(), std::max(area.minX(), area.maxX() - r.width()));
    if (source.maxY() + m + r.height() + below <= area.maxY())
        r.origin.y = std::max(source.maxY() + m, area.minY());
    else if (source.minY() - m - below - r.height() >= area.minY())
        r.origin.y = source.minY() - m - below - r.height();
    else
        r.origin.y = std::max(area.minY(), area.maxY() - below - r.height());
    return r;
}

// Asks `what` of the app and turns anything it throws into none, logged.
template <class F>
auto guarded(const char* what, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        APPLOG_ERROR("ui: context menu: {} failed: {}", what, e.what());
    } catch (...) {
        APPLOG_ERROR("ui: context menu: {} failed", what);
    }
    return {};
}

}  // namespace

namespace context_menu_driver {

std::shared_ptr<ShownContextMenu> open(const std::shared_ptr<ContextMenuConfiguration>& configuration,
                                       const std::shared_ptr<Window>& window, const Rect& source,
                                       std::function<void()> onTapPreview, std::function<void()> onTapOutside) {
    auto shown = std::make_shared<ShownContextMenu>();
    shown->configuration = configuration;
    if (!configuration) return shown;
    std::shared_ptr<ViewController> preview;
    if (configuration->previewProvider())
        preview = guarded("the preview provider", [&] { return configuration->previewProvider()(); });
    if (preview && (preview->parent() || preview->presentingViewController() ||
                    (preview->viewIfLoaded() && preview->viewIfLoaded()->window()))) {
        APPLOG_WARN("ui: context menu: the preview {} is already shown elsewhere", preview->className());
        preview.reset();
    }
    if (preview && !guarded("loading the preview", [&] { return preview->view(); })) preview.reset();
    if (preview && window) {
        shown->preview = preview;
        Size size = preview->preferredContentSize();
        const Rect wb = window->bounds();
        if (size.width <= 0 || size.height <= 0) size = {std::min(wb.width() - 32, 400.0), wb.height() / 2};
        auto layer = make<ContextMenuPreviewLayer>();
        layer->onTapPreview = std::move(onTapPreview);
        layer->onTapOutside = std::move(onTapOutside);
        layer->setFrame(wb);
        layer->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
        // The preview lies on a card of its own: opaque, its corners rounded, nothing of the preview
        // outside it, whatever background the preview gives its view.
        auto card = make<View>(previewFrame(size, source, wb, window->safeAreaInsets(), 0));
        card->setBackgroundColor(Color::systemBackground());
        card->layer().cornerRadius = kContextMenuCornerRadius;
        card->setClipsToBounds(true);
        auto view = preview->view();
        view->setFrame(card->bounds());
        view->setAutoresizingMask(autoresizing::flexibleWidth | autoresizing::flexibleHeight);
        preview->beginAppearanceTransition(true, true);
        {
            ManualAppearance manual;
            card->addSubview(view);
            layer->addSubview(card);
            window->addSubview(layer);
        }
        shown->previewLayer = layer;
        // It has appeared once the menu's opening has ended (the next turn of the loop).
        std::weak_ptr<ViewController> weak = preview;
        std::weak_ptr<View> weakLayer = layer;
        rt::MainQueue::shared().async([weak, weakLayer] {
            auto p = weak.lock();
            auto l = weakLayer.lock();
            if (p && l && l->window()) p->endAppearanceTransition();
        });
    }
    if (configuration->actionProvider())
        shown->menu = guarded("the menu", [&] { return configuration->actionProvider()({}); });
    // A menu takes the place of the preview's own actions, as in the phone's context menus: those
    // belong to a preview shown alone, and beside a menu they repeated its entries (a second "Copy").
    if (shown->preview && !shown->menu) {
        shown->previewActions = guarded("the preview's actions", [&] { return shown->preview->previewActionItems(); });
        std::erase(shown->previewActions, nullptr);
    }
    // The preview moves aside for the menu the page draws beside it.
    if (shown->previewLayer && !shown->previewLayer->subviews().empty() && window) {
        const auto& card = shown->previewLayer->subviews().front();
        card->setFrame(previewFrame(card->frame().size, source, window->bounds(), window->safeAreaInsets(),
                                    menuHeight(shown->menu, shown->previewActions.size())));
    }
    return shown;
}

void close(ShownContextMenu& shown) {
    auto layer = std::move(shown.previewLayer);
    shown.previewLayer.reset();
    if (!layer) return;
    auto preview = shown.preview;
    if (preview) {
        // A preview still on its way in finishes appearing before it goes.
        if (preview->appearState() == AppearState::appearing) preview->endAppearanceTransition();
        preview->beginAppearanceTransition(false, true);
    }
    {
        ManualAppearance manual;
        if (preview && preview->viewIfLoaded()) preview->viewIfLoaded()->removeFromSuperview();
        layer->removeFromSuperview();
    }
    if (preview) preview->endAppearanceTransition();
}

}  // namespace context_menu_driver

}  // namespace plat::ui
