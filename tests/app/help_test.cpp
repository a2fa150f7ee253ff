// Help and support through the real root: the menu row, the five rows, the FAQ pushed from it with the
// shipped and fixture documents, the welcome pages with their close button, and the support mail.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/faq_manager.h"
#include "app/faq_view_controller.h"
#include "app/help_view_controller.h"
#include "base_screens/info_cells.h"
#include "base_screens/kit_table_view.h"
#include "base_screens/title_cells.h"
#include "foundation/language_manager.h"
#include "foundation/localization.h"
#include "foundation/text_tables.h"
#include "foundation/ui/color_scheme_manager.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/bars.h"
#include "platform/ui/controls.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/page_control.h"
#include "platform/ui/table_view.h"
#include "shell_fixture.h"
#include "support/foundation/log_capture.h"

using namespace shelltest;
using plat::ui::IndexPath;
using plat::ui::MailComposeResult;

namespace {

namespace fs = std::filesystem;

// Static initialisation runs this before main(), so the variable is set before any test starts.
// The last argument 1 overwrites a value from the caller's environment.
const bool kEnglishTexts = [] { return setenv("LANGUAGE", "en", 1) == 0; }();

// Builds on ShellTest's host, root and front. Tests either open the real help row through
// openHelp() or swap the resource folder with useFaq() and push a FAQ screen directly with
// pushFaq().
class HelpTest : public ShellTest {
protected:
    // Expected texts below are English literals, so the content language is fixed here; the
    // destructor clears the override for the tests that follow.
    HelpTest() { KITLanguageManager::setSharedForTesting(KITLanguage::english); }
    ~HelpTest() override { KITLanguageManager::setSharedForTesting(std::nullopt); }

    // The app's own start-up install, the root, then the menu's help row.
    std::shared_ptr<KITHelpViewController> openHelp() {
        // Screens are installed before the root starts, and the menu must be open before its row
        // can be tapped.
        KitbagAppDelegate::installScreens();
        start();
        openMenu();
        EXPECT_TRUE(host().tapIdentifier("help"));
        host().advance(1);
        // Null when another screen is on top, so callers assert the result before using it.
        return std::dynamic_pointer_cast<KITHelpViewController>(front()->topViewController());
    }

    // The shipped texts and pictures with FAQ documents of the test's own (a missing one: none).
    void useFaq(const std::optional<std::string>& english, const std::optional<std::string>& german = std::nullopt) {
        fs::path shipped = plat::rt::bundle::resourcesDir();
        // Only the first call sees the folder that was in force before any override by this
        // function; later calls would get the previous call's folder, so the first one is
        // remembered.
        if (shipped_.empty()) shipped_ = shipped;
        // Each call gets a folder of its own, faq-1, faq-2 and so on, because creating a link or
        // copying a file onto an existing name throws.
        fs::path dir = home.path() / ("faq-" + std::to_string(++folders_));
        fs::create_directories(dir);
        fs::create_directory_symlink(shipped_ / "texts", dir / "texts");
        fs::create_directory_symlink(shipped_ / "images", dir / "images");
        fs::copy_file(shipped_ / "Info.json", dir / "Info.json");
        // No value leaves the file out, while an empty string still creates an empty file. The FAQ
        // cases below rely on this difference.
        if (english) std::ofstream(dir / "faq.txt") << *english;
        if (german) std::ofstream(dir / "faq_de.txt") << *german;
        // The override comes last, once the folder is complete.
        plat::rt::bundle::setResourcesOverride(dir);
    }

    // A new FAQ screen pushed on the front; what it printed while loading goes to `printed`.
    std::shared_ptr<FaqViewController> pushFaq(std::string* printed = nullptr) {
        auto faq = plat::ui::make<FaqViewController>();
        // Collecting starts before the push, so text logged while the screen loads is caught;
        // advance(1) gives the loading time to finish before the text is taken.
        testing_support::startLogText();
        front()->pushViewController(faq, false);
        host().advance(1);
        std::string out = testing_support::loggedText();
        if (printed) *printed = out;
        return faq;
    }

    // A cell of neither class gives "?", so an unexpected class shows up as a wrong title in the
    // comparison instead of a null access.
    static std::string cellTitle(const std::shared_ptr<plat::ui::TableViewCell>& cell) {
        if (auto header = std::dynamic_pointer_cast<HeaderTableViewCell>(cell)) return header->headerLabel()->text();
        if (auto row = std::dynamic_pointer_cast<TitleSubtitleBaseTableViewCell>(cell)) return row->titleLabel->text();
        return "?";
    }

    // The titles of the FAQ's rows as its cells show them, section by section.
    static std::vector<std::vector<std::string>> shownRows(FaqViewController& faq) {
        std::vector<std::vector<std::string>> out;
        auto table = faq.tableView();
        for (int s = 0; s < table->numberOfSections(); ++s) {
            out.emplace_back();
            for (int r = 0; r < table->numberOfRows(s); ++r) {
                // The cell is asked of the controller, not of the table, so rows that are scrolled
                // off the screen are covered too.
                auto cell = faq.cellForRow(*table, IndexPath{s, r});
                out.back().push_back(cell ? cellTitle(cell) : "(none)");
            }
        }
        return out;
    }

private:
    fs::path shipped_;
    int folders_ = 0;
};

// The tail is pasted in unchecked after the array, so a case can drop the version or spoil it.
// document("") gives {"faq": [], "version": 1}, and a tail of "" leaves only the faq member.
std::string document(const std::string& entries, const std::string& tail = R"(, "version": 1)") {
    return R"({"faq": [)" + entries + "]" + tail + "}";
}
// Nothing is escaped: a quote or backslash in either text would break the JSON, and a raw byte
// such as \xff reaches the file as it is.
std::string entry(const std::string& q, const std::string& a) {
    return R"({"question": ")" + q + R"(", "answer": ")" + a + R"("})";
}

}  // namespace

// --- The screen ---

TEST_F(HelpTest, TheMenuOpensHelpWithItsFiveRowsUnderTwoHeaders) {
    auto help = openHelp();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->navigationItem()->title(), "Help & support");
    EXPECT_TRUE(front()->isToolbarHidden()) << "the base shows the toolbar; help hides it again";
    bool menuButton = false;
    for (const auto& item : host().visibleBarItems()) menuButton |= item->accessibilityIdentifier() == "menu";
    EXPECT_TRUE(menuButton);

    // A null icon marks a header row. The same field decides below whether the row may have a
    // select block, so headers are expected to do nothing when tapped.
    struct Row {
        const char* cellClass;
        std::string title;
        const char* icon;
    };
    const std::vector<Row> expected = {
        {"KITSettingsHeaderTableViewCell", "Help", nullptr},
        {"KITTableViewCell", "Questions and answers", "739-question-toolbar"},
        {"KITTableViewCell", "Show the welcome pages", "857-rocket"},
        {"KITSettingsHeaderTableViewCell", "Support by e-mail", nullptr},
        {"KITTableViewCell", "Write to us", "730-envelope-small"},
    };
    // Every reload builds the same table.
    for (int reload = 0; reload < 2; ++reload) {
        // The second pass reloads first; rows appended to the old ones instead of replacing them
        // would give 10 rows, not 5.
        SCOPED_TRACE(reload);
        if (reload) help->reloadTableData();
        // Headers are ordinary rows of a single section, which is why three tappable rows and two
        // headers count as five.
        ASSERT_EQ(help->tableSections.size(), 1u);
        auto table = help->tableView();
        ASSERT_EQ(table->numberOfRows(0), 5);
        for (int r = 0; r < 5; ++r) {
            SCOPED_TRACE(r);
            // Both the row's data and the cell drawn from it are checked, so a mismatch between
            // the two is noticed.
            auto row = help->rowDictionaryForIndexPath({0, r});
            ASSERT_TRUE(row);
            EXPECT_EQ(*row->string(ZRBaseTableViewKeyRowTitle), expected[r].title);
            EXPECT_EQ(row->contains(ZRBaseTableViewKeyRowSelectBlock), expected[r].icon != nullptr);
            auto cell = table->cellForRow(IndexPath{0, r});
            ASSERT_TRUE(cell) << "the row is on screen";
            EXPECT_STREQ(cell->className(), expected[r].cellClass);
            if (auto header = std::dynamic_pointer_cast<KITSettingsHeaderTableViewCell>(cell)) {
                EXPECT_EQ(header->headerLabel()->text(), expected[r].title);
            } else {
                EXPECT_EQ(cell->textLabel()->text(), expected[r].title);
                ASSERT_TRUE(cell->imageView()->image()) << "the icon exists";
                EXPECT_EQ(cell->imageView()->image()->name(), expected[r].icon);
                EXPECT_TRUE(cell->imageView()->image()->isTemplate());
            }
        }
    }
}

TEST_F(HelpTest, EveryTextIsWrittenInEachLanguage) {
    fs::path dir = plat::rt::bundle::resourcesDir() / "texts";
    const std::vector<std::string> keys = {"TXT_HELP",
                                           "TXT_FAQ",
                                           "TXT_SHOW_WELCOME_SCREENS",
                                           "TXT_EMAIL_SUPPORT",
                                           "TXT_GET_HELP",
                                           "TXT_CLOSE",
                                           "TXT_NO_MAILACCOUNT_ON_DEVICE",
                                           "TXT_FEEDBACK_FOR_APP",
                                           "TXT_FEEDBACK_FROM_FORMATTER",
                                           "TXT_FEEDBACK_THANKS",
                                           "TXT_NO_FAQ_RESULTS",
                                           "TXT_COLORSCHEME"};
    // Serves as the yardstick for the other languages, which are compared with it key by key.
    foundation::TextTables english(dir, {"en"});
    for (const char* language : {"en", "de", "tr"}) {
        foundation::TextTables tables(dir, {language});
        // Stops here if the table comes from another language, since the checks on its keys would
        // then say nothing about this one.
        ASSERT_EQ(tables.languageOf("GUI"), language);
        for (const auto& key : keys) {
            SCOPED_TRACE(key + " " + language);
            std::string text = tables.lookup("GUI", key);
            // A text equal to its key counts as missing.
            EXPECT_NE(text, key);
            EXPECT_FALSE(text.empty());
            if (std::string(language) != "en") {
                // An entry copied over untranslated is caught this way. The list can therefore
                // hold only keys whose German and Turkish texts both differ from the English one.
                EXPECT_NE(text, english.lookup("GUI", key));
            }
            // The mail's line takes the app's name and its version.
            if (key == "TXT_FEEDBACK_FROM_FORMATTER") {
                // Both arguments are free of percent signs, so one left in the result comes from
                // the text itself, such as a placeholder that was not filled.
                EXPECT_EQ(stringWithFormat(text, {"A", "B"}).find("%"), std::string::npos) << text;
            }
        }
    }
}

// --- FAQ ---

TEST_F(HelpTest, TheFaqRowPushesTheShippedQuestionsAndBackReturns) {
    auto help = openHelp();
    ASSERT_TRUE(help);
    // Started before the tap, because the document is logged while the pushed screen loads.
    testing_support::startLogText();
    ASSERT_TRUE(host().tapIdentifier("faq"));
    host().advance(1);
    std::string printed = testing_support::loggedText();
    auto faq = std::dynamic_pointer_cast<FaqViewController>(front()->topViewController());
    ASSERT_TRUE(faq);
    EXPECT_EQ(faq->navigationItem()->title(), "Questions and answers");
    ASSERT_TRUE(faq->faqItems);
    // The shipped list must hold 8 to 12 questions. Adding a thirteenth to faq.txt fails here and
    // in the test that decodes the shipped files.
    EXPECT_GE(faq->faqItems->size(), 8u);
    EXPECT_LE(faq->faqItems->size(), 12u);
    EXPECT_NE(printed.find("\"version\": 1"), std::string::npos) << printed;
    EXPECT_TRUE(faq->noResultsLabel()->isHidden());
    // The first question is on screen with its icon, its answer below it.
    const FaqItem& first = faq->faqItems->front();
    EXPECT_FALSE(host().findViewsWithText(first.question).empty());
    EXPECT_FALSE(host().findViewsWithText(first.answer).empty());
    // Each question has its own section: row 0 is the header cell with the question, row 1 the
    // cell with the answer.
    auto header = std::dynamic_pointer_cast<HeaderTableViewCell>(faq->tableView()->cellForRow(IndexPath{0, 0}));
    ASSERT_TRUE(header);
    ASSERT_TRUE(header->iconImageView()->image());
    EXPECT_EQ(header->iconImageView()->image()->name(), "739-question-toolbar");
    EXPECT_TRUE(header->iconImageView()->image()->isTemplate());
    // Zero means no limit on lines, as in UIKit, so long questions wrap instead of being cut; the
    // answer's label is held to the same rule.
    EXPECT_EQ(header->headerLabel()->numberOfLines(), 0);
    auto answer = std::dynamic_pointer_cast<TitleSubtitleTableViewCell>(faq->tableView()->cellForRow(IndexPath{0, 1}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->titleLabel->numberOfLines(), 0);

    // Rows do nothing when tapped.
    host().tapRow(faq->tableView(), IndexPath{0, 0});
    host().tapRow(faq->tableView(), IndexPath{0, 1});
    host().advance(1);
    EXPECT_EQ(front()->topViewController(), faq);
    EXPECT_FALSE(root->presentedViewController());

    ASSERT_TRUE(host().tapBack());
    host().advance(1);
    EXPECT_EQ(front()->topViewController(), help);
}

TEST_F(HelpTest, FaqDocumentsGiveSectionsOrTheNoResultsLabel) {
    // `sections` and `printedStart` vary separately: an empty faq array is a good document that is
    // printed from "{" on, yet it gives no section.
    struct Case {
        const char* name;
        std::optional<std::string> file;
        int sections;
        // What the console shows: the document, "Err ...", or nothing when there is no file.
        const char* printedStart;
    };
    const std::string three = entry("Q1", "A1") + "," + entry("Q2", "A2") + "," + entry("Q3", "A3");
    // One bad entry rejects the whole document: with a good Q1 and a Q2 lacking its answer, 0
    // sections are expected, not 1. The too-large version is 2^64 - 1, beyond a signed 64-bit
    // integer, and the byte 0xFF never occurs in valid UTF-8.
    const std::vector<Case> cases = {
        {"three entries", document(three), 3, "{"},
        {"other members ignored", R"({"title": "x", "faq": [{"question": "Q", "answer": "A", "id": 7}], "version": 2})",
         1, "{"},
        {"empty faq", document(""), 0, "{"},
        {"no version", document(three, ""), 0, "Err"},
        {"version as text", document(three, R"(, "version": "1")"), 0, "Err"},
        {"version not whole", document(three, R"(, "version": 1.5)"), 0, "Err"},
        {"version too large", document(three, R"(, "version": 18446744073709551615)"), 0, "Err"},
        {"one entry without answer", document(entry("Q1", "A1") + R"(, {"question": "Q2"})"), 0, "Err"},
        {"question not text", document(R"({"question": 3, "answer": "A"})"), 0, "Err"},
        {"entry not an object", document(R"("Q")"), 0, "Err"},
        {"faq not an array", R"({"faq": {"question": "Q", "answer": "A"}, "version": 1})", 0, "Err"},
        {"no faq", R"({"version": 1})", 0, "Err"},
        {"document an array", "[" + entry("Q", "A") + "]", 0, "Err"},
        {"not JSON", "question: answer", 0, "Err"},
        {"cut short", document(three).substr(0, 40), 0, "Err"},
        {"empty file", "", 0, "Err"},
        {"bad UTF-8", document(entry("Q\xff", "A")), 0, "Err"},
        {"no file", std::nullopt, 0, ""},
    };
    KitbagAppDelegate::installScreens();
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder must be in place before the push, since the screen loads its document from
        // there.
        useFaq(c.file);
        std::string printed;
        auto faq = pushFaq(&printed);
        EXPECT_EQ(faq->tableView()->numberOfSections(), c.sections);
        // The table and the sections behind it must agree, so a screen that loaded but did not
        // refresh its table would fail.
        EXPECT_EQ(faq->baseSections.size(), static_cast<std::size_t>(c.sections));
        for (const auto& section : faq->baseSections) {
            EXPECT_FALSE(section.title);
            ASSERT_EQ(section.rowConfigurators.size(), 2u);
            EXPECT_STREQ(section.rowConfigurators[0]->cellClass().name().c_str(), "HeaderTableViewCell");
            EXPECT_STREQ(section.rowConfigurators[1]->cellClass().name().c_str(), "TitleSubtitleTableViewCell");
            for (const auto& row : section.rowConfigurators) {
                // The options are joined with "or", so a single one switched on fails the row. FAQ
                // rows are for reading only.
                EXPECT_FALSE(row->selectable() || row->deletable() || row->addCheckmarkImage() ||
                             row->addDisclosureImage() || row->accessoryType() || row->customAccessoryImageName());
            }
        }
        // Items exist whenever the document decoded, even when it lists none. "empty faq" thus has
        // a value of size 0, while each "Err" case and the missing file have no value.
        EXPECT_EQ(faq->faqItems.has_value(), c.file && std::string(c.printedStart) == "{");
        // The label depends on the number of sections and not on success, so it also shows for the
        // valid but empty document.
        EXPECT_EQ(faq->noResultsLabel()->isHidden(), c.sections > 0);
        if (c.sections == 0) {
            EXPECT_EQ(faq->noResultsLabel()->text(), "The questions and answers could not be loaded.");
            EXPECT_FALSE(host().findViewsWithText("The questions and answers could not be loaded.").empty());
        }
        // Every string starts with "", so this line proves nothing for the missing file; the exact
        // comparison below covers that case.
        EXPECT_TRUE(printed.starts_with(c.printedStart)) << printed;
        if (std::string(c.printedStart).empty()) {
            EXPECT_EQ(printed, "");
        }
        // Back to the root before the next case, so that screens do not pile up on the front.
        front()->popToRootViewController(false);
        host().advance(1);
    }
}

TEST_F(HelpTest, TheFaqShowsTheRowsInOrderWithKeysLookedUp) {
    KitbagAppDelegate::installScreens();
    start();
    // One key stands as a question and one as an answer, each beside plain text, so both kinds of
    // cell are tested for lookup and for leaving other text alone.
    useFaq(document(entry("TXT_HELP", "An answer that is no key.") + "," + entry("How do I pack?", "TXT_CLOSE")));
    auto faq = pushFaq();
    EXPECT_EQ(shownRows(*faq), (std::vector<std::vector<std::string>>{{"Help", "An answer that is no key."},
                                                                      {"How do I pack?", "Close"}}));
    // The entries themselves keep what the file says.
    ASSERT_TRUE(faq->faqItems);
    // Lookup happens when a cell is filled, not when the file is read: the row says "Help" while
    // the item still holds "TXT_HELP".
    EXPECT_EQ(faq->faqItems->front().question, "TXT_HELP");
}

TEST_F(HelpTest, TheContentLanguageChoosesTheFile) {
    struct Case {
        KITLanguage language;
        const char* firstQuestion;
    };
    // Turkish has no document in the folder built below and is expected to get the English one.
    const std::vector<Case> cases = {
        {KITLanguage::english, "English"},
        {KITLanguage::german, "Deutsch"},
        {KITLanguage::turkish, "English"},
    };
    KitbagAppDelegate::installScreens();
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstQuestion);
        // The language is set before the push, because it decides which file the new screen loads.
        KITLanguageManager::setSharedForTesting(c.language);
        useFaq(document(entry("English", "a")), document(entry("Deutsch", "b")));
        auto faq = pushFaq();
        ASSERT_TRUE(faq->faqItems);
        EXPECT_EQ(faq->faqItems->front().question, c.firstQuestion);
        front()->popToRootViewController(false);
        host().advance(1);
    }
    // German content without its own file: no entries, not the English ones.
    KITLanguageManager::setSharedForTesting(KITLanguage::german);
    // Only faq.txt is written this time. Unlike Turkish, German looks for its own file and gets
    // nothing when that is missing.
    useFaq(document(entry("English", "a")));
    EXPECT_FALSE(pushFaq()->faqItems);
}

TEST_F(HelpTest, TheShippedDocumentsDecodeInBothLanguages) {
    for (const char* name : {"faq.txt", "faq_de.txt"}) {
        SCOPED_TRACE(name);
        auto path = plat::rt::bundle::pathForResource(name);
        ASSERT_TRUE(path);
        // Binary mode hands the decoder the exact bytes of the file.
        std::ifstream in(*path, std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being parsed as a
        // function declaration.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FaqResponse response = FaqManager::decode(text);
        EXPECT_EQ(response.version, 1);
        EXPECT_GE(response.faqItems.size(), 8u);
        EXPECT_LE(response.faqItems.size(), 12u);
        for (const auto& item : response.faqItems) {
            EXPECT_FALSE(item.question.empty());
            EXPECT_FALSE(item.answer.empty());
        }
        // What the console shows decodes to the same document.
        FaqResponse again = FaqManager::decode(response.toJson());
        EXPECT_EQ(again.faqItems, response.faqItems);
        EXPECT_EQ(again.version, response.version);
    }
}

TEST_F(HelpTest, TheLoaderHandsNothingToAScreenThatHasGone) {
    useFaq(document(entry("Q", "A")));
    std::weak_ptr<FaqViewController> gone;
    {
        // The inner block holds the only strong reference of the test. The assertion after it
        // makes sure nothing else kept the screen alive, without which the call below would not
        // meet an expired pointer.
        auto faq = plat::ui::make<FaqViewController>();
        gone = faq;
    }
    ASSERT_TRUE(gone.expired());
    testing_support::startLogText();
    // Passing means that the call returns normally with a screen that no longer exists; the
    // collected text is taken but not compared.
    FaqManager::loadFaq(gone);
    testing_support::loggedText();
}

// --- Welcome pages ---

TEST_F(HelpTest, TheWelcomeRowPresentsTheHelpPagesAndCloseReturns) {
    auto help = openHelp();
    ASSERT_TRUE(help);
    ASSERT_TRUE(host().tapIdentifier("welcome"));
    host().advance(1);
    // The pages are presented on the root, above the whole shell, and not pushed on the front.
    auto nav = std::dynamic_pointer_cast<KITOnboardingNavigationController>(root->presentedViewController());
    ASSERT_TRUE(nav);
    ASSERT_TRUE(help->child);
    EXPECT_EQ(nav->viewControllers().front(), help->child);
    EXPECT_EQ(help->child->viewControllers.size(), 5u);
    EXPECT_EQ(nav->supportedInterfaceOrientations(), plat::ui::orientation::portrait);
    EXPECT_EQ(help->child->supportedInterfaceOrientations(), plat::ui::orientation::portrait);
    // In this setting the pages end through the Close item alone: the skip button is in no view,
    // and no page has a button text.
    EXPECT_EQ(help->child->skipButton->superview(), nullptr);
    EXPECT_TRUE(host().findViewsWithText("Get started").empty());
    for (const auto& page : help->child->viewControllers) EXPECT_FALSE(page->buttonText);
    auto close = help->child->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->title(), "Close");
    EXPECT_EQ(close->style(), plat::ui::BarButtonItemStyle::plain);

    // Five pages have the indexes 0 to 4, so four swipes succeed and the fifth is refused, leaving
    // the page control at 4.
    for (int page = 1; page <= 4; ++page) ASSERT_TRUE(host().swipePage(help->child->pageVC)) << page;
    EXPECT_FALSE(host().swipePage(help->child->pageVC));
    EXPECT_EQ(help->child->pageControl->currentPage(), 4);

    ASSERT_TRUE(host().tapBarItem("Close"));
    host().advance(1);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(front()->topViewController(), help);
    EXPECT_TRUE(help->child) << "the screen keeps the pages it opened last";

    // Opened again: new pages.
    auto first = help->child;
    ASSERT_TRUE(host().tapIdentifier("welcome"));
    host().advance(1);
    EXPECT_NE(help->child, first);
    EXPECT_TRUE(host().tapBarItem("close"));
    host().advance(1);
    EXPECT_FALSE(root->presentedViewController());
}

// --- Support mail ---

TEST_F(HelpTest, TheSupportMailIsFilledInAndEndsAsTheUserChooses) {
    // `answer` is what the user picks in the composer. `accountGoneMeanwhile` turns mail off while
    // it is open, so picking "sent" then ends as failed: an error is logged and no thanks are
    // shown.
    struct Case {
        const char* name;
        MailComposeResult answer;
        bool accountGoneMeanwhile;
        bool thanks;
        bool errorLogged;
    };
    const std::vector<Case> cases = {
        {"sent", MailComposeResult::sent, false, true, false},
        {"cancelled", MailComposeResult::cancelled, false, false, false},
        {"saved", MailComposeResult::saved, false, false, false},
        {"failed", MailComposeResult::failed, false, false, true},
        {"sent without an account any more", MailComposeResult::sent, true, false, true},
    };
    auto help = openHelp();
    ASSERT_TRUE(help);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh environment for each pass, so that mail switched off by one case does not carry
        // over to another.
        plat::ui::Environment env = plat::ui::Environment::phone();
        host().setEnvironment(env);
        ASSERT_TRUE(host().tapIdentifier("support"));
        host().advance(1);
        auto composer = std::dynamic_pointer_cast<plat::ui::MailComposeController>(root->presentedViewController());
        ASSERT_TRUE(composer);
        EXPECT_EQ(composer->toRecipients(), std::vector<std::string>{"support@kitlist.app"});
        EXPECT_TRUE(composer->ccRecipients().empty());
        EXPECT_EQ(composer->subject(), "Feedback on Kitlist");
        // The version comes from the Info.json in force, so a new number there needs the same
        // change here.
        EXPECT_EQ(composer->messageBody(), "Sent from Kitlist Pro, version 3.6.1\n\n");
        EXPECT_FALSE(composer->isBodyHtml());
        EXPECT_EQ(composer->navigationBar()->ownTintColor(),
                  ColorSchemeManager::assetColorOrBlue(ColorSchemeManager::colorAssetName(
                      ColorSchemeManager::shared().colorMode(), ColorSchemeManager::currentColorScheme(), "main")));

        // Changed only after the composer is up; without mail at the time of the tap, an alert
        // would come instead of the composer.
        if (c.accountGoneMeanwhile) {
            env.canSendMail = false;
            host().setEnvironment(env);
        }
        // Capturing starts after the composer has opened, so only records from answering it count
        // as errors of this case.
        testing_support::LogCapture log;
        ASSERT_TRUE(host().answerMail(c.answer));
        host().advance(1);
        EXPECT_EQ(composer->result(), c.accountGoneMeanwhile ? MailComposeResult::failed : c.answer);
        bool logged = false;
        for (const auto& record : log.records()) logged |= record.message.starts_with("Error: ");
        EXPECT_EQ(logged, c.errorLogged);

        // The composer is gone in every case; only a sent mail is thanked for, once it has gone.
        auto alert = host().visibleAlert();
        // Compared with the composer and not with null, because after a sent mail the thanks alert
        // may already be presented in its place.
        EXPECT_NE(root->presentedViewController(), composer);
        EXPECT_EQ(alert != nullptr, c.thanks);
        if (alert) {
            EXPECT_EQ(alert->alertTitle(), "Info");
            EXPECT_EQ(alert->message(), "Thank you for your message! We will answer as soon as we can.");
            // The alert has to be closed before the next pass, which expects nothing presented on
            // the root.
            ASSERT_TRUE(host().chooseAlertAction("OK"));
            host().advance(1);
        }
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_EQ(front()->topViewController(), help);
    }
}

TEST_F(HelpTest, WithoutAMailAccountAnInformationAlertShowsOnTheRoot) {
    auto help = openHelp();
    ASSERT_TRUE(help);
    plat::ui::Environment env = plat::ui::Environment::phone();
    env.canSendMail = false;
    host().setEnvironment(env);
    ASSERT_TRUE(host().tapIdentifier("support"));
    host().advance(1);
    auto alert = host().visibleAlert();
    ASSERT_TRUE(alert);
    // The root itself presents the alert, so it appears above the shell and no composer was
    // opened.
    EXPECT_EQ(root->presentedViewController(), alert);
    EXPECT_EQ(alert->alertTitle(), "Info");
    EXPECT_EQ(alert->message(), localizedString("TXT_NO_MAILACCOUNT_ON_DEVICE"));
    ASSERT_TRUE(host().chooseAlertAction("OK"));
    host().advance(1);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(HelpTest, TheBodyCarriesTheVersionOrNothingWhenItIsMissing) {
    struct Case {
        const char* name;
        const char* info;
        const char* body;
    };
    // A missing version and one that is a number both leave an empty place before the line breaks.
    // The last case holds placeholders inside the version: "%@ %d" must come out unchanged and not
    // be filled in a second time.
    const std::vector<Case> cases = {
        {"version", R"({"CFBundleShortVersionString": "4.0"})", "Sent from Kitlist Pro, version 4.0\n\n"},
        {"no version", R"({})", "Sent from Kitlist Pro, version \n\n"},
        {"version not text", R"({"CFBundleShortVersionString": 4})", "Sent from Kitlist Pro, version \n\n"},
        {"version with a placeholder", R"({"CFBundleShortVersionString": "%@ %d"})",
         "Sent from Kitlist Pro, version %@ %d\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The body is built by a static function from the current Info values, so neither a screen
        // nor a started root is needed.
        useInfo(c.info);
        EXPECT_EQ(KITHelpViewController::supportMailBody(), c.body);
    }
}

TEST_F(HelpTest, WithoutASupportAddressTheMailHasNoRecipient) {
    // The replacement Info has a version but no support address, and it is set before the screen
    // opens.
    useInfo(R"({"CFBundleShortVersionString": "1.0"})");
    auto help = openHelp();
    ASSERT_TRUE(help);
    testing_support::LogCapture log;
    ASSERT_TRUE(host().tapIdentifier("support"));
    host().advance(1);
    auto composer = std::dynamic_pointer_cast<plat::ui::MailComposeController>(root->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_TRUE(composer->toRecipients().empty());
    bool logged = false;
    // The log has to name the missing key, since the composer still opens and shows the user only
    // an empty recipient field.
    for (const auto& record : log.records()) logged |= record.message.find("supportMailAddress") != std::string::npos;
    EXPECT_TRUE(logged);
    // Cancelling closes the composer without a thanks alert, so the root must be free right
    // afterwards.
    ASSERT_TRUE(host().answerMail(MailComposeResult::cancelled));
    host().advance(1);
    EXPECT_FALSE(root->presentedViewController());
}
