#pragma once
// The store's messages as the app's alerts on the front screen, as start-up installs them.
#include <memory>
#include <string>

#include "foundation/ui/alerts.h"
#include "model/sync_presenter.h"

class AlertingSyncPresenter : public KITSyncPresenter {
public:
    void showAlert(const std::string& title, const std::string& message) override { ::showAlert(title, message); }
};

// Installs an AlertingSyncPresenter for one test's scope.
class AlertingSyncPresenterInstalled {
public:
    AlertingSyncPresenterInstalled() { KITSyncPresenter::install(std::make_shared<AlertingSyncPresenter>()); }
    ~AlertingSyncPresenterInstalled() { KITSyncPresenter::install(nullptr); }
    AlertingSyncPresenterInstalled(const AlertingSyncPresenterInstalled&) = delete;
    AlertingSyncPresenterInstalled& operator=(const AlertingSyncPresenterInstalled&) = delete;
};
