/*
 * Carries a list's notes into a text view and back again. Each appearance loads the text and
 * starts observing the keyboard; each disappearance stores the text and stops observing. The
 * layout pass and both keyboard handlers change the text's height through one setter. Notes are
 * also stored when editing ends with a real change, and a sync merge may make the screen leave.
 */
#include "list_details/additional_info_view_controller.h"

#include <algorithm>
#include <any>

#include "base_screens/leave_screen.h"
#include "base_screens/screen_events.h"
#include "foundation/calendar_date.h"
#include "foundation/localization.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/core_data_helper.h"
#include "platform/runtime/notification_center.h"
#include "platform/text/text.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/color_catalog.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/presentation.h"

// The border colour is picked when the view is made; later calls return the same view without
// looking at the scheme again.
std::shared_ptr<plat::ui::TextView> AdditionalInfoViewController::textView() {
    if (textView_) return textView_;
    auto& schemes = ColorSchemeManager::shared();
    auto text = plat::ui::make<plat::ui::TextView>();
    text->setBackgroundColor(schemes.dimmedBackgroundColor());
    text->setTextColor(plat::ui::Color::label());
    text->layer().borderWidth = 1.0;
    text->layer().borderColor =
        plat::ui::colorNamed(
            ColorSchemeManager::colorAssetName(schemes.colorMode(), ColorSchemeManager::currentColorScheme(), "main"))
            .value_or(plat::ui::Color::systemBlue());
    text->setAutoresizingMask(plat::ui::autoresizing::flexibleWidth | plat::ui::autoresizing::flexibleHeight);
    text->setAccessibilityIdentifier("additional_info");
    textView_ = text;
    return textView_;
}

// Changes the height alone and never lets it go negative: a view 300 high under a keyboard of 320
// would ask for -10 and gets 0.
void AdditionalInfoViewController::setTextViewHeight(double height) {
    auto text = textView();
    auto frame = text->frame();
    text->setFrame({frame.x(), frame.y(), frame.width(), std::max(0.0, height)});
}

void AdditionalInfoViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    navigationItem()->setTitle(localizedString("TXT_ADDITIONAL_INFO"));
    setEdgesForExtendedLayout(plat::ui::rect_edge::none);
    setExtendedLayoutIncludesOpaqueBars(true);
    // The button's handler holds the controller weakly, so the button does not keep the screen
    // alive.
    std::weak_ptr<AdditionalInfoViewController> weak =
        std::static_pointer_cast<AdditionalInfoViewController>(selfController());
    auto close = plat::ui::BarButtonItem::withTitle(localizedString("TXT_CLOSE"), plat::ui::BarButtonItemStyle::plain,
                                                    [weak](plat::ui::BarButtonItem&) {
                                                        if (auto me = weak.lock()) me->closeEditor();
                                                    });
    close->setAccessibilityIdentifier("close");
    navigationItem()->setLeftBarButtonItem(close);
    auto root = view();
    auto text = textView();
    text->setDelegate(std::static_pointer_cast<AdditionalInfoViewController>(selfController()));
    root->addSubview(text);
    text->setFrame(root->bounds());
}

void AdditionalInfoViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // Reloading replaces whatever the view held, which relies on viewWillDisappear having stored
    // the earlier text.
    textView()->setText(packList ? packList->freeText().value_or("") : std::string());
    // The flag prevents a second registration if the screen appears again without having
    // disappeared.
    if (!connectedToKeyboardNotifications) {
        auto me = std::static_pointer_cast<AdditionalInfoViewController>(selfController());
        screen_events::observe(me, plat::ui::keyboard::kWillShowNotification,
                               &AdditionalInfoViewController::resizeForKeyboard);
        screen_events::observe(me, plat::ui::keyboard::kWillHideNotification,
                               &AdditionalInfoViewController::keyboardWillHide);
        connectedToKeyboardNotifications = true;
    }
}

void AdditionalInfoViewController::viewDidLayoutSubviews() {
    BaseViewController::viewDidLayoutSubviews();
    // While the text has the focus, its height belongs to the keyboard handlers; a layout pass
    // would otherwise undo their shrinking.
    if (!textView()->isFirstResponder()) setTextViewHeight(view()->frame().height() - 20);
}

void AdditionalInfoViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    textView()->becomeFirstResponder();
}

void AdditionalInfoViewController::resizeForKeyboard(const plat::rt::Notification& notification) {
    // A real popover is moved by the system itself.
    auto popover = containmentRoot()->popoverPresentationController();
    // A popover whose arrow direction is unknown is handled like a sheet and goes on to be
    // resized.
    if (popover && popover->arrowDirection() != plat::ui::popover_arrow::unknown) return;
    auto it = notification.userInfo.find(plat::ui::keyboard::kFrameEndUserInfoKey);
    if (it == notification.userInfo.end()) return;
    // The pointer form of any_cast gives null for a value of another type instead of throwing.
    const auto* keyboard = std::any_cast<plat::ui::Rect>(&it->second);
    if (!keyboard) return;
    auto navigation = navigationController();
    const double toolbarHeight = navigation ? navigation->toolbar()->frame().height() : 0;
    // The shorter side counts as the keyboard's height, even if the rectangle's sides are swapped.
    // With a view 800 high, a 1000 by 300 keyboard and a toolbar of 44, the text gets 800 - 300 +
    // 10 + 44 = 554.
    setTextViewHeight(view()->frame().height() - std::min(keyboard->height(), keyboard->width()) + 10 + toolbarHeight);
}

void AdditionalInfoViewController::keyboardWillHide(const plat::rt::Notification&) {
    setTextViewHeight(view()->frame().height() - 20);
}

void AdditionalInfoViewController::onSyncMergeFinished(const plat::rt::Notification& notification) {
    // Once the notification has been resent, this call stops and leaves the check to the later
    // one. Locking the weak pointer gives null, not an exception, if the controller is already
    // being destroyed.
    if (screen_events::resendOnMain(std::static_pointer_cast<AdditionalInfoViewController>(weak_from_this().lock()),
                                    &AdditionalInfoViewController::onSyncMergeFinished, notification))
        return;
    KITLeaveScreenIfGone(*this, packList);
}

void AdditionalInfoViewController::storeNotes() {
    const std::string trimmed = plat::text::trimWhitespaceAndNewlines(textView()->text());
    // A list another device deleted takes no notes.
    if (packList && !packList->isDeleted()) {
        packList->setFreeText(trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed));
        packList->setLastEditDate(Dates::today());
    }
    // The save runs even when there is no list or the list was deleted.
    KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait();
}

void AdditionalInfoViewController::textViewDidEndEditing(plat::ui::TextView& text) {
    if (!packList || packList->isDeleted()) return;
    // Trimmed the same way as in storeNotes, so that "Socks " against a stored "Socks" is no
    // change and the edit date stays as it is.
    const std::string trimmed = plat::text::trimWhitespaceAndNewlines(text.text());
    const std::optional<std::string> typed = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    // Closing stores them again as it leaves; unchanged notes wait for that.
    if (typed != packList->freeText()) storeNotes();
}

void AdditionalInfoViewController::viewWillDisappear(bool animated) {
    // Unlike the end of editing, this stores without comparing, so leaving the screen renews the
    // edit date even for unchanged notes.
    storeNotes();
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    center.removeObserver(this, plat::ui::keyboard::kWillShowNotification);
    center.removeObserver(this, plat::ui::keyboard::kWillHideNotification);
    // Cleared together with the observers, or the next appearance would not register them again.
    connectedToKeyboardNotifications = false;
    BaseViewController::viewWillDisappear(animated);
}

void AdditionalInfoViewController::closeEditor() {
    auto target = delegate.lock();
    if (!target) return;
    // The delegate need not be a view controller. If it is not, nothing is dismissed here and it
    // is told at once.
    auto* presenter = dynamic_cast<plat::ui::ViewController*>(target.get());
    // The completion may run after this method has returned, so it holds the delegate weakly and
    // does nothing if the delegate is gone by then.
    std::weak_ptr<AdditionalInfoViewControllerDelegate> weakTarget = target;
    auto tell = [weakTarget] {
        if (auto t = weakTarget.lock()) t->additionalInfoViewControllerDidClose();
    };
    if (presenter)
        presenter->dismiss(true, tell);
    else
        tell();
}
