/*
 * Converts UTF-16 positions to UTF-8 bytes, groups code points into the clusters a delete key
 * removes, and keeps the first responder's input views mounted in its window. The conversions walk
 * the text from its start and return nothing for a position that splits a character. On the
 * hosting side, prepare() and refresh() both lead to mount(), which keeps one host view per window
 * and swaps its contents. Two globals guard this: a count of handovers under way and a flag
 * against nested mounts.
 */
#include "platform/ui/text_input.h"

#include <cstdint>

#include "platform/support/utf8.h"
#include "platform/ui/text_input_internal.h"
#include "platform/ui/window.h"

namespace plat::ui {

namespace {

// Code points from 0x10000 up need a surrogate pair in UTF-16.
std::size_t units(std::uint32_t cp) { return cp >= 0x10000 ? 2 : 1; }

// Code points that attach to the one before them.
bool attaches(std::uint32_t cp) {
    // Combining marks, variation selectors, emoji skin tones, tag characters and the zero-width
    // joiner; the joiner also pulls in the code point after it, which clusters() tracks
    // separately.
    return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
           (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
           (cp >= 0xE0100 && cp <= 0xE01EF) || (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F) ||
           cp == 0x200D;
}
bool isRegionalIndicator(std::uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

}  // namespace

namespace utf16 {

// Steps through whole code points, counting bytes in i and UTF-16 units in u. For an "a", an emoji
// of 4 bytes and a "b", index 3 gives byte 5, while index 2 is overshot from 1 to 3 and gives
// none. An index equal to the length gives the byte size.
std::optional<std::size_t> toUtf8Offset(const std::string& utf8, std::size_t index) {
    std::size_t i = 0, u = 0;
    while (u < index) {
        if (i >= utf8.size()) return std::nullopt;
        u += units(support::utf8::decode(utf8, i));
    }
    if (u != index) return std::nullopt;  // inside a surrogate pair
    return i;
}

std::optional<std::string> replacing(const std::string& text, TextRange range, const std::string& replacement) {
    auto from = toUtf8Offset(text, range.location);
    auto to = toUtf8Offset(text, range.end());
    if (!from || !to) return std::nullopt;
    // An empty range makes this an insertion, an empty replacement a deletion.
    return text.substr(0, *from) + replacement + text.substr(*to);
}

std::optional<std::string> substring(const std::string& text, TextRange range) {
    auto from = toUtf8Offset(text, range.location);
    auto to = toUtf8Offset(text, range.end());
    if (!from || !to) return std::nullopt;
    return text.substr(*from, *to - *from);
}

std::vector<Cluster> clusters(const std::string& text) {
    std::vector<Cluster> out;
    std::size_t i = 0, u = 0;
    bool joinNext = false;      // the last code point was a zero-width joiner
    bool openRegional = false;  // a flag's first half is waiting for its second
    while (i < text.size()) {
        std::size_t start = i;
        std::uint32_t cp = support::utf8::decode(text, i);
        std::size_t n = units(cp);
        // The first code point always opens a cluster, even a mark that has nothing to attach to.
        bool glue = !out.empty() && (attaches(cp) || joinNext || (openRegional && isRegionalIndicator(cp)));
        if (glue) {
            out.back().text.append(text, start, i - start);
            out.back().range.length += n;
            // A flag takes just two regional indicators, so four in a row become two clusters
            // instead of one.
            openRegional = false;
        } else {
            out.push_back({text.substr(start, i - start), {u, n}});
            openRegional = isRegionalIndicator(cp);
        }
        joinNext = cp == 0x200D;
        u += n;
    }
    return out;
}

TextRange clusterBefore(const std::string& text, std::size_t index) {
    for (const auto& c : clusters(text)) {
        if (c.range.end() == index) return c.range;
        // The index lies inside this cluster, so only the part before it is returned: index 2 in a
        // cluster {0, 5} gives {0, 2}. Index 0 gives an empty range.
        if (c.range.end() > index) return {c.range.location, index > c.range.location ? index - c.range.location : 0};
    }
    return {index, 0};
}

}  // namespace utf16

// --- Hosting the first responder's input views ---

namespace {

class InputHostView : public View {
public:
    const char* className() const override { return "InputHost"; }
    std::shared_ptr<View> input, accessory;
    // Weak, so that mounted views do not keep a responder alive.
    std::weak_ptr<Responder> owner;  // the responder whose views these are
};

// A count rather than a flag, because one handover can start inside another.
int g_becoming = 0;
// Adding or removing views can call back into refresh(); a mount requested during another one is
// dropped.
bool g_mounting = false;

// The host is recognised by its type among the window's direct subviews, so no separate pointer
// can go stale.
std::shared_ptr<InputHostView> findHost(const Window& window) {
    for (auto& s : window.subviews())
        if (auto h = std::dynamic_pointer_cast<InputHostView>(s)) return h;
    return nullptr;
}

void mount(const std::shared_ptr<Window>& window, Responder* owner, const std::shared_ptr<View>& input,
           const std::shared_ptr<View>& accessory) {
    if (g_mounting) return;
    g_mounting = true;
    auto host = findHost(*window);
    if (!input && !accessory) {
        if (host) host->removeFromSuperview();
        g_mounting = false;
        return;
    }
    if (!host) {
        host = make<InputHostView>();
        window->addSubview(host);
    } else {
        // Views added to the window since the last mount would otherwise cover the host.
        window->bringSubviewToFront(host);
    }
    if (owner) host->owner = owner->shared_from_this();
    if (host->input != input) {
        // The old view may have been moved to another parent in the meantime; it is detached only
        // if it still sits in this host.
        if (host->input && host->input->superview() == host) host->input->removeFromSuperview();
        host->input = input;
        if (input) host->addSubview(input);
    }
    if (host->accessory != accessory) {
        if (host->accessory && host->accessory->superview() == host) host->accessory->removeFromSuperview();
        host->accessory = accessory;
        if (accessory) host->addSubview(accessory);
    }
    Rect wb = window->bounds();
    Rect keyboard = window->systemKeyboardFrame();
    // Without an input view of positive height the system keyboard's height is used, so a lone
    // accessory sits just above the keyboard.
    double inputHeight = input && input->frame().height() > 0 ? input->frame().height() : keyboard.height();
    double accessoryHeight = 0;
    if (accessory) {
        accessoryHeight = accessory->frame().height();
        if (accessoryHeight <= 0) accessoryHeight = std::max(44.0, accessory->intrinsicContentSize().height);
    }
    // The host is anchored to the window's bottom edge, accessory on top. In a window 800 high
    // with a keyboard of 300 and an accessory of 44, it starts at 456 and is 344 high, and the
    // input area begins at 44 inside it.
    host->setFrame({0, wb.height() - inputHeight - accessoryHeight, wb.width(), inputHeight + accessoryHeight});
    if (accessory) accessory->setFrame({0, 0, wb.width(), accessoryHeight});
    if (input) input->setFrame({0, accessoryHeight, wb.width(), inputHeight});
    g_mounting = false;
}

bool insideHost(const Window& window, const Responder& responder) {
    auto host = findHost(window);
    auto view = dynamic_cast<const View*>(&responder);
    return host && view && view->isDescendantOf(*host);
}

}  // namespace

namespace input_host {

void beginBecoming() { ++g_becoming; }
void endBecoming() {
    // An unmatched end leaves the count at zero instead of making later handovers look finished.
    if (g_becoming > 0) --g_becoming;
}
bool isBecoming() { return g_becoming > 0; }

void prepare(const std::shared_ptr<Window>& window, Responder& responder) {
    // A responder inside the host, such as a field in an accessory bar, leaves the mounted views
    // alone; swapping them would remove the very view it lives in.
    if (!window || insideHost(*window, responder)) return;
    auto owner = dynamic_cast<InputViewOwner*>(&responder);
    if (owner)
        mount(window, dynamic_cast<Responder*>(owner), owner->inputView(), owner->inputAccessoryView());
    else
        mount(window, nullptr, nullptr, nullptr);
}

void refresh(const std::shared_ptr<Window>& window) {
    if (!window) return;
    auto fr = window->firstResponder();
    if (fr && insideHost(*window, *fr)) return;
    // With no first responder the cast yields null, and the host is removed just as for a
    // responder that brings no views.
    auto owner = dynamic_cast<InputViewOwner*>(fr.get());
    if (owner)
        mount(window, dynamic_cast<Responder*>(owner), owner->inputView(), owner->inputAccessoryView());
    else
        mount(window, nullptr, nullptr, nullptr);
}

std::shared_ptr<View> hostView(const Window& window) { return findHost(window); }

std::shared_ptr<Responder> ownerOf(const Window& window, const Responder& responder) {
    if (!insideHost(window, responder)) return nullptr;
    // The host exists here, as insideHost() has just found it; the result is still null when the
    // owner is gone.
    return findHost(window)->owner.lock();
}

}  // namespace input_host

}  // namespace plat::ui
