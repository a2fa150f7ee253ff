// kitlist-widget as a program: what it prints is what the provider answers, it refuses bad
// arguments before reading anything, and it writes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/widget/widget_fixture.h"

using namespace widget_testing;
using Json = nlohmann::json;

namespace {

// Starts the widget binary as a child process on a home folder the test prepares, then checks its
// exit status, standard output and standard error. A test passes a feed through the fixture,
// runWidget collects what the child printed into a ProgramRun, and the test parses that as JSON or
// searches it as text. The timeline test also computes the expected entries in its own process, so
// fixture and child have to agree on zone, language and moment. A status of -1 means that no
// normal exit was seen, so the tests assert the status before they parse the output.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// The program with `args` on `home`, in Berlin, English texts and US formats; killed after 30 s.
ProgramRun runWidget(const fs::path& home, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> set = {"KITLIST_HOME=" + home.string(), "TZ=Europe/Berlin", "LANGUAGE=en",
                                    "LC_ALL=en_US.UTF-8"};
    set.insert(set.end(), extraEnv.begin(), extraEnv.end());
    auto child =
        test_support::spawnWithPipes(KITLIST_WIDGET, args, test_support::environmentWith(set, {"LC_MESSAGES", "LANG"}));
    const pid_t pid = child.pid;
    ProgramRun run;
    // One deadline covers the whole run: the time left is worked out again on each turn, so a
    // child that keeps printing a little cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Both pipes are watched together. Reading one to its end first could block forever once the
    // child fills the other pipe and waits for a reader.
    pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A poll result of 0 (time is up) or below (an error) ends the loop too; what was read
        // until then stays in the result.
        if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts as readable because a closed pipe may report only that; the read
            // below then returns 0 and marks the end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char chunk[4096];
            ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, so the finished pipe keeps its slot and the
                // index still tells output (0) from errors (1).
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.out : run.err).append(chunk, static_cast<std::size_t>(n));
            }
        }
    }
    // Only pipes still open after an early break are left to close here.
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    ::kill(pid, SIGKILL);
    int status = 0;
    // Waiting also reaps the child. One ended by a signal, such as the kill after the deadline,
    // fails WIFEXITED and leaves the status at -1.
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// Every path under `root` with its size and modification time.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    std::error_code ec;
    // A missing root gives an empty set instead of an exception.
    if (!fs::exists(root, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string line = e.path().string();
        // Folders are listed by path alone; size and time are added for regular files, so a
        // rewrite with the same length still shows through its time.
        if (e.is_regular_file())
            line += " " + std::to_string(e.file_size()) + " " +
                    std::to_string(e.last_write_time().time_since_epoch().count());
        out.insert(line);
    }
    return out;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class WidgetProgramTest : public WidgetTest {};

}  // namespace

TEST_F(WidgetProgramTest, TheTimelineItPrintsIsTheProvidersTimeline) {
    passFeed(Feed{{{"headline", "Next trip:"},
                   {"packlistname", "Ski & Sun"},
                   {"packedText", "3/12 Packed"},
                   {"color", "Modern/Red/mainInverted"},
                   {"startDate", "2024-08-10T08:00:00Z"}},
                  {{"packlistname", "Coast"}, {"editDate", "2024-07-30T15:30:00Z"}}});
    const ProgramRun run = runWidget(home_, {"timeline", "--now", kNow, "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json printed = Json::parse(run.out);
    EXPECT_EQ(printed["kind"], "NextTripWidget");
    EXPECT_EQ(printed["policy"], "atEnd");

    const NextTripTimeline expected = timeline();
    // Asserted rather than expected, because the loop indexes the printed array, and a const Json
    // must not be indexed past its end.
    ASSERT_EQ(printed["entries"].size(), expected.entries.size());
    for (std::size_t i = 0; i < expected.entries.size(); ++i) {
        const NextTripTimelineEntry& e = expected.entries[i];
        const Json& p = printed["entries"][i];
        SCOPED_TRACE(e.title);
        EXPECT_EQ(p["date"], iso(e.date()));
        EXPECT_EQ(p["title"], e.title);
        EXPECT_EQ(p["text"], e.text);
        EXPECT_EQ(p["colorString"], e.colorString);
        EXPECT_EQ(p["packlistDate"], iso(e.packlistDate.value()));
        const NextTripTimelineEntryView view(e);
        EXPECT_EQ(p["link"], view.packlistURL().value());
        // The expected view is dumped and parsed again so that both sides of the comparison come
        // from JSON text.
        EXPECT_EQ(p["view"], Json::parse(widgetViewJson(view.body(), false).dump()));
    }
    // The spaces of "Ski & Sun" become %20, while the ampersand stays as it is.
    EXPECT_EQ(printed["entries"][0]["link"], "kitlistpro://openpacklist?Ski%20&%20Sun");
    EXPECT_EQ(printed["entries"][0]["view"]["background"]["color"]["light"], "#FBD7DA");
}

TEST_F(WidgetProgramTest, RenderShowsTheEntryOnShowAtTheMoment) {
    passFeed(Feed{{{"packlistname", "Alps"}, {"startDate", "2024-08-10T08:00:00Z"}},
                  {{"packlistname", "Coast"}, {"startDate", "2024-08-20T08:00:00Z"}}});
    // The child runs in Berlin, two hours ahead of UTC in August, so the day of 10 August ends at
    // 22:00:00Z: one second earlier still shows Alps, that moment already shows Coast.
    const struct {
        const char* at;
        const char* shown;
    } cases[] = {
        {"2024-08-01T10:00:00Z", "Alps"},
        {"2024-08-10T21:59:59Z", "Alps"},  // until the midnight after its day
        {"2024-08-10T22:00:00Z", "Coast"},
        {"2024-08-25T10:00:00Z", "Coast"},  // every date passed: the last one
    };
    for (const auto& c : cases) {
        const ProgramRun run = runWidget(home_, {"render", "--at", c.at, "--format", "json"});
        ASSERT_EQ(run.status, 0) << run.err;
        const Json printed = Json::parse(run.out);
        EXPECT_EQ(printed["title"], c.shown) << c.at;
        EXPECT_EQ(printed["link"], std::string("kitlistpro://openpacklist?") + c.shown) << c.at;
        EXPECT_EQ(printed["redacted"], false);
    }
    const ProgramRun redacted = runWidget(home_, {"render", "--redacted"});
    ASSERT_EQ(redacted.status, 0) << redacted.err;
    EXPECT_EQ(redacted.out.find("Alps"), std::string::npos) << redacted.out;
    // The image name survives redaction, which proves that a view was printed and the check above
    // did not pass on empty output.
    EXPECT_NE(redacted.out.find("747-tag"), std::string::npos) << redacted.out;
}

TEST_F(WidgetProgramTest, PlaceholderIsRedactedAndSnapshotIsNot) {
    const ProgramRun placeholder = runWidget(home_, {"placeholder", "--format", "json"});
    ASSERT_EQ(placeholder.status, 0) << placeholder.err;
    const Json p = Json::parse(placeholder.out);
    EXPECT_EQ(p["title"], "Trip to the Alps");
    EXPECT_EQ(p["redacted"], true);
    // Redaction is marked on single nodes: this child carries it, while a node nested in its
    // sibling does not.
    EXPECT_EQ(p["view"]["children"][1]["redacted"], true);
    EXPECT_EQ(p["view"]["children"][0]["children"][1]["redacted"], false);

    const ProgramRun snapshot = runWidget(home_, {"snapshot", "--format", "json"});
    ASSERT_EQ(snapshot.status, 0) << snapshot.err;
    const Json s = Json::parse(snapshot.out);
    EXPECT_EQ(s["title"], "Trip to the Alps");
    EXPECT_EQ(s["redacted"], false);
    EXPECT_EQ(s["link"], "kitlistpro://openpacklist?Trip%20to%20the%20Alps");
}

TEST_F(WidgetProgramTest, BadArgumentsExitWithTwoAndPrintNothing) {
    // With a feed in place, empty output comes from the refusal and not from a lack of entries.
    passFeed(Feed{{{"packlistname", "Alps"}}});
    // The cases cover a missing or unknown command, an option without a value, an unknown format,
    // moments that are a word or a date without a time, options the command does not take, a
    // repeated option and a surplus word.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"timelines"},
        {"timeline", "--format"},
        {"timeline", "--format", "xml"},
        {"timeline", "--now", "tomorrow"},
        {"timeline", "--now", "2024-08-01"},
        {"timeline", "--at", kNow},
        {"timeline", "--redacted"},
        {"timeline", "--format", "json", "--format", "text"},
        {"render", "--at"},
        {"render", "--now", kNow},
        {"placeholder", "--redacted"},
        {"snapshot", "extra"},
    };
    for (const auto& args : cases) {
        const ProgramRun run = runWidget(home_, args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_TRUE(run.out.empty()) << shown << run.out;
        EXPECT_NE(run.err.find("usage:"), std::string::npos) << shown;
    }
}

TEST_F(WidgetProgramTest, WritesNothingWhereverTheHomeIs) {
    // A home that does not exist: the no-lists entry, and still no folder.
    const fs::path missing = home_ / "nowhere";
    ProgramRun run = runWidget(missing, {"timeline", "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Json::parse(run.out)["entries"][0]["title"], "No packing lists yet");
    EXPECT_FALSE(fs::exists(missing));

    // A home with a feed: every command leaves the folder as it was.
    passFeed(Feed{{{"packlistname", "Alps"}}});
    // Taken after the feed is passed, so that the fixture's own writing is not counted as a
    // change.
    const std::set<std::string> before = tree(home_);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"timeline"}, {"timeline", "--format", "json"}, {"placeholder"}, {"snapshot"}, {"render", "--redacted"}}) {
        run = runWidget(home_, args);
        // Without this check a command that failed at once would also leave the folder unchanged
        // and pass.
        EXPECT_EQ(run.status, 0) << args[0] << run.err;
    }
    EXPECT_EQ(tree(home_), before);
}

TEST_F(WidgetProgramTest, TheTextFormIsReadableAndNamesTheLink) {
    passFeed(Feed{{{"headline", "Next trip:"},
                   {"packlistname", "Köln"},
                   {"packedText", "All Packed"},
                   {"startDate", "2024-08-10T08:00:00Z"}}});
    const ProgramRun run = runWidget(home_, {"timeline", "--now", kNow});
    ASSERT_EQ(run.status, 0) << run.err;
    // The doubled backslash stands for a backslash and an n in the output: line breaks inside a
    // text are printed escaped. The name appears as written in the text, but in the link its ö
    // becomes the two UTF-8 bytes %C3%B6.
    for (const char* part : {"Next trip (NextTripWidget), renewed atEnd", "entry 1, shown until 2024-08-10T22:00:00Z",
                             "link kitlistpro://openpacklist?K%C3%B6ln", "background WidgetBackground (#",
                             "image \"747-tag\" fit", "text \"Next trip:\" footnote, 1 line, scales down to 0.5",
                             "text \"Köln\" body bold, 4 lines", "text \"8/10/24\\nIn 9 Days\\nAll Packed\" callout"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
}

TEST_F(WidgetProgramTest, ItsLogGoesToStandardErrorSoTheAnswerStaysReadable) {
    // Resources without the widget's colours: a warning is logged while the view is drawn.
    const fs::path resources = home_ / "resources";
    fs::create_directories(resources / "texts");
    // Only the text tables are copied, so the child finds its texts but no colours.
    for (const char* language : {"en", "de", "tr"}) {
        const std::string file = std::string("Localizable.") + language + ".po";
        fs::copy_file(fs::path(KITLIST_RESOURCES_DIR) / "texts" / file, resources / "texts" / file);
    }
    passFeed(Feed{{{"packlistname", "Alps"}, {"color", "Modern/Red/mainInverted"}}});
    const ProgramRun run =
        runWidget(home_, {"timeline", "--format", "json"}, {"KITLIST_RESOURCES=" + resources.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // A log line mixed into standard output would make this parse throw and fail the test.
    const Json printed = Json::parse(run.out);
    EXPECT_EQ(printed["entries"][0]["view"]["background"]["asset"], "WidgetBackground");
    // The background keeps its asset name although no colour could be found for it.
    EXPECT_TRUE(printed["entries"][0]["view"]["background"]["color"].is_null());
    EXPECT_NE(run.err.find("widget colours"), std::string::npos) << run.err;
}
