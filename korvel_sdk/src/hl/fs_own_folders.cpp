#include "hl/fs_own_folders.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "hl/platform/fs_posix.h"
#include "hl/platform/process_identity.h"

namespace hl::fs {

namespace {

const char kPrefix[] = "korvel-";
constexpr size_t kRandomChars = 6;  // what mkdtemp appends

// The mark a folder gets when it is made: that this process made it, which process it is, and
// which folder it is. Only folders whose mark names them and whose process has ended are swept.
const char kMarkName[] = ".korvel-owner";
const char kMarkTitle[] = "korvel extraction folder";
constexpr size_t kMarkMaxBytes = 8192;  // the folder's path with the rest

// A folder of the process's own: the lock that tells other processes it is alive, and the slot
// a signal handler finds it in.
struct Own {
    int lockFd = -1;
    int slot = -1;
};

std::mutex ownMutex;

std::map<std::string, Own>& ownFolders() {
    static std::map<std::string, Own>* own = new std::map<std::string, Own>;  // outlives statics
    return *own;
}

// The folders in plain memory, for a signal handler: state 0 free, 1 being written, 2 a path
// to remove.
constexpr int kSlotCount = 64;
constexpr size_t kSlotPathBytes = 4096;
struct Slot {
    std::atomic<int> state{0};
    char path[kSlotPathBytes];
};
Slot gSlots[kSlotCount];

std::atomic<bool> gToldFull{false}, gToldLong{false};

int takeSlot(const std::string& path) {
    if (path.size() >= kSlotPathBytes) {
        if (!gToldLong.exchange(true))
            logWarning("The path of the extraction folder %s is too long to remove it on a signal.",
                       path.c_str());
        return -1;
    }
    for (int k = 0; k < kSlotCount; ++k) {
        int expected = 0;
        if (!gSlots[k].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(gSlots[k].path, path.c_str(), path.size() + 1);
        gSlots[k].state.store(2);
        return k;
    }
    if (!gToldFull.exchange(true))
        logWarning(
            "More than %d extraction folders at once: %s and later ones are not removed "
            "on a signal.",
            kSlotCount, path.c_str());
    return -1;
}

void freeSlot(int slot) {
    if (slot >= 0) gSlots[slot].state.store(0);
}

std::string keyOf(const String& folder) {
    const String normal = Path::normalize(folder);
    return std::string(normal.buf(), normal.len());
}

bool removeNow(const std::string& folder) {
    if (folder.empty()) return false;
    if (platform::removeTree(folder)) return true;
    logWarning("Failed to remove the extraction folder %s.", folder.c_str());
    return false;
}

bool isMkdtempChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "korvel-<something>.XXXXXX": a name makeOwnTempFolder gives.
bool isOwnKindName(const std::string& name) {
    const size_t prefix = sizeof(kPrefix) - 1;
    if (name.size() < prefix + 2 + kRandomChars || name.compare(0, prefix, kPrefix) != 0)
        return false;
    const size_t dot = name.size() - kRandomChars - 1;
    if (name[dot] != '.') return false;
    for (size_t k = dot + 1; k < name.size(); ++k)
        if (!isMkdtempChar(name[k])) return false;
    return true;
}

// The mark names its owner and the folder it was made for (path, device and inode), so that a
// copy of a folder with its mark (cp -a) is not taken for the folder itself.
struct Mark {
    platform::ProcessIdentity owner;
    std::string folder;
    platform::FileIdentity file;
    bool namesFolder = false;  // marks written before they named their folder do not
};

std::string markText(const platform::ProcessIdentity& id, const std::string& folder,
                     const platform::FileIdentity& file) {
    return std::string(kMarkTitle) + "\npid=" + std::to_string(id.pid) +
           "\nstart=" + std::to_string(id.startTicks) + "\nboot=" + id.bootId +
           "\nfolder=" + folder + "\ndevice=" + std::to_string(file.device) +
           "\ninode=" + std::to_string(file.inode) + "\n";
}

bool readNumber(const std::string& value, uint64_t& out) {
    if (value.empty() || value[0] < '0' || value[0] > '9') return false;
    char* stop = nullptr;
    errno = 0;
    out = std::strtoull(value.c_str(), &stop, 10);
    return *stop == 0 && errno == 0;
}

// What a mark says; false for anything that is not a whole mark.
bool readMark(const std::string& text, Mark& mark) {
    const std::string title = std::string(kMarkTitle) + "\n";
    if (text.compare(0, title.size(), title) != 0 || text.back() != '\n') return false;
    bool havePid = false, haveStart = false, haveBoot = false;
    bool haveFolder = false, haveDevice = false, haveInode = false;
    for (size_t at = title.size(); at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        char* stop = nullptr;
        if (key == "pid") {
            mark.owner.pid = std::strtol(value.c_str(), &stop, 10);
            havePid = !value.empty() && *stop == 0 && mark.owner.pid > 0;
        } else if (key == "start") {
            mark.owner.startTicks = std::strtoull(value.c_str(), &stop, 10);
            haveStart = !value.empty() && *stop == 0;
        } else if (key == "boot") {
            mark.owner.bootId = value;
            haveBoot = true;
        } else if (key == "folder") {
            mark.folder = value;
            haveFolder = !value.empty();
        } else if (key == "device") {
            haveDevice = readNumber(value, mark.file.device);
        } else if (key == "inode") {
            haveInode = readNumber(value, mark.file.inode);
        }
    }
    mark.namesFolder = haveFolder && haveDevice && haveInode;
    return havePid && haveStart && haveBoot;
}

// Whether the mark was made for the folder at `path` open as `fd`: the same path, and the same
// device and inode. A mark that names no folder is not trusted: its folder stays.
bool markNamesFolder(const Mark& mark, const std::string& path, int fd) {
    platform::FileIdentity here;
    return mark.namesFolder && mark.folder == path && platform::fileIdentityOf(fd, here) &&
           here.device == mark.file.device && here.inode == mark.file.inode;
}

// The caller holds the mutex. Only a folder of this user's that carries a mark whose process
// has ended goes, and only while no process holds its lock: a live owner keeps its folder locked
// from before the mark is written until it is removed. Links are never followed (the lock opens
// the folder itself).
void removeLeftLocked(const std::string& dir) {
    std::vector<platform::DirEntry> entries;
    if (!platform::listDir(dir, entries)) return;
    for (const platform::DirEntry& e : entries) {
        if (!e.isDir || !isOwnKindName(e.name)) continue;
        const std::string path = keyOf(Path::join(String(dir.c_str()), String(e.name.c_str())));
        if (ownFolders().count(path) != 0) continue;
        const int fd = platform::lockDir(path, false);
        if (fd < 0) continue;
        std::string text;
        Mark mark;
        if (platform::ownedByCurrentUser(fd) &&
            platform::readSmallFileAt(fd, kMarkName, kMarkMaxBytes, text) &&
            readMark(text, mark) && markNamesFolder(mark, path, fd) &&
            platform::processHasEnded(mark.owner)) {
            logWarning("Removing the extraction folder %s that the ended process %ld left.",
                       path.c_str(), mark.owner.pid);
            removeNow(path);
        }
        platform::unlockDir(fd);
    }
}

}  // namespace

String makeOwnTempFolder(String name) { return makeOwnFolderIn(tempDir(), name); }

String makeOwnFolderIn(String parent, String name) {
    const std::string dir = keyOf(parent);
    const std::string temp = keyOf(tempDir());
    std::lock_guard<std::mutex> lock(ownMutex);
    removeLeftLocked(dir);
    if (temp != dir) removeLeftLocked(temp);  // every read sweeps the temporary folder too
    std::string made;
    const std::string prefix = keyOf(Path::join(String(dir.c_str()), String(kPrefix) + name)) + ".";
    if (!platform::makeUniqueDir(prefix, made)) {
        logError("Failed to create a folder for %s in %s: %s", name.buf(), dir.c_str(),
                 std::strerror(errno));
        return String();
    }
    // Locked, then marked, before anything goes in: a folder without a mark is never swept,
    // and a locked one is never swept either.
    const int fd = platform::lockDir(made, true);
    if (fd < 0) {
        logError("Failed to lock the folder %s: %s", made.c_str(), std::strerror(errno));
        platform::removeDir(made);
        return String();
    }
    platform::FileIdentity file;
    if (!platform::fileIdentityOf(fd, file) ||
        !platform::writeNewFileAt(fd, kMarkName,
                                  markText(platform::currentProcessIdentity(), made, file))) {
        logError("Failed to mark the folder %s: %s", made.c_str(), std::strerror(errno));
        platform::removeTree(made);
        platform::unlockDir(fd);
        return String();
    }
    Own& own = ownFolders()[made];
    own.lockFd = fd;
    own.slot = takeSlot(made);
    return String(made.c_str());
}

bool removeOwnTempFolder(String folder) {
    const std::string key = keyOf(folder);
    std::lock_guard<std::mutex> lock(ownMutex);
    const bool removed = removeNow(key);
    auto it = ownFolders().find(key);
    if (it == ownFolders().end()) return removed;
    freeSlot(it->second.slot);
    platform::unlockDir(it->second.lockFd);
    ownFolders().erase(it);
    return removed;
}

void removeLeftTempFolders() { removeLeftFoldersIn(tempDir()); }

void removeLeftFoldersIn(String parent) {
    const std::string dir = keyOf(parent);
    std::lock_guard<std::mutex> lock(ownMutex);
    removeLeftLocked(dir);
}

void removeOwnTempFoldersInSignal() {
    for (Slot& slot : gSlots)
        if (slot.state.load() == 2) platform::removeTreeInSignal(slot.path);
}

}  // namespace hl::fs
