#pragma once
// An instant: seconds since 1970-01-01 00:00:00 UTC, with sub-second precision.

namespace plat::text {

using Date = double;

}  // namespace plat::text
