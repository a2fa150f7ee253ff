/*
 * Sets up console logging first, then logs one line through it.
 */
#include "foundation/logging.h"

#include "platform/runtime/log.h"

void Logger::setupLogging() {
    plat::rt::setupConsoleLogging();
    APPLOG_INFO("Logging is enabled");
}
