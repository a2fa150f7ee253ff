/*
 * Sends log lines to spdlog's default logger, which holds the level, pattern and sinks. Each call
 * fetches it anew through a raw pointer, so setupErrorStreamLogging must replace it before other
 * threads log.
 */
#include "platform/runtime/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "platform/runtime/log_backend.h"
#include "platform/runtime/log_stderr.h"

spdlog::logger& appLog() { return *spdlog::default_logger_raw(); }

namespace plat::rt {

namespace {

spdlog::level::level_enum toSpdlog(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return spdlog::level::debug;
        case LogLevel::info: return spdlog::level::info;
        case LogLevel::warn: return spdlog::level::warn;
        case LogLevel::error: return spdlog::level::err;
    }
    // Reached only by a value outside the enum, which then counts as an error.
    return spdlog::level::err;
}

}  // namespace

bool logEnabled(LogLevel level) { return appLog().should_log(toSpdlog(level)); }

void logWrite(LogLevel level, const char* file, int line, const char* function, std::string_view message) {
    appLog().log(spdlog::source_loc{file, line, function}, toSpdlog(level),
                 spdlog::string_view_t(message.data(), message.size()));
}

void setupConsoleLogging() {
    auto& log = appLog();
    log.set_level(spdlog::level::debug);
    // date, level, file:line, function, message
    log.set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %s:%# %!: %v");
}

void setupErrorStreamLogging(LogLevel level) {
    // spdlog registers the logger under this name and throws if it is taken, so this may run only
    // once.
    auto log = spdlog::stderr_color_mt("kitlist-stderr");
    log->set_level(toSpdlog(level));
    log->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %s:%# %!: %v");
    spdlog::set_default_logger(std::move(log));
}

// Asking for the default logger is enough, as spdlog creates its registry on first use.
void createLoggerEarly() { spdlog::default_logger(); }

}  // namespace plat::rt
