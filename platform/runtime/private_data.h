#pragma once
// The data folder is the user's alone.
#include <cstddef>

namespace plat::rt::paths {

// Sets the process's file-creation mask so that what it creates from now on is 0700 (folders) and 0600
// (files), and tightens what an earlier run or another program left more open: the data folder, and
// group/, library/ and documents/ with everything in them (links are not followed, only the user's own
// entries are changed, the owner's bits stay). Logs once what it changed; answers how many entries.
std::size_t makePrivate();

}  // namespace plat::rt::paths
