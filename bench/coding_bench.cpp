// Keyed-archive benchmark: each case is timed against libplist alone in the same run and printed
// as a ratio. Full mode (no arguments) archives 300 lists of 100 items each, as the all-lists
// archive holds them; --short is the smoke run.
//
//   (a) decode every list, item and amount row  vs  libplist parsing the same bytes into its tree
//   (b) encode the lists                        vs  libplist writing the same tree to bytes
#include <plist/plist.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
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

    // (b) The baseline writes the very tree our encoder builds, read back from its bytes; both
    // outputs decode to the same members.
    {
        const char* name = "(b) encode the lists";
        plist_t tree = nullptr;
        plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &tree);
        auto write = [&] {
            char* bin = nullptr;
            std::uint32_t length = 0;
            plist_to_bin(tree, &bin, &length);
            Bytes out(reinterpret_cast<const std::uint8_t*>(bin), reinterpret_cast<const std::uint8_t*>(bin) + length);
            plist_to_bin_free(bin);
            return out;
        };
        if (!tree) {
            report.differs(name, "libplist cannot read the archive");
        } else if (report.checkEqual(name, decode(encode(g), classes), decode(write(), classes))) {
            bench::Timings t;
            for (int run = 0; run < report.mode().runs(n.runs); ++run) {
                Bytes ours, theirs;
                const double s = bench::secondsOf([&] { ours = encode(g); });
                const double p = bench::secondsOf([&] { theirs = write(); });
                bench::keep(ours);
                bench::keep(theirs);
                t.add(s, p);
            }
            report.add(name, t, 4.0);
        }
        plist_free(tree);
    }
    return report.finish();
}
