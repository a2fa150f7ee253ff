// The file-hosting client against the fake service on 127.0.0.1: request shapes, the fault table of
// each route (outcome, tries, waits on the virtual clock), caps, and that the log holds no secret.
// Transfers run in place (the client reports only through the main queue), except where shutdown
// must cut a transfer under way on its own thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime/main_queue.h"
#include "platform/services/file_hosting/file_hosting_client.h"
#include "support/file_hosting_fake.h"
#include "support/foundation/log_capture.h"

namespace {

using plat::rt::MainQueue;
using plat::services::FileHostingClient;
using plat::services::FileHostingConfig;
using plat::services::FileHostingDeletion;
using plat::services::FileHostingDownload;
using plat::services::FileHostingEntry;
using plat::services::FileHostingError;
using plat::services::FileHostingListing;
using plat::services::FileHostingOutcome;
using plat::services::FileHostingTokens;
using plat::services::FileHostingTransfer;
using testing_support::FakeFileHosting;
using Fault = FakeFileHosting::Fault;
using Kind = FileHostingError::Kind;
using Json = nlohmann::json;

template <typename T>
struct Captured {
    // Keeps each outcome, not just the last, so that a completion that runs twice shows up in
    // only().
    std::vector<FileHostingOutcome<T>> outcomes;
    std::function<void(FileHostingOutcome<T>)> sink() {
        // Holds a pointer to this object, so a Captured must stay where it is, and alive, for as
        // long as the client may still report to it.
        return [this](FileHostingOutcome<T> outcome) { outcomes.push_back(std::move(outcome)); };
    }
    bool done() const { return !outcomes.empty(); }
    // For use once an outcome has arrived: the count check records a failure but does not stop,
    // and front() needs at least one element.
    const FileHostingOutcome<T>& only() const {
        EXPECT_EQ(outcomes.size(), 1u);
        return outcomes.front();
    }
};

FileHostingClient::Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Joins a client, the fake service and the main queue on one thread. A test starts calls on the
// client, runs the queue with settle(), moves the clock with advance(), then looks at the outcomes
// and at the requests the fake has counted. The client is built together with the fixture, before
// SetUp() runs; the tests make their calls after it.
class FileHostingClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& q = MainQueue::shared();
        q.bindToCurrentThread();
        // Waits between tries pass only when a test calls advance(), so a wait of a minute costs
        // no real time and the moment of a retry can be checked exactly.
        q.setVirtualClock(true);
        q.reset();
    }
    void TearDown() override {
        // Comes before the reset: shutdown() returns once the transfers have ended, so none of
        // them can add to the queue afterwards.
        if (client) client->shutdown();
        MainQueue::shared().reset();
    }

    // All three base addresses lead to the same fake, so its request list shows everything the
    // client sends, whichever base a route uses.
    static FileHostingConfig configFor(const FakeFileHosting& service) {
        FileHostingConfig config;
        config.appKey = "test-app-key";
        config.apiBaseUrl = service.baseUrl();
        config.contentBaseUrl = service.baseUrl();
        config.authorizationBaseUrl = service.baseUrl();
        return config;
    }
    // Without a token the client starts unlinked. With inPlace false the runner stays empty and
    // the client uses a thread of its own; otherwise the whole transfer runs inside the call that
    // starts it.
    std::shared_ptr<FileHostingClient> makeClient(std::optional<std::string> token = FakeFileHosting::kToken,
                                                  bool inPlace = true) {
        std::optional<FileHostingTokens> tokens;
        if (token) tokens = FileHostingTokens{*token, std::nullopt, std::nullopt};
        FileHostingClient::TransferRunner runner;
        if (inPlace) runner = [](std::function<void()> transfer) { transfer(); };
        return FileHostingClient::make(configFor(fake), tokens, runner);
    }
    // Runs what is due without moving the clock: a retry that waits 1 s stays pending until
    // advance() gets there.
    void settle() { MainQueue::shared().runUntilIdle(); }
    void advance(double seconds) { MainQueue::shared().advance(seconds); }

    // The order of these three members matters. The log comes first, so it is there before the
    // others and outlives them; the client comes last because makeClient() asks the fake for its
    // address.
    testing_support::LogCapture log;
    FakeFileHosting fake;
    std::shared_ptr<FileHostingClient> client = makeClient();
};

// --- Request shapes ---

TEST_F(FileHostingClientTest, ContentRoutesCarryTheirArgumentAsAsciiJsonInTheHeader) {
    Captured<FileHostingEntry> uploaded;
    client->upload("/Grüße \x7f.kit3", bytesOf("archive"), {}, uploaded.sink());
    settle();
    ASSERT_TRUE(uploaded.only().result) << uploaded.only().error->message;

    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& upload = requests[0];
    EXPECT_EQ(upload.route, "files/upload");
    EXPECT_EQ(upload.contentType, "application/octet-stream");
    EXPECT_EQ(upload.body, "archive");
    EXPECT_EQ(upload.authorization, std::string("Bearer ") + FakeFileHosting::kToken);
    // A header value cannot carry control characters or DEL. The cast is needed because char may
    // be signed, which would make bytes from 0x80 up negative. Those pass here; the next check
    // shows that the non-ASCII letters went out as escapes.
    EXPECT_TRUE(std::all_of(upload.argument.begin(), upload.argument.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
    })) << upload.argument;
    EXPECT_NE(upload.argument.find("Gr\\u00fc\\u00dfe \\u007f.kit3"), std::string::npos) << upload.argument;
    // Compared after parsing, so the order of the members does not matter and the escapes have to
    // give back the original path.
    EXPECT_EQ(Json::parse(upload.argument), (Json{{"path", "/Grüße \x7f.kit3"},
                                                  {"mode", "overwrite"},
                                                  {"autorename", true},
                                                  {"mute", false},
                                                  {"strict_conflict", false}}));
    EXPECT_EQ(uploaded.only().result->name, "Grüße \x7f.kit3");
    EXPECT_EQ(fake.file("/Grüße \x7f.kit3")->content, "archive");

    Captured<FileHostingDownload> downloaded;
    client->download("/Grüße \x7f.kit3", {}, downloaded.sink());
    settle();
    ASSERT_TRUE(downloaded.only().result);
    // With a single member there is no order to allow for, so the text is compared as sent.
    EXPECT_EQ(fake.requests()[1].argument, R"({"path":"/Gr\u00fc\u00dfe \u007f.kit3"})");
    EXPECT_EQ(std::string(downloaded.only().result->bytes.begin(), downloaded.only().result->bytes.end()), "archive");
    EXPECT_EQ(downloaded.only().result->metadata.path_display, "/Grüße \x7f.kit3");
    EXPECT_EQ(downloaded.only().result->metadata.size, 7u);
}

TEST_F(FileHostingClientTest, ListingReadsEntriesOfAllThreeTags) {
    fake.putFile("/Summer _ 3-10 _ S12.kit3", "list", "2024-05-01T10:00:00Z");
    fake.addFolder("Photos");
    fake.addDeleted("old.kit3");
    Captured<FileHostingListing> listed;
    client->listFolder("", listed.sink());
    // The transfer has already run in place, so the answer is in; still the completion waits in
    // the main queue until settle(). Callers can rely on not being called back before their own
    // call returns.
    EXPECT_FALSE(listed.done()) << "the completion never runs inside the call";
    settle();

    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].route, "files/list_folder");
    EXPECT_EQ(requests[0].contentType, "application/json");
    // The empty path stands for the top folder, and it is the only member sent.
    EXPECT_EQ(Json::parse(requests[0].body), (Json{{"path", ""}}));

    const auto& listing = *listed.only().result;
    ASSERT_EQ(listing.entries.size(), 3u);
    // The checks go by index, as the entries come in the order they were put into the fake: file,
    // folder, deleted.
    const auto& file = listing.entries[0];
    EXPECT_EQ(file.tag, FileHostingEntry::Tag::file);
    EXPECT_EQ(file.name, "Summer _ 3-10 _ S12.kit3");
    EXPECT_EQ(file.path_display, "/Summer _ 3-10 _ S12.kit3");
    EXPECT_EQ(file.size, 4u);
    EXPECT_TRUE(file.rev && !file.rev->empty());
    ASSERT_TRUE(file.client_modified);
    // Counted in whole seconds since the epoch, whatever the clock's own resolution.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(file.client_modified->time_since_epoch()).count(),
              1714557600);  // 2024-05-01 10:00:00 UTC
    EXPECT_EQ(listing.entries[1].tag, FileHostingEntry::Tag::folder);
    EXPECT_EQ(listing.entries[1].name, "Photos");
    EXPECT_EQ(listing.entries[2].tag, FileHostingEntry::Tag::deleted);
    EXPECT_EQ(listing.entries[2].name, "old.kit3");
    EXPECT_FALSE(listing.has_more);
}

TEST_F(FileHostingClientTest, WholeListingFollowsEveryPageOnce) {
    for (int i = 0; i < 5; ++i) fake.putFile("/list" + std::to_string(i) + ".kit3", "x");
    // Five entries in pages of 2 come as 2, 2 and 1: one first request and two to continue.
    fake.setPageSize(2);
    Captured<FileHostingListing> listed;
    client->listWholeFolder("", listed.sink());
    settle();
    ASSERT_TRUE(listed.only().result);
    ASSERT_EQ(listed.only().result->entries.size(), 5u);
    EXPECT_EQ(listed.only().result->entries[4].name, "list4.kit3");
    EXPECT_FALSE(listed.only().result->has_more);
    EXPECT_EQ(fake.count("files/list_folder"), 1);
    EXPECT_EQ(fake.count("files/list_folder/continue"), 2);
    // The second request has to hand back the cursor of the first page and nothing else.
    EXPECT_EQ(Json::parse(fake.requests()[1].body), (Json{{"cursor", "cursor-2"}}));
}

TEST_F(FileHostingClientTest, WholeListingRefusesARepeatedCursorAndAFailingPage) {
    for (const char* name : {"/a.kit3", "/b.kit3", "/c.kit3"}) fake.putFile(name, "x");
    fake.setPageSize(1);
    // With one entry a page, the first continue request gives a new cursor and the second repeats
    // it. Without a check for that, the client would go round for ever.
    fake.fault("files/list_folder/continue", 2, {Fault::repeatCursor});
    Captured<FileHostingListing> looped;
    client->listWholeFolder("", looped.sink());
    settle();
    ASSERT_TRUE(looped.only().error);
    EXPECT_EQ(looped.only().error->kind, Kind::badResponse);
    EXPECT_EQ(fake.count("files/list_folder/continue"), 2) << "the loop ends at the first repeat";

    // The first page still arrives; the one after it fails. That ends the whole listing with the
    // page's own error rather than with part of the entries.
    fake.faultAlways("files/list_folder/continue", {Fault::conflict, "reset/.."});
    Captured<FileHostingListing> failed;
    client->listWholeFolder("", failed.sink());
    settle();
    ASSERT_TRUE(failed.only().error);
    EXPECT_EQ(failed.only().error->kind, Kind::route);
    EXPECT_EQ(failed.only().error->error_summary, "reset/..");
}

TEST_F(FileHostingClientTest, WholeListingStopsBeyondTheEntryLimit) {
    // One entry over the limit. The two continue requests expected below mean three pages of up to
    // 40000, with the limit passed only on the last.
    const int count = static_cast<int>(FileHostingClient::kMaxListingEntries) + 1;
    for (int i = 0; i < count; ++i) fake.addDeleted("d" + std::to_string(i));
    fake.setPageSize(40000);
    Captured<FileHostingListing> listed;
    client->listWholeFolder("", listed.sink());
    settle();
    ASSERT_TRUE(listed.only().error);
    EXPECT_EQ(listed.only().error->kind, Kind::badResponse);
    EXPECT_EQ(fake.count("files/list_folder/continue"), 2);
}

TEST_F(FileHostingClientTest, DeleteRemovesTheFileAndARepeatedDeleteOfAGoneFileCountsAsDone) {
    fake.putFile("/a.kit3", "x");
    Captured<FileHostingDeletion> deleted;
    client->deleteV2("/a.kit3", deleted.sink());
    settle();
    ASSERT_TRUE(deleted.only().result);
    EXPECT_EQ(deleted.only().result->metadata->name, "a.kit3");
    EXPECT_FALSE(fake.file("/a.kit3"));

    // A first try that finds nothing is the route's error ...
    Captured<FileHostingDeletion> missing;
    client->deleteV2("/a.kit3", missing.sink());
    settle();
    ASSERT_TRUE(missing.only().error);
    EXPECT_EQ(missing.only().error->kind, Kind::route);
    EXPECT_EQ(missing.only().error->status, 409);
    EXPECT_EQ(missing.only().error->error_summary, "path_lookup/not_found/..");

    // ... a try after a lost answer that finds nothing means the lost one did the work.
    fake.putFile("/b.kit3", "x");
    // The numbers count all requests to the route in this test. The two deletes above were 1 and
    // 2, so 3 and 4 are the first and second try for b.kit3.
    fake.fault("files/delete_v2", 3, {Fault::cutBody});
    fake.fault("files/delete_v2", 4, {Fault::conflict, "path_lookup/not_found/.."});
    Captured<FileHostingDeletion> repeated;
    client->deleteV2("/b.kit3", repeated.sink());
    settle();
    // The second try comes 1 s after the cut answer.
    advance(1.0);
    ASSERT_TRUE(repeated.done());
    ASSERT_TRUE(repeated.only().result);
    // The answer to the second try was an error without an entry, so the deletion counts as done
    // but has no metadata to give. Callers have to expect that.
    EXPECT_FALSE(repeated.only().result->metadata);
}

// --- Faults ---

struct FaultCase {
    // Becomes the end of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    const char* route;
    FakeFileHosting::Script script;
    Kind kind;
    // The HTTP status the error has to report. A cut answer gives 200, because the status had
    // arrived before the body broke off.
    int status;
    // All requests expected for the call, the first one included; 1 means that the fault is not
    // retried.
    int tries;
};

// Lets one test body cover four routes with different result types. call() picks the client method
// by route name, and the fields keep what the outcomes have in common.
class FileHostingFaultTest : public FileHostingClientTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // Starts the route's call; its outcome lands in `outcome`.
    void call(const std::string& route) {
        // Generic, since each route hands over an outcome of its own type. Only a download has
        // bytes to look for, hence the choice at compile time.
        auto sink = [this](auto outcome) {
            ++completions;
            error = outcome.error;
            gotBytes = false;
            if constexpr (std::is_same_v<decltype(outcome), FileHostingOutcome<FileHostingDownload>>)
                gotBytes = outcome.result.has_value();
        };
        // A name outside these four starts nothing; completions then stays 0 and the test fails on
        // it.
        if (route == "files/list_folder")
            client->listFolder("", sink);
        else if (route == "files/delete_v2")
            client->deleteV2("/a.kit3", sink);
        else if (route == "files/download")
            client->download("/a.kit3", {}, sink);
        else if (route == "files/upload")
            client->upload("/a.kit3", bytesOf("new content"), {}, sink);
    }
    // Counted instead of just flagged, so that a completion for each try, rather than one for the
    // whole call, would be noticed.
    int completions = 0;
    std::optional<FileHostingError> error;
    bool gotBytes = false;
};

TEST_P(FileHostingFaultTest, EndsInItsErrorAfterItsTries) {
    const FaultCase& c = GetParam();
    // Gives download and delete something to find, and gives upload something it could damage.
    fake.putFile("/a.kit3", "old content");
    fake.faultAlways(c.route, c.script);
    call(c.route);
    settle();
    // Waits of 1 s and then 2 s between the tries of a retried fault; nothing runs earlier.
    if (c.tries > 1) {
        // The tries fall at 0, 1 and 3 s. The steps stop at 0.99, 1.00, 2.99 and 3.00 s, so a
        // retry that comes early or late by a hundredth of a second fails a check.
        advance(0.99);
        EXPECT_EQ(fake.count(c.route), 1);
        advance(0.01);
        EXPECT_EQ(fake.count(c.route), 2);
        advance(1.99);
        EXPECT_EQ(fake.count(c.route), 2);
        advance(0.01);
    }
    // Far more than another wait would take, so a try beyond the expected number would show.
    advance(10);
    EXPECT_EQ(fake.count(c.route), c.tries);
    ASSERT_EQ(completions, 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, c.kind) << plat::services::toString(error->kind);
    EXPECT_EQ(error->status, c.status);
    EXPECT_FALSE(error->message.empty());
    EXPECT_FALSE(gotBytes);
    // Nothing lost: a failed upload leaves the folder as it was.
    EXPECT_EQ(fake.file("/a.kit3")->content, "old content");
}

// A script gives the fault, then the error summary, the wait in seconds that the service asks for,
// and the target of a redirect. Fields at the end may be left off.
const FakeFileHosting::Script kUnauthorized{Fault::unauthorized};
const FakeFileHosting::Script kConflict{Fault::conflict, "path/not_found/.."};
const FakeFileHosting::Script kServerError{Fault::serverError};
const FakeFileHosting::Script kUnavailable{Fault::unavailable};
const FakeFileHosting::Script kCut{Fault::cutBody};
const FakeFileHosting::Script kMalformed{Fault::malformedJson};
const FakeFileHosting::Script kOversized{Fault::oversizedBody};

// The table holds the retry rule. Server errors and cut answers get three tries; a refused token,
// a route error, unreadable or oversized JSON and a wrong or huge download size end the call at
// the first. A 409 on delete is not here because its meaning depends on the try, which the delete
// test above covers.
INSTANTIATE_TEST_SUITE_P(
    Routes, FileHostingFaultTest,
    ::testing::Values(
        FaultCase{"list401", "files/list_folder", kUnauthorized, Kind::notLinked, 401, 1},
        FaultCase{"delete401", "files/delete_v2", kUnauthorized, Kind::notLinked, 401, 1},
        FaultCase{"download401", "files/download", kUnauthorized, Kind::notLinked, 401, 1},
        FaultCase{"upload401", "files/upload", kUnauthorized, Kind::notLinked, 401, 1},
        FaultCase{"list409", "files/list_folder", kConflict, Kind::route, 409, 1},
        FaultCase{"download409", "files/download", kConflict, Kind::route, 409, 1},
        FaultCase{"upload409", "files/upload", {Fault::conflict, "path/insufficient_space/.."}, Kind::route, 409, 1},
        FaultCase{"list500", "files/list_folder", kServerError, Kind::server, 500, 3},
        FaultCase{"delete503", "files/delete_v2", kUnavailable, Kind::server, 503, 3},
        FaultCase{"download500", "files/download", kServerError, Kind::server, 500, 3},
        FaultCase{"upload500", "files/upload", kServerError, Kind::server, 500, 3},
        FaultCase{"listCut", "files/list_folder", kCut, Kind::transport, 200, 3},
        FaultCase{"downloadCut", "files/download", kCut, Kind::transport, 200, 3},
        FaultCase{"uploadCut", "files/upload", kCut, Kind::transport, 200, 3},
        FaultCase{"listMalformed", "files/list_folder", kMalformed, Kind::badResponse, 200, 1},
        FaultCase{"deleteMalformed", "files/delete_v2", kMalformed, Kind::badResponse, 200, 1},
        FaultCase{"downloadMalformed", "files/download", kMalformed, Kind::badResponse, 200, 1},
        FaultCase{"uploadMalformed", "files/upload", kMalformed, Kind::badResponse, 200, 1},
        FaultCase{"list9MiB", "files/list_folder", kOversized, Kind::badResponse, 200, 1},
        FaultCase{"upload9MiB", "files/upload", kOversized, Kind::badResponse, 200, 1},
        FaultCase{"downloadWrongSize", "files/download", {Fault::wrongSize}, Kind::badResponse, 200, 1},
        FaultCase{"downloadHuge", "files/download", {Fault::hugeSize}, Kind::tooLarge, 200, 1}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(FileHostingClientTest, ARouteErrorCarriesTheServicesSummary) {
    fake.faultAlways("files/download", {Fault::conflict, "path/not_found/.."});
    Captured<FileHostingDownload> downloaded;
    client->download("/missing.kit3", {}, downloaded.sink());
    settle();
    ASSERT_TRUE(downloaded.only().error);
    // The summary has to come through word for word, since callers can tell one 409 from another
    // only by it.
    EXPECT_EQ(downloaded.only().error->error_summary, "path/not_found/..");
    EXPECT_FALSE(downloaded.only().result);
}

TEST_F(FileHostingClientTest, RateLimitWaitsAsTheServiceAsks) {
    // The 2 is the wait in seconds that the fake asks for.
    fake.fault("files/list_folder", 1, {Fault::rateLimited, "", 2});
    Captured<FileHostingListing> listed;
    client->listFolder("", listed.sink());
    settle();
    // The wait after a server error would be over at 1 s. No second request at 1.9 s shows that
    // the service's figure is used instead.
    advance(1.9);
    EXPECT_EQ(fake.count("files/list_folder"), 1);
    advance(0.1);
    EXPECT_EQ(fake.count("files/list_folder"), 2);
    ASSERT_TRUE(listed.done());
    EXPECT_TRUE(listed.only().result);
}

TEST_F(FileHostingClientTest, RateLimitWithoutAWaitWaitsFiveSecondsAndGivesUpAfterThreeTries) {
    fake.faultAlways("files/list_folder", {Fault::rateLimited});
    Captured<FileHostingListing> listed;
    client->listFolder("", listed.sink());
    settle();
    // Tries fall at 0, 5 and 10 s. Unlike the waits after a server error, the second is no longer
    // than the first.
    advance(4.99);
    EXPECT_EQ(fake.count("files/list_folder"), 1);
    advance(0.01);
    EXPECT_EQ(fake.count("files/list_folder"), 2);
    advance(5);
    EXPECT_EQ(fake.count("files/list_folder"), 3);
    // The limit of three tries holds here too; a further minute brings no fourth.
    advance(60);
    EXPECT_EQ(fake.count("files/list_folder"), 3);
    ASSERT_TRUE(listed.done());
    EXPECT_EQ(listed.only().error->kind, Kind::rateLimited);
    EXPECT_EQ(listed.only().error->status, 429);
}

TEST_F(FileHostingClientTest, RateLimitAskingForMoreThanAMinuteFailsAtOnce) {
    fake.faultAlways("files/upload", {Fault::rateLimited, "", 61});
    Captured<FileHostingEntry> uploaded;
    client->upload("/a.kit3", bytesOf("x"), {}, uploaded.sink());
    settle();
    // The clock has not moved since the call, so the error came without any waiting.
    ASSERT_TRUE(uploaded.done());
    EXPECT_EQ(uploaded.only().error->kind, Kind::rateLimited);
    EXPECT_EQ(fake.count("files/upload"), 1);
    EXPECT_FALSE(fake.file("/a.kit3"));
}

TEST_F(FileHostingClientTest, AServerErrorThatClearsEndsInTheResult) {
    fake.putFile("/a.kit3", "content");
    // Two different faults in a row draw on the same three tries: the server error at 0 s, the cut
    // answer at 1 s and the good answer at 3 s.
    fake.fault("files/download", 1, {Fault::serverError});
    fake.fault("files/download", 2, {Fault::cutBody});
    Captured<FileHostingDownload> downloaded;
    client->download("/a.kit3", {}, downloaded.sink());
    settle();
    advance(1.0);
    // The second try has failed by now, but a failure with a try left is not reported.
    EXPECT_FALSE(downloaded.done());
    advance(2.0);
    ASSERT_TRUE(downloaded.done());
    ASSERT_TRUE(downloaded.only().result);
    EXPECT_EQ(downloaded.only().result->bytes, bytesOf("content"));
    EXPECT_EQ(fake.count("files/download"), 3);
}

TEST_F(FileHostingClientTest, ARedirectIsAnErrorAndTheOtherHostNeverHearsOfTheRequest) {
    // A second service as the target of the redirects; its empty request list at the end is the
    // proof that they were not followed.
    FakeFileHosting other;
    fake.faultAlways("files/list_folder",
                     {Fault::redirect, "", std::nullopt, other.baseUrl() + "/2/files/list_folder"});
    fake.faultAlways("files/download", {Fault::redirect, "", std::nullopt, other.baseUrl() + "/2/files/download"});
    Captured<FileHostingListing> listed;
    Captured<FileHostingDownload> downloaded;
    client->listFolder("", listed.sink());
    client->download("/a.kit3", {}, downloaded.sink());
    settle();
    advance(10);
    ASSERT_TRUE(listed.only().error);
    EXPECT_EQ(listed.only().error->kind, Kind::badResponse);
    EXPECT_EQ(listed.only().error->status, 302);
    ASSERT_TRUE(downloaded.only().error);
    EXPECT_EQ(downloaded.only().error->status, 302);
    // The requests carry the bearer token, so following a redirect could hand it to another host.
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(FileHostingClientTest, WithoutATokenNothingIsSentAndEveryRouteIsNotLinked) {
    client = makeClient(std::nullopt);
    EXPECT_FALSE(client->hasAccessToken());
    Captured<FileHostingListing> listed;
    Captured<FileHostingEntry> uploaded;
    client->listFolder("", listed.sink());
    client->upload("/a.kit3", bytesOf("x"), {}, uploaded.sink());
    // Even an error known without any request goes through the queue, so callers meet the same
    // order of events as with a real answer.
    EXPECT_FALSE(listed.done());
    settle();
    EXPECT_EQ(listed.only().error->kind, Kind::notLinked);
    EXPECT_EQ(uploaded.only().error->kind, Kind::notLinked);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(FileHostingClientTest, AWrongTokenIsNotLinkedAndNotRetried) {
    // Unlike the test before, there is a token, so the request does go out; the service refuses it
    // with 401.
    client = makeClient("someone-elses-token");
    Captured<FileHostingListing> listed;
    client->listFolder("", listed.sink());
    settle();
    // Time enough for retries, had there been any to come.
    advance(10);
    EXPECT_EQ(listed.only().error->kind, Kind::notLinked);
    EXPECT_EQ(fake.count("files/list_folder"), 1);
}

TEST_F(FileHostingClientTest, ADownloadReportsItsProgressOnTheMainQueue) {
    std::string content(300 * 1024, 'k');
    fake.putFile("/big.kiti", content);
    std::vector<std::int64_t> totals;
    std::int64_t sum = 0;
    Captured<FileHostingDownload> downloaded;
    client->download(
        "/big.kiti",
        [&](std::int64_t written, std::int64_t total, std::int64_t expected) {
            // The callback may touch the test's locals without a lock because it runs on the main
            // thread like the rest of the test.
            EXPECT_TRUE(MainQueue::isMainThread());
            sum += written;
            totals.push_back(total);
            EXPECT_EQ(expected, static_cast<std::int64_t>(content.size()));
        },
        downloaded.sink());
    settle();
    ASSERT_TRUE(downloaded.only().result);
    ASSERT_FALSE(totals.empty());
    // The last total has to be the full 307200 bytes, and the pieces have to add up to the same,
    // so no piece is lost or reported twice.
    EXPECT_EQ(totals.back(), static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(sum, static_cast<std::int64_t>(content.size()));
    // Reports must arrive in order: the total may stay the same but not fall.
    EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
}

TEST_F(FileHostingClientTest, ShutdownCutsATransferUnderWayAndDropsItsCompletion) {
    // Run in place, the stalled download would block the test inside download() and shutdown()
    // would not be reached.
    client = makeClient(FakeFileHosting::kToken, false);  // on its own thread
    fake.putFile("/a.kit3", "x");
    fake.faultAlways("files/download", {Fault::stall});
    // Gives shutdown a second kind of work to end: a call that has failed once and would be tried
    // again after 1 s.
    fake.faultAlways("files/list_folder", {Fault::serverError});
    Captured<FileHostingDownload> downloaded;
    Captured<FileHostingListing> listed;
    client->download(
        "/a.kit3", [](auto, auto, auto) { ADD_FAILURE() << "progress after shutdown"; }, downloaded.sink());
    client->listFolder("", listed.sink());
    // Waits up to 30 real seconds until the fake has the request, so that shutdown() meets a
    // transfer under way and not one that has yet to start.
    ASSERT_TRUE(fake.waitForRequests("files/download", 1, 30));
    ASSERT_TRUE(fake.waitForRequests("files/list_folder", 1, 30));

    client->shutdown();  // returns once the transfers have ended
    // Lets the fake give its held answers now; none of them may reach a callback.
    fake.releaseStalls();
    settle();
    advance(10);
    EXPECT_FALSE(downloaded.done());
    EXPECT_FALSE(listed.done());
    EXPECT_EQ(fake.count("files/list_folder"), 1) << "no retry after shutdown";

    Captured<FileHostingListing> later;
    // A call after shutdown() is allowed, but its completion does not run, not even with an error.
    // Code that waits for one would wait for ever.
    client->listFolder("", later.sink());
    settle();
    EXPECT_FALSE(later.done());
}

TEST_F(FileHostingClientTest, ACancelledTransferIsCutWhileItStallsAndNeverCompletesOrComesBack) {
    // Transfers on threads of the test's own, so it can wait for each to end.
    std::vector<std::thread> threads;
    // The runner only starts a thread and keeps it, so download() and upload() return while their
    // transfers stall.
    client = FileHostingClient::make(configFor(fake), FileHostingTokens{FakeFileHosting::kToken, {}, {}},
                                     [&threads](std::function<void()> transfer) { threads.emplace_back(transfer); });
    fake.putFile("/a.kit3", "x");
    // The first try of each stalls; were it cut without the cancel, its retry would be answered.
    fake.fault("files/download", 1, {Fault::stall});
    // Only request 1 of each route stalls. A wrong second try would be answered and show up in the
    // counts and outcomes below.
    fake.fault("files/upload", 1, {Fault::stall});
    Captured<FileHostingDownload> downloaded;
    Captured<FileHostingEntry> uploaded;
    const FileHostingTransfer download = client->download(
        "/a.kit3", [](auto, auto, auto) { ADD_FAILURE() << "progress after the cancel"; }, downloaded.sink());
    const FileHostingTransfer upload = client->upload("/b.kit3", bytesOf("b"), {}, uploaded.sink());
    // The cancels are meant for transfers already stalled at the service, so both requests have to
    // be there first.
    ASSERT_TRUE(fake.waitForRequests("files/download", 1, 30));
    ASSERT_TRUE(fake.waitForRequests("files/upload", 1, 30));
    download.cancel();
    upload.cancel();
    EXPECT_TRUE(download.cancelled() && upload.cancelled());
    // Should the cancel not cut the stalled tries, the stalls end after half a minute and the test
    // fails instead of hanging.
    std::atomic<bool> joined{false}, timedOut{false};
    std::thread guard([&] {
        // 300 naps of 100 ms make the half minute. The flag is read before each nap, so the guard
        // ends soon after the joins.
        for (int i = 0; i < 300 && !joined; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!joined) {
            timedOut = true;
            fake.releaseStalls();
        }
    });
    // Returns only when the cancelled transfers have ended, which is what the guard puts a limit
    // on.
    for (std::thread& t : threads) t.join();
    joined = true;
    // The guard uses locals of this test by reference, so it has to end before they do, and
    // timedOut is final only after it.
    guard.join();
    EXPECT_FALSE(timedOut) << "the cancel did not cut the stalled transfers";
    fake.releaseStalls();
    settle();
    // Moves past the 1 s after which a cut transfer would be tried again.
    advance(10);
    settle();
    EXPECT_FALSE(downloaded.done());
    EXPECT_FALSE(uploaded.done());
    EXPECT_EQ(fake.count("files/download"), 1) << "a cancelled download was tried again";
    EXPECT_EQ(fake.count("files/upload"), 1) << "a cancelled upload was tried again";
    // The client itself goes on.
    Captured<FileHostingDownload> again;
    client->download("/a.kit3", {}, again.sink());
    // The new download has added a thread. The earlier ones are already joined, and joining a
    // thread twice throws, hence the check.
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
    settle();
    ASSERT_TRUE(again.done());
    EXPECT_TRUE(again.only().result);
}

TEST_F(FileHostingClientTest, UploadsLargerThanTheServiceTakesAreRefusedWithoutARequest) {
    Captured<FileHostingEntry> uploaded;
    // Just one byte over the limit, so the test also pins where the limit lies.
    client->upload("/huge.kiti", FileHostingClient::Bytes(FileHostingClient::kMaxUploadBytes + 1), {}, uploaded.sink());
    settle();
    EXPECT_EQ(uploaded.only().error->kind, Kind::tooLarge);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(FileHostingClientTest, ADownloadWhoseListedSizeIsOverTheCapIsRefusedWithoutARequest) {
    fake.putFile("/trip.kit3", "list");
    struct Case {
        const char* what;
        // No value means that the caller does not know the size; the request then goes out as
        // usual.
        std::optional<std::uint64_t> listedSize;
        bool refused;
    };
    // The cap itself is still allowed, and only more than it is refused. The listed size serves
    // for this check alone: a listed size equal to the cap still brings the four bytes of the real
    // file.
    for (const Case& c :
         {Case{"one byte over the cap", std::uint64_t{FileHostingClient::kMaxDownloadBytes} + 1, true},
          Case{"far over the cap", std::uint64_t{1} << 40, true},
          Case{"exactly the cap", std::uint64_t{FileHostingClient::kMaxDownloadBytes}, false},
          Case{"the file's size", std::uint64_t{4}, false}, Case{"no size listed", std::nullopt, false}}) {
        SCOPED_TRACE(c.what);
        // The fake keeps counting through the whole loop, so each case compares with the count at
        // its own start.
        const int before = fake.count("files/download");
        Captured<FileHostingDownload> downloaded;
        client->download("/trip.kit3", {}, downloaded.sink(), c.listedSize);
        EXPECT_FALSE(downloaded.done()) << "never inside the call";
        settle();
        if (c.refused) {
            ASSERT_TRUE(downloaded.only().error);
            EXPECT_EQ(downloaded.only().error->kind, Kind::tooLarge);
            EXPECT_EQ(fake.count("files/download"), before) << "no request for a file over the cap";
        } else {
            ASSERT_TRUE(downloaded.only().result);
            EXPECT_EQ(std::string(downloaded.only().result->bytes.begin(), downloaded.only().result->bytes.end()),
                      "list");
            EXPECT_EQ(fake.count("files/download"), before + 1);
        }
    }
}

TEST_F(FileHostingClientTest, TheLogNamesRoutesAndStatusesButNoTokenPathOrBody) {
    fake.putFile("/Secret trip.kit3", "secret content");
    // Forces a second try, so that the log has a failure and a retry to report, the places where a
    // path or an address could slip in.
    fake.fault("files/download", 1, {Fault::serverError});
    Captured<FileHostingDownload> downloaded;
    Captured<FileHostingEntry> uploaded;
    client->download("/Secret trip.kit3", {}, downloaded.sink());
    client->upload("/Secret trip 2.kit3", bytesOf("secret content"), {}, uploaded.sink());
    settle();
    // Brings the second try of the download, which is due after 1 s.
    advance(1);
    ASSERT_TRUE(downloaded.done());
    ASSERT_TRUE(uploaded.done());

    bool namedRoute = false;
    for (const auto& record : log.records()) {
        // Searches the formatted text, the record as it would be written out, and not just its
        // message.
        EXPECT_EQ(record.formatted.find(FakeFileHosting::kToken), std::string::npos) << record.formatted;
        EXPECT_EQ(record.formatted.find("Secret"), std::string::npos) << record.formatted;
        EXPECT_EQ(record.formatted.find("secret content"), std::string::npos) << record.formatted;
        EXPECT_EQ(record.formatted.find("127.0.0.1"), std::string::npos) << record.formatted;
        EXPECT_EQ(record.formatted.find("Bearer"), std::string::npos) << record.formatted;
        if (record.message.find("files/download try 2: status 200") != std::string::npos) namedRoute = true;
    }
    // An empty log would pass all the checks above; this one makes sure that the transfers were
    // logged at all.
    EXPECT_TRUE(namedRoute);
}

}  // namespace
