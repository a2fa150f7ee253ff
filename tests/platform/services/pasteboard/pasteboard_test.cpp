// The general pasteboard: items keep their order and their entries, a replacement drops what was
// there, empty items never land, and every change is counted.
#include "platform/services/pasteboard/pasteboard.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using plat::services::Pasteboard;

// Makes a data entry; a plain std::string would land as the text kind and print in quotes.
Pasteboard::Value data(const std::string& text) { return Pasteboard::Bytes(text.begin(), text.end()); }

// "type=value" per entry, items joined by " | ", a text value in quotes.
std::string describe(const Pasteboard& board) {
    std::string out;
    for (const auto& item : board.items()) {
        if (!out.empty()) out += " | ";
        std::string entries;
        for (const auto& [type, value] : item) {
            if (!entries.empty()) entries += ",";
            // dataOf gives null for a text value, and std::get then reads the string.
            if (const auto* bytes = Pasteboard::dataOf(value))
                entries += type + "=" + std::string(bytes->begin(), bytes->end());
            else
                entries += type + "=\"" + std::get<std::string>(value) + "\"";
        }
        out += entries;
    }
    return out;
}

TEST(PasteboardTest, ReplacingAndAddingKeepOrderDropEmptyItemsAndCountChanges) {
    Pasteboard board;
    EXPECT_EQ(board.changeCount(), 0u);
    // One of the four items is empty and is dropped, so three remain, and the whole call counts as
    // one change.
    board.setItems({{{"lists", data("a")}},
                    {},
                    {{"public.text", std::string("hello")}, {"repo", data("r")}},
                    {{"lists", data("b")}}});
    EXPECT_EQ(describe(board), "lists=a | public.text=\"hello\",repo=r | lists=b");
    EXPECT_EQ(board.numberOfItems(), 3u);
    EXPECT_EQ(board.changeCount(), 1u);

    board.addItems({{{"repo", data("s")}}});
    EXPECT_EQ(describe(board), "lists=a | public.text=\"hello\",repo=r | lists=b | repo=s");
    EXPECT_EQ(board.changeCount(), 2u);

    board.addItems({{}});
    EXPECT_EQ(board.changeCount(), 2u) << "adding nothing is no change";

    board.setItems({{{"x", data("1")}}});
    EXPECT_EQ(describe(board), "x=1");
    // Unlike adding nothing, setting nothing replaces what was there and counts: two changes so
    // far plus these two replacements make 4.
    board.setItems({});
    EXPECT_EQ(describe(board), "");
    EXPECT_EQ(board.changeCount(), 4u) << "emptying is a change";
}

TEST(PasteboardTest, ItemsReadWhileAnotherThreadWritesAreAlwaysWhole) {
    Pasteboard board;
    std::thread writer([&board] {
        // Each replacement puts both items in with one call, so a reader may see none before the
        // first call or two after it, but one item would mean a half-done replacement.
        for (int i = 0; i < 500; ++i) board.setItems({{{"lists", data("1")}}, {{"repo", data("2")}}});
    });
    for (int i = 0; i < 500; ++i) {
        const auto items = board.items();
        EXPECT_TRUE(items.empty() || items.size() == 2u);
    }
    // Joined before the count is read, so all 500 calls are in it.
    writer.join();
    EXPECT_EQ(board.changeCount(), 500u);
}

}  // namespace
