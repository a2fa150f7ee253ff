#pragma once
// The content language: which of the three shipped names of items and categories is shown and
// searched. Decided once per process.
#include <optional>
#include <string>
#include <vector>

enum class KITLanguage : int { english = 0, german = 1, turkish = 2 };

// The language for a raw value; none outside 0 to 2.
std::optional<KITLanguage> KITLanguageFromRawValue(long long raw);

class KITLanguageManager {
public:
    // The process's manager, created on first use from the user's preferred languages. Any thread.
    static const KITLanguageManager& shared();

    // Only the first entry counts: "de..." is German, "tr..." Turkish (case-sensitive), anything
    // else, and an empty list, English.
    explicit KITLanguageManager(const std::vector<std::string>& preferredLocalizations);

    const KITLanguage currentLanguage;

    // Tests only: shared() answers a manager of this language until called again with none, which
    // brings back the process's own. Any thread.
    static void setSharedForTesting(std::optional<KITLanguage> language);

    // The languages of the "GUI" table that the user prefers, best first: the user's locales come from
    // LANGUAGE (each entry), LC_ALL, LC_MESSAGES and LANG; each counts by its language part
    // ("de_AT.UTF-8" gives "de"); locales whose language the table lacks ("fr", "C") are passed over.
    // English alone when none is shipped. The interface texts are read in the first entry.
    static std::vector<std::string> preferredLocalizationsFromEnvironment();
};
