/*
 * Writes the start-up report to the log, line by line, from the engine's version data and queries
 * about the machine. logStartBanner is the full form with the GPU and the command line, while
 * logMachineInfo is a shorter one that does not touch Vulkan.
 */
#include "korvel_cli/viewer/start_report.h"

#include "hl/hw.h"
#include "hl/log.h"
#include "hl/os.h"
#include "hl/string_vector.h"
#include "hl/time.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/vulkan_info.h"

namespace hl::korvel_gui {

namespace ks = hl::korvel_sdk;

// Tries in order: the loader's messages if it cannot be loaded, the best device if there is a
// graphics queue, the query's messages, and last a fixed sentence.
hl::String startBannerGpuText() {
    if (!ks::loadVulkanLoader(true)) return ks::vulkanLoaderMessages().join(" ");
    const ks::VulkanInfo info;
    if (info.hasGraphicsQueue()) return info.bestDeviceText();
    const hl::StringVector messages = info.messages();
    return messages.empty() ? hl::String("No suitable GPU found.") : messages.join(" ");
}

void logStartBanner(const hl::String& configDir, const hl::String& rawArguments) {
    // Queried first, so the Vulkan probe is over before the pending messages are flushed and the
    // banner begins.
    const hl::String gpu = startBannerGpuText();
    hl::flushStartupMessages();
    hl::logBanner("KORVEL %s [%s]", ks::Engine::version().toString(true).buf(),
                  hl::String::formatTime(ks::Engine::buildDate()).buf());
    hl::logNewLine();
    hl::logCustom(" Machine:  %s", hl::os::machineName().buf());
    hl::logCustom(" Locale:   %s", hl::os::currentLocale().buf());
    hl::logCustom(" Session:  %s",
                  hl::sys::Time::now().format(hl::sys::Time::Fmt_KorvelDateTime, true).buf());
    hl::logCustom(" Config:   %s", configDir.buf());
    hl::logCustom(" OS Info:  %s", hl::hw::osInfo().buf());
    hl::logCustom(" CPU Info: %s", hl::hw::hwInfo().buf());
    hl::logCustom(" GPU Info: %s", gpu.buf());
    hl::logNewLine();
    hl::logBanner("COMMAND-LINE");
    hl::logNewLine();
    // The arguments are passed as data to %s, so a percent sign typed by the user is not read as a
    // format.
    hl::logCustom(" %s", rawArguments.buf());
    hl::logNewLine();
}

int logMachineInfo(const char* product) {
    hl::logBanner("%s %s", product, ks::Engine::version().toString(true).buf());
    hl::logCustom(" Machine:  %s", hl::os::machineName().buf());
    hl::logCustom(" Locale:   %s", hl::os::currentLocale().buf());
    // A 12-hour clock without a marker: the format the log's time stamps use.
    hl::logCustom(" Session:  %s",
                  hl::sys::Time::now().format(hl::sys::Time::Fmt_KorvelDateTime, true).buf());
    hl::logCustom(" OS Info:  %s", hl::hw::osInfo().buf());
    hl::logCustom(" HW Info:  %s", hl::hw::hwInfo().buf());
    return 0;
}

}  // namespace hl::korvel_gui
