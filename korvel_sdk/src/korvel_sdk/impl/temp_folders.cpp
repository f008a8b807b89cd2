#include "korvel_sdk/impl/temp_folders.h"

#include <map>
#include <mutex>
#include <string>

#include "hl/log.h"
#include "hl/path.h"
#include "hl/platform/fs_posix.h"

namespace hl::korvel_sdk::impl {

namespace {

std::mutex foldersMutex;

std::map<std::string, int>& heldFolders() {
    static std::map<std::string, int>* held = new std::map<std::string, int>;  // outlives statics
    return *held;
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

}  // namespace

void holdTempFolder(const hl::String& folder) {
    std::lock_guard<std::mutex> lock(foldersMutex);
    ++heldFolders()[keyOf(folder)];
}

void releaseTempFolder(const hl::String& folder) {
    const std::string key = keyOf(folder);
    std::lock_guard<std::mutex> lock(foldersMutex);
    auto it = heldFolders().find(key);
    if (it == heldFolders().end() || --it->second > 0) return;
    heldFolders().erase(it);
    removeNow(key);
}

bool removeTempFolder(const hl::String& folder) {
    const std::string key = keyOf(folder);
    std::lock_guard<std::mutex> lock(foldersMutex);
    if (heldFolders().count(key) != 0) return false;
    return removeNow(key);
}

}  // namespace hl::korvel_sdk::impl
