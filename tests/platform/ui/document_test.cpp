// Documents read their file off the main thread and answer on the main queue; the image view's
// drawing rectangle follows its content mode.
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/runtime/main_queue.h"
#include "platform/ui/document.h"
#include "platform/ui/image_view.h"
#include "support/platform/runtime/temp_home.h"
#include "support/platform/ui/ui_test_support.h"

using namespace plat::ui;

namespace {

// Keeps what the loading hook receives so that a test can inspect it afterwards. An empty `loaded`
// means the hook was never reached, which differs from a file with no contents.
class RecordingDocument : public Document {
public:
    using Document::Document;
    bool loadFromContents(const std::string& contents, const std::optional<std::string>& typeName,
                          std::string& error) override {
        // The thread has to be recorded inside the call; afterwards nothing would show where the
        // hook ran.
        onMain = plat::rt::MainQueue::isMainThread();
        loaded = contents;
        type = typeName;
        if (refuse) error = "refused";
        return !refuse;
    }
    std::string contentsForType(const std::optional<std::string>&) const override { return loaded.value_or(""); }

    bool refuse = false;
    bool onMain = false;
    std::optional<std::string> loaded;
    std::optional<std::string> type;
};

class DocumentTest : public uitest::UiTest {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        auto p = home.path() / name;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its path is handed out.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    TempHome home;
};

}  // namespace

TEST_F(DocumentTest, OpenReadsTheFileAndAnswersOnTheMainQueue) {
    struct Case {
        std::string name;
        std::optional<std::string> type;
    };
    // "a.PNG" shows that the case of the extension does not matter, "c.gif" gets a type built from
    // its extension, and a name without one has no type at all.
    const Case cases[] = {{"a.PNG", "public.png"}, {"b.jpeg", "public.jpeg"}, {"c.gif", "gif file"}, {"noext", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = std::make_shared<RecordingDocument>(Url::fileUrl(write(c.name, "bytes of " + c.name)));
        EXPECT_EQ(doc->fileType(), c.type);
        // The optional separates "not answered yet" from "answered false". The check right after
        // `open` tests only whether a value is present.
        std::optional<bool> answer;
        doc->open([&](bool ok) { answer = ok; });
        EXPECT_FALSE(answer);  // never at once
        host.settle();
        EXPECT_EQ(answer, true);
        EXPECT_TRUE(doc->onMain);
        EXPECT_EQ(doc->loaded, "bytes of " + c.name);
        EXPECT_EQ(doc->type, c.type);
        EXPECT_EQ(doc->documentState(), DocumentState::normal);
        std::optional<bool> closed;
        doc->close([&](bool ok) { closed = ok; });
        EXPECT_FALSE(closed);
        host.settle();
        EXPECT_EQ(closed, true);
        EXPECT_EQ(doc->documentState(), DocumentState::closed);
    }
}

TEST_F(DocumentTest, MissingFilesAndRefusedContentsFailTheOpening) {
    auto missing = std::make_shared<RecordingDocument>(Url::fileUrl((home.path() / "gone.png").string()));
    std::optional<bool> answer;
    missing->open([&](bool ok) { answer = ok; });
    host.settle();
    EXPECT_EQ(answer, false);
    EXPECT_FALSE(missing->loaded);
    EXPECT_EQ(missing->documentState(), DocumentState::closed);

    auto refused = std::make_shared<RecordingDocument>(Url::fileUrl(write("r.png", "x")));
    // Must be set before opening, since the hook reads it while loading.
    refused->refuse = true;
    // Without this the false left by the missing file would satisfy the next check even if no
    // answer came.
    answer.reset();
    refused->open([&](bool ok) { answer = ok; });
    host.settle();
    EXPECT_EQ(answer, false);
    EXPECT_EQ(refused->documentState(), DocumentState::closed);
}

TEST_F(DocumentTest, TheDocumentOutlivesItsOpenerUntilItAnswers) {
    std::optional<bool> answer;
    std::weak_ptr<RecordingDocument> weak;
    {
        auto doc = std::make_shared<RecordingDocument>(Url::fileUrl(write("k.jpg", "kept")));
        weak = doc;
        // The callback does not capture `doc`, so only the pending opening can keep the document
        // alive past this block. The expired pointer below shows that it also lets go afterwards.
        doc->open([&](bool ok) { answer = ok; });
    }
    host.settle();
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(weak.expired());
}

TEST(ImageViewRect, TheImageIsDrawnWhereTheContentModeSays) {
    struct Case {
        ContentMode mode;
        Rect expected;
    };
    // A 10 x 20 image in 300 x 200 bounds.
    const Case cases[] = {
        {ContentMode::scaleToFill, {0, 0, 300, 200}},
        {ContentMode::scaleAspectFit, {100, 0, 100, 200}},
        {ContentMode::scaleAspectFill, {0, -200, 300, 600}},
        {ContentMode::center, {145, 90, 10, 20}},
        {ContentMode::topLeft, {0, 0, 10, 20}},
        {ContentMode::bottomRight, {290, 180, 10, 20}},
    };
    // Fit takes the smaller of 300/10 and 200/20, so 10: 100 x 200, with x = (300 - 100) / 2 =
    // 100. Fill takes the larger, 30: 300 x 600, with y = (200 - 600) / 2 = -200. The other modes
    // but scaleToFill keep 10 x 20 and only move it.
    auto iv = make<ImageView>(Image::blank({10, 20}));
    // The origin is not zero on purpose of the check: the expected rectangles ignore the 5,
    // because they are relative to the view's own bounds.
    iv->setFrame({5, 5, 300, 200});
    for (const auto& c : cases) {
        iv->setContentMode(c.mode);
        EXPECT_EQ(iv->imageRect(), c.expected) << static_cast<int>(c.mode);
    }
    iv->setImage(nullptr);
    EXPECT_EQ(iv->imageRect(), Rect{});
}
