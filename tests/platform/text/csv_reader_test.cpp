/*
 * Tests the CSV reader from three sides: exact rows for given text, exact line numbers for text it
 * refuses, and random input. The table tests fix the rules for trimming, quoting, line ends, blank
 * lines and the byte-order mark. The first random test writes rows with a small quoting writer and
 * expects the reader to return them unchanged. The second throws arbitrary bytes at the reader and
 * asks only that an error names a line the text has. Both use fixed seeds, so a failing round
 * comes back on the next run.
 */
#include "platform/text/csv_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace pt = plat::text;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// text is a std::string rather than a char pointer so that a case can hold a NUL byte in the
// middle.
struct ReadCase {
    const char* name;
    std::string text;
    char delimiter;
    Rows rows;
};

TEST(CsvReader, ReadsRowsAndFields) {
    // Blanks are trimmed only outside quotes, and a tab counts as a blank only while it is not the
    // delimiter. A line holding nothing but blanks gives no row, whereas a line holding just ""
    // gives a row with one empty field.
    const ReadCase cases[] = {
        {"plain", "a;b;c\nd;e;f\n", ';', {{"a", "b", "c"}, {"d", "e", "f"}}},
        {"no line end at the end", "a;b\nc;d", ';', {{"a", "b"}, {"c", "d"}}},
        {"comma is the default", "a,b;c", ',', {{"a", "b;c"}}},
        {"tab delimiter", "a\tb \t c", '\t', {{"a", "b", "c"}}},
        {"blanks and tabs trimmed", " \ta b \t; c ;\t\n", ';', {{"a b", "c", ""}}},
        {"empty fields", ";;x;\n;\n", ';', {{"", "", "x", ""}, {"", ""}}},
        {"rows keep their own lengths", "a\nb;c;d\ne;f", ';', {{"a"}, {"b", "c", "d"}, {"e", "f"}}},
        {"CRLF", "a;b\r\nc;d\r\n", ';', {{"a", "b"}, {"c", "d"}}},
        {"lone CR", "a;b\rc;d\r", ';', {{"a", "b"}, {"c", "d"}}},
        {"mixed line ends", "a\r\nb\rc\nd", ';', {{"a"}, {"b"}, {"c"}, {"d"}}},
        {"byte-order mark skipped",
         "\xEF\xBB\xBF"
         "a;b",
         ';',
         {{"a", "b"}}},
        {"only the leading mark is skipped",
         "x;\xEF\xBB\xBF"
         "y",
         ';',
         {{"x",
           "\xEF\xBB\xBF"
           "y"}}},
        {"quoted field", "\"a\";b", ';', {{"a", "b"}}},
        {"quotes keep inner blanks", "\" a \t\";b", ';', {{" a \t", "b"}}},
        {"blanks around quotes dropped", "  \"a\"  ; \"b\"\t\n", ';', {{"a", "b"}}},
        {"doubled quote", "\"say \"\"hi\"\"\";\"\"\"\"", ';', {{"say \"hi\"", "\""}}},
        {"delimiter inside quotes", "\"a;b\";c", ';', {{"a;b", "c"}}},
        {"line breaks inside quotes", "\"a\nb\r\nc\rd\";e\nf", ';', {{"a\nb\r\nc\rd", "e"}, {"f"}}},
        {"empty quoted field", "\"\";\"\"\n\"\"", ';', {{"", ""}, {""}}},
        {"quote inside an unquoted field is text", "27\" screen;a\"b\"", ';', {{"27\" screen", "a\"b\""}}},
        {"blank lines give no rows", "\n\na;b\n \t\n\nc\n\n\r\n", ';', {{"a", "b"}, {"c"}}},
        {"blank text", " \r\n\t\n", ';', {}},
        {"empty text", "", ';', {}},
        {"only a mark", "\xEF\xBB\xBF", ';', {}},
        {"trailing delimiter at the very end", "a;", ';', {{"a", ""}}},
        {"UTF-8 kept", "Größe;çğıİöşü\n", ';', {{"Größe", "çğıİöşü"}}},
        {"invalid UTF-8 passes as bytes",
         std::string("\xFF\xC3;\x80\0z", 6),
         ';',
         {{"\xFF\xC3", std::string("\x80\0z", 3)}}},
    };
    for (const auto& c : cases) {
        const auto result = pt::readCsv(c.text, {.delimiter = c.delimiter});
        // The message after << is evaluated only when the assertion fails, which is when
        // result.error is there to be read.
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error->description;
        EXPECT_TRUE(result.header.empty()) << c.name;
        EXPECT_EQ(result.rows, c.rows) << c.name;
    }
}

TEST(CsvReader, SetsTheFirstRowApartAsHeader) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> header;
        Rows rows;
    } cases[] = {
        {"header and rows", "id ; name\n1;a\n2;b\n", {"id", "name"}, {{"1", "a"}, {"2", "b"}}},
        {"blank lines before the header", "\r\n\nid\n1", {"id"}, {{"1"}}},
        {"header after a mark",
         "\xEF\xBB\xBF"
         "id;name\r\n",
         {"id", "name"},
         {}},
        {"nothing at all", "\n", {}, {}},
    };
    for (const auto& c : cases) {
        // Blank lines are passed over before the header is chosen, so "\r\n\nid\n1" has the header
        // id and one row. Text without any row is still a success, with an empty header.
        const auto result = pt::readCsv(c.text, {.delimiter = ';', .firstLineIsHeader = true});
        ASSERT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(result.header, c.header) << c.name;
        EXPECT_EQ(result.rows, c.rows) << c.name;
    }
}

TEST(CsvReader, RejectsTextItCannotRead) {
    const struct {
        const char* name;
        std::string text;
        std::size_t line;
    } cases[] = {
        {"unterminated quote", "a;b\nc;\"d\n", 2},
        {"unterminated quote spanning lines names its first line", "x\n\"a\r\nb\rc\nd", 2},
        {"quote closed by a doubled quote only", "\"a\"\"", 1},
        {"text after the closing quote", "a\n\"b\"c;d", 2},
        {"text after a quoted field with a line break", "\"a\nb\" c", 2},
        {"line breaks inside quotes are counted like outside", "\"a\rb\r\nc\" x", 3},
        {"second quoted part", "\"a\" \"b\"", 1},
        {"line count after CRLF and CR", "a\r\nb\rc\r\n\"d\"x", 4},
    };
    for (const auto& c : cases) {
        const auto result = pt::readCsv(c.text, {.delimiter = ';'});
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error->line, c.line) << c.name;
        // rfind with position 0 can match only at the start, so this checks that the description
        // begins with the line number.
        EXPECT_EQ(result.error->description.rfind("line " + std::to_string(c.line) + ": ", 0), 0u)
            << c.name << ": " << result.error->description;
        // A failed read hands out nothing, not even the good rows that came before the error.
        EXPECT_TRUE(result.rows.empty() && result.header.empty()) << c.name;
    }
    for (char delimiter : {'"', '\n', '\r', '\xA7'}) {
        const auto result = pt::readCsv("a;b", {.delimiter = delimiter});
        ASSERT_FALSE(result.ok()) << int(delimiter);
        EXPECT_EQ(result.error->line, 0u);
    }
}

// Writes fields the way a careful writer would: quoted whenever reading them back unquoted would change them.
std::string writeCsv(const Rows& rows, char delimiter, const char* lineEnd) {
    std::string out;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out += delimiter;
            const std::string& f = row[i];
            // Quoting even an empty field matters: a row with one empty field would otherwise be a
            // blank line and vanish on reading.
            out += '"';
            for (char c : f) {
                // A quote inside a field is written twice, so a"b becomes "a""b".
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        }
        out += lineEnd;
    }
    return out;
}

TEST(CsvReader, ReadsBackWhatAQuotingWriterWrote) {
    std::mt19937 random(20240917);
    // The length of 11 keeps the final NUL. The three bytes of the byte-order mark are drawn one
    // by one, so fields hold parts of it as well.
    const std::string specials = std::string("\";,\t \r\n\xEF\xBB\xBF\0", 11);
    for (int round = 0; round < 300; ++round) {
        const char delimiter = ",;\t|"[round % 4];
        // One to six rows of one to five fields. Neither count may be zero, because a row without
        // fields would be written as a bare line end and not come back.
        Rows rows(1 + random() % 6);
        for (auto& row : rows) {
            row.resize(1 + random() % 5);
            for (auto& field : row) {
                const int length = random() % 12;
                for (int k = 0; k < length; ++k) {
                    // About half the characters come from the specials, which makes quotes,
                    // delimiters and line breaks meet far more often than even draws would.
                    field += (random() % 2) ? specials[random() % specials.size()] : char(random() % 256);
                }
            }
        }
        // Line ends repeat every three rounds and delimiters every four, so twelve rounds in a row
        // cover each pairing once.
        const char* lineEnd = (round % 3 == 0) ? "\r\n" : (round % 3 == 1) ? "\n" : "\r";
        const auto text = writeCsv(rows, delimiter, lineEnd);
        const auto result = pt::readCsv(text, {.delimiter = delimiter});
        ASSERT_TRUE(result.ok()) << result.error->description;
        ASSERT_EQ(result.rows, rows) << "round " << round;
    }
}

TEST(CsvReader, AnyBytesGiveRowsOrAnErrorOnAnExistingLine) {
    std::mt19937 random(77);
    // A small alphabet heavy in quotes and line breaks, so that many texts break the quoting rules
    // and reach the error path.
    const std::string alphabet = std::string("\";\t \r\nab\xC3\xFF\0", 11);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = random() % 40;
        for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        const auto result = pt::readCsv(text, {.delimiter = ';', .firstLineIsHeader = (round % 2) == 0});
        // Random text has no expected rows to compare with, so a successful read passes as it is.
        if (result.ok()) continue;
        // Line breaks as the reader counts them: CRLF is one.
        std::size_t lines = 1;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A CR followed by LF is skipped and its LF counted instead. Starting from 1,
            // "a\r\nb\rc" gives 3 lines.
            if (text[i] == '\n' || (text[i] == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n'))) ++lines;
        }
        EXPECT_GE(result.error->line, 1u) << text;
        EXPECT_LE(result.error->line, lines) << text;
    }
}

}  // namespace
