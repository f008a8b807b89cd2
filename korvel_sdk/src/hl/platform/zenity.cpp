/*
 * Runs a zenity dialog to its end and gathers its answer. runZenity first checks that a display
 * and the program exist, then spawns it, reads its output and waits for it, blocking the calling
 * thread until the dialog closes.
 */
#include "hl/platform/zenity.h"

#include "hl/log.h"
#include "hl/os.h"
#include "hl/platform/error.h"
#include "hl/platform/process.h"

namespace hl::platform {

bool zenityAvailable() {
    // A variable set to empty text counts as no display.
    bool display = !os::getEnv("DISPLAY").isEmpty() || !os::getEnv("WAYLAND_DISPLAY").isEmpty();
    return display && isOnPath("zenity", os::getPath().buf());
}

ZenityResult runZenity(const std::vector<std::string>& args, const char* dialogName) {
    ZenityResult result;
    if (!zenityAvailable()) {
        logWarning("No %s shown: it needs zenity and a display.", dialogName);
        return result;
    }
    SpawnOptions options;
    options.searchPath = true;
    options.captureOutput = true;
    options.quietErrors = true;  // GTK chatter
    SpawnedProcess child = spawnProcess("zenity", args, options);
    if (child.error != 0) {
        logWarning("No %s shown: zenity did not start: %s", dialogName,
                   errnoText(child.error).c_str());
        return result;
    }
    // Read before waiting: end of file comes once the pipe's write end is closed, and a full pipe
    // cannot block the child.
    result.output = readAllAndClose(child.outputFd);
    result.exitCode = waitForExit(child.pid);
    if (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
    result.shown = true;
    return result;
}

}  // namespace hl::platform
