#pragma once
// The mail composer: a screen with a navigation bar that the app fills (recipients, subject, body as
// plain text or HTML, attachments) and presents. The host ends it with a result as a user would (send,
// save a draft, cancel, or a failure); the delegate dismisses it. Whether the device can send mail
// comes from the environment.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/navigation_controller.h"

namespace plat::ui {

class Host;
class MailComposeController;

enum class MailComposeResult { cancelled, saved, sent, failed };

class MailComposeDelegate {
public:
    virtual ~MailComposeDelegate() = default;
    // `error` only for a failure.
    virtual void mailComposeDidFinish(MailComposeController&, MailComposeResult result,
                                      const std::optional<std::string>& error) {}
};

class MailComposeController : public NavigationController {
public:
    struct Attachment {
        std::string data;
        std::string mimeType;
        std::string fileName;
    };

    // The environment's canSendMail: a device with a mail account.
    static bool canSendMail();

    MailComposeController();
    void init() override;

    const std::vector<std::string>& toRecipients() const { return to_; }
    void setToRecipients(std::vector<std::string> recipients) { to_ = std::move(recipients); }
    const std::vector<std::string>& ccRecipients() const { return cc_; }
    const std::string& subject() const { return subject_; }
    void setSubject(std::string subject);
    const std::string& messageBody() const { return body_; }
    bool isBodyHtml() const { return html_; }
    void setMessageBody(std::string body, bool isHtml);
    const std::vector<Attachment>& attachments() const { return attachments_; }
    void addAttachmentData(std::string data, std::string mimeType, std::string fileName);

    std::shared_ptr<MailComposeDelegate> mailComposeDelegate() const { return delegate_.lock(); }
    // Held weakly; none: the composer dismisses itself when it ends.
    void setMailComposeDelegate(const std::shared_ptr<MailComposeDelegate>& delegate) { delegate_ = delegate; }
    // The result it ended with, once it has.
    const std::optional<MailComposeResult>& result() const { return result_; }

    const char* className() const override { return "MailComposeController"; }

private:
    friend class Host;
    // The user ends the composer. A device that cannot send fails a send. False once it has ended.
    bool userFinish(MailComposeResult result);

    std::vector<std::string> to_, cc_;
    std::string subject_, body_;
    bool html_ = false;
    std::vector<Attachment> attachments_;
    std::weak_ptr<MailComposeDelegate> delegate_;
    std::optional<MailComposeResult> result_;
};

}  // namespace plat::ui
