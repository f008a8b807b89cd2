/*
 * Opens the SVG module on the first request and hands out its function table. A failed attempt
 * also uses up the once flag, so it is not repeated and later calls return null.
 */
#include "korvel_sdk/services/svg_library.h"

#include <atomic>
#include <mutex>

#include "korvel_sdk/services/sibling_module.h"

namespace hl::korvel_sdk::impl {

namespace {

std::once_flag g_openOnce;
std::atomic<const SvgApi*> g_api{nullptr};

const char* const kModuleFile = "libkorvel_svg.so";

void openModule() {
    const SvgApi* api =
        openSiblingModule<SvgApi>(kModuleFile, kSvgEntry, kSvgVersion, "SVG library");
    if (api) g_api.store(api, std::memory_order_release);
}

}  // namespace

const SvgApi* svgLibrary() {
    std::call_once(g_openOnce, openModule);
    return g_api.load(std::memory_order_acquire);
}

}  // namespace hl::korvel_sdk::impl
