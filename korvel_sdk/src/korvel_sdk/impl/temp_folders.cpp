#include "korvel_sdk/impl/temp_folders.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "hl/platform/fs_posix.h"

namespace hl::korvel_sdk::impl {

namespace {

// What the process knows of one folder: the scenes that read it, and for a folder of its own
// the lock that tells other processes it is alive and the slot a signal handler finds it in.
struct Held {
    int holds = 0;
    int lockFd = -1;
    int slot = -1;
};

std::mutex foldersMutex;

std::map<std::string, Held>& heldFolders() {
    static std::map<std::string, Held>* held = new std::map<std::string, Held>;  // outlives statics
    return *held;
}

// The folders of the process's own in plain memory, for a signal handler: state 0 free, 1 being
// written, 2 a path to remove.
constexpr int kSlotCount = 64;
constexpr size_t kSlotPathBytes = 4096;
struct Slot {
    std::atomic<int> state{0};
    char path[kSlotPathBytes];
};
Slot gSlots[kSlotCount];

int takeSlot(const std::string& path) {
    if (path.size() >= kSlotPathBytes) return -1;
    for (int k = 0; k < kSlotCount; ++k) {
        int expected = 0;
        if (!gSlots[k].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(gSlots[k].path, path.c_str(), path.size() + 1);
        gSlots[k].state.store(2);
        return k;
    }
    return -1;
}

void freeSlot(int slot) {
    if (slot >= 0) gSlots[slot].state.store(0);
}

std::string keyOf(const hl::String& folder) {
    const hl::String normal = hl::Path::normalize(folder);
    return std::string(normal.buf(), normal.len());
}

bool removeNow(const std::string& folder) {
    if (folder.empty()) return false;
    if (platform::removeTree(folder)) return true;
    hl::logWarning("Failed to remove the extraction folder %s.", folder.c_str());
    return false;
}

// Removes the folder and forgets it; the caller holds the mutex.
bool removeHeld(std::map<std::string, Held>::iterator it) {
    const bool removed = removeNow(it->first);
    freeSlot(it->second.slot);
    platform::unlockDir(it->second.lockFd);
    heldFolders().erase(it);
    return removed;
}

// Folders "<name>.XXXXXX" beside `dir` that no live process holds: a process locks its folder
// before it puts anything in it, so one that is unlocked and not empty was left behind. An
// empty one may be a folder whose owner is about to lock it, and stays.
void removeLeftFolders(const std::string& dir, const std::string& name) {
    std::vector<platform::DirEntry> entries;
    if (!platform::listDir(dir, entries)) return;
    const std::string prefix = name + ".";
    for (const platform::DirEntry& e : entries) {
        if (!e.isDir || e.name.size() != prefix.size() + 6 || e.name.rfind(prefix, 0) != 0)
            continue;
        const std::string path = keyOf(hl::Path::join(hl::String(dir.c_str()),
                                                      hl::String(e.name.c_str())));
        if (heldFolders().count(path) != 0) continue;
        const int fd = platform::lockDir(path, false);
        if (fd < 0) continue;
        if (!platform::dirIsEmpty(path)) {
            hl::logInfo("Removing the extraction folder %s that an ended process left.",
                        path.c_str());
            removeNow(path);
        }
        platform::unlockDir(fd);
    }
}

}  // namespace

hl::String createTempFolder(const hl::String& name) {
    const std::string dir = keyOf(hl::fs::tempDir());
    const std::string base(name.buf(), name.len());
    std::lock_guard<std::mutex> lock(foldersMutex);
    removeLeftFolders(dir, base);
    std::string made;
    if (!platform::makeUniqueDir(keyOf(hl::Path::join(hl::String(dir.c_str()), name)) + ".",
                                 made)) {
        hl::logError("Failed to create a folder for %s in %s: %s", name.buf(), dir.c_str(),
                     std::strerror(errno));
        return hl::String();
    }
    // Locked before anything goes in, so that no other process takes it for a left one.
    const int fd = platform::lockDir(made, true);
    if (fd < 0) {
        hl::logError("Failed to lock the folder %s: %s", made.c_str(), std::strerror(errno));
        platform::removeDir(made);
        return hl::String();
    }
    Held& held = heldFolders()[made];
    held.lockFd = fd;
    held.slot = takeSlot(made);
    return hl::String(made.c_str());
}

void holdTempFolder(const hl::String& folder) {
    std::lock_guard<std::mutex> lock(foldersMutex);
    ++heldFolders()[keyOf(folder)].holds;
}

void releaseTempFolder(const hl::String& folder) {
    const std::string key = keyOf(folder);
    std::lock_guard<std::mutex> lock(foldersMutex);
    auto it = heldFolders().find(key);
    if (it == heldFolders().end() || --it->second.holds > 0) return;
    removeHeld(it);
}

bool removeTempFolder(const hl::String& folder) {
    const std::string key = keyOf(folder);
    std::lock_guard<std::mutex> lock(foldersMutex);
    auto it = heldFolders().find(key);
    if (it == heldFolders().end()) return removeNow(key);
    if (it->second.holds > 0) return false;
    return removeHeld(it);
}

void removeTempFoldersInSignal() {
    for (Slot& slot : gSlots)
        if (slot.state.load() == 2) platform::removeTreeInSignal(slot.path);
}

}  // namespace hl::korvel_sdk::impl
