#include "platform/ui/context_menu.h"

#include "platform/runtime/main_queue.h"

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
    return std::make_shared<MenuAction>(std::move(title), std::move(image), std::move(identifier),
                                        std::move(handler), attributes);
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

}  // namespace plat::ui
