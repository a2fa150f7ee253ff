// Linked into every test binary: a service used before it was installed fails the running test, once
// per test and service, naming the service.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>

#include "platform/runtime/service_check.h"

namespace {

void failRunningTest(const std::string& service) {
    static std::mutex mutex;
    static std::set<std::string> reported;  // "test/service"
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string key =
        (test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("(no test)")) + "/" + service;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(key).second) return;
    }
    ADD_FAILURE() << service
                  << " was used before it was installed: install a real or a recording one "
                     "(testing_support::ScopedService), or expect it (ExpectMissingServices)";
}

const bool installed = [] {
    plat::rt::setMissingServiceHandler(failRunningTest);
    return true;
}();

}  // namespace
