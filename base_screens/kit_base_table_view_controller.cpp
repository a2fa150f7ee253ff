/*
 * Answers the table's data-source and delegate calls from the row dictionaries in tableSections.
 * Almost every row question goes through rowDictionaryForIndexPath(), which reads the sections
 * afresh, so the table has to be reloaded whenever they change. viewDidLoad() empties the sections
 * and viewWillAppear() has the subclass fill them through reloadTableData(). For a cell, the row's
 * class name leads to a registered class, then to a reused or new cell, which applyRow() fills.
 * Header and footer texts are measured against the view's width, so their views are rebuilt on
 * appearance, layout and size changes. All screens share one list-preview maker.
 */
#include "base_screens/kit_base_table_view_controller.h"

#include <functional>
#include <map>
#include <utility>

#include "base_screens/row_content_cell.h"
#include "base_screens/screen_colors.h"
#include "base_screens/screen_events.h"
#include "foundation/localization.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/service_check.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/text.h"
#include "platform/ui/view_controller.h"

using plat::ui::CellClass;
using plat::ui::Color;
using plat::ui::IndexPath;
using plat::ui::TableView;
using plat::ui::TableViewCell;

namespace {

// Only an estimate: row heights are automatic, so the cells' own constraints decide the real ones.
constexpr double kKitEstimatedRowHeight = 54;
constexpr double kSectionHeaderHeight = 24;

// A function-local static is built at the first call, so a maker can be installed during static
// initialisation whatever order the source files are initialised in. It is empty until then.
KITListPreviewMaker& previewMaker() {
    static KITListPreviewMaker maker;
    return maker;
}

// Stands in when a row names no class or one the registry does not yield a valid class for.
const CellClass& baseCellClass() {
    static const CellClass cls = CellClass::of<KITTableViewCell>("KITTableViewCell");
    return cls;
}

// A row's icon as a template image. Loading an image by name reads and decodes its file, and the
// visible rows ask for their icons on every reload, so each icon is loaded once (images are immutable).
plat::ui::ImagePtr templateIcon(const std::string& name) {
    // Entries are never removed and there is no lock, so this is for the main thread only.
    static std::map<std::string, plat::ui::ImagePtr, std::less<>> icons;
    if (auto it = icons.find(name); it != icons.end()) return it->second;
    auto image = plat::ui::Image::named(name);
    if (!image) return nullptr;  // not kept: a later look-up tries the resources again
    // The cache keeps the template version, so every user of the icon gets one that is drawn in
    // the tint colour.
    image = image->withRenderingMode(plat::ui::ImageRenderingMode::alwaysTemplate);
    icons.emplace(name, image);
    return image;
}

// A check mark or chevron in an image view of the symbol's size, sized for the title's font; none when
// the system has no such symbol.
std::shared_ptr<plat::ui::View> kitSymbolAccessory(const char* symbol, const plat::ui::Label& titleLabel) {
    plat::ui::SymbolConfiguration config;
    // A title font without a text style leaves the default configuration, and the symbol gets its
    // standard size.
    if (auto style = titleLabel.font().textStyle()) config = plat::ui::SymbolConfiguration::forTextStyle(*style);
    auto image = plat::ui::Image::systemNamed(symbol, config);
    if (!image) return nullptr;
    auto view = plat::ui::make<plat::ui::ImageView>();
    view->setImage(image);
    // No constraints are set on this view, so the frame is what gives it the symbol's size.
    view->setFrame({0, 0, image->size().width, image->size().height});
    return view;
}

}  // namespace

// Takes effect for menus already built too, because their preview closure asks previewMaker() when
// it runs and does not capture the maker.
void KITBaseTableViewController::setListPreviewMaker(KITListPreviewMaker maker) { previewMaker() = std::move(maker); }
bool KITBaseTableViewController::hasListPreviewMaker() { return static_cast<bool>(previewMaker()); }

// --- Views made on first use ---

std::shared_ptr<KITTableView> KITBaseTableViewController::tableView() {
    if (tableView_) return tableView_;
    auto table = plat::ui::make<KITTableView>(plat::ui::Rect{}, plat::ui::TableViewStyle::plain);
    table->setTranslatesAutoresizingMaskIntoConstraints(false);
    table->setCellLayoutMarginsFollowReadableWidth(false);
    auto me = std::static_pointer_cast<KITBaseTableViewController>(selfController());
    table->setDelegate(me);
    table->setDataSource(me);
    table->setTableFooterView(plat::ui::make<plat::ui::View>());
    table->setEstimatedRowHeight(kKitEstimatedRowHeight);
    table->setRowHeight(TableView::kAutomaticDimension);
    tableView_ = table;
    return tableView_;
}

std::shared_ptr<plat::ui::Label> KITBaseTableViewController::noResultsLabel() {
    if (noResultsLabel_) return noResultsLabel_;
    auto label = plat::ui::make<plat::ui::Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setText(localizedString("TXT_NO_RESULTS"));
    label->setTextAlignment(plat::ui::TextAlignment::center);
    label->setFont(plat::ui::Font::preferredFont(plat::ui::TextStyle::headline));
    label->setNumberOfLines(0);
    // This class only places and colours the label; showing it for an empty list is up to the
    // subclass.
    label->setHidden(true);
    noResultsLabel_ = label;
    return noResultsLabel_;
}

// --- Screen ---

void KITBaseTableViewController::viewDidLoad() {
    KitbagViewController::viewDidLoad();
    // A subclass that fills tableSections before calling this method loses its sections here; fill
    // them afterwards, normally in reloadTableData().
    tableSections.clear();
    auto root = view();
    auto table = tableView();
    root->addSubview(table);
    auto safe = root->safeAreaLayoutGuide();
    // Kept in a member, unlike the other three edges, so that the table's top can be moved later,
    // for instance to make room for a bar above it.
    tableViewTopConstraint = table->topAnchor().equalTo(safe->topAnchor());
    plat::ui::LayoutConstraint::activate({table->leadingAnchor().equalTo(safe->leadingAnchor()),
                                          table->trailingAnchor().equalTo(safe->trailingAnchor()),
                                          table->bottomAnchor().equalTo(safe->bottomAnchor()), tableViewTopConstraint});
    // Added after the table so that it lies on top of it. The side insets make long text wrap: in
    // a view 375 wide the label is 365 wide.
    auto label = noResultsLabel();
    root->addSubview(label);
    plat::ui::LayoutConstraint::activate({label->centerXAnchor().equalTo(root->centerXAnchor()),
                                          label->centerYAnchor().equalTo(root->centerYAnchor()),
                                          label->leadingAnchor().equalTo(root->leadingAnchor(), 5),
                                          label->trailingAnchor().equalTo(root->trailingAnchor(), -5)});
}

void KITBaseTableViewController::viewWillAppear(bool animated) {
    KitbagViewController::viewWillAppear(animated);
    rebuildHeaderAndFooter();
    // Guards against a second registration when the screen appears twice without disappearing in
    // between, which would reload the table twice per text-size change.
    if (!observingContentSize_) {
        screen_events::observe(std::static_pointer_cast<KITBaseTableViewController>(selfController()),
                               plat::ui::app_notification::kContentSizeCategoryDidChange,
                               &KITBaseTableViewController::contentSizeDidChange);
        observingContentSize_ = true;
    }
    // Runs after the header and footer were built above, so a headerText or footerText set in
    // reloadTableData() shows only at the next rebuild, such as that of a layout pass.
    if (!doNotReloadOnNextWillAppear) reloadTableData();
    doNotReloadOnNextWillAppear = false;
}

void KITBaseTableViewController::viewWillDisappear(bool animated) {
    // A hidden screen does not follow text-size changes; the reload in viewWillAppear() catches
    // up, unless doNotReloadOnNextWillAppear skips it.
    plat::rt::NotificationCenter::defaultCenter().removeObserver(
        this, plat::ui::app_notification::kContentSizeCategoryDidChange);
    observingContentSize_ = false;
    KitbagViewController::viewWillDisappear(animated);
}

void KITBaseTableViewController::viewDidLayoutSubviews() {
    KitbagViewController::viewDidLayoutSubviews();
    // The view's width may have changed in this pass. Each rebuild makes new container views, so
    // changes made directly to an old one are lost.
    rebuildHeaderAndFooter();
}

void KITBaseTableViewController::viewWillTransitionToSize(plat::ui::Size size,
                                                          plat::ui::TransitionCoordinator& coordinator) {
    KitbagViewController::viewWillTransitionToSize(size, coordinator);
    // Weak, so that a pending transition does not keep the screen alive. The rebuild waits for the
    // animation block because the view may still have its old width at this point.
    std::weak_ptr<plat::ui::ViewController> weak = selfController();
    coordinator.animateAlongside([weak] {
        if (auto me = std::static_pointer_cast<KITBaseTableViewController>(weak.lock())) me->rebuildHeaderAndFooter();
    });
}

void KITBaseTableViewController::updateAppearance() {
    KitbagViewController::updateAppearance();
    // Both accessors make their view when it is missing, so this method does not depend on
    // viewDidLoad() having run.
    tableView()->setBackgroundColor(Color::clear());
    noResultsLabel()->setTextColor(screen_colors::isDarkMode() ? Color::white(0.9, 1) : Color::secondaryLabel());
}

void KITBaseTableViewController::contentSizeDidChange(const plat::rt::Notification&) {
    auto table = tableView();
    table->setNeedsUpdateConstraints();
    table->setNeedsLayout();
    // Also renews check marks and chevrons, whose size applyRow() takes from the title's font.
    reloadTableData();
}

// --- Header and footer ---

void KITBaseTableViewController::rebuildHeaderAndFooter() {
    // makeTextContainer() needs the view, and asking for it early could load it before its time. A
    // text that is unset leaves the current header or footer view in place.
    if (!isViewLoaded()) return;
    if (headerText) updateTableHeaderView(*headerText);
    if (footerText) updateTableFooterView(*footerText);
}

std::shared_ptr<plat::ui::View> KITBaseTableViewController::makeTextContainer(const std::string& text, bool footer) {
    const double width = view()->frame().width();
    auto font = plat::ui::Font::systemFont(footer ? 16 : 14);
    auto label = plat::ui::make<plat::ui::Label>();
    label->setNumberOfLines(0);
    label->setAutoresizingMask(plat::ui::autoresizing::flexibleWidth | plat::ui::autoresizing::flexibleHeight);
    label->setFont(font);
    label->setTextColor(headerTextColor);
    label->setText(text);
    if (footer) label->setTextAlignment(plat::ui::TextAlignment::center);

    // One point narrower than the label's width of width - 20, so text that fits when measured
    // also fits when drawn. For a view 375 wide, the text is measured at 354 and drawn at 355.
    const double available = width - 21;
    auto bounds = plat::ui::text::boundingRect(text, font, {available, plat::ui::text::kUnlimited});
    // The 10 extra points are the label's margins of 5 above and below: a text 34 high gives a
    // container of 44 and a label of 34 at y = 5.
    double height = bounds.height() + 10;
    // The measured text can still be wider than allowed, for example with a word that does not
    // break; 20 more points then leave room for another line. The 44 above becomes 64.
    if (bounds.width() > available) height += 20;

    auto container = plat::ui::make<plat::ui::View>(plat::ui::Rect{0, 0, width, height});
    container->setBackgroundColor(!footer && screen_colors::isDarkMode() ? Color::systemBackground().withAlpha(0.9)
                                                                         : Color::clear());
    // Before the first layout the view can be 0 wide, which would make the label's width -20; the
    // clamp holds it at 0 until a later rebuild has the real width.
    label->setFrame({10, 5, std::max(0.0, width - 20), std::max(0.0, height - 10)});
    container->addSubview(label);
    return container;
}

void KITBaseTableViewController::updateTableHeaderView(const std::string& text) {
    tableView()->setTableHeaderView(makeTextContainer(text, false));
}

void KITBaseTableViewController::updateTableFooterView(const std::string& text) {
    tableView()->setTableFooterView(makeTextContainer(text, true));
}

// --- Rows ---

KITDictionaryRef KITBaseTableViewController::rowDictionaryForIndexPath(const IndexPath& indexPath) const {
    // The size is cast to int because comparing a negative section with an unsigned size would
    // turn it into a huge number.
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(tableSections.size())) return nullptr;
    const auto& section = tableSections[static_cast<std::size_t>(indexPath.section)];
    const KITRowArray* rows = section ? section->rows() : nullptr;
    if (!rows || indexPath.row < 0 || indexPath.row >= static_cast<int>(rows->size())) return nullptr;
    // The pointer form of any_cast yields null on a wrong type where the reference form would
    // throw. The stored type must be exactly KITDictionaryRef; one merely convertible to it does
    // not count.
    const KITDictionaryRef* row = std::any_cast<KITDictionaryRef>(&(*rows)[static_cast<std::size_t>(indexPath.row)]);
    return row ? *row : nullptr;
}

int KITBaseTableViewController::numberOfSections(TableView&) { return static_cast<int>(tableSections.size()); }

int KITBaseTableViewController::numberOfRows(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(tableSections.size())) return 0;
    const auto& dict = tableSections[static_cast<std::size_t>(section)];
    // A null section still counts in numberOfSections() but has no rows. Entries that are not
    // dictionaries are counted here, and cellForRow() has to cope with them.
    const KITRowArray* rows = dict ? dict->rows() : nullptr;
    return rows ? static_cast<int>(rows->size()) : 0;
}

std::optional<std::string> KITBaseTableViewController::titleForHeader(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(tableSections.size())) return std::nullopt;
    const auto& dict = tableSections[static_cast<std::size_t>(section)];
    const std::string* title = dict ? dict->string(ZRBaseTableViewKeySectionTitle) : nullptr;
    if (!title) return std::nullopt;
    return *title;
}

bool KITBaseTableViewController::canMoveRow(TableView&, const IndexPath& indexPath) {
    auto row = rowDictionaryForIndexPath(indexPath);
    return row && row->boolean(ZRBaseTableViewKeyRowMovable).value_or(false);
}

std::shared_ptr<TableViewCell> KITBaseTableViewController::cellForRow(TableView& table, const IndexPath& indexPath) {
    auto row = rowDictionaryForIndexPath(indexPath);
    // The row was counted by numberOfRows(), so the table needs some cell even when its entry
    // cannot be read.
    if (!row) return plat::ui::make<TableViewCell>(plat::ui::CellStyle::defaultStyle, std::string{});

    std::shared_ptr<TableViewCell> cell;
    // A ready-made cell bypasses the reuse queue, so it should belong to one row only. applyRow()
    // still runs on it: a title set directly on the cell is replaced by the dictionary's, or
    // cleared when the dictionary has none.
    if (auto* ready = row->get<std::shared_ptr<TableViewCell>>(ZRBaseTableViewKeyRowCell); ready && *ready) {
        cell = *ready;
    } else {
        std::optional<CellClass> cls;
        if (const std::string* name = row->string(ZRBaseTableViewKeyRowClass))
            cls = plat::ui::CellRegistry::shared().find(*name);
        if (!cls || !cls->isValid()) cls = baseCellClass();
        // The name of the class actually chosen, not the one the row asked for, so rows that fell
        // back to the base class share its reuse queue.
        const std::string& identifier = cls->name();
        cell = table.dequeueReusableCell(identifier);
        if (!cell) cell = cls->create(cellStyleForCellClass(cls), identifier);
        cell->textLabel()->setBackgroundColor(Color::clear());
        if (cell->hasDetailTextLabel()) cell->detailTextLabel()->setBackgroundColor(Color::clear());
    }
    applyRow(*cell, *row);
    return cell;
}

void KITBaseTableViewController::applyRow(TableViewCell& cell, const KITDictionary& row) {
    // A row without this key keeps whatever selection style the cell already has.
    if (auto unselectable = row.boolean(ZRBaseTableViewKeyRowUnselectable))
        cell.setSelectionStyle(*unselectable ? plat::ui::CellSelectionStyle::none : plat::ui::CellSelectionStyle::blue);

    std::shared_ptr<plat::ui::Label> titleLabel;
    std::shared_ptr<plat::ui::ImageView> imageTarget;
    // Cells of this kind bring their own title label and image view, and either may be null:
    // KITSettingsHeaderTableViewCell has no image view, so a row's icon is ignored there.
    if (auto* content = dynamic_cast<KITRowContentCell*>(&cell)) {
        titleLabel = content->rowTitleLabel();
        imageTarget = content->rowImageView();
        if (auto on = row.boolean(ZRBaseTableViewKeyRowSwitchOn)) content->applyRowSwitchOn(*on);
    } else {
        titleLabel = cell.textLabel();
        imageTarget = cell.imageView();
    }

    if (titleLabel) {
        // Attributed text wins over a plain title. With neither, the label is cleared, since a
        // reused cell would otherwise show its former row's title; the accessibility values below
        // are reset for the same reason.
        if (const auto* attributed = row.get<plat::ui::AttributedString>(ZRBaseTableViewKeyRowTitleAttributedText)) {
            titleLabel->setAttributedText(*attributed);
        } else if (const std::string* title = row.string(ZRBaseTableViewKeyRowTitle)) {
            titleLabel->setText(*title);
        } else {
            titleLabel->setText(std::nullopt);
        }
        const std::string* identifier = row.string(ZRBaseTableViewKeyRowAccessibilityIdentifier);
        titleLabel->setAccessibilityIdentifier(identifier ? *identifier : std::string{});
        const std::string* accessibilityLabel = row.string(ZRBaseTableViewKeyRowAccessibilityLabel);
        titleLabel->setAccessibilityLabel(accessibilityLabel ? std::optional<std::string>(*accessibilityLabel)
                                                             : std::nullopt);
    }

    if (cell.hasDetailTextLabel()) {
        const std::string* subtitle = row.string(ZRBaseTableViewKeyRowSubTitle);
        cell.detailTextLabel()->setText(subtitle ? std::optional<std::string>(*subtitle) : std::nullopt);
    }

    if (imageTarget) {
        // Cleared first, so a row without an icon does not inherit one from the cell's last use.
        imageTarget->setImage(nullptr);
        if (const std::string* icon = row.string(ZRBaseTableViewKeyRowIcon)) imageTarget->setImage(templateIcon(*icon));
    }

    // Line count and colour go to the standard label, which need not be the label that got the
    // title above: KITPacklistInfoTableViewCell, for one, shows its title in infoLabel().
    auto standardLabel = cell.textLabel();
    standardLabel->setNumberOfLines(row.integer(ZRBaseTableViewKeyRowNumberOfLines).value_or(1));
    const Color* color = row.get<Color>(ZRBaseTableViewKeyRowTitleColor);
    standardLabel->setTextColor(color ? *color : Color::label());

    const char* symbol = nullptr;
    // Only the key's presence matters, so a stored false still gives a check mark. The check mark
    // beats the chevron, and both beat a row's own accessory view, which is not tried even if the
    // symbol cannot be loaded.
    if (row.contains(ZRBaseTableViewKeyRowAccessoryCheckmark))
        symbol = "checkmark";
    else if (row.contains(ZRBaseTableViewKeyRowAccessoryDisclosureIndicator))
        symbol = "chevron.right";
    if (symbol) {
        if (titleLabel)
            if (auto accessory = kitSymbolAccessory(symbol, *titleLabel)) cell.setAccessoryView(accessory);
    } else if (const auto* accessory = row.get<std::shared_ptr<plat::ui::View>>(ZRBaseTableViewKeyRowAccessoryView);
               accessory && *accessory) {
        cell.setAccessoryView(*accessory);
    }
}

// --- Delegate ---

std::optional<double> KITBaseTableViewController::heightForHeader(TableView& table, int section) {
    auto title = titleForHeader(table, section);
    // A missing title and an empty one both give height 0, so an untitled section takes no header
    // space.
    return title && !title->empty() ? kSectionHeaderHeight : 0.0;
}

std::shared_ptr<plat::ui::View> KITBaseTableViewController::viewForFooter(TableView&, int) {
    // Goes with the height of 0.001 from heightForFooter(): a blank footer that takes practically
    // no room.
    return plat::ui::make<plat::ui::View>();
}

void KITBaseTableViewController::didSelectRow(TableView& table, const IndexPath& indexPath) {
    // Done first, while the index path still points at the tapped row; the selector or the block
    // may rebuild the table.
    table.deselectRow(indexPath, true);
    auto row = rowDictionaryForIndexPath(indexPath);
    if (!row) return;
    // A row may have both. The selector goes first and its result is not used, so the block runs
    // even when the selector was handled.
    if (const std::string* selector = row->string(ZRBaseTableViewKeyRowSelector)) performRowSelector(*selector);
    if (const auto* block = row->get<KITRowSelectBlock>(ZRBaseTableViewKeyRowSelectBlock); block && *block) {
        // A copy: the block may rebuild the table and with it the dictionary that holds it.
        KITRowSelectBlock run = *block;
        run(table, indexPath);
    }
}

plat::ui::EditingStyle KITBaseTableViewController::editingStyleForRow(TableView&, const IndexPath& indexPath) {
    // canEditRow() says yes to every row, so the deletable key alone decides whether a row offers
    // deletion.
    auto row = rowDictionaryForIndexPath(indexPath);
    return row && row->boolean(ZRBaseTableViewKeyRowDeletable).value_or(false) ? plat::ui::EditingStyle::deletion
                                                                               : plat::ui::EditingStyle::none;
}

bool KITBaseTableViewController::shouldIndentWhileEditing(TableView&, const IndexPath& indexPath) {
    // Matches editingStyleForRow(): rows without a delete control stay where they are during
    // editing.
    auto row = rowDictionaryForIndexPath(indexPath);
    return row && row->boolean(ZRBaseTableViewKeyRowDeletable).value_or(false);
}

std::shared_ptr<plat::ui::ContextMenuConfiguration> KITBaseTableViewController::contextMenuConfiguration(
    TableView&, const IndexPath& indexPath, plat::ui::Point) {
    auto row = rowDictionaryForIndexPath(indexPath);
    if (!row) return nullptr;
    const auto* menu = row->get<std::shared_ptr<plat::ui::Menu>>(ZRBaseTableViewKeyRowContextualMenu);
    if (!menu || !*menu) return nullptr;
    // Stays null when the row has a menu but no list; the menu is still offered, and the preview
    // closure returns none.
    HolidayListPtr list;
    if (const auto* held = row->get<HolidayListPtr>(ZRBaseTableViewKeyPackList)) list = *held;
    // Holds its own copy of the list pointer, so it does not reach back into the row dictionary,
    // which a reload may have replaced by the time the preview is requested.
    plat::ui::ContextMenuConfiguration::PreviewProvider preview =
        [list]() -> std::shared_ptr<plat::ui::ViewController> {
        if (!list) return nullptr;
        if (!previewMaker()) {
            plat::rt::reportMissingService("KITBaseTableViewController::setListPreviewMaker");
            return nullptr;
        }
        auto controller = previewMaker()(list);
        if (controller) controller->setPreferredContentSize({kPreviewWidth, kPreviewHeight});
        return controller;
    };
    // The menu pointer is copied into the closure under the same name, again so that the
    // configuration outlasts the row's dictionary.
    return plat::ui::ContextMenuConfiguration::create(
        std::nullopt, std::move(preview),
        [menu = *menu](const std::vector<plat::ui::MenuElementPtr>&) { return menu; });
}

void KITBaseTableViewController::willPerformPreviewAction(TableView&, plat::ui::ContextMenuConfiguration&,
                                                          plat::ui::PreviewCommitAnimator& animator) {
    // The cast also gives null when there is no preview controller, so a press that showed only
    // the cell itself ends here.
    auto* preview = dynamic_cast<KITListPreview*>(animator.previewViewController().get());
    if (!preview) return;
    std::weak_ptr<plat::ui::ViewController> weak = selfController();
    // The list is read now because the preview controller may be gone when the completion runs.
    // The screen is held weakly: if it has been closed by then, or does not implement
    // KITPackListOpening, nothing is opened.
    animator.addCompletion([weak, list = preview->packList()] {
        auto me = weak.lock();
        if (auto* opener = dynamic_cast<KITPackListOpening*>(me.get())) opener->openPackList(list);
    });
}
