#pragma once
// The app's logging set-up. Callers log through the macros of platform/runtime/log.h.

struct Logger {
    // Debug level; prints date, level, file, line and function, but neither logger name nor thread.
    // Then logs that logging is enabled.
    static void setupLogging();
};
