/*
 * Keeps a list of segments and one selected index, and turns taps into selections. Inserting and
 * removing shift the index so that it goes on naming the same segment. A tap runs from handleTap()
 * through segmentAt() to userSelect(), the one path here that sends an action.
 */
#include "platform/ui/segmented_control.h"

#include <algorithm>

#include "platform/ui/text.h"

namespace plat::ui {

SegmentedControl::SegmentedControl(std::vector<std::string> titles) {
    for (auto& t : titles) segments_.push_back({std::move(t), nullptr, true});
}

void SegmentedControl::insertSegment(std::string title, int index, bool) {
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, {std::move(title), nullptr, true});
    // With 1 selected, inserting at 1 makes it 2, while inserting at 2 leaves it. kNoSegment is -1
    // and the clamped index at least 0, so no selection stays none.
    if (selected_ >= index) ++selected_;
    invalidateIntrinsicContentSize();
}

void SegmentedControl::insertSegment(ImagePtr image, int index, bool) {
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, {std::nullopt, std::move(image), true});
    if (selected_ >= index) ++selected_;
    invalidateIntrinsicContentSize();
}

void SegmentedControl::removeSegment(int index, bool) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_.erase(segments_.begin() + index);
    if (selected_ == index)
        selected_ = kNoSegment;
    else if (selected_ > index)
        --selected_;
    invalidateIntrinsicContentSize();
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = kNoSegment;
    invalidateIntrinsicContentSize();
}

std::optional<std::string> SegmentedControl::titleForSegment(int index) const {
    if (index < 0 || index >= numberOfSegments()) return std::nullopt;
    return segments_[index].title;
}

void SegmentedControl::setTitle(std::string title, int index) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_[index].title = std::move(title);
    // Title and image replace each other; sizeThatFits() would measure a leftover title before the
    // image.
    segments_[index].image.reset();
    invalidateIntrinsicContentSize();
}

ImagePtr SegmentedControl::imageForSegment(int index) const {
    if (index < 0 || index >= numberOfSegments()) return nullptr;
    return segments_[index].image;
}

void SegmentedControl::setImage(ImagePtr image, int index) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_[index].image = std::move(image);
    segments_[index].title.reset();
    invalidateIntrinsicContentSize();
}

bool SegmentedControl::isEnabledForSegment(int index) const {
    return index >= 0 && index < numberOfSegments() && segments_[index].enabled;
}

void SegmentedControl::setEnabled(bool enabled, int index) {
    if (index >= 0 && index < numberOfSegments()) segments_[index].enabled = enabled;
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    if (index == kNoSegment || (index >= 0 && index < numberOfSegments())) selected_ = index;
}

int SegmentedControl::segmentAt(Point p) const {
    Rect b = bounds();
    if (segments_.empty() || !b.contains(p) || b.width() <= 0) return kNoSegment;
    // Three segments across 300 are 100 wide each, so an offset of 250 gives 2.5 and segment 2.
    // The clamp catches a quotient rounded up to 3 at the right edge.
    int i = static_cast<int>((p.x - b.x()) / (b.width() / numberOfSegments()));
    return std::clamp(i, 0, numberOfSegments() - 1);
}

bool SegmentedControl::handleTap(Point p) {
    int index = segmentAt(p);
    if (index == kNoSegment) return false;
    userSelect(index);
    // A tap on a disabled segment of an enabled control still counts as handled, though
    // userSelect() changed nothing.
    return isEnabled();
}

bool SegmentedControl::userSelect(int index) {
    if (!isEnabled() || !isEnabledForSegment(index)) return false;
    if (index == selected_) return true;
    // A handler may drop the last outside reference to the control; this one keeps it alive until
    // sendActions() returns.
    auto keep = shared_from_this();
    selected_ = index;
    sendActions(control_event::valueChanged);
    return true;
}

Size SegmentedControl::sizeThatFits(Size) const {
    Font font = Font::systemFont(13);
    double widest = 0;
    for (const auto& s : segments_) {
        double w = s.title ? text::measure(*s.title, font).width : s.image ? s.image->size().width : 0;
        widest = std::max(widest, w);
    }
    // Every segment is as wide as the widest needs: titles of 30 and 50 give (50 + 16) * 2 = 132.
    return {(widest + 16) * static_cast<double>(segments_.size()), 32};
}

}  // namespace plat::ui
