#pragma once
// The store synchronisation's progress display, toasts, alerts and network check, on the front
// screen of the first scene (nothing shows while there is none).
#include "model/sync_presenter.h"

class KITAppSyncPresenter : public KITSyncPresenter {
public:
    void showProgress(const std::string& label) override;
    void hideProgress() override;
    void showToast(const std::string& message, double duration) override;
    void hideAllToasts() override;
    void showAlert(const std::string& title, const std::string& message) override;
    bool isNetworkReachable() override;
};
