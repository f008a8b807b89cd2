#pragma once

#include <string>
#include <vector>

// The dialog runner: native dialogs are zenity processes. Shared by the dialogs of hl::os and
// the file and folder dialogs of hl::fs.
namespace hl::platform {

struct ZenityResult {
    bool shown = false;  // zenity ran; false when it is not installed, no display is set, or it
                         // could not start (a warning has been logged then)
    int exitCode = -1;   // 0 for OK/Yes, 1 for Cancel/No or a closed window
    std::string output;  // what zenity printed, without the final line feed
};

/// True when zenity is on PATH and DISPLAY or WAYLAND_DISPLAY is set.
bool zenityAvailable();
/// Runs zenity with the arguments (each passed as one argument, never through a shell) and waits
/// for it. When it cannot run, logs one warning naming the dialog and returns shown = false: the
/// caller then gives its cancel result.
ZenityResult runZenity(const std::vector<std::string>& args, const char* dialogName);

}  // namespace hl::platform
