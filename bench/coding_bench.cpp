// Keyed-archive benchmark: each case is timed against a baseline in the same run and printed as a
// ratio. Full mode (no arguments) archives 300 lists of 100 items each, as the all-lists archive
// holds them; --short is the smoke run. Before any timing, what was encoded must decode back to the
// values the lists hold.
//
//   (a) decode every list, item and amount row  vs  libplist parsing the same bytes into its tree
//   (b) encode the lists                        vs  nlohmann-json writing the same values as JSON
//   (c) encode twice as many lists              vs  encoding the lists: the time must grow with the
//                                                   archive, not faster
#include <plist/plist.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "platform/coding/decoder.h"
#include "platform/coding/encoder.h"

using namespace plat::coding;

namespace {

struct Sizes {
    int lists, itemsPerList, inventory, runs;
};

// Records shaped like the entities: an item with its names, flags, weight and notes, an amount
// row, and a list with its dates and three sets.
struct Item : Codable {
    std::string german, english, localized, notes, location;
    std::int64_t intID = 0, categoryIntID = 0, sortOrder = 0;
    double weight = 0;
    bool shipped = false, hidden = false;

    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass c = ArchiveClass::make("Entry", {"NSManagedObject"});
        return c;
    }
    void encodeWithCoder(Encoder& c) const override {
        c.encodeString("germanNameKey", german);
        c.encodeString("englishNameKey", english);
        c.encodeString("turkishNameKey", std::nullopt);
        c.encodeString("localizedNameKey", localized);
        c.encodeNumber("intIDKey", std::optional<std::int64_t>(intID));
        c.encodeNumber("categoryShippedKey", std::optional<bool>(shipped));
        c.encodeNumber("categoryIntIDKey", std::optional<std::int64_t>(categoryIntID));
        c.encodeString("categoryLocalizedNameKey", "Kategorie " + std::to_string(categoryIntID));
        c.encodeNumber("categorySortOrder", std::optional<std::int64_t>(categoryIntID));
        c.encodeString("storageLocationName", location);
        c.encodeNumber("storageLocationSortOrder", std::optional<std::int64_t>(sortOrder));
        c.encodeNumber("shippedKey", std::optional<bool>(shipped));
        c.encodeNumber("shouldBeSavedKey", std::optional<bool>(true));
        c.encodeNumber("hiddenKey", std::optional<bool>(hidden));
        c.encodeNumber("editedKey", std::optional<bool>(false));
        c.encodeNumber("reportedKey", std::optional<bool>(false));
        c.encodeNumber("weightKey", std::optional<double>(weight));
        c.encodeString("notesKey", notes.empty() ? std::nullopt : std::optional<std::string_view>(notes));
        c.encodeString("localizedNameNewKey", std::nullopt);
    }
};

struct Amount : Codable {
    std::int64_t amount = 1, packed = 0;
    const Item* entry = nullptr;

    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass c = ArchiveClass::make("EntryAmount", {"NSManagedObject"});
        return c;
    }
    void encodeWithCoder(Encoder& c) const override {
        c.encodeNumber("amountKey", std::optional<std::int64_t>(amount));
        c.encodeNumber("amountPackedKey", std::optional<std::int64_t>(packed));
        c.encodeObject("entryKey", entry);
    }
};

struct List : Codable {
    std::string name;
    Date created, start, end;
    std::vector<const Codable*> selected, packed, amounts;

    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass c = ArchiveClass::make("HolidayList", {"NSManagedObject"});
        return c;
    }
    void encodeWithCoder(Encoder& c) const override {
        c.encodeString("nameKey", name);
        c.encodeString("iconNameKey", "747-tag");
        c.encodeDate("creationDateKey", created);
        c.encodeDate("lastEditDateKey", created);
        c.encodeNumber("shouldBeSavedKey", std::optional<bool>(true));
        c.encodeNumber("sortOrderKey", std::optional<double>(-1.5));
        c.encodeDate("startDateKey", start);
        c.encodeDate("endDateKey", end);
        c.encodeString("freeTextKey", "Pass nicht vergessen");
        c.encodeDate("notificationDateKey", std::nullopt);
        c.encodeNumber("lastDisplayMode", std::optional<std::int64_t>(1));
        c.encodeSet("selectedEntriesKey", selected);
        c.encodeSet("packedEntriesKey", packed);
        c.encodeSet("entryAmountsKey", amounts);
    }
};

struct Decoded : Codable {
    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass c = ArchiveClass::make("Decoded");
        return c;
    }
    void encodeWithCoder(Encoder&) const override {}
    std::optional<std::string> name;
    std::optional<double> number;
    std::size_t members = 0;
};

// Decode functions that read every key of their record, as the entity decoders will.
ClassRegistry decodingClasses() {
    ClassRegistry r;
    r.add("Entry", [](Decoder& d) -> ObjectPtr {
        auto o = std::make_shared<Decoded>();
        for (const char* k : {"germanNameKey", "englishNameKey", "turkishNameKey", "localizedNameKey",
                              "categoryLocalizedNameKey", "storageLocationName", "notesKey", "localizedNameNewKey"})
            o->name = d.decodeString(k);
        for (const char* k : {"intIDKey", "categoryShippedKey", "categoryIntIDKey", "categorySortOrder",
                              "storageLocationSortOrder", "shippedKey", "shouldBeSavedKey", "hiddenKey", "editedKey",
                              "reportedKey", "weightKey"})
            o->number = d.decodeDouble(k);
        return o;
    });
    r.add("EntryAmount", [](Decoder& d) -> ObjectPtr {
        auto o = std::make_shared<Decoded>();
        o->number = d.decodeInteger("amountKey");
        o->number = d.decodeInteger("amountPackedKey");
        o->members = d.decodeObjectOfClasses("entryKey", {"Decoded"}) ? 1 : 0;
        return o;
    });
    r.add("HolidayList", [](Decoder& d) -> ObjectPtr {
        auto o = std::make_shared<Decoded>();
        o->name = d.decodeString("nameKey");
        o->name = d.decodeString("iconNameKey");
        o->name = d.decodeString("freeTextKey");
        for (const char* k :
             {"creationDateKey", "lastEditDateKey", "startDateKey", "endDateKey", "notificationDateKey"}) {
            if (d.decodeDate(k)) ++o->members;
        }
        o->number = d.decodeDouble("shouldBeSavedKey");
        o->number = d.decodeDouble("sortOrderKey");
        o->number = d.decodeDouble("lastDisplayMode");
        for (const char* k : {"selectedEntriesKey", "packedEntriesKey", "entryAmountsKey"})
            if (auto v = d.decodeSetOfObjects(k, {"Decoded"})) o->members += v->size();
        return o;
    });
    return r;
}

struct Graph {
    std::vector<std::unique_ptr<Item>> items;
    std::vector<std::unique_ptr<Amount>> amounts;
    std::vector<std::unique_ptr<List>> lists;
};

Graph buildGraph(const Sizes& n) {
    const char* words[] = {"Socken", "Zelt", "Schlafsack", "Ladegerät", "Müsli", "Sonnencreme", "towel", "Kamera"};
    std::mt19937 rng(11);
    Graph g;
    for (int i = 0; i < n.inventory; ++i) {
        auto it = std::make_unique<Item>();
        std::string word = words[rng() % std::size(words)];
        it->german = word + " " + std::to_string(i);
        it->english = "item " + std::to_string(i);
        it->localized = it->german;
        it->notes = i % 5 == 0 ? "eine Notiz zu " + word : "";
        it->location = "Keller " + std::to_string(i % 12);
        it->intID = 1000 + i;
        it->categoryIntID = i % 40;
        it->sortOrder = i % 12;
        it->weight = static_cast<double>(rng() % 4000) / 2;
        it->shipped = i % 3 == 0;
        it->hidden = i % 17 == 0;
        g.items.push_back(std::move(it));
    }
    const Date base = Date(std::chrono::seconds(1700000000));
    for (int l = 0; l < n.lists; ++l) {
        auto list = std::make_unique<List>();
        list->name = "Reise " + std::to_string(l);
        list->created = base + std::chrono::milliseconds(l * 86400123LL);
        list->start = list->created + std::chrono::hours(24 * 7);
        list->end = list->start + std::chrono::hours(24 * 14);
        for (int r = 0; r < n.itemsPerList; ++r) {
            const Item* item = g.items[static_cast<std::size_t>((l * 37 + r * 13) % n.inventory)].get();
            list->selected.push_back(item);
            if (r % 2) list->packed.push_back(item);
            auto a = std::make_unique<Amount>();
            a->amount = 1 + r % 3;
            a->packed = r % 2;
            a->entry = item;
            list->amounts.push_back(a.get());
            g.amounts.push_back(std::move(a));
        }
        g.lists.push_back(std::move(list));
    }
    return g;
}

Bytes encode(const Graph& g) {
    Encoder coder;
    coder.encodeInt("listsCount", static_cast<std::int64_t>(g.lists.size()));
    for (std::size_t i = 0; i < g.lists.size(); ++i)
        coder.encodeObject("listsData_" + std::to_string(i), g.lists[i].get());
    coder.encodeValue("listsImages", ArchiveValue::dictionary({}));
    return coder.encodedData();
}

std::size_t decode(const Bytes& bytes, const ClassRegistry& classes) {
    Decoder d(bytes, classes);
    std::size_t members = 0;
    for (int i = 0;; ++i) {
        auto list = std::dynamic_pointer_cast<Decoded>(d.decodeObject("listsData_" + std::to_string(i)));
        if (!list) break;
        members += list->members;
    }
    if (!d.ok()) std::fprintf(stderr, "decoding failed: %s\n", d.error().c_str());
    return members;
}

// ---- the values, as the graph holds them and as each writer's output gives them back ----

std::string fmtReal(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::string fmtDate(double secondsSince2001) { return std::to_string(std::llround(secondsSince2001 * 1000)); }

struct ItemValues {
    std::string german, english, localized, notes, location, category;
    std::int64_t intID = 0, categoryIntID = 0, sortOrder = 0;
    double weight = 0;
    bool shipped = false, hidden = false;

    std::string describe() const {
        return german + "|" + english + "|" + localized + "|" + notes + "|" + location + "|" + category + "|" +
               std::to_string(intID) + "|" + std::to_string(categoryIntID) + "|" + std::to_string(sortOrder) + "|" +
               fmtReal(weight) + "|" + (shipped ? "s" : "-") + (hidden ? "h" : "-");
    }
};

ItemValues valuesOf(const Item& it) {
    return {it.german, it.english,       it.localized,
            it.notes,  it.location,      "Kategorie " + std::to_string(it.categoryIntID),
            it.intID,  it.categoryIntID, it.sortOrder,
            it.weight, it.shipped,       it.hidden};
}

// One line per list: its values, then its members by their values.
std::string describeList(const std::string& name, double created, double start, double end,
                         const std::vector<std::string>& selected, const std::vector<std::string>& packed,
                         const std::vector<std::string>& amounts) {
    std::string out = name + " " + fmtDate(created) + " " + fmtDate(start) + " " + fmtDate(end) + "\n";
    for (const auto& s : selected) out += "  selected " + s + "\n";
    for (const auto& s : packed) out += "  packed " + s + "\n";
    for (const auto& s : amounts) out += "  amount " + s + "\n";
    return out;
}

std::string describeGraph(const Graph& g) {
    std::string out;
    for (const auto& l : g.lists) {
        std::vector<std::string> sel, pk, am;
        for (const Codable* c : l->selected) sel.push_back(valuesOf(*static_cast<const Item*>(c)).describe());
        for (const Codable* c : l->packed) pk.push_back(valuesOf(*static_cast<const Item*>(c)).describe());
        for (const Codable* c : l->amounts) {
            const auto* a = static_cast<const Amount*>(c);
            am.push_back(std::to_string(a->amount) + "/" + std::to_string(a->packed) + " " +
                         valuesOf(*a->entry).describe());
        }
        out += describeList(l->name, secondsSinceReferenceDate(l->created), secondsSinceReferenceDate(l->start),
                            secondsSinceReferenceDate(l->end), sel, pk, am);
    }
    return out;
}

struct ItemRead : Codable {
    ItemValues v;
    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass c = ArchiveClass::make("ItemRead");
        return c;
    }
    void encodeWithCoder(Encoder&) const override {}
};
struct AmountRead : Codable {
    std::string line;
    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass c = ArchiveClass::make("AmountRead");
        return c;
    }
    void encodeWithCoder(Encoder&) const override {}
};
struct ListRead : Codable {
    std::string line;
    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass c = ArchiveClass::make("ListRead");
        return c;
    }
    void encodeWithCoder(Encoder&) const override {}
};

ClassRegistry valueClasses() {
    ClassRegistry r;
    r.add("ItemRead", [](Decoder& d) -> ObjectPtr {
        auto o = std::make_shared<ItemRead>();
        o->v.german = d.decodeString("germanNameKey").value_or("?");
        o->v.english = d.decodeString("englishNameKey").value_or("?");
        o->v.localized = d.decodeString("localizedNameKey").value_or("?");
        o->v.notes = d.decodeString("notesKey").value_or("");
        o->v.location = d.decodeString("storageLocationName").value_or("?");
        o->v.category = d.decodeString("categoryLocalizedNameKey").value_or("?");
        o->v.intID = d.decodeInteger("intIDKey").value_or(-1);
        o->v.categoryIntID = d.decodeInteger("categoryIntIDKey").value_or(-1);
        o->v.sortOrder = d.decodeInteger("storageLocationSortOrder").value_or(-1);
        o->v.weight = d.decodeDouble("weightKey").value_or(-1);
        o->v.shipped = d.decodeBool("shippedKey").value_or(false);
        o->v.hidden = d.decodeBool("hiddenKey").value_or(false);
        return o;
    });
    r.add("AmountRead", [](Decoder& d) -> ObjectPtr {
        auto o = std::make_shared<AmountRead>();
        auto item = std::dynamic_pointer_cast<ItemRead>(d.decodeObjectOfClasses("entryKey", {"ItemRead"}));
        o->line = std::to_string(d.decodeInteger("amountKey").value_or(-1)) + "/" +
                  std::to_string(d.decodeInteger("amountPackedKey").value_or(-1)) + " " +
                  (item ? item->v.describe() : "?");
        return o;
    });
    r.add("ListRead", [](Decoder& d) -> ObjectPtr {
        auto o = std::make_shared<ListRead>();
        auto seconds = [&](const char* key) {
            auto date = d.decodeDate(key);
            return date ? secondsSinceReferenceDate(*date) : -1.0;
        };
        auto lines = [&](const char* key, std::initializer_list<std::string_view> classes) {
            std::vector<std::string> out;
            for (const ObjectPtr& m : d.decodeSetOfObjects(key, classes).value_or(std::vector<ObjectPtr>{})) {
                if (auto* i = dynamic_cast<const ItemRead*>(m.get())) out.push_back(i->v.describe());
                if (auto* a = dynamic_cast<const AmountRead*>(m.get())) out.push_back(a->line);
            }
            return out;
        };
        o->line =
            describeList(d.decodeString("nameKey").value_or("?"), seconds("creationDateKey"), seconds("startDateKey"),
                         seconds("endDateKey"), lines("selectedEntriesKey", {"ItemRead"}),
                         lines("packedEntriesKey", {"ItemRead"}), lines("entryAmountsKey", {"AmountRead"}));
        return o;
    });
    return r;
}

std::string describeArchive(const Bytes& bytes) {
    Decoder d(bytes, valueClasses());
    d.setClass("ItemRead", "Entry");
    d.setClass("AmountRead", "EntryAmount");
    d.setClass("ListRead", "HolidayList");
    std::string out;
    const auto count = d.decodeInteger("listsCount").value_or(0);
    for (std::int64_t i = 0; i < count; ++i) {
        auto list = std::dynamic_pointer_cast<ListRead>(
            d.decodeObjectOfClasses("listsData_" + std::to_string(i), {"ListRead"}));
        out += list ? list->line : "(no list)\n";
    }
    if (!d.ok()) out += "decoding failed: " + d.error() + "\n";
    return out;
}

// ---- the floor: the same values written as JSON, each item once and referred to by number ----

std::string writeJson(const Graph& g) {
    using nlohmann::json;
    std::unordered_map<const Codable*, std::size_t> itemIndex;
    itemIndex.reserve(g.items.size());
    json items = json::array();
    auto itemRef = [&](const Item* it) {
        auto [pos, added] = itemIndex.try_emplace(it, itemIndex.size());
        if (added) {
            items.push_back({{"germanNameKey", it->german},
                             {"englishNameKey", it->english},
                             {"turkishNameKey", nullptr},
                             {"localizedNameKey", it->localized},
                             {"intIDKey", it->intID},
                             {"categoryShippedKey", it->shipped},
                             {"categoryIntIDKey", it->categoryIntID},
                             {"categoryLocalizedNameKey", "Kategorie " + std::to_string(it->categoryIntID)},
                             {"categorySortOrder", it->categoryIntID},
                             {"storageLocationName", it->location},
                             {"storageLocationSortOrder", it->sortOrder},
                             {"shippedKey", it->shipped},
                             {"shouldBeSavedKey", true},
                             {"hiddenKey", it->hidden},
                             {"editedKey", false},
                             {"reportedKey", false},
                             {"weightKey", it->weight},
                             {"notesKey", it->notes.empty() ? json(nullptr) : json(it->notes)},
                             {"localizedNameNewKey", nullptr}});
        }
        return pos->second;
    };
    json lists = json::array();
    for (const auto& l : g.lists) {
        json selected = json::array(), packed = json::array(), amounts = json::array();
        for (const Codable* c : l->selected) selected.push_back(itemRef(static_cast<const Item*>(c)));
        for (const Codable* c : l->packed) packed.push_back(itemRef(static_cast<const Item*>(c)));
        for (const Codable* c : l->amounts) {
            const auto* a = static_cast<const Amount*>(c);
            amounts.push_back(
                {{"amountKey", a->amount}, {"amountPackedKey", a->packed}, {"entryKey", itemRef(a->entry)}});
        }
        lists.push_back({{"nameKey", l->name},
                         {"iconNameKey", "747-tag"},
                         {"creationDateKey", secondsSinceReferenceDate(l->created)},
                         {"lastEditDateKey", secondsSinceReferenceDate(l->created)},
                         {"shouldBeSavedKey", true},
                         {"sortOrderKey", -1.5},
                         {"startDateKey", secondsSinceReferenceDate(l->start)},
                         {"endDateKey", secondsSinceReferenceDate(l->end)},
                         {"freeTextKey", "Pass nicht vergessen"},
                         {"notificationDateKey", nullptr},
                         {"lastDisplayMode", 1},
                         {"selectedEntriesKey", std::move(selected)},
                         {"packedEntriesKey", std::move(packed)},
                         {"entryAmountsKey", std::move(amounts)}});
    }
    json doc = {{"listsCount", g.lists.size()},
                {"lists", std::move(lists)},
                {"items", std::move(items)},
                {"listsImages", json::object()}};
    return doc.dump();
}

std::string describeJson(const std::string& text) {
    using nlohmann::json;
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) return "JSON that does not parse\n";
    std::vector<ItemValues> items;
    for (const json& j : doc["items"]) {
        ItemValues v;
        v.german = j["germanNameKey"];
        v.english = j["englishNameKey"];
        v.localized = j["localizedNameKey"];
        v.notes = j["notesKey"].is_null() ? "" : j["notesKey"].get<std::string>();
        v.location = j["storageLocationName"];
        v.category = j["categoryLocalizedNameKey"];
        v.intID = j["intIDKey"];
        v.categoryIntID = j["categoryIntIDKey"];
        v.sortOrder = j["storageLocationSortOrder"];
        v.weight = j["weightKey"];
        v.shipped = j["shippedKey"];
        v.hidden = j["hiddenKey"];
        items.push_back(v);
    }
    auto item = [&](const json& ref) { return items.at(ref.get<std::size_t>()).describe(); };
    std::string out;
    for (const json& l : doc["lists"]) {
        std::vector<std::string> sel, pk, am;
        for (const json& r : l["selectedEntriesKey"]) sel.push_back(item(r));
        for (const json& r : l["packedEntriesKey"]) pk.push_back(item(r));
        for (const json& a : l["entryAmountsKey"])
            am.push_back(std::to_string(a["amountKey"].get<std::int64_t>()) + "/" +
                         std::to_string(a["amountPackedKey"].get<std::int64_t>()) + " " + item(a["entryKey"]));
        out += describeList(l["nameKey"], l["creationDateKey"], l["startDateKey"], l["endDateKey"], sel, pk, am);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("coding", bench::Mode::parse(argc, argv));
    const Sizes n = report.mode().pick(Sizes{30, 20, 200, 1}, Sizes{300, 100, 3000, 7});
    Graph g = buildGraph(n);
    const Bytes bytes = encode(g);
    const ClassRegistry classes = decodingClasses();
    report.note("sizes: " + std::to_string(n.lists) + " lists x " + std::to_string(n.itemsPerList) + " items from " +
                std::to_string(n.inventory) + ", " + std::to_string(bytes.size()) + " bytes");

    // (a) Every list's members, as many as were built, against libplist parsing the same bytes
    // into its tree.
    {
        const char* name = "(a) decode the lists";
        const std::size_t expected = static_cast<std::size_t>(n.lists) * static_cast<std::size_t>(n.itemsPerList) * 5 / 2 +
                                     static_cast<std::size_t>(n.lists) * 4;
        auto parse = [&] {
            plist_t tree = nullptr;
            plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &tree);
            return tree;
        };
        plist_t tree = parse();
        const bool parsed = tree && plist_dict_get_item(tree, "$objects");
        plist_free(tree);
        if (!parsed) {
            report.differs(name, "libplist cannot read the archive");
        } else if (report.checkEqual(name, decode(bytes, classes), expected)) {
            bench::Timings t;
            for (int run = 0; run < report.mode().runs(n.runs); ++run) {
                std::size_t members = 0;
                const double s = bench::secondsOf([&] { members = decode(bytes, classes); });
                const double p = bench::secondsOf([&] { plist_free(parse()); });
                bench::keep(members);
                t.add(s, p);
            }
            report.add(name, t, 4.0);
        }
    }

    // (b) The same values written as JSON: what writing them costs at least. Both outputs read back
    // to the values the lists hold.
    {
        const char* name = "(b) encode the lists";
        const std::string expected = describeGraph(g);
        if (report.checkEqual(name, describeArchive(encode(g)), expected) &&
            report.checkEqual(name, describeJson(writeJson(g)), expected)) {
            bench::Timings t;
            for (int run = 0; run < report.mode().runs(n.runs); ++run) {
                Bytes ours;
                std::string json;
                const double s = bench::secondsOf([&] { ours = encode(g); });
                const double p = bench::secondsOf([&] { json = writeJson(g); });
                bench::keep(ours);
                bench::keep(json);
                t.add(s, p);
            }
            report.add(name, t, 4.0);
        }
    }

    // (c) Twice as many lists (the inventory stays) against the lists above: linear growth takes
    // about twice the time; a writer that grows faster than the archive goes over.
    {
        const char* name = "(c) encode twice the lists (vs the lists)";
        const Graph twice = buildGraph(Sizes{2 * n.lists, n.itemsPerList, n.inventory, n.runs});
        if (report.checkEqual(name, describeArchive(encode(twice)), describeGraph(twice))) {
            bench::Timings t;
            for (int run = 0; run < report.mode().runs(n.runs); ++run) {
                Bytes big, small;
                const double s = bench::secondsOf([&] { big = encode(twice); });
                const double p = bench::secondsOf([&] { small = encode(g); });
                bench::keep(big);
                bench::keep(small);
                t.add(s, p);
            }
            report.add(name, t, 2.3);
        }
    }
    return report.finish();
}
