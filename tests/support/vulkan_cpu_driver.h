#pragma once

#include <dlfcn.h>

namespace korvel_test {

/// Mesa's CPU driver keeps a few blocks that only its own data points to, and the loader unloads
/// it with the last instance, so a leak check at exit would report them. Kept loaded, as in a
/// program that goes on using Vulkan.
inline void keepVulkanCpuDriverLoaded() {
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

}  // namespace korvel_test
