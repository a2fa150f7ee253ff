// One number of packed pieces per item, read by every view of a list: the item's row on the pack
// screen, the group and list headers, the packed weight, the watch's and the widget's summaries and
// the inventory's line naming the list.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/kit_wormhole_manager.h"
#include "bridge/kit_wormhole_message_set.h"
#include "foundation/mass_formatter.h"
#include "foundation/text_tables.h"
#include "model/entry_amount.h"
#include "model/shared_utils.h"
#include "pack/category_header_cell.h"
#include "pack/entry_cells.h"
#include "pack/entry_row_configurators.h"
#include "platform/runtime/user_defaults.h"
#include "platform/text/environment.h"
#include "platform/text/text.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "support/foundation/recording_extension_services.h"
#include "support/pack/pack_screen_fixture.h"

namespace {

using pack_test::PackScreenTest;
using plat::coding::ArchiveValue;
using M = KITWormholeMessageSet;

std::string guiText(const char* key) { return foundation::TextTables::shared().lookup("GUI", key); }

// The text a dictionary holds under `key`, "<none>" without one.
std::string summaryText(const ArchiveValue& dictionary, const char* key) {
    if (const auto* entries = dictionary.entries())
        for (const auto& [k, v] : *entries)
            if (k.string() && *k.string() == key) return v.string() ? *v.string() : "<not a text>";
    return "<none>";
}

class PackedViewsTest : public PackScreenTest {
protected:
    PackedViewsTest() {
        plat::text::Environment::setNow(1'780'000'000);
        plat::rt::UserDefaults::standard().setBool(true, kPackCountModeHintShownKey);
        plat::rt::UserDefaults::standard().setBool(true, "KITItemFullyPackedInfoShown");
        auto& settings = SettingsManager::shared();
        settings.setPackGroupExpandMode(1);  // pack mode shows its groups open
        settings.setPackItemCountMode(1);    // counted up: "2/3 packed"
        settings.setInventoryPacklistInfoMode(1);
        KITCategoryHeaderTableCell::registerCellClass();
    }
    ~PackedViewsTest() override { plat::text::Environment::reset(); }

    // The cell the table shows at `at`, scrolled into view.
    template <class Cell>
    static std::shared_ptr<Cell> shown(KITPackViewController& screen, const IndexPath& at) {
        auto table = screen.tableView();
        table->scrollToRow(at, plat::ui::TableScrollPosition::none, false);
        table->layoutIfNeeded();
        return std::dynamic_pointer_cast<Cell>(table->cellForRow(at));
    }
    static IndexPath itemRowOf(KITPackViewController& screen, const EntryPtr& item) {
        auto at = findRow(screen, [&](const KITDictionary& row) {
            const EntryPtr* e = row.get<EntryPtr>(ZRBaseTableViewKeyEntry);
            return e && *e == item;
        });
        EXPECT_TRUE(at);
        return at.value_or(IndexPath{0, 0});
    }

    testing_support::InstalledRecordingServices services;
};

// One item of 100 g alone in its category and list, in each state its row can be in: ticked packed or
// not, with its packed count missing, 0, some or all of its 1 or 3 pieces. A row of several pieces
// without a packed count (as files from before packed counts carry them) is all packed when ticked.
TEST_F(PackedViewsTest, EveryViewReadsTheSamePackedPieces) {
    struct Case {
        const char* what;
        std::int64_t amount;
        std::optional<std::int64_t> packed;  // the stored packed count
        bool ticked;                         // among the list's packed items
        bool checkMark;                      // the row shows the item fully packed
        std::int64_t packedPieces;           // what every count and weight reads
    };
    const std::vector<Case> cases = {
        {"1 piece, no count", 1, std::nullopt, false, false, 0},
        {"1 piece, no count, ticked", 1, std::nullopt, true, true, 1},
        {"1 piece, 0 packed", 1, 0, false, false, 0},
        {"1 piece, 0 packed, ticked", 1, 0, true, true, 1},
        {"1 piece, 1 packed, not ticked", 1, 1, false, false, 0},
        {"1 piece, 1 packed, ticked", 1, 1, true, true, 1},
        {"3 pieces, no count", 3, std::nullopt, false, false, 0},
        {"3 pieces, no count, ticked", 3, std::nullopt, true, true, 3},
        {"3 pieces, 0 packed", 3, 0, false, false, 0},
        // The screen's first look mends a ticked row that shows nothing packed to one piece.
        {"3 pieces, 0 packed, ticked", 3, 0, true, false, 1},
        {"3 pieces, 2 packed", 3, 2, false, false, 2},
        {"3 pieces, 2 packed, ticked", 3, 2, true, false, 2},
        // The count alone says all; only the tick gives the row its check mark.
        {"3 pieces, 3 packed, not ticked", 3, 3, false, false, 3},
        {"3 pieces, 3 packed, ticked", 3, 3, true, true, 3},
    };
    const std::string allPacked = guiText("TXT_ALL_ITEMS_PACKED");
    const std::string packedWord = guiText("TXT_PACKED");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The store keeps the cases before: each case's own category, item and list.
        const std::string name = "Trip " + std::to_string(++n);
        auto water = cat("Water sports " + std::to_string(n), 0);
        auto paddle = item("Paddle", water);
        paddle->setWeight(100);
        auto trip = list(name, 0);
        trip->addSelectedEntriesObject(paddle);
        if (c.ticked) trip->addPackedEntriesObject(paddle);
        auto row = ctx()->insert<EntryAmount>();
        row->setAmount(c.amount);
        row->setAmountPacked(c.packed);
        row->setEntry(paddle);
        row->setPackList(trip);
        save();

        const double sum = 100.0 * static_cast<double>(c.amount);
        const double packedGrams = 100.0 * static_cast<double>(c.packedPieces);
        const bool all = c.packedPieces == c.amount;
        const std::string count =
            all ? allPacked : std::to_string(c.packedPieces) + "/" + std::to_string(c.amount) + " " + packedWord;
        const std::string withWeight =
            count + "\n" +
            (all ? weightTextFromGrams(sum) : weightTextFromGrams(packedGrams) + "/" + weightTextFromGrams(sum));

        auto screen = push(trip);
        auto cell = shown<KITEntryTableViewCell>(*screen, itemRowOf(*screen, paddle));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->checkmarkView()->valueLabel()->text() == "\u2713", c.checkMark);
        EXPECT_EQ(cell->entryLabel()->accessibilityLabel().ends_with(" - " + allPacked), c.checkMark);
        auto header = shown<KITCategoryHeaderTableCell>(*screen, headerOf(*screen, Group(water)));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->infoLabel()->text(), withWeight);
        auto listHeader = shown<KITCategoryHeaderTableCell>(*screen, listHeaderOf(*screen));
        ASSERT_TRUE(listHeader);
        EXPECT_EQ(listHeader->infoLabel()->text(), withWeight);
        pop();

        const auto weights = KITSharedUtils::weightTotals(water, trip);
        EXPECT_DOUBLE_EQ(weights.sum, sum);
        EXPECT_DOUBLE_EQ(weights.packed, packedGrams);

        auto bridge = std::make_shared<KITAppWormholeManager>();
        const KITAppWormholeManager::Categories categories{water};
        EXPECT_EQ(summaryText(bridge->packlistSummary(trip, categories, {}), M::kPacklistDetailTextKey), withWeight);
        EXPECT_EQ(summaryText(bridge->widgetPacklistInfo(trip, categories, {}, true), M::kDatesEntryPackedTextKey),
                  plat::text::capitalized(count, plat::text::Environment::currentLocale()));

        // The inventory's groups start closed: the item's is opened.
        auto inventory = push(nullptr);
        fieldsOf(*inventory).expandedGroups = {Group(water)};
        inventory->reloadTableData();
        const auto at = itemRowOf(*inventory, paddle);
        const auto* rows = inventory->tableSections[static_cast<std::size_t>(at.section)]->rows();
        const auto* itemRow = std::any_cast<KITDictionaryRef>(&(*rows)[static_cast<std::size_t>(at.row)]);
        ASSERT_TRUE(itemRow && *itemRow);
        const auto* lists = (*itemRow)->get<std::vector<std::string>>(ZRBaseTableViewKeyRowListsWithThisItem);
        ASSERT_TRUE(lists);
        EXPECT_EQ(*lists,
                  std::vector<std::string>{"uuid-" + name + ":::" + name + " (" + std::to_string(c.packedPieces) + "/" +
                                           std::to_string(c.amount) + " " + localizedString("TXT_PACKED") + ")"});
        pop();
    }
}

}  // namespace
