/*
 * Fills the side menu and carries out its rows. Rows for screens go through showScreen, which
 * either uncovers the screen already in front or puts a new one there. The rating row goes through
 * rateApp, which builds the review page's address from two info file entries and opens it. Both
 * find the surrounding reveal container through this controller at the moment of the tap, so the
 * menu keeps no pointer to it.
 */
#include "app/menu_view_controller.h"

#include <charconv>
#include <memory>
#include <string>

#include "app/info_view_controller.h"
#include "base_screens/base_navigation_controller.h"
#include "foundation/localization.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/log.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/reveal_view_controller.h"
#include "platform/ui/url.h"

namespace {
constexpr const char* kAppIdPlaceholder = "APP_ID";
}

void KITMenuViewController::reloadTableData() {
    tableSections.clear();
    // The rows live in this controller's own tableSections, so their blocks hold it weakly to
    // avoid a circle of ownership.
    std::weak_ptr<KITMenuViewController> weakSelf = std::static_pointer_cast<KITMenuViewController>(selfController());

    // A row that shows the screen of a role; the role is read when the row is tapped.
    auto screenRow = [&](const char* titleKey, const char* identifier, const char* icon,
                         KITShellScreen KITShellScreens::*role) {
        auto row = KITDictionary::make();
        row->set(ZRBaseTableViewKeyRowTitle, localizedString(titleKey));
        row->set(ZRBaseTableViewKeyRowAccessibilityIdentifier, identifier);
        row->set(ZRBaseTableViewKeyRowIcon, icon);
        // The block keeps a pointer to the member, not the screen itself, so a role installed anew
        // after the table was built takes effect at the next tap.
        row->set(ZRBaseTableViewKeyRowSelectBlock, [weakSelf, role](plat::ui::TableView&, const plat::ui::IndexPath&) {
            if (auto self = weakSelf.lock()) self->showScreen(KITShellScreens::shared().*role);
        });
        return row;
    };

    auto section = KITMakeSection();
    const auto& screens = KITShellScreens::shared();
    // Whether a row appears is decided here, while the table is built. A role installed later gets
    // its row at the next reload. The rating and info rows below depend on no role.
    if (screens.listsOverview.installed())
        section->addRow(screenRow("TXT_LISTS", "lists", "747-tag", &KITShellScreens::listsOverview));
    if (screens.inventoryList.installed())
        section->addRow(
            screenRow("TXT_INVENTORY_LIST", "inventorylist", "755-filing-cabinet", &KITShellScreens::inventoryList));
    if (screens.settings.installed())
        section->addRow(screenRow("TXT_SETTINGS", "settings", "740-gear", &KITShellScreens::settings));
    if (screens.help.installed())
        section->addRow(screenRow("TXT_HELP_AND_SUPPORT", "help", "739-question-toolbar", &KITShellScreens::help));

    auto rate = KITDictionary::make();
    rate->set(ZRBaseTableViewKeyRowTitle, localizedString("TXT_RATE_APP_TITLE"));
    rate->set(ZRBaseTableViewKeyRowAccessibilityIdentifier, "rate");
    rate->set(ZRBaseTableViewKeyRowIcon, "777-thumbs-up");
    rate->set(ZRBaseTableViewKeyRowSelectBlock, [weakSelf](plat::ui::TableView&, const plat::ui::IndexPath&) {
        if (auto self = weakSelf.lock()) self->rateApp();
    });
    section->addRow(rate);

    auto info = KITDictionary::make();
    info->set(ZRBaseTableViewKeyRowTitle, localizedString("TXT_INFO"));
    info->set(ZRBaseTableViewKeyRowAccessibilityIdentifier, "info");
    info->set(ZRBaseTableViewKeyRowIcon, "724-info");
    info->set(ZRBaseTableViewKeyRowSelectBlock, [weakSelf](plat::ui::TableView&, const plat::ui::IndexPath&) {
        if (auto self = weakSelf.lock()) self->showScreen(KITShellScreen::of<InfoViewController>());
    });
    section->addRow(info);

    tableSections.push_back(section);
    tableView()->reloadData();
}

void KITMenuViewController::showScreen(const KITShellScreen& screen) {
    auto container = plat::ui::RevealViewController::enclosing(this);
    // Outside a reveal container there is no front to change, so the tap does nothing.
    if (!container) return;
    auto front = std::dynamic_pointer_cast<plat::ui::NavigationController>(container->frontViewController());
    // Only the top of the front stack is compared. If it is the wanted screen, closing the menu is
    // enough and the screen keeps its state; with another screen pushed on top there is no match,
    // and a new one is created.
    if (front && screen.matches(front->topViewController().get())) {
        container->revealToggleAnimated(true);
        return;
    }
    auto created = screen.create();
    if (!created) {
        APPLOG_ERROR("No screen to show for this menu row");
        return;
    }
    // The new screen gets a navigation controller of its own, so it starts with a fresh stack.
    container->pushFrontViewController(plat::ui::make<BaseNavigationController>(created), true);
}

std::optional<std::int64_t> KITMenuViewController::parseRatingAppId(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    // One leading sign is taken off by hand because from_chars accepts no plus sign. "+42" gives
    // 42; in "+-5" the second sign remains and the digit check rejects it.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Catches empty text as well as a sign with nothing after it.
    if (digits.empty()) return std::nullopt;
    // Spaces, separators and letters are refused anywhere, so " 42" and "42a" give no id.
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits alone can still be too many: 9223372036854775808 is one more than the type holds, and
    // from_chars reports that as an error instead of wrapping round.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // Zero and negative ids name no app: a review page for them would be a dead end.
    if (negative || value <= 0) return std::nullopt;
    return value;
}

void KITMenuViewController::rateApp() {
    auto idText = plat::rt::bundle::infoString("ratingAppId");
    // Each return before the address is opened leaves the menu as it is; the only trace is a line
    // in the log.
    if (!idText) {
        APPLOG_DEBUG("No text under ratingAppId; nothing to rate");
        return;
    }
    auto appId = parseRatingAppId(*idText);
    if (!appId) {
        APPLOG_DEBUG("ratingAppId is no store id: {}", *idText);
        return;
    }
    std::string address = plat::rt::bundle::infoValue(kRatingUrlTemplateKey);
    auto at = address.find(kAppIdPlaceholder);
    // Checked because replace() with npos as its position would throw.
    if (at == std::string::npos) {
        APPLOG_ERROR("The review page's address has no {} placeholder", kAppIdPlaceholder);
        return;
    }
    // Only the first placeholder is replaced. With the id 42, an address ending in "idAPP_ID" ends
    // in "id42". The string_view gives the placeholder's length without its closing null.
    address.replace(at, std::string_view(kAppIdPlaceholder).size(), std::to_string(*appId));
    auto url = plat::ui::Url::fromString(address);
    if (!url) {
        APPLOG_ERROR("The review page's address is no URL: {}", address);
        return;
    }
    plat::ui::Application::shared().openUrl(*url);
    // This toggles rather than closes, so it relies on the menu being open, as it is when one of
    // its rows has been tapped.
    if (auto container = plat::ui::RevealViewController::enclosing(this)) container->revealToggleAnimated(true);
}
