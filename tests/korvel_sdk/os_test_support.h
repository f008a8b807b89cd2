#pragma once

#include <string>
#include <vector>

#include "hl/log.h"

// Collects what reaches the log while it lives (the start-up phase is ended for that).
class LogCapture {
public:
    LogCapture() {
        hl::logNewLine();  // the first message must never be taken for a repeat
        hl::subscribeLog(this, &LogCapture::receive);
        hl::flushStartupMessages();
        lines.clear();
    }
    ~LogCapture() { hl::unsubscribeLog(this); }

    bool contains(const std::string& text) const {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::vector<std::string> lines;

private:
    static void receive(void* key, hl::LogType, const char* text) {
        static_cast<LogCapture*>(key)->lines.push_back(text);
    }
};
