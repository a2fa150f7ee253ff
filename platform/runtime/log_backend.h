#pragma once
// The logging library's logger under log.h, for code that adds sinks or reads the level directly
// (tests capture lines through it). Whoever includes this links spdlog itself.
#include <spdlog/logger.h>

// spdlog's default logger: console only, no name.
spdlog::logger& appLog();
