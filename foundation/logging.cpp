#include "foundation/logging.h"

#include <spdlog/spdlog.h>

spdlog::logger& appLog() { return *spdlog::default_logger_raw(); }

void Logger::setupLogging() {
    auto& log = appLog();
    log.set_level(spdlog::level::debug);
    // date, level, file:line, function, message
    log.set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %s:%# %!: %v");
    APPLOG_INFO("Logging is enabled");
}
