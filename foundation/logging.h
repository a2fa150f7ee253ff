#pragma once
// The shared logger and the macros every caller logs through. The macros hand over the calling
// function, file and line, and evaluate their arguments only when the message will be written.
// Format strings are checked at compile time; outside text goes in as an argument ("{}").
#include <spdlog/logger.h>

// spdlog's default logger: console only, no name.
spdlog::logger& appLog();

struct Logger {
    // Debug level; prints date, level, file, line and function, but neither logger name nor thread.
    // Then logs that logging is enabled.
    static void setupLogging();
};

#define APPLOG_AT(lvl, ...)                                                                               \
    do {                                                                                                  \
        ::spdlog::logger& appLogRef_ = ::appLog();                                                        \
        if (appLogRef_.should_log(lvl))                                                                   \
            appLogRef_.log(::spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}, \
                           lvl, __VA_ARGS__);                                                             \
    } while (false)

#define APPLOG_DEBUG(...) APPLOG_AT(::spdlog::level::debug, __VA_ARGS__)
#define APPLOG_INFO(...) APPLOG_AT(::spdlog::level::info, __VA_ARGS__)
#define APPLOG_WARN(...) APPLOG_AT(::spdlog::level::warn, __VA_ARGS__)
#define APPLOG_ERROR(...) APPLOG_AT(::spdlog::level::err, __VA_ARGS__)
