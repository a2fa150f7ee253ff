#pragma once
// Whether the network can be reached, from reachability flags of the route to the internet. The
// flags come from a provider: by default from the machine's network interfaces; tests install their own.
#include <cstdint>
#include <functional>
#include <optional>

struct ifaddrs;

using ReachabilityFlags = std::uint32_t;
namespace reachability_flag {
inline constexpr ReachabilityFlags transientConnection = 1u << 0;
inline constexpr ReachabilityFlags reachable = 1u << 1;
inline constexpr ReachabilityFlags connectionRequired = 1u << 2;
inline constexpr ReachabilityFlags connectionOnTraffic = 1u << 3;
inline constexpr ReachabilityFlags interventionRequired = 1u << 4;
inline constexpr ReachabilityFlags connectionOnDemand = 1u << 5;
inline constexpr ReachabilityFlags isLocalAddress = 1u << 16;
inline constexpr ReachabilityFlags isDirect = 1u << 17;
inline constexpr ReachabilityFlags isWWAN = 1u << 18;  // cellular
}  // namespace reachability_flag

// The flags, or none when they cannot be read.
using ReachabilityFlagsProvider = std::function<std::optional<ReachabilityFlags>()>;

class VQCommonUtils {
public:
    // 0 not reachable, 1 reachable over Wi-Fi or any path that is not cellular, 2 over the cellular
    // network. Flags that cannot be read give 0.
    static int networkReachabilityStatus();

    // Replaces the flags' source; an empty provider restores the default. Any thread.
    static void setReachabilityFlagsProvider(ReachabilityFlagsProvider provider);

    // The default source: reachable when an interface other than loopback is up and running with an
    // IPv4 address or an IPv6 address that is not link-local; none when the interfaces cannot be listed.
    static std::optional<ReachabilityFlags> interfaceReachabilityFlags();
    // The same decision over a list of interfaces as getifaddrs gives it.
    static ReachabilityFlags reachabilityFlagsOfInterfaces(const ifaddrs* interfaces);
};
