// Packing and planning the screen's list: packing from a row, unpacking, planning with the same-name
// question, amounts, and the marks of the inventory list. The rules themselves (a pack, an unpack, a
// plan, an amount) and the save and broadcast are model/list_packing.h's, shared with the rows, the
// editors and the watch's request; here the screen adds its questions, hints and cells.
#include <algorithm>
#include <iterator>
#include <utility>

#include "foundation/localization.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/alerts.h"
#include "model/category_dao.h"
#include "model/entry_amount.h"
#include "model/list_packing.h"
#include "model/packed_counts.h"
#include "model/shared_utils.h"
#include "pack/entry_cells.h"
#include "pack/live_rows.h"
#include "pack/pack_row_keys.h"
#include "pack/pack_view_controller.h"
#include "platform/runtime/log.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/text.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

namespace {

constexpr const char* kFullyPackedInfoShownKey = "KITItemFullyPackedInfoShown";

// Display names as the question compares them: two nameless items are the same, a name and none differ,
// two names are equal when canonically equivalent (case counts).
bool sameDisplayName(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return plat::text::canonicallyEqual(*a, *b);
}

}  // namespace

// A deleted list can still be held by the screen, so both the pointer and the deletion mark count.
// planWithoutQuestion leaves this check to its caller.
bool KITPackViewController::hasLiveList() const { return packList_ && !packList_->isDeleted(); }

// --- Packing ---

void KITPackViewController::packEntryFromCell(const EntryPtr& entry, plat::ui::TableView& table,
                                              const plat::ui::IndexPath& indexPath, bool all) {
    if (!packList_) return;
    // The pack comes first because the circle is drawn from the amounts it changes. Its result
    // decides only about the hint; the circle is redrawn either way.
    if (packEntryInList(entry, packList_, all)) showFullyPackedHintIfFirst();
    updateEntryCellCheckmark(table, indexPath, entry);
}

void KITPackViewController::showFullyPackedHintIfFirst() {
    auto& defaults = plat::rt::UserDefaults::standard();
    if (defaults.boolForKey(kFullyPackedInfoShownKey)) return;
    // Stored before the alert goes up, so another full pack in the meantime does not bring a
    // second hint.
    defaults.setBool(true, kFullyPackedInfoShownKey);
    defaults.synchronize();
    showAlert(localizedString("TXT_HINT"), localizedString("TXT_ITEM_FULLY_PACKED_INFO"), selfController());
}

void KITPackViewController::unpackEntry(const EntryPtr& entry, const std::shared_ptr<KITEntryTableViewCell>& cell) {
    if (!hasLiveList() || !alive(entry)) return;
    // The model change does not depend on the cell: a caller without one still gets the unpack,
    // its broadcast and its save, and only the drawing below is skipped.
    unpackEntryInList(entry, packList_, ListChangeFollowUp::broadcastThenSave);
    if (!cell) return;
    auto row = KITSharedUtils::amountRowOf(entry, packList_);
    auto circle = cell->checkmarkView();
    circle->valueLabel()->setFont(plat::ui::Font::systemFont(17));
    circle->setProgress(0, true);
    if (!row) return;
    // Mode 1 counts packed pieces up, so nothing packed shows as blank. Otherwise the number
    // counts down and the whole planned amount is left: with 3 planned the circle reads 3.
    if (SettingsManager::shared().packItemCountMode() == 1)
        circle->valueLabel()->setText(std::string());
    else
        circle->valueLabel()->setText(std::to_string(row->amount().value_or(0)));
}

void KITPackViewController::updateEntryCellCheckmark(plat::ui::TableView& table, const plat::ui::IndexPath& indexPath,
                                                     const EntryPtr& entry) {
    if (plat::ui::Application::shared().isVoiceOverRunning()) return;
    auto cell = std::dynamic_pointer_cast<KITEntryTableViewCell>(table.cellForRow(indexPath));
    if (!cell || !packList_ || !alive(entry)) return;
    auto circle = cell->checkmarkView();
    auto value = circle->valueLabel();
    // The font is set again on each draw because the tick uses a larger one, and an item that is
    // no longer full would otherwise keep that size for its number.
    value->setFont(plat::ui::Font::systemFont(17));
    // Drawn only: the pack just made its own repair, and the table's build makes the others.
    if (KITSharedUtils::isEntryFullyPackedWithoutRepair(entry, packList_)) {
        circle->setProgress(1, true);
        value->setFont(plat::ui::Font::systemFont(22));
        value->setText(std::string("\u2713"));
        return;
    }
    auto row = KITSharedUtils::amountRowOf(entry, packList_);
    if (!row) {
        circle->setProgress(0, true);
        value->setText(std::string());
        return;
    }
    // A planned item counts at least one piece (the table's build stores it: repairPlannedAmount).
    std::int64_t amount = row->amount().value_or(0);
    if (amount == 0) amount = 1;
    const std::int64_t packed = row->amountPacked().value_or(0);
    // After the step above only a negative amount can be below 1, and it draws an empty circle.
    // The cast keeps the fraction: 1 of 4 fills 0.25, where integer division would give 0.
    circle->setProgress(amount < 1 ? 0.0 : static_cast<double>(packedWithinPlan(amount, packed)) / amount, true);
    const bool countUp = SettingsManager::shared().packItemCountMode() == 1;
    if (packed < 1)
        value->setText(countUp ? std::string() : std::to_string(amount));
    else
        value->setText(countUp ? std::to_string(packedWithinPlan(amount, packed))
                               : std::to_string(leftToPack(amount, packed)));
}

namespace {

bool sectionShows(const KITDictionaryRef& section, const EntryPtr& entry) {
    const KITRowArray* rows = section ? section->rows() : nullptr;
    if (!rows) return false;
    for (const std::any& r : *rows) {
        // The pointer form of any_cast gives null for a value of another type instead of throwing,
        // so such rows are passed over.
        const KITDictionaryRef* row = std::any_cast<KITDictionaryRef>(&r);
        const EntryPtr* shown = row && *row ? (*row)->get<EntryPtr>(ZRBaseTableViewKeyEntry) : nullptr;
        if (shown && *shown == entry) return true;
    }
    return false;
}

}  // namespace

// The item tap calls this after a delay, so the list, the item, the mode or the filter may have
// changed since. Where reloading single rows is not enough, it falls back to reloading the whole
// table.
void KITPackViewController::reloadRowsOfPackedItem(const EntryPtr& entry) {
    auto table = isViewLoaded() ? tableView() : nullptr;
    auto nameField = state_.packlistNameTextField.lock();
    if (!table || state_.displayMode() != KITDisplayMode::pack || !hasLiveList() || !alive(entry) ||
        table->isEditing() || (nameField && nameField->isFirstResponder())) {
        reloadTableData();
        return;
    }
    // Pack mode orders its rows by name and group, never by what is packed: only these two filters
    // make a pack move rows.
    if (state_.filterMode() == KITFilterMode::packed || state_.filterMode() == KITFilterMode::unPacked) {
        // Under the unPacked filter an item just packed in full gives true against false: its row
        // has to leave, so the whole table is rebuilt. A partly packed one gives false against
        // false, and its row can be reloaded in place.
        const bool full = KITSharedUtils::isEntryFullyPacked(entry, packList_);
        if (full != (state_.filterMode() == KITFilterMode::packed)) {
            reloadTableData();
            return;
        }
    }
    // Rows out of view are made from the model when they come into view.
    std::vector<plat::ui::IndexPath> changed;
    for (const plat::ui::IndexPath& ip : table->indexPathsForVisibleRows()) {
        auto row = rowDictionaryForIndexPath(ip);
        if (!row) continue;
        const EntryPtr* shown = row->get<EntryPtr>(ZRBaseTableViewKeyEntry);
        const std::string* rowClass = row->string(ZRBaseTableViewKeyRowClass);
        const bool header = rowClass && *rowClass == kCategoryHeaderCellClass;
        // Three kinds of row are redrawn: the item's own, the list header, known by its groups
        // key, and the header of a section whose rows include the item.
        if ((shown && *shown == entry) ||
            (header && (row->contains(ZRBaseTableViewKeyGroups) ||
                        sectionShows(tableSections[static_cast<std::size_t>(ip.section)], entry))))
            changed.push_back(ip);
    }
    if (!changed.empty()) table->reloadRows(changed, plat::ui::RowAnimation::none);
}

// --- Planning ---

bool KITPackViewController::planEntry(const EntryPtr& entry) {
    // False means not planned now: the list or the item is gone, or a same-name question was
    // queued and a Yes will plan the item later through planDuplicateEntry. After true the caller
    // still has to broadcast and save.
    if (!hasLiveList() || !alive(entry)) return false;
    auto ownCategory = entry->category();
    // An item whose own category is marked duplicated is planned without the name search. The loop
    // below skips such categories too, so their items neither raise the question nor cause it.
    if (!(ownCategory && ownCategory->duplicated().value_or(false))) {
        const std::optional<std::string> name = entry->localizedName();
        for (const KITCategoryPtr& category : CategoryDAO::fetchVisibleCategories(packList_->context())) {
            if (category->duplicated().value_or(false)) continue;
            for (const EntryPtr& other : category->entries()) {
                // The same stored item may be held through another object, so both pointer and
                // identity are compared; otherwise an item already planned could match its own
                // name.
                if (!other || other == entry || other->isSameObject(*entry)) continue;
                if (!packList_->selectedEntriesContains(other)) continue;
                if (!sameDisplayName(other->localizedName(), name)) continue;
                // The first match ends the search, so an item brings up one question even when
                // several planned items share its name.
                askDuplicateQuestion(entry,
                                     localizedFormat("TXT_ADD_DUPLICATE_ENTRIES",
                                                     {name.value_or(""), category->localizedName().value_or("")}));
                return false;
            }
        }
    }
    planWithoutQuestion(entry);
    return true;
}

void KITPackViewController::planWithoutQuestion(const EntryPtr& entry) {
    // The caller follows up once: a group's plan-all plans many items.
    planEntryInList(entry, packList_, ListChangeFollowUp::nothing);
}

void KITPackViewController::planEntryOrIncreaseAmount(const EntryPtr& entry, plat::ui::TableView& table,
                                                      const plat::ui::IndexPath& indexPath) {
    if (!hasLiveList() || !alive(entry)) return;
    auto cell = std::dynamic_pointer_cast<KITPlanEntryTableViewCell>(table.cellForRow(indexPath));
    if (packList_->selectedEntriesContains(entry)) {
        increaseEntryAmount(entry);
        if (cell) {
            // The circle drops to 0 first, so that the fill to 1 runs again as the answer to a tap
            // on an item already planned.
            cell->checkmarkView()->setProgress(0, false);
            cell->checkmarkView()->setProgress(1, true);
        }
    } else if (planEntry(entry) && cell) {
        cell->checkmarkView()->setProgress(1, true);
    }
    // planWithoutQuestion neither broadcasts nor saves, so a newly planned item gets both here.
    commitListChange(packList_, ListChangeFollowUp::broadcastThenSave);
}

void KITPackViewController::setEntryAmount(const EntryPtr& entry, std::int64_t amount) {
    if (!hasLiveList() || !alive(entry)) return;
    setPlannedAmount(entry, packList_, amount);
}

void KITPackViewController::increaseEntryAmount(const EntryPtr& entry) {
    if (!hasLiveList() || !alive(entry)) return;
    increasePlannedAmount(entry, packList_);
}

void KITPackViewController::toggleMultiSelectItem(const EntryPtr& entry) {
    state_.toggleSelected(entry);
    reloadTableData();
    updateNavigationItem();
}

void KITPackViewController::addMultiSelectItems(std::vector<EntryPtr> items) { state_.addSelected(std::move(items)); }

// --- The same-name question ---

void KITPackViewController::askDuplicateQuestion(const EntryPtr& entry, std::string message) {
    // Group actions plan many items in one go; every question gets its turn.
    duplicateQuestions_.push_back({entry, std::move(message)});
    showNextDuplicateQuestion();
}

// Shows the front question if it can. It is entered from three places, a new question, an answer
// and the retry timer, and the two flags keep it to one alert and one timer at a time.
void KITPackViewController::showNextDuplicateQuestion() {
    if (duplicateQuestionShown_ || duplicateQuestions_.empty()) return;
    if (presentedViewController() || !isViewLoaded() || !view()->window()) {
        // Something else is shown (or the screen is not): try again later, once.
        if (duplicateQuestionRetryScheduled_) return;
        duplicateQuestionRetryScheduled_ = true;
        std::weak_ptr<KITPackViewController> weak = me();
        plat::rt::MainQueue::shared().after(kShowAlertRetryDelay, [weak] {
            if (auto self = weak.lock()) {
                // Cleared before the call, so that a screen that is still busy can schedule the
                // next try.
                self->duplicateQuestionRetryScheduled_ = false;
                self->showNextDuplicateQuestion();
            }
        });
        return;
    }
    DuplicateQuestion question = std::move(duplicateQuestions_.front());
    duplicateQuestions_.pop_front();
    auto alert = KITAlertController::alertControllerWithTitle(localizedString("TXT_INFO"), question.message,
                                                              plat::ui::AlertStyle::alert);
    std::weak_ptr<KITPackViewController> weak = me();
    auto answered = [weak](bool yes, const std::weak_ptr<Entry>& item) {
        auto self = weak.lock();
        if (!self) return;
        // Must be cleared before the last call of this handler, which returns at once while a
        // question counts as shown.
        self->duplicateQuestionShown_ = false;
        if (yes) {
            if (auto entry = item.lock()) self->planDuplicateEntry(entry);
        }
        self->showNextDuplicateQuestion();
    };
    alert->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_YES"), plat::ui::AlertActionStyle::defaultStyle,
        [answered, item = question.entry](plat::ui::AlertAction&) { answered(true, item); }));
    alert->addAction(plat::ui::AlertAction::create(
        localizedString("TXT_NO"), plat::ui::AlertActionStyle::cancel,
        [answered, item = question.entry](plat::ui::AlertAction&) { answered(false, item); }));
    // Set before presenting, so questions queued meanwhile wait for this one's answer.
    duplicateQuestionShown_ = true;
    present(alert, true);
}

// Runs when the user says yes, after planEntry has already returned false to its caller, so it
// broadcasts, saves and reloads by itself. It then opens the item's group if needed, to bring the
// item into view.
void KITPackViewController::planDuplicateEntry(const EntryPtr& entry) {
    if (!hasLiveList() || !alive(entry)) return;
    planEntryInList(entry, packList_, ListChangeFollowUp::broadcastThenSave);
    reloadTableData();

    auto& settings = SettingsManager::shared();
    // With groups open by default expandedGroups_ has no say, so opening the group below would
    // change nothing on the screen.
    if (state_.groupsOpenByDefault(settings.packGroupExpansion())) return;
    std::optional<Group> group;
    if (state_.displayMode() == KITDisplayMode::pack) {
        group = settings.packGroupMode() == 1 ? Group::ofObject(entry->storageLocation())
                                              : Group::ofObject(entry->category());
    } else if (state_.displayMode() == KITDisplayMode::plan) {
        group = settings.planGroupMode() == KITPlanGroupMode::storageLocations
                    ? Group::ofObject(entry->storageLocation())
                    : Group::ofObject(entry->category());
    }
    // openGroupAlone gives false when this group is already the only open one, so the second
    // reload and the scroll follow only a change. The reload comes first because the newly opened
    // rows must exist before scrolling to them.
    if (!group || !state_.openGroupAlone(*group)) return;
    reloadTableData();
    scrollToGroup(group);
}
