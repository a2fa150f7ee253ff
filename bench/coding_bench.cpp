// Keyed-archive benchmark: each case is timed against a baseline in the same run and printed as a
// ratio. Full mode (no arguments) archives 300 lists of 100 items each, as the all-lists archive
// holds them; --short is the smoke run. Before any timing, what was encoded must decode back to the
// values the lists hold and be, byte for byte, what the hand-written writer below makes of them.
//
//   (a) decode every list, item and amount row  vs  reading the same values straight from the
//                                                   binary property list's objects
//   (b) encode the lists                        vs  the same archive written by hand, byte for byte
//   (c) encode twice as many lists              vs  encoding the lists: the time must grow with the
//                                                   archive, not faster
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "bench/plain_archive.h"
#include "bench/plain_plist.h"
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

// The planted fault "copy": one amount row refers to a copy of its item, as a caller that copied
// where it meant to share might; the values read back the same, but the item is archived twice and
// a reader gets two items where the lists share one.
void copyOneItem(Graph& g) {
    Amount& a = *g.amounts[g.amounts.size() / 2];
    auto copy = std::make_unique<Item>(*a.entry);
    a.entry = copy.get();
    g.items.push_back(std::move(copy));
}

Bytes encode(const Graph& g) {
    Encoder coder;
    coder.encodeInt("listsCount", static_cast<std::int64_t>(g.lists.size()));
    for (std::size_t i = 0; i < g.lists.size(); ++i)
        coder.encodeObject("listsData_" + std::to_string(i), g.lists[i].get());
    coder.encodeValue("listsImages", ArchiveValue::dictionary({}));
    return coder.encodedData();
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

// What a decoder gives back of the archive: every list's values and its members, each item read
// once however many lists hold it.
struct AmountValues {
    std::int64_t amount = -1, packed = -1;
    const ItemValues* item = nullptr;
};

struct ListValues {
    std::string name;
    double created = -1, start = -1, end = -1;
    std::vector<const ItemValues*> selected, packed;
    std::vector<AmountValues> amounts;
};

std::string describeLists(const std::vector<ListValues>& lists) {
    std::string out;
    auto lines = [](const std::vector<const ItemValues*>& items) {
        std::vector<std::string> v;
        for (const ItemValues* i : items) v.push_back(i ? i->describe() : "?");
        return v;
    };
    for (const ListValues& l : lists) {
        std::vector<std::string> am;
        for (const AmountValues& a : l.amounts)
            am.push_back(std::to_string(a.amount) + "/" + std::to_string(a.packed) + " " +
                         (a.item ? a.item->describe() : "?"));
        out += describeList(l.name, l.created, l.start, l.end, lines(l.selected), lines(l.packed), am);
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
    AmountValues v;
    std::shared_ptr<const ItemRead> item;
    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass c = ArchiveClass::make("AmountRead");
        return c;
    }
    void encodeWithCoder(Encoder&) const override {}
};
struct ListRead : Codable {
    ListValues v;
    std::vector<ObjectPtr> members;  // keeps what v points to
    const ArchiveClass& archiveClass() const override {
        static const ArchiveClass c = ArchiveClass::make("ListRead");
        return c;
    }
    void encodeWithCoder(Encoder&) const override {}
};

// Decode functions that read every value the lists carry.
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
        o->item = std::dynamic_pointer_cast<ItemRead>(d.decodeObjectOfClasses("entryKey", {"ItemRead"}));
        o->v.amount = d.decodeInteger("amountKey").value_or(-1);
        o->v.packed = d.decodeInteger("amountPackedKey").value_or(-1);
        o->v.item = o->item ? &o->item->v : nullptr;
        return o;
    });
    r.add("ListRead", [](Decoder& d) -> ObjectPtr {
        auto o = std::make_shared<ListRead>();
        auto seconds = [&](const char* key) {
            auto date = d.decodeDate(key);
            return date ? secondsSinceReferenceDate(*date) : -1.0;
        };
        o->v.name = d.decodeString("nameKey").value_or("?");
        o->v.created = seconds("creationDateKey");
        o->v.start = seconds("startDateKey");
        o->v.end = seconds("endDateKey");
        auto items = [&](const char* key, std::vector<const ItemValues*>& out) {
            for (ObjectPtr& m : d.decodeSetOfObjects(key, {"ItemRead"}).value_or(std::vector<ObjectPtr>{})) {
                if (auto* i = dynamic_cast<const ItemRead*>(m.get())) out.push_back(&i->v);
                o->members.push_back(std::move(m));
            }
        };
        items("selectedEntriesKey", o->v.selected);
        items("packedEntriesKey", o->v.packed);
        for (ObjectPtr& m :
             d.decodeSetOfObjects("entryAmountsKey", {"AmountRead"}).value_or(std::vector<ObjectPtr>{})) {
            if (auto* a = dynamic_cast<const AmountRead*>(m.get())) o->v.amounts.push_back(a->v);
            o->members.push_back(std::move(m));
        }
        return o;
    });
    return r;
}

// The decoded lists; `keep` holds the objects their values point into.
struct DecodedLists {
    std::vector<ListValues> lists;
    std::vector<std::shared_ptr<ListRead>> keep;
    std::string error;
};

DecodedLists decodeLists(const Bytes& bytes, const ClassRegistry& classes) {
    Decoder d(bytes, classes);
    d.setClass("ItemRead", "Entry");
    d.setClass("AmountRead", "EntryAmount");
    d.setClass("ListRead", "HolidayList");
    DecodedLists out;
    const auto count = d.decodeInteger("listsCount").value_or(0);
    for (std::int64_t i = 0; i < count; ++i) {
        auto list = std::dynamic_pointer_cast<ListRead>(
            d.decodeObjectOfClasses("listsData_" + std::to_string(i), {"ListRead"}));
        if (!list) {
            out.error = "no list " + std::to_string(i);
            break;
        }
        out.lists.push_back(list->v);
        out.keep.push_back(std::move(list));
    }
    if (!d.ok()) out.error = d.error();
    return out;
}

std::string describeArchive(const Bytes& bytes) {
    DecodedLists decoded = decodeLists(bytes, valueClasses());
    return describeLists(decoded.lists) + (decoded.error.empty() ? "" : "decoding failed: " + decoded.error + "\n");
}

// ---- the floor of decoding: the values read straight from the binary property list ----

using bench::PlainArchive;

// The floor's lists; `items` holds the items they point to, read once by archived number.
struct PlainLists {
    std::vector<ListValues> lists;
    std::unordered_map<std::uint64_t, ItemValues> items;
};

PlainLists readPlain(const Bytes& bytes) {
    const PlainArchive a(bytes);
    PlainLists out;
    auto text = [&](const PlainArchive::Obj& record, std::string_view key, const char* otherwise) {
        return PlainArchive::text(a.member(record, key)).value_or(otherwise);
    };
    auto number = [&](const PlainArchive::Obj& record, std::string_view key) {
        return PlainArchive::number(a.member(record, key));
    };
    auto item = [&](std::uint64_t uid) -> const ItemValues* {
        auto [pos, added] = out.items.try_emplace(uid);
        if (added) {
            const PlainArchive::Obj r = a.archived(uid);
            ItemValues& v = pos->second;
            v.german = text(r, "germanNameKey", "?");
            v.english = text(r, "englishNameKey", "?");
            v.localized = text(r, "localizedNameKey", "?");
            v.notes = text(r, "notesKey", "");
            v.location = text(r, "storageLocationName", "?");
            v.category = text(r, "categoryLocalizedNameKey", "?");
            v.intID = PlainArchive::integer(a.member(r, "intIDKey"));
            v.categoryIntID = PlainArchive::integer(a.member(r, "categoryIntIDKey"));
            v.sortOrder = PlainArchive::integer(a.member(r, "storageLocationSortOrder"));
            v.weight = number(r, "weightKey").value_or(-1);
            v.shipped = number(r, "shippedKey").value_or(0) != 0;
            v.hidden = number(r, "hiddenKey").value_or(0) != 0;
        }
        return &pos->second;
    };
    auto members = [&](const PlainArchive::Obj& record, std::string_view key, auto&& take) {
        const PlainArchive::Obj set = a.member(record, key);
        const std::uint64_t ref = a.valueOf(set, "NS.objects");
        if (ref == PlainArchive::kNone) return;
        const PlainArchive::Obj array = a.at(ref);
        for (std::uint64_t i = 0; i < array.length; ++i) take(PlainArchive::uid(a.at(a.element(array, i))));
    };
    auto seconds = [&](const PlainArchive::Obj& record, std::string_view key) {
        const PlainArchive::Obj date = a.member(record, key);
        const std::uint64_t ref = date.type == 0xD ? a.valueOf(date, "NS.time") : PlainArchive::kNone;
        return ref == PlainArchive::kNone ? -1.0 : PlainArchive::number(a.at(ref)).value_or(-1);
    };
    const std::int64_t count = PlainArchive::integer(a.topValue("listsCount"));
    for (std::int64_t i = 0; i < count; ++i) {
        const PlainArchive::Obj r = a.archived(PlainArchive::uid(a.topValue("listsData_" + std::to_string(i))));
        ListValues l;
        l.name = text(r, "nameKey", "?");
        l.created = seconds(r, "creationDateKey");
        l.start = seconds(r, "startDateKey");
        l.end = seconds(r, "endDateKey");
        members(r, "selectedEntriesKey", [&](std::uint64_t uid) { l.selected.push_back(item(uid)); });
        members(r, "packedEntriesKey", [&](std::uint64_t uid) { l.packed.push_back(item(uid)); });
        members(r, "entryAmountsKey", [&](std::uint64_t uid) {
            const PlainArchive::Obj row = a.archived(uid);
            AmountValues v;
            v.amount = PlainArchive::integer(a.member(row, "amountKey"));
            v.packed = PlainArchive::integer(a.member(row, "amountPackedKey"));
            const std::uint64_t entry = a.valueOf(row, "entryKey");
            v.item = entry == PlainArchive::kNone ? nullptr : item(PlainArchive::uid(a.at(entry)));
            l.amounts.push_back(v);
        });
        out.lists.push_back(std::move(l));
    }
    return out;
}

// ---- the floor of (b): the same keyed archive written by hand ----

// The lists' keyed archive written straight from the graph onto a plain property-list writer, laid
// out as the app's encoder lays it out so that both give the same bytes: "$null" first in
// "$objects", a record's number taken before its members are written, texts and numbers archived
// once, an item once however many lists and rows hold it, each value written before its key, a
// class described where it is first used.
class PlainListsWriter {
public:
    PlainListsWriter() { std::fill(std::begin(keys_), std::end(keys_), kNone); }

    Bytes write(const Graph& g) {
        objects_.push_back(w_.text("$null"));
        Entries top;
        put(top, w_.integer(static_cast<std::int64_t>(g.lists.size())), kListsCount);
        for (std::size_t i = 0; i < g.lists.size(); ++i) {
            const Ref list = w_.uid(listUid(*g.lists[i]));
            top.add(w_.text("listsData_" + std::to_string(i)), list);
        }
        put(top, w_.uid(emptyDictionaryUid()), kListsImages);
        Record root;
        put(root, w_.integer(100000), kVersion);
        put(root, w_.text("NSKeyedArchiver"), kArchiver);
        put(root, top.dictionary(w_), kTop);
        put(root, w_.array(objects_), kObjects);
        return w_.finish(root.dictionary(w_));
    }

private:
    using Ref = bench::PlainPlist::Ref;
    static constexpr Ref kNone = bench::PlainPlist::kNone;

    // Every key a record or the archive uses, written the first time it is used.
    // clang-format off
    enum Key {
        kGermanName, kEnglishName, kTurkishName, kLocalizedName, kIntID, kCategoryShipped, kCategoryIntID,
        kCategoryName, kCategorySortOrder, kLocationName, kLocationSortOrder, kShipped, kShouldBeSaved, kHidden,
        kEdited, kReported, kWeight, kNotes, kLocalizedNameNew, kAmount, kAmountPacked, kEntry, kName, kIconName,
        kCreationDate, kLastEditDate, kSortOrder, kStartDate, kEndDate, kFreeText, kNotificationDate,
        kLastDisplayMode, kSelected, kPacked, kAmounts, kTime, kMembers, kMemberKeys, kClass, kClasses, kClassName,
        kListsCount, kListsImages, kVersion, kArchiver, kTop, kObjects, kKeyCount
    };
    static constexpr const char* kKeyNames[kKeyCount] = {
        "germanNameKey", "englishNameKey", "turkishNameKey", "localizedNameKey", "intIDKey", "categoryShippedKey",
        "categoryIntIDKey", "categoryLocalizedNameKey", "categorySortOrder", "storageLocationName",
        "storageLocationSortOrder", "shippedKey", "shouldBeSavedKey", "hiddenKey", "editedKey", "reportedKey",
        "weightKey", "notesKey", "localizedNameNewKey", "amountKey", "amountPackedKey", "entryKey", "nameKey",
        "iconNameKey", "creationDateKey", "lastEditDateKey", "sortOrderKey", "startDateKey", "endDateKey",
        "freeTextKey", "notificationDateKey", "lastDisplayMode", "selectedEntriesKey", "packedEntriesKey",
        "entryAmountsKey", "NS.time", "NS.objects", "NS.keys", "$class", "$classes", "$classname", "listsCount",
        "listsImages", "$version", "$archiver", "$top", "$objects"
    };
    // clang-format on

    enum Class { kItemClass, kAmountClass, kListClass, kSetClass, kDateClass, kDictionaryClass, kClassCount };

    // One record's entries, in the order they were put (no record here has more than 20).
    struct Record {
        Ref keys[24], values[24];
        std::size_t n = 0;
        void add(Ref key, Ref value) {
            keys[n] = key;
            values[n++] = value;
        }
        Ref dictionary(bench::PlainPlist& w) const { return w.dictionary({keys, n}, {values, n}); }
    };
    // "$top" with its one key per list.
    struct Entries {
        std::vector<Ref> keys, values;
        void add(Ref key, Ref value) {
            keys.push_back(key);
            values.push_back(value);
        }
        Ref dictionary(bench::PlainPlist& w) const { return w.dictionary(keys, values); }
    };

    Ref key(Key k) {
        Ref& r = keys_[k];
        if (r == kNone) r = w_.text(kKeyNames[k]);
        return r;
    }
    // The value is worked out (as the argument) before the key is written.
    template <class Dictionary>
    void put(Dictionary& r, Ref value, Key k) {
        r.add(key(k), value);
    }

    std::uint32_t append(Ref object) {
        objects_.push_back(object);
        return static_cast<std::uint32_t>(objects_.size() - 1);
    }
    // A record's number, taken before its members are written; its object is set by close().
    std::uint32_t open() { return append(kNone); }
    void close(std::uint32_t uid, Record& r, Class c) {
        put(r, w_.uid(classUid(c)), kClass);
        objects_[uid] = r.dictionary(w_);
    }

    std::uint32_t classUid(Class c) {
        std::uint32_t& uid = classes_[c];
        if (uid) return uid;
        static constexpr const char* kNames[kClassCount] = {"Entry", "EntryAmount", "HolidayList",
                                                            "NSSet", "NSDate",      "NSDictionary"};
        Ref chain[3];
        std::size_t n = 0;
        chain[n++] = w_.text(kNames[c]);
        if (c <= kListClass) chain[n++] = w_.text("NSManagedObject");
        chain[n++] = w_.text("NSObject");
        const Ref keys[] = {key(kClasses), key(kClassName)};
        const Ref array = w_.array({chain, n});
        const Ref values[] = {array, w_.text(kNames[c])};
        return uid = append(w_.dictionary(keys, values));
    }

    std::uint32_t textUid(std::string_view s) {
        if (auto it = texts_.find(s); it != texts_.end()) return it->second;
        const std::uint32_t uid = append(w_.text(s));
        texts_.emplace(s, uid);
        return uid;
    }
    std::uint32_t integerUid(std::int64_t v) {
        auto [it, added] = integers_.try_emplace(v, 0);
        if (added) it->second = append(w_.integer(v));
        return it->second;
    }
    std::uint32_t realUid(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        auto [it, added] = reals_.try_emplace(bits, 0);
        if (added) it->second = append(w_.real(v));
        return it->second;
    }
    std::uint32_t flagUid(bool v) {
        std::uint32_t& uid = flags_[v];
        if (!uid) uid = append(w_.boolean(v));
        return uid;
    }
    Ref text(std::string_view s) { return w_.uid(textUid(s)); }
    Ref integer(std::int64_t v) { return w_.uid(integerUid(v)); }
    Ref real(double v) { return w_.uid(realUid(v)); }
    Ref flag(bool v) { return w_.uid(flagUid(v)); }
    Ref null() { return w_.uid(0); }

    std::uint32_t itemUid(const Item& it) {
        auto [pos, added] = items_.try_emplace(&it, 0);
        if (!added) return pos->second;
        const std::uint32_t uid = pos->second = open();
        Record r;
        put(r, text(it.german), kGermanName);
        put(r, text(it.english), kEnglishName);
        put(r, null(), kTurkishName);
        put(r, text(it.localized), kLocalizedName);
        put(r, integer(it.intID), kIntID);
        put(r, flag(it.shipped), kCategoryShipped);
        put(r, integer(it.categoryIntID), kCategoryIntID);
        put(r, text("Kategorie " + std::to_string(it.categoryIntID)), kCategoryName);
        put(r, integer(it.categoryIntID), kCategorySortOrder);
        put(r, text(it.location), kLocationName);
        put(r, integer(it.sortOrder), kLocationSortOrder);
        put(r, flag(it.shipped), kShipped);
        put(r, flag(true), kShouldBeSaved);
        put(r, flag(it.hidden), kHidden);
        put(r, flag(false), kEdited);
        put(r, flag(false), kReported);
        put(r, real(it.weight), kWeight);
        put(r, it.notes.empty() ? null() : text(it.notes), kNotes);
        put(r, null(), kLocalizedNameNew);
        close(uid, r, kItemClass);
        return uid;
    }

    std::uint32_t amountUid(const Amount& a) {
        const std::uint32_t uid = open();
        Record r;
        put(r, integer(a.amount), kAmount);
        put(r, integer(a.packed), kAmountPacked);
        put(r, w_.uid(itemUid(*a.entry)), kEntry);
        close(uid, r, kAmountClass);
        return uid;
    }

    std::uint32_t dateUid(const Date& d) {
        const std::uint32_t uid = open();
        Record r;
        put(r, w_.real(secondsSinceReferenceDate(d)), kTime);
        close(uid, r, kDateClass);
        return uid;
    }

    // A set of records: the members' records are all written before the references to them. No set
    // here holds a set, so one pair of buffers serves them all.
    template <class MemberUid>
    std::uint32_t setUid(const std::vector<const Codable*>& members, MemberUid memberUid) {
        const std::uint32_t uid = open();
        std::vector<std::uint32_t>& uids = memberUids_;
        uids.clear();
        for (const Codable* m : members) uids.push_back(memberUid(m));
        std::vector<Ref>& refs = memberRefs_;
        refs.clear();
        for (std::uint32_t u : uids) refs.push_back(w_.uid(u));
        Record r;
        put(r, w_.array(refs), kMembers);
        close(uid, r, kSetClass);
        return uid;
    }

    std::uint32_t listUid(const List& l) {
        const std::uint32_t uid = open();
        auto item = [&](const Codable* c) { return itemUid(*static_cast<const Item*>(c)); };
        Record r;
        put(r, text(l.name), kName);
        put(r, text("747-tag"), kIconName);
        put(r, w_.uid(dateUid(l.created)), kCreationDate);
        put(r, w_.uid(dateUid(l.created)), kLastEditDate);
        put(r, flag(true), kShouldBeSaved);
        put(r, real(-1.5), kSortOrder);
        put(r, w_.uid(dateUid(l.start)), kStartDate);
        put(r, w_.uid(dateUid(l.end)), kEndDate);
        put(r, text("Pass nicht vergessen"), kFreeText);
        put(r, null(), kNotificationDate);
        put(r, integer(1), kLastDisplayMode);
        put(r, w_.uid(setUid(l.selected, item)), kSelected);
        put(r, w_.uid(setUid(l.packed, item)), kPacked);
        put(r, w_.uid(setUid(l.amounts, [&](const Codable* c) { return amountUid(*static_cast<const Amount*>(c)); })),
            kAmounts);
        close(uid, r, kListClass);
        return uid;
    }

    std::uint32_t emptyDictionaryUid() {
        const std::uint32_t uid = open();
        Record r;
        put(r, w_.array({}), kMemberKeys);
        put(r, w_.array({}), kMembers);
        close(uid, r, kDictionaryClass);
        return uid;
    }

    bench::PlainPlist w_;
    std::vector<Ref> objects_;  // "$objects", by number
    Ref keys_[kKeyCount];
    std::uint32_t classes_[kClassCount] = {};
    std::uint32_t flags_[2] = {};
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> texts_;
    std::unordered_map<std::int64_t, std::uint32_t> integers_;
    std::unordered_map<std::uint64_t, std::uint32_t> reals_;
    std::unordered_map<const Item*, std::uint32_t> items_;
    std::vector<std::uint32_t> memberUids_;
    std::vector<Ref> memberRefs_;
};

Bytes writePlainArchive(const Graph& g) { return PlainListsWriter().write(g); }

}  // namespace

int main(int argc, char** argv) {
    bench::Report report("coding", bench::Mode::parse(argc, argv));
    const Sizes n = report.mode().pick(Sizes{30, 20, 200, 1}, Sizes{300, 100, 3000, 15});
    Graph g = buildGraph(n);
    const Bytes bytes = encode(g);
    const ClassRegistry classes = valueClasses();
    report.note("sizes: " + std::to_string(n.lists) + " lists x " + std::to_string(n.itemsPerList) + " items from " +
                std::to_string(n.inventory) + ", " + std::to_string(bytes.size()) + " bytes");

    // (a) Every list with its values and members, against the same values read straight from the
    // property list's objects; both must give the values the lists hold.
    {
        const char* name = "(a) decode the lists";
        const std::string expected = describeGraph(g);
        std::string decoded = describeLists(decodeLists(bytes, classes).lists);
        bench::spoil(decoded);
        if (report.checkEqual(name, decoded, expected) &&
            report.checkEqual(name, describeLists(readPlain(bytes).lists), expected)) {
            auto t = bench::alternate(
                report.mode(), {.rounds = n.runs}, [&] { bench::keep(decodeLists(bytes, classes)); },
                [&] { bench::keep(readPlain(bytes)); });
            // Limit: about 1.5x the largest median of five runs on a busy 8-core machine (load 11-14, one run with two
            // more cores busy, three beside a -j3 build): 11.09-11.53, the decoded lists' teardown timed too.
            // Two cores with two busy loops on them, five runs: 10.59-11.44.
            report.add(name, t, 17.5);
        }
    }

    // (b) The same keyed archive written by hand straight from the graph: the same bytes, compared
    // whole, and they read back to the values the lists hold.
    {
        const char* name = "(b) encode the lists";
        Graph copied;
        const Graph* measured = &g;
        if (report.plant("copy", name)) {
            copied = buildGraph(n);
            copyOneItem(copied);
            measured = &copied;
        }
        Bytes encoded = encode(*measured);
        bench::spoil(encoded);
        if (report.checkEqual(name, encoded, writePlainArchive(g)) &&
            report.checkEqual(name, describeArchive(encoded), describeGraph(g))) {
            // The quickest of 31 rounds: the encoder's hash tables and small allocations make it the side
            // a busy machine's shared caches slow most, so medians drift up with the load (3.0-3.5 on two
            // cores beside two busy loops) where the quickest round stays put.
            // Limit: between the busiest run and the slowed ones. On an 8-core machine at load 10 (other
            // builds): 2.83-2.92; six more busy loops: 2.84-3.03; pinned to two cores with two busy loops
            // on them: 2.86-3.29. With the encoder run twice (KITLIST_BENCH_SLOW): 5.71-6.40.
            auto t = bench::alternate(
                report.mode(), {.rounds = 31, .quickest = true}, [&] { bench::keep(encode(g)); },
                [&] { bench::keep(writePlainArchive(g)); });
            report.add(name, t, 4.4);
        }
    }

    // (c) Twice as many lists (the inventory stays) against the lists above: linear growth takes
    // about twice the time; a writer that grows faster than the archive goes over.
    {
        const char* name = "(c) encode twice the lists (vs the lists)";
        Graph twice = buildGraph(Sizes{2 * n.lists, n.itemsPerList, n.inventory, n.runs});
        Bytes encoded;
        if (report.plant("copy", name)) {
            Graph copied = buildGraph(Sizes{2 * n.lists, n.itemsPerList, n.inventory, n.runs});
            copyOneItem(copied);
            encoded = encode(copied);
        } else {
            encoded = encode(twice);
        }
        bench::spoil(encoded);
        if (report.checkEqual(name, encoded, writePlainArchive(twice)) &&
            report.checkEqual(name, describeArchive(encoded), describeGraph(twice))) {
            auto t = bench::alternate(
                report.mode(), {.rounds = n.runs}, [&] { bench::keep(encode(twice)); },
                [&] { bench::keep(encode(g)); });
            // Limit: 1.5x the largest median of five runs pinned to two cores with two busy loops on them: 1.41-1.78.
            // Limit now, between the largest of those and the smallest slowed ratio of two runs (quiet, and pinned to
            // two cores with two busy loops), 3.27; six normal runs there: 1.64-1.67.
            report.add(name, t, 2.4);
        }
    }
    return report.finish();
}
