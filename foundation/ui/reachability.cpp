/*
 * Reduces reachability flags to a status of 0, 1 or 2. The flags come from the installed provider
 * or, when that is empty, from a walk over the network interfaces, which sets no bit but reachable
 * and so leads to 1 or 0. The provider is shared state guarded by one mutex.
 */
#include "foundation/ui/reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>

namespace {

std::mutex providerMutex;
// Never freed, so it stays usable while other statics are destroyed at exit. Callers hold
// providerMutex.
ReachabilityFlagsProvider& installedProvider() {
    static auto* provider = new ReachabilityFlagsProvider();
    return *provider;
}

bool routableAddress(const sockaddr* address) {
    if (!address) return false;
    if (address->sa_family == AF_INET) return true;
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return !IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
    return false;
}

}  // namespace

int VQCommonUtils::networkReachabilityStatus() {
    ReachabilityFlagsProvider provider;
    {
        // The copy lets the provider run after the lock is released, so it may install another
        // provider without deadlocking.
        std::lock_guard lock(providerMutex);
        provider = installedProvider();
    }
    std::optional<ReachabilityFlags> read = provider ? provider() : interfaceReachabilityFlags();
    if (!read) return 0;
    namespace f = reachability_flag;
    const ReachabilityFlags flags = *read;
    if (!(flags & f::reachable)) return 0;
    const bool cellular = (flags & f::isWWAN) != 0;
    // Reachable with connectionRequired and connectionOnDemand gives 1; adding
    // interventionRequired makes it 0, or 2 if isWWAN is set too.
    const bool automatic =
        (flags & (f::connectionOnDemand | f::connectionOnTraffic)) != 0 && !(flags & f::interventionRequired);
    if (!(flags & f::connectionRequired) || automatic) return cellular ? 2 : 1;
    return cellular ? 2 : 0;
}

void VQCommonUtils::setReachabilityFlagsProvider(ReachabilityFlagsProvider provider) {
    std::lock_guard lock(providerMutex);
    installedProvider() = std::move(provider);
}

std::optional<ReachabilityFlags> VQCommonUtils::interfaceReachabilityFlags() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    ReachabilityFlags flags = reachabilityFlagsOfInterfaces(list);
    ::freeifaddrs(list);
    return flags;
}

ReachabilityFlags VQCommonUtils::reachabilityFlagsOfInterfaces(const ifaddrs* interfaces) {
    // getifaddrs lists an interface once per address, so an unsuitable address does not end the
    // search.
    for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
        const unsigned up = IFF_UP | IFF_RUNNING;
        if ((i->ifa_flags & up) != up || (i->ifa_flags & IFF_LOOPBACK)) continue;
        if (routableAddress(i->ifa_addr)) return reachability_flag::reachable;
    }
    return 0;
}
