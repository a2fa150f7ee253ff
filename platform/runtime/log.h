#pragma once
// The logger every folder writes through. A call checks the level first; only then are its
// arguments evaluated and formatted (format strings are checked at compile time), and the finished
// line goes with its file, line and function to one plain function in log.cpp. So a call compiles
// cheaply and only this folder's .cpp sees the logging library. Outside text goes in as an argument
// ("{}"), never as the format.
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace plat::rt {

enum class LogLevel { debug, info, warn, error };

// Whether a message at this level is written now.
bool logEnabled(LogLevel level);

// Writes one finished line.
void logWrite(LogLevel level, const char* file, int line, const char* function, std::string_view message);

// Console logging at debug level: date, level, file, line and function, neither logger name nor thread.
void setupConsoleLogging();

// Creates the logger now. Static objects die in reverse order of creation, so an object that calls
// this in its constructor may still log while it is torn down at exit.
void createLoggerEarly();

template <typename... Args>
std::string logFormat(fmt::format_string<Args...> format, Args&&... args) {
    return fmt::vformat(format, fmt::make_format_args(args...));
}

}  // namespace plat::rt

#define APPLOG_AT(lvl, ...)                                                                   \
    do {                                                                                      \
        if (::plat::rt::logEnabled(lvl))                                                      \
            ::plat::rt::logWrite(lvl, __FILE__, __LINE__, static_cast<const char*>(__func__), \
                                 ::plat::rt::logFormat(__VA_ARGS__));                         \
    } while (false)

#define APPLOG_DEBUG(...) APPLOG_AT(::plat::rt::LogLevel::debug, __VA_ARGS__)
#define APPLOG_INFO(...) APPLOG_AT(::plat::rt::LogLevel::info, __VA_ARGS__)
#define APPLOG_WARN(...) APPLOG_AT(::plat::rt::LogLevel::warn, __VA_ARGS__)
#define APPLOG_ERROR(...) APPLOG_AT(::plat::rt::LogLevel::error, __VA_ARGS__)
