/*
 * Wraps the dynamic loader and answers small questions about paths. Handles are plain loader
 * handles, and the path helpers work on '/'-separated text; only entryKind and canonicalPath ask
 * the file system.
 */
#include "hl/platform/library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace hl::platform {

namespace {
void anchor() {}
}  // namespace

void* selfModule() {
    // Looked up once, also when threads race here. Callers share this handle, so it must not go to
    // closeLibrary.
    static void* module = [] {
        Dl_info info{};
        // dladdr names the object that holds anchor(): this library, or the program when the
        // code is linked into it statically.
        if (dladdr(reinterpret_cast<void*>(&anchor), &info) && info.dli_fname) {
            // RTLD_NOLOAD yields a handle only for an object already loaded.
            if (void* h = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD)) return h;
        }
        return dlopen(nullptr, RTLD_LAZY);
    }();
    return module;
}

void* openLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* findSymbol(void* handle, const char* symbol) { return dlsym(handle, symbol); }

int closeLibrary(void* handle) { return dlclose(handle); }

EntryKind entryKind(const std::string& path) {
    struct stat st {};
    // stat follows links, so a dangling link is Missing.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return EntryKind::Missing;
    if (S_ISDIR(st.st_mode)) return EntryKind::Dir;
    return EntryKind::File;
}

std::string parentFolder(const std::string& path) {
    // Skips trailing slashes: "/usr/lib/" gives "/usr", and "lib" gives ".".
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? std::string() : std::string("/");
    size_t slash = path.rfind('/', end);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string canonicalPath(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

}  // namespace hl::platform
