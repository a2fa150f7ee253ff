// Lines logged from platform and model code name the file, line and function they come from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "platform/runtime/log.h"
#include "platform/ui/view.h"
#include "support/foundation/log_capture.h"
#include "support/model/model_fixture.h"

using testing_support::LogCapture;

namespace {

// The number of the line in a source file that holds `marker`, or 0.
int sourceLine(const std::string& relativePath, const std::string& marker) {
    // Two steps up from the fixtures directory lies the source root, which the table's paths start
    // from.
    const auto root = std::filesystem::path(KITLIST_TEST_FIXTURES).parent_path().parent_path();
    std::ifstream in(root / relativePath);
    std::string text;
    for (int number = 1; std::getline(in, text); ++number)
        if (text.find(marker) != std::string::npos) return number;
    // A file that cannot be opened ends here too, because the first getline fails. Counting starts
    // at 1, so 0 cannot be mistaken for a line.
    return 0;
}

// The store is opened for every test here because several table rows insert objects into its
// context.
class LogSitesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        openStore();
    }
};

struct Site {
    const char* name;
    std::function<void(const plat::store::ContextPtr&)> act;
    std::string file;      // from the source root
    std::string marker;    // text on the logging line, unique in the file
    std::string function;  // as __func__ names it
    std::string message;   // how the written message starts
};

TEST_F(LogSitesTest, EveryLineNamesItsFileLineAndFunction) {
    const std::vector<Site> sites = {
        {"runtime: refused suite name",
         [](const plat::store::ContextPtr&) { plat::rt::UserDefaults::suite("../outside"); },
         "platform/runtime/user_defaults.cpp", "refusing suite name", "suite",
         "user defaults: refusing suite name \"../outside\""},
        {"ui: view added into its own subtree",
         [](const plat::store::ContextPtr&) {
             auto outer = plat::ui::make<plat::ui::View>();
             auto inner = plat::ui::make<plat::ui::View>();
             outer->addSubview(inner);
             // `inner` already sits in `outer`, so this call would close a loop. The row names
             // `attach`, not `addSubview`, as the function that logs the refusal.
             inner->addSubview(outer);
         },
         "platform/ui/view.cpp", "into its own subtree", "attach", "ui: refused to add "},
        {"store: unknown entity", [](const plat::store::ContextPtr& context) { context->insertObject("NoSuchEntity"); },
         "platform/store/context.cpp", "of the unknown entity", "insertObject",
         "store: cannot insert an object of the unknown entity 'NoSuchEntity'"},
        {"model: photo data that is no picture",
         [](const plat::store::ContextPtr& context) {
             auto entry = context->insert<Entry>();
             // The first two bytes open a JPEG but no picture follows, so reading `image()` has to
             // fail. The "4 bytes" in the expected message is the length of this vector.
             entry->setImageData(plat::store::Data(std::vector<std::uint8_t>{0xFF, 0xD8, 0x00, 0x01}));
             entry->image();
         },
         "model/entry.cpp", "bytes is no image", "image", "image data of 4 bytes is no image: "},
        {"model: photo assigned (call spread over two lines)",
         [](const plat::store::ContextPtr& context) { context->insert<Entry>()->setImage(nullptr); }, "model/entry.cpp",
         "assigning image data with size", "setImage", "assigning image data with size 0, image size: 0/0"},
    };
    for (const Site& site : sites) {
        SCOPED_TRACE(site.name);
        // The line number is looked up at run time, so edits that shift the source do not break
        // the table. For a call spread over two lines, the marker must stand on the line the log
        // reports.
        const int line = sourceLine(site.file, site.marker);
        ASSERT_GT(line, 0) << site.marker << " not found in " << site.file;
        const std::string fileName = std::filesystem::path(site.file).filename().string();

        std::vector<testing_support::LogRecord> records;
        {
            LogCapture capture;
            plat::rt::setupConsoleLogging();
            site.act(ctx());
            // The records are copied out because the capture ends with this block and the search
            // comes after it.
            records = capture.records();
        }
        // For the photo row this gives "entry.cpp:", the line number, then " image: ". Only the
        // file name is compared, not its directory.
        const std::string expected = fileName + ":" + std::to_string(line) + " " + site.function + ": ";
        const auto found = std::find_if(records.begin(), records.end(), [&](const auto& r) {
            return r.formatted.find(expected + site.message) != std::string::npos;
        });
        ASSERT_NE(found, records.end()) << "no line carries " << expected + site.message << "; got "
                                        << (records.empty() ? std::string("nothing") : records.back().formatted);
        // The search above accepts the text anywhere in the line. This checks the line's start: a
        // time down to milliseconds, then one word in square brackets.
        EXPECT_TRUE(
            std::regex_search(found->formatted, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\w+\] )")))
            << found->formatted;
    }
}

}  // namespace
