#pragma once
// Fresh identifiers for stored objects, list rows and table configurators.
#include <string>

namespace plat::rt {

// A random (version 4) UUID as 36 characters: upper-case hex digits in groups 8-4-4-4-12, e.g.
// "1B4E28BA-2FA1-41D2-883F-0016D3CCA427". Drawn from the kernel's random source.
std::string makeUUIDString();

}  // namespace plat::rt
