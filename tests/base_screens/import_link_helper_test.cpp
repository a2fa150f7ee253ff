// The plain import-link helper, before the archive installs its dispatcher: what it logs, whom it
// tells, and that it clears the parked link.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/base_screens/screen_test_support.h"
#include "support/foundation/log_capture.h"
#include "support/service_check.h"

using namespace screentest;

namespace {

struct RecordingLinkDelegate : KITImportLinkHelperDelegate {
    std::vector<std::string> urls;
    void handleURL(const std::string& url) override { urls.push_back(url); }
    void openPacklistNamed(const std::string&) override {}
    void postNewKitlistLinkReceived() override {}
    void postNewKitlistPacklistImagesReceived() override {}
};

bool logged(testing_support::LogCapture& capture, const std::string& text) {
    auto records = capture.records();
    return std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.message == text; });
}

TEST_F(ShellTest, ThePlainHelperLogsTheLinkItWasGivenAndTellsItsDelegate) {
    KITImportLinkHelper::setFactory(nullptr);
    auto helper = KITImportLinkHelper::make();
    auto delegate = std::make_shared<RecordingLinkDelegate>();
    helper->delegate = delegate;
    testing_support::LogCapture capture;

    defaults().setString("kitlistpro://openpacklist?Trip", PendingURL::defaultsKey);
    helper->onURLReceived({KitlistURLReceived, nullptr, {{PendingURL::userInfoKey, std::string("/in/Trip.kit3")}}});
    EXPECT_EQ(delegate->urls, (std::vector<std::string>{"/in/Trip.kit3"}));
    EXPECT_TRUE(logged(capture, helper->description() + " gets url notification. Link is /in/Trip.kit3"));
    EXPECT_FALSE(defaults().hasObjectForKey(PendingURL::defaultsKey));

    {
        // Without the dispatcher that start-up installs the link goes nowhere, and that is reported.
        testing_support::ExpectMissingServices missing;
        helper->handleURL("/in/Trip.kit3");
        EXPECT_EQ(missing.reports(), (std::vector<std::string>{"KITImportLinkHelper::setFactory"}));
    }
    EXPECT_TRUE(logged(capture, "handle url /in/Trip.kit3"));

    // A link text of another type is no link.
    helper->onURLReceived({KitlistURLReceived, nullptr, {{PendingURL::userInfoKey, 42}}});
    EXPECT_EQ(delegate->urls.size(), 1u);
}

}  // namespace
