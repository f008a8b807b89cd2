/*
 * Sends each diagnostic to standard error, unless quiet is set, and then to the registered sinks
 * in the order they were added. The four public reporting methods all go through issue, and one
 * mutex guards both the sink list and the quiet switch.
 */
#include "korvel_sdk/usd/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace hl::korvel_sdk::usd {

namespace {

enum class Kind { Error, FatalError, Warning, Status };

struct Registry {
    std::mutex mutex;
    std::vector<DiagnosticSink*> sinks;
    bool quiet = false;
};

Registry& registry() {
    static Registry r;
    return r;
}

// The lock is held while the sinks run and std::mutex is not recursive, so a sink must not call
// any Diagnostics method from its callbacks.
void issue(Kind kind, const std::string& text) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.quiet) {
        // Indexed by Kind, so the texts must stay in the order of its enumerators.
        static const char* const prefix[] = {"Error", "Fatal error", "Warning", "Status"};
        std::fprintf(stderr, "USD %s: %s\n", prefix[int(kind)], text.c_str());
    }
    for (DiagnosticSink* sink : r.sinks) {
        switch (kind) {
            case Kind::Error: sink->issueError(text); break;
            case Kind::FatalError: sink->issueFatalError(text); break;
            case Kind::Warning: sink->issueWarning(text); break;
            case Kind::Status: sink->issueStatus(text); break;
        }
    }
}

}  // namespace

DiagnosticSink::~DiagnosticSink() = default;

void Diagnostics::addSink(DiagnosticSink* sink) {
    if (!sink) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (std::find(r.sinks.begin(), r.sinks.end(), sink) == r.sinks.end()) r.sinks.push_back(sink);
}

// Waits for a delivery in progress on another thread, so once it returns the sink gets no more
// calls and can be destroyed. Removing a sink that is not listed does nothing.
void Diagnostics::removeSink(DiagnosticSink* sink) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.sinks.erase(std::remove(r.sinks.begin(), r.sinks.end(), sink), r.sinks.end());
}

void Diagnostics::setQuiet(bool quiet) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.quiet = quiet;
}

bool Diagnostics::isQuiet() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.quiet;
}

void Diagnostics::error(const std::string& text) { issue(Kind::Error, text); }
void Diagnostics::fatalError(const std::string& text) { issue(Kind::FatalError, text); }
void Diagnostics::warning(const std::string& text) { issue(Kind::Warning, text); }
void Diagnostics::status(const std::string& text) { issue(Kind::Status, text); }

}  // namespace hl::korvel_sdk::usd
