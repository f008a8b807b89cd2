// The engine's per-user folders: "korvel" in the home folder and its sub-folders.

#include <string>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/os.h"

namespace hl::fs {

namespace {

// Fills the first %s of the "Failed to %s" messages.
const char* verb(bool create) { return create ? "create" : "find"; }

// True when the folder exists or has just been made; with create false nothing is made.
bool ensureDir(const String& dir, bool create) {
    return Path::isDir(dir, true) || (create && mkDir(dir));
}

enum class Level { Warning, Error };

// Uses dir first for the user folder, then for the sub-folder, so after a failure it may hold the
// path that was tried. The format needs three %s, in this order: verb, path, reason. A missing
// folder is logged even when create is false.
bool getSubDir(String& dir, bool create, const char* name, Level level, const char* format) {
    if (!getKorvelUserDir(dir, create)) return false;
    dir = Path(Path::join(dir, name), false).normalized();
    if (ensureDir(dir, create)) return true;
    // Read right after the failed step, before other calls can replace the system's error.
    const String message = os::currentErrorMessage();
    if (level == Level::Warning)
        logWarning(format, verb(create), dir.buf(), message.buf());
    else
        logError(format, verb(create), dir.buf(), message.buf());
    return false;
}

// The folder the getter finds, else the current folder.
String foundOrCurrentDir(bool (*get)(String&, bool), bool create) {
    String dir;
    return get(dir, create) ? dir : currentDir();
}

}  // namespace

// KORVEL_USER_DIR wins only if it names an existing folder; it is not created, even with create
// true. When it is unset or names no folder, "korvel" in the home folder is used.
bool getKorvelUserDir(String& dir, bool create) {
    const String fromEnv = os::getEnv("KORVEL_USER_DIR");
    if (!fromEnv.isEmpty() && Path::isDir(fromEnv, true)) {
        dir = fromEnv;
        return true;
    }
    if (!getHomeDir(dir)) return false;
    dir = Path(Path::join(dir, "korvel"), false).normalized();
    if (ensureDir(dir, create)) return true;
    logWarning("Failed to %s korvel user dir: %s (%s).", verb(create), dir.buf(),
               os::currentErrorMessage().buf());
    return false;
}

bool getKorvelConfigDir(String& dir, bool create) {
    return getSubDir(dir, create, "config", Level::Warning,
                     "Failed to %s korvel config dir: %s (%s).");
}

bool getKorvelOutputDir(String& dir, bool create) {
    return getSubDir(dir, create, "output", Level::Error,
                     "Failed to %s korvel output dir: %s (%s).");
}

bool getKorvelPreviewDir(String& dir, bool create) {
    return getSubDir(dir, create, "preview", Level::Error,
                     "Failed to %s korvel preview dir: %s (%s).");
}

// KORVEL_NODES_DIR, if it is a folder, is used without looking at the user folder. Unlike
// getSubDir, a missing "nodes" folder is no error when create is false: the result is false with
// nothing logged about it.
bool getKorvelNodesDir(String& dir, bool create) {
    dir = os::getEnv("KORVEL_NODES_DIR");
    if (isDir(dir)) return true;
    if (!getKorvelUserDir(dir, create)) return false;
    dir = Path(Path::join(dir, "nodes"), false).normalized();
    if (Path::isDir(dir, true)) return true;
    if (!create) return false;
    if (mkDir(dir)) return true;
    logError("Failed to create korvel nodes dir: %s (%s).", dir.buf(),
             os::currentErrorMessage().buf());
    return false;
}

// This and the three below hide failure from the caller: the current folder comes back instead, so
// use the getters where the difference matters.
String korvelUserDir(bool create) { return foundOrCurrentDir(getKorvelUserDir, create); }

String korvelConfigDir(bool create) { return foundOrCurrentDir(getKorvelConfigDir, create); }

String korvelOutputDir(bool create) { return foundOrCurrentDir(getKorvelOutputDir, create); }

String korvelPreviewDir(bool create) { return foundOrCurrentDir(getKorvelPreviewDir, create); }

// Creates the user folder if needed but does not check that the help file exists.
String korvelNodeHelpPath(bool asUrl) {
    String path = Path::join(korvelUserDir(true), "nodehelp.html");
    if (!asUrl) return path;
    std::string url = "file://";
    for (const char* c = path.buf(); *c; ++c) url += *c == '\\' ? '/' : *c;
    return String(url.c_str(), url.size());
}

}  // namespace hl::fs
