/*
 * Turns the shipped FAQ text into entries for the FAQ screen. The loader picks the resource by
 * language, reads it whole, decodes it and hands over the result, all within one call. Decoding
 * checks each value's JSON type before converting it, so a refusal carries a message naming the
 * place. Read and decoding errors both end in the loader, which logs them and still reloads the
 * screen.
 */
#include "app/faq_manager.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/faq_view_controller.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/log.h"

namespace {

using nlohmann::json;

// The reference points into `object`, so it is valid only while that document lives unchanged.
const json& member(const json& object, const char* name, const std::string& where) {
    auto it = object.find(name);
    if (it == object.end()) throw FaqDecodingError(where + ": no member \"" + name + "\"");
    return *it;
}

std::string stringMember(const json& object, const char* name, const std::string& where) {
    const json& value = member(object, name, where);
    if (!value.is_string()) throw FaqDecodingError(where + "." + name + ": not a string");
    return value.get<std::string>();
}

std::string readWholeFile(const std::filesystem::path& path) {
    // With the error code a failed lookup answers false instead of throwing, so a missing path and
    // a folder both end in "is no file".
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw std::runtime_error(path.string() + " is no file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return out.str();
}

}  // namespace

std::string FaqResponse::toJson() const {
    json items = json::array();
    for (const auto& item : faqItems) items.push_back({{"question", item.question}, {"answer", item.answer}});
    return json{{"faq", items}, {"version", version}}.dump(2);
}

std::string FaqManager::resourceFileName(KITLanguage language) {
    return language == KITLanguage::german ? "faq_de.txt" : "faq.txt";
}

FaqResponse FaqManager::decode(std::string_view text) {
    json document;
    try {
        document = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        throw FaqDecodingError(std::string("not JSON: ") + e.what());
    }
    if (!document.is_object()) throw FaqDecodingError("the document is no object");

    FaqResponse response;
    const json& faq = member(document, "faq", "document");
    if (!faq.is_array()) throw FaqDecodingError("faq: not an array");
    for (std::size_t i = 0; i < faq.size(); ++i) {
        // The place used in error messages, counted from zero: a number as the second entry's
        // answer gives "faq[1].answer: not a string".
        const std::string where = "faq[" + std::to_string(i) + "]";
        const json& entry = faq[i];
        if (!entry.is_object()) throw FaqDecodingError(where + ": not an object");
        response.faqItems.push_back({stringMember(entry, "question", where), stringMember(entry, "answer", where)});
    }

    const json& version = member(document, "version", "document");
    if (!version.is_number_integer()) throw FaqDecodingError("version: not an integer");
    // The parser keeps non-negative integers as unsigned 64-bit: 9223372036854775808 passes the
    // integer check but is one above the long long maximum, and converting it would turn it
    // negative. Negative integers are stored signed and already fit.
    if (version.is_number_unsigned() &&
        version.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()))
        throw FaqDecodingError("version: out of range");
    response.version = version.get<long long>();
    return response;
}

void FaqManager::loadFaq(const std::weak_ptr<FaqViewController>& screen) {
    // Stays without a value on failure, which differs from the empty vector that a valid document
    // with "faq": [] gives.
    std::optional<std::vector<FaqItem>> items;
    const std::string name = resourceFileName(KITLanguageManager::shared().currentLanguage);
    if (auto path = plat::rt::bundle::pathForResource(name)) {
        try {
            FaqResponse response = decode(readWholeFile(*path));
            // Logged before the next line moves the entries out of the response.
            APPLOG_DEBUG("{}", response.toJson());
            items = std::move(response.faqItems);
        } catch (const std::exception& e) {
            APPLOG_ERROR("Err {}", e.what());
        }
    }
    auto self = screen.lock();
    if (!self) return;
    self->faqItems = std::move(items);
    self->reloadTableData();
}
