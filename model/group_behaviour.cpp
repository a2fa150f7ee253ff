// What categories and storage locations do themselves: their visible items in name order, narrowed by
// a search text; a location's group identifier; their log descriptions.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// Composed on both sides of the search, so a decomposed name matches a composed search text and a bare
// letter never matches the base of an accented one. The store keeps this form of saved names, as the
// pack screen asks every group for its items on each reload and on each typed letter.
std::string searchFormOf(std::string_view text) { return plat::text::toNFC(plat::text::lowercased(text)); }

// Whether `text` contains `needle` (not empty), byte for byte. Names are short, so a plain loop that tests
// two bytes at a time (seldom equal, so the branch is well predicted) beats the library's search, which
// calls out for every candidate position.
bool containsBytes(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    if (needle.size() == 1) return text.find(needle[0]) != std::string_view::npos;
    const auto pair = [](const char* p) {
        return static_cast<unsigned>(static_cast<unsigned char>(p[0])) << 8 | static_cast<unsigned char>(p[1]);
    };
    const unsigned head = pair(needle.data());
    const std::string_view rest = needle.substr(2);
    for (std::size_t i = 0, last = text.size() - needle.size(); i <= last; ++i)
        if (pair(text.data() + i) == head && text.substr(i + 2, rest.size()) == rest) return true;
    return false;
}

int nameAttribute(KITLanguage language) {
    switch (language) {
        case KITLanguage::german: return Entry::kGermanName;
        case KITLanguage::turkish: return Entry::kTurkishName;
        case KITLanguage::english: break;
    }
    return Entry::kEnglishName;
}

enum class Keyless { first, last };

// Gives the group's items that a filter keeps, the filter seeing each item's stored values.
using SelectItems =
    std::function<std::vector<std::shared_ptr<Entry>>(const plat::store::MemberFilter& keep)>;

// The group's items without the hidden ones, stably sorted by the case-insensitive key of their name in
// the content language (items without that name go first or last, as asked), and, for a search text that
// is not blank, only those whose display name contains it ignoring case.
// The store hands each item's values to the filter under one lock, and only the items kept become
// objects. Filtering and stable sorting commute, so the search filters first and sorts only what is left.
// The store keeps the search forms of saved names, so a search reads them and only the items kept read
// their name's sort key.
std::vector<std::shared_ptr<Entry>> visibleSorted(const SelectItems& select, Keyless keylessPlace,
                                                  std::optional<std::string_view> searchText) {
    std::string needle;
    if (searchText) needle = searchFormOf(plat::text::trimWhitespaceAndNewlines(*searchText));
    const int own = nameAttribute(KITLanguageManager::shared().currentLanguage);

    // For each item kept, in the group's order: its sort key, or none without a name in the content language.
    std::vector<std::optional<std::string>> keys;
    auto keep = [&](const plat::store::AttributeView& item) {
        if (!needle.empty()) {
            // The display name: the own name when non-empty, else the first non-empty of the three. Its
            // search form is empty just when the name is.
            std::string_view shown = item.lowercasedKey(own).value_or(std::string_view());
            for (int fallback : {Entry::kEnglishName, Entry::kGermanName, Entry::kTurkishName}) {
                if (!shown.empty()) break;
                shown = item.lowercasedKey(fallback).value_or(std::string_view());
            }
            if (!containsBytes(shown, needle)) return false;
        }
        if (item.whole(Entry::kHidden).value_or(0) != 0) return false;
        if (std::optional<std::string_view> key = item.caseInsensitiveKey(own)) keys.emplace_back(std::string(*key));
        else keys.emplace_back();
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
    std::sort(keyed.begin(), keyed.end());  // the place breaks ties, as a stable sort would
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
