#pragma once
// The pack screen's own share-sheet activities and the list's shared text: clear all checkmarks, print
// the list, mail it as an HTML message; and the services that hand them to the sheet.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/holiday_list.h"
#include "pack/share_services.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/print_interaction.h"
#include "platform/ui/share_sheet.h"

namespace plat::ui {
class BarButtonItem;
}

// Unticks every item of the list after a question.
class KITClearCheckmarksActivity : public plat::ui::Activity {
public:
    std::string activityType() const override { return "KITClearCheckmarksActivity"; }
    std::string activityTitle() const override;
    plat::ui::ImagePtr activityImage() const override;
    bool canPerform(const std::vector<std::any>& items) const override;
    void prepare(const std::vector<std::any>& items) override;
    void perform() override;

    std::shared_ptr<plat::ui::BarButtonItem> barButtonItem;
    HolidayListPtr list;

private:
    void presentWhenRootIsFree(const std::shared_ptr<plat::ui::ViewController>& sheet);
};

// What print and mail share: the list from the items, the anchor, and the group-by question.
class KITPacklistDocumentActivity : public plat::ui::Activity {
public:
    bool canPerform(const std::vector<std::any>& items) const override;
    void prepare(const std::vector<std::any>& items) override;
    void perform() override;

    HolidayListPtr list;
    std::shared_ptr<plat::ui::BarButtonItem> barButtonItem;

protected:
    virtual bool serviceAvailable() const = 0;
    // Shows the document grouped as asked.
    virtual void produce(bool byStorageLocation) = 0;

private:
    void askForGrouping();
};

class KITPrintPacklistActivity : public KITPacklistDocumentActivity, public plat::ui::PrintInteractionDelegate {
public:
    std::string activityType() const override { return "KITPrintPacklistActivity"; }
    std::string activityTitle() const override;
    plat::ui::ImagePtr activityImage() const override;

    plat::ui::PrintInteractionController& makePrintController(bool byStorageLocation);
    void printList(bool byStorageLocation);

    std::shared_ptr<plat::ui::ViewController> printInteractionParentViewController(
        plat::ui::PrintInteractionController&) override;
    void printInteractionWillPresentPrinterOptions(plat::ui::PrintInteractionController&) override;
    void printInteractionDidPresentPrinterOptions(plat::ui::PrintInteractionController&) override;
    void printInteractionWillDismissPrinterOptions(plat::ui::PrintInteractionController&) override;
    void printInteractionDidDismissPrinterOptions(plat::ui::PrintInteractionController&) override;
    void printInteractionWillStartJob(plat::ui::PrintInteractionController&) override;
    void printInteractionDidFinishJob(plat::ui::PrintInteractionController&) override;

protected:
    bool serviceAvailable() const override;
    void produce(bool byStorageLocation) override { printList(byStorageLocation); }
};

class KITSendPacklistEmailActivity : public KITPacklistDocumentActivity, public plat::ui::MailComposeDelegate {
public:
    std::string activityType() const override { return "KITSendPacklistEmailActivity"; }
    std::string activityTitle() const override;
    plat::ui::ImagePtr activityImage() const override;

    void showMailComposer(bool byStorageLocation);
    void mailComposeDidFinish(plat::ui::MailComposeController& composer, plat::ui::MailComposeResult result,
                              const std::optional<std::string>& error) override;

    std::shared_ptr<plat::ui::MailComposeController> mailComposeViewController;

protected:
    bool serviceAvailable() const override;
    void produce(bool byStorageLocation) override { showMailComposer(byStorageLocation); }
};

// The list's text for the chosen service: a short post for the social services, a mail body with the
// app's link for mail, nothing for any other.
class KITHolidayListActivityProvider : public plat::ui::ActivityItemProvider {
public:
    explicit KITHolidayListActivityProvider(HolidayListPtr list);

    std::any item(const std::string& activityType) override;
    std::string twitterText() const;
    std::string facebookText() const;
    std::string mailText() const;
    std::string listTitle() const;

    const HolidayListPtr list;
};

// The sheet's provider and activities as the app offers them.
class KITAppShareSheetServices : public KITShareSheetServices {
public:
    std::shared_ptr<plat::ui::ActivityItemProvider> makeListTextProvider(const HolidayListPtr& list) override;
    std::vector<std::shared_ptr<plat::ui::Activity>> makeApplicationActivities(
        const std::shared_ptr<plat::ui::BarButtonItem>& actionBarButtonItem) override;
};

// Start-up: the pack screen's share sheet gets the app's activities and text.
void KITInstallShareSheetServices();
