#pragma once
// One table of files by name and content for both routes a file takes into the app (picked in the
// lists overview, received or dropped on the page): each route's test runs every case and must meet
// the same kind and, where the file is refused, the same words.
#include <string>
#include <vector>

namespace testing_support {

struct ReceivedFileCase {
    enum class Holds { list, inventory, junk };
    std::string name;
    Holds holds;
    // "list", "inventory", "photos" or "all lists": what the route takes the file for; "other": refused
    // before it is asked about or read as a list.
    std::string kind;
    // The refusal's message once the import was asked for; "" when the file is imported.
    std::string refusal;
};

inline const std::vector<ReceivedFileCase>& receivedFileCases() {
    using H = ReceivedFileCase::Holds;
    static const std::string notList = "It is not a packing list file. Nothing was imported.";
    static const std::vector<ReceivedFileCase> cases = {
        {"a.kit3", H::list, "list", ""},
        {"A.KIT3", H::list, "list", ""},
        // A photos or all-lists file that holds neither is refused before any question.
        {"B.KITL", H::junk, "other", notList},
        {"C.KITI", H::junk, "other", notList},
        {"D.KIT3", H::junk, "list", notList},
        // The list inside tells the inventory, not the file's name.
        {"Renamed.kit3", H::inventory, "inventory", ""},
        {"E -=-!InventoryList!-=-.KIT3", H::inventory, "inventory", ""},
        {"Not the -=-!inventorylist!-=-.kit3", H::list, "list", ""},
    };
    return cases;
}

}  // namespace testing_support
