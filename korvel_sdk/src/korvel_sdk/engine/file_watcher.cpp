/*
 * Polls a list of paths and holds back what changed until someone asks about a path. A check
 * builds a new state for each recorded path, compares the two, stores the new state and appends
 * the path to a queue, from which `fileChanged` later removes it. Recorded states and queue share
 * one recursive mutex, since `watch` calls `check` and `check` calls `queue` with it held.
 */
#include "korvel_sdk/engine/file_watcher.h"

#include <algorithm>

namespace hl::korvel_sdk::impl {

namespace {

// Linux file names are case-sensitive: two spellings that differ in case are two files.
bool samePath(const hl::Path& a, const hl::Path& b) { return a.normalized() == b.normalized(); }

}  // namespace

void FileWatcher::check() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Changes are gathered first and applied after the loop, because the watch list must not be
    // altered while it is being iterated.
    std::vector<hl::Path> modified, appeared, vanished;
    for (const hl::Path& recorded : watched_) {
        hl::Path fresh(recorded.input(), true);
        const bool wasFile = recorded.isFile();
        const bool isFile = fresh.isFile();
        if (wasFile == isFile) {
            // Any difference in time counts, not just a later one: a file replaced by an older
            // copy is modified too.
            if (isFile && fresh.mtime() != recorded.mtime()) modified.push_back(fresh);
        } else if (isFile) {
            appeared.push_back(fresh);
        } else {
            vanished.push_back(fresh);
        }
    }
    if (!vanished.empty()) {
        // A vanished path leaves the list, so it is queued once and not polled again until `watch`
        // records it anew.
        watched_.erase(std::remove_if(watched_.begin(), watched_.end(),
                                      [&](const hl::Path& w) {
                                          return std::any_of(
                                              vanished.begin(), vanished.end(),
                                              [&](const hl::Path& v) { return samePath(w, v); });
                                      }),
                       watched_.end());
        queue(vanished);
    }
    if (!appeared.empty()) {
        replaceState(appeared);
        queue(appeared);
    }
    if (!modified.empty()) {
        // Without storing the new state, the next check would find the same difference and queue
        // the file again.
        replaceState(modified);
        queue(modified);
        changeCount_.fetch_add(1);
    }
}

void FileWatcher::replaceState(const std::vector<hl::Path>& fresh) {
    for (hl::Path& w : watched_) {
        for (const hl::Path& f : fresh) {
            if (samePath(w, f)) {
                w = f;
                // Ends only the inner search; the outer loop goes on, so duplicate entries of one
                // path are all updated.
                break;
            }
        }
    }
}

void FileWatcher::queue(const std::vector<hl::Path>& paths) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    changed_.insert(changed_.end(), paths.begin(), paths.end());
}

void FileWatcher::watch(const std::vector<hl::String>& paths, bool checkFirst) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Has to come before the list is cleared: the new entries record the state of this moment, and
    // a change since the last check would otherwise go unnoticed.
    if (checkFirst) check();
    watched_.clear();
    watched_.reserve(paths.size());
    for (const hl::String& p : paths) watched_.emplace_back(p, true);
}

bool FileWatcher::fileChanged(hl::String path) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    hl::Path asked(path, true);
    const size_t before = changed_.size();
    changed_.erase(std::remove_if(changed_.begin(), changed_.end(),
                                  [&](const hl::Path& c) { return samePath(c, asked); }),
                   changed_.end());
    // A smaller queue means an entry was found. For a file that is gone the entry is consumed all
    // the same, but the answer is false.
    return changed_.size() != before && asked.isFile();
}

void FileWatcher::clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    watched_.clear();
    changed_.clear();
}

size_t FileWatcher::watchedCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return watched_.size();
}

size_t FileWatcher::queuedCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return changed_.size();
}

}  // namespace hl::korvel_sdk::impl
