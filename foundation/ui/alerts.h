#pragma once
// The app's alert class and the global alert: one message with an OK button, shown on the given or the
// front-most screen, retried while that screen presents something else.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/file_refusal.h"
#include "platform/ui/alert_controller.h"

// Every alert and action sheet of the app is one of these.
class KITAlertController : public plat::ui::AlertController {
public:
    using plat::ui::AlertController::AlertController;
    static std::shared_ptr<KITAlertController> alertControllerWithTitle(std::optional<std::string> title,
                                                                        std::optional<std::string> message,
                                                                        plat::ui::AlertStyle preferredStyle);
    void viewDidLayoutSubviews() override;
};

// Seconds between two attempts while the presenter presents another controller.
inline constexpr double kShowAlertRetryDelay = 0.5;

// Shows an alert with the texts (absent ones stay absent) and one cancel action "TXT_OK" on
// `presenter`, or, when none is given, on the root controller of the application's first window.
// No window or no root: nothing. While the presenter presents something, the whole call is repeated
// on the main queue every 0.5 s (the presenter looked up afresh when none was given) until it is free.
void showAlert(std::optional<std::string> title, std::optional<std::string> message,
               std::shared_ptr<plat::ui::ViewController> presenter = nullptr);

// Tells the user that a file they chose could not be read, and why: title "TXT_FILE_REFUSED", the
// reason as the message. Shown as showAlert shows its alert; nothing for notSaved, which the store
// told.
void showFileRefusedAlert(KITFileRefusal why, std::shared_ptr<plat::ui::ViewController> presenter = nullptr);

// A note or question a screen opens by itself waits while a field has the keyboard: it would take the
// keyboard, and what the person types next would be lost. Answers whether it must wait (a field of the
// screen's window has the keyboard); then, unless `waiting` holds a wait already, keeps in it the wait
// that calls `again` on a later turn each time the keyboard has gone, until `waiting` is dropped (which
// `again` does first, before it tries once more). Main thread.
bool waitsForKeyboard(const std::shared_ptr<plat::ui::ViewController>& screen, std::shared_ptr<void>& waiting,
                      std::function<void()> again);
