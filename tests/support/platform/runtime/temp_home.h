#pragma once
// A fresh home folder for one test: the platform's paths point into it until the test ends.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/runtime/paths.h"

class TempHome {
public:
    TempHome() {
        std::string templ = (std::filesystem::temp_directory_path() / "kitlist-rt-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        dir_ = templ;
        plat::rt::paths::setHomeOverride(dir_);
    }
    ~TempHome() {
        plat::rt::paths::setHomeOverride({});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
};
