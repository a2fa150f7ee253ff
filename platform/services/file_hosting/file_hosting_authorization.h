#pragma once
// How the service's sign-in ended, as its redirect handling reports it.
#include <string>

namespace plat::services {

struct FileHostingAuthorizationResult {
    enum class Kind {
        success,  // an access token was obtained
        cancel,   // the user closed or declined the sign-in
        error,    // the service or the exchange failed; see description
    };
    Kind kind = Kind::error;
    // For errors: one sentence for people; never a token, code or URL.
    std::string description;
};

}  // namespace plat::services
