/*
 * Connects the toolkit's words to the app's texts in two steps, word to key and key to text. The
 * installed callback runs both whenever it is called, so it keeps no translated text of its own.
 */
#include "foundation/ui/system_words.h"

#include "foundation/localization.h"

using plat::ui::SystemWord;

// The results are string literals, so the pointers stay valid for the whole run. Two keys differ
// from their word: search uses TXT_SEARCH_BUTTON and trash uses TXT_DELETE. A value outside the
// cases reaches the final return.
const char* KITSystemWordKey(SystemWord word) {
    switch (word) {
        case SystemWord::done: return "TXT_DONE";
        case SystemWord::cancel: return "TXT_CANCEL";
        case SystemWord::edit: return "TXT_EDIT";
        case SystemWord::save: return "TXT_SAVE";
        case SystemWord::close: return "TXT_CLOSE";
        case SystemWord::undo: return "TXT_UNDO";
        case SystemWord::redo: return "TXT_REDO";
        case SystemWord::add: return "TXT_ADD";
        case SystemWord::compose: return "TXT_COMPOSE";
        case SystemWord::reply: return "TXT_REPLY";
        case SystemWord::share: return "TXT_SHARE";
        case SystemWord::organize: return "TXT_ORGANIZE";
        case SystemWord::bookmarks: return "TXT_BOOKMARKS";
        case SystemWord::search: return "TXT_SEARCH_BUTTON";
        case SystemWord::refresh: return "TXT_REFRESH";
        case SystemWord::stop: return "TXT_STOP";
        case SystemWord::camera: return "TXT_CAMERA";
        case SystemWord::trash: return "TXT_DELETE";
        case SystemWord::play: return "TXT_PLAY";
        case SystemWord::pause: return "TXT_PAUSE";
        case SystemWord::rewind: return "TXT_REWIND";
        case SystemWord::fastForward: return "TXT_FAST_FORWARD";
        case SystemWord::choose: return "TXT_CHOOSE";
    }
    return "";
}

void KITInstallSystemWords() {
    plat::ui::setSystemWords([](SystemWord word) {
        const char* key = KITSystemWordKey(word);
        // Held as a std::string so that the comparison below is by content, not by pointer.
        std::string text = localizedString(key);
        // A table without the key gives the key back: the toolkit's English then stands.
        return text == key ? std::string{} : text;
    });
}
