// The CSV item import: the cells of a row, the two delimiters, the file encodings, the question, the
// preview with its checkmarks, the import into a store (and that its indexes answer as the
// data-access objects do), and what bad files leave behind: nothing.
#include <algorithm>
#include <mutex>
#include <regex>

#include "archive/csv_import_index.h"
#include "archive/csv_import_manager.h"
#include "archive/import_csv_view_controller.h"
#include "base_screens/base_navigation_controller.h"
#include "base_screens/title_cells.h"
#include "foundation/ui/color_scheme_manager.h"
#include "model/category_dao.h"
#include "model/entry_dao.h"
#include "model/kit_storage_location_dao.h"
#include "platform/runtime/notification_center.h"
#include "platform/store/context.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_display.h"
#include "support/archive/archive_fixture.h"
#include "support/foundation/log_capture.h"
#include "support/model/recording_sync_presenter.h"
#include "support/platform/store/full_disk.h"
#include "support/platform/ui/ui_test_support.h"

namespace archivetest {
namespace {

using Items = std::vector<CsvItemImport>;

// The last field, the id, stays empty, so a row built here equals a parsed one only after
// withoutIds(). An absent cell and an empty one differ: nullopt means that the line ended before
// the cell, "" that the cell was there with nothing in it.
CsvItemImport row(std::string name, std::string category, std::optional<std::string> location = std::nullopt,
                  std::optional<double> weight = std::nullopt, std::optional<std::string> note = std::nullopt) {
    return {std::move(name), std::move(category), std::move(location), weight, std::move(note), ""};
}

// The rows without their ids, which are new each time.
Items withoutIds(Items items) {
    for (auto& i : items) i.id.clear();
    return items;
}

// A failed parse and a text without usable rows both come back as an empty list. The expectation
// tells them apart: it marks the test as failed and prints the text, and the empty list only lets
// the caller go on.
Items parsed(std::string_view text) {
    auto items = CsvImportManager::parseItems(text);
    EXPECT_TRUE(items.has_value()) << text;
    return items ? withoutIds(*items) : Items{};
}

std::string utf16le(const std::u16string& units) {
    // The byte order mark FF FE comes first, then each unit with its low byte in front.
    std::string out = "\xFF\xFE";
    for (char16_t u : units) out += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return out;
}

// --- Parsing ----------------------------------------------------------------------------------------

TEST(CsvParsing, CellsBecomeTheFieldsOfARow) {
    struct Case {
        std::string text;
        Items rows;
    };
    // Cells map by position: name, category, location, weight, note. In "Socks,Clothes,,100" the
    // third cell is present but empty, so the location is "" and not nullopt, and the weight is
    // still read from the fourth. "heavy" costs the row only its weight, and cells after the fifth
    // are ignored. An empty category is kept here, while an empty name drops the row.
    const std::vector<Case> cases = {
        {"Socks,Clothes", {row("Socks", "Clothes")}},
        {" Socks , Clothes ,Bag,152.6,wool", {row("Socks", "Clothes", "Bag", 152.6, "wool")}},
        {"Socks,Clothes,,100", {row("Socks", "Clothes", "", 100.0)}},
        {"Socks,Clothes,Bag,heavy,", {row("Socks", "Clothes", "Bag", std::nullopt, "")}},
        {"Socks,Clothes,Bag,1,wool,blue,extra", {row("Socks", "Clothes", "Bag", 1.0, "wool")}},
        {"Socks,", {row("Socks", "")}},
        // Quoted cells keep delimiters and line breaks; Unicode blanks around a name go too.
        {"\"Socks, warm\",\"Clo\nthes\"", {row("Socks, warm", "Clo\nthes")}},
        {"\xC2\xA0Socks\xE2\x80\xA8,Clothes", {row("Socks", "Clothes")}},
        // One field, an empty name, a name of blanks: dropped; the rows around them stay.
        {"Socks\nHat,Clothes\n,Clothes\n \" \" ,Clothes\nCap,Clothes", {row("Hat", "Clothes"), row("Cap", "Clothes")}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsed(c.text), c.rows);
    }
}

TEST(CsvParsing, AWeightIsAFiniteDecimalFillingItsCell) {
    struct Case {
        std::string cell;
        std::optional<double> grams;
    };
    // Blanks around the number are allowed, blanks inside it are not, and the number has to use up
    // the rest of the cell: "12abc" gives nothing rather than 12. Hexadecimal forms and the words
    // for infinity and not-a-number are refused, and so is 1e999, which is beyond the range of a
    // double. The last case is the Unicode minus sign before a 3. Its literal is split because a
    // hex escape takes every hex digit that follows, so an unsplit one would swallow the 3.
    const std::vector<Case> cases = {
        {"1.5", 1.5},
        {"1e3", 1000},
        {"152.6", 152.6},
        {" 7 ", 7},
        {"-3", -3},
        {"0", 0},
        {"+2", 2},
        {".5", 0.5},
        {"1.", 1},
        {"2.5E-1", 0.25},
        {"1,5", {}},
        {"nan", {}},
        {"NaN", {}},
        {"inf", {}},
        {"-inf", {}},
        {"infinity", {}},
        {"0x10", {}},
        {"0x1p4", {}},
        {"12abc", {}},
        {"", {}},
        {"  ", {}},
        {".", {}},
        {"-", {}},
        {"1e", {}},
        {"e3", {}},
        {"1e+", {}},
        {"1 000", {}},
        {"1e999", {}},
        {"--1", {}},
        {"\xE2\x88\x92"
         "3",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        const std::optional<double> w = CsvImportManager::parseWeight(c.cell);
        EXPECT_EQ(w.has_value(), c.grams.has_value());
        // The values are compared only when both sides have one; a mismatch in presence is already
        // reported above, and reading an empty optional would be undefined.
        if (w && c.grams) {
            EXPECT_DOUBLE_EQ(*w, *c.grams);
        }
    }
}

TEST(CsvParsing, EveryRowGetsANewUpperCaseUuid) {
    const auto items = CsvImportManager::parseItems("a,b\nc,d\ne,f");
    // Both checks are fatal because the lines below dereference the result and index its first
    // three rows.
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u);
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    // regex_match has to cover the whole id, so extra characters at either end fail as well as
    // lower-case digits do.
    for (const auto& i : *items) EXPECT_TRUE(std::regex_match(i.id, uuid)) << i.id;
    EXPECT_NE((*items)[0].id, (*items)[1].id);
    EXPECT_NE((*items)[1].id, (*items)[2].id);
}

TEST(CsvParsing, OnlyAFailureWithCommasLeadsToSemicolons) {
    testing_support::LogCapture capture;
    // Counts the error lines since the capture began, so the numbers expected below add up over
    // the whole test: 0, then 1, then 1 + 2 = 3.
    auto errors = [&] {
        std::size_t n = 0;
        for (const auto& r : capture.records()) n += r.message.starts_with("error: ");
        return n;
    };
    // "," reads it: one field per row, every row dropped, no error.
    EXPECT_EQ(parsed("Socks;Clothes\nHat;Clothes;Bag;1.5"), Items{});
    // A semicolon file without quotes is valid text for the comma reader, so the second delimiter
    // is not tried. An empty result alone does not lead to a retry.
    EXPECT_EQ(errors(), 0u);
    // Text after a closing quote fails with ","; ";" reads it, and "1,5" is then no weight.
    EXPECT_EQ(parsed("\"Socks\";Clothes;Bag;1,5;wool\nHat;Clothes;;1.5"),
              (Items{row("Socks", "Clothes", "Bag", std::nullopt, "wool"), row("Hat", "Clothes", "", 1.5)}));
    // The one line comes from the attempt with commas; the attempt with semicolons that followed
    // succeeded and added none.
    EXPECT_EQ(errors(), 1u);
    // A quote never closed fails both ways: two error lines and no rows at all.
    EXPECT_FALSE(CsvImportManager::parseItems("Socks,Clothes\n\"Hat,Clothes\n"));
    EXPECT_EQ(errors(), 3u);
}

// --- The question, the preview and the import ----------------------------------------------------

class CsvImportTest : public ArchiveTest {
protected:
    // The expected texts depend on the locale: en_US gives the grouping comma in "1,234". The
    // colour scheme is reset both here and in TearDown because one test switches to the dark mode,
    // and the shared manager would carry that into the next. The root goes on stage last, so that
    // the manager finds a controller to present on.
    void SetUp() override {
        ArchiveTest::SetUp();
        plat::text::Environment::setCurrentLocale("en_US");
        ColorSchemeManager::resetSharedForTesting();
        stage.show(root);
    }
    void TearDown() override {
        ColorSchemeManager::resetSharedForTesting();
        ArchiveTest::TearDown();
    }

    std::string file(const std::string& name, const std::string& bytes) {
        const fs::path path = plat::rt::paths::tmp() / "Inbox" / name;
        spit(path, bytes);
        return path.string();
    }
    // Returns the import screen only if the topmost sheet is a navigation controller with that
    // screen at its bottom, otherwise null. The tests use null both for "not there yet" while they
    // wait and for "closed" afterwards.
    std::shared_ptr<ImportCsvViewController> preview() {
        auto top = CsvImportManager::topMostPresentedViewController();
        auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(top);
        if (!nav || nav->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<ImportCsvViewController>(nav->viewControllers().front());
    }
    // Presents the preview of `text` as Import on the question does.
    std::shared_ptr<ImportCsvViewController> open(const std::string& text) {
        // Goes in behind the question and the file reading, so the text is taken as already
        // decoded and no background read has to be awaited.
        CsvImportManager::shared().parseAndPresent(text);
        // Lets the presentation finish before preview() looks at the topmost controller. The
        // result is null if no sheet came up, so callers check it first.
        stage.host.advance(1);
        return preview();
    }
    std::vector<std::string> names(const ImportCsvViewController& screen) {
        std::vector<std::string> out;
        for (const auto& i : screen.importedItems) out.push_back(i.name);
        return out;
    }
    // Reads the marks from the row configurators and not from the drawn cells. After a tap they
    // stay as they were until the delayed reload.
    static std::vector<bool> checkmarks(ImportCsvViewController& screen) {
        std::vector<bool> marks;
        for (const auto& r : screen.baseSections.at(0).rowConfigurators) marks.push_back(r->addCheckmarkImage());
        return marks;
    }
    // The row number has to exist, since at() throws otherwise, and the row has to be of the title
    // and subtitle kind. The reference names data held by the screen's section, so it is meant for
    // use while that section stands.
    static const TitleSubtitleTableViewCellData& rowData(ImportCsvViewController& screen, int r) {
        auto row = std::dynamic_pointer_cast<BaseTableViewCellConfigurator<TitleSubtitleTableViewCell>>(
            screen.baseSections.at(0).rowConfigurators.at(static_cast<std::size_t>(r)));
        return *row->viewData();
    }
    void tapImport(ImportCsvViewController& screen) {
        // A fatal assertion in a helper leaves only the helper: the calling test goes on, with the
        // failure recorded.
        ASSERT_TRUE(stage.host.tapBarItem(screen.navigationItem()->rightBarButtonItem()));
        // The import runs off the main thread; the sheet closes once it is written.
        ASSERT_TRUE(pumpUntil([&] { return !screen.isImporting(); }, 0.1));
        // Writing and closing are two steps: the flag falls when the import is done, and the clock
        // then has to move on for the sheet to be gone.
        stage.host.advance(1);
    }
    // Every saved item as "name | category | location | weight | notes".
    std::vector<std::string> inventory() {
        std::vector<std::string> out;
        for (const auto& e : all<Entry>()) {
            // The comparison with true skips items whose flag is unset as well as those where it
            // is false.
            if (e->shouldBeSaved() != true) continue;
            auto c = e->category();
            auto l = e->storageLocation();
            out.push_back(e->englishName().value_or("-") + " | " + (c ? c->englishName().value_or("-") : "-") + " | " +
                          (l ? l->name().value_or("-") : "-") + " | " +
                          (e->weight() ? fmt::format("{}", *e->weight()) : "-") + " | " + e->notes().value_or("-"));
        }
        // Sorted so that the expected lists do not depend on the order in which the store returns
        // its objects.
        std::sort(out.begin(), out.end());
        return out;
    }

    uitest::Stage stage;
    std::shared_ptr<plat::ui::ViewController> root = plat::ui::make<plat::ui::ViewController>();
};

TEST_F(CsvImportTest, TheQuestionLeadsToThePreviewOnTheFrontmostSheetAndCancelReadsNothing) {
    const std::string path = file("items.csv", "Socks,Clothes\nHat,Clothes\n");
    // An empty path has to be turned away before any alert is built, since the question itself
    // does not need the file's contents.
    CsvImportManager::shared().offerImport("");
    stage.host.advance(1);
    EXPECT_FALSE(stage.host.visibleAlert()) << "no path, no question";

    // A sheet on a sheet: the question and then the preview go on the last one.
    auto sheet = plat::ui::make<plat::ui::ViewController>();
    auto inner = plat::ui::make<plat::ui::ViewController>();
    root->present(sheet, false);
    stage.host.advance(1);
    sheet->present(inner, false);
    stage.host.advance(1);

    CsvImportManager::shared().offerImport(path);
    stage.host.advance(1);
    auto alert = stage.host.visibleAlert();
    ASSERT_TRUE(alert);
    // The presenter is compared with the innermost sheet, because a controller that already
    // presents another is not the place for a further one. Taking root or the first sheet would
    // fail here.
    EXPECT_EQ(alert->presentingViewController(), inner);
    EXPECT_EQ(alert->alertTitle().value_or(""), "Import items from CSV");
    EXPECT_EQ(alert->message().value_or(""),
              "This CSV file holds items. Do you want to add them to your inventory? You see them first and can "
              "leave out single items.");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title().value_or(""), "Cancel");
    EXPECT_EQ(alert->actions()[0]->style(), plat::ui::AlertActionStyle::cancel);
    EXPECT_EQ(alert->actions()[1]->title().value_or(""), "Import");
    EXPECT_EQ(alert->actions()[1]->style(), plat::ui::AlertActionStyle::defaultStyle);

    ASSERT_TRUE(stage.host.chooseAlertAction("Cancel"));
    stage.host.advance(1);
    // With the alert gone the inner sheet is on top again, so Cancel neither opened a preview nor
    // closed what was there before.
    EXPECT_EQ(CsvImportManager::topMostPresentedViewController(), inner);

    CsvImportManager::shared().offerImport(path);
    stage.host.advance(1);
    ASSERT_TRUE(stage.host.chooseAlertAction("Import"));
    stage.host.advance(1);
    // The file is read and parsed off the main thread.
    ASSERT_TRUE(pumpUntil([&] { return preview() != nullptr; }, 0.5));
    auto screen = preview();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->navigationController()->presentingViewController(), inner);
    EXPECT_EQ(names(*screen), (std::vector<std::string>{"Socks", "Hat"}));
    // Reading and parsing produce plain rows only; objects in the store are made by the Import
    // button of the preview.
    EXPECT_EQ(inventory(), std::vector<std::string>{}) << "nothing is stored before Import";
}

TEST_F(CsvImportTest, EachEncodingOfAFileShowsTheSameNames) {
    // The literal is split before the last "e" because e is a hex digit: written together, it
    // would be taken as part of the escape before it.
    const std::vector<std::string> expected = {"M\xC3\xBCsli",
                                               "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                                               "e"};
    // The same two names as plain UTF-8, as UTF-8 with a byte order mark and CRLF line ends, in
    // the Windows code page with one byte per accented letter, and as UTF-16 with its mark. A mark
    // left in the text would show up at the front of the first name, and a carriage return left
    // over would stay in a category.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"utf8.csv",
         "M\xC3\xBCsli,Food\nCr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
         "e,Food\n"},
        {"utf8-mark.csv",
         "\xEF\xBB\xBFM\xC3\xBCsli,Food\r\nCr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
         "e,Food\r\n"},
        // The quotes make "," fail, so this one is read with ";".
        {"cp1252.csv",
         "M\xFCsli;Food\n\"Cr\xE8me br\xFBl\xE9"
         "e\";Food\n"},
        {"utf16.csv", utf16le(u"M\u00FCsli,Food\nCr\u00E8me br\u00FBl\u00E9e,Food\n")},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // Skips the question and starts at the reading step, which works in the background; hence
        // the wait for the preview on the next line.
        CsvImportManager::shared().readAndParse(file(name, bytes));
        ASSERT_TRUE(pumpUntil([&] { return preview() != nullptr; }, 0.5));
        auto screen = preview();
        ASSERT_TRUE(screen);
        EXPECT_EQ(names(*screen), expected);
        // Each sheet is closed before the next file is read. Otherwise the wait in the next round
        // would be met at once by the old preview, and its names would be compared instead of the
        // new ones.
        screen->onCloseButtonTapped();
        stage.host.advance(1);
        ASSERT_FALSE(preview());
    }
}

TEST_F(CsvImportTest, BadFilesAreLoggedSaidAndStoreNothing) {
    // An item from before the imports, so that the final comparison shows both that nothing was
    // added and that existing data was left alone.
    auto hat = savedItem("Hat", savedCategory("Clothes", 1));
    save();
    const std::string large = file("large.csv", "Socks,Clothes\n");
    // Grows the file to one byte over the limit without building that much text in memory. The
    // added bytes are zeros, yet the expected message speaks of the size and not of the format, so
    // the size has to be judged before the content.
    fs::resize_file(large, CsvImportManager::kMaxFileBytes + 1);
    // The length is given because the literal contains zero bytes: 8 bytes of signature, 4 of
    // length and 4 letters make 16. Without it the string would end at the first zero, after 8
    // bytes, and the check for NUL would not be reached.
    const std::string binary = file("photo.csv", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const std::string unclosed = file("broken.csv", "Socks,Clothes\n\"Hat,Clothes\n");
    // The mark at the front promises UTF-8, and the byte FF cannot occur in it. The promise rules
    // out falling back to a one-byte encoding, in which FF would be a letter.
    const std::string mixed = file("mixed.csv", "\xEF\xBB\xBFSocks,Clothes\n\xFF\n");
    // Cells far beyond any item table's: a name, category or storage location over 4 KiB, a note
    // over 256 KiB.
    const std::string longName = file("long-name.csv", "Socks,Clothes\n" + std::string(1 << 20, 'n') + ",Clothes\n");
    // One byte over 4 KiB, which is 4096, so this checks the limit at its edge.
    const std::string longCategory = file("long-category.csv", "Socks," + std::string(4097, 'c') + "\n");
    const std::string longPlace = file("long-place.csv", "Socks,Clothes,\"" + std::string(5000, 'p') + "\"\n");
    // 300 KiB is over the 256 KiB for notes. The note is the fifth cell, and the four before it
    // are all valid, so the error has to name cell 5.
    const std::string longNote =
        file("long-note.csv", "Socks,Clothes,Drawer,40," + std::string(300 * 1024, 'o') + "\n");
    // A folder passes every check that looks only at the name, and the link below points to a
    // readable table. Both still have to be refused when the file is opened, with the same message
    // as a missing file.
    fs::create_directories(plat::rt::paths::tmp() / "Inbox" / "folder.csv");
    fs::create_symlink(file("real.csv", "Socks,Clothes\n"), plat::rt::paths::tmp() / "Inbox" / "link.csv");
    struct Case {
        std::string path;
        std::string logged;  // the start of the error line
        std::string why;     // the alert's message
    };
    const std::string notTable = "It is not a table of items in CSV text. Nothing was imported.";
    const std::string unreadable = "The file could not be opened. Nothing was imported.";
    // A small file with one cell too long is no large file: the person hears which it is.
    const std::string cellTooLong = "One cell of the table is too long for a name or a note. Nothing was imported.";
    // The start of the log line tells the two stages apart: "error " without a colon comes from
    // opening, measuring and decoding the file, "error: " with a colon from taking the table
    // apart. The cell and row numbers count from 1. The long name stands in row 2 because a good
    // row precedes it, and its 1048576 bytes are 1 << 20.
    const std::vector<Case> cases = {
        {large, "error ", "The file is too large. Nothing was imported."},
        {longName, "error: cell 1 of row 2 holds 1048576 bytes", cellTooLong},
        {longCategory, "error: cell 2 of row 1", cellTooLong},
        {longPlace, "error: cell 3 of row 1", cellTooLong},
        {longNote, "error: cell 5 of row 1", cellTooLong},
        {binary, "error the file holds a NUL", notTable},
        {unclosed, "error: ", notTable},
        {mixed, "error the text is marked as UTF-8", notTable},
        {(plat::rt::paths::tmp() / "Inbox" / "folder.csv").string(), "error ", unreadable},
        {(plat::rt::paths::tmp() / "Inbox" / "link.csv").string(), "error ", unreadable},
        {(plat::rt::paths::tmp() / "Inbox" / "missing.csv").string(), "error ", unreadable},
    };
    // Taken once before the loop and compared once after it, so anything left behind by any of the
    // files shows up in the end.
    const auto before = census();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A new capture for each file, so that the error line of an earlier case cannot satisfy a
        // later one.
        testing_support::LogCapture capture;
        CsvImportManager::shared().offerImport(c.path);
        stage.host.advance(1);
        ASSERT_TRUE(stage.host.chooseAlertAction("Import"));
        stage.host.advance(1);
        // The question was closed by the step above, so an alert that is visible now can only be
        // the one about the failure, which follows from work off the main thread.
        ASSERT_TRUE(pumpUntil([&] { return stage.host.visibleAlert() != nullptr; }, 0.5));
        stage.host.advance(1);
        auto alert = stage.host.visibleAlert();
        EXPECT_EQ(alert->alertTitle().value_or(""), "This file could not be read");
        EXPECT_EQ(alert->message().value_or(""), c.why);
        ASSERT_TRUE(stage.host.chooseAlertAction("OK"));
        stage.host.advance(1);
        // Checked only after OK, since until then the alert itself lies on top.
        EXPECT_EQ(CsvImportManager::topMostPresentedViewController(), root) << "no preview";
        const auto records = capture.records();
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) {
            return r.message.starts_with(c.logged) && r.level == spdlog::level::err;
        }));
    }
    EXPECT_EQ(census(), before);
    EXPECT_EQ(inventory(), std::vector<std::string>{"Hat | Clothes | - | - | -"});
    EXPECT_TRUE(hat->shouldBeSaved());
}

// The disk refuses the import's write: the sheet closes, the person is told why and that nothing
// was imported, and nothing of the file is stored once there is room again.
TEST_F(CsvImportTest, AnImportTheDiskRefusesIsSaidAndStoresNothing) {
    // The disk has to stand before the store is opened: the helper is reset and opened again so
    // that the new store's writes pass through it. An already open store would go on writing past
    // it.
    testing_support::FullDisk disk;
    helper().resetForTesting();
    openStore();  // writing through the disk from now on
    auto presenter = std::make_shared<RecordingSyncPresenter>();
    KITSyncPresenter::install(presenter);
    // A shared_ptr runs its deleter even when it holds null, so this serves as a scope guard. The
    // presenter is taken out again on each way out of the test, including a fatal assertion.
    std::shared_ptr<void> uninstall(nullptr, [](void*) { KITSyncPresenter::install(nullptr); });
    savedItem("Hat", savedCategory("Clothes", 1));
    save();

    auto screen = open("Socks,Clothes\nTent,Camping,Garage,2500,Four persons\n");
    ASSERT_TRUE(screen);
    // Filled only now, after the category and item were saved and the preview opened, so the
    // import's own write is the one that meets the full disk.
    disk.setFull(true);
    tapImport(*screen);
    EXPECT_FALSE(preview());
    // Makes sure the failure really came from the disk; without a refused write the alert below
    // would prove nothing about this case.
    EXPECT_GT(disk.refusedWrites(), 0);
    EXPECT_EQ(presenter->whats(), std::vector<std::string>{"alert Not Saved / The device's storage is full.\n"
                                                           "Nothing was imported."});
    // There has to be room again before the store is reopened. The restart then shows what reached
    // the file, not what the old context still held in memory.
    disk.setFull(false);
    restart();
    EXPECT_EQ(inventory(), std::vector<std::string>{"Hat | Clothes | - | - | -"});
}

TEST_F(CsvImportTest, ThePreviewShowsEachRowWithItsDetailsAndTheWeightHintOnlyWithWeights) {
    // The four rows cover a full one, one with every optional cell empty, one with an empty
    // category and no weight, and one without a note. The blanks around "Clothes" must not reach
    // the subtitle.
    auto screen =
        open("Socks, Clothes ,Bag,152.6,wool\nTXT_CANCEL,Clothes,,,\nTent,,Garage\nStove,Kitchen,Shed,1234.5\n");
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->navigationItem()->title(), "Import");
    EXPECT_TRUE(screen->isModalInPresentation());
    auto left = screen->navigationItem()->leftBarButtonItem();
    auto right = screen->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->systemItem(), plat::ui::BarButtonSystemItem::cancel);
    EXPECT_EQ(right->title(), "Import");
    EXPECT_EQ(right->style(), plat::ui::BarButtonItemStyle::done);
    EXPECT_EQ(screen->headerText,
              "These items will be imported. Tap an item to leave it out.\nPlease note: weights are in grams!");

    ASSERT_EQ(screen->tableView()->numberOfSections(), 1);
    ASSERT_EQ(screen->tableView()->numberOfRows(0), 4);
    struct Shown {
        std::string title, subtitle;
    };
    // Weights appear without decimals: 152.6 becomes 153, while 1234.5 lies halfway and goes to
    // its even neighbour, 1,234. The category line is shown even when it is empty, unlike the
    // location and note lines.
    const std::vector<Shown> shown = {
        {"Socks", "Category: Clothes\nStorage location: Bag\nWeight: 153\nNote: wool"},
        // A name that is a text key shows the text; empty location and note add no line.
        {"Cancel", "Category: Clothes"},
        {"Tent", "Category: \nStorage location: Garage"},
        {"Stove", "Category: Kitchen\nStorage location: Shed\nWeight: 1,234"},
    };
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        const auto& data = rowData(*screen, r);
        EXPECT_EQ(data.title.value_or(""), shown[static_cast<std::size_t>(r)].title);
        EXPECT_EQ(data.subtitle.value_or(""), shown[static_cast<std::size_t>(r)].subtitle);
        const auto& config = *screen->baseSections[0].rowConfigurators[static_cast<std::size_t>(r)];
        EXPECT_TRUE(config.selectable());
        EXPECT_FALSE(config.deletable());
        EXPECT_FALSE(config.addDisclosureImage());
        EXPECT_FALSE(config.accessoryType());
    }
    EXPECT_EQ(checkmarks(*screen), (std::vector<bool>{true, true, true, true}));
    // The first preview is closed because open() returns whatever import screen is on top, and the
    // header checked below has to be that of the new one.
    screen->onCloseButtonTapped();
    stage.host.advance(1);

    // Without weights only the first sentence; in the dark mode the header is white.
    ColorSchemeManager::shared().setColorMode(KITColorMode::dark);
    // The weight cell exists but is empty, which counts as no weight: one such row is not enough
    // to bring up the hint about grams.
    auto light = open("Socks,Clothes,Bag,,wool");
    ASSERT_TRUE(light);
    EXPECT_EQ(light->headerText, "These items will be imported. Tap an item to leave it out.");
    EXPECT_EQ(light->headerTextColor, plat::ui::Color::whiteColor());
}

// Each detail is a line of its own, and the row is as high as its title and every line: none is cut
// or drawn over another.
TEST_F(CsvImportTest, APreviewRowIsAsHighAsItsTitleAndEachDetailLine) {
    auto screen = open("Trail mix,Hiking food,Pantry,250,salty\nSocks,Clothes\nTent,Outdoor,Garage\n");
    ASSERT_TRUE(screen);
    stage.host.advance(1);
    // Category, location, weight and note make 4 lines for the first row, the category alone makes
    // 1, and category with location makes 2.
    const std::vector<int> detailLines = {4, 1, 2};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        auto cell = std::dynamic_pointer_cast<TitleSubtitleTableViewCell>(screen->tableView()->cellForRow({0, r}));
        ASSERT_TRUE(cell);
        // Frames are valid only after a layout pass, so it is forced before anything is measured.
        cell->layoutIfNeeded();
        const auto& title = *cell->titleLabel;
        const auto& subtitle = *cell->subtitleLabel;
        const double lineHeight = subtitle.font().lineHeight();
        EXPECT_NEAR(subtitle.frame().height(), detailLines[static_cast<std::size_t>(r)] * lineHeight, 0.5);
        EXPECT_GE(subtitle.frame().minY(), title.frame().maxY());
        EXPECT_GE(title.frame().height(), title.font().lineHeight() - 0.5);
        // The row holds both labels with its margins.
        const double rowHeight = screen->tableView()->rectForRow({0, r}).height();
        EXPECT_GE(rowHeight, title.frame().height() + 2 + subtitle.frame().height() + 2 * 17 - 0.5);
        // The subtitle's frame is given in the coordinates of the view around it. It has to be
        // converted to those of the cell before its lower edge can be compared with the row
        // height.
        EXPECT_LE(cell->titleSurroundingView->convertRectTo(subtitle.frame(), cell.get()).maxY(), rowHeight);
    }
}

TEST_F(CsvImportTest, ATapTakesTheCheckmarkAwayAfterAMomentAndASecondBringsItBack) {
    auto screen = open("Socks,Clothes\nHat,Clothes\n");
    ASSERT_TRUE(screen);
    ASSERT_TRUE(stage.host.tapRow(screen->tableView(), {0, 1}));
    // The row is left out at once, by its id; only the drawing waits. An import started during the
    // delay would therefore already go by the new choice.
    EXPECT_EQ(screen->excludedUuids, std::vector<std::string>{screen->importedItems[1].id});
    stage.host.advance(ImportCsvViewController::kReloadDelay / 2);
    EXPECT_EQ(checkmarks(*screen), (std::vector<bool>{true, true})) << "not yet";
    // Together with the half before it this makes one and a half delays, safely past the reload.
    stage.host.advance(ImportCsvViewController::kReloadDelay);
    EXPECT_EQ(checkmarks(*screen), (std::vector<bool>{true, false}));
    ASSERT_TRUE(stage.host.tapRow(screen->tableView(), {0, 1}));
    stage.host.advance(1);
    EXPECT_EQ(checkmarks(*screen), (std::vector<bool>{true, true}));
    EXPECT_TRUE(screen->excludedUuids.empty());
}

TEST_F(CsvImportTest, CancelClosesAndStoresNothing) {
    savedCategory("Clothes", 1);
    save();
    const auto before = census();
    // The rows name a new location and a new category, so a preview that made objects early would
    // change the census.
    auto screen = open("Socks,Clothes,Bag,1\nHat,Hats\n");
    ASSERT_TRUE(screen);
    ASSERT_TRUE(stage.host.tapBarItem(screen->navigationItem()->leftBarButtonItem()));
    stage.host.advance(1);
    EXPECT_FALSE(preview());
    EXPECT_EQ(census(), before);
    // The census could miss objects that were changed but not saved, so the context must have
    // nothing pending either.
    EXPECT_FALSE(ctx()->hasChanges());
}

class CloseRecorder : public ImportCsvViewControllerDelegate {
public:
    void importCsvViewControllerDidClose(ImportCsvViewController&) override { ++closes; }
    int closes = 0;
};

TEST_F(CsvImportTest, WithADelegateCancelOnlyTellsIt) {
    auto screen = open("Socks,Clothes\n");
    ASSERT_TRUE(screen);
    auto recorder = std::make_shared<CloseRecorder>();
    screen->delegate = recorder;
    screen->onCloseButtonTapped();
    stage.host.advance(1);
    EXPECT_EQ(recorder->closes, 1);
    // With a delegate set the screen does not dismiss itself. Whoever sets one takes over closing
    // the sheet.
    EXPECT_EQ(preview(), screen);
}

TEST_F(CsvImportTest, ImportAddsWhatIsMissingLeavesWhatExistsAndSavesOnce) {
    // The highest numbers are placed on purpose: categories reach 4 with sort order 9, locations
    // reach 3. New objects have to continue from there, each count by itself.
    auto clothes = savedCategory("Clothes", 4);
    clothes->setSortOrder(9);
    // A category without a name: an empty cell must not put items into it.
    savedCategory("", 2)->setSortOrder(1);
    auto drawer = location("Drawer");
    drawer->setIntID(3);
    drawer->setSortOrder(3);
    auto socks = savedItem("Socks", clothes);
    socks->setWeight(200.0);
    socks->setNotes("old");
    socks->setStorageLocation(drawer);
    save();
    // Read before the import, as the new items are expected to be numbered from here on without a
    // gap.
    const std::int64_t highestItem = *socks->intID();

    // Hat goes into the existing Clothes. "socks" matches Socks whatever the case, so its new
    // weight, place and note are dropped. Boots makes Shoes, and the line after it then finds the
    // item just made. Tent has no category and is skipped. Stove makes Kitchen and Bag, and Pot
    // finds both again through "bag". With Lamp tapped out, five items are new.
    auto screen = open(
        "Hat,Clothes\n"
        "socks,clothes,Bag,5,new\n"
        "Boots,Shoes,,100\n"
        "BOOTS,shoes,Cupboard,7,again\n"
        "M\xC3\xBCtze,Kleidung\n"
        "Tent,,Garage,1\n"
        "Lamp,Clothes\n"
        "Stove,Kitchen,Bag,-3\n"
        "Pot,Kitchen,bag,0,steel\n");
    ASSERT_TRUE(screen);
    ASSERT_TRUE(stage.host.tapRow(screen->tableView(), {0, 6}));  // Lamp
    stage.host.advance(1);
    // Cleared after the set-up and the tap, so the calls checked below are those of the import
    // alone.
    services.log->clear();
    tapImport(*screen);
    EXPECT_FALSE(preview()) << "Import closes the preview";
    EXPECT_EQ(services.calls(), std::vector<std::string>{}) << "nothing is announced";
    EXPECT_FALSE(ctx()->hasChanges()) << "all of it saved";

    restart();
    // Read back after a restart, so these are saved values. Items without a location cell got the
    // default location, and the weights 0 and -3 are kept as numbers and not taken for missing.
    EXPECT_EQ(inventory(), (std::vector<std::string>{
                               "Boots | Shoes | (No storage location) | 100 | -",
                               "Hat | Clothes | (No storage location) | - | -",
                               "M\xC3\xBCtze | Kleidung | (No storage location) | - | -",
                               "Pot | Kitchen | Bag | 0 | steel",
                               "Socks | Clothes | Drawer | 200 | old",
                               "Stove | Kitchen | Bag | -3 | -",
                           }));
    // New objects count up from the highest numbers there were.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> categories;
    for (const auto& c : all<KITCategory>())
        categories[c->englishName().value_or("-")] = {*c->intID(), *c->sortOrder()};
    // Shoes, Kleidung and Kitchen take 5, 6 and 7 after the highest number 4, and sort orders 10,
    // 11 and 12 after 9. They follow the order of the rows that first needed them. The nameless
    // category keeps 2 and 1.
    EXPECT_EQ(categories,
              (std::map<std::string, std::pair<std::int64_t, std::int64_t>>{
                  {"", {2, 1}}, {"Clothes", {4, 9}}, {"Shoes", {5, 10}}, {"Kleidung", {6, 11}}, {"Kitchen", {7, 12}}}));
    std::vector<std::int64_t> itemNumbers;
    for (const auto& e : all<Entry>()) itemNumbers.push_back(e->intID().value_or(-1));
    std::sort(itemNumbers.begin(), itemNumbers.end());
    std::vector<std::int64_t> expectedNumbers = {highestItem};
    // Five new items: Hat, Boots, the cap in Kleidung, Stove and Pot. Skipped rows must not use up
    // a number.
    for (int n = 1; n <= 5; ++n) expectedNumbers.push_back(highestItem + n);
    EXPECT_EQ(itemNumbers, expectedNumbers);
    for (const auto& l : all<KITStorageLocation>())
        if (l->name() == "Bag") {
            // Drawer has 3, and the default location made along with Hat takes 4, which leaves 5
            // for Bag.
            EXPECT_EQ(l->intID(), 5) << "after the default location the first item made";
        }
    for (const auto& l : all<KITStorageLocation>()) EXPECT_NE(l->name(), "Garage") << "a skipped row makes nothing";
}

TEST_F(CsvImportTest, ANameThatIsATextKeyIsStoredAsTypedAndNoCellIsAFormat) {
    // The preview passes names and categories through text look-up and number formatting code, so
    // both kinds of placeholder are tried there. The translated title is for display only; the
    // store has to keep the key itself.
    auto screen = open("TXT_CANCEL,Clothes\n%s %d {} %@,{0}\n");
    ASSERT_TRUE(screen);
    EXPECT_EQ(rowData(*screen, 0).title.value_or(""), "Cancel");
    EXPECT_EQ(rowData(*screen, 1).title.value_or(""), "%s %d {} %@");
    EXPECT_EQ(rowData(*screen, 1).subtitle.value_or(""), "Category: {0}");
    tapImport(*screen);
    EXPECT_EQ(inventory(), (std::vector<std::string>{"%s %d {} %@ | {0} | (No storage location) | - | -",
                                                     "TXT_CANCEL | Clothes | (No storage location) | - | -"}));
}

TEST_F(CsvImportTest, AnEmptyPreviewImportsNothingAndCloses) {
    const auto before = census();
    // Commas read this file without an error but leave one field per row, so every row is dropped.
    // The sheet still opens, with no rows, and its Import button has to work.
    auto screen = open("Socks;Clothes\nHat;Clothes\n");
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 0);
    tapImport(*screen);
    EXPECT_FALSE(preview());
    EXPECT_EQ(census(), before);
}

TEST_F(CsvImportTest, ALargeImportRunsOffTheMainThreadUnderTheActivityDisplay) {
    std::string text;
    constexpr int kRows = 3000;
    // Each name occurs once, while the categories repeat every 40 rows and the locations every 90.
    // The import therefore has to find again what it made itself: 3000 rows may add only 40
    // categories.
    for (int i = 0; i < kRows; ++i)
        text += fmt::format("Gear {},Group {},Place {},{},note {}\n", i, i % 40, i % 90, i % 700, i);
    auto screen = open(text);
    ASSERT_TRUE(screen);
    // The view is held separately, since the display is looked up by it again after the sheet has
    // closed.
    const auto sheet = screen->navigationController()->view();
    const auto before = census();

    // Where the import's changes leave their context, and whether the page's tasks ran meanwhile.
    std::mutex mutex;
    std::vector<bool> savedOnMain;
    auto token = plat::rt::NotificationCenter::defaultCenter().addObserver(
        plat::store::kContextDidSaveNotification, [&](const plat::rt::Notification& n) {
            const auto* changes = n.info<plat::store::ChangeSet>(plat::store::kChangesKey);
            // Saves that insert nothing are passed over; only those that carry new objects say
            // where the import was written.
            if (!changes || changes->inserted.empty()) return;
            std::lock_guard lock(mutex);
            savedOnMain.push_back(plat::rt::MainQueue::isMainThread());
        });
    // A task of the page waiting when Import is tapped runs while the import is still under way.
    std::optional<bool> importingWhenTheTaskRan, displayWhenTheTaskRan;
    // Queued before the tap, so it is already waiting when the import starts. It gets its turn
    // only if the tap returns to the main queue instead of doing the work there. It refers to
    // local variables, which outlive it because the test pumps the queue below.
    plat::rt::MainQueue::shared().async([&] {
        importingWhenTheTaskRan = screen->isImporting();
        displayWhenTheTaskRan = plat::ui::ProgressDisplay::forView(sheet) != nullptr;
        // A second tap on Import meanwhile starts nothing more.
        screen->onImportButtonTapped();
    });
    ASSERT_TRUE(stage.host.tapBarItem(screen->navigationItem()->rightBarButtonItem()));
    ASSERT_TRUE(pumpUntil([&] { return !screen->isImporting(); }, 0.1));
    stage.host.advance(1);
    // The optional starts out empty, so this also fails if the task did not run at all.
    EXPECT_EQ(importingWhenTheTaskRan, true);
    EXPECT_EQ(displayWhenTheTaskRan, true) << "the activity display covers the sheet while it imports";
    EXPECT_FALSE(plat::ui::ProgressDisplay::forView(sheet));
    EXPECT_FALSE(preview()) << "the sheet closes once the items are written";
    {
        std::lock_guard lock(mutex);
        // Needed before the count: an empty list would also hold no save on the main thread and
        // would pass without having shown anything.
        ASSERT_FALSE(savedOnMain.empty());
        EXPECT_EQ(std::count(savedOnMain.begin(), savedOnMain.end(), true), 0)
            << "the changes leave for the store file off the main thread";
    }
    // Observing ends here, so that later saves cannot reach the list and the mutex of this test.
    token.reset();

    restart();
    std::size_t imported = 0;
    for (const auto& e : all<Entry>())
        if (e->englishName().value_or("").starts_with("Gear ")) ++imported;
    EXPECT_EQ(imported, static_cast<std::size_t>(kRows)) << "every row once, the second tap made nothing";
    // i % 40 runs from 0 to 39, which makes 40 groups on top of what the store held before.
    EXPECT_EQ(all<KITCategory>().size(), before.at("categories") + 40);
}

// --- The indexes against the data-access objects ---------------------------------------------------

class CsvIndexTest : public ArchiveTest {
protected:
    // A store with what look-ups trip over: hidden and unsaved twins, names that fold alike,
    // categories sharing or lacking a number, an item in a hidden category, numbers out of order.
    void tangledStore() {
        auto clothes = savedCategory("Clothes", 10);
        clothes->setSortOrder(40);
        auto hiddenGear = savedCategory("Gear", 11);
        hiddenGear->setHidden(true);
        auto unsavedFood = savedCategory("Food", 12);
        unsavedFood->setShouldBeSaved(false);
        auto cafe = savedCategory("Cafe", 13);
        auto cafeAccent = savedCategory("Caf\xC3\xA9", 14);
        auto twin = savedCategory("Twin", 10);  // shares Clothes' number
        auto numberless = savedCategory("Loose", 15);
        // Item look-ups go by category number, and a category without one is asked for as 0.
        numberless->setIntID(std::nullopt);
        auto german = savedCategory("Bags", 16, std::string("Taschen"));
        german->setSortOrder(7);

        auto bag = location("Bag");
        bag->setIntID(30);
        bag->setSortOrder(2);
        auto hiddenLoc = location("Shed");
        hiddenLoc->setShouldBeSaved(false);
        // The accent is a separate combining character after the e. The look-ups below ask for
        // this name in the composed form as well.
        location("Garde\xCC\x81rob");  // decomposed accent

        // Numbered by hand, so that two stores built so are alike.
        auto numbered = [&](const std::string& name, const KITCategoryPtr& c, std::int64_t n) {
            auto e = savedItem(name, c);
            e->setIntID(n);
            return e;
        };
        numbered("Socks", clothes, 1);
        numbered("Shirt", twin, 2);
        numbered("Rope", clothes, 3)->setHidden(true);
        numbered("Torch", hiddenGear, 4);
        numbered("Cup", cafe, 5)->setShouldBeSaved(false);
        numbered("Scarf", numberless, 6);
        // Far above the others, so the next item number has to come from the highest value, 901,
        // and not from the count of items.
        numbered("Anchor", german, 900);
        save();
    }

    // Each row aims at one of the tangles: another case or accent, a hidden or unsaved twin, a
    // number shared by two categories, or none. Scarf comes twice for the category without a
    // number. Anchor names one category by its German and then its English name, so the outcome
    // may depend on the language. The last rows check that an item and a category made a moment
    // ago are found again, and that empty cells count as absent.
    const std::vector<CsvItemImport> rows = {
        row("socks", "clothes", "bag", 1.0),
        row("Shirt", "Clothes"),
        row("shirt", "TWIN"),
        row("rope", "Clothes", "Shed"),
        row("Torch", "gear"),
        row("Cup", "Cafe"),
        row("Cup", "caf\xC3\xA9"),
        row("Cup", "CAFE", "garde\xCC\x81rob"),
        row("Scarf", "Loose"),
        row("Scarf", "Loose"),
        row("Kettle", "Food", "Shed", 2.0, "n"),
        row("Anchor", "Taschen"),
        row("Anchor", "bags"),
        row("stove", "Kitchen", "Bag"),
        row("Stove", "kitchen", "BAG"),
        row("Pan", "", "Bag"),
        row("Pan", "Kitchen", "", -1.0, ""),
    };

    // The import as the data-access calls alone would do it.
    void importWithDaos() {
        // Serves as the yardstick: each row looks up the store anew through the data-access
        // objects, so it also sees what earlier rows made. The order of the steps matters for the
        // numbers and has to match that of the import.
        for (const auto& item : rows) {
            if (item.category.empty()) continue;
            KITCategoryPtr category = CategoryDAO::findVisibleCategoryByLocalizedName(item.category);
            if (!category) category = CategoryDAO::createCategory(item.category);
            if (!category) continue;
            // An item already there ends the row before its location is looked at, so a skipped
            // row makes no location.
            if (EntryDAO::findVisibleEntryByLocalizedName(item.name, category->intID().value_or(0))) continue;
            EntryPtr entry = EntryDAO::createEntry(item.name, category, std::nullopt);
            // The item is made before its location. The first item also brings the default
            // location into being, so making them the other way round would swap the numbers of
            // the two.
            if (item.storageLocation && !item.storageLocation->empty()) {
                auto l = KITStorageLocationDAO::findStorageLocationByName(*item.storageLocation);
                if (!l) l = KITStorageLocationDAO::createStorageLocation(*item.storageLocation);
                entry->setStorageLocation(l);
            }
            if (item.weight) entry->setWeight(item.weight);
            if (item.note && !item.note->empty()) entry->setNotes(item.note);
        }
        save();
    }
    void importWithScreen() {
        // The screen is built from the rows directly, without a sheet or a tap. The caller dumps
        // the store right after importItems() returns, so the work has to be complete by then.
        auto screen = plat::ui::make<ImportCsvViewController>(rows);
        screen->importItems();
    }

    // Every object with what tells it apart, uuids left out (new ones are random).
    std::vector<std::string> dump() {
        std::vector<std::string> out;
        // Unset values print as "-", so a missing number or flag stays distinct from 0 or false in
        // the comparison.
        auto opt = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
        for (const auto& c : all<KITCategory>())
            out.push_back(fmt::format("C {} {} {} {} {} {}", opt(c->englishName()), opt(c->germanName()),
                                      opt(c->intID()), opt(c->sortOrder()), opt(c->hidden()), opt(c->shouldBeSaved())));
        for (const auto& l : all<KITStorageLocation>())
            out.push_back(fmt::format("L {} {} {} {}", opt(l->name()), opt(l->intID()), opt(l->sortOrder()),
                                      opt(l->shouldBeSaved())));
        for (const auto& e : all<Entry>()) {
            auto c = e->category();
            auto l = e->storageLocation();
            // The category appears with name and number, because two of them share number 10 and
            // one has none; either alone could hide an item filed in the wrong place.
            out.push_back(fmt::format("E {} {} {}/{} {} {} {} {}", opt(e->englishName()), opt(e->intID()),
                                      c ? opt(c->englishName()) : "-", c ? opt(c->intID()) : "-",
                                      l ? opt(l->name()) : "-", opt(e->weight()), opt(e->notes()), opt(e->hidden())));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(CsvIndexTest, TheImportEndsAsTheDataAccessCallsEndInEveryLanguage) {
    for (KITLanguage language : {KITLanguage::english, KITLanguage::german}) {
        SCOPED_TRACE(static_cast<int>(language));
        // Set before the store is filled and searched, since the look-ups go by the names of the
        // current language.
        KITLanguageManager::setSharedForTesting(language);
        clearStore();
        tangledStore();
        importWithDaos();
        const auto expected = dump();
        // The second run starts from an emptied store built the same way, so any difference
        // between the dumps comes from the import and not from what the first run left.
        clearStore();
        tangledStore();
        importWithScreen();
        EXPECT_EQ(dump(), expected);
    }
}

TEST_F(CsvIndexTest, EachLookUpAnswersTheSameObjectAsItsDataAccessCall) {
    tangledStore();
    // Made after the store is filled, so that both sides of each comparison below answer about the
    // same contents.
    CsvImportIndex index;
    // The results are compared as pointers: where several categories fold to the same name, the
    // index has to pick the very same one as the call, and null where the call finds none.
    for (const std::string name :
         {"clothes", "Gear", "Food", "cafe", "CAF\xC3\x89", "Twin", "Loose", "Bags", "Taschen", "none", ""})
        EXPECT_EQ(index.visibleCategory(name), CategoryDAO::findVisibleCategoryByLocalizedName(name)) << name;
    for (const std::string name : {"bag", "Shed", "garde\xCC\x81rob", "Gard\xC3\xA9rob", "none"})
        EXPECT_EQ(index.location(name), KITStorageLocationDAO::findStorageLocationByName(name)) << name;
    // 0 stands for the category without a number, 10 for the two that share one, 11 for the hidden
    // and 12 for the unsaved one. Each item is tried with every number, so wrong pairs have to
    // fail on both sides too.
    for (const std::int64_t number : {0, 10, 11, 12, 13, 15, 16})
        for (const std::string name : {"socks", "Shirt", "Rope", "Torch", "Cup", "Scarf", "anchor"})
            EXPECT_EQ(index.visibleEntry(name, number), EntryDAO::findVisibleEntryByLocalizedName(name, number))
                << name << " in " << number;
    // What it makes is numbered as the calls number it and found next time, by it and by the calls alike.
    const std::int64_t nextCategory = CategoryDAO::highestValue("intID") + 1;
    const std::int64_t nextCategoryOrder = CategoryDAO::highestValue("sortOrder") + 1;
    const std::int64_t nextItem = EntryDAO::highestIntID() + 1;
    auto kitchen = index.createCategory("Kitchen");
    auto pan = index.createEntry("Pan", kitchen);
    // The first item made also made the default location.
    const std::int64_t nextLocation = KITStorageLocationDAO::highestValue("intID") + 1;
    const std::int64_t nextLocationOrder = KITStorageLocationDAO::highestValue("sortOrder") + 1;
    auto hook = index.createLocation("Hook");
    EXPECT_EQ(index.visibleCategory("KITCHEN"), CategoryDAO::findVisibleCategoryByLocalizedName("KITCHEN"));
    EXPECT_EQ(index.visibleEntry("pan", *kitchen->intID()),
              EntryDAO::findVisibleEntryByLocalizedName("pan", *kitchen->intID()));
    // The agreement above would also hold if both found nothing, so the item just made is asked
    // for by identity.
    EXPECT_EQ(index.visibleEntry("pan", *kitchen->intID()), pan);
    EXPECT_EQ(index.location("hook"), hook);
    EXPECT_EQ(kitchen->intID(), nextCategory);
    EXPECT_EQ(kitchen->sortOrder(), nextCategoryOrder);
    EXPECT_EQ(pan->intID(), nextItem);
    EXPECT_EQ(hook->intID(), nextLocation);
    EXPECT_EQ(hook->sortOrder(), nextLocationOrder);
    // Fixed numbers besides the computed ones: Bags holds the highest category number, 16, and
    // Anchor the highest item number, 900. A mistake shared by the index and highestValue() would
    // show here.
    EXPECT_EQ(nextCategory, 17);
    EXPECT_EQ(nextItem, 901);
}

}  // namespace
}  // namespace archivetest
