#include "hl/platform/error.h"

#include <dlfcn.h>
#include <string.h>

#include <cerrno>

namespace hl::platform {

int lastErrno() { return errno; }

void resetErrno() { errno = 0; }

namespace {
// strerror_r has two forms; overloads pick whichever the C library declares.
[[maybe_unused]] const char* pickText(int rc, const char* buf) { return rc == 0 ? buf : ""; }
[[maybe_unused]] const char* pickText(const char* text, const char*) { return text ? text : ""; }
}  // namespace

std::string errnoText(int code) {
    char buf[256] = {};
    return pickText(strerror_r(code, buf, sizeof(buf)), buf);
}

std::string takeLoaderError() {
    const char* text = dlerror();
    return text ? std::string(text) : std::string();
}

}  // namespace hl::platform
