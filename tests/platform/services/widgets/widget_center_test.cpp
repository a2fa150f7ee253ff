// Reloads of the widget timelines: counted, and announced on the asking thread.
#include <gtest/gtest.h>

#include <thread>

#include "platform/runtime/notification_center.h"
#include "platform/services/widgets/widget_center.h"

using plat::services::WidgetCenter;

TEST(WidgetCenterTest, EachReloadIsCountedAndAnnouncedOnTheAskingThread) {
    auto& center = WidgetCenter::shared();
    std::vector<std::thread::id> announced;
    auto token = plat::rt::NotificationCenter::defaultCenter().addObserver(
        WidgetCenter::kReloadAllTimelinesRequested, [&](const plat::rt::Notification& n) {
            EXPECT_EQ(n.object, nullptr);
            EXPECT_TRUE(n.userInfo.empty());
            announced.push_back(std::this_thread::get_id());
        });
    // The centre is shared by the whole process and may have counted reloads before, so the test
    // compares with this starting value.
    const auto before = center.reloadCount();
    center.reloadAllTimelines();
    std::thread::id other;
    // The join ends the second reload before announced is read, so the vector needs no lock. The
    // expected order, this thread and then the other, also shows that each observer call ran
    // inside its own reload.
    std::thread([&] {
        other = std::this_thread::get_id();
        center.reloadAllTimelines();
    }).join();
    EXPECT_EQ(center.reloadCount(), before + 2);
    EXPECT_EQ(announced, (std::vector<std::thread::id>{std::this_thread::get_id(), other}));
}
