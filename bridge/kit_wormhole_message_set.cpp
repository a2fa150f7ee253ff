/*
 * Builds colour values for messages and reads the payloads of requests, refusing those of the
 * wrong shape with null, none or false. The request readers start with the same dictionary check,
 * and requestedPackItem gets its list through requestedList, so both follow one rule on which
 * lists count. No state is kept, and the store is asked only after the needed URL texts have
 * passed.
 */
#include "bridge/kit_wormhole_message_set.h"

#include <algorithm>
#include <cmath>

#include "model/entry.h"
#include "model/entry_dao.h"
#include "model/holiday_list.h"
#include "model/holiday_list_dao.h"
#include "platform/text/encoding.h"
#include "platform/ui/color.h"

using plat::coding::ArchiveValue;
using plat::coding::Number;

namespace {

// NaN is tested first because clamp would hand it back unchanged. So 1.2 becomes 1, -0.1 becomes 0
// and NaN becomes 0.
double unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// A dictionary with text keys and at least one entry.
bool isRequestDictionary(const ArchiveValue& payload) {
    const auto* entries = payload.entries();
    // The empty case needs its own test, since all_of is true for an empty range. A single key
    // that is not text refuses the whole payload.
    if (!entries || entries->empty()) return false;
    return std::all_of(entries->begin(), entries->end(), [](const auto& e) { return e.first.string() != nullptr; });
}

// The URL text under `key`, when it is a text that parses as a URL.
const std::string* urlText(const ArchiveValue& payload, const char* key) {
    const ArchiveValue* v = payload.find(key);
    if (!v || !v->string() || !KITWormholeMessageSet::parsesAsURL(*v->string())) return nullptr;
    // Not a copy: the pointer is good only while the payload lives.
    return v->string();
}

}  // namespace

ArchiveValue KITWormholeMessageSet::colorValue(double red, double green, double blue, double alpha) {
    return ArchiveValue::dictionary(
        {{kColorKey, ArchiveValue::array({Number::fromReal(unit(red)), Number::fromReal(unit(green)),
                                          Number::fromReal(unit(blue)), Number::fromReal(unit(alpha))})}});
}

ArchiveValue KITWormholeMessageSet::colorValue(const plat::ui::Color& color) {
    double r = 0, g = 0, b = 0, a = 0;
    // Resolved for the light style whatever the current mode. If the components cannot be read,
    // all four are set to 0, which is fully transparent black.
    if (!color.resolved(plat::ui::UserInterfaceStyle::light).getRGBA(r, g, b, a)) r = g = b = a = 0;
    return colorValue(r, g, b, a);
}

std::optional<std::array<double, 4>> KITWormholeMessageSet::colorComponents(const ArchiveValue& value) {
    const auto* entries = value.entries();
    if (!entries || entries->size() != 1) return std::nullopt;
    const ArchiveValue* list = value.find(kColorKey);
    if (!list || !list->items() || list->items()->size() != 4) return std::nullopt;
    std::array<double, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const Number* n = (*list->items())[i].number();
        // A Boolean is also a Number here, so without this test true would pass as 1.0.
        if (!n || n->kind == Number::Kind::Boolean) return std::nullopt;
        double v = n->toDouble();
        // Written as a negation so that NaN, which fails both comparisons, is refused too. Values
        // out of range are refused, not clamped as in colorValue.
        if (!(v >= 0.0 && v <= 1.0)) return std::nullopt;
        out[i] = v;
    }
    return out;
}

bool KITWormholeMessageSet::parsesAsURL(std::string_view text) { return plat::text::parsesAsURL(text); }

std::shared_ptr<HolidayList> KITWormholeMessageSet::requestedList(const ArchiveValue& payload) {
    if (!isRequestDictionary(payload)) return nullptr;
    const std::string* uri = urlText(payload, kPacklistURIRepresentationKey);
    if (!uri) return nullptr;
    // A list whose shouldBeSaved has no value is treated below like one that answers false.
    HolidayListPtr list = HolidayListDAO::findListByObjectURI(*uri);
    // A discarded list (or the transient inventory list) is no list: a stale watch must not pack
    // into a list the user removed.
    if (!list || !list->shouldBeSaved().value_or(false)) return nullptr;
    return list;
}

bool KITWormholeMessageSet::requestedShowOnlyUnpacked(const ArchiveValue& payload) {
    if (!isRequestDictionary(payload)) return false;
    const ArchiveValue* v = payload.find(kGetPacklistShowOnlyUnpackedKey);
    const Number* n = v ? v->number() : nullptr;
    // Only a Boolean true counts: an integer 1 or a text gives false.
    return n && n->kind == Number::Kind::Boolean && n->integer != 0;
}

std::optional<KITWormholeMessageSet::PackItemRequest> KITWormholeMessageSet::requestedPackItem(
    const ArchiveValue& payload) {
    if (!isRequestDictionary(payload)) return std::nullopt;
    // Both texts are checked before anything is looked up, the list's first.
    if (!urlText(payload, kPacklistURIRepresentationKey)) return std::nullopt;
    const std::string* itemUri = urlText(payload, kPacklistItemURIRepresentationKey);
    if (!itemUri) return std::nullopt;
    // Checks the dictionary and the list's URI again, then applies the saved-list rule before the
    // item is looked up.
    HolidayListPtr list = requestedList(payload);
    if (!list) return std::nullopt;
    EntryPtr item = EntryDAO::findEntryByObjectURI(*itemUri);
    if (!item) return std::nullopt;
    return PackItemRequest{std::move(list), std::move(item)};
}
