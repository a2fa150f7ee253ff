#pragma once
// The string tables in resources/texts/: one file <table>.<language>.po per table and language.
// Each table is read once, on its first look-up, in the user's interface language.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

class TextTables {
public:
    // `preferredLanguages`: locale names in order of preference ("de_AT.UTF-8", "tr", "C"). A table is
    // read in the first of them whose language part (before _ . @ -) it has, else in English.
    TextTables(std::filesystem::path directory, std::vector<std::string> preferredLanguages);
    ~TextTables();
    TextTables(const TextTables&) = delete;
    TextTables& operator=(const TextTables&) = delete;

    // The text of `key` in `table`; the key itself when the table or the key is missing. Thread-safe.
    std::string lookup(std::string_view table, std::string_view key) const;
    // The language a table is read in ("en", "de", ...); empty when the table has no usable file.
    std::string languageOf(std::string_view table) const;

    // The process's tables: resources/texts/ in the languages of the environment.
    static const TextTables& shared();
    // Tests only: shared() answers tables in these languages, read from `directory` (empty: the
    // resources' texts), until called with none, which brings back the process's own. Any thread.
    static void setSharedForTesting(const std::optional<std::vector<std::string>>& preferredLanguages,
                                    const std::filesystem::path& directory = {});
    // LANGUAGE (a colon-separated list), then LC_ALL, LC_MESSAGES and LANG; empty values left out.
    static std::vector<std::string> preferredLanguagesFromEnvironment();

    // The languages `table` has in `directory` (one file <table>.<language>.po each), sorted.
    static std::vector<std::string> shippedLanguages(const std::filesystem::path& directory, std::string_view table);
    // Of the `shipped` languages, those whose code is the language part of a preferred locale, in the
    // order of `preferredLanguages`, each once; English alone when none is and English is shipped. A
    // table is read in the first of them.
    static std::vector<std::string> preferredShippedLanguages(const std::vector<std::string>& preferredLanguages,
                                                              const std::vector<std::string>& shipped);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
