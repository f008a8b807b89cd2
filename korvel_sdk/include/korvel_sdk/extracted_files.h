#pragma once

#include "hl/export.h"

namespace hl::korvel_sdk {

/// Removes at once every folder that this process extracted files into below the temporary
/// folder (usdz packages, a ksz that could not expand beside itself), with calls that are safe
/// in a signal handler only: for the handler of a signal that ends the process, where the
/// scenes that would remove them never end.
HL_API void removeExtractedFoldersNow();

}  // namespace hl::korvel_sdk
