#pragma once
// Where a service that start-up installs is kept (see platform/runtime/service_check.h): the
// installed implementation, or, while there is none, a report of the use and the do-nothing stand-in.
// Callers get a shared_ptr, so an install during a call never frees the implementation under them.
#include <memory>
#include <mutex>
#include <utility>

#include "platform/runtime/service_check.h"

template <class Service>
class KITServiceSlot {
public:
    KITServiceSlot(const char* name, std::shared_ptr<Service> standIn) : name_(name), standIn_(std::move(standIn)) {}

    // The installed service; without one the use is reported and the stand-in answers.
    std::shared_ptr<Service> get() {
        {
            std::lock_guard lock(mutex_);
            if (installed_) return installed_;
        }
        plat::rt::reportMissingService(name_);
        return standIn_;
    }
    // None: back to no service.
    void set(std::shared_ptr<Service> service) {
        std::lock_guard lock(mutex_);
        installed_ = std::move(service);
    }
    bool installed() const {
        std::lock_guard lock(mutex_);
        return installed_ != nullptr;
    }

private:
    const char* name_;
    const std::shared_ptr<Service> standIn_;
    mutable std::mutex mutex_;
    std::shared_ptr<Service> installed_;
};
