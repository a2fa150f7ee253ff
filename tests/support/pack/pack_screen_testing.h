#pragma once
// The pack screen's state, for a screen test or a demo to put the screen into a case directly: the
// screen's own bookkeeping (stateOf) and the fields of its PackScreenState (fieldsOf). The state's own
// tests drive it through its methods instead.
#include "pack/pack_view_controller.h"

struct KITPackViewControllerTesting {
    static KITPackViewController::State& state(KITPackViewController& screen) { return screen.state_; }
};

inline KITPackViewController::State& stateOf(KITPackViewController& screen) {
    return KITPackViewControllerTesting::state(screen);
}

struct PackScreenStateTesting {
    struct Fields {
        KITDisplayMode& displayMode;
        KITFilterMode& filterMode;
        KITFilterMode& lastFilterModeBeforeSearch;
        std::optional<std::string>& searchString;
        GroupSet& expandedGroups;
        GroupSet& collapsedGroups;
        std::vector<EntryPtr>& multiSelectItems;
        bool& expandCollapseDisabled;
        std::optional<Group>& lastClickedGroup;
        std::optional<Group>& lastRealGroupInExpandedGroups;
    };
    static Fields fields(PackScreenState& s) {
        return {s.displayMode_,
                s.filterMode_,
                s.lastFilterModeBeforeSearch_,
                s.searchString_,
                s.expandedGroups_,
                s.collapsedGroups_,
                s.multiSelectItems_,
                s.expandCollapseDisabled_,
                s.lastClickedGroup_,
                s.lastRealGroupInExpandedGroups_};
    }
};

inline PackScreenStateTesting::Fields fieldsOf(KITPackViewController& screen) {
    return PackScreenStateTesting::fields(stateOf(screen));
}
