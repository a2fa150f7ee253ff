#pragma once
// Captures what goes through appLog while it lives. Install it before the code under test runs and
// let it go after every thread that logs has finished.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "platform/runtime/log_backend.h"

namespace testing_support {

struct LogRecord {
    spdlog::level::level_enum level;
    std::string message;    // the text alone
    std::string formatted;  // the line as the logger's pattern writes it, without the line end
};

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogRecord> records() {
        std::lock_guard lock(mutex_);
        return records_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        std::string line(buf.data(), buf.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        records_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size()), std::move(line)});
    }
    void flush_() override {}

private:
    std::vector<LogRecord> records_;
};

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<CaptureSink>()), level_(appLog().level()) {
        appLog().sinks().push_back(sink_);
        appLog().set_level(spdlog::level::debug);
    }
    ~LogCapture() {
        auto& sinks = appLog().sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        appLog().set_level(level_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() { return sink_->records(); }

    // The messages alone from level `from` up, each ending in a line end.
    std::string text(spdlog::level::level_enum from = spdlog::level::debug) {
        std::string out;
        for (const LogRecord& r : records())
            if (r.level >= from) out += r.message + "\n";
        return out;
    }

private:
    std::shared_ptr<CaptureSink> sink_;
    spdlog::level::level_enum level_;
};

// The log's messages between startLogText() and loggedText() (from a level up), one a line: for a test
// that reads what a step logged around a few statements, as gtest's CaptureStdout pair reads standard
// output.
inline std::optional<LogCapture>& logTextCapture() {
    static std::optional<LogCapture> capture;
    return capture;
}
inline void startLogText() { logTextCapture().emplace(); }
inline std::string loggedText(spdlog::level::level_enum from = spdlog::level::debug) {
    std::string text = logTextCapture() ? logTextCapture()->text(from) : std::string();
    logTextCapture().reset();
    return text;
}

}  // namespace testing_support
