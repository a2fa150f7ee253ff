/*
 * Reads and edits the items kept at a storage location, defined here where the item type is
 * complete.
 */
#include "model/kit_storage_location.h"

#include "model/entry.h"

std::vector<std::shared_ptr<Entry>> KITStorageLocation::entries() const { return toManyAs<Entry>(kEntries); }
void KITStorageLocation::addEntriesObject(const std::shared_ptr<Entry>& entry) { addToMany(kEntries, entry); }
void KITStorageLocation::removeEntriesObject(const std::shared_ptr<Entry>& entry) { removeToMany(kEntries, entry); }
