#include "hl/platform/env.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

namespace hl::platform {

bool readEnv(const char* name, std::string& value) {
    // getenv would match "A=B" against the entry "A=B=C"; such a name is never a variable.
    if (::strchr(name, '=')) return false;
    const char* v = ::getenv(name);
    if (!v) return false;
    value = v;
    return true;
}

int writeEnv(const char* name, const char* value) { return ::setenv(name, value, 1); }

int removeEnv(const char* name) { return ::unsetenv(name); }

std::vector<std::string> environmentEntries() {
    std::vector<std::string> out;
    if (!environ) return out;
    for (char** e = environ; *e; ++e) out.emplace_back(*e);
    return out;
}

}  // namespace hl::platform
