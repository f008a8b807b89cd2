#include "hl/fs.h"

#include "hl/log.h"
#include "hl/os.h"
#include "hl/path_rules.h"
#include "hl/path_text.h"
#include "hl/platform/fs_posix.h"

namespace hl::fs {

using pathtext::fromStd;
using pathtext::toStd;
namespace rules = pathrules;

namespace {

// Absolute form without resolving links, so that a link itself is renamed or replaced.
std::string absoluteText(const String& path) {
    std::string n = rules::stripLongPrefix(rules::normalize(toStd(path)));
    if (n.empty()) return n;
    if (rules::rootLength(n) == 0) {
        std::string cwd;
        if (!platform::currentDir(cwd)) return std::string();
        n = rules::join2(cwd, n);
    }
    return rules::lexical(n);
}

String trimmedEnv(const char* name) {
    return fromStd(std::string(rules::trim(toStd(os::getEnv(name)))));
}

}  // namespace

// ---- Queries ----

bool isDir(String path) {
    if (path.isEmpty()) return false;
    platform::FileStat st;
    return platform::statPath(absoluteText(path), st) && st.isDir;
}

bool isFile(String path) {
    if (path.isEmpty()) return false;
    platform::FileStat st;
    return platform::statPath(absoluteText(path), st) && !st.isDir;
}

bool isRegularFile(String path) {
    if (path.isEmpty()) return false;
    platform::FileStat st;
    return platform::statPath(absoluteText(path), st) && st.isRegular;
}

bool exists(String path) { return isDir(path) || isFile(path); }

// ---- Folders and files ----

bool mkDir(String path) {
    if (path.isEmpty()) return false;
    Path p(path, true);
    if (p.exists()) return p.isDir();
    const String canon = p.canonical();
    const std::string c = toStd(canon);
    if (!c.empty() && c.back() == ':') return true;
    os::clearCurrentError();
    bool ok = platform::makeDirs(c);
    os::captureCurrentError("mkDir");
    if (!ok) {
        logError("Failed to create dir: %s [err: %s].", canon.buf(),
                 os::currentErrorMessage().buf());
    }
    return ok;
}

bool rmDir(String path) {
    if (path.isEmpty()) return false;
    Path p(path, true);
    if (p.isFile()) {
        logError("rmDir called for file: %s.", p.normalized().buf());
        return false;
    }
    if (!p.isDir()) return true;
    os::clearCurrentError();
    bool ok = platform::removeDir(toStd(p.canonical()));
    os::captureCurrentError("rmDir");
    if (!ok) {
        logError("Failed to remove dir: %s [err: %s].", p.canonical().buf(),
                 os::currentErrorMessage().buf());
    }
    return ok;
}

bool rmFile(String path) {
    if (Path::isFile(path, true)) return Fremove(path);
    return true;
}

bool copyFile(String from, String to) {
    // Compare the files the names lead to, so "./a" onto "a" or a link onto its target never
    // copies a file over itself.
    const String source = Path::canonical(from);
    if (!source.isEmpty() && source == Path::canonical(to)) {
        logWarning("Cannot copy '%s' to itself.", from.buf());
        return Path::isFile(to, true);
    }
    if (!Path::isFile(from, true)) return false;
    os::clearCurrentError();
    bool ok = platform::copyFileAtomic(toStd(source), absoluteText(to));
    os::captureCurrentError("copyFile");
    if (!ok) {
        logError("File copy failed: %s to %s [err: %s].", from.buf(), to.buf(),
                 os::currentErrorMessage().buf());
        return false;
    }
    return Path::isFile(to, true);
}

bool moveFile(String from, String to) {
    if (!Path::isFile(from, true)) return false;
    // rename replaces the target in one step; a failed rename leaves both names as they were.
    bool crossDevice = false;
    if (platform::renamePath(absoluteText(from), absoluteText(to), crossDevice)) return true;
    if (!crossDevice) return false;
    return copyFile(from, to) && Fremove(from);
}

// ---- Standard folders ----

bool getCurrentDir(String& dir) {
    Path p(".", true);
    if (p.isDir()) {
        dir = p.canonical();
        return true;
    }
    dir = p.normalized();
    return false;
}

bool getHomeDir(String& dir) {
    String home = trimmedEnv("USERPROFILE");
    if (home.isEmpty()) home = trimmedEnv("HOME");
    if (!home.isEmpty()) {
        dir = home;
        return true;
    }
    std::string account;
    os::clearCurrentError();
    bool ok = platform::accountHomeDir(account);
    os::captureCurrentError("getHomeDir");
    if (!ok) {
        logWarning("Failed to find home dir: %s", os::currentErrorMessage().buf());
        return getCurrentDir(dir);
    }
    dir = fromStd(account);
    return true;
}

bool getTempDir(String& dir) {
    dir = String();
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        String value = trimmedEnv(name);
        if (!value.isEmpty() && Path::isDir(value, true)) {
            dir = value;
            break;
        }
    }
    if (dir.isEmpty() && Path::isDir("/tmp", true)) dir = "/tmp";
    if (dir.isEmpty()) {
        String cwd;
        if (getCurrentDir(cwd)) {
            logWarning("Failed to find temp dir, using current dir (%s).",
                       os::currentErrorMessage().buf());
            dir = cwd;
        } else {
            logError("Failed to find both temp and current directories (%s).",
                     os::currentErrorMessage().buf());
            dir = ".";
        }
    }
    dir = Path(dir, true).canonical();
    return true;
}

String currentDir() {
    String dir;
    return getCurrentDir(dir) ? dir : String(".");
}

String homeDir() {
    String dir;
    return getHomeDir(dir) ? dir : currentDir();
}

String tempDir() {
    String dir;
    getTempDir(dir);
    return dir;
}

String exePath() {
    std::string text;
    os::clearCurrentError();
    bool ok = platform::exePath(text);
    os::captureCurrentError("exePath");
    if (!ok || text.empty()) {
        os::setCurrentError(0, "hl::Path::exePath()", "Returning empty path");
        return String();
    }
    Path p(fromStd(text), true);
    if (!p.isFile()) os::setCurrentError(0, "hl::Path::exePath()", "Returning non-existent path");
    return p.canonical();
}

String exeDir() { return Path(exePath(), true).dir(); }
String appDir() { return exeDir(); }
String resDir() { return exeDir(); }

}  // namespace hl::fs
