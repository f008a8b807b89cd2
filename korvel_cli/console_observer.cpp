/*
 * Queues engine events and log messages as text lines, and prints them in arrival order when the
 * queue is flushed. A flushed line goes out through the log and comes back to the log subscriber
 * on the same thread, which prints it instead of queuing it again. One mutex guards the queue and
 * the pass counts that waitForPassesStopped compares.
 */
#include "korvel_cli/console_observer.h"

#include <cstdio>
#include <cstring>

#include "hl/log.h"
#include "hl/time.h"

namespace hl::korvel_cli {

namespace {

hl::String now() { return hl::sys::Time::now().format("%H:%M:%S", true); }

const char kRule[] =
    "===============================================================================";

// Set while this thread prints the queue, and while it replays the log's start-up lines.
thread_local bool t_printing = false;
thread_local bool t_replaying = false;

const char* const kTags[] = {"[INFO]", "[WARN]", "[ERROR]"};
const hl::ConsoleColor kTagColors[] = {hl::ConsoleColor::Cyan, hl::ConsoleColor::Yellow,
                                       hl::ConsoleColor::Red};

// One line as the log's console shows it: a leading tag in its colour, the rest after a blank.
void printTagged(const char* text) {
    int kind = -1;
    for (int k = 0; k < 3 && kind < 0; ++k)
        if (std::strncmp(text, kTags[k], std::strlen(kTags[k])) == 0) kind = k;
    // Holds stdout over the separate writes, so that another thread's output cannot land between
    // the tag and its text. "[WARN]low" comes out as "[WARN] low".
    flockfile(stdout);
    if (kind < 0) {
        std::fprintf(stdout, "%s\n", text);
    } else {
        hl::setConsoleColor(kTagColors[kind]);
        std::fputs(kTags[kind], stdout);
        hl::resetConsoleColor();
        std::fprintf(stdout, " %s\n", text + std::strlen(kTags[kind]));
    }
    std::fflush(stdout);
    funlockfile(stdout);
}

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
    // Requested capacity doubles from 2: the third line asks for 4, the fifth for 8.
    if (queue_.size() == queue_.capacity()) {
        queue_.reserve(queue_.capacity() == 0 ? 2 : queue_.capacity() * 2);
    }
    queue_.push_back(line);
}

void Observer::flush() {
    std::lock_guard<std::mutex> guard(lock_);
    // The lock is held during the loop and is not recursive: without this flag, receive would push
    // each line again and deadlock on it.
    t_printing = true;
    for (const hl::String& line : queue_) hl::logCustom("%s", line.buf());
    t_printing = false;
    // Swapping with an empty vector also gives back the memory, which clear() would keep.
    std::vector<hl::String>().swap(queue_);
}

LogThroughObserver::LogThroughObserver(Observer& observer) : observer_(observer) {
    hl::subscribeLog(this, &LogThroughObserver::receive);
    // The replayed lines reach receive on this thread and are dropped there. The flag is per
    // thread, so messages logged meanwhile by others are still queued.
    t_replaying = true;
    hl::flushStartupMessages();
    t_replaying = false;
}

LogThroughObserver::~LogThroughObserver() { hl::unsubscribeLog(this); }

void LogThroughObserver::receive(void* key, hl::LogType type, const char* text) {
    if (t_replaying || !text) return;
    // The observer's own lines coming back from its flush: their turn is now.
    if (t_printing) {
        if (type != hl::LogType::Progress) printTagged(text);
        return;
    }
    // Values 0 to 2 index kTags, so its order must match the log types. Custom text is queued
    // without a tag, and other types are dropped.
    const int kind = static_cast<int>(type);
    if (kind >= 0 && kind <= 2) {
        static_cast<LogThroughObserver*>(key)->observer_.push(hl::String(kTags[kind]) + text);
    } else if (type == hl::LogType::Custom) {
        static_cast<LogThroughObserver*>(key)->observer_.push(hl::String(text));
    }
}

bool Observer::waitForPassesStopped(std::chrono::steady_clock::time_point deadline) {
    // Needs at least one started pass, so a wait begun early does not succeed at 0 of 0. With two
    // started and one stopped it goes on waiting, and returns false if the deadline passes first.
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
