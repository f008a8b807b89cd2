#include "korvel_cli/reports.h"

#include <iostream>

#include "hl/hw.h"
#include "hl/log.h"
#include "hl/os.h"
#include "hl/time.h"
#include "korvel_cli/options.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/vulkan_info.h"

namespace hl::korvel_cli {

int printMachineInfo() {
    hl::logBanner("Korvel CLI %s", korvel_sdk::Engine::version().toString(true).buf());
    hl::logCustom(" Machine:  %s", hl::os::machineName().buf());
    hl::logCustom(" Locale:   %s", hl::os::currentLocale().buf());
    // A 12-hour clock without a marker: the format the log's time stamps use.
    hl::logCustom(" Session:  %s", hl::sys::Time::now().format("%d-%m-%Y %I:%M:%S", true).buf());
    hl::logCustom(" OS Info:  %s", hl::hw::osInfo().buf());
    hl::logCustom(" HW Info:  %s", hl::hw::hwInfo().buf());
    return 0;
}

int printVulkanInfo() {
    using korvel_sdk::formatOrNull;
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
