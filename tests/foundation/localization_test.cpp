/*
 * Checks the text lookup in three layers: the parser that turns PO text into a key-to-text map,
 * the tables that pick a language and look keys up, and the free functions that callers use.
 * Parser tests compare the whole map, so an entry too many fails just as a missing one does. Table
 * tests read the shipped texts or files written into a temporary folder. The last group goes
 * through process-wide state: the LANGUAGE variable, set during static initialisation before the
 * first lookup, and localizationTableName, which a test that changes it must put back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/localization.h"
#include "foundation/po_file.h"
#include "foundation/text_tables.h"
#include "platform/runtime/bundle.h"

namespace fs = std::filesystem;
using foundation::parsePo;
using foundation::TextTables;

namespace {

using Map = std::unordered_map<std::string, std::string>;

// The process's tables follow the environment when first used; run this binary's in German.
const bool kGermanTexts = [] { return setenv("LANGUAGE", "de", 1) == 0; }();

TEST(PoFile, ReadsEntriesJoinsLinesAndDecodesEscapes) {
    // The doubled backslashes put PO escapes into the text: \\n reaches the parser as a backslash
    // and an n, while a plain \n ends a line of the file.
    const char* text =
        "# translator comment\n"
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\n"
        "#: somewhere.cpp:12\n"
        "#, c-format\n"
        "msgid \"TXT_LINES\"\n"
        "msgstr \"\"\n"
        "\"first line\\n\"\n"
        "\"second\\tcolumn \\\"quoted\\\" back\\\\slash\"\n"
        "\n"
        "msgid \"TXT_PLAIN\"\n"
        "msgstr \"Plain\"\n"
        "msgid \"TXT_NO_BLANK_LINE_BEFORE\"\n"
        "msgstr \"Still read\"\n";
    // The header, whose msgid is empty, gives no entry. TXT_LINES starts from an empty msgstr and
    // gains its two quoted lines joined with nothing between them; the line break in the result
    // comes from the escape alone.
    EXPECT_EQ(parsePo(text), (Map{{"TXT_LINES", "first line\nsecond\tcolumn \"quoted\" back\\slash"},
                                  {"TXT_PLAIN", "Plain"},
                                  {"TXT_NO_BLANK_LINE_BEFORE", "Still read"}}));
}

TEST(PoFile, LeavesOutEntriesThatAreNotPlainTranslations) {
    // An entry with a context or an empty msgstr is dropped, and "#~" lines count as comments. A
    // plural entry keeps msgstr[0] under its singular msgid, and the first of two equal ids wins.
    const char* text =
        "msgctxt \"menu\"\n"
        "msgid \"TXT_WITH_CONTEXT\"\n"
        "msgstr \"Context\"\n"
        "\n"
        "msgid \"TXT_UNTRANSLATED\"\n"
        "msgstr \"\"\n"
        "\n"
        "msgid \"TXT_ITEM\"\n"
        "msgid_plural \"TXT_ITEMS\"\n"
        "msgstr[0] \"one item\"\n"
        "msgstr[1] \"%d items\"\n"
        "\n"
        "#~ msgid \"TXT_OBSOLETE\"\n"
        "#~ msgstr \"Obsolete\"\n"
        "\n"
        "msgid \"TXT_TWICE\"\n"
        "msgstr \"first\"\n"
        "\n"
        "msgid \"TXT_TWICE\"\n"
        "msgstr \"second\"\n";
    EXPECT_EQ(parsePo(text), (Map{{"TXT_ITEM", "one item"}, {"TXT_TWICE", "first"}}));
}

// Each broken entry stands between two good ones, so a case fails if the parser gives up too
// early, or if it swallows the neighbour while looking for the end of the damage.
TEST(PoFile, MalformedEntriesAreSkippedAndTheirNeighboursKept) {
    struct Case {
        const char* name;
        std::string broken;
    };
    // One bad line drops its whole entry, even where a complete msgstr came before it, as in the
    // case of the unclosed continuation. In the escape case the backslash is the last character of
    // its line, so there is neither a character to escape nor a closing quote.
    const Case cases[] = {
        {"unterminated msgstr", "msgid \"TXT_BAD\"\nmsgstr \"no end\n"},
        {"unterminated msgid", "msgid \"TXT_BAD\nmsgstr \"x\"\n"},
        {"text after the quote", "msgid \"TXT_BAD\"\nmsgstr \"x\" junk\n"},
        {"unknown keyword inside", "msgid \"TXT_BAD\"\nmsgfoo \"y\"\nmsgstr \"x\"\n"},
        {"continuation that is not quoted", "msgid \"TXT_BAD\"\nmsgstr \"x\"\n\"y\n"},
        {"escape at the very end", "msgid \"TXT_BAD\"\nmsgstr \"x\\\n"},
        {"keyword without a value", "msgid \"TXT_BAD\"\nmsgstr\n"},
    };
    for (const auto& c : cases) {
        // The stray words form a block of their own after a blank line, so they also check that
        // text outside an entry does not harm the one that follows.
        std::string text = "msgid \"TXT_BEFORE\"\nmsgstr \"before\"\n\n" + c.broken +
                           "\nstray words between entries\n\nmsgid \"TXT_AFTER\"\nmsgstr \"after\"\n";
        EXPECT_EQ(parsePo(text), (Map{{"TXT_BEFORE", "before"}, {"TXT_AFTER", "after"}})) << c.name;
    }
}

TEST(PoFile, WindowsLineEndsAndByteOrderMark) {
    // The three bytes in front are the UTF-8 byte order mark, which must not hide the first msgid.
    // The values come out without a carriage return, and the two bytes of the umlaut pass through
    // unchanged.
    EXPECT_EQ(parsePo("\xEF\xBB\xBFmsgid \"TXT_A\"\r\nmsgstr \"\xC3\xA4\"\r\n\r\nmsgid \"TXT_B\"\r\nmsgstr \"b\"\r\n"),
              (Map{{"TXT_A", "\xC3\xA4"}, {"TXT_B", "b"}}));
    EXPECT_TRUE(parsePo("").empty());
}

fs::path shippedTexts() { return plat::rt::bundle::resourcesDir() / "texts"; }

TEST(TextTables, EachTableTakesTheFirstPreferredLanguageItHasElseEnglish) {
    struct Case {
        std::vector<std::string> preferred;
        const char* gui;
        const char* localizable;
    };
    // The language is the part before "_", "-", "." or "@", so de_AT.UTF-8 gives de. Matching
    // respects case, which is why TR falls back to English, and a preference that looks like a
    // path selects no file.
    const Case cases[] = {
        {{"de_AT.UTF-8"}, "de", "de"},
        {{"tr_TR.UTF-8"}, "tr", "tr"},
        {{"fr", "de"}, "de", "de"},  // French is offered by neither table
        {{"tr", "de"}, "tr", "tr"},
        {{"C.UTF-8", "POSIX"}, "en", "en"},
        {{}, "en", "en"},
        {{"de@euro"}, "de", "de"},
        {{"tr-TR"}, "tr", "tr"},
        {{"TR"}, "en", "en"},
        {{"../GUI"}, "en", "en"},
    };
    for (const auto& c : cases) {
        TextTables tables(shippedTexts(), c.preferred);
        // front() on an empty list is undefined, so the case without preferences gets a label of
        // its own.
        std::string shown = c.preferred.empty() ? "[]" : c.preferred.front();
        EXPECT_EQ(tables.languageOf("GUI"), c.gui) << shown;
        EXPECT_EQ(tables.languageOf("Localizable"), c.localizable) << shown;
    }
}

TEST(TextTables, ShippedLanguagesAndTheUsersOrderOfThem) {
    EXPECT_EQ(TextTables::shippedLanguages(shippedTexts(), "GUI"), (std::vector<std::string>{"de", "en", "tr"}));
    EXPECT_EQ(TextTables::shippedLanguages(shippedTexts(), "Localizable"),
              (std::vector<std::string>{"de", "en", "tr"}));
    // An unknown name, a path that would lead back to a real table and an empty name all give an
    // empty list instead of an error.
    for (const char* name : {"NoSuchTable", "../texts/GUI", ""})
        EXPECT_TRUE(TextTables::shippedLanguages(shippedTexts(), name).empty()) << name;

    struct Case {
        std::vector<std::string> preferred;
        std::vector<std::string> shipped;
        std::vector<std::string> expected;
    };
    // The result keeps the user's order, not the shipped one, and drops repeats: fr is not
    // shipped, tr_TR.UTF-8 gives tr, de follows, and the second tr adds nothing. English comes in
    // only when nothing matched and it is shipped. Entries with nothing in front of their
    // separator name no language.
    const Case cases[] = {
        {{"fr", "tr_TR.UTF-8", "de", "tr"}, {"de", "en", "tr"}, {"tr", "de"}},
        {{"fr"}, {"de", "en", "tr"}, {"en"}},
        {{"fr"}, {"de", "tr"}, {}},  // no English to fall back on
        {{"en_GB", "de"}, {"de", "en"}, {"en", "de"}},
        {{"@euro", ".UTF-8", "-de"}, {"de", "en"}, {"en"}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& p : c.preferred) shown += "[" + p + "]";
        EXPECT_EQ(TextTables::preferredShippedLanguages(c.preferred, c.shipped), c.expected) << shown;
    }
}

TEST(TextTables, LooksUpTheChosenLanguagesText) {
    EXPECT_EQ(TextTables(shippedTexts(), {"de_DE.UTF-8"}).lookup("GUI", "TXT_CANCEL"), "Abbrechen");
    EXPECT_EQ(TextTables(shippedTexts(), {"tr"}).lookup("GUI", "TXT_CANCEL"), "\xC4\xB0ptal");
    EXPECT_EQ(TextTables(shippedTexts(), {"en_US"}).lookup("GUI", "TXT_CANCEL"), "Cancel");
    // Keys in this table are the English texts themselves. The literal is split because a hex
    // escape takes every hex digit that follows, and the "c" of "chste" would become part of it.
    EXPECT_EQ(TextTables(shippedTexts(), {"de"}).lookup("Localizable", "Next trip"),
              "N\xC3\xA4"
              "chste Reise");
}

TEST(TextTables, MissingKeysAndTablesGiveTheKey) {
    TextTables tables(shippedTexts(), {"de"});
    EXPECT_EQ(tables.lookup("GUI", "TXT_NOT_IN_ANY_TABLE"), "TXT_NOT_IN_ANY_TABLE");
    // PO files keep their header under the empty id, so an empty key must give back an empty text
    // and not header lines.
    EXPECT_EQ(tables.lookup("GUI", ""), "");
    EXPECT_EQ(tables.lookup("NoSuchTable", "TXT_CANCEL"), "TXT_CANCEL");
    // A table that does not exist has no language at all; the English fallback applies only to
    // tables that have an English file.
    EXPECT_EQ(tables.languageOf("NoSuchTable"), "");
    // Table names never lead out of the texts folder.
    for (const char* name : {"../texts/GUI", "texts/GUI", "", "GUI.de"})
        EXPECT_EQ(tables.lookup(name, "TXT_CANCEL"), "TXT_CANCEL") << name;
    // A folder that is not there behaves like one without tables: the lookup gives the key and
    // does not fail.
    EXPECT_EQ(TextTables(shippedTexts() / "missing", {"de"}).lookup("GUI", "TXT_CANCEL"), "TXT_CANCEL");
}

// A folder of its own for tables written by the test.
class TextsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place with the name it created, so this must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/kitlist-texts-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the caller goes on. Writing the same name again replaces the old content.
    void write(const std::string& file, const std::string& text) { std::ofstream(dir_ / file) << text; }
    fs::path dir_;
};

TEST_F(TextsFolder, TableWithoutEnglishAndNoMatchGivesKeys) {
    write("Only.de.po", "msgid \"TXT_A\"\nmsgstr \"A auf Deutsch\"\n");
    // The German file exists but was not asked for, and with no English file to fall back on the
    // key is returned. Adding de_CH to the preferences makes the same file count.
    EXPECT_EQ(TextTables(dir_, {"fr"}).lookup("Only", "TXT_A"), "TXT_A");
    EXPECT_EQ(TextTables(dir_, {"fr", "de_CH"}).lookup("Only", "TXT_A"), "A auf Deutsch");
}

TEST_F(TextsFolder, TablesAreReadOnFirstUseAndOnlyOnce) {
    TextTables tables(dir_, {"en"});
    write("T.en.po", "msgid \"TXT_A\"\nmsgstr \"first\"\n");  // after construction: still read
    EXPECT_EQ(tables.lookup("T", "TXT_A"), "first");
    write("T.en.po", "msgid \"TXT_A\"\nmsgstr \"second\"\n");
    // The file now says "second", but the same object still answers from what it read at the first
    // lookup. Another TextTables object would be needed to see the change.
    EXPECT_EQ(tables.lookup("T", "TXT_A"), "first");
}

TEST(TextTables, ConcurrentFirstLookUpsAgree) {
    // One object is shared by all threads and has loaded nothing yet, so the first lookups compete
    // to read the two tables.
    TextTables tables(shippedTexts(), {"de"});
    // Sized before the threads start and not resized afterwards: each thread writes only its own
    // element, so the vector needs no lock.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            // Odd threads ask the GUI table and even ones Localizable. Only the last of the 50
            // answers stays in the slot for the check below.
            for (int k = 0; k < 50; ++k)
                seen[i] = tables.lookup(i % 2 ? "GUI" : "Localizable", i % 2 ? "TXT_CANCEL" : "Next trip");
        });
    // Joining makes the threads' writes visible here, so the results may be read only after this
    // loop.
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], i % 2 ? "Abbrechen"
                                 : "N\xC3\xA4"
                                   "chste Reise");
}

TEST(Localization, LooksUpTheGuiTableAndGivesMissingKeysBack) {
    // Without the variable the expected German texts would not hold, so the test stops here with a
    // clear cause.
    ASSERT_TRUE(kGermanTexts);
    EXPECT_EQ(localizedString("TXT_CANCEL"), "Abbrechen");
    EXPECT_EQ(stringWithLocalizedStringForKey("TXT_CANCEL"), "Abbrechen");
    EXPECT_EQ(localizedString("TXT_NOT_IN_ANY_TABLE"), "TXT_NOT_IN_ANY_TABLE");
    EXPECT_EQ(stringWithLocalizedStringForKey("TXT_NOT_IN_ANY_TABLE"), "TXT_NOT_IN_ANY_TABLE");
}

TEST(Localization, WidgetSwitchesEveryLookUpToItsOwnTable) {
    EXPECT_EQ(VQLocalizationHelper::getGuiTableString(), "GUI");
    EXPECT_EQ(localizedString("Next trip"), "Next trip");  // not a GUI key

    // This is a global that the free functions consult at each call, so the change takes effect at
    // once and without reloading anything.
    localizationTableName = "Localizable";
    EXPECT_EQ(VQLocalizationHelper::getGuiTableString(), "Localizable");
    EXPECT_EQ(localizedString("Next trip"),
              "N\xC3\xA4"
              "chste Reise");
    EXPECT_EQ(stringWithLocalizedStringForKey("Next trip"),
              "N\xC3\xA4"
              "chste Reise");
    EXPECT_EQ(localizedString("TXT_CANCEL"), "TXT_CANCEL");  // a GUI key is not in the widget's table
    // Later tests in this process use the same global. The checks above are EXPECT and not ASSERT,
    // so a failing one still lets control reach this line.
    localizationTableName = "GUI";

    EXPECT_EQ(localizedString("TXT_CANCEL"), "Abbrechen");
}

TEST(Localization, LocalizedFormatFillsTheTableText) {
    // A key that is missing is its own text, so it is filled like any table text.
    EXPECT_EQ(localizedFormat("%@ of %d", {"Rome", 3}), "Rome of 3");
    // %n and %s are not among the conversions that get filled: they stay in the text as they are,
    // even with an argument at hand.
    EXPECT_EQ(localizedFormat("%n%s", {"Rome"}), "%n%s");
}

}  // namespace
