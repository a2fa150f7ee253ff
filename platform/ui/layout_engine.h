#pragma once
// The toolkit's constraint layout: turns the active constraints of a view tree into a constraint system,
// solves it and gives the views laid out by constraints their frames. Views that keep
// translatesAutoresizingMaskIntoConstraints on (and those a stack view arranges) are fixed inputs: their
// frames are fed in, never changed. Variables are frame rectangles in the root view's coordinates.
//
// A window keeps one engine across passes: constraints whose constant or priority changed are replaced,
// new ones added and gone ones removed, and input frames are suggested to the solver's edit variables, so a
// pass re-solves from the previous solution.
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/layout/solver.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layout.h"

namespace plat::ui {

class View;

class LayoutEngine {
public:
    explicit LayoutEngine(View& root);
    ~LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    // Brings the system up to date with the tree, solves it and sets the frames of the views laid out by
    // constraints. True when a frame changed.
    bool update();

    // The size `root` needs for its constraints, aiming at `target` with these priorities (1000: the size in
    // that dimension is `target`'s). Input views inside `root` follow it by their autoresizing masks.
    // Frames are left as they are.
    static Size fittingSize(View& root, Size target, float horizontalPriority, float verticalPriority);

    // How many constraints the solver holds for the tree (source constraints and intrinsic-size ones).
    std::size_t constraintCount() const;

private:
    struct ViewState;
    struct Entry;
    enum class Mode { window, measuring };
    LayoutEngine(View& root, Mode mode);

    ViewState& stateFor(const std::shared_ptr<View>& view);
    void collect();
    void syncInputs();
    void syncIntrinsic(ViewState& s, std::optional<double> widthForHeight);
    void buildConstraints();
    void syncConstraints();
    bool apply();
    layout::Expression attributeExpression(LayoutItem& item, LayoutAttribute attribute, bool& ok);
    bool isInput(const View& view) const;
    bool solveWithWidthDependentSizes();

    View& root_;
    Mode mode_;
    layout::Solver solver_;
    std::map<const View*, std::unique_ptr<ViewState>> views_;
    std::map<const LayoutConstraint*, std::unique_ptr<Entry>> entries_;
    std::vector<std::shared_ptr<LayoutConstraint>> active_;
    std::uint64_t pass_ = 0;
    bool retryBroken_ = false;
};

}  // namespace plat::ui
