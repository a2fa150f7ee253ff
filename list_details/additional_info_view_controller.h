#pragma once
// The notes editor of a list: its free text in a text view that fills the screen and shrinks above
// the keyboard when it is shown as a sheet. Whenever it is about to disappear it stores the trimmed
// text (nothing left: no notes), marks the list edited and saves; so does the end of editing when the
// notes differ from the list's (the app ending or going to the background ends it). Close asks the delegate to dismiss
// it and tells the delegate once the dismissal is over.
#include <memory>

#include "base_screens/base_view_controller.h"
#include "model/holiday_list.h"
#include "platform/ui/text_view.h"

class AdditionalInfoViewControllerDelegate {
public:
    virtual ~AdditionalInfoViewControllerDelegate() = default;
    virtual void additionalInfoViewControllerDidClose() = 0;
};

class AdditionalInfoViewController : public BaseViewController, public plat::ui::TextViewDelegate {
public:
    // Held weakly; when it is a screen, Close has it dismiss what it presents.
    std::weak_ptr<AdditionalInfoViewControllerDelegate> delegate;
    HolidayListPtr packList;
    bool connectedToKeyboardNotifications = false;

    // Made on first use.
    std::shared_ptr<plat::ui::TextView> textView();
    virtual void closeEditor();
    virtual void resizeForKeyboard(const plat::rt::Notification& notification);
    virtual void keyboardWillHide(const plat::rt::Notification& notification);

    // 580 x 430, whatever was set.
    plat::ui::Size preferredContentSize() const override { return {580, 430}; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // A merge that deleted the list closes the editor; the notes being typed stay otherwise.
    void onSyncMergeFinished(const plat::rt::Notification& notification) override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void textViewDidEndEditing(plat::ui::TextView& textView) override;
    const char* className() const override { return "AdditionalInfoViewController"; }

private:
    void setTextViewHeight(double height);
    // The trimmed text into the list, edited now, saved; a list another device deleted takes none.
    void storeNotes();
    std::shared_ptr<plat::ui::TextView> textView_;
};
