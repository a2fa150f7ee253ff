// Object-ID URIs from outside (reminders and bridge peers echo them back): parsing, and looking the
// object up in a context. The store is made once per process with one object of each entity, and
// read through one main-thread context (look-ups change nothing in it). Every input is looked up as
// the text is and with this store's prefix in front, so valid keys of the store are within reach.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "model/entry.h"
#include "model/entry_amount.h"
#include "model/holiday_list.h"
#include "model/kit_category.h"
#include "model/kit_storage_location.h"
#include "model/kitbag_model.h"
#include "platform/runtime/main_queue.h"
#include "platform/store/stack.h"

namespace {

struct Store {
    kitfuzz::TempDir dir;
    std::shared_ptr<plat::store::Stack> stack;
    std::string prefix;
    plat::store::ContextPtr reader;

    Store() {
        plat::rt::MainQueue::shared().bindToCurrentThread();
        stack = plat::store::Stack::open(dir.path() / "uri.sqlite", loadKitbagModel());
        if (!stack->isOpen()) __builtin_trap();
        auto ctx = stack->newChildContext();
        ctx->performAndWait([&] {
            auto list = ctx->insert<HolidayList>();
            auto entry = ctx->insert<Entry>();
            ctx->insert<EntryAmount>();
            ctx->insert<KITCategory>();
            ctx->insert<KITStorageLocation>();
            list->setName(std::string("Zelten"));
            entry->setEnglishName(std::string("Tent"));
            if (!ctx->saveToPersistentStoreAndWait()) __builtin_trap();
        });
        // A main-thread context runs its work inline here, without a queue of its own.
        reader = stack->newChildContext(plat::store::Context::Kind::Main, "fuzz");
        prefix = std::string(plat::store::kObjectURIScheme) + "://" + stack->storeIdentifier() + "/";
    }
    ~Store() { stack->cleanUp(); }
};

Store& store() {
    static Store* s = new Store();  // the process's one store; its folder goes at exit
    static const int cleanup = std::atexit([] { delete s; });
    (void)cleanup;
    return *s;
}

template <class T>
void lookUp(const plat::store::ContextPtr& ctx, const std::string& uri) {
    std::string error;
    auto object = ctx->existingObjectForURI<T>(uri, &error);
    if (!object) return;
    // Whatever was found is the object the URI names, of the entity asked for.
    auto id = ctx->objectIDForURI(uri);
    if (!id || object->objectID() != *id || id->entityName != T::kEntityName) __builtin_trap();
}

void lookUpAll(const std::string& uri) {
    const auto& ctx = store().reader;
    ctx->performAndWait([&] {
        if (auto id = ctx->objectIDForURI(uri)) {
            // A parsed URI names this store, and printing the ID again gives a URI naming the same ID.
            auto again = ctx->objectIDForURI(id->uriRepresentation());
            if (!again || *again != *id) __builtin_trap();
            (void)ctx->existingObject(*id);
        }
        lookUp<HolidayList>(ctx, uri);
        lookUp<Entry>(ctx, uri);
        lookUp<EntryAmount>(ctx, uri);
        lookUp<KITCategory>(ctx, uri);
        lookUp<KITStorageLocation>(ctx, uri);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(kitfuzz::asText(data, size));
    lookUpAll(text);
    lookUpAll(store().prefix + text);
    return 0;
}
