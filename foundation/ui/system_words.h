#pragma once
// The toolkit's own words (its system bar items, the search bar's Cancel, the crop screen's buttons)
// taken from the app's texts, so that they read in the person's language beside the app's words, as
// the phone's system gives them.
#include <string>

#include "platform/ui/system_words.h"

// The key of the app's text for a toolkit word.
const char* KITSystemWordKey(plat::ui::SystemWord word);
// Installs the app's texts as the toolkit's words.
void KITInstallSystemWords();
