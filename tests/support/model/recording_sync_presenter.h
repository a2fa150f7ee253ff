#pragma once
// Records what the store's synchronisation shows, with the main queue's time of each call.
#include <memory>
#include <string>
#include <vector>

#include "model/sync_presenter.h"
#include "platform/runtime/main_queue.h"

class RecordingSyncPresenter : public KITSyncPresenter {
public:
    struct Call {
        double at;
        std::string what;
    };
    void showProgress(const std::string& label) override { record("progress " + label); }
    void hideProgress() override { record("progress off"); }
    void showToast(const std::string& message, double duration) override {
        record("toast " + message + " for " + std::to_string(static_cast<int>(duration)));
    }
    void hideAllToasts() override { record("toasts off"); }
    void showAlert(const std::string& title, const std::string& message) override {
        record("alert " + title + " / " + message);
    }
    bool isNetworkReachable() override { return reachable; }

    std::vector<std::string> whats() const {
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.what);
        return out;
    }
    // The time of the first call that is `what`; -1 when there was none.
    double timeOf(const std::string& what) const {
        for (const auto& c : calls)
            if (c.what == what) return c.at;
        return -1;
    }

    std::vector<Call> calls;
    bool reachable = true;

private:
    void record(std::string what) { calls.push_back({plat::rt::MainQueue::shared().now(), std::move(what)}); }
};
