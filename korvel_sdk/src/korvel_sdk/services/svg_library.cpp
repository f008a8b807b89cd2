#include "korvel_sdk/services/svg_library.h"

#include <atomic>
#include <mutex>
#include <string>

#include "hl/log.h"
#include "hl/platform/error.h"
#include "hl/platform/library.h"
#include "hl/platform/module_path.h"

namespace hl::korvel_sdk::impl {

namespace {

std::once_flag g_openOnce;
std::atomic<const SvgApi*> g_api{nullptr};

const char* const kModuleFile = "libkorvel_svg.so";

void openModule() {
    const std::string path = platform::parentFolder(platform::selfModulePath()) + "/" + kModuleFile;
    void* lib = platform::openLibrary(path.c_str());
    if (!lib) {
        logError("Cannot load the SVG library %s: %s", path.c_str(),
                 platform::takeLoaderError().c_str());
        return;
    }
    using Entry = const SvgApi* (*)();
    const auto entry = reinterpret_cast<Entry>(platform::findSymbol(lib, kSvgEntry));
    const SvgApi* api = entry ? entry() : nullptr;
    if (!api || api->version != kSvgVersion) {
        logError("Cannot load the SVG library %s: it does not match this build.", path.c_str());
        return;
    }
    g_api.store(api, std::memory_order_release);
}

}  // namespace

const SvgApi* svgLibrary() {
    std::call_once(g_openOnce, openModule);
    return g_api.load(std::memory_order_acquire);
}

}  // namespace hl::korvel_sdk::impl
