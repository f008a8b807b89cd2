/*
 * Records log messages for a test by subscribing an object to the hl log for its lifetime, with
 * receive() appending to the lines that has() searches.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "../test_files.h"
#include "hl/log.h"

namespace korvel_test {

// Collects the log messages sent while it lives.
struct LogCapture {
    std::vector<std::pair<hl::LogType, std::string>> lines;

    LogCapture() {
        hl::impl::logReset();
        // The object's address is the subscription key, so a LogCapture must stay where it was
        // created.
        hl::subscribeLog(this, &LogCapture::receive);
        hl::flushStartupMessages();
    }
    ~LogCapture() {
        hl::unsubscribeLog(this);
        hl::impl::logReset();
    }
    bool has(hl::LogType type, const std::string& text) const {
        for (const auto& l : lines)
            if (l.first == type && l.second == text) return true;
        return false;
    }
    static void receive(void* key, hl::LogType type, const char* text) {
        static_cast<LogCapture*>(key)->lines.emplace_back(type, text ? text : "");
    }
};

}  // namespace korvel_test
