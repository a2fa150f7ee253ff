/*
 * Checks the line layout and level that logging setup establishes, and that a message's arguments
 * are evaluated only if the message is going to be written. A capture created at the start of each
 * test collects the records. The logger is shared by the process, so each test sets the level it
 * needs itself.
 */
#include <gtest/gtest.h>

#include <regex>

#include "foundation/logging.h"
#include "platform/runtime/log.h"
#include "support/foundation/log_capture.h"

using testing_support::LogCapture;

namespace {

TEST(Logging, SetupShowsDateLevelFileLineAndFunctionButNoNameOrThread) {
    LogCapture capture;
    // Starting from a stricter level shows that the setup itself lowers it to debug.
    appLog().set_level(spdlog::level::err);
    Logger::setupLogging();
    EXPECT_EQ(appLog().level(), spdlog::level::debug);
    // The macro call must stay on the very next line, because the expected record names this
    // number.
    int line = __LINE__ + 1;
    APPLOG_DEBUG("packed {} of {}", 32, 84);

    auto records = capture.records();
    // The records are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, spdlog::level::info);
    EXPECT_TRUE(std::regex_match(
        records[0].formatted,
        std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[info\] logging\.cpp:\d+ setupLogging: .*enabled.*)")))
        << records[0].formatted;
    // TestBody is the function that GoogleTest generates around the body of a TEST.
    EXPECT_TRUE(std::regex_match(records[1].formatted,
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[debug\] logging_test\.cpp:)" +
                                            std::to_string(line) + R"( TestBody: packed 32 of 84)")))
        << records[1].formatted;
}

TEST(Logging, MessageIsBuiltOnlyWhenItIsWritten) {
    LogCapture capture;
    int built = 0;
    auto text = [&] {
        ++built;
        return std::string("expensive");
    };
    appLog().set_level(spdlog::level::info);
    // The lambda call is written as an argument, yet it must not run: the macro has to compare
    // levels before it evaluates its arguments.
    APPLOG_DEBUG("{}", text());
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(capture.records().empty());

    appLog().set_level(spdlog::level::debug);
    APPLOG_DEBUG("{}", text());
    EXPECT_EQ(built, 1);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, "expensive");
}

}  // namespace
