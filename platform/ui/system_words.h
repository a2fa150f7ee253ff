#pragma once
// The words the toolkit writes itself: its system bar items' titles and spoken labels, the search
// bar's Cancel and the crop screen's buttons. On the phone the system gives them in the person's
// language; here the app installs its own texts for them at start-up. Before that, and in programs
// without the app's texts (the demos, the tests of the toolkit), they are English. Any thread.
#include <functional>
#include <string>

namespace plat::ui {

enum class SystemWord {
    done,
    cancel,
    edit,
    save,
    close,
    undo,
    redo,
    add,
    compose,
    reply,
    share,
    organize,
    bookmarks,
    search,
    refresh,
    stop,
    camera,
    trash,
    play,
    pause,
    rewind,
    fastForward,
    choose,
};

// The word as installed; English when nothing is installed or the installed texts give an empty one.
std::string systemWord(SystemWord word);
// The English word.
const char* englishSystemWord(SystemWord word);
// Installs the words; an empty function gives back English.
void setSystemWords(std::function<std::string(SystemWord)> words);
// Whether words are installed.
bool hasSystemWords();

}  // namespace plat::ui
