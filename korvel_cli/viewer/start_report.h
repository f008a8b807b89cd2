#pragma once

// The start-up report lines the viewer applications and the desktop program share; it stands on
// the SDK alone, so both programs compile it.

#include "hl/string.h"

namespace hl::korvel_gui {

/// The GPU line of the start banner: the best Vulkan device, or why there is none.
hl::String startBannerGpuText();

/// The start banner: version and build date, the machine lines (configuration folder and GPU
/// included), then the command line.
void logStartBanner(const hl::String& configDir, const hl::String& rawArguments);

/// The product's banner with the engine version, then the machine's name, locale, local time and
/// the operating-system and processor summaries. 0.
int logMachineInfo(const char* product);

}  // namespace hl::korvel_gui
