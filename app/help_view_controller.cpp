/*
 * Builds the help table and carries out its three actions: pushing the FAQ, presenting the welcome
 * pages and presenting a support mail. reloadTableData describes the rows as dictionaries whose
 * select blocks lead back to the methods here. The FAQ goes onto this screen's own navigation
 * stack, while the welcome pages and the mail are presented over it. Those two therefore end in
 * dismiss(), called from onClose and mailComposeDidFinish.
 */
#include "app/help_view_controller.h"

#include <vector>

#include "app/faq_view_controller.h"
#include "foundation/localization.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/log.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/navigation_controller.h"

void KITHelpViewController::viewDidLoad() {
    KITBaseTableViewController::viewDidLoad();
    navigationItem()->setTitle(localizedString("TXT_HELP_AND_SUPPORT"));
}

void KITHelpViewController::viewWillAppear(bool animated) {
    KITBaseTableViewController::viewWillAppear(animated);
    // The base shows the toolbar; this screen has nothing to put in it.
    if (auto nav = navigationController()) nav->setToolbarHidden(true, false);
}

void KITHelpViewController::reloadTableData() {
    tableSections.clear();
    // The controller owns the rows and the rows own their select blocks, so a strong pointer in a
    // block would keep the controller alive through its own table.
    std::weak_ptr<KITHelpViewController> weakSelf = std::static_pointer_cast<KITHelpViewController>(selfController());

    // Header rows get no select block, so a tap on them has nothing to run.
    auto header = [](const char* titleKey) {
        auto row = KITDictionary::make();
        row->set(ZRBaseTableViewKeyRowClass, "KITSettingsHeaderTableViewCell");
        row->set(ZRBaseTableViewKeyRowTitle, localizedString(titleKey));
        return row;
    };
    // Each action is a plain function pointer, so the lambdas passed in below cannot capture
    // anything. They get the controller as an argument, and only if it still exists when the row
    // is tapped.
    auto action = [&](const char* titleKey, const char* identifier, const char* icon,
                      void (*run)(KITHelpViewController&)) {
        auto row = KITDictionary::make();
        row->set(ZRBaseTableViewKeyRowTitle, localizedString(titleKey));
        row->set(ZRBaseTableViewKeyRowAccessibilityIdentifier, identifier);
        row->set(ZRBaseTableViewKeyRowIcon, icon);
        row->set(ZRBaseTableViewKeyRowSelectBlock, [weakSelf, run](plat::ui::TableView&, const plat::ui::IndexPath&) {
            if (auto self = weakSelf.lock()) run(*self);
        });
        return row;
    };

    auto section = KITMakeSection();
    section->addRow(header("TXT_HELP"));
    section->addRow(action("TXT_FAQ", "faq", "739-question-toolbar", [](KITHelpViewController& self) {
        if (auto nav = self.navigationController()) nav->pushViewController(plat::ui::make<FaqViewController>(), true);
    }));
    section->addRow(action("TXT_SHOW_WELCOME_SCREENS", "welcome", "857-rocket",
                           [](KITHelpViewController& self) { self.showWelcomeScreens(); }));
    section->addRow(header("TXT_EMAIL_SUPPORT"));
    section->addRow(action("TXT_GET_HELP", "support", "730-envelope-small",
                           [](KITHelpViewController& self) { self.composeSupportMail(); }));
    tableSections.push_back(section);
    tableView()->reloadData();
}

void KITHelpViewController::showWelcomeScreens() {
    // Each call makes new pages and replaces the ones kept from the last time.
    child = makeWelcomeScreens(traitCollection(), false, nullptr, kWelcomeExtraTopDistance);
    auto navigation = plat::ui::make<KITOnboardingNavigationController>(child);
    std::weak_ptr<KITHelpViewController> weakSelf = std::static_pointer_cast<KITHelpViewController>(selfController());
    auto close = plat::ui::BarButtonItem::withTitle(localizedString("TXT_CLOSE"), plat::ui::BarButtonItemStyle::plain,
                                                    [weakSelf](plat::ui::BarButtonItem&) {
                                                        if (auto self = weakSelf.lock()) self->onClose();
                                                    });
    close->setAccessibilityIdentifier("close");
    // The button belongs to the pages' own navigation item, because the navigation controller
    // around them shows the item of its top screen.
    child->navigationItem()->setRightBarButtonItem(close);
    present(navigation, true);
}

std::string KITHelpViewController::supportMailBody() {
    const std::string version = plat::rt::bundle::infoString("CFBundleShortVersionString").value_or("");
    // A translation with wrong placeholders comes back unfilled rather than breaking the mail.
    return localizedFormat("TXT_FEEDBACK_FROM_FORMATTER", {localizedString("TXT_KITLISTPRO"), version}) + "\n\n";
}

void KITHelpViewController::composeSupportMail() {
    // Asked before a composer is made, since one cannot be used on a device with no mail account.
    if (!plat::ui::MailComposeController::canSendMail()) {
        showAlert(localizedString("TXT_INFO"), localizedString("TXT_NO_MAILACCOUNT_ON_DEVICE"));
        return;
    }
    auto composer = plat::ui::make<plat::ui::MailComposeController>();
    auto& schemes = ColorSchemeManager::shared();
    // The tint follows the colour mode and scheme in force now; the composer is new each time, so
    // a later change of scheme shows in the next mail.
    composer->navigationBar()->setTintColor(ColorSchemeManager::assetColorOrBlue(
        ColorSchemeManager::colorAssetName(schemes.colorMode(), ColorSchemeManager::currentColorScheme(), "main")));
    std::vector<std::string> recipients;
    // A missing address and an empty one are treated alike: the error is logged and the composer
    // still opens, with no recipient filled in.
    if (auto address = plat::rt::bundle::infoString(kSupportAddressKey); address && !address->empty())
        recipients.push_back(*address);
    else
        APPLOG_ERROR("No support mail address under {} in the info file", kSupportAddressKey);
    composer->setToRecipients(std::move(recipients));
    composer->setSubject(localizedString("TXT_FEEDBACK_FOR_APP"));
    // The false marks the body as plain text, so its line feeds stay line feeds.
    composer->setMessageBody(supportMailBody(), false);
    // Without the delegate nobody would hear that the user is done, and the composer would stay on
    // screen.
    composer->setMailComposeDelegate(std::static_pointer_cast<KITHelpViewController>(selfController()));
    present(composer, true);
}

void KITHelpViewController::onClose() { dismiss(true); }

void KITHelpViewController::onGetHelp() { composeSupportMail(); }

void KITHelpViewController::mailComposeDidFinish(plat::ui::MailComposeController&, plat::ui::MailComposeResult result,
                                                 const std::optional<std::string>& error) {
    // An error only reaches the log; the user gets no message about it. A cancelled, saved or
    // failed mail closes the composer without thanks.
    if (error) APPLOG_DEBUG("Error: {}", *error);
    // The alert waits until the composer has gone.
    if (result == plat::ui::MailComposeResult::sent)
        showAlert(localizedString("TXT_INFO"), localizedString("TXT_FEEDBACK_THANKS"));
    dismiss(true);
}
