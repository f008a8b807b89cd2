#include <string>
#include <vector>

#include "hl/os.h"
#include "hl/os_detail.h"
#include "hl/platform/library.h"

namespace hl::os {

void* dlOpen(String name, StringVector searchDirs) {
    if (name.isEmpty()) return platform::selfModule();

    // Resolve the search folders: a file stands for its folder; missing entries are reported.
    std::vector<std::string> found;
    std::vector<std::string> missing;
    for (uint64_t i = 0; i < searchDirs.size(); ++i) {
        std::string entry = detail::str(searchDirs[i]);
        std::string dir = entry;
        if (platform::entryKind(dir) == platform::EntryKind::File) {
            dir = platform::parentFolder(dir);
        }
        if (platform::entryKind(dir) == platform::EntryKind::Dir) {
            found.push_back(platform::canonicalPath(dir));
        } else {
            missing.push_back(entry);
        }
    }

    // The folders are tried as explicit paths, in order, before the loader's own search;
    // a name with a slash is a path already.
    std::string lib = detail::str(name);
    void* handle = nullptr;
    ErrorInfo failure;
    bool haveFailure = false;
    if (lib.find('/') == std::string::npos) {
        for (const std::string& dir : found) {
            std::string candidate = dir + "/" + lib;
            if (platform::entryKind(candidate) != platform::EntryKind::File) continue;
            clearCurrentError();
            handle = platform::openLibrary(candidate.c_str());
            if (handle) break;
            // The library is there but does not load: that beats "not found" later.
            detail::captureLoaderOutcome("dlOpen", true);
            if (!haveFailure) failure = currentError();
            haveFailure = true;
        }
    }
    if (!handle) {
        clearCurrentError();
        handle = platform::openLibrary(lib.c_str());
    }
    detail::captureLoaderOutcome("dlOpen", handle == nullptr);
    if (!handle && haveFailure) setCurrentError(failure.code, failure.caller, failure.message);

    if (!missing.empty()) {
        std::string joined;
        for (size_t i = 0; i < missing.size(); ++i) joined += (i ? "," : "") + missing[i];
        ErrorInfo info = currentError();
        setCurrentError(
            info.code, info.caller,
            detail::text(detail::str(info.message) + " dlOpen search dirs not found: " + joined));
    }
    return handle;
}

void* dlSym(String symbol, void* handle) {
    clearCurrentError();
    void* address = platform::findSymbol(handle ? handle : platform::selfModule(), symbol.buf());
    detail::captureLoaderOutcome("dlSym", address == nullptr);
    return address;
}

bool dlClose(void* handle) {
    if (!handle || handle == platform::selfModule()) return true;
    clearCurrentError();
    int rc = platform::closeLibrary(handle);
    detail::captureLoaderOutcome("dlClose", rc != 0);
    return rc == 0;
}

}  // namespace hl::os
