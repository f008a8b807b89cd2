#pragma once

#include <cstdint>
#include <string>

#include "hl/log.h"
#include "hl/platform/error.h"
#include "hl/platform/library.h"
#include "hl/platform/module_path.h"

namespace hl::korvel_sdk::impl {

/// Opens `file` from the folder that holds the SDK library and asks its entry point `entry` for
/// the module's table of functions, whose `version` must be `version`. Null after one error
/// line naming the `what` and the cause when the module cannot be loaded or does not match.
template <class Api>
const Api* openSiblingModule(const char* file, const char* entry, uint32_t version,
                             const char* what) {
    const std::string path = platform::parentFolder(platform::selfModulePath()) + "/" + file;
    void* lib = platform::openLibrary(path.c_str());
    if (!lib) {
        logError("Cannot load the %s %s: %s", what, path.c_str(),
                 platform::takeLoaderError().c_str());
        return nullptr;
    }
    using Entry = const Api* (*)();
    const auto find = reinterpret_cast<Entry>(platform::findSymbol(lib, entry));
    const Api* api = find ? find() : nullptr;
    if (!api || api->version != version) {
        logError("Cannot load the %s %s: it does not match this build.", what, path.c_str());
        return nullptr;
    }
    return api;
}

}  // namespace hl::korvel_sdk::impl
