/*
 * Holds the pack screen's mode, filter, open groups and selected items, and works out from them
 * which sections and rows show, without touching the table. With groups open by default only the
 * closed ones in collapsedGroups_ count, otherwise only the open ones in expandedGroups_; a marker
 * group stands for the list header in both. Taps and filter changes edit these sets, expansion()
 * bundles them with the mode, and shown() applies them to the section outlines. afterBuild belongs
 * after each build, since it decides whether tapHeader reacts. The state is used on the main
 * thread.
 */
#include "pack/pack_screen_state.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"

// A missing set counts as empty. The group decides before listHeader does, and a header that is
// neither is open under both rules, since it has no entry in the sets that a tap could change.
bool isHeaderOpen(const Group* group, bool listHeader, const GroupExpansion& expansion) {
    KIT_ASSERT_MAIN_THREAD();
    static const GroupSet none;
    const GroupSet& expanded = expansion.expandedGroups ? *expansion.expandedGroups : none;
    const GroupSet& collapsed = expansion.collapsedGroups ? *expansion.collapsedGroups : none;
    const Group marker = Group::listHeaderMarker();
    if (expansion.openByDefault()) {
        if (group) return !collapsed.count(*group);
        if (listHeader) return !collapsed.count(marker);
        return true;
    }
    if (group) return expanded.count(*group) > 0;
    if (listHeader) return expanded.count(marker) > 0;
    return true;
}

int shownRowCount(const PackSectionOutline& section, const GroupExpansion& expansion) {
    KIT_ASSERT_MAIN_THREAD();
    if (section.rows <= 0) return 0;
    if (!section.headed) return section.rows;
    const Group* group = section.group ? &*section.group : nullptr;
    // A closed section keeps one row, its header: a section of 8 rows shows 8 when open and 1 when
    // closed.
    return isHeaderOpen(group, section.listHeader, expansion) ? section.rows : 1;
}

// --- Mode ---

KITDisplayMode PackScreenState::modeForList(bool hasList, std::optional<std::int64_t> storedMode) {
    KIT_ASSERT_MAIN_THREAD();
    if (!hasList) return KITDisplayMode::inventoryList;
    // Only a stored 0 means pack; a missing value or another number opens the list in plan mode.
    return storedMode && *storedMode == 0 ? KITDisplayMode::pack : KITDisplayMode::plan;
}

void PackScreenState::takeList(bool hasList, std::optional<std::int64_t> storedMode) {
    KIT_ASSERT_MAIN_THREAD();
    displayMode_ = modeForList(hasList, storedMode);
}

// Gives true while a search is running: the search filter then stays, but the filter it will
// return to becomes all. Without a search the filter itself is reset to all.
bool PackScreenState::switchMode(KITDisplayMode mode, KITPackGroupExpandMode expandMode) {
    KIT_ASSERT_MAIN_THREAD();
    displayMode_ = mode;
    if (expandMode == KITPackGroupExpandMode::oneAtATime) collapsedGroups_.clear();
    const bool closedByDefault = !(mode == KITDisplayMode::pack && expandMode == KITPackGroupExpandMode::allOpen);
    // Takes back fallBackToListHeader: the group remembered there is reopened, provided that the
    // list header is still the only thing open. The filter is tested before its reset below, so
    // leaving a filtered view does not restore the group.
    if (filterMode_ == KITFilterMode::all && closedByDefault && lastRealGroupInExpandedGroups_ &&
        expandedGroups_ == GroupSet{Group::listHeaderMarker()}) {
        expandedGroups_ = {*lastRealGroupInExpandedGroups_};
        lastRealGroupInExpandedGroups_.reset();
    }
    const bool searching = filterMode_ == KITFilterMode::search;
    if (searching)
        lastFilterModeBeforeSearch_ = KITFilterMode::all;
    else
        filterMode_ = KITFilterMode::all;
    return searching;
}

void PackScreenState::fallBackToListHeader() {
    KIT_ASSERT_MAIN_THREAD();
    std::optional<Group> member = anyOpenGroup();
    // anyOpenGroup gives the marker only when no real group is open. In that case neither branch
    // below runs, and the group remembered by an earlier call is kept.
    if (member && member->isListHeaderMarker()) member.reset();
    if (member) {
        APPLOG_DEBUG("cannot scroll to {}", member->description());
        lastRealGroupInExpandedGroups_ = member;
    } else if (expandedGroups_.empty()) {
        APPLOG_DEBUG("cannot scroll to nil");
        lastRealGroupInExpandedGroups_.reset();
    }
    expandedGroups_ = {Group::listHeaderMarker()};
}

// --- Sections ---

void PackScreenState::showFirstTime(KITInventoryListGroupMode grouping) {
    KIT_ASSERT_MAIN_THREAD();
    collapsedGroups_.clear();
    expandedGroups_ = {Group::listHeaderMarker()};
    if (grouping == KITInventoryListGroupMode::onlyItems) expandedGroups_.insert(Group(allItemsDummy_));
}

void PackScreenState::regroupInventory(KITInventoryListGroupMode grouping) {
    KIT_ASSERT_MAIN_THREAD();
    if (grouping == KITInventoryListGroupMode::onlyItems)
        expandedGroups_ = {Group(allItemsDummy_)};
    else
        expandedGroups_.clear();
}

GroupExpansion PackScreenState::expansion(KITPackGroupExpandMode expandMode) const {
    KIT_ASSERT_MAIN_THREAD();
    // The sets are passed by pointer, so the result sees later changes to them and must not
    // outlive this state.
    return {displayMode_, filterMode_, expandMode, &expandedGroups_, &collapsedGroups_};
}

bool PackScreenState::groupsOpenByDefault(KITPackGroupExpandMode expandMode) const {
    return expansion(expandMode).openByDefault();
}

bool PackScreenState::isOpen(const Group* group, bool listHeader, KITPackGroupExpandMode expandMode) const {
    KIT_ASSERT_MAIN_THREAD();
    return isHeaderOpen(group, listHeader, expansion(expandMode));
}

PackHeaderKind PackScreenState::headerKind(const Group* group, bool listHeader) {
    if (group) return PackHeaderKind::group;
    return listHeader ? PackHeaderKind::listHeader : PackHeaderKind::other;
}

namespace {
void toggle(GroupSet& set, const Group& group) {
    if (!set.erase(group)) set.insert(group);
}
}  // namespace

// True only when the tap opened a group while groups are closed by default; groupHeaderTapped then
// remembers the tapped row if the screen is to scroll.
bool PackScreenState::tapHeader(PackHeaderKind kind, const Group* group, KITPackGroupExpandMode expandMode,
                                PackTapScroll scroll, PackListHeaderTap listHeaderTap) {
    KIT_ASSERT_MAIN_THREAD();
    if (expandCollapseDisabled_) return false;
    if (kind == PackHeaderKind::group && !group) return false;
    const Group marker = Group::listHeaderMarker();
    // Here groups open and close independently, so a tap flips one entry of the collapsed set, and
    // the false below means there is no opened group to scroll to.
    if (groupsOpenByDefault(expandMode)) {
        if (kind == PackHeaderKind::group)
            toggle(collapsedGroups_, *group);
        else if (kind == PackHeaderKind::listHeader)
            toggle(collapsedGroups_, marker);
        return false;
    }
    switch (kind) {
        case PackHeaderKind::group:
            // With A open, a tap on A removes it and gives false; a tap on B leaves just B in the
            // set and gives true.
            if (expandedGroups_.erase(*group)) return false;
            // One group at a time is open.
            expandedGroups_ = {*group};
            if (scroll == PackTapScroll::toOpenedGroup) lastClickedGroup_ = *group;
            return true;
        case PackHeaderKind::listHeader:
            if (expandedGroups_.erase(marker)) return false;
            // Without this the open groups stay open beside the list header, as groupHeaderTapped
            // asks for when the inventory is grouped by only items.
            if (listHeaderTap == PackListHeaderTap::closesGroups) expandedGroups_.clear();
            expandedGroups_.insert(marker);
            return false;
        case PackHeaderKind::other: return false;
    }
    return false;
}

void PackScreenState::collapseListHeader() {
    KIT_ASSERT_MAIN_THREAD();
    // Which of the two sets counts depends on whether groups are open by default, so the header is
    // marked closed in both.
    expandedGroups_.erase(Group::listHeaderMarker());
    collapsedGroups_.insert(Group::listHeaderMarker());
}

std::optional<Group> PackScreenState::anyOpenGroup() const {
    KIT_ASSERT_MAIN_THREAD();
    std::optional<Group> found;
    for (const Group& g : expandedGroups_) {
        if (!g.isListHeaderMarker()) return g;
        found = g;
    }
    return found;
}

bool PackScreenState::openOnlyGroup(const std::optional<Group>& group) {
    KIT_ASSERT_MAIN_THREAD();
    const std::optional<Group> current = anyOpenGroup();
    // Something must be open already, even if only the list header; with everything closed the
    // call changes nothing.
    if (!current || !group || *current == *group) return false;
    return openGroupAlone(*group);
}

bool PackScreenState::openGroupAlone(const Group& group) {
    KIT_ASSERT_MAIN_THREAD();
    if (expandedGroups_.size() == 1 && *expandedGroups_.begin() == group) return false;
    expandedGroups_ = {group};
    return true;
}

std::optional<Group> PackScreenState::takeLastClickedGroup() {
    KIT_ASSERT_MAIN_THREAD();
    // Reading also clears it, so a later call does not get the same tap again.
    return std::exchange(lastClickedGroup_, std::nullopt);
}

std::vector<PackShownSection> PackScreenState::shown(const std::vector<PackSectionOutline>& sections,
                                                     KITPackGroupExpandMode expandMode) const {
    KIT_ASSERT_MAIN_THREAD();
    const GroupExpansion rule = expansion(expandMode);
    std::vector<PackShownSection> out;
    out.reserve(sections.size());
    for (const PackSectionOutline& section : sections) {
        PackShownSection s;
        s.group = section.group;
        s.listHeader = section.listHeader;
        s.rows = shownRowCount(section, rule);
        s.open = !section.headed || isHeaderOpen(section.group ? &*section.group : nullptr, section.listHeader, rule);
        if (s.open) s.items = section.items;
        // Counted for closed sections too, although their items are left out.
        if (section.group) s.selected = selectedIn(*section.group);
        out.push_back(std::move(s));
    }
    return out;
}

PackNoResults PackScreenState::afterBuild(std::size_t sectionCount) {
    KIT_ASSERT_MAIN_THREAD();
    PackNoResults result;
    // With a filter, zero or one section sets both flags. Without one, zero sections set only the
    // first, and a single section sets neither.
    if (filterMode_ != KITFilterMode::all && sectionCount <= 1)
        result = {true, true};
    else if (sectionCount == 0)
        result = {true, false};
    expandCollapseDisabled_ = result.label;
    return result;
}

// --- Filters and search ---

std::optional<KITFilterMode> PackScreenState::choosableFilter(std::optional<std::int64_t> stored) {
    KIT_ASSERT_MAIN_THREAD();
    // The range is checked before the cast, which would otherwise turn a stray stored number into
    // a mode that does not exist.
    if (!stored || *stored < static_cast<int>(KITFilterMode::all) ||
        *stored > static_cast<int>(KITFilterMode::noWeight))
        return std::nullopt;
    return static_cast<KITFilterMode>(*stored);
}

void PackScreenState::setFilter(KITFilterMode mode) {
    KIT_ASSERT_MAIN_THREAD();
    filterMode_ = mode;
    searchString_.reset();
    collapseListHeader();
}

void PackScreenState::startSearch() {
    KIT_ASSERT_MAIN_THREAD();
    // A second call during a search must not store search itself as the filter to return to, or
    // endSearch would not leave it.
    if (filterMode_ != KITFilterMode::search) lastFilterModeBeforeSearch_ = filterMode_;
    setFilter(KITFilterMode::search);
}

void PackScreenState::setSearchText(std::string text) {
    KIT_ASSERT_MAIN_THREAD();
    searchString_ = std::move(text);
}

void PackScreenState::endSearch() {
    KIT_ASSERT_MAIN_THREAD();
    searchString_.reset();
    filterMode_ = lastFilterModeBeforeSearch_;
    expandedGroups_.erase(Group::listHeaderMarker());
}

void PackScreenState::removeFilter() {
    KIT_ASSERT_MAIN_THREAD();
    filterMode_ = KITFilterMode::all;
    expandedGroups_.erase(Group::listHeaderMarker());
    searchString_.reset();
}

// --- Selection ---

bool PackScreenState::isSelectable(const EntryPtr& entry) {
    KIT_ASSERT_MAIN_THREAD();
    return entry && !entry->isDeleted() && entry->context();
}

namespace {
bool sameItem(const EntryPtr& a, const EntryPtr& b) { return a == b || (a && b && a->isSameObject(*b)); }
}  // namespace

bool PackScreenState::isSelected(const EntryPtr& entry) const {
    KIT_ASSERT_MAIN_THREAD();
    return std::any_of(multiSelectItems_.begin(), multiSelectItems_.end(),
                       [&](const EntryPtr& e) { return sameItem(e, entry); });
}

void PackScreenState::toggleSelected(const EntryPtr& entry) {
    KIT_ASSERT_MAIN_THREAD();
    if (isSelected(entry)) {
        // Removes each copy, since addSelected appends without looking for the item: one added
        // twice is still deselected by a single toggle.
        std::erase_if(multiSelectItems_, [&](const EntryPtr& e) { return sameItem(e, entry); });
    } else {
        multiSelectItems_.push_back(entry);
    }
}

void PackScreenState::addSelected(std::vector<EntryPtr> items) {
    KIT_ASSERT_MAIN_THREAD();
    multiSelectItems_.insert(multiSelectItems_.end(), std::make_move_iterator(items.begin()),
                             std::make_move_iterator(items.end()));
}

void PackScreenState::clearSelection() {
    KIT_ASSERT_MAIN_THREAD();
    multiSelectItems_.clear();
}

void PackScreenState::dropDeletedFromSelection() {
    KIT_ASSERT_MAIN_THREAD();
    multiSelectItems_ = liveSelection();
}

// Gives a filtered copy and leaves the stored selection alone; dropDeletedFromSelection is what
// writes it back.
std::vector<EntryPtr> PackScreenState::liveSelection() const {
    KIT_ASSERT_MAIN_THREAD();
    std::vector<EntryPtr> out;
    for (const EntryPtr& entry : multiSelectItems_)
        if (isSelectable(entry)) out.push_back(entry);
    return out;
}

std::size_t PackScreenState::selectedIn(const Group& group) const {
    KIT_ASSERT_MAIN_THREAD();
    std::size_t count = 0;
    for (const EntryPtr& e : multiSelectItems_) {
        if (!e) continue;
        switch (group.kind()) {
            // The comparison adds 1 or 0. The all-items group counts each item that is not null,
            // and the list header counts none.
            case Group::Kind::category: count += e->category() == group.category(); break;
            case Group::Kind::storageLocation: count += e->storageLocation() == group.storageLocation(); break;
            case Group::Kind::allItems: ++count; break;
            case Group::Kind::listHeader: break;
        }
    }
    return count;
}
