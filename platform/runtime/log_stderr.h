#pragma once
// Logging set-up for programs whose standard output is their answer (the widget): the log goes to
// standard error only, messages from `level` up, in the console's format. Call once, first thing.
#include "platform/runtime/log.h"

namespace plat::rt {

void setupErrorStreamLogging(LogLevel level);

}  // namespace plat::rt
