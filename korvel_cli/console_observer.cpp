#include "korvel_cli/console_observer.h"

#include "hl/log.h"
#include "hl/time.h"

namespace hl::korvel_cli {

namespace {

hl::String now() { return hl::sys::Time::now().format("%H:%M:%S", true); }

const char kRule[] =
    "===============================================================================";

}  // namespace

void Observer::onStarting() {
    push(hl::String::format("[INFO][%s] Engine starting...", now().buf()));
}

void Observer::onStarted(hl::String pass) {
    push(hl::String::format("\n%s\n Start rendering '%s'\n%s\n", kRule, pass.buf(), kRule));
    std::lock_guard<std::mutex> guard(lock_);
    ++passesStarted_;
}

void Observer::onStatus(hl::String pass, hl::String status) {
    push(hl::String::format("[INFO][%s][%s] %s", now().buf(), pass.buf(), status.buf()));
}

void Observer::onError(hl::String pass, hl::String message) {
    push(hl::String::format("[ERROR][%s][%s] %s", now().buf(), pass.buf(), message.buf()));
}

void Observer::onProgress(hl::String, korvel_sdk::Progress progress) {
    push(hl::String::format("[INFO][%s] %s", now().buf(), progress.toString().buf()));
}

void Observer::onStopping(hl::String pass) {
    push(hl::String::format("[INFO][%s] %s stopping...", now().buf(), pass.buf()));
}

void Observer::onStopped(hl::String pass) {
    const char* name = pass.isEmpty() ? "Engine" : pass.buf();
    push(hl::String::format("[INFO][%s] %s stopped.", now().buf(), name));
    // Counted after the line is queued: a waiter that sees the count finds the line.
    if (pass.isEmpty()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++passesStopped_;
    }
    passStopped_.notify_all();
}

void Observer::doEvents() { flush(); }

void Observer::push(const hl::String& line) {
    std::lock_guard<std::mutex> guard(lock_);
    if (queue_.size() == queue_.capacity()) {
        queue_.reserve(queue_.capacity() == 0 ? 2 : queue_.capacity() * 2);
    }
    queue_.push_back(line);
}

void Observer::flush() {
    std::lock_guard<std::mutex> guard(lock_);
    for (const hl::String& line : queue_) hl::logCustom("%s", line.buf());
    std::vector<hl::String>().swap(queue_);
}

bool Observer::waitForPassesStopped(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(lock_);
    return passStopped_.wait_until(
        guard, deadline, [this] { return passesStarted_ > 0 && passesStopped_ >= passesStarted_; });
}

size_t Observer::queued() const {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.size();
}

size_t Observer::capacity() const {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.capacity();
}

}  // namespace hl::korvel_cli
