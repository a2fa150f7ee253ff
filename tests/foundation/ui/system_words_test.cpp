// The toolkit's own words (system bar items, the search bar's Cancel, the crop screen's buttons) in the
// app's language once the app installed its texts for them, and English without them.
#include "foundation/ui/system_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "foundation/localization.h"
#include "foundation/text_tables.h"
#include "platform/ui/bar_items.h"
#include "platform/ui/controls.h"
#include "platform/ui/image.h"
#include "platform/ui/image_crop.h"
#include "platform/ui/search_bar.h"
#include "support/platform/ui/ui_test_support.h"

namespace {

using plat::ui::BarButtonItem;
using plat::ui::BarButtonSystemItem;
using plat::ui::SystemWord;

class SystemWordsTest : public uitest::UiTest {
protected:
    void SetUp() override { show(root); }
    void TearDown() override {
        plat::ui::setSystemWords(nullptr);
        foundation::TextTables::setSharedForTesting(std::nullopt);
    }
    // What the person sees or hears of the toolkit's words in `language`.
    struct Seen {
        std::string cancel, done, edit, addSpoken, trashSpoken, searchCancel, cropCancel, cropChoose;
    };
    Seen seenIn(const std::string& language) {
        foundation::TextTables::setSharedForTesting(std::vector<std::string>{language});
        Seen s;
        s.cancel = BarButtonItem::withSystemItem(BarButtonSystemItem::cancel)->displayTitle();
        s.done = BarButtonItem::withSystemItem(BarButtonSystemItem::done)->displayTitle();
        s.edit = BarButtonItem::withSystemItem(BarButtonSystemItem::edit)->displayTitle();
        auto add = BarButtonItem::withSystemItem(BarButtonSystemItem::add);
        EXPECT_EQ(add->displayTitle(), "") << "an icon item shows no word";
        s.addSpoken = add->accessibilityLabel();
        s.trashSpoken = BarButtonItem::withSystemItem(BarButtonSystemItem::trash)->accessibilityLabel();
        s.searchCancel = plat::ui::make<plat::ui::SearchBar>()->cancelButton()->currentTitle();
        auto crop = plat::ui::make<plat::ui::ImageCropController>(plat::ui::Image::blank({40, 30}));
        root->present(crop, false);
        host.settle();
        auto titleOf = [&](const char* id) {
            auto button = std::dynamic_pointer_cast<plat::ui::Button>(host.findView(id));
            return button ? button->currentTitle() : std::string("(no button)");
        };
        s.cropCancel = titleOf("crop_cancel");
        s.cropChoose = titleOf("crop_done");
        root->dismiss(false);
        host.settle();
        return s;
    }
    std::shared_ptr<uitest::Screen> root = screen("root");
};

// "Cancel" beside "Neuer Gegenstand" was the fault: every word follows the app's language.
TEST_F(SystemWordsTest, TheToolkitsWordsReadInTheAppsLanguage) {
    KITInstallSystemWords();
    const std::vector<std::pair<std::string, Seen>> cases = {
        {"en", {"Cancel", "Done", "Edit", "Add", "Delete", "Cancel", "Cancel", "Choose"}},
        {"de",
         {"Abbrechen", "Fertig", "Bearbeiten", "Hinzuf\u00FCgen", "L\u00F6schen", "Abbrechen", "Abbrechen",
          "Ausw\u00E4hlen"}},
        {"tr", {"\u0130ptal", "Bitti", "D\u00FCzenle", "Ekle", "Sil", "\u0130ptal", "\u0130ptal", "Se\u00E7"}},
    };
    for (const auto& [language, expected] : cases) {
        SCOPED_TRACE(language);
        Seen seen = seenIn(language);
        EXPECT_EQ(seen.cancel, expected.cancel);
        EXPECT_EQ(seen.done, expected.done);
        EXPECT_EQ(seen.edit, expected.edit);
        EXPECT_EQ(seen.addSpoken, expected.addSpoken);
        EXPECT_EQ(seen.trashSpoken, expected.trashSpoken);
        EXPECT_EQ(seen.searchCancel, expected.searchCancel);
        EXPECT_EQ(seen.cropCancel, expected.cropCancel);
        EXPECT_EQ(seen.cropChoose, expected.cropChoose);
    }
}

// Every word has a text of its own in every language the app ships; none is left to the English
// stand-in, and two words never read alike in one language where a bar could show both.
TEST_F(SystemWordsTest, EveryWordHasATextInEveryLanguage) {
    for (const char* language : {"en", "de", "tr"}) {
        SCOPED_TRACE(language);
        foundation::TextTables::setSharedForTesting(std::vector<std::string>{language});
        std::vector<std::string> shown;
        for (int w = static_cast<int>(SystemWord::done); w <= static_cast<int>(SystemWord::choose); ++w) {
            const char* key = KITSystemWordKey(static_cast<SystemWord>(w));
            const std::string text = localizedString(key);
            EXPECT_NE(text, key) << "no text for " << key;
            EXPECT_FALSE(text.empty()) << key;
        }
        for (SystemWord w : {SystemWord::done, SystemWord::cancel, SystemWord::edit, SystemWord::save,
                             SystemWord::close, SystemWord::undo, SystemWord::redo})
            shown.push_back(localizedString(KITSystemWordKey(w)));
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "two titles read alike";
    }
}

// Without the app's texts (a program of the toolkit alone) the words are English, whatever the language.
TEST_F(SystemWordsTest, WithoutTheAppsTextsTheWordsAreEnglish) {
    foundation::TextTables::setSharedForTesting(std::vector<std::string>{"de"});
    EXPECT_FALSE(plat::ui::hasSystemWords());
    EXPECT_EQ(BarButtonItem::withSystemItem(BarButtonSystemItem::cancel)->displayTitle(), "Cancel");
    // An installed text that comes back empty leaves the English word.
    plat::ui::setSystemWords([](SystemWord) { return std::string(); });
    EXPECT_EQ(BarButtonItem::withSystemItem(BarButtonSystemItem::done)->displayTitle(), "Done");
}

}  // namespace
