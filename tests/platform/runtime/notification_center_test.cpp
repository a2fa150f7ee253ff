/*
 * Checks what NotificationCenter delivers, to whom and in which order, while observers are added,
 * removed or die. Each test makes its own center and registers callbacks that write into locals
 * captured by reference. Apart from the threaded test, they compare those locals right after
 * post() returns, so delivery has to happen inside the call. The threaded test joins its threads
 * before it reads the counter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/notification_center.h"

using plat::rt::Notification;
using plat::rt::NotificationCenter;

TEST(NotificationCenter, DeliversInRegistrationOrderTwiceWhenRegisteredTwice) {
    NotificationCenter c;
    std::vector<std::string> got;
    auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
    c.addObserver(a, "N", [&](const Notification&) { got.push_back("a"); });
    c.addObserver(b, "N", [&](const Notification&) { got.push_back("b"); });
    c.addObserver(a, "N", [&](const Notification&) { got.push_back("a2"); });
    c.addObserver(a, "Other", [&](const Notification&) { got.push_back("other"); });
    c.post("N");
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "a2"}));

    got.clear();
    // With a name given, both of a's "N" registrations go, while its "Other" one stays until the
    // removal without a name further down.
    c.removeObserver(a.get(), "N");
    c.post("N");
    c.post("Other");
    EXPECT_EQ(got, (std::vector<std::string>{"b", "other"}));
    c.removeObserver(a.get());
    got.clear();
    c.post("Other");
    EXPECT_TRUE(got.empty());
}

TEST(NotificationCenter, DeadObserverIsSkippedAndPruned) {
    NotificationCenter c;
    int calls = 0;
    {
        auto gone = std::make_shared<int>(0);
        c.addObserver(gone, "N", [&](const Notification&) { ++calls; });
        // The token stands in for an observer object: its registration ends when it dies with this
        // block, as the one tied to gone does.
        auto token = c.addObserver("N", [&](const Notification&) { ++calls; });
        EXPECT_EQ(c.observerCount("N"), 2u);
    }
    c.post("N");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(c.observerCount("N"), 0u);
}

TEST(NotificationCenter, RemovalDuringDeliverySkipsTheRemovedObserver) {
    NotificationCenter c;
    std::vector<std::string> got;
    auto first = std::make_shared<int>(0), second = std::make_shared<int>(0);
    c.addObserver(first, "N", [&](const Notification&) {
        got.push_back("first");
        // Runs inside the very post that would reach second next, so the removal has to take
        // effect on a delivery already under way.
        c.removeObserver(second.get());
    });
    c.addObserver(second, "N", [&](const Notification&) { got.push_back("second"); });
    c.post("N");
    EXPECT_EQ(got, std::vector<std::string>{"first"});
}

TEST(NotificationCenter, ObjectFilterAndPayload) {
    NotificationCenter c;
    auto sender = std::make_shared<std::string>("list");
    auto other = std::make_shared<std::string>("other");
    auto obs = std::make_shared<int>(0);
    std::vector<std::string> got;
    c.addObserver(
        obs, "Changed",
        [&](const Notification& n) {
            // Dereferenced without a check because the filter lets through only posts whose object
            // is sender.
            got.push_back(*n.objectAs<std::string>());
            if (auto url = n.info<std::string>("url")) got.push_back(*url);
            EXPECT_EQ(n.info<int>("url"), nullptr);  // wrong type reads as absent
        },
        sender.get());
    c.post("Changed", other);
    c.post("Changed", sender, {{"url", std::string("kitlistpro://x")}});
    EXPECT_EQ(got, (std::vector<std::string>{"list", "kitlistpro://x"}));
}

TEST(NotificationCenter, PostsFromSeveralThreadsWhileObserversChange) {
    NotificationCenter c;
    std::atomic<int> calls{0};
    auto obs = std::make_shared<int>(0);
    c.addObserver(obs, "N", [&](const Notification&) { ++calls; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                c.post("N");
                // tok dies at the end of each pass, so registrations for "M" come and go while
                // other threads post.
                auto tok = c.addObserver("M", [](const Notification&) {});
                c.post("M");
            }
        });
    for (auto& t : threads) t.join();
    // 4 threads times 500 posts of "N"; the "M" callback counts nothing.
    EXPECT_EQ(calls.load(), 2000);
}
