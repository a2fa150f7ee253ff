/*
 * Checks that calls made through the shared notification, wormhole and data managers arrive at the
 * installed recorder in order, and that none arrive once the recorder is taken out. Both passes
 * use the same helper, so they cover the same twelve calls.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "foundation/extension_services.h"
#include "support/foundation/recording_extension_services.h"

namespace {

using testing_support::InstalledRecordingServices;

// The callback writes through the pointer, so the flag must outlive it. It ignores the answer and
// records only that it was called. The test reads the flag straight after this returns, so it
// counts on the callback having run by then.
void callEveryOperation(bool* completionCalled) {
    NotificationManager::shared()->checkUserNotificationAuthorization(
        true, [completionCalled](bool) { *completionCalled = true; });
    NotificationManager::shared()->sendLocalNotification("Trip", std::nullopt, std::string("U-1"), std::nullopt,
                                                         std::nullopt, std::chrono::system_clock::now());
    NotificationManager::shared()->removePendingNotificationRequestsWithIdentifiers({"U-1", "U-2"});
    KITWormholeManager::shared()->sendPacklistsChanged();
    KITWormholeManager::shared()->sendPacklistChanged(nullptr);
    KITWormholeManager::shared()->sendMostCurrentPacklistDates();
    KITWormholeManager::shared()->sendPackItemCountModeChanged();
    KITWormholeManager::shared()->sendGroupSortModeChanged();
    KITWormholeManager::shared()->sendPackGroupModeChanged();
    KITDataManager::shared()->updateSpotlightIndex();
    KITDataManager::shared()->updateShortcutItems();
    KITDataManager::shared()->updateShortcutItemsOnMainActor();
}

TEST(ExtensionServices, CallsReachTheInstalledServicesInOrderAndNothingAfterRemoval) {
    std::vector<std::string> seen;
    bool completionCalled = false;
    {
        InstalledRecordingServices services;
        callEveryOperation(&completionCalled);
        // Copied now, because the log is cleared below and the recorder ends with this block.
        seen = services.calls();
        EXPECT_TRUE(completionCalled);

        // What the do-nothing services would swallow: a later uninstall must not reach these.
        services.log->clear();
        // The recorder object stays alive while uninstalled, so its log can still be inspected.
        NotificationManager::install(nullptr);
        KITWormholeManager::install(nullptr);
        KITDataManager::install(nullptr);
        // The first pass left this true.
        completionCalled = false;
        callEveryOperation(&completionCalled);
        EXPECT_TRUE(services.calls().empty());
        // Without a reminder manager nothing is authorised, so nothing would be scheduled either.
        EXPECT_FALSE(completionCalled);
    }
    // Follows the order of callEveryOperation, so a call added there needs its entry here.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "checkUserNotificationAuthorization(YES)", "sendLocalNotification",
                        "removePendingNotificationRequestsWithIdentifiers(U-1,U-2)", "sendPacklistsChanged",
                        "sendPacklistChanged", "sendMostCurrentPacklistDates", "sendPackItemCountModeChanged",
                        "sendGroupSortModeChanged", "sendPackGroupModeChanged", "updateSpotlightIndex",
                        "updateShortcutItems", "updateShortcutItemsOnMainActor"}));
}

}  // namespace
