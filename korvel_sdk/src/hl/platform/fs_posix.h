#pragma once

// POSIX calls behind hl::Path and hl::fs. Every function leaves errno set on failure, so the
// caller can capture it as the current error. Only local absolute paths ("/..." but not "//...")
// reach the file system; Windows forms (drive letters, UNC) fail with ENOENT.

#include <cstdint>
#include <string>
#include <vector>

namespace hl::platform {

struct FileStat {
    bool isDir = false;
    /// Neither a folder nor a device, FIFO or socket.
    bool isRegular = false;
    uint64_t size = 0;
    uint64_t mtime = 0;  // whole seconds since 1970-01-01 UTC
    uint64_t ctime = 0;  // creation (birth) time where the file system keeps it, else status change
    uint64_t atime = 0;
    /// What tells one version of a file from the next, also within one second: the modification
    /// and status-change times in nanoseconds since 1970-01-01 UTC, and the file's device and
    /// inode (a file renamed over it).
    uint64_t mtimeNanos = 0;
    uint64_t changeNanos = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
};

struct DirEntry {
    std::string name;
    bool isDir = false;
};

bool isLocalPath(const std::string& path);
bool realPath(const std::string& path, std::string& out);
bool currentDir(std::string& out);
bool statPath(const std::string& path, FileStat& st);
/// Entries in the order the system returns them, "." and ".." left out.
bool listDir(const std::string& path, std::vector<DirEntry>& out);
/// Creates the folder and every missing parent.
bool makeDirs(const std::string& path);
bool removeDir(const std::string& path);
/// Removes a folder with everything in it; links inside are removed, not followed. True when
/// nothing is left (also when nothing was there).
bool removeTree(const std::string& path);
/// Creates a new folder named `prefix` followed by six random characters (mkdtemp); its path in
/// `out`. The folder is only ever made new, never taken over.
bool makeUniqueDir(const std::string& prefix, std::string& out);
/// Opens the folder and takes an exclusive lock on it (flock), waiting for it or not; the
/// descriptor holding the lock (closed on exec), or -1. The lock ends with the descriptor, also
/// when the process dies.
int lockDir(const std::string& path, bool wait);
/// Ends a lock of `lockDir`.
void unlockDir(int fd);
/// Whether the file open as `fd` belongs to the effective user of the process.
bool ownedByCurrentUser(int fd);
/// The device and inode of the file open as `fd`: which file it is, whatever its path.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
};
bool fileIdentityOf(int fd, FileIdentity& id);
/// Creates `name` in the folder open as `dirFd` as a new file (never an existing file, never
/// through a link) holding `bytes`.
bool writeNewFileAt(int dirFd, const std::string& name, const std::string& bytes);
/// The regular file `name` (not a link) in the folder open as `dirFd`, when it holds at most
/// `maxBytes`.
bool readSmallFileAt(int dirFd, const std::string& name, size_t maxBytes, std::string& out);
/// Whether the folder holds nothing but "." and "..".
bool dirIsEmpty(const std::string& path);
/// `removeTree` with only calls that are safe in a signal handler (no allocation, no stdio); at
/// most 32 folders deep. `path` is a NUL-terminated absolute path.
bool removeTreeInSignal(const char* path);
/// The bytes an unprivileged writer may still put on the file system that holds `path`, and the
/// size of the blocks it hands out (every file takes a whole number of them).
bool freeSpace(const std::string& path, uint64_t& bytes, uint64_t& blockBytes);
/// The top folder of the file system that holds the existing absolute `path` (its mount point):
/// how a user knows the disk. `path` itself when it cannot be told.
std::string diskOf(const std::string& path);
bool exePath(std::string& out);
/// The home folder of the account running the process.
bool accountHomeDir(std::string& out);
/// Copies into a temporary file beside the target and renames it over the target. A failed copy
/// leaves the target as it was and removes the temporary file.
bool copyFileAtomic(const std::string& from, const std::string& to);
/// rename(2); crossDevice is set when the two paths lie on different file systems.
bool renamePath(const std::string& from, const std::string& to, bool& crossDevice);
/// link(2): a second name for the file, on the same file system.
bool linkPath(const std::string& from, const std::string& to);

}  // namespace hl::platform
