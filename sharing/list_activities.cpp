/*
 * Gives the share sheet what the app adds for a list: a question that clears its checkmarks,
 * printing, a mail with the list as markup, and a short text for each destination that wants one.
 * The list travels in the sheet's items as a HolidayListPtr: canPerform looks for one, prepare
 * keeps it, and perform works on the one kept, so the calls must come in that order. Printing and
 * mail share one perform, which settles how the list is grouped before anything is produced.
 * Results go back through activityDidFinish, with true only after a confirmed clearing, a
 * completed print or a sent mail. Dialog callbacks hold their activity weakly, so an open dialog
 * does not keep it alive.
 */
#include "sharing/list_activities.h"

#include <string>
#include <utility>

#include "foundation/extension_services.h"
#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/color_scheme_manager.h"
#include "foundation/ui/scene_root.h"
#include "model/core_data_helper.h"
#include "model/kit_storage_location_dao.h"
#include "model/shared_utils.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/presentation.h"
#include "sharing/dropbox_activities.h"
#include "sharing/list_document.h"

namespace {

// Seconds between two looks whether the root has closed what it presents.
constexpr double kRootFreeRetryDelay = 0.3;

// The pointer form of any_cast answers null for an item of another type instead of throwing, so
// texts and other objects are passed over. A HolidayListPtr that is itself null does not count:
// {text, null list} gives false.
bool holdsList(const std::vector<std::any>& items) {
    for (const auto& item : items)
        if (const auto* l = std::any_cast<HolidayListPtr>(&item); l && *l) return true;
    return false;
}

// The last non-null list wins: items A, a text, B give B. Without any list `current` comes back,
// so a prepare that finds none leaves the list kept earlier in place.
HolidayListPtr lastList(const std::vector<std::any>& items, HolidayListPtr current) {
    for (const auto& item : items)
        if (const auto* l = std::any_cast<HolidayListPtr>(&item); l && *l) current = *l;
    return current;
}

// What the root presents, else the root; none without a root.
std::shared_ptr<plat::ui::ViewController> topPresenter() {
    auto root = firstSceneRootViewController();
    if (!root) return nullptr;
    // Looks one level up only: what the presented controller may itself present is not followed.
    auto presented = root->presentedViewController();
    return presented ? presented : root;
}

void anchorAt(const std::shared_ptr<plat::ui::ViewController>& sheet,
              const std::shared_ptr<plat::ui::BarButtonItem>& item) {
    // A sheet shown as a popover needs something to point at; when there is no popover controller
    // there is nothing to anchor and the sheet is left as it is.
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(item);
}

}  // namespace

// --- Clear checkmarks ---

std::string KITClearCheckmarksActivity::activityTitle() const { return localizedString("TXT_CLEAR_ALL_CHECKMARKS"); }

plat::ui::ImagePtr KITClearCheckmarksActivity::activityImage() const {
    return plat::ui::Image::systemNamed("arrow.uturn.left",
                                        plat::ui::SymbolConfiguration::forTextStyle(plat::ui::TextStyle::body));
}

bool KITClearCheckmarksActivity::canPerform(const std::vector<std::any>& items) const { return holdsList(items); }

void KITClearCheckmarksActivity::prepare(const std::vector<std::any>& items) { list = lastList(items, list); }

// Without a list there is nothing to ask about, so the activity ends at once with false. Otherwise
// the question is built on the main queue and the result is reported by whichever button is
// pressed.
void KITClearCheckmarksActivity::perform() {
    if (!list) {
        activityDidFinish(false);
        return;
    }
    // The queued block holds the activity strongly, so it is still there when the block runs. The
    // list is copied into it too: a later prepare cannot change which list the question is about.
    auto self = std::static_pointer_cast<KITClearCheckmarksActivity>(shared_from_this());
    plat::rt::dispatchMain([self, list = list] {
        std::weak_ptr<KITClearCheckmarksActivity> weak = self;
        auto sheet = KITAlertController::alertControllerWithTitle(localizedString("TXT_REALLY_CLEAR_ALL_CHECKMARKS"),
                                                                  std::nullopt, plat::ui::AlertStyle::actionSheet);
        sheet->addAction(plat::ui::AlertAction::create(
            localizedString("TXT_YES"), plat::ui::AlertActionStyle::defaultStyle, [weak, list](plat::ui::AlertAction&) {
                // Works on the captured list, so a confirmed clearing is carried out even if the
                // activity has gone meanwhile; only the report is then left out.
                KITSharedUtils::unpackAllEntries(list);
                if (auto me = weak.lock()) me->activityDidFinish(true);
            }));
        sheet->addAction(plat::ui::AlertAction::create(
            localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel, [weak](plat::ui::AlertAction&) {
                if (auto me = weak.lock()) me->activityDidFinish(false);
            }));
        anchorAt(sheet, self->barButtonItem);
        self->presentWhenRootIsFree(sheet);
    });
}

// Asks for the root again on each look, so a root that disappears during the wait ends the
// activity with false. There is no limit on the number of looks. With a root busy for 0.7 seconds
// the looks come at about 0, 0.3, 0.6 and 0.9 seconds, and the fourth presents the sheet.
void KITClearCheckmarksActivity::presentWhenRootIsFree(const std::shared_ptr<plat::ui::ViewController>& sheet) {
    auto root = firstSceneRootViewController();
    if (!root) {
        activityDidFinish(false);
        return;
    }
    if (root->presentedViewController()) {
        APPLOG_DEBUG("We have to wait until presentedViewController is being closed");
        // The share sheet may still be leaving; the question waits for it, and is dropped with the activity.
        std::weak_ptr<KITClearCheckmarksActivity> weak =
            std::static_pointer_cast<KITClearCheckmarksActivity>(shared_from_this());
        // The sheet is not on screen yet, so the closure holds it strongly to carry it to the next
        // look, while the activity is held weakly.
        plat::rt::MainQueue::shared().after(kRootFreeRetryDelay, [weak, sheet] {
            if (auto me = weak.lock()) me->presentWhenRootIsFree(sheet);
        });
        return;
    }
    root->present(sheet, true);
}

// --- Print and mail ---

bool KITPacklistDocumentActivity::canPerform(const std::vector<std::any>& items) const {
    // The service is asked first: where it is not available, the items are not searched at all.
    return serviceAvailable() && holdsList(items);
}

void KITPacklistDocumentActivity::prepare(const std::vector<std::any>& items) { list = lastList(items, list); }

// Decides whether the person chooses the grouping. Mode 1 asks whatever the store holds; in any
// other mode it takes at least two storage locations. With one location, 1 > 1 is false and the
// list is produced by categories without a question.
void KITPacklistDocumentActivity::perform() {
    // The store is asked only when the setting leaves the choice open.
    const bool ask =
        SettingsManager::shared().packGroupMode() == 1 || KITStorageLocationDAO::fetchStorageLocations().size() > 1;
    auto self = std::static_pointer_cast<KITPacklistDocumentActivity>(shared_from_this());
    plat::rt::dispatchMain([self, ask] {
        if (ask)
            self->askForGrouping();
        else
            self->produce(false);
    });
}

// Unlike the clearing question, this one does not wait for the root to be free: it is presented on
// top of what the root shows. Each button leads on: the first two produce the list, with false for
// categories and true for storage locations, and cancel ends the activity with false.
void KITPacklistDocumentActivity::askForGrouping() {
    auto presenter = topPresenter();
    if (!presenter) {
        // Nothing can show: the share sheet is told rather than left waiting.
        activityDidFinish(false);
        return;
    }
    std::weak_ptr<KITPacklistDocumentActivity> weak =
        std::static_pointer_cast<KITPacklistDocumentActivity>(shared_from_this());
    auto sheet = KITAlertController::alertControllerWithTitle(localizedString("TXT_PRINT_PACKLIST_GROUP_BY"),
                                                              std::nullopt, plat::ui::AlertStyle::actionSheet);
    sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_PRINT_GROUP_CATEGORIES"),
                                                   plat::ui::AlertActionStyle::defaultStyle,
                                                   [weak](plat::ui::AlertAction&) {
                                                       if (auto me = weak.lock()) me->produce(false);
                                                   }));
    sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_PRINT_GROUP_STORAGELOCATIONS"),
                                                   plat::ui::AlertActionStyle::defaultStyle,
                                                   [weak](plat::ui::AlertAction&) {
                                                       if (auto me = weak.lock()) me->produce(true);
                                                   }));
    sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel,
                                                   [weak](plat::ui::AlertAction&) {
                                                       if (auto me = weak.lock()) me->activityDidFinish(false);
                                                   }));
    anchorAt(sheet, barButtonItem);
    presenter->present(sheet, true);
}

std::string KITPrintPacklistActivity::activityTitle() const { return localizedString("TXT_PRINT"); }
plat::ui::ImagePtr KITPrintPacklistActivity::activityImage() const { return plat::ui::Image::named("743-printer"); }
bool KITPrintPacklistActivity::serviceAvailable() const {
    return plat::ui::PrintInteractionController::isPrintingAvailable();
}

// The print controller is shared by the whole process, so delegate, print info and formatter are
// all set anew for each job. Without a list the formatter is set to null, which also removes one
// left by an earlier job.
plat::ui::PrintInteractionController& KITPrintPacklistActivity::makePrintController(bool byStorageLocation) {
    auto& controller = plat::ui::PrintInteractionController::shared();
    controller.setDelegate(std::dynamic_pointer_cast<KITPrintPacklistActivity>(shared_from_this()));
    plat::ui::PrintInfo info;
    info.outputType = plat::ui::PrintOutputType::general;
    // A missing name and an empty one are treated alike: both give the job the text for an unnamed
    // list.
    auto name = list ? list->name() : std::nullopt;
    info.jobName = name && !name->empty() ? *name : localizedString("TXT_UNNAMED_PACKLIST");
    info.duplex = plat::ui::PrintDuplex::longEdge;
    controller.setPrintInfo(info);
    controller.setPrintFormatter(
        list ? std::make_shared<plat::ui::MarkupTextPrintFormatter>(KITUtils::htmlForPackList(list, byStorageLocation))
             : nullptr);
    return controller;
}

void KITPrintPacklistActivity::printList(bool byStorageLocation) {
    auto& controller = makePrintController(byStorageLocation);
    std::weak_ptr<KITPrintPacklistActivity> weak =
        std::dynamic_pointer_cast<KITPrintPacklistActivity>(shared_from_this());
    // The shared controller is not owned by the activity, hence the weak hold. A dialog that was
    // merely cancelled arrives as not completed and without an error: nothing is logged, and the
    // share sheet hears false.
    auto completion = [weak](plat::ui::PrintInteractionController&, bool completed,
                             const std::optional<std::string>& error) {
        if (!completed && error) APPLOG_DEBUG("Error: {}", *error);
        if (auto me = weak.lock()) me->activityDidFinish(completed);
    };
    // The bar button is used only on a pad and only when one was given; a pad without it takes the
    // plain presentation. Either way the same completion is handed over, and the answer tells
    // whether the dialog opened.
    const bool shown = isRunningOnPad() && barButtonItem
                           ? controller.presentFromBarButtonItem(barButtonItem, true, completion)
                           : controller.present(true, completion);
    // A dialog that did not open never completes: the share sheet hears it now.
    if (!shown) activityDidFinish(false);
}

std::shared_ptr<plat::ui::ViewController> KITPrintPacklistActivity::printInteractionParentViewController(
    plat::ui::PrintInteractionController&) {
    // Null names no parent, which leaves the place of the options to the print controller.
    return nullptr;
}
// This callback and the five after it only log. The outcome of a job reaches the activity through
// the completion in printList, so nothing here may call activityDidFinish, or the end would be
// reported twice.
void KITPrintPacklistActivity::printInteractionWillPresentPrinterOptions(plat::ui::PrintInteractionController&) {
    APPLOG_DEBUG("printInteractionControllerWillPresentPrinterOptions");
}
void KITPrintPacklistActivity::printInteractionDidPresentPrinterOptions(plat::ui::PrintInteractionController&) {
    APPLOG_DEBUG("printInteractionControllerDidPresentPrinterOptions");
}
void KITPrintPacklistActivity::printInteractionWillDismissPrinterOptions(plat::ui::PrintInteractionController&) {
    APPLOG_DEBUG("printInteractionControllerWillDismissPrinterOptions");
}
void KITPrintPacklistActivity::printInteractionDidDismissPrinterOptions(plat::ui::PrintInteractionController&) {
    APPLOG_DEBUG("printInteractionControllerDidDismissPrinterOptions");
}
void KITPrintPacklistActivity::printInteractionWillStartJob(plat::ui::PrintInteractionController&) {
    APPLOG_DEBUG("printInteractionControllerWillStartJob");
}
void KITPrintPacklistActivity::printInteractionDidFinishJob(plat::ui::PrintInteractionController&) {
    APPLOG_DEBUG("printInteractionControllerDidFinishJob");
}

std::string KITSendPacklistEmailActivity::activityTitle() const { return localizedString("TXT_PRINTABLE_EMAIL"); }
plat::ui::ImagePtr KITSendPacklistEmailActivity::activityImage() const {
    return plat::ui::Image::named("730-envelope");
}
bool KITSendPacklistEmailActivity::serviceAvailable() const { return plat::ui::MailComposeController::canSendMail(); }

// Needs both a list and something to present on. The composer is filled completely and has its
// delegate before it is presented; the activity ends later, in mailComposeDidFinish.
void KITSendPacklistEmailActivity::showMailComposer(bool byStorageLocation) {
    auto presenter = topPresenter();
    if (!list || !presenter) {
        // Nothing to show: the share sheet is told rather than left waiting.
        activityDidFinish(false);
        return;
    }
    auto composer = plat::ui::make<plat::ui::MailComposeController>();
    mailComposeViewController = composer;
    composer->setMailComposeDelegate(std::dynamic_pointer_cast<KITSendPacklistEmailActivity>(shared_from_this()));
    auto& colors = ColorSchemeManager::shared();
    composer->navigationBar()->setTintColor(ColorSchemeManager::assetColorOrBlue(
        ColorSchemeManager::colorAssetName(colors.colorMode(), ColorSchemeManager::currentColorScheme(), "main")));
    composer->setSubject(localizedString("TXT_PACKLIST_EMAIL_SUBJECT"));
    // The flag marks the body as markup; without it the tags would show up as text in the mail.
    composer->setMessageBody(KITUtils::htmlForPackList(list, byStorageLocation), true);
    presenter->present(composer, true);
}

// Closes the composer first and reports afterwards, so the share sheet hears the end only once the
// composer has left the screen. Only `sent` counts as success; every other result gives false, and
// the error text is not read.
void KITSendPacklistEmailActivity::mailComposeDidFinish(plat::ui::MailComposeController& composer,
                                                        plat::ui::MailComposeResult result,
                                                        const std::optional<std::string>&) {
    std::weak_ptr<KITSendPacklistEmailActivity> weak =
        std::dynamic_pointer_cast<KITSendPacklistEmailActivity>(shared_from_this());
    // The composer comes in as a plain reference, so shared ownership is taken here to keep it
    // alive through the queued block and the dismissal.
    auto shown = std::static_pointer_cast<plat::ui::MailComposeController>(composer.shared_from_this());
    plat::rt::dispatchMain([weak, shown, result] {
        shown->dismiss(true, [weak, shown, result] {
            // Stands before the check of the activity, so the delegate is let go even when the
            // activity no longer exists.
            shown->setMailComposeDelegate(nullptr);
            auto me = weak.lock();
            if (!me) return;
            me->mailComposeViewController = nullptr;
            me->activityDidFinish(result == plat::ui::MailComposeResult::sent);
        });
    });
}

// --- The list's text ---

KITHolidayListActivityProvider::KITHolidayListActivityProvider(HolidayListPtr l)
    : plat::ui::ActivityItemProvider(std::string()), list(std::move(l)) {}

// Chooses the text by destination; a type other than these three gets an empty string. Every path
// answers a std::string, the same type as the placeholder the constructor passes on.
std::any KITHolidayListActivityProvider::item(const std::string& activityType) {
    APPLOG_DEBUG("{}", activityType);
    if (activityType == plat::ui::activity_type::kPostToTwitter) return twitterText();
    if (activityType == plat::ui::activity_type::kPostToFacebook) return facebookText();
    if (activityType == plat::ui::activity_type::kMail) return mailText();
    return std::string();
}

// Falls back to the text for an unnamed list when there is no list, no name or an empty name, so
// the texts built on it always have a title to insert.
std::string KITHolidayListActivityProvider::listTitle() const {
    auto name = list ? list->name() : std::nullopt;
    return name && !name->empty() ? *name : localizedString("TXT_UNNAMED_PACKLIST");
}

namespace {
// Read anew each time: the link may differ between builds of the info file.
std::string appLink() { return plat::rt::bundle::infoString("APPURL").value_or(""); }

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again: "a%@b%@" with "x%@" for "%@" gives "ax%@bx%@" and ends. `what` must not be
// empty: an empty pattern is found at every position and the loop would never stop.
std::string withReplaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}
}  // namespace

std::string KITHolidayListActivityProvider::twitterText() const {
    // Title, app name and link are passed in this order, as for the Facebook text; a translated
    // format has to expect them so.
    return localizedFormat("TXT_SHARE_TWITTER_TEXT", {listTitle(), localizedString("TXT_KITLIST"), appLink()});
}

std::string KITHolidayListActivityProvider::facebookText() const {
    return localizedFormat("TXT_SHARE_FACEBOOK_TEXT", {listTitle(), localizedString("TXT_KITLIST"), appLink()});
}

std::string KITHolidayListActivityProvider::mailText() const {
    std::string title = listTitle();
    // Only a list with a start date gets its range behind the title, for example "Rome - "
    // followed by the range. An unnamed list gets it behind the fallback title in the same way.
    if (list && list->startDate()) title += " - " + list->dateRangeText(false);
    // Every "%@" in the translated body becomes the title, and a "%@" typed into a list's name
    // stays as it is.
    std::string text = withReplaced(localizedString("TXT_PACKLIST_SENDTOFRIEND_BODY"), "%@", title);
    text += "\n\n" + localizedString("TXT_OPEN_WITH_KITLIST_AND_APPSTORE") + "\n\n" + appLink();
    // The hint about the photos file appears only when the setting sends photos along and the list
    // has some. The setting comes first, so the list is not asked for photos while it is off.
    if (list && SettingsManager::shared().exportPacklistImagesForSharing() && list->hasImages())
        text += "\n\n" + localizedFormat("TXT_OPEN_PACKLIST_IMAGES_FILE_FROM_EMAIL_FORMATTER", {std::string("kiti")});
    return text;
}

// --- Services ---

std::shared_ptr<plat::ui::ActivityItemProvider> KITAppShareSheetServices::makeListTextProvider(
    const HolidayListPtr& list) {
    return std::make_shared<KITHolidayListActivityProvider>(list);
}

// Builds new activities on each call, so no list kept from an earlier sheet carries over. The bar
// button goes to each activity made here because its question or print dialog is anchored there.
// It must be set before the sheet performs one.
std::vector<std::shared_ptr<plat::ui::Activity>> KITAppShareSheetServices::makeApplicationActivities(
    const std::shared_ptr<plat::ui::BarButtonItem>& actionBarButtonItem) {
    auto clear = std::make_shared<KITClearCheckmarksActivity>();
    clear->barButtonItem = actionBarButtonItem;
    auto mail = std::make_shared<KITSendPacklistEmailActivity>();
    mail->barButtonItem = actionBarButtonItem;
    auto print = std::make_shared<KITPrintPacklistActivity>();
    print->barButtonItem = actionBarButtonItem;
    // The file-hosting export comes second and shows no popover of its own; without an app key the
    // service is not offered at all.
    if (!KITDropboxClient::shared()->canAuthorize()) return {clear, mail, print};
    return {clear, makeDropboxListActivity(), mail, print};
}

void KITInstallShareSheetServices() { KITShareSheetServices::install(std::make_shared<KITAppShareSheetServices>()); }
