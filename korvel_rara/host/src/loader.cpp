/*
 * Loads plugin modules with dlopen, runs their entry points and unloads them again. loadPlugin
 * files each initialised module in the host's plugins map under its handle, and unloadPlugin needs
 * that entry to find the plugin object it hands back to the module. Both expect to be called on
 * the host's main thread.
 */
#include <dlfcn.h>

#include "host_state.h"

using namespace rara_host::detail;

namespace rara_host {

namespace {
using PluginEntry = MStatus (*)(MObject);
}

MObject pluginObject(const std::string& loadPath) {
    auto plugin = std::make_shared<PluginEntity>();
    plugin->loadPath = loadPath;
    return MObject(plugin);
}

LoadedPlugin loadPlugin(const std::string& path) {
    requireMainThread("rara_host::loadPlugin");
    LoadedPlugin loaded;
    loaded.path = path;
    // RTLD_NOW makes an unresolved function symbol fail here rather than in the middle of a later
    // call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        record("rara_host::loadPlugin", path + ": " + dlerror());
        loaded.status = MS::kFailure;
        return loaded;
    }
    auto init = reinterpret_cast<PluginEntry>(dlsym(module, "initializePlugin"));
    // Both entry points are looked up before either runs, so a module that could not be shut down
    // is never initialised.
    if (!init || !dlsym(module, "uninitializePlugin")) {
        record("rara_host::loadPlugin", path + ": no initializePlugin/uninitializePlugin");
        dlclose(module);
        loaded.status = MS::kFailure;
        return loaded;
    }
    auto plugin = std::make_shared<PluginEntity>();
    plugin->path = path;
    const size_t slash = path.find_last_of('/');
    // "/a/b/p.so" gives "/a/b", and a bare "p.so" gives ".".
    plugin->loadPath = slash == std::string::npos ? "." : path.substr(0, slash);
    record("rara_host::loadPlugin", path);
    loaded.module = module;
    loaded.status = init(MObject(plugin));
    // Registered whatever init returned: the caller reads loaded.status, and the module stays open
    // until unloadPlugin.
    host().plugins[module] = plugin;
    return loaded;
}

bool unloadPlugin(LoadedPlugin& loaded, MStatus* status) {
    requireMainThread("rara_host::unloadPlugin");
    if (!loaded.module) {
        RARA_SET(status, MS::kInvalidParameter);
        return false;
    }
    auto it = host().plugins.find(loaded.module);
    auto uninit = reinterpret_cast<PluginEntry>(dlsym(loaded.module, "uninitializePlugin"));
    if (it == host().plugins.end() || !uninit) {
        RARA_SET(status, MS::kInvalidParameter);
        return false;
    }
    // A module whose nodes still exist stays: their code lives in it.
    for (auto& n : host().nodes)
        if (n->nodeType->plugin == it->second.get()) {
            RARA_SET(status, MS::kFailure);
            return false;
        }
    const MStatus s = uninit(MObject(it->second));
    RARA_SET(status, s);
    record("rara_host::unloadPlugin", loaded.path);
    if (!s) return false;  // a failed uninitializePlugin keeps the module loaded
    host().plugins.erase(it);
    dlclose(loaded.module);
    loaded.module = nullptr;
    // RTLD_NOLOAD opens only a module still in the process.
    void* still = dlopen(loaded.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // A successful dlopen took a new reference, which is dropped again. The result is then false
    // although status holds the plugin's own success.
    if (still) {
        dlclose(still);
        return false;
    }
    return true;
}

}  // namespace rara_host
