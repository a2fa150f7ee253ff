/*
 * Runs several ensembles in one process, each with its own store, against one folder that stands
 * in for the cloud. A test adds devices, edits them through the sync harness, then calls attach or
 * merge, which start the asynchronous operation, block until the ensemble is idle and return the
 * error given to its completion. The outcome is read from the stores, the delegate's recorded
 * calls, the two notification counters and the files in a device's subfolder. Tear-down and reopen
 * let go of the ensemble before the store it works on.
 */
#pragma once
// Ensembles on one shared folder for tests: each device of the sync harness with its ensemble and
// a recording delegate, attach and merge run to their end.
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/notification_center.h"
#include "platform/services/sync/ensemble.h"
#include "platform/services/sync/log_reader.h"
#include "support/platform/services/sync/sync_harness.h"

namespace synctest {

using plat::sync::Ensemble;
using plat::sync::EnsembleDelegate;
using plat::sync::Error;
using plat::sync::FolderFileSystem;

// Records every callback in order; may-save answers `maySave`.
class RecordingDelegate : public EnsembleDelegate {
public:
    void mergedChangesSaved(Ensemble&, const ChangeSet& changes) override {
        calls.push_back("saved " + std::to_string(changes.inserted.size()) + "/" +
                        std::to_string(changes.updated.size()) + "/" + std::to_string(changes.deleted.size()));
    }
    // Returns one id per object, in the order given. The counter runs on between calls: two
    // objects get GID-1 and GID-2, and the next call starts at GID-3. A set gate holds the merge
    // here first.
    std::vector<std::string> globalIdentifiers(Ensemble&, const std::vector<ObjectPtr>& objects) override {
        if (gate) gate->wait();
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < objects.size(); ++i) ids.push_back("GID-" + std::to_string(next++));
        calls.push_back("identifiers " + std::to_string(objects.size()));
        return ids;
    }
    bool mayMergedChangesBeSaved(Ensemble&, const ContextPtr& saving, const ContextPtr& reparation) override {
        calls.push_back(std::string("may-save ") + (saving == reparation ? "same" : "different"));
        // Runs in the middle of a merge, after the entry is recorded and before the answer, so a
        // test can change the folder at that point.
        if (whileAsked) whileAsked();
        return maySave;
    }
    bool savingMergedChangesFailed(Ensemble&, const ContextPtr&, const Error& error, const ContextPtr&) override {
        calls.push_back("failed " + std::to_string(error.code));
        return false;
    }
    std::vector<std::string> calls;
    bool maySave = true;
    int next = 1;
    std::function<void()> whileAsked;
    // Borrowed from the test, which sets it back to null before the future goes out of scope.
    std::shared_future<void>* gate = nullptr;
};

struct Node {
    Device* device = nullptr;
    std::shared_ptr<Ensemble> ensemble;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

class EnsembleTest : public SyncHarness {
public:
    void SetUp() override {
        SyncHarness::SetUp();
        shared = base / "cloud";
        fs::create_directories(shared);
        fileSystem = FolderFileSystem::make(shared);
        ASSERT_TRUE(fileSystem);
        observers.push_back(plat::rt::NotificationCenter::defaultCenter().addObserver(
            plat::sync::kCloudFilesDidDownload, [this](const plat::rt::Notification&) { ++downloaded; }));
        observers.push_back(plat::rt::NotificationCenter::defaultCenter().addObserver(
            plat::sync::kMonitoredContextDidSave, [this](const plat::rt::Notification&) { ++monitored; }));
    }
    void TearDown() override {
        for (auto& n : nodes) n.ensemble.reset();
        nodes.clear();
        SyncHarness::TearDown();
    }
    Node& add(const std::string& name) {
        Device& d = addDevice(name);
        return ensembleFor(d);
    }
    // Adds a node even if the device had one before, so the caller first releases the earlier
    // ensemble. The new one takes up the attached state its store already has.
    Node& ensembleFor(Device& d) {
        Node n;
        n.device = &d;
        n.ensemble = Ensemble::make("Kitlist", d.root / "Store.sqlite", d.model, fileSystem, d.stack);
        EXPECT_TRUE(n.ensemble);
        n.ensemble->setDelegate(n.delegate);
        nodes.push_back(std::move(n));
        return nodes.back();
    }
    std::optional<Error> attach(Node& n) {
        // The outer optional tells whether the completion ran, the inner one carries its error;
        // success is an engaged outer holding an empty inner.
        std::optional<std::optional<Error>> out;
        n.ensemble->attach([&](const std::optional<Error>& e) { out = e; });
        n.ensemble->waitUntilIdle();
        // The completion is delivered on the main queue, so an idle ensemble alone is not enough.
        plat::rt::MainQueue::shared().runUntilIdle();
        EXPECT_TRUE(out) << "the attach completion did not run on the main queue";
        return out ? *out : std::nullopt;
    }
    std::optional<Error> merge(Node& n) {
        std::optional<Error> out;
        n.ensemble->merge([&](const std::optional<Error>& e) { out = e; });
        n.ensemble->waitUntilIdle();
        return out;
    }
    // Closes the device's store (its ensemble first), lets `whileClosed` change its files, opens it
    // again and makes a new ensemble for it; `n` is gone afterwards.
    Node& reopen(Node& n, const std::function<void(Device&)>& whileClosed = {}) {
        // Copied out because erasing the node below leaves `n` dangling.
        Device* d = n.device;
        n.ensemble->waitUntilIdle();
        nodes.remove_if([&](const Node& x) { return &x == &n; });
        d->replica.reset();
        d->closeStore();
        if (whileClosed) whileClosed(*d);
        d->openStore(d->root / "Store.sqlite", d->model);
        d->replica = std::make_unique<Replica>(d->stack, d->journal, d->folder);
        return ensembleFor(*d);
    }
    std::size_t logsOf(Node& n) {
        std::size_t count = 0;
        // With an error code, a device folder that does not exist counts as 0 instead of throwing.
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(shared / "Kitlist" / n.ensemble->deviceId(), ec))
            if (plat::sync::logFileSeq(f.path().filename().string())) ++count;
        return count;
    }

    std::size_t baselinesOf(Node& n) {
        std::size_t count = 0;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(shared / "Kitlist" / n.ensemble->deviceId(), ec))
            if (plat::sync::baselineFileSeq(f.path().filename().string())) ++count;
        return count;
    }

    fs::path shared;
    std::shared_ptr<FolderFileSystem> fileSystem;
    // A list, so the references returned by add stay valid while further nodes are added or others
    // removed.
    std::list<Node> nodes;
    std::vector<std::shared_ptr<void>> observers;
    // Totals over all nodes since SetUp; tests compare them with a value noted earlier.
    int downloaded = 0, monitored = 0;
};

}  // namespace synctest
