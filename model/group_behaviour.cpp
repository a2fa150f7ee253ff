// What categories and storage locations do themselves: their visible items in name order, narrowed by
// a search text; a location's group identifier; their log descriptions.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "foundation/language_manager.h"
#include "model/entry.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/text/text.h"

namespace {

const char* yesNo(const std::optional<bool>& flag) { return flag.value_or(false) ? "YES" : "NO"; }

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether ASCII `text` in lower case contains `needle` (lower-case ASCII, not empty).
bool asciiContainsLowered(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    for (std::size_t i = 0, last = text.size() - needle.size(); i <= last; ++i) {
        std::size_t j = 0;
        while (j < needle.size() && asciiLower(text[i + j]) == needle[j]) ++j;
        if (j == needle.size()) return true;
    }
    return false;
}

// The search form of a name that is not plain ASCII, worked out once per text.
struct NameForms {
    std::string searchForm;  // lower case by the root locale's full mapping, composed (NFC)
};

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
};

// The pack screen asks every group for its items on each reload and on each typed letter, and the ICU
// work behind the forms of accented names would otherwise be most of the cost. The forms depend on the
// text alone, so an entry never goes stale; the cache is only bounded. One per thread, as groups of the
// background contexts are read there.
class NameFormsCache {
public:
    // Call before taking references: they stay valid until the next call of begin().
    void begin() {
        if (forms_.size() > kMaxNames) forms_.clear();
    }
    const NameForms& of(const std::string& name) {
        auto it = forms_.find(std::string_view(name));
        if (it == forms_.end()) {
            NameForms forms{searchFormOf(name)};
            it = forms_.emplace(name, std::move(forms)).first;
        }
        return it->second;
    }
    // Composed on both sides of the search, so a decomposed name matches a composed search text and a
    // bare letter never matches the base of an accented one.
    static std::string searchFormOf(std::string_view text) {
        return plat::text::toNFC(plat::text::lowercased(text));
    }

private:
    static constexpr std::size_t kMaxNames = 16384;
    std::unordered_map<std::string, NameForms, TextHash, std::equal_to<>> forms_;
};

NameFormsCache& nameFormsCache() {
    thread_local NameFormsCache cache;
    return cache;
}

int nameAttribute(KITLanguage language) {
    switch (language) {
        case KITLanguage::german: return Entry::kGermanName;
        case KITLanguage::turkish: return Entry::kTurkishName;
        case KITLanguage::english: break;
    }
    return Entry::kEnglishName;
}

bool nonEmpty(const std::string* text) { return text && !text->empty(); }

enum class Keyless { first, last };

// Gives the group's items that a filter keeps, the filter seeing each item's stored values.
using SelectItems =
    std::function<std::vector<std::shared_ptr<Entry>>(const plat::store::MemberFilter& keep)>;

// The group's items without the hidden ones, stably sorted by the case-insensitive key of their name in
// the content language (items without that name go first or last, as asked), and, for a search text that
// is not blank, only those whose display name contains it ignoring case.
// The store hands each item's values to the filter under one lock, and only the items kept become
// objects. Filtering and stable sorting commute, so the search filters first and sorts only what is left.
// For ASCII text the search form is the text in lower case (the same bytes the ICU form would be).
std::vector<std::shared_ptr<Entry>> visibleSorted(const SelectItems& select, Keyless keylessPlace,
                                                  std::optional<std::string_view> searchText) {
    NameFormsCache& cache = nameFormsCache();
    cache.begin();
    std::string needle;
    if (searchText) needle = NameFormsCache::searchFormOf(plat::text::trimWhitespaceAndNewlines(*searchText));
    const bool asciiNeedle = isAscii(needle);
    const int own = nameAttribute(KITLanguageManager::shared().currentLanguage);

    // For each item kept, in the group's order: its sort key, or none without a name in the content language.
    std::vector<std::optional<std::string>> keys;
    auto keep = [&](const plat::store::AttributeView& item) {
        const std::string* name = item.text(own);
        if (!needle.empty()) {
            // The display name: the own name when non-empty, else the first non-empty of the three.
            const std::string* shown = nonEmpty(name) ? name : nullptr;
            for (int fallback : {Entry::kEnglishName, Entry::kGermanName, Entry::kTurkishName}) {
                if (shown) break;
                if (const std::string* text = item.text(fallback); nonEmpty(text)) shown = text;
            }
            if (!shown) return false;
            if (isAscii(*shown)) {
                if (!asciiNeedle || !asciiContainsLowered(*shown, needle)) return false;
            } else if (cache.of(*shown).searchForm.find(needle) == std::string::npos) {
                return false;
            }
        }
        const bool* hidden = item.value(Entry::kHidden).boolean();
        if (hidden && *hidden) return false;
        if (!name) keys.emplace_back();
        else keys.emplace_back(std::string(item.caseInsensitiveKey(own)));
        return true;
    };
    std::vector<std::shared_ptr<Entry>> items = select(keep);

    // Keys side by side with the item's place, so the sort moves little memory.
    std::vector<std::pair<std::string_view, std::size_t>> keyed;
    std::vector<std::size_t> keyless;  // no name in the content language
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size() && i < keys.size(); ++i) {
        if (!items[i]) continue;
        if (!keys[i]) keyless.push_back(i);
        else keyed.emplace_back(*keys[i], i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<Entry>> out;
    out.reserve(keyed.size() + keyless.size());
    auto takeKeyless = [&] {
        for (std::size_t i : keyless) out.push_back(std::move(items[i]));
    };
    if (keylessPlace == Keyless::first) takeKeyless();
    for (const auto& [key, i] : keyed) out.push_back(std::move(items[i]));
    if (keylessPlace == Keyless::last) takeKeyless();
    return out;
}

}  // namespace

// The base orders are those of sortEntriesByLocalizedName (items without a name in the content
// language last) and KITStorageLocation::entriesSortedByName (those items first), on keys kept per text.
std::vector<std::shared_ptr<Entry>> KITCategory::sortedVisibleEntries(
    std::optional<std::string_view> searchText) const {
    return visibleSorted([this](const auto& keep) { return selectToManyAs<Entry>(kEntries, keep); }, Keyless::last,
                         searchText);
}

std::string KITCategory::description() const {
    std::string pending;
    if (localizedNameNew_ && !localizedNameNew_->empty()) pending = "locNameNew='" + *localizedNameNew_ + "'";
    return fmt::format(
        "<Category localizedName='{}' uuid='{}' intID='{}' entries='{}' shipped='{}' hidden='{}' edited='{}' "
        "duplicated='{}' {} />",
        localizedName().value_or(""), uuid().value_or(""), intID().value_or(0), entriesCount(), yesNo(shipped()),
        yesNo(hidden()), yesNo(edited()), yesNo(duplicated()), pending);
}

std::vector<std::shared_ptr<Entry>> KITStorageLocation::sortedVisibleEntries(
    std::optional<std::string_view> searchText) const {
    return visibleSorted([this](const auto& keep) { return selectToManyAs<Entry>(kEntries, keep); }, Keyless::first,
                         searchText);
}

std::string KITStorageLocation::identifier() const {
    std::optional<std::int64_t> number = intID();
    return "storage_" + (number ? std::to_string(*number) : std::string());
}

std::string KITStorageLocation::description() const {
    return fmt::format("<KITStorageLocation name='{}' uuid='{}' intID='{}' default='{}' />", name().value_or(""),
                       uuid().value_or(""), intID().value_or(0), yesNo(defaultStorageLocation()));
}
