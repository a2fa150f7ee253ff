/*
 * Looks up a toolkit word in an installed function and falls back to English. One mutex guards the
 * shared pointer to that function; a lookup copies the pointer under the lock and calls through
 * the copy.
 */
#include "platform/ui/system_words.h"

#include <memory>
#include <mutex>
#include <utility>

namespace plat::ui {

namespace {
using Words = std::function<std::string(SystemWord)>;

std::mutex& wordsMutex() {
    static std::mutex m;
    return m;
}
// Read or assign this only with wordsMutex held.
std::shared_ptr<const Words>& installedWords() {
    static std::shared_ptr<const Words> words;
    return words;
}
}  // namespace

const char* englishSystemWord(SystemWord word) {
    switch (word) {
        case SystemWord::done: return "Done";
        case SystemWord::cancel: return "Cancel";
        case SystemWord::edit: return "Edit";
        case SystemWord::save: return "Save";
        case SystemWord::close: return "Close";
        case SystemWord::undo: return "Undo";
        case SystemWord::redo: return "Redo";
        case SystemWord::add: return "Add";
        case SystemWord::compose: return "Compose";
        case SystemWord::reply: return "Reply";
        case SystemWord::share: return "Share";
        case SystemWord::organize: return "Organize";
        case SystemWord::bookmarks: return "Bookmarks";
        case SystemWord::search: return "Search";
        case SystemWord::refresh: return "Refresh";
        case SystemWord::stop: return "Stop";
        case SystemWord::camera: return "Camera";
        case SystemWord::trash: return "Delete";
        case SystemWord::play: return "Play";
        case SystemWord::pause: return "Pause";
        case SystemWord::rewind: return "Rewind";
        case SystemWord::fastForward: return "Fast Forward";
        case SystemWord::choose: return "Choose";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

std::string systemWord(SystemWord word) {
    std::shared_ptr<const Words> words;
    {
        std::lock_guard lock(wordsMutex());
        // The copy keeps the function alive if another thread installs a new one during the call.
        // The call itself is unlocked, so an installed function may run on several threads at
        // once.
        words = installedWords();
    }
    // Called outside the lock: the texts may take their own locks on first use.
    if (words) {
        std::string text = (*words)(word);
        if (!text.empty()) return text;
    }
    return englishSystemWord(word);
}

void setSystemWords(std::function<std::string(SystemWord)> words) {
    std::lock_guard lock(wordsMutex());
    // An empty function is stored as null, so a null test on the pointer is enough to tell whether
    // words are installed.
    installedWords() = words ? std::make_shared<const Words>(std::move(words)) : nullptr;
}

bool hasSystemWords() {
    std::lock_guard lock(wordsMutex());
    return installedWords() != nullptr;
}

}  // namespace plat::ui
