/*
 * Checks network reachability in two stages: turning a set of flags into a status number, and
 * deriving those flags from a list of network interfaces. The status tests install a provider that
 * returns chosen flags, which is state shared by the whole process and must be removed after each
 * test. The interface tests need no provider: they build a linked list in memory and pass it
 * straight to the function that reads it. One test joins the two stages by comparing the status
 * with the flags of the machine it runs on.
 */
#include "foundation/ui/reachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace f = reachability_flag;

class ReachabilityTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early, so an installed provider never reaches the
    // next test.
    ~ReachabilityTest() override { VQCommonUtils::setReachabilityFlagsProvider(nullptr); }
};

TEST_F(ReachabilityTest, StatusFollowsTheFlags) {
    struct Case {
        const char* what;
        std::optional<ReachabilityFlags> flags;
        int status;
    };
    // Status 0 means no connection, 1 a connection that is not cellular, 2 a cellular one. Without
    // the reachable flag the result is 0 whatever else is set. With it, the cellular flag gives 2
    // even where the connection needs the user, a case that otherwise gives 0.
    const std::vector<Case> cases = {
        {"flags cannot be read", std::nullopt, 0},
        {"not reachable", 0, 0},
        {"not reachable, though cellular", f::isWWAN, 0},
        {"reachable, no connection needed", f::reachable, 1},
        {"reachable over the cellular network", f::reachable | f::isWWAN, 2},
        {"connection made on demand", f::reachable | f::connectionRequired | f::connectionOnDemand, 1},
        {"connection made on traffic", f::reachable | f::connectionRequired | f::connectionOnTraffic, 1},
        {"automatic connection over cellular",
         f::reachable | f::connectionRequired | f::connectionOnTraffic | f::isWWAN, 2},
        {"connection needs the user, not cellular",
         f::reachable | f::connectionRequired | f::connectionOnDemand | f::interventionRequired, 0},
        {"connection needs the user, cellular",
         f::reachable | f::connectionRequired | f::connectionOnDemand | f::interventionRequired | f::isWWAN, 2},
        {"connection required, nothing automatic", f::reachable | f::connectionRequired, 0},
        {"intervention flag alone does not matter without a required connection",
         f::reachable | f::interventionRequired, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The flags are copied into the closure, so the provider does not refer to the loop's
        // case.
        VQCommonUtils::setReachabilityFlagsProvider([flags = c.flags] { return flags; });
        EXPECT_EQ(VQCommonUtils::networkReachabilityStatus(), c.status);
    }
}

TEST_F(ReachabilityTest, TheDefaultProviderIsBackWhenTheInstalledOneIsRemoved) {
    VQCommonUtils::setReachabilityFlagsProvider([] { return std::optional<ReachabilityFlags>(f::reachable); });
    EXPECT_EQ(VQCommonUtils::networkReachabilityStatus(), 1);
    VQCommonUtils::setReachabilityFlagsProvider(nullptr);
    // The expected value comes from the machine itself, so the test passes with or without a
    // network. Flags read from interfaces do not include the cellular one, hence only 1 or 0
    // below.
    auto machine = VQCommonUtils::interfaceReachabilityFlags();
    ASSERT_TRUE(machine.has_value()) << "getifaddrs works on this machine";
    EXPECT_EQ(VQCommonUtils::networkReachabilityStatus(), (*machine & f::reachable) ? 1 : 0);
}

// A list of interfaces as getifaddrs hands it out.
class Interfaces {
public:
    // Has to be spelled out, because declaring the copy constructor, even as deleted, suppresses
    // the implicit default one.
    Interfaces() = default;
    Interfaces(const Interfaces&) = delete;  // the entries point at each other
    Interfaces& operator=(const Interfaces&) = delete;

    // Appends an entry and links it to the one before. Returns the object itself so calls can be
    // chained; a null address leaves ifa_addr null.
    Interfaces& add(const char* name, unsigned flags, const char* address) {
        auto& entry = entries_.emplace_back();
        entry.name = name;
        // Must point at the stored copy of the name, not at the argument, since the list is read
        // after this call has returned.
        entry.item.ifa_name = entry.name.data();
        entry.item.ifa_flags = flags;
        if (address) {
            if (std::strchr(address, ':')) {
                entry.v6.sin6_family = AF_INET6;
                inet_pton(AF_INET6, address, &entry.v6.sin6_addr);
                entry.item.ifa_addr = reinterpret_cast<sockaddr*>(&entry.v6);
            } else {
                entry.v4.sin_family = AF_INET;
                inet_pton(AF_INET, address, &entry.v4.sin_addr);
                entry.item.ifa_addr = reinterpret_cast<sockaddr*>(&entry.v4);
            }
        }
        // On the second call the size is 2, so entry 0 gets its link to entry 1. The newest entry
        // keeps the null link from its initialisation, which ends the list.
        if (entries_.size() > 1) entries_[entries_.size() - 2].item.ifa_next = &entry.item;
        return *this;
    }
    // The list belongs to this object and is valid only while it lives; with no entries it is
    // null.
    const ifaddrs* list() const { return entries_.empty() ? nullptr : &entries_.front().item; }

private:
    // The item points into its own entry, at the name and at one of the two addresses, so an entry
    // must not be moved once filled.
    struct Entry {
        std::string name;
        ifaddrs item{};
        sockaddr_in v4{};
        sockaddr_in6 v6{};
    };
    // Appending to a deque leaves existing elements where they are; a vector would move them when
    // it grows and break the links.
    std::deque<Entry> entries_;  // stable addresses
};

TEST(InterfaceReachability, ReachableWhenAnInterfaceOtherThanLoopbackIsUpWithARoutableAddress) {
    const unsigned up = IFF_UP | IFF_RUNNING;
    struct Case {
        const char* what;
        std::function<void(Interfaces&)> build;
        ReachabilityFlags flags;
    };
    const std::vector<Case> cases = {
        {"no interfaces", [](Interfaces&) {}, 0},
        {"loopback only",
         [&](Interfaces& i) { i.add("lo", up | IFF_LOOPBACK, "127.0.0.1").add("lo", up | IFF_LOOPBACK, "::1"); }, 0},
        {"ethernet up with IPv4",
         [&](Interfaces& i) { i.add("lo", up | IFF_LOOPBACK, "127.0.0.1").add("eth0", up, "192.168.1.5"); },
         f::reachable},
        {"up but no carrier", [&](Interfaces& i) { i.add("eth0", IFF_UP, "192.168.1.5"); }, 0},
        {"down", [&](Interfaces& i) { i.add("wlan0", IFF_RUNNING, "10.0.0.2"); }, 0},
        {"only a link-local IPv6 address", [&](Interfaces& i) { i.add("eth0", up, "fe80::1"); }, 0},
        {"a global IPv6 address", [&](Interfaces& i) { i.add("eth0", up, "2001:db8::5"); }, f::reachable},
        {"an entry without address (the link layer)", [&](Interfaces& i) { i.add("eth0", up, nullptr); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh list for each case, declared here so that it outlives the call that reads it.
        Interfaces interfaces;
        c.build(interfaces);
        EXPECT_EQ(VQCommonUtils::reachabilityFlagsOfInterfaces(interfaces.list()), c.flags);
    }
}

}  // namespace
