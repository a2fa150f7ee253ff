#pragma once
// The mail composer's answer in the browser: the page cannot send mail, so the message the app filled
// in is written as an unsent .eml draft (RFC 5322 with MIME) that the person downloads and opens in
// their own mail program. Header texts outside plain ASCII travel as RFC 2047 encoded words; bodies
// and attachments as base64, so any UTF-8 text and any bytes survive.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace plat::ui {
class MailComposeController;
}

namespace plat::web {

struct MailDraft {
    struct Attachment {
        std::string data, mimeType, fileName;
    };
    std::vector<std::string> to, cc;
    std::string subject, body;
    bool html = false;
    std::vector<Attachment> attachments;
};

// What the app put into the composer.
MailDraft draftOf(const ui::MailComposeController& composer);

// The message, lines ending in CRLF, marked unsent (X-Unsent: 1) so mail programs open it for editing.
// `boundary` separates the parts when there are attachments; it must not occur in base64 text (the
// callers' boundaries start with "=_").
std::string emlOf(const MailDraft& draft, std::time_t date, const std::string& boundary);

// A header text as it may stand in a header: printable ASCII as it is, anything else as
// "=?UTF-8?B?...?=" words of at most 75 characters, cut between characters, folded onto lines of their
// own. Invalid UTF-8 is replaced (U+FFFD) rather than passed on.
std::string encodeHeaderText(std::string_view text);

// A file name for a download made from a text (a subject, a job name): characters file systems or
// downloads refuse become "_", it is cut to a sensible length and trimmed of spaces and dots; empty, it
// is `fallback`. `extension` (with its dot) is added.
std::string downloadName(const std::string& text, const std::string& fallback, const std::string& extension);

// The draft's file name: downloadName(subject, "Draft", ".eml").
std::string draftFileName(const std::string& subject);

}  // namespace plat::web
