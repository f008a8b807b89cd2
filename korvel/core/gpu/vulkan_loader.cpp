/*
 * Opens the Vulkan loader library for the process, hands out its symbols and keeps the text of the
 * latest failure. The three functions share one LoaderGate and hold its mutex while they use it;
 * symbols are null until loadVulkanLoader(true) has succeeded.
 */
#include <mutex>

#include "hl/log.h"
#include "hl/os.h"
#include "korvel_sdk/vulkan_info.h"

namespace hl::korvel_sdk {

namespace {

struct LoaderGate {
    std::mutex mutex;
    bool loaded = false;
    void* library = nullptr;
    hl::StringVector messages;
    hl::String name;

    LoaderGate() {
        // Another loader (or a missing one) for tests and unusual installations.
        const hl::String chosen = hl::os::getEnv("KORVEL_VULKAN_LOADER");
        name = chosen.isEmpty() ? hl::String("libvulkan.so.1") : chosen;
    }
};

LoaderGate& gate() {
    static LoaderGate g;
    return g;
}

}  // namespace

bool loadVulkanLoader(bool load) {
    LoaderGate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.loaded) return true;
    // With load false the call is just a query and leaves the messages alone.
    if (!load) return false;
    // A failure is not final: loaded stays false, so the next call with load set tries again.
    g.messages.clear();
    // Once open, the loader stays for the life of the process.
    g.library = hl::os::dlOpen(g.name, hl::StringVector());
    if (g.library != nullptr) {
        g.loaded = true;
        return true;
    }
    g.messages.push_back(hl::String::format("Failed to load %s: %s", g.name.buf(),
                                            hl::os::currentErrorMessage().buf()));
    return false;
}

void* vulkanLoaderSymbol(const char* name) {
    LoaderGate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.loaded && name != nullptr ? hl::os::dlSym(name, g.library) : nullptr;
}

hl::StringVector vulkanLoaderMessages() {
    LoaderGate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.messages.dup();
}

}  // namespace hl::korvel_sdk
