#pragma once
// How the store's own files hand a commit to the journal (store files only).
#include <memory>
#include <string>
#include <vector>

#include "platform/store/context_impl.h"
#include "platform/store/graph.h"
#include "platform/store/journal.h"

namespace plat::store::detail {

// The changes of the root's pending overlays, and the values they leave; then the journal's record.
bool recordCommit(CommitJournal& journal, StoreCore& core, const ContextImpl& root, const PendingOrder& order,
                  JournalWriter& writer, std::string* error);

// The committed state, for bookkeeping outside a commit.
std::unique_ptr<StoredValues> committedValues(const StoreCore& core);

}  // namespace plat::store::detail
