/*
 * Builds bar button items, works out the text they show and speak, and runs their action on a tap;
 * a navigation item holds lists of them and tells its bar when they change. Each factory fills in
 * its own part of an otherwise default item, and the text methods then choose by which parts are
 * present. System items take their words from one table. The navigation item's setters here store
 * the value first and then call changed(), so the bar refreshes with the new value in place.
 */
#include "platform/ui/bar_items.h"

#include "platform/ui/bars.h"
#include "platform/ui/system_words.h"
#include "platform/ui/view.h"

namespace plat::ui {

namespace {
// A system item's word, in the person's language (system_words.h): shown as its title, or only
// spoken for an item drawn as an icon.
struct SystemItemText {
    BarButtonSystemItem item;
    bool shown;
    SystemWord word;
};
// Flexible and fixed spaces have no row, so textOf answers null for them and they get no system
// word. A new system item needs a row here to have one.
constexpr SystemItemText kSystemItems[] = {
    {BarButtonSystemItem::done, true, SystemWord::done},
    {BarButtonSystemItem::cancel, true, SystemWord::cancel},
    {BarButtonSystemItem::edit, true, SystemWord::edit},
    {BarButtonSystemItem::save, true, SystemWord::save},
    {BarButtonSystemItem::close, true, SystemWord::close},
    {BarButtonSystemItem::undo, true, SystemWord::undo},
    {BarButtonSystemItem::redo, true, SystemWord::redo},
    {BarButtonSystemItem::add, false, SystemWord::add},
    {BarButtonSystemItem::compose, false, SystemWord::compose},
    {BarButtonSystemItem::reply, false, SystemWord::reply},
    {BarButtonSystemItem::action, false, SystemWord::share},
    {BarButtonSystemItem::organize, false, SystemWord::organize},
    {BarButtonSystemItem::bookmarks, false, SystemWord::bookmarks},
    {BarButtonSystemItem::search, false, SystemWord::search},
    {BarButtonSystemItem::refresh, false, SystemWord::refresh},
    {BarButtonSystemItem::stop, false, SystemWord::stop},
    {BarButtonSystemItem::camera, false, SystemWord::camera},
    {BarButtonSystemItem::trash, false, SystemWord::trash},
    {BarButtonSystemItem::play, false, SystemWord::play},
    {BarButtonSystemItem::pause, false, SystemWord::pause},
    {BarButtonSystemItem::rewind, false, SystemWord::rewind},
    {BarButtonSystemItem::fastForward, false, SystemWord::fastForward},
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
    // Only the done system item gets the done style; save and the rest stay plain.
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
    // width_ has no setter and stays 0 for items made any other way.
    auto item = withSystemItem(BarButtonSystemItem::fixedSpace);
    item->width_ = width;
    return item;
}

bool BarButtonItem::isSpace() const {
    return systemItem_ == BarButtonSystemItem::flexibleSpace || systemItem_ == BarButtonSystemItem::fixedSpace;
}

std::string BarButtonItem::displayTitle() const {
    // A title of its own wins over the system word: a done item shows its word until setTitle
    // gives it text.
    if (!title_.empty()) return title_;
    if (systemItem_)
        if (auto t = textOf(*systemItem_); t && t->shown) return systemWord(t->word);
    return {};
}

std::string BarButtonItem::accessibilityLabel() const {
    // A label set to an empty string still counts and is returned as it is.
    if (accessibilityLabel_) return *accessibilityLabel_;
    std::string shown = displayTitle();
    if (!shown.empty()) return shown;
    // Reached by icon items: add has shown false, so displayTitle() is empty and its word is
    // spoken from here.
    if (systemItem_)
        if (auto t = textOf(*systemItem_)) return systemWord(t->word);
    if (image_) return image_->name();
    return {};
}

bool BarButtonItem::trigger() {
    // A space does not run even when it was given an action. Past this check the item must be
    // owned by a shared_ptr, or shared_from_this throws.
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
    // Null entries are dropped, so leftBarButtonItem() answers null only for an empty list.
    std::erase(items, nullptr);
    left_ = std::move(items);
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
    // Replaces the whole left list; a null item clears it.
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
    // The bar is held weakly, so an item shown by no bar, or by one already destroyed, just keeps
    // its new values.
    if (auto bar = bar_.lock()) bar->refresh();
}

}  // namespace plat::ui
