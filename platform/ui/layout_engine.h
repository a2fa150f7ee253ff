#pragma once
// The toolkit's constraint layout: turns the active constraints of a view tree into constraint systems,
// solves them and gives the views laid out by constraints their frames. Views that keep
// translatesAutoresizingMaskIntoConstraints on (and those a stack view arranges) are fixed inputs: their
// frames are fed in, never changed. Variables are frame rectangles in the root view's coordinates.
//
// Views tied together by constraints form a component with a solver of its own (frame-laid views only
// feed values in, so they tie nothing): the rows of a table are so many small systems, and a change in
// one re-solves that one alone.
//
// A window keeps one engine across passes. When nothing but constants changed since the last pass (no
// view asked for layout, no frame moved outside the engine), a pass changes those constants in place in
// their components' solvers and writes back only the frames of the components that moved. Anything else
// brings the systems up to date with the tree: constraints whose priority or relation changed are
// replaced, new ones added, gone ones removed, constants changed in place and input frames moved, so this
// pass too re-solves from the previous solution.
//
// Bringing the systems up to date looks only at what changed since the last pass: the views that asked
// for layout (a view asks whenever its constraints, subviews, content size, hidden subviews or layout
// priorities change), with the content sizes of their ancestors (a stack view's follows its views'), and
// the whole subtrees added to the tree (changed while outside it, they asked no window). Constraints
// installed elsewhere and the content sizes of views elsewhere are as the last pass left them, so their
// entries are kept. What such a partial pass changes in the solvers, and so every frame it sets, is what
// a pass over the whole tree would change.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/layout/solver.h"
#include "platform/runtime/invariant.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layout.h"

namespace plat::ui {

class View;

// Process-wide counts of the changes a layout pass depends on, for the engines to tell whether inputs
// moved. Main thread only, as the rest of the toolkit.
struct LayoutChanges {
    // A frame or a bounds origin moved.
    static inline std::uint64_t frames = 0;
    // Non-zero while an engine writes back its own frames: those are not news to it.
    static inline int quiet = 0;

    static void moved() {
        KIT_ASSERT_MAIN_THREAD();
        if (quiet == 0) ++frames;
    }
};

// How window passes went. Tests turn partial passes off to compare them with passes over the whole tree.
// A view that asked for layout (`subtree`: a subtree added to the tree, looked at as a whole).
struct LayoutRequest {
    std::weak_ptr<View> view;
    bool subtree = false;
};

struct LayoutPasses {
    static inline bool partialAllowed = true;
    // Off while a check lays the tree out again: what it breaks was reported by the window's own pass.
    static inline bool reportBroken = true;
    static inline std::uint64_t full = 0, partial = 0;
};

class LayoutEngine {
public:
    explicit LayoutEngine(View& root);
    ~LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    // Brings the systems up to date with the tree, solves them and sets the frames of the views laid out
    // by constraints. `requests`: the views that asked for layout since the last update (`overflowed`: more
    // than were kept); only they are looked at again. True when a frame changed.
    bool update(const std::vector<LayoutRequest>& requests, bool overflowed);

    // An active constraint of the tree has a new constant: the next pass may change just that.
    void constantChanged(const std::shared_ptr<LayoutConstraint>& constraint);

    // The size `root` needs for its constraints, aiming at `target` with these priorities (1000: the size in
    // that dimension is `target`'s). Input views inside `root` follow it by their autoresizing masks.
    // Frames are left as they are.
    // A measurement repeated on an unchanged tree is answered from the root's last results.
    static Size fittingSize(View& root, Size target, float horizontalPriority, float verticalPriority);

private:
    struct ViewState;
    struct Entry;
    struct Component;
    enum class Mode { window, measuring };
    LayoutEngine(View& root, Mode mode);
    static Size solveFitting(View& root, Size target, float horizontalPriority, float verticalPriority);

    bool fullUpdate();
    bool partialUpdate(const std::vector<LayoutRequest>& requests);
    bool fastUpdate();
    // The part of a pass after the constraints are built: gone entries and views leave, components are
    // formed, inputs, content sizes and constraints synced, solved and applied. `scope`: the views whose
    // content sizes are read again (none: all).
    bool settle(const std::unordered_set<const View*>* scope);
    ViewState& stateFor(const std::shared_ptr<View>& view);
    void dropState(ViewState& s);
    void collect();
    std::optional<layout::Expression> expressionFor(LayoutConstraint& c, Entry* entry);
    bool sizedByStack(const Entry& e) const;
    void partition();
    void syncInputs();
    bool syncInput(ViewState& s);
    void syncIntrinsic(ViewState& s, std::optional<double> widthForHeight);
    void buildConstraints();
    void buildEntry(const std::shared_ptr<LayoutConstraint>& c);
    void syncConstraints();
    bool apply(bool all);
    layout::Expression attributeExpression(LayoutItem& item, LayoutAttribute attribute, bool& ok, EdgeInsets* used);
    bool isInput(const View& view) const;
    bool solveWithWidthDependentSizes(bool all);
    double valueOf(const ViewState& s, const layout::Variable& v) const;

    View& root_;
    Mode mode_;
    std::vector<std::unique_ptr<Component>> components_;
    std::map<const View*, std::unique_ptr<ViewState>> views_;
    std::map<const LayoutConstraint*, std::unique_ptr<Entry>> entries_;
    std::vector<std::shared_ptr<LayoutConstraint>> active_;
    std::vector<std::weak_ptr<LayoutConstraint>> changedConstants_;
    // Entries that refer to a safe-area or margins guide: their constants follow the guide's insets.
    std::vector<Entry*> guideEntries_;
    std::uint64_t pass_ = 0;
    // Counts every update; views remember the update in which the engine last moved them.
    std::uint64_t tick_ = 0, lastMoveTick_ = 0, inputsCheckedAt_ = 0;
    std::uint64_t seenFrames_ = 0;
    bool synced_ = false;
    bool retryBroken_ = false;
};

}  // namespace plat::ui
