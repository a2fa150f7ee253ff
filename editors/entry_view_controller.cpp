/*
 * Edits one item, or collects the input for a new one, depending on whether `entry` is set. With
 * it, handlers write to the item itself; without it, values gather in newName,
 * newWeightInGramsOrOunces, notesText, selectedCategory, selectedStorage and selectedImage until
 * performSave creates the item. reloadTableData builds the rows through the shown... helpers,
 * which pick the source by mode, and cellForRow ties the fields to the handlers. `entry` has to be
 * set before the view loads, useOunces before rows are built, and editing ended before a save
 * reads the input.
 */
#include "editors/entry_view_controller.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "base_screens/leave_screen.h"
#include "base_screens/screen_events.h"
#include "base_screens/small_views.h"
#include "base_screens/text_input_cells.h"
#include "editors/entry_image_picker.h"
#include "editors/image_picker_view_controller.h"
#include "editors/kit_utils_editing.h"
#include "foundation/localization.h"
#include "foundation/mass_formatter.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/alerts.h"
#include "foundation/ui/color_scheme_manager.h"
#include "foundation/ui/kit_utils.h"
#include "foundation/ui/toast_helper.h"
#include "model/category_dao.h"
#include "model/core_data_helper.h"
#include "model/entry_amount.h"
#include "model/entry_dao.h"
#include "model/kit_storage_location_dao.h"
#include "model/list_packing.h"
#include "platform/image/image.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/number_format.h"
#include "platform/text/text.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

using plat::ui::BarButtonItem;

namespace {

constexpr const char* kNameHintSuffix = ". Aktueller Name: ";
constexpr const char* kWeightHintSuffix = ". Aktuelles Gewicht: ";
constexpr const char* kCategoryHintSuffix = ". Aktuelle Kategorie: ";
constexpr const char* kStorageHintSuffix = ". Aktueller Lagerort: ";

bool saveStore() { return KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait(); }

plat::rt::UserDefaults& standardDefaults() { return plat::rt::UserDefaults::standard(); }

// A number stored under the key, as an integer; none for anything else.
std::optional<std::int64_t> storedNumber(const char* key) {
    auto value = standardDefaults().objectForKey(key);
    if (!value) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&value->value)) return *i;
    // A finite fraction is cut towards zero, so 7.9 gives 7. NaN and infinity end up as none,
    // because converting them to an integer is undefined.
    if (const auto* d = std::get_if<double>(&value->value))
        if (std::isfinite(*d)) return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

// An object without an id removes the key. An older id left in place would otherwise preselect
// something that was not the last choice.
void rememberIntID(const char* key, const std::optional<std::int64_t>& intID) {
    if (intID)
        standardDefaults().setInteger(*intID, key);
    else
        standardDefaults().removeObjectForKey(key);
}

// With ids 3, 5 and 9, a wanted 5 gives the second object; a wanted 7, or none at all, falls back
// to the first. An empty list gives null, which callers must expect.
template <class T>
T firstWithIntID(const std::vector<T>& objects, std::optional<std::int64_t> wanted) {
    if (wanted)
        for (const auto& object : objects)
            if (object && object->intID() == wanted) return object;
    return objects.empty() ? nullptr : objects.front();
}

// Compares ids rather than pointers. An object without an id is never found, since it would
// otherwise match any other object without one; callers leave the wheel alone on -1.
template <class T>
int indexWithIntID(const std::vector<T>& objects, const T& wanted) {
    if (!wanted || !wanted->intID()) return -1;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i] && objects[i]->intID() == wanted->intID()) return static_cast<int>(i);
    return -1;
}

// No object and an object without an id count as the same, because both give an empty id. Null
// against id 4 is a difference, null against null is not.
template <class T>
bool sameIntID(const T& a, const T& b) {
    return (a ? a->intID() : std::nullopt) == (b ? b->intID() : std::nullopt);
}

// The pixels of a photo the image picker handed back; none when it has none or they cannot be read.
std::shared_ptr<const plat::image::Bitmap> bitmapOf(const plat::ui::ImagePtr& image) {
    if (!image) return nullptr;
    const std::string& bytes = image->data();
    std::string error;
    auto decoded = plat::image::decode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), &error);
    // The caller goes on with null here, so a new item whose photo cannot be read is still
    // created, just without a photo.
    if (!decoded) {
        APPLOG_WARN("photo of a new item not stored: its pixels cannot be read ({})", error);
        return nullptr;
    }
    decoded->scale = image->scale();
    return std::make_shared<const plat::image::Bitmap>(std::move(*decoded));
}

}  // namespace

KITEntryViewController::KITEntryViewController() {
    setPreferredContentSize({kPreferredWidth, kPreferredHeight});
    KITRegisterTextInputCellClasses();
}

std::shared_ptr<KITEntryViewController> KITEntryViewController::me() {
    return std::static_pointer_cast<KITEntryViewController>(selfController());
}

// --- Made on first use ---

std::shared_ptr<BarButtonItem> KITEntryViewController::cancelBarButtonItem() {
    // The wording is settled on the first call: "Close" for an existing item, the system's cancel
    // button for a new one. Setting `entry` later would not change it. The button is kept because
    // confirmDismissNewEntry also uses it as the anchor of its sheet.
    if (cancelBarButtonItem_) return cancelBarButtonItem_;
    // Weak, as in the other buttons: the controller owns the button, and a strong capture in its
    // handler would close a cycle.
    std::weak_ptr<KITEntryViewController> weakSelf = me();
    auto action = [weakSelf](BarButtonItem&) {
        if (auto s = weakSelf.lock()) s->cancelButtonTapped();
    };
    cancelBarButtonItem_ =
        entry ? BarButtonItem::withTitle(localizedString("TXT_CLOSE"), plat::ui::BarButtonItemStyle::plain, action)
              : BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::cancel, action);
    return cancelBarButtonItem_;
}

// updateSaveButton comes through here too, so the button is also made for an existing item, but
// viewDidLoad puts it into the navigation bar for a new one only.
std::shared_ptr<BarButtonItem> KITEntryViewController::saveBarButtonItem() {
    if (saveBarButtonItem_) return saveBarButtonItem_;
    std::weak_ptr<KITEntryViewController> weakSelf = me();
    saveBarButtonItem_ = BarButtonItem::withTitle(localizedString("TXT_CREATE"), plat::ui::BarButtonItemStyle::plain,
                                                  [weakSelf](BarButtonItem&) {
                                                      if (auto s = weakSelf.lock()) s->saveButtonTapped();
                                                  });
    return saveBarButtonItem_;
}

// Kept rather than made anew, because onDeleteItem hands this same button to the confirmation as
// its anchor. The remove button below is kept for the same reason.
std::shared_ptr<BarButtonItem> KITEntryViewController::deleteBarButtonItem() {
    if (deleteBarButtonItem_) return deleteBarButtonItem_;
    std::weak_ptr<KITEntryViewController> weakSelf = me();
    deleteBarButtonItem_ =
        BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::trash, [weakSelf](BarButtonItem&) {
            if (auto s = weakSelf.lock()) s->onDeleteItem();
        });
    return deleteBarButtonItem_;
}

std::shared_ptr<BarButtonItem> KITEntryViewController::removeBarButtonItem() {
    if (removeBarButtonItem_) return removeBarButtonItem_;
    std::weak_ptr<KITEntryViewController> weakSelf = me();
    removeBarButtonItem_ = BarButtonItem::withTitle(localizedString("TXT_REMOVE_FROM_CURRENT_LIST"),
                                                    plat::ui::BarButtonItemStyle::plain, [weakSelf](BarButtonItem&) {
                                                        if (auto s = weakSelf.lock()) s->onRemoveItemFromCurrentList();
                                                    });
    return removeBarButtonItem_;
}

// This controller is data source and delegate of both wheels. The tag is what tells them apart in
// numberOfRows, titleForRow and didSelectRow, so the two tags must differ.
std::shared_ptr<plat::ui::PickerView> KITEntryViewController::categoryPicker() {
    if (categoryPicker_) return categoryPicker_;
    auto picker = plat::ui::make<plat::ui::PickerView>();
    picker->setDataSource(me());
    picker->setDelegate(me());
    picker->setTag(kCategoryPickerTag);
    picker->setBackgroundColor(ColorSchemeManager::shared().secondaryBackgroundColor());
    categoryPicker_ = picker;
    return categoryPicker_;
}

std::shared_ptr<plat::ui::PickerView> KITEntryViewController::storagePicker() {
    if (storagePicker_) return storagePicker_;
    auto picker = plat::ui::make<plat::ui::PickerView>();
    picker->setDataSource(me());
    picker->setDelegate(me());
    picker->setTag(kStoragePickerTag);
    picker->setBackgroundColor(ColorSchemeManager::shared().secondaryBackgroundColor());
    storagePicker_ = picker;
    return storagePicker_;
}

// Owned by the controller instead of coming from the base class's cellForRow. That lets a pick on
// the wheel write the new name straight into the visible cell without reloading the table; the
// storage cell works the same way.
std::shared_ptr<KITDoubleLabelTableViewCell> KITEntryViewController::categoryDoubleCell() {
    if (!categoryDoubleCell_)
        categoryDoubleCell_ =
            plat::ui::make<KITDoubleLabelTableViewCell>(plat::ui::CellStyle::value1, "KITDoubleLabelTableViewCell");
    return categoryDoubleCell_;
}

std::shared_ptr<KITDoubleLabelTableViewCell> KITEntryViewController::storageDoubleCell() {
    if (!storageDoubleCell_)
        storageDoubleCell_ =
            plat::ui::make<KITDoubleLabelTableViewCell>(plat::ui::CellStyle::value1, "KITDoubleLabelTableViewCell");
    return storageDoubleCell_;
}

// --- Weights ---

double KITEntryViewController::displayWeight(double grams, bool ounces) {
    // Grams are shown as stored and only ounces are rounded, to two decimals: a quotient of 3.5274
    // becomes 352.74, rounds to 353 and is shown as 3.53.
    if (!ounces) return grams;
    // std::round rounds halves away from zero.
    return std::round(grams / kGramsPerOunce * 100.0) / 100.0;
}

std::string KITEntryViewController::weightText(double value) { return weightText(value, weightNumberLocale()); }

// Gives the shortest digits that read back as the same number, with at least one decimal. Where
// the comma is the decimal mark, 250 becomes "250", then "250.0", then "250,0"; 3.53 becomes
// "3,53".
std::string KITEntryViewController::weightText(double value, const std::string& localeId) {
    // Fixed notation can need more than 300 characters for very large or very small doubles, and
    // this size holds them all.
    char buffer[400];
    // Fixed notation: a field for typing weights should never show an exponent.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return {};
    std::string text(buffer, end);
    // Infinity and NaN come out as words, and the test for a finite value keeps ".0" from being
    // added to them.
    if (text.find('.') == std::string::npos && std::isfinite(value)) text += ".0";
    // No grouping: the field reads back what it shows, in the same language.
    if (auto dot = text.find('.'); dot != std::string::npos)
        text.replace(dot, 1, plat::text::numberMarks(localeId).decimal);
    return text;
}

std::optional<double> KITEntryViewController::parseWeightText(const std::string& text, WeightRefusal* why) {
    return parseWeightText(text, weightNumberLocale(), why);
}

// Has three outcomes: a number, 0 for an empty text (which weightEditEnded takes as "no weight"),
// or none with the reason in `why`. `why` may be null, and it is set to none first so that a
// reason from an earlier call cannot linger.
std::optional<double> KITEntryViewController::parseWeightText(const std::string& text, const std::string& localeId,
                                                              WeightRefusal* why) {
    auto refuse = [why](WeightRefusal reason) -> std::optional<double> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (why) *why = WeightRefusal::none;
    std::string number = plat::text::trimWhitespaceAndNewlines(text);
    if (number.empty()) return 0.0;
    // Signs, exponents and inner spaces stop here: "-5", "1e3" and "1 000" are all refused. The
    // next line refuses marks without a digit, such as "," alone.
    if (number.find_first_not_of("1234567890,.") != std::string::npos) return refuse(WeightRefusal::notANumber);
    if (number.find_first_of("1234567890") == std::string::npos) return refuse(WeightRefusal::notANumber);
    const auto markCount = std::count_if(number.begin(), number.end(), [](char c) { return c == ',' || c == '.'; });
    // Digits grouped where the locale groups them, with its decimal mark: ICU reads them strictly. A
    // leading 0 (or mark) groups nothing: "0,234" is a fraction in any language.
    const bool mayGroup = number.front() != '0' && number.front() != ',' && number.front() != '.';
    // With a decimal comma, "1.234" is read as grouped and gives 1234, and "1.234,5" gives 1234.5.
    // "1.5" is no valid grouping there, so the strict reading fails and the single mark makes it
    // 1.5 below. "1.2.3" fails too and is refused for its marks.
    if (markCount == 0 || mayGroup) {
        if (auto value = plat::text::parseNumber(number, localeId); value && std::isfinite(*value) && *value >= 0)
            return value;
    }
    // Otherwise one mark alone is the decimal point, whichever it is; more marks are unclear.
    if (markCount > 1) return refuse(WeightRefusal::unclearMarks);
    // from_chars knows only the point, whatever the language, so "0,234" becomes "0.234" and ",5"
    // becomes ".5". At most one mark is left at this stage.
    std::replace(number.begin(), number.end(), ',', '.');
    double value = 0;
    const char* begin = number.data();
    const char* end = begin + number.size();
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::fixed);
    // A text that was not read to its end is refused instead of being stored in part, and so is a
    // number too large for a double.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return refuse(WeightRefusal::notANumber);
    return value;
}

// --- What the rows show ---

std::optional<std::string> KITEntryViewController::shownName() const {
    // This and the helpers below hide the two modes. Rows, hints and wheels read through them and
    // need no test for `entry` of their own.
    return entry ? entry->localizedName() : newName;
}

// The result is in the unit of the weight field, and -1 means no weight, so callers test for > 0.
// A stored weight is converted from grams here; a new item's weight is already in the unit it was
// typed in. The negated comparison also turns NaN into no weight.
double KITEntryViewController::shownWeight() const {
    if (!entry) return newWeightInGramsOrOunces > 0 ? newWeightInGramsOrOunces : -1;
    auto grams = entry->weight();
    if (!grams || !(*grams > 0)) return -1;
    return displayWeight(*grams, useOunces);
}

KITCategoryPtr KITEntryViewController::shownCategory() const { return entry ? entry->category() : selectedCategory; }

KITStorageLocationPtr KITEntryViewController::shownStorage() const {
    return entry ? entry->storageLocation() : selectedStorage;
}

// For an existing item each call makes a new image from the stored bytes, so two results must not
// be compared by pointer.
plat::ui::ImagePtr KITEntryViewController::shownImage() const {
    return entry ? entryImageForDisplay(*entry) : selectedImage;
}

// Null until the weight row has been set up, and again once its field is gone, so callers have to
// test it.
std::shared_ptr<plat::ui::TextField> KITEntryViewController::weightField() const { return weightField_.lock(); }

// --- Screen ---

void KITEntryViewController::viewDidLoad() {
    KITBaseTableViewController::viewDidLoad();
    // TXT_ITEM is also the word after a count ("1 item"): as a title it begins upper case.
    setTitle(entry ? plat::text::capitalized(localizedString("TXT_ITEM"), interfaceLocale())
                   : localizedString("TXT_NEW_ITEM"));
    tableView()->setSeparatorStyle(plat::ui::SeparatorStyle::none);
    // The notes row shows notesText in both modes, so an item's notes are loaded here, before the
    // first rows are made. notesDidChange keeps the two in step while the user types.
    notesText = entry ? entry->notes() : std::nullopt;
    navigationItem()->setLeftBarButtonItem(cancelBarButtonItem());
    if (!entry) {
        navigationItem()->setRightBarButtonItem(saveBarButtonItem());
        applyNewEntryDefaults();
    }
}

void KITEntryViewController::viewWillAppear(bool animated) {
    // Before the base's reload, so the rows' hints speak the same unit as the weight field.
    useOunces = MassFormatter::shared().weighsInOunces();
    KITBaseTableViewController::viewWillAppear(animated);
    updateToolbar();
    // The flag keeps the observers from being added twice when the screen appears again without
    // having removed them. viewWillDisappear removes them and clears it.
    if (!connectedToNotifications) {
        auto self = me();
        screen_events::observe(self, plat::ui::keyboard::kDidShowNotification,
                               &KITEntryViewController::keyboardDidShow);
        screen_events::observe(self, plat::ui::keyboard::kWillHideNotification,
                               &KITEntryViewController::keyboardWillHide);
        connectedToNotifications = true;
    }
    // Back from a pushed screen, the next disappearance counts as leaving the editor again.
    detailScreenOpened = false;
    updateSaveButton();
    updateModalInPresentation();
}

// From now on a table reload no longer schedules the jump into a new item's name field, which
// would take the keyboard away from whatever the user is doing.
void KITEntryViewController::viewDidAppear(bool animated) {
    KITBaseTableViewController::viewDidAppear(animated);
    viewWasShown = true;
}

// The order matters. The keyboard observers go first, so closing the keyboard does not move the
// table's insets on the way out; then editing ends, and only then does the delegate hear of the
// finished item, with the last input in it.
void KITEntryViewController::viewWillDisappear(bool animated) {
    auto& center = plat::rt::NotificationCenter::defaultCenter();
    center.removeObserver(this, plat::ui::keyboard::kDidShowNotification);
    center.removeObserver(this, plat::ui::keyboard::kWillHideNotification);
    connectedToNotifications = false;
    // What is being typed is stored before the editor goes.
    tableView()->endEditing(true);
    notifyFinishedEditing();
    // Skipped while a category, location or photo screen is pushed on top, because the editor
    // comes back then. A category just made there and not yet used could otherwise be deleted
    // before it is chosen.
    if (!detailScreenOpened) {
        // Saved with the next save of the store.
        CategoryDAO::deleteUnusedCategories();
        KITStorageLocationDAO::deleteUnusedStorageLocations();
    }
    KITBaseTableViewController::viewWillDisappear(animated);
}

void KITEntryViewController::notifyFinishedEditing() {
    // After a confirmed deletion the delegate gets the deletion message instead. The flag holds
    // back one finish message and is then cleared.
    if (deleteItemPressed) {
        deleteItemPressed = false;
        return;
    }
    // An item another device deleted was not edited here.
    if (!entry || entry->isDeleted() || detailScreenOpened) return;
    if (auto d = delegate.lock()) d->entryViewControllerDidFinishEditingEntry(*this, entry);
}

// --- New item ---

void KITEntryViewController::applyNewEntryDefaults() {
    // The ids used last choose the defaults. If an object is gone or nothing was remembered, the
    // first one in the list is taken; with no visible category the choice stays null and Save
    // stays disabled.
    if (entry) return;
    // Sort order, whatever the wheel's sorting: the default does not depend on how the wheel sorts.
    selectedCategory = firstWithIntID(CategoryDAO::fetchVisibleCategories(), storedNumber(kLastSelectedCategoryKey));
    selectedStorage =
        firstWithIntID(KITStorageLocationDAO::fetchStorageLocations(), storedNumber(kLastSelectedStorageLocationKey));
    updateSaveButton();
}

void KITEntryViewController::updateSaveButton() {
    saveBarButtonItem()->setEnabled(newName && !newName->empty() && selectedCategory);
}

void KITEntryViewController::updateToolbar() {
    auto nav = navigationController();
    if (!entry) {
        if (nav) nav->setToolbarHidden(true, false);
        return;
    }
    std::vector<std::shared_ptr<BarButtonItem>> items;
    // The remove button needs a list that holds the item. Otherwise the trash stands alone, pushed
    // to the end by the flexible space.
    if (packList && packList->selectedEntriesContains(entry)) items.push_back(removeBarButtonItem());
    items.push_back(BarButtonItem::flexibleSpace());
    items.push_back(deleteBarButtonItem());
    setToolbarItems(std::move(items));
}

// A name or a photo counts as input worth guarding; a weight, notes or another category alone do
// not. An existing item never counts, since its edits go into the item itself.
bool KITEntryViewController::hasUnsavedNewEntryInput() const {
    return !entry && ((newName && !newName->empty()) || selectedImage);
}

void KITEntryViewController::updateModalInPresentation() { setModalInPresentation(hasUnsavedNewEntryInput()); }

// --- Rows ---

void KITEntryViewController::reloadTableData() {
    // Starts from nothing each time, so changing the state and calling this is enough to refresh
    // the screen. Rows are recognised later by kCellRowKey, not by position; the photo row is the
    // one without that key.
    tableSections.clear();
    auto section = KITMakeSection();
    std::weak_ptr<KITEntryViewController> weakSelf = me();

    const auto name = shownName();
    auto nameRow = KITDictionary::make();
    nameRow->set(kCellRowKey, static_cast<int>(kNameRow));
    nameRow->set(ZRBaseTableViewKeyRowClass, "KITTextInputTableViewCell");
    std::string hint = localizedString("TXT_CHANGE_NAME_OF_ITEM");
    if (name && !name->empty()) hint += kNameHintSuffix + *name;
    nameRow->set(ZRBaseTableViewKeyRowAccessibilityHint, hint);
    section->addRow(nameRow);

    // -1 when there is no weight, in which case the hint leaves out the current value.
    const double weight = shownWeight();
    auto weightRow = KITDictionary::make();
    weightRow->set(kCellRowKey, static_cast<int>(kWeightRow));
    weightRow->set(ZRBaseTableViewKeyRowClass, "KITTextInputTableViewCell");
    hint = localizedString("TXT_CHANGE_WEIGHT_OF_ITEM");
    if (weight > 0) hint += kWeightHintSuffix + weightText(weight);
    weightRow->set(ZRBaseTableViewKeyRowAccessibilityHint, hint);
    section->addRow(weightRow);

    auto notesRow = KITDictionary::make();
    notesRow->set(kCellRowKey, static_cast<int>(kNotesRow));
    notesRow->set(ZRBaseTableViewKeyRowClass, "KITTextViewInputTableViewCell");
    notesRow->set(ZRBaseTableViewKeyRowAccessibilityHint, localizedString("TXT_ADD_NOTES_HINT"));
    section->addRow(notesRow);

    const auto category = shownCategory();
    const auto categoryName = category ? category->localizedName() : std::nullopt;
    auto categoryRow = KITDictionary::make();
    categoryRow->set(kCellRowKey, static_cast<int>(kCategoryRow));
    categoryRow->set(ZRBaseTableViewKeyRowClass, "KITDoubleLabelTableViewCell");
    categoryRow->set(ZRBaseTableViewKeyRowTitle, localizedString("TXT_CATEGORY"));
    if (categoryName) categoryRow->set(ZRBaseTableViewKeyRowSubTitle, *categoryName);
    categoryRow->set(kRowAccessoryButtonAccessibilityLabel, localizedString("TXT_CREATE_NEW_CATEGORY"));
    // Weak because the row dictionary is kept in tableSections, which belongs to this controller.
    // The same holds for the storage and photo rows.
    categoryRow->set(kRowAccessoryButtonTappedBlock, KITVoidBlock([weakSelf] {
                         if (auto s = weakSelf.lock()) s->pushCreateEditor(true);
                     }));
    hint = localizedString("TXT_CHANGE_CATEGORY_OF_ITEM");
    if (categoryName && !categoryName->empty()) hint += kCategoryHintSuffix + *categoryName;
    categoryRow->set(ZRBaseTableViewKeyRowAccessibilityHint, hint);
    section->addRow(categoryRow);

    const auto storage = shownStorage();
    const auto storageName = storage ? storage->name() : std::nullopt;
    auto storageRow = KITDictionary::make();
    storageRow->set(kCellRowKey, static_cast<int>(kStorageRow));
    storageRow->set(ZRBaseTableViewKeyRowClass, "KITDoubleLabelTableViewCell");
    storageRow->set(ZRBaseTableViewKeyRowTitle, localizedString("TXT_STORAGELOCATION"));
    if (storageName) storageRow->set(ZRBaseTableViewKeyRowSubTitle, *storageName);
    storageRow->set(kRowAccessoryButtonAccessibilityLabel, localizedString("TXT_CREATE_NEW_STORAGELOCATION"));
    storageRow->set(kRowAccessoryButtonTappedBlock, KITVoidBlock([weakSelf] {
                        if (auto s = weakSelf.lock()) s->pushCreateEditor(false);
                    }));
    hint = localizedString("TXT_CHANGE_STORAGELOCATION_OF_ITEM");
    if (storageName && !storageName->empty()) hint += kStorageHintSuffix + *storageName;
    storageRow->set(ZRBaseTableViewKeyRowAccessibilityHint, hint);
    section->addRow(storageRow);

    auto photoRow = KITDictionary::make();
    if (auto image = shownImage()) {
        photoRow->set(ZRBaseTableViewKeyRowTitle, localizedString("TXT_PHOTO"));
        auto imageView = plat::ui::make<plat::ui::ImageView>(image);
        imageView->setContentMode(plat::ui::ContentMode::scaleAspectFit);
        imageView->setFrame({0, 0, kPhotoSize, kPhotoSize});
        photoRow->set(ZRBaseTableViewKeyRowAccessoryView, imageView);
    } else {
        photoRow->set(ZRBaseTableViewKeyRowTitle, localizedString("TXT_ADD_PHOTO"));
    }
    photoRow->set(ZRBaseTableViewKeyRowSelectBlock, [weakSelf](plat::ui::TableView&, const plat::ui::IndexPath&) {
        if (auto s = weakSelf.lock()) s->showImagePicker();
    });
    section->addRow(photoRow);

    tableSections.push_back(section);
    tableView()->reloadData();
}

std::shared_ptr<plat::ui::TableViewCell> KITEntryViewController::cellForRow(plat::ui::TableView& table,
                                                                            const plat::ui::IndexPath& indexPath) {
    auto row = rowDictionaryForIndexPath(indexPath);
    // -1 for the row without an id (the photo row); no row kind has that value.
    const int id = row ? row->integer(kCellRowKey).value_or(-1) : -1;
    // These two rows skip the base class, since their cells belong to the controller. `row` cannot
    // be null here: without a row the id is -1.
    if (id == kCategoryRow || id == kStorageRow) {
        const bool forCategory = id == kCategoryRow;
        auto cell = forCategory ? categoryDoubleCell() : storageDoubleCell();
        configureDoubleCell(*cell, *row, forCategory);
        return cell;
    }
    auto cell = KITBaseTableViewController::cellForRow(table, indexPath);
    if (!row) return cell;
    std::weak_ptr<KITEntryViewController> weakSelf = me();
    const std::string* hint = row->string(ZRBaseTableViewKeyRowAccessibilityHint);
    if (id < 0) {
        // The photo row: a reused cell must not keep a photo that is gone.
        if (!row->contains(ZRBaseTableViewKeyRowAccessoryView)) cell->setAccessoryView(nullptr);
        return cell;
    }
    if (auto input = std::dynamic_pointer_cast<KITTextInputTableViewCell>(cell);
        input && (id == kNameRow || id == kWeightRow)) {
        input->textLabel()->setText(std::nullopt);
        input->imageView()->setImage(nullptr);
        auto field = input->inputTextField();
        if (hint) field->setAccessibilityHint(*hint);
        if (id == kNameRow) {
            field->setText(shownName().value_or(""));
            input->setInputTextFieldPlaceholder(localizedString("TXT_NAME_OF_ITEM"));
            // Blocks the swipe from the first tap into the field, even before a letter is typed.
            // nameEditEnded decides again from what was entered.
            input->textFieldEditStartedBlock = [weakSelf] {
                if (auto s = weakSelf.lock()) s->setModalInPresentation(true);
            };
            input->textFieldDidChangeTextBlock = [weakSelf](const std::string& text) {
                if (auto s = weakSelf.lock()) s->nameDidChange(text);
            };
            input->textFieldEditEndedBlock = [weakSelf](const std::string& text) {
                if (auto s = weakSelf.lock()) s->nameEditEnded(text);
            };
            nameField_ = field;
            // Holds for a new item before its first appearance only. Later reloads leave the focus
            // where it is.
            if (!entry && !viewWasShown) {
                // Holds the field until it runs, so a new item's name is typed at once.
                plat::rt::MainQueue::shared().after(kNameFocusDelay, [field] { field->becomeFirstResponder(); });
            }
        } else {
            const double weight = shownWeight();
            field->setText(weight > 0 ? weightText(weight) : std::string{});
            input->setInputTextFieldPlaceholder(
                localizedString(useOunces ? "TXT_WEIGHT_IN_OUNCES" : "TXT_WEIGHT_IN_GRAMS"));
            field->setKeyboardType(plat::ui::KeyboardType::numbersAndPunctuation);
            std::weak_ptr<plat::ui::TextField> weakField = field;
            input->textFieldEditStartedBlock = [weakSelf, weakField] {
                auto s = weakSelf.lock();
                if (!s) return;
                s->setModalInPresentation(true);
                auto f = weakField.lock();
                // Kept for weightEditEnded, which compares the final text with it to see whether
                // anything was typed.
                s->weightTextAtEditStart_ = plat::text::trimWhitespaceAndNewlines(f ? f->text() : std::string{});
            };
            input->textFieldEditEndedBlock = [weakSelf](const std::string& text) {
                if (auto s = weakSelf.lock()) s->weightEditEnded(text);
            };
            weightField_ = field;
        }
    } else if (auto notes = std::dynamic_pointer_cast<KITTextViewInputTableViewCell>(cell); notes && id == kNotesRow) {
        notes->textLabel()->setText(std::nullopt);
        notes->imageView()->setImage(nullptr);
        auto view = notes->inputTextView();
        if (hint) view->setAccessibilityHint(*hint);
        // Read from notesText rather than from the item, so a reload shows what was typed last in
        // either mode.
        view->setText(notesText.value_or(""));
        notes->setPlaceholder(localizedString("TXT_ADD_NOTES_PLACEHOLDER"));
        notes->textFieldDidChangeTextBlock = [weakSelf](const std::string& text) {
            if (auto s = weakSelf.lock()) s->notesDidChange(text);
        };
        notes->textFieldEditEndedBlock = [weakSelf](const std::string& text) {
            if (auto s = weakSelf.lock()) s->notesEditEnded(text);
        };
    }
    return cell;
}

void KITEntryViewController::configureDoubleCell(KITDoubleLabelTableViewCell& cell, const KITDictionary& row,
                                                 bool forCategory) {
    // The roles are swapped on purpose of layout: the chosen name, stored as the row's subtitle,
    // goes into the big label and the kind of row into the small one. Without a choice the big
    // label is cleared.
    const std::string* subtitle = row.string(ZRBaseTableViewKeyRowSubTitle);
    const std::string* title = row.string(ZRBaseTableViewKeyRowTitle);
    cell.setBigLabelText(subtitle ? std::optional<std::string>(*subtitle) : std::nullopt);
    cell.setSmallLabelText(title ? std::optional<std::string>(*title) : std::nullopt);
    if (auto plus = plat::ui::Image::systemNamed("plus"))
        cell.accessoryButton()->setImage(plus->withRenderingMode(plat::ui::ImageRenderingMode::alwaysTemplate));
    if (const std::string* hint = row.string(ZRBaseTableViewKeyRowAccessibilityHint)) cell.setAccessibilityHint(*hint);
    cell.setAccessibilityTraits(plat::ui::accessibility_trait::button);

    // Nothing is typed into this field. Its input view is the wheel, so giving it the focus brings
    // up the wheel where the keyboard would be. The wheel is reloaded first, so that it opens with
    // the current list and choice.
    auto field = cell.inputTextField();
    if (forCategory) {
        categoryTextField = field;
        reloadCategoryPicker();
        field->setInputView(categoryPicker());
    } else {
        storageTextField = field;
        reloadStoragePicker();
        field->setInputView(storagePicker());
    }
    // The Done item holds the cell weakly: the toolbar lives in the field the cell owns.
    std::weak_ptr<KITDoubleLabelTableViewCell> weakCell =
        std::static_pointer_cast<KITDoubleLabelTableViewCell>(cell.shared_from_this());
    auto done = BarButtonItem::withSystemItem(plat::ui::BarButtonSystemItem::done, [weakCell](BarButtonItem&) {
        if (auto c = weakCell.lock()) c->onDoneButton();
    });
    field->setInputAccessoryView(KITUtils::makeKeyboardToolbar(
        std::vector<std::shared_ptr<BarButtonItem>>{BarButtonItem::flexibleSpace(), done}));

    const auto* block = row.get<KITVoidBlock>(kRowAccessoryButtonTappedBlock);
    // A row without a block gets an empty one, so the cell cannot keep a block from an earlier
    // setup.
    cell.accessoryButtonTappedBlock = block ? *block : KITVoidBlock{};
    const std::string* label = row.string(kRowAccessoryButtonAccessibilityLabel);
    cell.accessoryButton()->setAccessibilityLabel(label ? std::optional<std::string>(*label) : std::nullopt);
}

void KITEntryViewController::didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath) {
    KITBaseTableViewController::didSelectRow(table, indexPath);
    auto row = rowDictionaryForIndexPath(indexPath);
    const auto id = row ? row->integer(kCellRowKey) : std::nullopt;
    // A row without an id gives an empty value, which differs from both kinds, so the photo row
    // returns here and leaves its tap to the select block set in reloadTableData.
    if (id != kCategoryRow && id != kStorageRow) return;
    // The strong reference keeps the editor alive until the delayed rebuild has run, even if it
    // closes in the meantime.
    plat::rt::MainQueue::shared().after(kRowReloadDelay, [strongSelf = me()] { strongSelf->reloadTableData(); });
}

// --- Field handlers ---

void KITEntryViewController::nameDidChange(const std::string& text) {
    // Runs for each change of the text, so Save becomes available with the first letter instead of
    // at the end of editing. For an existing item newName is set too, but shownName does not read
    // it.
    newName = text;
    updateSaveButton();
}

// For an existing item the rename decides, and a refused name is replaced in the field by the
// stored one. A new item's name is taken as typed; whether the category already has it is checked
// in saveNewEntry.
void KITEntryViewController::nameEditEnded(const std::string& text) {
    if (entry) {
        if (!KITUtils::renameEntry(text, entry, selfController()))
            if (auto field = nameField_.lock()) field->setText(entry->localizedName().value_or(""));
    } else {
        newName = text;
        updateSaveButton();
    }
    updateModalInPresentation();
}

// Ends in one of three ways: the text is refused and the old value shown again, it is unchanged
// and nothing is stored, or the new weight is taken. An empty text and "0" both mean no weight.
// The locale is read once so that parsing, the restored text and the message agree on the decimal
// mark.
void KITEntryViewController::weightEditEnded(const std::string& text) {
    const std::string locale = weightNumberLocale();
    WeightRefusal why = WeightRefusal::none;
    const std::optional<double> typed = parseWeightText(text, locale, &why);
    auto field = weightField();
    if (!typed) {
        // Refused: what is stored stays, the field shows it again, and the person is told why.
        weightTextAtEditStart_.reset();
        const double weight = shownWeight();
        if (field) field->setText(weight > 0 ? weightText(weight, locale) : std::string{});
        const std::string decimal = plat::text::numberMarks(locale).decimal;
        // For unclear marks the message gets the typed text, the decimal mark and a sample. With a
        // decimal comma, "1.2.3" is reported together with "," and "1234,5".
        showAlert(localizedString("TXT_INFO"),
                  why == WeightRefusal::unclearMarks
                      ? localizedFormat("TXT_WEIGHT_MARKS_UNCLEAR",
                                        {plat::text::trimWhitespaceAndNewlines(text), decimal, "1234" + decimal + "5"})
                      : localizedString(useOunces ? "TXT_WEIGHT_NOT_A_NUMBER_OUNCES" : "TXT_WEIGHT_NOT_A_NUMBER_GRAMS"),
                  selfController());
        updateModalInPresentation();
        return;
    }
    const double value = *typed;
    if (entry) {
        // At about 28.35 g to the ounce, a stored 100 g is shown as 3.53; turning that back would
        // store about 100.07 g. The remembered text is then dropped, so it cannot be compared with
        // a later edit.
        const bool unchanged = weightTextAtEditStart_ && *weightTextAtEditStart_ == text;
        weightTextAtEditStart_.reset();
        // Leaving the field as it was shown stores nothing: in ounces the shown value is rounded, and
        // storing it back would move the weight a little at every visit.
        if (!unchanged) {
            if (value > 0) {
                // An item's weight is kept in grams, so ounces are converted here. A new item's
                // weight stays in the typed unit until saveNewEntry converts it.
                entry->setWeight(useOunces ? value * kGramsPerOunce : value);
            } else {
                entry->setWeight(std::nullopt);
                if (field) field->setText("");
            }
            if (!saveStore()) APPLOG_ERROR("weight of an item not saved");
        }
    } else if (value > 0) {
        newWeightInGramsOrOunces = value;
    } else {
        newWeightInGramsOrOunces = -1;
        if (field) field->setText("");
    }
    updateModalInPresentation();
}

// The item in memory follows each change, but the store is not saved until notesEditEnded, which
// spares a save for every letter.
void KITEntryViewController::notesDidChange(const std::string& text) {
    notesText = text;
    if (entry) entry->setNotes(text);
}

void KITEntryViewController::notesEditEnded(const std::string& text) {
    notesText = text;
    if (!entry) return;
    entry->setNotes(text);
    if (!saveStore()) APPLOG_ERROR("notes of an item not saved");
}

// --- Pickers ---

void KITEntryViewController::syncMergeDidFinish() {
    // A deleted item closes the screen, and the return keeps the lines below from reading it.
    if (KITLeaveScreenIfGone(*this, entry)) return;
    // A new item's choices that the merge deleted are no choice any more.
    if (selectedCategory && selectedCategory->isDeleted()) selectedCategory = nullptr;
    if (selectedStorage && selectedStorage->isDeleted()) selectedStorage = nullptr;
    // Comes after the deleted choices are dropped, because the wheels look up their row from what
    // is chosen now.
    reloadCategoryPicker();
    reloadStoragePicker();
    reloadTableData();
}

// The list is replaced before the wheel reloads, since numberOfRows and titleForRow read it, and
// the row is selected last. If the shown category is not in the list, no row is selected here.
// Sorting mode 1 means by name; any other value means sort order.
void KITEntryViewController::reloadCategoryPicker() {
    categoryArray = SettingsManager::shared().categorySortingMode() == 1 ? CategoryDAO::fetchVisibleCategoriesByName()
                                                                         : CategoryDAO::fetchVisibleCategories();
    auto picker = categoryPicker();
    picker->reloadAllComponents();
    const int index = indexWithIntID(categoryArray, shownCategory());
    if (index >= 0) picker->selectRow(index, 0, false);
}

void KITEntryViewController::reloadStoragePicker() {
    storageArray = SettingsManager::shared().storageLocationSortingMode() == 1
                       ? KITStorageLocationDAO::fetchStorageLocationsByName()
                       : KITStorageLocationDAO::fetchStorageLocations();
    auto picker = storagePicker();
    picker->reloadAllComponents();
    const int index = indexWithIntID(storageArray, shownStorage());
    if (index >= 0) picker->selectRow(index, 0, false);
}

int KITEntryViewController::numberOfRows(plat::ui::PickerView& picker, int) {
    if (picker.tag() == kCategoryPickerTag) return static_cast<int>(categoryArray.size());
    if (picker.tag() == kStoragePickerTag) return static_cast<int>(storageArray.size());
    return 0;
}

// A row outside the list, or an empty place in it, gives no title instead of an access out of
// range.
std::optional<std::string> KITEntryViewController::titleForRow(plat::ui::PickerView& picker, int row, int) {
    if (row < 0) return std::nullopt;
    const auto at = static_cast<std::size_t>(row);
    if (picker.tag() == kCategoryPickerTag && at < categoryArray.size() && categoryArray[at])
        return categoryArray[at]->localizedName();
    if (picker.tag() == kStoragePickerTag && at < storageArray.size() && storageArray[at])
        return storageArray[at]->name();
    return std::nullopt;
}

void KITEntryViewController::didSelectRow(plat::ui::PickerView& picker, int row, int) {
    if (row < 0) return;
    const auto at = static_cast<std::size_t>(row);
    if (picker.tag() == kCategoryPickerTag) {
        if (at >= categoryArray.size()) return;
        auto picked = categoryArray[at];
        // Compared with what is shown, not with selectedCategory: applyNewEntryDefaults leaves
        // that one unset for an existing item, so this test is what keeps a pick of the item's own
        // category from going further.
        if (!picked || sameIntID(picked, shownCategory())) return;
        // A refused category leaves the label with the old name, which is still the item's
        // category.
        if (!selectCategory(picked)) return;
        categoryDoubleCell()->setBigLabelText(picked->localizedName());
    } else if (picker.tag() == kStoragePickerTag) {
        if (at >= storageArray.size()) return;
        auto picked = storageArray[at];
        if (!picked || sameIntID(picked, shownStorage())) return;
        selectStorageLocation(picked);
        storageDoubleCell()->setBigLabelText(picked->name());
    }
}

// --- Category and location ---

bool KITEntryViewController::selectCategory(const KITCategoryPtr& category) {
    // The return value says whether the choice was taken: false for null, for the category already
    // selected and for a refused move. The wheel's handler relies on it before it changes the
    // label.
    if (!category || sameIntID(category, selectedCategory)) return false;
    if (!entry) {
        selectedCategory = category;
        updateSaveButton();
        return true;
    }
    // Names are checked within a category, so the search runs in the target, not in the current
    // one. A match can be the item itself when it is already there; that is not a move, so it
    // returns false without an alert.
    auto match = EntryDAO::findVisibleEntryByLocalizedName(entry->localizedName(), category->intID().value_or(0));
    if (match) {
        if (match.get() != entry.get())
            showAlert(localizedString("TXT_INFO"), localizedString("TXT_ITEM_WITH_NAME_IN_NEW_CAT_ALREADY_AVAILABLE"),
                      selfController());
        return false;
    }
    entry->setCategory(category);
    if (!saveStore()) APPLOG_ERROR("category of an item not saved");
    // The next new item starts with this category. For a new item the id is remembered in
    // saveNewEntry instead, when it is really used.
    rememberIntID(kLastSelectedCategoryKey, category->intID());
    return true;
}

// Works like selectCategory, but without a name check, as names are compared within a category and
// not within a location.
void KITEntryViewController::selectStorageLocation(const KITStorageLocationPtr& location) {
    if (!location || sameIntID(location, selectedStorage)) return;
    if (!entry) {
        selectedStorage = location;
        return;
    }
    entry->setStorageLocation(location);
    if (!saveStore()) APPLOG_ERROR("storage location of an item not saved");
    rememberIntID(kLastSelectedStorageLocationKey, location->intID());
}

void KITEntryViewController::pushCreateEditor(bool forCategory) {
    std::shared_ptr<plat::ui::ViewController> editor;
    if (forCategory) {
        auto categoryEditor = plat::ui::make<KITCategoryViewController>();
        categoryEditor->delegate = std::static_pointer_cast<KITCategoryViewControllerDelegate>(me());
        editor = categoryEditor;
    } else {
        auto storageEditor = plat::ui::make<KITStorageViewController>();
        storageEditor->delegate = std::static_pointer_cast<KITStorageViewControllerDelegate>(me());
        editor = storageEditor;
    }
    // Set before the push, because the push makes this screen disappear, and viewWillDisappear
    // reads the flag to skip the clean-up and the finish message.
    detailScreenOpened = true;
    if (forCategory)
        showUnusedCategoryHintIfNeeded();
    else
        showUnusedStorageLocationHintIfNeeded();
    if (auto nav = navigationController()) nav->pushViewController(editor, true);
    // The pushed screen lies in the same sheet, so it takes over the swipe block. Otherwise a new
    // item's input could be swiped away from there.
    editor->setModalInPresentation(hasUnsavedNewEntryInput());
}

void KITEntryViewController::showUnusedCategoryHintIfNeeded() {
    bool due = !CategoryDAO::fetchUnusedCategories(0).empty();
    if (!due && entry) {
        // The item's own category is looked up among those fetched with 1. Moving the item into
        // the category about to be created could leave its present one empty, so the hint is due
        // then as well.
        auto own = entry->category();
        for (const auto& alone : CategoryDAO::fetchUnusedCategories(1))
            if (own && alone.get() == own.get()) due = true;
    }
    if (due)
        showAlert(localizedString("TXT_HINT"), localizedString("TXT_EMTPY_CATEGORY_WILL_BE_DELETED"), selfController());
}

void KITEntryViewController::showUnusedStorageLocationHintIfNeeded() {
    bool due = !KITStorageLocationDAO::fetchUnusedStorageLocations(0).empty();
    if (!due && entry) {
        auto own = entry->storageLocation();
        for (const auto& alone : KITStorageLocationDAO::fetchUnusedStorageLocations(1))
            if (own && alone.get() == own.get()) due = true;
    }
    if (!due) return;
    // Shown over the pushed editor once its push has settled.
    std::weak_ptr<plat::ui::NavigationController> weakNav = navigationController();
    // If there is no navigation controller, or it is gone when the delay ends, the lock gives null
    // and the hint is dropped.
    plat::rt::MainQueue::shared().after(kStorageHintDelay, [weakNav] {
        auto nav = weakNav.lock();
        if (!nav) return;
        showAlert(localizedString("TXT_HINT"), localizedString("TXT_EMTPY_STORAGELOCATION_WILL_BE_DELETED"), nav);
    });
}

void KITEntryViewController::categoryViewControllerDidSaveCategory(KITCategoryViewController&,
                                                                   const KITCategoryPtr& category) {
    // Takes the same path as a pick on the wheel: an existing item is checked, moved and saved,
    // while a new one just remembers the choice.
    selectCategory(category);
}

void KITEntryViewController::storageViewControllerDidSaveStorage(KITStorageViewController&,
                                                                 const KITStorageLocationPtr& storage,
                                                                 bool askUserIfPackingByStorage) {
    selectStorageLocation(storage);
    if (!askUserIfPackingByStorage) return;
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_STORAGELOCATION"),
                                                              localizedString("TXT_FIRST_STORAGE_LOCATION_SAVED"),
                                                              plat::ui::AlertStyle::alert);
    // The first action switches packing to group mode 1. The other one is the cancel action and
    // leaves the setting as it is.
    alert->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_FIRST_STORAGE_LOCATION_SAVED_PACK_BY_STORAGE"), plat::ui::AlertActionStyle::defaultStyle,
        [](plat::ui::AlertAction&) { SettingsManager::shared().setPackGroupMode(1); }));
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_FIRST_STORAGE_LOCATION_SAVED_PACK_BY_CATEGORY"),
                                                   plat::ui::AlertActionStyle::cancel));
    present(alert, true);
}

// --- Photo ---

void KITEntryViewController::showImagePicker() {
    detailScreenOpened = true;
    std::shared_ptr<ImagePickerViewController> picker;
    // For an existing item the picker's own completion stores the photo. For a new one there is
    // nothing to store into yet, so the image is kept in selectedImage until the item is created.
    if (entry) {
        picker = makeEntryImagePicker(entry);
    } else {
        std::weak_ptr<KITEntryViewController> weakSelf = me();
        picker = plat::ui::make<ImagePickerViewController>(selectedImage, [weakSelf](plat::ui::ImagePtr image) {
            if (auto s = weakSelf.lock()) s->applyPickedImage(std::move(image));
        });
    }
    auto nav = navigationController();
    if (!nav) return;
    nav->pushViewController(picker, true);
    picker->setModalInPresentation(hasUnsavedNewEntryInput());
}

void KITEntryViewController::applyPickedImage(plat::ui::ImagePtr image) {
    if (entry) return;  // an item's photo is stored by its own opener helper
    // Null takes back an earlier choice. The swipe block is worked out again because a photo alone
    // counts as input.
    selectedImage = std::move(image);
    updateModalInPresentation();
}

// --- Keyboard ---

void KITEntryViewController::keyboardDidShow(const plat::rt::Notification& notification) {
    const auto* frame = notification.info<plat::ui::Rect>(plat::ui::keyboard::kFrameEndUserInfoKey);
    auto window = view()->window();
    if (!frame || !window) return;
    const auto inWindow = view()->convertRectTo(view()->bounds(), window.get());
    // The strip between the view's bottom edge and the window's, which the keyboard covers before
    // it reaches the table. In a window 800 high with the view ending at 700, it is 100; a
    // keyboard of 300 then leaves an inset of 200. A keyboard lower than the strip gives 0, not a
    // negative inset.
    const double covered = window->bounds().maxY() - inWindow.maxY();
    const double bottom = std::max(0.0, frame->height() - covered);
    auto table = tableView();
    auto inset = table->contentInset();
    // Only the bottom changes, so the other insets stay as they were; the same goes for the scroll
    // indicators.
    inset.bottom = bottom;
    table->setContentInset(inset);
    auto indicators = table->scrollIndicatorInsets();
    indicators.bottom = bottom;
    table->setScrollIndicatorInsets(indicators);
}

void KITEntryViewController::keyboardWillHide(const plat::rt::Notification&) {
    auto table = tableView();
    auto inset = table->contentInset();
    inset.bottom = 0;
    table->setContentInset(inset);
    auto indicators = table->scrollIndicatorInsets();
    indicators.bottom = 0;
    table->setScrollIndicatorInsets(indicators);
}

// --- Buttons ---

void KITEntryViewController::saveButtonTapped() { performSave(); }

// Closing is left to the delegate, and nothing is asked here. The discard action in
// confirmDismissNewEntry ends up here too, after the user has decided.
void KITEntryViewController::cancelButtonTapped() {
    if (auto d = delegate.lock()) d->entryViewControllerClose(*this);
}

// --- Saving a new item ---

void KITEntryViewController::performSave() {
    // The fields' end-of-editing handlers store what is typed.
    tableView()->endEditing(true);
    if (!entry) validateAndSaveNewEntry();
}

// The missing category is reported only once there is a name. An empty name returns silently, as
// Save is disabled in that case.
void KITEntryViewController::validateAndSaveNewEntry() {
    const bool hasName = newName && !newName->empty();
    if (!selectedCategory && hasName) {
        showAlert(localizedString("TXT_INFO"), localizedString("TXT_ITEM_WITH_NO_CATEGORY_CANNOT_BE_SAVED"),
                  selfController());
        return;
    }
    if (!hasName) return;
    saveNewEntry();
}

void KITEntryViewController::saveNewEntry() {
    // Tested again because the action that accepts an offered name calls this directly, and a sync
    // merge may have cleared a choice while the alert was open. The lines below dereference all
    // three.
    if (!selectedCategory || !selectedStorage || !newName) return;
    // Remembered before the name check: a refused name still moves the next item's defaults.
    rememberIntID(kLastSelectedCategoryKey, selectedCategory->intID());
    rememberIntID(kLastSelectedStorageLocationKey, selectedStorage->intID());
    // 2 oz become about 56.7 g. The -1 that stands for no weight stays negative in either unit.
    const double weight = useOunces ? newWeightInGramsOrOunces * kGramsPerOunce : newWeightInGramsOrOunces;
    if (EntryDAO::findVisibleEntryByLocalizedName(newName, selectedCategory->intID().value_or(0))) {
        offerUniqueEntryName();
        return;
    }
    auto created = EntryDAO::createEntry(newName, selectedCategory, weight);
    // Creation can still fail after the check above and is then handled like a name that is taken.
    if (!created) {
        offerUniqueEntryName();
        return;
    }
    created->setStorageLocation(selectedStorage);
    created->setImage(bitmapOf(selectedImage));
    created->setNotes(notesText);
    if (!saveStore()) {
        // The item stays in the context and reaches the store with the next save; the store's alert
        // tells the user why.
        APPLOG_ERROR("new item not saved: {}", created->description());
    }
    // Told even if the save failed, since the item exists in the context either way.
    if (auto d = delegate.lock()) d->entryViewControllerDidSaveEntry(*this, created);
    // With the setting off, this method leaves the screen as it is and the delegate decides
    // whether to close it.
    if (SettingsManager::shared().keepViewOpenWhenSavingNewItem()) prepareForNextEntry(created);
}

void KITEntryViewController::offerUniqueEntryName() {
    // Another alert may still be on the screen, and this one cannot be shown until it is gone. The
    // method calls itself again after a delay until the way is free; the weak reference ends the
    // chain when the editor goes away.
    if (presentedViewController()) {
        std::weak_ptr<KITEntryViewController> weakSelf = me();
        plat::rt::MainQueue::shared().after(kOfferRetryDelay, [weakSelf] {
            if (auto s = weakSelf.lock()) s->offerUniqueEntryName();
        });
        return;
    }
    // Checked after the wait, because the name or the category may have been cleared in the
    // meantime.
    if (!newName || !selectedCategory) return;
    const std::string offered = EntryDAO::uniqueEntryName(*newName, selectedCategory, 1);
    auto alert = KITAlertController::alertControllerWithTitle(
        localizedString("TXT_NEW_ITEM"), localizedString("TXT_ITEM_WITH_NAME_AND_CAT_ALREADY_AVAILABLE"),
        plat::ui::AlertStyle::alert);
    std::weak_ptr<KITEntryViewController> weakSelf = me();
    alert->addAction(plat::ui::AlertAction::create(localizedFormat("TXT_CREATE_AS_FORMATTER", {offered}),
                                                   plat::ui::AlertActionStyle::defaultStyle,
                                                   [weakSelf, offered](plat::ui::AlertAction&) {
                                                       auto s = weakSelf.lock();
                                                       if (!s) return;
                                                       // The offered name goes through the whole save
                                                       // again. If it has been taken since, the check there
                                                       // makes a new offer.
                                                       s->newName = offered;
                                                       s->saveNewEntry();
                                                   }));
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel));
    present(alert, true);
}

// Runs when the editor stays open after a save. Name, weight and photo are cleared, while category
// and storage location stay chosen, so several items can be entered for the same place in a row.
void KITEntryViewController::prepareForNextEntry(const EntryPtr& created) {
    ToastHelper::showToast(localizedString("TXT_ITEM_CREATED"), created ? created->localizedName() : std::nullopt, true,
                           view(), kItemCreatedToastSeconds);
    newName.reset();
    newWeightInGramsOrOunces = -1;
    selectedImage = nullptr;
    // The button, the swipe block and the rows are all worked out from the fields, so these calls
    // have to follow the resets above.
    updateSaveButton();
    updateModalInPresentation();
    reloadTableData();
}

// Reached when a swipe was held back by setModalInPresentation(true). For an existing item nothing
// is asked, and the sheet stays.
void KITEntryViewController::presentationControllerDidAttemptToDismiss(plat::ui::PresentationController&) {
    confirmDismissNewEntry();
}

void KITEntryViewController::confirmDismissNewEntry() {
    if (entry) return;
    auto sheet = KITAlertController::alertControllerWithTitle(localizedString("TXT_NEW_ITEM"), std::nullopt,
                                                              plat::ui::AlertStyle::actionSheet);
    std::weak_ptr<KITEntryViewController> weakSelf = me();
    // Saving is offered under the same condition that enables the Save button. newName is current
    // even in the middle of typing, because nameDidChange follows each change.
    if (newName && !newName->empty() && selectedCategory) {
        sheet->addAction(plat::ui::AlertAction::create(
            localizedString("TXT_SAVE"), plat::ui::AlertActionStyle::defaultStyle, [weakSelf](plat::ui::AlertAction&) {
                if (auto s = weakSelf.lock()) s->performSave();
            }));
    }
    sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_DISCARD_CHANGES"),
                                                   plat::ui::AlertActionStyle::destructive,
                                                   [weakSelf](plat::ui::AlertAction&) {
                                                       if (auto s = weakSelf.lock()) s->cancelButtonTapped();
                                                   }));
    sheet->addAction(plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel));
    if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(cancelBarButtonItem());
    present(sheet, true);
}

// --- Removing and deleting ---

void KITEntryViewController::onRemoveItemFromCurrentList() {
    if (!entry || !packList) return;
    std::weak_ptr<KITEntryViewController> weakSelf = me();
    // Item and list are held by the block, so the delegate is told about the pair the user
    // confirmed, even if the editor's own fields change before then.
    auto removed = entry;
    auto list = packList;
    confirmRemoveEntryFromList(removed, list, selfController(), removeBarButtonItem(), [weakSelf, removed, list] {
        auto s = weakSelf.lock();
        if (!s) return;
        s->reloadTableData();
        if (auto d = s->delegate.lock()) d->entryViewControllerDidRemoveEntryFromPacklist(*s, removed, list);
    });
}

void KITEntryViewController::onDeleteItem() {
    if (!entry) return;
    std::weak_ptr<KITEntryViewController> weakSelf = me();
    auto deleted = entry;
    // The block runs with `done` false if nothing was deleted, and then nothing changes here. If
    // the editor is gone by then, the deletion stands but the delegate is not told.
    KITUtils::confirmDeleteEntry(deleted, selfController(), deleteBarButtonItem(), [weakSelf, deleted](bool done) {
        if (!done) return;
        auto s = weakSelf.lock();
        if (!s) return;
        // Set before the delegate is called, because the delegate may close the screen at once,
        // and notifyFinishedEditing would otherwise report the deleted item as finished.
        s->deleteItemPressed = true;
        if (auto d = s->delegate.lock()) d->entryViewControllerDidDeleteEntry(*s, deleted);
    });
}

// Works from its parameters alone; `entry` here is the argument, not the editor's field. With an
// anchor the question is an action sheet attached to it, without one a plain alert. Cancelling
// runs neither the removal nor the completion.
void KITEntryViewController::confirmRemoveEntryFromList(const EntryPtr& entry, const HolidayListPtr& list,
                                                        const std::shared_ptr<plat::ui::ViewController>& presenter,
                                                        const std::shared_ptr<BarButtonItem>& anchor,
                                                        std::function<void()> completion) {
    if (!entry || !list || !presenter) return;
    auto name = list->name();
    const std::string listName = name && !name->empty() ? *name : localizedString("TXT_UNNAMED_PACKLIST");
    auto alert = KITAlertController::alertControllerWithTitle(
        localizedFormat("TXT_REALLY_REMOVE_FROM_LIST_FORMATTER", {listName}), std::nullopt,
        anchor ? plat::ui::AlertStyle::actionSheet : plat::ui::AlertStyle::alert);
    alert->addAction(
        plat::ui::AlertAction::create(localizedString("TXT_REMOVE"), plat::ui::AlertActionStyle::destructive,
                                      [entry, list, completion = std::move(completion)](plat::ui::AlertAction&) {
                                          removeEntryFromList(list, entry, completion);
                                      }));
    alert->addAction(plat::ui::AlertAction::create(localizedString("TXT_CANCEL"), plat::ui::AlertActionStyle::cancel));
    if (anchor)
        if (auto popover = alert->popoverPresentationController()) popover->setBarButtonItem(anchor);
    presenter->present(alert, true);
}

void KITEntryViewController::removeEntryFromList(const HolidayListPtr& list, const EntryPtr& entry,
                                                 const std::function<void()>& completion) {
    // With either one missing nothing is removed and the completion does not run, so a caller can
    // take the completion as a sign that the removal was carried out.
    if (!list || !entry) return;
    // Not saved here: the removal reaches the store with the next save. The quick actions, queued,
    // follow after the completion.
    takeEntryOutOfList(entry, list, ListChangeFollowUp::broadcast);
    if (completion) completion();
}
