// Photos archives: the key of a photo, the file, and restoring photos into an inventory by names.
#include <functional>

#include "platform/coding/decoder.h"
#include "platform/coding/encoder.h"
#include "platform/coding/gzip.h"
#include "platform/store/predicate.h"
#include "support/archive/archive_fixture.h"
#include "support/platform/image/picture.h"

namespace archivetest {
namespace {

using plat::coding::ArchiveValue;

// Follows photos out of a list into a gzipped archive and back into an inventory, where names
// alone tell which item a photo belongs to. photosArchive() and photosIn() write and read that
// file format without the manager, so each direction can be tested against bytes the other did not
// produce. The restore tests put the same few items into a known state, restore one file, and then
// compare the photo of each of them, so a photo given to the wrong item fails as well as a missing
// one. Photos are handled as text holding raw bytes, which keeps the comparisons short.
class ListImagesTest : public ArchiveTest {
protected:
    // A photos archive as any writer makes it: these keys and photo texts under "listImages".
    static Bytes photosArchive(const std::vector<std::pair<std::string, std::string>>& photos,
                               const char* rootKey = "listImages") {
        // Pairs in a vector, not a map, because the archive's dictionary is built from a list of
        // keys and values.
        std::vector<std::pair<ArchiveValue, ArchiveValue>> entries;
        for (const auto& [key, photo] : photos)
            entries.emplace_back(ArchiveValue(key), ArchiveValue(Bytes(photo.begin(), photo.end())));
        plat::coding::Encoder coder;
        coder.encodeValue(rootKey, ArchiveValue::dictionary(std::move(entries)));
        // Compressed last, over the finished archive: the reader expects gzip outside and the
        // archive inside. The root key is a parameter so that a test can store a proper dictionary
        // where the reader does not look.
        return *plat::coding::gzipCompress(coder.encodedData());
    }
    // The photos archive's dictionary, keys to photo texts.
    static std::map<std::string, std::string> photosIn(const Bytes& gzipped) {
        plat::coding::Decoder decoder = plat::coding::Decoder::fromGzipData(gzipped);
        ArchiveValue value = decoder.decodeValue("listImages");
        std::map<std::string, std::string> out;
        // A missing root key or a value that is no dictionary gives an empty map, so the caller's
        // comparison fails with a readable difference. Beyond that, the keys are taken to be text
        // and the photos to be bytes.
        if (!value.entries()) return out;
        for (const auto& [key, photo] : *value.entries())
            out[*key.string()] = std::string(photo.data()->begin(), photo.data()->end());
        return out;
    }
    // A real PNG, because restoring accepts only bytes that decode as a picture. Tests that never
    // restore a photo can use plain words instead.
    const std::string kPhoto = testing_support::pngPictureText(128);
};

// The key: the category's non-empty names, "_-_", the item's, each joined by "--_--".
TEST_F(ListImagesTest, APhotoIsKeyedByTheNamesOfItsCategoryAndItem) {
    struct Row {
        const char* what;
        std::optional<std::string> categoryEnglish, categoryGerman, categoryTurkish;
        std::optional<std::string> itemEnglish, itemGerman, itemTurkish;
        const char* key;
    };
    const Row rows[] = {
        {"English and German names", "Lighting", "Beleuchtung", std::nullopt, "Torch", "Taschenlampe", std::nullopt,
         "Lighting--_--Beleuchtung_-_Torch--_--Taschenlampe"},
        {"an English category and a German item", "Lighting", std::nullopt, std::nullopt, std::nullopt, "Stirnlampe",
         std::nullopt, "Lighting_-_Stirnlampe"},
        {"empty names are left out", "", "Beleuchtung", "Aydınlatma", "Torch", "", "Fener",
         "Beleuchtung--_--Aydınlatma_-_Torch--_--Fener"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Made anew for each row and never saved: the key is worked out from the names on the two
        // objects alone.
        auto c = ctx()->insert<KITCategory>();
        c->setEnglishName(row.categoryEnglish);
        c->setGermanName(row.categoryGerman);
        c->setTurkishName(row.categoryTurkish);
        auto e = ctx()->insert<Entry>();
        e->setEnglishName(row.itemEnglish);
        e->setGermanName(row.itemGerman);
        e->setTurkishName(row.itemTurkish);
        e->setCategory(c);
        // The names are joined in the order English, German, Turkish. In the third row the empty
        // English category name and the empty German item name vanish together with their
        // separators, leaving "Beleuchtung--_--Aydınlatma" and "Torch--_--Fener". An empty part
        // left in would give a key starting with "--_--".
        EXPECT_EQ(KITArchiveSyncManager::imageKey(*e, *c), row.key);
    }
}

TEST_F(ListImagesTest, TheFileHoldsThePhotosOfPlannedAndPackedItemsWithACategory) {
    auto lighting = savedCategory("Lighting", 1);
    auto list = savedList("Night hike");
    auto torch = savedItem("Torch", lighting);
    auto lamp = savedItem("Lamp", lighting);
    // An item without a category has no first half for its key, so its photo cannot be put in the
    // file, though it is planned and has one.
    auto loose = savedItem("Loose", nullptr);
    plan(list, torch, 1, 1);
    plan(list, lamp, 2, 0);
    plan(list, loose, 1, 0);
    setPhoto(torch, "torch photo");
    setPhoto(loose, "no category");
    save();

    const fs::path path = documents() / "Night hike-images.kiti";
    // Unlike a list archive, which goes beside a file it may not replace, the photos file takes
    // the place of an older one at the same path.
    spit(path, "older photos");
    ASSERT_EQ(manager->writeListImagesArchive(list, path.string()), path.string());
    EXPECT_TRUE(plat::coding::isGzip(slurp(path)));
    // One photo out of three planned items: the lamp has none, and the loose item has no category.
    EXPECT_EQ(photosIn(slurp(path)), (std::map<std::string, std::string>{{"Lighting_-_Torch", "torch photo"}}));

    // Without a photo of an item with a category there is no file, and the older one is gone.
    torch->setImageData(std::nullopt);
    save();
    // The loose item still has its photo, but it cannot be keyed, so there is nothing to write and
    // the result is empty, not an archive with no entries.
    EXPECT_FALSE(manager->listImagesArchiveData(list));
    EXPECT_EQ(manager->writeListImagesArchive(list, path.string()), std::nullopt);
    EXPECT_FALSE(fs::exists(path));

    // A folder at the path is the user's: it stays, and nothing is written.
    setPhoto(torch, "torch photo");
    // The path is free again after the step above, so this creates a folder under the very name of
    // the photos file. There is a photo to write once more, which leaves the folder as the only
    // reason for the refusal.
    spit(path / "mine.txt", "mine");
    EXPECT_EQ(manager->writeListImagesArchive(list, path.string()), std::nullopt);
    EXPECT_TRUE(fs::exists(path / "mine.txt"));
}

// Restoring finds the items by names as the store's look-ups do: a category by any of its names,
// ignoring case and accents; an item by its English name only when it and its category are visible,
// by its German or Turkish name also when hidden.
TEST_F(ListImagesTest, RestoringFindsItemsByTheirNamesAsTheLookupsDo) {
    auto electronics = savedCategory("Électronique", 5, "Elektronik");
    auto hiddenCategory = savedCategory("Old stuff", 6);
    hiddenCategory->setHidden(true);
    auto camera = savedItem("Camera", electronics, "Kamera");
    auto torch = savedItem("Torch", electronics, "Taschenlampe");
    // Hidden by its own flag, in a visible category. The radio is the opposite: visible itself, in
    // a hidden category. The rows below need both, since a look-up by English name checks the two
    // flags separately.
    torch->setHidden(true);
    auto radio = savedItem("Radio", hiddenCategory, "Funkgerät");
    auto stove = savedItem("Stove", electronics);
    save();

    struct Row {
        const char* what;
        std::string key;
        EntryPtr expected;
    };
    // In the third row neither English name exists in the store, so both halves are found by their
    // second name, the item with an accent it does not have there. A key must split into exactly
    // two halves at "_-_"; with one or three it is passed over.
    const Row rows[] = {
        {"category by English name, other case and no accents", "electronique_-_Camera", camera},
        {"category by German name", "Elektronik_-_CAMERA", camera},
        {"item by German name", "Electronics--_--Elektronik_-_Photo--_--Kämera", camera},
        {"a hidden item by its German name", "Elektronik_-_Torch--_--Taschenlampe", torch},
        {"a hidden item not by its English name", "Elektronik_-_Torch", nullptr},
        {"an item of a hidden category by German name", "Old stuff_-_Funkgerät", radio},
        {"an item of a hidden category not by English name", "Old stuff_-_Radio", nullptr},
        {"no such category", "Kitchen_-_Stove", nullptr},
        {"a key in three parts", "Elektronik_-_Stove_-_x", nullptr},
        {"a key in one part", "Elektronik Stove", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears what the row before restored; otherwise its photo would still be there and count
        // against this row.
        for (const EntryPtr& e : {camera, torch, radio, stove}) e->setImageData(std::nullopt);
        save();
        std::size_t given = 0;
        printed([&] { given = manager->restoreListImages(photosArchive({{row.key, kPhoto}})); });
        EXPECT_EQ(given, row.expected ? 1u : 0u);
        // Looks at all four items, so a photo that went to a second item as well would be seen.
        for (const EntryPtr& e : {camera, torch, radio, stove})
            EXPECT_EQ(photoOf(e), e == row.expected ? kPhoto : "<none>") << e->englishName().value_or("");
        EXPECT_FALSE(ctx()->hasChanges()) << "saved";
    }
}

// The look-ups are built once per restore; they must answer what one fetch per name answers, also
// where the inventory is odd: absent flags, equal names, one intID in two categories, unsaved items.
TEST_F(ListImagesTest, RestoringAnswersWhatTheStoresFetchesAnswer) {
    using plat::store::Key;
    auto tools = savedCategory("Tools", 1, "Werkzeug");
    // Equal to "Tools" when case is ignored, but with another number. Which of the two a look-up
    // finds decides in which category the item is then searched.
    auto toolsAgain = savedCategory("tools", 2);
    auto hidden = savedCategory("Hidden", 3);
    hidden->setHidden(true);
    // Shares number 1 with "Tools". Items are searched by their category's number, so both
    // categories' items are candidates for either name.
    auto sameNumber = savedCategory("Numbered twice", 1);
    auto flagless = savedCategory("Flagless", 4);
    flagless->setHidden(std::nullopt);
    auto unsavedCategory = savedCategory("Unsaved", 5);
    unsavedCategory->setShouldBeSaved(false);

    std::vector<EntryPtr> items;
    // Also collects the items, so the loop at the end can reset and check them all. The flags are
    // set after savedItem() to reach the states it does not give: no hidden flag at all, or an
    // item not marked as saved.
    auto add = [&](const char* english, const KITCategoryPtr& c, std::optional<std::string> german,
                   std::optional<bool> hiddenFlag, bool saved = true) {
        auto e = savedItem(english, c, std::move(german));
        e->setHidden(hiddenFlag);
        e->setShouldBeSaved(saved);
        items.push_back(e);
    };
    add("Hammer", tools, std::nullopt, std::nullopt);
    add("Hammer", sameNumber, "Hammer", false);
    add("Saw", hidden, "Säge", false);
    add("Saw", toolsAgain, std::nullopt, false);
    add("Drill", tools, "Bohrer", true);
    add("Drill", tools, std::nullopt, false, false);
    add("Pliers", flagless, "Zange", false);
    add("Tape", unsavedCategory, "Band", false);
    add("Level", tools, "Wasserwaage", false);
    // Two visible items with the same English name in one category; only the German names tell
    // them apart. "Level" has to give the one the store returns first, "libelle" this one.
    add("Level", tools, "Libelle", false);
    save();

    // One fetch per look-up, as the store answers it.
    auto fetchFirst = [&](const char* entity, const plat::store::Predicate& p) -> plat::store::ObjectPtr {
        plat::store::FetchRequest r(entity);
        r.predicate = p;
        // One result and no sort order: among several matches the store's own order decides, and
        // the restore has to pick the same one.
        r.fetchLimit = 1;
        auto found = ctx()->fetch(r);
        return found.empty() ? nullptr : found.front();
    };
    auto byFetches = [&](const std::vector<std::string>& categoryNames,
                         const std::vector<std::string>& itemNames) -> EntryPtr {
        KITCategoryPtr c;
        // All three languages are tried for one name before the next name has its turn, so the
        // first name in the key has priority over any language.
        for (const auto& name : categoryNames) {
            for (const char* attribute : {"englishName", "germanName", "turkishName"}) {
                c = std::static_pointer_cast<KITCategory>(
                    fetchFirst(KITCategory::kEntityName,
                               Key("shouldBeSaved") == 1 && Key(attribute).equalsIgnoringCaseAndDiacritics(name)));
                if (c) break;
            }
            if (c) break;
        }
        // Without a number the category cannot be used to search for items, so this ends the
        // look-up just as an unknown name does.
        if (!c || !c->intID()) return nullptr;
        const std::int64_t number = *c->intID();
        for (const auto& name : itemNames) {
            // Only the English look-up asks for a visible item in a visible category; the German
            // and Turkish ones below leave both flags out. So "Saw" in "Hidden" finds nothing,
            // while "Säge" finds the same item.
            auto english = Key("shouldBeSaved") == 1 && Key("hidden") == 0 &&
                           Key("englishName").equalsIgnoringCaseAndDiacritics(name) &&
                           Key("category.intID") == number && Key("category.hidden") == 0;
            auto german = Key("shouldBeSaved") == 1 && Key("germanName").equalsIgnoringCaseAndDiacritics(name) &&
                          Key("category.intID") == number;
            auto turkish = Key("shouldBeSaved") == 1 && Key("turkishName").equalsIgnoringCaseAndDiacritics(name) &&
                           Key("category.intID") == number;
            // English, German, then Turkish for each name before the next name. For "Drill" and
            // then "Bohrer" under "Werkzeug", "Drill" fails, since one such item is hidden and the
            // other is not marked as saved; "Bohrer" then finds the hidden one by its German name.
            for (const auto& p : {english, german, turkish})
                if (auto e = fetchFirst(Entry::kEntityName, p)) return std::static_pointer_cast<Entry>(e);
        }
        return nullptr;
    };

    // Category names and item names of one key, in the order in which they are tried. The last row
    // starts each half with a name that does not exist, to make both look-ups go on to the second.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> keys = {
        {{"Tools"}, {"Hammer"}},
        {{"TOOLS"}, {"Saw"}},
        {{"Hidden"}, {"Saw"}},
        {{"Hidden"}, {"Säge"}},
        {{"Numbered twice"}, {"Hammer"}},
        {{"Werkzeug"}, {"Drill", "Bohrer"}},
        {{"Tools"}, {"Drill"}},
        {{"Flagless"}, {"Pliers"}},
        {{"Flagless"}, {"Zange"}},
        {{"Unsaved"}, {"Tape"}},
        {{"Tools"}, {"Level"}},
        {{"Tools"}, {"libelle"}},
        {{"Nothing", "Tools"}, {"Nothing", "Hammer"}},
    };
    for (const auto& [categoryNames, itemNames] : keys) {
        std::string key;
        // Puts the key together in the form imageKey() gives it; the last row becomes
        // "Nothing--_--Tools_-_Nothing--_--Hammer".
        for (const auto& n : categoryNames) key += (key.empty() ? "" : "--_--") + n;
        std::string itemPart;
        for (const auto& n : itemNames) itemPart += (itemPart.empty() ? "" : "--_--") + n;
        key += "_-_" + itemPart;
        SCOPED_TRACE(key);
        for (const EntryPtr& e : items) e->setImageData(std::nullopt);
        save();
        // The expected item comes from the fetches and not from a written-down answer, so where
        // the store's order decides, the test follows it.
        const EntryPtr expected = byFetches(categoryNames, itemNames);
        printed([&] { manager->restoreListImages(photosArchive({{key, kPhoto}})); });
        for (const EntryPtr& e : items)
            EXPECT_EQ(photoOf(e), e == expected ? kPhoto : "<none>")
                << e->englishName().value_or("") << " in " << e->category()->englishName().value_or("");
    }
}

TEST_F(ListImagesTest, PhotosTravelByNamesAndRestoringTwiceIsRestoringOnce) {
    auto lighting = savedCategory("Lighting", 1, "Beleuchtung");
    auto list = savedList("Night hike");
    auto torch = savedItem("Torch", lighting, "Taschenlampe");
    auto lamp = savedItem("Lamp", lighting);
    plan(list, torch, 1, 1);
    plan(list, lamp, 1, 0);
    // Two different pictures, so photos given to the wrong items would be noticed.
    const std::string torchPhoto = testing_support::pngPictureText(10), lampPhoto = testing_support::pngPictureText(20);
    setPhoto(torch, torchPhoto);
    setPhoto(lamp, lampPhoto);
    save();
    // Kept in memory, so the file is still there after the store has been emptied.
    const Bytes file = *manager->listImagesArchiveData(list);

    // Another inventory: the same names, spelt in other cases, other numbers, no photos.
    clearStore();
    // Number 40 here, 1 where the photos came from: the file can only be matched by names, never
    // by the category's number.
    auto theirs = savedCategory("LIGHTING", 40);
    auto theirTorch = savedItem("torch", theirs, "taschenlampe");
    auto theirLamp = savedItem("lamp", theirs);
    auto unrelated = savedItem("Tent", theirs);
    save();
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        std::size_t given = 0;
        printed([&] { given = manager->restoreListImages(file); });
        // Two in the second round as well: a photo that is already in place is given again and
        // counted again.
        EXPECT_EQ(given, 2u);
        EXPECT_EQ(photoOf(theirTorch), torchPhoto);
        EXPECT_EQ(photoOf(theirLamp), lampPhoto);
        EXPECT_EQ(photoOf(unrelated), "<none>");
        EXPECT_FALSE(ctx()->hasChanges());
    }
}

TEST_F(ListImagesTest, DataThatIsNoPhotosArchiveChangesNothing) {
    auto lighting = savedCategory("Lighting", 1);
    auto torch = savedItem("Torch", lighting);
    setPhoto(torch, "mine");
    save();

    plat::coding::Encoder plain;
    plain.encodeValue("listImages",
                      ArchiveValue::dictionary({{ArchiveValue("Lighting_-_Torch"), ArchiveValue(Bytes{1, 2})}}));
    // The right key and dictionary, only without the gzip layer, so the missing compression is
    // what gets it refused.
    const Bytes uncompressed = plain.encodedData();
    plat::coding::Encoder texts;
    texts.encodeValue("listImages",
                      ArchiveValue::dictionary({{ArchiveValue("Lighting_-_Torch"), ArchiveValue("not bytes")}}));
    plat::coding::Encoder array;
    array.encodeValue("listImages", ArchiveValue::array({ArchiveValue(Bytes{1, 2})}));
    const std::string junk = "no archive at all";

    struct Row {
        const char* what;
        Bytes bytes;
    };
    const Row rows[] = {
        {"random bytes", Bytes(junk.begin(), junk.end())},
        {"an archive not compressed", uncompressed},
        {"compressed bytes that are no archive", *plat::coding::gzipCompress(Bytes(junk.begin(), junk.end()))},
        {"another root key", photosArchive({{"Lighting_-_Torch", "theirs"}}, "listsImages")},
        {"texts instead of photos", *plat::coding::gzipCompress(texts.encodedData())},
        {"an array instead of a dictionary", *plat::coding::gzipCompress(array.encodedData())},
        {"a truncated file",
         [&] {
             // Half of a gzip stream still begins like a proper one, so the damage shows only
             // while inflating.
             Bytes b = photosArchive({{"Lighting_-_Torch", "theirs"}});
             b.resize(b.size() / 2);
             return b;
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(manager->restoreListImages(row.bytes), 0u);
        // The photo the item had before must survive each refused file, not merely be left out of
        // the count.
        EXPECT_EQ(photoOf(torch), "mine");
        EXPECT_FALSE(ctx()->hasChanges());
    }
}

// Only bytes that decode as a PNG or JPEG picture become an item's photo: anything else (another
// format, text, a cut picture) leaves the item's photo as it was and is counted as skipped.
TEST_F(ListImagesTest, BytesThatAreNoPictureNeverReplaceAPhoto) {
    auto lighting = savedCategory("Lighting", 1);
    auto torch = savedItem("Torch", lighting);
    auto lamp = savedItem("Lamp", lighting);
    auto stove = savedItem("Stove", lighting);
    const std::string mine = testing_support::pngPictureText(7);
    for (const EntryPtr& e : {torch, lamp, stove}) setPhoto(e, mine);
    save();
    // Twenty bytes is more than the 12 of PNG's closing IEND chunk, so the cut goes into the chunk
    // before it. The beginning is intact, so looking at the signature alone would accept this
    // picture.
    const std::string cut = kPhoto.substr(0, kPhoto.size() - 20);
    const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
    const Bytes file =
        photosArchive({{"Lighting_-_Torch", gif}, {"Lighting_-_Lamp", cut}, {"Lighting_-_Stove", kPhoto}});

    std::size_t given = 0;
    printed([&] { given = manager->restoreListImages(file); });
    // The file is not refused as a whole, unlike a list archive with one bad field: the good photo
    // is used and the two others are passed over.
    EXPECT_EQ(given, 1u);
    EXPECT_EQ(photoOf(torch), mine);
    EXPECT_EQ(photoOf(lamp), mine);
    EXPECT_EQ(photoOf(stove), kPhoto);
    EXPECT_FALSE(ctx()->hasChanges());

    std::size_t skipped = 0;
    // Reading the file does not judge the pictures. All three come back here, and the bad ones are
    // turned down when the photos are applied.
    auto photos = KITSyncManager::readListImages(file);
    ASSERT_TRUE(photos);
    printed([&] { KITArchiveSyncManager::applyListImages(*photos, nullptr, &skipped); });
    // The torch's GIF and the lamp's cut PNG. The stove has its photo from the first restore, and
    // being given it again does not count as skipped.
    EXPECT_EQ(skipped, 2u);
}

}  // namespace
}  // namespace archivetest
