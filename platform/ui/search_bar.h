#pragma once
// A search bar: a search field with an optional cancel button. Becoming or resigning first responder
// goes to its field; the delegate hears of the user's edits, the search key and the cancel button.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/view.h"

namespace plat::ui {

class Button;
class SearchBar;
class TextField;

// Every member is optional.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    // After each edit by the user (typing, deleting, the clear button); not for text set in code.
    virtual void searchBarTextDidChange(SearchBar&, const std::string& text) {}
    // The search key of the keyboard.
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

class SearchBar : public View {
public:
    SearchBar();
    explicit SearchBar(const Rect& frame);
    ~SearchBar() override;
    void init() override;

    std::string text() const;
    // Calls no delegate.
    void setText(std::string text);
    std::optional<std::string> placeholder() const;
    void setPlaceholder(std::optional<std::string> placeholder);
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false);
    const std::optional<Color>& barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> color) { barTint_ = std::move(color); }

    const std::shared_ptr<TextField>& searchTextField() const { return field_; }
    const std::shared_ptr<Button>& cancelButton() const { return cancel_; }
    bool isEditing() const;

    std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<SearchBarDelegate>& delegate) { delegate_ = delegate; }

    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override { return {size.width, 56}; }
    Size intrinsicContentSize() const override { return {-1, 56}; }
    const char* className() const override { return "SearchBar"; }

private:
    class FieldDelegate;
    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
    bool showsCancel_ = false;
    std::optional<Color> barTint_;
    std::weak_ptr<SearchBarDelegate> delegate_;
};

}  // namespace plat::ui
