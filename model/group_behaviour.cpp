// What categories and storage locations do themselves: their visible items in name order, narrowed by
// a search text; a location's group identifier; their log descriptions.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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

// Eight bytes of `p` as a number whose order is the bytes' order.
std::uint64_t bigEndianWord(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
}

// std::string_view::compare, eight bytes at a time without the library call: keys are short and often
// share a first word.
int compareBytes(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x = bigEndianWord(a.data() + i), y = bigEndianWord(b.data() + i);
        if (x != y) return x < y ? -1 : 1;
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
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
using SelectItems = std::function<std::vector<std::shared_ptr<Entry>>(const plat::store::MemberFilter& keep)>;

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

    // For each item kept, in the group's order, where its sort key lies in `text` (none without a name in
    // the content language): one buffer for all keys instead of a string each.
    struct Span {
        std::uint32_t offset, size;
    };
    std::string text;
    std::vector<std::optional<Span>> keys;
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
        if (std::optional<std::string_view> key = item.caseInsensitiveKey(own)) {
            keys.push_back(Span{static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(key->size())});
            text += *key;
        } else {
            keys.emplace_back();
        }
        return true;
    };
    std::vector<std::shared_ptr<Entry>> items = select(keep);

    // Keys side by side with the item's place, so the sort moves little memory.
    std::vector<std::pair<std::string_view, std::size_t>> keyed;
    std::vector<std::size_t> keyless;  // no name in the content language
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size() && i < keys.size(); ++i) {
        if (!items[i]) continue;
        if (!keys[i])
            keyless.push_back(i);
        else
            keyed.emplace_back(std::string_view(text).substr(keys[i]->offset, keys[i]->size), i);
    }
    // Byte order of the keys; the place breaks ties, as a stable sort would.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        int c = compareBytes(a.first, b.first);
        return c != 0 ? c < 0 : a.second < b.second;
    });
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
