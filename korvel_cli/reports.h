#pragma once

namespace hl::korvel_cli {

/// Logs a banner with the engine version, then the machine's name, locale, local time and the
/// operating-system and processor summaries. 0.
int printMachineInfo();

/// Prints the best Vulkan device group, its best device, that device's graphics and compute
/// queue families ("null" where none) and the inventory's report. 0, with or without a loader.
int printVulkanInfo();

}  // namespace hl::korvel_cli
