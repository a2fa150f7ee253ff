/*
 * Reads amount rows from a store context, either the whole set or the one an object URI names. The
 * look-up by URI goes through the object ID first and falls back to walking the full fetch, where
 * a failed fetch looks the same as no match.
 */
#include "model/entry_amount_dao.h"

#include "model/dao_support.h"
#include "platform/runtime/log.h"
#include "platform/store/predicate.h"

using plat::store::ContextPtr;

std::vector<EntryAmountPtr> EntryAmountDAO::fetchAllEntryAmounts(ContextPtr context) {
    context = kit_dao::contextOrDefault(std::move(context));
    std::string error;
    auto amounts = context->fetchAs<EntryAmount>(plat::store::FetchRequest(EntryAmount::kEntityName), &error);
    if (!error.empty()) {
        kit_dao::printSomethingWentWrong();
        return {};
    }
    return amounts;
}

EntryAmountPtr EntryAmountDAO::findEntryAmountByObjectURI(std::string_view uri) {
    ContextPtr context = kit_dao::contextOrDefault(nullptr);
    // The entity name is checked first because the cast below is static and would accept an object
    // of another entity.
    if (std::optional<plat::store::ObjectID> id = context->objectIDForURI(uri);
        id && id->entityName == EntryAmount::kEntityName) {
        std::string error;
        if (auto object = context->existingObject(*id, &error)) return std::static_pointer_cast<EntryAmount>(object);
        APPLOG_ERROR("error: {}", error);
    }
    for (EntryAmountPtr& amount : fetchAllEntryAmounts(context)) {
        if (amount->uriRepresentation() == uri) return std::move(amount);
    }
    return nullptr;
}
