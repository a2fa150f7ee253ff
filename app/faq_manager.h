#pragma once
// The shipped FAQ: a JSON document ("faq.txt", German content "faq_de.txt") of question and answer
// pairs, decoded strictly: one bad member anywhere and the whole document is refused. The loader hands
// the entries to the FAQ screen while that screen lives.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/language_manager.h"

class FaqViewController;

struct FaqItem {
    std::string question;
    std::string answer;
    friend bool operator==(const FaqItem&, const FaqItem&) = default;
};

struct FaqResponse {
    std::vector<FaqItem> faqItems;  // member "faq"
    long long version = 0;          // member "version"; kept, not otherwise used

    // The document as JSON with the member names it is read with.
    std::string toJson() const;
};

// Why a document was refused: not JSON, or the path and kind of the first bad member.
class FaqDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FaqManager {
public:
    // The resource file of the content language: German reads "faq_de.txt", every other "faq.txt".
    static std::string resourceFileName(KITLanguage language);
    // Throws FaqDecodingError.
    static FaqResponse decode(std::string_view text);
    // Reads and decodes the file of the current content language, prints the document (or "Err" and
    // the error), then gives the screen the entries (none on any failure) and has it reload; nothing
    // when the screen has gone.
    static void loadFaq(const std::weak_ptr<FaqViewController>& screen);
};
