// A message from a bridge peer (a request in the inbox, a feed the widget reads): the plain
// property-list reader with the inbox's size cap, then what the app reads of a request and a colour,
// and the value written back out.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bridge/kit_wormhole_message_set.h"
#include "platform/coding/property_list.h"
#include "platform/services/passer/message_passer.h"

namespace {

using plat::coding::ArchiveValue;

void touch(const ArchiveValue& v, unsigned depth = 0) {
    if (depth > 64) return;
    (void)KITWormholeMessageSet::colorComponents(v);
    if (const auto* s = v.string()) (void)KITWormholeMessageSet::parsesAsURL(*s);
    if (const auto* items = v.items())
        for (const auto& item : *items) touch(item, depth + 1);
    if (const auto* entries = v.entries())
        for (const auto& [key, value] : *entries) touch(key, depth + 1), touch(value, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plat::coding::Limits limits;
    limits.maxArchiveBytes = plat::services::ListeningSession::kMaxRequestBytes;
    std::optional<ArchiveValue> v = plat::coding::readPropertyList(std::span(data, size), limits);
    if (!v) return 0;
    touch(*v);
    (void)KITWormholeMessageSet::requestedShowOnlyUnpacked(*v);
    plat::coding::Bytes again = plat::coding::writePropertyList(*v);
    if (!again.empty() && !plat::coding::readPropertyList(again)) __builtin_trap();  // we must read what we write
    return 0;
}
