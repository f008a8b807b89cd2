/*
 * Does file-system work through direct system calls, handing results back in out parameters and
 * usually the reason for a failure in errno. Many path functions first ask isLocalPath, which
 * turns away relative and Windows forms before the kernel could resolve them against the current
 * folder. The functions ending in At take a folder descriptor, such as one from lockDir, and so
 * keep to that folder even if its path is renamed meanwhile. removeTree walks with nftw, while
 * removeTreeInSignal recurses through removeEntriesAt with stack memory only.
 */
#include "hl/platform/fs_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hl::platform {

namespace {

bool failNotLocal() {
    errno = ENOENT;
    return false;
}

// Closes fd and keeps the errno of an earlier failure.
void closeKeepErrno(int fd) {
    int saved = errno;
    ::close(fd);
    errno = saved;
}

// write may take fewer bytes than asked, so the rest is offered again from where it stopped.
bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

bool isLocalPath(const std::string& path) {
    // "/" and "/tmp" pass; an empty path, "tmp", "C:/x" and "//server/share" do not.
    return !path.empty() && path[0] == '/' && (path.size() == 1 || path[1] != '/');
}

bool realPath(const std::string& path, std::string& out) {
    if (!isLocalPath(path)) return failNotLocal();
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    out = resolved;
    std::free(resolved);
    return true;
}

bool currentDir(std::string& out) {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return false;
    out = cwd;
    std::free(cwd);
    return true;
}

bool statPath(const std::string& path, FileStat& st) {
    if (!isLocalPath(path)) return failNotLocal();
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    st.isDir = S_ISDIR(sx.stx_mode);
    st.isRegular = S_ISREG(sx.stx_mode);
    st.size = st.isDir ? 0 : sx.stx_size;
    st.mtime = static_cast<uint64_t>(sx.stx_mtime.tv_sec);
    st.atime = static_cast<uint64_t>(sx.stx_atime.tv_sec);
    // The kernel leaves STATX_BTIME out of the returned mask when the file system keeps no birth
    // time.
    st.ctime = static_cast<uint64_t>((sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec
                                                                 : sx.stx_ctime.tv_sec);
    const auto nanos = [](const struct statx_timestamp& t) {
        return uint64_t(t.tv_sec) * 1000000000u + t.tv_nsec;
    };
    st.mtimeNanos = nanos(sx.stx_mtime);
    st.changeNanos = nanos(sx.stx_ctime);
    st.device = (uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    st.inode = sx.stx_ino;
    return true;
}

bool listDir(const std::string& path, std::vector<DirEntry>& out) {
    if (!isLocalPath(path)) return failNotLocal();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    int fd = ::dirfd(dir);
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            // A link counts as what it points to, as the attribute query sees it.
            struct stat st;
            // A dangling link makes fstatat fail and is listed as a non-folder.
            isDir = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        out.push_back({std::move(name), isDir});
    }
    ::closedir(dir);
    return true;
}

bool makeDirs(const std::string& path) {
    if (!isLocalPath(path)) return failNotLocal();
    // Create each level in turn; a level that exists as a folder is passed over.
    for (size_t i = 1; i <= path.size(); ++i) {
        // For "/a/b" the levels are "/a" at i = 2 and "/a/b" at i = 4, the end of the path.
        if (i < path.size() && path[i] != '/') continue;
        std::string level = path.substr(0, i);
        if (::mkdir(level.c_str(), 0777) == 0) continue;
        if (errno != EEXIST) return false;
        struct stat st;
        if (::stat(level.c_str(), &st) != 0) return false;
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
    }
    // Passing over existing levels leaves EEXIST behind, which must not look like an error after
    // success.
    errno = 0;
    return true;
}

bool removeTree(const std::string& path) {
    if (!isLocalPath(path)) return failNotLocal();
    // Depth first and without following links: a link inside goes, never what it points at.
    auto removeOne = [](const char* p, const struct stat*, int, struct FTW*) -> int {
        // An entry that someone else removed first counts as removed; any other failure stops the
        // walk.
        return ::remove(p) == 0 || errno == ENOENT ? 0 : -1;
    };
    return nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS) == 0 || errno == ENOENT;
}

bool makeUniqueDir(const std::string& prefix, std::string& out) {
    if (!isLocalPath(prefix)) return failNotLocal();
    std::string pattern = prefix + "XXXXXX";
    // mkdtemp writes the chosen characters into its argument, so it works on a local copy and out
    // changes only on success.
    if (!::mkdtemp(pattern.data())) return false;
    out = pattern;
    return true;
}

int lockDir(const std::string& path, bool wait) {
    if (!isLocalPath(path)) {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    int r;
    do {
        // Without waiting, a lock held elsewhere fails at once with EWOULDBLOCK, which
        // closeKeepErrno preserves for the caller.
        r = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        closeKeepErrno(fd);
        return -1;
    }
    return fd;
}

void unlockDir(int fd) {
    if (fd >= 0) ::close(fd);
}

bool ownedByCurrentUser(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
}

bool fileIdentityOf(int fd, FileIdentity& id) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    return true;
}

bool writeNewFileAt(int dirFd, const std::string& name, const std::string& bytes) {
    // O_EXCL makes the open fail if the name exists, so the cleanup after a failed write is
    // reached only for a name this call created.
    const int fd =
        ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (!writeAll(fd, bytes.data(), bytes.size())) {
        closeKeepErrno(fd);
        ::unlinkat(dirFd, name.c_str(), 0);
        return false;
    }
    return ::close(fd) == 0;
}

bool readSmallFileAt(int dirFd, const std::string& name, size_t maxBytes, std::string& out) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging before the type check
    // below can reject it.
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // The size is checked before memory is reserved for it, so maxBytes also bounds the
    // allocation.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    out.assign(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    out.resize(got);
    ::close(fd);
    return true;
}

bool dirIsEmpty(const std::string& path) {
    std::vector<DirEntry> entries;
    return listDir(path, entries) && entries.empty();
}

namespace {

// One folder's entries through getdents64, unlinked one by one; folders recursively.
bool removeEntriesAt(int dirFd, int depth) {
    // Depths 0 to 32 each hold a 2 KiB buffer, about 66 KiB of stack at the deepest.
    if (depth > 32) return false;
    alignas(8) char buffer[2048];
    bool ok = true;
    for (;;) {
        // The raw call fills the stack buffer, where opendir would allocate memory, which a signal
        // handler must not do.
        const long n = ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ok && n == 0;
        bool removedAny = false;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            unsigned short reclen;
            std::memcpy(&reclen, buffer + at + 16, sizeof reclen);
            const unsigned char type = static_cast<unsigned char>(buffer[at + 18]);
            const char* name = buffer + at + 19;
            // Advanced before the continue statements below, or the loop would never leave this
            // record; name still points into the buffer.
            at += reclen;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            if (::unlinkat(dirFd, name, 0) == 0) {
                removedAny = true;
                continue;
            }
            // Linux reports EISDIR for unlinking a folder, so folders are recognised even when the
            // file system gives no entry type.
            if (type != DT_DIR && errno != EISDIR) {
                ok = false;
                continue;
            }
            const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ok = false;
                continue;
            }
            // The recursive call stands first so that it runs even after an earlier failure.
            ok = removeEntriesAt(sub, depth + 1) && ok;
            ::close(sub);
            if (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0) {
                removedAny = true;
            } else {
                ok = false;
            }
        }
        // Entries removed while reading move the others: read again from the start.
        if (removedAny) {
            ::lseek(dirFd, 0, SEEK_SET);
        } else if (!ok) {
            return false;
        }
    }
}

}  // namespace

bool removeTreeInSignal(const char* path) {
    // The interrupted code may be about to read errno, so it is put back before returning.
    const int saved = errno;
    bool ok = false;
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        ok = removeEntriesAt(fd, 0);
        ::close(fd);
        ok = ::rmdir(path) == 0 && ok;
    }
    errno = saved;
    return ok;
}

bool freeSpace(const std::string& path, uint64_t& bytes, uint64_t& blockBytes) {
    if (!isLocalPath(path)) return failNotLocal();
    struct statvfs st;
    if (statvfs(path.c_str(), &st) != 0) return false;
    // f_bavail counts in units of f_frsize and leaves out blocks reserved for root.
    bytes = uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
    blockBytes = st.f_frsize > 0 ? uint64_t(st.f_frsize) : 1;
    return true;
}

std::string diskOf(const std::string& path) {
    struct stat st;
    if (!isLocalPath(path) || ::stat(path.c_str(), &st) != 0) return path;
    std::string top = path;
    // Climbs while the parent is on the same device. With "/data" as mount point, "/data/a/b" goes
    // to "/data/a", then "/data", and stops because "/" has another device.
    while (top.size() > 1) {
        const size_t slash = top.find_last_of('/', top.size() - 2);
        const std::string parent = slash == 0 ? "/" : top.substr(0, slash);
        struct stat up;
        if (slash == std::string::npos || ::stat(parent.c_str(), &up) != 0 ||
            up.st_dev != st.st_dev)
            break;
        top = parent;
    }
    return top;
}

bool removeDir(const std::string& path) {
    if (!isLocalPath(path)) return failNotLocal();
    return ::rmdir(path.c_str()) == 0;
}

bool exePath(std::string& out) {
    std::string buf(260, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return false;
        // readlink cuts a long target silently and adds no terminator, so a completely filled
        // buffer may be incomplete and is doubled: 260, 520 and so on up to 33280, the last try.
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            out = buf;
            return true;
        }
        if (buf.size() >= 32768) {
            errno = ENAMETOOLONG;
            return false;
        }
        buf.resize(buf.size() * 2);
    }
}

bool accountHomeDir(std::string& out) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    struct passwd pw;
    struct passwd* found = nullptr;
    int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
    // A missing account gives rc 0 with found null, so ENOENT is supplied for it.
    if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) {
        errno = rc != 0 ? rc : ENOENT;
        return false;
    }
    // pw_dir points into buf, so the text must be copied before buf goes away.
    out = found->pw_dir;
    return true;
}

bool copyFileAtomic(const std::string& from, const std::string& to) {
    if (!isLocalPath(from) || !isLocalPath(to)) return failNotLocal();
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0) {
        closeKeepErrno(in);
        return false;
    }
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    std::string tmp = to + ".tmpXXXXXX";
    int out = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        closeKeepErrno(in);
        return false;
    }
    // Common exit for failures after the temporary file exists. outOpen is false once close has
    // been called on out, since its descriptor number may already belong to another file.
    auto fail = [&](bool outOpen) {
        int saved = errno;
        if (outOpen) ::close(out);
        ::close(in);
        ::unlink(tmp.c_str());
        errno = saved;
        return false;
    };
    // mkostemp creates the file with mode 0600; the source's permission bits replace that, without
    // set-id or sticky bits.
    if (::fchmod(out, st.st_mode & 0777) != 0) return fail(true);
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(true);
        }
        if (n == 0) break;
        if (!writeAll(out, buf.data(), static_cast<size_t>(n))) return fail(true);
    }
    // close reports delayed write errors on some file systems.
    if (::close(out) != 0) return fail(false);
    // rename replaces the target in one step, so a reader opens either the old file or the
    // complete new one.
    if (::rename(tmp.c_str(), to.c_str()) != 0) return fail(false);
    ::close(in);
    return true;
}

bool renamePath(const std::string& from, const std::string& to, bool& crossDevice) {
    crossDevice = false;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    crossDevice = errno == EXDEV;
    return false;
}

bool linkPath(const std::string& from, const std::string& to) {
    // Unlike rename, link fails with EEXIST when the new name is taken, so it never replaces a
    // file.
    return ::link(from.c_str(), to.c_str()) == 0;
}

}  // namespace hl::platform
