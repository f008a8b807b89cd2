/*
 * Produces two plain-text reports, one on the machine through the GUI module's logger and one on
 * Vulkan straight to standard output. The Vulkan report narrows step by step: the inventory gives
 * the best group, the group its best device, and the device its queue families.
 */
#include "korvel_cli/reports.h"

#include <iostream>

#include "hl/hw.h"
#include "hl/log.h"
#include "hl/os.h"
#include "hl/time.h"
#include "korvel_cli/options.h"
#include "korvel_cli/viewer/start_report.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/vulkan_info.h"

namespace hl::korvel_cli {

int printMachineInfo() { return korvel_gui::logMachineInfo("Korvel CLI"); }

int printVulkanInfo() {
    using korvel_sdk::formatOrNull;
    // Declared before the handles drawn from it, so it is destroyed after them.
    const korvel_sdk::VulkanInfo info;
    const korvel_sdk::DeviceGroup group = info.bestGroup();
    // Empty handles answer absent indices, so a machine without Vulkan prints "null" lines.
    const korvel_sdk::PhysicalDevice device = group.bestDevice();
    std::cout << "vulkan report\n\n"
              << "  best group:     " << formatOrNull(group.index()) << '\n'
              << "  best device:    " << formatOrNull(device.index()) << '\n'
              << "  graphics queue: " << formatOrNull(device.graphicsQueue().index()) << '\n'
              << "  compute queue:  " << formatOrNull(device.computeQueue().index()) << '\n'
              << '\n'
              << info.report("  ") << std::flush;
    return 0;
}

}  // namespace hl::korvel_cli
