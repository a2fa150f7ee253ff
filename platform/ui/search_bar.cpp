/*
 * Builds the bar from a text field and a cancel button and passes what the user does in them to
 * the bar's delegate. init() creates both children, and the text, placeholder, responder and
 * layout calls use them unchecked, so it must run first. Events arrive in two ways, as the field's
 * delegate calls through FieldDelegate and as control actions through lambdas. Both hold the bar
 * weakly and look its delegate up at each event, so nothing is sent once either is gone.
 */
#include "platform/ui/search_bar.h"

#include "platform/ui/system_words.h"
#include "platform/ui/text_field.h"

namespace plat::ui {

// Turns the field's delegate calls into the bar's.
class SearchBar::FieldDelegate : public TextFieldDelegate {
public:
    explicit FieldDelegate(std::weak_ptr<SearchBar> bar) : bar_(std::move(bar)) {}
    bool textFieldShouldBeginEditing(TextField&) override {
        auto bar = bar_.lock();
        auto d = bar ? bar->delegate() : nullptr;
        // Without a bar or a delegate the answer is yes, so a bar nobody listens to can still be
        // edited.
        return !d || d->searchBarShouldBeginEditing(*bar);
    }
    void textFieldDidBeginEditing(TextField&) override {
        with([](SearchBar& bar, SearchBarDelegate& d) { d.searchBarTextDidBeginEditing(bar); });
    }
    void textFieldDidEndEditing(TextField&) override {
        with([](SearchBar& bar, SearchBarDelegate& d) { d.searchBarTextDidEndEditing(bar); });
    }
    bool textFieldShouldReturn(TextField&) override {
        with([](SearchBar& bar, SearchBarDelegate& d) { d.searchBarSearchButtonClicked(bar); });
        return false;
    }

    template <class F>
    void with(F f) {
        // The two locked pointers keep bar and delegate alive until f returns, even if the
        // callback drops the last other reference.
        auto bar = bar_.lock();
        if (!bar) return;
        if (auto d = bar->delegate()) f(*bar, *d);
    }

private:
    std::weak_ptr<SearchBar> bar_;
};

SearchBar::SearchBar() = default;
SearchBar::SearchBar(const Rect& frame) : View(frame) {}
SearchBar::~SearchBar() = default;

void SearchBar::init() {
    View::init();
    auto me = std::static_pointer_cast<SearchBar>(self());
    fieldDelegate_ = std::make_shared<FieldDelegate>(me);
    field_ = make<TextField>();
    field_->setBorderStyle(TextBorderStyle::roundedRect);
    field_->setClearButtonMode(TextFieldViewMode::whileEditing);
    field_->setReturnKeyType(ReturnKeyType::search);
    field_->setDelegate(fieldDelegate_);
    // The children store these actions and the bar owns the children, so capturing `me` itself
    // would be a cycle that keeps the bar alive for good.
    std::weak_ptr<SearchBar> weak = me;
    field_->addAction(
        [weak](Control& sender) {
            auto bar = weak.lock();
            auto d = bar ? bar->delegate() : nullptr;
            if (d) d->searchBarTextDidChange(*bar, static_cast<TextField&>(sender).text());
        },
        control_event::editingChanged);
    addSubview(field_);
    cancel_ = make<Button>(ButtonType::system);
    cancel_->setTitle(systemWord(SystemWord::cancel));
    cancel_->setHidden(true);
    cancel_->addAction(
        [weak](Control&) {
            auto bar = weak.lock();
            auto d = bar ? bar->delegate() : nullptr;
            if (d) d->searchBarCancelButtonClicked(*bar);
        },
        control_event::touchUpInside);
    addSubview(cancel_);
}

std::string SearchBar::text() const { return field_->text(); }
void SearchBar::setText(std::string text) { field_->setText(std::move(text)); }
std::optional<std::string> SearchBar::placeholder() const { return field_->placeholder(); }
void SearchBar::setPlaceholder(std::optional<std::string> placeholder) {
    field_->setPlaceholder(std::move(placeholder));
}

// The second argument is ignored, so the change is immediate. The field's width depends on the
// button, hence the new layout.
void SearchBar::setShowsCancelButton(bool shows, bool) {
    showsCancel_ = shows;
    cancel_->setHidden(!shows);
    setNeedsLayout();
}

bool SearchBar::isEditing() const { return field_->isEditing(); }

bool SearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }
bool SearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

void SearchBar::layoutSubviews() {
    Rect b = bounds();
    // With bounds 320 wide and a button 50 wide, cancelWidth is 58: the field spans 8 to 254 and
    // the button 262 to 320. Without the button the field is 304 wide.
    double cancelWidth = showsCancel_ ? cancel_->sizeThatFits({}).width + 8 : 0;
    field_->setFrame({8, 8, std::max(0.0, b.width() - 16 - cancelWidth), std::max(0.0, b.height() - 16)});
    cancel_->setFrame({b.width() - cancelWidth, 0, cancelWidth, b.height()});
}

}  // namespace plat::ui
