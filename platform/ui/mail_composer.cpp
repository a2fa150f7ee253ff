/*
 * Keeps what the app fills in and ends the composer at most once: userFinish settles the result,
 * stores it, then tells the delegate or, with none, dismisses the screen.
 */
#include "platform/ui/mail_composer.h"

#include "platform/runtime/log.h"
#include "platform/ui/application.h"

namespace plat::ui {

bool MailComposeController::canSendMail() { return Application::shared().environment().canSendMail; }

MailComposeController::MailComposeController() = default;

void MailComposeController::init() {
    NavigationController::init();
    // Only logged: the composer is still built, and a later send ends as failed in userFinish.
    if (!canSendMail()) APPLOG_ERROR("ui: mail composer made on a device that cannot send mail");
    setViewControllers({make<ViewController>()}, false);
}

void MailComposeController::setSubject(std::string subject) {
    subject_ = std::move(subject);
    if (auto root = topViewController()) root->setTitle(subject_);
}

void MailComposeController::setMessageBody(std::string body, bool isHtml) {
    body_ = std::move(body);
    html_ = isHtml;
}

void MailComposeController::addAttachmentData(std::string data, std::string mimeType, std::string fileName) {
    attachments_.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
}

bool MailComposeController::userFinish(MailComposeResult result) {
    if (result_) return false;
    std::optional<std::string> error;
    if (result == MailComposeResult::sent && !canSendMail()) {
        result = MailComposeResult::failed;
        error = "The device has no mail account.";
    } else if (result == MailComposeResult::failed) {
        error = "The mail could not be sent.";
    }
    // Stored before the delegate runs, so a second finish from inside its callback returns false.
    result_ = result;
    // Holds the composer alive through the callback, in which the delegate may dismiss and release
    // it.
    auto me = selfController();
    if (auto d = mailComposeDelegate())
        d->mailComposeDidFinish(*this, result, error);
    else
        dismiss(true);
    return true;
}

}  // namespace plat::ui
