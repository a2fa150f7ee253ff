#pragma once
// A row of segments of which one (or none) is selected. Rebuilding the segments and selecting in code
// send nothing; a user's choice of another segment sends value-changed with the new index in place.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/image.h"

namespace plat::ui {

class Host;

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;

    explicit SegmentedControl(std::vector<std::string> titles = {});

    int numberOfSegments() const { return static_cast<int>(segments_.size()); }
    // `index` is clamped to 0 ... numberOfSegments().
    void insertSegment(std::string title, int index, bool animated = false);
    void insertSegment(ImagePtr image, int index, bool animated = false);
    // Out-of-range indexes are ignored; the selection follows its segment (none when it goes).
    void removeSegment(int index, bool animated = false);
    void removeAllSegments();
    std::optional<std::string> titleForSegment(int index) const;
    void setTitle(std::string title, int index);
    ImagePtr imageForSegment(int index) const;
    void setImage(ImagePtr image, int index);
    bool isEnabledForSegment(int index) const;
    void setEnabled(bool enabled, int index);
    using Control::setEnabled;

    int selectedSegmentIndex() const { return selected_; }
    // kNoSegment, or an index of a segment; anything else is ignored.
    void setSelectedSegmentIndex(int index);
    const std::optional<Color>& selectedSegmentTintColor() const { return selectedTint_; }

    // The segment under `p` (the segments share the width equally), or kNoSegment.
    int segmentAt(Point p) const;
    bool handleTap(Point p) override;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override { return sizeThatFits({}); }
    const char* className() const override { return "SegmentedControl"; }

private:
    friend class Host;
    // The user's choice: selects the segment and sends value-changed when the selection changed. False
    // for a disabled control or segment and an index out of range.
    bool userSelect(int index);

    struct Segment {
        std::optional<std::string> title;
        ImagePtr image;
        bool enabled = true;
    };
    std::vector<Segment> segments_;
    int selected_ = kNoSegment;
    std::optional<Color> selectedTint_;
};

}  // namespace plat::ui
