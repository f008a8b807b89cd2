#include <string>
#include <vector>

#include "hl/os.h"
#include "hl/os_detail.h"
#include "hl/path.h"
#include "hl/platform/error.h"
#include "hl/platform/process.h"

namespace hl::os {

namespace {
bool startsWithQtNoCase(const std::string& entry) {
    return entry.size() >= 3 && (entry[0] == 'Q' || entry[0] == 'q') &&
           (entry[1] == 'T' || entry[1] == 't') && entry[2] == '_';
}

std::vector<std::string> toStrings(const StringVector& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (uint64_t i = 0; i < list.size(); ++i) out.push_back(detail::str(list[i]));
    return out;
}
}  // namespace

int64_t execV(String program, StringVector args, bool wait, StringVector environment) {
    std::vector<std::string> envp;
    envp.reserve(environment.size());
    for (uint64_t i = 0; i < environment.size(); ++i) {
        std::string entry = detail::str(environment[i]);
        // The child must not inherit our Qt set-up (platform plug-in, scaling ...).
        if (!startsWithQtNoCase(entry)) envp.push_back(std::move(entry));
    }

    platform::SpawnOptions options;
    options.environment = &envp;
    clearCurrentError();
    platform::SpawnedProcess child =
        platform::spawnProcess(detail::str(program), toStrings(args), options);
    if (child.error != 0) {
        setCurrentError(child.error, String("execV"),
                        detail::text(platform::errnoText(child.error)));
        return child.error;
    }
    captureCurrentError(String("execV"));

    int code = 0;
    if (wait) {
        code = platform::waitForExit(child.pid);
        if (code < 0) captureCurrentError(String("execV"));
        return code;
    }
    if (!platform::pollExit(child.pid, code)) {
        platform::reapWhenDone(child.pid);
        code = 0;
    }
    return code;
}

String detail::openPathTarget(String target) {
    std::string t = detail::str(target);
    if (t.find("://") != std::string::npos) {
        for (char& c : t) {
            if (c == '\\') c = '/';
        }
        return detail::text(t);
    }
    // A file path: normalised, and written with "/" for the desktop's handler.
    std::string out = detail::str(Path::normalize(target));
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return detail::text(out);
}

bool openPath(String target, String& error) {
    std::string t = detail::str(detail::openPathTarget(target));
    error = String();
    platform::SpawnOptions options;
    options.searchPath = true;
    clearCurrentError();
    platform::SpawnedProcess child = platform::spawnProcess("xdg-open", {t}, options);
    if (child.error != 0) {
        setCurrentError(child.error, String("openPath"),
                        detail::text("xdg-open: " + platform::errnoText(child.error)));
        error = currentErrorMessage();
        return false;
    }
    int code = platform::waitForExit(child.pid);
    if (code != 0) {
        setCurrentError(code, String("openPath"),
                        detail::text("xdg-open could not open '" + t + "' (exit code " +
                                     std::to_string(code) + ")"));
        error = currentErrorMessage();
        return false;
    }
    captureCurrentError(String("openPath"));
    return true;
}

}  // namespace hl::os
