/*
 * Counts the scenes that hold each extraction folder and deletes a folder when its last hold is
 * released. One mutex guards the counts and stays locked through the deletion, so no new hold can
 * be counted halfway.
 */
#include "korvel_sdk/impl/temp_folders.h"

#include <map>
#include <mutex>
#include <string>

#include "hl/fs_own_folders.h"
#include "hl/path.h"

namespace hl::korvel_sdk::impl {

namespace {

std::mutex foldersMutex;

// The scenes that read each folder.
std::map<std::string, int>& holdsOf() {
    static std::map<std::string, int>* holds = new std::map<std::string, int>;  // outlives statics
    return *holds;
}

// Normalizing lets two spellings of one path share a count.
std::string keyOf(const hl::String& folder) {
    const hl::String normal = hl::Path::normalize(folder);
    return std::string(normal.buf(), normal.len());
}

}  // namespace

hl::String createTempFolder(const hl::String& name) { return hl::fs::makeOwnTempFolder(name); }

void holdTempFolder(const hl::String& folder) {
    std::lock_guard<std::mutex> lock(foldersMutex);
    ++holdsOf()[keyOf(folder)];
}

void releaseTempFolder(const hl::String& folder) {
    std::lock_guard<std::mutex> lock(foldersMutex);
    auto it = holdsOf().find(keyOf(folder));
    // A folder without an entry is left alone; with two holds, the first release stops here at 1.
    if (it == holdsOf().end() || --it->second > 0) return;
    holdsOf().erase(it);
    hl::fs::removeOwnTempFolder(folder);
}

bool removeTempFolder(const hl::String& folder) {
    std::lock_guard<std::mutex> lock(foldersMutex);
    auto it = holdsOf().find(keyOf(folder));
    if (it != holdsOf().end() && it->second > 0) return false;
    return hl::fs::removeOwnTempFolder(folder);
}

void removeLeftTempFolders() { hl::fs::removeLeftTempFolders(); }

}  // namespace hl::korvel_sdk::impl
