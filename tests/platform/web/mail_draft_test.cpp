// The .eml draft the browser shell writes for the mail composer: what a mail program reads back from
// its headers and parts must be exactly what the app put in, whatever the characters.
#include "platform/web/mail_draft.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "platform/support/base64.h"

namespace {

using plat::web::MailDraft;

// The header block and the body of a message.
std::pair<std::string, std::string> split(const std::string& eml) {
    // The first empty line ends the headers. Their half keeps the CRLF of the last header line,
    // and the body starts after the four bytes: "A: 1\r\n\r\nB" gives "A: 1\r\n" and "B".
    auto end = eml.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos);
    return {eml.substr(0, end + 2), eml.substr(end + 4)};
}

// The unfolded value of a header, or none.
std::optional<std::string> headerValue(const std::string& headers, const std::string& name) {
    // A line break followed by a space or tab continues the header above, so it is turned into one
    // space first; the line-by-line search below then sees each header whole.
    std::string unfolded = std::regex_replace(headers, std::regex("\r\n[ \t]"), " ");
    std::istringstream in(unfolded);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Matching at position 0 keeps a name inside another header's value from counting, which
        // the Bcc checks below rely on. The first match wins, and case matters.
        if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    }
    return std::nullopt;
}

// Encoded words read back the way RFC 2047 readers do: adjacent words joined without the space between.
std::string decodeWords(const std::string& value) {
    std::regex word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
    std::string out;
    auto it = std::sregex_iterator(value.begin(), value.end(), word);
    // A value without encoded words is returned as it stands. Once there is a word, text outside
    // the words is left out of the result, so a header mixing both would fail the comparison with
    // the subject.
    if (it == std::sregex_iterator()) return value;
    for (; it != std::sregex_iterator(); ++it) out += plat::support::base64::decode((*it)[1].str()).value_or("<bad>");
    return out;
}

// The encoder wraps its output, so line breaks are taken out before decoding the whole in one go.
// Input that does not decode yields "<bad>", which shows up in the failed comparison.
std::string decodeBase64Lines(const std::string& text) {
    std::string joined;
    for (char c : text)
        if (c != '\r' && c != '\n') joined += c;
    return plat::support::base64::decode(joined).value_or("<bad>");
}

MailDraft sample() {
    MailDraft d;
    d.to = {"friend@example.org"};
    d.subject = "Packliste für Zürich ✈";
    d.body = "Socken\nZahnbürste ✓\n";
    return d;
}

// Each subject makes a round trip through emlOf, split, headerValue and decodeWords and has to
// come back byte for byte. The 76 limit is checked just on lines that hold an encoded word.
TEST(MailDraft, SubjectsSurviveAsEncodedWordsWithinTheLineLimit) {
    const std::vector<std::string> subjects = {
        "Trip list",                                                 // plain ASCII stays as it is
        "Packliste für Zürich ✈",                                    // accents and a symbol
        "Çanta listesi: İstanbul'a gidiş 🧳 ve dönüş 🏠",  // four-byte characters
        std::string(40, 'a') + "ü" + std::string(40, 'b'),           // a character on a chunk boundary
        "Looks =?UTF-8?B?SGk=?= like a word",                        // an encoded word typed as text
        "Line\r\nBcc: spy@example.org",                              // a header injected through the subject
        std::string(120, 'x') + " ✓",
    };
    for (const auto& subject : subjects) {
        MailDraft d = sample();
        d.subject = subject;
        auto [headers, body] = split(plat::web::emlOf(d, 0, "=_b"));
        auto value = headerValue(headers, "Subject");
        ASSERT_TRUE(value) << subject;
        // For the subject that looks like an encoded word, this fails if it was written plainly:
        // the reader would decode it into other text.
        EXPECT_EQ(decodeWords(*value), subject);
        EXPECT_FALSE(headerValue(headers, "Bcc")) << subject;
        std::istringstream lines(headers);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find("=?") != std::string::npos) {
                EXPECT_LE(line.size(), 76u) << line;
            }
            // Read as unsigned, since a signed char would make bytes from 0x80 up negative and let
            // them pass the comparison.
            for (unsigned char c : line) EXPECT_LT(c, 0x80) << "a raw byte in the header: " << line;
        }
    }
    // Bytes that are no UTF-8 become U+FFFD rather than reaching the header.
    EXPECT_EQ(decodeWords(plat::web::encodeHeaderText("caf\xe9")), "caf\xEF\xBF\xBD");
}

TEST(MailDraft, TheMessageIsAnUnsentDraftWithTheBodyInUtf8) {
    MailDraft d = sample();
    d.cc = {"a@example.org", "  ", "b@example.org\r\nBcc: spy@example.org"};
    const std::string eml = plat::web::emlOf(d, 1797372000, "=_b");
    auto [headers, body] = split(eml);
    // Mail programs that know this header open the file for editing instead of showing it as
    // received mail. An absent header gives nullopt, which equals no string, so it fails as well.
    EXPECT_EQ(headerValue(headers, "X-Unsent"), "1");
    EXPECT_EQ(headerValue(headers, "To"), "friend@example.org");
    // Empty recipients go; a line break in one cannot start a header of its own.
    EXPECT_EQ(headerValue(headers, "Cc"), "a@example.org, b@example.orgBcc: spy@example.org");
    EXPECT_FALSE(headerValue(headers, "Bcc"));
    // 1797372000 s is 20802 days and 22 hours after the start of 1970, written in UTC whatever the
    // machine's time zone.
    EXPECT_EQ(headerValue(headers, "Date"), "Tue, 15 Dec 2026 22:00:00 +0000");
    EXPECT_EQ(headerValue(headers, "Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(headerValue(headers, "Content-Transfer-Encoding"), "base64");
    EXPECT_EQ(decodeBase64Lines(body), d.body);
    // Every line ends in CRLF and keeps within the limit.
    std::size_t at = 0;
    // nl - at counts the CR but not the LF, so 999 allows 998 characters of text. The check that
    // nl lies beyond at comes first, so that nl - 1 is still inside the same line. A message not
    // ending in a line break fails at the first assertion.
    while (at < eml.size()) {
        auto nl = eml.find('\n', at);
        ASSERT_NE(nl, std::string::npos);
        ASSERT_GT(nl, at);
        EXPECT_EQ(eml[nl - 1], '\r');
        EXPECT_LE(nl - at, 999u);
        at = nl + 1;
    }

    d.html = true;
    d.body = "<p>Zahnbürste</p>";
    auto [htmlHeaders, htmlBody] = split(plat::web::emlOf(d, 0, "=_b"));
    EXPECT_EQ(headerValue(htmlHeaders, "Content-Type"), "text/html; charset=UTF-8");
    EXPECT_EQ(decodeBase64Lines(htmlBody), d.body);
}

TEST(MailDraft, AttachmentsArePartsOfTheirOwnWithTheirExactNames) {
    MailDraft d = sample();
    std::string bytes;
    // The cast keeps the low eight bits, so the values 0 to 255 each occur and then 0 to 43 again;
    // NUL, CR and LF are among them.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i);
    d.attachments = {{"Item,Amount\nSocks,3\n", "text/csv", "Liste für Zürich.csv"},
                     {bytes, "bad type\r\nX: y", "../\"evil\".bin"}};
    const std::string boundary = "=_kitlist_0123";
    auto [headers, body] = split(plat::web::emlOf(d, 0, boundary));
    EXPECT_EQ(headerValue(headers, "Content-Type"), "multipart/mixed; boundary=\"" + boundary + "\"");
    EXPECT_FALSE(headerValue(headers, "X"));

    std::vector<std::string> parts;
    // Walks from delimiter to delimiter. With the 14-character boundary a part starts 18 bytes
    // after its delimiter: two dashes, the boundary and CRLF. The closing delimiter has two dashes
    // in place of that CRLF and ends the loop; if it is missing, the assertion inside the loop
    // stops the test.
    std::size_t at = body.find("--" + boundary + "\r\n");
    ASSERT_NE(at, std::string::npos);
    while (true) {
        std::size_t start = at + boundary.size() + 4;
        std::size_t next = body.find("\r\n--" + boundary, start);
        ASSERT_NE(next, std::string::npos);
        // The CRLF before the next delimiter stays with the part, so split() finds the empty line
        // even when a part has no content.
        parts.push_back(body.substr(start, next + 2 - start));
        at = next + 2;
        if (body.compare(at, boundary.size() + 4, "--" + boundary + "--") == 0) break;
    }
    ASSERT_EQ(parts.size(), 3u);
    auto [textHeaders, text] = split(parts[0]);
    EXPECT_EQ(decodeBase64Lines(text), d.body);

    auto [csvHeaders, csv] = split(parts[1]);
    EXPECT_EQ(headerValue(csvHeaders, "Content-Type"), "text/csv");
    EXPECT_EQ(decodeBase64Lines(csv), d.attachments[0].data);
    // The extended form carries the name as percent-encoded UTF-8: a space is %20 and ü is %C3%BC.
    EXPECT_NE(
        headerValue(csvHeaders, "Content-Disposition")->find("filename*=UTF-8''Liste%20f%C3%BCr%20Z%C3%BCrich.csv"),
        std::string::npos);

    auto [binHeaders, bin] = split(parts[2]);
    EXPECT_EQ(headerValue(binHeaders, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(decodeBase64Lines(bin), bytes);
    auto disposition = headerValue(binHeaders, "Content-Disposition");
    ASSERT_TRUE(disposition);
    // The quotes become underscores because a bare one would end the quoted value early; the dots
    // and the slash stay.
    EXPECT_NE(disposition->find("filename=\"../_evil_.bin\""), std::string::npos) << *disposition;
}

TEST(MailDraft, TheFileNameComesFromTheSubject) {
    struct Case {
        std::string subject, name;
    };
    // 98 x and the two-byte ü make 100 bytes and are kept. 99 x and ü make 101, and the whole ü
    // goes rather than half of it. Names with nothing usable left become "Draft".
    for (const Case& c : std::vector<Case>{
             {"Packliste für Zürich ✈", "Packliste für Zürich ✈.eml"},
             {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.eml"},
             {"  ..  ", "Draft.eml"},
             {"", "Draft.eml"},
             {"line\nbreak", "line_break.eml"},
             {std::string(98, 'x') + "ü", std::string(98, 'x') + "ü.eml"},
             {std::string(99, 'x') + "ü", std::string(99, 'x') + ".eml"},
         })
        EXPECT_EQ(plat::web::draftFileName(c.subject), c.name) << c.subject;
}

}  // namespace
