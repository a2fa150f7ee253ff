// Text files of unknown encoding: the byte-order mark, then UTF-8, then Windows-1252; what does not
// decode, or holds NUL characters, is refused with a reason instead of turning into wrong text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/text/text_file.h"

namespace pt = plat::text;
namespace fs = std::filesystem;

namespace {

// "Müsli, Zürich" with a euro sign in each encoding.
const std::string kText = "M\xC3\xBCsli,Z\xC3\xBCrich \xE2\x82\xAC\n";

// Splits the units into bytes in the order asked for and adds no byte-order mark, so callers put
// one in front where the case needs it. The euro sign U+20AC becomes AC 20 in little-endian and 20
// AC in big-endian order. Zero bytes are kept, because the strings are built from lists of
// characters.
std::string utf16(bool littleEndian, const std::u16string& units) {
    std::string out;
    for (char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

TEST(TextFile, EachEncodingReadsToTheSameText) {
    const std::u16string units = u"M\u00FCsli,Z\u00FCrich \u20AC\n";
    struct Case {
        std::string what;
        std::string bytes;
        pt::TextEncoding encoding;
    };
    // The euro sign tells Windows-1252 from Latin-1: byte 0x80 is the euro in the former and a
    // control character in the latter. The last case has no mark and FC is not valid UTF-8, so
    // detection gets as far as the fallback.
    const std::vector<Case> cases = {
        {"UTF-8", kText, pt::TextEncoding::utf8},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + kText, pt::TextEncoding::utf8},
        {"UTF-16LE with its mark", "\xFF\xFE" + utf16(true, units), pt::TextEncoding::utf16LittleEndian},
        {"UTF-16BE with its mark", "\xFE\xFF" + utf16(false, units), pt::TextEncoding::utf16BigEndian},
        {"Windows-1252", "M\xFCsli,Z\xFCrich \x80\n", pt::TextEncoding::windows1252},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pt::TextFileResult r = pt::decodeTextDetectingEncoding(c.bytes);
        // The message is evaluated only when the assertion fails, so the error is read just when
        // there is one.
        ASSERT_TRUE(r.ok()) << *r.error;
        EXPECT_EQ(r.text, kText);
        EXPECT_EQ(r.encoding, c.encoding);
    }
    // Plain ASCII and the empty file are UTF-8 too; a mark alone is an empty text.
    EXPECT_EQ(pt::decodeTextDetectingEncoding("a,b\n").text, "a,b\n");
    EXPECT_TRUE(pt::decodeTextDetectingEncoding("").ok());
    EXPECT_EQ(pt::decodeTextDetectingEncoding("\xFF\xFE").text, "");
    // Windows-1252 reads every byte: the five it leaves unassigned become C1 controls, as in browsers.
    EXPECT_EQ(pt::decodeTextDetectingEncoding("caf\xE9\x81").text, "caf\xC3\xA9\xC2\x81");
    // A surrogate pair comes through whole.
    const pt::TextFileResult pair = pt::decodeTextDetectingEncoding("\xFF\xFE" + utf16(true, u"\U0001F9E6"));
    ASSERT_TRUE(pair.ok());
    EXPECT_EQ(pair.text, "\xF0\x9F\xA7\xA6");
}

TEST(TextFile, WhatDoesNotDecodeIsRefusedWithWhereItFailed) {
    struct Case {
        std::string what;
        std::string bytes;
        std::string inError;  // part of the reason
    };
    // A mark settles the encoding, so bad bytes after it are an error and do not lead to
    // Windows-1252. The offset counts the mark: three bytes, then a and b, put the stray byte at
    // 5. That literal is split because the hex escape would otherwise swallow the a and b.
    // Unmarked UTF-16 of ASCII text is valid UTF-8 full of NULs, which is why the NUL check has to
    // catch it.
    const std::vector<Case> cases = {
        {"marked UTF-8 with a stray byte",
         "\xEF\xBB\xBF"
         "ab\xFF",
         "offset 5"},
        {"UTF-16LE cut in a unit", "\xFF\xFE" + utf16(true, u"ab") + "c", "UTF-16LE"},
        {"UTF-16LE with a lone high surrogate",
         "\xFF\xFE" + utf16(true, u"a") + std::string("\x00\xD8", 2) + utf16(true, u"b"), "UTF-16LE"},
        {"UTF-16BE with a lone low surrogate", "\xFE\xFF" + std::string("\xDC\x00", 2), "UTF-16BE"},
        {"UTF-16 without its mark", utf16(true, u"Socks,Clothes\n"), "NUL"},
        {"a NUL in UTF-8", std::string("a\0b", 3), "NUL"},
        {"a NUL in Windows-1252", std::string("\xE9\0", 2), "NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pt::TextFileResult r = pt::decodeTextDetectingEncoding(c.bytes);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error->find(c.inError), std::string::npos) << *r.error;
        EXPECT_EQ(r.text, "");
    }
}

class TextFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test runs going on at the same time out of each other's
        // directory; the removal that follows clears what an earlier run with the same id may have
        // left.
        dir = fs::temp_directory_path() / ("kitlist-text-file-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, const std::string& bytes) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test reads it.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    fs::path dir;
};

TEST_F(TextFileOnDisk, ReadsRegularFilesUpToTheLimitAndNothingElse) {
    const fs::path file = write("items.csv", "\xFF\xFE" + utf16(true, u"M\u00FCsli,Food\n"));
    const pt::TextFileResult r = pt::readTextFileDetectingEncoding(file.string(), 1000);
    ASSERT_TRUE(r.ok()) << *r.error;
    EXPECT_EQ(r.text, "M\xC3\xBCsli,Food\n");
    EXPECT_EQ(r.encoding, pt::TextEncoding::utf16LittleEndian);

    // Exactly at the limit is read; one byte more is not.
    const fs::path ten = write("ten.csv", "abcdefghij");
    EXPECT_TRUE(pt::readTextFileDetectingEncoding(ten.string(), 10).ok());
    const pt::TextFileResult large = pt::readTextFileDetectingEncoding(ten.string(), 9);
    ASSERT_FALSE(large.ok());
    // The reason states the actual size of the file, not the limit of 9.
    EXPECT_NE(large.error->find("10 bytes"), std::string::npos) << *large.error;

    // The link points to a file that was read successfully above, so its refusal is due to the
    // link itself.
    fs::create_symlink(file, dir / "link.csv");
    fs::create_directories(dir / "folder.csv");
    // Nothing ever writes to this FIFO. A plain blocking open for reading would wait for a writer
    // and hang the test, so the reader has to refuse it without waiting.
    ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
    for (const fs::path& p : {dir / "link.csv", dir / "folder.csv", dir / "fifo.csv", dir / "missing.csv"}) {
        SCOPED_TRACE(p.string());
        const pt::TextFileResult refused = pt::readTextFileDetectingEncoding(p.string(), 1000);
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error->find(p.string()), std::string::npos) << *refused.error;
    }
}

}  // namespace
