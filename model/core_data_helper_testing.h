#pragma once
// Test switches of the store stack, kept out of core_data_helper.h so the app's code never sees them.

// While set, KITCoreDataHelper::saveDefaultContextToPersistentStoreAndWait writes nothing and answers
// false, as when the disk refuses the write (tests of what callers do then). Cleared by
// KITCoreDataHelper::resetForTesting.
void KITCoreDataHelperSetSavesFailForTesting(bool fail);
