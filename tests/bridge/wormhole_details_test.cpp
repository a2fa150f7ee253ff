// The reply to the watch's request for one list: its groups in the settings' order, the labels that
// tell same-named items apart, the circles in both count modes, the show-only-unpacked filter and
// the in-memory repair of a packed 0; read back from the session outbox as the watch reads it.
#include <gtest/gtest.h>

#include "model/kit_storage_location.h"
#include "tests/bridge/wormhole_fixture.h"

using namespace bridge_testing;

namespace {

// Plans items in a list, has the manager send the list's details, and turns the archived reply
// back into plain structs that can be compared. planItem, group, place and thing build the model;
// reply saves it, sends and picks the message out of the outbox; groupsOf and labels reduce that
// to names, circles and order. Settings are read from a shared SettingsManager, so tests switch a
// mode and ask for a new reply instead of building new data. One test goes through the request
// handler instead, to cover how the flag is read.
struct ShownItem {
    std::string label;
    std::string circle;
    double size = 0;
    friend bool operator==(const ShownItem&, const ShownItem&) = default;
};
// The test framework prints mismatched items through this operator; without it a failed comparison
// would show raw bytes.
std::ostream& operator<<(std::ostream& os, const ShownItem& i) {
    return os << "{" << i.label << " | " << i.circle << " | " << i.size << "}";
}

// A missing name becomes a visible text so that a nameless group can appear in an expected list
// beside named ones.
struct ShownGroup {
    std::string name;  // "<none>" without a name
    std::vector<ShownItem> items;
    friend bool operator==(const ShownGroup&, const ShownGroup&) = default;
};

class DetailsTest : public WormholeTest {
protected:
    void SetUp() override {
        WormholeTest::SetUp();
        list = makeList("Trip");
    }

    // Plans `e` in the list: a record when `amount` or `packed` is given, the packed set as told.
    void planItem(const EntryPtr& e, std::optional<std::int64_t> amount, std::optional<std::int64_t> packed,
                  bool inPackedSet, bool withRecord = true) {
        // Being planned, being in the packed set and having an amount record are three separate
        // facts, so tests can combine them freely, even in ways that disagree. Without a record
        // the amounts are absent altogether, which differs from a record whose fields are null.
        list->addSelectedEntriesObject(e);
        if (inPackedSet) list->addPackedEntriesObject(e);
        if (!withRecord) return;
        auto row = ctx()->insert<EntryAmount>();
        row->setAmount(amount);
        row->setAmountPacked(packed);
        row->setEntry(e);
        list->addEntryAmountsObject(row);
    }
    // The sort order gives the place in store order; the number may be null or shared with another
    // category.
    KITCategoryPtr group(const std::string& name, std::int64_t sortOrder, std::optional<std::int64_t> intID) {
        auto c = visibleCategory(name);
        c->setSortOrder(sortOrder);
        c->setIntID(intID);
        return c;
    }
    KITStorageLocationPtr place(const std::optional<std::string>& name, std::int64_t sortOrder,
                                std::optional<std::int64_t> intID = std::nullopt) {
        // The fixture's helper takes a plain string, so a missing name goes in as empty text and
        // setName then replaces it with null. The result is a place without a name, not one with
        // an empty name.
        auto l = location(name.value_or(""));
        l->setName(name);
        l->setSortOrder(sortOrder);
        l->setIntID(intID);
        return l;
    }
    // Puts an item into the visible inventory without planning it. Tests call it alone to create a
    // namesake that affects labels but is not in the list.
    EntryPtr thing(const std::string& name, const KITCategoryPtr& c, const KITStorageLocationPtr& l = nullptr) {
        auto e = visibleItem(name, c);
        e->setStorageLocation(l);
        return e;
    }

    // The reply as the watch reads it from the outbox.
    ArchiveValue reply(bool showOnlyUnpacked) {
        // Saving first means that changes pending after the call were made while the reply was
        // built; the test of the repaired packed 0 rests on this.
        save();
        if (!manager->messageWormhole) setUpWormholes();
        // The reader is made before the send, and the messages are taken from it afterwards.
        OutboxReader outbox;
        manager->sendPacklistDetails(list, showOnlyUnpacked);
        std::optional<ArchiveValue> found;
        // Messages with other identifiers are skipped, and the last match wins if there are
        // several.
        for (auto& [identifier, value] : outbox.take())
            if (identifier == M::kPacklistIdentifier) found = value;
        // A fatal assertion cannot be used in a function that returns a value, so a missing reply
        // is recorded as a failure and an empty value goes back.
        EXPECT_TRUE(found);
        return found.value_or(ArchiveValue());
    }
    std::vector<ShownGroup> groups(bool showOnlyUnpacked = false) { return groupsOf(reply(showOnlyUnpacked)); }

    // Static and fed with a bare value, so it also serves replies taken straight from the outbox.
    // A missing groups key gives an empty result, but items, labels, circles and sizes are
    // dereferenced without a check: a group in the reply must carry them.
    static std::vector<ShownGroup> groupsOf(const ArchiveValue& details) {
        std::vector<ShownGroup> out;
        const ArchiveValue* groups = details.find(M::kPacklistGroupsKey);
        if (!groups || !groups->items()) return out;
        for (const ArchiveValue& g : *groups->items()) {
            ShownGroup group;
            const ArchiveValue* name = g.find(M::kPacklistGroupNameKey);
            group.name = name && name->string() ? *name->string() : "<none>";
            for (const ArchiveValue& i : *g.find(M::kPacklistItemsKey)->items()) {
                const plat::coding::Number* size = i.find(M::kPacklistCircleFontSizeKey)->number();
                EXPECT_EQ(size->kind, plat::coding::Number::Kind::Real);
                group.items.push_back({*i.find(M::kPacklistItemNameKey)->string(),
                                       *i.find(M::kPacklistCircleTextKey)->string(), size->toDouble()});
            }
            out.push_back(std::move(group));
        }
        return out;
    }
    // Flattens the groups in reply order, so one comparison covers group order, item order and
    // labels. A group without items leaves no trace here.
    static std::vector<std::string> labels(const std::vector<ShownGroup>& groups) {
        std::vector<std::string> out;
        for (const auto& g : groups)
            for (const auto& i : g.items) out.push_back(g.name + ": " + i.label);
        return out;
    }

    HolidayListPtr list;
};

}  // namespace

TEST_F(DetailsTest, LabelsTellSameNamedItemsOfAGroupApartByTheirPlace) {
    auto bag = place("Bag", 1), car = place("Car", 2), drawer = place("(Drawer)", 3), nameless = place(std::nullopt, 4);
    // Sort orders follow the order in which the expected labels below list the groups.
    auto electronics = group("Electronics", 1, 1), camping = group("Camping", 2, 2), kitchen = group("Kitchen", 3, 3),
         tools = group("Tools", 4, 4);
    planItem(thing("Charger", electronics, bag), 1, 0, false);
    planItem(thing("Charger", electronics, car), 3, 0, false);
    planItem(thing("Charger", camping, drawer), 1, 0, false);
    planItem(thing("Charger", camping, nameless), 1, 0, false);
    planItem(thing("Knife", kitchen, bag), 1, 0, false);
    planItem(thing("Knife", tools, car), 1, 0, false);
    // Same-named by the whole visible inventory: the other adapter is not planned; a hidden torch
    // does not count.
    planItem(thing("Adapter", tools, bag), 1, 0, false);
    thing("Adapter", tools, car);
    planItem(thing("Torch", tools, bag), 2, 0, false);
    thing("Torch", tools, car)->setHidden(true);
    // A place whose name holds brackets of its own: its parentheses do not enclose it, so they stay.
    planItem(thing("Lamp", kitchen, place("(Shelf) [top]", 5)), 1, 0, false);
    thing("Lamp", kitchen, car);

    // Brackets appear only where a name repeats within one group: Knife is in Kitchen and in
    // Tools, so neither gets one. "(Drawer)" loses its enclosing parentheses inside the brackets,
    // and the nameless place adds none. The count is a prefix that plays no part in sorting: "2×
    // Torch" comes after "Knife", though the digit would sort first.
    EXPECT_EQ(labels(groups()), (std::vector<std::string>{"Electronics: Charger [Bag]", "Electronics: 3× Charger [Car]",
                                                          "Camping: Charger", "Camping: Charger [Drawer]",
                                                          "Kitchen: Knife", "Kitchen: Lamp [(Shelf) [top]]",
                                                          "Tools: Adapter [Bag]", "Tools: Knife", "Tools: 2× Torch"}));

    // Grouped by location, the brackets name the category.
    SettingsManager::shared().setPackGroupMode(1);
    // No place holds two items of one name, so the brackets vanish. As a group name "(Drawer)"
    // keeps its parentheses, and the nameless place stands fourth by its sort order, between 3 and
    // 5.
    EXPECT_EQ(labels(groups()), (std::vector<std::string>{"Bag: Adapter", "Bag: Charger", "Bag: Knife", "Bag: 2× Torch",
                                                          "Car: 3× Charger", "Car: Knife", "(Drawer): Charger",
                                                          "<none>: Charger", "(Shelf) [top]: Lamp"}));
}

// Both chargers lie in one bag, so the category has to tell them apart. Camping comes first
// although its sort order is 2: items sort by their label, not by their category's position.
TEST_F(DetailsTest, LabelsByLocationNameTheCategoryOfSameNamedItems) {
    auto bag = place("Bag", 1);
    planItem(thing("Charger", group("Electronics", 1, 1), bag), 1, 0, false);
    planItem(thing("Charger", group("(Camping)", 2, 2), bag), 1, 0, false);
    SettingsManager::shared().setPackGroupMode(1);
    EXPECT_EQ(labels(groups()), (std::vector<std::string>{"Bag: Charger [Camping]", "Bag: Charger [Electronics]"}));
}

TEST_F(DetailsTest, CirclesInBothCountModes) {
    auto gear = group("Gear", 1, 1);
    struct Case {
        const char* name;
        std::optional<std::int64_t> amount, packed;
        bool inPackedSet, withRecord;
        const char* countDown;  // mode 0
        const char* countUp;    // mode 1
        double size;
    };
    // A missing amount counts as 1, and the packed number is held between 0 and the amount. So 4
    // with 1 packed leaves 3, 2 with 5 packed leaves 0 and counts up to 2, and -1 packed counts as
    // 0. A packed 0 inside the packed set counts as 1, hence 2 left of 3. The tick needs
    // membership in the packed set: 2 of 5 packed outside it shows numbers. Counting up from
    // nothing gives empty text. The tick has size 16, all else 11.
    const Case cases[] = {
        {"a packed without record", std::nullopt, std::nullopt, true, false, "✓", "✓", 16},
        {"b unpacked without record", std::nullopt, std::nullopt, false, false, "1", "", 11},
        {"c unpacked 4 of which 1 packed", 4, 1, false, true, "3", "1", 11},
        {"d packed 3 of which 0 packed", 3, 0, true, true, "2", "1", 11},
        // More packed than planned: nothing left, and the packed pieces count within the plan, as the
        // rows and the status lines count them.
        {"e 2 of which 5 packed, outside the packed set", 2, 5, false, true, "0", "2", 11},
        {"f packed 2 of 2", 2, 2, true, true, "✓", "✓", 16},
        {"g packed once, packed 0", 1, 0, true, true, "✓", "✓", 16},
        {"h no amount, nothing packed", std::nullopt, 0, false, true, "1", "", 11},
        {"i 3 planned, packed unknown", 3, std::nullopt, false, true, "3", "", 11},
        {"j no amount, 1 packed", std::nullopt, 1, false, true, "0", "1", 11},
        {"k 2 of which -1 packed", 2, -1, false, true, "2", "", 11},
        {"l 2 of which 3 packed", 2, 3, false, true, "0", "2", 11},
    };
    // The names start with a to l, so the reply's alphabetical order matches the table and index i
    // addresses the same case in both.
    for (const Case& c : cases) planItem(thing(c.name, gear), c.amount, c.packed, c.inPackedSet, c.withRecord);

    for (int mode : {0, 1}) {
        SettingsManager::shared().setPackItemCountMode(mode);
        const std::vector<ShownGroup> shown = groups();
        // Both size checks are fatal because the loop below indexes by position.
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_EQ(shown[0].items.size(), std::size(cases));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            std::string label = c.name;
            // The count prefix needs an amount above 1, so a missing amount or 1 leaves the bare
            // name, while case c becomes "4× c unpacked 4 of which 1 packed".
            if (c.amount.value_or(0) > 1) label = std::to_string(*c.amount) + "× " + label;
            EXPECT_EQ(shown[0].items[i], (ShownItem{label, mode ? c.countUp : c.countDown, c.size})) << "mode " << mode;
        }
    }
}

TEST_F(DetailsTest, APackedZeroOfAPartlyPackedItemCountsAsOneInMemoryOnly) {
    auto gear = group("Gear", 1, 1);
    auto boots = thing("Boots", gear);
    planItem(boots, 3, 0, true);
    save();
    // The row is fetched before the reply is built, so the checks below look at the live object
    // that the reply may change.
    const auto row = KITSharedUtils::amountRowOf(boots, list);
    // Called for its side effect on the row; the groups themselves do not matter here.
    groups();
    EXPECT_EQ(row->amountPacked(), std::optional<std::int64_t>(1));
    // The repaired 1 is still an unsaved change, since reply saves before it sends and not after.
    EXPECT_TRUE(ctx()->hasChanges());
}

TEST_F(DetailsTest, ShowOnlyUnpackedLeavesOutFullyPackedItems) {
    auto gear = group("Gear", 1, 1);
    planItem(thing("Full", gear), 2, 2, true);
    planItem(thing("Partly", gear), 3, 0, true);
    planItem(thing("Open", gear), 1, 0, false);
    planItem(thing("Once", gear), std::nullopt, std::nullopt, true, false);
    // Full (2 of 2) and Once (in the packed set without a record) count as done and drop out.
    // Partly stays although it is in the packed set, because its packed 0 counts as 1 of 3.
    EXPECT_EQ(labels(groups(true)), (std::vector<std::string>{"Gear: Open", "Gear: 3× Partly"}));
    EXPECT_EQ(labels(groups(false)),
              (std::vector<std::string>{"Gear: 2× Full", "Gear: Once", "Gear: Open", "Gear: 3× Partly"}));

    // Through the request: a flag that is not the Boolean true reads as false.
    save();
    setUpWormholes();
    const std::string uri = list->uriRepresentation();
    struct Case {
        const char* name;
        std::optional<ArchiveValue> flag;
        std::size_t shown;
    };
    // Of the four items two are not fully packed, so 2 shown means the filter was on and 4 means
    // it was off. The text and the number 1 guard against a loose conversion to true.
    const Case cases[] = {
        {"the Boolean true", ArchiveValue(plat::coding::Number::fromBool(true)), 2},
        {"the Boolean false", ArchiveValue(plat::coding::Number::fromBool(false)), 4},
        {"the text true", ArchiveValue("true"), 4},
        {"the number 1", ArchiveValue(plat::coding::Number::fromInteger(1)), 4},
        {"no flag", std::nullopt, 4},
    };
    for (const Case& c : cases) {
        OutboxReader outbox;
        std::vector<std::pair<ArchiveValue, ArchiveValue>> request = {{M::kPacklistURIRepresentationKey, uri}};
        // Without a flag the key itself is left out, so that case covers a missing entry and not a
        // null one.
        if (c.flag) request.emplace_back(M::kGetPacklistShowOnlyUnpackedKey, *c.flag);
        manager->handleGetPacklistDetailsRequest(ArchiveValue::dictionary(std::move(request)));
        auto messages = outbox.take();
        // Exactly one message is demanded before messages[0] is taken as the reply.
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_EQ(labels(groupsOf(messages[0].second)).size(), c.shown) << c.name;
    }
}

TEST_F(DetailsTest, GroupsFollowTheSortingSettingsIgnoringCaseByUnicodeFolding) {
    // Store order (sortOrder) differs from name order; names differ in case and accents, where byte
    // order would put upper case first.
    auto a = group("bag", 3, 1), b = group("Car", 1, 2), c = group("ärmel", 2, 3), d = group("ÄRMELBOX", 4, 4);
    for (const auto& g : {a, b, c, d}) planItem(thing("x " + *g->englishName(), g), 1, 0, false);
    // Asks for a new reply at each call, so a setting changed between two calls takes effect.
    auto groupNames = [&] {
        std::vector<std::string> out;
        for (const auto& g : groups()) out.push_back(g.name);
        return out;
    };
    // Store order by default: the sort orders 1, 2, 3, 4 belong to Car, ärmel, bag and ÄRMELBOX.
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"Car", "ärmel", "bag", "ÄRMELBOX"}));
    SettingsManager::shared().setCategorySortingMode(1);
    // Folded and decomposed, "ä" sorts as "a" with a mark after it; byte order would give
    // Car, bag, ÄRMELBOX, ärmel.
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"ärmel", "ÄRMELBOX", "bag", "Car"}));

    // Locations: the same with their own setting; items without a location are left out.
    a->setSortOrder(1);
    for (const auto& [name, order] : std::vector<std::pair<std::string, int>>{{"zelt", 1}, {"Auto", 2}, {"boot", 3}})
        planItem(thing("y " + name, a, place(name, order)), 1, 0, false);
    SettingsManager::shared().setPackGroupMode(1);
    // Store order again, although the category setting is still on names: it has no influence on
    // locations.
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"zelt", "Auto", "boot"}));
    SettingsManager::shared().setStorageLocationSortingMode(1);
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"Auto", "boot", "zelt"}));
}

TEST_F(DetailsTest, ItemsWithoutAGroupLeaveAnEmptyReplyWithItsSummary) {
    planItem(visibleItem("Loose", nullptr), 1, 0, false);
    SettingsManager::shared().setPackGroupMode(1);
    // This item has a category but no place, and the mode is by location, so it has no group
    // either. Neither planned item can be shown.
    planItem(thing("No place", group("Gear", 1, 1)), 1, 0, false);
    const ArchiveValue details = reply(false);
    EXPECT_EQ(keysOf(details), (std::vector<std::string>{M::kPacklistGroupsKey, M::kPacklistDetailsKey}));
    EXPECT_TRUE(details.find(M::kPacklistGroupsKey)->items()->empty());
    const ArchiveValue& summary = *details.find(M::kPacklistDetailsKey);
    EXPECT_EQ(*summary.find(M::kPacklistTitleKey)->string(), "Trip");
    // The summary counts both planned items even though no group lists them.
    EXPECT_EQ(summary.find(M::kPacklistSelectedItemsCountKey)->number()->integer, 2);
    // The reply goes to the watch alone, and the summary cache is left as it was.
    EXPECT_FALSE(fileMessage(M::kPacklistIdentifier));
    EXPECT_TRUE(manager->cachedPacklistsDescriptions.empty());
}

TEST_F(DetailsTest, GroupsKeepTheirOwnItemsWhateverTheirNumbers) {
    // Two categories sharing one number (made on two devices), one without a number.
    auto first = group("First", 1, 7), second = group("Second", 2, 7), none = group("None", 3, std::nullopt);
    // Number 0 is a real number and must not be mixed up with the missing one of the category
    // before it.
    auto zero = group("Zero", 4, 0);
    planItem(thing("one", first), 1, 0, false);
    planItem(thing("two", second), 1, 0, false);
    planItem(thing("three", none), 1, 0, false);
    planItem(thing("four", zero), 1, 0, false);
    // Matching items to groups by number would merge First and Second, which share 7; each item
    // has to stay with its own category.
    EXPECT_EQ(labels(groups()), (std::vector<std::string>{"First: one", "Second: two", "None: three", "Zero: four"}));
}

TEST_F(DetailsTest, AGroupCarriesItsKeysInOrderAndTheThemeColour) {
    auto gear = group("Gear", 1, 1);
    auto tent = thing("Tent", gear);
    planItem(tent, 1, 0, false);
    const ArchiveValue details = reply(false);
    const ArchiveValue& g = (*details.find(M::kPacklistGroupsKey)->items())[0];
    // Comparing the complete key list fixes the order and also rules out extra keys.
    EXPECT_EQ(keysOf(g),
              (std::vector<std::string>{M::kPacklistGroupNameKey, M::kPacklistGroupURIRepresentationKey,
                                        M::kPacklistItemTextColorKey, M::kPacklistTintColorKey, M::kPacklistItemsKey}));
    EXPECT_EQ(*g.find(M::kPacklistGroupURIRepresentationKey)->string(), gear->uriRepresentation());
    // Colours are compared by their components, so the check does not depend on how the archived
    // value is built.
    const ArchiveValue main = M::colorValue(KITAppWormholeManager::mainThemeColor());
    EXPECT_EQ(M::colorComponents(*g.find(M::kPacklistTintColorKey)), M::colorComponents(main));
    EXPECT_EQ(M::colorComponents(*g.find(M::kPacklistItemTextColorKey)), M::colorComponents(main));
    const ArchiveValue& item = (*g.find(M::kPacklistItemsKey)->items())[0];
    EXPECT_EQ(keysOf(item), (std::vector<std::string>{M::kPacklistItemURIRepresentationKey, M::kPacklistItemNameKey,
                                                      M::kPacklistCircleTextKey, M::kPacklistCircleFontSizeKey}));
    EXPECT_EQ(*item.find(M::kPacklistItemURIRepresentationKey)->string(), tent->uriRepresentation());
}
