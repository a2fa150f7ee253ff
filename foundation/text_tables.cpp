/*
 * Looks up interface texts in string tables parsed from .po files, one file per table and
 * language. A look-up goes through the instance's cache; on a table's first use the folder is
 * scanned for its languages, the best match for the preferred locales is chosen and that file is
 * parsed. A table that cannot be read is cached as an empty one, so its look-ups answer the key
 * itself. One mutex guards each instance's cache, another the tables that tests put over the
 * process's own.
 */
#include "foundation/text_tables.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "foundation/po_file.h"
#include "platform/runtime/bundle.h"
#include "platform/runtime/paths.h"
#include "platform/text/preferred_languages.h"

namespace fs = std::filesystem;

namespace foundation {

namespace {

// The parsed content of one file. An empty language means that no file could be read. Once loaded
// it is shared as const, so readers need no lock.
struct Table {
    std::string language;
    std::unordered_map<std::string, std::string> texts;
};

// The dot is left out, which keeps it free as the separator between table, language and extension.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Table names become part of a file name: only plain names, nothing that could leave the folder.
bool isPlainName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!isNameChar(c)) return false;
    return true;
}

}  // namespace

struct TextTables::Impl {
    fs::path directory;
    std::vector<std::string> preferred;
    // Guards `tables` alone: the two fields above are set by the constructor and not changed
    // afterwards.
    mutable std::mutex mutex;
    // The transparent comparison lets find() take a string_view without building a string. Entries
    // are not removed or reloaded, so a file changed later goes unnoticed by this instance.
    mutable std::map<std::string, std::shared_ptr<const Table>, std::less<>> tables;

    std::shared_ptr<const Table> load(const std::string& name) const {
        auto table = std::make_shared<Table>();
        if (!isPlainName(name)) return table;

        // With preferred "de_AT.UTF-8" and "tr" and files for "en" and "tr", this gives just "tr";
        // English comes in only when no preferred language is shipped.
        const auto preferredShipped = preferredShippedLanguages(preferred, shippedLanguages(directory, name));
        if (preferredShipped.empty()) return table;
        const std::string& chosen = preferredShipped.front();
        const std::string prefix = name + ".";

        std::string text;
        if (!plat::rt::paths::readFile(directory / (prefix + chosen + ".po"), text)) return table;
        table->language = chosen;
        table->texts = parsePo(text);
        return table;
    }

    std::shared_ptr<const Table> table(std::string_view name) const {
        // Held through the load as well, so threads asking for the same new table read its file
        // once; look-ups of other tables wait meanwhile.
        std::lock_guard lock(mutex);
        auto it = tables.find(name);
        if (it == tables.end()) {
            std::string key(name);
            it = tables.emplace(key, load(key)).first;
        }
        return it->second;
    }
};

TextTables::TextTables(fs::path directory, std::vector<std::string> preferredLanguages)
    : impl_(std::make_unique<Impl>()) {
    impl_->directory = std::move(directory);
    impl_->preferred = std::move(preferredLanguages);
}

TextTables::~TextTables() = default;

std::string TextTables::lookup(std::string_view table, std::string_view key) const {
    auto t = impl_->table(table);
    auto it = t->texts.find(std::string(key));
    return it == t->texts.end() ? std::string(key) : it->second;
}

std::string TextTables::languageOf(std::string_view table) const { return impl_->table(table)->language; }

namespace {
// Tables that tests put in place of the process's own; every one is kept, since a caller may still
// hold a reference to an earlier one.
std::mutex testingMutex;
const TextTables* testingTables = nullptr;
// Allocated and not deleted, so the kept tables outlive the destruction of statics.
auto* const keptTestingTables = new std::vector<std::unique_ptr<const TextTables>>();
}  // namespace

const TextTables& TextTables::shared() {
    {
        // The inner scope releases this lock before the process's own tables are built; that
        // static has its own thread-safe initialisation.
        std::lock_guard lock(testingMutex);
        if (testingTables) return *testingTables;
    }
    // Kept for the life of the process: look-ups may still come while statics are torn down.
    static const TextTables* tables =
        new TextTables(plat::rt::bundle::resourcesDir() / "texts", preferredLanguagesFromEnvironment());
    return *tables;
}

void TextTables::setSharedForTesting(const std::optional<std::vector<std::string>>& preferredLanguages,
                                     const std::filesystem::path& directory) {
    std::lock_guard lock(testingMutex);
    if (!preferredLanguages) {
        testingTables = nullptr;
        return;
    }
    keptTestingTables->push_back(std::make_unique<const TextTables>(
        directory.empty() ? plat::rt::bundle::resourcesDir() / "texts" : directory, *preferredLanguages));
    // Growth of the vector moves the unique_ptrs, not the tables they own, so this address stays
    // valid.
    testingTables = keptTestingTables->back().get();
}

std::vector<std::string> TextTables::preferredLanguagesFromEnvironment() {
    return plat::text::preferredLanguagesFromEnvironment();
}

std::vector<std::string> TextTables::shippedLanguages(const fs::path& directory, std::string_view table) {
    std::set<std::string, std::less<>> languages;
    if (!isPlainName(table)) return {};
    std::error_code ec;
    const std::string prefix = std::string(table) + ".";
    // A folder that cannot be opened sets `ec` and the loop does not start; an error part way ends
    // the scan with the languages found so far.
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::string file = it->path().filename().string();
        // At least one character must remain for the language. For table "main" the prefix has 5
        // characters and ".po" 3, so "main.po" with 7 is passed over, while "main.de.po" with 10
        // leaves the 2 of "de".
        if (file.size() <= prefix.size() + 3 || file.compare(0, prefix.size(), prefix) != 0 ||
            file.compare(file.size() - 3, 3, ".po") != 0)
            continue;
        std::string language = file.substr(prefix.size(), file.size() - prefix.size() - 3);
        // Refuses leftovers with a further dot: "main.de.old.po" would give "de.old".
        if (isPlainName(language)) languages.insert(std::move(language));
    }
    return {languages.begin(), languages.end()};
}

std::vector<std::string> TextTables::preferredShippedLanguages(const std::vector<std::string>& preferredLanguages,
                                                               const std::vector<std::string>& shipped) {
    auto isShipped = [&](std::string_view language) {
        return std::find(shipped.begin(), shipped.end(), language) != shipped.end();
    };
    std::vector<std::string> out;
    for (const auto& locale : preferredLanguages) {
        auto part = plat::text::languagePart(locale);
        // "de_AT" followed by "de_DE" yields "de" once, at the place of the first.
        if (part.empty() || !isShipped(part) || std::find(out.begin(), out.end(), part) != out.end()) continue;
        out.emplace_back(part);
    }
    if (out.empty() && isShipped("en")) out.emplace_back("en");
    return out;
}

}  // namespace foundation
