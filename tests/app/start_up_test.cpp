// The app as the platform starts it: the application's delegate and the scene delegate through the
// Host, with recording services in place of the reminders, the bridge, the takeover, the file-hosting
// client and the backups.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/help_view_controller.h"
#include "app/info_view_controller.h"
#include "app/menu_view_controller.h"
#include "app/scene_delegate.h"
#include "app/shell_screens.h"
#include "base_screens/import_link_helper.h"
#include "base_screens/kit_reveal_view_controller.h"
#include "base_screens/pending_url.h"
#include "bridge/notification_manager.h"
#include "foundation/calendar_date.h"
#include "foundation/remote_config.h"
#include "foundation/settings_manager.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/core_data_helper.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/user_defaults.h"
#include "platform/services/notifications/user_notification_center.h"
#include "platform/text/environment.h"
#include "platform/ui/application.h"
#include "platform/ui/color.h"
#include "platform/ui/host.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "platform/web/shell.h"
#include "support/foundation/recording_extension_services.h"
#include "support/model/recording_sync_manager.h"
#include "support/platform/runtime/temp_home.h"

#include <nlohmann/json.hpp>

namespace {

using testing_support::ServiceCallLog;
using Date = std::chrono::system_clock::time_point;

// Writes the name of each call into the log that the recording services share, so one list shows
// the order of calls across different services. The log is passed in rather than created here;
// with a log of its own, these calls would be missing from what take() reads.
class RecordingTakeover : public KITFreeToProExportManager {
public:
    explicit RecordingTakeover(std::shared_ptr<ServiceCallLog> log) : log_(std::move(log)) {}
    void startImportFromFreeApp() override { log_->record("startImportFromFreeApp"); }
    void offerExportToProApp() override { log_->record("offerExportToProApp"); }

private:
    std::shared_ptr<ServiceCallLog> log_;
};

// Takes the URLs that begin with "db-".
class RecordingDropbox : public KITDropboxClient {
public:
    explicit RecordingDropbox(std::shared_ptr<ServiceCallLog> log) : log_(std::move(log)) {}
    void setup() override { log_->record("dropboxSetup"); }
    bool handleRedirectURL(const std::string& url) override { return url.rfind("db-", 0) == 0; }
    void shutdown() override { log_->record("dropboxShutdown"); }

private:
    std::shared_ptr<ServiceCallLog> log_;
};

// The hour is counted in UTC and defaults to noon. The backup cases run in Tokyo, nine hours
// ahead, where day(2026, 3, 10) is 21:00 on the same date; an hour of 15 or more would already
// fall on the next Tokyo day and change what a case means.
Date day(int y, int m, int d, int hour = 12) {
    using namespace std::chrono;
    return sys_days{year{y} / m / d} + hours{hour};
}
void setNow(Date date) {
    plat::text::Environment::setNow(std::chrono::duration<double>(date.time_since_epoch()).count());
}

// A helper that records the links it is handed.
class RecordingLinkHelper : public KITImportLinkHelper {
public:
    void handleURL(const std::string& url) override { handled().push_back(url); }
    // One list serves all helpers, because the factory makes a new helper at each call and a test
    // has no hold on it. Being static, the list also lives on from test to test, so a test that
    // reads it must clear it first.
    static std::vector<std::string>& handled() {
        static std::vector<std::string> links;
        return links;
    }
};

class StartUpTest : public ::testing::Test {
protected:
    // Puts the process-wide state into a known condition and installs the recorders, but starts
    // nothing. Each test sets its own defaults, clock and settings first and then starts the host,
    // since start-up reads them. The members are already built when this body runs, so the log and
    // the sync recorder can be used here.
    StartUpTest() {
        plat::text::Environment::setCurrentTimeZone("UTC");
        setNow(day(2026, 3, 10));
        plat::rt::UserDefaults::resetForTesting();
        SettingsManager::resetSharedForTesting();
        ColorSchemeManager::resetSharedForTesting();
        KITShellScreens::resetForTesting();
        KITCoreDataHelper::shared().resetForTesting();
        KITSyncManager::install(sync);
        KITFreeToProExportManager::install(std::make_shared<RecordingTakeover>(services.log));
        KITDropboxClient::install(std::make_shared<RecordingDropbox>(services.log));
        // The links that reach the front screen are handed to a recording helper, as start-up hands
        // them to the archive's.
        KITImportLinkHelper::setFactory([] { return std::make_shared<RecordingLinkHelper>(); });
        delegate = std::make_shared<KitbagAppDelegate>();
        host.app().setDelegate(delegate);
        host.app().setSceneDelegateFactory([] { return std::make_shared<SceneDelegate>(); });
        // Listens to the same notification as the visible screen and notes two things at that
        // moment: the URL in the notification and the link stored in the defaults. Reading the
        // defaults only after delivery would be too late for a running app, whose screen has
        // removed the link by then.
        received = plat::rt::NotificationCenter::defaultCenter().addObserver(
            KitlistURLReceived, [this](const plat::rt::Notification& note) {
                auto found = note.userInfo.find(PendingURL::userInfoKey);
                // A question mark stands for a notification without the URL entry. It has to
                // differ from an empty string, because the FileWithoutPath case expects a
                // notification that does carry a URL, and that URL is empty.
                posted.push_back(found == note.userInfo.end() ? "?" : std::any_cast<std::string>(found->second));
                // The visible screen hears of it after this observer and clears the parked link.
                parkedAtPost = parked();
            });
        // Goes into the same list as the links, so a test comparing the whole list also notices a
        // redirect that was announced as a link, or the reverse.
        dropboxHandled = plat::rt::NotificationCenter::defaultCenter().addObserver(
            KITDropboxHandledUrl, [this](const plat::rt::Notification&) { posted.push_back("dropbox"); });
    }
    // The installed services, the factory, the defaults and the clock are global and outlast the
    // fixture, so whatever the constructor or a test put there is taken out again for the next
    // test. This body runs before the members are destroyed, so the host and the recorders still
    // exist while the slots are emptied.
    ~StartUpTest() override {
        KITSyncManager::install(nullptr);
        KITFreeToProExportManager::install(nullptr);
        KITDropboxClient::install(nullptr);
        KITImportLinkHelper::setFactory({});
        KITCoreDataHelper::shared().resetForTesting();
        KITShellScreens::resetForTesting();
        ColorSchemeManager::resetSharedForTesting();
        SettingsManager::resetSharedForTesting();
        plat::rt::UserDefaults::resetForTesting();
        plat::text::Environment::reset();
    }

    std::optional<std::string> parked() {
        return plat::rt::UserDefaults::standard().stringForKey(PendingURL::defaultsKey);
    }
    std::optional<Date> lastBackupDate() {
        return plat::rt::UserDefaults::standard().dateForKey(KITLastAutomaticBackupDateKey);
    }
    // The calls recorded so far that are among `names`, then forgets every call.
    std::vector<std::string> take(const std::vector<std::string>& names) {
        std::vector<std::string> out;
        for (const auto& call : services.log->calls())
            if (std::find(names.begin(), names.end(), call) != names.end()) out.push_back(call);
        // Drops the calls that were not asked for as well. Names whose relative order matters must
        // therefore be passed in a single call; a second take() for other names finds nothing from
        // before the first.
        services.log->clear();
        return out;
    }
    // Needs a started host with a key window, because the window is used without a check. A root
    // controller of another class gives null, which is why callers assert the result before going
    // on.
    std::shared_ptr<KITRevealViewController> root() {
        return std::dynamic_pointer_cast<KITRevealViewController>(host.keyWindow()->rootViewController());
    }

    // Declared first, so it is built before the other members and destroyed after them: the host
    // and the services never exist without the temporary home.
    TempHome home;
    testing_support::InstalledRecordingServices services;
    // Built from the log in services, so it has to stay declared below that member. It is kept
    // here as well as installed, which lets a test change the result of a backup while the app
    // runs.
    std::shared_ptr<testing_support::RecordingSyncManager> sync =
        std::make_shared<testing_support::RecordingSyncManager>(services.log);
    plat::ui::Host host;
    std::shared_ptr<KitbagAppDelegate> delegate;
    std::vector<std::string> posted;
    // Empty until the first link is announced, then overwritten by each further announcement, so
    // it belongs to the last entry in posted that came from a link.
    std::optional<std::string> parkedAtPost;
    // Declared last and so released first, before the vector and the optional that the two
    // observers write to through the fixture.
    std::shared_ptr<void> received, dropboxHandled;
};

// Holds both commands, so a check for one of them also fails when the other runs in its place or
// in addition.
const std::vector<std::string> kTakeover = {"startImportFromFreeApp", "offerExportToProApp"};

TEST_F(StartUpTest, TheReminderManagerAnswersTheCentreWithItsCategoryBeforeTheBridgeStarts) {
    auto center = plat::services::UserNotificationCenter::make(home.path() / "library" / "reminders-test.json");
    auto manager = std::make_shared<KITNotificationManager>(center);
    // Replaces the recording notification service with a real manager on a centre of its own,
    // whose file lies in the temporary home. Start-up then registers with that centre, and the
    // test can ask it what it knows.
    NotificationManager::install(manager);
    bool answersTheCentre = false;
    std::vector<std::string> actions;
    // What the centre knows when the bridge is set up.
    services.log->setOnCall([&](const std::string& call) {
        // The centre is examined while the bridge is being set up, not after start-up, since a
        // later look would also pass if the delegate or the category came after the bridge. If the
        // bridge is never set up, the flag stays false and the test fails.
        if (call != "setupWormholes") return;
        answersTheCentre =
            center->delegate() == std::static_pointer_cast<plat::services::UserNotificationCenterDelegate>(manager);
        for (const auto& category : center->notificationCategories())
            for (const auto& action : category.actions) actions.push_back(action.identifier);
    });
    ::testing::internal::CaptureStdout();
    host.start();
    ::testing::internal::GetCapturedStdout();
    // The callback refers to local variables of this test, while the log belongs to the fixture
    // and lives longer, so it is removed before they go out of scope.
    services.log->setOnCall(nullptr);
    EXPECT_TRUE(answersTheCentre);
    EXPECT_EQ(actions, (std::vector<std::string>{"app.kitlist.packnotificationcategory.snooze15minutes",
                                                 "app.kitlist.packnotificationcategory.snooze1hour",
                                                 "app.kitlist.packnotificationcategory.snooze1day"}));
    // The manager's slot is global, so the fixture's recording service goes back in place of the
    // one made for this test.
    NotificationManager::install(services.notifications);
}

TEST_F(StartUpTest, StartUpClearsWhatEarlierRunsLeftInTmp) {
    // The leftover file lies two folders below tmp, so it disappears only if the clearing goes
    // down into subfolders and does not stop at loose files.
    const std::filesystem::path left = home.path() / "tmp" / "Outbox" / "token" / "Alps.kit3";
    std::filesystem::create_directories(left.parent_path());
    { std::ofstream(left) << "shared last week"; }
    ::testing::internal::CaptureStdout();
    host.start();
    ::testing::internal::GetCapturedStdout();
    // Only the contents may go: the tmp folder itself has to exist after start-up.
    EXPECT_TRUE(std::filesystem::is_directory(plat::rt::paths::tmp()));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "tmp" / "Outbox"));
}

TEST_F(StartUpTest, StartsInOrderShowsTheRootAndClosesTheStoreAtTheEnd) {
    ::testing::internal::CaptureStdout();
    auto scene = host.start();
    ::testing::internal::GetCapturedStdout();
    // The settings come after the services: a fresh install's settings migration backs up at once.
    EXPECT_EQ(take({"dropboxSetup", "becomeUserNotificationCenterDelegate", "registerNotificationCategory",
                    "setupWormholes", "backupAllLists"}),
              (std::vector<std::string>{"dropboxSetup", "becomeUserNotificationCenterDelegate",
                                        "registerNotificationCategory", "setupWormholes", "backupAllLists"}));
    // The store has to be open from here until terminate(), after which the same question must be
    // answered with no.
    EXPECT_TRUE(KITCoreDataHelper::shared().storeReady());
    EXPECT_EQ(host.app().iconBadgeNumber(), 0);

    // The scene's window holds the root: the menu behind, the info screen in front until the lists
    // overview is installed; black behind, tinted by the colour scheme.
    auto window = scene->delegate()->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window, host.keyWindow());
    auto container = root();
    ASSERT_TRUE(container);
    auto front = std::dynamic_pointer_cast<plat::ui::NavigationController>(container->frontViewController());
    ASSERT_TRUE(front);
    EXPECT_TRUE(std::dynamic_pointer_cast<InfoViewController>(front->viewControllers().front()));
    auto rear = std::dynamic_pointer_cast<plat::ui::NavigationController>(container->rearViewController());
    ASSERT_TRUE(rear);
    EXPECT_TRUE(std::dynamic_pointer_cast<KITMenuViewController>(rear->viewControllers().front()));
    // The shell's own screens are installed, so the menu offers them.
    EXPECT_TRUE(std::dynamic_pointer_cast<KITHelpViewController>(KITShellScreens::shared().help.create()));
    EXPECT_EQ(window->backgroundColor(), plat::ui::Color::black());
    // Asserted because the next line reads the colour out of the optional. Comparing with system
    // blue then shows that a tint of the app's own was set, not merely some tint.
    ASSERT_TRUE(window->ownTintColor());
    EXPECT_NE(*window->ownTintColor(), plat::ui::Color::systemBlue());
    EXPECT_TRUE(std::dynamic_pointer_cast<SceneDelegate>(scene->delegate())->connectedToNotifications());
    EXPECT_FALSE(delegate->window);  // the scene owns the window

    host.terminate();
    EXPECT_FALSE(KITCoreDataHelper::shared().storeReady());
    // The earlier take() emptied the log, so what is found here was recorded after start-up. The
    // shutdown must appear exactly once.
    EXPECT_EQ(take({"dropboxShutdown"}), std::vector<std::string>{"dropboxShutdown"});
}

TEST_F(StartUpTest, EveryForegroundEntryClearsTheBadge) {
    ::testing::internal::CaptureStdout();
    host.start();
    ::testing::internal::GetCapturedStdout();
    host.app().setIconBadgeNumber(4);
    host.background();
    // The badge must survive the way into the background. That leaves the foreground entry as the
    // step that clears it, since the number was set after start-up.
    EXPECT_EQ(host.app().iconBadgeNumber(), 4);
    host.foreground();
    EXPECT_EQ(host.app().iconBadgeNumber(), 0);
}

// One delivery of a URL and everything it may cause: a link stored in the defaults, a
// notification, or a takeover command. An empty optional or list is an expectation too, and means
// that this effect must not occur.
struct LinkCase {
    const char* name;
    bool atLaunch;
    std::string url;  // "path:" + a path makes a file URL of it
    // Compared with the stored value at the moment of the announcement, or, when nothing is
    // announced, with the value left after delivery.
    std::optional<std::string> parked;
    std::vector<std::string> posted;
    std::vector<std::string> takeover;  // at 1.0 s
};

class LinkTest : public StartUpTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTest, ParksPostsOrRunsTheTakeoverASecondLater) {
    const auto& c = GetParam();
    // Cuts the five characters of the marker off, so "path:/tmp/Beach.csv" becomes a file URL for
    // /tmp/Beach.csv. Other texts are parsed as they stand and the result is used unchecked, so a
    // new case must hold a text that the URL parser accepts.
    plat::ui::Url url =
        c.url.rfind("path:", 0) == 0 ? plat::ui::Url::fileUrl(c.url.substr(5)) : *plat::ui::Url::fromString(c.url);
    ::testing::internal::CaptureStdout();
    if (c.atLaunch) {
        // The URL travels in the launch options and no scene is connected afterwards. No screen is
        // there to take the link, which is why the check that the key was cleared applies only to
        // the running app.
        host.launch(plat::ui::LaunchOptions{{plat::ui::launch_option::kUrl, url}});
    } else {
        host.start();
        posted.clear();
        host.deliverUrl(url.absoluteString());
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(posted, c.posted);
    // Without an announcement parkedAtPost was never set, so the defaults are read directly. With
    // one, the stored value may already be gone and the copy made by the observer is the one to
    // compare.
    if (posted.empty()) {
        EXPECT_EQ(parked(), c.parked);
    } else {
        EXPECT_EQ(parkedAtPost, c.parked);
        // Announced to the running app: the visible screen took it and cleared the key.
        if (!c.atLaunch) {
            EXPECT_EQ(parked(), std::nullopt);
        }
    }
    services.log->clear();
    host.advance(0.99);
    EXPECT_EQ(take(kTakeover), std::vector<std::string>{});
    // The two steps bracket the delay: nothing by 0.99 s, the command by 1.01 s. Moving the delay
    // in the app beyond either side makes the command cases fail.
    host.advance(0.02);
    EXPECT_EQ(take(kTakeover), c.takeover);
}

// The two commands are matched as whole texts: a single slash at the end turns the import command
// into an ordinary link that is stored and announced. A redirect is never stored, and it is
// announced only when it reaches the running scene. Each name becomes part of a test name, so it
// must be unique and made of characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Deliveries, LinkTest,
    ::testing::Values(
        LinkCase{"ImportAtLaunch", true, "kitlistpro://importFromFree", std::nullopt, {}, {"startImportFromFreeApp"}},
        LinkCase{"ImportRunning", false, "kitlistpro://importFromFree", std::nullopt, {}, {"startImportFromFreeApp"}},
        LinkCase{"ExportAtLaunch", true, "kitlistfree://exportToPro", std::nullopt, {}, {"offerExportToProApp"}},
        LinkCase{"ExportRunning", false, "kitlistfree://exportToPro", std::nullopt, {}, {"offerExportToProApp"}},
        LinkCase{"CommandWithSlashIsALink",
                 false,
                 "kitlistpro://importFromFree/",
                 "kitlistpro://importFromFree/",
                 {"kitlistpro://importFromFree/"},
                 {}},
        LinkCase{"LinkAtLaunchParkedOnly",
                 true,
                 "kitlist://openpacklist?id=A%20B",
                 "kitlist://openpacklist?id=A%20B",
                 {},
                 {}},
        LinkCase{"LinkRunningParkedAndPosted",
                 false,
                 "kitlist://openpacklist?id=A%20B",
                 "kitlist://openpacklist?id=A%20B",
                 {"kitlist://openpacklist?id=A%20B"},
                 {}},
        // Not a valid URI (a space): its escapes are decoded, its scheme kept.
        LinkCase{"LinkWithEscapesDecoded",
                 false,
                 "kitlist://open packlist?id=A%2FB",
                 "kitlist://open packlist?id=A/B",
                 {"kitlist://open packlist?id=A/B"},
                 {}},
        // A link whose text ends like a file is still a link: it keeps its scheme.
        LinkCase{"LinkEndingLikeAFile",
                 false,
                 "https://example.com/Beach.kit3",
                 "https://example.com/Beach.kit3",
                 {"https://example.com/Beach.kit3"},
                 {}},
        LinkCase{"FileRunning",
                 false,
                 "path:/tmp/in box/Beach.kit3",
                 "/tmp/in box/Beach.kit3",
                 {"/tmp/in box/Beach.kit3"},
                 {}},
        LinkCase{"FileAtLaunchIsAnnounced", true, "path:/tmp/Beach.csv", "/tmp/Beach.csv", {"/tmp/Beach.csv"}, {}},
        LinkCase{"FileWithoutPath", false, "file://", std::nullopt, {""}, {}},
        LinkCase{"RedirectAtLaunch", true, "db-abc://2/token", std::nullopt, {}, {}},
        LinkCase{"RedirectToTheScene", false, "db-abc://2/token", std::nullopt, {"dropbox"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Backups: (stored date, settings) -> scheduled after 5.0 s on a cold start and on a second foreground
// entry, and the date then stored.
struct BackupCase {
    const char* name;
    // A property value instead of a date, so that a case can also store something that is no date,
    // such as the text "yesterday". Empty means that the key is absent before start-up.
    std::optional<plat::rt::PropertyValue> stored;
    bool enabled = true;
    bool loaderRunning = false;
    Date now = day(2026, 3, 10);
    // Foreground entries after the cold start, each at its moment.
    std::vector<Date> laterEntries;
    // The sum over the cold start and all later entries, not the number for each entry.
    int backups = 0;
    // Empty means that no date may be written: the key stays absent or keeps exactly the value it
    // had. StoredToday, for example, must still hold 01:00 and not the 12:00 of the start.
    std::optional<Date> storedAfter;
    // Changed only for the Japanese calendar, where the year number drops from 31 to 1 between two
    // neighbouring days. The new day must still get its backup there.
    const char* locale = "en_US";
};

class BackupTest : public StartUpTest, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(BackupTest, SchedulesAtMostOnceACalendarDay) {
    const auto& c = GetParam();
    plat::text::Environment::setCurrentLocale(c.locale);
    // Replaces the fixture's UTC, so the day that counts is the local one. The times in the table
    // are chosen to fall on the same date in both zones.
    plat::text::Environment::setCurrentTimeZone("Asia/Tokyo");
    setNow(c.now);
    auto& defaults = plat::rt::UserDefaults::standard();
    if (c.stored) defaults.setObject(*c.stored, KITLastAutomaticBackupDateKey);
    SettingsManager::shared().setAutomaticBackupsEnabled(c.enabled);
    // Set before the start, because a running loader must keep the cold start from making a
    // backup; the LoaderRunning case expects none and no stored date.
    SettingsManager::shared().initDataRunning = c.loaderRunning;

    ::testing::internal::CaptureStdout();
    host.start();
    ::testing::internal::GetCapturedStdout();
    services.log->clear();  // a fresh install's settings migration backs up at once
    host.advance(4.99);
    EXPECT_EQ(take({"backupAllLists"}), std::vector<std::string>{}) << "not before 5.0 s";
    host.advance(0.02);
    int backups = static_cast<int>(take({"backupAllLists"}).size());
    for (Date entry : c.laterEntries) {
        // The clock moves before the app leaves and returns, so the foreground entry already sees
        // the new moment. The 5.01 s that follow let the whole delay run out before the next entry
        // changes the clock again.
        setNow(entry);
        host.background();
        host.foreground();
        host.advance(5.01);
        backups += static_cast<int>(take({"backupAllLists"}).size());
    }
    EXPECT_EQ(backups, c.backups);
    if (c.storedAfter)
        EXPECT_EQ(lastBackupDate(), c.storedAfter);
    else if (!c.stored)
        EXPECT_FALSE(defaults.objectForKey(KITLastAutomaticBackupDateKey));
    else
        EXPECT_EQ(defaults.objectForKey(KITLastAutomaticBackupDateKey), c.stored);
}

// Only an equal day holds a backup back; an earlier or a later stored day does not.
// ClockTurnedBack shows it: 12 March is stored and the start on 10 March makes backup 1 and stores
// the 10th. The entry at 09:00 on the 10th makes none, the 12th makes backup 2 and the 13th makes
// backup 3, which leaves the 13th stored.
INSTANTIATE_TEST_SUITE_P(
    Days, BackupTest,
    ::testing::Values(
        BackupCase{"NeverBackedUp", std::nullopt, true, false, day(2026, 3, 10), {}, 1, day(2026, 3, 10)},
        BackupCase{"SameDayTwice",
                   std::nullopt,
                   true,
                   false,
                   day(2026, 3, 10, 3),
                   {day(2026, 3, 10, 9)},
                   1,
                   day(2026, 3, 10, 3)},
        BackupCase{"NextDay", std::nullopt, true, false, day(2026, 3, 10), {day(2026, 3, 11)}, 2, day(2026, 3, 11)},
        BackupCase{"StoredYesterday",
                   plat::rt::PropertyValue(day(2026, 3, 9)),
                   true,
                   false,
                   day(2026, 3, 10),
                   {},
                   1,
                   day(2026, 3, 10)},
        BackupCase{"StoredToday",
                   plat::rt::PropertyValue(day(2026, 3, 10, 1)),
                   true,
                   false,
                   day(2026, 3, 10),
                   {},
                   0,
                   std::nullopt},
        // A stored day after today (the clock was set back once) must not stop the daily backups.
        BackupCase{"StoredTomorrow",
                   plat::rt::PropertyValue(day(2026, 3, 11)),
                   true,
                   false,
                   day(2026, 3, 10),
                   {},
                   1,
                   day(2026, 3, 10)},
        BackupCase{"ClockTurnedBack",
                   plat::rt::PropertyValue(day(2026, 3, 12)),
                   true,
                   false,
                   day(2026, 3, 10),
                   {day(2026, 3, 10, 9), day(2026, 3, 12), day(2026, 3, 13)},
                   3,
                   day(2026, 3, 13)},
        BackupCase{
            "NotADate", plat::rt::PropertyValue("yesterday"), true, false, day(2026, 3, 10), {}, 1, day(2026, 3, 10)},
        BackupCase{"Disabled", std::nullopt, false, false, day(2026, 3, 10), {day(2026, 3, 11)}, 0, std::nullopt},
        BackupCase{"LoaderRunning", std::nullopt, true, true, day(2026, 3, 10), {}, 0, std::nullopt},
        // 2019-04-30 is the last day of Heisei 31, 2019-05-01 day 1 of Reiwa 1.
        BackupCase{"JapaneseEraChange",
                   plat::rt::PropertyValue(day(2019, 4, 30)),
                   true,
                   false,
                   day(2019, 5, 1),
                   {},
                   1,
                   day(2019, 5, 1),
                   "ja_JP@calendar=japanese"}),
    [](const auto& info) { return std::string(info.param.name); });

// The date is stored once the backup is written: a kill before (in the 5 s or during the write)
// leaves the last day, so the next start backs up; a backup that failed is dated but marked.
TEST_F(StartUpTest, TheBackupDateFollowsTheWrittenBackup) {
    auto& defaults = plat::rt::UserDefaults::standard();
    defaults.setDate(day(2026, 3, 9), KITLastAutomaticBackupDateKey);
    SettingsManager::shared().setAutomaticBackupsEnabled(true);
    ::testing::internal::CaptureStdout();
    host.start();
    ::testing::internal::GetCapturedStdout();
    services.log->clear();
    host.advance(4.99);
    EXPECT_EQ(lastBackupDate(), day(2026, 3, 9)) << "a kill now leaves yesterday's date";
    // A second trigger while the backup waits makes no second one.
    host.background();
    // This entry comes 4.99 s after the start, while the first backup is still pending and the
    // stored day is still yesterday, so the date alone could not prevent a second one.
    host.foreground();
    host.advance(0.02);
    EXPECT_EQ(take({"backupAllLists"}), std::vector<std::string>{"backupAllLists"});
    EXPECT_EQ(lastBackupDate(), day(2026, 3, 10));
    EXPECT_FALSE(defaults.boolForKey(KITLastAutomaticBackupIncompleteKey));
    // A second timer begun by the entry at 4.99 s would run out at 9.99 s. Waiting from 5.01 s to
    // 15.01 s covers that moment, so an empty result rules it out.
    host.advance(10);
    EXPECT_EQ(take({"backupAllLists"}), std::vector<std::string>{});

    // The next day the backup fails: dated, not repeated that day, and marked as incomplete.
    sync->backupAllListsResult = false;
    setNow(day(2026, 3, 11));
    host.background();
    host.foreground();
    host.advance(5.01);
    EXPECT_EQ(take({"backupAllLists"}), std::vector<std::string>{"backupAllLists"});
    // The failed attempt moves the date as a successful one does; the mark checked next is what
    // tells the two apart.
    EXPECT_EQ(lastBackupDate(), day(2026, 3, 11));
    EXPECT_TRUE(defaults.boolForKey(KITLastAutomaticBackupIncompleteKey));
}

// The application's delegate with a record of the lists it is asked to open.
class OpeningDelegate : public KitbagAppDelegate {
public:
    // Records the request and does not call the base class, so no list is really opened and the
    // tests see just the routing.
    void continuePacklistUserActivityForUuid(const std::optional<std::string>& uuid) override {
        // A call without an id leaves "none" in the list. The cases that expect an empty list
        // therefore demand that no call is made at all, not merely one without an id.
        opened.push_back(uuid.value_or("none"));
    }
    std::vector<std::string> opened;
};

class SceneRoutingTest : public StartUpTest {
protected:
    // The base constructor has already set the plain delegate; this one takes its place before a
    // test launches the app. The member delegate of the base still points to the other object, so
    // these tests must look at opening.
    SceneRoutingTest() { host.app().setDelegate(opening); }

    // Connects with `options`; answers what was opened before 1.0 s and at 1.0 s.
    std::pair<std::vector<std::string>, std::vector<std::string>> coldStart(
        const plat::ui::ConnectionOptions& options) {
        ::testing::internal::CaptureStdout();
        host.launch();
        // Launch, connection and foreground are separate steps here because the options have to be
        // handed over at the moment the scene connects.
        host.connectScene(options);
        host.foreground();
        ::testing::internal::GetCapturedStdout();
        host.advance(0.99);
        // A copy, since the delegate keeps adding to the same list. The second result contains the
        // first, so an id that is only in the second was opened between 0.99 s and 1.01 s.
        auto early = opening->opened;
        host.advance(0.02);
        return {early, opening->opened};
    }

    std::shared_ptr<OpeningDelegate> opening = std::make_shared<OpeningDelegate>();
};

plat::ui::ShortcutItem quickAction(std::string type, plat::ui::Dictionary info) {
    plat::ui::ShortcutItem item;
    item.type = std::move(type);
    item.localizedTitle = "Beach";
    item.userInfo = std::move(info);
    return item;
}
plat::ui::UserActivity activity(std::string type, plat::ui::Dictionary info) {
    plat::ui::UserActivity a;
    a.activityType = std::move(type);
    a.userInfo = std::move(info);
    return a;
}
const std::string kId = KITPacklistUuidKey;

TEST_F(SceneRoutingTest, AListQuickActionOpensTheListASecondAfterConnecting) {
    plat::ui::ConnectionOptions options;
    options.shortcutItem = quickAction(KITDataManagerShortcutItemPacklistType, {{kId, std::string("uuid-A")}});
    auto [early, opened] = coldStart(options);
    EXPECT_EQ(early, std::vector<std::string>{});
    EXPECT_EQ(opened, std::vector<std::string>{"uuid-A"});
}

TEST_F(SceneRoutingTest, AQuickActionOfAnotherTypeDecidesAloneAndOpensNothing) {
    plat::ui::ConnectionOptions options;
    options.shortcutItem = quickAction("OtherType", {{kId, std::string("uuid-A")}});
    // This activity and the link below would each have an effect by themselves: one opens a list,
    // the other is stored in the defaults. Finding neither shows that the quick action alone was
    // considered, even though its type is unknown.
    options.userActivities = {activity(KITUserActivityManagerPacklistActivityType, {{kId, std::string("uuid-B")}})};
    options.urlContexts = {{*plat::ui::Url::fromString("kitlist://openpacklist?Beach"), std::nullopt, false}};
    auto [early, opened] = coldStart(options);
    EXPECT_EQ(opened, std::vector<std::string>{});
    EXPECT_EQ(parked(), std::nullopt);
}

TEST_F(SceneRoutingTest, ActivitiesAndQuickActionsOfTheRunningSceneTakeTheSameRoad) {
    struct Case {
        const char* name;
        std::function<void(plat::ui::Host&)> deliver;
        std::vector<std::string> opened;
    };
    // Which key holds the id depends on the kind of activity: a search item with an id under the
    // list key opens nothing. An id that is missing or is a number, such as 42, must lead to no
    // call either.
    const std::vector<Case> cases = {
        {"search item",
         [](auto& h) {
             h.deliverUserActivity(activity(plat::ui::searchable_item::kActionType,
                                            {{plat::ui::searchable_item::kIdentifierKey, std::string("uuid-S")}}));
         },
         {"uuid-S"}},
        {"search item with its id under the list key",
         [](auto& h) {
             h.deliverUserActivity(activity(plat::ui::searchable_item::kActionType, {{kId, std::string("x")}}));
         },
         {}},
        {"list activity",
         [](auto& h) {
             h.deliverUserActivity(
                 activity(KITUserActivityManagerPacklistActivityType, {{kId, std::string("uuid-L")}}));
         },
         {"uuid-L"}},
        {"list activity without id",
         [](auto& h) { h.deliverUserActivity(activity(KITUserActivityManagerPacklistActivityType, {})); },
         {}},
        {"list activity with a number id",
         [](auto& h) {
             h.deliverUserActivity(activity(KITUserActivityManagerPacklistActivityType, {{kId, 42}}));
         },
         {}},
        {"other activity",
         [](auto& h) {
             h.deliverUserActivity(activity("OtherActivity", {{kId, std::string("uuid-O")}}));
         },
         {}},
        {"list quick action",
         [](auto& h) {
             h.deliverQuickAction(quickAction(KITDataManagerShortcutItemPacklistType, {{kId, std::string("uuid-Q")}}));
         },
         {"uuid-Q"}},
        {"list quick action without id",
         [](auto& h) { h.deliverQuickAction(quickAction(KITDataManagerShortcutItemPacklistType, {})); },
         {}},
    };
    ::testing::internal::CaptureStdout();
    host.start();
    ::testing::internal::GetCapturedStdout();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one running app, so the record is emptied for each. The 1.01 s that each
        // case advances also use up its delay, so its list cannot open during the next case.
        opening->opened.clear();
        c.deliver(host);
        host.advance(0.99);
        EXPECT_EQ(opening->opened, std::vector<std::string>{});
        host.advance(0.02);
        EXPECT_EQ(opening->opened, c.opened);
    }
}

TEST_F(SceneRoutingTest, OnlyTheFirstOfSeveralUrlsIsHandled) {
    ::testing::internal::CaptureStdout();
    auto scene = host.start();
    posted.clear();
    std::vector<plat::ui::OpenUrlContext> contexts;
    for (const char* text : {"kitlist://one", "kitlist://two", "kitlist://three"})
        contexts.push_back({*plat::ui::Url::fromString(text), std::nullopt, false});
    // Calls the scene's delegate directly, because the three URLs have to arrive together in one
    // delivery, while the host's deliverUrl takes a single one.
    scene->delegate()->openUrlContexts(*scene, contexts);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(posted, std::vector<std::string>{"kitlist://one"});
    EXPECT_EQ(parkedAtPost, "kitlist://one");
}

TEST_F(StartUpTest, ALaunchLinkReachesTheFrontScreenOnceAfterItAppears) {
    RecordingLinkHelper::handled().clear();
    KITImportLinkHelper::setFactory([] { return std::make_shared<RecordingLinkHelper>(); });
    ::testing::internal::CaptureStdout();
    host.launch(plat::ui::LaunchOptions{
        {plat::ui::launch_option::kUrl, *plat::ui::Url::fromString("kitlist://openpacklist?Beach")}});
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(posted, std::vector<std::string>{});
    // The launch by itself hands nothing over. The link waits in the defaults until a scene is
    // connected and its front screen appears.
    EXPECT_EQ(RecordingLinkHelper::handled(), std::vector<std::string>{});
    host.connectScene();
    host.foreground();
    host.advance(1);
    EXPECT_EQ(RecordingLinkHelper::handled(), std::vector<std::string>{"kitlist://openpacklist?Beach"});
    // The key is removed when the link is handed over; this is what keeps the next appearance from
    // handing over the same link again.
    EXPECT_EQ(parked(), std::nullopt);
    // Another appearance finds nothing parked.
    host.background();
    host.foreground();
    host.advance(1);
    EXPECT_EQ(RecordingLinkHelper::handled().size(), 1u);
    KITImportLinkHelper::setFactory({});
}

// The wall clock follows the main loop's virtual clock from `start` on.
void followLoopClock(Date start) {
    // Subtracts the loop's present reading, so the wall clock shows `start` now and moves on with
    // the loop. If the loop stands at 5 s, the base is start minus 5 s, and at 65 s the clock
    // reads start plus 60 s. Advancing the host then also carries the app across midnight.
    const double base =
        std::chrono::duration<double>(start.time_since_epoch()).count() - plat::rt::MainQueue::shared().now();
    plat::text::Environment::setClock([base] { return base + plat::rt::MainQueue::shared().now(); });
}

TEST_F(StartUpTest, ARunningAppBacksUpOnceOnEachNewDayWithNoPageOpen) {
    SettingsManager::shared().setAutomaticBackupsEnabled(true);
    followLoopClock(day(2026, 3, 10, 22));
    ::testing::internal::CaptureStdout();
    host.start();
    ::testing::internal::GetCapturedStdout();
    host.advance(6);
    take({"backupAllLists"});  // the start's own
    host.background();         // no page open
    struct Step {
        const char* what;
        double hours;
        int backups;
    };
    // Counted from 22:00:06 on 10 March, in UTC. 1.9 hours lead to 23:54:06, and 0.2 more to
    // 00:06:06 on the 11th with one backup. 23 hours reach 23:06:06 with none, and one more hour
    // reaches 00:06:06 on the 12th with the next. The last 48 hours cross two midnights. A change
    // to one step shifts the ones after it.
    const Step steps[] = {
        {"before midnight", 1.9, 0},       {"past midnight: the new day's backup", 0.2, 1},
        {"the rest of that day", 23.0, 0}, {"the second midnight", 1.0, 1},
        {"two more days", 48.0, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        host.advance(step.hours * 3600);
        EXPECT_EQ(static_cast<int>(take({"backupAllLists"}).size()), step.backups);
    }
    EXPECT_EQ(lastBackupDate().has_value(), true);
    // Zero days between the stored date and today: the last backup counted in the loop belongs to
    // the day on which the loop ended.
    EXPECT_EQ(Dates::daysUntilDate(*lastBackupDate(), Dates::today()), 0);
}

TEST_F(StartUpTest, APageHiddenAndShownAgainRunsTheReturnStepsThroughTheShell) {
    SettingsManager::shared().setAutomaticBackupsEnabled(true);
    followLoopClock(day(2026, 3, 10, 12));
    ::testing::internal::CaptureStdout();
    host.start();
    ::testing::internal::GetCapturedStdout();
    host.advance(6);
    plat::web::ShellOptions options;
    options.pollSeconds = 0;
    plat::web::Shell shell(host, options);
    // The same port appears in the host and origin headers of the requests below, so the three
    // have to be changed together.
    shell.setPortForChecks(4321);
    shell.refresh();
    // Sends the message a page posts when its visibility changes and returns the HTTP status. The
    // page name stays the same, so all the messages come from one page, and the token is read from
    // the shell for each request.
    auto visibility = [&](const std::string& state) {
        plat::web::Request r;
        r.method = "POST";
        r.path = "/api/event";
        r.headers["host"] = "127.0.0.1:4321";
        r.headers["origin"] = "http://127.0.0.1:4321";
        r.headers["x-kitlist-token"] = shell.token();
        r.body =
            nlohmann::json{{"type", "visibility"}, {"rev", 0}, {"page", "tab-1"}, {"state", state}, {"focused", true}}
                .dump();
        return shell.handle(r).status;
    };
    ASSERT_EQ(visibility("visible"), 200);
    take({"backupAllLists"});
    ASSERT_EQ(visibility("hidden"), 200);
    EXPECT_EQ(host.app().applicationState(), plat::ui::ApplicationState::background);
    // A reminder arrived while the page was hidden, and the last backup is from yesterday.
    host.app().setIconBadgeNumber(3);
    host.advance(60);
    // The start has already made today's backup and stored its date. Without putting yesterday
    // back, the return of the page would find nothing due and the check below would see no backup.
    plat::rt::UserDefaults::standard().setDate(Dates::dayBefore(Dates::today()), KITLastAutomaticBackupDateKey);
    ASSERT_EQ(visibility("visible"), 200);
    EXPECT_EQ(host.app().applicationState(), plat::ui::ApplicationState::active);
    EXPECT_EQ(host.app().iconBadgeNumber(), 0);
    host.advance(4.9);
    EXPECT_TRUE(take({"backupAllLists"}).empty()) << "not before 5 s";
    host.advance(0.2);
    EXPECT_EQ(take({"backupAllLists"}).size(), 1u);
    // The page closes: the app goes to the background and stays there.
    ASSERT_EQ(visibility("gone"), 200);
    EXPECT_EQ(host.app().applicationState(), plat::ui::ApplicationState::background);
}

TEST_F(StartUpTest, TheMenuOpensByItsButtonAndClosesByATapOnTheFront) {
    ::testing::internal::CaptureStdout();
    host.start();
    ::testing::internal::GetCapturedStdout();
    auto container = root();
    ASSERT_TRUE(container);
    auto position = [&] { return container->frontViewPosition(); };
    ASSERT_TRUE(host.tapBarItem("menu"));
    // Gives the menu's movement time on the virtual clock to finish before the position is read.
    host.advance(1);
    EXPECT_EQ(position(), plat::ui::FrontViewPosition::menuRevealed);
    // The part of the front still in view, halfway down.
    const auto screen = host.app().screenBounds();
    EXPECT_TRUE(host.tapAt({screen.width() - 20, screen.height() / 2}));
    host.advance(1);
    // Only requires that the menu is no longer revealed, and leaves open which other position the
    // front takes.
    EXPECT_NE(position(), plat::ui::FrontViewPosition::menuRevealed);
}

}  // namespace
