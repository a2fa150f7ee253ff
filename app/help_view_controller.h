#pragma once
// Help and support, reached from the side menu: the FAQ and the welcome pages under a help header,
// and a mail to support (the app's name and version filled in) under a support header.
#include <memory>
#include <optional>
#include <string>

#include "base_screens/kit_base_table_view_controller.h"
#include "base_screens/welcome_screens.h"
#include "platform/ui/mail_composer.h"

class KITHelpViewController : public KITBaseTableViewController, public plat::ui::MailComposeDelegate {
public:
    // The info key of the support mail address.
    static constexpr const char* kSupportAddressKey = "supportMailAddress";
    static constexpr double kWelcomeExtraTopDistance = 15;

    // The welcome pages last opened from this screen.
    std::shared_ptr<KITOnboardingViewController> child;

    bool showsRevealMenu() const override { return true; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void reloadTableData() override;

    // Presents the help pages in a portrait-only navigation controller with a close button.
    virtual void showWelcomeScreens();
    // The support mail; without a mail account an information alert instead.
    virtual void composeSupportMail();

    // Dismisses what this screen presented.
    void onClose();
    void onGetHelp();

    // Thanks the user for a sent mail; logs an error; always dismisses the composer.
    void mailComposeDidFinish(plat::ui::MailComposeController& controller, plat::ui::MailComposeResult result,
                              const std::optional<std::string>& error) override;

    // The mail's text: the feedback line with the app's name and version, then two line feeds.
    static std::string supportMailBody();

    const char* className() const override { return "KITHelpViewController"; }
};
