#pragma once

// The error lines the log receives while a scope lives.

#include <string>
#include <vector>

#include "hl/log.h"

namespace korvel_gui_test {

class ErrorLines {
public:
    std::vector<std::string> lines;
    ErrorLines() { hl::subscribeLog(this, &collect); }
    ~ErrorLines() { hl::unsubscribeLog(this); }
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;

private:
    static void collect(void* key, hl::LogType type, const char* text) {
        if (type == hl::LogType::Error) static_cast<ErrorLines*>(key)->lines.emplace_back(text);
    }
};

}  // namespace korvel_gui_test
