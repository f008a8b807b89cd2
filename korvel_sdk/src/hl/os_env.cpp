#include <mutex>

#include "hl/log.h"
#include "hl/os.h"
#include "hl/os_detail.h"
#include "hl/platform/env.h"

namespace hl::os {

std::mutex& detail::envLock() {
    // Serialises every read and write of the environment made through hl::os.
    static std::mutex lock;
    return lock;
}

String getEnv(String name) {
    if (name.isEmpty()) return String();
    std::lock_guard<std::mutex> lock(detail::envLock());
    clearCurrentError();
    std::string value;
    bool found = platform::readEnv(name.buf(), value);
    captureCurrentError(String("getEnv"));
    return found ? detail::text(value) : String();
}

int setEnv(String name, String value, bool overwrite) {
    if (name.isEmpty()) return -1;
    if (!overwrite && !getEnv(name).isEmpty()) return 0;
    std::lock_guard<std::mutex> lock(detail::envLock());
    clearCurrentError();
    int rc = value.isEmpty() ? platform::removeEnv(name.buf())
                             : platform::writeEnv(name.buf(), value.buf());
    captureCurrentError(String("setEnv"));
    return rc == 0 ? 0 : -1;
}

int unsetEnv(String name) { return setEnv(name, String(), true); }

int putEnv(String text) {
    std::string whole = detail::str(text);
    size_t eq = whole.find('=');
    std::string name = eq == std::string::npos ? std::string() : whole.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : whole.substr(eq + 1);
    if (name.empty()) {
        logError("Expected 'name=value' input for putEnv, got '%s'.", whole.c_str());
        return -1;
    }
    if (value.empty()) return unsetEnv(detail::text(name));
    return setEnv(detail::text(name), detail::text(value), true);
}

String getPath() { return getEnv(String("PATH")); }

int setPath(String path) { return setEnv(String("PATH"), path, true); }

}  // namespace hl::os
