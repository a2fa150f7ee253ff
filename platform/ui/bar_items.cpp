#include "platform/ui/bar_items.h"

#include "platform/ui/bars.h"
#include "platform/ui/view.h"

namespace plat::ui {

namespace {
struct SystemItemText {
    BarButtonSystemItem item;
    const char* shown;  // empty for icon items
    const char* spoken;
};
constexpr SystemItemText kSystemItems[] = {
    {BarButtonSystemItem::done, "Done", "Done"},       {BarButtonSystemItem::cancel, "Cancel", "Cancel"},
    {BarButtonSystemItem::edit, "Edit", "Edit"},       {BarButtonSystemItem::save, "Save", "Save"},
    {BarButtonSystemItem::close, "Close", "Close"},    {BarButtonSystemItem::undo, "Undo", "Undo"},
    {BarButtonSystemItem::redo, "Redo", "Redo"},       {BarButtonSystemItem::add, "", "Add"},
    {BarButtonSystemItem::compose, "", "Compose"},     {BarButtonSystemItem::reply, "", "Reply"},
    {BarButtonSystemItem::action, "", "Share"},        {BarButtonSystemItem::organize, "", "Organize"},
    {BarButtonSystemItem::bookmarks, "", "Bookmarks"}, {BarButtonSystemItem::search, "", "Search"},
    {BarButtonSystemItem::refresh, "", "Refresh"},     {BarButtonSystemItem::stop, "", "Stop"},
    {BarButtonSystemItem::camera, "", "Camera"},       {BarButtonSystemItem::trash, "", "Delete"},
    {BarButtonSystemItem::play, "", "Play"},           {BarButtonSystemItem::pause, "", "Pause"},
    {BarButtonSystemItem::rewind, "", "Rewind"},       {BarButtonSystemItem::fastForward, "", "Fast Forward"},
    {BarButtonSystemItem::flexibleSpace, "", ""},      {BarButtonSystemItem::fixedSpace, "", ""},
};

const SystemItemText* textOf(BarButtonSystemItem item) {
    for (const auto& t : kSystemItems)
        if (t.item == item) return &t;
    return nullptr;
}
}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title, BarButtonItemStyle style, Handler action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = std::move(title);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem system, Handler action) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem_ = system;
    item->style_ = system == BarButtonSystemItem::done ? BarButtonItemStyle::done : BarButtonItemStyle::plain;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(ImagePtr image, BarButtonItemStyle style, Handler action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image_ = std::move(image);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
    auto item = withSystemItem(BarButtonSystemItem::fixedSpace);
    item->width_ = width;
    return item;
}

bool BarButtonItem::isSpace() const {
    return systemItem_ == BarButtonSystemItem::flexibleSpace || systemItem_ == BarButtonSystemItem::fixedSpace;
}

std::string BarButtonItem::displayTitle() const {
    if (!title_.empty()) return title_;
    if (systemItem_)
        if (auto t = textOf(*systemItem_)) return t->shown;
    return {};
}

std::string BarButtonItem::accessibilityLabel() const {
    if (accessibilityLabel_) return *accessibilityLabel_;
    std::string shown = displayTitle();
    if (!shown.empty()) return shown;
    if (systemItem_)
        if (auto t = textOf(*systemItem_)) return t->spoken;
    if (image_) return image_->name();
    return {};
}

bool BarButtonItem::trigger() {
    if (!enabled_ || !action_ || isSpace()) return false;
    auto keep = shared_from_this();  // the action may drop the last other reference
    auto action = action_;
    action(*this);
    return true;
}

void NavigationItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void NavigationItem::setLeftBarButtonItems(BarButtonItems items, bool) {
    std::erase(items, nullptr);
    left_ = std::move(items);
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
    setLeftBarButtonItems(item ? BarButtonItems{std::move(item)} : BarButtonItems{}, animated);
}

void NavigationItem::setRightBarButtonItems(BarButtonItems items, bool) {
    std::erase(items, nullptr);
    right_ = std::move(items);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
    setRightBarButtonItems(item ? BarButtonItems{std::move(item)} : BarButtonItems{}, animated);
}

void NavigationItem::setHidesBackButton(bool hides, bool) {
    hidesBackButton_ = hides;
    changed();
}

void NavigationItem::changed() {
    if (auto bar = bar_.lock()) bar->refresh();
}

}  // namespace plat::ui
