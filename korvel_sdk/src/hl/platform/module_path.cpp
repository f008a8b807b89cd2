/*
 * Asks dladdr which loaded object contains the address of a function defined here.
 */
#include "hl/platform/module_path.h"

#include <dlfcn.h>

namespace hl::platform {

namespace {
void anchor() {}
}  // namespace

std::string selfModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&anchor), &info) && info.dli_fname) return info.dli_fname;
    return std::string();
}

}  // namespace hl::platform
