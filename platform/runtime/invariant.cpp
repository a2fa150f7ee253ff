/*
 * Logs a broken invariant and then aborts where KITLIST_ASSERTS is defined; without it the call
 * returns and the caller runs on past the failed check.
 */
#include "platform/runtime/invariant.h"

#include <cstdlib>

#include "platform/runtime/log.h"

namespace plat::rt {

bool assertsStop() {
#ifdef KITLIST_ASSERTS
    return true;
#else
    return false;
#endif
}

void invariantBroken(const char* condition, const char* what, const char* file, int line, const char* function) {
    logWrite(LogLevel::error, file, line, function, logFormat("invariant broken: {} ({} is false)", what, condition));
    if (assertsStop()) std::abort();
}

}  // namespace plat::rt
