#pragma once

#include <string>
#include <vector>

#include "hl/log.h"

namespace korvel_test {

/// Collects the hl log's messages while it lives (start-up messages are flushed first, so that
/// messages are delivered at once).
class LogCapture {
public:
    struct Message {
        hl::LogType type;
        std::string text;
    };

    LogCapture() {
        hl::flushStartupMessages();
        hl::subscribeLog(this, &LogCapture::receive);
    }
    ~LogCapture() { hl::unsubscribeLog(this); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<Message>& messages() const { return m_messages; }

private:
    static void receive(void* key, hl::LogType type, const char* text) {
        static_cast<LogCapture*>(key)->m_messages.push_back({type, text});
    }
    std::vector<Message> m_messages;
};

}  // namespace korvel_test
