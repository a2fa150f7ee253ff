#pragma once
// The services the pack screen and the layers below it call, as recorders or the plain share-sheet
// services, each one only when the test has not installed its own.
#include <memory>

#include "pack/share_services.h"
#include "support/model/model_test_services.h"
#include "support/service_check.h"

namespace testing_support {

class PackTestServices : public ModelTestServices {
public:
    PackTestServices() : shareSheet_(std::make_shared<KITShareSheetServices>()) {}

private:
    ScopedService<KITShareSheetServices> shareSheet_;
};

}  // namespace testing_support
