#pragma once
// What the store's cloud synchronisation shows the user: the progress display while the store is
// first attached, toasts during merges, alerts, and whether the network is there. The store sits
// below the screens, so start-up installs the real one; until then shared() answers one that shows
// nothing and says the network is reachable. Every call comes on the main thread; texts arrive
// already translated.
#include <memory>
#include <string>

class KITSyncPresenter {
public:
    // The installed presenter, or the do-nothing one. Any thread.
    static std::shared_ptr<KITSyncPresenter> shared();
    // Start-up (and tests): every later shared() answers `presenter`; none brings back the default.
    static void install(std::shared_ptr<KITSyncPresenter> presenter);

    virtual ~KITSyncPresenter() = default;

    // A labelled progress display over the front screen, covering it until hidden.
    virtual void showProgress(const std::string& label) {}
    virtual void hideProgress() {}
    // A toast at the bottom of the front screen for `duration` seconds (queued behind one showing).
    virtual void showToast(const std::string& message, double duration) {}
    // Hides the toast on screen and drops the waiting ones.
    virtual void hideAllToasts() {}
    // The app's alert with one OK button.
    virtual void showAlert(const std::string& title, const std::string& message) {}
    virtual bool isNetworkReachable() { return true; }
};
