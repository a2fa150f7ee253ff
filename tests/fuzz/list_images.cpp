// A list's photos file (".kiti": a gzipped keyed archive whose "listImages" dictionary maps a key of
// category and item names to a photo) restored into an inventory, as opening or importing one does:
// keys split into names, names folded and matched, photos given to items. One store serves every
// input (store_fixture.h); its inventory has items in English, German and Turkish, hidden ones and
// names that differ only in case or accents.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archive/sync_manager.h"
#include "fuzz_support.h"
#include "model/core_data_helper.h"
#include "model/core_data_helper_testing.h"
#include "model/entry.h"
#include "model/kit_category.h"
#include "platform/store/context.h"
#include "platform/store/predicate.h"
#include "store_fixture.h"

namespace {

KITCategoryPtr category(const plat::store::ContextPtr& ctx, const char* english, const char* german,
                        std::optional<std::string> turkish, std::int64_t intID, bool hidden) {
    auto c = ctx->insert<KITCategory>();
    c->setEnglishName(std::string(english));
    c->setGermanName(std::string(german));
    c->setTurkishName(turkish);
    c->setIntID(intID);
    c->setShouldBeSaved(true);
    c->setHidden(hidden);
    return c;
}

void item(const plat::store::ContextPtr& ctx, const KITCategoryPtr& c, const char* english, const char* german,
          std::optional<std::string> turkish, std::int64_t intID, bool hidden) {
    auto e = ctx->insert<Entry>();
    e->setEnglishName(std::string(english));
    e->setGermanName(std::string(german));
    e->setTurkishName(turkish);
    e->setIntID(intID);
    e->setShouldBeSaved(true);
    e->setHidden(hidden);
    e->setCategory(c);
}

void fillInventory() {
    const auto ctx = KITCoreDataHelper::shared().defaultContext();
    auto lighting = category(ctx, "Lighting", "Beleuchtung", std::string("Aydınlatma"), 1, false);
    item(ctx, lighting, "Torch", "Taschenlampe", std::string("Fener"), 101, false);
    item(ctx, lighting, "Head lamp", "Stirnlampe", std::nullopt, 102, false);
    item(ctx, lighting, "Candle", "Kerze", std::nullopt, 103, true);
    auto kitchen = category(ctx, "Kitchen", "Küche", std::string("Mutfak"), 2, false);
    item(ctx, kitchen, "Stove", "Kocher", std::nullopt, 104, false);
    item(ctx, kitchen, "stove", "Köcher", std::string("Ocak"), 105, false);
    auto hidden = category(ctx, "Hidden", "Versteckt", std::nullopt, 3, true);
    item(ctx, hidden, "Torch", "Taschenlampe", std::nullopt, 106, false);
    if (!KITCoreDataHelper::shared().saveDefaultContextToPersistentStoreAndWait()) __builtin_trap();
}

// Item intID -> its photo.
std::map<std::int64_t, std::optional<plat::store::Data>> photos() {
    std::map<std::int64_t, std::optional<plat::store::Data>> out;
    for (const auto& e :
         KITCoreDataHelper::shared().defaultContext()->fetchAs<Entry>(plat::store::FetchRequest(Entry::kEntityName)))
        out[e->intID().value_or(-1)] = e->imageData();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kitfuzz::AppStore store(fillInventory);
    store.enter();
    static const auto manager = std::make_shared<KITArchiveSyncManager>();

    const auto before = photos();
    // The restore's own save is refused here, so that the check below writes what it changed.
    KITCoreDataHelperSetSavesFailForTesting(true);
    const std::size_t given = manager->restoreListImages(std::span<const std::uint8_t>(data, size));
    KITCoreDataHelperSetSavesFailForTesting(false);
    const auto after = photos();
    std::size_t changed = 0;
    for (const auto& [id, photo] : after) {
        auto was = before.find(id);
        if (was == before.end()) __builtin_trap();  // no item is made
        if (!(was->second == photo)) ++changed;
    }
    if (after.size() != before.size() || changed > given) __builtin_trap();
    if (!store.saveAndRollBack()) __builtin_trap();
    return 0;
}
