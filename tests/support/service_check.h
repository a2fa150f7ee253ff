#pragma once
// Every test binary fails the running test when a service is used before anything installed it
// (service_check.cpp, linked into each by kitlist_add_test). The shared fixtures install the recorders
// of the layers they test (FoundationTestServices, ModelTestServices, PackTestServices, through
// ScopedService); a test's own service replaces one for a while (ReplacedService); a test about the
// uninstalled case collects the reports with ExpectMissingServices instead.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/service_check.h"

namespace testing_support {

// While it lives, reports of missing services are collected here instead of failing the test.
class ExpectMissingServices {
public:
    ExpectMissingServices() : state_(std::make_shared<State>()) {
        previous_ = plat::rt::setMissingServiceHandler([state = state_](const std::string& service) {
            std::lock_guard lock(state->mutex);
            state->reports.push_back(service);
        });
    }
    ~ExpectMissingServices() { plat::rt::setMissingServiceHandler(std::move(previous_)); }
    ExpectMissingServices(const ExpectMissingServices&) = delete;
    ExpectMissingServices& operator=(const ExpectMissingServices&) = delete;

    // The services reported, one entry per use, in order.
    std::vector<std::string> reports() const {
        std::lock_guard lock(state_->mutex);
        return state_->reports;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> reports;
    };
    std::shared_ptr<State> state_;
    plat::rt::MissingServiceHandler previous_;
};

// Installs `service` for its lifetime over whatever is installed, and then puts that back (none stays
// none): a test's own service inside a fixture that installed the layer's recorders.
template <class Service>
class ReplacedService {
public:
    explicit ReplacedService(std::shared_ptr<Service> service) {
        if (Service::installed()) previous_ = Service::shared();
        Service::install(std::move(service));
    }
    ~ReplacedService() { Service::install(std::move(previous_)); }
    ReplacedService(const ReplacedService&) = delete;
    ReplacedService& operator=(const ReplacedService&) = delete;

private:
    std::shared_ptr<Service> previous_;
};

// Installs `service` for its lifetime unless the test installed one already; takes back only its own.
template <class Service>
class ScopedService {
public:
    explicit ScopedService(std::shared_ptr<Service> service) {
        if (Service::installed()) return;
        Service::install(service);
        own_ = std::move(service);
    }
    ~ScopedService() {
        if (own_ && Service::installed() && Service::shared() == own_) Service::install(nullptr);
    }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    std::shared_ptr<Service> own_;
};

}  // namespace testing_support
