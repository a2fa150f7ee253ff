#include "pack/pack_screen_state.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/runtime/invariant.h"
#include "platform/runtime/log.h"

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
    return isHeaderOpen(group, section.listHeader, expansion) ? section.rows : 1;
}

// --- Mode ---

KITDisplayMode PackScreenState::modeForList(bool hasList, std::optional<std::int64_t> storedMode) {
    KIT_ASSERT_MAIN_THREAD();
    if (!hasList) return KITDisplayMode::inventoryList;
    return storedMode && *storedMode == 0 ? KITDisplayMode::pack : KITDisplayMode::plan;
}

bool PackScreenState::switchMode(KITDisplayMode mode, int packGroupExpandMode) {
    KIT_ASSERT_MAIN_THREAD();
    displayMode = mode;
    if (packGroupExpandMode == 0) collapsedGroups.clear();
    const bool closedByDefault = !(mode == KITDisplayMode::pack && packGroupExpandMode == 1);
    if (filterMode == KITFilterMode::all && closedByDefault && lastRealGroupInExpandedGroups &&
        expandedGroups == GroupSet{Group::listHeaderMarker()}) {
        expandedGroups = {*lastRealGroupInExpandedGroups};
        lastRealGroupInExpandedGroups.reset();
    }
    const bool searching = filterMode == KITFilterMode::search;
    if (searching)
        lastFilterModeBeforeSearch = KITFilterMode::all;
    else
        filterMode = KITFilterMode::all;
    return searching;
}

void PackScreenState::fallBackToListHeader() {
    KIT_ASSERT_MAIN_THREAD();
    std::optional<Group> member = anyOpenGroup();
    if (member && member->isListHeaderMarker()) member.reset();
    if (member) {
        APPLOG_DEBUG("cannot scroll to {}", member->description());
        lastRealGroupInExpandedGroups = member;
    } else if (expandedGroups.empty()) {
        APPLOG_DEBUG("cannot scroll to nil");
        lastRealGroupInExpandedGroups.reset();
    }
    expandedGroups = {Group::listHeaderMarker()};
}

// --- Sections ---

GroupExpansion PackScreenState::expansion(int packGroupExpandMode) const {
    KIT_ASSERT_MAIN_THREAD();
    return {displayMode, filterMode, packGroupExpandMode, &expandedGroups, &collapsedGroups};
}

bool PackScreenState::isOpen(const Group* group, bool listHeader, int packGroupExpandMode) const {
    KIT_ASSERT_MAIN_THREAD();
    return isHeaderOpen(group, listHeader, expansion(packGroupExpandMode));
}

namespace {
void toggle(GroupSet& set, const Group& group) {
    if (!set.erase(group)) set.insert(group);
}
}  // namespace

bool PackScreenState::tapHeader(const Group* group, bool listHeader, int packGroupExpandMode, bool rememberTap,
                                bool keepGroupsUnderListHeader) {
    KIT_ASSERT_MAIN_THREAD();
    if (expandCollapseDisabled) return false;
    const Group marker = Group::listHeaderMarker();
    if (expansion(packGroupExpandMode).openByDefault()) {
        if (group)
            toggle(collapsedGroups, *group);
        else if (listHeader)
            toggle(collapsedGroups, marker);
        return false;
    }
    if (group) {
        if (expandedGroups.erase(*group)) return false;
        // One group at a time is open.
        expandedGroups = {*group};
        if (rememberTap) lastClickedGroup = *group;
        return true;
    }
    if (listHeader) {
        if (expandedGroups.erase(marker)) return false;
        if (!keepGroupsUnderListHeader) expandedGroups.clear();
        expandedGroups.insert(marker);
    }
    return false;
}

void PackScreenState::collapseListHeader() {
    KIT_ASSERT_MAIN_THREAD();
    expandedGroups.erase(Group::listHeaderMarker());
    collapsedGroups.insert(Group::listHeaderMarker());
}

std::optional<Group> PackScreenState::anyOpenGroup() const {
    KIT_ASSERT_MAIN_THREAD();
    std::optional<Group> found;
    for (const Group& g : expandedGroups) {
        if (!g.isListHeaderMarker()) return g;
        found = g;
    }
    return found;
}

bool PackScreenState::openOnlyGroup(const std::optional<Group>& group) {
    KIT_ASSERT_MAIN_THREAD();
    const std::optional<Group> current = anyOpenGroup();
    if (!current || !group || *current == *group) return false;
    expandedGroups = {*group};
    return true;
}

std::vector<PackShownSection> PackScreenState::shown(const std::vector<PackSectionOutline>& sections,
                                                     int packGroupExpandMode) const {
    KIT_ASSERT_MAIN_THREAD();
    const GroupExpansion rule = expansion(packGroupExpandMode);
    std::vector<PackShownSection> out;
    out.reserve(sections.size());
    for (const PackSectionOutline& section : sections) {
        PackShownSection s;
        s.group = section.group;
        s.listHeader = section.listHeader;
        s.rows = shownRowCount(section, rule);
        s.open = !section.headed || isHeaderOpen(section.group ? &*section.group : nullptr, section.listHeader, rule);
        if (s.open) s.items = section.items;
        if (section.group) s.selected = selectedIn(*section.group);
        out.push_back(std::move(s));
    }
    return out;
}

PackNoResults PackScreenState::afterBuild(std::size_t sectionCount) {
    KIT_ASSERT_MAIN_THREAD();
    PackNoResults result;
    if (filterMode != KITFilterMode::all && sectionCount <= 1)
        result = {true, true};
    else if (sectionCount == 0)
        result = {true, false};
    expandCollapseDisabled = result.label;
    return result;
}

// --- Filters and search ---

std::optional<KITFilterMode> PackScreenState::choosableFilter(std::optional<std::int64_t> stored) {
    KIT_ASSERT_MAIN_THREAD();
    if (!stored || *stored < static_cast<int>(KITFilterMode::all) ||
        *stored > static_cast<int>(KITFilterMode::noWeight))
        return std::nullopt;
    return static_cast<KITFilterMode>(*stored);
}

void PackScreenState::setFilter(KITFilterMode mode) {
    KIT_ASSERT_MAIN_THREAD();
    filterMode = mode;
    collapseListHeader();
}

void PackScreenState::startSearch() {
    KIT_ASSERT_MAIN_THREAD();
    if (filterMode != KITFilterMode::search) lastFilterModeBeforeSearch = filterMode;
    setFilter(KITFilterMode::search);
    searchString.reset();
}

void PackScreenState::endSearch() {
    KIT_ASSERT_MAIN_THREAD();
    searchString.reset();
    filterMode = lastFilterModeBeforeSearch;
}

void PackScreenState::removeFilter() {
    KIT_ASSERT_MAIN_THREAD();
    filterMode = KITFilterMode::all;
    expandedGroups.erase(Group::listHeaderMarker());
    searchString.reset();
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
    return std::any_of(multiSelectItems.begin(), multiSelectItems.end(),
                       [&](const EntryPtr& e) { return sameItem(e, entry); });
}

void PackScreenState::toggleSelected(const EntryPtr& entry) {
    KIT_ASSERT_MAIN_THREAD();
    if (isSelected(entry)) {
        std::erase_if(multiSelectItems, [&](const EntryPtr& e) { return sameItem(e, entry); });
    } else {
        multiSelectItems.push_back(entry);
    }
}

void PackScreenState::addSelected(std::vector<EntryPtr> items) {
    KIT_ASSERT_MAIN_THREAD();
    multiSelectItems.insert(multiSelectItems.end(), std::make_move_iterator(items.begin()),
                            std::make_move_iterator(items.end()));
}

std::vector<EntryPtr> PackScreenState::liveSelection() const {
    KIT_ASSERT_MAIN_THREAD();
    std::vector<EntryPtr> out;
    for (const EntryPtr& entry : multiSelectItems)
        if (isSelectable(entry)) out.push_back(entry);
    return out;
}

std::size_t PackScreenState::selectedIn(const Group& group) const {
    KIT_ASSERT_MAIN_THREAD();
    std::size_t count = 0;
    for (const EntryPtr& e : multiSelectItems) {
        if (!e) continue;
        switch (group.kind()) {
            case Group::Kind::category: count += e->category() == group.category(); break;
            case Group::Kind::storageLocation: count += e->storageLocation() == group.storageLocation(); break;
            case Group::Kind::allItems: ++count; break;
            case Group::Kind::listHeader: break;
        }
    }
    return count;
}
