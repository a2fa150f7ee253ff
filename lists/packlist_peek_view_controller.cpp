/*
 * Builds the small table shown as the preview of a list row, together with its two preview
 * actions. make() stores the list and sets the size; reloadTableData() turns whatever the list has
 * set into rows of one section for the base table screen to draw. The actions open nothing
 * themselves: they read the list's UUID when tapped and pass it to the shared application
 * services. KITInstallListPreview() has to run before table screens can get their previews from
 * here.
 */
#include "lists/packlist_peek_view_controller.h"

#include <string>

#include "base_screens/shell_services.h"
#include "foundation/calendar_date.h"
#include "foundation/date_utils.h"
#include "foundation/localization.h"
#include "platform/ui/context_menu.h"
#include "platform/ui/traits.h"
#include "platform/ui/view.h"

std::shared_ptr<KITPacklistPeekViewController> KITPacklistPeekViewController::make(const HolidayListPtr& list) {
    if (!list) return nullptr;
    auto preview = plat::ui::make<KITPacklistPeekViewController>();
    preview->packList_ = list;
    preview->setPreferredContentSize({kPreviewWidth, kPreviewHeight});
    return preview;
}

// Starts from an empty table each time, so a second call does not double the rows. Without a list
// the one section stays empty.
void KITPacklistPeekViewController::reloadTableData() {
    tableSections.clear();
    auto section = KITMakeSection();
    auto addRow = [&section](std::string title, const std::optional<std::string>& icon) {
        auto row = KITDictionary::make();
        row->set(ZRBaseTableViewKeyRowClass, kRowCellClass);
        row->set(ZRBaseTableViewKeyRowTitle, std::move(title));
        if (icon) row->set(ZRBaseTableViewKeyRowIcon, *icon);
        section->addRow(row);
    };
    const auto& list = packList_;
    if (list) {
        const auto name = list->name();
        addRow(name && !name->empty() ? *name : localizedString("TXT_UNNAMED_PACKLIST"), list->iconName());
        if (list->startDate()) {
            const bool regular = traitCollection().horizontalSizeClass == plat::ui::SizeClass::regular;
            addRow(list->dateRangeText(regular), std::string(kDatesIcon));
        }
        if (auto notes = list->freeText()) addRow(*notes, std::string(kNotesIcon));
        if (auto reminder = list->notificationDate()) {
            std::string text = KITDateUtils::string(KITDateUtils::mediumDateTimeFormatter(), *reminder);
            // A reminder equal to Dates::today() is not marked; only an earlier one gets the
            // suffix.
            if (Dates::today() > *reminder) text += " - " + localizedString("TXT_EXPIRED");
            addRow(std::move(text), std::string(kReminderIcon));
        }
    }
    tableSections.push_back(section);
    tableView()->reloadData();
    if (isViewLoaded()) view()->setNeedsUpdateConstraints();
}

std::vector<std::shared_ptr<plat::ui::PreviewAction>> KITPacklistPeekViewController::previewActionItems() {
    // The flag, not the vector, tells that the actions exist, so repeated requests get the same
    // objects.
    if (previewItemsMade_) return previewItems_;
    previewItemsMade_ = true;
    // The controller owns the actions, so a strong reference in their handlers would keep it alive
    // for good.
    std::weak_ptr<KITPacklistPeekViewController> weak =
        std::static_pointer_cast<KITPacklistPeekViewController>(selfController());
    // The outer optional is empty when the preview is gone, and the handlers then do nothing. The
    // inner one is empty when there is no list or it has no UUID; that empty value is still passed
    // on.
    auto uuidOf = [weak]() -> std::optional<std::optional<std::string>> {
        auto me = weak.lock();
        if (!me) return std::nullopt;
        return me->packList_ ? me->packList_->uuid() : std::nullopt;
    };
    previewItems_.push_back(
        plat::ui::PreviewAction::create(localizedString("TXT_OPEN"), plat::ui::PreviewActionStyle::defaultStyle,
                                        [uuidOf](plat::ui::PreviewAction&, plat::ui::ViewController&) {
                                            auto uuid = uuidOf();
                                            auto services = KITAppDelegateServices::shared();
                                            if (uuid && services) services->continuePacklistUserActivityForUuid(*uuid);
                                        }));
    previewItems_.push_back(
        plat::ui::PreviewAction::create(localizedString("TXT_COPY"), plat::ui::PreviewActionStyle::defaultStyle,
                                        [uuidOf](plat::ui::PreviewAction&, plat::ui::ViewController&) {
                                            auto uuid = uuidOf();
                                            auto services = KITAppDelegateServices::shared();
                                            if (uuid && services)
                                                services->continueCopyPacklistUserActivityForUuid(*uuid);
                                        }));
    return previewItems_;
}

void KITInstallListPreview() {
    KITBaseTableViewController::setListPreviewMaker(
        [](const HolidayListPtr& list) -> std::shared_ptr<plat::ui::ViewController> {
            return KITPacklistPeekViewController::make(list);
        });
}
