#pragma once
// Identity of stored objects for folder sync: the uuid names an object on every device, so it
// must be present and belong to one object before anything leaves this device.
#include <string>

#include "platform/store/context.h"

// Gives each object without a uuid (absent or empty) its stable identifier (lists through
// HolidayList::fillMissingUuid), and of several objects of one entity sharing a uuid, every one but
// the one with the lowest key a new UUID. Categories and storage locations go before items, items
// and lists before amount rows, whose identifiers are made from theirs. Saves to the store when
// anything changed; false with a message when that save failed.
bool fillMissingSyncIdentities(const plat::store::ContextPtr& context, std::string* error);
