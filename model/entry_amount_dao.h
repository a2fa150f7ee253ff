#pragma once
// Queries of the amount rows (how many of an item a list needs and how many are packed).
#include <string_view>
#include <vector>

#include "model/entry_amount.h"
#include "platform/store/context.h"

class EntryAmountDAO {
public:
    // Every amount row of every list the context sees, in store order; empty when the fetch fails.
    static std::vector<EntryAmountPtr> fetchAllEntryAmounts(plat::store::ContextPtr context = nullptr);
    // The amount row the object URI names in the default context; when the direct look-up fails, the
    // row whose URI is exactly that text; none otherwise.
    static EntryAmountPtr findEntryAmountByObjectURI(std::string_view uri);
};
