#pragma once
// The indexes the list-archive reader looks the reader's items, categories and storage locations up
// in: filed from one fetch per archive read and answering each store look-up the reader makes with
// exactly that look-up's rules, so that a record costs no walk over every object. Internal to the
// reader (model/archive_reader.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/archive_reader.h"
#include "model/entry.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "platform/store/context.h"

// What the decoder's indexes share: they are filled from one fetch of the context a read works in
// once per archive read, and again when the content language or that context changed since.
struct DecodeIndex {
    virtual ~DecodeIndex() = default;

    // Fills the index from `context` unless it is filled for it and the content language of now.
    void prepare(const plat::store::ContextPtr& context);
    void clear();

    bool built = false;
    std::string nameKey;
    std::weak_ptr<plat::store::Context> builtFor;

private:
    virtual void fill(const plat::store::ContextPtr& context) = 0;
    virtual void clearEntries() = 0;
};

// Every item of the read's context filed under the keys of the four name look-ups the item decoder
// makes, with exactly their tests (EntryDAO::findVisibleEntryByLocalizedName, findEntryByGermanName,
// findVisibleEntryByNameKey with "englishName", findVisibleEntryByLocalizedNameInAnyCategory): names
// equal ignoring case and diacritics, saved = shouldBeSaved 1, visible = also hidden 0, a category
// with that intID and, for the visible look-ups, hidden 0. Each answers with the first match in
// store order (the lowest object key), as the fetches do. The decoder files an item again whenever it
// creates it or sets its flags; a hit whose filing went stale otherwise is filed again and skipped.
struct KITCodableDecodeHelper::ItemIndex : DecodeIndex {
    enum Look { localInCategory, germanInCategory, englishInCategory, localAnywhere, kLooks };
    // The key an item is filed under per look-up; none where it fails the look-up's tests.
    using Keys = std::array<std::optional<std::string>, kLooks>;

    EntryPtr first(Look look, const std::string& name, std::int64_t categoryIntID);
    EntryPtr firstAnywhere(const std::string& name);

    // Files the item under what it holds now, in place of what it held when filed last.
    void file(const EntryPtr& entry);

private:
    struct Filed {
        EntryPtr entry;
        Keys keys;
    };

    // Files every item.
    void fill(const plat::store::ContextPtr& context) override;
    void clearEntries() override;

    // The intID first: a number ends at the colon, so no two pairs give one key.
    static std::string inCategory(std::int64_t intID, std::string_view folded);
    Keys keysOf(const Entry& e) const;
    void unfile(std::int64_t key, const Keys& keys);
    EntryPtr firstUnder(Look look, const std::string& key);

    std::unordered_map<std::int64_t, Filed> items;  // by object key
    std::array<std::unordered_map<std::string, std::set<std::int64_t>>, kLooks> buckets;
};

// Every category and storage location of the read's context, filed under the keys of the look-ups
// the item decoder makes, with exactly their tests: CategoryDAO::findVisibleCategoryByLocalizedName
// (saved = shouldBeSaved 1, hidden 0, the content language's name equal ignoring case and
// diacritics), findShippedCategoryByIntID (shipped 1, saved, that intID) and
// KITStorageLocationDAO::findStorageLocationByName (saved, the name so equal). New groups take the
// next intID and sortOrder over every group the context sees, as createCategory and
// createStorageLocation give them, without their walks. Made once per archive read, like the items'.
struct KITCodableDecodeHelper::GroupIndex : DecodeIndex {
    KITCategoryPtr visibleCategory(const std::string& name);
    KITCategoryPtr shippedCategory(std::int64_t intID);
    KITStorageLocationPtr location(const std::string& name);

    KITCategoryPtr createCategory(const std::string& name);
    KITStorageLocationPtr createLocation(const std::string& name);

    // After the decoder changed a group's numbers or flags.
    void file(const KITCategoryPtr& category);
    void file(const KITStorageLocationPtr& location);

private:
    // Objects of one entity filed under the keys of some look-ups, each answering with the lowest
    // object key filed under its key, as the fetches do; and by the values of intID and sortOrder,
    // whose highest is then at hand as a fetch sorted by the value finds it: the largest present
    // value, 0 without one. A hit or a highest value whose filing went stale is filed again and
    // looked up again.
    template <class T, std::size_t kLooks>
    class Filing {
    public:
        using Ptr = std::shared_ptr<T>;
        using Keys = std::array<std::optional<std::string>, kLooks>;
        using KeysOf = Keys (*)(const T&, const std::string& nameKey);
        enum Number { intID, sortOrder, kNumbers };

        explicit Filing(KeysOf keysOf) : keysOf_(keysOf) {}

        void clear();
        // Files the object under what it holds now, in place of what it held when filed last.
        void file(const Ptr& object, const std::string& nameKey);
        Ptr first(std::size_t look, const std::string& key, const std::string& nameKey);
        std::int64_t highest(Number n, const std::string& nameKey);

    private:
        using Numbers = std::array<std::optional<std::int64_t>, kNumbers>;
        struct Filed {
            Ptr object;
            Keys keys;
            Numbers numbers;
        };

        static Numbers numbersOf(const T& object);
        void unfile(std::int64_t key, const Filed& filed);

        KeysOf keysOf_;
        std::unordered_map<std::int64_t, Filed> objects_;  // by object key
        std::array<std::unordered_map<std::string, std::set<std::int64_t>>, kLooks> buckets_;
        std::array<std::map<std::int64_t, std::set<std::int64_t>>, kNumbers> numbers_;
    };

    enum CategoryLook { visibleByName, shippedByNumber, kCategoryLooks };
    using Categories = Filing<KITCategory, kCategoryLooks>;
    using Locations = Filing<KITStorageLocation, 1>;

    void fill(const plat::store::ContextPtr& context) override;
    void clearEntries() override;

    static Categories::Keys categoryKeys(const KITCategory& c, const std::string& nameKey);
    static Locations::Keys locationKeys(const KITStorageLocation& l, const std::string&);

    Categories categories{&categoryKeys};
    Locations locations{&locationKeys};
};
