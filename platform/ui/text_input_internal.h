#pragma once
// Toolkit-internal: hosting the input and accessory views of the first responder in its window.
#include <memory>

namespace plat::ui {

class Responder;
class View;
class Window;

namespace input_host {

// Text inputs bracket their becomeFirstResponder() with these: while a responder is becoming first
// responder, the one resigning for it leaves the hosted views alone (the newcomer may live in them).
void beginBecoming();
void endBecoming();
bool isBecoming();
// Brackets a scope (also when a keyboard observer throws).
struct BecomingScope {
    BecomingScope() { beginBecoming(); }
    ~BecomingScope() { endBecoming(); }
    BecomingScope(const BecomingScope&) = delete;
    BecomingScope& operator=(const BecomingScope&) = delete;
};

// Before `responder` (a view in `window`) becomes first responder: brings its input views into the
// window, so that keyboard observers already find them there.
void prepare(const std::shared_ptr<Window>& window, Responder& responder);
// After any change of first responder: hosts the views of the window's first responder (kept while
// the first responder lives inside the hosted views), or none.
void refresh(const std::shared_ptr<Window>& window);
// The view holding the hosted views, when there is one.
std::shared_ptr<View> hostView(const Window& window);
// For a responder inside the hosted views: the responder that brought them up, else none.
std::shared_ptr<Responder> ownerOf(const Window& window, const Responder& responder);

}  // namespace input_host

}  // namespace plat::ui
