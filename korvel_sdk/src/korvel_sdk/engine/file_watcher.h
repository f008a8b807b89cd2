#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "hl/export.h"
#include "hl/path.h"
#include "hl/string.h"

namespace hl::korvel_sdk::impl {

/// Polls the files an interactive render reads and queues those whose state on disk changed
/// (modified, appeared, vanished) until the merge asks for them. Nothing reads file contents.
/// Whether the watcher is active is the engine's decision; these calls only do the work.
class HL_API FileWatcher {
public:
    /// Guards the watch list and the queue; recursive because `watch` runs a check while holding
    /// it. The engine also guards its list of input-path nodes with it.
    std::recursive_mutex& mutex() { return mutex_; }

    /// Compares every watched path with its recorded state and queues the changes; modified files
    /// count one change for the whole check.
    void check();
    /// Replaces the watch list by `paths` (resolved path texts, one entry each, duplicates kept),
    /// each with its current state; with `checkFirst`, changes of the old list are queued first.
    void watch(const std::vector<hl::String>& paths, bool checkFirst);
    /// Consumes every queued entry of `path`; true when one was queued and it is a file now.
    bool fileChanged(hl::String path);
    /// Empties the watch list and the queue.
    void clear();

    /// Checks that found modified files since the last `takeChangeCount`.
    int32_t changeCount() const { return changeCount_.load(); }
    int32_t takeChangeCount() { return changeCount_.exchange(0); }

    size_t watchedCount();
    size_t queuedCount();

private:
    void replaceState(const std::vector<hl::Path>& fresh);
    void queue(const std::vector<hl::Path>& paths);

    std::recursive_mutex mutex_;
    std::vector<hl::Path> watched_;
    std::vector<hl::Path> changed_;
    std::atomic<int32_t> changeCount_{0};
};

}  // namespace hl::korvel_sdk::impl
