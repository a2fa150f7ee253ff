#include "foundation/language_manager.h"

#include <atomic>
#include <string_view>

#include "foundation/text_tables.h"
#include "platform/runtime/bundle.h"

std::optional<KITLanguage> KITLanguageFromRawValue(long long raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<KITLanguage>(raw);
}

namespace {

// The app's interface table; the widget's own table does not decide the content language.
constexpr const char* kInterfaceTable = "GUI";

KITLanguage decide(const std::vector<std::string>& preferred) {
    if (preferred.empty()) return KITLanguage::english;
    std::string_view first = preferred.front();
    if (first.substr(0, 2) == "de") return KITLanguage::german;
    if (first.substr(0, 2) == "tr") return KITLanguage::turkish;
    return KITLanguage::english;
}

std::atomic<const KITLanguageManager*> testOverride{nullptr};

}  // namespace

KITLanguageManager::KITLanguageManager(const std::vector<std::string>& preferredLocalizations)
    : currentLanguage(decide(preferredLocalizations)) {}

const KITLanguageManager& KITLanguageManager::shared() {
    if (const KITLanguageManager* forced = testOverride.load(std::memory_order_acquire)) return *forced;
    static const KITLanguageManager* manager = new KITLanguageManager(preferredLocalizationsFromEnvironment());
    return *manager;
}

void KITLanguageManager::setSharedForTesting(std::optional<KITLanguage> language) {
    // One lasting instance per language, so a reference handed out earlier stays valid.
    static const KITLanguageManager* const managers[] = {new KITLanguageManager({"en"}), new KITLanguageManager({"de"}),
                                                         new KITLanguageManager({"tr"})};
    testOverride.store(language ? managers[static_cast<int>(*language)] : nullptr, std::memory_order_release);
}

std::vector<std::string> KITLanguageManager::preferredLocalizationsFromEnvironment() {
    // Only languages the interface table ships count: a first preference the app does not offer
    // would otherwise give English names on screens the tables show in the next language.
    using foundation::TextTables;
    return TextTables::preferredShippedLanguages(
        TextTables::preferredLanguagesFromEnvironment(),
        TextTables::shippedLanguages(plat::rt::bundle::resourcesDir() / "texts", kInterfaceTable));
}
