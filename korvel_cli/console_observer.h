#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "hl/log.h"
#include "hl/string.h"
#include "korvel_sdk/engine_observer.h"

namespace hl::korvel_cli {

/// The engine observer of the command-line renders. Callbacks arrive on engine threads and only
/// queue one formatted line each; the main thread prints the queue in order with flush().
class Observer : public korvel_sdk::EngineObserver {
public:
    Observer() = default;
    ~Observer() override = default;
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    void onStarting() override;
    void onStarted(hl::String pass) override;
    void onStatus(hl::String pass, hl::String status) override;
    void onError(hl::String pass, hl::String message) override;
    void onProgress(hl::String pass, korvel_sdk::Progress progress) override;
    void onStopping(hl::String pass) override;
    void onStopped(hl::String pass) override;
    void doEvents() override;

    /// Appends one line; the queue starts at 2 lines and doubles when full.
    void push(const hl::String& line);
    /// Logs every queued line in order and releases the queue.
    void flush();

    /// Waits until every pass that reported its start has reported its stop (at least one
    /// started), or until `deadline`. True when they have.
    bool waitForPassesStopped(std::chrono::steady_clock::time_point deadline);

    size_t queued() const;
    size_t capacity() const;

private:
    mutable std::mutex lock_;
    std::vector<hl::String> queue_;
    std::condition_variable passStopped_;
    uint64_t passesStarted_ = 0;
    uint64_t passesStopped_ = 0;
};

/// While it lives, every log line of every thread goes through the observer's queue instead of
/// straight to the console, so that the engine's own lines (an image saved, a warning) appear
/// among the observer's in the order they happened. The lines logged before it were printed
/// already and are not repeated. Make it on the main thread and flush the observer before it goes.
class LogThroughObserver {
public:
    explicit LogThroughObserver(Observer& observer);
    ~LogThroughObserver();
    LogThroughObserver(const LogThroughObserver&) = delete;
    LogThroughObserver& operator=(const LogThroughObserver&) = delete;

private:
    static void receive(void* key, hl::LogType type, const char* text);

    Observer& observer_;
};

}  // namespace hl::korvel_cli
