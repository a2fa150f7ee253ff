// The pack screen's share sheet with the app's activities installed: clearing the checkmarks, printing
// and mailing the list with the group-by question, and the list's text per service. Through the Host,
// the bridge and the search index recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "foundation/calendar_date.h"
#include "foundation/extension_services.h"
#include "foundation/text_tables.h"
#include "model/entry_amount.h"
#include "model/kit_storage_location.h"
#include "pack/entry_row_configurators.h"
#include "platform/runtime/bundle.h"
#include "platform/support/base64.h"
#include "platform/text/environment.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/presentation.h"
#include "platform/ui/print_interaction.h"
#include "platform/ui/share_sheet.h"
#include "platform/web/mail_draft.h"
#include "sharing/list_activities.h"
#include "sharing/list_document.h"
#include "support/foundation/log_capture.h"
#include "support/foundation/recording_extension_services.h"
#include "support/pack/pack_screen_fixture.h"
#include "support/service_check.h"

namespace {

using pack_test::CountingPackScreen;
using pack_test::PackScreenTest;
using plat::ui::MailComposeResult;

// Looks the key up in whichever language tables are active at the time of the call, so expected
// texts follow a language switch made earlier in the test.
std::string txt(const char* key) { return localizedString(key); }
// The cast drops any fraction of a second, so 12.9 becomes 12. Expected dates built here are
// therefore whole seconds.
Dates::Date atSeconds(double seconds) { return Dates::Date(std::chrono::seconds(static_cast<std::int64_t>(seconds))); }

// Fixture with one list, "Trip", holding two fully packed items in one category and one storage
// location. Tests open the real pack screen, pick an activity in its share sheet through
// shareAndChoose, answer the alert or composer that follows, and then read `ended` and the model.
// Clearing, printing and mailing thus run through the same host as a user's taps.
class ListActivitiesTest : public PackScreenTest {
protected:
    // Global state is set before any model object is made: settings are reset first, then group
    // mode 0 is written, since a later reset would discard it. The items give two packed entries
    // and 1 + 3 = 4 packed pieces, numbers the clearing test relies on.
    ListActivitiesTest() {
        SettingsManager::resetSharedForTesting();
        SettingsManager::shared().setPackGroupMode(0);
        plat::rt::UserDefaults::standard().setBool(true, kPackCountModeHintShownKey);
        plat::text::Environment::setNow(1'780'000'000);
        // Installs the app's own provider, so the sheet offers the activities under test. The
        // destructor takes it out again because the installation is shared by the whole process.
        KITShareSheetServices::install(std::make_shared<KITAppShareSheetServices>());
        plat::ui::PrintInteractionController::shared().reset();
        home = place("Home", 0);
        clothes = cat("Clothes", 0);
        trip = list("Trip", 0);
        shirt = planned("Shirt", 1, 1);
        socks = planned("Socks", 3, 3);
        save();
        KITLanguageManager::setSharedForTesting(KITLanguage::english);
    }
    // The services, printer, settings and clock are process-wide, so whatever a test left in them
    // is undone here before the next fixture is built.
    ~ListActivitiesTest() override {
        KITShareSheetServices::install(nullptr);
        plat::ui::PrintInteractionController::shared().reset();
        SettingsManager::resetSharedForTesting();
        plat::text::Environment::reset();
    }

    // Inserts the location without saving. Callers run save() themselves before they open the
    // screen.
    KITStorageLocationPtr place(const std::string& name, std::int64_t sortOrder) {
        auto l = ctx()->insert<KITStorageLocation>();
        l->setName(name);
        l->setSortOrder(sortOrder);
        l->setShouldBeSaved(true);
        return l;
    }
    // Keeps the two records of packing in step: the entry joins the packed set when packed equals
    // amount, and an amount row stores both numbers. Socks with 3 of 3 is in the set and has a row
    // of 3 packed; with 2 of 3 it would have the row alone.
    EntryPtr planned(const std::string& name, std::int64_t amount, std::int64_t packed) {
        auto e = item(name, clothes);
        e->setStorageLocation(home);
        trip->addSelectedEntriesObject(e);
        if (packed == amount) trip->addPackedEntriesObject(e);
        auto row = ctx()->insert<EntryAmount>();
        row->setEntry(e);
        row->setAmount(amount);
        row->setAmountPacked(packed);
        trip->addEntryAmountsObject(row);
        return e;
    }

    // Moves the host's clock on by one second so that work pending after a tap or an answer can
    // run before the test looks at the result.
    void finish() { stage.host.advance(1); }
    // Opens the pack screen's share sheet, records how it ends, and picks `type`.
    std::shared_ptr<CountingPackScreen> shareAndChoose(const std::string& type) {
        auto screen = push(trip);
        EXPECT_EQ(screen->state().displayMode(), KITDisplayMode::pack);
        EXPECT_TRUE(stage.host.tapBarItem("toolbar_share"));
        finish();
        auto sheet = std::dynamic_pointer_cast<plat::ui::ShareSheetController>(screen->presentedViewController());
        EXPECT_TRUE(sheet);
        // A failed EXPECT carries on, and ASSERT cannot be used in a function that returns a
        // value. This explicit return keeps the null sheet from being dereferenced below.
        if (!sheet) return screen;
        // The sheet's own completion is kept and called from the wrapper, so the app's handling
        // still takes place while the test notes the outcome. Replacing it outright would cut that
        // handling off.
        auto completion = sheet->completion();
        sheet->setCompletion([this, completion](const std::optional<std::string>& t, bool completed) {
            ended.push_back(completed);
            if (completion) completion(t, completed);
        });
        EXPECT_TRUE(stage.host.answerShareSheet(type)) << type;
        finish();
        return screen;
    }
    // Gives nullopt when no alert is visible, so comparing the result with an expected title fails
    // cleanly instead of crashing.
    std::optional<std::string> alertTitle() {
        auto alert = stage.host.visibleAlert();
        if (!alert) return std::nullopt;
        return alert->alertTitle();
    }
    // Titles come in the order the alert holds its actions, so the tests check button order as
    // well. No alert gives an empty list, and an action without a title gives an empty string.
    std::vector<std::string> alertActions() {
        std::vector<std::string> out;
        if (auto alert = stage.host.visibleAlert())
            for (const auto& a : alert->actions()) out.push_back(a->title().value_or(""));
        return out;
    }
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
    // checks. After a successful choice, finish() lets the effects of the answer run.
    void choose(const std::string& title) {
        ASSERT_TRUE(stage.host.chooseAlertAction(title)) << title;
        finish();
    }
    // Null when nothing is presented or when the top controller is something other than a mail
    // composer, so callers assert on the result before using it.
    std::shared_ptr<plat::ui::MailComposeController> composer() {
        auto top = navigation->presentedViewController();
        return std::dynamic_pointer_cast<plat::ui::MailComposeController>(top);
    }

    // As a member it is constructed before the fixture's constructor body runs, so recording is
    // already in place when the list is built and saved.
    testing_support::InstalledRecordingServices services;
    KITStorageLocationPtr home;
    KITCategoryPtr clothes;
    HolidayListPtr trip;
    EntryPtr shirt, socks;
    std::vector<bool> ended;  // how each share sheet ended
};

// --- Clear checkmarks ---

TEST_F(ListActivitiesTest, ClearingCheckmarksAsksFirstAndUnpacksOnlyOnYes) {
    struct Case {
        const char* answer;
        bool cleared;
    };
    // Cancel has to come first: it must leave both items packed for the second round, while Yes
    // empties the packed set for good.
    for (const Case& c : std::vector<Case>{{"TXT_CANCEL", false}, {"TXT_YES", true}}) {
        SCOPED_TRACE(c.answer);
        ended.clear();
        // One hour past the fixture's clock, so an edit date written by the activity,
        // 1'780'003'600, can be told apart from one stamped during setup.
        plat::text::Environment::setNow(1'780'000'000 + 3600);
        auto before = trip->lastEditDate();
        auto screen = shareAndChoose("KITClearCheckmarksActivity");
        EXPECT_EQ(alertTitle(), txt("TXT_REALLY_CLEAR_ALL_CHECKMARKS"));
        EXPECT_EQ(alertActions(), (std::vector<std::string>{txt("TXT_YES"), txt("TXT_CANCEL")}));
        // Read once the question is up, so reloads from opening the screen and closing the sheet
        // are left out and just those caused by the answer count.
        const int reloads = screen->reloads;
        choose(txt(c.answer));
        EXPECT_EQ(ended, std::vector<bool>{c.cleared});
        EXPECT_EQ(trip->packedEntriesCount(), c.cleared ? 0u : 2u);
        // Checks the amount rows separately from the packed set, since clearing has to reset both.
        // Before it the sum is 1 + 3 = 4; a row without a packed amount counts as 0.
        int packedPieces = 0;
        for (const auto& row : trip->entryAmounts()) packedPieces += row->amountPacked().value_or(0);
        EXPECT_EQ(packedPieces, c.cleared ? 0 : 4);
        EXPECT_EQ(trip->lastEditDate(),
                  c.cleared ? std::optional<Dates::Date>(atSeconds(plat::text::Environment::now())) : before);
        EXPECT_EQ(screen->reloads > reloads, c.cleared);
        // The recording is not cleared between the rounds, so the count covers the whole test so
        // far: 0 after Cancel, then 1 after Yes. With the rounds swapped, Cancel would be charged
        // with the earlier message.
        const auto calls = services.calls();
        EXPECT_EQ(
            std::count_if(calls.begin(), calls.end(),
                          [](const std::string& s) { return s.find("sendPacklistChanged") != std::string::npos; }),
            c.cleared ? 1 : 0);
        // Stored, not only in memory.
        EXPECT_FALSE(ctx()->hasChanges());
        // Removes the screen, so the next round pushes a new one and opens its own sheet.
        pop();
    }
}

// Drives the activity by hand, without a share sheet, so that something else can be on screen at
// the moment it performs.
TEST_F(ListActivitiesTest, TheQuestionWaitsUntilTheRootPresentsNothing) {
    testing_support::LogCapture log;
    auto activity = std::make_shared<KITClearCheckmarksActivity>();
    activity->prepare({std::any(trip)});
    auto blocker = plat::ui::make<plat::ui::ViewController>();
    navigation->present(blocker, false);
    stage.host.settle();
    activity->perform();
    stage.host.advance(1);
    EXPECT_EQ(navigation->presentedViewController(), blocker);
    EXPECT_FALSE(stage.host.visibleAlert());
    // Other messages may be logged as well, so all records are searched. The text must match
    // exactly, and rewording it in the app breaks this check.
    bool logged = false;
    for (const auto& r : log.records())
        logged |= r.message == "We have to wait until presentedViewController is being closed";
    EXPECT_TRUE(logged);

    // perform() is not called again. The request made while the blocker was up has to notice by
    // itself that the root is free and then show the question.
    navigation->dismiss(false);
    stage.host.advance(1);
    EXPECT_EQ(alertTitle(), txt("TXT_REALLY_CLEAR_ALL_CHECKMARKS"));
    choose(txt("TXT_CANCEL"));
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_EQ(trip->packedEntriesCount(), 2u);
}

// --- Print and mail ---

TEST_F(ListActivitiesTest, TheGroupQuestionIsAskedWhenTheChoiceMatters) {
    // The question is expected when the saved mode is by location or when a second location
    // exists. Just the first case, category mode with a single location, goes straight to the
    // printer.
    struct Case {
        const char* name;
        int groupMode;
        bool secondLocation;
        bool asks;
    };
    const std::vector<Case> cases = {
        {"by category, one location", 0, false, false},
        {"by location, one location", 1, false, true},
        {"by category, two locations", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsManager::shared().setPackGroupMode(c.groupMode);
        // No item is stored in the extra location; that it exists is enough to bring up the
        // question. It is saved before the screen opens.
        KITStorageLocationPtr extra = c.secondLocation ? place("Cellar", 1) : nullptr;
        save();
        ended.clear();
        shareAndChoose("KITPrintPacklistActivity");
        auto& printer = plat::ui::PrintInteractionController::shared();
        if (c.asks) {
            EXPECT_EQ(alertTitle(), txt("TXT_PRINT_PACKLIST_GROUP_BY"));
            EXPECT_EQ(alertActions(),
                      (std::vector<std::string>{txt("TXT_PRINT_GROUP_CATEGORIES"),
                                                txt("TXT_PRINT_GROUP_STORAGELOCATIONS"), txt("TXT_CANCEL")}));
            EXPECT_FALSE(printer.isPresented());
            choose(txt("TXT_PRINT_GROUP_STORAGELOCATIONS"));
        }
        ASSERT_TRUE(printer.isPresented());
        ASSERT_TRUE(printer.printFormatter());
        // The flag selects grouping by storage location. It equals `asks` because the test answers
        // each question with storage locations, while the case without a question falls back to
        // categories.
        EXPECT_EQ(printer.printFormatter()->markupText(), KITUtils::htmlForPackList(trip, c.asks));
        ASSERT_TRUE(printer.printInfo());
        EXPECT_EQ(printer.printInfo()->jobName, "Trip");
        EXPECT_EQ(printer.printInfo()->duplex, plat::ui::PrintDuplex::longEdge);
        EXPECT_EQ(printer.printInfo()->outputType, plat::ui::PrintOutputType::general);
        // The sheet's completion is expected after the print dialog has been answered, not when it
        // appears, so `ended` is checked after this step.
        ASSERT_TRUE(stage.host.answerPrint(true));
        finish();
        EXPECT_EQ(ended, std::vector<bool>{true});
        // Takes the extra location away again, so a case that follows starts with one location
        // whatever the order of the table.
        if (extra) ctx()->deleteObject(extra);
        save();
        pop();
    }
}

TEST_F(ListActivitiesTest, CancelInTheQuestionEndsWithoutOutput) {
    // Mode 1 makes both activities ask even though there is one location. In mode 0 they would go
    // on without a question, and there would be nothing to cancel.
    SettingsManager::shared().setPackGroupMode(1);
    for (const char* type : {"KITPrintPacklistActivity", "KITSendPacklistEmailActivity"}) {
        SCOPED_TRACE(type);
        ended.clear();
        shareAndChoose(type);
        choose(txt("TXT_CANCEL"));
        EXPECT_EQ(ended, std::vector<bool>{false});
        EXPECT_FALSE(plat::ui::PrintInteractionController::shared().isPresented());
        EXPECT_FALSE(navigation->presentedViewController());
        pop();
    }
}

TEST_F(ListActivitiesTest, QuestionsOnAPadPointAtTheShareButton) {
    // On a pad an alert of this kind appears as a popover, which needs an anchor. Mode 1 below
    // makes print and mail ask; clearing asks in either mode. Cancelling each time leaves the list
    // unchanged for the next type.
    stage.host.setSizeClasses(plat::ui::SizeClass::regular, plat::ui::SizeClass::regular);
    SettingsManager::shared().setPackGroupMode(1);
    for (const char* type :
         {"KITClearCheckmarksActivity", "KITPrintPacklistActivity", "KITSendPacklistEmailActivity"}) {
        SCOPED_TRACE(type);
        ended.clear();
        auto screen = shareAndChoose(type);
        auto alert = stage.host.visibleAlert();
        ASSERT_TRUE(alert);
        auto popover = alert->popoverPresentationController();
        ASSERT_TRUE(popover);
        EXPECT_EQ(popover->barButtonItem(), screen->actionBarButtonItem());
        choose(txt("TXT_CANCEL"));
        EXPECT_EQ(ended, std::vector<bool>{false});
        pop();
    }
}

TEST_F(ListActivitiesTest, PrintJobNameAnchorAndFailure) {
    testing_support::LogCapture log;
    // Without a name the print job must fall back to the localized text for unnamed lists. The
    // group mode is still 0 with one location, so printing starts with no question in between.
    trip->setName(std::nullopt);
    save();
    resetRunningOnPadForTesting();
    setDeviceIdiomIsPad(true);
    auto screen = shareAndChoose("KITPrintPacklistActivity");
    auto& printer = plat::ui::PrintInteractionController::shared();
    ASSERT_TRUE(printer.isPresented());
    EXPECT_EQ(printer.printInfo()->jobName, txt("TXT_UNNAMED_PACKLIST"));
    EXPECT_EQ(printer.anchorItem(), screen->actionBarButtonItem());
    // A failed print must both end the sheet as not completed and log the system's message behind
    // "Error: ", which the search below looks for.
    ASSERT_TRUE(stage.host.answerPrint(false, std::string("Out of paper")));
    finish();
    EXPECT_EQ(ended, std::vector<bool>{false});
    bool logged = false;
    for (const auto& r : log.records()) logged |= r.message == "Error: Out of paper";
    EXPECT_TRUE(logged);
    resetRunningOnPadForTesting();
    setDeviceIdiomIsPad(false);
}

TEST_F(ListActivitiesTest, MailFinishesCompletedOnlyWhenSent) {
    struct Case {
        MailComposeResult result;
        bool completed;
    };
    // A draft that is saved counts as not completed, the same as a cancelled one, because nothing
    // has gone out.
    const std::vector<Case> cases = {
        {MailComposeResult::sent, true},
        {MailComposeResult::saved, false},
        {MailComposeResult::cancelled, false},
    };
    for (const Case& c : cases) {
        ended.clear();
        shareAndChoose("KITSendPacklistEmailActivity");
        auto mail = composer();
        ASSERT_TRUE(mail);
        EXPECT_EQ(mail->subject(), txt("TXT_PACKLIST_EMAIL_SUBJECT"));
        EXPECT_TRUE(mail->isBodyHtml());
        // Category mode and one location mean no question, so the body is the document grouped by
        // category, the same renderer the print test compares with.
        EXPECT_EQ(mail->messageBody(), KITUtils::htmlForPackList(trip, false));
        EXPECT_TRUE(mail->toRecipients().empty());
        EXPECT_TRUE(mail->attachments().empty());
        ASSERT_TRUE(stage.host.answerMail(c.result));
        finish();
        EXPECT_EQ(ended, std::vector<bool>{c.completed});
        EXPECT_FALSE(navigation->presentedViewController());
        pop();
    }
}

// RFC 2047 encoded words back to text.
std::string decodedHeader(std::string value) {
    std::string out;
    // Here atSeconds is a position in the string and hides the function of that name. The marker
    // is 10 characters long and the payload runs up to "?=". For "=?UTF-8?B?SGk=?=" the end is
    // found at 14, so 4 characters, "SGk=", decode to "Hi" and the search resumes at 16.
    for (auto atSeconds = value.find("=?UTF-8?B?"); atSeconds != std::string::npos;
         atSeconds = value.find("=?UTF-8?B?", atSeconds)) {
        auto end = value.find("?=", atSeconds + 10);
        out += plat::support::base64::decode(value.substr(atSeconds + 10, end - atSeconds - 10)).value_or("?");
        atSeconds = end + 2;
    }
    // A header without encoded words yields nothing in `out` and is returned as it came.
    return out.empty() ? value : out;
}

TEST_F(ListActivitiesTest, AGermanMailDraftParsesBackToItsSubjectAndDocument) {
    foundation::TextTables::setSharedForTesting(std::vector<std::string>{"de"});
    // Angle brackets and a non-ASCII letter in one name test HTML escaping and UTF-8 transport
    // together.
    shirt->setEnglishName("Hemd <weiß>");
    save();
    shareAndChoose("KITSendPacklistEmailActivity");
    auto mail = composer();
    ASSERT_TRUE(mail);
    const std::string subject = localizedString("TXT_PACKLIST_EMAIL_SUBJECT");
    // Guards against a vacuous test: the key must have been translated, and the next check demands
    // a non-ASCII byte, without which the subject would not need encoded words at all.
    ASSERT_NE(subject, "TXT_PACKLIST_EMAIL_SUBJECT");
    ASSERT_TRUE(std::any_of(subject.begin(), subject.end(), [](char c) { return c & 0x80; }));
    const std::string eml = plat::web::emlOf(plat::web::draftOf(*mail), 1'780'000'000, "=_b");

    auto headersEnd = eml.find("\r\n\r\n");
    ASSERT_NE(headersEnd, std::string::npos);
    // Keeps the line break of the last header, so searches that end in "\r\n" also match when the
    // header they look for is the last one.
    const std::string headers = eml.substr(0, headersEnd + 2);
    EXPECT_NE(headers.find("MIME-Version: 1.0\r\n"), std::string::npos);
    EXPECT_NE(headers.find("X-Unsent: 1\r\n"), std::string::npos);
    EXPECT_NE(headers.find("Date: "), std::string::npos);
    EXPECT_EQ(headers.find("To:"), std::string::npos);
    EXPECT_NE(headers.find("Content-Type: text/html; charset=UTF-8\r\n"), std::string::npos);
    // The subject: folded encoded words, none longer than 75 characters.
    auto s = headers.find("Subject: ") + 9;
    auto e = s;
    // Finds the end of the subject: a line break followed by a space continues the header, any
    // other ends it. If the subject is the last header, the index equals the string's size, which
    // std::string reads as a null character, so the loop still stops.
    while (true) {
        e = headers.find("\r\n", e);
        if (headers[e + 2] != ' ') break;
        e += 2;
    }
    std::string folded = headers.substr(s, e - s);
    std::string unfolded;
    // Splits at line break plus space, three characters, and joins the words without them. The 75
    // character limit is applied to each word, not to the whole subject.
    for (std::size_t from = 0;;) {
        auto crlf = folded.find("\r\n ", from);
        std::string word = folded.substr(from, crlf == std::string::npos ? std::string::npos : crlf - from);
        EXPECT_LE(word.size(), 75u) << word;
        unfolded += word;
        if (crlf == std::string::npos) break;
        from = crlf + 3;
    }
    EXPECT_EQ(decodedHeader(unfolded), subject);
    // The body: base64 in lines of at most 76 characters, decoding to the document itself.
    std::string body, line;
    // Starts after the four characters of the blank line. Each body line, the last included, has
    // to end in a line break for the position to move forward.
    for (std::size_t from = headersEnd + 4; from < eml.size();) {
        auto crlf = eml.find("\r\n", from);
        line = eml.substr(from, crlf - from);
        EXPECT_LE(line.size(), 76u);
        body += line;
        from = crlf + 2;
    }
    // Rendered while the German tables are still active, because the mail body was made with them.
    // Resetting the tables before this line would compare two languages.
    const std::string document = KITUtils::htmlForPackList(trip, false);
    EXPECT_NE(document.find("Hemd &lt;weiß&gt;"), std::string::npos);
    EXPECT_EQ(plat::support::base64::decode(body), document);
    foundation::TextTables::setSharedForTesting(std::nullopt);
}

// --- The shared text ---

TEST_F(ListActivitiesTest, TheTextFitsTheChosenService) {
    auto link = plat::rt::bundle::infoString("APPURL").value_or("");
    // An empty link would make the later search for it in the post succeed without proving
    // anything.
    ASSERT_FALSE(link.empty());
    struct Case {
        const char* name;
        bool startDate;
        bool photoSharing;
        bool photos;
    };
    // The hint about the images file needs both the setting and a real image on an item, so the
    // third case, with the setting alone, must give the same text as the plain one.
    const std::vector<Case> cases = {
        {"plain", false, false, false},
        {"with dates", true, false, false},
        {"photo sharing, no photos", false, true, false},
        {"photo sharing and photos", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trip->setStartDate(c.startDate ? std::optional<Dates::Date>(atSeconds(1'780'000'000)) : std::nullopt);
        trip->setEndDate(c.startDate ? std::optional<Dates::Date>(atSeconds(1'780'000'000 + 86'400 * 2))
                                     : std::nullopt);
        SettingsManager::shared().setExportPacklistImagesForSharing(c.photoSharing);
        // A single byte is enough to count as a photo here; the text depends on image data being
        // there, not on a picture that can be decoded.
        shirt->setImageData(c.photos ? std::optional<plat::store::Data>(plat::store::Data(std::vector<std::uint8_t>{1}))
                                     : std::nullopt);
        KITHolidayListActivityProvider provider(trip);
        EXPECT_EQ(std::any_cast<std::string>(provider.placeholderItem()), "");
        std::string title = c.startDate ? "Trip - " + trip->dateRangeText(false) : "Trip";
        // The expected text is put together from the tables: the body with its "%@" replaced by
        // the title, then the invitation, the link and, where due, the images hint, each after a
        // blank line.
        std::string expected = txt("TXT_PACKLIST_SENDTOFRIEND_BODY");
        expected.replace(expected.find("%@"), 2, title);
        expected += "\n\n" + txt("TXT_OPEN_WITH_KITLIST_AND_APPSTORE") + "\n\n" + link;
        if (c.photoSharing && c.photos)
            expected += "\n\n" + localizedFormat("TXT_OPEN_PACKLIST_IMAGES_FILE_FROM_EMAIL_FORMATTER", {"kiti"});
        EXPECT_EQ(std::any_cast<std::string>(provider.item(plat::ui::activity_type::kMail)), expected);
    }
    // The list still carries the dates of the last case, yet the posts below use plain "Trip": the
    // date range belongs to the mail text and not to these two.
    KITHolidayListActivityProvider provider(trip);
    const std::string post = std::any_cast<std::string>(provider.item(plat::ui::activity_type::kPostToTwitter));
    EXPECT_EQ(post, localizedFormat("TXT_SHARE_TWITTER_TEXT", {"Trip", txt("TXT_KITLIST"), link}));
    EXPECT_NE(post.find(link), std::string::npos);
    EXPECT_EQ(std::any_cast<std::string>(provider.item(plat::ui::activity_type::kPostToFacebook)),
              localizedFormat("TXT_SHARE_FACEBOOK_TEXT", {"Trip", txt("TXT_KITLIST"), link}));
    // Other services, and an empty type, get an empty string rather than no item, so the cast to
    // std::string must succeed for them too.
    for (const char* other : {plat::ui::activity_type::kMessage, plat::ui::activity_type::kAirDrop, ""})
        EXPECT_EQ(std::any_cast<std::string>(provider.item(other)), "") << other;
    // A "%@" in the name stays as it is.
    trip->setName("50%@ off");
    // The provider made before the rename is asked again, so it has to read the name and dates
    // from the list at each request and not keep them from its construction.
    trip->setStartDate(std::nullopt);
    EXPECT_NE(std::any_cast<std::string>(provider.item(plat::ui::activity_type::kMail)).find("50%@ off"),
              std::string::npos);
    trip->setName(std::nullopt);
    EXPECT_EQ(provider.listTitle(), txt("TXT_UNNAMED_PACKLIST"));
}

// A file-hosting client with an app key configured.
class KeyedFileHosting : public KITDropboxClient {
public:
    // Answering true is what gets the file-hosting export into the sheet; the test without a
    // client sees three activities instead of four.
    bool canAuthorize() const override { return true; }
};

TEST_F(ListActivitiesTest, WithoutAnAppKeyTheSheetOffersNoFileHostingExport) {
    // No file-hosting client at all, so no app key either; each use is reported, and counted here.
    KITDropboxClient::install(nullptr);
    testing_support::ExpectMissingServices missing;
    KITAppShareSheetServices share;
    std::vector<std::string> types;
    for (const auto& a : share.makeApplicationActivities(plat::ui::BarButtonItem::withTitle("Share")))
        types.push_back(a->activityType());
    EXPECT_EQ(types, (std::vector<std::string>{"KITClearCheckmarksActivity", "KITSendPacklistEmailActivity",
                                               "KITPrintPacklistActivity"}));
    EXPECT_EQ(missing.reports(), (std::vector<std::string>{"KITDropboxClient"}));
}

TEST_F(ListActivitiesTest, TheSheetOffersTheActivitiesWithTheirPicturesWhereTheServiceIsThere) {
    KITDropboxClient::install(std::make_shared<KeyedFileHosting>());
    // Uninstalls the client on leaving the test by whatever path, so the process-wide installation
    // does not reach the next one.
    struct Uninstall {
        ~Uninstall() { KITDropboxClient::install(nullptr); }
    } uninstall;
    KITAppShareSheetServices share;
    auto item = plat::ui::BarButtonItem::withTitle("Share");
    auto activities = share.makeApplicationActivities(item);
    std::vector<std::string> types;
    for (const auto& a : activities) {
        types.push_back(a->activityType());
        EXPECT_TRUE(a->activityImage()) << a->activityType();
        // A title that still begins with "TXT_" is a key that no table translated.
        EXPECT_NE(a->activityTitle().rfind("TXT_", 0), 0u) << a->activityTitle();
        // Unsuitable items alone are refused, but a list is accepted even when it comes second,
        // behind a string.
        EXPECT_FALSE(a->canPerform({std::any(std::string("text"))}));
        EXPECT_TRUE(a->canPerform({std::any(std::string()), std::any(trip)}));
    }
    EXPECT_EQ(types, (std::vector<std::string>{"KITClearCheckmarksActivity", "KITDropBoxActivity",
                                               "KITSendPacklistEmailActivity", "KITPrintPacklistActivity"}));
    // Without a mail account or a printer those two are not offered.
    auto env = stage.host.app().environment();
    env.canSendMail = false;
    env.printingAvailable = false;
    stage.host.setEnvironment(env);
    std::vector<bool> offered;
    // The same activity objects are asked again after the change, so they must consult the
    // environment at each call. The answers follow the order above: clearing, file hosting, mail,
    // print.
    for (const auto& a : activities) offered.push_back(a->canPerform({std::any(trip)}));
    EXPECT_EQ(offered, (std::vector<bool>{true, true, false, false}));
}

}  // namespace
