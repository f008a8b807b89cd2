#pragma once

#include <mutex>
#include <string>

#include "hl/string.h"

// Helpers shared by the hl::os sources.
namespace hl::os::detail {

/// The environment lock: held around every read and write of the environment.
std::mutex& envLock();
/// Records the outcome of a dynamic-loader call under caller: success as code 0; a failure as the
/// loader's pending error text (or errno's when it has none).
void captureLoaderOutcome(const char* caller, bool failed);
/// Text with spaces, tabs, carriage returns and line feeds removed at both ends.
std::string trimmed(const std::string& text);
/// What openPath hands to the desktop: an address ("://") with forward slashes; a file path
/// with "/" separators and doubled separators collapsed.
HL_API String openPathTarget(String target);
inline std::string str(const String& s) { return std::string(s.buf(), s.len()); }
inline String text(const std::string& s) { return String(s.c_str()); }

}  // namespace hl::os::detail
