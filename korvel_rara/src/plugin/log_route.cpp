/*
 * Prints log lines on the calling thread and passes them to the host's display, holding back those
 * that arrive on other threads. One static queue keeps the main thread's id and the waiting
 * messages, both guarded by its mutex. A main-thread message drains the queue before it is
 * displayed, so older messages appear first.
 */
#include "plugin/log_route.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "rara/MGlobal.h"

namespace hl::korvel_rara {

namespace {

struct LogQueue {
    std::mutex mutex;
    // Until setRaraMainThread runs, the thread that first calls logQueue counts as the main one,
    // since the static is built there.
    std::thread::id mainThread = std::this_thread::get_id();
    std::deque<std::pair<hl::LogType, std::string>> pending;
};

LogQueue& logQueue() {
    static LogQueue queue;
    return queue;
}

const char* lineFormat(hl::LogType type) {
    switch (type) {
        case hl::LogType::Info:
            return "[KORVEL][INFO] %s\n";
        case hl::LogType::Warning:
            return "[KORVEL][WARN] %s\n";
        case hl::LogType::Error:
            return "[KORVEL][ERROR] %s\n";
        case hl::LogType::Custom:
            return "[KORVEL] %s\n";
        default:
            return nullptr;
    }
}

void display(hl::LogType type, const std::string& text) {
    const MString shown(text.c_str());
    switch (type) {
        case hl::LogType::Warning:
            MGlobal::displayWarning(shown);
            break;
        case hl::LogType::Error:
            MGlobal::displayError(shown);
            break;
        default:
            MGlobal::displayInfo(shown);
            break;
    }
}

// Takes the mutex itself, and std::mutex is not recursive, so a caller must not already hold it.
bool onMainThread(LogQueue& q) {
    std::lock_guard<std::mutex> lock(q.mutex);
    return std::this_thread::get_id() == q.mainThread;
}

}  // namespace

void setRaraMainThread() {
    LogQueue& q = logQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.mainThread = std::this_thread::get_id();
}

void* logSubscriptionKey() { return &logQueue(); }

void flushRaraLog() {
    LogQueue& q = logQueue();
    if (!onMainThread(q)) return;
    std::deque<std::pair<hl::LogType, std::string>> shown;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        // The swap empties the queue under the lock and leaves the display calls outside it; a
        // display call that logged again would otherwise block on this mutex.
        shown.swap(q.pending);
    }
    if (MGlobal::raraState() != MGlobal::kInteractive) return;
    for (const auto& [type, text] : shown) display(type, text);
}

void logToRara(void*, hl::LogType type, const char* message) {
    const char* format = lineFormat(type);
    if (!format || !message) return;
    std::printf(format, message);
    std::fflush(stdout);
    LogQueue& q = logQueue();
    if (!onMainThread(q)) {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.pending.emplace_back(type, message);
        return;
    }
    flushRaraLog();
    if (MGlobal::raraState() == MGlobal::kInteractive) display(type, message);
}

}  // namespace hl::korvel_rara
