/*
 * Fills and runs a table from baseSections, where each section has a title and a list of row
 * configurators. The data source methods look a configurator up by index path, let it set up a
 * reused cell and add its accessory; selection and deletion go to the handlers the configurator
 * carries. The table and the "no results" label are made on first use and laid out in
 * viewDidLoad(). Keyboard and text-size observers live from viewWillAppear() to
 * viewWillDisappear(). The table reads baseSections whenever it asks for rows, so a change there
 * has to be followed by a reload or a matching row update.
 */
#include "base_screens/base_table_view_controller.h"

#include <utility>

#include "base_screens/screen_colors.h"
#include "base_screens/screen_events.h"
#include "foundation/localization.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/text.h"

using plat::ui::Color;
using plat::ui::IndexPath;
using plat::ui::TableView;
using plat::ui::TableViewCell;

namespace {

// Only a first guess for rows not yet measured; the real height comes from the automatic dimension
// set with it.
constexpr double kEstimatedRowHeight = 54;

// The screen's table: its separators follow its tint.
class BaseTableView : public TableView {
public:
    using TableView::TableView;
    // The table starts with separator style none, so this colour shows only on a screen that turns
    // separators on.
    void tintColorDidChange() override {
        TableView::tintColorDidChange();
        setSeparatorColor(tintColor());
    }
    const char* className() const override { return "BaseTableView"; }
};

// A check mark or chevron at the body text size, in an image view of the symbol's size; an empty
// 7 x 14 image view when the system has no such symbol.
std::shared_ptr<plat::ui::ImageView> symbolAccessory(const char* symbol) {
    // The symbol is sized for the body text size at the time of the call. The reload after a
    // text-size change makes new ones.
    auto image =
        plat::ui::Image::systemNamed(symbol, plat::ui::SymbolConfiguration::forTextStyle(plat::ui::TextStyle::body));
    auto view = plat::ui::make<plat::ui::ImageView>();
    if (image) {
        view->setImage(image);
        view->setFrame({0, 0, image->size().width, image->size().height});
    } else {
        view->setFrame({0, 0, 7, 14});
    }
    return view;
}

}  // namespace

// --- Views made on first use ---

std::shared_ptr<TableView> BaseTableViewController::tableView() {
    // Made once, so tableViewStyle() is asked only on the first call, and a later change of its
    // answer has no effect. Nothing here needs the screen's view, so the table can be configured
    // before the view loads.
    if (tableView_) return tableView_;
    auto table = plat::ui::make<BaseTableView>(plat::ui::Rect{}, tableViewStyle());
    table->setTranslatesAutoresizingMaskIntoConstraints(false);
    table->setCellLayoutMarginsFollowReadableWidth(false);
    auto me = std::static_pointer_cast<BaseTableViewController>(selfController());
    table->setDataSource(me);
    table->setDelegate(me);
    // The base cells draw their own bottom line; separators of the table would double it.
    table->setSeparatorStyle(plat::ui::SeparatorStyle::none);
    table->setEstimatedRowHeight(kEstimatedRowHeight);
    table->setRowHeight(TableView::kAutomaticDimension);
    // An empty footer keeps the table from drawing empty rows below the last one.
    // refreshHeaderAndFooter() replaces it once footerText is set.
    table->setTableFooterView(plat::ui::make<plat::ui::View>());
    table->setBackgroundColor(Color::clear());
    table->setBackgroundView(nullptr);
    tableView_ = table;
    return tableView_;
}

std::shared_ptr<plat::ui::Label> BaseTableViewController::noResultsLabel() {
    if (noResultsLabel_) return noResultsLabel_;
    auto label = plat::ui::make<plat::ui::Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setText(localizedString("TXT_NO_RESULTS"));
    label->setTextAlignment(plat::ui::TextAlignment::center);
    label->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::headline));
    label->setNumberOfLines(0);
    // Starts hidden, so a screen that finds nothing has to unhide it.
    label->setHidden(true);
    noResultsLabel_ = label;
    return noResultsLabel_;
}

// --- Screen ---

void BaseTableViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto root = view();
    auto table = tableView();
    root->addSubview(table);
    // Kept in a member, apart from the other three edges, so that the table's top can be moved
    // later, for example to make room for a view above it.
    tableViewTopLayoutConstraint = table->topAnchor().equalTo(root->topAnchor());
    plat::ui::LayoutConstraint::activate(
        {table->leadingAnchor().equalTo(root->leadingAnchor()), table->trailingAnchor().equalTo(root->trailingAnchor()),
         table->bottomAnchor().equalTo(root->bottomAnchor()), tableViewTopLayoutConstraint});
    // Added after the table, so it lies in front of it. The trailing offset is negative because it
    // is measured from the right edge inwards.
    auto label = noResultsLabel();
    root->addSubview(label);
    plat::ui::LayoutConstraint::activate({label->centerXAnchor().equalTo(root->centerXAnchor()),
                                          label->centerYAnchor().equalTo(root->centerYAnchor()),
                                          label->leadingAnchor().equalTo(root->leadingAnchor(), 5),
                                          label->trailingAnchor().equalTo(root->trailingAnchor(), -5)});
}

void BaseTableViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    auto me = std::static_pointer_cast<BaseTableViewController>(selfController());
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    // A second appearance without a disappearance in between must not register twice.
    center.removeObserver(this, plat::ui::keyboard::kWillShowNotification);
    center.removeObserver(this, plat::ui::keyboard::kWillHideNotification);
    center.removeObserver(this, plat::ui::app_notification::kContentSizeCategoryDidChange);
    screen_events::observe(me, plat::ui::keyboard::kWillShowNotification,
                           &BaseTableViewController::onKeyboardWillShowNotification);
    screen_events::observe(me, plat::ui::keyboard::kWillHideNotification,
                           &BaseTableViewController::onKeyboardWillHideNotification);
    screen_events::observe(me, plat::ui::app_notification::kContentSizeCategoryDidChange,
                           &BaseTableViewController::onContentSizeDidChangeNotification);
    // The flag covers a single appearance: it is cleared below whether or not it was set, so the
    // next appearance reloads again.
    if (!doNotReloadOnNextWillAppear) reloadTableData();
    doNotReloadOnNextWillAppear = false;
    refreshHeaderAndFooter();
}

void BaseTableViewController::viewWillDisappear(bool animated) {
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    // Removed name by name, because dropping all registrations of this object would also end those
    // made for other notifications. A name added in viewWillAppear() belongs here too.
    center.removeObserver(this, plat::ui::keyboard::kWillShowNotification);
    center.removeObserver(this, plat::ui::keyboard::kWillHideNotification);
    center.removeObserver(this, plat::ui::app_notification::kContentSizeCategoryDidChange);
    BaseViewController::viewWillDisappear(animated);
}

void BaseTableViewController::viewDidLayoutSubviews() {
    BaseViewController::viewDidLayoutSubviews();
    // The width may have changed with the layout, and the header and footer have heights measured
    // for one width.
    refreshHeaderAndFooter();
}

void BaseTableViewController::viewWillTransitionToSize(plat::ui::Size size,
                                                       plat::ui::TransitionCoordinator& coordinator) {
    BaseViewController::viewWillTransitionToSize(size, coordinator);
    std::weak_ptr<plat::ui::ViewController> weak = selfController();
    // Makes header and footer again for the new width along with the size change. The weak pointer
    // lets the screen go away before the block runs.
    coordinator.animateAlongside([weak] {
        if (auto me = std::static_pointer_cast<BaseTableViewController>(weak.lock())) me->refreshHeaderAndFooter();
    });
}

void BaseTableViewController::updateAppearance() {
    BaseViewController::updateAppearance();
    // Both getters make their view when it is missing, so this also works before viewDidLoad() has
    // added them.
    tableView()->setBackgroundColor(Color::clear());
    noResultsLabel()->setTextColor(screen_colors::isDarkMode() ? Color::white(0.9, 1) : Color::secondaryLabel());
}

// --- Header and footer ---

void BaseTableViewController::refreshHeaderAndFooter() {
    // The texts may be set before the view exists; viewWillAppear() calls this again once there is
    // a width to measure with.
    if (!isViewLoaded()) return;
    // An empty text leaves the present view in place, so emptying headerText or footerText later
    // does not remove what is shown.
    if (!headerText.empty()) tableView()->setTableHeaderView(makeHeaderFooterView(headerText));
    if (!footerText.empty()) tableView()->setTableFooterView(makeHeaderFooterView(footerText));
}

std::shared_ptr<plat::ui::View> BaseTableViewController::makeHeaderFooterView(const std::string& text) {
    auto font = plat::ui::Font::systemFont(14);
    auto label = plat::ui::make<plat::ui::Label>();
    label->setNumberOfLines(0);
    label->setAutoresizingMask(plat::ui::autoresizing::flexibleWidth | plat::ui::autoresizing::flexibleHeight);
    label->setFont(font);
    label->setText(text);
    label->setTextColor(headerTextColor);

    const double width = view()->frame().width();
    // The label is 20 narrower than the view, 10 on each side, and the text is measured one point
    // narrower still. A view 375 wide gives 354 for measuring and a label of 355, so rounding does
    // not force an extra line break.
    const double available = width - 21;
    auto measured = plat::ui::text::boundingRect(text, font, {available, plat::ui::text::kUnlimited});
    // The 10 added here is taken off again by the vertical inset of 5 above and below. Text
    // measured 34 high gives a container of 44 and a label of 34.
    double height = measured.height() + 10;
    // Text that cannot be broken to fit, such as one very long word, may measure wider than the
    // space; it gets 20 more for a further line. At 17 high that makes 17 + 10 + 20 = 47.
    if (available < measured.width()) height += 20;

    auto container = plat::ui::make<plat::ui::View>(plat::ui::Rect{0, 0, width, height});
    label->setFrame(plat::ui::Rect{0, 0, width, height}.insetBy(10, 5));
    container->addSubview(label);
    return container;
}

// --- Keyboard and text size ---

void BaseTableViewController::onKeyboardWillShowNotification(const plat::rt::Notification& notification) {
    // Without an end frame in the notification the insets stay as they are.
    const auto* end = notification.info<plat::ui::Rect>(plat::ui::keyboard::kFrameEndUserInfoKey);
    if (!end) return;
    auto table = tableView();
    auto insets = table->contentInset();
    // Replaces the bottom inset instead of adding to it, so a keyboard that grows from 300 to 346
    // leaves 346, not 646. The other three sides are kept.
    insets.bottom = end->height();
    table->setContentInset(insets);
    table->setScrollIndicatorInsets(insets);
}

void BaseTableViewController::onKeyboardWillHideNotification(const plat::rt::Notification&) {
    auto table = tableView();
    auto insets = table->contentInset();
    // The bottom inset belongs to the two keyboard handlers: it goes back to 0 whatever it was
    // before the keyboard came.
    insets.bottom = 0;
    table->setContentInset(insets);
    table->setScrollIndicatorInsets(insets);
}

void BaseTableViewController::onContentSizeDidChangeNotification(const plat::rt::Notification& notification) {
    if (screen_events::resendOnMain(std::static_pointer_cast<BaseTableViewController>(selfController()),
                                    &BaseTableViewController::onContentSizeDidChangeNotification, notification))
        return;
    auto table = tableView();
    // Row heights and symbol accessories depend on the text size, so the table is laid out again
    // and its rows are made anew.
    table->setNeedsUpdateConstraints();
    table->setNeedsLayout();
    reloadTableData();
}

// --- Rows ---

BaseTableViewCellConfiguratorRef BaseTableViewController::configuratorForIndexPath(const IndexPath& indexPath) const {
    // Negative numbers are ruled out before the cast, where -1 would turn into a huge index. Null
    // is the answer for a row that does not exist, for instance when baseSections shrank before
    // the table was reloaded, and callers must check for it.
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(baseSections.size())) return nullptr;
    const auto& rows = baseSections[static_cast<std::size_t>(indexPath.section)].rowConfigurators;
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) return nullptr;
    return rows[static_cast<std::size_t>(indexPath.row)];
}

int BaseTableViewController::numberOfSections(TableView&) { return static_cast<int>(baseSections.size()); }

int BaseTableViewController::numberOfRows(TableView&, int section) {
    // A section that is gone counts as empty, in line with the null that
    // configuratorForIndexPath() returns for its rows.
    if (section < 0 || section >= static_cast<int>(baseSections.size())) return 0;
    return static_cast<int>(baseSections[static_cast<std::size_t>(section)].rowConfigurators.size());
}

std::optional<std::string> BaseTableViewController::titleForHeader(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(baseSections.size())) return std::nullopt;
    return baseSections[static_cast<std::size_t>(section)].title;
}

std::shared_ptr<TableViewCell> BaseTableViewController::cellForRow(TableView& table, const IndexPath& indexPath) {
    auto row = configuratorForIndexPath(indexPath);
    // The table must get a cell for each row it asks for, so a missing configurator yields a blank
    // one instead of null.
    if (!row) return plat::ui::make<TableViewCell>(plat::ui::CellStyle::defaultStyle, std::string{});
    auto cell = table.dequeueReusableCell(row->reuseIdentifier(), indexPath);
    row->configure(*cell);
    // A reused cell still carries the settings of its former row. Selection style, accessory type
    // and accessory view are therefore written each time, also when the answer is none.
    cell->setSelectionStyle(row->selectable() ? plat::ui::CellSelectionStyle::defaultStyle
                                              : plat::ui::CellSelectionStyle::none);
    cell->setAccessoryType(row->accessoryType().value_or(plat::ui::CellAccessoryType::none));
    applyAccessory(*cell, *row);
    cell->setNeedsUpdateConstraints();
    return cell;
}

void BaseTableViewController::applyAccessory(TableViewCell& cell, const BaseTableViewCellConfiguratorType& row) {
    std::shared_ptr<plat::ui::ImageView> accessory;
    // The first match wins: a row that asks for both a check mark and a chevron shows the check
    // mark, and a custom image counts only when neither is wanted.
    if (row.addCheckmarkImage()) {
        accessory = symbolAccessory("checkmark");
    } else if (row.addDisclosureImage()) {
        accessory = symbolAccessory("chevron.right");
    } else if (const auto& name = row.customAccessoryImageName()) {
        accessory = plat::ui::make<plat::ui::ImageView>();
        // A name without an image leaves an empty image view as the accessory, not null.
        if (auto image = plat::ui::Image::named(*name)) {
            accessory->setImage(image);
            accessory->setFrame({0, 0, image->size().width, image->size().height});
        }
    }
    // In right-to-left layouts the accessory is mirrored, so that the chevron points left. Check
    // marks and custom images are mirrored with it.
    if (accessory &&
        plat::ui::Application::shared().userInterfaceLayoutDirection() == plat::ui::LayoutDirection::rightToLeft)
        accessory->setTransform(plat::ui::AffineTransform::scale(-1, 1));
    // Null is passed on as well, which clears the accessory a reused cell had before.
    cell.setAccessoryView(accessory);
}

bool BaseTableViewController::canEditRow(TableView&, const IndexPath& indexPath) {
    auto row = configuratorForIndexPath(indexPath);
    // The editing style and commitEditing() ask deletable() too, so the three agree on which rows
    // can go.
    return row && row->deletable();
}

plat::ui::EditingStyle BaseTableViewController::editingStyleForRow(TableView&, const IndexPath& indexPath) {
    auto row = configuratorForIndexPath(indexPath);
    return row && row->deletable() ? plat::ui::EditingStyle::deletion : plat::ui::EditingStyle::none;
}

void BaseTableViewController::commitEditing(TableView& table, plat::ui::EditingStyle style,
                                            const IndexPath& indexPath) {
    if (style != plat::ui::EditingStyle::deletion) return;
    auto row = configuratorForIndexPath(indexPath);
    // Checked again here, because the sections may have changed between the offer to delete and
    // the confirmation.
    if (!row || !row->deletable()) return;
    // A copy: the handler may change the table and with it the configurator that holds it.
    BaseTableViewRowHandler handler = row->commitDeletionHandler();
    if (handler) handler(&table, indexPath);

    // The row is found by its uuid and not by its index path, since the handler may already have
    // removed or moved rows. Every row with that uuid goes, in all sections, while the table is
    // told of one, so uuids must be unique.
    const std::string uuid = row->uuid();
    for (auto& section : baseSections)
        std::erase_if(section.rowConfigurators, [&](const auto& r) { return r && r->uuid() == uuid; });
    // The configurator has to be gone before this call, because the table counts its rows again:
    // after deleting one of three, numberOfRows() must answer 2. A section left without rows stays
    // in place.
    table.deleteRows({indexPath}, plat::ui::RowAnimation::fade);

    std::weak_ptr<plat::ui::ViewController> weak = selfController();
    // The reload waits so that it does not cut the fade short. The screen may be closed meanwhile,
    // hence the weak pointer.
    plat::rt::MainQueue::shared().after(kReloadDelayAfterDelete, [weak] {
        if (auto me = std::static_pointer_cast<BaseTableViewController>(weak.lock())) me->reloadTableData();
    });
}

void BaseTableViewController::didSelectRow(TableView& table, const IndexPath& indexPath) {
    // Comes before the handler, which may rebuild the table so that this index path means another
    // row.
    table.deselectRow(indexPath, true);
    auto row = configuratorForIndexPath(indexPath);
    if (!row) return;
    // Kept alive and copied: the handler may rebuild the table.
    BaseTableViewRowHandler handler = row->selectionHandler();
    if (handler) handler(&table, indexPath);
}
