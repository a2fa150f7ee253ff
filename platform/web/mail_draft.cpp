/*
 * Turns a composed mail into the text of an .eml message and makes names for downloaded files.
 * draftOf copies the composer's state into a MailDraft, and emlOf writes that as headers and a
 * base64 body, wrapped in multipart/mixed only when there are attachments. Bodies and file names
 * are rebuilt through characters(), so ill-formed UTF-8 is replaced before it is encoded. The date
 * and the boundary come from the caller, so the same arguments give the same message.
 */
#include "platform/web/mail_draft.h"

#include <cctype>
#include <cstdio>

#include "platform/support/base64.h"
#include "platform/support/percent.h"
#include "platform/support/utf8.h"
#include "platform/ui/mail_composer.h"

namespace plat::web {

namespace {

// The text's characters, ill-formed bytes replaced, each as its own UTF-8 bytes.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    // No increment here: decode moves i past the bytes it read, and the loop ends only because of
    // that.
    for (std::size_t i = 0; i < text.size();) {
        std::string c;
        support::utf8::append(c, support::utf8::decode(text, i));
        out.push_back(std::move(c));
    }
    return out;
}

// Whether the text can stand in a header unencoded. "=?" is refused because a reader could take it
// for the start of an encoded word, and the 900 keeps the unfolded line under the 998 characters
// mail allows.
bool plainHeaderText(std::string_view text) {
    if (text.size() > 900 || text.find("=?") != std::string_view::npos) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// Base64 in lines of 76 characters, each ending in CRLF.
std::string base64Lines(std::string_view bytes) {
    std::string encoded = support::base64::encode(bytes);
    std::string out;
    // Two bytes more per 76 characters is 1/38, plus 2 for a last short line: 100 characters
    // reserve 100 + 2 + 2 = 104, just what two lines need.
    out.reserve(encoded.size() + encoded.size() / 38 + 2);
    for (std::size_t i = 0; i < encoded.size(); i += 76) {
        out.append(encoded, i, 76);
        out += "\r\n";
    }
    return out;
}

// An address list as a header value: characters that would end the header or start another are
// dropped, so a recipient can never add a header of its own.
std::string addressList(const std::vector<std::string>& addresses) {
    std::string out;
    for (const auto& a : addresses) {
        std::string clean;
        for (unsigned char c : a)
            if (c >= 0x20 && c != 0x7f) clean += static_cast<char>(c);
        std::size_t b = clean.find_first_not_of(' '), e = clean.find_last_not_of(' ');
        // Nothing but spaces was left: skipping it avoids an empty entry between commas.
        if (b == std::string::npos) continue;
        // Folds before each further address; the leading space makes the new line a continuation
        // of the same header.
        if (!out.empty()) out += ",\r\n ";
        out += clean.substr(b, e - b + 1);
    }
    return out;
}

// A MIME type as the app gave it when it looks like one (type/subtype of token characters), else the
// generic one.
std::string mimeTypeOf(const std::string& type) {
    auto token = [](unsigned char c) {
        return std::isalnum(c) || c == '!' || c == '#' || c == '$' || c == '&' || c == '-' || c == '^' || c == '_' ||
               c == '.' || c == '+';
    };
    // Only the first slash is exempt from the token check, so "a/b/c" falls back, and so does
    // "text/html; x=1" for its semicolon.
    std::size_t slash = type.find('/');
    bool ok = slash != std::string::npos && slash > 0 && slash + 1 < type.size() && type.size() <= 127;
    for (std::size_t i = 0; ok && i < type.size(); ++i)
        if (i != slash && !token(static_cast<unsigned char>(type[i]))) ok = false;
    return ok ? type : "application/octet-stream";
}

// The names come from fixed English tables, as strftime would follow the locale. Time 0 gives
// "Thu, 01 Jan 1970 00:00:00 +0000".
std::string dateOf(std::time_t date) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&date, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string attachmentPart(const MailDraft::Attachment& a) {
    std::string name = a.fileName.empty() ? "attachment" : a.fileName;
    std::string fallback;
    for (const auto& c : characters(name)) {
        unsigned char b = static_cast<unsigned char>(c[0]);
        // One underscore per character, not per byte. A quote or backslash would end or escape the
        // quoted string.
        fallback += (c.size() > 1 || b < 0x20 || b == 0x7f || b == '"' || b == '\\') ? '_' : c[0];
    }
    std::string clean;
    for (const auto& c : characters(name)) clean += c;
    // RFC 2231 for the exact name, a plain quoted one for readers that know only that.
    std::string exact = support::percent::encode(
        clean, [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
    std::string part = "Content-Type: " + mimeTypeOf(a.mimeType) + "\r\n";
    part += "Content-Transfer-Encoding: base64\r\n";
    part += "Content-Disposition: attachment; filename=\"" + fallback + "\";\r\n filename*=UTF-8''" + exact + "\r\n";
    part += "\r\n";
    part += base64Lines(a.data);
    return part;
}

}  // namespace

// The braces fill an Attachment by position, so data, type and name must stay in the order its
// fields are declared.
MailDraft draftOf(const ui::MailComposeController& composer) {
    MailDraft d;
    d.to = composer.toRecipients();
    d.cc = composer.ccRecipients();
    d.subject = composer.subject();
    d.body = composer.messageBody();
    d.html = composer.isBodyHtml();
    for (const auto& a : composer.attachments()) d.attachments.push_back({a.data, a.mimeType, a.fileName});
    return d;
}

std::string encodeHeaderText(std::string_view text) {
    if (plainHeaderText(text)) return std::string(text);
    // 36 bytes give 48 base64 characters: a word of 60, so "Subject: " and the word stay within the
    // 76 characters RFC 2047 allows on a line.
    constexpr std::size_t kChunk = 36;
    std::string out, chunk;
    auto flush = [&] {
        if (chunk.empty()) return;
        // Readers drop the line break and space between neighbouring encoded words, so the text
        // joins up again.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + support::base64::encode(chunk) + "?=";
        chunk.clear();
    };
    for (const auto& c : characters(text)) {
        // Flushes before a character that would not fit, so none is split between two words:
        // twenty 2-byte characters give a word of 36 bytes and one of 4.
        if (chunk.size() + c.size() > kChunk) flush();
        chunk += c;
    }
    flush();
    return out;
}

std::string emlOf(const MailDraft& draft, std::time_t date, const std::string& boundary) {
    std::string m;
    m += "Date: " + dateOf(date) + "\r\n";
    // An empty result, from no recipients or only blank ones, leaves its header out.
    std::string to = addressList(draft.to), cc = addressList(draft.cc);
    if (!to.empty()) m += "To: " + to + "\r\n";
    if (!cc.empty()) m += "Cc: " + cc + "\r\n";
    m += "Subject: " + encodeHeaderText(draft.subject) + "\r\n";
    m += "X-Unsent: 1\r\n";
    m += "MIME-Version: 1.0\r\n";
    // The body as the app wrote it, ill-formed bytes replaced so the declared charset holds.
    std::string body;
    for (const auto& c : characters(draft.body)) body += c;
    // Starts with its own headers, so it can either continue the message's header block directly
    // or stand as the first part of a multipart.
    std::string bodyPart = std::string("Content-Type: ") + (draft.html ? "text/html" : "text/plain") +
                           "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(body);
    if (draft.attachments.empty()) {
        m += bodyPart;
        return m;
    }
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    // Base64 text has no hyphen, so encoded content cannot look like a delimiter line.
    m += "--" + boundary + "\r\n" + bodyPart;
    for (const auto& a : draft.attachments) m += "--" + boundary + "\r\n" + attachmentPart(a);
    m += "--" + boundary + "--\r\n";
    return m;
}

std::string draftFileName(const std::string& subject) { return downloadName(subject, "Draft", ".eml"); }

// A file name from free text: "Re: plan?" with ".eml" becomes "Re_ plan_.eml". The fallback and
// the extension are used as given, and the 100-byte cap does not count the extension.
std::string downloadName(const std::string& text, const std::string& fallback, const std::string& extension) {
    constexpr std::size_t kMax = 100;
    std::string name;
    for (const auto& c : characters(text)) {
        unsigned char b = static_cast<unsigned char>(c[0]);
        bool refused = c.size() == 1 &&
                       (b < 0x20 || b == 0x7f || std::string_view("/\\:*?\"<>|").find(c[0]) != std::string_view::npos);
        // Stops at a whole character: after 99 bytes a 2-byte one is left out, and the name stays
        // valid UTF-8.
        if (name.size() + c.size() > kMax) break;
        name += refused ? std::string("_") : c;
    }
    // Trimmed after the cut, which may itself leave a space or dot at the end. A text like "..."
    // becomes empty and takes the fallback.
    std::size_t b = name.find_first_not_of(" ."), e = name.find_last_not_of(" .");
    name = b == std::string::npos ? std::string{} : name.substr(b, e - b + 1);
    if (name.empty()) name = fallback;
    return name + extension;
}

}  // namespace plat::web
