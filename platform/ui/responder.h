#pragma once
// The base of views and view controllers: two-phase creation and the first-responder protocol.
#include <memory>
#include <utility>

namespace plat::ui {

class Window;

class Responder : public std::enable_shared_from_this<Responder> {
public:
    Responder() = default;
    virtual ~Responder() = default;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // Second phase of creation, run by make<T>() once the object is fully constructed, so that virtual
    // calls made here reach the most derived class. Overrides call the inherited init() first.
    virtual void init() {}
    // True once make<T>() has run init(); objects built any other way never were.
    bool isInitialised() const { return initialised_; }

    // Next in the responder chain: a view's controller or superview, a controller's parent view.
    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    // A first responder may refuse to give up its role (a text field with invalid input).
    virtual bool canResignFirstResponder() const { return true; }
    // Asks the current first responder of the window to resign first; fails when it refuses, when
    // this responder cannot become first responder, or when it is in no window.
    virtual bool becomeFirstResponder();
    // Fails only when canResignFirstResponder() refuses.
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Text input answers true; such a first responder keeps the keyboard up.
    virtual bool showsKeyboard() const { return false; }
    // The window this responder lives in, or none.
    virtual std::shared_ptr<Window> responderWindow() const { return nullptr; }

    template <class T, class... Args>
    friend std::shared_ptr<T> make(Args&&... args);

private:
    bool initialised_ = false;
};

// Creates a toolkit object: constructs it, then runs its init().
template <class T, class... Args>
std::shared_ptr<T> make(Args&&... args) {
    auto object = std::make_shared<T>(std::forward<Args>(args)...);
    object->init();
    static_cast<Responder&>(*object).initialised_ = true;
    return object;
}

}  // namespace plat::ui
