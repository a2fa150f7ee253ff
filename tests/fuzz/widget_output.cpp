// The widget program's standard output as the app reads it after a run: the timeline ("timeline"
// runs) or the placeholder entry ("placeholder" runs). The first byte picks which; the rest is the
// output. What is read must keep to the limits the tile relies on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/services/widgets/widget_center.h"

namespace {

using plat::services::WidgetCenter;

// The nesting, child counts and text sizes the reader allows.
void checkElement(const plat::ui::WidgetElement& e, int depth) {
    if (depth > 8 || e.children.size() > 16 || e.text.size() > 4096) __builtin_trap();
    for (const auto& c : e.children) checkElement(c, depth + 1);
}

void checkEntry(const WidgetCenter::Entry& entry) {
    checkElement(entry.view, 0);
    // A tap opens nothing but the widget's own links.
    if (entry.link && entry.link->rfind(WidgetCenter::kLinkPrefix, 0) != 0) __builtin_trap();
    if (entry.colorLight.has_value() != entry.colorDark.has_value()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string output(kitfuzz::asText(data + 1, size - 1));
    std::string why;
    if (data[0] & 1) {
        auto entry = WidgetCenter::readPlaceholder(output, &why);
        if (entry.has_value() == !why.empty()) __builtin_trap();
        if (entry) {
            checkEntry(*entry);
            if (entry->link) __builtin_trap();  // the placeholder is not tappable
        }
    } else {
        auto timeline = WidgetCenter::readTimeline(output, &why);
        if (timeline.has_value() == !why.empty()) __builtin_trap();
        if (timeline) {
            if (timeline->empty() || timeline->size() > 64) __builtin_trap();
            for (const auto& entry : *timeline) checkEntry(entry);
        }
    }
    return 0;
}
